/*
 * Rewrites 4-byte pixels in place, to force an image opaque or change its channel order; both
 * loops take their count from PixelCount.
 */
#include "render/image/pixel_helpers.h"

#include <cstring>

namespace {

// The pixel count, computed in 64 bits; 0 for empty or negative sizes.
inline uint64_t PixelCount(const uint8_t* pixels, int32_t width, int32_t height) {
    if (pixels == nullptr || width <= 0 || height <= 0) return 0;
    // Widened before multiplying: 65536 x 65536 is 4294967296, which 32 bits would wrap to 0.
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

}  // namespace

void Pixels_SetOpaque(uint8_t* pixels, int32_t width, int32_t height) {
    const uint64_t n = PixelCount(pixels, width, height);
    for (uint64_t i = 0; i < n; ++i) pixels[i * 4 + 3] = 0xFF;
}

// Swapping twice restores the original bytes.
void Pixels_SwapRedBlue(uint8_t* pixels, int32_t width, int32_t height) {
    const uint64_t n = PixelCount(pixels, width, height);
    for (uint64_t i = 0; i < n; ++i) {
        uint8_t* p = pixels + i * 4;
        const uint8_t first = p[0];
        p[0] = p[2];
        p[2] = first;
    }
}
