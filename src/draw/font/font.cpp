// The font asset, the font table and the sprite fonts.
#include "draw/font/font.h"

#include <algorithm>
#include <cstring>

#include "core/containers.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "draw/font/font_glyph_cache.h"
#include "draw/font/font_internal.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "render/image/bitmap.h"
#include "render/texture/texture_list.h"

namespace {

// The module's state; Font_Free puts it back to its start.
struct FontState {
    // Parallel arrays: the fonts and their names.
    GrowableArray<CFontQX*> fonts;
    GrowableArray<char*> names;
    // The code table of the game data's FONT chunk (or the default one: the byte
    // value itself below 128, '?' above).
    uint16_t codeTable[256];
    // While this is false the contents of codeTable are not read; Font_CodeTableCharacter works
    // out the default mapping instead.
    bool codeTableRead = false;
};
FontState g_state;

bool InRange(int32_t index) { return index >= 0 && index < g_state.fonts.Count(); }

// The index doubles as the number in the name: the font added to a table of five slots is 5,
// "__newfont5". The table owns the font from here on and deletes it in Font_Delete, ReplaceFont or
// Font_Free.
int32_t AppendFont(CFontQX* font) {
    const int32_t index = g_state.fonts.Count();
    char name[32];
    Format_Bounded(name, sizeof name, "__newfont%d", index);
    g_state.fonts.Push(font);
    g_state.names.Push(String_Dup(name));
    return index;
}

// Puts the new font in the slot (the old one is deleted; the name stays).
bool ReplaceFont(int32_t index, CFontQX* font) {
    // Ownership of `font` passes in on both paths, so a refused font is deleted here and the
    // caller must not touch it afterwards.
    if (!InRange(index)) {
        delete font;
        return false;
    }
    delete g_state.fonts[index];
    g_state.fonts[index] = font;
    return true;
}

bool ByCharacter(const FontGlyph& a, const FontGlyph& b) { return a.character < b.character; }

// The horizontal extent [left, right) of what frame k shows.
void FrameExtent(const CSprite* sprite, int32_t frame, int32_t* left, int32_t* right) {
    *left = 0;
    *right = sprite->width;
    // A run-time sprite's own entries cover its frames whole: its extent is in its pixels.
    if (sprite->UsesGameDataEntries() && frame < sprite->frameCount) {
        // A frame without an entry keeps the full sprite width set above.
        if (sprite->frameEntries[frame] == nullptr) return;
        TexturePageEntry entry;
        TexturePageEntry_Read(sprite->frameEntries[frame], &entry);
        *left = entry.xOffset;
        *right = entry.xOffset + entry.targetWidth;
        return;
    }
    const CBitmap32* bitmap = Sprite_FrameBitmap(sprite, frame);
    if (bitmap == nullptr) return;
    // GetBounds hands over a heap object, deleted at the end. Its right column is inclusive, so
    // opaque columns 3 to 7 become [3, 8), and right < left means that no pixel is opaque.
    BitmapRect* bounds = bitmap->GetBounds();
    if (bounds->right >= bounds->left) {
        *left = bounds->left;
        *right = bounds->right + 1;  // the opaque columns, end excluded as for an entry
    } else {
        *left = *right = 0;  // nothing opaque
    }
    delete bounds;
}

}  // namespace

// ---- CFontQX ---------------------------------------------------------------------------

void* CFontQX::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC_CLEAR(size); }
void CFontQX::operator delete(void* block) { MEM_FREE(block); }

// The in-class initialisers have already run, so Clear finds null pointers and texture id -1 here
// rather than stray values to free.
CFontQX::CFontQX() { Clear(); }

CFontQX::~CFontQX() { Clear(); }

// Serves the constructor, the destructor and each loader, so every pointer is nulled and every
// count zeroed after its block is freed; a second Clear then frees nothing twice.
void CFontQX::Clear() {
    MEM_FREE(fontName);
    fontName = nullptr;
    xScale = yScale = 1.0f;
    size = 12;
    bold = italic = false;
    charset = antialias = 0;
    first = 32;
    last = 128;
    edgeMargin = 0.0f;
    sprite = -1;
    sheetWidth = sheetHeight = 0;
    entry = nullptr;
    MEM_FREE(glyphs);
    glyphs = nullptr;
    glyphCount = 0;
    // The Latin tables hold indices into the glyph block just freed, so they must be rebuilt
    // before they are used again.
    latinBuilt_ = false;
    // The cache releases the face before the file data it reads goes.
    GlyphCache_Delete(cache);
    cache = nullptr;
    MEM_FREE(fileData);
    fileData = nullptr;
    fileSize = 0;
    // The cache pointer is already null at this point, so FreeTexture releases the texture id and
    // passes no deleted cache on.
    FreeTexture();
    height = 0;
}

void CFontQX::FreeTexture() {
    // Id 0 is a valid texture; only negative values mean none.
    if (textureId >= 0) GR_Texture_Free(textureId);
    textureId = -1;
    // The cache still describes glyph cells on the texture that has just gone, so it is told as
    // well.
    GlyphCache_ForgetTexture(cache, this);
}

int64_t CFontQX::GetTexture() const {
    if (entry != nullptr) {
        const int64_t handle = GR_Texture_EntryHandle(entry);
        // An entry whose handle is 0 falls through to the font's own texture id.
        if (handle != 0) return handle;
    }
    return textureId;
}

void CFontQX::LoadFromChunk(const uint8_t* image, uint32_t record, const uint8_t* entryRecord) {
    Clear();
    // Copies the bytes instead of casting the pointer, so a field may lie at any alignment in the
    // image.
    auto u32 = [&](uint32_t at) {
        uint32_t v;
        std::memcpy(&v, image + at, 4);
        return v;
    };
    const uint8_t* r = image + record;
    const uint32_t nameAt = u32(record + 4);
    fontName = String_Dup(nameAt != 0 ? reinterpret_cast<const char*>(image + nameAt) : "");
    // Only the pointer is kept, so the image must outlive the font; the name and the glyphs are
    // copied.
    entry = entryRecord;
    size = static_cast<int32_t>(u32(record + 8));
    bold = u32(record + 12) != 0;
    italic = u32(record + 16) != 0;
    uint16_t firstChar;
    std::memcpy(&firstChar, r + 20, 2);
    first = firstChar;
    if (r[22] != 0) charset = r[22];
    // The byte holds the level plus one: 3 gives 2, while 0 leaves the default 0 from Clear.
    if (r[23] != 0) antialias = r[23] - 1;
    last = static_cast<int32_t>(u32(record + 24));
    if (entry != nullptr) {
        TexturePageEntry sheet;
        TexturePageEntry_Read(entry, &sheet);
        sheetWidth = sheet.sourceWidth;
        sheetHeight = sheet.sourceHeight;
    }
    std::memcpy(&xScale, r + 32, 4);
    std::memcpy(&yScale, r + 36, 4);
    glyphCount = static_cast<int32_t>(u32(record + 40));
    if (glyphCount > 0) {
        glyphs = static_cast<FontGlyph*>(MEM_ALLOC_CLEAR(static_cast<size_t>(glyphCount) * sizeof(FontGlyph)));
        for (int32_t i = 0; i < glyphCount; ++i) {
            // The glyph offsets follow the count as 32-bit values from record + 44, so that of
            // glyph 2 is at record + 52. Each is an offset from the start of the image, not from
            // the record.
            const uint8_t* g = image + u32(record + 44 + 4 * static_cast<uint32_t>(i));
            // A record is 14 bytes but FontGlyph is 16, so the copy uses the record size; `unused`
            // stays 0 from the cleared block.
            std::memcpy(static_cast<void*>(&glyphs[i]), g, kFontGlyphRecordSize);
            // The line height is the height of the tallest glyph.
            height = std::max<int32_t>(height, glyphs[i].h);
        }
        // Records are stored sorted; a stable sort keeps a sorted table as it is.
        std::stable_sort(glyphs, glyphs + glyphCount, ByCharacter);
    }
}

void CFontQX::CreateFromFile(const char* fileName, int32_t pointSize, bool isBold, bool isItalic, int32_t firstChar,
                             int32_t lastChar) {
    Clear();
    fontName = String_Dup(fileName != nullptr ? fileName : "");
    size = pointSize;
    bold = isBold;
    italic = isItalic;
    // A request for -5 to 300 is kept as 0 to 255.
    first = std::max(firstChar, 0);
    last = std::min(lastChar, 255);
    // Gets nothing but the font, so the name, size and style have to be in its fields before this
    // call.
    Font_LoadTrueType(this);
}

namespace {

// Frame k of the sprite shows characters[k]; a space is added when none is among them.
void BuildSpriteFont(CFontQX* font, int32_t spriteIndex, const uint32_t* characters, int32_t count, bool proportional,
                     int32_t separation) {
    font->Clear();
    const CSprite* source = Sprite_Data(spriteIndex);
    // The font has been cleared by now, so a missing sprite leaves it without glyphs and with
    // sprite -1.
    if (source == nullptr) return;
    font->sprite = spriteIndex;
    const int32_t frames = std::max(source->frameCount, 0);
    bool hasSpace = false;
    for (int32_t k = 0; k < count; ++k) hasSpace = hasSpace || characters[k] == 32;
    // Characters beyond the last frame are dropped, and frames beyond the last character go
    // unused. "ABC" on a sprite of five frames keeps 3 and, with the added space, makes 4 glyphs.
    const int32_t kept = std::min(count, frames);
    const int32_t total = kept + (hasSpace ? 0 : 1);
    font->glyphs =
        static_cast<FontGlyph*>(MEM_ALLOC_CLEAR(static_cast<size_t>(std::max(total, 1)) * sizeof(FontGlyph)));
    font->glyphCount = total;
    for (int32_t k = 0; k < total; ++k) {
        int32_t left = 0;
        int32_t right = source->width;
        // The added space has k equal to `kept`, which can be one past the last frame; the test
        // keeps FrameExtent within the sprite's frames.
        if (proportional && k < frames) FrameExtent(source, k, &left, &right);
        FontGlyph& g = font->glyphs[k];
        g.character = static_cast<uint16_t>(k < kept ? characters[k] : 32);
        // The frame number is stored in the glyph because the sort below moves glyphs away from
        // their frame's position: "BA" ends up as space, A with frame 1, B with frame 0.
        g.w = static_cast<int16_t>(k);
        g.h = static_cast<int16_t>(source->height);
        // The advance is the visible width plus the separation, and the offset pulls the image
        // back to the pen. An extent of [3, 11) with separation 2 gives shift 10 and offset -3.
        g.shift = static_cast<int16_t>(separation + right - left);
        g.offset = static_cast<int16_t>(-left);
    }
    if (!hasSpace) {
        // Starts far below zero, so that shifts made negative by a negative separation can still
        // be the widest.
        int32_t widest = -999;
        for (int32_t k = 0; k < kept; ++k) {
            if (font->glyphs[k].character != 32) widest = std::max<int32_t>(widest, font->glyphs[k].shift);
        }
        // The added space takes the advance of the widest character. This has to come before the
        // sort, while the space is still the last glyph.
        font->glyphs[total - 1].shift = static_cast<int16_t>(widest);
    }
    font->height = source->height;
    // SearchGlyph needs ascending characters. The sort is stable, so glyphs with the same
    // character stay in frame order.
    std::stable_sort(font->glyphs, font->glyphs + total, ByCharacter);
    font->first = total > 0 ? font->glyphs[0].character : 0;
    // Counted from the number of glyphs, not read from the last one: "AC" with its added space
    // gives first 32 and last 32 + 3 = 35.
    font->last = font->first + total;
}

// The characters of a UTF-8 text (MemoryManager block), their count in *count.
uint32_t* DecodeCharacters(const char* text, int32_t* count) {
    if (text == nullptr) text = "";
    // A UTF-8 character takes at least one byte, so one element per byte is enough; the extra one
    // keeps the block non-empty for an empty text.
    auto* out = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * (std::strlen(text) + 1)));
    int32_t n = 0;
    while (*text != '\0') out[n++] = UTF8_Decode(&text);
    *count = n;
    return out;
}

// The characters first, first + 1, ... for every frame: through the code table or as they are.
uint32_t* RangeCharacters(int32_t spriteIndex, int32_t firstChar, bool throughTable, int32_t* count) {
    const CSprite* source = Sprite_Data(spriteIndex);
    const int32_t frames = source != nullptr ? std::max(source->frameCount, 0) : 0;
    auto* out = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * static_cast<size_t>(frames + 1)));
    for (int32_t i = 0; i < frames; ++i) {
        // Added in 64 bits, so a `firstChar` near the int32 limit does not overflow.
        const int64_t code = int64_t{firstChar} + i;
        // Past the table's 256 entries the character is the code itself.
        out[i] = throughTable && code >= 0 && code < 256 ? Font_CodeTableCharacter(static_cast<int32_t>(code))
                                                         : static_cast<uint32_t>(code);
    }
    *count = frames;
    return out;
}

// Takes over `characters`, which must be a MemoryManager block, and frees it once the glyphs are
// built.
CFontQX* NewSpriteFont(int32_t spriteIndex, uint32_t* characters, int32_t count, bool proportional,
                       int32_t separation) {
    auto* font = new CFontQX();
    BuildSpriteFont(font, spriteIndex, characters, count, proportional, separation);
    MEM_FREE(characters);
    return font;
}

}  // namespace

void CFontQX::CreateFromSprite(int32_t spriteIndex, const char* characters, bool proportional, int32_t separation) {
    int32_t count = 0;
    uint32_t* codes = DecodeCharacters(characters, &count);
    BuildSpriteFont(this, spriteIndex, codes, count, proportional, separation);
    MEM_FREE(codes);
}

// Const, yet it fills the mutable tables, so that look-ups on a const font can build them on
// demand. Afterwards a character below 256 costs one array read instead of a binary search.
void CFontQX::BuildLatin() const {
    const FontGlyph* fallback = SearchGlyph(kFontFallbackCharacter);
    for (uint32_t c = 0; c < 256; ++c) {
        // Must be SearchGlyph: FindGlyph would come back into BuildLatin for these characters as
        // long as latinBuilt_ is false.
        const FontGlyph* g = SearchGlyph(c);
        // A missing character is stored as -1 although its shift below is the fallback's.
        // FindGlyph can so report it missing and leave the choice of fallback to its caller. An
        // index is kept rather than a pointer.
        latinGlyph_[c] = static_cast<int32_t>(g != nullptr ? g - glyphs : -1);
        if (g == nullptr) g = fallback;
        latinShift_[c] = g != nullptr ? g->shift : int16_t{0};
    }
    latinBuilt_ = true;
}

// FindGlyph comes here for characters from 256 up, or when the tables are not built. BuildLatin
// sets latinBuilt_, so the second FindGlyph reads the table and the two do not call each other
// again.
const FontGlyph* CFontQX::SlowFindGlyph(uint32_t character) const {
    if (character >= 256) return SearchGlyph(character);
    BuildLatin();
    return FindGlyph(character);
}

// A binary search over glyphs sorted by character. A font without glyphs starts with high = -1,
// skips the loop and answers null.
const FontGlyph* CFontQX::SearchGlyph(uint32_t character) const {
    int32_t low = 0;
    int32_t high = glyphCount - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        const uint32_t c = glyphs[middle].character;
        if (c == character) return &glyphs[middle];
        if (character < c) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return nullptr;
}

const FontGlyph* CFontQX::GetGlyph(uint32_t character) {
    const FontGlyph* glyph = FindGlyph(character);
    if (glyph == nullptr) {
        // Ends the recursion when the font lacks the fallback glyph too.
        if (character == kFontFallbackCharacter) return nullptr;
        return GetGlyph(kFontFallbackCharacter);
    }
    // The cache knows glyphs by their position in the table, hence the pointer difference.
    if (cache != nullptr) GlyphCache_Touch(cache, this, static_cast<int32_t>(glyph - glyphs));
    return glyph;
}

// `out` needs room for `count` pointers, since each character adds at most one. The answer is
// smaller when neither a character nor the fallback has a glyph.
int32_t CFontQX::GetGlyphRun(const uint16_t* text, int32_t count, const FontGlyph** out) {
    int32_t n = 0;
    // Without a cache there is nothing to render or mark, so this loop only looks glyphs up.
    if (cache == nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            const FontGlyph* glyph = FindGlyph(text[i]);
            if (glyph == nullptr && text[i] != kFontFallbackCharacter) glyph = FindGlyph(kFontFallbackCharacter);
            if (glyph != nullptr) out[n++] = glyph;
        }
        return n;
    }
    // A glyph in the cache only has its cell marked with the frame, as GetGlyph's
    // touch does; one to be rendered goes through the touch itself.
    const int32_t frame = GlyphCache_Frame();
    for (int32_t i = 0; i < count; ++i) {
        const FontGlyph* glyph = FindGlyph(text[i]);
        if (glyph == nullptr && text[i] != kFontFallbackCharacter) glyph = FindGlyph(kFontFallbackCharacter);
        if (glyph == nullptr) continue;
        const auto index = static_cast<int32_t>(glyph - glyphs);
        // The cache has a glyph count of its own that bounds glyphCells; a glyph beyond it is
        // still written to `out`, only not marked.
        if (index < cache->glyphCount) {
            if (glyph->x == -1 && glyph->y == -1) {
                GlyphCache_Touch(cache, this, index);
            } else if (FontCacheCell* cell = cache->glyphCells[index]; cell != nullptr) {
                cell->frame = frame;
            }
        }
        out[n++] = glyph;
    }
    return n;
}

int32_t CFontQX::SlowGlyphShift(uint32_t character) const {
    // Measuring needs no image: a TrueType glyph is not rendered for it.
    if (character < 256) {
        // The table already holds the fallback's advance for missing characters, so no second
        // look-up is needed.
        BuildLatin();
        return latinShift_[character];
    }
    const FontGlyph* glyph = FindGlyph(character);
    if (glyph == nullptr && character != kFontFallbackCharacter) glyph = FindGlyph(kFontFallbackCharacter);
    return glyph != nullptr ? glyph->shift : 0;
}

// Adds up advances only, so the width includes the last glyph's shift and any separation in it. A
// null text or a length of 0 gives 0.
int32_t CFontQX::TextWidth(const uint16_t* text, int32_t length) {
    int32_t width = 0;
    for (int32_t i = 0; text != nullptr && i < length; ++i) width += GetGlyphShift(text[i]);
    return width;
}

// ---- The table -------------------------------------------------------------------------

void Font_Init() {
    Font_StartFreeType();
    Font_Free();
}

void Font_Free() {
    for (int32_t i = 0; i < g_state.fonts.Count(); ++i) {
        // Deleted slots hold a null font, and deleting null does nothing.
        delete g_state.fonts[i];
        MEM_FREE(g_state.names[i]);
    }
    g_state.fonts.Release();
    g_state.names.Release();
    // Back to the default mapping, so a table from earlier game data does not affect sprite fonts
    // added later.
    g_state.codeTableRead = false;
}

void Font_FreeTextures() {
    for (int32_t i = 0; i < g_state.fonts.Count(); ++i) {
        // The fonts stay in the table with their glyphs and settings; only their own textures go.
        if (g_state.fonts[i] != nullptr) g_state.fonts[i]->FreeTexture();
    }
}

int32_t Font_Number() { return g_state.fonts.Count(); }

bool Font_Exists(int32_t index) { return InRange(index) && g_state.fonts[index] != nullptr; }

CFontQX* Font_Data(int32_t index) { return InRange(index) ? g_state.fonts[index] : nullptr; }

const char* Font_GetName(int32_t index) {
    return Font_Exists(index) && g_state.names[index] != nullptr ? g_state.names[index] : "<undefined>";
}

int32_t Font_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_state.fonts.Count(); ++i) {
        if (g_state.fonts[i] != nullptr && g_state.names[i] != nullptr && std::strcmp(g_state.names[i], name) == 0)
            return i;
    }
    return -1;
}

uint16_t Font_CodeTableCharacter(int32_t value) {
    if (value < 0 || value > 255) return '?';
    if (g_state.codeTableRead) return g_state.codeTable[value];
    // Without a table, 65 stays 65 and 200 becomes '?'.
    return static_cast<uint16_t>(value < 128 ? value : '?');
}

void Font_SetCodeTable(const uint8_t* table) {
    if (table == nullptr) {
        g_state.codeTableRead = false;
        return;
    }
    // Copies all 256 entries, 512 bytes, so `table` must be that long and need not outlive the
    // call.
    std::memcpy(g_state.codeTable, table, sizeof g_state.codeTable);
    g_state.codeTableRead = true;
}

// The table takes over each font and each name, so the names must be MemoryManager blocks; the two
// arrays themselves stay with the caller. The old table is freed first, code table flag included,
// so Font_SetCodeTable has to come after this call to have an effect.
void Font_SetTable(CFontQX** fonts, char** names, int32_t count) {
    Font_Free();
    for (int32_t i = 0; i < count; ++i) {
        g_state.fonts.Push(fonts[i]);
        g_state.names.Push(names[i]);
    }
}

int32_t Font_Add(const char* fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last) {
    auto* font = new CFontQX();
    // The outcome of loading is not checked: a file that cannot be opened still yields a font,
    // without glyphs, and an index.
    font->CreateFromFile(fileName, size, bold, italic, first, last);
    return AppendFont(font);
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    if (!Sprite_Exists(sprite)) return -1;
    int32_t count = 0;
    // Added sprite fonts map their codes through the code table; Font_ReplaceSprite passes false
    // and uses the codes as they are.
    uint32_t* codes = RangeCharacters(sprite, first, true, &count);
    return AppendFont(NewSpriteFont(sprite, codes, count, proportional, separation));
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation) {
    if (!Sprite_Exists(sprite)) return -1;
    int32_t count = 0;
    uint32_t* codes = DecodeCharacters(characters, &count);
    return AppendFont(NewSpriteFont(sprite, codes, count, proportional, separation));
}

bool Font_Replace(int32_t index, const char* fileName, int32_t size, bool bold, bool italic, int32_t first,
                  int32_t last) {
    // Only the range is tested, so an empty slot can be filled. Font_Delete has nulled its name,
    // so Font_GetName still answers "<undefined>" and Font_Find passes it over.
    if (!InRange(index)) return false;
    auto* font = new CFontQX();
    font->CreateFromFile(fileName, size, bold, italic, first, last);
    // The new font is complete before the old one is deleted. Pointers from an earlier Font_Data
    // for this index are invalid afterwards.
    return ReplaceFont(index, font);
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    if (!InRange(index) || !Sprite_Exists(sprite)) return false;
    int32_t count = 0;
    uint32_t* codes = RangeCharacters(sprite, first, false, &count);
    return ReplaceFont(index, NewSpriteFont(sprite, codes, count, proportional, separation));
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation) {
    if (!InRange(index) || !Sprite_Exists(sprite)) return false;
    int32_t count = 0;
    uint32_t* codes = DecodeCharacters(characters, &count);
    return ReplaceFont(index, NewSpriteFont(sprite, codes, count, proportional, separation));
}

bool Font_Delete(int32_t index) {
    if (!Font_Exists(index)) return false;
    delete g_state.fonts[index];
    // Nulled but kept in the array, so the indices of later fonts do not shift.
    g_state.fonts[index] = nullptr;
    MEM_FREE(g_state.names[index]);
    g_state.names[index] = nullptr;
    return true;
}
