// The font table: every font by index, with the settings the font builtins read
// (font name, size, bold, italic, character range). Fonts added at run time take
// their slot here; a font made from a sprite records the sprite and its characters.
//
// Glyphs, textures and text drawing join this unit with text drawing; until then a
// font is its settings only. The game data's FONT chunk is not read yet.
//
// Main thread only.
#pragma once

#include <cstdint>

class CFontQX {
public:
    CFontQX() = default;
    ~CFontQX();
    CFontQX(const CFontQX&) = delete;
    CFontQX& operator=(const CFontQX&) = delete;

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    const char* GetFontName() const { return fontName != nullptr ? fontName : ""; }
    int32_t GetSize() const { return size; }
    bool GetBold() const { return bold; }
    bool GetItalic() const { return italic; }
    int32_t GetFirst() const { return first; }
    int32_t GetLast() const { return last; }

    // A system or TrueType font by name.
    void SetFromName(const char* name, int32_t pointSize, bool isBold, bool isItalic, int32_t firstChar,
                     int32_t lastChar);
    // A font whose glyphs are the sprite's frames, one character each: from `firstChar`
    // on, or the characters of `characters` (UTF-8) in order.
    void SetFromSprite(int32_t spriteIndex, int32_t firstChar, const char* characters, bool isProportional,
                       int32_t separationPixels);

    char* fontName = nullptr;  // MemoryManager block
    int32_t size = 0;
    bool bold = false;
    bool italic = false;
    int32_t first = 0;
    int32_t last = 0;
    int32_t sprite = -1;  // a sprite font's sprite, -1 for a named font
    bool proportional = false;
    int32_t separation = 0;
};

// Before the game data is read: every font deleted.
void Font_Init();
// Shut-down: every font and name freed.
void Font_Free();

int32_t Font_Number();
bool Font_Exists(int32_t index);
// The font, or null for an index out of range or an empty slot.
CFontQX* Font_Data(int32_t index);
// The name, or "<undefined>".
const char* Font_GetName(int32_t index);
// The lowest index of a font named exactly `name`, or -1.
int32_t Font_Find(const char* name);
// New fonts named "__newfont" and their index; each answers the index.
int32_t Font_Add(const char* name, int32_t size, bool bold, bool italic, int32_t first, int32_t last);
// From a sprite's frames; -1 when the index names no sprite.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation);
// Each answers true when the font at the index was replaced; false when it or the sprite is missing.
bool Font_Replace(int32_t index, const char* name, int32_t size, bool bold, bool italic, int32_t first, int32_t last);
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation);
// Deletes the font and empties its slot; false for no font.
bool Font_Delete(int32_t index);
