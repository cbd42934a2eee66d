// The font table and the fonts' settings.
#include "draw/font.h"

#include "core/containers.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "draw/sprite.h"

#include <cstring>

namespace {

// Parallel arrays: the fonts and their names.
GrowableArray<CFontQX*> g_fonts;
// Filled and released in step with g_fonts, so one index serves both; the table owns each string.
GrowableArray<char*> g_names;

bool InRange(int32_t index) { return index >= 0 && index < g_fonts.Count(); }

// The index is the count before the push, and it also numbers the name: with three slots in the
// table the new font is 3, "__newfont3". Deleted slots still count, so an index is not handed out
// again before Font_Free.
int32_t AppendFont(CFontQX* font) {
    const int32_t index = g_fonts.Count();
    // The nine characters of "__newfont", at most ten digits and the terminator make 20 bytes, so
    // 32 are enough for every index.
    char name[32];
    Format_Bounded(name, sizeof name, "__newfont%d", index);
    g_fonts.Push(font);
    g_names.Push(String_Dup(name));
    return index;
}

// Decodes the UTF-8 sequence at *p (1 to 4 bytes) and moves past it.
int32_t NextCharacter(const unsigned char** p) {
    int32_t code = **p;
    int32_t extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
    // Keeps only the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
    // three following bytes. For C3 A9, 0xC3 gives 3, and the loop below makes (3 << 6) | 0x29 =
    // 0xE9.
    if (extra > 0) code &= 0x3F >> extra;
    ++*p;
    // Stops at the first byte that is no continuation byte, the terminator included, so a sequence
    // cut short does not run past the end of the text.
    for (; extra > 0 && (**p & 0xC0) == 0x80; --extra, ++*p) code = (code << 6) | (**p & 0x3F);
    return code;
}

// The codes of the first and last characters of a text (0 for an empty one).
void CharacterRange(const char* text, int32_t* first, int32_t* last) {
    *first = *last = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (bool isFirst = true; *p != 0; isFirst = false) {
        *last = NextCharacter(&p);
        // Text order counts, not value: "ba" gives first 98 and last 97.
        if (isFirst) *first = *last;
    }
}

}  // namespace

void* CFontQX::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC_CLEAR(size); }
void CFontQX::operator delete(void* block) { MEM_FREE(block); }

CFontQX::~CFontQX() { MEM_FREE(fontName); }

void CFontQX::SetFromName(const char* name, int32_t pointSize, bool isBold, bool isItalic, int32_t firstChar,
                          int32_t lastChar) {
    MEM_FREE(fontName);
    fontName = String_Dup(name != nullptr ? name : "");
    size = pointSize;
    bold = isBold;
    italic = isItalic;
    first = firstChar;
    last = lastChar;
    // Resets the sprite settings, so a slot that held a sprite font keeps nothing of it.
    sprite = -1;
    proportional = false;
    separation = 0;
}

// A non-null `characters` decides the range and `firstChar` is ignored; with null the range
// follows from `firstChar` and the frame count.
void CFontQX::SetFromSprite(int32_t spriteIndex, int32_t firstChar, const char* characters, bool isProportional,
                            int32_t separationPixels) {
    MEM_FREE(fontName);
    fontName = String_Dup(Sprite_GetName(spriteIndex));
    size = 0;
    bold = false;
    italic = false;
    const CSprite* source = Sprite_Data(spriteIndex);
    const int32_t frames = source != nullptr ? source->frameCount : 0;
    if (characters != nullptr) {
        CharacterRange(characters, &first, &last);
    } else {
        first = firstChar;
        // Ten frames from 48 give 48 + 10 - 1 = 57; without frames the range is the single
        // character firstChar.
        last = frames > 0 ? firstChar + frames - 1 : firstChar;
    }
    sprite = spriteIndex;
    proportional = isProportional;
    separation = separationPixels;
}

void Font_Init() { Font_Free(); }

void Font_Free() {
    for (int32_t i = 0; i < g_fonts.Count(); ++i) {
        delete g_fonts[i];
        MEM_FREE(g_names[i]);
    }
    g_fonts.Release();
    g_names.Release();
}

int32_t Font_Number() { return g_fonts.Count(); }

bool Font_Exists(int32_t index) { return InRange(index) && g_fonts[index] != nullptr; }

CFontQX* Font_Data(int32_t index) { return InRange(index) ? g_fonts[index] : nullptr; }

const char* Font_GetName(int32_t index) {
    return Font_Exists(index) && g_names[index] != nullptr ? g_names[index] : "<undefined>";
}

int32_t Font_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_fonts.Count(); ++i) {
        if (g_fonts[i] != nullptr && g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0) return i;
    }
    return -1;
}

int32_t Font_Add(const char* name, int32_t size, bool bold, bool italic, int32_t first, int32_t last) {
    auto* font = new CFontQX();
    font->SetFromName(name, size, bold, italic, first, last);
    return AppendFont(font);
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    // Checked before anything is allocated, so a bad sprite index takes up no slot.
    if (!Sprite_Exists(sprite)) return -1;
    auto* font = new CFontQX();
    font->SetFromSprite(sprite, first, nullptr, proportional, separation);
    return AppendFont(font);
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation) {
    if (!Sprite_Exists(sprite)) return -1;
    auto* font = new CFontQX();
    // A null text becomes an empty one, because SetFromSprite reads null as a request for the
    // frame range; the result is first 0 and last 0.
    font->SetFromSprite(sprite, 0, characters != nullptr ? characters : "", proportional, separation);
    return AppendFont(font);
}

bool Font_Replace(int32_t index, const char* name, int32_t size, bool bold, bool italic, int32_t first, int32_t last) {
    if (!Font_Exists(index)) return false;
    // Changes the font object in place, so pointers from Font_Data stay valid and the table name
    // is untouched.
    g_fonts[index]->SetFromName(name, size, bold, italic, first, last);
    return true;
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    if (!Font_Exists(index) || !Sprite_Exists(sprite)) return false;
    g_fonts[index]->SetFromSprite(sprite, first, nullptr, proportional, separation);
    return true;
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation) {
    if (!Font_Exists(index) || !Sprite_Exists(sprite)) return false;
    g_fonts[index]->SetFromSprite(sprite, 0, characters != nullptr ? characters : "", proportional, separation);
    return true;
}

bool Font_Delete(int32_t index) {
    if (!Font_Exists(index)) return false;
    delete g_fonts[index];
    // The slot is emptied, not removed, so later fonts keep their indices and Font_Number does not
    // drop.
    g_fonts[index] = nullptr;
    MEM_FREE(g_names[index]);
    g_names[index] = nullptr;
    return true;
}
