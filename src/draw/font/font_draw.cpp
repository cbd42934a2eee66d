// One line of glyphs drawn by a font: glyph quads from the font's sheet (its
// texture-page entry's page, else its own texture: a TrueType font's glyph cache),
// or, for a sprite font, each glyph's frame placed as its sprite draws it. The
// built-in font.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "draw/font/font.h"
#include "draw/sprite/sprite.h"
#include "render/debug/debug_font.h"
#include "render/pipeline/colour.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture_draw.h"
#include "render/texture/texture_list.h"

namespace {

// Degrees to radians as the glyph placement takes them (single precision).
constexpr float kDegreesToRadians = 0.017453292f;
// Pi as sprite drawing turns its degrees into radians (single precision).
constexpr float kSpritePi = 3.14159274f;

// Where a page or TrueType font's glyph images come from, resolved once a line.
struct Sheet {
    CTextureM* texture = nullptr;
    float texelWidth = 1.0f;
    float texelHeight = 1.0f;
    float entryX = 0.0f;  // the sheet's place on its page
    float entryY = 0.0f;
    bool fromEntry = false;
};

// False when the font has neither a usable entry nor a texture of its own.
bool SheetOf(const CFontQX& font, Sheet* sheet) {
    int32_t id = font.textureId;
    if (font.entry != nullptr) {
        TexturePageEntry e;
        TexturePageEntry_Read(font.entry, &e);
        id = e.page;
        sheet->entryX = e.x;
        sheet->entryY = e.y;
        sheet->fromEntry = true;
    }
    const TextureListEntry* page = GR_Texture_Entry(id);
    if (page == nullptr) return false;
    sheet->texture = page->texture;
    sheet->texelWidth = page->texelWidth;
    sheet->texelHeight = page->texelHeight;
    return true;
}

uint32_t VertexColour(uint32_t colour, float alpha) {
    return Graphics_ColourToARGB(colour, static_cast<uint32_t>(Graphics_AlphaToByte(alpha)));
}

// The corner's number in the lowest bits of red and blue while corner ids are on.
uint32_t WithCorner(uint32_t argb, int corner) {
    if (!GR_Texture_CornerIds()) return argb;
    return (argb & ~0x00010001u) | static_cast<uint32_t>((corner >> 1) & 1) << 16 | static_cast<uint32_t>(corner & 1);
}

// The glyph's texture rectangle in texels: with an entry widened by the margin on
// each side, without one the glyph's cell as it is.
void GlyphUVs(const Sheet& sheet, const FontGlyph& g, float margin, float uv[4]) {
    if (sheet.fromEntry) {
        const float left = sheet.entryX + g.x, top = sheet.entryY + g.y;
        uv[0] = (left - margin) * sheet.texelWidth;
        uv[1] = (top - margin) * sheet.texelHeight;
        uv[2] = (left + g.w + margin) * sheet.texelWidth;
        uv[3] = (top + g.h + margin) * sheet.texelHeight;
        return;
    }
    uv[0] = g.x * sheet.texelWidth;
    uv[1] = g.y * sheet.texelHeight;
    uv[2] = (g.x + g.w) * sheet.texelWidth;
    uv[3] = (g.y + g.h) * sheet.texelHeight;
}

void EmitGlyph(const Sheet& sheet, const FontGlyph& g, float margin, const float xs[4], const float ys[4],
               uint32_t argb) {
    float uv[4];
    GlyphUVs(sheet, g, margin, uv);
    GR_Texture_DrawQuad(sheet.texture, xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], xs[3], ys[3], uv[0], uv[1], uv[2],
                        uv[3], WithCorner(argb, 0), WithCorner(argb, 1), WithCorner(argb, 2), WithCorner(argb, 3));
}

// ---- Sprite fonts ----

// What one frame of a sprite font's sprite puts on the screen, at the line's scales
// and angle: the quad's corners relative to the glyph's place (before turning) and
// where it samples. Worked out at a frame's first glyph in a line.
struct FrameQuad {
    uint32_t stamp = 0;   // the line it was worked out for
    bool usable = false;  // the frame has an entry on a live page
    double left = 0, top = 0, right = 0, bottom = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    CTextureM* texture = nullptr;
};
// The frames worked out for the lines of a sprite font, and what they were worked
// out for: the string scope's depth, the sprite and the scales.
struct FrameCache {
    std::vector<FrameQuad> quads;
    uint32_t stamp = 0;
    int32_t stringDepth = 0;
    const CSprite* sprite = nullptr;
    float xScale = 0, yScale = 0;
};
FrameCache g_frames;

void NextFrameStamp() {
    if (++g_frames.stamp == 0) {
        for (FrameQuad& q : g_frames.quads) q.stamp = 0;
        g_frames.stamp = 1;
    }
    g_frames.sprite = nullptr;
}

// A glyph quad waiting to be written.
struct PendingQuad {
    float x[4], y[4];
    const FrameQuad* frame;
};

// Sizes of 0 in an entry are placed as 1.
double AtLeastOne(int16_t size) { return size == 0 ? 1.0 : static_cast<double>(size); }

void WorkOutFrame(const CSprite& sprite, int32_t frame, float sx, float sy, FrameQuad* q) {
    q->usable = false;
    const uint8_t* record = sprite.frameEntries[frame];
    if (record == nullptr) return;
    TexturePageEntry e;
    TexturePageEntry_Read(record, &e);
    const TextureListEntry* page = GR_Texture_Entry(e.page);
    if (page == nullptr) return;
    q->left = (e.xOffset - static_cast<double>(static_cast<float>(sprite.xOrigin))) * sx;
    q->top = (e.yOffset - static_cast<double>(static_cast<float>(sprite.yOrigin))) * sy;
    q->right = q->left + AtLeastOne(e.targetWidth) * static_cast<double>(sx);
    q->bottom = q->top + AtLeastOne(e.targetHeight) * static_cast<double>(sy);
    q->u0 = static_cast<float>(e.x) * page->texelWidth;
    q->v0 = static_cast<float>(e.y) * page->texelHeight;
    q->u1 = static_cast<float>(e.x + e.sourceWidth) * page->texelWidth;
    q->v1 = static_cast<float>(e.y + e.sourceHeight) * page->texelHeight;
    q->texture = page->texture;
    q->usable = true;
}

// Writes the waiting quads, those on one texture into one reservation.
void WritePending(const PendingQuad* quads, int32_t count, const uint32_t corners[4]) {
    const float z = Graphics_Globals.depth;
    for (int32_t start = 0; start < count;) {
        CTextureM* texture = quads[start].frame->texture;
        int32_t end = start + 1;
        while (end < count && quads[end].frame->texture == texture) ++end;
        auto* v = static_cast<Vertex24*>(
            Graphics_AllocVerts(PRIM_TRIANGLELIST, texture, sizeof(Vertex24), 6 * (end - start)));
        for (int32_t k = start; k < end; ++k, v += 6) {
            const PendingQuad& q = quads[k];
            const FrameQuad& f = *q.frame;
            const Vertex24 tl{q.x[0], q.y[0], z, corners[0], f.u0, f.v0};
            const Vertex24 tr{q.x[1], q.y[1], z, corners[1], f.u1, f.v0};
            const Vertex24 br{q.x[2], q.y[2], z, corners[2], f.u1, f.v1};
            const Vertex24 bl{q.x[3], q.y[3], z, corners[3], f.u0, f.v1};
            v[0] = tl;
            v[1] = tr;
            v[2] = br;
            v[3] = br;
            v[4] = bl;
            v[5] = tl;
        }
        start = end;
    }
}

// A sprite font's line: each glyph is its frame drawn as CSprite::Draw draws it (the
// same cull test, corners and texture coordinates), with each frame's entry read
// once a line and the quads written straight into the batch. Frames Draw would
// refuse (no entry, no page) go through Draw, which reports them.
void DrawSpriteLine(CFontQX& font, const CSprite& sprite, float x, float y, const uint16_t* line, int32_t length,
                    float sx, float sy, float spriteAngle, uint32_t colour, float alpha) {
    if (sprite.kind != SPRITE_KIND_BITMAP || sprite.frameEntries == nullptr || sprite.frameCount < 1) {
        for (int32_t i = 0; i < length; ++i) {
            const FontGlyph* g = font.GetGlyph(line[i]);
            if (g == nullptr) continue;
            if (g->character != ' ') sprite.Draw(g->w, x + g->offset * sx, y, sx, sy, spriteAngle, colour, alpha);
            x += g->shift * sx;
        }
        return;
    }
    if (g_frames.quads.size() < static_cast<size_t>(sprite.frameCount)) g_frames.quads.resize(sprite.frameCount);
    if (g_frames.stringDepth == 0 || g_frames.sprite != &sprite || g_frames.xScale != sx || g_frames.yScale != sy) {
        NextFrameStamp();
        g_frames.sprite = &sprite;
        g_frames.xScale = sx;
        g_frames.yScale = sy;
    }
    const bool cull = !Graphics_Globals.mode3D && !Graphics_CustomProjection();
    float cullLeft = 0, cullTop = 0, cullRight = 0, cullBottom = 0, radius = 0;
    if (cull) {
        Graphics_UpdateVisibleRect();
        int32_t l = 0, t = 0, r = 0, b = 0;
        Graphics_GetCullingRect(&l, &t, &r, &b);
        cullLeft = static_cast<float>(l);
        cullTop = static_cast<float>(t);
        cullRight = static_cast<float>(r);
        cullBottom = static_cast<float>(b);
        const auto bounding = static_cast<float>(sprite.boundingRadius);
        radius = std::fmax(std::fabs(bounding * sx), std::fabs(bounding * sy));
    }
    const double turn = spriteAngle * kSpritePi / 180.0f;
    double cs = 1.0, sn = 0.0;
    if (std::fabs(turn) >= 0.001) ::sincos(turn, &sn, &cs);
    const uint32_t argb = VertexColour(colour, alpha);
    const uint32_t corners[4] = {WithCorner(argb, 0), WithCorner(argb, 1), WithCorner(argb, 2), WithCorner(argb, 3)};

    constexpr int32_t kPending = 32;
    PendingQuad pending[kPending];
    int32_t count = 0;
    const FontGlyph* run[kPending];
    int32_t runLength = 0, next = 0;
    for (int32_t start = 0; next < runLength || start < length;) {
        if (next == runLength) {
            const int32_t end = std::min(length, start + kPending);
            runLength = font.GetGlyphRun(line + start, end - start, run);
            next = 0;
            start = end;
            continue;
        }
        const FontGlyph* g = run[next++];
        const float gx = x + g->offset * sx;
        x += g->shift * sx;
        if (g->character == ' ') continue;
        if (cull && !(cullTop - y <= radius && y - cullBottom <= radius && cullLeft - gx <= radius &&
                      gx - cullRight <= radius)) {
            continue;
        }
        const int32_t f = sprite.WrapFrame(g->w);
        FrameQuad& q = g_frames.quads[static_cast<size_t>(f)];
        if (q.stamp != g_frames.stamp) {
            WorkOutFrame(sprite, f, sx, sy, &q);
            q.stamp = g_frames.stamp;
        }
        if (!q.usable) {
            WritePending(pending, count, corners);
            count = 0;
            sprite.Draw(g->w, gx, y, sx, sy, spriteAngle, colour, alpha);
            continue;
        }
        PendingQuad& p = pending[count++];
        const double px = gx, py = y;
        const double dx[4] = {q.left, q.right, q.right, q.left}, dy[4] = {q.top, q.top, q.bottom, q.bottom};
        for (int k = 0; k < 4; ++k) {
            p.x[k] = static_cast<float>(px + dx[k] * cs + dy[k] * sn);
            p.y[k] = static_cast<float>(py - dx[k] * sn + dy[k] * cs);
        }
        p.frame = &q;
        if (count == kPending) {
            WritePending(pending, count, corners);
            count = 0;
        }
    }
    WritePending(pending, count, corners);
}

// One line unturned at the scales (sx, sy); sprite glyphs take `spriteAngle` degrees.
void DrawLine(CFontQX& font, float x, float y, const uint16_t* line, int32_t length, float sx, float sy,
              float spriteAngle, uint32_t colour, float alpha) {
    if (font.sprite >= 0) {
        const CSprite* sprite = Sprite_Data(font.sprite);
        if (sprite != nullptr) DrawSpriteLine(font, *sprite, x, y, line, length, sx, sy, spriteAngle, colour, alpha);
        return;
    }
    Sheet sheet;
    if (!SheetOf(font, &sheet)) return;
    const float m = font.edgeMargin;
    const uint32_t argb = VertexColour(colour, alpha);
    const uint32_t corners[4] = {WithCorner(argb, 0), WithCorner(argb, 1), WithCorner(argb, 2), WithCorner(argb, 3)};
    const float z = Graphics_Globals.depth;
    // The glyphs of a run of characters are looked up first, then written into one
    // reservation. A TrueType look-up may take the cell of a glyph looked up earlier
    // in the run; such a run is drawn glyph by glyph instead.
    constexpr int32_t kRun = 32;
    const FontGlyph* run[kRun];
    for (int32_t start = 0; start < length; start += kRun) {
        const int32_t end = std::min(length, start + kRun);
        const int32_t count = font.GetGlyphRun(line + start, end - start, run);
        bool evicted = false;
        for (int32_t k = 0; font.cache != nullptr && k < count; ++k) evicted = evicted || run[k]->x == -1;
        if (evicted) {
            for (int32_t i = start; i < end; ++i) {
                const FontGlyph* g = font.GetGlyph(line[i]);
                if (g == nullptr) continue;
                const float left = x + g->offset * sx - m, right = x + g->offset * sx + g->w * sx + m;
                const float top = y - m, bottom = y + g->h * sy + m;
                const float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
                EmitGlyph(sheet, *g, m, xs, ys, argb);
                x += g->shift * sx;
            }
            continue;
        }
        if (count == 0) continue;
        auto* v =
            static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, sheet.texture, sizeof(Vertex24), 6 * count));
        for (int32_t k = 0; k < count; ++k, v += 6) {
            const FontGlyph& g = *run[k];
            float uv[4];
            GlyphUVs(sheet, g, m, uv);
            const float left = x + g.offset * sx - m, right = x + g.offset * sx + g.w * sx + m;
            const float top = y - m, bottom = y + g.h * sy + m;
            // Written from registers: reading back a vertex just stored stalls.
            const Vertex24 tl{left, top, z, corners[0], uv[0], uv[1]};
            const Vertex24 tr{right, top, z, corners[1], uv[2], uv[1]};
            const Vertex24 br{right, bottom, z, corners[2], uv[2], uv[3]};
            const Vertex24 bl{left, bottom, z, corners[3], uv[0], uv[3]};
            v[0] = tl;
            v[1] = tr;
            v[2] = br;
            v[3] = br;
            v[4] = bl;
            v[5] = tl;
            x += g.shift * sx;
        }
    }
}

// The colour of a point `t` pixels along a line `width` pixels wide, between the
// colours at its two ends; a line without width takes the first.
uint32_t Across(uint32_t from, uint32_t to, float t, float width) {
    return Colour_Merge(from, to, width > 0.0f ? t / width : 0.0f);
}

}  // namespace

FontStringScope::FontStringScope() {
    ++g_frames.stringDepth;
    NextFrameStamp();
}

FontStringScope::~FontStringScope() {
    --g_frames.stringDepth;
    NextFrameStamp();
}

void Font_ResetFrameCache() { g_frames = FrameCache{}; }

void CFontQX::CreateDefault(const DebugGlyph* table, int32_t firstChar, int32_t lastChar, int32_t texture) {
    Clear();
    fontName = String_Dup("debug");
    size = 10;
    antialias = 3;
    first = firstChar;
    last = lastChar;
    glyphCount = lastChar - firstChar + 1;
    glyphs = static_cast<FontGlyph*>(MEM_ALLOC_CLEAR(static_cast<size_t>(glyphCount) * sizeof(FontGlyph)));
    for (int32_t k = 0; k < glyphCount; ++k) {
        FontGlyph& g = glyphs[k];
        g.character = static_cast<uint16_t>(firstChar + k);
        g.x = table[k].x;
        g.y = table[k].y;
        g.w = table[k].advance;
        g.h = table[k].height;
        g.shift = g.w;
        g.offset = 0;
        if (g.h > height) height = g.h;
    }
    edgeMargin = 0.5f;
    // x, y, source size, offsets, target size, frame size, page.
    const int32_t fields[11] = {0, 0, 256, 128, 0, 0, 256, 128, 256, 128, texture};
    for (int k = 0; k < 11; ++k) {
        ownEntry[2 * k] = static_cast<uint8_t>(fields[k] & 0xFF);
        ownEntry[2 * k + 1] = static_cast<uint8_t>((fields[k] >> 8) & 0xFF);
    }
    entry = ownEntry;
    sheetWidth = 256;
    sheetHeight = 128;
}

void CFontQX::DrawText(float x, float y, const uint16_t* line, int32_t length, uint32_t colour, float alpha) {
    DrawLine(*this, x, y, line, length, xScale, yScale, 0.0f, colour, alpha);
}

void CFontQX::DrawTextTransformed(float x, float y, const uint16_t* line, int32_t length, float xscale, float yscale,
                                  float angle, uint32_t colour, float alpha) {
    if (std::fabs(angle) < 0.001f) {
        DrawLine(*this, x, y, line, length, xscale, yscale, angle, colour, alpha);
        return;
    }
    const float theta = angle * kDegreesToRadians;
    const float c = std::cos(theta), s = std::sin(theta);
    const CSprite* sprite = this->sprite >= 0 ? Sprite_Data(this->sprite) : nullptr;
    Sheet sheet;
    if (this->sprite >= 0 ? sprite == nullptr : !SheetOf(*this, &sheet)) return;
    const float m = edgeMargin;
    const uint32_t argb = VertexColour(colour, alpha);
    for (int32_t i = 0; i < length; ++i) {
        const FontGlyph* g = GetGlyph(line[i]);
        if (g == nullptr) continue;
        const float d = x + xscale * c * g->offset, e = y - xscale * s * g->offset;
        if (sprite != nullptr) {
            if (g->character != ' ') sprite->Draw(g->w, d, e, xscale, yscale, angle, colour, alpha);
        } else {
            const float wx = g->w * xscale, hy = g->h * yscale;
            const float xs[4] = {d - m, d + wx * c - m, d + wx * c + hy * s + m, d + hy * s + m};
            const float ys[4] = {e - m, e - wx * s - m, e - wx * s + hy * c + m, e + hy * c + m};
            EmitGlyph(sheet, *g, m, xs, ys, argb);
        }
        x += xscale * c * g->shift;
        y -= xscale * s * g->shift;
    }
}

void CFontQX::DrawTextColour(float x, float y, const uint16_t* line, int32_t length, uint32_t c1, uint32_t c2,
                             uint32_t c3, uint32_t c4, float alpha) {
    const auto width = static_cast<float>(TextWidth(line, length));
    const CSprite* spr = sprite >= 0 ? Sprite_Data(sprite) : nullptr;
    if (sprite >= 0 && spr == nullptr) return;
    float t = 0.0f;
    for (int32_t i = 0; i < length; ++i) {
        const FontGlyph* g = GetGlyph(line[i]);
        if (g == nullptr) continue;
        const float shift = g->shift;
        const uint32_t tl = Across(c1, c2, t, width), tr = Across(c1, c2, t + shift, width);
        const uint32_t br = Across(c4, c3, t + shift, width), bl = Across(c4, c3, t, width);
        if (spr != nullptr) {
            if (g->character != ' ') {
                spr->DrawGeneral(g->w, 0, 0, static_cast<float>(spr->width), static_cast<float>(spr->height),
                                 x + g->offset * xScale, y, xScale, yScale, 0.0f, tl, tr, br, bl, alpha);
            }
            x += shift * xScale;
        } else if (entry != nullptr) {
            TexturePageEntry e;
            TexturePageEntry_Read(entry, &e);
            GR_Texture_DrawEntryGeneral(&e, g->x, g->y, g->w, g->h, x + g->offset, y, xScale, yScale, 0.0f, tl, tr, br,
                                        bl, alpha);
            x += shift;
        } else {
            GR_Texture_DrawGeneral(textureId, g->x, g->y, g->w, g->h, x + g->offset, y, 1.0f, 1.0f, 0.0f, tl, tr, br,
                                   bl, alpha);
            x += shift;
        }
        t += shift;
    }
}

void CFontQX::DrawTextTransformedColour(float x, float y, const uint16_t* line, int32_t length, float xscale,
                                        float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                        float alpha) {
    const auto width = static_cast<float>(TextWidth(line, length));
    const CSprite* spr = sprite >= 0 ? Sprite_Data(sprite) : nullptr;
    if (sprite >= 0 && spr == nullptr) return;
    const float theta = angle * kDegreesToRadians;
    const float c = std::cos(theta), s = std::sin(theta);
    float t = 0.0f;
    for (int32_t i = 0; i < length; ++i) {
        const FontGlyph* g = GetGlyph(line[i]);
        if (g == nullptr) continue;
        const float shift = g->shift;
        const uint32_t tl = Across(c1, c2, t, width), tr = Across(c1, c2, t + shift, width);
        const uint32_t br = Across(c4, c3, t + shift, width), bl = Across(c4, c3, t, width);
        const float px = x + c * g->offset * xscale, py = y - s * g->offset * xscale;
        if (spr != nullptr) {
            if (g->character != ' ') {
                spr->DrawGeneral(g->w, 0, 0, static_cast<float>(spr->width), static_cast<float>(spr->height), px, py,
                                 xscale, yscale, angle, tl, tr, br, bl, alpha);
            }
        } else if (entry != nullptr) {
            TexturePageEntry e;
            TexturePageEntry_Read(entry, &e);
            GR_Texture_DrawEntryGeneral(&e, g->x, g->y, g->w, g->h, px, py, xscale, yscale, theta, tl, tr, br, bl,
                                        alpha);
        } else {
            GR_Texture_DrawGeneral(textureId, g->x, g->y, g->w, g->h, px, py, xscale, yscale, theta, tl, tr, br, bl,
                                   alpha);
        }
        x += c * shift * xscale;
        y -= s * shift * xscale;
        t += shift;
    }
}
