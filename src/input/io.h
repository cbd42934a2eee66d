// Input start-up, the per-step update and the blocks the window events write.
#pragma once

#include <cstdint>

// The live touch block the window events write as they arrive (128 records of five
// int32), and the copy of it that a frame reads; the main loop copies the first over
// the second before each frame. The start-up clears the live block.
constexpr int32_t kIOInputBlockSize = 2560;
extern uint8_t IO_LiveInputBlock[kIOInputBlockSize];
extern uint8_t IO_FrameInputBlock[kIOInputBlockSize];

// The step's keyboard state by virtual-key code: down, pressed this step, released
// this step.
constexpr int32_t kIOKeyCount = 256;
struct KeyStates {
    uint8_t down[kIOKeyCount] = {};
    uint8_t pressed[kIOKeyCount] = {};
    uint8_t released[kIOKeyCount] = {};
};
// The step's mouse state of the system mouse: buttons 1 left, 2 right, 3 middle
// (index button - 1), the wheel, the position in window client pixels.
constexpr int32_t kIOButtonCount = 3;
struct MouseStates {
    uint8_t down[kIOButtonCount] = {};
    uint8_t pressed[kIOButtonCount] = {};
    uint8_t released[kIOButtonCount] = {};
    bool wheelUp = false;
    bool wheelDown = false;
    int32_t x = 0;
    int32_t y = 0;
};
extern KeyStates IO_Keys;
extern MouseStates IO_Mouse;

bool IO_KeyDown(int32_t code);
bool IO_KeyPressed(int32_t code);
bool IO_KeyReleased(int32_t code);
// Button 1..3 of device 0 (the system mouse); other devices have none.
bool IO_ButtonDown(int32_t button, int32_t device);
bool IO_ButtonPressed(int32_t button, int32_t device);
bool IO_ButtonReleased(int32_t button, int32_t device);
bool IO_WheelUp(int32_t device);
bool IO_WheelDown(int32_t device);

// A legacy joystick's reading: x and y 0..65535, bit k - 1 for button k.
struct JoystickPosition {
    int32_t x = 32767;
    int32_t y = 32767;
    uint32_t buttons = 0;
};
// Whether joystick `device` answers a position query; the full reading of it.
bool IO_JoystickPresent(int32_t device);
bool IO_JoystickRead(int32_t device, JoystickPosition* out);

// The step's current and last key, last typed character (a UTF-16 unit) and typed
// text, and the current and last mouse button of device 0 (0 when none), as the
// builtin variables keyboard_key, keyboard_lastkey, keyboard_lastchar,
// keyboard_string, mouse_button and mouse_lastbutton read and write them.
int32_t IO_GetCurrentKey();
int32_t IO_GetLastKey();
// For 0..255 only; lasts until the next step takes the pending current key.
void IO_SetCurrentKey(int32_t key);
// Step and pending last key; the pending current key becomes 0.
void IO_SetLastKey(int32_t key);
uint16_t IO_GetLastChar();
void IO_SetLastChar(uint16_t unit);
// The typed text as UTF-8, in a buffer of the input module that the next call
// overwrites.
const char* IO_GetKeyboardString();
// At most the first 1024 characters of the text (null: empty), for the step and
// the pending state.
void IO_SetKeyboardString(const char* text);
// Devices 0..9; only device 0 has buttons here, the others answer 0.
int32_t IO_GetCurrentButton(int32_t device);
int32_t IO_GetLastButton(int32_t device);
// Stored for buttons 1..3 of device 0; anything else is ignored.
void IO_SetCurrentButton(int32_t button, int32_t device);
void IO_SetLastButton(int32_t button, int32_t device);

// Clears all keyboard, mouse and wheel state (pending and of the step).
void IO_Clear();
// Clears every virtual key's state (room end).
void IO_ResetVirtualKeys();

// Clears the frame block and the input state.
void IO_Start();
// Once per step, before any event stage: the input recorded since the last step
// becomes the step's state.
void IO_Update();
// Ends input (closes a recording).
void IO_End();
// Draws the visible virtual keys after each step.
void IO_DrawVirtualKeys();
// Posts a "gamepad discovered" event for every connected pad (on a game restart).
void Gamepad_PostConnectedEvents();

// The window procedure's handlers: key codes are virtual-key codes 0..255, buttons
// 1 left, 2 right, 3 middle, positions in client pixels.
void IO_OnKeyDown(int32_t code, bool repeat);
void IO_OnKeyUp(int32_t code);
void IO_OnChar(uint16_t unit);
void IO_OnMouseMove(int32_t x, int32_t y);
void IO_OnMouseDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseUp(int32_t button, int32_t x, int32_t y);
// Set the wheel flag of the step; *handled tells the window the event was taken.
void IO_OnWheelUp(bool* handled);
void IO_OnWheelDown(bool* handled);
