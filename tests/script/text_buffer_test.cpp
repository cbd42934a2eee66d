/*
 * Checks two growing text buffers: the sizes TextBuffer picks as it grows, and the results
 * ReplaceBuffer collects from strings, single characters and ranges. Growth takes one and a half
 * times the bytes needed, rounded down, so the expected sizes follow from the text lengths.
 */
#include "script/text_buffer.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextBuffer, GrowsByHalfAgainAndKeepsItsContents) {
    TextBuffer buffer;
    buffer.Reserve(10);
    EXPECT_EQ(buffer.size, 15);
    EXPECT_EQ(buffer.used, 0);
    buffer.Append("0123456789abcd");  // 14 bytes and the terminator fill 15
    EXPECT_EQ(buffer.size, 15);
    buffer.Append("e");  // 15 * 3 / 2
    EXPECT_EQ(buffer.size, 22);
    buffer.Append(std::string(100, 'x').c_str());  // (100 + 15) * 3 / 2
    EXPECT_EQ(buffer.size, 172);
    EXPECT_EQ(std::string(buffer.text), "0123456789abcde" + std::string(100, 'x'));
    EXPECT_EQ(buffer.used, 115);
    buffer.Free();
    EXPECT_EQ(buffer.text, nullptr);
    EXPECT_EQ(buffer.size, 0);
    EXPECT_EQ(buffer.used, 0);
}

TEST(ReplaceBuffer, KeepsResultsOfAnyLengthWhole) {
    ReplaceBuffer buffer;
    EXPECT_STREQ(buffer.Text(), "");
    // Append returns the bytes including the terminator, so "ab" gives 3 and a null text, which
    // adds nothing, gives 1.
    EXPECT_EQ(buffer.Append("ab"), 3);
    buffer.AppendChar('$');
    buffer.AppendRange("cdef", 2);
    EXPECT_EQ(buffer.Append(nullptr), 1);
    EXPECT_STREQ(buffer.Text(), "ab$cd");

    // Past the old 32,767-byte limit.
    const std::string piece(1000, 'q');
    std::string expected = "ab$cd";
    for (int i = 0; i < 40; ++i) {
        buffer.Append(piece.c_str());
        buffer.AppendChar('!');
        expected += piece + "!";
    }
    EXPECT_EQ(buffer.Length(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::string(buffer.Text()), expected);
}

TEST(TextBuffer, SmallFirstAppendsHaveRoomForTheTerminator) {
    // These lengths are the edge of the growth rule: 0 * 3 / 2 is 0 and 1 * 3 / 2 is 1, neither of
    // which leaves a byte for the terminator.
    for (int32_t n : {0, 1}) {
        TextBuffer buffer;
        buffer.Append("xy", n);
        ASSERT_NE(buffer.text, nullptr) << n;
        EXPECT_GE(buffer.size, n + 1) << n;
        EXPECT_EQ(std::string(buffer.text), std::string("xy", static_cast<size_t>(n))) << n;
    }
    ReplaceBuffer replace;
    replace.AppendChar('$');
    replace.AppendChar('b');
    EXPECT_STREQ(replace.Text(), "$b");
}
