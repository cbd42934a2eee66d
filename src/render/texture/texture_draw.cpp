#include "render/texture/texture_draw.h"

#include <algorithm>
#include <cmath>

#include "render/pipeline/colour.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture_list.h"

namespace {

// Corner offsets from a pivot, in the order top-left, top-right, bottom-right, bottom-left.
struct Corners {
    double x[4];
    double y[4];
};

Corners Place(double px, double py, double left, double top, double right, double bottom, double angle,
              double threshold) {
    const double dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
    Corners c{};
    const bool turn = std::fabs(angle) >= threshold;
    const double cs = turn ? std::cos(angle) : 1.0, sn = turn ? std::sin(angle) : 0.0;
    for (int i = 0; i < 4; ++i) {
        c.x[i] = px + dx[i] * cs + dy[i] * sn;
        c.y[i] = py - dx[i] * sn + dy[i] * cs;
    }
    return c;
}

void EmitQuad(CTextureM* texture, const Corners& c, float u0, float v0, float u1, float v1, const uint32_t colours[4]) {
    auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, texture, sizeof(Vertex24), 6));
    const float z = Graphics_Globals.depth;
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = kOrder[i];
        v[i] = Vertex24{static_cast<float>(c.x[k]), static_cast<float>(c.y[k]), z, colours[k], us[k], vs[k]};
    }
}

uint32_t RoundedAlpha(float alpha) {
    return static_cast<uint32_t>(std::lrint(std::clamp(static_cast<double>(alpha) * 255.0, 0.0, 255.0)));
}

}  // namespace

bool GR_Texture_Draw(int32_t id, float x, float y) {
    const TextureListEntry* e = GR_Texture_Entry(id);
    if (e == nullptr) return false;
    const uint32_t white = Graphics_ColourToARGB(0xFFFFFF, static_cast<uint32_t>(Graphics_AlphaToByte(Graphics_GetAlpha())));
    const uint32_t colours[4] = {white, white, white, white};
    Corners c = Place(x, y, 0, 0, e->width, e->height, 0, 1.0);
    EmitQuad(e->texture, c, 0, 0, e->width * e->texelWidth, e->height * e->texelHeight, colours);
    return true;
}

bool GR_Texture_DrawExt(int32_t id, float xo, float yo, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha) {
    TextureListEntry* e = GR_Texture_Entry(id);
    if (e == nullptr) return false;
    if (e->width == 0 || e->height == 0) {
        e->width = e->height = 8;
        e->texelWidth = e->texelHeight = 0.125f;
    }
    const uint32_t argb = Graphics_ColourToARGB(colour, static_cast<uint32_t>(Graphics_AlphaToByte(alpha)));
    const uint32_t colours[4] = {argb, argb, argb, argb};
    const double left = -static_cast<double>(xo) * xscale, top = -static_cast<double>(yo) * yscale;
    Corners c = Place(x, y, left, top, left + e->width * static_cast<double>(xscale),
                      top + e->height * static_cast<double>(yscale), angle, 0.001);
    EmitQuad(e->texture, c, 0, 0, e->width * e->texelWidth, e->height * e->texelHeight, colours);
    return true;
}

namespace {

bool DrawPartWith(int32_t id, float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                  float angle, double threshold, const uint32_t colours[4]) {
    const TextureListEntry* e = GR_Texture_Entry(id);
    if (e == nullptr) return false;
    Corners c = Place(x, y, 0, 0, static_cast<double>(w) * xscale, static_cast<double>(h) * yscale, angle, threshold);
    EmitQuad(e->texture, c, left * e->texelWidth, top * e->texelHeight, (left + w) * e->texelWidth,
             (top + h) * e->texelHeight, colours);
    return true;
}

}  // namespace

bool GR_Texture_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha) {
    const uint32_t argb = Graphics_ColourToARGB(colour, static_cast<uint32_t>(Graphics_AlphaToByte(alpha)));
    const uint32_t colours[4] = {argb, argb, argb, argb};
    return DrawPartWith(id, left, top, w, h, x, y, xscale, yscale, angle, 0.001, colours);
}

bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                            float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha) {
    const auto a = static_cast<uint32_t>(Graphics_AlphaToByte(alpha));
    const uint32_t colours[4] = {Graphics_ColourToARGB(c1, a), Graphics_ColourToARGB(c2, a),
                                 Graphics_ColourToARGB(c3, a), Graphics_ColourToARGB(c4, a)};
    return DrawPartWith(id, left, top, w, h, x, y, xscale, yscale, angle, 0.01, colours);
}

namespace {

// The first tile's place: x rounded, then (when tiling) moved back to the first
// tile that reaches into the region.
double FirstTile(double at, int32_t size, bool tiled, double regionStart) {
    double p = std::nearbyint(at);
    if (!tiled) return p;
    p = std::fmod(p, static_cast<double>(size));
    if (p > 0) p -= size;
    while (regionStart > p + size) p += size;
    return p;
}

}  // namespace

bool GR_Texture_DrawTiled(int32_t id, float xo, float yo, float x, float y, float xscale, float yscale, bool htiled,
                          bool vtiled, float left, float top, float width, float height, uint32_t colour,
                          float alpha) {
    const TextureListEntry* e = GR_Texture_Entry(id);
    if (e == nullptr) return false;
    const auto tileW = static_cast<int32_t>(e->width * xscale), tileH = static_cast<int32_t>(e->height * yscale);
    if (tileW <= 0 || tileH <= 0) return false;
    const uint32_t argb = Graphics_ColourToARGB(colour, RoundedAlpha(alpha));
    const double qLeft = -static_cast<double>(xo) * xscale, qRight = e->width * static_cast<double>(xscale) + qLeft;
    const double qTop = -static_cast<double>(yo) * yscale, qBottom = e->height * static_cast<double>(yscale) + qTop;
    const float u1 = e->width * e->texelWidth, v1 = e->height * e->texelHeight;
    const float z = Graphics_Globals.depth;
    for (double tx = FirstTile(x, tileW, htiled, left); left + width > tx; tx += tileW) {
        for (double ty = FirstTile(y, tileH, vtiled, top); top + height > ty; ty += tileH) {
            auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLEFAN, e->texture, sizeof(Vertex24), 4));
            v[0] = Vertex24{static_cast<float>(tx + qLeft), static_cast<float>(ty + qTop), z, argb, 0, 0};
            v[1] = Vertex24{static_cast<float>(tx + qRight), static_cast<float>(ty + qTop), z, argb, u1, 0};
            v[2] = Vertex24{static_cast<float>(tx + qRight), static_cast<float>(ty + qBottom), z, argb, u1, v1};
            v[3] = Vertex24{static_cast<float>(tx + qLeft), static_cast<float>(ty + qBottom), z, argb, 0, v1};
            if (!vtiled) break;
        }
        if (!htiled) break;
    }
    return true;
}
