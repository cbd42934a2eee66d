// UTF-16 views of the runtime's UTF-8 texts: ECMAScript string positions count
// UTF-16 code units, so the String built-ins keep a UTF-16 copy of a String
// object's text and work on it with the operations here.
#pragma once

#include <cstdint>

#include "core/value/value.h"

// Base of the objects a KIND_PTR value owns (flag VALUE_FLAG_OWNED): releasing the
// value deletes them through the virtual destructor.
using COwnedObject = OwnedPointee;

// Reads code points from a NUL-terminated UTF-8 text, one to four bytes each.
struct Utf8Cursor {
    const char* start;
    const char* position;

    explicit Utf8Cursor(const char* text) : start(text), position(text) {}
    // The next code point, advancing past it; 0 at the terminator (the cursor stays
    // there). An invalid sequence (a stray continuation byte, a missing continuation
    // byte, an overlong form, a value above 0x10FFFF) gives U+FFFD and advances one
    // byte. Surrogates encoded on their own are read as they are. Never reads past
    // the terminator.
    uint32_t Next();
};

// A UTF-16 copy of a UTF-8 text, as Utf8Cursor reads it: code points up to 0xFFFF
// are one unit, larger ones a surrogate pair.
class C_UTF16String : public COwnedObject {
public:
    explicit C_UTF16String(const char* text);
    ~C_UTF16String() override;
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;

    // Makes `result` (released first) a string of units start .. start + count - 1
    // as UTF-8 (the range is clamped to the text). A high surrogate followed by a
    // low one is one code point; any other unit, a lone surrogate included, is
    // encoded as it is.
    void ToUtf8(ScriptValue* result, int32_t start, int32_t count) const;
    // The first position at or after `from` (a negative from counts as 0) where the
    // needle's units occur, or -1; an empty needle gives the smaller of from and the
    // length.
    int32_t IndexOf(const C_UTF16String& needle, int32_t from) const;

    uint16_t* units;  // MemoryManager block (with a few units to spare), null for the empty text
    int32_t length;   // units
};

// The UTF-16 code unit at an index of a string value's text (for a code point above
// 0xFFFF the high surrogate at its first index, the low one at its second); 0 for
// an index outside the text or a value that is not a string.
uint16_t JS_StringCodeUnitAt(const ScriptValue* string, int32_t index);

// Where a text separator ended when it matched.
struct MatchEnd {
    int32_t end;  // byte offset just past the match
    int32_t reserved;
};
// True, with the end of the match, when the pattern's bytes occur in the text (of
// textLength bytes) at the byte offset; false when they do not or would run past
// the text's end, or when the offset is outside it.
bool JS_MatchAt(const char* text, int32_t textLength, int32_t offset, const char* pattern, MatchEnd* match);
