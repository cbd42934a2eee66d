/*
 * Checks the colour helpers against fixed expected values: alpha conversion, channel order,
 * blending, byte packing and hue, saturation and value. Script colours hold red in the low byte,
 * while vertex colours hold alpha on top and red next, so many cases use unequal channels to
 * expose a swap. Apart from the byte-order test, each test loops over a local table and prints the
 * inputs of a failing row. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "render/pipeline/colour.h"

namespace colour_test {

// Alpha is limited to 0 to 1, scaled by 255 and cut down, not rounded: 0.5 gives 127.5 and so 127,
// and 0.999 gives 254.7 and so 254.
TEST(Colour, AlphaBytes) {
    struct Case {
        float alpha;
        int32_t byte;
    } const cases[] = {{0.5f, 127}, {1.5f, 255}, {-0.2f, 0}, {1.0f, 255}, {0.0f, 0}, {0.999f, 254}};
    for (const Case& c : cases) EXPECT_EQ(Graphics_AlphaToByte(c.alpha), c.byte) << c.alpha;
}

TEST(Colour, ScriptColoursToVertexColours) {
    struct Case {
        uint32_t colour, alpha, argb;
    } const cases[] = {
        {0x0000FF, 255, 0xFFFF0000u},  // red
        {0x00FF00, 128, 0x8000FF00u},
        {0xFF0000, 0, 0x000000FFu},  // blue
        {0x123456, 0x7F, 0x7F563412u},
    };
    // Red and blue trade places and alpha goes on top: 0x123456 with 0x7F becomes 0x7F563412.
    for (const Case& c : cases) EXPECT_EQ(Graphics_ColourToARGB(c.colour, c.alpha), c.argb) << std::hex << c.colour;
    EXPECT_EQ(Graphics_ReplaceAlpha(0xFF123456u, 0x40), 0x40123456u);
}

// t is the weight of the second colour, applied to each channel separately. Halves go to the even
// neighbour, so 2.5 gives 2, unlike Colour_Lerp, which rounds halves up.
TEST(Colour, Merges) {
    struct Case {
        uint32_t a, b;
        float t;
        uint32_t graphics, colour;
    } const cases[] = {
        {0x000000, 0xFFFFFF, 0.5f, 0x808080, 0x808080},  // 127.5 rounds to 128 (halves to even)
        {0x000000, 0x030303, 0.5f, 0x020202, 0x020202},  // 1.5 rounds to 2
        {0x000000, 0x050505, 0.5f, 0x020202, 0x020202},  // 2.5 rounds to 2
        {0x102030, 0x102030, 0.3f, 0x102030, 0x102030},
        {0xFF00FF, 0x00FF00, 0.0f, 0xFF00FF, 0xFF00FF},
        {0xFF00FF, 0x00FF00, 1.0f, 0x00FF00, 0x00FF00},
        {0xFF000000, 0xFF000000, 0.5f, 0, 0},  // the top byte is dropped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Graphics_MergeColour(c.a, c.b, c.t), c.graphics) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(Colour_Merge(c.a, c.b, c.t), c.colour) << std::hex << c.a << " " << c.b;
    }
}

TEST(Colour, BytesInBothOrders) {
    uint8_t out[3];
    Colour_ToBytesRGB(out, 1, 2, 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    Colour_ToBytesBGR(out, 1, 2, 3);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 1);
    // The array now holds 3, 2, 1. The first byte lands in the highest place, so blue-first bytes
    // rebuild a script colour.
    EXPECT_EQ(Colour_FromBytes(out), 0x030201u);
}

// Hue, saturation and value worked out by hand from the definitions (degrees x 255 / 360).
TEST(Colour, HueSaturationValue) {
    // In the last row hue is 99.9 x 255 / 360 = 70.8, hence 71, and saturation is (255 - 64) / 255
    // scaled to 191. Greys and black have no hue, and report 0 for both hue and saturation.
    struct Case {
        uint32_t colour;  // script colour (BGR)
        uint8_t h, s, v;
    } const cases[] = {
        {0x0000FF, 0, 255, 255},    // red
        {0x00FF00, 85, 255, 255},   // green: 120 degrees
        {0xFF0000, 170, 255, 255},  // blue: 240 degrees
        {0x00FFFF, 43, 255, 255},   // yellow: red ties green, red decides: 60 degrees -> 42.5 -> 43
        {0xFFFF00, 128, 255, 255},  // cyan: green ties blue, green decides: 180 degrees -> 127.5 -> 128
        {0xFF00FF, 213, 255, 255},  // magenta: red ties blue: 300 degrees -> 212.5 -> 213
        {0x808080, 0, 0, 128},     {0x000000, 0, 0, 0},
        {0x40FF80, 71, 191, 255},  // r 128, g 255, b 64: (64 - 128) x 60 / 191 + 120 = 99.9 degrees
    };
    for (const Case& c : cases) {
        uint8_t hsv[3];
        Colour_GetHSV(hsv, c.colour);
        EXPECT_EQ(hsv[0], c.h) << std::hex << c.colour;
        EXPECT_EQ(hsv[1], c.s) << std::hex << c.colour;
        EXPECT_EQ(hsv[2], c.v) << std::hex << c.colour;
    }
}

// The reverse conversion. Hue bytes 0 and 255 both give red, so a hue need not survive a round
// trip. Saturation 0 gives a grey at the value's level.
TEST(Colour, MakeFromHueSaturationValue) {
    struct Case {
        uint8_t h, s, v;
        uint32_t colour;
    } const cases[] = {
        {0, 0, 128, 0x808080},     {0, 255, 255, 0x0000FF},   {85, 255, 255, 0x00FF00},
        {170, 255, 255, 0xFF0000}, {255, 255, 255, 0x0000FF},  // 360 degrees counts as 0
        {0, 255, 0, 0x000000},
    };
    for (const Case& c : cases) {
        uint8_t hsv[3] = {c.h, c.s, c.v};
        EXPECT_EQ(Colour_MakeHSV(hsv), c.colour) << int(c.h) << " " << int(c.s) << " " << int(c.v);
    }
    uint8_t in[3] = {0, 255, 255}, out[3];
    // The output is blue first: pure red leaves 255 in the last byte.
    Colour_HSVToRGB(out, in);
    EXPECT_EQ(out[0], 0);    // blue
    EXPECT_EQ(out[2], 255);  // red
}

}  // namespace colour_test
