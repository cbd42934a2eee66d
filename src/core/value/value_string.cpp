// Text helpers: MemoryManager text copies, the growing text block, StringBuilder
// and the runtime's UTF-8.
#include "core/value/value_string.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"

namespace {

// The top bit of a text block's capacity marks a block an append was refused for.
constexpr size_t kRefusedBlock = ~(~size_t{0} >> 1);

}  // namespace

// Constant initialisation gives the settings their defaults before any dynamic initialiser runs.
constinit ValueSettingsState ValueSettings;

void Value_ResetSettings() { ValueSettings = ValueSettingsState{}; }

bool String_RefuseLength(int64_t bytes, const char* who) {
    // A result of exactly the limit is accepted; only one byte more is refused.
    if (bytes <= ValueSettings.StringLengthLimit) return false;
    char message[160];
    // A long name cuts the message off at 159 characters, still terminated.
    std::snprintf(message, sizeof message, "%s : the result would be too long (%lld bytes)",
                  who != nullptr ? who : Builtin_CurrentNameForMessage(), static_cast<long long>(bytes));
    ReportRuntimeError(message, false);
    return true;
}

char* String_DupRange(const char* text, size_t length) {
    char* copy = static_cast<char*>(MEM_ALLOC(length + 1));
    // The test lets a null text come with length 0, since memcpy must not be given a null pointer
    // even for no bytes.
    if (length != 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* String_Dup(const char* text) {
    if (text == nullptr) return nullptr;
    return String_DupRange(text, std::strlen(text));
}

char* String_DupWithLength(const char* text, int32_t* length) {
    if (text == nullptr) {
        *length = 0;
        return nullptr;
    }
    const size_t n = std::strlen(text);
    *length = static_cast<int32_t>(n);
    return String_DupRange(text, n);
}

char* String_Concat(const char* a, const char* b, const char* who) {
    // With both texts null this copies b, which answers null.
    if (a == nullptr) return String_Dup(b);
    if (b == nullptr) return String_Dup(a);
    const size_t la = std::strlen(a);
    const size_t lb = std::strlen(b);
    if (String_RefuseLength(static_cast<int64_t>(la) + static_cast<int64_t>(lb), who)) return String_DupRange(a, la);
    char* joined = static_cast<char*>(MEM_ALLOC(la + lb + 1));
    std::memcpy(joined, a, la);
    std::memcpy(joined + la, b, lb + 1);
    return joined;
}

size_t Memory_FindZero(const void* bytes, size_t n) {
    const void* zero = std::memchr(bytes, 0, n);
    return zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - static_cast<const char*>(bytes)) : n;
}

bool TextBuffer_Append(char** cursor, char** start, size_t* capacity, const char* text) {
    // The mark must be tested before the capacity is used as a size: with its top bit set it would
    // exceed every need, and the copy below would run past the block.
    if (text == nullptr || (*capacity & kRefusedBlock) != 0) return false;
    // The offset is taken before growth because the block may move. The text must lie outside the
    // block, as it is read only after the reallocation.
    const size_t used = *start != nullptr ? static_cast<size_t>(*cursor - *start) : 0;
    const size_t length = std::strlen(text);
    if (*capacity < used + length + 1) {
        // Only growth asks for the length check, so a text that fits the present block is not
        // measured against the limit.
        if (String_RefuseLength(static_cast<int64_t>(used + length), nullptr)) {
            *capacity |= kRefusedBlock;
            return false;
        }
        // With capacity 256 and 250 bytes used, a text of 5 fits exactly, one of 6 doubles the
        // block to 512, and one of 300 takes 552, as doubling falls short.
        size_t grown = *capacity * 2;
        if (grown < used + length + 2) grown = used + length + 2;
        *start = static_cast<char*>(MEM_REALLOC(*start, grown));
        *capacity = grown;
        *cursor = *start + used;
    }
    std::memcpy(*cursor, text, length + 1);
    *cursor += length;
    return true;
}

// ---------------------------------------------------------------------------
// StringBuilder

StringBuilder::~StringBuilder() { MEM_FREE(text); }

void StringBuilder::AppendGrowing(const char* source, size_t bytes) {
    const int64_t add = static_cast<int64_t>(bytes);
    if (String_RefuseLength(length + add, nullptr)) {
        refused = true;
        return;
    }
    // A first append of 10 bytes allocates (10 + 1) * 3 / 2 = 16. A further 20 cannot fit in 24,
    // so the block becomes (10 + 20 + 1) * 3 / 2 = 46.
    int64_t grown = capacity != 0 ? static_cast<int64_t>(capacity) * 3 / 2 : (add + 1) * 3 / 2;
    if (grown - length - 1 < add + 1) grown = (length + add + 1) * 3 / 2;
    // One heap call that keeps the text (in place when the heap can).
    text = static_cast<char*>(MEM_REALLOC(text, static_cast<size_t>(grown)));
    // Under a limit of 0x3FFFFFFF the new size is at most 0x60000000, so the cast loses nothing.
    capacity = static_cast<int32_t>(grown);
    std::memcpy(text + length, source, bytes + 1);
    length += static_cast<int32_t>(add);
}

// The value is written to a temporary block first, because the text form grows a block through a
// cursor and a size_t capacity that the builder does not keep. The call may replace start, so the
// block is freed through it.
void StringBuilder::AppendValue(const ScriptValue* value) {
    size_t blockCapacity = 256;
    char* start = static_cast<char*>(MEM_ALLOC(blockCapacity));
    start[0] = '\0';
    char* cursor = start;
    ScriptValue_AppendText(&cursor, &start, &blockCapacity, value);
    Append(start);
    MEM_FREE(start);
}

// The caller now owns the block. Clearing the refusal too makes the builder usable again.
char* StringBuilder::Detach() {
    char* block = text;
    text = nullptr;
    capacity = 0;
    length = 0;
    refused = false;
    return block;
}

// ---------------------------------------------------------------------------
// UTF-8

uint32_t UTF8_Decode(const char** cursor) {
    // Unsigned bytes keep a lead such as 0xC3 from being sign-extended.
    const auto* p = reinterpret_cast<const uint8_t*>(*cursor);
    const uint32_t lead = p[0];
    if ((lead & 0x80u) == 0) {
        *cursor += 1;
        return lead;
    }
    // A sequence cut short by the terminator stops on the terminator.
    const uint32_t second = p[1];
    // The cursor stops on the terminator so that loops testing for it still end; a lone C3 answers
    // 0xC0.
    if (second == 0) {
        *cursor += 1;
        return (lead & 0x20u) == 0 ? (lead & 0x1Fu) << 6 : ((lead & 0x0Fu) << 12) & 0xFFFFu;
    }
    if ((lead & 0x20u) == 0) {
        *cursor += 2;
        // C3 A9 gives 0xC0 | 0x29 = 0xE9.
        return ((lead & 0x1Fu) << 6) | (second & 0x3Fu);
    }
    const uint32_t third = p[2];
    if (third == 0) {
        *cursor += 2;
        return (((lead & 0x0Fu) << 12) | ((second & 0x3Fu) << 6)) & 0xFFFFu;
    }
    *cursor += 3;
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
    return (((lead & 0x0Fu) << 12) | ((second & 0x3Fu) << 6) | (third & 0x3Fu)) & 0xFFFFu;
}

// The caller provides room for up to 3 bytes and writes the terminator itself.
void UTF8_Encode(char** cursor, uint32_t codePoint) {
    codePoint &= 0xFFFFu;
    auto* p = reinterpret_cast<uint8_t*>(*cursor);
    if (codePoint < 0x80u) {
        p[0] = static_cast<uint8_t>(codePoint);
        *cursor += 1;
    } else if (codePoint < 0x800u) {
        p[0] = static_cast<uint8_t>(0xC0u | (codePoint >> 6));
        p[1] = static_cast<uint8_t>(0x80u | (codePoint & 0x3Fu));
        *cursor += 2;
    } else {
        p[0] = static_cast<uint8_t>(0xE0u | (codePoint >> 12));
        p[1] = static_cast<uint8_t>(0x80u | ((codePoint >> 6) & 0x3Fu));
        p[2] = static_cast<uint8_t>(0x80u | (codePoint & 0x3Fu));
        *cursor += 3;
    }
}

int32_t UTF8_Length(const char* text) {
    if (text == nullptr) return 0;
    int32_t count = 0;
    while (*text != '\0') {
        UTF8_Decode(&text);
        ++count;
    }
    return count;
}

namespace {

// The pointer is a copy, so the caller's position does not move.
inline uint32_t PeekCodePoint(const char* p) { return UTF8_Decode(&p); }

inline uint32_t LowerAscii(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

int32_t UTF8_CompareNoCase(const char* a, const char* b) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    while (*a != '\0' && *b != '\0') {
        const uint32_t ca = UTF8_Decode(&a);
        const uint32_t cb = UTF8_Decode(&b);
        // Folding decides only whether the pair differs: "a" against "B" answers 97 - 66 = 31.
        if (LowerAscii(ca) != LowerAscii(cb)) return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
    }
    // At least one text has ended here: "ab" against "abc" answers 0 - 99 = -99, and two ended
    // texts answer 0.
    return static_cast<int32_t>(PeekCodePoint(a)) - static_cast<int32_t>(PeekCodePoint(b));
}

int32_t UTF8_CompareN(const char* a, const char* b, int32_t n) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    // An n of 0 or less compares nothing and answers equal.
    for (int32_t i = 0; i < n; ++i) {
        if (*a == '\0' || *b == '\0')
            return static_cast<int32_t>(PeekCodePoint(a)) - static_cast<int32_t>(PeekCodePoint(b));
        const uint32_t ca = UTF8_Decode(&a);
        const uint32_t cb = UTF8_Decode(&b);
        if (ca != cb) return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
    }
    return 0;
}

const char* UTF8_Find(const char* text, const char* pattern) {
    if (text == nullptr) return nullptr;
    // A null or empty pattern has length 0 and so matches at the start of any non-empty text.
    const int32_t n = UTF8_Length(pattern);
    const char* p = text;
    while (*p != '\0') {
        if (UTF8_CompareN(p, pattern, n) == 0) return p;
        // Stepping by whole code points keeps a match from starting inside a decoded sequence.
        UTF8_Decode(&p);
    }
    return nullptr;
}

// Rounds towards negative infinity, so -1.5 gives -2.
float Math_FloorF(float x) { return std::floor(x); }
