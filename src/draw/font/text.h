// Text layout and drawing, and the text drawing state (the draw font and the two
// alignments). A text is UTF-8; '#' breaks the line and "\#" shows a '#'. It is
// split into lines (wrapped at a width when one is given), measured with the text
// font's advances, aligned line by line and as a block, and drawn by the font
// (draw/font/font.h) plainly, scaled and turned, or with four corner colours.
//
// The text font of every operation is the draw font when it exists, else the
// built-in font (the debug overlay's picture, made on first need).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/containers.h"

class CFontQX;

// A width limit at or above this does not wrap; a negative limit means it.
constexpr int32_t kTextNoWrap = 10000000;

// The lines of one text: offsets into one buffer of UTF-16 characters (a forced
// break inserts a character into the buffer, so lines never point into it).
class TextLines {
public:
    TextLines() = default;
    ~TextLines() { Release(); }
    TextLines(const TextLines&) = delete;
    TextLines& operator=(const TextLines&) = delete;

    int32_t Count() const { return lines_.Count(); }
    const uint16_t* Line(int32_t index) const { return buffer_ + lines_[index].start; }
    int32_t Length(int32_t index) const { return lines_[index].length; }
    // Forgets the lines, keeping the blocks for the next text.
    void Clear() { lines_.Clear(); }
    void Release();

private:
    friend void Text_SplitLines(const char* text, int32_t width, TextLines* lines);
    struct Span {
        int32_t start;
        int32_t length;
    };
    void Reserve(int32_t characters);
    // One more character at `at` (a forced break); the text after it moves along.
    void Insert(int32_t at, uint16_t character);

    uint16_t* buffer_ = nullptr;  // MemoryManager block, `size_` characters + a 0
    int32_t size_ = 0;
    int32_t capacity_ = 0;
    GrowableArray<Span> lines_;
};

// ---- The state ---------------------------------------------------------------------

// An existing font becomes the draw font; any other index selects the built-in font
// (made when missing) and the draw font becomes -1. Not an error.
void Draw_SetFont(int32_t font);
// 1 (centre) and 2 (right) are kept, any other value is 0 (left).
void Draw_SetHAlign(int32_t align);
// 1 (middle) and 2 (bottom) are kept, any other value is 0 (top).
void Draw_SetVAlign(int32_t align);
int32_t Draw_GetFont();
int32_t Draw_GetHAlign();
int32_t Draw_GetVAlign();
// The compiled game's direct calls of draw_set_font, draw_set_halign, draw_set_valign.
void Direct_DrawSetFont(int32_t font);
void Direct_DrawSetHAlign(int32_t align);
void Direct_DrawSetVAlign(int32_t align);

// The built-in font, made when it does not exist yet (its texture made again when
// the device lost it).
CFontQX* Text_GetFont();
// The font measuring and drawing use now: the draw font, else the built-in one.
CFontQX* Text_CurrentFont();
// The game ends: draw font -1, both alignments 0, draw colour black, draw alpha 1.
void Text_Reset();
// Program end: the built-in font and its texture freed, then as Text_Reset.
void Text_Shutdown();

// ---- Layout ------------------------------------------------------------------------

// Splits the text into `lines`, measuring with Text_CurrentFont() when wrapping at
// `width` pixels (a negative width never wraps). Without wrapping a line ends at a
// carriage return or a line feed (CR LF and LF CR are one break); with wrapping only
// at a carriage return, and a line ends before the word that would pass the width
// (a word wider than the width is broken after its last fitting character).
// Wrapping stops, keeping the lines so far, where not even one character fits.
void Text_SplitLines(const char* text, int32_t width, TextLines* lines);
// The widest line's advance sum; 0 for no lines. The separation is not used.
int32_t Text_Width(const char* text, int32_t separation, int32_t width);
// The line height + (lines - 1) x separation (a negative separation is the line
// height); 0 for no lines.
int32_t Text_Height(const char* text, int32_t separation, int32_t width);

// ---- Drawing -------------------------------------------------------------------------
// Lines are `separation` apart (negative: the line height) and aligned by the
// state's alignments; colours are BGR; angles in degrees, counter-clockwise.

// In the draw colour and draw alpha.
void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width);
void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                          float yscale, float angle);
// Colours top-left, top-right, bottom-right, bottom-left spread across each line.
void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha);
void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha);
