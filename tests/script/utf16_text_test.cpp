/*
 * Checks the reading of UTF-8 into code points and its conversion to and from UTF-16 units. Read()
 * walks a cursor to the terminator, Units() exposes what a C_UTF16String stored, and ToUtf8()
 * brings a range of units back to bytes. The cursor is pinned by a table of valid and broken
 * sequences; the string is then compared with what the cursor reads. Searching and indexing count
 * in units, whereas JS_MatchAt works with byte offsets.
 */
#include "script/utf16_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/value/value.h"

namespace {

// The code points a cursor reads from a text, each with the bytes it stepped over.
std::vector<std::pair<uint32_t, int>> Read(const char* text) {
    std::vector<std::pair<uint32_t, int>> out;
    Utf8Cursor cursor(text);
    // Only a code point of 0 ends the loop. The cursor gives it at the terminator without moving,
    // so asking again must give 0 again.
    for (;;) {
        const char* before = cursor.position;
        const uint32_t cp = cursor.Next();
        if (cp == 0) {
            EXPECT_EQ(cursor.position, before);  // stays on the terminator
            EXPECT_EQ(cursor.Next(), 0u);
            return out;
        }
        out.emplace_back(cp, static_cast<int>(cursor.position - before));
    }
}

// Copies exactly `length` units, so the comparisons also check the length.
std::vector<uint16_t> Units(const C_UTF16String& s) { return {s.units, s.units + s.length}; }

std::string ToUtf8(const C_UTF16String& s, int32_t start, int32_t count) {
    ScriptValue value = ScriptValue::Undefined();
    s.ToUtf8(&value, start, count);
    // The text is copied before the value is freed, since the pointer refers to the value's
    // string.
    std::string text = ScriptValue_GetString(&value);
    ScriptValue_Free(&value);
    return text;
}

}  // namespace

TEST(Utf8Cursor, ReadsOneToFourBytesAndReplacesInvalidSequencesByteByByte) {
    using Read_ = std::vector<std::pair<uint32_t, int>>;
    // A rejected sequence moves on by one byte, and the bytes behind it are tried as starts of
    // their own: E2 82 gives two replacements, while C3 followed by z gives one and then the z. In
    // these literals a digit or a letter from a to f directly after an escape would be taken into
    // it, hence the z.
    const struct {
        const char* bytes;
        Read_ expected;
    } cases[] = {
        {"\xD0\x80", {{0x400, 2}}},
        {"a\xE2\x82\xAC!", {{'a', 1}, {0x20AC, 3}, {'!', 1}}},
        {"\xF0\x9F\x98\x80", {{0x1F600, 4}}},
        {"\xF4\x8F\xBF\xBF", {{0x10FFFF, 4}}},
        {"\xED\xA0\x80", {{0xD800, 3}}},           // a surrogate on its own
        {"\x80z", {{0xFFFD, 1}, {'z', 1}}},        // stray continuation byte
        {"\xE2\x82", {{0xFFFD, 1}, {0xFFFD, 1}}},  // cut short by the terminator
        {"\xF0\x9F\x98", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},
        {"\xC3z", {{0xFFFD, 1}, {'z', 1}}},        // missing continuation
        {"\xC0\x80", {{0xFFFD, 1}, {0xFFFD, 1}}},  // overlong zero is not a terminator
        {"\xE0\x80\xAF", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},
        {"\xF4\x90\x80\x80", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},  // above 0x10FFFF
        {"\xFF", {{0xFFFD, 1}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(c.bytes), c.expected) << c.bytes;
}

TEST(Utf16String, SurrogatePairsConvertBothWays) {
    const C_UTF16String s("a\xF0\x9F\x98\x80\xC3\xA9");  // a, U+1F600, é
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits are 0x3D, giving 0xD83D, and its lower
    // ten are 0x200, giving 0xDE00.
    EXPECT_EQ(Units(s), (std::vector<uint16_t>{'a', 0xD83D, 0xDE00, 0xE9}));
    EXPECT_EQ(ToUtf8(s, 0, s.length), "a\xF0\x9F\x98\x80\xC3\xA9");
    EXPECT_EQ(ToUtf8(s, 1, 2), "\xF0\x9F\x98\x80");
    // Either half alone is a lone surrogate and is encoded as itself, and reads back
    // as the same unit.
    EXPECT_EQ(ToUtf8(s, 1, 1), "\xED\xA0\xBD");
    EXPECT_EQ(ToUtf8(s, 2, 1), "\xED\xB8\x80");
    // The low half comes first here, so the two must stay separate units and not be joined into a
    // pair.
    EXPECT_EQ(Units(C_UTF16String("\xED\xB8\x80\xED\xA0\xBD")), (std::vector<uint16_t>{0xDE00, 0xD83D}));
    // Ranges are clamped to the text.
    EXPECT_EQ(ToUtf8(s, -3, 2), "a\xED\xA0\xBD");
    EXPECT_EQ(ToUtf8(s, 3, 100), "\xC3\xA9");
    EXPECT_EQ(ToUtf8(s, 9, 1), "");
    EXPECT_EQ(ToUtf8(s, 0, -1), "");

    const C_UTF16String empty("");
    EXPECT_EQ(empty.length, 0);
    EXPECT_EQ(ToUtf8(empty, 0, 5), "");
    // Long mixed text: the word-at-a-time ASCII path and the sequences agree.
    std::string mixed;
    // One piece is 26 bytes long, which is no multiple of 4 or 8, so the ASCII runs start at
    // different offsets within a word.
    for (int i = 0; i < 50; ++i) mixed += "plain ascii run \xD0\x96\xE4\xB8\xAD\xF0\x9F\x98\x80!";
    const C_UTF16String long_(mixed.c_str());
    // A piece gives 21 units: 16 for the ASCII run with its spaces, one each for the two- and
    // three-byte characters, two for the pair and one for the exclamation mark.
    EXPECT_EQ(long_.length, 50 * 21);
    EXPECT_EQ(ToUtf8(long_, 0, long_.length), mixed);
}

TEST(Utf16String, DamagedTextGivesTheUnitsTheCursorReads) {
    // Invalid sequences make other unit counts than well-formed text would: each
    // copy must hold exactly what the cursor reads, short texts and long ones.
    const std::string damaged[] = {
        "\xE2\x82",
        "\xF0z",
        "\x80\x80\x80",
        "\xF0\x9F\x98",
        "\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF\xC0\xC1",
        "abcdefgh\xED\xA0\x80\xF4\x90\x80\x80ijklmnop\xE0\x80\xAFqrstuvwx\xF0\x9F\x98\x80",
        std::string(40, '\xF0') + "tail",
        std::string(40, '\x9F') + std::string(9, 'a'),
    };
    // The expected units are built from the cursor itself, so this ties the string to the cursor's
    // reading. Whether that reading is right is settled by the cursor's own table.
    for (const std::string& text : damaged) {
        std::vector<uint16_t> expected;
        Utf8Cursor cursor(text.c_str());
        for (uint32_t cp; (cp = cursor.Next()) != 0;) {
            if (cp > 0xFFFF) {
                expected.push_back(static_cast<uint16_t>(0xD800 | ((cp - 0x10000) >> 10)));
                expected.push_back(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)));
            } else {
                expected.push_back(static_cast<uint16_t>(cp));
            }
        }
        EXPECT_EQ(Units(C_UTF16String(text.c_str())), expected) << text;
    }
}

TEST(Utf16String, OwnedByAValueAndDeletedWithIt) {
    ScriptValue value = ScriptValue::Pointer(new C_UTF16String("text"));
    // The flag hands the string to the value, so nothing here deletes it directly.
    value.flags = VALUE_FLAG_OWNED;
    ScriptValue_Free(&value);  // leak-checked under the sanitizer build
    EXPECT_EQ(value.Kind(), KIND_UNDEFINED);
}

TEST(Utf16String, CodeUnitAtWalksTheUtf8Text) {
    ScriptValue text = ScriptValue::Undefined();
    ScriptValue_SetString(&text, "x\xF0\x9F\x98\x80y");
    const struct {
        int32_t index;
        uint16_t unit;
    } cases[] = {{0, 'x'}, {1, 0xD83D}, {2, 0xDE00}, {3, 'y'}, {4, 0}, {5, 0}, {-1, 0}};
    // The index counts UTF-16 units, not bytes or characters: y is unit 3 although it is byte 5.
    // Indexes before the start or past the end give 0.
    for (const auto& c : cases) EXPECT_EQ(JS_StringCodeUnitAt(&text, c.index), c.unit) << c.index;
    ScriptValue_SetString(&text, "abc");
    EXPECT_EQ(JS_StringCodeUnitAt(&text, 5), 0);
    ScriptValue_Free(&text);
    const ScriptValue number = ScriptValue::Real(1);
    EXPECT_EQ(JS_StringCodeUnitAt(&number, 0), 0);
}

TEST(Utf16String, IndexOf) {
    const C_UTF16String hay("abcab");
    // The start is clamped to the text, so an empty needle is found at 5 when asked from 7 and at
    // 0 when asked from -4. A needle longer than the rest of the text gives -1.
    const struct {
        const char* needle;
        int32_t from;
        int32_t found;
    } cases[] = {
        {"", 7, 5},        {"", 2, 2},   {"", -4, 0},  {"ab", 0, 0}, {"ab", 1, 3},  {"ab", 4, -1},
        {"abcabc", 0, -1}, {"b", -2, 1}, {"x", 0, -1}, {"a", 5, -1}, {"cab", 2, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hay.IndexOf(C_UTF16String(c.needle), c.from), c.found) << c.needle << " from " << c.from;
}

TEST(Utf16String, MatchAtComparesBytesInsideTheText) {
    const char* text = "a-b--c";
    const int32_t length = 6;
    // An empty pattern matches at offset 6, the end of the text, but not at 7. The pattern "cd" at
    // 5 fails because it would run past the length.
    const struct {
        int32_t offset;
        const char* pattern;
        int32_t end;  // -1: no match
    } cases[] = {
        {1, "-", 2}, {3, "--", 5}, {0, "-", -1}, {5, "c", 6}, {5, "cd", -1}, {6, "", 6}, {7, "", -1}, {-1, "a", -1},
    };
    for (const auto& c : cases) {
        // Both fields start at a value no match can give, so a field left unset is noticed. They
        // are read only after a match.
        MatchEnd match{-7, -7};
        const bool found = JS_MatchAt(text, length, c.offset, c.pattern, &match);
        EXPECT_EQ(found, c.end >= 0) << c.offset << " " << c.pattern;
        if (found) {
            EXPECT_EQ(match.end, c.end);
            EXPECT_EQ(match.reserved, 0);
        }
    }
}
