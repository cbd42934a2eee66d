// One line of glyphs drawn by a font: glyph quads from the font's sheet (its
// texture-page entry's page, else its own texture: a TrueType font's glyph cache),
// or, for a sprite font, each glyph's frame drawn by the sprite. The built-in font.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "draw/font/font.h"
#include "draw/sprite/sprite.h"
#include "render/debug/debug_font.h"
#include "render/pipeline/colour.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture_draw.h"
#include "render/texture/texture_list.h"

namespace {

// Degrees to radians as the glyph placement takes them (single precision).
constexpr float kDegreesToRadians = 0.017453292f;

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

// One line unturned at the scales (sx, sy); sprite glyphs take `spriteAngle` degrees.
void DrawLine(CFontQX& font, float x, float y, const uint16_t* line, int32_t length, float sx, float sy,
              float spriteAngle, uint32_t colour, float alpha) {
    if (font.sprite >= 0) {
        const CSprite* sprite = Sprite_Data(font.sprite);
        if (sprite == nullptr) return;
        for (int32_t i = 0; i < length; ++i) {
            const FontGlyph* g = font.GetGlyph(line[i]);
            if (g == nullptr) continue;
            if (g->character != ' ') sprite->Draw(g->w, x + g->offset * sx, y, sx, sy, spriteAngle, colour, alpha);
            x += g->shift * sx;
        }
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
        int32_t count = 0;
        for (int32_t i = start; i < end; ++i) {
            if (const FontGlyph* g = font.GetGlyph(line[i]); g != nullptr) run[count++] = g;
        }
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
        auto* v = static_cast<Vertex24*>(
            Graphics_AllocVerts(PRIM_TRIANGLELIST, sheet.texture, sizeof(Vertex24), 6 * count));
        for (int32_t k = 0; k < count; ++k, v += 6) {
            const FontGlyph& g = *run[k];
            float uv[4];
            GlyphUVs(sheet, g, m, uv);
            const float left = x + g.offset * sx - m, right = x + g.offset * sx + g.w * sx + m;
            const float top = y - m, bottom = y + g.h * sy + m;
            v[0] = Vertex24{left, top, z, corners[0], uv[0], uv[1]};
            v[1] = Vertex24{right, top, z, corners[1], uv[2], uv[1]};
            v[2] = Vertex24{right, bottom, z, corners[2], uv[2], uv[3]};
            v[3] = v[2];
            v[4] = Vertex24{left, bottom, z, corners[3], uv[0], uv[3]};
            v[5] = v[0];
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

void CFontQX::DrawTextTransformed(float x, float y, const uint16_t* line, int32_t length, float xscale,
                                  float yscale, float angle, uint32_t colour, float alpha) {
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
            GR_Texture_DrawEntryGeneral(&e, g->x, g->y, g->w, g->h, x + g->offset, y, xScale, yScale, 0.0f, tl, tr,
                                        br, bl, alpha);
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
