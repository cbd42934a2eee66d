// Input start-up, the per-step update and the blocks the window events write.
#pragma once

#include <cstdint>

// The live touch block the window events write as they arrive (128 records of five
// int32), and the copy of it that a frame reads; the main loop copies the first over
// the second before each frame. The start-up clears the live block.
constexpr int32_t kIOInputBlockSize = 2560;
extern uint8_t IO_LiveInputBlock[kIOInputBlockSize];
extern uint8_t IO_FrameInputBlock[kIOInputBlockSize];

// Clears the frame block and the input state.
void IO_Start();
// Once per step, before any event stage.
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
