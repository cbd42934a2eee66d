// The device state a game start and a game end touch: texture filtering from the
// game's options, the render-state cache with the shader in use, and the vertex
// formats.
#pragma once

// Applies the game's texture interpolation setting to the device.
void Graphics_ApplyTextureInterpolation();
// Returns the render-state cache to its defaults and draws without a shader (the game ends).
void Graphics_ResetRenderStates();
// Frees the vertex formats the game made (the game ends).
void Graphics_ResetVertexFormats();
