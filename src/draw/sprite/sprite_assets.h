// Sprites made, copied and changed while the game runs: from image files, from
// grabbed screen or surface regions, as copies of other sprites. The sprite table
// itself is draw/sprite/sprite.h.
//
// Frames of run-time sprites keep their pixels here (CBitmap32, one per frame), so
// a sprite can be saved, merged and given alpha; sprites of the game data keep
// their frames only on texture pages and must be duplicated first. Each frame of a
// run-time sprite also has a texture of its own in the texture list, made again
// whenever the frames change and freed with them.
//
// Image files (PNG, JPEG, GIF) load as a strip of frames side by side, from the
// save area or the game folder, or from a web address in the background: the new
// sprite stays empty until the download is taken in by the asynchronous stage,
// which hands the game an "Image Loaded" event (Other event 60). A file that does
// not load changes nothing.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw/image_file.h"

class CBitmap32;
class CSprite;
class IBitmap;
class TBitmap;
struct HTTP_REQ_CONTEXT;

// ---- Loading -------------------------------------------------------------------------
// Frame count below 1 means 1; frame width = image width / frames (columns left
// over on the right are dropped); an image narrower than the frame count does not
// load. Without keep-alpha (transparent set) the image is made opaque and keyed
// by its bottom-left pixel, its edges smoothed when asked. A sprite loaded from an
// image always preloads: the preload argument is taken and ignored.

// From a file or URL: the new index, or -1 (a file that does not load leaves no
// sprite). A URL answers the new, still empty sprite at once.
int32_t Sprite_Add(const char* fileName, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t xOrigin, int32_t yOrigin);
int32_t Sprite_AddAlpha(const char* fileName, int32_t frames, bool precise, bool preload, int32_t xOrigin,
                        int32_t yOrigin);
// Reloads the sprite at the index (an empty slot gets a new sprite); false for an
// index outside the table, a file that does not load (the sprite is left as it
// was) and a URL (reloaded later).
bool Sprite_Replace(int32_t index, const char* fileName, int32_t frames, bool precise, bool transparent, bool smooth,
                    bool preload, int32_t xOrigin, int32_t yOrigin);
bool Sprite_ReplaceAlpha(int32_t index, const char* fileName, int32_t frames, bool precise, bool preload,
                         int32_t xOrigin, int32_t yOrigin);
// The image data (PNG, JPEG or GIF, told as ImageFile_Decode does) becomes the
// sprite's frames: flags (preload set) and origin as given, bounding-box mode 0, textures, box
// and masks made. False (the sprite unchanged) when it does not decode.
bool Sprite_LoadFromData(CSprite* sprite, const uint8_t* data, size_t size, PngCheck png, int32_t frames, bool precise,
                         bool transparent, bool smooth, bool preload, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);

// What a URL load carries to its completion.
struct SpriteAddRequest {
    int32_t index;
    int32_t frames;
    int32_t xOrigin;
    int32_t yOrigin;
    uint32_t flags;  // bit 0 precise, 1 transparent, 2 smooth, 3 preload
};
// The completion of a URL load (the asynchronous stage): the "async_load" map
// {"filename", "id", "http_status", "status"}; a reply of status 200 with data is
// loaded into the sprite when its slot still holds one. Answers 60.
int32_t Sprite_AddAsyncCallback(HTTP_REQ_CONTEXT* context, void* payload, int32_t* mapIndex);
void Sprite_AsyncContextFree(HTTP_REQ_CONTEXT* context);

// ---- Copies --------------------------------------------------------------------------

// A copy in a new slot named "__newsprite" and its index; -1 when the index names no
// sprite. A sprite drawn from the game data's pages is read back from them: the copy
// keeps each frame's pixels (frame-sized, the stored image at its offsets,
// transparent elsewhere) with textures and entries of its own. -1, and no slot
// added, when a frame cannot be read back. A vector sprite's copy has vector data
// and textures of its own (CSprite::CopyVectorData).
int32_t Sprite_Duplicate(int32_t index);
// The sprite at `index` becomes a copy of `source` (name and index stay); false when either is missing.
bool Sprite_Assign(int32_t index, int32_t source);

// ---- The frames' pixels ---------------------------------------------------------------

// The frame's pixels, or null (a frame out of range, or a sprite whose frames are only on texture pages).
const CBitmap32* Sprite_FrameBitmap(const CSprite* sprite, int32_t frame);
// Whether every frame has its pixels in memory (a sprite without frames has).
bool Sprite_HasFrameBitmaps(const CSprite* sprite);
// Frees the pixels of every frame (the sprite is cleared or deleted).
void Sprite_FreeFrameBitmaps(CSprite* sprite);

// A new 32-bit TBitmap of the frame (bytes red, green, blue, alpha), or null.
TBitmap* Sprite_GetBitmap(const CSprite* sprite, int32_t frame);
// The frames are replaced by one made from the bitmap (as Sprite_TakeFrames).
void Sprite_CreateFromScreen(CSprite* sprite, IBitmap* bitmap, bool precise, bool transparent, bool smooth,
                             bool preload, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
// Appends a frame made from the bitmap, resized to the sprite's size (the first
// frame of an empty sprite sets the size). A sprite whose frames are only on the
// game data's pages is refused with a runtime error naming `builtin` (it must be
// duplicated first) and left as it was.
void Sprite_AddFromScreen(CSprite* sprite, IBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha,
                          const char* builtin);
// Appends copies of the other sprite's frames; both need their pixels in memory
// (otherwise a runtime error names the one that lacks them).
void Sprite_Merge(CSprite* sprite, const CSprite* other);
// Each frame's alpha becomes the smaller of its own and the mean of red, green and
// blue of the other's frame (frame modulo its count); both need their pixels.
void Sprite_SetAlphaFromSprite(CSprite* sprite, const CSprite* other);
// The texture of a frame as the prefetch takes it: a texture-page entry's page, or a run-time texture id; -1 for none.
int32_t Sprite_FrameTextureId(const CSprite* sprite, int32_t frame);

// ---- Textures ------------------------------------------------------------------------

// Frees the sprite's run-time textures and, unless its frames are game-data
// entries, makes one from each frame's pixels (preloaded when the sprite preloads).
void Sprite_InitTexture(CSprite* sprite);
// Frees every run-time texture of the sprite.
void Sprite_FreeTextures(CSprite* sprite);
// The texture handle of a frame (wrapped into the frame count): the entry handle of
// a game-data frame, the texture id of a run-time one; -1 for a vector or skeleton
// sprite, a sprite without frames and a frame without a texture.
int64_t Sprite_GetTexture(const CSprite* sprite, int32_t frame);
// Unless the frames are game-data entries: the sprite's own entries are freed and
// one made per run-time texture, covering it whole (page position 0, 0, all sizes
// the bitmap's, offsets 0, 0, page the frame's texture id), so that run-time frames
// draw through the entry emitters like the game data's. The entries never reach
// scripts: Sprite_GetTexture answers the frame's texture id.
void Sprite_BuildRuntimeEntries(CSprite* sprite);
// Frees the entry table, and the entries themselves when they are the sprite's own.
void Sprite_FreeEntries(CSprite* sprite);
// After the frames' pixels changed: textures, entries, then masks, made again.
void Sprite_FramesChanged(CSprite* sprite);
// The frames (a MemoryManager block of `count` bitmaps of width x height, the
// sprite's from now on) replace the sprite's; name and index stay. Flags and origin
// as given, bounding-box mode 0 with its box, then textures and masks made.
void Sprite_TakeFrames(CSprite* sprite, CBitmap32** frames, int32_t count, int32_t width, int32_t height, bool precise,
                       bool transparent, bool smooth, bool preload, int32_t xOrigin, int32_t yOrigin);
// The bounding radius, then the box: kept in mode 2; 0, 0, 0, 0 without frames; the
// whole frame for a vector sprite; for a sprite whose frames keep their pixels, in
// modes 0 and 1, the union of the frames' opaque bounds; a sprite whose frames are
// game-data entries keeps its box (the record's).
void Sprite_ComputeBoundingBox(CSprite* sprite);

// The frames' pixel arrays as the mask builders take them (null when the sprite
// keeps no pixels); valid while the sprite's frames do not change.
class SpriteFramePixels {
public:
    explicit SpriteFramePixels(const CSprite* sprite);
    ~SpriteFramePixels();
    SpriteFramePixels(const SpriteFramePixels&) = delete;
    SpriteFramePixels& operator=(const SpriteFramePixels&) = delete;
    const uint32_t* const* Get() const { return pixels_; }

private:
    const uint32_t** pixels_ = nullptr;  // MemoryManager block
};
