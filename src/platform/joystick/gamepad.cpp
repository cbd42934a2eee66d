/*
 * Sends each gamepad call to one current backend, chosen by an explicit switch or at first use.
 * Slot numbers and a null output are screened here, before a backend sees them. The two
 * conversions at the end need no backend.
 */
#include "platform/joystick/gamepad.h"

#include "platform/joystick/gamepad_backend.h"

namespace {

GamepadBackendUnit* g_backend = nullptr;  // null until first used: the SDL backend

GamepadBackendUnit& Backend() {
    if (g_backend == nullptr) g_backend = &GamepadBackend_Sdl();
    return *g_backend;
}

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < PLATFORM_GAMEPAD_SLOTS; }

}  // namespace

void PlatformGamepad_SetBackend(JoystickBackend backend) {
    // Choosing the backend already in use also stops it, so Start must be called again.
    if (g_backend != nullptr) g_backend->Stop();
    g_backend = backend == JoystickBackend::Headless ? &GamepadBackend_Headless() : &GamepadBackend_Sdl();
}

bool PlatformGamepad_Start() { return Backend().Start(); }
bool PlatformGamepad_Started() { return Backend().Started(); }
bool PlatformGamepad_Update() { return Backend().Update(); }

bool PlatformGamepad_Read(int32_t slot, PlatformGamepadState* out) {
    return ValidSlot(slot) && out != nullptr && Backend().Read(slot, out);
}

bool PlatformGamepad_Rumble(int32_t slot, uint16_t left, uint16_t right) {
    return ValidSlot(slot) && Backend().Rumble(slot, left, right);
}

void PlatformGamepad_Stop() { Backend().Stop(); }

uint8_t PlatformGamepad_TriggerByte(int32_t value) {
    if (value <= 0) return 0;
    if (value >= 32767) return 255;
    // 16384 gives 4177920 / 32767, cut to 127.
    return static_cast<uint8_t>(value * 255 / 32767);
}

int16_t PlatformGamepad_FlipY(int32_t value) {
    // Negating -32768 would give 32768, one more than int16_t holds.
    if (value <= -32767) return 32767;
    if (value > 32767) return -32767;
    return static_cast<int16_t>(-value);
}
