/*
 * Moves a whole surface's 32-bit pixels between its texture and a caller's array, which must hold
 * width x height entries; a missing surface or null array answers false.
 */
#include "draw/surface_pixels.h"

#include <cstring>

#include "core/memory_manager.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/surface.h"
#include "render/texture/texture_list.h"

bool Surface_ReadPixels(int32_t surfaceId, uint32_t* pixels) {
    CSurface* surface = Surface_Find(surfaceId);
    if (surface == nullptr || pixels == nullptr) return false;
    uint32_t* block =
        Graphics_ReadTexture(GR_Texture_Get(surface->textureId), 0, 0, surface->width, surface->height);
    if (block == nullptr) return false;
    // Widened before multiplying; 320 x 240 pixels copy 307200 bytes.
    std::memcpy(pixels, block, static_cast<size_t>(surface->width) * static_cast<size_t>(surface->height) * 4);
    // The read hands over a block that must be freed here.
    MEM_FREE(block);
    return true;
}

bool Surface_WritePixels(int32_t surfaceId, const uint32_t* pixels) {
    CSurface* surface = Surface_Find(surfaceId);
    CTextureM* texture = surface != nullptr ? GR_Texture_Get(surface->textureId) : nullptr;
    if (texture == nullptr || pixels == nullptr) return false;
    Graphics_WriteTexture(pixels, texture, 0, 0, surface->width, surface->height);
    return true;
}
