#include "stdlib/string_builtins.h"

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "core/value/value_string.h"

namespace {

// ---------------------------------------------------------------------------
// Walking the runtime's UTF-8

// A text up to its first zero byte.
struct Text {
    const char* begin;
    const char* end;
    size_t size;  // end - begin
    size_t Size() const { return size; }
    bool Empty() const { return size == 0; }
};

constexpr char kNoText[] = "";

inline Text TextOf(const char* text) {
    if (text == nullptr) return Text{kNoText, kNoText, 0};
    const size_t size = std::strlen(text);
    return Text{text, text + size, size};
}

inline uint8_t Byte(const char* p) { return static_cast<uint8_t>(*p); }

#if !defined(__SSE2__)
constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t Load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
#endif

// The next character: the lead byte gives the length (below 0x80 one byte, else
// bit 0x20 set three, clear two); a sequence cut by the end stops there.
inline const char* NextChar(const char* p, const char* end) {
    const uint8_t lead = Byte(p);
    const ptrdiff_t length = lead < 0x80 ? 1 : ((lead & 0x20) != 0 ? 3 : 2);
    return p + std::min(length, end - p);
}

inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Well-formed text: the continuation bytes (10xxxxxx) are exactly the one byte
// after each two-byte lead (C2-DF) and the two after each three-byte lead (E0-EF),
// with no C0, C1 or F0-FF byte and no E0 followed by 80-9F (a code point below
// 0x800 in three bytes). There the walk's characters start exactly at the bytes
// that are not continuation bytes, and equal characters have equal bytes.
//
// Blocks of bytes are checked at once, each byte against the two before it (read
// by overlapping loads). A block is only checked where the two bytes before it
// close well-formed sequences, so the walk and the check agree on where
// characters start.

// The scalar check of one sequence at p: its end, or null when it is not
// well-formed (it may reach past a limit, up to the text's end).
inline const char* WellFormedSequence(const char* p, const char* end) {
    const uint8_t lead = Byte(p);
    if (lead < 0x80) return p + 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (end - p < 2 || !IsContinuation(Byte(p + 1))) return nullptr;
        return p + 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (end - p < 3 || !IsContinuation(Byte(p + 1)) || !IsContinuation(Byte(p + 2))) return nullptr;
        if (lead == 0xE0 && Byte(p + 1) < 0xA0) return nullptr;
        return p + 3;
    }
    return nullptr;  // a continuation byte as lead, an over-long two-byte lead, 0xF0 and above
}

inline int32_t PopCount32(uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return static_cast<int32_t>((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

#if defined(__SSE2__)
constexpr ptrdiff_t kBlock = 16;

inline __m128i MaskedEquals(__m128i v, int mask, int value) {
    return _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(mask))),
                          _mm_set1_epi8(static_cast<char>(value)));
}

// The number of continuation bytes in the block at q, or -1 when a byte breaks the
// form. Bytes q - 2 and q - 1 must be readable.
inline int32_t CheckBlock(const char* q) {
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i before1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - 1));
    const __m128i before2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - 2));
    const __m128i cont = MaskedEquals(cur, 0xC0, 0x80);
    const __m128i wanted =
        _mm_or_si128(_mm_or_si128(MaskedEquals(before1, 0xE0, 0xC0), MaskedEquals(before1, 0xF0, 0xE0)),
                     MaskedEquals(before2, 0xF0, 0xE0));
    __m128i fault = _mm_xor_si128(cont, wanted);
    fault = _mm_or_si128(fault, MaskedEquals(cur, 0xFE, 0xC0));
    fault = _mm_or_si128(fault, MaskedEquals(cur, 0xF0, 0xF0));
    fault = _mm_or_si128(fault, _mm_and_si128(_mm_cmpeq_epi8(before1, _mm_set1_epi8(static_cast<char>(0xE0))),
                                              MaskedEquals(cur, 0xE0, 0x80)));
    if (_mm_movemask_epi8(fault) != 0) return -1;
    return PopCount32(static_cast<uint32_t>(_mm_movemask_epi8(cont)));
}

inline bool AllAscii(const char* q) {
    return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))) == 0;
}

inline bool AllAscii64(const char* q) {
    const auto* v = reinterpret_cast<const __m128i*>(q);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                     _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    return _mm_movemask_epi8(any) == 0;
}

// Continuation bytes among the whole blocks from q; answers where it stopped.
inline const uint8_t* CountContinuationBlocks(const uint8_t* q, const uint8_t* stop, int64_t* count) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    while (stop - q >= kBlock) {
        __m128i counts = zero;  // per byte lane, at most 255 blocks
        for (int k = 0; k < 255 && stop - q >= kBlock; ++k, q += kBlock) {
            counts =
                _mm_sub_epi8(counts, MaskedEquals(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), 0xC0, 0x80));
        }
        sums = _mm_add_epi64(sums, _mm_sad_epu8(counts, zero));
    }
    *count += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    return q;
}
#else
constexpr ptrdiff_t kBlock = 8;

inline int32_t CheckBlock(const char* q) {
    const uint64_t w = Load8(q);
    const uint64_t w1 = Load8(q - 1);
    const uint64_t w2 = Load8(q - 2);
    auto bit = [](uint64_t v, int n) { return (v << n) & kHighBits; };  // bit 7 - n of each byte
    const uint64_t cont = bit(w, 0) & ~bit(w, 1);
    const uint64_t lead1 = bit(w1, 0) & bit(w1, 1);
    const uint64_t wanted = (lead1 & ~(bit(w1, 2) & bit(w1, 3))) | (bit(w2, 0) & bit(w2, 1) & bit(w2, 2) & ~bit(w2, 3));
    const uint64_t lead = bit(w, 0) & bit(w, 1);
    const uint64_t low1to4 = bit(w, 3) | bit(w, 4) | bit(w, 5) | bit(w, 6);
    const uint64_t e0Before = lead1 & bit(w1, 2) & ~bit(w1, 3) & ~(bit(w1, 4) | bit(w1, 5) | bit(w1, 6) | bit(w1, 7));
    const uint64_t fault = (cont ^ wanted) | (lead & ~bit(w, 2) & ~low1to4) | (lead & bit(w, 2) & bit(w, 3)) |
                           (e0Before & cont & ~bit(w, 2));
    if (fault != 0) return -1;
    return static_cast<int32_t>((((cont >> 7) * 0x0101010101010101ull) >> 56));
}

inline bool AllAscii(const char* q) { return (Load8(q) & kHighBits) == 0; }

inline bool AllAscii64(const char* q) {
    uint64_t any = 0;
    for (int i = 0; i < 64; i += 8) any |= Load8(q + i);
    return (any & kHighBits) == 0;
}

inline const uint8_t* CountContinuationBlocks(const uint8_t* q, const uint8_t* stop, int64_t* count) {
    for (; stop - q >= 8; q += 8) {
        const uint64_t w = Load8(reinterpret_cast<const char*>(q));
        *count += static_cast<int64_t>(((((w & ~(w << 1)) & kHighBits) >> 7) * 0x0101010101010101ull) >> 56);
    }
    return q;
}
#endif

// The two bytes before q end a sequence (q starts a character).
inline bool ClosedBefore(const char* q) { return Byte(q - 1) < 0xC0 && (Byte(q - 2) & 0xF0) != 0xE0; }

// Whole blocks from q while they lie before `limit`, hold no more than `room`
// characters and are well-formed; the bytes [q - 2, q) must close well-formed
// sequences. Answers a character position (a sequence left open by the last block
// is given back) and adds the characters passed.
const char* BlockRun(const char* q, const char* limit, int64_t room, int64_t* chars) {
    const char* start = q;
    int64_t passed = 0;
    while (limit - q >= kBlock && room - passed >= kBlock) {
        if (limit - q >= 64 && room - passed >= 64 && ClosedBefore(q) && AllAscii64(q)) {
            q += 64;
            passed += 64;
            continue;
        }
        if (ClosedBefore(q) && AllAscii(q)) {
            q += kBlock;
            passed += kBlock;
            continue;
        }
        const int32_t continuations = CheckBlock(q);
        if (continuations < 0) break;
        q += kBlock;
        passed += kBlock - continuations;
    }
    if (q != start && !ClosedBefore(q)) {
        q = Byte(q - 1) >= 0xC0 ? q - 1 : q - 2;  // back to the open lead, counted but not passed
        --passed;
    }
    *chars += passed;
    return q;
}

// Skips up to n characters from a character position; answers the position and
// how many were skipped. A few characters at a time by the walk; where the last
// of them were well-formed, whole blocks.
const char* SkipChars(const char* p, const char* end, int64_t n, int64_t* skipped = nullptr) {
    int64_t done = 0;
    while (done < n && p < end) {
        const char* mark = p;
        bool wellFormed = true;
        for (int i = 0; i < 16 && done < n && p < end; ++i) {
            const char* next = NextChar(p, end);
            if (WellFormedSequence(p, end) != next) wellFormed = false;
            p = next;
            ++done;
        }
        if (wellFormed && p - mark >= 2) p = BlockRun(p, end, n - done, &done);
    }
    if (skipped != nullptr) *skipped = done;
    return p;
}

// Characters in [p, end) by the walk.
int64_t CountChars(const char* p, const char* end) {
    int64_t count = 0;
    SkipChars(p, end, INT64_MAX, &count);
    return count;
}

// Characters in [p, end) when every sequence there is well-formed: the bytes that
// are not continuation bytes.
int64_t CountWellFormedChars(const char* p, const char* end) {
    int64_t continuations = 0;
    const auto* stop = reinterpret_cast<const uint8_t*>(end);
    const uint8_t* q = CountContinuationBlocks(reinterpret_cast<const uint8_t*>(p), stop, &continuations);
    for (; q < stop; ++q) continuations += (*q & 0xC0u) == 0x80u;
    return (end - p) - continuations;
}

// The first sequence starting before `limit` that is not well-formed (so decoding
// and encoding it again would change its bytes), or the end of the last sequence
// checked (>= limit) when there is none. Sequences may reach past limit up to the
// text's end. p is a character position.
const char* WellFormedEnd(const char* p, const char* limit, const char* end) {
    while (p < limit) {
        const char* stop = std::min(limit, p + 16);
        const char* mark = p;
        while (p < stop) {
            const char* next = WellFormedSequence(p, end);
            if (next == nullptr) return p;
            p = next;
        }
        if (p - mark >= 2) {
            int64_t unused = 0;
            p = BlockRun(p, limit, INT64_MAX, &unused);
        }
    }
    return p;
}

inline bool IsWellFormed(Text t) { return WellFormedEnd(t.begin, t.end, t.end) >= t.end; }

// Writes [p, limit) re-encoded (each character decoded and encoded again) at out;
// answers the new write position. Well-formed runs are copied as they are.
char* Reencode(char* out, const char* p, const char* limit, const char* end) {
    while (p < limit) {
        const char* bad = WellFormedEnd(p, limit, end);
        const char* stop = std::min(bad, limit);
        std::memcpy(out, p, static_cast<size_t>(stop - p));
        out += stop - p;
        p = stop;
        if (p >= limit) break;
        const char* next = NextChar(p, end);
        const uint32_t code = UTF8_Decode(&p);
        p = next;
        UTF8_Encode(&out, code);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Searching

// The first occurrence of the needle's bytes in [p, end), or null: candidates by
// memchr of the first byte, each checked with memcmp; once the checks cost more
// than the bytes passed (a text of near-matches), glibc's memmem, which is linear,
// takes the rest.
const char* FindBytes(const char* p, const char* end, const char* needle, size_t m) {
    if (m == 0 || static_cast<size_t>(end - p) < m) return nullptr;
    const char* const start = p;
    const char* const last = end - m;  // the last place a match can start
    size_t checked = 0;
    while (p <= last) {
        p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<size_t>(last - p) + 1));
        if (p == nullptr) return nullptr;
        if (std::memcmp(p + 1, needle + 1, m - 1) == 0) return p;
        checked += m;
        ++p;
        if (checked > static_cast<size_t>(p - start) + 4096) {
            return static_cast<const char*>(memmem(p, static_cast<size_t>(end - p), needle, m));
        }
    }
    return nullptr;
}

// A pattern: its bytes, its characters and whether it is well-formed.
struct Pattern {
    Text text;
    int32_t chars;
    bool wellFormed;
    explicit Pattern(Text t) : text(t), chars(UTF8_Length(t.begin)), wellFormed(IsWellFormed(t)) {}
};

// Finds the pattern at the character positions of a text walk, as comparing the
// next characters by code point at every position would. Where text and pattern
// are well-formed the bytes are searched; a stretch holding another sequence is
// walked and compared character by character.
class Searcher {
public:
    Searcher(Text text, const Pattern& pattern) : text_(text), pattern_(pattern), checked_(text.begin) {}

    // The first match at a character position at or after `from` (a character
    // position), or null; *matchEnd gets the position after the matched characters.
    const char* Find(const char* from, const char** matchEnd) {
        if (!pattern_.wellFormed) return WalkFind(from, text_.end, matchEnd);
        const char* p = from;
        if (checked_ < p) checked_ = p;
        for (;;) {
            const char* q = FindBytes(p, text_.end, pattern_.text.begin, pattern_.text.Size());
            const char* limit = q != nullptr ? q + pattern_.text.Size() : text_.end;
            if (checked_ < limit) {
                const char* bad = WellFormedEnd(checked_, limit, text_.end);
                if (bad < limit) {
                    // Walk through the odd sequence; past it the bytes serve again.
                    // A match before it lies within the pattern's length of it (the
                    // bytes found none wholly before it).
                    wellFormed_ = false;
                    const char* after = NextChar(bad, text_.end);
                    if (const char* found = WalkFind(WalkStart(p, bad), after, matchEnd)) return found;
                    p = after;
                    checked_ = after;
                    continue;
                }
                checked_ = bad;
            }
            if (q != nullptr) *matchEnd = limit;
            return q;
        }
    }

    // True while every sequence checked so far was well-formed: then characters up
    // to the last match can be counted from the bytes.
    bool WellFormedSoFar() const { return wellFormed_; }

private:
    // The first character position from which a match could still reach the odd
    // sequence at `bad`: the characters before it are well-formed, at most three
    // bytes each, and in a well-formed stretch every byte that is not a
    // continuation byte starts a character.
    const char* WalkStart(const char* p, const char* bad) const {
        const int64_t reach = 3 * static_cast<int64_t>(pattern_.chars);
        if (bad - p <= reach) return p;
        const char* start = bad - reach;
        while (start < bad && IsContinuation(Byte(start))) ++start;
        return start;
    }

    bool MatchAt(const char* s) const { return UTF8_CompareN(s, pattern_.text.begin, pattern_.chars) == 0; }

    // Compares at each character position in [from, stop).
    const char* WalkFind(const char* from, const char* stop, const char** matchEnd) const {
        for (const char* s = from; s < stop; s = NextChar(s, text_.end)) {
            if (MatchAt(s)) {
                *matchEnd = SkipChars(s, text_.end, pattern_.chars);
                return s;
            }
        }
        return nullptr;
    }

    Text text_;
    const Pattern& pattern_;
    const char* checked_;  // every sequence before it (from the search start) was checked
    bool wellFormed_ = true;
};

// ---------------------------------------------------------------------------
// Results

// A new uncleared block for a text of `bytes` plus terminator.
inline char* NewTextBlock(int64_t bytes) { return static_cast<char*>(MEM_ALLOC(static_cast<size_t>(bytes) + 1)); }

// Ends the text at `end` inside the block and hands it to the result. A re-encoded
// zero code point ends the text early, so the length is measured.
void AdoptText(ScriptValue& result, char* block, char* end) {
    *end = '\0';
    ScriptValue_AdoptString(&result, block, static_cast<int32_t>(std::strlen(block)));
}

void SetBytes(ScriptValue& result, const char* p, const char* end) {
    char* block = NewTextBlock(end - p);
    std::memcpy(block, p, static_cast<size_t>(end - p));
    AdoptText(result, block, block + (end - p));
}

inline void SetEmpty(ScriptValue& result) { ScriptValue_SetString(&result, ""); }

// A result of `bytes` that a string cannot hold: a non-fatal error naming the
// builtin, and the empty string.
bool SizeRefused(ScriptValue& result, int64_t bytes) {
    if (!String_RefuseLength(bytes, nullptr)) return false;
    SetEmpty(result);
    return true;
}

// A text argument; no text (an object) reads as the empty text.
inline Text TextArg(const ScriptValue* args, int32_t i) { return TextOf(ZQGS(args, i)); }

// The position a character index (from 1, below 1 meaning 1) names, and whether a
// character starts there.
inline const char* CharAt(Text t, int32_t index) {
    const int64_t skip = index < 1 ? 0 : static_cast<int64_t>(index) - 1;
    return SkipChars(t.begin, t.end, skip);
}

#define NEED_ARGS(n)            \
    do {                        \
        if (argc < (n)) return; \
    } while (0)

using Args = ScriptValue*;

void F_Chr(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    const int32_t code = ZQGI32(args, 0);
    char bytes[4] = {};
    if (code < 128) {
        bytes[0] = static_cast<char>(code & 0x7F);
    } else if (code < 2048) {
        bytes[0] = static_cast<char>(0xC0 | ((code >> 6) & 0x1F));
        bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        // The low 16 bits, always in the three-byte form.
        bytes[0] = static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
        bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    }
    ScriptValue_SetString(&result, bytes);
}

void F_AnsiChar(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    const char bytes[2] = {static_cast<char>(ZQGI32(args, 0) & 0xFF), 0};
    ScriptValue_SetString(&result, bytes);
}

void F_Ord(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    const char* text = ZQGS(args, 0);
    ScriptValue_SetReal(&result, text != nullptr && *text != '\0' ? UTF8_Decode(&text) : 0);
}

void F_StringLength(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    const Text t = TextArg(args, 0);
    ScriptValue_SetReal(&result, static_cast<double>(CountChars(t.begin, t.end)));
}

void F_StringByteLength(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    ScriptValue_SetReal(&result, static_cast<double>(TextArg(args, 0).Size()));
}

void F_StringPos(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    const Text sub = TextArg(args, 0);
    const Text str = TextArg(args, 1);
    ScriptValue_SetReal(&result, 0.0);
    if (sub.Empty() || str.Empty()) return;
    const Pattern pattern(sub);
    Searcher searcher(str, pattern);
    const char* matchEnd = nullptr;
    const char* q = searcher.Find(str.begin, &matchEnd);
    if (q == nullptr) return;
    const int64_t before = searcher.WellFormedSoFar() && pattern.wellFormed ? CountWellFormedChars(str.begin, q)
                                                                            : CountChars(str.begin, q);
    result.real = static_cast<double>(before + 1);
}

// Occurrences may overlap: the next search starts at the character after the
// start of the last one. An empty pattern is found at every byte.
void F_StringCount(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    const Text sub = TextArg(args, 0);
    const Text str = TextArg(args, 1);
    if (sub.Empty()) {
        ScriptValue_SetReal(&result, static_cast<double>(str.Size()));
        return;
    }
    const Pattern pattern(sub);
    Searcher searcher(str, pattern);
    int64_t count = 0;
    const char* matchEnd = nullptr;
    for (const char* p = str.begin; p < str.end;) {
        const char* q = searcher.Find(p, &matchEnd);
        if (q == nullptr) break;
        ++count;
        p = NextChar(q, str.end);
    }
    ScriptValue_SetReal(&result, static_cast<double>(count));
}

void F_StringCharAt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    const Text t = TextArg(args, 0);
    const char* p = CharAt(t, ZQGI32(args, 1));
    if (p >= t.end) {
        SetEmpty(result);
        return;
    }
    SetBytes(result, p, NextChar(p, t.end));
}

void F_StringOrdAt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    const Text t = TextArg(args, 0);
    const char* p = CharAt(t, ZQGI32(args, 1));
    ScriptValue_SetReal(&result, p >= t.end ? -1.0 : static_cast<double>(UTF8_Decode(&p)));
}

void F_StringByteAt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    const Text t = TextArg(args, 0);
    const int32_t index = ZQGI32(args, 1);
    if (t.Empty()) {
        ScriptValue_SetReal(&result, 0.0);  // no byte to read
        return;
    }
    const size_t at = index < 1 ? 0 : std::min(static_cast<size_t>(index), t.Size()) - 1;
    ScriptValue_SetReal(&result, static_cast<int8_t>(Byte(t.begin + at)));
}

void F_StringSetByteAt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(3);
    const Text t = TextArg(args, 0);
    const int32_t index = ZQGI32(args, 1);
    const int32_t byte = ZQGI32(args, 2);
    char* block = NewTextBlock(static_cast<int64_t>(t.Size()));
    std::memcpy(block, t.begin, t.Size());
    if (index < 1 || static_cast<size_t>(index) > t.Size()) {
        ReportRuntimeError("string_set_byte_at : index beyond end of string", false);
    } else {
        block[index - 1] = static_cast<char>(byte & 0xFF);
    }
    AdoptText(result, block, block + t.Size());
}

void F_StringCopy(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(3);
    const Text t = TextArg(args, 0);
    const int32_t index = ZQGI32(args, 1);
    const int32_t count = ZQGI32(args, 2);
    if (count <= 0) {
        SetEmpty(result);
        return;
    }
    const char* start = CharAt(t, index);
    SetBytes(result, start, SkipChars(start, t.end, count));
}

void F_StringDelete(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(3);
    const Text t = TextArg(args, 0);
    const int64_t index = ZQGI32(args, 1);
    const int64_t count = ZQGI32(args, 2);
    const int64_t b = index - 1;
    const char* from = nullptr;
    const char* to = nullptr;
    if (b >= 0 && count > 0) {
        int64_t skipped = 0;
        from = SkipChars(t.begin, t.end, b, &skipped);
        if (skipped < b || from >= t.end) from = nullptr;  // index beyond the text
        if (from != nullptr) to = SkipChars(from, t.end, count);
    }
    if (from == nullptr) {
        SetBytes(result, t.begin, t.end);
        return;
    }
    // The characters after the deleted ones are re-encoded; a cut sequence at the
    // end may grow by two bytes.
    char* block = NewTextBlock(static_cast<int64_t>(t.Size()) + 2);
    const size_t head = static_cast<size_t>(from - t.begin);
    std::memcpy(block, t.begin, head);
    AdoptText(result, block, Reencode(block + head, to, t.end, t.end));
}

void F_StringInsert(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(3);
    const Text sub = TextArg(args, 0);
    const Text t = TextArg(args, 1);
    const char* at = CharAt(t, ZQGI32(args, 2));
    const int64_t bound = static_cast<int64_t>(sub.Size()) + static_cast<int64_t>(t.Size()) + 2;
    if (SizeRefused(result, bound - 2)) return;
    char* block = NewTextBlock(bound);
    char* out = Reencode(block, t.begin, at, t.end);
    std::memcpy(out, sub.begin, sub.Size());
    out += sub.Size();
    AdoptText(result, block, Reencode(out, at, t.end, t.end));
}

// string_replace (all = false) and string_replace_all: matches found left to
// right, the search going on after each replaced occurrence.
void Replace(ScriptValue& result, int32_t argc, Args args, bool all) {
    NEED_ARGS(3);
    const char* source = ZQGS(args, 0);
    if (source == nullptr) {
        SetEmpty(result);
        return;
    }
    const Text str = TextOf(source);
    const Text sub = TextArg(args, 1);
    const Text with = TextArg(args, 2);
    if (sub.Empty() || str.Empty()) {
        SetBytes(result, str.begin, str.end);
        return;
    }
    const Pattern pattern(sub);
    // First pass: the matches and the result's size, in 64 bits.
    Searcher searcher(str, pattern);
    int64_t size = 0;
    int64_t matches = 0;
    const char* p = str.begin;
    const char* matchEnd = nullptr;
    while (const char* q = searcher.Find(p, &matchEnd)) {
        size += (q - p) + static_cast<int64_t>(with.Size());
        ++matches;
        p = matchEnd;
        if (!all || p >= str.end) break;
    }
    size += str.end - p;
    if (matches == 0) {
        SetBytes(result, str.begin, str.end);
        return;
    }
    if (SizeRefused(result, size)) return;
    // Second pass: the copy. A text found well-formed throughout is searched again
    // without checking it.
    Searcher again = searcher.WellFormedSoFar() ? searcher : Searcher(str, pattern);
    char* block = NewTextBlock(size);
    char* out = block;
    p = str.begin;
    for (int64_t i = 0; i < matches; ++i) {
        const char* q = again.Find(p, &matchEnd);
        std::memcpy(out, p, static_cast<size_t>(q - p));
        out += q - p;
        std::memcpy(out, with.begin, with.Size());
        out += with.Size();
        p = matchEnd;
    }
    std::memcpy(out, p, static_cast<size_t>(str.end - p));
    out += str.end - p;
    AdoptText(result, block, out);
}

void F_StringReplace(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    Replace(result, argc, args, false);
}

void F_StringReplaceAll(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    Replace(result, argc, args, true);
}

// The case rules of the user's locale, as a locale object (the process locale is
// never switched: other threads run). A locale whose character set is not UTF-8
// (the plain "C" locale) knows only ASCII cases, so C.UTF-8 stands in for it.
locale_t CaseLocale() {
    static locale_t locale = [] {
        locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (user != nullptr && std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0) return user;
        if (locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
            if (user != nullptr) freelocale(user);
            return utf8;
        }
        return user != nullptr ? user : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return locale;
}

inline uint32_t EncodedLength(uint32_t code) { return code < 0x80 ? 1 : (code < 0x800 ? 2 : 3); }

template <bool kUpper>
void F_ChangeCase(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    const Text t = TextArg(args, 0);
    const locale_t locale = CaseLocale();
    auto convert = [locale](uint32_t c) -> uint32_t {
        if (locale == nullptr) return c;
        const auto w = static_cast<wint_t>(c);
        if (kUpper) return iswlower_l(w, locale) ? static_cast<uint32_t>(towupper_l(w, locale)) & 0xFFFFu : c;
        return iswupper_l(w, locale) ? static_cast<uint32_t>(towlower_l(w, locale)) & 0xFFFFu : c;
    };
    // First pass: the size of the converted text.
    int64_t size = 0;
    for (const char* p = t.begin; p < t.end;) size += EncodedLength(convert(UTF8_Decode(&p)));
    char* block = NewTextBlock(size);
    char* out = block;
    for (const char* p = t.begin; p < t.end;) UTF8_Encode(&out, convert(UTF8_Decode(&p)));
    AdoptText(result, block, out);
}

void F_StringRepeat(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    const Text t = TextArg(args, 0);
    const int32_t count = ZQGI32(args, 1);
    if (count <= 0 || t.Empty()) {
        SetEmpty(result);
        return;
    }
    const int64_t size = static_cast<int64_t>(t.Size()) * count;
    if (SizeRefused(result, size)) return;
    char* block = NewTextBlock(size);
    for (int32_t i = 0; i < count; ++i) std::memcpy(block + t.Size() * static_cast<size_t>(i), t.begin, t.Size());
    AdoptText(result, block, block + size);
}

enum Keep : uint32_t { KEEP_LETTERS = 1, KEEP_DIGITS = 2 };

template <uint32_t kKeep>
void F_Filter(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    const Text t = TextArg(args, 0);
    char* block = NewTextBlock(static_cast<int64_t>(t.Size()));
    char* out = block;
    for (const char* p = t.begin; p < t.end;) {
        const uint32_t c = UTF8_Decode(&p);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (((kKeep & KEEP_LETTERS) != 0 && letter) || ((kKeep & KEEP_DIGITS) != 0 && digit))
            *out++ = static_cast<char>(c);
    }
    AdoptText(result, block, out);
}

// string_format(value, total, decimals): a string is returned as it is; a number
// is printed right-aligned in total + decimals places with decimals digits after
// the point. The result is cut at 255 bytes; widths and precisions are kept within
// that (a negative number of decimals prints none).
void F_StringFormat(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(3);
    if (args[0].Kind() == KIND_STRING) {
        ScriptValue_Copy(&result, &args[0]);
        return;
    }
    const double v = ZQGR(args, 0);
    const int64_t total = ZQGI32(args, 1);
    const int64_t decimals = std::clamp<int64_t>(ZQGI32(args, 2), 0, 255);
    const int64_t width = std::clamp<int64_t>(total + decimals, -255, 255);
    char text[256];
    std::snprintf(text, sizeof text, "%*.*f", static_cast<int>(width), static_cast<int>(decimals), v);
    ScriptValue_SetString(&result, text);
}

#undef NEED_ARGS

}  // namespace

const BuiltinFunctionDef kStringFunctions[] = {
    {"chr", F_Chr, 1},
    {"ansi_char", F_AnsiChar, 1},
    {"ord", F_Ord, 1},
    {"string_length", F_StringLength, 1},
    {"string_byte_length", F_StringByteLength, 1},
    {"string_pos", F_StringPos, 2},
    {"string_count", F_StringCount, 2},
    {"string_char_at", F_StringCharAt, 2},
    {"string_ord_at", F_StringOrdAt, 2},
    {"string_byte_at", F_StringByteAt, 2},
    {"string_set_byte_at", F_StringSetByteAt, 3},
    {"string_copy", F_StringCopy, 3},
    {"string_delete", F_StringDelete, 3},
    {"string_insert", F_StringInsert, 3},
    {"string_replace", F_StringReplace, 3},
    {"string_replace_all", F_StringReplaceAll, 3},
    {"string_lower", F_ChangeCase<false>, 1},
    {"string_upper", F_ChangeCase<true>, 1},
    {"string_repeat", F_StringRepeat, 2},
    {"string_letters", F_Filter<KEEP_LETTERS>, 1},
    {"string_digits", F_Filter<KEEP_DIGITS>, 1},
    {"string_lettersdigits", F_Filter<KEEP_LETTERS | KEEP_DIGITS>, 1},
    {"string_format", F_StringFormat, 3},
};
const int32_t kStringFunctionCount = static_cast<int32_t>(sizeof kStringFunctions / sizeof kStringFunctions[0]);
