// Input that keeps no state yet: the window's key, character and mouse messages
// are taken and dropped, the blocks stay clear, no virtual key exists and no
// gamepad is connected, which is what a game sees from a machine without input.
#include "input/io.h"

#include <cstring>

uint8_t IO_LiveInputBlock[kIOInputBlockSize];
uint8_t IO_FrameInputBlock[kIOInputBlockSize];

void IO_Start() { std::memset(IO_FrameInputBlock, 0, sizeof IO_FrameInputBlock); }

void IO_Update() {}

void IO_End() {}

void IO_DrawVirtualKeys() {}

void Gamepad_PostConnectedEvents() {}

void IO_OnKeyDown(int32_t, bool) {}
void IO_OnKeyUp(int32_t) {}
void IO_OnChar(uint16_t) {}
void IO_OnMouseMove(int32_t, int32_t) {}
void IO_OnMouseDown(int32_t, int32_t, int32_t) {}
void IO_OnMouseUp(int32_t, int32_t, int32_t) {}

void IO_OnWheelUp(bool* handled) {
    if (handled != nullptr) *handled = true;
}

void IO_OnWheelDown(bool* handled) {
    if (handled != nullptr) *handled = true;
}
