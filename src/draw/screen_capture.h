// Saving the screen and surfaces as PNG files in the save area. The screen is the
// back buffer at its size, saved opaque; a surface keeps its alpha.
//
// Main thread only.
#pragma once

#include <cstdint>

// The whole back buffer. A null or empty name reports "Trying to save screen to
// empty image file name." (not fatal). Nothing is written when the device gives no
// pixels. Answers whether a file was written.
bool Command_ScreenSave(const char* fileName);
// The part (x, y, width, height) of the back buffer, cut to it first (a negative x
// or y shortens the width or height by as much); nothing is written when nothing is
// left.
bool Command_ScreenSavePart(const char* fileName, int32_t x, int32_t y, int32_t width, int32_t height);
// The part (x, y, width, height) of a surface's texture; what lies outside the
// texture is transparent black. Nothing is written for a missing surface, an empty
// part, one larger than a surface can be, or a failed read.
bool Surface_SavePart(int32_t surfaceId, const char* fileName, int32_t x, int32_t y, int32_t width, int32_t height);
// The whole surface.
bool Surface_Save(int32_t surfaceId, const char* fileName);
