/*
 * Creates, fills, binds and frees plain device textures, keeping the live ones in a linked list.
 * Creation rounds the sides up, so filling copies only the part the caller has pixels for. Binding
 * remembers the last texture on stage 0 in order to count changes. Freeing undoes all of this: it
 * clears the bindings, releases the device objects and unlinks the texture.
 */
#include "render/texture.h"

#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "platform/gpu/gpu.h"
#include "render/graphics_device.h"
#include "render/pipeline/vertex_batch.h"

namespace {

CTextureM* g_textures = nullptr;  // every live texture, newest first
int64_t g_changes = 0;
CTextureM* g_lastBound = nullptr;

// Doubles from 1 until the side fits, stopping at the maximum: 300 gives 512, while 5000 with a
// maximum of 4096 gives 4096. A caller may so get a texture smaller than it asked for.
int32_t RoundSide(int32_t side, int32_t maximum) {
    int32_t rounded = 1;
    while (rounded < side && rounded < maximum) rounded = std::min(rounded * 2, maximum);
    return rounded;
}

}  // namespace

// The cap of 8192 also keeps sides within packedSize, where side - 1 has 13 bits and can be at
// most 8191.
int32_t TextureM_MaxSize() {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) return 8192;
    const GpuCaps& caps = device->Caps();
    if (caps.maxTextureWidth == 0 || caps.maxTextureHeight == 0) return 8192;
    return static_cast<int32_t>(std::min({caps.maxTextureWidth, caps.maxTextureHeight, 8192u}));
}

CTextureM* TextureM_Create(int32_t width, int32_t height, bool renderTarget, int32_t format) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr || width <= 0 || height <= 0 || renderTarget || format != 6) return nullptr;
    int32_t maximum = TextureM_MaxSize();
    int32_t w = RoundSide(width, maximum), h = RoundSide(height, maximum);
    GpuTexture* made = nullptr;
    GpuResult r = device->CreateTexture(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1, 0, GpuFormat::A8R8G8B8,
                                        GpuPool::Managed, &made);
    if (r != GpuResult::Ok) {
        LogConsole->Output("CreateTexture failed - %08x\n", static_cast<uint32_t>(r));
        return nullptr;
    }
    auto* texture = new CTextureM();
    texture->format = format;
    // For 256 x 64 this is 255 | 63 << 13. The level bits stay 0, which means one level.
    texture->packedSize = static_cast<uint32_t>(w - 1) | static_cast<uint32_t>(h - 1) << 13;
    texture->flags = 16;
    texture->texture = made;
    // This reference to the level's surface is separate from the texture's own, so TextureM_Free
    // releases both.
    made->GetSurfaceLevel(0, &texture->surface);
    texture->next = g_textures;
    g_textures = texture;
    return texture;
}

// Texels beyond the given width and height keep what they had. A 300 x 200 image in a 512 x 256
// texture writes 1200 bytes in each of 200 rows.
bool TextureM_Fill(CTextureM* texture, int32_t level, int32_t width, int32_t height, const uint32_t* pixels) {
    if (texture == nullptr || texture->texture == nullptr || pixels == nullptr || level < 0) return false;
    GpuSurface* surface = texture->texture->Level(static_cast<uint32_t>(level));
    if (surface == nullptr) return false;
    GpuLockedRect locked;
    if (texture->texture->LockRect(static_cast<uint32_t>(level), &locked, nullptr, 0) != GpuResult::Ok) return false;
    int32_t rows = std::min(height, static_cast<int32_t>(surface->Height()));
    int32_t columns = std::min(width, static_cast<int32_t>(surface->Width()));
    for (int32_t y = 0; y < rows; ++y) {
        // Source and target step differently: the source by the caller's full width, even when
        // fewer columns are copied, and the target by the locked pitch, which may be wider than
        // the row.
        std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
                    pixels + static_cast<size_t>(y) * width, static_cast<size_t>(columns) * 4);
    }
    texture->texture->UnlockRect(static_cast<uint32_t>(level));
    return true;
}

void TextureM_SetTexture(int32_t stage, CTextureM* texture) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr || stage < 0 || stage > 7) return;
    device->SetTexture(static_cast<uint32_t>(stage), texture != nullptr ? texture->texture : nullptr);
    // Binding A, A counts once, but A, nothing, A counts twice, because unbinding resets the
    // remembered texture without being counted itself.
    if (stage == 0 && texture != nullptr && texture != g_lastBound) ++g_changes;
    if (stage == 0) g_lastBound = texture;
}

void TextureM_SetTextureBlending(bool on) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) return;
    // Arguments: 2 the texture, 0 the diffuse colour; operations 4 modulate, 2 select argument 1.
    uint32_t op = on ? 4u : 2u;
    // Colour and alpha get the same operation. When it selects argument 1, argument 2 is ignored,
    // so it can be set in both cases.
    device->SetTextureStageState(0, GpuTextureStageState::ColorOp, op);
    device->SetTextureStageState(0, GpuTextureStageState::ColorArg1, 2);
    device->SetTextureStageState(0, GpuTextureStageState::ColorArg2, 0);
    device->SetTextureStageState(0, GpuTextureStageState::AlphaOp, op);
    device->SetTextureStageState(0, GpuTextureStageState::AlphaArg1, 2);
    device->SetTextureStageState(0, GpuTextureStageState::AlphaArg2, 0);
}

void TextureM_Free(CTextureM* texture) {
    if (texture == nullptr) return;
    // Done first, while the texture is still whole, so the batch does not go on using it.
    VertexBatch_ForgetTexture(texture);
    GpuDevice* device = Graphics_Device();
    if (device != nullptr && texture->texture != nullptr) {
        for (uint32_t stage = 0; stage < kGpuStages; ++stage) {
            // Asks the device what is bound instead of trusting g_lastBound, which covers stage 0
            // alone.
            if (device->GetTexture(stage) == texture->texture) device->SetTexture(stage, nullptr);
        }
    }
    // A later texture could be allocated at the same address and would then be taken for one
    // already bound.
    if (g_lastBound == texture) g_lastBound = nullptr;
    if (texture->surface != nullptr) texture->surface->Release();
    if (texture->texture != nullptr) texture->texture->Release();
    // Walks the links rather than the nodes, so the head and a middle texture are unlinked in the
    // same way.
    for (CTextureM** link = &g_textures; *link != nullptr; link = &(*link)->next) {
        if (*link == texture) {
            *link = texture->next;
            break;
        }
    }
    delete texture;
}

int64_t TextureM_ChangeCount() { return g_changes; }
