// The runner's device texture: one device texture with the sizes, pool and source
// data the runner needs to create it, to fill it, to draw into it and to make it
// again. Textures are made eagerly (the default) or, with "CreateTexturesOnDemand",
// recorded with their source and uploaded the first time they are bound, prefetched
// or filled (and evicted again by `TextureM_Unbind`).
//
// Also the device's render-target stack (8 levels) that surfaces build on, and the
// recognition of the image files textures are made from ("RAW " blocks, PNG, JPEG,
// GIF) without decoding them.
#pragma once

#include <cstddef>
#include <cstdint>

class GpuTexture;
class GpuSurface;

// Format codes of the runner (not the device's formats).
enum TextureFormatCode : int32_t {
    TEXTURE_FORMAT_DXT1 = 1,
    TEXTURE_FORMAT_DXT5 = 5,
    TEXTURE_FORMAT_A8R8G8B8 = 6,
    TEXTURE_FORMAT_D32 = 7,
    TEXTURE_FORMAT_D24S8 = 8,
    TEXTURE_FORMAT_R16F = 9,
    TEXTURE_FORMAT_R32F = 10,
    TEXTURE_FORMAT_A4R4G4B4 = 11,
};

// CTextureM flags.
constexpr uint32_t kTextureBoundAsTarget = 1;  // drawn into since its last resolve
constexpr uint32_t kTextureDefaultPool = 8;
constexpr uint32_t kTextureManagedPool = 16;

constexpr int32_t kTextureTargetStackDepth = 8;

class CTextureM {
public:
    int32_t format = TEXTURE_FORMAT_A8R8G8B8;
    uint32_t packedSize = 0;  // width - 1 in bits 0-12, height - 1 in 13-25, levels - 1 in 26-31
    uint32_t flags = 0;
    GpuTexture* texture = nullptr;  // none while not uploaded
    // Level 0, or a multisampled render target's own target surface (resolved into
    // level 0 before the texture is read).
    GpuSurface* surface = nullptr;
    GpuSurface* depth = nullptr;  // render targets only
    CTextureM* next = nullptr;    // the list of live textures, newest first
    CTextureM* prev = nullptr;    // (its newer neighbour: a texture leaves the list at once)
    // The memory copy: width x height pixels (4 bytes, 2 for A4R4G4B4), rows
    // width pixels apart; `systemBlock` is the allocation, `system` 16-aligned in it.
    uint8_t* systemBlock = nullptr;
    uint8_t* system = nullptr;
    // The encoded image (or "RAW " block) a texture made on demand is uploaded
    // from: the texture's own MemoryManager copy.
    uint8_t* source = nullptr;
    uint32_t sourceLength = 0;
    bool renderTarget = false;

    int32_t Width() const { return static_cast<int32_t>(packedSize & 0x1FFF) + 1; }
    int32_t Height() const { return static_cast<int32_t>((packedSize >> 13) & 0x1FFF) + 1; }
    int32_t Levels() const { return static_cast<int32_t>((packedSize >> 26) & 0x3F) + 1; }
    int32_t BytesPerPixel() const { return format == TEXTURE_FORMAT_A4R4G4B4 ? 2 : 4; }
    bool Uploaded() const { return texture != nullptr; }
};

// What a texture made from data reports (GR_Texture_* take the texel sizes from it).
struct TextureImageInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 32;
    int32_t format = TEXTURE_FORMAT_A8R8G8B8;
};

// The kinds of image data textures are made from.
enum TextureImageKind : int32_t {
    TEXTURE_IMAGE_NONE = 0,
    TEXTURE_IMAGE_RAW = 1,
    TEXTURE_IMAGE_PNG = 2,
    TEXTURE_IMAGE_JPEG = 3,
    TEXTURE_IMAGE_GIF = 4,
};

// Recognises image data held in `available` bytes without decoding it: a "RAW "
// block (header, kind 0 or 1, pixels inside the data), a PNG (signature, a sound
// header, and every chunk up to IEND inside the data), a JPEG or a GIF (by their
// signatures). `length` receives the bytes the image occupies (the whole data for
// JPEG and GIF), `info` the size where the header tells it (0 x 0 otherwise).
// TEXTURE_IMAGE_NONE for data that is none of these or is cut short.
TextureImageKind TextureM_InspectImage(const uint8_t* data, size_t available, size_t* length, TextureImageInfo* info);

// "CreateTexturesOnDemand": textures keep their source and are uploaded when first used.
void TextureM_SetCreateOnDemand(bool on);
bool TextureM_CreateOnDemand();
// "-compresstextures": texture pages are made DXT5 on a device that has it (the
// memory copy stays 32-bit); without it they stay 32-bit and that is logged once.
void TextureM_SetCompressTextures(bool on);
// The format a texture page is made in: TEXTURE_FORMAT_DXT5 or TEXTURE_FORMAT_A8R8G8B8.
int32_t TextureM_PageFormat();

// The largest side a texture may have (8192 when the device does not say).
int32_t TextureM_MaxSize();
// The smallest power of two not below `side`, doubling from 1 and stopping at `maximum`.
int32_t TextureM_RoundSide(int32_t side, int32_t maximum);

// A texture of width x height: plain textures get power-of-two sides (the sizes
// as given when made on demand), render targets the sizes as given with a target
// surface and a depth-stencil surface of their own. Null when the device refuses
// it ("CreateTexture failed - %08x" is logged) or there is no device.
CTextureM* TextureM_Create(int32_t width, int32_t height, bool renderTarget, int32_t format);
// A format-6 texture holding width x height 32-bit pixels (0xAARRGGBB).
CTextureM* TextureM_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height, TextureImageInfo* info);
// A texture from a "RAW " block, a PNG, a JPEG or a GIF in memory; null when the
// data is none of these or cannot be decoded. On demand only the size is read.
CTextureM* TextureM_CreateFromFile(const uint8_t* data, size_t length, TextureImageInfo* info, int32_t format);
// Makes the device texture of a recorded texture from what it kept; false when it cannot.
bool TextureM_Upload(CTextureM* texture);
// Uploads a texture made on demand that is not on the device (true when it is there).
bool TextureM_EnsureUploaded(CTextureM* texture);
void TextureM_Prefetch(CTextureM* texture);
// The size of a PNG from its header, without decoding; false when it cannot be read
// ("an error occured" is logged).
bool TextureM_ReadImageSize(const uint8_t* data, size_t length, int32_t* width, int32_t* height);

// Copies width x height pixels into the memory copy (rows cut to the texture) and
// then into the device texture's level; false on a failed lock or creation.
bool TextureM_Fill(CTextureM* texture, int32_t level, int32_t width, int32_t height, const void* pixels);
// Sends one rectangle of the memory copy to the device texture.
bool TextureM_UpdateRegion(CTextureM* texture, int32_t x, int32_t y, int32_t w, int32_t h);

// Binds the texture (or nothing) to a sampler stage (0..7): uploads it when made on
// demand and resolves a render target drawn into since its last resolve; a target
// being drawn into now is bound as a copy of its pixels at this moment.
void TextureM_SetTexture(int32_t stage, CTextureM* texture);
// Stage 0: on = texture x diffuse for colour and alpha; off = the texture alone.
void TextureM_SetTextureBlending(bool on);
// Copies a render target's drawing into its texture (flag 1 cleared).
void TextureM_Resolve(CTextureM* texture);

// The render-target stack: push saves the current targets 0..n-1 and the depth
// surface (false at 8 levels), pop brings them back (false when empty).
bool TextureM_PushRenderTargets();
bool TextureM_PopRenderTargets();
void TextureM_PopAllRenderTargets();
int32_t TextureM_RenderTargetDepth();
// Draws into the render-target texture at target `index` from now on (target 0 also
// takes its depth surface).
bool TextureM_SetRenderTarget(int32_t index, CTextureM* texture);
// The texture bound as target `index` (null for the back buffer).
CTextureM* TextureM_BoundTarget(int32_t index);

// 0 default pool, 1 managed pool.
void TextureM_SetPool(CTextureM* texture, int32_t pool);
// Textures made on demand: forgets the texture wherever it is bound and releases its
// device objects, keeping its source for a later upload.
void TextureM_Unbind(CTextureM* texture);
// Forgets the texture everywhere it is bound and frees it.
void TextureM_Free(CTextureM* texture);
// The newest live texture (the list goes on through `next`).
CTextureM* TextureM_First();
// How many times the stage-0 binding changed to another texture (the debug overlay's count).
int64_t TextureM_ChangeCount();
