// TrueType fonts over FreeType and their glyph cache. A font's glyph metrics are
// read once when it is made; a glyph's image is rendered only when the glyph is first
// looked up, into one cell of a fixed grid on the font's cache texture. When every
// cell is taken, the cell filled longest ago is reused.
//
// The cache writes the texture's memory copy and sends the changed cell to the
// device; without a device texture (no device yet) it keeps the pixels itself.
//
// Main thread only.
#pragma once

#include <cstdint>

class CFontQX;
class CTextureM;
struct FT_FaceRec_;

// One grid position of the cache.
struct FontCacheCell {
    FontCacheCell* next = nullptr;  // towards the tail (filled longer ago)
    FontCacheCell* previous = nullptr;
    int32_t glyph = -1;  // the glyph's index in the font's table, or -1
    int32_t x = 0;       // top-left corner on the cache texture
    int32_t y = 0;
    int32_t frame = 0;  // the frame in which its glyph was last looked up
};

class CFontGlyphCache {
public:
    // The pixel at (x, y) of the cache (0xAARRGGBB); 0 outside it.
    uint32_t Pixel(int32_t x, int32_t y) const;

    FontCacheCell* head = nullptr;  // filled most recently
    FontCacheCell* tail = nullptr;  // filled longest ago, or never
    CTextureM* texture = nullptr;
    int32_t textureId = -1;
    int32_t cellCount = 0;
    FT_FaceRec_* face = nullptr;
    int32_t cellWidth = 0;   // the face's largest advance, whole pixels
    int32_t cellHeight = 0;  // the face's line height, whole pixels
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    int32_t paddingX = 2;
    int32_t paddingY = 2;
    int32_t ascender = 0;                  // the size's ascender, 26.6
    uint32_t* pixels = nullptr;            // the cache's own pixels while there is no texture memory
    FontCacheCell* cells = nullptr;        // cellCount cells (MemoryManager block)
    FontCacheCell** glyphCells = nullptr;  // per glyph of the font: its cell, or null
    int32_t glyphCount = 0;
};

// Starts the FreeType library once ("Error while initialising FreeType %d\n" on failure).
void Font_StartFreeType();
// Reads the font's file (its font name, from the save area or the game folder), opens
// the face at the font's size and builds the glyph table and the cache; a failure is
// logged and leaves the font without glyphs.
void Font_LoadTrueType(CFontQX* font);

// The side of the square cache texture for cells of the line height and the largest
// advance (whole pixels): 512, doubled while fewer than 20 cells of that area fit.
int32_t GlyphCache_Side(int32_t lineHeight, int32_t maxAdvance);
// The largest cell side taken for a font of that size in pixels: four times the size,
// at least 64. A face's line height and advance come from its file, and a damaged or
// hostile one can claim thousands of times its size; a real face's line height is
// about 1.2 times its size and its widest advance rarely past twice it. Without the
// bound such a face would get a cache texture of the device's largest size.
int32_t GlyphCache_CellLimit(int32_t size);
// Makes the glyph's image current in the cache when it is not, and stamps its cell
// with the current frame.
void GlyphCache_Touch(CFontGlyphCache* cache, CFontQX* font, int32_t glyph);
// The frame number a touch marks a cell with.
int32_t GlyphCache_Frame();
// Renders glyph `glyph` of the font into the cell filled longest ago and answers the cell.
FontCacheCell* GlyphCache_AddGlyph(CFontGlyphCache* cache, CFontQX* font, int32_t glyph, int32_t frame);
// The font's texture was freed: the cache keeps its pixels itself from now on, empty.
void GlyphCache_ForgetTexture(CFontGlyphCache* cache, CFontQX* font);
// Releases the face and frees the cells (null does nothing).
void GlyphCache_Delete(CFontGlyphCache* cache);
