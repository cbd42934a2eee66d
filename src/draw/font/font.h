// The font table and the font asset: every font by index with its glyph table (for
// every character the rectangle of its image, the pen advance and the image's place
// relative to the pen), sorted by character for a binary search.
//
// Fonts come from the game data's FONT chunk (glyph images on a texture page), from
// sprites (one frame per character) and from TrueType files opened with FreeType
// (glyph images rendered on first use into the font's glyph cache,
// draw/font/font_glyph_cache.h), and one built-in font (the debug overlay's picture)
// serves whenever no font is set. Text layout walks these glyphs
// (draw/font/text.h); each font draws one line of them (font_draw.cpp).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CFontGlyphCache;
struct DebugGlyph;

// One glyph; a FONT chunk's glyph records are these seven 16-bit fields (14 bytes).
struct FontGlyph {
    uint16_t character = 0;
    int16_t x = 0;       // left of the image on the sheet; -1 for a TrueType glyph not in the cache
    int16_t y = 0;       // top of the image; -1 for a TrueType glyph not in the cache
    int16_t w = 0;       // image width; for a sprite font the frame showing the character
    int16_t h = 0;       // image height, measured from the line's top
    int16_t shift = 0;   // pen advance after the glyph
    int16_t offset = 0;  // from the pen to the image's left edge
    int16_t unused = 0;
};
constexpr uint32_t kFontGlyphRecordSize = 14;

// The character a missing one falls back to (a white rectangle).
constexpr uint16_t kFontFallbackCharacter = 0x25AF;

class CFontQX {
public:
    CFontQX();
    ~CFontQX();
    CFontQX(const CFontQX&) = delete;
    CFontQX& operator=(const CFontQX&) = delete;

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    // Frees everything the font holds and sets the defaults: size 12, first 32, last
    // 128, scales 1, no glyphs, no texture, sprite -1, height 0.
    void Clear();
    // Reads a FONT record at image offset `record`; the caller has checked the whole
    // record (font_chunk.cpp). The glyphs are copied out of the image.
    void LoadFromChunk(const uint8_t* image, uint32_t record, const uint8_t* entryRecord);
    // A TrueType font from a file in the game folder or the save area: `first` and
    // `last` are kept (clamped to 0..255), the glyph table holds every character of
    // the face. A file that cannot be read or opened leaves a font without glyphs.
    void CreateFromFile(const char* fileName, int32_t pointSize, bool isBold, bool isItalic, int32_t firstChar,
                        int32_t lastChar);
    // Frame k of the sprite shows character k of `characters` (UTF-8; at most one
    // character per frame); a space is appended when the text has none.
    void CreateFromSprite(int32_t spriteIndex, const char* characters, bool proportional, int32_t separation);
    // The built-in font: "debug", size 10, characters first..last, character first + k
    // from record k of `table` (x, y, width = advance, height), an edge margin of 0.5
    // and a texture-page entry of its own covering the 256 x 128 sheet of texture `texture`.
    void CreateDefault(const DebugGlyph* table, int32_t firstChar, int32_t lastChar, int32_t texture);

    // ---- One line of glyphs (font_draw.cpp) ----
    // `line` is UTF-16 of `length` characters; colours are BGR. A character without a
    // glyph is skipped without moving the pen; a font with neither an entry nor a
    // texture draws nothing.

    // At the font's own scales, in one colour.
    void DrawText(float x, float y, const uint16_t* line, int32_t length, uint32_t colour, float alpha);
    // At the given scales, turned by `angle` degrees counter-clockwise about (x, y).
    void DrawTextTransformed(float x, float y, const uint16_t* line, int32_t length, float xscale, float yscale,
                             float angle, uint32_t colour, float alpha);
    // Colours c1 (top-left), c2 (top-right), c3 (bottom-right), c4 (bottom-left)
    // spread across the whole line by each glyph's place in it.
    void DrawTextColour(float x, float y, const uint16_t* line, int32_t length, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4, float alpha);
    void DrawTextTransformedColour(float x, float y, const uint16_t* line, int32_t length, float xscale, float yscale,
                                   float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

    const char* GetFontName() const { return fontName != nullptr ? fontName : ""; }
    int32_t GetSize() const { return size; }
    bool GetBold() const { return bold; }
    bool GetItalic() const { return italic; }
    int32_t GetFirst() const { return first; }
    int32_t GetLast() const { return last; }
    int32_t GetHeight() const { return height; }
    // The texture handle: the sheet's texture-page entry when there is one, else the
    // font's own texture id (a TrueType font's glyph cache; -1 for none).
    int64_t GetTexture() const;

    // The glyph of a character, else the fallback character's glyph, else null. A
    // TrueType glyph is rendered into the cache first when it is not there.
    const FontGlyph* GetGlyph(uint32_t character);
    // The glyphs GetGlyph answers for `count` characters, one after another (those it
    // answers null for left out), into `out`; answers how many were written.
    int32_t GetGlyphRun(const uint16_t* text, int32_t count, const FontGlyph** out);
    // The advance of the glyph GetGlyph answers (0 for none), without rendering it.
    int32_t GetGlyphShift(uint32_t character) {
        if (character < 256 && latinBuilt_) return latinShift_[character];
        return SlowGlyphShift(character);
    }
    // The sum of the shifts of a UTF-16 text's characters.
    int32_t TextWidth(const uint16_t* text, int32_t length);

    // Frees the font's own texture (a TrueType font's glyph cache texture).
    void FreeTexture();

    char* fontName = nullptr;  // MemoryManager block
    int32_t size = 12;
    bool bold = false;
    bool italic = false;
    int32_t charset = 0;
    int32_t antialias = 0;
    int32_t first = 32;
    int32_t last = 128;
    int32_t sprite = -1;  // a sprite font's sprite
    int32_t sheetWidth = 0;
    int32_t sheetHeight = 0;
    int32_t height = 0;  // line height
    int32_t textureId = -1;
    const uint8_t* entry = nullptr;  // the sheet's 22-byte texture-page record in the image
    int32_t glyphCount = 0;
    FontGlyph* glyphs = nullptr;  // MemoryManager block, sorted by character
    float xScale = 1.0f;
    float yScale = 1.0f;
    float edgeMargin = 0.0f;
    uint8_t* fileData = nullptr;  // a TrueType file, kept while its face uses it
    int32_t fileSize = 0;
    CFontGlyphCache* cache = nullptr;  // TrueType fonts only
    uint8_t ownEntry[22] = {};         // the built-in font's entry record (`entry` points here)

private:
    const FontGlyph* FindGlyph(uint32_t character) const {
        if (character < 256 && latinBuilt_) {
            const int32_t at = latinGlyph_[character];
            return at >= 0 ? &glyphs[at] : nullptr;
        }
        return SlowFindGlyph(character);
    }
    const FontGlyph* SlowFindGlyph(uint32_t character) const;
    int32_t SlowGlyphShift(uint32_t character) const;
    const FontGlyph* SearchGlyph(uint32_t character) const;
    void BuildLatin() const;

    // The glyph index of each character below 256 (-1 for none) and the advance
    // GetGlyphShift answers for it (the fallback's for a character without a glyph),
    // made at the first look-up after the font was cleared; code that fills `glyphs`
    // clears first.
    mutable int32_t latinGlyph_[256] = {};
    mutable int16_t latinShift_[256] = {};
    mutable bool latinBuilt_ = false;
};

// While one lives, the lines drawn belong to one string: a sprite font keeps what it
// worked out about its frames from one line to the next (nothing a line draws changes
// a sprite or a texture page). Text drawing opens one around each string.
class FontStringScope {
public:
    FontStringScope();
    ~FontStringScope();
    FontStringScope(const FontStringScope&) = delete;
    FontStringScope& operator=(const FontStringScope&) = delete;
};

// The frames a sprite font worked out are forgotten (they name the game's sprites).
void Font_ResetFrameCache();

// ---- The table -------------------------------------------------------------------

// Before the game data is read: every font deleted.
void Font_Init();
// The FONT chunk whose data lies at image offset `chunkOffset` (`chunkSize` bytes):
// count, record offsets (0 for an empty slot), records, and the chunk's last 512
// bytes the code table (256 16-bit characters) that font_add_sprite maps through.
// A damaged chunk is refused whole: false with the reason in `error`, the table left
// as it was.
bool Font_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* error,
               size_t capacity);
// Shut-down: every font and name freed.
void Font_Free();
// Frees every font's own texture.
void Font_FreeTextures();

int32_t Font_Number();
bool Font_Exists(int32_t index);
// The font, or null for an index out of range or an empty slot.
CFontQX* Font_Data(int32_t index);
// The name, or "<undefined>".
const char* Font_GetName(int32_t index);
// The lowest index of a font named exactly `name`, or -1.
int32_t Font_Find(const char* name);
// The character the code table gives a byte value (0..255).
uint16_t Font_CodeTableCharacter(int32_t value);
// New fonts named "__newfont" and their index; each answers the index.
int32_t Font_Add(const char* fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last);
// From a sprite's frames: frame i shows the code table's character first + i; -1
// when the index names no sprite.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation);
// Each replaces the slot's font (an empty slot in range takes the new one; the name
// stays) and answers true; false for an index out of range or a missing sprite.
bool Font_Replace(int32_t index, const char* fileName, int32_t size, bool bold, bool italic, int32_t first,
                  int32_t last);
// Frame i shows the character first + i itself.
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation);
// Deletes the font and empties its slot (the index is not reused); false for no font.
bool Font_Delete(int32_t index);
