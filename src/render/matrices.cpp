/*
 * Keeps the view, projection and world matrices, hands them to the GPU device, and builds the view
 * and projection for a rectangle of the world. Graphics_SetViewArea records the bounds, picks an
 * orthographic or perspective pair from Graphics_Globals and passes both through
 * Graphics_SetMatrix, which stores them in g_matrices for Graphics_GetMatrix to read back.
 * Graphics_DepthRange is filled in before the projection is set, because setting it also updates
 * the fog range.
 */
#include "render/matrices.h"

#include <cmath>
#include <cstring>

#include "platform/gpu/gpu.h"
#include "render/graphics_device.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"

ProjectionDepthRange Graphics_DepthRange;

namespace {

// matrices is indexed by slot, and its projection already includes any half-pixel move; bounds
// holds left, top, right, bottom.
struct MatrixState {
    float matrices[3][16] = {};
    bool halfPixel = true;
    float viewArea[5] = {-1, -1, -1, -1, -1};
    int32_t bounds[4] = {};
};

MatrixState g_matrices = [] {
    MatrixState s;
    for (auto& m : s.matrices) Matrix_Identity(m);
    return s;
}();

constexpr float kDegrees = 0.017453292f;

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

// The product is built in r, so out may be the same array as a or b. With row vectors, a acts
// before b.
void Matrix_Multiply(float out[16], const float a[16], const float b[16]) {
    float r[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
        }
    }
    std::memcpy(out, r, sizeof r);
}

// v must not be zero, or the components become NaN. For Matrix_LookAt, eye must therefore differ
// from at, and up must not be parallel to the line between them.
void Vec3_Normalise(float v[3]) {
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
    Vec3_Normalise(x);
    Cross(y, z, x);
    Vec3_Normalise(y);
    const float m[16] = {x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0,
                         -Dot(eye, x), -Dot(eye, y), -Dot(eye, z), 1};
    std::memcpy(out, m, sizeof m);
}

// View depth n maps to 0 and f to 1, linearly, with w left at 1.
void Matrix_Ortho(float out[16], float w, float h, float n, float f) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f / w;
    out[5] = 2.0f / h;
    out[10] = 1.0f / (f - n);
    out[14] = n / (n - f);
    out[15] = 1.0f;
}

void Matrix_PerspectiveSize(float out[16], float w, float h, float n, float f) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f * n / w;
    out[5] = 2.0f * n / h;
    out[10] = f / (f - n);
    // Copies view z into w, so that after the divide depth is 0 at n and 1 at f.
    out[11] = 1.0f;
    out[14] = -n * f / (f - n);
}

// Takes effect when the projection is next set; the stored one is not changed.
void Graphics_SetHalfPixel(bool on) { g_matrices.halfPixel = on; }

void Graphics_SetMatrix(int32_t slot, const float m[16]) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr || slot < 0 || slot > 2) return;
    // Vertices already batched belong to the old matrix, so they go out before it is replaced.
    Graphics_Flush();
    float* stored = g_matrices.matrices[slot];
    std::memcpy(stored, m, 16 * sizeof(float));
    if (slot == MATRIX_PROJECTION && g_matrices.halfPixel) {
        GpuViewport viewport;
        device->GetViewport(&viewport);
        if (viewport.width > 0 && viewport.height > 0) {
            // Clip space is 2 units wide, so in a 640-pixel viewport a pixel is 2/640 and half of
            // it 1/640. The move is left and up.
            stored[12] -= 1.0f / static_cast<float>(viewport.width);
            stored[13] += 1.0f / static_cast<float>(viewport.height);
        }
    }
    GpuMatrix matrix;
    std::memcpy(matrix.m, stored, sizeof matrix.m);
    // Must stay in the order of MatrixSlot.
    static constexpr GpuTransform kSlots[3] = {GpuTransform::View, GpuTransform::Projection, GpuTransform::World};
    device->SetTransform(kSlots[slot], matrix);
    if (slot == MATRIX_PROJECTION) Graphics_UpdateFogRange();
}

// The projection comes back with its half-pixel move; setting it again while the move is on adds
// another.
void Graphics_GetMatrix(int32_t slot, float out[16]) {
    if (slot < 0 || slot > 2) {
        Matrix_Identity(out);
        return;
    }
    std::memcpy(out, g_matrices.matrices[slot], 16 * sizeof(float));
}

void Graphics_SetViewBounds(float x, float y, float w, float h, float angle) {
    int32_t* b = g_matrices.bounds;
    if (std::fabs(angle) < 0.001f) {
        // The casts cut toward zero, so the margin widens the box: x = 10.5 and w = 20 give 9 and
        // 31.
        b[0] = static_cast<int32_t>(x - 0.999f);
        b[1] = static_cast<int32_t>(y - 0.999f);
        b[2] = static_cast<int32_t>(x + w + 0.999f);
        b[3] = static_cast<int32_t>(y + h + 0.999f);
        return;
    }
    // Finds the upright box around the turned rectangle, about the same centre: 100 x 50 at 90
    // degrees gives about 50 x 100, so left is near x + 25 and top near y - 25.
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

void Graphics_SetViewArea(float x, float y, float w, float h, float angle) {
    const float area[5] = {x, y, w, h, angle};
    std::memcpy(g_matrices.viewArea, area, sizeof area);
    Graphics_SetViewBounds(x, y, w, h, angle);
    float cx = x + w / 2.0f, cy = y + h / 2.0f;
    float a = angle * kDegrees;
    const float up[3] = {std::sin(-a), std::cos(-a), 0.0f};
    const float at[3] = {cx, cy, 0.0f};
    float view[16], projection[16];
    if (Graphics_Globals.mode3D && Graphics_Globals.perspective) {
        // At distance w the rectangle just fills the view: for 640 x 480 the near plane is 1 x
        // 0.75 at depth 1, which grows to 640 x 480 at depth 640.
        const float eye[3] = {cx, cy, -w};
        Matrix_LookAt(view, eye, at, up);
        Graphics_DepthRange = ProjectionDepthRange{false, 1.0f, 32000.0f};
        Matrix_PerspectiveSize(projection, 1.0f, h / w, 1.0f, 32000.0f);
    } else {
        // Puts z = 0 at view depth 16000, about the middle of the range 1 to 32000, leaving room
        // on both sides.
        const float eye[3] = {cx, cy, -16000.0f};
        Matrix_LookAt(view, eye, at, up);
        Graphics_DepthRange = ProjectionDepthRange{true, 1.0f, 32000.0f};
        // The negative height makes y run down the screen in 2D.
        Matrix_Ortho(projection, w, Graphics_Globals.mode3D ? h : -h, 1.0f, 32000.0f);
    }
    Graphics_SetMatrix(MATRIX_VIEW, view);
    Graphics_SetMatrix(MATRIX_PROJECTION, projection);
}

int32_t Graphics_GetFogCaps() {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) return 0;
    uint32_t caps = device->Caps().rasterCaps;
    // Tested first, so a device with both kinds of fog answers 1.
    if ((caps & kGpuRasterCapsFogTable) != 0) return 1;
    if ((caps & kGpuRasterCapsFogVertex) != 0) return 2;
    return 0;
}
