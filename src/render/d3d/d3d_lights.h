// The 3D state beside the matrices: the matrix of a position, rotation and scale,
// the view frustum with its sphere test, and the eight lights with the ambient
// light, kept both on the device's fixed-function pipeline and in the lighting
// block the shaders receive (Shader_Lighting).
#pragma once

#include <cstdint>

// Row-major, row-vector convention (translation in row 3): the rotations about x,
// then y, then z by the given radians, scaled per axis.
void Matrix_Build(float out[16], float x, float y, float z, float angleX, float angleY, float angleZ, float scaleX,
                  float scaleY, float scaleZ);

// Six planes {a, b, c, d}: a point is inside one when a x + b y + c z + d >= 0. All
// are 0 until the first Frustum_Build, so that every sphere of radius 0 or more
// passes the test before a game builds the frustum.
struct Frustum {
    float planes[6][4] = {};
};
// From the combined view x projection matrix; a, b and c of each plane normalised.
void Frustum_Build(const float m[16]);
// Back to the planes before the first Frustum_Build (all 0).
void Frustum_Reset();
// False when the sphere lies wholly outside one of the planes.
bool Frustum_TestSphere(float x, float y, float z, float radius);

constexpr int32_t kD3DLights = 8;
// The ambient colour (BGR, red in the low byte, the top byte kept as alpha) and
// the material every lit vertex takes.
void D3D_LightDefineAmbient(uint32_t colour);
// Index 0..7 (callers check it). Directions are normalised here; colours are BGR.
void D3D_LightDefineDirection(int32_t index, float dx, float dy, float dz, uint32_t colour);
void D3D_LightDefinePoint(int32_t index, float x, float y, float z, float range, uint32_t colour);
void D3D_LightEnable(int32_t index, bool on);
// The lighting switch of the shaders' block and of the device.
void D3D_SetLighting(bool on);

// Called after the view matrix changes and after a manual clear: the 3D layer has
// nothing to redo then.
void D3D_ViewChanged();
