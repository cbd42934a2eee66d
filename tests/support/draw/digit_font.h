// A proportional sprite font of five digit frames for the text tests, and where
// the frames of "12 34#5" land when drawn: the frames' pixels, their visible
// columns and advances, and each glyph's frame corners under a drawing transform.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/render/textured_reference.h"

namespace digit_font {

constexpr int32_t kFrameW = 8, kFrameH = 16, kFrames = 5;
// The characters the frames stand for, in frame order.
constexpr const char* kCharacters = "12345";
// The text the tests draw: two lines, the second one frame height below.
constexpr const char* kText = "12 34#5";

// Frame k shows the digit '1' + k: opaque columns k % 3 .. k % 3 + 2 + k (clipped
// to the frame), rows kTop to kBottom, each pixel its own colour (ARGB).
constexpr int32_t kTop = 2, kBottom = 13;
inline int32_t Left(int32_t k) { return k % 3; }
inline int32_t Right(int32_t k) { return std::min(k % 3 + 2 + k, kFrameW - 1); }  // inclusive
inline uint32_t Texel(int32_t k, int32_t x, int32_t y) {
    if (x < Left(k) || x > Right(k) || y < kTop || y > kBottom) return 0;
    return 0xFF000000u | static_cast<uint32_t>(60 + 20 * x + 5 * k) << 16 | static_cast<uint32_t>(40 + 12 * y) << 8 |
           static_cast<uint32_t>(200 - 30 * k);
}

inline render_ref::Texture FrameTexels(int32_t k) {
    render_ref::Texture t{kFrameW, kFrameH, std::vector<uint32_t>(kFrameW * kFrameH)};
    for (int32_t y = 0; y < kFrameH; ++y)
        for (int32_t x = 0; x < kFrameW; ++x) t.texels[static_cast<size_t>(y * kFrameW + x)] = Texel(k, x, y);
    return t;
}

// A glyph's advance with the font's separation: the separation + its visible width.
inline int32_t Shift(int32_t k, int32_t separation) { return separation + Right(k) - Left(k) + 1; }
// The space the font adds advances by the widest glyph's advance.
inline int32_t SpaceShift(int32_t separation) {
    int32_t widest = 0;
    for (int32_t k = 0; k < kFrames; ++k) widest = std::max(widest, Shift(k, separation));
    return widest;
}

// One glyph of kText: its frame, the advance along its line before it and its line.
struct Placed {
    int32_t frame;
    int32_t t;
    int32_t line;
};

// kText's glyphs: line one '1', '2', a space, '3', '4'; line two '5'.
inline std::vector<Placed> LayOut(int32_t separation) {
    std::vector<Placed> glyphs;
    int32_t t = 0;
    for (int32_t k : {0, 1, -1, 2, 3}) {
        if (k >= 0) glyphs.push_back(Placed{k, t, 0});
        t += k < 0 ? SpaceShift(separation) : Shift(k, separation);
    }
    glyphs.push_back(Placed{4, 0, 1});
    return glyphs;
}

// The width of each of kText's lines.
inline int32_t LineWidth(int32_t line, int32_t separation) {
    if (line == 1) return Shift(4, separation);
    return Shift(0, separation) + Shift(1, separation) + SpaceShift(separation) + Shift(2, separation) +
           Shift(3, separation);
}

// The corners (top-left, top-right, bottom-right, bottom-left of the frame) of a
// glyph drawn from (x, y), the text scaled by (sx, sy) and turned `angle` degrees
// anticlockwise about (x, y): the frame starts at the pen moved left by its first
// visible column, lines `lineHeight` apart.
inline void Corners(const Placed& g, double x, double y, double sx, double sy, double angle, double lineHeight,
                    double xs[4], double ys[4]) {
    const double radians = angle * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    const double left = g.t - Left(g.frame), top = g.line * lineHeight;
    const double fx[4] = {0, kFrameW, kFrameW, 0}, fy[4] = {0, 0, kFrameH, kFrameH};
    for (int i = 0; i < 4; ++i) {
        const double lx = (left + fx[i]) * sx, ly = (top + fy[i]) * sy;
        xs[i] = x + c * lx + s * ly;
        ys[i] = y - s * lx + c * ly;
    }
}

}  // namespace digit_font
