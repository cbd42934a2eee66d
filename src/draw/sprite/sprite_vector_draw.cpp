// Vector sprite drawing: the sprite matrix, the frame's objects in order with clip
// layers made in the stencil buffer, and each object's triangles (solid, gradient
// and bitmap fills, outlines, colour transforms and, with vector anti-aliasing on,
// fringe strips whose outer vertices fade out) sent through the vertex batch.
#include <cmath>
#include <cstdint>
#include <vector>

#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_vector.h"
#include "render/device/render_state_cache.h"
#include "render/pipeline/colour.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/shader/shader.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"

namespace {

// Render-state codes and values of the clip layers.
constexpr int32_t kZWrite = 4;
constexpr int32_t kColourWrite = 24;
constexpr int32_t kStencilEnable = 25;
constexpr int32_t kStencilPass = 28;
constexpr int32_t kStencilFunc = 29;
constexpr int32_t kStencilRef = 30;
constexpr uint32_t kOpKeep = 1, kOpIncrement = 7, kOpDecrement = 8;
constexpr uint32_t kCmpEqual = 3, kCmpAlways = 8;
constexpr int32_t kAddressU = 2, kAddressV = 3;
constexpr uint32_t kWrap = 0, kClamp = 1;

// Transformed points of the strip being drawn (scratch shared by every vector draw).
float g_fill[kVectorMaxPoints * 2];
// Entry i belongs to the same point as entry i of `g_fill`, so one edge index serves the point,
// its direction and its fringe point. The two line arrays are paired in the same way.
float g_fillFringe[kVectorMaxPoints * 2];
float g_line[kVectorMaxPoints * 2];
float g_lineFringe[kVectorMaxPoints * 2];

// The field order matters: `SaveStates` fills this by position, so a field moved here has to move
// in its brace list too.
struct Saved {
    uint32_t addressU, addressV, ref, enable, func, pass, colourWrite, zWrite;
};

Saved SaveStates() {
    return Saved{RenderStateCache::GetSamplerState(0, kAddressU), RenderStateCache::GetSamplerState(0, kAddressV),
                 RenderStateCache::GetRenderState(kStencilRef),   RenderStateCache::GetRenderState(kStencilEnable),
                 RenderStateCache::GetRenderState(kStencilFunc),  RenderStateCache::GetRenderState(kStencilPass),
                 RenderStateCache::GetRenderState(kColourWrite),  RenderStateCache::GetRenderState(kZWrite)};
}

// Called once at the end of `DrawVectorFrame`. It also undoes the sampler addressing that
// `DrawTexturedFill` changes and leaves set between strips.
void RestoreStates(const Saved& s) {
    RenderStateCache::SetSamplerState(0, kAddressU, s.addressU);
    RenderStateCache::SetSamplerState(0, kAddressV, s.addressV);
    RenderStateCache::SetRenderState(kStencilRef, s.ref);
    RenderStateCache::SetRenderState(kStencilEnable, s.enable);
    RenderStateCache::SetRenderState(kStencilFunc, s.func);
    RenderStateCache::SetRenderState(kStencilPass, s.pass);
    RenderStateCache::SetRenderState(kColourWrite, s.colourWrite);
    RenderStateCache::SetRenderState(kZWrite, s.zWrite);
}

// Drawing into the stencil only: each pixel of a clip layer counts up (or down).
void StencilWriteStates(uint32_t op) {
    // The test must pass everywhere, also outside the clips already active. A pixel's count is
    // then the number of layers over it, whatever the order they came in.
    RenderStateCache::SetRenderState(kStencilFunc, kCmpAlways);
    RenderStateCache::SetRenderState(kStencilPass, op);
    // With colour and depth writes off, the shape's triangles leave their mark in the stencil
    // alone.
    RenderStateCache::SetRenderState(kColourWrite, 0);
    RenderStateCache::SetRenderState(kZWrite, 0);
}

// Drawing inside every active clip: where the stencil equals their number.
void StencilTestStates(const Saved& saved, uint32_t clips) {
    // Each active clip has added one to the pixels it covers. With two clips, a pixel inside just
    // one holds 1, fails the comparison with 2 and is not drawn. This counts on the stencil
    // holding 0 before the frame, as nothing here clears it.
    RenderStateCache::SetRenderState(kStencilRef, clips);
    RenderStateCache::SetRenderState(kStencilFunc, kCmpEqual);
    RenderStateCache::SetRenderState(kStencilPass, kOpKeep);
    // The caller's masks come back rather than full writes, so a colour or depth mask set before
    // the sprite still applies to its visible objects.
    RenderStateCache::SetRenderState(kColourWrite, saved.colourWrite);
    RenderStateCache::SetRenderState(kZWrite, saved.zWrite);
}

// Takes (x, y, 0, 1) as a row vector, so the translation sits in elements 12 and 13. There is no
// divide by w, which suits both object transforms and uv maps because they are affine.
void Transform(const float* m, float x, float y, float* out) {
    out[0] = m[0] * x + m[4] * y + m[12];
    out[1] = m[1] * x + m[5] * y + m[13];
}

// Takes 64 bits because the multipliers and add terms are full 32-bit values from the data, and
// their products and sums can pass the 32-bit range before they are clamped.
int32_t Clamp255(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int32_t>(v); }

// k runs 0 blue, 1 green, 2 red, 3 alpha for an ARGB word, the same order as an object's
// `multiply` and `add` arrays.
uint32_t Channel(uint32_t c, int k) { return (c >> (8 * k)) & 0xFF; }

// A solid colour S through the draw colour D and the object's multipliers and add terms.
uint32_t SolidColour(uint32_t s, uint32_t d, const int32_t* m, const int32_t* a) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        // Each product is shifted by 8, not divided by 255, so full white loses a step: 255 * 255
        // >> 8 is 254. A multiplier of 256 then leaves that 254 as it is, and the add term goes on
        // last.
        const int64_t sd = (static_cast<int64_t>(Channel(s, k)) * Channel(d, k)) >> 8;
        out |= static_cast<uint32_t>(Clamp255(((m[k] * sd) >> 8) + a[k])) << (8 * k);
    }
    return out;
}

// The colour of a textured fill: the draw colour through the multipliers and add terms.
uint32_t TexturedColour(uint32_t d, const int32_t* m, const int32_t* a) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        // No fill colour takes part, as the texture supplies it. With one shift fewer than
        // `SolidColour`, a channel of 255 under a multiplier of 256 stays 255.
        out |= static_cast<uint32_t>(Clamp255(((static_cast<int64_t>(Channel(d, k)) * m[k]) >> 8) + a[k])) << (8 * k);
    }
    return out;
}

// Where one group of triangles goes: untextured (stride 16, or 24 on the white
// texture under a shader) or textured with a uv map of the untransformed points.
struct Emitter {
    CTextureM* texture = nullptr;
    // Selects the vertex layout in `Put` and the size asked for in `Reserve`. Both must see the
    // same value, so it is set before the first reservation.
    int32_t stride = 16;
    const float* uv = nullptr;  // the uv matrix of a textured fill, or null
    float z = 0.0f;

    // Writes one vertex and moves `p` on by the stride. `at` is the transformed position; `source`
    // is the same point before the transform and matters just for the uv.
    void Put(uint8_t*& p, const float* at, const float* source, uint32_t colour) const {
        if (stride == 16) {
            auto* v = reinterpret_cast<Vertex16*>(p);
            *v = Vertex16{at[0], at[1], z, colour};
        } else {
            auto* v = reinterpret_cast<Vertex24*>(p);
            float u = 0.0f, w = 0.0f;
            if (uv != nullptr) {
                float t[2];
                // The uv comes from the untransformed point, so the texture stays fixed to the
                // shape however the object or sprite is moved, scaled or turned.
                Transform(uv, source[0], source[1], t);
                u = t[0];
                w = t[1];
            }
            *v = Vertex24{at[0], at[1], z, colour, u, w};
        }
        p += stride;
    }

    // The callers ask for at most `ChunkVertices()` vertices at a time and then fill exactly the
    // number they asked for.
    uint8_t* Reserve(int32_t n) const {
        return static_cast<uint8_t*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, texture, stride, n));
    }
};

// The largest reservation of whole groups of six vertices the batch accepts.
int32_t ChunkVertices() { return (Graphics_MaxBatchVertices() / 6) * 6; }

// The fringe of `edges` edges: for each (i, j) the triangles (inner i, inner j,
// fringe i) and (fringe i, inner j, fringe j). `points` and `dirs` are the untransformed
// points and directions (for uv), `f` the fringe factor.
int32_t EmitFringes(const Emitter& e, const uint16_t* edges, int32_t edgeCount, const float* inner, const float* fringe,
                    const float* points, const float* dirs, float f, uint32_t innerColour, uint32_t fringeColour) {
    const int32_t perChunk = ChunkVertices() / 6;
    for (int32_t start = 0; start < edgeCount; start += perChunk) {
        const int32_t n = edgeCount - start < perChunk ? edgeCount - start : perChunk;
        uint8_t* p = e.Reserve(n * 6);
        for (int32_t k = start; k < start + n; ++k) {
            const int32_t i = edges[2 * k], j = edges[2 * k + 1];
            const float si[2] = {points[2 * i], points[2 * i + 1]};
            const float sj[2] = {points[2 * j], points[2 * j + 1]};
            // The fringe point is worked out again in the shape's own space because `fringe` holds
            // just the transformed one. `f` must be the factor given to `TransformPoints`, or the
            // uv would not match the position.
            const float fi[2] = {si[0] + f * dirs[2 * i], si[1] + f * dirs[2 * i + 1]};
            const float fj[2] = {sj[0] + f * dirs[2 * j], sj[1] + f * dirs[2 * j + 1]};
            // The two triangles share the diagonal from fringe i to inner j. The inner vertices
            // carry the full colour and the fringe ones the faded colour, so the blend runs
            // outward across the quad.
            e.Put(p, inner + 2 * i, si, innerColour);
            e.Put(p, inner + 2 * j, sj, innerColour);
            e.Put(p, fringe + 2 * i, fi, fringeColour);
            e.Put(p, fringe + 2 * i, fi, fringeColour);
            e.Put(p, inner + 2 * j, sj, innerColour);
            e.Put(p, fringe + 2 * j, fj, fringeColour);
        }
    }
    // Counted in triangles, two for each edge, so the result adds up with that of `EmitTriangles`.
    return edgeCount * 2;
}

int32_t EmitTriangles(const Emitter& e, const uint16_t* tris, int32_t count, const float* at, const float* points,
                      uint32_t colour) {
    const int32_t perChunk = ChunkVertices() / 3;
    for (int32_t start = 0; start < count; start += perChunk) {
        const int32_t n = count - start < perChunk ? count - start : perChunk;
        uint8_t* p = e.Reserve(n * 3);
        // `start` and `n` count triangles while k walks the index list, three entries to a
        // triangle.
        for (int32_t k = 3 * start; k < 3 * (start + n); ++k) {
            const int32_t i = tris[k];
            e.Put(p, at + 2 * i, points + 2 * i, colour);
        }
    }
    return count;
}

// Points (at most the first 65536) through the object transform; with `dirs`, the
// fringe points (point + f x direction) for the first `dirCount` of them.
void TransformPoints(const float* t, const float* points, int32_t count, const float* dirs, int32_t dirCount, float f,
                     float* out, float* fringeOut) {
    // The limit is the size of the scratch arrays and also the reach of a 16-bit index, so points
    // past it could not be named by a triangle anyway.
    const int32_t n = count < kVectorMaxPoints ? count : kVectorMaxPoints;
    for (int32_t i = 0; i < n; ++i) Transform(t, points[2 * i], points[2 * i + 1], out + 2 * i);
    if (dirs == nullptr || fringeOut == nullptr) return;
    const int32_t m = dirCount < n ? dirCount : n;
    for (int32_t i = 0; i < m; ++i) {
        // The offset is added before the transform, so the fringe turns and scales with the
        // object. `f` has already been chosen to cancel the scale on the screen.
        Transform(t, points[2 * i] + f * dirs[2 * i], points[2 * i + 1] + f * dirs[2 * i + 1], fringeOut + 2 * i);
    }
}

// The width of one unit of the object's space on the screen, in pixels, as the
// larger image of the unit x and y vectors.
float FringeFactor(const float* t, float level) {
    // The result is `level` divided by that width, the factor that makes a direction of length 1
    // span `level` pixels. If one unit covers 0.05 pixel and the level is 1, it returns 20.
    float world[16], view[16], projection[16], p[16];
    Graphics_GetMatrix(MATRIX_WORLD, world);
    Graphics_GetMatrix(MATRIX_VIEW, view);
    Graphics_GetMatrix(MATRIX_PROJECTION, projection);
    Matrix_Multiply(p, t, world);
    // From here the output is also an input, so these calls depend on `Matrix_Multiply` allowing
    // that.
    Matrix_Multiply(p, p, view);
    Matrix_Multiply(p, p, projection);
    const float z = Graphics_Globals.depth;
    const auto vw = static_cast<float>(Graphics_Globals.viewportWidth);
    const auto vh = static_cast<float>(Graphics_Globals.viewportHeight);
    float screen[3][2];
    const float in[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (int k = 0; k < 3; ++k) {
        const float x = in[k][0], y = in[k][1];
        const float cx = x * p[0] + y * p[4] + z * p[8] + p[12];
        const float cy = x * p[1] + y * p[5] + z * p[9] + p[13];
        const float cw = x * p[3] + y * p[7] + z * p[11] + p[15];
        // Clip space runs from -1 to 1, two units across the viewport, so these values are twice
        // the distance in pixels. The 0.5 applied to the length below makes up for it.
        screen[k][0] = cx / cw * vw;
        screen[k][1] = cy / cw * vh;
    }
    float l = 0.0f;
    for (int k = 1; k < 3; ++k) {
        const float dx = screen[k][0] - screen[0][0], dy = screen[k][1] - screen[0][1];
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d > l) l = d;
    }
    const float half = 0.5f * l;
    // An object scaled to nothing has zero width on the screen; the level itself is returned then
    // to avoid dividing by zero.
    return half > 0.0f ? level / half : level;
}

// A gradient or bitmap fill of a strip whose points are in g_fill and g_fillFringe;
// nothing without the fill's texture.
int32_t DrawTexturedFill(const VectorShape* const* shapes, int32_t shapeCount, const VectorFill& fill,
                         const VectorStrip& s, bool edges, float f, const VectorObject* o, const float* gradientBase,
                         uint32_t drawColour, uint32_t fringeColour) {
    Emitter textured;
    textured.z = Graphics_Globals.depth;
    textured.stride = 24;
    float uv[16];
    uint32_t address = kClamp;
    if (fill.type == VECTOR_FILL_GRADIENT) {
        if (fill.texture == nullptr) return 0;
        textured.texture = fill.texture;
        // The fill's own map runs first and `gradientBase` then brings its result into texture
        // range.
        Matrix_Multiply(uv, fill.matrix, gradientBase);
    } else {
        // The index is tested again at drawing time, and the named shape may have no texture, in
        // which case the fill adds no triangles.
        if (fill.bitmapShape < 0 || fill.bitmapShape >= shapeCount) return 0;
        const VectorShape* bitmap = shapes[fill.bitmapShape];
        if (bitmap == nullptr || bitmap->texture == nullptr) return 0;
        textured.texture = bitmap->texture;
        float scale[16];
        Matrix_Identity(scale);
        // The fill matrix yields texels, and dividing by the texture's size turns them into uv: 32
        // on a texture 64 wide becomes 0.5. Multiplying afterwards scales the matrix's translation
        // as well.
        scale[0] = 1.0f / static_cast<float>(bitmap->texture->Width());
        scale[5] = 1.0f / static_cast<float>(bitmap->texture->Height());
        Matrix_Multiply(uv, fill.matrix, scale);
        // Modes 0 and 2 repeat the bitmap and the others stretch its edge texels. Gradients keep
        // the clamp set above.
        address = (fill.mode == 0 || fill.mode == 2) ? kWrap : kClamp;
    }
    textured.uv = uv;
    RenderStateCache::SetSamplerState(0, kAddressU, address);
    RenderStateCache::SetSamplerState(0, kAddressV, address);
    const uint32_t inner = TexturedColour(drawColour, o->multiply, o->add);
    // `fringeColour` has zero alpha, so the outer alpha comes from `fringeAdd` alone.
    const uint32_t outer = TexturedColour(fringeColour, o->multiply, o->fringeAdd);
    int32_t triangles = 0;
    if (edges) {
        triangles += EmitFringes(textured, s.fillFringeEdges, s.fillFringeEdgeCount, g_fill, g_fillFringe, s.fillPoints,
                                 s.fillFringeDirs, f, inner, outer);
    }
    return triangles + EmitTriangles(textured, s.fillTriangles, s.fillTriangleCount, g_fill, s.fillPoints, inner);
}

}  // namespace

// Draws one object and returns its triangle count. `DrawVectorFrame` calls it for visible objects
// and for clip layers alike; the render states in force decide whether the triangles reach the
// picture or the stencil.
int32_t CSprite::DrawVectorShapes(const VectorObject* o, const float m[16], const float gradientBase[16],
                                  uint32_t drawColour, uint32_t fringeColour, bool antialias) const {
    if (o == nullptr || o->drawFlag == 0) return 0;
    if (o->shape < 0 || o->shape >= vectorShapeCount || vectorShapes == nullptr) return 0;
    const VectorShape* shape = vectorShapes[o->shape];
    if (shape == nullptr || shape->kind != VECTOR_SHAPE) return 0;

    float t[16];
    // The object's matrix applies first and the sprite's second, taking points straight from block
    // units to room positions.
    Matrix_Multiply(t, o->matrix, m);
    const float f = antialias ? FringeFactor(t, Graphics_Globals.vectorAntialiasLevel) : 1.0f;

    Emitter plain;
    plain.z = Graphics_Globals.depth;
    const int32_t white = GR_Texture_White();
    // Under a shader the untextured triangles use the textured layout, so the shader receives a uv
    // and a texture to sample for solid fills too.
    if (Shader_Current() != nullptr && GR_Texture_Exists(white)) {
        plain.texture = GR_Texture_Get(white);
        plain.stride = 24;
    }

    int32_t triangles = 0;
    for (int32_t si = 0; si < shape->subshapeCount; ++si) {
        const VectorSubshape& sub = shape->subshapes[si];
        for (int32_t k = 0; k < sub.stripCount; ++k) {
            const VectorStrip& s = sub.strips[k];
            // A strip without a fill has style -1 and fails this test. Fill and outline are
            // checked separately, so a strip may have either, both or neither.
            if (s.fillStyle >= 0 && s.fillStyle < sub.fillCount && s.fillTriangleCount != 0) {
                const bool fringes = antialias && s.fillFringeDirCount > 0;
                TransformPoints(t, s.fillPoints, s.fillPointCount, fringes ? s.fillFringeDirs : nullptr,
                                s.fillFringeDirCount, f, g_fill, g_fillFringe);
                const VectorFill* fill = sub.fills[s.fillStyle];
                const bool edges = antialias && s.fillFringeEdgeCount != 0 && s.fillFringeDirs != nullptr;
                if (fill != nullptr && fill->type == VECTOR_FILL_SOLID) {
                    const uint32_t inner = SolidColour(fill->colour, drawColour, o->multiply, o->add);
                    const uint32_t outer = SolidColour(fill->colour, fringeColour, o->multiply, o->fringeAdd);
                    if (edges) {
                        triangles += EmitFringes(plain, s.fillFringeEdges, s.fillFringeEdgeCount, g_fill, g_fillFringe,
                                                 s.fillPoints, s.fillFringeDirs, f, inner, outer);
                    }
                    triangles +=
                        EmitTriangles(plain, s.fillTriangles, s.fillTriangleCount, g_fill, s.fillPoints, inner);
                } else if (fill != nullptr &&
                           (fill->type == VECTOR_FILL_GRADIENT || fill->type == VECTOR_FILL_BITMAP)) {
                    triangles += DrawTexturedFill(vectorShapes, vectorShapeCount, *fill, s, edges, f, o, gradientBase,
                                                  drawColour, fringeColour);
                }
            }
            // The outline follows the fill of the same strip and so lies over it.
            if (s.lineStyle >= 0 && s.lineStyle < sub.lineCount && s.lineTriangleCount != 0) {
                const bool fringes = antialias && s.lineFringeDirCount > 0;
                TransformPoints(t, s.linePoints, s.linePointCount, fringes ? s.lineFringeDirs : nullptr,
                                s.lineFringeDirCount, f, g_line, g_lineFringe);
                const uint32_t colour = sub.lineColours[s.lineStyle];
                const uint32_t inner = SolidColour(colour, drawColour, o->multiply, o->add);
                const uint32_t outer = SolidColour(colour, fringeColour, o->multiply, o->fringeAdd);
                if (antialias && s.lineFringeEdgeCount != 0 && s.lineFringeDirs != nullptr) {
                    triangles += EmitFringes(plain, s.lineFringeEdges, s.lineFringeEdgeCount, g_line, g_lineFringe,
                                             s.linePoints, s.lineFringeDirs, f, inner, outer);
                }
                triangles += EmitTriangles(plain, s.lineTriangles, s.lineTriangleCount, g_line, s.linePoints, inner);
            }
        }
    }
    return triangles;
}

void CSprite::DrawVectorFrame(int32_t frame, float xo, float yo, float x, float y, float xscale, float yscale,
                              float angle, uint32_t colour, float alpha) const {
    if (vectorShapes == nullptr || vectorFrames == nullptr) return;
    const int32_t count = vectorFrames->frameCount;
    if (count < 1 || vectorFrames->frames == nullptr) return;
    // Taken after the early returns, so every path from here on reaches `RestoreStates`.
    const Saved saved = SaveStates();

    // The remainder of a negative number is negative in C++, hence the correction: frame -1 of 4
    // gives -1 and then 3.
    int32_t f = frame % count;
    if (f < 0) f += count;
    const VectorFrame& vf = vectorFrames->frames[f];

    const uint32_t drawColour = Graphics_ColourToARGB(colour, static_cast<uint32_t>(Graphics_AlphaToByte(alpha)));
    // Alpha goes to zero but the colour stays, so an edge fades out without shifting towards
    // black.
    const uint32_t fringeColour = drawColour & 0x00FFFFFFu;

    float m[16], step[16];
    Matrix_Identity(m);
    // The origin arrives in pixels and the points are in twentieths: an origin of 10 becomes a
    // shift of -200 units. It comes first so that scaling and rotation turn about the origin.
    m[12] = -xo / kVectorUnit;
    m[13] = -yo / kVectorUnit;
    Matrix_Identity(step);
    // Converts units to pixels together with the scale, so 200 units at scale 1 become 10 pixels.
    step[0] = kVectorUnit * xscale;
    step[5] = kVectorUnit * yscale;
    Matrix_Multiply(m, m, step);
    Matrix_RotationZ(step, angle);
    Matrix_Multiply(m, m, step);
    Matrix_Identity(step);
    step[12] = x;
    step[13] = y;
    Matrix_Multiply(m, m, step);

    float gradientBase[16];
    Matrix_Identity(gradientBase);
    // Maps -16384..16384 onto 0..1, as 16384 * 3.0517578e-05 is 0.5 and the offset adds another
    // 0.5.
    gradientBase[0] = gradientBase[5] = 3.0517578e-05f;
    gradientBase[12] = gradientBase[13] = 0.5f;

    // The active clip layers, oldest first (on the heap: their number comes from the data).
    std::vector<const VectorObject*> clips;
    // True just while a clip's own shape goes into the stencil. It turns the fringes off there,
    // since they would widen the counted area.
    bool clipDrawing = false;
    const bool antialias = Graphics_Globals.vectorAntialias;

    for (int32_t i = 0; i < vf.objectCount; ++i) {
        const VectorObject* o = &vf.objects[i];
        for (size_t c = 0; c < clips.size();) {
            // A clip holds up to and including its clip depth: one of 5 still cuts an object at
            // depth 5 and is removed before one at depth 6.
            if (clips[c]->clipDepth >= o->depth) {
                ++c;
                continue;
            }
            StencilWriteStates(kOpDecrement);
            // Draws the same shape with the same matrix and again without fringes, so the pixels
            // counted down are those that were counted up.
            DrawVectorShapes(clips[c], m, gradientBase, drawColour, fringeColour, false);
            // The next clip moves into slot c, so c stays put. Erasing comes before the test
            // states are set because they need the number of clips left.
            clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(c));
            StencilTestStates(saved, static_cast<uint32_t>(clips.size()));
        }
        const bool isClip = o->clipDepth >= 1;
        if (isClip) {
            clips.push_back(o);
            RenderStateCache::SetRenderState(kStencilEnable, 1);
            StencilWriteStates(kOpIncrement);
            clipDrawing = true;
        }
        // Without clips the stencil test is switched off, even if the caller had it on;
        // `RestoreStates` brings the caller's setting back.
        if (clips.empty()) {
            RenderStateCache::SetRenderState(kStencilEnable, 0);
            clipDrawing = false;
        }
        DrawVectorShapes(o, m, gradientBase, drawColour, fringeColour, antialias && !clipDrawing);
        if (isClip) {
            // The new clip is already in the list, so the objects after it must lie inside it as
            // well as the older ones.
            StencilTestStates(saved, static_cast<uint32_t>(clips.size()));
            clipDrawing = false;
        }
    }
    // Clips that last to the end of the frame are counted down here, so the next sprite does not
    // meet their marks in the stencil.
    if (!clips.empty()) {
        StencilWriteStates(kOpDecrement);
        for (const VectorObject* o : clips) DrawVectorShapes(o, m, gradientBase, drawColour, fringeColour, false);
    }
    RestoreStates(saved);
}

// The two unnamed flags are ignored: the region is filled in both directions whatever they say.
void CSprite::DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, bool, bool, float left,
                              float top, float w, float h, uint32_t colour, float alpha) const {
    if (xscale == 0.0f || yscale == 0.0f) return;
    const float tw = std::fabs(xscale) * static_cast<float>(width);
    const float th = std::fabs(yscale) * static_cast<float>(height);
    // A tile of no size (or not a number) would never cover the region.
    if (!(tw > 0.0f) || !(th > 0.0f)) return;
    // The distance from a tile's left edge to its origin. A mirrored tile measures it from the
    // other side: width 100, origin 30 and scale -1 give -30, then 70.
    float ox = static_cast<float>(xOrigin) * xscale;
    if (ox < 0.0f) ox += tw;
    float oy = static_cast<float>(yOrigin) * yscale;
    if (oy < 0.0f) oy += th;
    // `floor` keeps the result from 0 up to b for negative input too: wrapping -30 by 100 gives
    // 70.
    auto wrap = [](float a, float b) { return b <= 0.0f ? a : a - std::floor(a / b) * b; };
    float sx = wrap(x - left - ox, tw);
    // Moves the first tile to the region's left edge or up to one tile before it, so no gap opens
    // there. An offset of 20 with tiles 100 wide starts at -80.
    if (sx > 0.0f) sx -= tw;
    float sy = wrap(y - top - oy, th);
    if (sy > 0.0f) sy -= th;
    // The extra column makes up for that early start: a region 250 wide with tiles of 100 needs 3
    // + 1, which from -80 reach 320.
    const double columns = std::ceil(static_cast<double>(w) / tw) + 1.0;
    const double rows = std::ceil(static_cast<double>(h) / th) + 1.0;
    // Bounded so that a tiny tile over a huge region cannot stall the frame.
    if (!(columns >= 1.0) || !(rows >= 1.0) || columns * rows > 1.0e6) return;
    // The limit on the product, with both factors at least 1, keeps each within a million, so the
    // casts cannot overflow.
    for (int32_t r = 0; r < static_cast<int32_t>(rows); ++r) {
        for (int32_t k = 0; k < static_cast<int32_t>(columns); ++k) {
            // `ox` and `oy` are added back because the position names the tile's origin, not its
            // corner. Each tile is a whole frame drawn with its own saving and restoring of
            // states.
            DrawVectorFrame(frame, static_cast<float>(xOrigin), static_cast<float>(yOrigin),
                            ox + left + sx + static_cast<float>(k) * tw, oy + top + sy + static_cast<float>(r) * th,
                            xscale, yscale, 0.0f, colour, alpha);
        }
    }
}
