/*
 * Keeps light state in two places: a define or enable call writes the block from Shader_Lighting()
 * first and then tells the device. With no device the call stops after the block, so the shader
 * side still holds the values. Graphics_Flush comes before the device changes, because vertices
 * already queued would otherwise be drawn under the new device state. Apart from the lights stand
 * a pure matrix builder and one shared frustum, filled by Frustum_Build and read by
 * Frustum_TestSphere.
 */
#include "render/d3d/d3d_lights.h"

#include <cmath>

#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/shader/shader.h"

namespace {

Frustum g_frustum;

// Red, green, blue of a BGR colour, and its top byte, each / 255.
void Components(uint32_t colour, float out[4]) {
    // 0xFF0080FF gives 1.0, about 0.502, 0.0 and 1.0.
    out[0] = static_cast<float>(colour & 0xFFu) / 255.0f;
    out[1] = static_cast<float>((colour >> 8) & 0xFFu) / 255.0f;
    out[2] = static_cast<float>((colour >> 16) & 0xFFu) / 255.0f;
    out[3] = static_cast<float>(colour >> 24) / 255.0f;
}

void SetDeviceLight(int32_t index, const GpuLight& light) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) return;
    Graphics_Flush();
    device->SetLight(static_cast<uint32_t>(index & 7), light);
}

}  // namespace

void Matrix_Build(float out[16], float x, float y, float z, float angleX, float angleY, float angleZ, float scaleX,
                  float scaleY, float scaleZ) {
    const float sa = std::sin(angleX), ca = std::cos(angleX);
    const float sb = std::sin(angleY), cb = std::cos(angleY);
    const float sc = std::sin(angleZ), cc = std::cos(angleZ);
    // Multiplied out for row vectors, these nine terms turn about y, then x, then z. Each scale
    // multiplies a column, so it acts along the fixed axes after the turn and leaves the
    // translation alone.
    out[0] = (cc * cb - sb * sa * sc) * scaleX;
    out[1] = (sb * sa * cc + sc * cb) * scaleY;
    out[2] = -sb * ca * scaleZ;
    out[3] = 0.0f;
    out[4] = -sc * ca * scaleX;
    out[5] = cc * ca * scaleY;
    out[6] = sa * scaleZ;
    out[7] = 0.0f;
    out[8] = (sa * sc * cb + cc * sb) * scaleX;
    out[9] = (sc * sb - sa * cc * cb) * scaleY;
    out[10] = cb * ca * scaleZ;
    out[11] = 0.0f;
    out[12] = x;
    out[13] = y;
    out[14] = z;
    out[15] = 1.0f;
}

void Frustum_Build(const float m[16]) {
    auto at = [m](int r, int c) { return m[r * 4 + c]; };
    float(*p)[4] = g_frustum.planes;
    for (int r = 0; r < 4; ++r) {
        // For a row vector, column 0 yields clip x and column 3 yields w, so x + w >= 0 is the
        // first plane. Depth runs from 0 to w, which is why plane 4 is column 2 alone.
        p[0][r] = at(r, 0) + at(r, 3);
        p[1][r] = at(r, 3) - at(r, 0);
        p[2][r] = at(r, 3) - at(r, 1);
        p[3][r] = at(r, 1) + at(r, 3);
        p[4][r] = at(r, 2);
        p[5][r] = at(r, 3) - at(r, 2);
    }
    for (auto& plane : g_frustum.planes) {
        const float scale = 1.0f / std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        for (int k = 0; k < 3; ++k) plane[k] *= scale;
    }
}

void Frustum_Reset() { g_frustum = Frustum{}; }

bool Frustum_TestSphere(float x, float y, float z, float radius) {
    for (const auto& plane : g_frustum.planes) {
        const float s = plane[0] * x + plane[1] * y + plane[2] * z + plane[3] + radius;
        // One failing plane is enough to reject. A sphere near a corner can miss the frustum and
        // still pass, since no single plane excludes it.
        if (s < 0.0f) return false;
    }
    return true;
}

void D3D_LightDefineAmbient(uint32_t colour) {
    Shader_Lighting().ambient = colour;
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) return;
    Graphics_Flush();
    GpuMaterial material;
    // All ones, so the material does not tint the light colours.
    for (int k = 0; k < 4; ++k) material.diffuse[k] = material.ambient[k] = material.specular[k] = 1.0f;
    material.power = 1.0f;
    device->SetMaterial(material);
    // Swaps red and blue for the device, while the block keeps the colour as given: 0xFF204060
    // becomes 0xFF604020.
    const uint32_t argb = (colour & 0xFF00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu);
    device->SetRenderState(GpuRenderState::Ambient, argb);
}

void D3D_LightDefineDirection(int32_t index, float dx, float dy, float dz, uint32_t colour) {
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A direction of length 0 lights nothing rather than spreading NaNs.
    const float n[3] = {length > 0.0f ? dx / length : 0.0f, length > 0.0f ? dy / length : 0.0f,
                        length > 0.0f ? dz / length : 0.0f};
    const int32_t i = index & 7;
    float c[4];
    Components(colour | 0xFF000000u, c);
    ShaderLightingBlock& block = Shader_Lighting();
    // The block holds the direction towards the light, the device the direction the light travels:
    // an input of (0, 0, -2) is stored here as (0, 0, 1).
    for (int k = 0; k < 3; ++k) block.directions[i][k] = -n[k];
    block.directions[i][3] = 1.0f;
    // Clears what an earlier point light left in this slot.
    for (float& f : block.positionRanges[i]) f = 0.0f;
    for (int k = 0; k < 4; ++k) block.colours[i][k] = c[k];
    GpuLight light;
    light.type = GpuLightType::Directional;
    light.diffuse[0] = c[0];
    light.diffuse[1] = c[1];
    light.diffuse[2] = c[2];
    light.diffuse[3] = 0.0f;
    for (int k = 0; k < 3; ++k) light.direction[k] = n[k];
    SetDeviceLight(i, light);
}

void D3D_LightDefinePoint(int32_t index, float x, float y, float z, float range, uint32_t colour) {
    const int32_t i = index & 7;
    float c[4];
    Components(colour | 0xFF000000u, c);
    ShaderLightingBlock& block = Shader_Lighting();
    for (float& f : block.directions[i]) f = 0.0f;
    block.positionRanges[i][0] = x;
    block.positionRanges[i][1] = y;
    block.positionRanges[i][2] = z;
    block.positionRanges[i][3] = range;
    for (int k = 0; k < 4; ++k) block.colours[i][k] = c[k];
    GpuLight light;
    light.type = GpuLightType::Point;
    light.diffuse[0] = c[0];
    light.diffuse[1] = c[1];
    light.diffuse[2] = c[2];
    light.diffuse[3] = 0.0f;
    for (float& f : light.direction) f = 0.0f;
    light.position[0] = x;
    light.position[1] = y;
    light.position[2] = z;
    light.range = range;
    light.attenuation0 = 1.0f;
    // The linear term is 1 / range: a range of 200 gives 0.005, so the constant and linear terms
    // add up to 2 at distance 200. A range of 0 or less drops the term instead of dividing by it.
    light.attenuation1 = range > 0.0f ? 1.0f / range : 0.0f;
    SetDeviceLight(i, light);
}

void D3D_LightEnable(int32_t index, bool on) {
    const int32_t i = index & 7;
    // Defining a light leaves this switch as it was, so a newly defined light may still need
    // enabling.
    Shader_Lighting().enabled[i] = on ? 1.0f : 0.0f;
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) return;
    Graphics_Flush();
    device->LightEnable(static_cast<uint32_t>(i), on);
}

void D3D_SetLighting(bool on) {
    Shader_Lighting().lighting = on;
    Graphics_SetLighting(on);
}

void D3D_ViewChanged() {}
