#include "input/string_builtins.h"

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/value/builtin_args.h"
#include "core/memory_manager.h"
#include "core/code/runtime_error.h"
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

constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t Load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The next character: the lead byte gives the length (below 0x80 one byte, else
// bit 0x20 set three, clear two); a sequence cut by the end stops there.
inline const char* NextChar(const char* p, const char* end) {
    const uint8_t lead = Byte(p);
    const ptrdiff_t length = lead < 0x80 ? 1 : ((lead & 0x20) != 0 ? 3 : 2);
    return p + std::min(length, end - p);
}

inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Eight bytes at a time. Bit 7 of each byte of a flag word marks that byte; a
// well-formed stretch is one where the continuation bytes (10xxxxxx) are exactly
// the one byte after each two-byte lead (C2-DF) and the two after each three-byte
// lead (E0-EF), with no C0, C1 or F0-FF byte and no E0 followed by 80-9F (a code
// point below 0x800 in three bytes). There the walk's characters start exactly at
// the bytes that are not continuation bytes.
struct WordScan {
    uint64_t expected = 0;  // continuation bytes the next word must start with
    uint64_t afterE0 = 0;   // its first byte follows an E0

    // Checks the next word; on success answers its continuation flags through
    // *continuations and carries what the word leaves open. A failed word leaves
    // the carry as it was.
    bool Next(uint64_t w, uint64_t* continuations) {
        const uint64_t b7 = w & kHighBits;
        const uint64_t b6 = (w << 1) & kHighBits;
        const uint64_t b5 = (w << 2) & kHighBits;
        const uint64_t b4 = (w << 3) & kHighBits;
        const uint64_t b1to3 = ((w << 4) | (w << 5) | (w << 6)) & kHighBits;
        const uint64_t b0to3 = b1to3 | ((w << 7) & kHighBits);
        const uint64_t cont = b7 & ~b6;
        const uint64_t lead = b7 & b6;
        const uint64_t lead2 = lead & ~b5;
        const uint64_t lead3 = lead & b5 & ~b4;
        const uint64_t e0 = lead3 & ~b0to3;
        const uint64_t bad = (lead & b5 & b4)            // F0-FF
                             | (lead2 & ~b4 & ~b1to3)    // C0, C1
                             | (((e0 << 8) | afterE0) & cont & ~b5);
        const uint64_t wanted = (lead2 << 8) | (lead3 << 8) | (lead3 << 16) | expected;
        if (((wanted ^ cont) | bad) != 0) return false;
        expected = (lead2 >> 56) | (lead3 >> 56) | (lead3 >> 48);
        afterE0 = e0 >> 56;
        *continuations = cont;
        return true;
    }
    // A sequence is open across the word boundary.
    bool Open() const { return expected != 0; }
};

inline int64_t CountFlags(uint64_t flags) { return static_cast<int64_t>(((flags >> 7) * 0x0101010101010101ull) >> 56); }

// Back from inside a sequence (a well-formed one, open at p) to its lead byte.
inline const char* BackToLead(const char* p) {
    do {
        --p;
    } while (IsContinuation(Byte(p)));
    return p;
}

// Skips up to n characters from a character position; answers the position and
// how many were skipped. Well-formed stretches go a word at a time; elsewhere, and
// near the end, the walk goes character by character.
const char* SkipChars(const char* p, const char* end, int64_t n, int64_t* skipped = nullptr) {
    int64_t done = 0;
    while (done < n && p < end) {
        WordScan scan;
        uint64_t cont = 0;
        while (end - p >= 8 && n - done >= 8) {
            if (!scan.Open() && end - p >= 32 && n - done >= 32 &&
                ((Load8(p) | Load8(p + 8) | Load8(p + 16) | Load8(p + 24)) & kHighBits) == 0) {
                p += 32;
                done += 32;
                continue;
            }
            const uint64_t w = Load8(p);
            if (!scan.Open() && (w & kHighBits) == 0) {
                p += 8;
                done += 8;
                continue;
            }
            if (!scan.Next(w, &cont)) break;
            p += 8;
            done += 8 - CountFlags(cont);
        }
        if (scan.Open()) {
            p = BackToLead(p);  // that character was counted but not passed
            --done;
        }
        // Character by character through an odd word or the last few characters.
        for (int i = 0; i < 16 && done < n && p < end; ++i) {
            p = NextChar(p, end);
            ++done;
        }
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
    const auto* q = reinterpret_cast<const uint8_t*>(p);
    const auto* stop = reinterpret_cast<const uint8_t*>(end);
    // Blocks small enough for a 32-bit count, in a loop the compiler vectorises.
    while (q < stop) {
        const size_t block = std::min<size_t>(static_cast<size_t>(stop - q), size_t{1} << 20);
        uint32_t count = 0;
        for (size_t i = 0; i < block; ++i) count += (q[i] & 0xC0u) == 0x80u;
        continuations += count;
        q += block;
    }
    return (end - p) - continuations;
}

// The first sequence starting before `limit` that is not in the form the encoder
// writes (so decoding and encoding it again would change its bytes), or the end of
// the last sequence checked (>= limit) when there is none. Sequences may reach
// past limit up to the text's end. p is a character position.
const char* WellFormedEnd(const char* p, const char* limit, const char* end) {
    while (p < limit) {
        WordScan scan;
        uint64_t cont = 0;
        while (limit - p >= 8) {
            if (!scan.Open() && limit - p >= 32 &&
                ((Load8(p) | Load8(p + 8) | Load8(p + 16) | Load8(p + 24)) & kHighBits) == 0) {
                p += 32;
                continue;
            }
            const uint64_t w = Load8(p);
            if (!scan.Open() && (w & kHighBits) == 0) {
                p += 8;
                continue;
            }
            if (!scan.Next(w, &cont)) break;
            p += 8;
        }
        if (scan.Open()) p = BackToLead(p);
        // Byte by byte through an odd word (its fault is within it) or the tail.
        const char* stop = std::min(limit, p + 16);
        while (p < stop) {
            const uint8_t lead = Byte(p);
            if (lead < 0x80) {
                ++p;
            } else if (lead >= 0xC2 && lead <= 0xDF) {
                if (end - p < 2 || !IsContinuation(Byte(p + 1))) return p;
                p += 2;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                if (end - p < 3 || !IsContinuation(Byte(p + 1)) || !IsContinuation(Byte(p + 2))) return p;
                if (lead == 0xE0 && Byte(p + 1) < 0xA0) return p;  // a code point below 0x800 in three bytes
                p += 3;
            } else {
                return p;  // a continuation byte as lead, an over-long two-byte lead, 0xF0 and above
            }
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
    if (bytes <= STRING_MAX_LENGTH) return false;
    char message[160];
    std::snprintf(message, sizeof message, "%s : the result would be too long (%lld bytes)",
                  Builtin_CurrentNameForMessage(), static_cast<long long>(bytes));
    ReportRuntimeError(message, false);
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

#define NEED_ARGS(n)          \
    do {                      \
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
    const int64_t before =
        searcher.WellFormedSoFar() && pattern.wellFormed ? CountWellFormedChars(str.begin, q) : CountChars(str.begin, q);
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
        if (((kKeep & KEEP_LETTERS) != 0 && letter) || ((kKeep & KEEP_DIGITS) != 0 && digit)) *out++ = static_cast<char>(c);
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
