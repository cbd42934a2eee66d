// The device state a game start and a game end touch: texture filtering from the
// game's options, the render-state cache, and the vertex formats (not built yet:
// there is nothing to reset).
#pragma once

// Applies the game's texture interpolation setting to the device.
void Graphics_ApplyTextureInterpolation();
// Returns the render-state cache to its defaults (the game ends).
void Graphics_ResetRenderStates();
// Frees the vertex formats the game made (the game ends).
void Graphics_ResetVertexFormats();
