/*
 * Turns requests to draw whole textures, parts of them, tiles and texture-page entries into
 * textured vertices in the batch memory that Graphics_AllocVerts hands out. A draw looks up its
 * texture list entry, places its corners in double precision, derives texture coordinates from the
 * entry's texel sizes and packs the colours. Single quads end in EmitQuad, which narrows the
 * corners to float and writes two triangles, while the two tiling functions write their vertices
 * themselves. The corner-id switch and the global depth are read at the moment of drawing, so both
 * have to be set before the call they are meant for.
 */
#include "render/texture/texture_draw.h"

#include <algorithm>
#include <cmath>

#include "render/pipeline/colour.h"
#include "render/pipeline/matrices.h"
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

// Turns the four corner offsets about the pivot (px, py) with y growing downwards: at a quarter
// turn the offset (1, 0) lands at (0, -1), which is up on the screen. Angles whose size is below
// the threshold keep cosine 1 and sine 0 exactly, so an upright quad gets no rounding from the
// turn. Callers that never turn pass angle 0 with threshold 1.
[[gnu::always_inline]] inline Corners Place(double px, double py, double left, double top, double right, double bottom,
                                            double angle, double threshold) {
    const double dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
    Corners c;
    double cs = 1.0, sn = 0.0;
    if (std::fabs(angle) >= threshold) ::sincos(angle, &sn, &cs);
    for (int i = 0; i < 4; ++i) {
        c.x[i] = px + dx[i] * cs + dy[i] * sn;
        c.y[i] = py - dx[i] * sn + dy[i] * cs;
    }
    return c;
}

// What the drawing builtins set for the quads drawn here.
struct QuadSettings {
    bool cornerIds = false;
};
QuadSettings g_settings;

// Replaces the lowest bits of red (bit 16) and blue (bit 0) and leaves the rest of the colour
// alone. For white, 0xFFFFFFFF, corner 0 gives 0xFFFEFFFE, corner 1 gives 0xFFFEFFFF, corner 2
// gives 0xFFFFFFFE and corner 3 leaves it as it was.
uint32_t WithCorner(uint32_t argb, int corner) {
    return (argb & ~0x00010001u) | static_cast<uint32_t>((corner >> 1) & 1) << 16 | static_cast<uint32_t>(corner & 1);
}

// Corner orders of the six vertices, as indices into top-left, top-right,
// bottom-right, bottom-left.
constexpr int kStandardOrder[6] = {0, 1, 2, 2, 3, 0};
// Splits the quad along top-right to bottom-left, where the standard order splits it from top-left
// to bottom-right. Both orders run clockwise on the screen. The diagonal decides how values are
// interpolated when the corners differ, so the two are not interchangeable.
constexpr int kPartOrder[6] = {0, 1, 3, 1, 2, 3};

// Reserves six vertices and fills them from four corners through the index order, which is a
// template argument so that the indices are constants in the unrolled loop. Corner ids are written
// only when the caller asks for them and the global switch is on.
template <const int (&Order)[6] = kStandardOrder>
[[gnu::always_inline]] inline void EmitQuad(CTextureM* texture, const Corners& c, float u0, float v0, float u1,
                                            float v1, const uint32_t colours[4], bool cornerIds) {
    auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, texture, sizeof(Vertex24), 6));
    const float z = Graphics_Globals.depth;
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    // Works on a copy, because the ids change the colours and the caller's array is const.
    uint32_t cs[4] = {colours[0], colours[1], colours[2], colours[3]};
    if (cornerIds && g_settings.cornerIds) {
        for (int k = 0; k < 4; ++k) cs[k] = WithCorner(cs[k], k);
    }
    // Each corner is narrowed to float once and then used by both triangles, so the shared
    // diagonal has identical end points and cannot open a seam.
    const float xs[4] = {static_cast<float>(c.x[0]), static_cast<float>(c.x[1]), static_cast<float>(c.x[2]),
                         static_cast<float>(c.x[3])};
    const float ys[4] = {static_cast<float>(c.y[0]), static_cast<float>(c.y[1]), static_cast<float>(c.y[2]),
                         static_cast<float>(c.y[3])};
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        const int k = Order[i];
        v[i].x = xs[k];
        v[i].y = ys[k];
        v[i].z = z;
        v[i].colour = cs[k];
        v[i].u = us[k];
        v[i].v = vs[k];
    }
}

// White reads the same in BGR and RGB order, so only the alpha, taken from the current draw alpha,
// varies.
uint32_t DrawAlphaWhite() {
    return Graphics_ColourToARGB(0xFFFFFF, static_cast<uint32_t>(Graphics_AlphaToByte(Graphics_GetAlpha())));
}

uint32_t TruncatedARGB(uint32_t colour, float alpha) {
    return Graphics_ColourToARGB(colour, static_cast<uint32_t>(Graphics_AlphaToByte(alpha)));
}

// Clamps before rounding, so alphas outside 0 to 1 end at 0 or 255. An alpha of 0.5 is 127.5 and
// becomes 128 under the default rounding mode, where truncation gives 127; mixing the two helpers
// up shifts blended results by one step.
uint32_t RoundedAlpha(float alpha) {
    return static_cast<uint32_t>(std::lrint(std::clamp(static_cast<double>(alpha) * 255.0, 0.0, 255.0)));
}

}  // namespace

// Affects only quads written after the call; vertices already in the batch keep the colours they
// were given.
void GR_Texture_SetCornerIds(bool on) { g_settings.cornerIds = on; }
bool GR_Texture_CornerIds() { return g_settings.cornerIds; }
// Assigns a fresh struct, so a setting added to QuadSettings later returns to its default here as
// well.
void GR_Texture_ResetDrawSettings() { g_settings = QuadSettings{}; }

// Passes false for corner ids, so the colours reach the vertices unchanged.
// GR_Texture_DrawEntryGeneral depends on this, since it marks its colours before calling.
bool GR_Texture_DrawQuad(CTextureM* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, float u0, float v0, float u1, float v1, uint32_t c1, uint32_t c2, uint32_t c3,
                         uint32_t c4) {
    const Corners c{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    const uint32_t colours[4] = {c1, c2, c3, c4};
    EmitQuad(texture, c, u0, v0, u1, v1, colours, false);
    return true;
}

bool GR_Texture_Draw(int32_t id, float x, float y) {
    const TextureListEntry* e = GR_Texture_Entry(id);
    if (e == nullptr) return false;
    const uint32_t white = DrawAlphaWhite();
    const uint32_t colours[4] = {white, white, white, white};
    Corners c = Place(x, y, 0, 0, e->width, e->height, 0, 1.0);
    // The far texture edge is size times texel size: a width of 100 with a texel width of 1/128
    // ends at 0.78125, not at 1.
    EmitQuad(e->texture, c, 0, 0, e->width * e->texelWidth, e->height * e->texelHeight, colours, true);
    return true;
}

bool GR_Texture_DrawExt(int32_t id, float xo, float yo, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha) {
    TextureListEntry* e = GR_Texture_Entry(id);
    if (e == nullptr) return false;
    // If either side is zero, both are replaced by 8 with a texel size of 1/8, so the coordinates
    // run from 0 to 1 over the whole texture. The change is written into the list entry itself and
    // stays for later draws of the same id, which is why the entry is not const here.
    if (e->width == 0 || e->height == 0) {
        e->width = e->height = 8;
        e->texelWidth = e->texelHeight = 0.125f;
    }
    const uint32_t argb = TruncatedARGB(colour, alpha);
    const uint32_t colours[4] = {argb, argb, argb, argb};
    // The origin is scaled with the image, so it stays on (x, y) whatever the scale. With xo 16,
    // xscale 2 and width 32 the quad runs from -32 to 32 around the pivot.
    const double left = -static_cast<double>(xo) * xscale, top = -static_cast<double>(yo) * yscale;
    Corners c = Place(x, y, left, top, left + e->width * static_cast<double>(xscale),
                      top + e->height * static_cast<double>(yscale), angle, 0.001);
    EmitQuad(e->texture, c, 0, 0, e->width * e->texelWidth, e->height * e->texelHeight, colours, false);
    return true;
}

namespace {

bool DrawPartWith(int32_t id, float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                  float angle, double threshold, const uint32_t colours[4]) {
    const TextureListEntry* e = GR_Texture_Entry(id);
    if (e == nullptr) return false;
    Corners c = Place(x, y, 0, 0, static_cast<double>(w) * xscale, static_cast<double>(h) * yscale, angle, threshold);
    EmitQuad(e->texture, c, left * e->texelWidth, top * e->texelHeight, (left + w) * e->texelWidth,
             (top + h) * e->texelHeight, colours, false);
    return true;
}

}  // namespace

bool GR_Texture_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha) {
    const uint32_t argb = TruncatedARGB(colour, alpha);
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
    // fmod keeps the sign of its first argument, so after the next line p lies above -size and at
    // most at 0, and the loop then walks forward to the region. With at 70 and size 32, p becomes
    // 6, then -26; a region starting at 0 keeps -26, one starting at 100 moves on to 70. The size
    // must be positive or the loop would not end.
    p = std::fmod(p, static_cast<double>(size));
    if (p > 0) p -= size;
    while (regionStart > p + size) p += size;
    return p;
}

}  // namespace

bool GR_Texture_DrawTiled(int32_t id, float xo, float yo, float x, float y, float xscale, float yscale, bool htiled,
                          bool vtiled, float left, float top, float width, float height, uint32_t colour, float alpha) {
    const TextureListEntry* e = GR_Texture_Entry(id);
    if (e == nullptr) return false;
    // The spacing is cut to whole pixels while the quad keeps its full scaled size: a width of 33
    // at scale 0.5 steps by 16 but draws 16.5 wide.
    const auto tileW = static_cast<int32_t>(e->width * xscale), tileH = static_cast<int32_t>(e->height * yscale);
    // Rejects negative scales and tiles that shrink below one pixel; both this function's loops
    // and FirstTile need a positive step to finish.
    if (tileW <= 0 || tileH <= 0) return false;
    // Alpha is rounded to nearest here, unlike in the other whole-texture draws.
    const uint32_t argb = Graphics_ColourToARGB(colour, RoundedAlpha(alpha));
    const double qLeft = -static_cast<double>(xo) * xscale, qRight = e->width * static_cast<double>(xscale) + qLeft;
    const double qTop = -static_cast<double>(yo) * yscale, qBottom = e->height * static_cast<double>(yscale) + qTop;
    const float u1 = e->width * e->texelWidth, v1 = e->height * e->texelHeight;
    const float z = Graphics_Globals.depth;
    // The end test also runs for a direction that is not tiled, so an image placed at or beyond
    // the region's right or bottom edge is not drawn at all.
    for (double tx = FirstTile(x, tileW, htiled, left); left + width > tx; tx += tileW) {
        for (double ty = FirstTile(y, tileH, vtiled, top); top + height > ty; ty += tileH) {
            auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLEFAN, e->texture, sizeof(Vertex24), 4));
            v[0] = Vertex24{static_cast<float>(tx + qLeft), static_cast<float>(ty + qTop), z, argb, 0, 0};
            v[1] = Vertex24{static_cast<float>(tx + qRight), static_cast<float>(ty + qTop), z, argb, u1, 0};
            v[2] = Vertex24{static_cast<float>(tx + qRight), static_cast<float>(ty + qBottom), z, argb, u1, v1};
            v[3] = Vertex24{static_cast<float>(tx + qLeft), static_cast<float>(ty + qBottom), z, argb, 0, v1};
            // Without tiling in a direction, the first pass is the only one.
            if (!vtiled) break;
        }
        if (!htiled) break;
    }
    return true;
}

// ---- texture-page entries ----

namespace {

// The page of an entry, when the entry is there and its page is a texture in use.
const TextureListEntry* PageOf(const TexturePageEntry* entry) {
    return entry != nullptr ? GR_Texture_Entry(entry->page) : nullptr;
}

// Zero sizes of an entry are placed as 1.
int32_t AtLeastOne(int16_t size) { return size == 0 ? 1 : size; }

struct EntryUV {
    float u0, v0, u1, v1;
};

// Uses the source size, the pixels as they lie on the page, while the quads are sized by the
// target size, so an image stored smaller than its target is stretched. With x 64, source width 32
// and a texel width of 1/256, u runs from 0.25 to 0.375.
EntryUV StoredUV(const TexturePageEntry& e, const TextureListEntry& page) {
    return EntryUV{static_cast<float>(e.x) * page.texelWidth, static_cast<float>(e.y) * page.texelHeight,
                   static_cast<float>(e.x + e.sourceWidth) * page.texelWidth,
                   static_cast<float>(e.y + e.sourceHeight) * page.texelHeight};
}

// A part of the frame mapped onto the stored image: the corners of its quad and
// the part's place and size inside the stored image.
struct EntryPart {
    Corners corners;
    double left, top, width, height;
};

// Converts a part given in frame pixels into one inside the stored image, cutting what falls in
// the trimmed margin and moving the quad to match. Returns false when nothing is left; the corners
// are then not set and must not be used.
bool PlacePart(const TexturePageEntry& e, double left, double top, double width, double height, double x, double y,
               double xscale, double yscale, double angle, double threshold, EntryPart* out) {
    const double s = std::sin(angle), c = std::cos(angle);
    out->left = left - e.xOffset;
    // The part begins in the empty left margin. With xOffset 10, left 4, width 20, xscale 1.25 and
    // no turn, 6 frame pixels are cut: x moves by 7.5 cut to 7, the width becomes 14 and the part
    // starts at the image's left edge.
    if (e.xOffset > left) {
        const double d = e.xOffset - left;
        x += std::trunc(d * c * xscale);
        y -= std::trunc(d * s * yscale);
        width -= d;
        out->left = 0;
    }
    out->top = top - e.yOffset;
    // The same cut at the top, moving along the turned vertical axis (s, c), the direction in
    // which Place sends a downward offset.
    if (e.yOffset > top) {
        const double d = e.yOffset - top;
        x += std::trunc(d * s * xscale);
        y += std::trunc(d * c * yscale);
        height -= d;
        out->top = 0;
    }
    // Whatever reaches past the stored image's far edge is dropped: a width of 14 starting at 0 in
    // an image 12 wide becomes 12.
    out->width = std::min(width, AtLeastOne(e.targetWidth) - out->left);
    out->height = std::min(height, AtLeastOne(e.targetHeight) - out->top);
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!(out->width > 0) || !(out->height > 0)) return false;
    out->corners = Place(x, y, 0, 0, out->width * xscale, out->height * yscale, angle, threshold);
    return true;
}

}  // namespace

bool GR_Texture_DrawEntry(const TexturePageEntry* entry, float x, float y) {
    const TextureListEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    const TexturePageEntry& e = *entry;
    const uint32_t white = DrawAlphaWhite();
    const uint32_t colours[4] = {white, white, white, white};
    // The trim offset is added unscaled, as this draw has no scale; the quad then covers the
    // target size from there.
    const double left = static_cast<double>(x) + e.xOffset, top = static_cast<double>(y) + e.yOffset;
    const Corners c = Place(left, top, 0, 0, AtLeastOne(e.targetWidth), AtLeastOne(e.targetHeight), 0, 1.0);
    const EntryUV uv = StoredUV(e, *page);
    EmitQuad(page->texture, c, uv.u0, uv.v0, uv.u1, uv.v1, colours, true);
    return true;
}

bool GR_Texture_DrawEntryPos(const TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                             float x4, float y4, uint32_t colour, float alpha) {
    const TextureListEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    const uint32_t argb = TruncatedARGB(colour, alpha);
    const uint32_t colours[4] = {argb, argb, argb, argb};
    const Corners c{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    const EntryUV uv = StoredUV(*entry, *page);
    EmitQuad(page->texture, c, uv.u0, uv.v0, uv.u1, uv.v1, colours, true);
    return true;
}

bool GR_Texture_DrawEntryExt(const TexturePageEntry* entry, float xo, float yo, float x, float y, float xscale,
                             float yscale, float angle, uint32_t colour, float alpha) {
    const TextureListEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    const TexturePageEntry& e = *entry;
    const uint32_t argb = TruncatedARGB(colour, alpha);
    const uint32_t colours[4] = {argb, argb, argb, argb};
    // The offset is taken relative to the origin before scaling, so the pivot stays at the frame's
    // origin and not at the trimmed image's corner. With xOffset 4, xo 16, scale 2 and target
    // width 10 the quad runs from -24 to -4.
    const double left = (e.xOffset - static_cast<double>(xo)) * xscale;
    const double top = (e.yOffset - static_cast<double>(yo)) * yscale;
    const Corners c = Place(x, y, left, top, left + AtLeastOne(e.targetWidth) * static_cast<double>(xscale),
                            top + AtLeastOne(e.targetHeight) * static_cast<double>(yscale), angle, 0.001);
    const EntryUV uv = StoredUV(e, *page);
    EmitQuad(page->texture, c, uv.u0, uv.v0, uv.u1, uv.v1, colours, true);
    return true;
}

bool GR_Texture_DrawEntryPart(const TexturePageEntry* entry, float left, float top, float w, float h, float x, float y,
                              float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    const TextureListEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    const TexturePageEntry& e = *entry;
    EntryPart part;
    // A part that lies wholly in the margin or outside the image is a successful draw of nothing,
    // not a failure.
    if (!PlacePart(e, left, top, w, h, x, y, xscale, yscale, angle, 0.001, &part)) return true;
    // The part is measured in target pixels but the page holds source pixels, so the ratio
    // converts between them. With source 32 and target 64 it is 0.5, and a part at 16 with width
    // 20 covers page pixels 8 to 18 from the entry's x.
    const float rx = static_cast<float>(e.sourceWidth) / static_cast<float>(AtLeastOne(e.targetWidth));
    const float ry = static_cast<float>(e.sourceHeight) / static_cast<float>(AtLeastOne(e.targetHeight));
    const double u0 = e.x + rx * part.left, v0 = e.y + ry * part.top;
    const uint32_t argb = TruncatedARGB(colour, alpha);
    const uint32_t colours[4] = {argb, argb, argb, argb};
    EmitQuad<kPartOrder>(page->texture, part.corners, static_cast<float>(u0 * page->texelWidth),
                         static_cast<float>(v0 * page->texelHeight),
                         static_cast<float>((u0 + rx * part.width) * page->texelWidth),
                         static_cast<float>((v0 + ry * part.height) * page->texelHeight), colours, true);
    return true;
}

bool GR_Texture_DrawEntryGeneral(const TexturePageEntry* entry, float left, float top, float w, float h, float x,
                                 float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                 uint32_t c3, uint32_t c4, float alpha) {
    const TextureListEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    const TexturePageEntry& e = *entry;
    EntryPart part;
    if (!PlacePart(e, left, top, w, h, x, y, xscale, yscale, angle, 0.01, &part)) return true;
    const uint32_t a = RoundedAlpha(alpha);
    uint32_t colours[4] = {Graphics_ColourToARGB(c1, a), Graphics_ColourToARGB(c2, a), Graphics_ColourToARGB(c3, a),
                           Graphics_ColourToARGB(c4, a)};
    // The ids go in here because the quad is emitted through GR_Texture_DrawQuad, which leaves
    // colours as they are.
    if (g_settings.cornerIds) {
        for (int k = 0; k < 4; ++k) colours[k] = WithCorner(colours[k], k);
    }
    const double u0 = e.x + part.left, v0 = e.y + part.top;
    const Corners& c = part.corners;
    return GR_Texture_DrawQuad(
        page->texture, static_cast<float>(c.x[0]), static_cast<float>(c.y[0]), static_cast<float>(c.x[1]),
        static_cast<float>(c.y[1]), static_cast<float>(c.x[2]), static_cast<float>(c.y[2]), static_cast<float>(c.x[3]),
        static_cast<float>(c.y[3]), static_cast<float>(u0 * page->texelWidth),
        static_cast<float>(v0 * page->texelHeight), static_cast<float>((u0 + part.width) * page->texelWidth),
        static_cast<float>((v0 + part.height) * page->texelHeight), colours[0], colours[1], colours[2], colours[3]);
}

bool GR_Texture_DrawEntryTiled(const TexturePageEntry* entry, float xo, float yo, float x, float y, float xscale,
                               float yscale, bool htiled, bool vtiled, float left, float top, float width, float height,
                               uint32_t colour, float alpha) {
    // Also turns away negative scales, and keeps the steps used as divisors below from reaching
    // zero through the scale.
    if (xscale < 0.0001f || yscale < 0.0001f) return false;
    const TextureListEntry* page = PageOf(entry);
    if (page == nullptr) return false;
    if (!htiled && !vtiled) return GR_Texture_DrawEntryExt(entry, xo, yo, x, y, xscale, yscale, 0, colour, alpha);
    const TexturePageEntry& e = *entry;
    // The region given, as far as the current view can see it: the tiles beyond
    // the visible world rectangle would only be clipped.
    int32_t viewLeft = 0, viewTop = 0, viewRight = 0, viewBottom = 0;
    Graphics_UpdateVisibleRect();
    Graphics_GetCullingRect(&viewLeft, &viewTop, &viewRight, &viewBottom);
    // The clipped region can come out empty, with its end before its start; span then answers 0
    // for a tiled direction and nothing is drawn. A direction that is not tiled does not consult
    // the region.
    const double regionLeft = std::max<double>(left, viewLeft);
    const double regionTop = std::max<double>(top, viewTop);
    const double regionRight = std::min(static_cast<double>(left) + width, static_cast<double>(viewRight));
    const double regionBottom = std::min(static_cast<double>(top) + height, static_cast<double>(viewBottom));

    // The first tile before the region's edge, and as many as cover it and one more.
    const int64_t most = Graphics_MaxBatchVertices() / 6;
    // Moves the start back to a tile before the region and returns how many tiles to draw from
    // there. When the region is empty it returns 0 and leaves the start untouched.
    auto span = [most](double& at, double step, double start, double end) -> int64_t {
        if (!(end > start)) return 0;
        // The remainder may be negative, so the new start lies less than two steps before the
        // region: with start 0 and step 32, 70 becomes -26 and -10 becomes -42.
        at = start + std::fmod(at - start, step) - step;
        // The two extra steps make up for that early start. For a region of 0 to 100 and step 32
        // this is 195, which gives 6 tiles: from -26 they reach 166, from -42 they reach 150.
        const auto cover = static_cast<float>(((end - start + step - 1) / step + 2) * step);
        const double count = std::trunc(cover / step);
        // The limit is compared as a double before the conversion, so a huge count cannot overflow
        // the integer; a NaN count falls through to 0.
        return count >= static_cast<double>(most) ? most : count > 0 ? static_cast<int64_t>(count) : 0;
    };
    // Tiles are spaced by the untrimmed frame, while each quad covers only the stored image. With
    // frame width 32, xOffset 4, target width 20 and scale 2, quads 40 wide start 8 into every 64,
    // which keeps the trimmed margins as gaps.
    const double sx = AtLeastOne(e.frameWidth) * static_cast<double>(xscale);
    const double sy = AtLeastOne(e.frameHeight) * static_cast<double>(yscale);
    double x0 = x, y0 = y;
    const int64_t columns = htiled ? span(x0, sx, regionLeft, regionRight) : 1;
    const int64_t rows = vtiled ? span(y0, sy, regionTop, regionBottom) : 1;
    if (columns <= 0 || rows <= 0) return true;

    const EntryUV uv = StoredUV(e, *page);
    uint32_t argb = TruncatedARGB(colour, alpha);
    // Bottom-left, top-left, top-right, bottom-right: the tiles' own corner numbering.
    uint32_t cs[4] = {argb, argb, argb, argb};
    if (g_settings.cornerIds) {
        for (int k = 0; k < 4; ++k) cs[k] = WithCorner(argb, k);
    }
    const float z = Graphics_Globals.depth;
    const double firstLeft = x0 + e.xOffset * static_cast<double>(xscale);
    const double firstTop = y0 + e.yOffset * static_cast<double>(yscale);
    const double tileW = AtLeastOne(e.targetWidth) * static_cast<double>(xscale);
    const double tileH = AtLeastOne(e.targetHeight) * static_cast<double>(yscale);
    // As many whole rows as fit in one reservation: a limit of 6000 vertices and 300 columns gives
    // 3 rows, so 10 rows go out as 3, 3, 3 and 1. The lower bound of 1 keeps the outer loop
    // advancing.
    const int64_t rowsPerBatch = std::max<int64_t>(1, Graphics_MaxBatchVertices() / (columns * 6));
    // The outer loop has no step of its own: the row loop inside advances r to the end of the
    // group, and v runs on through the whole reservation.
    for (int64_t r = 0; r < rows;) {
        const int64_t group = std::min(rowsPerBatch, rows - r);
        auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, page->texture, sizeof(Vertex24),
                                                             static_cast<int32_t>(group * columns * 6)));
        for (const int64_t end = r + group; r < end; ++r) {
            // Positions are computed from the row and column number instead of being summed up, so
            // rounding does not build up over many tiles and the split into groups does not move
            // any of them.
            const auto y1 = static_cast<float>(firstTop + static_cast<double>(r) * sy);
            const auto y2 = static_cast<float>(firstTop + static_cast<double>(r) * sy + tileH);
            for (int64_t k = 0; k < columns; ++k, v += 6) {
                const auto x1 = static_cast<float>(firstLeft + static_cast<double>(k) * sx);
                const auto x2 = static_cast<float>(firstLeft + static_cast<double>(k) * sx + tileW);
                v[0] = Vertex24{x1, y2, z, cs[0], uv.u0, uv.v1};
                v[1] = Vertex24{x1, y1, z, cs[1], uv.u0, uv.v0};
                v[2] = Vertex24{x2, y1, z, cs[2], uv.u1, uv.v0};
                // The two corners on the diagonal from bottom-left to top-right are copied, so
                // both triangles share them exactly, corner id included.
                v[3] = v[2];
                v[4] = Vertex24{x2, y2, z, cs[3], uv.u1, uv.v1};
                v[5] = v[0];
            }
        }
    }
    return true;
}
