/*
 * Keeps the view, projection and world matrices in one global record and passes changes on to the
 * device and the shaders. Callers build a matrix with the Matrix functions and hand it to
 * Graphics_SetMatrix, which stores it, renews the combined products and uploads. View bounds and
 * world changes also mark the culling rectangle stale, and Graphics_UpdateVisibleRect works it out
 * again on demand. A new depth range has to be stored before its projection is set, because
 * setting the projection refreshes the fog range. The d3d transforms replace or extend the world
 * matrix, and their stack saves copies of it.
 */
#include "render/pipeline/matrices.h"

#include <cmath>
#include <cstring>

#include "core/timing.h"
#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/shader/shader.h"

namespace {

// The whole state of this module, in one struct so that Graphics_ResetMatrices can restore it with
// a single assignment. The matrices start as zeros here, which would collapse every point, so
// StartState puts identities in.
struct MatrixState {
    // Indexed by MatrixSlot: view, projection, world. The projection is stored with its half-pixel
    // move already in it.
    float matrices[3][16] = {};
    float worldView[16] = {};
    float worldViewProjection[16] = {};
    bool halfPixel = true;
    float viewArea[5] = {-1, -1, -1, -1, -1};
    // Left, top, right, bottom in room coordinates; culling below holds the same box taken into
    // the world matrix's space.
    int32_t bounds[4] = {};
    int32_t culling[4] = {};
    // Starts true so that the first Graphics_UpdateVisibleRect computes the rectangle.
    bool dirty = true;
    int32_t projectionFlag = 1;
    bool customProjection = false;
    float stack[kTransformStackDepth][16] = {};
    // Index of the newest stack entry, -1 when empty, so the number stored is top + 1.
    int32_t top = -1;
    int64_t lastTick = 0;
    double frameTime = 0.0;
    ProjectionDepthRange depthRange;
};

// The state a process starts with: every matrix the identity.
MatrixState StartState() {
    MatrixState s;
    for (auto& m : s.matrices) Matrix_Identity(m);
    Matrix_Identity(s.worldView);
    Matrix_Identity(s.worldViewProjection);
    return s;
}

MatrixState g_matrices = StartState();

// Pi / 180, from degrees to radians.
constexpr float kDegrees = 0.017453292f;

// out must not be a or b, since its first components are written before the inputs are last read.
void Cross(float out[3], const float a[3], const float b[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

void Matrix_Identity(float out[16]) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

void Matrix_Multiply(float out[16], const float a[16], const float b[16]) {
    // The result is gathered apart because out may be one of the inputs, whose cells are still
    // needed for later rows.
    float r[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r[i * 4 + j] =
                a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
        }
    }
    std::memcpy(out, r, sizeof r);
}

// Fills inv with the transposed cofactors, then divides by the determinant. m is read throughout
// and overwritten only in the last loop, which is what lets a singular matrix come back untouched.
bool Matrix_Inverse(float m[16]) {
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // The first row of m times the first column of the cofactors gives the determinant without
    // further products.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // An exact test: a nearly singular matrix still passes and gets a very large scale.
    if (det == 0.0f) return false;
    const float scale = 1.0f / det;
    for (int i = 0; i < 16; ++i) m[i] = inv[i] * scale;
    return true;
}

// With row vectors the rows are where the axes go: at 90 degrees +y lands on -z.
void Matrix_RotationX(float out[16], float degrees) {
    const float c = std::cos(degrees * kDegrees), s = std::sin(degrees * kDegrees);
    const float m[16] = {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1};
    std::memcpy(out, m, sizeof m);
}

// At 90 degrees +x lands on +z.
void Matrix_RotationY(float out[16], float degrees) {
    const float c = std::cos(degrees * kDegrees), s = std::sin(degrees * kDegrees);
    const float m[16] = {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1};
    std::memcpy(out, m, sizeof m);
}

// At 90 degrees +x lands on -y, which is counter-clockwise on a screen whose y runs down.
void Matrix_RotationZ(float out[16], float degrees) {
    const float c = std::cos(degrees * kDegrees), s = std::sin(degrees * kDegrees);
    const float m[16] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(out, m, sizeof m);
}

// Turns the opposite way to the three functions above: about (0, 0, 1) at 90 degrees +x lands on
// +y, where Matrix_RotationZ gives -y. AxisRotation negates the angle to make up for it. The axis
// must have a length, as it is normalised first.
void Matrix_RotationAxis(float out[16], float axis[3], float degrees) {
    Vec3_Normalise(axis);
    const float x = axis[0], y = axis[1], z = axis[2];
    const float c = std::cos(degrees * kDegrees), s = std::sin(degrees * kDegrees), t = 1.0f - c;
    const float m[16] = {c + x * x * t,
                         t * x * y + s * z,
                         t * x * z - s * y,
                         0,
                         t * x * y - s * z,
                         c + y * y * t,
                         t * y * z + s * x,
                         0,
                         t * x * z + s * y,
                         t * y * z - s * x,
                         c + z * z * t,
                         0,
                         0,
                         0,
                         0,
                         1};
    std::memcpy(out, m, sizeof m);
}

// The field of view is the vertical one, since ys scales y directly and aspect (width over height)
// only narrows x. Depth n maps to 0 and f to 1 after the division by w, which is the view-space z
// through out[11]. n and f must differ.
void Matrix_Perspective(float out[16], float fov, float aspect, float n, float f) {
    std::memset(out, 0, 16 * sizeof(float));
    const float ys = 1.0f / std::tan(fov / 2.0f);
    out[0] = ys / aspect;
    out[5] = ys;
    out[10] = f / (f - n);
    out[11] = 1.0f;
    out[14] = -n * f / (f - n);
}

void Vec3_Normalised(const float v[3], float out[3]) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    Vec3_Normalise(out);
}

void Vec3_Normalise(float v[3]) {
    // The vector must not be zero: the inverse length would be infinite and the components NaN.
    float inv = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
}

// Left-handed: z toward the target, x = up x z, y = z x x.
void Matrix_LookAt(float out[16], const float eye[3], const float at[3], const float up[3]) {
    float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    Vec3_Normalise(z);
    float u[3] = {up[0], up[1], up[2]};
    Vec3_Normalise(u);
    float x[3], y[3];
    Cross(x, u, z);
    // up need not be square to z, so the cross product may be shorter than 1 and is normalised
    // again.
    Vec3_Normalise(x);
    Cross(y, z, x);
    Vec3_Normalise(y);
    // The axes stand in the columns and the last row moves the eye to the origin, as a row-vector
    // view needs.
    const float m[16] = {x[0], y[0], z[0], 0, x[1],         y[1],         z[1],         0,
                         x[2], y[2], z[2], 0, -Dot(eye, x), -Dot(eye, y), -Dot(eye, z), 1};
    std::memcpy(out, m, sizeof m);
}

// At angle 0 up is (0, 1, 0), so the view keeps the room's x and y directions; turning y down on
// the screen is left to the projection's negative height. eyeZ must not be 0, or eye and target
// coincide.
void Matrix_ViewOfArea(float out[16], float x, float y, float w, float h, float angle, float eyeZ) {
    const float a = angle * kDegrees;
    const float eye[3] = {x + w / 2.0f, y + h / 2.0f, eyeZ};
    const float at[3] = {x + w / 2.0f, y + h / 2.0f, 0.0f};
    const float up[3] = {std::sin(-a), std::cos(-a), 0.0f};
    Matrix_LookAt(out, eye, at, up);
}

// Maps depth n to 0 and f to 1 linearly. A negative h flips y, which the 2D views rely on.
void Matrix_Ortho(float out[16], float w, float h, float n, float f) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f / w;
    out[5] = 2.0f / h;
    out[10] = 1.0f / (f - n);
    out[14] = n / (n - f);
    out[15] = 1.0f;
}

// w and h are the size of the visible window at the near plane, so at depth z the view is w x z /
// n wide.
void Matrix_PerspectiveSize(float out[16], float w, float h, float n, float f) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f * n / w;
    out[5] = 2.0f * n / h;
    out[10] = f / (f - n);
    out[11] = 1.0f;
    out[14] = -n * f / (f - n);
}

// Changes the record alone; nothing is sent to the device or the shaders here.
void Graphics_ResetMatrices() { g_matrices = StartState(); }

const ProjectionDepthRange& Graphics_DepthRange() { return g_matrices.depthRange; }

void Graphics_SetDepthRange(const ProjectionDepthRange& range) { g_matrices.depthRange = range; }

// Takes effect at the next projection set; the stored one keeps the move it has.
void Graphics_SetHalfPixel(bool on) { g_matrices.halfPixel = on; }

// Without a device, or with a slot outside 0..2, nothing is stored. The culling rectangle isn't
// marked stale here, so a new world matrix should come through SetWorld, which does that.
void Graphics_SetMatrix(int32_t slot, const float m[16]) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr || slot < 0 || slot > 2) return;
    // Has to come before the store, so that vertices already batched are drawn with the matrices
    // they were queued under.
    Graphics_Flush();
    float* stored = g_matrices.matrices[slot];
    std::memcpy(stored, m, 16 * sizeof(float));
    // Clip space is 2 units wide, so half a pixel is 1 / width: 1/640 for a 640 pixel viewport.
    // The move is left and up. Graphics_GetMatrix returns the moved projection, and setting that
    // again with the move on shifts it a second time.
    if (slot == MATRIX_PROJECTION && g_matrices.halfPixel) {
        GpuViewport viewport;
        device->GetViewport(&viewport);
        // An empty viewport would mean dividing by zero, so the matrix then stays unmoved.
        if (viewport.width > 0 && viewport.height > 0) {
            stored[12] -= 1.0f / static_cast<float>(viewport.width);
            stored[13] += 1.0f / static_cast<float>(viewport.height);
        }
    }
    GpuMatrix matrix;
    std::memcpy(matrix.m, stored, sizeof matrix.m);
    // Both products are renewed before the upload, so the getters already answer with the new
    // values while Shader_UploadMatrices runs. The second product builds on the first.
    Matrix_Multiply(g_matrices.worldView, g_matrices.matrices[MATRIX_WORLD], g_matrices.matrices[MATRIX_VIEW]);
    Matrix_Multiply(g_matrices.worldViewProjection, g_matrices.worldView, g_matrices.matrices[MATRIX_PROJECTION]);
    Shader_UploadMatrices();
    // Must follow the order of MatrixSlot, as slot indexes it.
    static constexpr GpuTransform kSlots[3] = {GpuTransform::View, GpuTransform::Projection, GpuTransform::World};
    device->SetTransform(kSlots[slot], matrix);
    // This is why callers store their depth range before they set the projection.
    if (slot == MATRIX_PROJECTION) Graphics_UpdateFogRange();
}

// An unknown slot answers the identity instead of leaving out unset.
void Graphics_GetMatrix(int32_t slot, float out[16]) {
    if (slot < 0 || slot > 2) {
        Matrix_Identity(out);
        return;
    }
    std::memcpy(out, g_matrices.matrices[slot], 16 * sizeof(float));
}

void Graphics_GetWorldView(float out[16]) { std::memcpy(out, g_matrices.worldView, 16 * sizeof(float)); }

void Graphics_GetWorldViewProjection(float out[16]) {
    std::memcpy(out, g_matrices.worldViewProjection, 16 * sizeof(float));
}

void Graphics_SetViewBounds(float x, float y, float w, float h, float angle) {
    int32_t* b = g_matrices.bounds;
    g_matrices.dirty = true;  // the visible rectangle follows the new bounds
    // Without a turn the box is the area itself, widened by just under a pixel before the cast
    // cuts toward zero. For x = 10 and w = 100 the left is 9.001 cut to 9 and the right 110.999
    // cut to 110; a right edge of 110.5 would give 111.
    if (std::fabs(angle) < 0.001f) {
        b[0] = static_cast<int32_t>(x - 0.999f);
        b[1] = static_cast<int32_t>(y - 0.999f);
        b[2] = static_cast<int32_t>(x + w + 0.999f);
        b[3] = static_cast<int32_t>(y + h + 0.999f);
        return;
    }
    // The upright box around the turned area, with the same centre. Absolute values make it hold
    // in every quadrant: 100 x 50 at 90 degrees needs a box about 50 wide and 100 high.
    float c = std::fabs(std::cos(angle * kDegrees)), s = std::fabs(std::sin(angle * kDegrees));
    float bw = c * w + s * h, bh = s * w + c * h;
    b[0] = static_cast<int32_t>(x + (w - bw) / 2.0f);
    b[1] = static_cast<int32_t>(y + (h - bh) / 2.0f);
    b[2] = static_cast<int32_t>(x + (w + bw) / 2.0f);
    b[3] = static_cast<int32_t>(y + (h + bh) / 2.0f);
}

void Graphics_GetViewBounds(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    *left = g_matrices.bounds[0];
    *top = g_matrices.bounds[1];
    *right = g_matrices.bounds[2];
    *bottom = g_matrices.bounds[3];
}

// Leaves the view area alone, so Graphics_GetViewArea still answers with the last one set.
void Graphics_SetViewBoundsRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    int32_t* b = g_matrices.bounds;
    b[0] = left;
    b[1] = top;
    b[2] = right;
    b[3] = bottom;
    g_matrices.dirty = true;
}

void Graphics_GetViewArea(float out[5]) { std::memcpy(out, g_matrices.viewArea, 5 * sizeof(float)); }

void Graphics_MarkMatricesDirty() { g_matrices.dirty = true; }

void Graphics_UpdateVisibleRect() {
    if (!g_matrices.dirty) return;
    float m[16];
    // A copy, because Matrix_Inverse works in place and the world matrix must survive.
    std::memcpy(m, g_matrices.matrices[MATRIX_WORLD], sizeof m);
    Matrix_Inverse(m);  // a singular world matrix is used as it is
    const int32_t* b = g_matrices.bounds;
    const float xs[4] = {static_cast<float>(b[0]), static_cast<float>(b[2]), static_cast<float>(b[2]),
                         static_cast<float>(b[0])};
    const float ys[4] = {static_cast<float>(b[1]), static_cast<float>(b[1]), static_cast<float>(b[3]),
                         static_cast<float>(b[3])};
    int32_t* c = g_matrices.culling;
    // Takes the four corners at depth 0 through the inverse and keeps their extremes, because
    // under a turned world matrix any corner can be the outermost. With a world scaled by 2,
    // bounds of 0..640 become 0..320.
    for (int i = 0; i < 4; ++i) {
        const auto x = static_cast<int32_t>(xs[i] * m[0] + ys[i] * m[4] + m[12]);
        const auto y = static_cast<int32_t>(xs[i] * m[1] + ys[i] * m[5] + m[13]);
        // The first corner overwrites the old rectangle; otherwise the box could grow but never
        // shrink.
        if (i == 0 || x < c[0]) c[0] = x;
        if (i == 0 || y < c[1]) c[1] = y;
        if (i == 0 || x > c[2]) c[2] = x;
        if (i == 0 || y > c[3]) c[3] = y;
    }
    g_matrices.dirty = false;
}

void Graphics_GetCullingRect(int32_t* minX, int32_t* minY, int32_t* maxX, int32_t* maxY) {
    *minX = g_matrices.culling[0];
    *minY = g_matrices.culling[1];
    *maxX = g_matrices.culling[2];
    *maxY = g_matrices.culling[3];
}

int32_t Graphics_GetProjectionFlag() { return g_matrices.projectionFlag; }
void Graphics_SetProjectionFlag(int32_t flag) { g_matrices.projectionFlag = flag; }
bool Graphics_CustomProjection() { return g_matrices.customProjection; }
void Graphics_SetCustomProjection(bool on) { g_matrices.customProjection = on; }

// Sets up bounds, view and projection together and ends a custom d3d projection. The projection
// flag is left as it was. w and h must not be 0, since the projections divide by them.
void Graphics_SetViewArea(float x, float y, float w, float h, float angle) {
    const float area[5] = {x, y, w, h, angle};
    std::memcpy(g_matrices.viewArea, area, sizeof area);
    g_matrices.customProjection = false;
    Graphics_SetViewBounds(x, y, w, h, angle);
    float view[16], projection[16];
    if (Graphics_Globals.mode3D && Graphics_Globals.perspective) {
        // The eye stands w away and the window is 1 wide at depth 1, so at room depth 0 the view
        // is exactly w wide and matches the 2D scale.
        Matrix_ViewOfArea(view, x, y, w, h, angle, -w);
        g_matrices.depthRange = ProjectionDepthRange{false, 1.0f, 32000.0f};
        Matrix_PerspectiveSize(projection, 1.0f, h / w, 1.0f, 32000.0f);
    } else {
        // From -16000 with a range of 1..32000, room depths from -15999 to 16000 are in view, and
        // depth 0 lands near the middle.
        Matrix_ViewOfArea(view, x, y, w, h, angle, -16000.0f);
        g_matrices.depthRange = ProjectionDepthRange{true, 1.0f, 32000.0f};
        // The negative height makes y run down the screen; in 3D mode without perspective it runs
        // up.
        Matrix_Ortho(projection, w, Graphics_Globals.mode3D ? h : -h, 1.0f, 32000.0f);
    }
    Graphics_SetMatrix(MATRIX_VIEW, view);
    Graphics_SetMatrix(MATRIX_PROJECTION, projection);
}

int32_t Graphics_GetFogCaps() {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) return 0;
    uint32_t caps = device->Caps().rasterCaps;
    // Table fog is preferred when the device reports both kinds.
    if ((caps & kGpuRasterCapsFogTable) != 0) return 1;
    if ((caps & kGpuRasterCapsFogVertex) != 0) return 2;
    return 0;
}

// ---- d3d projections and world transforms ----

namespace {

// The 2D view of (x, y, w, h) turned by angle degrees, seen from `eyeZ`.
void LookAtArea(float x, float y, float w, float h, float angle, float eyeZ) {
    float view[16];
    Matrix_ViewOfArea(view, x, y, w, h, angle, eyeZ);
    Graphics_SetMatrix(MATRIX_VIEW, view);
}

// The way the d3d transforms change the world matrix: the culling rectangle depends on it, so it
// is marked stale along with the set.
void SetWorld(const float m[16]) {
    Graphics_SetMatrix(MATRIX_WORLD, m);
    Graphics_MarkMatricesDirty();
}

// The new step goes on the right, which with row vectors means it acts after the steps already in
// the world matrix.
void AddWorld(const float m[16]) {
    float world[16];
    Matrix_Multiply(world, g_matrices.matrices[MATRIX_WORLD], m);
    SetWorld(world);
}

void Translation(float out[16], float x, float y, float z) {
    Matrix_Identity(out);
    out[12] = x;
    out[13] = y;
    out[14] = z;
}

void Scaling(float out[16], float x, float y, float z) {
    Matrix_Identity(out);
    out[0] = x;
    out[5] = y;
    out[10] = z;
}

// The axis rotations turn the other way round (the angle negated), so that all
// four d3d rotations agree.
void AxisRotation(float out[16], float x, float y, float z, float angle) {
    // A local array, since Matrix_RotationAxis normalises its axis in place.
    float axis[3] = {x, y, z};
    Matrix_RotationAxis(out, axis, -angle);
}

}  // namespace

// Replaces the view only; the projection matrix, its depth range and the projection flag stay as
// they were.
void D3D_SetProjection(const float eye[3], const float at[3], const float up[3]) {
    g_matrices.customProjection = true;
    float view[16];
    Matrix_LookAt(view, eye, at, up);
    Graphics_SetMatrix(MATRIX_VIEW, view);
    Graphics_MarkMatricesDirty();
}

void D3D_SetProjectionExt(const float eye[3], const float at[3], const float up[3], float angle, float aspect,
                          float nearZ, float farZ) {
    D3D_SetProjection(eye, at, up);
    // Stored after the view but before the projection, whose set refreshes the fog range.
    g_matrices.depthRange = ProjectionDepthRange{false, nearZ, farZ};
    float projection[16];
    Matrix_Perspective(projection, angle * kDegrees, aspect, nearZ, farZ);
    Graphics_SetMatrix(MATRIX_PROJECTION, projection);
    g_matrices.projectionFlag = 0;
    Graphics_MarkMatricesDirty();
}

// Uses the negative height whatever the 3D mode is, unlike Graphics_SetViewArea, and leaves the
// stored view area and bounds alone.
void D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle) {
    g_matrices.customProjection = true;
    LookAtArea(x, y, w, h, angle, -16000.0f);
    g_matrices.depthRange = ProjectionDepthRange{true, 1.0f, 32000.0f};
    float projection[16];
    Matrix_Ortho(projection, w, -h, 1.0f, 32000.0f);
    Graphics_SetMatrix(MATRIX_PROJECTION, projection);
    g_matrices.projectionFlag = 1;
    Graphics_MarkMatricesDirty();
}

// Same camera distance and window as the perspective branch of Graphics_SetViewArea, so an area at
// depth 0 fills the view, but marked as custom and with the flag at 0.
void D3D_SetProjectionPerspective(float x, float y, float w, float h, float angle) {
    g_matrices.customProjection = true;
    LookAtArea(x, y, w, h, angle, -w);
    g_matrices.depthRange = ProjectionDepthRange{false, 1.0f, 32000.0f};
    float projection[16];
    Matrix_PerspectiveSize(projection, 1.0f, h / w, 1.0f, 32000.0f);
    Graphics_SetMatrix(MATRIX_PROJECTION, projection);
    g_matrices.projectionFlag = 0;
    Graphics_MarkMatricesDirty();
}

// The Set functions from here on discard what the world matrix held; the Add functions further
// down multiply onto it.
void D3D_TransformSetIdentity() {
    float m[16];
    Matrix_Identity(m);
    SetWorld(m);
}

void D3D_TransformSetTranslation(float x, float y, float z) {
    float m[16];
    Translation(m, x, y, z);
    SetWorld(m);
}

void D3D_TransformSetScaling(float x, float y, float z) {
    float m[16];
    Scaling(m, x, y, z);
    SetWorld(m);
}

void D3D_TransformSetRotationX(float angle) {
    float m[16];
    Matrix_RotationX(m, angle);
    SetWorld(m);
}

void D3D_TransformSetRotationY(float angle) {
    float m[16];
    Matrix_RotationY(m, angle);
    SetWorld(m);
}

void D3D_TransformSetRotationZ(float angle) {
    float m[16];
    Matrix_RotationZ(m, angle);
    SetWorld(m);
}

// The axis may have any length but zero.
void D3D_TransformSetRotationAxis(float x, float y, float z, float angle) {
    float m[16];
    AxisRotation(m, x, y, z, angle);
    SetWorld(m);
}

// Moves along the room's axes, not along axes turned by earlier rotations, because it acts last.
void D3D_TransformAddTranslation(float x, float y, float z) {
    float m[16];
    Translation(m, x, y, z);
    AddWorld(m);
}

// Scales earlier translations too: after a move of 10 in x, scaling by 2 leaves the origin at 20.
void D3D_TransformAddScaling(float x, float y, float z) {
    float m[16];
    Scaling(m, x, y, z);
    AddWorld(m);
}

void D3D_TransformAddRotationX(float angle) {
    float m[16];
    Matrix_RotationX(m, angle);
    AddWorld(m);
}

void D3D_TransformAddRotationY(float angle) {
    float m[16];
    Matrix_RotationY(m, angle);
    AddWorld(m);
}

// Turns about the room's origin, so an earlier move swings round with it: (10, 0, 0) goes to (0,
// -10, 0) at 90 degrees.
void D3D_TransformAddRotationZ(float angle) {
    float m[16];
    Matrix_RotationZ(m, angle);
    AddWorld(m);
}

void D3D_TransformAddRotationAxis(float x, float y, float z, float angle) {
    float m[16];
    AxisRotation(m, x, y, z, angle);
    AddWorld(m);
}

// Drops the saved entries by index alone; the world matrix in force stays.
void D3D_TransformStackClear() {
    g_matrices.top = -1;
    Graphics_MarkMatricesDirty();
}

bool D3D_TransformStackEmpty() { return g_matrices.top < 0; }

bool D3D_TransformStackPush() {
    // With 50 stored, top is 49 and the push is refused before anything is written.
    if (g_matrices.top + 1 >= kTransformStackDepth) return false;
    ++g_matrices.top;
    std::memcpy(g_matrices.stack[g_matrices.top], g_matrices.matrices[MATRIX_WORLD], 16 * sizeof(float));
    Graphics_MarkMatricesDirty();
    return true;
}

bool D3D_TransformStackPop() {
    if (g_matrices.top < 0) return false;
    // The entry's address is taken before top drops, and its data stays in the array while
    // SetWorld copies it.
    SetWorld(g_matrices.stack[g_matrices.top--]);
    return true;
}

// Keeps the entry, so several objects can start in turn from one saved matrix.
bool D3D_TransformStackTop() {
    if (g_matrices.top < 0) return false;
    SetWorld(g_matrices.stack[g_matrices.top]);
    return true;
}

// Forgets the newest entry without touching the world matrix.
bool D3D_TransformStackDiscard() {
    if (g_matrices.top < 0) return false;
    --g_matrices.top;
    Graphics_MarkMatricesDirty();
    return true;
}

void D3D_TransformVertex(float* x, float* y, float* z) {
    const float* m = g_matrices.matrices[MATRIX_WORLD];
    // Read first, since the results overwrite the inputs. There is no division by w, as the world
    // transforms built here keep it at 1.
    const float px = *x, py = *y, pz = *z;
    *x = px * m[0] + py * m[4] + pz * m[8] + m[12];
    *y = px * m[1] + py * m[5] + pz * m[9] + m[13];
    *z = px * m[2] + py * m[6] + pz * m[10] + m[14];
    Graphics_MarkMatricesDirty();
}

// ---- frame timing ----

void Graphics_InitTiming() {
    // Call before the first Graphics_UpdateFrameTiming: lastTick starts at 0, so that frame would
    // otherwise be as long as the whole clock reading.
    g_matrices.lastTick = Timing_GetMicroseconds();
    g_matrices.frameTime = 0.0;
}

void Graphics_UpdateFrameTiming() {
    const int64_t now = Timing_GetMicroseconds();
    // Microseconds to milliseconds: a gap of 16667 gives 16.667.
    g_matrices.frameTime = static_cast<double>(now - g_matrices.lastTick) / 1000.0;
    g_matrices.lastTick = now;
}

double Graphics_FrameTime() { return g_matrices.frameTime; }
