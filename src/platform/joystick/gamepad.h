// Game controllers beside the joysticks: up to four pads in slots 0..3, read in
// the classic pad layout (a 16-bit button word, two trigger bytes, four signed
// thumb values with y positive upwards) and given two motor speeds. Over SDL2's
// game-controller interface (SDL's virtual controllers included), or none when
// headless. A pad takes the first free slot when it arrives and keeps it until it
// is removed. Main thread only.
#pragma once

#include <cstdint>

#include "platform/joystick/joystick.h"

constexpr int32_t PLATFORM_GAMEPAD_SLOTS = 4;

// Bits of the button word.
constexpr uint16_t PLATFORM_PAD_UP = 0x0001;
constexpr uint16_t PLATFORM_PAD_DOWN = 0x0002;
constexpr uint16_t PLATFORM_PAD_LEFT = 0x0004;
constexpr uint16_t PLATFORM_PAD_RIGHT = 0x0008;
constexpr uint16_t PLATFORM_PAD_START = 0x0010;
constexpr uint16_t PLATFORM_PAD_BACK = 0x0020;
constexpr uint16_t PLATFORM_PAD_LEFT_STICK = 0x0040;
constexpr uint16_t PLATFORM_PAD_RIGHT_STICK = 0x0080;
constexpr uint16_t PLATFORM_PAD_LEFT_SHOULDER = 0x0100;
constexpr uint16_t PLATFORM_PAD_RIGHT_SHOULDER = 0x0200;
constexpr uint16_t PLATFORM_PAD_A = 0x1000;
constexpr uint16_t PLATFORM_PAD_B = 0x2000;
constexpr uint16_t PLATFORM_PAD_X = 0x4000;
constexpr uint16_t PLATFORM_PAD_Y = 0x8000;

struct PlatformGamepadState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;  // 0..255
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;  // -32768..32767, y positive upwards
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};

// Chooses the backend (the SDL backend by default); the pads of the old one are closed.
void PlatformGamepad_SetBackend(JoystickBackend backend);
// Starts the game-controller service; false when it cannot be had (headless, or
// SDL refused), and then no pad is ever seen. Later calls answer the same.
bool PlatformGamepad_Start();
bool PlatformGamepad_Started();
// Takes in what the devices did since the last call and, when pads were added or
// removed meanwhile (or on the first call), assigns the slots anew; answers
// whether that happened, which is when the slots should be scanned.
bool PlatformGamepad_Update();
// The pad in a slot as of the last update; false when the slot holds none.
bool PlatformGamepad_Read(int32_t slot, PlatformGamepadState* out);
// Sets the slot's motors (low-frequency left, high-frequency right); false without a pad.
bool PlatformGamepad_Rumble(int32_t slot, uint16_t left, uint16_t right);
// Closes every pad and stops the service (shut-down, tests).
void PlatformGamepad_Stop();

// The conversions of SDL's controller readings into the pad layout: a trigger
// 0..32767 as a byte (v x 255 / 32767, negative as 0), a y axis turned upwards
// (-32768 saturates at 32767).
uint8_t PlatformGamepad_TriggerByte(int32_t value);
int16_t PlatformGamepad_FlipY(int32_t value);
