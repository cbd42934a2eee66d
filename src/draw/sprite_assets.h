// Sprites made, copied and changed while the game runs: from image files, from
// grabbed screen or surface regions, as copies of other sprites. The sprite table
// itself is draw/sprite.h.
//
// Frames of run-time sprites keep their pixels here (CBitmap32, one per frame), so
// a sprite can be saved, merged and given alpha; sprites of the game data keep
// their frames only on texture pages and must be duplicated first. Loading image
// files into sprites is not built yet: those entries answer as a file that does
// not load.
//
// Main thread only.
#pragma once

#include <cstdint>

class CBitmap32;
class CSprite;
class IBitmap;
class TBitmap;

// From a file or URL: the new index, or -1 (a file that does not load leaves no sprite).
int32_t Sprite_Add(const char* fileName, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t xOrigin, int32_t yOrigin);
int32_t Sprite_AddAlpha(const char* fileName, int32_t frames, bool precise, bool preload, int32_t xOrigin,
                        int32_t yOrigin);
// Reloads the sprite at the index; false for an index without a sprite or a file that does not load.
bool Sprite_Replace(int32_t index, const char* fileName, int32_t frames, bool precise, bool transparent, bool smooth,
                    bool preload, int32_t xOrigin, int32_t yOrigin);
bool Sprite_ReplaceAlpha(int32_t index, const char* fileName, int32_t frames, bool precise, bool preload,
                         int32_t xOrigin, int32_t yOrigin);
// A copy in a new slot named "__newsprite" and its index; -1 when the index names no sprite.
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
// The frames are replaced by one made from the bitmap; size, flags and origin are
// taken, bounding-box mode 0, masks rebuilt.
void Sprite_CreateFromScreen(CSprite* sprite, IBitmap* bitmap, bool precise, bool transparent, bool smooth,
                             bool preload, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
// Appends a frame made from the bitmap, resized to the sprite's size (the first
// frame of an empty sprite sets the size).
void Sprite_AddFromScreen(CSprite* sprite, IBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha);
// Appends copies of the other sprite's frames; both need their pixels in memory
// (otherwise a runtime error names the one that lacks them).
void Sprite_Merge(CSprite* sprite, const CSprite* other);
// Each frame's alpha becomes the smaller of its own and the mean of red, green and
// blue of the other's frame (frame modulo its count); both need their pixels.
void Sprite_SetAlphaFromSprite(CSprite* sprite, const CSprite* other);
// The texture of a frame as the prefetch takes it: a texture-page entry's page, or a run-time texture id; -1 for none.
int32_t Sprite_FrameTextureId(const CSprite* sprite, int32_t frame);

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
