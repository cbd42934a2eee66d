/*
 * Turns the state of particle systems into vertices and sprite draws, and looks after the shape
 * textures this needs. The image table has to be set before Particle_CreateTextures, which decodes
 * its entries into the shared g_shapes array that the shape drawing reads. ParticleSystem_Draw
 * picks the direction through the particle list and ParticleSystem_DrawRange does the work. For
 * automatic drawing, a caller can start at ParticleSystem_MaxDepth, go down with
 * ParticleSystem_NextDepth and draw at the depths it gets, until PARTICLE_NO_DEPTH comes back.
 */
#include "draw/particles/particle_draw.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/vm/vm_quit.h"
#include "draw/layers/particles.h"
#include "draw/particles/effects.h"
#include "draw/particles/particle_engine.h"
#include "draw/particles/particle_shapes.h"
#include "draw/sprite/sprite.h"
#include "render/debug/debug_font.h"
#include "render/pipeline/colour.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture.h"

namespace {

// Borrowed pointer: the table is read in place when textures are created, so its memory has to
// live until then.
const uint8_t* g_images = nullptr;
// Owned here and released by FreeShapes; null marks a shape without a texture.
CTextureM* g_shapes[kParticleShapeCount] = {};
ParticleDepthSource g_source;

constexpr float kDegreesToRadians = 0.017453292f;
// Particles drawn between two looks at the player's quit (a power of two).
constexpr int32_t kQuitCheckEvery = 1024;

// Copies the bytes because a byte table promises no alignment; the byte order is the machine's, as
// in AppendInt32.
int32_t ReadInt32(const uint8_t* at) {
    int32_t v = 0;
    std::memcpy(&v, at, sizeof v);
    return v;
}

void AppendInt32(std::vector<uint8_t>* out, int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, sizeof b);
    out->insert(out->end(), b, b + 4);
}

void FreeShapes() {
    for (CTextureM*& t : g_shapes) {
        if (t != nullptr) TextureM_Free(t);
        t = nullptr;
    }
}

// Draws one shape particle; false when its shape has no texture (the draw stops).
bool DrawShape(const Particle& p, const ParticleType& type, float sx, float sy, float s, float a) {
    CTextureM* texture = Particle_ShapeTexture(type.shape);
    if (texture == nullptr) return false;
    // The centre is cut to whole units before the corners are added, so 10.7 draws at 10.
    const float px = std::trunc(p.x + sx), py = std::trunc(p.y + sy);
    // Half extents: at scale 1 and size 1 the quad is 64 by 64.
    const float hx = 32.0f * type.xScale * s, hy = 32.0f * type.yScale * s;
    const float dx[4] = {-hx, hx, hx, -hx}, dy[4] = {-hy, -hy, hy, hy};
    float cx[4], cy[4];
    if (std::fabs(a) < 0.01f) {
        for (int k = 0; k < 4; ++k) {
            cx[k] = px + dx[k];
            cy[k] = py + dy[k];
        }
    } else {
        const float theta = a * kDegreesToRadians, c = std::cos(theta), sn = std::sin(theta);
        for (int k = 0; k < 4; ++k) {
            // With y growing downwards this turns counter-clockwise on screen: at 90 degrees the
            // offset (32, 0) becomes (0, -32), straight up.
            cx[k] = px + dx[k] * c + dy[k] * sn;
            cy[k] = py - dx[k] * sn + dy[k] * c;
        }
    }
    const auto alpha = static_cast<uint32_t>(Graphics_AlphaToByte(p.alpha));
    const uint32_t colour = Graphics_ColourToARGB(p.colour, alpha);
    auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, texture, sizeof(Vertex24), 6));
    const float z = Graphics_Globals.depth;
    const int corner[6] = {0, 1, 2, 2, 3, 0};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 6; ++i) {
        const int k = corner[i];
        v[i] = Vertex24{cx[k], cy[k], z, colour, us[k], vs[k]};
    }
    return true;
}

float RealMaxDepth() {
    float best = PARTICLE_NO_DEPTH;
    for (int32_t k = 0; k < ParticleSystem_ListLength(); ++k) {
        const ParticleSystem* s = ParticleSystem_Get(k);
        if (s != nullptr && s->automaticDraw && s->depth > best) best = s->depth;
    }
    return best;
}

float RealNextDepth(float depth) {
    float best = PARTICLE_NO_DEPTH;
    for (int32_t k = 0; k < ParticleSystem_ListLength(); ++k) {
        const ParticleSystem* s = ParticleSystem_Get(k);
        // Strictly below the given depth, so the walk moves down and ends: with systems at 10, 5,
        // 5 and 0, asking from 10 gives 5, then 0, then PARTICLE_NO_DEPTH.
        if (s != nullptr && s->automaticDraw && s->depth < depth && s->depth > best) best = s->depth;
    }
    return best;
}

void RealDrawAtDepth(float depth) {
    for (int32_t k = 0; k < ParticleSystem_ListLength(); ++k) {
        const ParticleSystem* s = ParticleSystem_Get(k);
        if (s != nullptr && s->automaticDraw && std::fabs(s->depth - depth) < 0.01f) ParticleSystem_Draw(k);
    }
}

}  // namespace

const uint8_t* Particle_ProgramImageTable() {
    // Built on the first call and not changed after, so the returned pointer stays valid while the
    // program runs.
    static const std::vector<uint8_t> table = [] {
        const int32_t count = kParticleShapeCount + 1;
        std::vector<uint8_t> out;
        AppendInt32(&out, count);
        // Image bytes begin after the count and the pairs: 15 entries put the first image at 4 + 8
        // * 15 = 124.
        int32_t offset = 4 + 8 * count;
        for (const ParticleShapeBlob& b : kParticleShapeBlobs) {
            AppendInt32(&out, static_cast<int32_t>(b.size));
            AppendInt32(&out, offset);
            offset += static_cast<int32_t>(b.size);
        }
        AppendInt32(&out, static_cast<int32_t>(kDebugFontPngSize));
        AppendInt32(&out, offset);
        // Same order as the pairs above; the offsets were computed on that assumption.
        for (const ParticleShapeBlob& b : kParticleShapeBlobs)
            out.insert(out.end(), kParticleShapePng + b.offset, kParticleShapePng + b.offset + b.size);
        out.insert(out.end(), kDebugFontPng, kDebugFontPng + kDebugFontPngSize);
        return out;
    }();
    return table.data();
}

void Graphics_SetEmbeddedImages(const uint8_t* table) { g_images = table; }

CTextureM* Graphics_CreateEmbeddedImageTexture(int32_t n) {
    if (g_images == nullptr) return nullptr;
    const int32_t count = ReadInt32(g_images);
    if (n < 1 || n > count) return nullptr;
    // Entries count from 1, so entry 3 has its pair at byte 4 + 8 * 2 = 20.
    const uint8_t* pair = g_images + 4 + 8 * static_cast<size_t>(n - 1);
    const int32_t size = ReadInt32(pair), offset = ReadInt32(pair + 4);
    if (size <= 0 || offset < 0) return nullptr;
    TextureImageInfo info;
    return TextureM_CreateFromFile(g_images + offset, static_cast<size_t>(size), &info, TEXTURE_FORMAT_A8R8G8B8);
}

CTextureM* Particle_ShapeTexture(int32_t shape) {
    return shape >= 0 && shape < kParticleShapeCount ? g_shapes[shape] : nullptr;
}

void Particle_Init() {
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
    Effect_Reset();
}

void Particle_CreateTextures() {
    // Frees the earlier set first, so a repeated call does not leak it.
    FreeShapes();
    for (int32_t k = 0; k < kParticleShapeCount; ++k) g_shapes[k] = Graphics_CreateEmbeddedImageTexture(k + 1);
}

void Particle_UpdateAll() { ParticleSystem_UpdateAll(); }

void Particle_Shutdown() {
    ParticleSystem_DestroyAll();
    ParticleType_DestroyAll();
    Effect_Reset();
    FreeShapes();
}

void ParticleSystem_Draw(int32_t system) {
    const ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    const bool interpolation = Graphics_GetInterpolation();
    const auto count = static_cast<int32_t>(s->particles.size());
    if (s->oldestFirst) {
        ParticleSystem_DrawRange(system, 0, count, 1);
    } else {
        // New particles are appended, so the end of the list is the youngest. An empty system
        // gives first = end = -1, and the loop does not run.
        ParticleSystem_DrawRange(system, count - 1, -1, -1);
    }
    Graphics_SetInterpolation(interpolation);
}

void ParticleSystem_DrawRange(int32_t system, int32_t first, int32_t end, int32_t step) {
    const ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || step == 0) return;
    const auto count = static_cast<int32_t>(s->particles.size());
    bool additive = false;
    for (int32_t i = first, drawn = 0; i != end && i >= 0 && i < count; i += step) {
        // A million particles take seconds to draw: a quit ends the drawing early.
        if ((++drawn & (kQuitCheckEvery - 1)) == 0 && VM_QuitCame()) break;
        const Particle& p = s->particles[static_cast<size_t>(i)];
        if (p.life <= 0) break;
        const ParticleType* type = ParticleType_Get(p.type);
        if (type == nullptr) continue;
        // A sprite that exists wins over the shape; without one the particle falls back to the
        // shape.
        const CSprite* sprite = Sprite_Exists(type->sprite) ? Sprite_Data(type->sprite) : nullptr;
        if (sprite == nullptr && Particle_ShapeTexture(type->shape) == nullptr) break;
        if (sprite != nullptr && sprite->frameCount <= 0) break;
        const float size = p.size + type->sizeWiggle * Particle_Wiggle(p.age + p.wiggleSeed, 16);
        float angle = p.orientation;
        if (type->orientationRelative) angle += p.direction;
        // Twice the seed here, once for the size, so the two wiggles of a particle run out of
        // phase.
        angle += type->orientationWiggle * Particle_Wiggle(p.age + 2 * p.wiggleSeed, 16);
        // Switches the mode at a change between additive and normal types, so a run of like
        // particles needs no further state changes.
        if (type->additive && !additive) {
            Graphics_SetBlendMode(1);
            additive = true;
        } else if (!type->additive && additive) {
            Graphics_SetBlendMode(0);
            additive = false;
        }
        if (sprite != nullptr) {
            const int32_t n = sprite->frameCount;
            int32_t frame = p.frameOffset;
            // Stretch spreads the frames over the life: age 15 of life 30 with 8 frames gives 15 *
            // 8 / 30 = 4. Without it the frame advances by one per step.
            if (type->animate) frame += type->stretch ? (p.life > 0 ? p.age * n / p.life : 0) : p.age;
            // The system position is added here and not stored in the particles, so moving a
            // system also moves the particles it already has.
            sprite->Draw(frame, p.x + s->x, p.y + s->y, type->xScale * size, type->yScale * size, angle, p.colour,
                         p.alpha);
        } else if (!DrawShape(p, *type, s->x, s->y, size, angle)) {
            break;
        }
    }
    Graphics_SetBlendMode(0);
}

// The callbacks are tested one by one, so a source may replace one and leave the others real.
float ParticleSystem_MaxDepth() { return g_source.maxDepth != nullptr ? g_source.maxDepth() : RealMaxDepth(); }

float ParticleSystem_NextDepth(float depth) {
    return g_source.nextDepth != nullptr ? g_source.nextDepth(depth) : RealNextDepth(depth);
}

void ParticleSystem_DrawAtDepth(float depth) {
    if (g_source.drawAtDepth != nullptr) {
        g_source.drawAtDepth(depth);
    } else {
        RealDrawAtDepth(depth);
    }
}

void ParticleSystem_SetDepthSourceForTests(const ParticleDepthSource& source) { g_source = source; }
