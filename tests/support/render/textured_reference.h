// A CPU reference of point-sampled textured triangles as the device draws them under
// a 2D view: pixel (i, j) has its centre at (i + 0.5, j + 0.5) in vertex space, a
// pixel is drawn when its centre lies inside, the texel is the one (u, v) falls in
// (clamped to the texture), modulated by the triangle's first vertex colour and
// alpha-blended onto what is there, each pixel at most once a list; and one-pixel
// lines. Pixels whose centre lies within 1/64 pixel of an
// outer edge, or whose texture coordinate lies within 1/64 texel of a texel boundary, may go either way on real
// hardware and are left out of comparisons.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "render/pipeline/vertex_batch.h"

namespace render_ref {

// A texture as the device holds it: width x height texels 0xAARRGGBB, rows top down
// (the allocated size: u = 1 is the right edge of the whole texture).
struct Texture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> texels;
    uint32_t At(int32_t x, int32_t y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return texels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// texel x colour per channel, then source-over blending (alpha too).
inline uint32_t ModulateOver(uint32_t dest, uint32_t texel, uint32_t colour) {
    double s[4], d[4];
    for (int k = 0; k < 4; ++k) {
        s[k] = ((texel >> (8 * k)) & 0xFF) / 255.0 * (((colour >> (8 * k)) & 0xFF) / 255.0);
        d[k] = ((dest >> (8 * k)) & 0xFF) / 255.0;
    }
    const double a = s[3];
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const double v = k == 3 ? a * a + d[3] * (1 - a) : s[k] * a + d[k] * (1 - a);
        out |= static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)) << (8 * k);
    }
    return out;
}

class Image {
public:
    Image(int32_t width, int32_t height, uint32_t fill)
        : width_(width),
          height_(height),
          pixels_(static_cast<size_t>(width) * height, fill),
          unsure_(pixels_.size(), 0) {}

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    uint32_t At(int32_t x, int32_t y) const { return pixels_[Index(x, y)]; }
    bool Unsure(int32_t x, int32_t y) const { return unsure_[Index(x, y)] != 0; }

    // A triangle list (count a multiple of 3). Edges two triangles share are inner
    // edges and never make a pixel unsure. With `smooth`, each pixel's colour is the
    // vertex colours interpolated across its triangle (channel by channel, rounded),
    // else the triangle's first vertex colour.
    void TriangleList(const Vertex24* v, size_t count, const Texture& texture, bool smooth = false) {
        drawn_.assign(pixels_.size(), 0);
        smooth_ = smooth;
        for (size_t t = 0; t + 2 < count; t += 3) Triangle(v + t, v, count, texture);
        smooth_ = false;
    }
    // A quad with a colour on each corner (top-left, top-right, bottom-right,
    // bottom-left), split top-left, top-right, bottom-right / bottom-right,
    // bottom-left, top-left, its colours interpolated.
    void QuadColours(const double x[4], const double y[4], float u0, float v0, float u1, float v1,
                     const uint32_t colours[4], const Texture& texture) {
        const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
        Vertex24 q[6];
        const int order[6] = {0, 1, 2, 2, 3, 0};
        for (int i = 0; i < 6; ++i) {
            const int k = order[i];
            q[i] = Vertex24{static_cast<float>(x[k]), static_cast<float>(y[k]), 0, colours[k], us[k], vs[k]};
        }
        TriangleList(q, 6, texture, true);
    }
    // An axis-aligned or turned quad from its corners (top-left, top-right,
    // bottom-right, bottom-left) with (u0, v0) on the top-left corner.
    void Quad(const double x[4], const double y[4], float u0, float v0, float u1, float v1, uint32_t colour,
              const Texture& texture) {
        const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
        Vertex24 q[6];
        const int order[6] = {0, 1, 2, 2, 3, 0};
        for (int i = 0; i < 6; ++i) {
            const int k = order[i];
            q[i] = Vertex24{static_cast<float>(x[k]), static_cast<float>(y[k]), 0, colour, us[k], vs[k]};
        }
        TriangleList(q, 6, texture);
    }

    // A one-pixel line from (x1, y1) to (x2, y2) in vertex space, `colour` blended
    // over what is there: one pixel per step along the longer axis, the one whose
    // span the segment crosses at the step's pixel centre. Pixels within a pixel of
    // an end (where the rasteriser's end rules decide) and crossings within 1/16
    // pixel of a pixel border may go either way and are left out.
    void Line(double x1, double y1, double x2, double y2, uint32_t colour) {
        const bool xMajor = std::fabs(x2 - x1) >= std::fabs(y2 - y1);
        double a1 = xMajor ? x1 : y1, b1 = xMajor ? y1 : x1, a2 = xMajor ? x2 : y2, b2 = xMajor ? y2 : x2;
        if (a1 > a2) {
            std::swap(a1, a2);
            std::swap(b1, b2);
        }
        if (a2 == a1) return;
        auto pixel = [&](int32_t m, int32_t n) -> int64_t {
            const int32_t x = xMajor ? m : n, y = xMajor ? n : m;
            if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
            return static_cast<int64_t>(Index(x, y));
        };
        auto markUnsure = [&](int32_t m, int32_t n) {
            if (const int64_t k = pixel(m, n); k >= 0) unsure_[static_cast<size_t>(k)] = 1;
        };
        for (int32_t m = static_cast<int32_t>(std::floor(a1)) - 1; m <= static_cast<int32_t>(std::ceil(a2)) + 1; ++m) {
            const double centre = m + 0.5;
            if (centre < a1 - 1.0 || centre > a2 + 1.0) continue;
            const double b = b1 + (std::clamp(centre, a1, a2) - a1) * (b2 - b1) / (a2 - a1);
            const int32_t n = static_cast<int32_t>(std::floor(b));
            if (centre < a1 + 1.0 || centre > a2 - 1.0) {
                for (int32_t k = n - 1; k <= n + 1; ++k) markUnsure(m, k);
                continue;
            }
            if (std::fabs(b - std::round(b)) < 1.0 / 16.0) {
                markUnsure(m, static_cast<int32_t>(std::round(b)) - 1);
                markUnsure(m, static_cast<int32_t>(std::round(b)));
                continue;
            }
            if (const int64_t k = pixel(m, n); k >= 0) {
                uint32_t& p = pixels_[static_cast<size_t>(k)];
                p = ModulateOver(p, 0xFFFFFFFFu, colour);
            }
        }
    }

    // Pixels of `got` (width x height words, rows top down) that differ from the
    // reference by more than `tolerance` in a channel; the first few go to `report`.
    int Mismatches(const uint32_t* got, int tolerance, std::string* report) const {
        int bad = 0;
        for (int32_t y = 0; y < height_; ++y) {
            for (int32_t x = 0; x < width_; ++x) {
                const size_t k = Index(x, y);
                if (unsure_[k] != 0 || Near(got[k], pixels_[k], tolerance)) continue;
                if (++bad <= 8 && report != nullptr) {
                    char line[96];
                    std::snprintf(line, sizeof line, "(%d, %d): got %08X want %08X\n", x, y, got[k], pixels_[k]);
                    *report += line;
                }
            }
        }
        return bad;
    }

private:
    static constexpr double kAmbiguous = 1.0 / 64.0;

    size_t Index(int32_t x, int32_t y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
    }
    static bool Near(uint32_t a, uint32_t b, int tolerance) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
            if (std::abs(x - y) > tolerance) return false;
        }
        return true;
    }
    static bool SameEdge(const Vertex24& a, const Vertex24& b, const Vertex24& c, const Vertex24& d) {
        auto same = [](const Vertex24& p, const Vertex24& q) { return p.x == q.x && p.y == q.y; };
        return (same(a, c) && same(b, d)) || (same(a, d) && same(b, c));
    }
    // Whether the edge (a, b) of the triangle at `self` belongs to another triangle
    // of the list too.
    static bool Shared(const Vertex24& a, const Vertex24& b, const Vertex24* self, const Vertex24* all, size_t count) {
        for (size_t t = 0; t + 2 < count; t += 3) {
            const Vertex24* o = all + t;
            if (o == self) continue;
            if (SameEdge(a, b, o[0], o[1]) || SameEdge(a, b, o[1], o[2]) || SameEdge(a, b, o[2], o[0])) return true;
        }
        return false;
    }
    static uint32_t Blend(uint32_t a, uint32_t b, uint32_t c, double w0, double w1, double w2) {
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const double v = w0 * ((a >> shift) & 0xFF) + w1 * ((b >> shift) & 0xFF) + w2 * ((c >> shift) & 0xFF);
            out |= static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))) << shift;
        }
        return out;
    }
    static double Distance(double px, double py, const Vertex24& p, const Vertex24& q) {
        const double ex = q.x - p.x, ey = q.y - p.y;
        const double length = std::sqrt(ex * ex + ey * ey);
        return length > 0 ? std::fabs((px - p.x) * ey - (py - p.y) * ex) / length : 1e9;
    }
    static bool NearBoundary(double t, int32_t size) {
        const double at = t * size;
        return std::fabs(at - std::round(at)) < kAmbiguous;
    }

    void Triangle(const Vertex24* v, const Vertex24* all, size_t count, const Texture& texture) {
        const Vertex24 &a = v[0], &b = v[1], &c = v[2];
        const double area = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                            (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
        if (area == 0.0) return;
        const bool outer[3] = {!Shared(a, b, v, all, count), !Shared(b, c, v, all, count),
                               !Shared(c, a, v, all, count)};
        const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(std::min({a.x, b.x, c.x}))) - 1);
        const int32_t x1 = std::min(width_ - 1, static_cast<int32_t>(std::ceil(std::max({a.x, b.x, c.x}))) + 1);
        const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(std::min({a.y, b.y, c.y}))) - 1);
        const int32_t y1 = std::min(height_ - 1, static_cast<int32_t>(std::ceil(std::max({a.y, b.y, c.y}))) + 1);
        for (int32_t j = y0; j <= y1; ++j) {
            for (int32_t i = x0; i <= x1; ++i) {
                const double px = i + 0.5, py = j + 0.5;
                const double w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                const double w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                const double w2 = 1.0 - w0 - w1;
                const double d[3] = {Distance(px, py, a, b), Distance(px, py, b, c), Distance(px, py, c, a)};
                bool edge = false;
                for (int e = 0; e < 3; ++e)
                    edge = edge ||
                           (outer[e] && d[e] < kAmbiguous && w0 > -kAmbiguous && w1 > -kAmbiguous && w2 > -kAmbiguous);
                if (edge) {
                    unsure_[Index(i, j)] = 1;
                    continue;
                }
                if (w0 < 0 || w1 < 0 || w2 < 0 || drawn_[Index(i, j)] != 0) continue;
                drawn_[Index(i, j)] = 1;
                const double u = w0 * a.u + w1 * b.u + w2 * c.u, t = w0 * a.v + w1 * b.v + w2 * c.v;
                if (NearBoundary(u, texture.width) || NearBoundary(t, texture.height)) {
                    unsure_[Index(i, j)] = 1;
                    continue;
                }
                const uint32_t texel = texture.At(static_cast<int32_t>(std::floor(u * texture.width)),
                                                  static_cast<int32_t>(std::floor(t * texture.height)));
                uint32_t& pixel = pixels_[Index(i, j)];
                pixel =
                    ModulateOver(pixel, texel, smooth_ ? Blend(a.colour, b.colour, c.colour, w0, w1, w2) : a.colour);
            }
        }
    }

    int32_t width_, height_;
    std::vector<uint32_t> pixels_;
    std::vector<uint8_t> unsure_;
    std::vector<uint8_t> drawn_;
    bool smooth_ = false;
};

}  // namespace render_ref
