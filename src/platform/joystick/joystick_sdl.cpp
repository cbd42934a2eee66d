// The joysticks of SDL2's joystick interface (real devices, and SDL's virtual ones).
#include <SDL.h>

#include <cstdio>

#include "platform/joystick/joystick_backend.h"

namespace {

// Read and Info both go through Open, which checks on every query that the kept handle still
// belongs to the device number asked for.
class SdlJoysticks final : public JoystickBackendUnit {
public:
    bool Read(int32_t device, PlatformJoystickState* out) override {
        SDL_Joystick* joystick = Open(device);
        if (joystick == nullptr) return false;
        *out = PlatformJoystickState{};
        const int axes = SDL_JoystickNumAxes(joystick);
        // A stick with four axes leaves axes[4] and axes[5] at the zero set above.
        for (int i = 0; i < PLATFORM_JOYSTICK_AXES && i < axes; ++i) out->axes[i] = SDL_JoystickGetAxis(joystick, i);
        const int buttons = SDL_JoystickNumButtons(joystick);
        for (int i = 0; i < 32 && i < buttons; ++i) {
            if (SDL_JoystickGetButton(joystick, i) != 0) out->buttons |= 1u << i;
        }
        if (SDL_JoystickNumHats(joystick) > 0) out->hat = SDL_JoystickGetHat(joystick, 0);
        return true;
    }

    bool Info(int32_t device, PlatformJoystickInfo* out) override {
        SDL_Joystick* joystick = Open(device);
        if (joystick == nullptr) return false;
        *out = PlatformJoystickInfo{};
        const char* name = SDL_JoystickName(joystick);
        // A longer name is cut to 127 characters and still ends in a zero byte.
        std::snprintf(out->name, sizeof out->name, "%s", name != nullptr ? name : "");
        // These are the device's own counts and can exceed the 6 axes and 32 buttons that Read
        // reports.
        out->axes = SDL_JoystickNumAxes(joystick);
        out->buttons = SDL_JoystickNumButtons(joystick);
        out->hats = SDL_JoystickNumHats(joystick);
        return true;
    }

    // The SDL subsystem stays up and started_ stays true, so a later query simply opens its device
    // again.
    void CloseAll() override {
        for (SDL_Joystick*& joystick : open_) {
            if (joystick != nullptr) SDL_JoystickClose(joystick);
            joystick = nullptr;
        }
    }

private:
    static constexpr int32_t kDevices = 8;

    // The device, opened when first asked for and brought up to date; null when the
    // system lists no such device.
    SDL_Joystick* Open(int32_t device) {
        if (device < 0 || device >= kDevices) return nullptr;
        if (!started_) {
            // Read whether or not a window has the keyboard focus, as the pads are
            // (gamepad_sdl.cpp).
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
            // A failure leaves started_ false, so the next query tries again.
            if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return nullptr;
            started_ = true;
        }
        SDL_JoystickUpdate();
        SDL_Joystick*& joystick = open_[device];
        // Device numbers shift when a device is unplugged: if 0 goes, the former 1 is listed as 0.
        // The instance id stays with the device, so a mismatch means the kept handle belongs to
        // another one and must be replaced.
        if (joystick != nullptr && SDL_JoystickGetAttached(joystick) == SDL_TRUE &&
            SDL_JoystickInstanceID(joystick) == SDL_JoystickGetDeviceInstanceID(device)) {
            return joystick;
        }
        if (joystick != nullptr) SDL_JoystickClose(joystick);
        joystick = device < SDL_NumJoysticks() ? SDL_JoystickOpen(device) : nullptr;
        if (joystick != nullptr) SDL_JoystickUpdate();
        return joystick;
    }

    SDL_Joystick* open_[kDevices] = {};
    bool started_ = false;
};

}  // namespace

JoystickBackendUnit& JoystickBackend_Sdl() {
    static SdlJoysticks backend;
    return backend;
}
