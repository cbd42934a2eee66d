/*
 * Turns particle positions into textured triangles in the vertex batch. Both entry points resolve
 * the sprite frame first and return if that fails, then gather the indices of matching particles
 * and hand them to one shared emitter. The emitter asks two callables for each particle's corners
 * and colour, so the plain and the scaled form differ only in those. Positions are in metres and
 * are multiplied by 1 / scale to reach room pixels.
 */
#include "draw/physics/physics_particle_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "draw/sprite/sprite.h"
#include "physics/physics_world.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture_list.h"

namespace {

// Radians. Smaller angles in either direction take the plain addition path in
// PhysicsParticles_DrawExt.
constexpr float kNoTurn = 0.001f;

// The page entry, texture, origin and texture coordinates of one frame, looked up once and shared
// by every quad of a call.
struct Frame {
    CTextureM* texture = nullptr;
    TexturePageEntry entry;
    float xOrigin = 0.0f;
    float yOrigin = 0.0f;
    float ua = 0.0f, va = 0.0f, ub = 0.0f, vb = 0.0f;
};

// Fills `out` step by step, so after a false answer it may be half written and must not be used.
bool FindFrame(int32_t spriteIndex, int32_t subImage, Frame* out) {
    if (!Sprite_Exists(spriteIndex)) return false;
    const CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite == nullptr || sprite->frameEntries == nullptr || subImage < 0 || subImage >= sprite->frameCount)
        return false;
    const uint8_t* record = sprite->frameEntries[subImage];
    if (record == nullptr) return false;
    TexturePageEntry_Read(record, &out->entry);
    if (!GR_Texture_Exists(out->entry.page)) return false;
    const TextureListEntry* page = GR_Texture_Entry(out->entry.page);
    if (page == nullptr) return false;
    out->texture = page->texture;
    TexturePageEntry& e = out->entry;
    // A zero target size becomes 1, so the unscaled quad still covers a pixel instead of
    // collapsing to nothing.
    if (e.targetWidth == 0) e.targetWidth = 1;
    if (e.targetHeight == 0) e.targetHeight = 1;
    out->xOrigin = static_cast<float>(sprite->xOrigin);
    out->yOrigin = static_cast<float>(sprite->yOrigin);
    // Page pixels become texture coordinates: with x 64, sourceWidth 32 and a texelWidth of 1/256,
    // ua is 0.25 and ub is 0.375.
    out->ua = static_cast<float>(e.x) * page->texelWidth;
    out->va = static_cast<float>(e.y) * page->texelHeight;
    out->ub = static_cast<float>(e.x + e.sourceWidth) * page->texelWidth;
    out->vb = static_cast<float>(e.y + e.sourceHeight) * page->texelHeight;
    return true;
}

// The indices of the particles drawn.
std::vector<int32_t> Selected(const PhysicsParticleSystem& ps, uint32_t typeFlags, int32_t category) {
    std::vector<int32_t> chosen;
    for (int32_t i = 0; i < ps.Count(); ++i) {
        const uint32_t flags = ps.flags[static_cast<size_t>(i)];
        // With typeFlags 4, a particle with flags 6 stays (6 & 4 is 4) and one with flags 1 is
        // skipped. Flags 0 pass even when typeFlags is 0.
        if (flags != 0 && (flags & typeFlags) == 0) continue;
        if (category != 0 && ps.userData[static_cast<size_t>(i)] != category) continue;
        chosen.push_back(i);
    }
    return chosen;
}

// Corners in order top-left, top-right, bottom-right, bottom-left; colours per particle.
template <typename Corners, typename Colour>
void EmitQuads(const Frame& frame, const std::vector<int32_t>& chosen, Corners corners, Colour colour) {
    // A quad takes six vertices, so a limit of 6000 gives chunks of 1000 and 2500 particles go out
    // as 1000, 1000 and 500. The minimum of 1 keeps the loop advancing: with 0 quads per chunk
    // `next` would never grow.
    const int32_t perChunk = std::max<int32_t>(1, Graphics_MaxBatchVertices() / 6);
    const float z = Graphics_Globals.depth;
    size_t next = 0;
    while (next < chosen.size()) {
        const auto quads = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(perChunk), chosen.size() - next));
        auto* v =
            static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, frame.texture, sizeof(Vertex24), quads * 6));
        for (int32_t q = 0; q < quads; ++q, ++next) {
            const int32_t i = chosen[next];
            float x[4], y[4];
            corners(i, x, y);
            const uint32_t c = colour(i);
            const float u[4] = {frame.ua, frame.ub, frame.ub, frame.ua};
            const float w[4] = {frame.va, frame.va, frame.vb, frame.vb};
            // Two triangles sharing the diagonal from top-left to bottom-right; corners 0 and 2
            // are therefore written twice.
            const int order[6] = {0, 1, 2, 2, 3, 0};
            for (int k = 0; k < 6; ++k) {
                const int m = order[k];
                v[q * 6 + k] = Vertex24{x[m], y[m], z, c, u[m], w[m]};
            }
        }
    }
}

}  // namespace

void PhysicsParticles_Draw(const CPhysicsWorld& world, uint32_t typeFlags, int32_t category, int32_t sprite,
                           int32_t subImage) {
    Frame frame;
    if (!FindFrame(sprite, subImage, &frame)) return;
    const PhysicsParticleSystem& ps = world.particles;
    const std::vector<int32_t> chosen = Selected(ps, typeFlags, category);
    const float f = 1.0f / world.scale;
    const TexturePageEntry& e = frame.entry;
    EmitQuads(
        frame, chosen,
        [&](int32_t i, float* x, float* y) {
            const b2Vec2 p = ps.positions[static_cast<size_t>(i)];
            // The target offset places the frame inside the sprite, and the origin lands on the
            // particle. With p.x 2, f 10, xOffset 3 and xOrigin 8, x0 is 20 + 3 - 8 = 15, and a
            // targetWidth of 16 puts x1 at 31.
            const float x0 = p.x * f + static_cast<float>(e.xOffset) - frame.xOrigin;
            const float y0 = p.y * f + static_cast<float>(e.yOffset) - frame.yOrigin;
            const float x1 = x0 + static_cast<float>(e.targetWidth);
            const float y1 = y0 + static_cast<float>(e.targetHeight);
            x[0] = x0, y[0] = y0, x[1] = x1, y[1] = y0, x[2] = x1, y[2] = y1, x[3] = x0, y[3] = y1;
        },
        [&](int32_t i) {
            const PhysicsParticleColour& c = ps.colours[static_cast<size_t>(i)];
            // Packed as ARGB, with each of the upper channels cast before its shift so that the
            // top byte is shifted as unsigned.
            return static_cast<uint32_t>(c.a) << 24 | static_cast<uint32_t>(c.r) << 16 |
                   static_cast<uint32_t>(c.g) << 8 | c.b;
        });
}

void PhysicsParticles_DrawExt(const CPhysicsWorld& world, uint32_t typeFlags, int32_t category, int32_t sprite,
                              int32_t subImage, float xScale, float yScale, float angle, int32_t colour, float alpha) {
    Frame frame;
    if (!FindFrame(sprite, subImage, &frame)) return;
    const PhysicsParticleSystem& ps = world.particles;
    const std::vector<int32_t> chosen = Selected(ps, typeFlags, category);
    const float f = 1.0f / world.scale;
    const TexturePageEntry& e = frame.entry;
    // Edges relative to the particle, with offset and origin scaled too, so the origin stays on
    // the particle at any scale. With xOffset 3, xOrigin 8, targetWidth 16 and xScale 2, left is
    // -10 and right is 22. A negative scale swaps the sides and mirrors the frame.
    const float left = (static_cast<float>(e.xOffset) - frame.xOrigin) * xScale;
    const float right = left + static_cast<float>(e.targetWidth) * xScale;
    const float top = (static_cast<float>(e.yOffset) - frame.yOrigin) * yScale;
    const float bottom = top + static_cast<float>(e.targetHeight) * yScale;
    const float dx[4] = {left, right, right, left};
    const float dy[4] = {top, top, bottom, bottom};
    const bool turned = std::fabs(angle) >= kNoTurn;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Clamped before the cast, which is undefined for values out of range: 0.5 gives 127, 2.0
    // gives 255, and a negative or NaN alpha gives 0.
    const float a = std::trunc(alpha * 255.0f);
    const uint32_t alphaByte = a > 255.0f ? 255u : (a > 0.0f ? static_cast<uint32_t>(a) : 0u);
    const auto bgr = static_cast<uint32_t>(colour);
    // Swaps red and blue and puts alpha on top: colour 0x0000FF with alpha 1 becomes 0xFFFF0000.
    const uint32_t argb = alphaByte << 24 | (bgr & 0xFFu) << 16 | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
    EmitQuads(
        frame, chosen,
        [&](int32_t i, float* x, float* y) {
            const b2Vec2 p = ps.positions[static_cast<size_t>(i)];
            const float px = p.x * f;
            const float py = p.y * f;
            for (int k = 0; k < 4; ++k) {
                if (turned) {
                    // With y growing downwards a positive angle turns counter-clockwise: at a
                    // quarter turn the offset (10, 0) becomes (0, -10).
                    x[k] = px + dx[k] * c + dy[k] * s;
                    y[k] = py - dx[k] * s + dy[k] * c;
                } else {
                    x[k] = px + dx[k];
                    y[k] = py + dy[k];
                }
            }
        },
        [&](int32_t) { return argb; });
}
