/*
 * Moves 32-bit pixels between memory and GPU surfaces, and from one texture to another. A read
 * cuts its rectangle to the source, picks the surface with the newest pixels and hands both to
 * ReadSurface, which locks, reads directly or goes through a memory surface. A write locks an
 * ordinary texture, but reaches a render target through two temporary textures and a device copy,
 * then flags it so that the change is resolved later. One read-back surface and one target copy
 * are kept between calls and belong to this code, so callers must not release them;
 * Graphics_ReleaseTransfers gives both up.
 */
#include "render/texture/pixel_transfers.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture.h"

namespace {

// The memory surface read-backs land in, kept for the next read-back of the same
// size on the same device (a screen grab every frame makes none).
GpuSurface* g_readBack = nullptr;

// The returned surface stays owned by g_readBack, and its pixels last only until the next
// read-back. Two 640 x 480 reads in a row share one surface; a 320 x 240 read after them releases
// it and makes another.
GpuSurface* ReadBackSurface(GpuDevice* device, uint32_t width, uint32_t height) {
    if (g_readBack != nullptr &&
        (g_readBack->Device() != device || g_readBack->Width() != width || g_readBack->Height() != height)) {
        g_readBack->Release();
        g_readBack = nullptr;
    }
    // A failed creation leaves the pointer null, so the next read tries again instead of using a
    // half-made surface.
    if (g_readBack == nullptr && device->CreateOffscreenPlainSurface(width, height, GpuFormat::A8R8G8B8,
                                                                     GpuPool::SystemMem, &g_readBack) != GpuResult::Ok)
        g_readBack = nullptr;
    return g_readBack;
}

// The copy a target's draws read when they read the target itself.
GpuTexture* g_targetCopy = nullptr;

// Where a texture's latest pixels are: a render target's own target surface (drawn
// into after its last resolve perhaps), else level 0.
GpuSurface* LatestSurface(CTextureM* texture) {
    // No reference is added to the surface returned here, so a caller that means to Release it
    // must AddRef first, as Graphics_ReadBackBuffer does.
    if (texture->renderTarget && texture->surface != nullptr) return texture->surface;
    return texture->texture != nullptr ? texture->texture->Level(0) : nullptr;
}

// Copies the rectangle (x, y, w, h) of `source` into `out` (rows `stride` words apart):
// from the memory copy of a lockable surface, else read back from the device, in
// one read straight into `out` where the device can, else through a memory surface.
bool ReadSurface(GpuSurface* source, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out, int32_t stride) {
    // The rectangle must already lie inside `source`, because nothing below checks it; both
    // callers cut it first. `stride` counts words and must be at least w.
    GpuDevice* device = Graphics_Device();
    if (!source->Lockable()) {
        // Right and bottom are exclusive: x = 10 with w = 20 gives 10 to 30. The device takes its
        // pitch in bytes, hence stride * 4. A refusal is not final, since the memory surface below
        // is tried next.
        GpuRect rect{x, y, x + w, y + h};
        if (device->ReadRenderTarget(source, &rect, out, static_cast<uint32_t>(stride) * 4) == GpuResult::Ok)
            return true;
    }
    const uint8_t* pixels = nullptr;
    size_t pitch = 0;
    GpuLockedRect locked;
    if (source->Lockable()) {
        // The whole surface is locked, not just the rectangle, so that `pixels` starts at (0, 0)
        // as it does for the read-back copy and one offset formula serves both.
        GpuRect whole{0, 0, static_cast<int32_t>(source->Width()), static_cast<int32_t>(source->Height())};
        if (source->LockRect(&locked, &whole, kGpuLockReadOnly) != GpuResult::Ok) return false;
        pixels = static_cast<const uint8_t*>(locked.bits);
        pitch = static_cast<size_t>(locked.pitch);
    } else {
        // The device call takes no rectangle, so the copy has the full size of the source even for
        // a small region.
        GpuSurface* copy = ReadBackSurface(device, source->Width(), source->Height());
        if (copy == nullptr || device->GetRenderTargetData(source, copy) != GpuResult::Ok) return false;
        pixels = copy->Pixels();
        pitch = copy->Pitch();
    }
    for (int32_t row = 0; row < h; ++row) {
        // Source rows are `pitch` bytes apart, which may be more than the width needs. With pitch
        // 2560, y = 2, row = 1 and x = 3 the read starts at byte 3 * 2560 + 12 = 7692.
        std::memcpy(out + static_cast<size_t>(row) * stride, pixels + static_cast<size_t>(y + row) * pitch + x * 4u,
                    static_cast<size_t>(w) * 4);
    }
    if (source->Lockable()) source->UnlockRect();
    return true;
}

// The gate for transfers on a texture: it must exist, have a device, be uploaded and hold 4 bytes
// per pixel, since the copies here count in 32-bit words. The null test has to stay first, as the
// later ones use the texture.
bool Usable(CTextureM* texture) {
    return texture != nullptr && Graphics_Device() != nullptr && TextureM_EnsureUploaded(texture) &&
           texture->BytesPerPixel() == 4;
}

}  // namespace

// The size is cut twice, first to the limits and then to the real surface. With limitWidth 800, x
// = 700 and *width = 200, w becomes 100; on a surface 750 wide it ends at 50. *width and *height
// change only on success, and the caller then owns the block.
uint32_t* Graphics_ReadBackBuffer(int32_t limitWidth, int32_t limitHeight, int32_t x, int32_t y, int32_t* width,
                                  int32_t* height) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr || width == nullptr || height == nullptr) return nullptr;
    Graphics_Flush();
    x = std::max(x, 0);
    y = std::max(y, 0);
    int32_t w = std::min(*width, limitWidth - x), h = std::min(*height, limitHeight - y);
    GpuSurface* source = nullptr;
    CTextureM* surface = TextureM_BoundTarget(0);
    if (surface != nullptr && TextureM_EnsureUploaded(surface)) {
        source = LatestSurface(surface);
        // GetBackBuffer hands over a reference, while LatestSurface does not; taking one here lets
        // the single Release below serve both branches.
        if (source != nullptr) source->AddRef();
    } else if (device->GetBackBuffer(&source) != GpuResult::Ok) {
        source = nullptr;
    }
    if (source == nullptr) return nullptr;
    w = std::min(w, static_cast<int32_t>(source->Width()) - x);
    h = std::min(h, static_cast<int32_t>(source->Height()) - y);
    uint32_t* block = nullptr;
    // Either cut can leave zero or a negative size, so the test must come before the size is
    // turned into size_t for the allocation.
    if (w > 0 && h > 0) {
        // Every pixel of the block is read.
        block = static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
        if (!ReadSurface(source, x, y, w, h, block, w)) {
            MEM_FREE(block);
            block = nullptr;
        }
    }
    source->Release();
    if (block != nullptr) {
        *width = w;
        *height = h;
    }
    return block;
}

// The pixels are read first and the margin zeroed afterwards, so a refused request returns before
// anything is cleared.
bool Graphics_ReadTextureInto(CTextureM* texture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) {
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (out == nullptr || width <= 0 || height <= 0 || !Usable(texture)) return false;
    Graphics_Flush();
    const int32_t w = std::min(width, texture->Width() - x), h = std::min(height, texture->Height() - y);
    GpuSurface* source = LatestSurface(texture);
    // The stride passed is the caller's `width`, not the cut w, so rows keep their place in `out`
    // when the texture ends early.
    if (w <= 0 || h <= 0 || source == nullptr || !ReadSurface(source, x, y, w, h, out, width)) return false;
    // What lies outside the texture reads as zero.
    for (int32_t row = 0; row < height; ++row) {
        // For an 8 x 4 request on a 6 x 3 texture at (0, 0), rows 0 to 2 clear their last 2 words
        // and row 3 clears all 8.
        const int32_t from = row < h ? w : 0;
        std::memset(out + static_cast<size_t>(row) * width + from, 0, static_cast<size_t>(width - from) * 4);
    }
    return true;
}

// The block needs no clearing here: on success Graphics_ReadTextureInto has written each word, as
// pixel or as zero. On failure the block is freed before null is returned.
uint32_t* Graphics_ReadTexture(CTextureM* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* block = static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    if (!Graphics_ReadTextureInto(texture, x, y, width, height, block)) {
        MEM_FREE(block);
        return nullptr;
    }
    return block;
}

uint32_t* Graphics_ReadTextureRegion(CTextureM* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
    return Graphics_ReadTexture(texture, x, y, width, height);
}

void Graphics_WriteTexture(const uint32_t* pixels, CTextureM* texture, int32_t x, int32_t y, int32_t width,
                           int32_t height) {
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (pixels == nullptr || width < 1 || height < 1 || !Usable(texture)) return;
    Graphics_Flush();
    const int32_t w = std::min(width, texture->Width() - x), h = std::min(height, texture->Height() - y);
    if (w <= 0 || h <= 0) return;
    GpuDevice* device = Graphics_Device();
    if (!texture->renderTarget) {
        GpuLockedRect locked;
        // Locking only the rectangle makes `bits` point at (x, y), so the destination offset has
        // no x or y in it. Source rows advance by the uncut `width`: with width 10 cut to 6, row 1
        // still starts at word 10.
        GpuRect rect{x, y, x + w, y + h};
        if (texture->texture->LockRect(0, &locked, &rect, 0) != GpuResult::Ok) return;
        for (int32_t row = 0; row < h; ++row) {
            std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(row) * locked.pitch,
                        pixels + static_cast<size_t>(row) * width, static_cast<size_t>(w) * 4);
        }
        texture->texture->UnlockRect(0);
        // The memory copy follows, so that a later fill or region update keeps these pixels.
        if (texture->system != nullptr) {
            for (int32_t row = 0; row < h; ++row) {
                // The memory copy starts at the texture's own corner and has rows without gaps, so
                // x and y count here. In a texture 64 wide, (4, 2) is byte (2 * 64 + 4) * 4 = 528.
                std::memcpy(texture->system + (static_cast<size_t>(y + row) * texture->Width() + x) * 4,
                            pixels + static_cast<size_t>(row) * width, static_cast<size_t>(w) * 4);
            }
        }
        return;
    }
    // A render target: the pixels go up into a device texture of their own and are
    // copied into the target surface, resolved into the texture before its next use.
    GpuTexture* staging = nullptr;
    // Both pointers start null so that the releases at the end free just what was made, whichever
    // step failed.
    GpuTexture* upload = nullptr;
    const auto uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h);
    // Both textures have the cut size, so whole textures can be moved and only the final copy
    // needs a target rectangle.
    if (device->CreateTexture(uw, uh, 1, 0, GpuFormat::A8R8G8B8, GpuPool::SystemMem, &staging) == GpuResult::Ok &&
        device->CreateTexture(uw, uh, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Default, &upload) == GpuResult::Ok) {
        GpuLockedRect locked;
        if (staging->LockRect(0, &locked, nullptr, 0) == GpuResult::Ok) {
            for (int32_t row = 0; row < h; ++row) {
                std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(row) * locked.pitch,
                            pixels + static_cast<size_t>(row) * width, static_cast<size_t>(w) * 4);
            }
            staging->UnlockRect(0);
            GpuRect to{x, y, x + w, y + h};
            // The flag is set only once the pixels are in the target surface; without it the
            // texture would not be known to lag behind that surface.
            if (device->UpdateTexture(staging, upload) == GpuResult::Ok &&
                device->StretchRect(upload->Level(0), nullptr, texture->surface, &to, GpuFilter::Point) ==
                    GpuResult::Ok)
                texture->flags |= kTextureBoundAsTarget;
        }
    }
    if (staging != nullptr) staging->Release();
    if (upload != nullptr) upload->Release();
}

// `dest` must be a render target, because the copy writes into its target surface. A rectangle
// that is cut to nothing counts as success: there was nothing for the device to refuse.
bool Graphics_CopyTexture(CTextureM* dest, int32_t dx, int32_t dy, CTextureM* source, int32_t sx, int32_t sy,
                          int32_t width, int32_t height) {
    if (!Usable(dest) || !Usable(source) || !dest->renderTarget) return false;
    Graphics_Flush();
    // Cutting one side moves the other by the same amount, so pixels stay aligned: sx = -3, dx =
    // 10, width = 20 become sx = 0, dx = 13, width = 17. The zeroing must come last in each line,
    // as the two steps before it use the negative value.
    if (sx < 0) width += sx, dx -= sx, sx = 0;
    if (sy < 0) height += sy, dy -= sy, sy = 0;
    // These two lines can only raise sx and sy, so the source corner made valid above stays valid.
    if (dx < 0) width += dx, sx -= dx, dx = 0;
    if (dy < 0) height += dy, sy -= dy, dy = 0;
    width = std::min({width, dest->Width() - dx, source->Width() - sx});
    height = std::min({height, dest->Height() - dy, source->Height() - sy});
    if (width <= 0 || height <= 0) return true;
    GpuSurface* from = LatestSurface(source);
    GpuRect fromRect{sx, sy, sx + width, sy + height}, toRect{dx, dy, dx + width, dy + height};
    bool ok =
        Graphics_Device()->StretchRect(from, &fromRect, dest->surface, &toRect, GpuFilter::Linear) == GpuResult::Ok;
    if (ok) dest->flags |= kTextureBoundAsTarget;
    return ok;
}

// Needs a texture whose device texture exists, as `live` is used unchecked. The result is
// borrowed: it is either the live texture or the shared copy, whose pixels the next call
// overwrites.
GpuTexture* Graphics_CopyOfTarget(CTextureM* texture) {
    GpuDevice* device = Graphics_Device();
    GpuTexture* live = texture->texture;
    if (g_targetCopy != nullptr &&
        (g_targetCopy->Device() != device || g_targetCopy->Width() != live->Width() ||
         g_targetCopy->Height() != live->Height() || g_targetCopy->Format() != live->Format())) {
        g_targetCopy->Release();
        g_targetCopy = nullptr;
    }
    if (g_targetCopy == nullptr &&
        device->CreateTexture(live->Width(), live->Height(), 1, kGpuUsageRenderTarget, live->Format(), GpuPool::Default,
                              &g_targetCopy) != GpuResult::Ok) {
        g_targetCopy = nullptr;
        return live;
    }
    // When this copy fails, g_targetCopy is kept for a later call, but the live texture is
    // returned so that stale pixels are not drawn.
    GpuSurface* from = LatestSurface(texture);
    if (from == nullptr ||
        device->StretchRect(from, nullptr, g_targetCopy->Level(0), nullptr, GpuFilter::Point) != GpuResult::Ok)
        return live;
    return g_targetCopy;
}

void Graphics_SetDeviceViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    GpuDevice* device = Graphics_Device();
    // Negative corners are refused before the casts, since -1 would turn into 4294967295 as
    // uint32_t.
    if (device == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0) return;
    device->SetViewport(GpuViewport{static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(width),
                                    static_cast<uint32_t>(height), 0.0f, 1.0f});
}

// Clearing the pointers makes a second call harmless and lets the next transfer build new objects.
void Graphics_ReleaseTransfers() {
    if (g_readBack != nullptr) g_readBack->Release();
    g_readBack = nullptr;
    if (g_targetCopy != nullptr) g_targetCopy->Release();
    g_targetCopy = nullptr;
}
