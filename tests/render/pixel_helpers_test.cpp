// The two pixel helpers over a small block, and the sizes that do nothing.
#include <gtest/gtest.h>

#include <vector>

#include "render/image/pixel_helpers.h"

namespace pixel_helpers_test {

TEST(PixelHelpers, OpaqueAndSwappedOverEveryPixel) {
    // 3 x 2 pixels, each {i, i + 10, i + 20, i + 30}.
    std::vector<uint8_t> pixels;
    for (uint8_t i = 0; i < 6; ++i) pixels.insert(pixels.end(), {i, uint8_t(i + 10), uint8_t(i + 20), uint8_t(i + 30)});
    pixels.push_back(0x77);  // a byte past the block stays
    Pixels_SetOpaque(pixels.data(), 3, 2);
    Pixels_SwapRedBlue(pixels.data(), 3, 2);
    for (uint8_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(int(i));
        EXPECT_EQ(pixels[i * 4 + 0], i + 20);
        EXPECT_EQ(pixels[i * 4 + 1], i + 10);
        EXPECT_EQ(pixels[i * 4 + 2], i);
        EXPECT_EQ(pixels[i * 4 + 3], 0xFF);
    }
    EXPECT_EQ(pixels.back(), 0x77);
}

TEST(PixelHelpers, EmptyOrNegativeSizesDoNothing) {
    std::vector<uint8_t> pixels(16, 1);
    for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 4}, std::pair{4, -2}}) {
        Pixels_SetOpaque(pixels.data(), w, h);
        Pixels_SwapRedBlue(pixels.data(), w, h);
    }
    Pixels_SetOpaque(nullptr, 4, 4);
    Pixels_SwapRedBlue(nullptr, 4, 4);
    EXPECT_EQ(pixels, std::vector<uint8_t>(16, 1));
}

}  // namespace pixel_helpers_test
