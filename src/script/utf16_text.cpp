#include "script/utf16_text.h"

#include <climits>
#include <cstring>

#include "core/memory_manager.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the sequence at p (not the terminator) and sets its length. Reads a byte
// only after the ones before it proved to be part of the sequence, so a terminator
// ends every sequence.
inline uint32_t DecodeAt(const unsigned char* p, int* size) {
    const uint32_t b0 = p[0];
    *size = 1;
    if (b0 < 0x80) return b0;
    if (b0 < 0xC2 || b0 > 0xF4 || !IsContinuation(p[1])) return kReplacement;
    if (b0 < 0xE0) {
        *size = 2;
        return ((b0 & 0x1F) << 6) | (p[1] & 0x3F);
    }
    if (!IsContinuation(p[2])) return kReplacement;
    if (b0 < 0xF0) {
        const uint32_t cp = ((b0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3F);
        if (cp < 0x800) return kReplacement;
        *size = 3;
        return cp;
    }
    if (!IsContinuation(p[3])) return kReplacement;
    const uint32_t cp = ((b0 & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF) return kReplacement;
    *size = 4;
    return cp;
}

// Eight bytes below 0x80.
inline bool AsciiWord(const unsigned char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

// The units of a well-formed text: every byte but the continuation bytes, and two
// for a four-byte lead. Eight bytes at a time.
int64_t WellFormedUnitCount(const unsigned char* p, const unsigned char* end) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    int64_t count = 0;
    for (; end - p >= 8; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        if ((w & kHigh) == 0) {
            count += 8;
            continue;
        }
        const uint64_t continuation = (w & ~(w << 1) & kHigh) >> 7;                   // 10xxxxxx
        const uint64_t fourLead = (w & (w << 1) & (w << 2) & (w << 3) & kHigh) >> 7;  // 1111xxxx
        count +=
            8 - static_cast<int64_t>((continuation * kOnes) >> 56) + static_cast<int64_t>((fourLead * kOnes) >> 56);
    }
    for (; p < end; ++p) count += (*p & 0xC0) == 0x80 ? 0 : *p >= 0xF0 ? 2 : 1;
    return count;
}

// The units the decoder makes of the text, whatever it holds.
int64_t ExactUnitCount(const unsigned char* p, const unsigned char* end) {
    int64_t count = 0;
    while (p < end) {
        if (end - p >= 8 && AsciiWord(p)) {
            p += 8;
            count += 8;
            continue;
        }
        if (*p < 0x80) {
            ++p;
            ++count;
            continue;
        }
        int size;
        count += DecodeAt(p, &size) > 0xFFFF ? 2 : 1;
        p += size;
    }
    return count;
}

// Decodes the text into `out`, which has room for eight units past `limit`; true
// when it made exactly the units up to `limit`.
bool DecodeUnits(const unsigned char* p, const unsigned char* end, uint16_t* out, uint16_t* limit) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    while (p < end) {
        if (out > limit) return false;
        if (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            const uint64_t high = w & kHigh;
            // The ASCII bytes before the first other one; all eight are widened, the
            // ones past them are overwritten next.
            const int ascii = high == 0 ? 8 : __builtin_ctzll(high) >> 3;
            if (ascii > 0) {
                for (int k = 0; k < 8; ++k) out[k] = p[k];
                p += ascii;
                out += ascii;
                continue;
            }
        } else if (*p < 0x80) {
            *out++ = *p++;
            continue;
        }
        int size;
        const uint32_t cp = DecodeAt(p, &size);
        p += size;
        if (cp > 0xFFFF) {
            *out++ = static_cast<uint16_t>(0xD800 | ((cp - 0x10000) >> 10));
            *out++ = static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            *out++ = static_cast<uint16_t>(cp);
        }
    }
    return out == limit;
}

int EncodedSize(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

char* Encode(char* out, uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The code point starting at unit i of units[0..end), and how many units it takes.
inline uint32_t PairAt(const uint16_t* units, int32_t i, int32_t end, int32_t* taken) {
    const uint32_t unit = units[i];
    *taken = 1;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < end && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        *taken = 2;
        return ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u) + 0x10000;
    }
    return unit;
}

}  // namespace

uint32_t Utf8Cursor::Next() {
    const auto* p = reinterpret_cast<const unsigned char*>(position);
    if (*p == 0) return 0;
    int size;
    const uint32_t cp = DecodeAt(p, &size);
    position += size;
    return cp;
}

C_UTF16String::C_UTF16String(const char* text) : units(nullptr), length(0) {
    if (text == nullptr) return;
    const auto* begin = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = begin + std::strlen(text);
    if (begin == end) return;
    // The count that holds for well-formed text, then one decoding pass; a text with
    // invalid sequences may decode to another count and is counted exactly first.
    int64_t count = WellFormedUnitCount(begin, end);
    for (int attempt = 0;; ++attempt) {
        if (count > 0) {
            if (count > INT32_MAX) FatalOutOfMemory(count * 2);
            // Eight units to spare: a step writes at most eight before the bound is
            // checked again.
            units = static_cast<uint16_t*>(MEM_ALLOC(static_cast<size_t>(count + 8) * sizeof(uint16_t)));
            if (DecodeUnits(begin, end, units, units + count)) break;
            MEM_FREE(units);
            units = nullptr;
        }
        if (attempt > 0) return;  // the exact count decodes to no unit
        count = ExactUnitCount(begin, end);
    }
    length = static_cast<int32_t>(count);
}

C_UTF16String::~C_UTF16String() { MEM_FREE(units); }

void C_UTF16String::ToUtf8(ScriptValue* result, int32_t start, int32_t count) const {
    if (start < 0) start = 0;
    if (start > length) start = length;
    if (count < 0) count = 0;
    if (count > length - start) count = length - start;
    const int32_t end = start + count;

    int64_t bytes = 0;
    for (int32_t i = start; i < end;) {
        int32_t taken;
        bytes += EncodedSize(PairAt(units, i, end, &taken));
        i += taken;
    }
    char* block = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(bytes) + 1));
    char* out = block;
    for (int32_t i = start; i < end;) {
        int32_t taken;
        out = Encode(out, PairAt(units, i, end, &taken));
        i += taken;
    }
    *out = '\0';
    ScriptValue_AdoptString(result, block, static_cast<int32_t>(bytes));
}

int32_t C_UTF16String::IndexOf(const C_UTF16String& needle, int32_t from) const {
    if (from < 0) from = 0;
    if (needle.length == 0) return from < length ? from : length;
    if (from >= length) return -1;
    const uint16_t first = needle.units[0];
    const size_t rest = static_cast<size_t>(needle.length - 1) * sizeof(uint16_t);
    for (int32_t i = from; i <= length - needle.length; ++i) {
        if (units[i] == first && std::memcmp(units + i + 1, needle.units + 1, rest) == 0) return i;
    }
    return -1;
}

uint16_t JS_StringCodeUnitAt(const ScriptValue* string, int32_t index) {
    const char* text = ScriptValue_GetString(string);
    if (text == nullptr || index < 0) return 0;
    Utf8Cursor cursor(text);
    int32_t position = 0;
    for (;;) {
        const uint32_t cp = cursor.Next();
        if (cp == 0) return 0;  // the terminator
        if (cp > 0xFFFF) {
            if (index == position) return static_cast<uint16_t>(0xD800 | ((cp - 0x10000) >> 10));
            if (index == position + 1) return static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
            position += 2;
        } else {
            if (index == position) return static_cast<uint16_t>(cp);
            position += 1;
        }
    }
}

bool JS_MatchAt(const char* text, int32_t textLength, int32_t offset, const char* pattern, MatchEnd* match) {
    if (offset < 0 || offset > textLength) return false;
    const size_t patternLength = std::strlen(pattern);
    if (patternLength > static_cast<size_t>(textLength - offset)) return false;
    if (std::memcmp(text + offset, pattern, patternLength) != 0) return false;
    match->end = offset + static_cast<int32_t>(patternLength);
    match->reserved = 0;
    return true;
}
