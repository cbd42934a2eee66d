// The precise collision tests: a room pixel is mapped into the sprite's frame
// (through the instance's position, origin, scales and angle) and read in the
// frame's collision mask. Each test walks only the overlap of the instance's box
// with the shape, and stops at the first pixel that answers.
//
// Three mappings of a room pixel (px, py) for a sprite at (x, y), origin (ox, oy):
//   plain (unit scales, no rotation): fx = ox + dx, integers;
//   unrotated: fx = dx / sx + ox (the sprite-against-sprite test multiplies by 1/sx);
//   rotated: with r = -angle x pi / 180, fx = (dy sin r + dx cos r) / sx + ox and
//            fy = (dy cos r - dx sin r) / sy + oy,
// all in 32-bit floats. The shape tests take the floor of the result, the
// sprite-against-sprite test converts toward zero.
#include <algorithm>
#include <cmath>

#include "draw/sprite/sprite.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kNoRotation = 0.0001f;

// The mask (or null for a sprite without built masks) of a frame.
const uint8_t* MaskOf(const CSprite& sprite, int32_t frame) {
    if (!sprite.masksBuilt || sprite.maskCount <= 0) return nullptr;
    int32_t m = frame % sprite.maskCount;
    if (m < 0) m += sprite.maskCount;
    return sprite.masks[m].bytes;
}

// One sprite's placement prepared for mapping room pixels.
struct Mapping {
    const CSprite* sprite;
    const uint8_t* mask;  // null: solid wherever the frame is
    int32_t width;
    int32_t height;
    int32_t x;
    int32_t y;
    float ox;
    float oy;
    float sx;
    float sy;
    float s;
    float c;
    float invSx;
    float invSy;

    Mapping(const CSprite& from, const SpritePlacement& at, int32_t frame)
        : sprite(&from),
          mask(MaskOf(from, frame)),
          width(from.width),
          height(from.height),
          x(at.x),
          y(at.y),
          ox(static_cast<float>(from.xOrigin)),
          oy(static_cast<float>(from.yOrigin)),
          sx(at.xScale),
          sy(at.yScale) {
        const float r = -at.angle * kPi / 180.0f;
        s = std::sin(r);
        c = std::cos(r);
        invSx = 1.0f / sx;
        invSy = 1.0f / sy;
    }

    // The byte of frame pixel (fx, fy) known to be inside the frame.
    int32_t Byte(int64_t fx, int64_t fy) const { return mask != nullptr ? mask[fy * width + fx] : 1; }

    // Floor forms (shape tests): -1 outside the frame, else the mask byte.
    int32_t FloorByte(float fx, float fy) const {
        if (!(fx >= 0.0f && fx < static_cast<float>(width) && fy >= 0.0f && fy < static_cast<float>(height))) return -1;
        return Byte(static_cast<int64_t>(fx), static_cast<int64_t>(fy));
    }
    // Toward-zero forms (sprite test): -0.5 is column 0.
    int32_t TruncByte(float fx, float fy) const {
        if (!(fx > -1.0f && fx < static_cast<float>(width) && fy > -1.0f && fy < static_cast<float>(height))) return -1;
        return Byte(static_cast<int64_t>(fx), static_cast<int64_t>(fy));
    }

    float RotatedX(float dx, float dy) const { return (dy * s + dx * c) / sx + ox; }
    float RotatedY(float dx, float dy) const { return (dy * c - dx * s) / sy + oy; }

    int32_t PlainByte(int64_t px, int64_t py) const {
        const int64_t fx = sprite->xOrigin + (px - x);
        const int64_t fy = sprite->yOrigin + (py - y);
        if (fx < 0 || fx >= width || fy < 0 || fy >= height) return -1;
        return Byte(fx, fy);
    }
    int32_t RotatedFloorByte(float dx, float dy) const { return FloorByte(RotatedX(dx, dy), RotatedY(dx, dy)); }
};

inline float Delta(int64_t p, int32_t origin) { return static_cast<float>(p - origin); }

struct Overlap {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
    bool Empty() const { return left > right || top > bottom; }
};

Overlap Intersect(const SpriteRect& a, const SpriteRect& b) {
    return Overlap{std::max<int64_t>(a.left, b.left), std::max<int64_t>(a.top, b.top),
                   std::min<int64_t>(a.right, b.right), std::min<int64_t>(a.bottom, b.bottom)};
}

bool PlainForm(const SpritePlacement& at) {
    return at.xScale == 1.0f && at.yScale == 1.0f && std::fabs(at.angle) < kNoRotation;
}

// Calls test(px, py) over the overlap, columns outer, until it answers true.
template <typename Test>
bool AnyPixel(const Overlap& o, Test test) {
    for (int64_t px = o.left; px <= o.right; ++px) {
        for (int64_t py = o.top; py <= o.bottom; ++py) {
            if (test(px, py)) return true;
        }
    }
    return false;
}

}  // namespace

int32_t CSprite::MaskByte(int32_t frame, int32_t fx, int32_t fy) const {
    if (fx < 0 || fy < 0 || fx >= width || fy >= height) return -1;
    const uint8_t* mask = MaskOf(*this, frame);
    return mask != nullptr ? mask[static_cast<int64_t>(fy) * width + fx] : 1;
}

bool CSprite::CollideSprite(const SpritePlacement& mine, const CSprite* other, const SpritePlacement& theirs) const {
    if (other == nullptr || frameCount < 1 || other->frameCount < 1) return false;
    Overlap o = Intersect(mine.box, theirs.box);
    if (o.Empty()) return false;
    const Mapping a(*this, mine, mine.frame);
    const Mapping b(*other, theirs, theirs.frame);

    if (mine.angle == 0.0f && theirs.angle == 0.0f) {
        if (mine.xScale == 1.0f && mine.yScale == 1.0f && theirs.xScale == 1.0f && theirs.yScale == 1.0f) {
            // Integer offsets: only the part of the overlap inside both frames can answer.
            o.left =
                std::max({o.left, static_cast<int64_t>(a.x) - xOrigin, static_cast<int64_t>(b.x) - other->xOrigin});
            o.right = std::min({o.right, static_cast<int64_t>(a.x) - xOrigin + width - 1,
                                static_cast<int64_t>(b.x) - other->xOrigin + other->width - 1});
            o.top = std::max({o.top, static_cast<int64_t>(a.y) - yOrigin, static_cast<int64_t>(b.y) - other->yOrigin});
            o.bottom = std::min({o.bottom, static_cast<int64_t>(a.y) - yOrigin + height - 1,
                                 static_cast<int64_t>(b.y) - other->yOrigin + other->height - 1});
            if (o.Empty()) return false;
            if (a.mask == nullptr || b.mask == nullptr) {
                const Mapping& masked = a.mask != nullptr ? a : b;
                if (masked.mask == nullptr) return true;
                return AnyPixel(o, [&](int64_t px, int64_t py) { return masked.PlainByte(px, py) > 0; });
            }
            // The overlap lies inside both frames: rows of both masks side by side (the
            // answer does not depend on the order the pixels are read in).
            const int64_t width = o.right - o.left + 1;
            for (int64_t py = o.top; py <= o.bottom; ++py) {
                const uint8_t* rowA = a.mask + (yOrigin + (py - a.y)) * a.width + (xOrigin + (o.left - a.x));
                const uint8_t* rowB =
                    b.mask + (other->yOrigin + (py - b.y)) * b.width + (other->xOrigin + (o.left - b.x));
                uint8_t any = 0;
                for (int64_t i = 0; i < width; ++i) {
                    any |= static_cast<uint8_t>((rowA[i] != 0) & (rowB[i] != 0));
                }
                if (any != 0) return true;
            }
            return false;
        }
        auto counts = [](const Mapping& m, int64_t px, int64_t py) {
            return m.TruncByte(Delta(px, m.x) * m.invSx + m.ox, Delta(py, m.y) * m.invSy + m.oy) > 0;
        };
        return AnyPixel(o, [&](int64_t px, int64_t py) { return counts(a, px, py) && counts(b, px, py); });
    }
    auto counts = [](const Mapping& m, int64_t px, int64_t py) {
        const float dx = Delta(px, m.x);
        const float dy = Delta(py, m.y);
        return m.TruncByte(m.RotatedX(dx, dy), m.RotatedY(dx, dy)) > 0;
    };
    return AnyPixel(o, [&](int64_t px, int64_t py) { return counts(a, px, py) && counts(b, px, py); });
}

bool CSprite::CollidePoint(const SpritePlacement& at, int32_t px, int32_t py) const {
    if (frameCount < 1) return false;
    if (!masksBuilt) return true;
    const Mapping m(*this, at, at.frame);
    const float dx = Delta(px, at.x);
    const float dy = Delta(py, at.y);
    if (std::fabs(at.angle) >= kNoRotation) return m.RotatedFloorByte(dx, dy) > 0;
    return m.FloorByte(dx / at.xScale + m.ox, dy / at.yScale + m.oy) > 0;
}

bool CSprite::CollideRectangle(const SpritePlacement& at, SpriteRect rect) const {
    if (frameCount < 1) return false;
    if (!masksBuilt) return true;
    const Overlap o = Intersect(at.box, rect);
    if (o.Empty()) return false;
    const Mapping m(*this, at, at.frame);
    if (PlainForm(at)) return AnyPixel(o, [&](int64_t px, int64_t py) { return m.PlainByte(px, py) == 1; });
    return AnyPixel(o,
                    [&](int64_t px, int64_t py) { return m.RotatedFloorByte(Delta(px, at.x), Delta(py, at.y)) == 1; });
}

bool CSprite::CollideEllipse(const SpritePlacement& at, SpriteRect e) const {
    if (frameCount < 1) return false;
    if (!masksBuilt) return true;
    const int64_t cx = (static_cast<int64_t>(e.left) + e.right) / 2;
    const int64_t cy = (static_cast<int64_t>(e.top) + e.bottom) / 2;
    const int64_t rx = (static_cast<int64_t>(e.right) - e.left) / 2;
    const int64_t ry = (static_cast<int64_t>(e.bottom) - e.top) / 2;
    if (rx == 0 || ry == 0) return false;  // no pixel lies inside
    const Overlap o = Intersect(at.box, e);
    if (o.Empty()) return false;
    const auto frx = static_cast<float>(rx);
    const auto fry = static_cast<float>(ry);
    const Mapping m(*this, at, at.frame);
    const bool plain = PlainForm(at);
    return AnyPixel(o, [&](int64_t px, int64_t py) {
        const float u = static_cast<float>(px - cx) / frx;
        const float v = static_cast<float>(py - cy) / fry;
        if (!(u * u + v * v <= 1.0f)) return false;
        if (plain) return m.PlainByte(px, py) == 1;
        return m.RotatedFloorByte(Delta(px, at.x), Delta(py, at.y)) == 1;
    });
}

bool CSprite::CollideLine(const SpritePlacement& at, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    if (frameCount < 1) return false;
    if (x1 == x2 || y1 == y2) {
        return CollideRectangle(at, SpriteRect{x1, std::min(y1, y2), x2, std::max(y1, y2)});
    }
    if (!masksBuilt) return true;
    const Mapping m(*this, at, at.frame);
    // Along the longer axis u one pixel at a time, the other axis v following the
    // line as a float: (u, v) is (x, y) for a mostly horizontal line, else (y, x).
    const bool horizontal = std::llabs(static_cast<int64_t>(y2) - y1) <= std::llabs(static_cast<int64_t>(x2) - x1);
    int32_t u1 = horizontal ? x1 : y1, v1 = horizontal ? y1 : x1;
    int32_t u2 = horizontal ? x2 : y2, v2 = horizontal ? y2 : x2;
    if (u2 < u1) {
        std::swap(u1, u2);
        std::swap(v1, v2);
    }
    const float slope =
        static_cast<float>(static_cast<int64_t>(v2) - v1) / static_cast<float>(static_cast<int64_t>(u2) - u1);
    const int32_t uOrigin = horizontal ? at.x : at.y;
    const int32_t vOrigin = horizontal ? at.y : at.x;
    const int64_t from = std::max<int64_t>(horizontal ? at.box.left : at.box.top, u1);
    const int64_t to = std::min<int64_t>(horizontal ? at.box.right : at.box.bottom, u2);
    for (int64_t u = from; u <= to; ++u) {
        const float du = Delta(u, uOrigin);
        const float dv = static_cast<float>(u - u1) * slope + static_cast<float>(v1) - static_cast<float>(vOrigin);
        if ((horizontal ? m.RotatedFloorByte(du, dv) : m.RotatedFloorByte(dv, du)) == 1) return true;
    }
    return false;
}
