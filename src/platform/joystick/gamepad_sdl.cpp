// The game controllers of SDL2 (real devices, and SDL's virtual controllers). The
// slots are assigned anew whenever SDL reports a device added, removed or
// remapped: removed pads free their slot, new ones take the first free slot in the
// order SDL lists them. Pads are read whether or not a window of the program has
// the keyboard focus (see Start).
#include <SDL.h>

#include "platform/joystick/gamepad_backend.h"

namespace {

// The motors run this long after the last call that set them, so a game that stops
// polling (a freeze, a modal dialog) does not leave a pad shaking; every poll sets
// them again.
constexpr Uint32 kRumbleMilliseconds = 1000;

struct ButtonBit {
    SDL_GameControllerButton button;
    uint16_t bit;
};
constexpr ButtonBit kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PLATFORM_PAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PLATFORM_PAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PLATFORM_PAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PLATFORM_PAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, PLATFORM_PAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, PLATFORM_PAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, PLATFORM_PAD_LEFT_STICK},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PLATFORM_PAD_RIGHT_STICK},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PLATFORM_PAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PLATFORM_PAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, PLATFORM_PAD_A},
    {SDL_CONTROLLER_BUTTON_B, PLATFORM_PAD_B},
    {SDL_CONTROLLER_BUTTON_X, PLATFORM_PAD_X},
    {SDL_CONTROLLER_BUTTON_Y, PLATFORM_PAD_Y},
};

class SdlGamepads final : public GamepadBackendUnit {
public:
    bool Start() override {
        if (tried_) return started_;
        tried_ = true;
        // A pad is polled state, as the game sees it: by default SDL drops presses
        // and stick moves while the program has a window without the keyboard focus
        // (an unfocused or offscreen window), so a pad would read as idle. Whether
        // input counts without focus is the game's choice, not the device layer's.
        // (An environment setting of the hint still wins.)
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
        SDL_AddEventWatch(&SdlGamepads::Watch, this);
        started_ = true;
        changed_ = true;  // the first update assigns the pads already there
        return true;
    }

    bool Started() override { return started_; }

    bool Update() override {
        if (!started_) return false;
        SDL_GameControllerUpdate();
        if (!changed_) return false;
        changed_ = false;
        AssignSlots();
        return true;
    }

    bool Read(int32_t slot, PlatformGamepadState* out) override {
        SDL_GameController* pad = pads_[slot];
        if (pad == nullptr || SDL_GameControllerGetAttached(pad) != SDL_TRUE) return false;
        PlatformGamepadState state;
        for (const ButtonBit& b : kButtons) {
            if (SDL_GameControllerGetButton(pad, b.button) != 0) state.buttons |= b.bit;
        }
        state.leftTrigger =
            PlatformGamepad_TriggerByte(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        state.rightTrigger =
            PlatformGamepad_TriggerByte(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        state.thumbLX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
        state.thumbLY = PlatformGamepad_FlipY(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
        state.thumbRX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
        state.thumbRY = PlatformGamepad_FlipY(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
        *out = state;
        return true;
    }

    bool Rumble(int32_t slot, uint16_t left, uint16_t right) override {
        SDL_GameController* pad = pads_[slot];
        if (pad == nullptr) return false;
        // Motors that are still and stay still need nothing sent (SDL would only
        // confirm that they are still).
        uint32_t& sent = sent_[slot];
        const uint32_t speeds = static_cast<uint32_t>(left) << 16 | right;
        if (speeds == 0 && sent == 0) return SDL_GameControllerGetAttached(pad) == SDL_TRUE;
        if (SDL_GameControllerGetAttached(pad) != SDL_TRUE) return false;
        const bool ok = SDL_GameControllerRumble(pad, left, right, kRumbleMilliseconds) == 0;
        sent = ok ? speeds : kUnknownSpeeds;
        return ok;
    }

    void Stop() override {
        for (SDL_GameController*& pad : pads_) {
            if (pad != nullptr) SDL_GameControllerClose(pad);
            pad = nullptr;
        }
        if (started_) {
            SDL_DelEventWatch(&SdlGamepads::Watch, this);
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        }
        started_ = false;
        tried_ = false;
        changed_ = false;
    }

private:
    static int SDLCALL Watch(void* self, SDL_Event* event) {
        switch (event->type) {
            case SDL_JOYDEVICEADDED:
            case SDL_JOYDEVICEREMOVED:
            case SDL_CONTROLLERDEVICEADDED:
            case SDL_CONTROLLERDEVICEREMOVED:
            case SDL_CONTROLLERDEVICEREMAPPED:
                static_cast<SdlGamepads*>(self)->changed_ = true;
                break;
            default:
                break;
        }
        return 1;
    }

    void AssignSlots() {
        for (SDL_GameController*& pad : pads_) {
            if (pad != nullptr && SDL_GameControllerGetAttached(pad) != SDL_TRUE) {
                SDL_GameControllerClose(pad);
                pad = nullptr;
            }
        }
        const int devices = SDL_NumJoysticks();
        for (int device = 0; device < devices; ++device) {
            if (SDL_IsGameController(device) != SDL_TRUE || Holds(SDL_JoystickGetDeviceInstanceID(device))) continue;
            SDL_GameController** free = FreeSlot();
            if (free == nullptr) return;
            *free = SDL_GameControllerOpen(device);
            sent_[free - pads_] = kUnknownSpeeds;  // the first poll tells its motors
        }
    }

    bool Holds(SDL_JoystickID id) const {
        for (SDL_GameController* pad : pads_) {
            if (pad != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == id) return true;
        }
        return false;
    }

    SDL_GameController** FreeSlot() {
        for (SDL_GameController*& pad : pads_) {
            if (pad == nullptr) return &pad;
        }
        return nullptr;
    }

    // What each slot's motors were last told (left << 16 | right); a failed call
    // leaves them unknown, so that a stop is sent again.
    static constexpr uint32_t kUnknownSpeeds = 0xFFFFFFFFu;
    SDL_GameController* pads_[PLATFORM_GAMEPAD_SLOTS] = {};
    uint32_t sent_[PLATFORM_GAMEPAD_SLOTS] = {};
    bool tried_ = false;
    bool started_ = false;
    bool changed_ = false;
};

}  // namespace

GamepadBackendUnit& GamepadBackend_Sdl() {
    static SdlGamepads backend;
    return backend;
}
