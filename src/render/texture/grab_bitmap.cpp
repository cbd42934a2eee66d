/*
 * Turns a rectangle of the back buffer or of a surface into a new bitmap. Both paths read the
 * pixels into a block, and a shared helper passes it through a bitmap loader and frees it. A null
 * result means that the area was empty, the surface unknown or a step failed.
 */
#include "render/texture/grab_bitmap.h"

#include <algorithm>

#include "core/memory_manager.h"
#include "render/image/bitmap.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/surface.h"
#include "render/texture/texture_list.h"

namespace {

// Takes the pixel block (freed here) into a new bitmap.
TBitmap* BitmapFromPixels(uint32_t* pixels, int32_t width, int32_t height) {
    if (pixels == nullptr) return nullptr;
    BitmapLoader* loader = BitmapLoader_Create(pixels, width, height);
    // Freed before the loader is checked, so the block goes on failure as well.
    MEM_FREE(pixels);
    if (loader == nullptr) return nullptr;
    auto* bitmap = static_cast<TBitmap*>(loader->GetImage(0));
    delete loader;
    return bitmap;
}

}  // namespace

TBitmap* Graphics_GrabScreenBitmap(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t* pixels = Graphics_ReadBackBuffer(w, h, x, y, &width, &height);
    // The bitmap takes the size the read reports, not the one asked for.
    return BitmapFromPixels(pixels, width, height);
}

TBitmap* Surface_CreateBitmap(int32_t surfaceId, int32_t x, int32_t y, int32_t w, int32_t h) {
    const CSurface* surface = Surface_Find(surfaceId);
    if (surface == nullptr) return nullptr;
    // The region cut to the surface.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    // Added in 64 bits, as x + w could overflow 32. On a surface 100 wide, x = -10 and w = 50 give
    // 0 to 40, a width of 40.
    const int64_t right = std::min<int64_t>(int64_t{x} + w, surface->width);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + h, surface->height);
    // Also catches a zero or negative w or h and a region wholly outside the surface.
    if (right <= left || bottom <= top) return nullptr;
    const auto width = static_cast<int32_t>(right - left);
    const auto height = static_cast<int32_t>(bottom - top);
    uint32_t* pixels = Graphics_ReadTextureRegion(GR_Texture_Get(surface->textureId), static_cast<int32_t>(left),
                                                  static_cast<int32_t>(top), width, height);
    return BitmapFromPixels(pixels, width, height);
}
