// Pieces the program tests build their games and read their saved frames with:
// pictures as RGBA words, PNG files through libpng, the file a game saved, and
// small pieces of assembly that call functions with arguments.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "data_image_assets.h"

namespace program_frames {

namespace fs = std::filesystem;

// RGBA words, red in the low byte.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFF000000u; }
// A script colour (blue in the high byte) as an opaque RGBA word.
constexpr uint32_t Bgr(uint32_t bgr) { return Rgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
// An RGBA word as 0xAARRGGBB, and back.
constexpr uint32_t RgbaToArgb(uint32_t rgba) {
    return (rgba & 0xFF00FF00u) | (rgba & 0xFFu) << 16 | (rgba >> 16 & 0xFFu);
}
constexpr uint32_t ArgbToRgba(uint32_t argb) { return RgbaToArgb(argb); }

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> rgba;
    uint32_t At(int32_t x, int32_t y) const { return rgba[static_cast<size_t>(y) * width + x]; }
};

inline std::vector<uint8_t> EncodePng(const Picture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.rgba.data(), 0, nullptr)) return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

inline bool DecodePng(const fs::path& path, Picture* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out->width = static_cast<int32_t>(image.width);
    out->height = static_cast<int32_t>(image.height);
    out->rgba.assign(static_cast<size_t>(out->width) * out->height, 0);
    return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

// Compares a saved frame with its reference exactly; answers the first difference.
inline ::testing::AssertionResult SameFrame(const Picture& got, const Picture& want) {
    if (got.width != want.width || got.height != want.height) {
        return ::testing::AssertionFailure() << "size " << got.width << " x " << got.height;
    }
    int32_t wrong = 0;
    std::string first;
    for (int32_t y = 0; y < want.height; ++y) {
        for (int32_t x = 0; x < want.width; ++x) {
            if (got.At(x, y) == want.At(x, y)) continue;
            if (wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "at %d,%d: %08X, want %08X", x, y, got.At(x, y), want.At(x, y));
                first = text;
            }
        }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ, first " << first;
}

// The one file of that name under `root` (a game's save area lies below it).
inline fs::path FindFile(const fs::path& root, const std::string& name) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().filename() == name) return it->path();
    }
    return {};
}

// ---- assembly ----

// Calls function `index` with the arguments (each pushed as its own assembly
// text, last first) and drops the result.
inline std::string CallWith(int index, const std::vector<std::string>& arguments) {
    std::string code;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) code += *it;
    return code + "call.i " + std::to_string(index) + "(" + std::to_string(arguments.size()) + ")\npopz.v\n";
}
inline std::string Int(int value) { return "push.i " + std::to_string(value) + "\nconv.i.v\n"; }
inline std::string Real(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return "push.d " + std::string(text) + "\nconv.d.v\n";
}
inline std::string Text(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
inline std::string Builtin(int index) { return "push.v builtin.b" + std::to_string(index) + "\n"; }
// Global variable slot n: pushed, popped into, and raised by `by`.
inline std::string Global(int n) { return "push.v global.v" + std::to_string(n) + "\n"; }
inline std::string SetGlobal(int n) { return "pop.v.v global.v" + std::to_string(n) + "\n"; }
inline std::string AddToGlobal(int n, int by) {
    return Global(n) + "push.i " + std::to_string(by) + "\nadd.i.v\n" + SetGlobal(n);
}

// A texture-page entry of the whole w x h image at (x, y): fields x, y, source
// size, offsets, target size, frame size.
inline dataimage::TexturePageEntryDesc Entry(int16_t x, int16_t y, int16_t w, int16_t h) {
    dataimage::TexturePageEntryDesc entry;
    const int16_t fields[10] = {x, y, w, h, 0, 0, w, h, w, h};
    std::memcpy(entry.fields, fields, sizeof fields);
    return entry;
}

}  // namespace program_frames
