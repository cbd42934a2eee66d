// The current matrices (view, projection, world) in Direct3D's row-vector
// convention (p' = p x M, translation in the fourth row) with the products shaders
// need, the matrix arithmetic, the 2D view area and the world rectangle it covers
// (and the culling rectangle in the world matrix's space), the d3d projections and
// world transforms with their stack of 50 matrices, and the frame timing.
#pragma once

#include <cstdint>

enum MatrixSlot : int32_t { MATRIX_VIEW = 0, MATRIX_PROJECTION = 1, MATRIX_WORLD = 2 };

// The depth range of the current projection (fog reads it).
struct ProjectionDepthRange {
    bool orthographic = true;
    float nearZ = 1.0f;
    float farZ = 32000.0f;
};
const ProjectionDepthRange& Graphics_DepthRange();
// Set by the projections; the overlay and the splash screen set their own for a while.
void Graphics_SetDepthRange(const ProjectionDepthRange& range);

// Row-major 4x4 matrices of 16 floats.
void Matrix_Identity(float out[16]);
// out = a x b (out may be a or b).
void Matrix_Multiply(float out[16], const float a[16], const float b[16]);
// In place by cofactors; a determinant of exactly 0 leaves m as it is and answers false.
bool Matrix_Inverse(float m[16]);
// Left-handed.
void Matrix_LookAt(float out[16], const float eye[3], const float at[3], const float up[3]);
// Angles in degrees.
void Matrix_RotationX(float out[16], float degrees);
void Matrix_RotationY(float out[16], float degrees);
void Matrix_RotationZ(float out[16], float degrees);
// Normalises the axis in place.
void Matrix_RotationAxis(float out[16], float axis[3], float degrees);
// Field of view in radians.
void Matrix_Perspective(float out[16], float fov, float aspect, float nearZ, float farZ);
void Matrix_PerspectiveSize(float out[16], float width, float height, float nearZ, float farZ);
void Matrix_Ortho(float out[16], float width, float height, float nearZ, float farZ);
// The camera over the area (x, y, w, h) of the room turned by `angle` degrees: it looks
// from `eyeZ` at the area's centre, the room's up turned with the angle.
void Matrix_ViewOfArea(float out[16], float x, float y, float w, float h, float angle, float eyeZ);
void Vec3_Normalise(float v[3]);
void Vec3_Normalised(const float v[3], float out[3]);

// Slot 0 view, 1 projection, 2 world. Setting flushes the batch and sends the
// matrix; the projection is moved by half a pixel so that whole coordinates of the
// 2D offset land on the pixels meant.
void Graphics_SetMatrix(int32_t slot, const float m[16]);
void Graphics_GetMatrix(int32_t slot, float out[16]);
// world x view, and world x view x projection (recomputed on every set).
void Graphics_GetWorldView(float out[16]);
void Graphics_GetWorldViewProjection(float out[16]);
// Back to where a process starts (the device's shut-down): identity matrices, no
// view area, bounds or culling rectangle, an empty transform stack, the
// orthographic projection flag, the start depth range and no frame timing.
void Graphics_ResetMatrices();
// The half-pixel move of the projection (off only during manual clears).
void Graphics_SetHalfPixel(bool on);

// A 2D view of the world rectangle (x, y, w, h) turned by angle degrees: an
// orthographic projection (y down), or in 3D mode with perspective a perspective one.
void Graphics_SetViewArea(float x, float y, float w, float h, float angle);
void Graphics_SetViewBounds(float x, float y, float w, float h, float angle);
void Graphics_GetViewBounds(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
// The view bounds as they are given (the frame's view and GUI rectangles).
void Graphics_SetViewBoundsRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
// x, y, w, h, angle (all -1 before the first view).
void Graphics_GetViewArea(float out[5]);
// The culling rectangle needs recomputing (matrices or view changed).
void Graphics_MarkMatricesDirty();
// Recomputes the culling rectangle when marked: the view bounds taken through the
// inverse of the world matrix (unchanged when the world matrix is singular).
void Graphics_UpdateVisibleRect();
void Graphics_GetCullingRect(int32_t* minX, int32_t* minY, int32_t* maxX, int32_t* maxY);
// 1 after an orthographic d3d projection, 0 after a perspective one.
int32_t Graphics_GetProjectionFlag();
void Graphics_SetProjectionFlag(int32_t flag);
// A projection of the d3d_set_projection builtins is in force (sprite drawing does
// not cull then): set by them, cleared by every view set up with
// Graphics_SetViewArea, kept with each surface-stack level.
bool Graphics_CustomProjection();
void Graphics_SetCustomProjection(bool on);

// ---- d3d projections and world transforms (angles in degrees) ----

void D3D_SetProjection(const float eye[3], const float at[3], const float up[3]);
void D3D_SetProjectionExt(const float eye[3], const float at[3], const float up[3], float angle, float aspect,
                          float nearZ, float farZ);
void D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void D3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);
void D3D_TransformSetIdentity();
void D3D_TransformSetTranslation(float x, float y, float z);
void D3D_TransformSetScaling(float x, float y, float z);
void D3D_TransformSetRotationX(float angle);
void D3D_TransformSetRotationY(float angle);
void D3D_TransformSetRotationZ(float angle);
void D3D_TransformSetRotationAxis(float x, float y, float z, float angle);
void D3D_TransformAddTranslation(float x, float y, float z);
void D3D_TransformAddScaling(float x, float y, float z);
void D3D_TransformAddRotationX(float angle);
void D3D_TransformAddRotationY(float angle);
void D3D_TransformAddRotationZ(float angle);
void D3D_TransformAddRotationAxis(float x, float y, float z, float angle);
constexpr int32_t kTransformStackDepth = 50;
void D3D_TransformStackClear();
bool D3D_TransformStackEmpty();
// Push copies the world matrix (false when 50 are stored); pop sets it from the top
// and removes it, top sets it only, discard removes it only (false when empty).
bool D3D_TransformStackPush();
bool D3D_TransformStackPop();
bool D3D_TransformStackTop();
bool D3D_TransformStackDiscard();
// (x, y, z, 1) x world.
void D3D_TransformVertex(float* x, float* y, float* z);

// ---- frame timing ----

void Graphics_InitTiming();
// Each frame end: the time since the last call.
void Graphics_UpdateFrameTiming();
// Milliseconds the last frame took.
double Graphics_FrameTime();

// 1 table fog, 2 vertex fog, 0 none (from the device's caps).
int32_t Graphics_GetFogCaps();
