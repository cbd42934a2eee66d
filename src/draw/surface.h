// Surfaces: the off-screen images scripts draw into. No surface can be made yet, so
// every id names none.
#pragma once

#include <cstdint>

bool Surface_Exists(int32_t surfaceId);
// The size in pixels; 0 for an id that names no surface.
int32_t Surface_GetWidth(int32_t surfaceId);
int32_t Surface_GetHeight(int32_t surfaceId);
// Copies the surface's width x height 32-bit pixels (rows top down) into pixels;
// false for an id that names no surface.
bool Surface_ReadPixels(int32_t surfaceId, uint32_t* pixels);
// Replaces the surface's pixels; false for an id that names no surface.
bool Surface_WritePixels(int32_t surfaceId, const uint32_t* pixels);
