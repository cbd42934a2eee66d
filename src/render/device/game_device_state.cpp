/*
 * Forwards the device steps of a game's start and end to the modules that own each piece of state,
 * keeping none itself.
 */
#include "render/device/game_device_state.h"

#include "render/device/graphics_device.h"
#include "render/device/render_state_cache.h"
#include "render/pipeline/render_states.h"
#include "render/shader/shader.h"
#include "render/shader/vertex_format.h"

void Graphics_ApplyTextureInterpolation() { Graphics_SetInterpolation(Graphics_InterpolateFlag()); }

void Graphics_ResetRenderStates() {
    RenderStateCache::Reset();
    Shader_ResetState();
}

void Graphics_ResetVertexFormats() { VertexFormat_Reset(); }
