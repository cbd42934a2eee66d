// Sprite drawing: the frame chosen, culled against the visible rectangle of the
// current view, and handed to the textured-quad emitters (or the vector and
// skeleton drawers).
#include <cmath>
#include <cstdint>

#include "core/console.h"
#include "core/profiler.h"
#include "draw/sprite/sprite.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/texture/surface.h"
#include "render/texture/texture_draw.h"
#include "render/texture/texture_list.h"

namespace {

constexpr float kPi = 3.14159274f;

// Direct_DrawSelf sets this for the length of one draw and then puts the earlier value back. It is
// a plain pointer with no ownership, and null until someone sets it.
CInstance* g_drawingInstance = nullptr;

// Turns degrees into the radians the texture emitters take, so 90 becomes about 1.5708. The vector
// and skeleton drawers are handed the angle still in degrees.
float Radians(float degrees) { return degrees * kPi / 180.0f; }

// The square of half-sizes rx (x tests) and ry (y tests) around (x, y) meets the visible rectangle.
bool Visible(float x, float y, float rx, float ry) {
    // The refresh has to come before the read, or the test would run on the rectangle left by an
    // earlier view.
    Graphics_UpdateVisibleRect();
    int32_t l = 0, t = 0, r = 0, b = 0;
    Graphics_GetCullingRect(&l, &t, &r, &b);
    // Each term is the distance by which the point lies outside one edge, negative when inside.
    // With l = 0 and rx = 32, x = -20 gives 20 and passes, while x = -40 gives 40 and is culled.
    // Exact contact counts as visible, and a NaN coordinate fails the comparison and culls.
    return static_cast<float>(t) - y <= ry && y - static_cast<float>(b) <= ry && static_cast<float>(l) - x <= rx &&
           x - static_cast<float>(r) <= rx;
}

// What a bitmap frame draws from: its entry (null for a frame without one) or its texture id.
struct FrameSource {
    // Selects the emitter family, separately from whether this frame has an entry: a sprite with
    // an entry table but a null slot still goes to the entry emitters, with a null pointer.
    bool useEntry = false;
    bool hasEntry = false;
    TexturePageEntry entry;
    int32_t texture = -1;
    // The pointer leads into this object, so the FrameSource must outlive the emitter call;
    // callers keep it in a local.
    const TexturePageEntry* Entry() const { return hasEntry ? &entry : nullptr; }
};

// The entry table wins over the texture list when both exist. Entries are indexed without a bounds
// check, so f must already have gone through WrapFrame.
FrameSource SourceOf(const CSprite& sprite, int32_t f) {
    FrameSource s;
    if (sprite.frameEntries != nullptr) {
        s.useEntry = true;
        if (sprite.frameEntries[f] != nullptr) {
            s.hasEntry = true;
            TexturePageEntry_Read(sprite.frameEntries[f], &s.entry);
        }
    } else if (sprite.frameTextures != nullptr && f < sprite.textureCount) {
        // The list may be shorter than the frame count; a frame past its end keeps texture -1.
        s.texture = sprite.frameTextures[f];
    }
    return s;
}

// An emitter's false result ends here as a console line, not a runtime error, so the script
// carries on.
void Report(const CSprite& sprite, bool drawn) {
    if (!drawn) LogConsole->Output("Error attempting to draw sprite %s\n", sprite.name != nullptr ? sprite.name : "");
}

}  // namespace

CInstance* Sprite_DrawingInstance() { return g_drawingInstance; }
void Sprite_SetDrawingInstance(CInstance* instance) { g_drawingInstance = instance; }

int32_t CSprite::FrameOfIndex(double index, bool floorIt) const {
    if (frameCount <= 0 || std::isnan(index)) return 0;
    double whole = floorIt ? std::floor(index) : std::trunc(index);
    // Casting a double outside the int32 range is undefined, so a huge index is first reduced by
    // the frame count, which keeps its remainder: 3000000000 with 7 frames becomes 4.
    if (!(std::fabs(whole) < 2147483647.0)) whole = std::fmod(whole, static_cast<double>(frameCount));
    // An infinite index reaches this point as NaN, because fmod of infinity has no value, and
    // falls back to frame 0.
    if (std::isnan(whole)) return 0;
    return WrapFrame(static_cast<int32_t>(whole));
}

void CSprite::Draw(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                   float alpha) const {
    ProfilerScope marker(PROFILER_STAGE, PROFILER_SPRITE_DRAW);
    if (frameCount < 1) return;
    const int32_t f = WrapFrame(frame);
    // The cull compares flat x/y positions, so it is left out in 3D mode and under a custom
    // projection. Skeletons skip it too.
    if (kind != SPRITE_KIND_SKELETON && !Graphics_Globals.mode3D && !Graphics_CustomProjection()) {
        const float radius = static_cast<float>(boundingRadius);
        // Rotation can swing the longer side towards either axis, so the larger scaled radius
        // serves for both. Radius 20 with scales 3 and -1 gives 60; fabs keeps mirrored sprites
        // from yielding a negative radius.
        const float r = std::fmax(std::fabs(radius * xscale), std::fabs(radius * yscale));
        if (!Visible(x, y, r, r)) return;
    }
    if (kind == SPRITE_KIND_VECTOR) {
        DrawVectorFrame(f, static_cast<float>(xOrigin), static_cast<float>(yOrigin), x, y, xscale, yscale, angle,
                        colour, alpha);
        return;
    }
    if (kind == SPRITE_KIND_SKELETON) {
        DrawSkeleton(f, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    const FrameSource s = SourceOf(*this, f);
    const auto xo = static_cast<float>(xOrigin);
    const auto yo = static_cast<float>(yOrigin);
    const float turn = Radians(angle);
    Report(*this, s.useEntry ? GR_Texture_DrawEntryExt(s.Entry(), xo, yo, x, y, xscale, yscale, turn, colour, alpha)
                             : GR_Texture_DrawExt(s.texture, xo, yo, x, y, xscale, yscale, turn, colour, alpha));
}

void CSprite::DrawSimple(int32_t frame, float x, float y) const {
    ProfilerScope marker(PROFILER_STAGE, PROFILER_SPRITE_DRAW_SIMPLE);
    if (frameCount < 1) return;
    const int32_t f = WrapFrame(frame);
    // The condition differs from the one in Draw: here a current target of 0 or above turns the
    // cull off, and mode3D is not consulted.
    if (kind != SPRITE_KIND_SKELETON && Surface_CurrentTarget(0) < 0 && !Graphics_CustomProjection()) {
        const auto r = static_cast<float>(boundingRadius);
        if (!Visible(x, y, r, r)) return;
    }
    if (kind == SPRITE_KIND_VECTOR) {
        DrawVectorFrame(f, static_cast<float>(xOrigin), static_cast<float>(yOrigin), x, y, 1.0f, 1.0f, 0.0f,
                        0xFFFFFFFFu, 1.0f);
        return;
    }
    if (kind == SPRITE_KIND_SKELETON) {
        DrawSkeleton(f, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
        return;
    }
    const FrameSource s = SourceOf(*this, f);
    // These emitters take no origin, so it is subtracted beforehand: x = 100 with an origin of 16
    // draws from 84.
    const float px = x - static_cast<float>(xOrigin);
    const float py = y - static_cast<float>(yOrigin);
    Report(*this, s.useEntry ? GR_Texture_DrawEntry(s.Entry(), px, py) : GR_Texture_Draw(s.texture, px, py));
}

void CSprite::DrawPart(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                       float yscale, uint32_t colour, float alpha) const {
    // Other kinds return silently; the script builtins report them before calling. The sprite's
    // origin is not applied, and x and y go to the emitter unchanged.
    if (frameCount < 1 || kind != SPRITE_KIND_BITMAP) return;
    const FrameSource s = SourceOf(*this, WrapFrame(frame));
    Report(*this, s.useEntry
                      ? GR_Texture_DrawEntryPart(s.Entry(), left, top, w, h, x, y, xscale, yscale, 0.0f, colour, alpha)
                      : GR_Texture_DrawPart(s.texture, left, top, w, h, x, y, xscale, yscale, 0.0f, colour, alpha));
}

void CSprite::DrawGeneral(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                          float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          float alpha) const {
    if (frameCount < 1 || kind != SPRITE_KIND_BITMAP) return;
    if (Surface_CurrentTarget(0) < 0 && !Graphics_CustomProjection()) {
        const auto radius = static_cast<float>(boundingRadius);
        if (!Visible(x, y, std::fabs(radius * xscale), std::fabs(radius * yscale))) return;
    }
    const FrameSource s = SourceOf(*this, WrapFrame(frame));
    const float turn = Radians(angle);
    Report(*this, s.useEntry ? GR_Texture_DrawEntryGeneral(s.Entry(), left, top, w, h, x, y, xscale, yscale, turn, c1,
                                                           c2, c3, c4, alpha)
                             : GR_Texture_DrawGeneral(s.texture, left, top, w, h, x, y, xscale, yscale, turn, c1, c2,
                                                      c3, c4, alpha));
}

void CSprite::DrawStretched(int32_t frame, float x, float y, float w, float h, uint32_t colour, float alpha) const {
    if (frameCount < 1 || kind == SPRITE_KIND_SKELETON) return;
    // Written as negated comparisons so that NaN sizes are refused along with zero and negative
    // ones. The width and height checks protect the divisions below.
    if (!(w > 0.0f) || !(h > 0.0f) || width <= 0 || height <= 0) return;
    const int32_t f = WrapFrame(frame);
    // The target size becomes a scale: w = 96 on a sprite 32 wide gives 3.
    const float xscale = w / static_cast<float>(width);
    const float yscale = h / static_cast<float>(height);
    if (kind == SPRITE_KIND_VECTOR) {
        // A zero origin replaces the sprite's own, so x and y place the frame's corner.
        DrawVectorFrame(f, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha);
        return;
    }
    const FrameSource s = SourceOf(*this, f);
    Report(*this, s.useEntry ? GR_Texture_DrawEntryExt(s.Entry(), 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha)
                             : GR_Texture_DrawExt(s.texture, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha));
}

// The trailing underscores keep the region's size apart from the sprite's own width and height
// members.
void CSprite::DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                        float left, float top, float width_, float height_, uint32_t colour, float alpha) const {
    if (frameCount < 1 || kind == SPRITE_KIND_SKELETON) return;
    const int32_t f = WrapFrame(frame);
    if (kind == SPRITE_KIND_VECTOR) {
        DrawVectorTiled(f, x, y, xscale, yscale, htiled, vtiled, left, top, width_, height_, colour, alpha);
        return;
    }
    const FrameSource s = SourceOf(*this, f);
    const auto xo = static_cast<float>(xOrigin);
    const auto yo = static_cast<float>(yOrigin);
    Report(*this, s.useEntry ? GR_Texture_DrawEntryTiled(s.Entry(), xo, yo, x, y, xscale, yscale, htiled, vtiled, left,
                                                         top, width_, height_, colour, alpha)
                             : GR_Texture_DrawTiled(s.texture, xo, yo, x, y, xscale, yscale, htiled, vtiled, left, top,
                                                    width_, height_, colour, alpha));
}

void CSprite::DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha) const {
    // The corner form has an entry emitter only, so a bitmap sprite drawing from plain texture ids
    // is skipped without a message.
    if (frameCount < 1 || kind != SPRITE_KIND_BITMAP || frameEntries == nullptr) return;
    const FrameSource s = SourceOf(*this, WrapFrame(frame));
    Report(*this, GR_Texture_DrawEntryPos(s.Entry(), x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha));
}
