// The debug overlay's font: a 256 x 128 picture (PNG bytes) and the glyphs of the
// characters 32 to 136, entry c - 32 for character c. Made by
// tools/debug_font/make_debug_font.py.
#pragma once

#include <cstddef>
#include <cstdint>

// Where a glyph lies in the picture (top left, pixels), its width and pen advance,
// and its height.
struct DebugGlyph {
    uint8_t x, y, advance, height;
};

constexpr int32_t kDebugFontFirst = 32;
constexpr int32_t kDebugFontLast = 136;
constexpr int32_t kDebugFontGlyphCount = kDebugFontLast - kDebugFontFirst + 1;
constexpr int32_t kDebugFontWidth = 256;
constexpr int32_t kDebugFontHeight = 128;

extern const unsigned char kDebugFontPng[];
extern const size_t kDebugFontPngSize;
extern const DebugGlyph kDebugFontGlyphs[kDebugFontGlyphCount];
