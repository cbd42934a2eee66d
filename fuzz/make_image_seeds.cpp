// Writes small PNG, JPEG and GIF seeds for fuzz_image_decode into the folder given.
#include <cstdio>
#include <string>
#include <vector>

#include "support/render/image_fixtures.h"

using namespace image_fixtures;

namespace {

// A file that cannot be opened is skipped silently, and main still returns 0.
void Save(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const std::string dir = argv[1];
    std::vector<uint8_t> rgb(8 * 8 * 3);
    // The product wraps at 256; 37 is odd, so the 192 bytes all differ.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37);
    std::vector<uint8_t> rgba(8 * 8 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 11);
    Save(dir, "rgb.png", EncodePng({8, 8, PNG_COLOR_TYPE_RGB, 8, rgb, {}, {}, PNG_INTERLACE_NONE}));
    Save(dir, "rgba_i.png", EncodePng({8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba, {}, {}, PNG_INTERLACE_ADAM7}));
    // Two bits a pixel make each four-pixel row one byte: 0x1B holds indices 0, 1, 2, 3 and 0xE4
    // the same reversed.
    Save(dir, "pal.png",
         EncodePng({4,
                    2,
                    PNG_COLOR_TYPE_PALETTE,
                    2,
                    {0x1B, 0xE4},
                    {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 0, 0}},
                    {0, 99},
                    PNG_INTERLACE_NONE}));
    // Shaped like a paint program's file: every common ancillary chunk before the image data.
    Save(dir, "painted.png", EncodePng({8, 8, PNG_COLOR_TYPE_RGB, 8, rgb, {}, {}, PNG_INTERLACE_NONE}, true));
    // The same picture as pal.png, so the two differ only in what the last argument adds.
    Save(dir, "painted_pal.png",
         EncodePng({4,
                    2,
                    PNG_COLOR_TYPE_PALETTE,
                    2,
                    {0x1B, 0xE4},
                    {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 0, 0}},
                    {0, 99},
                    PNG_INTERLACE_NONE},
                   true));
    // One bit a pixel: each byte is a row of eight, the second the inverse of the first.
    Save(dir, "grey1.png", EncodePng({8, 2, PNG_COLOR_TYPE_GRAY, 1, {0xA5, 0x5A}, {}, {}, PNG_INTERLACE_NONE}));
    // Four pixels of three two-byte samples need 24 bytes, and every sample reads 0x8080.
    Save(dir, "rgb16.png",
         EncodePng({2, 2, PNG_COLOR_TYPE_RGB, 16, std::vector<uint8_t>(24, 0x80), {}, {}, PNG_INTERLACE_NONE}));
    Save(dir, "rgb.jpg", EncodeJpeg(8, 8, 3, rgb, 75));
    // One byte a pixel here, so the first 64 bytes of rgba fill the 8 by 8 picture.
    Save(dir, "grey.jpg", EncodeJpeg(8, 8, 1, std::vector<uint8_t>(rgba.begin(), rgba.begin() + 64), 50));
    std::vector<uint8_t> idx(16);
    // Four pixels to a row, so every row reads 0, 1, 2, 3 and uses the whole palette.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<uint8_t>(i & 3);
    Save(dir, "t.gif", EncodeGif(4, 4, 0, 0, 4, 4, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}, idx, 2));
    // A 4 by 4 frame placed at (1, 1) on a 6 by 6 screen leaves a one-pixel border that the frame
    // does not cover.
    Save(dir, "local.gif", EncodeGif(6, 6, 1, 1, 4, 4, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}, idx, -1, true));
    return 0;
}
