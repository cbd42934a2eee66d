// The legacy joysticks: the system's first and second joystick (devices 0 and 1),
// read afresh at every query; nothing is kept between queries. Positions are the
// classic 0..65535 per axis (32767 centred), the point of view in hundredths of a
// degree clockwise from up (65535 centred).
#pragma once

#include <cstdint>

constexpr int32_t JOYSTICK_AXIS_COUNT = 6;  // X, Y, Z, R, U, V
constexpr int32_t JOYSTICK_POV_CENTRED = 65535;

// The basic reading: x and y, bit k - 1 for button k.
struct JoystickPosition {
    int32_t x = 32767;
    int32_t y = 32767;
    uint32_t buttons = 0;
};
// The extended reading: every axis, 32 buttons, the point of view.
struct JoystickReading {
    int32_t axes[JOYSTICK_AXIS_COUNT] = {32767, 32767, 32767, 32767, 32767, 32767};
    uint32_t buttons = 0;
    int32_t pov = JOYSTICK_POV_CENTRED;
};
// What the device says of itself.
struct JoystickCaps {
    char name[128] = {};
    int32_t axes = 0;
    int32_t buttons = 0;
    bool hasPov = false;
};

// The device a script's joystick number names: 2 the second joystick, any other
// number the first.
int32_t Joystick_DeviceOfId(int32_t id);
// Whether the device answers a position query; its readings and capabilities.
bool IO_JoystickPresent(int32_t device);
bool IO_JoystickRead(int32_t device, JoystickPosition* out);
bool IO_JoystickReadAll(int32_t device, JoystickReading* out);
bool IO_JoystickCaps(int32_t device, JoystickCaps* out);
// The direction as a numeric-keypad code laid out like the keypad (103 up-left,
// 104 up, 105 up-right, 100 left, 101 centre, 102 right, 97 down-left, 98 down,
// 99 down-right); 101 when the joystick cannot be read.
int32_t Joystick_Direction(int32_t id);
