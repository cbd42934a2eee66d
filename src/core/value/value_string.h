// Text helpers of the runtime: MemoryManager copies of texts, the growing text
// block of the text form, StringBuilder, and the runtime's UTF-8 of 16-bit code
// points in 1- to 3-byte sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ScriptValue;

// Longest text the runtime builds (concatenation, repetition, text forms): texts
// beyond it are refused with a runtime error instead of being allocated.
constexpr int64_t STRING_MAX_LENGTH = 0x3FFFFFFF;

// Whether a result of `bytes` is longer than a string may be. When it is, the
// non-fatal runtime error "<who> : the result would be too long (<bytes> bytes)"
// is reported (who null: the builtin being called) and the caller builds nothing.
bool String_RefuseLength(int64_t bytes, const char* who);

// A MemoryManager copy of the text; null for null.
char* String_Dup(const char* text);
// A MemoryManager copy of `length` bytes of the text, with a terminator after them.
char* String_DupRange(const char* text, size_t length);
// The same, also answering the length (0 for null).
char* String_DupWithLength(const char* text, int32_t* length);
// A new block holding a followed by b; a copy of the other when one is null; null
// when both are. A result longer than STRING_MAX_LENGTH is refused through
// String_RefuseLength (naming `who`) and the answer is a copy of a.
char* String_Concat(const char* a, const char* b, const char* who = nullptr);
// Offset of the first zero byte among n bytes, or n when there is none.
size_t Memory_FindZero(const void* bytes, size_t n);

// Appends a text to a growing MemoryManager block (start, write cursor, capacity):
// when the room is short the block grows to the larger of twice its capacity and
// used + length + 2; the cursor follows the block and ends on the terminator. A
// text that would grow the block past STRING_MAX_LENGTH is refused through
// String_RefuseLength and marks the block finished: the text so far stays, and
// every later append to it is dropped without a further message. False when the
// text was not appended.
bool TextBuffer_Append(char** cursor, char** start, size_t* capacity, const char* text);

// A growable text in a MemoryManager block.
struct StringBuilder {
    char* text = nullptr;
    int32_t capacity = 0;  // bytes
    int32_t length = 0;    // bytes in use, terminator excluded
    bool refused = false;  // an append was refused as too long

    StringBuilder() = default;
    ~StringBuilder();
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;

    // Appends a text (nothing for null). Growth is by half again the capacity, or
    // to half again what is needed when that is more (amortised constant time);
    // an append that fits is inline. A text past STRING_MAX_LENGTH is refused
    // through String_RefuseLength once; the builder then keeps what it has and
    // drops later appends.
    void Append(const char* source) {
        if (source == nullptr || refused) return;
        const size_t bytes = std::strlen(source);
        if (static_cast<int64_t>(capacity) - length - 1 < static_cast<int64_t>(bytes) + 1) {
            AppendGrowing(source, bytes);
            return;
        }
        std::memcpy(text + length, source, bytes + 1);
        length += static_cast<int32_t>(bytes);
    }
    // Appends the text form of a value.
    void AppendValue(const ScriptValue* value);
    // The text so far ("" when nothing was appended).
    const char* c_str() const { return text != nullptr ? text : ""; }
    // Hands the block to the caller (null when nothing was appended) and empties the builder.
    char* Detach();

private:
    void AppendGrowing(const char* source, size_t bytes);
};

// UTF-8 of 16-bit code points. The sequence length comes from the lead byte alone:
// below 0x80 one byte; otherwise bit 0x20 set means three bytes, clear two. A
// sequence cut short by the terminator stops at the terminator.

// Decodes one code point and advances the cursor past it (a zero byte decodes as
// 0 and advances one byte).
uint32_t UTF8_Decode(const char** cursor);
// Encodes the low 16 bits of the code point in 1 to 3 bytes and advances the cursor.
void UTF8_Encode(char** cursor, uint32_t codePoint);
// Number of code points.
int32_t UTF8_Length(const char* text);
// Case-insensitive (A-Z only) comparison; the answer is the difference of the raw
// code points where the texts differ or one ends (the terminator counts as 0).
int32_t UTF8_CompareNoCase(const char* a, const char* b);
// Comparison of at most n code points; 0 when n pairs were equal.
int32_t UTF8_CompareN(const char* a, const char* b, int32_t n);
// First position of the pattern in the text, or null (also for an empty text).
const char* UTF8_Find(const char* text, const char* pattern);

// The floor of a float, as a float.
float Math_FloorF(float x);
