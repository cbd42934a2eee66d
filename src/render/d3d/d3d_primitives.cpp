/*
 * Turns immediate vertices and whole shapes into Vertex36 runs of one primitive kind, and sends
 * them to the graphics batch or, when one is set, to a recorder. All of it works on the one
 * g_stage: D3D_PrimitiveBegin loads the kind, the texture and the entry mapping, vertex calls
 * append, and D3D_PrimitiveEnd submits without clearing. A full stage is flushed in part, carrying
 * over the vertices that a strip or fan needs to go on. Blocks, walls and floors are staged like a
 * caller's own vertices, while the round shapes go through PieceWriter; both rely on
 * D3D_PrimitiveBegin having run first.
 */
#include "render/d3d/d3d_primitives.h"

#include <algorithm>
#include <cmath>

#include "render/pipeline/colour.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"

namespace {

// The staged primitive and where an ended one goes.
struct PrimitiveStage {
    // Stays filled after D3D_PrimitiveEnd, so a second end submits the same vertices again until a
    // begin or a new piece resets the count.
    D3DStaging staging;
    // Null sends ended primitives to the graphics batch.
    D3DPrimitiveRecorder recorder = nullptr;
};
PrimitiveStage g_stage;

constexpr float kPi = 3.1415927f;

// The most vertices a kind stages before a partial flush: lists never end inside
// a triangle; a kind outside 1..6 fills the array and drops it.
int32_t LimitOf(int32_t kind) { return kind == PRIM_TRIANGLELIST ? 999 : kD3DStagingVertices; }

// Texture coordinates onto the entry's image on its page.
void MapUV(float* u, float* v) {
    const D3DStaging& s = g_stage.staging;
    if (!s.fromEntry) return;
    // With an entry 32 wide at x 64 on a page 256 wide, u = 0.5 becomes 0.5 * 32 + 64 = 80, and 80
    // / 256 = 0.3125.
    const float pu = *u * static_cast<float>(s.entryWidth) + static_cast<float>(s.entryX);
    const float pv = *v * static_cast<float>(s.entryHeight) + static_cast<float>(s.entryY);
    *u = pu / s.pageWidth;
    *v = pv / s.pageHeight;
}

// Has no bounds check of its own: D3D_AddVertex makes room beforehand and D3D_StoreVertex drops
// what does not fit. Coordinates are mapped on the way in, so staged vertices already hold page
// coordinates.
void Put(float x, float y, float z, float nx, float ny, float nz, float u, float v, uint32_t argb) {
    MapUV(&u, &v);
    g_stage.staging.vertices[g_stage.staging.count++] = Vertex36{x, y, z, nx, ny, nz, argb, u, v};
}

// What every shape does around its geometry: the batch drawn, repeat on.
class ShapeScope {
public:
    ShapeScope() : repeat_(Graphics_GetRepeat()) { Graphics_Flush(); }
    // Separate from the constructor so that a wall or floor of zero length can return with the
    // repeat setting untouched.
    void Begin() {
        Graphics_SetRepeat(true);
        active_ = true;
    }
    ~ShapeScope() {
        if (!active_) return;
        // The shape has to be drawn before the old setting returns, or it would be sampled without
        // the repeat it was built for.
        Graphics_Flush();
        Graphics_SetRepeat(repeat_);
    }
    // A copy would flush and restore the repeat setting a second time.
    ShapeScope(const ShapeScope&) = delete;
    ShapeScope& operator=(const ShapeScope&) = delete;

private:
    bool repeat_;
    bool active_ = false;
};

// The rim of a round shape: steps + 1 angles around the box's ellipse.
struct Rim {
    int32_t steps;
    // 129 entries hold the largest step count, 128, plus the closing angle.
    float cosines[129];
    float sines[129];
    float cx, cy, rx, ry;

    Rim(float x1, float y1, float x2, float y2, int32_t requested) {
        // Below 3 steps the rim would enclose no area. A request of 1 becomes 3, with angles at 0,
        // 120, 240 and 360 degrees.
        steps = std::clamp(requested, 3, 128);
        // The last angle repeats the first position, closing the shape, yet has its own index so
        // that the texture can reach its full repeat count there instead of jumping back to 0.
        for (int32_t i = 0; i <= steps; ++i) {
            const float a = static_cast<float>(i) * 2.0f * kPi / static_cast<float>(steps);
            cosines[i] = std::cos(a);
            sines[i] = std::sin(a);
        }
        cx = (x1 + x2) / 2.0f;
        cy = (y1 + y2) / 2.0f;
        // Corners given in reverse order make a radius negative, which mirrors the rim.
        rx = (x2 - x1) / 2.0f;
        ry = (y2 - y1) / 2.0f;
    }
    float X(int32_t i) const { return cosines[i] * rx + cx; }
    float Y(int32_t i) const { return sines[i] * ry + cy; }
};

// One piece of a shape of at most `capacity` vertices (at most 2 x 129, so none
// needs cutting), in the drawing colour read once, an entry's mapping applied to
// the whole piece at its end. Without a recorder the piece is written straight into
// its reservation in the batch, and the last piece of a shape is copied into the
// staging array as if it had been staged (a later end submits it again); with one,
// every piece is staged and handed to it.
class PieceWriter {
public:
    // Takes the texture and entry mapping from the stage, so D3D_PrimitiveBegin must have run for
    // this shape. The kind given here replaces the one set there, which lets one shape mix fans
    // and strips.
    PieceWriter(int32_t kind, int32_t capacity) : capacity_(capacity), colour_(D3D_DrawingColour()) {
        D3DStaging& s = g_stage.staging;
        s.count = 0;
        s.kind = kind;
        s.limit = LimitOf(kind);
        if (g_stage.recorder == nullptr) {
            // Reserves the full capacity up front, and Add writes into it unchecked, so the
            // capacity must be an upper bound on the vertices added.
            out_ = static_cast<Vertex36*>(Graphics_AllocVerts(kind, GR_Texture_Get(s.textureId),
                                                              static_cast<int32_t>(sizeof(Vertex36)), capacity));
            direct_ = true;
        }
    }
    void Add(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
        out_[n_++] = Vertex36{x, y, z, nx, ny, nz, colour_, u, v};
    }
    void End(bool last) {
        D3DStaging& s = g_stage.staging;
        // Mapping happens once, before the piece is handed over or copied, so the recorder and the
        // staged copy both see page coordinates. Add therefore stores the raw ones.
        if (s.fromEntry)
            for (int32_t k = 0; k < n_; ++k) MapUV(&out_[k].u, &out_[k].v);
        if (!direct_) {
            // Without a reservation out_ is the staging array itself, so setting the count is all
            // that D3D_PrimitiveEnd needs to hand the piece to the recorder.
            s.count = n_;
            D3D_PrimitiveEnd();
            return;
        }
        // Gives back the unused tail of the reservation, which would otherwise be drawn as
        // vertices nobody wrote.
        if (n_ < capacity_) Graphics_TrimBatch(capacity_ - n_);
        if (last) std::copy_n(out_, n_, s.vertices);
        // After a piece that is not the last, the stage counts as empty, so its old contents
        // cannot be submitted under the new kind.
        s.count = last ? n_ : 0;
    }

private:
    Vertex36* out_ = g_stage.staging.vertices;
    int32_t n_ = 0;
    int32_t capacity_;
    bool direct_ = false;
    uint32_t colour_;
};
static_assert(2 * 129 <= kD3DStagingVertices, "a piece of a shape fits the staging array");

// The closing fan at z1 of the cylinder and the cone, facing -z.
void BottomFan(const Rim& rim, float z1) {
    PieceWriter w(PRIM_TRIANGLEFAN, rim.steps + 2);
    w.Add(rim.cx, rim.cy, z1, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f);
    // Walks the rim backwards, the reverse of the cylinder's upper cap, so that the winding agrees
    // with a normal along -z. With 3 steps the fan is the centre, then rim points 3, 2, 1 and 0:
    // five vertices, the capacity reserved above.
    for (int32_t i = rim.steps; i >= 0; --i) w.Add(rim.X(i), rim.Y(i), z1, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f);
    w.End(true);
}

}  // namespace

// A reference to the live stage, whose contents change with the next begin, vertex or flush.
const D3DStaging& D3D_Staging() { return g_stage.staging; }

void D3D_SetPrimitiveRecorder(D3DPrimitiveRecorder recorder) { g_stage.recorder = recorder; }

// Removes the recorder too, so primitives go to the batch again afterwards.
void D3D_ResetPrimitives() { g_stage = PrimitiveStage{}; }

void D3D_PrimitiveBegin(int32_t kind, int64_t texture) {
    D3DStaging& s = g_stage.staging;
    // Vertices staged since the last begin and never ended are dropped here.
    s.count = 0;
    s.kind = kind;
    s.limit = LimitOf(kind);
    // Defaults for the early returns below: an argument that is not a texture leaves id -1, and a
    // texture that is not an entry keeps its coordinates unmapped.
    s.textureId = -1;
    s.fromEntry = false;
    const TextureArg arg = GR_Texture_Resolve(texture);
    if (arg.kind != TEXTURE_ARG_TEXTURE) return;
    s.textureId = arg.id;
    if (!arg.fromEntry) return;
    s.fromEntry = true;
    s.entryX = arg.entry.x;
    s.entryY = arg.entry.y;
    s.entryWidth = arg.entry.targetWidth;
    s.entryHeight = arg.entry.targetHeight;
    CTextureM* page = GR_Texture_Get(arg.id);
    // MapUV divides by these sizes, so a missing or empty page counts as 1.
    s.pageWidth = page != nullptr && page->Width() > 0 ? static_cast<float>(page->Width()) : 1.0f;
    s.pageHeight = page != nullptr && page->Height() > 0 ? static_cast<float>(page->Height()) : 1.0f;
}

void D3D_PrimitiveEnd() {
    const D3DStaging& s = g_stage.staging;
    if (s.kind < PRIM_POINTLIST || s.kind > PRIM_TRIANGLEFAN || s.count <= 0) return;
    if (g_stage.recorder != nullptr) {
        // The recorder receives a pointer into the staging array, which later vertices overwrite,
        // so it must copy whatever it wants to keep.
        g_stage.recorder(s.kind, s.count, s.vertices);
        return;
    }
    auto* out = static_cast<Vertex36*>(
        Graphics_AllocVerts(s.kind, GR_Texture_Get(s.textureId), static_cast<int32_t>(sizeof(Vertex36)), s.count));
    std::copy_n(s.vertices, s.count, out);
}

// Submits what is staged and restarts the same primitive with the vertices its next one shares.
// List kinds share none and start empty; an unknown kind is not submitted at all, so its vertices
// vanish here.
void D3D_FlushPartial() {
    D3DStaging& s = g_stage.staging;
    const int32_t n = s.count;
    Vertex36 keep[2];
    int32_t kept = 0;
    if (n > 0) {
        switch (s.kind) {
            case PRIM_LINESTRIP:
                keep[kept++] = s.vertices[n - 1];
                break;
            case PRIM_TRIANGLESTRIP:
                // The next triangle needs the last two vertices. The restarted strip begins again
                // at an even position, so later triangles keep their facing when the flushed count
                // is even.
                if (n >= 2) keep[kept++] = s.vertices[n - 2];
                keep[kept++] = s.vertices[n - 1];
                break;
            case PRIM_TRIANGLEFAN:
                // Every triangle of a fan uses the first vertex, so it is kept along with the
                // latest one. With a single vertex staged the two are the same and it is kept
                // once.
                keep[kept++] = s.vertices[0];
                if (n >= 2) keep[kept++] = s.vertices[n - 1];
                break;
            default:
                break;
        }
    }
    D3D_PrimitiveEnd();
    // Copied directly rather than through Put, because these vertices are already mapped and a
    // second MapUV would shift them.
    std::copy_n(keep, kept, s.vertices);
    s.count = kept;
}

// Opaque white, 0xFFFFFFFF, becomes 0xFFFFFFFE: blue drops by at most one step.
uint32_t D3D_DrawingColour() { return Graphics_CurrentARGB() & ~1u; }

// A given colour sets bit 0 of the ARGB word (the low bit of blue), the bit the
// drawing colour has cleared: a recorder re-colours exactly the vertices that took
// the drawing colour, and a colour whose blue is odd (pure blue among them) is kept
// as given.
uint32_t D3D_GivenColour(uint32_t bgr, float alpha) {
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    // The alpha is truncated, not rounded: 0.5 gives 127. The top byte of the given colour is
    // ignored.
    return Graphics_ColourToARGB(bgr & 0xFFFFFFu, static_cast<uint32_t>(a * 255.0f)) | 1u;
}

void D3D_AddVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v, uint32_t argb) {
    // Flushes only when another vertex arrives, so a stage that is exactly full waits for its end.
    // In a triangle list the 1000th vertex submits 333 triangles and then lands at index 0.
    if (g_stage.staging.count >= g_stage.staging.limit) D3D_FlushPartial();
    Put(x, y, z, nx, ny, nz, u, v, argb);
}

// The coordinates left at 0 still pass through the mapping, so with an entry they point at its own
// corner rather than the page's.
void D3D_Vertex(float x, float y, float z) { D3D_AddVertex(x, y, z, 0, 0, 0, 0, 0, D3D_DrawingColour()); }

void D3D_VertexColour(float x, float y, float z, uint32_t bgr, float alpha) {
    D3D_AddVertex(x, y, z, 0, 0, 0, 0, 0, D3D_GivenColour(bgr, alpha));
}

void D3D_VertexTexture(float x, float y, float z, float u, float v) {
    D3D_AddVertex(x, y, z, 0, 0, 0, u, v, D3D_DrawingColour());
}

void D3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t bgr, float alpha) {
    D3D_AddVertex(x, y, z, 0, 0, 0, u, v, D3D_GivenColour(bgr, alpha));
}

void D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz) {
    D3D_AddVertex(x, y, z, nx, ny, nz, 0, 0, D3D_DrawingColour());
}

void D3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t bgr, float alpha) {
    D3D_AddVertex(x, y, z, nx, ny, nz, 0, 0, D3D_GivenColour(bgr, alpha));
}

void D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    D3D_AddVertex(x, y, z, nx, ny, nz, u, v, D3D_DrawingColour());
}

void D3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                   uint32_t bgr, float alpha) {
    D3D_AddVertex(x, y, z, nx, ny, nz, u, v, D3D_GivenColour(bgr, alpha));
}

void D3D_StoreVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    // Compares with the array size, not with the limit of the kind, and drops the vertex instead
    // of flushing. A block needs 6 * 6 = 36 vertices and so reaches the recorder in one call.
    if (g_stage.staging.count >= kD3DStagingVertices) return;  // never past the array
    Put(x, y, z, nx, ny, nz, u, v, D3D_DrawingColour());
}

void D3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v) {
    ShapeScope scope;
    scope.Begin();
    D3D_PrimitiveBegin(PRIM_TRIANGLELIST, texture);
    struct Corner {
        float x, y, z, u, v;
    };
    auto face = [](const Corner(&c)[6], float nx, float ny, float nz) {
        for (const Corner& p : c) D3D_StoreVertex(p.x, p.y, p.z, nx, ny, nz, p.u, p.v);
    };
    // Two triangles sharing a diagonal, hence the repeated corners. With x1 < x2, y1 < y2 and z1 <
    // z2, the cross product of a triangle's first two edges points along the normal passed in, on
    // all six faces. Keep the corner order when editing: swapping one pair of coordinates reverses
    // the winding but not the normals.
    face({{x1, y1, z1, 0, 0},
          {x1, y2, z1, 0, v},
          {x2, y2, z1, h, v},
          {x2, y2, z1, h, v},
          {x2, y1, z1, h, 0},
          {x1, y1, z1, 0, 0}},
         0, 0, -1);
    face({{x1, y1, z2, 0, 0},
          {x2, y1, z2, h, 0},
          {x2, y2, z2, h, v},
          {x2, y2, z2, h, v},
          {x1, y2, z2, 0, v},
          {x1, y1, z2, 0, 0}},
         0, 0, 1);
    // On the four sides the horizontal repeat runs along the edge and the vertical one from z1 up
    // to z2.
    face({{x1, y2, z1, 0, 0},
          {x1, y2, z2, 0, v},
          {x2, y2, z2, h, v},
          {x2, y2, z2, h, v},
          {x2, y2, z1, h, 0},
          {x1, y2, z1, 0, 0}},
         0, 1, 0);
    face({{x2, y2, z1, 0, 0},
          {x2, y2, z2, 0, v},
          {x2, y1, z2, h, v},
          {x2, y1, z2, h, v},
          {x2, y1, z1, h, 0},
          {x2, y2, z1, 0, 0}},
         1, 0, 0);
    face({{x2, y1, z1, 0, 0},
          {x2, y1, z2, 0, v},
          {x1, y1, z2, h, v},
          {x1, y1, z2, h, v},
          {x1, y1, z1, h, 0},
          {x2, y1, z1, 0, 0}},
         0, -1, 0);
    face({{x1, y1, z1, 0, 0},
          {x1, y1, z2, 0, v},
          {x1, y2, z2, h, v},
          {x1, y2, z2, h, v},
          {x1, y2, z1, h, 0},
          {x1, y1, z1, 0, 0}},
         -1, 0, 0);
    D3D_PrimitiveEnd();
}

void D3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v,
                      bool closed, int32_t steps) {
    ShapeScope scope;
    scope.Begin();
    const Rim rim(x1, y1, x2, y2, steps);
    const float n = static_cast<float>(rim.steps);
    // Called for the texture and mapping; the writers below set the kind of each piece themselves.
    D3D_PrimitiveBegin(PRIM_TRIANGLEFAN, texture);
    if (closed) {
        PieceWriter w(PRIM_TRIANGLEFAN, rim.steps + 2);
        // The cap has one texture coordinate throughout, so it shows a single point of the
        // texture.
        w.Add(rim.cx, rim.cy, z2, 0.0f, 0.0f, 1.0f, 0.0f, v);
        for (int32_t i = 0; i <= rim.steps; ++i) w.Add(rim.X(i), rim.Y(i), z2, 0.0f, 0.0f, 1.0f, 0.0f, v);
        w.End(false);
    }
    PieceWriter side(PRIM_TRIANGLESTRIP, 2 * (rim.steps + 1));
    for (int32_t i = 0; i <= rim.steps; ++i) {
        // With 24 steps and h = 2, u is 1 at step 12 and 2 at step 24, where the seam closes.
        const float u = static_cast<float>(i) * h / n;
        side.Add(rim.X(i), rim.Y(i), z2, rim.cosines[i], rim.sines[i], 0.0f, u, v);
        side.Add(rim.X(i), rim.Y(i), z1, rim.cosines[i], rim.sines[i], 0.0f, u, 0.0f);
    }
    // The side is the last piece only when no bottom follows; exactly one piece must end as the
    // last, for that one stays staged.
    side.End(!closed);
    if (closed) BottomFan(rim, z1);
}

void D3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v,
                  bool closed, int32_t steps) {
    ShapeScope scope;
    scope.Begin();
    const Rim rim(x1, y1, x2, y2, steps);
    const float n = static_cast<float>(rim.steps);
    D3D_PrimitiveBegin(PRIM_TRIANGLESTRIP, texture);
    PieceWriter side(PRIM_TRIANGLESTRIP, 2 * (rim.steps + 1));
    for (int32_t i = 0; i <= rim.steps; ++i) {
        const float u = static_cast<float>(i) * h / n;
        // The tip is repeated for each step so that it can carry that step's u. Every other
        // triangle of the strip therefore has two corners at the tip and covers no area.
        side.Add(rim.cx, rim.cy, z2, 0.0f, 0.0f, 1.0f, u, v);
        side.Add(rim.X(i), rim.Y(i), z1, rim.cosines[i], rim.sines[i], 0.0f, u, 0.0f);
    }
    side.End(!closed);
    if (closed) BottomFan(rim, z1);
}

void D3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v,
                       int32_t steps) {
    ShapeScope scope;
    scope.Begin();
    const Rim rim(x1, y1, x2, y2, steps);
    const float n = static_cast<float>(rim.steps);
    const float cz = (z1 + z2) / 2.0f;
    const float rz = (z2 - z1) / 2.0f;
    // Half as many rings as steps, rounded up: 24 steps give 12 rings, and the minimum of 3 gives
    // 2.
    const int32_t rings = (rim.steps + 1) / 2;
    const float ringCount = static_cast<float>(rings);
    D3D_PrimitiveBegin(PRIM_TRIANGLESTRIP, texture);
    for (int32_t k = 0; k < rings; ++k) {
        // The angle is measured from the pole at z2 (cosine 1) to the pole at z1 (cosine -1), so
        // the texture's v starts at 0 on the z2 side, unlike on the cylinder.
        const float p0 = static_cast<float>(k) * kPi / ringCount;
        const float p1 = static_cast<float>(k + 1) * kPi / ringCount;
        const float s0 = std::sin(p0), c0 = std::cos(p0), s1 = std::sin(p1), c1 = std::cos(p1);
        const float v0 = static_cast<float>(k) * v / ringCount;
        const float v1 = static_cast<float>(k + 1) * v / ringCount;
        PieceWriter w(PRIM_TRIANGLESTRIP, 2 * (rim.steps + 1));
        for (int32_t i = 0; i <= rim.steps; ++i) {
            const float u = static_cast<float>(i) * h / n;
            const float ca = rim.cosines[i], sa = rim.sines[i];
            // The normal is the direction on a unit sphere, before the radii stretch it, so it
            // does not follow the slope of a flattened ellipsoid.
            w.Add(ca * s0 * rim.rx + rim.cx, sa * s0 * rim.ry + rim.cy, c0 * rz + cz, ca * s0, sa * s0, c0, u, v0);
            w.Add(ca * s1 * rim.rx + rim.cx, sa * s1 * rim.ry + rim.cy, c1 * rz + cz, ca * s1, sa * s1, c1, u, v1);
        }
        // Each ring is a piece of its own, so afterwards the stage holds just the ring nearest z1.
        w.End(k == rings - 1);
    }
}

void D3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v) {
    ShapeScope scope;
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dy * dy + dx * dx);
    // The length ignores height, so a wall is skipped when its two ends share x and y, where the
    // normal would divide by zero.
    if (length == 0.0f) return;
    scope.Begin();
    // A wall from (0, 0) to (4, 0) gets the normal (0, -1); swapping its ends turns the normal
    // round.
    const float nx = dy / length, ny = -dx / length;
    D3D_PrimitiveBegin(PRIM_TRIANGLEFAN, texture);
    D3D_VertexNormalTexture(x1, y1, z1, nx, ny, 0.0f, 0.0f, 0.0f);
    D3D_VertexNormalTexture(x2, y2, z1, nx, ny, 0.0f, h, 0.0f);
    D3D_VertexNormalTexture(x2, y2, z2, nx, ny, 0.0f, h, v);
    D3D_VertexNormalTexture(x1, y1, z2, nx, ny, 0.0f, 0.0f, v);
    D3D_PrimitiveEnd();
}

void D3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v) {
    ShapeScope scope;
    const float dx = x2 - x1, dz = z2 - z1;
    const float length = std::sqrt(dz * dz + dx * dx);
    if (length == 0.0f) return;
    scope.Begin();
    // The floor slopes along x, from z1 at x1 to z2 at x2. A run of 3 with a rise of 4 has length
    // 5 and the normal (-0.8, 0, 0.6). With x2 below x1 the normal's z is negative.
    const float nx = -dz / length, nz = dx / length;
    D3D_PrimitiveBegin(PRIM_TRIANGLEFAN, texture);
    D3D_VertexNormalTexture(x1, y1, z1, nx, 0.0f, nz, 0.0f, 0.0f);
    D3D_VertexNormalTexture(x1, y2, z1, nx, 0.0f, nz, 0.0f, v);
    D3D_VertexNormalTexture(x2, y2, z2, nx, 0.0f, nz, h, v);
    D3D_VertexNormalTexture(x2, y1, z2, nx, 0.0f, nz, h, 0.0f);
    D3D_PrimitiveEnd();
}

bool Splash_ShowVideo() { return true; }
bool Splash_ShowImage() { return true; }
bool Splash_ShowText() { return true; }
