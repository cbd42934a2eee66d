// Pixel access of surfaces for the buffer builtins, through the device transfers:
// false for an unknown surface or a transfer the device refuses.
#pragma once

#include <cstdint>

// Copies the surface's width x height 32-bit pixels (rows top down) into pixels.
bool Surface_ReadPixels(int32_t surfaceId, uint32_t* pixels);
// Replaces the surface's pixels.
bool Surface_WritePixels(int32_t surfaceId, const uint32_t* pixels);
