// Reading the frame's pixels back from the device. The device pixel transfers are
// not built yet: every read answers null, as a device that cannot be read does.
#pragma once

#include <cstdint>

// The region (x, y, *width, *height) of the back buffer (or of the current render
// target), cut to limitWidth x limitHeight, as a new MemoryManager block of 32-bit
// pixels (bytes blue, green, red, alpha); *width and *height become the size read.
// Null when nothing can be read.
uint8_t* Graphics_ReadBackBuffer(int32_t limitWidth, int32_t limitHeight, int32_t x, int32_t y, int32_t* width,
                                 int32_t* height);
