// Input start-up, the per-step update and the blocks the window events write.
#pragma once

#include <cstdint>

// The input block the window events write as they arrive, and the copy of it that
// a frame reads; the main loop copies the first into the second before each frame.
constexpr int32_t kIOInputBlockSize = 2560;
extern uint8_t IO_LiveInputBlock[kIOInputBlockSize];
extern uint8_t IO_FrameInputBlock[kIOInputBlockSize];

// Clears the live block and the input state.
void IO_Start();
// Once per step, before any event stage.
void IO_Update();
// Ends input (closes a recording).
void IO_End();
// Draws the visible virtual keys after each step.
void IO_DrawVirtualKeys();
// Posts a "gamepad discovered" event for every connected pad (on a game restart).
void Gamepad_PostConnectedEvents();
