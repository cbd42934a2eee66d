// The background table: every background of the game by index. Slots are never
// removed: deleting empties a slot, and each new background is appended.
//
// A background made or changed at run time keeps its pixels (CBitmap32) and a
// texture of its own in the texture list, made again whenever the pixels change
// and freed with the background. Images load from PNG, JPEG and GIF files (the
// save area first, then the game folder) or from web addresses in the background:
// the new background stays empty until the download is taken in by the
// asynchronous stage, which hands the game an "Image Loaded" event (Other event
// 60). An image wider or taller than the largest texture becomes an opaque red
// image of the largest size allowed (logged).
//
// A background of the game data (the "BGND" chunk) shows an image on a texture
// page through its texture-page entry (a pointer to the 22-byte TPAG record in the
// image) and keeps no pixels and no texture of its own; its size is the entry's
// frame size. Drawing uses the entry when there is one, else the texture id.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw/image_file.h"

class CBitmap32;
class IBitmap;
class TBitmap;
struct HTTP_REQ_CONTEXT;

class CBackground {
public:
    CBackground() = default;
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    bool GetTransparent() const { return transparent; }
    bool GetSmooth() const { return smooth; }
    bool GetPreload() const { return preload; }
    // The texture handle: the entry's when there is one, else the texture id.
    int64_t GetTexture() const;

    // Fills the background from the 20-byte record at `record` (name, transparent,
    // smooth, preload, entry offset) of a checked image: every earlier field is
    // cleared; the size is the entry's frame size (0 without an entry).
    void LoadFromChunk(const uint8_t* image, uint32_t record);

    // Drawing; angles in degrees, colours BGR. Each draws nothing for a background
    // without an image.
    void Draw(float x, float y) const;
    void DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha) const;
    // Nothing for a width or height of 0 or below, or a background of no size.
    void DrawStretched(float x, float y, float w, float h, uint32_t colour, float alpha) const;
    // The part (left, top, w, h) with its top-left corner at (x, y); also the tiles.
    void DrawPart(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha) const;
    void DrawGeneral(float left, float top, float w, float h, float x, float y, float xscale, float yscale, float angle,
                     uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;
    void DrawTiled(float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float left, float top,
                   float w, float h, uint32_t colour, float alpha) const;

    // Fill an empty background: one colour (script BGR, opaque), a gradient of
    // CBitmap32::CreateGradient's kinds, or a bitmap (its pixels as they are with
    // keep-alpha, else made opaque and keyed). The size is the image's; the
    // texture is made.
    void CreateColour(int32_t w, int32_t h, uint32_t colour, bool preloadTexture);
    void CreateGradient(int32_t w, int32_t h, uint32_t colour1, uint32_t colour2, int32_t kind, bool preloadTexture);
    // False (nothing changed) when the bitmap cannot be taken.
    bool CreateFromBitmap(IBitmap* source, bool removeBack, bool smoothEdges, bool preloadTexture, bool keepAlpha);
    // Image data (PNG, JPEG or GIF, told as ImageFile_Decode does) becomes the
    // image. False, logged as "Failed to decode background data in <where>" and
    // the background unchanged, when it does not decode.
    bool LoadFromData(const char* where, const uint8_t* data, size_t size, PngCheck png, bool removeBack,
                      bool smoothEdges, bool preloadTexture, bool keepAlpha);
    // Alpha from the other background's colours (the smaller of its own and their
    // mean); logged and nothing done unless both keep their pixels.
    void SetAlphaFromBackground(const CBackground* other);
    // Everything of the other background (a copy of its pixels, a texture of its own).
    void CopyFrom(const CBackground& other);
    // Gives a game-data background pixels of its own: the entry's stored pixels are
    // read back from its page and placed at their offsets in a frame-sized image
    // (clear around a trimmed image), the entry is dropped and the texture made.
    // False when it already has pixels, or has no entry or no page to read.
    bool MakeBitmap();
    // A new 32-bit TBitmap of the image (bytes red, green, blue, alpha), or null.
    TBitmap* GetBitmap() const;
    // The texture made from the pixels (the old one freed first), preloaded when the
    // background preloads; -1 without pixels.
    void InitTexture();
    void FreeTexture();

    int32_t width = 0;  // image size in pixels
    int32_t height = 0;
    bool transparent = false;        // made with its background colour removed
    bool smooth = false;             // edges smoothed when the colour was removed
    bool preload = false;            // texture made on the device when the background is
    int32_t textureId = -1;          // run-time texture, -1 when none
    CBitmap32* bitmap = nullptr;     // the pixels of a background made at run time, or null
    const uint8_t* entry = nullptr;  // the TPAG record of a game-data background (not owned), or null

private:
    void TakeBitmap(CBitmap32* image, bool preloadTexture);
};

// Reads the "BGND" chunk at [chunkOffset, +chunkSize) of the image into the table
// (the old table goes). A chunk whose list, records or names lie outside it or the
// image, or whose entry records lie outside the image, is refused whole: false,
// the reason in `error` and the table unchanged.
bool Background_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* error,
                     size_t capacity);
// Deletes every background and name; the table is empty.
void Background_DeleteAll();

int32_t Background_Number();
// Whether the index names a slot that holds a background.
bool Background_Exists(int32_t index);
// The background, or null for an index out of range or an empty slot.
CBackground* Background_Data(int32_t index);
// The name, or "<undefined>" for an invalid index or an empty slot.
const char* Background_GetName(int32_t index);
// The lowest index holding a background of exactly this name; -1 when none.
int32_t Background_Find(const char* name);
// Appends a slot named "__newbackground<index>" with a new empty background.
void Background_AddEmpty();
int32_t Background_CreateEmpty();
// Deletes the background of an occupied slot and empties it; false otherwise.
bool Background_Delete(int32_t index);
// A copy in a new slot ("__newbackground" and its index); -1 when the index names none.
int32_t Background_Duplicate(int32_t index);
// The background at `index` becomes a copy of `source`; false when either is missing.
bool Background_Assign(int32_t index, int32_t source);
// From an image file or URL. A file found nowhere gives -1 and adds nothing; a
// file that is found but does not decode still gives the new background, without
// an image (logged). A URL gives the new, still empty background at once.
// Transparent removes the background colour (the image is made opaque and keyed);
// otherwise the image keeps its own alpha.
int32_t Background_Add(const char* fileName, bool transparent, bool smooth, bool preload);
// Reloads the background at the index (an empty slot gets a new background);
// false for an index outside the table, a file found nowhere or one that does not
// decode (the background is left as it was), and a URL (reloaded later).
bool Background_Replace(int32_t index, const char* fileName, bool transparent, bool smooth, bool preload);
// Files only, keeping the image's alpha with the background colour removed as well.
int32_t Background_AddAlpha(const char* fileName, bool preload);
bool Background_ReplaceAlpha(int32_t index, const char* fileName, bool preload);
// The completion of a URL load (the asynchronous stage): the "async_load" map
// {"filename", "id", "http_status", "status"}; a reply of status 200 with data is
// loaded into the background when its slot still holds one. Answers 60.
int32_t Background_AddAsyncCallback(HTTP_REQ_CONTEXT* context, void* payload, int32_t* mapIndex);
void Background_AsyncContextFree(HTTP_REQ_CONTEXT* context);
// Every background and name goes and the table is empty (the game ends).
void Background_Free();
