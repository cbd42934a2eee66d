#include "core/value/unicode.h"

#include <gtest/gtest.h>

TEST(Unicode, CategoriesInTheTablesNumbering) {
    const struct {
        uint32_t codePoint;
        int16_t category;
    } cases[] = {
        {'A', UNICODE_LU},
        {'a', UNICODE_LL},
        {'7', UNICODE_ND},
        {0x3000, UNICODE_ZS},
        {0xFEFF, UNICODE_CF},
        {0x0085, UNICODE_CC},
        {0xE000, UNICODE_CO},
        {0x0378, UNICODE_CN},
        {0x01C5, UNICODE_LT},
        {0x2028, UNICODE_ZL},
        {0x2029, UNICODE_ZP},
        {0x0903, UNICODE_MC},
        // Code points given as ranges in the database: CJK ideographs, surrogates,
        // the private-use planes; the last two code points are unassigned.
        {0x4E00, UNICODE_LO},
        {0x9FFF, UNICODE_LO},
        {0x20000, UNICODE_LO},
        {0xD800, UNICODE_CS},
        {0xDFFF, UNICODE_CS},
        {0xF0000, UNICODE_CO},
        {0x10FFFD, UNICODE_CO},
        {0x10FFFE, UNICODE_CN},
        {0x1F600, UNICODE_SO},
        {0x110000, UNICODE_CN},
        {0xFFFFFFFF, UNICODE_CN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Unicode_GetCategory(c.codePoint).category, c.category) << std::hex << c.codePoint;
}

TEST(Unicode, SimpleCaseMappings) {
    const struct {
        uint32_t codePoint, upper, lower;
    } cases[] = {
        {'a', 'A', 'a'},
        {'Z', 'Z', 'z'},
        {0x00E9, 0x00C9, 0x00E9},     // é
        {0x00DF, 0x00DF, 0x00DF},     // ß has no one-code-point uppercase
        {0x0131, 'I', 0x0131},        // dotless i
        {0x01C5, 0x01C4, 0x01C6},     // the title-case Dž maps both ways
        {0x10428, 0x10400, 0x10428},  // Deseret, beyond the Basic Multilingual Plane
        {0x4E00, 0x4E00, 0x4E00},
        {0x110000, 0x110000, 0x110000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Unicode_ToUpper(c.codePoint), c.upper) << std::hex << c.codePoint;
        EXPECT_EQ(Unicode_ToLower(c.codePoint), c.lower) << std::hex << c.codePoint;
    }
}
