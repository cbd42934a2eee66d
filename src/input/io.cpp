// Input with no devices read yet: the blocks stay clear, no virtual key exists and
// no gamepad is connected, which is what every caller sees on a machine without
// input.
#include "input/io.h"

#include <cstring>

uint8_t IO_LiveInputBlock[kIOInputBlockSize];
uint8_t IO_FrameInputBlock[kIOInputBlockSize];

void IO_Start() {
    std::memset(IO_LiveInputBlock, 0, sizeof IO_LiveInputBlock);
    std::memset(IO_FrameInputBlock, 0, sizeof IO_FrameInputBlock);
}

void IO_Update() {}

void IO_End() {}

void IO_DrawVirtualKeys() {}

void Gamepad_PostConnectedEvents() {}
