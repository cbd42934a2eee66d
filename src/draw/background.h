// The background table: every background of the game by index. Slots are never
// removed: deleting empties a slot, and each new background is appended.
//
// Only what rooms and the builtin variables read is here so far: the table, its
// names and each background's size. Images, textures and the loaders join this
// unit with the drawing of backgrounds.
//
// Main thread only.
#pragma once

#include <cstdint>

class CBitmap32;
class IBitmap;
class TBitmap;

class CBackground {
public:
    CBackground() = default;
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }

    // Fill an empty background: one colour (script BGR, opaque), a gradient of
    // CBitmap32::CreateGradient's kinds, or a grabbed bitmap (its pixels as they
    // are with keep-alpha, else made opaque and keyed). The size is the image's.
    void CreateColour(int32_t w, int32_t h, uint32_t colour, bool preloadTexture);
    void CreateGradient(int32_t w, int32_t h, uint32_t colour1, uint32_t colour2, int32_t kind, bool preloadTexture);
    void CreateFromScreen(IBitmap* source, bool removeBack, bool smoothEdges, bool preloadTexture, bool keepAlpha);
    // Alpha from the other background's colours (the smaller of its own and their
    // mean); nothing unless both keep their pixels.
    void SetAlphaFromBackground(const CBackground* other);
    // Everything of the other background (a copy of its pixels).
    void CopyFrom(const CBackground& other);
    // A new 32-bit TBitmap of the image (bytes red, green, blue, alpha), or null.
    TBitmap* GetBitmap() const;

    int32_t width = 0;  // image size in pixels
    int32_t height = 0;
    bool transparent = false;  // made with its background colour removed
    bool smooth = false;       // edges smoothed when the colour was removed
    bool preload = false;      // texture made on the device when the background is
    int32_t textureId = -1;    // run-time texture, -1 when none
    CBitmap32* bitmap = nullptr;  // the pixels of a background made at run time, or null

private:
    void TakeBitmap(CBitmap32* image, bool preloadTexture);
};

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
// From an image file or URL: loading files into backgrounds is not built yet, so
// these answer as a file that does not load (-1, false).
int32_t Background_Add(const char* fileName, bool transparent, bool smooth, bool preload);
bool Background_Replace(int32_t index, const char* fileName, bool transparent, bool smooth, bool preload);
int32_t Background_AddAlpha(const char* fileName, bool preload);
bool Background_ReplaceAlpha(int32_t index, const char* fileName, bool preload);
// Every background and name goes and the table is empty (the game ends).
void Background_Free();
