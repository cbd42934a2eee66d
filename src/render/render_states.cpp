/*
 * Gives the three device-state calls empty bodies, so calling them changes nothing.
 */
#include "render/render_states.h"

void Graphics_ApplyTextureInterpolation() {}

void Graphics_ResetRenderStates() {}

void Graphics_ResetVertexFormats() {}
