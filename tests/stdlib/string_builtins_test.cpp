/*
 * Checks the string builtins first with tables of edge cases, then with random inputs set against
 * expected results worked out in the test. One random test compares them with operations on UTF-16
 * units, whose texts Encode turns into bytes; the other feeds arbitrary bytes and walks them with
 * the runtime's own UTF8 functions. Positions are one-based and count characters, except in the
 * byte functions. The random engines have constant seeds, so a reported case number leads back to
 * the same input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/value/value_string.h"
#include "support/builtin_call.h"

namespace string_builtins_test {

// A text in the runtime's encoding, built independently of the runtime's encoder.
std::string Encode(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        // Code units below 0x80 take one byte, those below 0x800 two, the rest three. For example
        // 0xE9 becomes C3 A9 and 0x4E2D becomes E4 B8 AD.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Surrogates also come here and are encoded one by one, not joined into a pair. One
            // char16_t therefore gives one encoded character, which lets the UTF-16 reference
            // below compare lengths and positions directly.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// The edge table

TEST(StringBuiltins, EdgeCases) {
    const std::string mixed = Encode(u"\u00e9\u4e2d");  // one two-byte, one three-byte character
    EXPECT_EQ(Call("string_length", {S(mixed)}).Real(), 2.0);
    EXPECT_EQ(Call("string_byte_length", {S(mixed)}).Real(), 5.0);
    // Index 0 reads the first character, whereas an index past the end gives empty text.
    EXPECT_EQ(Call("string_char_at", {S("abc"), R(0)}).Text(), "a");
    EXPECT_EQ(Call("string_char_at", {S("abc"), R(4)}).Text(), "");
    EXPECT_EQ(Call("string_char_at", {S(mixed), R(2)}).Text(), Encode(u"\u4e2d"));
    // Past the end there is no character code to give, so -1 is returned; an empty text behaves
    // the same for its first position.
    EXPECT_EQ(Call("string_ord_at", {S("abc"), R(9)}).Real(), -1.0);
    EXPECT_EQ(Call("string_ord_at", {S(""), R(1)}).Real(), -1.0);
    EXPECT_EQ(Call("string_ord_at", {S(mixed), R(2)}).Real(), 0x4e2d);
    // The byte is read as signed: 0xC3 is 195, and 195 - 256 = -61.
    EXPECT_EQ(Call("string_byte_at", {S("\xC3\xA9"), R(1)}).Real(), -61.0);
    // The index is clamped to the text instead of being refused: 0 reads the first byte and 99 the
    // last.
    EXPECT_EQ(Call("string_byte_at", {S("abc"), R(0)}).Real(), 'a');
    EXPECT_EQ(Call("string_byte_at", {S("abc"), R(99)}).Real(), 'c');
    EXPECT_EQ(Call("string_copy", {S("hello"), R(2), R(3)}).Text(), "ell");
    // An index below 1 counts as 1 and does not shorten the count, so two characters are still
    // copied.
    EXPECT_EQ(Call("string_copy", {S("hello"), R(0), R(2)}).Text(), "he");
    EXPECT_EQ(Call("string_copy", {S("hello"), R(9), R(2)}).Text(), "");
    EXPECT_EQ(Call("string_copy", {S("hello"), R(2), R(99)}).Text(), "ello");
    EXPECT_EQ(Call("string_copy", {S("hello"), R(2), R(0)}).Text(), "");
    // Deletion does not clamp its start as copying does: index 7 in a six-character text changes
    // nothing. Zero and negative counts change nothing either, while a count that is too large
    // stops at the end.
    EXPECT_EQ(Call("string_delete", {S("abcdef"), R(3), R(2)}).Text(), "abef");
    EXPECT_EQ(Call("string_delete", {S("abcdef"), R(3), R(0)}).Text(), "abcdef");
    EXPECT_EQ(Call("string_delete", {S("abcdef"), R(3), R(-2)}).Text(), "abcdef");
    EXPECT_EQ(Call("string_delete", {S("abcdef"), R(7), R(1)}).Text(), "abcdef");
    EXPECT_EQ(Call("string_delete", {S("abcdef"), R(5), R(99)}).Text(), "abcd");
    // The position is clamped at both ends, so the text to insert is not lost: 99 appends it and
    // -5 puts it in front.
    EXPECT_EQ(Call("string_insert", {S("XY"), S("abc"), R(1)}).Text(), "XYabc");
    EXPECT_EQ(Call("string_insert", {S("XY"), S("abc"), R(99)}).Text(), "abcXY");
    EXPECT_EQ(Call("string_insert", {S("XY"), S("abc"), R(-5)}).Text(), "XYabc");
    // 0 stands for not found, and an empty pattern counts as not found too.
    EXPECT_EQ(Call("string_pos", {S(""), S("abc")}).Real(), 0.0);
    EXPECT_EQ(Call("string_pos", {S("b"), S("abcb")}).Real(), 2.0);
    EXPECT_EQ(Call("string_pos", {S("b"), S("")}).Real(), 0.0);
    EXPECT_EQ(Call("string_pos", {S("z"), S("abc")}).Real(), 0.0);
    // Counting allows overlaps: "aa" starts at positions 1, 2 and 3 of "aaaa". Replacing does not,
    // so the same pair gives two replacements, "bb".
    EXPECT_EQ(Call("string_count", {S("aa"), S("aaaa")}).Real(), 3.0);
    EXPECT_EQ(Call("string_count", {S(""), S("abc")}).Real(), 3.0);  // an empty pattern is found at every byte
    EXPECT_EQ(Call("string_replace_all", {S("aaaa"), S("aa"), S("b")}).Text(), "bb");
    EXPECT_EQ(Call("string_replace", {S("abc"), S("x"), S("y")}).Text(), "abc");
    EXPECT_EQ(Call("string_replace", {S("abab"), S("b"), S("XX")}).Text(), "aXXab");
    EXPECT_EQ(Call("string_replace_all", {S("abab"), S("b"), S("")}).Text(), "aa");
    // An empty pattern leaves the text alone here, although string_count finds it at every byte.
    EXPECT_EQ(Call("string_replace_all", {S("abc"), S(""), S("y")}).Text(), "abc");
    // A zero character ends a text, so the result is empty.
    EXPECT_EQ(Call("chr", {R(0)}).Text(), "");
    EXPECT_EQ(Call("chr", {R(233)}).Text(), "\xC3\xA9");
    // A negative code gives a single byte with the low seven bits set, 0x7F.
    EXPECT_EQ(Call("chr", {R(-1)}).Text(), "\x7F");
    EXPECT_EQ(Call("chr", {R(0x4e2d)}).Text(), Encode(u"\u4e2d"));
    // 0x0041 spread over three bytes is E0 81 81, an over-long form of "A": the large argument
    // settles the length and the bits above 16 are dropped.
    EXPECT_EQ(Call("chr", {R(0x10041)}).Text(), "\xE0\x81\x81");  // the low 16 bits in three bytes
    EXPECT_EQ(Call("ord", {S("\xC3\xA9")}).Real(), 233.0);
    EXPECT_EQ(Call("ord", {S("")}).Real(), 0.0);
    // The low byte is stored raw, not encoded: 0x1E9 leaves E9. For 256 the low byte is zero,
    // which ends the text at once.
    EXPECT_EQ(Call("ansi_char", {R(0x1E9)}).Text(), "\xE9");
    EXPECT_EQ(Call("ansi_char", {R(256)}).Text(), "");
    EXPECT_EQ(Call("string_repeat", {S("ab"), R(0)}).Text(), "");
    EXPECT_EQ(Call("string_repeat", {S("ab"), R(3)}).Text(), "ababab");
    // The field is as wide as the two numbers together: 3 + 2 = 5, so the four characters of 3.14
    // get one blank in front. With 4 + 0 the number 42 gets two.
    EXPECT_EQ(Call("string_format", {R(3.14159), R(3), R(2)}).Text(), " 3.14");
    EXPECT_EQ(Call("string_format", {R(42), R(4), R(0)}).Text(), "  42");
    EXPECT_EQ(Call("string_format", {S("text"), R(4), R(0)}).Text(), "text");
    EXPECT_EQ(Call("string_format", {R(1), R(100000), R(2)}).Text().size(), 255u);  // cut at 255 bytes
    // The filters keep ASCII letters and digits; both bytes of the accented letter are dropped.
    EXPECT_EQ(Call("string_letters", {S("a1-B2\xC3\xA9z")}).Text(), "aBz");
    EXPECT_EQ(Call("string_digits", {S("a1-B2\xC3\xA9z")}).Text(), "12");
    EXPECT_EQ(Call("string_lettersdigits", {S("a1-B2\xC3\xA9z")}).Text(), "a1B2z");
}

TEST(StringBuiltins, SetByteAtReplacesOneByteOrReports) {
    // Positions are one-based, and just the low byte of the value is stored: 0x158 leaves 0x58,
    // which is X.
    EXPECT_EQ(Call("string_set_byte_at", {S("abc"), R(2), R(0x158)}).Text(), "aXc");
    // Valid positions in "abc" are 1 to 3. Unlike string_byte_at, which clamps, writing outside
    // them reports an error and returns the text unchanged.
    for (double index : {0.0, 4.0, -1.0}) {
        Call c("string_set_byte_at", {S("abc"), R(index), R('X')});
        EXPECT_EQ(c.Text(), "abc");
        EXPECT_NE(c.error.find("string_set_byte_at : index beyond end of string"), std::string::npos) << c.error;
    }
}

// A value without text has to behave like an empty one in every position tried here, as the
// searched text and as the pattern, instead of reaching the byte loops as a null text.
TEST(StringBuiltins, ObjectArgumentsReadAsNoText) {
    ScriptValue object = ScriptValue::Undefined();
    object.kind = KIND_OBJECT;  // no text, no error from the accessor
    EXPECT_EQ(Call("string_length", {object}).Real(), 0.0);
    EXPECT_EQ(Call("string_copy", {object, R(1), R(3)}).Text(), "");
    EXPECT_EQ(Call("string_replace_all", {object, S("a"), S("b")}).Text(), "");
    EXPECT_EQ(Call("string_pos", {object, S("abc")}).Real(), 0.0);
    EXPECT_EQ(Call("string_byte_at", {object, R(1)}).Real(), 0.0);
    EXPECT_EQ(Call("ord", {object}).Real(), 0.0);
}

TEST(StringBuiltins, CaseFollowsTheLocaleRulesOfWideCharacters) {
    // The two non-ASCII letters take two bytes in both cases (C3 A9 and C3 89, CF 83 and CE A3),
    // so they have to be decoded before they are mapped. Blanks and digits stay as they are.
    EXPECT_EQ(Call("string_upper", {S("abc \xC3\xA9\xCF\x83 1")}).Text(), "ABC \xC3\x89\xCE\xA3 1");
    EXPECT_EQ(Call("string_lower", {S("ABC \xC3\x89\xCE\xA3 1")}).Text(), "abc \xC3\xA9\xCF\x83 1");
    EXPECT_EQ(Call("string_lower", {S("")}).Text(), "");
}

// Characters of several encoded lengths: occurrences that start with one must be
// found (and counted) where they are, not one byte further on.
TEST(StringBuiltins, CountStepsByCharacters) {
    EXPECT_EQ(Call("string_count", {S("\xC3\xA9"), S("\xC3\xA9\xC3\xA9")}).Real(), 2.0);
    const std::string zz = Encode(u"\u4e2d\u4e2d\u4e2d");
    // Overlapping occurrences start at characters 1 and 2, three bytes apart.
    EXPECT_EQ(Call("string_count", {S(Encode(u"\u4e2d\u4e2d")), S(zz)}).Real(), 2.0);
    // The match begins at byte offset 3, after one byte and two bytes, but it is the third
    // character.
    EXPECT_EQ(Call("string_pos", {S(Encode(u"\u4e2d")), S(Encode(u"a\u00e9\u4e2d"))}).Real(), 3.0);
}

// Results a string cannot hold are refused with a non-fatal error and the empty
// string, the size computed in 64 bits.
TEST(StringBuiltins, OversizedResultsAreRefused) {
    {
        // 8 * 2147483647 is 17179869176 bytes, which cut to 32 signed bits would be -8 and would
        // pass a plain upper-limit check.
        Call c("string_repeat", {S("abcdefgh"), R(2147483647)});
        EXPECT_EQ(c.Text(), "");
        EXPECT_NE(c.error.find("string_repeat : the result would be too long"), std::string::npos) << c.error;
    }
    {
        Call c("string_repeat", {S("ab"), R(0x20000000)});  // exactly 1 GiB: one byte over
        EXPECT_EQ(c.Text(), "");
        EXPECT_FALSE(c.error.empty());
    }
    // 2^15 bytes replaced by 2^16 bytes each 2^15 times: 2^31 bytes.
    std::string wide(1 << 16, 'w');
    std::string text(1 << 15, 'a');
    {
        // 2^31 is one more than the largest signed 32-bit number, so a total kept in an int would
        // turn negative.
        Call c("string_replace_all", {S(text), S("a"), S(wide)});
        EXPECT_EQ(c.Text(), "");
        EXPECT_NE(c.error.find("string_replace_all : the result would be too long"), std::string::npos) << c.error;
    }
}

// ---------------------------------------------------------------------------
// Differential tests

// The reference over UTF-16 code units.
struct Reference {
    static int Pos(const std::u16string& sub, const std::u16string& str) {
        // find reports an empty pattern at offset 0, which would become position 1; the builtin
        // answers 0, so empty input is handled first.
        if (sub.empty() || str.empty()) return 0;
        const size_t at = str.find(sub);
        return at == std::u16string::npos ? 0 : static_cast<int>(at) + 1;
    }
    static std::u16string Copy(const std::u16string& str, int index, int count) {
        const size_t start = index < 1 ? 0 : static_cast<size_t>(index) - 1;
        // The start is checked before substr, which throws if it lies beyond the end. A count that
        // is too large is cut by substr itself.
        if (count <= 0 || start >= str.size()) return u"";
        return str.substr(start, static_cast<size_t>(count));
    }
    static std::u16string Delete(std::u16string str, int index, int count) {
        const long n = static_cast<long>(str.size());
        // Signed arithmetic keeps an index of 0 or less negative, so it is caught below instead of
        // wrapping to a huge offset.
        const long b = static_cast<long>(index) - 1;
        if (b < 0 || b >= n) return str;
        // The count is cut to what remains. For "abcdef", 5, 99: b = 4, n - b = 2, e = 6, and
        // erase(4, 2) leaves "abcd". A negative count puts e before b, and the text is returned
        // unchanged.
        const long e = b + std::min<long>(count, n - b);
        if (e <= b) return str;
        return str.erase(static_cast<size_t>(b), static_cast<size_t>(e - b));
    }
    static std::u16string Insert(const std::u16string& sub, std::u16string str, int index) {
        // The zero-based offset is held between 0 and the length: for "abc" index 99 gives 3,
        // which appends, and index -5 gives 0.
        const long p = std::clamp<long>(static_cast<long>(index) - 1, 0, static_cast<long>(str.size()));
        return str.insert(static_cast<size_t>(p), sub);
    }
    static int Count(const std::u16string& sub, const std::u16string& str) {
        int count = 0;
        // Moving on by one unit lets occurrences overlap. The pattern must not be empty: this loop
        // would also count a match at the very end, giving 4 for "abc" where the builtin gives 3.
        for (size_t at = str.find(sub); at != std::u16string::npos; at = str.find(sub, at + 1)) ++count;
        return count;
    }
    static std::u16string ReplaceAll(const std::u16string& str, const std::u16string& sub, const std::u16string& with) {
        std::u16string out;
        size_t p = 0;
        for (size_t at = str.find(sub, p); at != std::u16string::npos; at = str.find(sub, p)) {
            out += str.substr(p, at - p) + with;
            // Going on after the whole occurrence keeps replacements from overlapping. With an
            // empty pattern p would not advance and the loop would not end, so callers have to
            // leave that case out.
            p = at + sub.size();
        }
        return out + str.substr(p);
    }
};

std::u16string RandomText(std::mt19937& rng, int maxLength) {
    // 0x7FF and 0x800 lie on either side of the step from two bytes to three, 0xFFFF is the
    // largest unit, and 0xD800 is a lone surrogate. With so few characters, short patterns occur
    // often enough by chance.
    static const char16_t alphabet[] = {u'a', u'b', u'c', 0xE9, 0x3B1, 0x7FF, 0x800, 0x4E2D, 0x20AC, 0xFFFF, 0xD800};
    std::uniform_int_distribution<int> length(0, maxLength);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(alphabet)) - 1);
    std::u16string out;
    for (int n = length(rng); n > 0; --n) out += alphabet[pick(rng)];
    return out;
}

TEST(StringDifferential, PosCopyDeleteInsertMatchAUtf16Reference) {
    std::mt19937 rng(2901);
    // Texts have at most 20 units, so this range reaches past both ends.
    std::uniform_int_distribution<int> index(-3, 24);
    std::uniform_int_distribution<int> coin(0, 3);
    for (int i = 0; i < 10000; ++i) {
        const std::u16string str = RandomText(rng, 20);
        std::u16string sub = RandomText(rng, 3);
        // In about a quarter of the cases the pattern is cut out of the text, which guarantees an
        // occurrence. The chosen length may run past the end, where substr shortens it.
        if (coin(rng) == 0 && !str.empty()) {
            const size_t from = std::uniform_int_distribution<size_t>(0, str.size() - 1)(rng);
            sub = str.substr(from, std::uniform_int_distribution<size_t>(1, 4)(rng));
        }
        // The count b runs from -6 to 21, so negative, zero and oversized counts all come up.
        const int a = index(rng), b = index(rng) - 3;
        SCOPED_TRACE(testing::Message() << "case " << i << " str " << Encode(str) << " sub " << Encode(sub) << " " << a
                                        << " " << b);
        ASSERT_EQ(Call("string_pos", {S(Encode(sub)), S(Encode(str))}).Real(), Reference::Pos(sub, str));
        ASSERT_EQ(Call("string_copy", {S(Encode(str)), R(a), R(b)}).Text(), Encode(Reference::Copy(str, a, b)));
        ASSERT_EQ(Call("string_delete", {S(Encode(str)), R(a), R(b)}).Text(), Encode(Reference::Delete(str, a, b)));
        ASSERT_EQ(Call("string_insert", {S(Encode(sub)), S(Encode(str)), R(a)}).Text(),
                  Encode(Reference::Insert(sub, str, a)));
        // Empty patterns are left out because the reference loops do not model them: Count gives a
        // different number and ReplaceAll would not end.
        if (!sub.empty()) {
            ASSERT_EQ(Call("string_count", {S(Encode(sub)), S(Encode(str))}).Real(), Reference::Count(sub, str));
            ASSERT_EQ(Call("string_replace_all", {S(Encode(str)), S(Encode(sub)), S("<>")}).Text(),
                      Encode(Reference::ReplaceAll(str, sub, u"<>")));
        }
        ASSERT_EQ(Call("string_length", {S(Encode(str))}).Real(), static_cast<double>(str.size()));
    }
}

// ---------------------------------------------------------------------------
// Arbitrary bytes: invalid lead bytes, cut sequences, over-long forms

// The plain walk over the runtime's decoder: the first character position where
// the next characters equal the pattern's by code point.
const char* WalkFind(const char* text, const char* pattern) {
    const int32_t n = UTF8_Length(pattern);
    // Advancing with the decoder means that a match can start only where a character starts as the
    // runtime sees it, not at a byte inside one. Reaching the terminator without a match gives
    // null.
    for (const char* p = text; *p != '\0'; UTF8_Decode(&p)) {
        if (UTF8_CompareN(p, pattern, n) == 0) return p;
    }
    return nullptr;
}

// Decodes the bytes and encodes them again, so malformed or over-long sequences come out in the
// form the runtime writes, possibly with other bytes and another length.
std::string Reencoded(const char* p, const char* end) {
    std::string out;
    while (p < end) {
        char buffer[4];
        char* w = buffer;
        // Both calls move the pointer they are given: p to the next character and w past the bytes
        // written, so buffer to w is exactly one character.
        UTF8_Encode(&w, UTF8_Decode(&p));
        out.append(buffer, w);
    }
    return out;
}

std::string RandomBytes(std::mt19937& rng, int maxLength) {
    // Letters mixed with continuation bytes and lead bytes, so that cut, stray and over-long
    // sequences are frequent instead of rare.
    static const unsigned char interesting[] = {'a',  'b',  0x80, 0xA0, 0xBF, 0xC0, 0xC1,
                                                0xC3, 0xDF, 0xE0, 0xE4, 0xEF, 0xF0, 0xFF};
    std::uniform_int_distribution<int> length(0, maxLength);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(interesting)) - 1);
    // Starts at 1 because a zero byte would end the text early and the std::string would no longer
    // match what the builtin sees.
    std::uniform_int_distribution<int> any(1, 255);
    std::string out;
    // About one byte in three can have any non-zero value; the others come from the table.
    for (int n = length(rng); n > 0; --n) out += static_cast<char>(n % 3 == 0 ? any(rng) : interesting[pick(rng)]);
    return out;
}

TEST(StringBytes, ArbitraryBytesMatchThePlainWalk) {
    std::mt19937 rng(290);
    std::uniform_int_distribution<int> index(-2, 30);
    for (int i = 0; i < 5000; ++i) {
        const std::string str = RandomBytes(rng, 40);
        std::string sub = RandomBytes(rng, 4);
        // Every third case takes 1 to 4 bytes from the middle of the text as its pattern, possibly
        // starting inside a character. Such a pattern need not be found, since matches start at
        // decoded characters.
        if (i % 3 == 0 && !str.empty()) sub = str.substr(str.size() / 2, 1 + i % 4);
        SCOPED_TRACE(testing::Message() << "case " << i);
        const char* found = WalkFind(str.c_str(), sub.c_str());
        // The bytes before the occurrence are copied into a text of their own so that UTF8_Length
        // can count them; one more than that is the position.
        const double expectedPos = sub.empty() || str.empty() || found == nullptr
                                       ? 0
                                       : UTF8_Length(std::string(str.c_str(), found).c_str()) + 1;
        ASSERT_EQ(Call("string_pos", {S(sub), S(str)}).Real(), expectedPos);

        // Count: the next search starts one character after each occurrence.
        if (!sub.empty()) {
            int count = 0;
            for (const char* p = str.c_str(); *p != '\0';) {
                const char* q = WalkFind(p, sub.c_str());
                if (q == nullptr) break;
                ++count;
                // Stepping over one character, not the whole occurrence, counts overlapping
                // matches.
                p = q;
                UTF8_Decode(&p);
            }
            ASSERT_EQ(Call("string_count", {S(sub), S(str)}).Real(), count);
        }

        // Replace all: text between occurrences as it is.
        std::string replaced;
        if (sub.empty() || str.empty()) {
            replaced = str;
        } else {
            // The occurrence is skipped by characters, not by the pattern's byte length: equality
            // is by code point, so the matched bytes may be longer or shorter than the pattern.
            const int32_t n = UTF8_Length(sub.c_str());
            const char* p = str.c_str();
            while (const char* q = WalkFind(p, sub.c_str())) {
                replaced.append(p, q);
                replaced += "#";
                p = q;
                for (int32_t k = 0; k < n && *p != '\0'; ++k) UTF8_Decode(&p);
            }
            replaced += p;
        }
        ASSERT_EQ(Call("string_replace_all", {S(str), S(sub), S("#")}).Text(), replaced);

        // Delete keeps the bytes before the cut and re-encodes the rest; insert
        // re-encodes both sides of the inserted bytes.
        const int a = index(rng), b = index(rng) - 5;
        const char* begin = str.c_str();
        const char* end = begin + str.size();
        // A cut sequence at the end can make the decoder step beyond it, so the result is held at
        // end to keep the ranges built from it valid.
        auto skip = [end](const char* p, long n) {
            for (; n > 0 && p < end; --n) UTF8_Decode(&p);
            return std::min(p, end);
        };
        const long chars = UTF8_Length(begin);
        std::string deleted = str;
        // These are the conditions under which something is deleted. Otherwise the text must come
        // back byte for byte, without re-encoding.
        if (a - 1 >= 0 && a - 1 < chars && b > 0) {
            const char* from = skip(begin, a - 1);
            deleted = std::string(begin, from) + Reencoded(skip(from, b), end);
            deleted = deleted.c_str();  // a re-encoded zero code point ends the text
        }
        ASSERT_EQ(Call("string_delete", {S(str), R(a), R(b)}).Text(), deleted);
        // An index of 0 or less means the front, and skip stops at the end for one that is too
        // large, which gives the same clamping as Reference::Insert.
        const char* at = skip(begin, std::max(a - 1, 0));
        const std::string expectedInsert = (Reencoded(begin, at) + "<" + sub + ">" + Reencoded(at, end));
        // The inserted bytes are expected as they are, even when malformed. Passing the
        // expectation through c_str() cuts it at a zero code point, where the builtin's text ends
        // as well.
        ASSERT_EQ(Call("string_insert", {S("<" + sub + ">"), S(str), R(a)}).Text(),
                  std::string(expectedInsert.c_str()));

        // The rest only has to stay inside the text (ASan checks).
        Call("string_copy", {S(str), R(a), R(b)});
        Call("string_char_at", {S(str), R(a)});
        Call("string_ord_at", {S(str), R(a)});
        Call("string_byte_at", {S(str), R(a)});
        Call("string_length", {S(str)});
        Call("string_upper", {S(str)});
        Call("string_lower", {S(str)});
        Call("string_letters", {S(str)});
        Call("string_lettersdigits", {S(str)});
        Call("string_replace", {S(str), S(sub), S("")});
        Call("ord", {S(str)});
    }
}

}  // namespace string_builtins_test
