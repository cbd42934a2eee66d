// The state setters of the drawing builtins and the d3d_* builtins over the
// render-state cache, and the draw globals kept beside it (3D mode, fog, the
// drawing depth, per-stage filtering and repeat, the viewport).
#pragma once

#include <cstdint>

struct DrawGlobals {
    bool mode3D = false;
    bool hidden = true;  // hidden-surface removal (the z buffer) in 3D mode
    bool perspective = true;
    uint8_t interpolation[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t repeat[8] = {};
    bool fogEnable = false;
    uint32_t fogColour = 0;  // ARGB
    float fogStart = 0.0f;
    float fogEnd = 1.0f;
    float depth = 0.0f;     // the z of every 2D primitive vertex
    int32_t baseStage = 0;  // the sampler stage that receives the batch texture
    int32_t viewportX = 0;
    int32_t viewportY = 0;
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
    bool vectorAntialias = false;  // antialiased vector sprites (draw_enable_swf_aa)
    float vectorAntialiasLevel = 1.0f;
};

// One instance, read where it is needed rather than through functions: every draw
// of the renderer and of draw/ reads it. The device's shut-down puts it back
// (Graphics_ClearDrawGlobals).
extern DrawGlobals Graphics_Globals;

// Back to the start values (3D off, hidden on, perspective on, interpolation on,
// repeat off, fog off with colour 0, start 0 and end 1, vector antialiasing off at
// level 1); `RenderStateCache::Reset` calls it.
void Graphics_ResetDrawGlobals();
// Back to where a process starts (the device's shut-down): the start values above,
// and the base stage and viewport at 0, no pixel overlay open.
void Graphics_ClearDrawGlobals();

// The vector sprite drawer's antialiasing: the switch, and the level clamped to 0..1.
void Graphics_SetVectorAntialias(bool on);
bool Graphics_GetVectorAntialias();
void Graphics_SetVectorAntialiasLevel(float level);
float Graphics_GetVectorAntialiasLevel();

// 1 add, 2 max, 3 subtract, anything else normal.
void Graphics_SetBlendMode(int32_t mode);
void Graphics_SetBlendModeExt(int32_t source, int32_t dest);
void Graphics_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha);
// Only with a device.
void Graphics_SetAlphaTest(bool on);
bool Graphics_GetAlphaTest();
void Graphics_SetAlphaTestRef(int32_t value);
int32_t Graphics_GetAlphaTestRef();
// On culls counter-clockwise faces.
void Graphics_SetCulling(bool on);
void Graphics_SetHidden(bool on);
// Enters or leaves 3D mode (flushing first when it changes); answers true, the mode
// asked for being in force afterwards (neither step can fail).
bool Graphics_Set3DMode(bool on);
void Graphics_SetPerspective(bool on);
void Graphics_SetLighting(bool on);
void Graphics_SetShading(bool smooth);
void Graphics_SetZWriteEnable(bool on);
// Start and end are whole numbers (16-bit); the colour is BGR.
void Graphics_SetFog(bool enable, uint32_t colour, int32_t start, int32_t end);
// Fog start and end into the codes: as depths of the orthographic range, or as they are.
void Graphics_UpdateFogRange();
void Graphics_SetInterpolation(bool on);
void Graphics_SetInterpolationExt(int32_t stage, bool on);
bool Graphics_GetInterpolation();
void Graphics_SetRepeat(bool on);
void Graphics_SetRepeatExt(int32_t stage, bool on);
bool Graphics_GetRepeat();
void Graphics_SetTextureBlending(bool on);
void Graphics_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// 0 outside 3D mode; in 3D mode clamped to -16000..16000.
void Graphics_SetDepth(float z);

// Drawing in window pixels over the frame (the virtual keys): the begin call keeps
// the view, projection and viewport and the cull, z, lighting, fog and blending
// states, then sets a 2D view of the whole back buffer in pixels, turns culling, z,
// lighting and fog off and alpha blending on; the end call puts back what it kept.
// Not nested.
void Graphics_BeginPixelOverlay();
void Graphics_EndPixelOverlay();
