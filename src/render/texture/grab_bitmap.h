// Regions of the screen or of a surface as new 32-bit bitmaps (the sprite and
// background builtins make images from them).
#pragma once

#include <cstdint>

class TBitmap;

// The region (x, y, w, h) of the back buffer (or the surface being drawn into), cut
// to it: a new bitmap, or null when nothing is left or the device cannot read.
TBitmap* Graphics_GrabScreenBitmap(int32_t x, int32_t y, int32_t w, int32_t h);
// The region of the surface, cut to it; null for an unknown surface or an empty region.
TBitmap* Surface_CreateBitmap(int32_t surfaceId, int32_t x, int32_t y, int32_t w, int32_t h);
