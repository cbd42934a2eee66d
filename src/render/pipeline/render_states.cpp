/*
 * Keeps the drawing settings in two places: Graphics_Globals holds what other drawing code reads
 * or what must be reapplied, and RenderStateCache holds the numbered states meant for the device.
 * Most setters update one or both. Those that change the 3D mode, texture blending or viewport
 * flush the vertex batch first, so that shapes already batched are drawn under the old setting.
 * Graphics_RestoreStates puts the kept settings back into the cache and applies them to the
 * device. The pixel overlay saves matrices, viewport and five states at its begin and puts them
 * back at its end.
 */
#include "render/pipeline/render_states.h"

#include <algorithm>
#include <cstring>

#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/device/render_state_cache.h"
#include "render/pipeline/colour.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/vertex_batch.h"
#include "render/shader/shader.h"
#include "render/texture/texture.h"

DrawGlobals Graphics_Globals;

namespace {

// Render codes of the cache.
enum Code : int32_t {
    // These numbers are the keys given to RenderStateCache, so they must agree with its numbering;
    // changing one here would set a different state.
    kZEnable = 1,
    kShadeMode = 3,
    kZWriteEnable = 4,
    kAlphaTestEnable = 5,
    kSrcBlend = 6,
    kDestBlend = 7,
    kCullMode = 8,
    kAlphaRef = 10,
    kAlphaBlendEnable = 12,
    kFogEnable = 13,
    kFogColour = 15,
    kFogTableMode = 16,
    kFogStart = 17,
    kFogEnd = 18,
    kRangeFogEnable = 20,
    kLighting = 21,
    kFogVertexMode = 23,
    kColourWrite = 24,
};

// Fog distances are floats but the cache takes uint32_t, so the bits are passed unchanged rather
// than the rounded value: 1.0f goes in as 0x3F800000. memcpy does this without breaking the
// aliasing rules.
uint32_t Bits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// What a pixel overlay changes, kept for its end.
struct PixelOverlay {
    // Guards against nesting: a second begin would overwrite the saved values with the overlay's
    // own.
    bool active = false;
    float view[16] = {};
    float projection[16] = {};
    int32_t viewport[4] = {};
    uint32_t states[5] = {};
};
PixelOverlay g_overlay;
// Shares its order with kOverlayValues and PixelOverlay::states; a code added to one must be added
// to all three, and to the loops that count to 5.
constexpr Code kOverlayCodes[5] = {kCullMode, kZEnable, kLighting, kFogEnable, kAlphaBlendEnable};
// Culling, depth test, lighting and fog off, alpha blending on.
constexpr uint32_t kOverlayValues[5] = {0, 0, 0, 0, 1};

// The kept byte is 1 for on, while the two sampler values run the other way, 0 for on and 1 for
// off. The stage must be 0 to 7, which the callers ensure.
void SetStageFilter(int32_t stage, bool on) {
    Graphics_Globals.interpolation[stage] = on ? 1 : 0;
    RenderStateCache::SetSamplerState(stage, 0, on ? 0u : 1u);
    RenderStateCache::SetSamplerState(stage, 1, on ? 0u : 1u);
}

// Follows the same pattern as SetStageFilter, with sampler settings 2 and 3.
void SetStageRepeat(int32_t stage, bool on) {
    Graphics_Globals.repeat[stage] = on ? 1 : 0;
    RenderStateCache::SetSamplerState(stage, 2, on ? 0u : 1u);
    RenderStateCache::SetSamplerState(stage, 3, on ? 0u : 1u);
}

}  // namespace

// Changes only the globals; the cache keeps its old states until a setter or
// Graphics_RestoreStates runs. The viewport and base stage are not touched. hidden starts as true
// but has no effect until 3D mode is on.
void Graphics_ResetDrawGlobals() {
    DrawGlobals& g = Graphics_Globals;
    g.mode3D = false;
    g.hidden = true;
    g.perspective = true;
    std::fill(std::begin(g.interpolation), std::end(g.interpolation), uint8_t{1});
    std::fill(std::begin(g.repeat), std::end(g.repeat), uint8_t{0});
    g.fogEnable = false;
    g.fogColour = 0;
    g.fogStart = 0.0f;
    g.fogEnd = 1.0f;
    g.depth = 0.0f;
    g.vectorAntialias = false;
    g.vectorAntialiasLevel = 1.0f;
}

// Also forgets an overlay in progress without restoring what it saved, so a later
// Graphics_EndPixelOverlay does nothing.
void Graphics_ClearDrawGlobals() {
    Graphics_Globals = DrawGlobals{};
    g_overlay = PixelOverlay{};
}

void Graphics_SetVectorAntialias(bool on) { Graphics_Globals.vectorAntialias = on; }
bool Graphics_GetVectorAntialias() { return Graphics_Globals.vectorAntialias; }

// Limits the level to 0..1. Comparisons with NaN are false, so it falls through to the final 0,
// whereas std::clamp would let it pass.
void Graphics_SetVectorAntialiasLevel(float level) {
    // NaN counts as 0.
    Graphics_Globals.vectorAntialiasLevel = level >= 1.0f ? 1.0f : (level > 0.0f ? level : 0.0f);
}
float Graphics_GetVectorAntialiasLevel() { return Graphics_Globals.vectorAntialiasLevel; }

// Starts from the normal pair, 5 and 6, which mode 0 and unknown modes keep. Each case changes
// only what differs: mode 1 gives 5 and 2, mode 3 gives 1 and 4.
void Graphics_SetBlendMode(int32_t mode) {
    uint32_t source = 5, dest = 6;
    switch (mode) {
        case 1:
            dest = 2;
            break;  // add
        case 2:
            dest = 4;
            break;  // max
        case 3:
            source = 1, dest = 4;
            break;  // subtract
        default:
            break;
    }
    RenderStateCache::SetRenderState(kSrcBlend, source);
    RenderStateCache::SetRenderState(kDestBlend, dest);
}

// The factors go to the cache unchecked, so they must use the same numbering as the pairs in
// Graphics_SetBlendMode.
void Graphics_SetBlendModeExt(int32_t source, int32_t dest) {
    RenderStateCache::SetRenderState(kSrcBlend, static_cast<uint32_t>(source));
    RenderStateCache::SetRenderState(kDestBlend, static_cast<uint32_t>(dest));
}

// One bit for each channel: red and blue alone give 5, all four give 15.
void Graphics_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha) {
    RenderStateCache::SetRenderState(kColourWrite,
                                     (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) | (alpha ? 8u : 0u));
}

// Without a device the call is ignored, and Graphics_GetAlphaTest goes on returning the cached
// value.
void Graphics_SetAlphaTest(bool on) {
    if (Graphics_DeviceExists()) RenderStateCache::SetRenderState(kAlphaTestEnable, on ? 1u : 0u);
}

bool Graphics_GetAlphaTest() { return RenderStateCache::GetRenderState(kAlphaTestEnable) != 0; }

void Graphics_SetAlphaTestRef(int32_t value) {
    RenderStateCache::SetRenderState(kAlphaRef, static_cast<uint32_t>(value));
}

int32_t Graphics_GetAlphaTestRef() { return static_cast<int32_t>(RenderStateCache::GetRenderState(kAlphaRef)); }

void Graphics_SetCulling(bool on) { RenderStateCache::SetRenderState(kCullMode, on ? 2u : 0u); }

// Keeps the wish apart from its effect: in 2D it is remembered while the depth test stays off, and
// Graphics_Set3DMode calls this again to apply it.
void Graphics_SetHidden(bool on) {
    Graphics_Globals.hidden = on;
    RenderStateCache::SetRenderState(kZEnable, Graphics_Globals.mode3D && on ? 1u : 0u);
}

// Asking for the current mode returns early, without a flush and without resetting the perspective
// flag. A real change makes perspective follow the mode.
bool Graphics_Set3DMode(bool on) {
    if (Graphics_Globals.mode3D == on) return true;
    Graphics_Flush();
    Graphics_Globals.mode3D = on;
    Graphics_Globals.perspective = on;
    // Outside 3D mode the depth is 0.
    if (!on) Graphics_Globals.depth = 0.0f;
    // Same wish, new mode: this recomputes whether the depth test is really on.
    Graphics_SetHidden(Graphics_Globals.hidden);
    return true;
}

// Lasts until the next real change of 3D mode, which overwrites it.
void Graphics_SetPerspective(bool on) { Graphics_Globals.perspective = on; }

void Graphics_SetLighting(bool on) { RenderStateCache::SetRenderState(kLighting, on ? 1u : 0u); }

void Graphics_SetShading(bool smooth) { RenderStateCache::SetRenderState(kShadeMode, smooth ? 2u : 1u); }

void Graphics_SetZWriteEnable(bool on) { RenderStateCache::SetRenderState(kZWriteEnable, on ? 1u : 0u); }

// Takes a BGR colour and keeps it as opaque ARGB. The distances pass through 16 bits, so only
// -32768 to 32767 come through unchanged.
void Graphics_SetFog(bool enable, uint32_t colour, int32_t start, int32_t end) {
    DrawGlobals& g = Graphics_Globals;
    g.fogEnable = enable;
    g.fogColour = Graphics_ColourToARGB(colour, 255);
    g.fogStart = static_cast<float>(static_cast<int16_t>(start));
    g.fogEnd = static_cast<float>(static_cast<int16_t>(end));
    if (!enable) {
        RenderStateCache::SetRenderState(kFogEnable, 0);
        return;
    }
    // The device's fog support decides between table fog and vertex fog with range. With neither,
    // fogEnable is set back to false, so the globals tell what is really in use.
    switch (Graphics_GetFogCaps()) {
        case 1:
            RenderStateCache::SetRenderState(kFogEnable, 1);
            RenderStateCache::SetRenderState(kFogTableMode, 3);
            break;
        case 2:
            RenderStateCache::SetRenderState(kFogEnable, 1);
            RenderStateCache::SetRenderState(kFogVertexMode, 3);
            RenderStateCache::SetRenderState(kRangeFogEnable, 1);
            break;
        default:
            g.fogEnable = false;
            RenderStateCache::SetRenderState(kFogEnable, 0);
            return;
    }
    RenderStateCache::SetRenderState(kFogColour, g.fogColour);
    // Must come after fogStart and fogEnd are stored, since it reads them from the globals.
    Graphics_UpdateFogRange();
}

// Uses the depth range current at the time of the call, so it has to run again when the
// projection's range changes.
void Graphics_UpdateFogRange() {
    const DrawGlobals& g = Graphics_Globals;
    const ProjectionDepthRange& range = Graphics_DepthRange();
    float start = g.fogStart, end = g.fogEnd;
    // Only the standard 2D range is scaled to 0..1: a distance of 1 becomes 0, 32000 becomes 1 and
    // 16000.5 becomes 0.5. Under other projections the distances go in unscaled.
    if (range.orthographic && range.nearZ == 1.0f && range.farZ == 32000.0f) {
        start = (start - range.nearZ) / (range.farZ - range.nearZ);
        end = (end - range.nearZ) / (range.farZ - range.nearZ);
    }
    RenderStateCache::SetRenderState(kFogStart, Bits(start));
    RenderStateCache::SetRenderState(kFogEnd, Bits(end));
}

void Graphics_SetInterpolation(bool on) {
    for (int32_t stage = 0; stage < 8; ++stage) SetStageFilter(stage, on);
}

// Stages outside 0 to 7 are ignored, which also keeps the index within the array.
void Graphics_SetInterpolationExt(int32_t stage, bool on) {
    if (stage >= 0 && stage <= 7) SetStageFilter(stage, on);
}

// Reports stage 0 only; a change to another stage through the Ext setter does not show here.
bool Graphics_GetInterpolation() { return Graphics_Globals.interpolation[0] != 0; }

void Graphics_SetRepeat(bool on) {
    for (int32_t stage = 0; stage < 8; ++stage) SetStageRepeat(stage, on);
}

void Graphics_SetRepeatExt(int32_t stage, bool on) {
    if (stage >= 0 && stage <= 7) SetStageRepeat(stage, on);
}

bool Graphics_GetRepeat() { return Graphics_Globals.repeat[0] != 0; }

void Graphics_SetTextureBlending(bool on) {
    Graphics_Flush();
    TextureM_SetTextureBlending(on);
}

void Graphics_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) return;
    // Batched shapes belong to the old viewport and must be drawn before it changes.
    Graphics_Flush();
    DrawGlobals& g = Graphics_Globals;
    g.viewportX = x;
    g.viewportY = y;
    g.viewportWidth = width;
    g.viewportHeight = height;
    // The globals already hold the new values at this point, so an empty or negative rectangle is
    // remembered while the device keeps its previous viewport.
    if (x < 0 || y < 0 || width <= 0 || height <= 0) return;
    device->SetViewport(GpuViewport{static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(width),
                                    static_cast<uint32_t>(height), 0.0f, 1.0f});
}

// In 2D the argument is ignored and the depth is 0; in 3D it is limited to 16000 either way.
void Graphics_SetDepth(float z) {
    Graphics_Globals.depth = Graphics_Globals.mode3D ? std::clamp(z, -16000.0f, 16000.0f) : 0.0f;
}

// Refills the cache from the globals first and sends it to the device last, so that ApplyAll
// passes on the restored values. Does nothing without a device.
void Graphics_RestoreStates() {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) return;
    DrawGlobals& g = Graphics_Globals;
    g.baseStage = 0;
    RenderStateCache::SetRenderState(kAlphaBlendEnable, 1);
    RenderStateCache::SetRenderState(kZEnable, g.mode3D && g.hidden ? 1u : 0u);
    // Graphics_SetFog expects BGR but the globals keep ARGB. Without this swap, red and blue would
    // change places at every restore.
    uint32_t bgr = ((g.fogColour >> 16) & 0xFFu) | (g.fogColour & 0xFF00u) | ((g.fogColour & 0xFFu) << 16);
    Graphics_SetFog(g.fogEnable, bgr, static_cast<int32_t>(g.fogStart), static_cast<int32_t>(g.fogEnd));
    TextureM_SetTexture(g.baseStage, nullptr);
    Graphics_SetInterpolation(Graphics_InterpolateFlag());
    Graphics_Flush();
    TextureM_SetTextureBlending(true);
    // Stage 0 stands for all: its setting is copied to the eight stages, so separate settings of
    // the others are lost.
    Graphics_SetRepeat(g.repeat[0] != 0);
    RenderStateCache::ApplyAll(device);
    Shader_RestoreBinding();  // a device reset left the fixed-function pipeline
}

void Graphics_BeginPixelOverlay() {
    if (g_overlay.active || Graphics_Device() == nullptr) return;
    // Comes before any state is read or changed, so that earlier shapes are drawn under their own
    // matrices and states.
    Graphics_Flush();
    g_overlay.active = true;
    Graphics_GetMatrix(MATRIX_VIEW, g_overlay.view);
    Graphics_GetMatrix(MATRIX_PROJECTION, g_overlay.projection);
    const DrawGlobals& g = Graphics_Globals;
    // Copied before Graphics_SetViewport below overwrites these globals.
    g_overlay.viewport[0] = g.viewportX;
    g_overlay.viewport[1] = g.viewportY;
    g_overlay.viewport[2] = g.viewportWidth;
    g_overlay.viewport[3] = g.viewportHeight;
    for (int32_t i = 0; i < 5; ++i) {
        // Read first, then replaced, so the end can put back exactly what was set.
        g_overlay.states[i] = RenderStateCache::GetRenderState(kOverlayCodes[i]);
        RenderStateCache::SetRenderState(kOverlayCodes[i], kOverlayValues[i]);
    }
    int32_t width = 0, height = 0;
    Graphics_GetBackBufferSize(&width, &height);
    Graphics_SetViewport(0, 0, width, height);
    // The 2D view of the rectangle (0, 0, width, height), as Graphics_SetViewArea
    // makes it, without touching the view bounds the drawing builtins keep.
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    float view[16], projection[16];
    // The view stands at z = -16000 and the projection reaches from 1 to 32000, so depth 0 lies
    // near the middle of the range. The negative height flips the vertical axis.
    Matrix_ViewOfArea(view, 0.0f, 0.0f, w, h, 0.0f, -16000.0f);
    Matrix_Ortho(projection, w, -h, 1.0f, 32000.0f);
    Graphics_SetMatrix(MATRIX_VIEW, view);
    Graphics_SetMatrix(MATRIX_PROJECTION, projection);
}

void Graphics_EndPixelOverlay() {
    if (!g_overlay.active) return;
    // The overlay's own shapes must be drawn while its states and matrices are still in force.
    Graphics_Flush();
    g_overlay.active = false;
    for (int32_t i = 0; i < 5; ++i) RenderStateCache::SetRenderState(kOverlayCodes[i], g_overlay.states[i]);
    Graphics_SetViewport(g_overlay.viewport[0], g_overlay.viewport[1], g_overlay.viewport[2], g_overlay.viewport[3]);
    Graphics_SetMatrix(MATRIX_VIEW, g_overlay.view);
    // The kept projection already carries its half-pixel move.
    Graphics_SetHalfPixel(false);
    Graphics_SetMatrix(MATRIX_PROJECTION, g_overlay.projection);
    // Switched on whatever it was before, so that projections set later get the move again.
    Graphics_SetHalfPixel(true);
}
