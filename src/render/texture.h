// The runner's device texture: one device texture with the sizes and format the
// runner created it with, and the binding of textures to sampler stages. So far the
// eager path of plain textures: creation (sides rounded up to powers of two),
// filling from 32-bit pixels, binding, stage-0 blending and freeing.
#pragma once

#include <cstdint>

class GpuTexture;
class GpuSurface;

class CTextureM {
public:
    int32_t format = 6;        // 6: A8R8G8B8
    uint32_t packedSize = 0;   // width - 1 in bits 0-12, height - 1 in 13-25, levels - 1 in 26-31
    uint32_t flags = 0;        // 8 default pool, 16 managed pool
    GpuTexture* texture = nullptr;
    GpuSurface* surface = nullptr;
    CTextureM* next = nullptr;

    int32_t Width() const { return static_cast<int32_t>(packedSize & 0x1FFF) + 1; }
    int32_t Height() const { return static_cast<int32_t>((packedSize >> 13) & 0x1FFF) + 1; }
};

// The largest side a texture may have (8192 when the device does not say).
int32_t TextureM_MaxSize();
// A plain texture of at least width x height (render targets come with surfaces);
// null when the device refuses it ("CreateTexture failed - %08x" is logged).
CTextureM* TextureM_Create(int32_t width, int32_t height, bool renderTarget, int32_t format);
// Copies width x height 32-bit pixels (0xAARRGGBB) into a level; false when it cannot.
bool TextureM_Fill(CTextureM* texture, int32_t level, int32_t width, int32_t height, const uint32_t* pixels);
// Binds the texture (or nothing) to a sampler stage (0..7).
void TextureM_SetTexture(int32_t stage, CTextureM* texture);
// Stage 0: on = texture x diffuse for colour and alpha; off = the texture alone.
void TextureM_SetTextureBlending(bool on);
// Forgets the texture everywhere it is bound and frees it.
void TextureM_Free(CTextureM* texture);
// How many times the stage-0 binding changed to another texture (the debug overlay's count).
int64_t TextureM_ChangeCount();
