// The system's joysticks over one of two backend units (joystick_backend.h): SDL2's
// joystick interface, or none at all (headless: no joystick is ever attached).
// Devices are numbered from 0 in the order the system lists them; a device is
// opened at its first query and kept while it stays attached.
#pragma once

#include <cstdint>

enum class JoystickBackend { Sdl, Headless };

// Chooses the backend; the SDL backend by default.
void PlatformJoystick_SetBackend(JoystickBackend backend);

// One reading of a device: axes -32768..32767, buttons as bits (button k at bit k,
// up to 32), the first hat as SDL's hat bits (PLATFORM_HAT_*).
constexpr int32_t PLATFORM_JOYSTICK_AXES = 6;
constexpr uint8_t PLATFORM_HAT_UP = 1;
constexpr uint8_t PLATFORM_HAT_RIGHT = 2;
constexpr uint8_t PLATFORM_HAT_DOWN = 4;
constexpr uint8_t PLATFORM_HAT_LEFT = 8;
struct PlatformJoystickState {
    int32_t axes[PLATFORM_JOYSTICK_AXES] = {};
    uint32_t buttons = 0;
    uint8_t hat = 0;
};
struct PlatformJoystickInfo {
    char name[128] = {};
    int32_t axes = 0;
    int32_t buttons = 0;
    int32_t hats = 0;
};

// False when no such device is attached.
bool PlatformJoystick_Read(int32_t device, PlatformJoystickState* out);
bool PlatformJoystick_Info(int32_t device, PlatformJoystickInfo* out);
// Closes every open device (shut-down, tests).
void PlatformJoystick_CloseAll();
