// Two pixel helpers of the miscellaneous group, used before screens and surfaces
// are written as PNG files: each works over width x height pixels of 4 bytes with
// the rows one after another. A width or height of 0 or less, or null pixels, does
// nothing.
#pragma once

#include <cstdint>

// Sets the fourth byte (alpha) of every pixel to 255.
void Pixels_SetOpaque(uint8_t* pixels, int32_t width, int32_t height);
// Swaps the first and the third byte of every pixel (BGRA and RGBA).
void Pixels_SwapRedBlue(uint8_t* pixels, int32_t width, int32_t height);
