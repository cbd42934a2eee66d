/*
 * Finds a code point's record through a two-stage table keyed by its high bits and low 8 bits;
 * case conversion adds that record's delta in wrapping unsigned arithmetic.
 */
#include "core/value/unicode.h"

const UnicodeRecord& Unicode_GetCategory(uint32_t codePoint) {
    if (codePoint > 0x10FFFF) return UnicodeTables::kRecords[0];
    const uint32_t base = UnicodeTables::kStage1[codePoint >> 8];
    return UnicodeTables::kRecords[UnicodeTables::kStage2[base + (codePoint & 0xFF)]];
}

uint32_t Unicode_ToUpper(uint32_t codePoint) {
    return codePoint + static_cast<uint32_t>(Unicode_GetCategory(codePoint).upperDelta);
}

uint32_t Unicode_ToLower(uint32_t codePoint) {
    return codePoint + static_cast<uint32_t>(Unicode_GetCategory(codePoint).lowerDelta);
}
