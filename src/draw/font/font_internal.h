// Between the font table and its readers (font.cpp, font_chunk.cpp); not for other modules.
#pragma once

#include <cstdint>

class CFontQX;

// The FONT chunk's code table (256 little-endian 16-bit characters), or null for the default one.
void Font_SetCodeTable(const uint8_t* table);
// The table becomes these fonts and names (both arrays of `count`; the table owns
// what they point to from now on, the caller frees the arrays).
void Font_SetTable(CFontQX** fonts, char** names, int32_t count);
