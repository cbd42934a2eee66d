/*
 * Moves whole surfaces between the device and caller memory: an id is resolved to a surface, then
 * to its texture, and the full rectangle from (0, 0) is transferred.
 */
#include "draw/buffer_access/surface_pixels.h"

#include "render/texture/pixel_transfers.h"
#include "render/texture/surface.h"
#include "render/texture/texture_list.h"

bool Surface_ReadPixels(int32_t surfaceId, uint32_t* pixels) {
    CSurface* surface = Surface_Find(surfaceId);
    if (surface == nullptr || pixels == nullptr) return false;
    return Graphics_ReadTextureInto(GR_Texture_Get(surface->textureId), 0, 0, surface->width, surface->height, pixels);
}

bool Surface_WritePixels(int32_t surfaceId, const uint32_t* pixels) {
    CSurface* surface = Surface_Find(surfaceId);
    // A missing surface and a missing texture both end in the null check below.
    CTextureM* texture = surface != nullptr ? GR_Texture_Get(surface->textureId) : nullptr;
    if (texture == nullptr || pixels == nullptr) return false;
    Graphics_WriteTexture(pixels, texture, 0, 0, surface->width, surface->height);
    return true;
}
