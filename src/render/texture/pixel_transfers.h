// Pixels between memory and the device: the back buffer (or the surface being drawn
// into) and textures read into memory, memory written into textures, and copies
// between textures. Every transfer draws what is batched first. Pixel blocks are
// MemoryManager blocks of 32-bit words 0xAARRGGBB, rows top down without gaps.
#pragma once

#include <cstdint>

class CTextureM;
class GpuTexture;

// The region (x, y, *width, *height) of the current target 0 (the back buffer, or the
// surface being drawn into), cut to the target and to (limitWidth, limitHeight);
// *width and *height receive the size read. Null when nothing is left or the device
// cannot read.
uint32_t* Graphics_ReadBackBuffer(int32_t limitWidth, int32_t limitHeight, int32_t x, int32_t y, int32_t* width,
                                  int32_t* height);
// A cleared block of width x height with the part inside the texture filled; null
// for an empty part or a failed read.
uint32_t* Graphics_ReadTexture(CTextureM* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// The same into width x height words of the caller's (rows width apart); false, with
// `out` untouched, for an empty part or a failed read.
bool Graphics_ReadTextureInto(CTextureM* texture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out);
uint32_t* Graphics_ReadTextureRegion(CTextureM* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// Writes width x height pixels at (x, y), cut to the texture.
void Graphics_WriteTexture(const uint32_t* pixels, CTextureM* texture, int32_t x, int32_t y, int32_t width,
                           int32_t height);
// Copies (sx, sy, width, height) of `source` to (dx, dy) of `dest`, cut to both; false
// when the device refuses it.
bool Graphics_CopyTexture(CTextureM* dest, int32_t dx, int32_t dy, CTextureM* source, int32_t sx, int32_t sy,
                          int32_t width, int32_t height);
// A copy of the pixels of a texture being drawn into, for its own draws that read
// it (a texture is never read by the draws that write it): kept for the next copy
// of that size and format; the texture itself where the device cannot copy it.
GpuTexture* Graphics_CopyOfTarget(CTextureM* texture);
// Sets the device's viewport to (x, y, width, height) with depth range 0 to 1, without
// drawing what is batched (batched vertices land in the new viewport). Nothing without
// a device or for a rectangle the device cannot take (negative corner, empty size).
void Graphics_SetDeviceViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// Gives up what the transfers keep between calls (device release).
void Graphics_ReleaseTransfers();
