// A CPU reference of flat-shaded 3D faces as the device draws them: each convex
// quad face is split into two triangles, projected with a world x view x
// projection matrix as the device holds it (row vectors), and at each pixel the
// nearest face is kept, in its lit colour (ambient + vertex colour x light colour
// x max(N.L, 0), clamped) times its texel when it is textured (sampled at the
// perspective-correct texture coordinate, point sampling). Pixels within 0.01 px
// of a triangle edge, or whose texture coordinate lies within 1/64 texel of a
// texel boundary, may go either way and are left out of comparisons.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/render/textured_reference.h"

namespace depth_ref {

struct V3 {
    double x, y, z;
};
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Corners in drawing order with their texture coordinates (used when textured).
struct Face {
    V3 normal;
    std::array<V3, 4> corners;
    std::array<double, 4> u{}, v{};
};

// The six faces of the box between two corners.
inline std::vector<Face> BlockFaces(double x1, double y1, double z1, double x2, double y2, double z2) {
    return {
        {{0, 0, -1}, {{{x1, y1, z1}, {x2, y1, z1}, {x2, y2, z1}, {x1, y2, z1}}}},
        {{0, 0, 1}, {{{x1, y1, z2}, {x2, y1, z2}, {x2, y2, z2}, {x1, y2, z2}}}},
        {{0, -1, 0}, {{{x1, y1, z1}, {x2, y1, z1}, {x2, y1, z2}, {x1, y1, z2}}}},
        {{0, 1, 0}, {{{x1, y2, z1}, {x2, y2, z1}, {x2, y2, z2}, {x1, y2, z2}}}},
        {{-1, 0, 0}, {{{x1, y1, z1}, {x1, y2, z1}, {x1, y2, z2}, {x1, y1, z2}}}},
        {{1, 0, 0}, {{{x2, y1, z1}, {x2, y2, z1}, {x2, y2, z2}, {x2, y1, z2}}}},
    };
}

// Script colours (BGR) as red, green, blue in 0..1.
inline std::array<double, 3> Rgb(uint32_t bgr) {
    return {(bgr & 0xFF) / 255.0, ((bgr >> 8) & 0xFF) / 255.0, ((bgr >> 16) & 0xFF) / 255.0};
}

// The fixed-function light of a face with normal `normal`: ambient + vertex x light
// x max(N.L, 0) per channel, clamped; `direction` is where the light shines.
inline std::array<double, 3> Lit(V3 normal, const std::array<double, 3>& ambient, const std::array<double, 3>& vertex,
                                 const std::array<double, 3>& light, V3 direction) {
    const double length = std::sqrt(Dot(direction, direction));
    const V3 toLight{-direction.x / length, -direction.y / length, -direction.z / length};
    const double lambert = std::max(0.0, Dot(normal, toLight));
    std::array<double, 3> out{};
    for (int k = 0; k < 3; ++k) out[k] = std::clamp(ambient[k] + vertex[k] * light[k] * lambert, 0.0, 1.0);
    return out;
}

class Scene {
public:
    // A w x h frame in `background` (ARGB); pixel (i, j) samples the point
    // (i + sampleX, j + sampleY) of the projected screen, where x runs from -1 at
    // the left to 1 at the right and y from 1 at the top to -1 at the bottom.
    Scene(int32_t w, int32_t h, const double wvp[16], double sampleX, double sampleY, uint32_t background)
        : w_(w),
          h_(h),
          sampleX_(sampleX),
          sampleY_(sampleY),
          nearest_(static_cast<size_t>(w) * h, 2.0),
          pixels_(nearest_.size(), background),
          unsure_(nearest_.size(), 0) {
        std::copy(wvp, wvp + 16, wvp_);
    }

    // A face in colour `rgb` (0..1), times its texel when `texture` is given.
    void Draw(const Face& face, const std::array<double, 3>& rgb, const render_ref::Texture* texture = nullptr) {
        for (const auto& tri : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
            Projected p[3];
            for (int k = 0; k < 3; ++k) p[k] = Project(face.corners[tri[k]], face.u[tri[k]], face.v[tri[k]]);
            Triangle(p, rgb, texture);
        }
    }

    uint32_t At(size_t k) const { return pixels_[k]; }
    bool Unsure(size_t k) const { return unsure_[k] != 0; }
    // Pixels some face covers.
    int32_t Covered() const {
        int32_t n = 0;
        for (double z : nearest_) n += z < 2.0 ? 1 : 0;
        return n;
    }

    // Pixels of `got` (ARGB, alpha ignored) more than `tolerance` from the
    // reference in a channel; the first few go to `report`.
    int Mismatches(const std::vector<uint32_t>& got, int tolerance, std::string* report) const {
        int bad = 0;
        for (size_t k = 0; k < pixels_.size(); ++k) {
            if (unsure_[k] != 0 || Near(got[k] | 0xFF000000u, pixels_[k] | 0xFF000000u, tolerance)) continue;
            if (++bad <= 8 && report != nullptr) {
                char line[96];
                std::snprintf(line, sizeof line, "(%zu, %zu): got %08X want %08X\n", k % static_cast<size_t>(w_),
                              k / static_cast<size_t>(w_), got[k], pixels_[k]);
                *report += line;
            }
        }
        return bad;
    }

private:
    struct Projected {
        double x, y, z, w, u, v;
    };

    static bool Near(uint32_t a, uint32_t b, int tolerance) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
            if (std::abs(x - y) > tolerance) return false;
        }
        return true;
    }

    Projected Project(V3 p, double u, double v) const {
        double c[4];
        for (int k = 0; k < 4; ++k) c[k] = p.x * wvp_[k] + p.y * wvp_[4 + k] + p.z * wvp_[8 + k] + wvp_[12 + k];
        return Projected{(c[0] / c[3] + 1) * w_ / 2, (1 - c[1] / c[3]) * h_ / 2, c[2] / c[3], c[3], u, v};
    }

    void Triangle(const Projected* p, const std::array<double, 3>& rgb, const render_ref::Texture* texture) {
        const Projected &a = p[0], &b = p[1], &c = p[2];
        const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (area == 0) return;
        for (int32_t j = 0; j < h_; ++j) {
            for (int32_t i = 0; i < w_; ++i) {
                const double px = i + sampleX_, py = j + sampleY_;
                const double w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                const double w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                const double w2 = 1 - w0 - w1;
                auto distance = [&](const Projected& s, const Projected& t) {
                    const double ex = t.x - s.x, ey = t.y - s.y;
                    return std::fabs((px - s.x) * ey - (py - s.y) * ex) / std::sqrt(ex * ex + ey * ey);
                };
                const size_t at = static_cast<size_t>(j) * static_cast<size_t>(w_) + static_cast<size_t>(i);
                if (std::min({distance(a, b), distance(b, c), distance(c, a)}) < 0.01) unsure_[at] = 1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                const double z = w0 * a.z + w1 * b.z + w2 * c.z;
                if (z > nearest_[at]) continue;
                nearest_[at] = z;
                double texel[3] = {1, 1, 1};
                if (texture != nullptr) {
                    // Perspective-correct: u / w and 1 / w are linear on the screen.
                    const double q = w0 / a.w + w1 / b.w + w2 / c.w;
                    const double u = (w0 * a.u / a.w + w1 * b.u / b.w + w2 * c.u / c.w) / q;
                    const double v = (w0 * a.v / a.w + w1 * b.v / b.w + w2 * c.v / c.w) / q;
                    const double tu = u * texture->width, tv = v * texture->height;
                    if (std::fabs(tu - std::round(tu)) < 1.0 / 64 || std::fabs(tv - std::round(tv)) < 1.0 / 64)
                        unsure_[at] = 1;
                    const uint32_t t =
                        texture->At(static_cast<int32_t>(std::floor(tu)), static_cast<int32_t>(std::floor(tv)));
                    texel[0] = ((t >> 16) & 0xFF) / 255.0;
                    texel[1] = ((t >> 8) & 0xFF) / 255.0;
                    texel[2] = (t & 0xFF) / 255.0;
                }
                uint32_t colour = 0xFF000000u;
                for (int k = 0; k < 3; ++k)
                    colour |= static_cast<uint32_t>(std::lround(rgb[k] * texel[k] * 255)) << (16 - 8 * k);
                pixels_[at] = colour;
            }
        }
    }

    int32_t w_, h_;
    double wvp_[16];
    double sampleX_, sampleY_;
    std::vector<double> nearest_;
    std::vector<uint32_t> pixels_;
    std::vector<uint8_t> unsure_;
};

}  // namespace depth_ref
