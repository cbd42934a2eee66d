// The legacy joysticks over the platform's joystick layer, in the classic units
// (joystick.h).
#include "input/joystick.h"

#include <cstring>

#include "platform/joystick/joystick.h"

namespace {

// Turns the platform layer's joystick state into the classic ranges and answers directions as
// keypad codes. Each query reads the device again and keeps nothing, so two calls in a row may see
// different positions. The read functions return false and leave *out untouched when the platform
// gives no answer.
constexpr int32_t kSecondJoystickId = 2;

// -32768..32767 to 0..65535.
int32_t ClassicAxis(int32_t value) { return value + 32768; }

// The first hat in hundredths of a degree clockwise from up.
int32_t ClassicPov(uint8_t hat) {
    switch (hat) {
        case PLATFORM_HAT_UP:
            return 0;
        case PLATFORM_HAT_UP | PLATFORM_HAT_RIGHT:
            return 4500;
        case PLATFORM_HAT_RIGHT:
            return 9000;
        case PLATFORM_HAT_DOWN | PLATFORM_HAT_RIGHT:
            return 13500;
        case PLATFORM_HAT_DOWN:
            return 18000;
        case PLATFORM_HAT_DOWN | PLATFORM_HAT_LEFT:
            return 22500;
        case PLATFORM_HAT_LEFT:
            return 27000;
        case PLATFORM_HAT_UP | PLATFORM_HAT_LEFT:
            return 31500;
        // Covers the centred hat and any combination not listed, such as up and down together.
        default:
            return JOYSTICK_POV_CENTRED;
    }
}

}  // namespace

int32_t Joystick_DeviceOfId(int32_t id) { return id == kSecondJoystickId ? 1 : 0; }

bool IO_JoystickPresent(int32_t device) {
    PlatformJoystickState state;
    return PlatformJoystick_Read(device, &state);
}

bool IO_JoystickRead(int32_t device, JoystickPosition* out) {
    PlatformJoystickState state;
    if (!PlatformJoystick_Read(device, &state)) return false;
    out->x = ClassicAxis(state.axes[0]);
    out->y = ClassicAxis(state.axes[1]);
    out->buttons = state.buttons;
    return true;
}

bool IO_JoystickReadAll(int32_t device, JoystickReading* out) {
    PlatformJoystickState state;
    if (!PlatformJoystick_Read(device, &state)) return false;
    for (int32_t i = 0; i < JOYSTICK_AXIS_COUNT; ++i) out->axes[i] = ClassicAxis(state.axes[i]);
    out->buttons = state.buttons;
    out->pov = ClassicPov(state.hat);
    return true;
}

bool IO_JoystickCaps(int32_t device, JoystickCaps* out) {
    PlatformJoystickInfo info;
    if (!PlatformJoystick_Info(device, &info)) return false;
    // The copy below takes the whole array, so both name buffers must have the same size.
    static_assert(sizeof out->name == sizeof info.name);
    std::memcpy(out->name, info.name, sizeof out->name);
    out->axes = info.axes;
    out->buttons = info.buttons;
    out->hasPov = info.hats > 0;
    return true;
}

int32_t Joystick_Direction(int32_t id) {
    constexpr int32_t kCentre = 101, kKeypad1 = 97;
    JoystickPosition position;
    if (!IO_JoystickRead(Joystick_DeviceOfId(id), &position)) return kCentre;
    // Splits each axis into three bands: below 20000, 20000 to 44000, and above. Small y means up,
    // so the rows run the other way from the columns. For x = 65535 and y = 0, column 2 and row 2
    // give 97 + 2 + 6 = 105, up-right; 32768 on both axes gives 97 + 1 + 3 = 101, the centre.
    const int32_t column = position.x < 20000 ? 0 : position.x < 44001 ? 1 : 2;
    const int32_t row = position.y < 20000 ? 2 : position.y < 44001 ? 1 : 0;
    return kKeypad1 + column + 3 * row;
}
