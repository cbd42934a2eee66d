/*
 * Keeps texture records in one linked list and builds, fills, binds and frees the device objects
 * behind them. In on-demand mode creation stores only a record, with the encoded image or a memory
 * copy where there is one, and TextureM_Upload makes the device objects at the first bind;
 * otherwise they are made at creation. A null device texture in a record means "not uploaded yet",
 * so eviction can drop the device objects and a later bind rebuilds them. Render targets are
 * mirrored in g_texture beside the device's own state and saved on a small stack. Since g_texture
 * holds plain record pointers, Forget has to run before a record's device objects are released or
 * the record is deleted.
 */
#include "render/texture/texture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/console.h"
#include "core/memory_manager.h"
#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/image/image_decode.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/pixel_transfers.h"

namespace {

// One saved set of render targets. The surfaces carry references that the pop releases; the
// texture records in the same slots are plain pointers, which Forget sets to null when a texture
// goes away.
struct TargetLevel {
    GpuSurface* targets[kGpuMaxRenderTargets] = {};
    CTextureM* textures[kGpuMaxRenderTargets] = {};
    GpuSurface* depth = nullptr;
};

struct TextureState {
    CTextureM* textures = nullptr;  // every live texture, newest first
    // Counts binds of a texture to stage 0 that differ from lastBound. Binding null is not counted
    // but clears lastBound, so binding A, null, A counts two.
    int64_t changes = 0;
    // Used only for comparison. Forget clears it, so a new record allocated at the same address is
    // not taken for the old one.
    CTextureM* lastBound = nullptr;
    bool onDemand = false;
    bool compress = false;         // "-compresstextures"
    bool compressRefused = false;  // said once that the device has no DXT5
    TargetLevel targetStack[kTextureTargetStackDepth];
    // The number of levels in use, and so also the index the next push writes to.
    int32_t targetDepth = 0;
    // The record whose surface was last set in each target slot, or null. It lets
    // TextureM_SetTexture notice that a texture is being read while it is drawn into.
    CTextureM* boundTargets[kGpuMaxRenderTargets] = {};
};
TextureState g_texture;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Read byte by byte, so neither alignment nor the machine's byte order matters: 10 01 00 00 gives
// 0x110, or 272. The top byte is made unsigned before the shift, because 0x80 and above would
// otherwise run into the sign bit of an int.
uint32_t LoadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t LoadU32Big(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// At least one target, and no more than the arrays in g_texture and TargetLevel hold, so loops up
// to this count stay inside them.
int32_t TargetCount() {
    return std::clamp(Graphics_SimultaneousTargets(), 1, static_cast<int32_t>(kGpuMaxRenderTargets));
}

// Width less one goes in bits 0 to 12, height less one in bits 13 to 25, and levels less one from
// bit 26. Storing one less lets a side of 8192 fit in 13 bits; a side of 0 or above 8192 would
// spill into the neighbouring field. A 256 x 128 texture with one level gives 255 + 127 * 8192 =
// 1040639.
uint32_t PackSize(int32_t width, int32_t height, int32_t levels) {
    return static_cast<uint32_t>(width - 1) | static_cast<uint32_t>(height - 1) << 13 |
           static_cast<uint32_t>(levels - 1) << 26;
}

// The device format of a format code; Unknown for codes the device layer has no format for.
GpuFormat DeviceFormat(int32_t code) {
    // The engine's own codes are tried first, so a number that is also a device format takes the
    // meaning given here.
    switch (code) {
        case TEXTURE_FORMAT_A8R8G8B8:
            return GpuFormat::A8R8G8B8;
        case TEXTURE_FORMAT_A4R4G4B4:
            return GpuFormat::A4R4G4B4;
        case TEXTURE_FORMAT_D24S8:
            return GpuFormat::D24S8;
        case TEXTURE_FORMAT_DXT5:
            return GpuFormat::DXT5;
        default:
            break;
    }
    // Other values are device formats themselves (the compressed and float ones are not offered).
    switch (static_cast<GpuFormat>(code)) {
        case GpuFormat::A8R8G8B8:
        case GpuFormat::X8R8G8B8:
        case GpuFormat::R5G6B5:
        case GpuFormat::A4R4G4B4:
        case GpuFormat::A8:
            return static_cast<GpuFormat>(code);
        default:
            return GpuFormat::Unknown;
    }
}

// Null only where a failed allocation is not fatal (a SoftNewFailures scope).
CTextureM* NewRecord(int32_t width, int32_t height, int32_t format, bool renderTarget) {
    auto* texture = new (std::nothrow) CTextureM();
    if (texture == nullptr) return nullptr;
    texture->format = format;
    texture->packedSize = PackSize(width, height, 1);
    texture->renderTarget = renderTarget;
    // For a plain texture this flag picks the pool when the device objects are made, possibly much
    // later. A render target's texture goes to the default pool whatever the flag says.
    texture->flags = renderTarget ? kTextureDefaultPool : kTextureManagedPool;
    // The record joins the list before it has any pixels or device objects, so a creation that
    // fails later has to undo it through TextureM_Free, which unlinks it.
    texture->next = g_texture.textures;
    if (g_texture.textures != nullptr) g_texture.textures->prev = texture;
    g_texture.textures = texture;
    return texture;
}

// The texture's memory copy; false (logged) when there is no memory for it: a
// texture a game asks for (a surface of thousands of pixels a side) is refused
// like one the device cannot make, and the game goes on.
bool AllocateSystemCopy(CTextureM* texture) {
    // Makes repeated calls harmless, so TextureM_Fill can ask for the copy each time and keeps the
    // pixels already there.
    if (texture->systemBlock != nullptr) return true;
    // The 16 spare bytes leave room to move the start up to a 16-byte boundary.
    size_t bytes = static_cast<size_t>(texture->Width()) * texture->Height() * texture->BytesPerPixel() + 16;
    // Cleared memory, so an image smaller than the texture is surrounded by zero pixels.
    texture->systemBlock = static_cast<uint8_t*>(MemoryManager::TryAllocClear(bytes, __FILE__, __LINE__));
    if (texture->systemBlock == nullptr) {
        LogConsole->Output("CreateTexture failed - no memory for %d x %d\n", texture->Width(), texture->Height());
        return false;
    }
    auto address = reinterpret_cast<uintptr_t>(texture->systemBlock);
    // An address ending in 4 moves up by 12. An aligned one gives 16, which the outer mask turns
    // into 0. Pixels are used through system, but systemBlock is the pointer that must be freed.
    texture->system = texture->systemBlock + ((16 - (address & 15)) & 15);
    return true;
}

// Clears the pointers as it releases, so it may be called on a half-made texture or twice in a
// row. The record, its encoded source and its memory copy stay, which is what allows a later
// upload.
void ReleaseDeviceObjects(CTextureM* texture) {
    if (texture->surface != nullptr) texture->surface->Release();
    if (texture->depth != nullptr) texture->depth->Release();
    if (texture->texture != nullptr) texture->texture->Release();
    texture->surface = nullptr;
    texture->depth = nullptr;
    texture->texture = nullptr;
}

void LogFailure(const char* format, GpuResult r) { LogConsole->Output(format, static_cast<uint32_t>(r)); }

// The device objects of a texture of its recorded size: a plain texture, or a render
// target's texture, target surface and depth-stencil surface.
bool MakeDeviceObjects(CTextureM* texture, const char* failure) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) return false;
    GpuFormat format = DeviceFormat(texture->format);
    auto w = static_cast<uint32_t>(texture->Width()), h = static_cast<uint32_t>(texture->Height());
    if (!texture->renderTarget) {
        GpuPool pool = (texture->flags & kTextureDefaultPool) != 0 ? GpuPool::Default : GpuPool::Managed;
        // A format the device layer does not know is treated as a device refusal, so it is logged
        // and returned along the same path.
        GpuResult r = format == GpuFormat::Unknown
                          ? GpuResult::NotAvailable
                          : device->CreateTexture(w, h, static_cast<uint32_t>(texture->Levels()), 0, format, pool,
                                                  &texture->texture);
        if (r != GpuResult::Ok) {
            LogFailure(failure, r);
            return false;
        }
        // A plain texture also holds a reference to its level 0, given back in
        // ReleaseDeviceObjects.
        texture->texture->GetSurfaceLevel(0, &texture->surface);
        return true;
    }
    const GpuPresentParams& params = device->PresentParams();
    // A 16-bit screen depth buffer is matched; any other screen format gives the target a 24-bit
    // depth with stencil.
    GpuFormat depthFormat = params.autoDepthStencilFormat == GpuFormat::D16 ? GpuFormat::D16 : GpuFormat::D24S8;
    GpuResult r = format == GpuFormat::Unknown ? GpuResult::NotAvailable
                                               : device->CreateTexture(w, h, 1, kGpuUsageRenderTarget, format,
                                                                       GpuPool::Default, &texture->texture);
    // Without multisampling the texture's level 0 is the target itself, so drawing
    // the texture copies nothing; a multisampled target is a surface of its own,
    // resolved into level 0 before the texture is read.
    if (r == GpuResult::Ok && params.multiSampleType == 0)
        r = texture->texture->GetSurfaceLevel(0, &texture->surface);
    else if (r == GpuResult::Ok)
        r = device->CreateRenderTarget(w, h, format, params.multiSampleType, false, &texture->surface);
    // The depth surface takes the same size and multisample type as the colour surface, because
    // the device needs the two to agree when they are bound together.
    if (r == GpuResult::Ok)
        r = device->CreateDepthStencilSurface(w, h, depthFormat, params.multiSampleType, &texture->depth);
    // Each step above runs only if the one before it succeeded. Whatever was made by then is
    // released here, so a render target has all of its objects or none.
    if (r != GpuResult::Ok) {
        ReleaseDeviceObjects(texture);
        LogFailure(failure, r);
        return false;
    }
    return true;
}

// Copies rows of pixels (`pitch` bytes apart) into `rect` of a level: by a lock in
// the managed pool, through a staging texture in memory in the default pool.
bool CopyToLevel(CTextureM* texture, uint32_t level, const uint8_t* pixels, size_t pitch, const GpuRect& rect) {
    GpuTexture* target = texture->texture;
    GpuSurface* surface = target->Level(level);
    if (surface == nullptr) return false;
    const size_t rowBytes = static_cast<size_t>(rect.right - rect.left) * texture->BytesPerPixel();
    // `pixels` points at the pixel for the rectangle's top left corner, and so does the locked
    // memory, so both offsets count from rect.top. The two pitches are kept apart because the
    // device may pad its rows.
    auto copyRows = [&](GpuTexture* into, const GpuRect* lockRect) {
        GpuLockedRect locked;
        if (into->LockRect(level, &locked, lockRect, 0) != GpuResult::Ok) return false;
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y - rect.top) * locked.pitch,
                        pixels + static_cast<size_t>(y - rect.top) * pitch, rowBytes);
        }
        into->UnlockRect(level);
        return true;
    };
    // A managed texture can be locked in place; only the default pool needs the detour below.
    if (target->Pool() != GpuPool::Default) return copyRows(target, &rect);
    GpuDevice* device = Graphics_Device();
    GpuTexture* staging = nullptr;
    if (device == nullptr || device->CreateTexture(target->Width(), target->Height(), target->LevelCount(), 0,
                                                   target->Format(), GpuPool::SystemMem, &staging) != GpuResult::Ok) {
        LogConsole->Output("Failed CreateTexture on SystemMem\n");
        return false;
    }
    // The level's other pixels come from what the device texture holds.
    GpuSurface* from = target->Level(level);
    GpuSurface* to = staging->Level(level);
    // The staging level starts as a full copy, so pixels outside `rect` keep their values when the
    // staging texture is sent to the device.
    if (from->HasPixels()) std::memcpy(to->Pixels(), from->Pixels(), static_cast<size_t>(to->Pitch()) * to->Height());
    bool ok = copyRows(staging, &rect);
    if (ok) {
        target->AddDirtyRect(&rect);
        ok = device->UpdateTexture(staging, target) == GpuResult::Ok;
    }
    // The staging texture lives for this one copy and is released whether or not the update
    // worked.
    staging->Release();
    return ok;
}

// The 32-bit (or 16-bit) pixels of a "RAW " block in the device's order: red and
// blue swapped, or the four 4-bit fields of 16-bit pixels reversed. A MemoryManager block.
uint8_t* ConvertRaw(const uint8_t* block, int32_t* width, int32_t* height, int32_t* bytesPerPixel) {
    *width = static_cast<int32_t>(LoadU32(block + 4));
    *height = static_cast<int32_t>(LoadU32(block + 8));
    // The block is laid out as a 4-byte mark, width, height, a kind word (0 for 32-bit, otherwise
    // 16-bit) and pixels from byte 16. Nothing is checked here: callers first run
    // TextureM_InspectImage, which confirms that the size is allowed and that the pixels lie
    // inside the data.
    const bool wide = LoadU32(block + 12) == 0;
    *bytesPerPixel = wide ? 4 : 2;
    const size_t count = static_cast<size_t>(*width) * static_cast<size_t>(*height);
    auto* out = static_cast<uint8_t*>(MEM_ALLOC(count * static_cast<size_t>(*bytesPerPixel)));
    const uint8_t* in = block + 16;
    if (wide) {
        // Bytes R, G, B, A come out as B, G, R, A, the memory order of A8R8G8B8.
        for (size_t i = 0; i < count; ++i) {
            out[4 * i] = in[4 * i + 2];
            out[4 * i + 1] = in[4 * i + 1];
            out[4 * i + 2] = in[4 * i];
            out[4 * i + 3] = in[4 * i + 3];
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            uint16_t p = static_cast<uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
            // Each 4-bit field moves to the mirrored place: 0x1234 becomes 0x4000 + 0x300 + 0x20 +
            // 1 = 0x4321.
            uint16_t r = static_cast<uint16_t>((p & 0xF) << 12 | (p & 0xF0) << 4 | (p & 0xF00) >> 4 | p >> 12);
            out[2 * i] = static_cast<uint8_t>(r);
            out[2 * i + 1] = static_cast<uint8_t>(r >> 8);
        }
    }
    return out;
}

// Decoded 32-bit pixels of an encoded image (a MemoryManager block), or null.
uint8_t* DecodeImage(TextureImageKind kind, const uint8_t* data, size_t length, int32_t* width, int32_t* height) {
    switch (kind) {
        case TEXTURE_IMAGE_PNG: {
            int32_t w = 0, h = 0;
            // Both checks come before the allocation, so data that either one rejects costs no
            // pixel memory.
            if (!PNG_GetImageSize(data, length, &w, &h, false) || !PNG_DataCanHold(data, length)) return nullptr;
            auto* pixels = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
            if (!PNG_DecodeInto(data, length, w, h, pixels, static_cast<size_t>(w) * 4)) {
                // The block is freed here on failure; the caller owns it only when a pointer is
                // returned.
                MEM_FREE(pixels);
                return nullptr;
            }
            *width = w;
            *height = h;
            return pixels;
        }
        case TEXTURE_IMAGE_JPEG:
            return ReadJPEG(data, length, width, height);
        case TEXTURE_IMAGE_GIF:
            return ReadGIF(data, length, width, height);
        default:
            return nullptr;
    }
}

// The size an encoded image decodes to, from its header; false when it cannot be read.
bool EncodedImageSize(TextureImageKind kind, const uint8_t* data, size_t length, int32_t* width, int32_t* height) {
    // "RAW " blocks are refused here, since TextureM_InspectImage has already read their size.
    switch (kind) {
        case TEXTURE_IMAGE_PNG:
            return PNG_GetImageSize(data, length, width, height, false);
        case TEXTURE_IMAGE_JPEG:
            return JPEG_GetImageSize(data, length, width, height);
        case TEXTURE_IMAGE_GIF:
            return GIF_GetImageSize(data, length, width, height);
        default:
            return false;
    }
}

// The texture's device objects filled from `pixels` (rows of its width).
bool UploadPixels(CTextureM* texture, const uint8_t* pixels) {
    // A failure here or in the copy may leave device objects in the record. The callers clean up,
    // through ReleaseDeviceObjects or TextureM_Free.
    if (!MakeDeviceObjects(texture, "SetupD3DTexture failed - %08x\n")) return false;
    // With no pixels the objects are still made and count as a success; their contents are simply
    // not written.
    if (pixels == nullptr) return true;
    GpuRect whole{0, 0, texture->Width(), texture->Height()};
    return CopyToLevel(texture, 0, pixels, static_cast<size_t>(texture->Width()) * texture->BytesPerPixel(), whole);
}

// The texture's device objects filled from an encoded image of its size. A PNG for
// a 32-bit texture in the managed pool is decoded straight into the locked level;
// anything else is decoded into memory first.
bool UploadEncoded(CTextureM* texture, TextureImageKind kind, const uint8_t* data, size_t length) {
    // Decoding in place needs a level that can be locked and whose pixels are the 32-bit ones the
    // decoder writes. It saves a temporary block of width * height * 4 bytes, which is 4 MB for
    // 1024 x 1024.
    const bool direct = kind == TEXTURE_IMAGE_PNG && texture->format == TEXTURE_FORMAT_A8R8G8B8 &&
                        (texture->flags & kTextureDefaultPool) == 0 && !texture->renderTarget;
    if (!direct) {
        int32_t w = 0, h = 0;
        uint8_t* pixels = DecodeImage(kind, data, length, &w, &h);
        // The image must be the size the texture was made for.
        bool ok = pixels != nullptr && w == texture->Width() && h == texture->Height() && UploadPixels(texture, pixels);
        MEM_FREE(pixels);
        return ok;
    }
    if (!MakeDeviceObjects(texture, "SetupD3DTexture failed - %08x\n")) return false;
    GpuLockedRect locked;
    if (texture->texture->Pool() == GpuPool::Default ||
        texture->texture->LockRect(0, &locked, nullptr, 0) != GpuResult::Ok)
        return false;
    // Rows are written at the level's own pitch, which can be larger than the width times 4.
    const bool ok = PNG_DecodeInto(data, length, texture->Width(), texture->Height(),
                                   static_cast<uint8_t*>(locked.bits), static_cast<size_t>(locked.pitch));
    // The level is unlocked even when decoding failed, so the caller can release the texture
    // normally.
    texture->texture->UnlockRect(0);
    return ok;
}

// Removes the plain pointers to a texture from the vertex batch, the device stages and g_texture.
// It must run while the device texture still exists, because the stages are matched by comparing
// against it.
void Forget(CTextureM* texture) {
    VertexBatch_ForgetTexture(texture);
    GpuDevice* device = Graphics_Device();
    if (device != nullptr && texture->texture != nullptr) {
        for (uint32_t stage = 0; stage < kGpuStages; ++stage) {
            if (device->GetTexture(stage) == texture->texture) device->SetTexture(stage, nullptr);
        }
    }
    if (g_texture.lastBound == texture) g_texture.lastBound = nullptr;
    // Levels at or above targetDepth hold nothing, since a pop resets its level. The surfaces
    // saved in a level are left alone here: they have references of their own.
    for (int32_t level = 0; level < g_texture.targetDepth; ++level) {
        for (CTextureM*& bound : g_texture.targetStack[level].textures) {
            if (bound == texture) bound = nullptr;
        }
    }
    for (CTextureM*& bound : g_texture.boundTargets) {
        if (bound == texture) bound = nullptr;
    }
}

}  // namespace

// Recognises an image by its first bytes. On success `length` is the number of bytes that belong
// to the image, which may be fewer than `available`. `info` counts only when the result is not
// NONE, because a PNG that breaks off after its header has already filled it in. For a JPEG it
// stays at its defaults, and the size is read later by EncodedImageSize.
TextureImageKind TextureM_InspectImage(const uint8_t* data, size_t available, size_t* length, TextureImageInfo* info) {
    *length = 0;
    *info = TextureImageInfo{};
    if (data == nullptr) return TEXTURE_IMAGE_NONE;
    if (available >= 16 && std::memcmp(data, "RAW ", 4) == 0) {
        uint32_t w = LoadU32(data + 4), h = LoadU32(data + 8), kind = LoadU32(data + 12);
        if (kind > 1 || !Image_SizeAllowed(w, h)) return TEXTURE_IMAGE_NONE;
        // Counted in 64 bits so that large sides cannot wrap around. A 64 x 32 block of 16-bit
        // pixels needs 16 + 64 * 32 * 2 = 4112 bytes.
        uint64_t bytes = 16 + uint64_t{w} * h * (kind == 0 ? 4 : 2);
        if (bytes > available) return TEXTURE_IMAGE_NONE;
        *length = static_cast<size_t>(bytes);
        *info = TextureImageInfo{static_cast<int32_t>(w), static_cast<int32_t>(h), kind == 0 ? 32 : 16,
                                 kind == 0 ? TEXTURE_FORMAT_A8R8G8B8 : TEXTURE_FORMAT_A4R4G4B4};
        return TEXTURE_IMAGE_RAW;
    }
    if (available >= 8 && std::memcmp(data, kPngSignature, 8) == 0) {
        // The header chunk first, then chunks up to the end chunk, all inside the data.
        size_t at = 8;
        bool first = true;
        for (;;) {
            // A chunk takes 12 bytes besides its data: length, type and checksum.
            if (available - at < 12) return TEXTURE_IMAGE_NONE;
            uint32_t chunkLength = LoadU32Big(data + at);
            const uint8_t* type = data + at + 4;
            // Written as a subtraction because adding a huge chunk length to `at` could wrap and
            // pass. The line above keeps the right side from going below zero.
            if (chunkLength > available - at - 12) return TEXTURE_IMAGE_NONE;
            if (first) {
                // The header chunk has exactly 13 data bytes, and the bounds check above has shown
                // they are present, so width and height can be read from it.
                if (std::memcmp(type, "IHDR", 4) != 0 || chunkLength != 13) return TEXTURE_IMAGE_NONE;
                uint32_t w = LoadU32Big(data + at + 8), h = LoadU32Big(data + at + 12);
                if (!Image_SizeAllowed(w, h)) return TEXTURE_IMAGE_NONE;
                *info = TextureImageInfo{static_cast<int32_t>(w), static_cast<int32_t>(h), 32, TEXTURE_FORMAT_A8R8G8B8};
                first = false;
            }
            // With the 13-byte header chunk at offset 8, the next chunk starts at 8 + 12 + 13 =
            // 33. `type` still points into the chunk just passed, so the end chunk is included in
            // the length.
            at += 12 + static_cast<size_t>(chunkLength);
            if (std::memcmp(type, "IEND", 4) == 0) break;
        }
        *length = at;
        return TEXTURE_IMAGE_PNG;
    }
    // There is no walk to an end mark here, so everything available is counted as the image.
    if (available >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        *length = available;
        return TEXTURE_IMAGE_JPEG;
    }
    if (available >= 10 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) {
        *length = available;
        // The two sides are 16-bit numbers with the low byte first: 40 01 gives 320.
        info->width = data[6] | data[7] << 8;
        info->height = data[8] | data[9] << 8;
        return TEXTURE_IMAGE_GIF;
    }
    return TEXTURE_IMAGE_NONE;
}

// Affects later calls only; textures that already exist keep the device objects they have or lack.
void TextureM_SetCreateOnDemand(bool on) { g_texture.onDemand = on; }

void TextureM_SetCompressTextures(bool on) {
    g_texture.compress = on;
    // Setting the option again lets the refusal be reported once more.
    g_texture.compressRefused = false;
}

int32_t TextureM_PageFormat() {
    if (!g_texture.compress) return TEXTURE_FORMAT_A8R8G8B8;
    GpuDevice* device = Graphics_Device();
    if (device != nullptr && device->Caps().textureDxt5) return TEXTURE_FORMAT_DXT5;
    // Keeps the message to one line however many pages ask for a format.
    if (!g_texture.compressRefused) {
        LogConsole->Output("Texture compression: the device has no DXT5 textures, pages stay 32-bit\n");
        g_texture.compressRefused = true;
    }
    return TEXTURE_FORMAT_A8R8G8B8;
}
bool TextureM_CreateOnDemand() { return g_texture.onDemand; }

int32_t TextureM_MaxSize() {
    GpuDevice* device = Graphics_Device();
    // With no device, or one that reports no limits, the bound is what PackSize can store.
    if (device == nullptr) return 8192;
    const GpuCaps& caps = device->Caps();
    if (caps.maxTextureWidth == 0 || caps.maxTextureHeight == 0) return 8192;
    // Sizes are packed in 13 bits.
    return static_cast<int32_t>(std::min({caps.maxTextureWidth, caps.maxTextureHeight, 8192u}));
}

// The smallest power of two that is not below `side`, cut off at `maximum`: 300 with a maximum of
// 4096 gives 512, while 2500 with a maximum of 3000 goes 2048, then 3000. A side of 1 or less
// gives 1.
int32_t TextureM_RoundSide(int32_t side, int32_t maximum) {
    int32_t rounded = 1;
    while (rounded < side && rounded < maximum) rounded = std::min(rounded * 2, maximum);
    return rounded;
}

// Returns a texture with its contents still to be filled, or null with nothing left behind. The
// texture may be larger than asked for, so callers that need the real size must read it from the
// result.
CTextureM* TextureM_Create(int32_t width, int32_t height, bool renderTarget, int32_t format) {
    const int32_t maximum = TextureM_MaxSize();
    if (width <= 0 || height <= 0 || width > maximum || height > maximum) return nullptr;
    // On-demand creation needs no device, because the device objects wait for the first bind.
    if (!g_texture.onDemand && Graphics_Device() == nullptr) return nullptr;
    int32_t w = width, h = height;
    if (!renderTarget && !g_texture.onDemand) {
        // Only plain textures made at once are rounded up to powers of two. Render targets and
        // on-demand textures keep the exact size.
        w = TextureM_RoundSide(width, maximum);
        h = TextureM_RoundSide(height, maximum);
    }
    CTextureM* texture = NewRecord(w, h, format, renderTarget);
    if (texture == nullptr) {
        LogConsole->Output("CreateTexture failed - no memory for %d x %d\n", w, h);
        return nullptr;
    }
    bool made = false;
    try {
        // An on-demand render target gets no memory copy, since its pixels come from drawing. In
        // the other cases the copy comes first and must succeed before the device is asked for
        // anything.
        made = ((renderTarget && g_texture.onDemand) || AllocateSystemCopy(texture)) &&
               (g_texture.onDemand || MakeDeviceObjects(texture, "CreateTexture failed - %08x\n"));
    } catch (const std::bad_alloc&) {
        // Only where the caller made a failed allocation non-fatal.
        LogConsole->Output("CreateTexture failed - no memory for %d x %d\n", w, h);
    }
    if (!made) {
        // TextureM_Free copes with a half-made record, as each pointer not yet set is null.
        TextureM_Free(texture);
        return nullptr;
    }
    return texture;
}

// `info` receives the size of the texture, not of the picture: 300 x 200 pixels made at once give
// 512 x 256, with the picture in the top left corner and zeros around it. On failure both sides
// are 0.
CTextureM* TextureM_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height, TextureImageInfo* info) {
    CTextureM* texture = TextureM_Create(width, height, false, TEXTURE_FORMAT_A8R8G8B8);
    if (info != nullptr)
        *info = TextureImageInfo{texture != nullptr ? texture->Width() : 0, texture != nullptr ? texture->Height() : 0,
                                 32, TEXTURE_FORMAT_A8R8G8B8};
    if (texture != nullptr && pixels != nullptr) TextureM_Fill(texture, 0, width, height, pixels);
    return texture;
}

// Makes a texture from an image in memory. The caller's data is not kept: on-demand records hold
// their own copy and the other paths decode before returning. For a "RAW " block the format comes
// from the block and the `format` argument is ignored.
CTextureM* TextureM_CreateFromFile(const uint8_t* data, size_t length, TextureImageInfo* info, int32_t format) {
    TextureImageInfo local;
    if (info == nullptr) info = &local;
    size_t used = 0;
    TextureImageKind kind = TextureM_InspectImage(data, length, &used, info);
    if (kind == TEXTURE_IMAGE_NONE) return nullptr;
    if (kind == TEXTURE_IMAGE_RAW) {
        int32_t w, h, bytes;
        // The block is stored as it came; red and blue are swapped, or the 4-bit fields reversed,
        // when TextureM_Upload runs ConvertRaw.
        if (g_texture.onDemand) {
            CTextureM* texture = NewRecord(info->width, info->height, info->format, false);
            if (texture == nullptr) return nullptr;
            texture->source = static_cast<uint8_t*>(MEM_ALLOC(used));
            std::memcpy(texture->source, data, used);
            texture->sourceLength = static_cast<uint32_t>(used);
            return texture;
        }
        uint8_t* pixels = ConvertRaw(data, &w, &h, &bytes);
        // This path may round the size up, and it leaves a memory copy that TextureM_UpdateRegion
        // can use.
        CTextureM* texture = TextureM_Create(w, h, false, info->format);
        if (texture != nullptr) TextureM_Fill(texture, 0, w, h, pixels);
        MEM_FREE(pixels);
        return texture;
    }
    if (g_texture.onDemand) {
        int32_t w = 0, h = 0;
        const bool sized = kind == TEXTURE_IMAGE_PNG ? TextureM_ReadImageSize(data, used, &w, &h)
                                                     : EncodedImageSize(kind, data, used, &w, &h);
        if (!sized) return nullptr;
        // The record packs its sides in 13 bits, and there may be no device yet to ask for a lower
        // limit.
        if (w > 8192 || h > 8192) return nullptr;
        *info = TextureImageInfo{w, h, 32, TEXTURE_FORMAT_A8R8G8B8};
        CTextureM* texture =
            NewRecord(w, h, format == TEXTURE_FORMAT_DXT5 ? TEXTURE_FORMAT_DXT5 : TEXTURE_FORMAT_A8R8G8B8, false);
        if (texture == nullptr) return nullptr;
        texture->source = static_cast<uint8_t*>(MEM_ALLOC(used));
        std::memcpy(texture->source, data, used);
        texture->sourceLength = static_cast<uint32_t>(used);
        return texture;
    }
    // Eager: decoded and uploaded at the image's own size.
    int32_t w = 0, h = 0;
    if (!EncodedImageSize(kind, data, used, &w, &h)) return nullptr;
    *info = TextureImageInfo{w, h, 32, TEXTURE_FORMAT_A8R8G8B8};
    // The size is not rounded here, unlike in TextureM_Create, because the decoder fills a level
    // of exactly the image's size.
    if (w > TextureM_MaxSize() || h > TextureM_MaxSize() || Graphics_Device() == nullptr) return nullptr;
    // A format of 0 stands for the 32-bit default. The record gets neither a source nor a memory
    // copy, so TextureM_Unbind will not evict it.
    CTextureM* texture = NewRecord(w, h, format == 0 ? TEXTURE_FORMAT_A8R8G8B8 : format, false);
    if (texture == nullptr) return nullptr;
    if (!UploadEncoded(texture, kind, data, used)) {
        TextureM_Free(texture);
        return nullptr;
    }
    return texture;
}

// Makes the device objects and fills them from the encoded source if there is one, otherwise from
// the memory copy; with neither, they are left unfilled. A texture that already has them returns
// true at once.
bool TextureM_Upload(CTextureM* texture) {
    if (texture == nullptr) return false;
    if (texture->texture != nullptr) return true;
    if (texture->source != nullptr) {
        size_t used = 0;
        TextureImageInfo info;
        // The record does not store the image kind, so it is worked out again from the bytes.
        TextureImageKind kind = TextureM_InspectImage(texture->source, texture->sourceLength, &used, &info);
        bool ok = false;
        if (kind == TEXTURE_IMAGE_RAW) {
            int32_t w = 0, h = 0, bytes = 4;
            uint8_t* pixels = ConvertRaw(texture->source, &w, &h, &bytes);
            // The image must still be the size the texture was recorded with.
            ok = w == texture->Width() && h == texture->Height() && UploadPixels(texture, pixels);
            MEM_FREE(pixels);
        } else {
            ok = UploadEncoded(texture, kind, texture->source, used);
        }
        // Dropping partly made objects returns the record to "not uploaded", so the next bind
        // tries again instead of using an unfilled texture.
        if (!ok) ReleaseDeviceObjects(texture);
        return ok;
    }
    if (texture->system != nullptr) {
        bool ok = UploadPixels(texture, texture->system);
        if (!ok) ReleaseDeviceObjects(texture);
        return ok;
    }
    // Reached by on-demand render targets, which have nothing to restore.
    return MakeDeviceObjects(texture, "SetupD3DTexture failed - %08x\n");
}

bool TextureM_EnsureUploaded(CTextureM* texture) {
    if (texture == nullptr) return false;
    if (texture->texture != nullptr) return true;
    return TextureM_Upload(texture);
}

// Moves the cost of decoding and uploading ahead of the first bind. The result is dropped because
// a failed upload is tried again at bind time.
void TextureM_Prefetch(CTextureM* texture) { TextureM_EnsureUploaded(texture); }

bool TextureM_ReadImageSize(const uint8_t* data, size_t length, int32_t* width, int32_t* height) {
    if (!PNG_GetImageSize(data, length, width, height, false)) {
        LogConsole->Output("an error occured\n");
        return false;
    }
    return true;
}

// Copies pixels into the memory copy from its top left corner, then sends that copy to the device.
// `width` is also the row length of `pixels`, so it must be the true width of the source even when
// the texture is narrower.
bool TextureM_Fill(CTextureM* texture, int32_t level, int32_t width, int32_t height, const void* pixels) {
    if (texture == nullptr || pixels == nullptr || level < 0 || level >= texture->Levels() || width <= 0 || height <= 0)
        return false;
    if (!AllocateSystemCopy(texture)) return false;
    const int32_t bpp = texture->BytesPerPixel();
    const int32_t tw = texture->Width(), th = texture->Height();
    const int32_t columns = std::min(width, tw), rows = std::min(height, th);
    // Only the overlap is copied. For 300-wide 32-bit pixels in a 512-wide texture, rows are read
    // 1200 bytes apart and written 2048 apart; in a 256-wide one, 1024 bytes of each row are taken
    // and the rest skipped.
    for (int32_t y = 0; y < rows; ++y) {
        std::memcpy(texture->system + static_cast<size_t>(y) * tw * bpp,
                    static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * width * bpp,
                    static_cast<size_t>(columns) * bpp);
    }
    if (texture->texture == nullptr) return TextureM_Upload(texture);
    GpuSurface* surface = texture->texture->Level(static_cast<uint32_t>(level));
    if (surface == nullptr) return false;
    // The whole texture area is sent, not just the part that was filled, but no more than the
    // level can hold.
    GpuRect rect{0, 0, std::min(static_cast<int32_t>(surface->Width()), tw),
                 std::min(static_cast<int32_t>(surface->Height()), th)};
    return CopyToLevel(texture, static_cast<uint32_t>(level), texture->system, static_cast<size_t>(tw) * bpp, rect);
}

// Sends a rectangle of the memory copy to level 0. The caller changes the pixels in `system`
// first; a texture without that copy gives false.
bool TextureM_UpdateRegion(CTextureM* texture, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (texture == nullptr || texture->system == nullptr) return false;
    // Nothing to send yet: the later upload takes the whole memory copy, this change included.
    if (texture->texture == nullptr) return true;
    // Clipped to the texture: x = -4 with w = 20 becomes columns 0 to 16. A rectangle wholly
    // outside ends up empty and counts as done.
    GpuRect rect{std::max(x, 0), std::max(y, 0), std::min(x + w, texture->Width()), std::min(y + h, texture->Height())};
    if (rect.left >= rect.right || rect.top >= rect.bottom) return true;
    const size_t pitch = static_cast<size_t>(texture->Width()) * texture->BytesPerPixel();
    // For the corner (10, 2) in a 256-wide 32-bit texture this is 2 * 1024 + 40 = 2088 bytes in.
    const uint8_t* first =
        texture->system + rect.top * pitch + static_cast<size_t>(rect.left) * texture->BytesPerPixel();
    return CopyToLevel(texture, 0, first, pitch, rect);
}

void TextureM_SetTexture(int32_t stage, CTextureM* texture) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr || stage < 0 || stage >= static_cast<int32_t>(kGpuStages)) return;
    if (texture == nullptr) {
        device->SetTexture(static_cast<uint32_t>(stage), nullptr);
        if (stage == 0) g_texture.lastBound = nullptr;
        return;
    }
    // Comes first because the resolve and the level check below both need the device objects. If
    // it fails, `read` is null and the stage is left empty.
    TextureM_EnsureUploaded(texture);
    // The flag marks a target that may have been drawn into since it was last read, so a
    // multisampled surface is copied into level 0 only when needed.
    if ((texture->flags & kTextureBoundAsTarget) != 0) TextureM_Resolve(texture);
    GpuTexture* read = texture->texture;
    // A target whose level 0 is drawn into now is read from a copy of that moment.
    if (read != nullptr && texture->surface == read->Level(0)) {
        // A plain texture also passes the test above, so the bound targets are searched before a
        // copy is made.
        for (int32_t i = 0; i < TargetCount(); ++i) {
            if (g_texture.boundTargets[i] == texture) {
                read = Graphics_CopyOfTarget(texture);
                break;
            }
        }
    }
    device->SetTexture(static_cast<uint32_t>(stage), read);
    // Compared before lastBound is replaced below; the other stages do not take part in the count.
    if (stage == 0 && texture != g_texture.lastBound) ++g_texture.changes;
    if (stage == 0) g_texture.lastBound = texture;
}

// When on, the texture is multiplied by the diffuse colour, so 0.5 times 0.5 gives 0.25. When off,
// the texture passes through alone and the second argument has no effect.
void TextureM_SetTextureBlending(bool on) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) return;
    // Arguments: 2 the texture, 0 the diffuse colour; operations 4 modulate, 2 select argument 1.
    uint32_t op = on ? 4u : 2u;
    device->SetTextureStageState(0, GpuTextureStageState::ColorOp, op);
    device->SetTextureStageState(0, GpuTextureStageState::ColorArg1, 2);
    device->SetTextureStageState(0, GpuTextureStageState::ColorArg2, 0);
    device->SetTextureStageState(0, GpuTextureStageState::AlphaOp, op);
    device->SetTextureStageState(0, GpuTextureStageState::AlphaArg1, 2);
    device->SetTextureStageState(0, GpuTextureStageState::AlphaArg2, 0);
}

void TextureM_Resolve(CTextureM* texture) {
    if (texture == nullptr || texture->texture == nullptr) return;
    // Cleared even when there is nothing to copy; binding the texture as a target sets it again.
    texture->flags &= ~kTextureBoundAsTarget;
    GpuDevice* device = Graphics_Device();
    GpuSurface* level0 = texture->texture->Level(0);
    // Without multisampling the drawing already went into level 0, and copying a surface onto
    // itself must be avoided.
    if (device == nullptr || texture->surface == nullptr || texture->surface == level0) return;
    device->StretchRect(texture->surface, nullptr, level0, nullptr, GpuFilter::Linear);
}

bool TextureM_SetRenderTarget(int32_t index, CTextureM* texture) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) return false;
    // Vertices still waiting in the batch belong to the old target and have to be drawn before the
    // switch.
    Graphics_Flush();
    // An on-demand target has no surface until now, and the check below would refuse it.
    if (texture != nullptr) TextureM_EnsureUploaded(texture);
    if (index < 0 || index >= TargetCount()) return false;
    if (texture != nullptr && (!texture->renderTarget || texture->surface == nullptr)) return false;
    // Slot 0 must have a target, while the other slots can be switched off with null. The depth
    // line below relies on this when it reads texture->depth.
    if (texture == nullptr && index == 0) return false;
    GpuResult r =
        device->SetRenderTarget(static_cast<uint32_t>(index), texture != nullptr ? texture->surface : nullptr);
    // The depth surface follows slot 0 only; other slots share it.
    if (r == GpuResult::Ok && index == 0) r = device->SetDepthStencilSurface(texture->depth);
    g_texture.boundTargets[index] = texture;
    if (texture != nullptr) texture->flags |= kTextureBoundAsTarget;
    return r == GpuResult::Ok;
}

CTextureM* TextureM_BoundTarget(int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(kGpuMaxRenderTargets) ? g_texture.boundTargets[index] : nullptr;
}

// Saves the current targets without changing them. False means nothing was saved, so that call
// must not be matched by a pop.
bool TextureM_PushRenderTargets() {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr || g_texture.targetDepth >= kTextureTargetStackDepth) return false;
    TargetLevel& level = g_texture.targetStack[g_texture.targetDepth];
    level = TargetLevel{};
    for (int32_t i = 0; i < TargetCount(); ++i) {
        // The reference obtained here keeps the surface alive while it is saved, even if its
        // texture is freed meanwhile.
        if (device->GetRenderTarget(static_cast<uint32_t>(i), &level.targets[i]) != GpuResult::Ok)
            level.targets[i] = nullptr;
        // The device knows only surfaces, so the records are saved beside them to restore
        // boundTargets.
        level.textures[i] = g_texture.boundTargets[i];
    }
    if (device->GetDepthStencilSurface(&level.depth) != GpuResult::Ok) level.depth = nullptr;
    ++g_texture.targetDepth;
    return true;
}

bool TextureM_PopRenderTargets() {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr || g_texture.targetDepth == 0) return false;
    // Pending vertices go to the targets being left.
    Graphics_Flush();
    TargetLevel& level = g_texture.targetStack[--g_texture.targetDepth];
    bool ok = true;
    for (int32_t i = 0; i < TargetCount(); ++i) {
        if (device->SetRenderTarget(static_cast<uint32_t>(i), level.targets[i]) != GpuResult::Ok) ok = false;
        // Released only after the device has been given the surface, so it is still alive when it
        // is set.
        if (level.targets[i] != nullptr) level.targets[i]->Release();
        g_texture.boundTargets[i] = level.textures[i];
        if (level.textures[i] != nullptr) {
            TextureM_EnsureUploaded(level.textures[i]);
            // Drawing may go on into the restored target, so it is marked to be resolved before
            // its next read.
            level.textures[i]->flags |= kTextureBoundAsTarget;
        }
    }
    if (device->SetDepthStencilSurface(level.depth) != GpuResult::Ok) ok = false;
    if (level.depth != nullptr) level.depth->Release();
    // The references are gone, so the stale pointers are wiped as well.
    level = TargetLevel{};
    return ok;
}

void TextureM_PopAllRenderTargets() {
    while (g_texture.targetDepth > 0) {
        // With no device a pop returns false without lowering the depth, and the loop would not
        // end. Other failures still remove a level, so the loop carries on.
        if (!TextureM_PopRenderTargets() && Graphics_Device() == nullptr) break;
    }
}

int32_t TextureM_RenderTargetDepth() { return g_texture.targetDepth; }

// Pool 0 is the default pool and any other number the managed one. The flag is read when device
// objects are made, so existing ones stay in their pool until they are rebuilt.
void TextureM_SetPool(CTextureM* texture, int32_t pool) {
    if (texture == nullptr) return;
    texture->flags &= ~(kTextureDefaultPool | kTextureManagedPool);
    texture->flags |= pool == 0 ? kTextureDefaultPool : kTextureManagedPool;
}

// Evicts the device objects but keeps the record, and the next bind uploads again. A render target
// can be made again too, but what was drawn in it is lost.
void TextureM_Unbind(CTextureM* texture) {
    if (texture == nullptr || !g_texture.onDemand) return;
    // Only what can be made again is evicted.
    if (texture->source == nullptr && texture->system == nullptr && !texture->renderTarget) return;
    Forget(texture);
    ReleaseDeviceObjects(texture);
}

// Forget goes first because it needs the device texture for its comparisons, and the list links
// are mended before the record is deleted. The pointer is invalid afterwards.
void TextureM_Free(CTextureM* texture) {
    if (texture == nullptr) return;
    Forget(texture);
    ReleaseDeviceObjects(texture);
    MEM_FREE(texture->systemBlock);
    MEM_FREE(texture->source);
    // Taking B out of A, B, C links A to C here and C back to A below. A record with no
    // predecessor moves the list head only if it is the head.
    if (texture->prev != nullptr) {
        texture->prev->next = texture->next;
    } else if (g_texture.textures == texture) {
        g_texture.textures = texture->next;
    }
    if (texture->next != nullptr) texture->next->prev = texture->prev;
    delete texture;
}

// Follow `next` to walk the list. A loop that frees textures must read `next` before the free.
CTextureM* TextureM_First() { return g_texture.textures; }

int64_t TextureM_ChangeCount() { return g_texture.changes; }
