// The current matrices (view, projection, world) in Direct3D's row-vector
// convention (p' = p x M, translation in the fourth row), the matrix arithmetic the
// view set-up needs, the 2D view area, and the depth range of the projection.
#pragma once

#include <cstdint>

enum MatrixSlot : int32_t { MATRIX_VIEW = 0, MATRIX_PROJECTION = 1, MATRIX_WORLD = 2 };

// The depth range of the current projection (fog reads it).
struct ProjectionDepthRange {
    bool orthographic = true;
    float nearZ = 1.0f;
    float farZ = 32000.0f;
};
extern ProjectionDepthRange Graphics_DepthRange;

// Row-major 4x4 matrices of 16 floats.
void Matrix_Identity(float out[16]);
void Matrix_Multiply(float out[16], const float a[16], const float b[16]);
void Matrix_LookAt(float out[16], const float eye[3], const float at[3], const float up[3]);
void Matrix_Ortho(float out[16], float width, float height, float nearZ, float farZ);
void Matrix_PerspectiveSize(float out[16], float width, float height, float nearZ, float farZ);
void Vec3_Normalise(float v[3]);

// Slot 0 view, 1 projection, 2 world. Setting flushes the batch and sends the
// matrix; the projection is moved by half a pixel so that whole coordinates of the
// 2D offset land on the pixels meant.
void Graphics_SetMatrix(int32_t slot, const float m[16]);
void Graphics_GetMatrix(int32_t slot, float out[16]);
// The half-pixel move of the projection (off only during manual clears).
void Graphics_SetHalfPixel(bool on);

// A 2D view of the world rectangle (x, y, w, h) turned by angle degrees: an
// orthographic projection (y down), or in 3D mode with perspective a perspective one.
void Graphics_SetViewArea(float x, float y, float w, float h, float angle);
void Graphics_SetViewBounds(float x, float y, float w, float h, float angle);
void Graphics_GetViewBounds(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

// 1 table fog, 2 vertex fog, 0 none (from the device's caps).
int32_t Graphics_GetFogCaps();
