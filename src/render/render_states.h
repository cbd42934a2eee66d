// The device state a game start and a game end touch. The state cache, the vertex
// formats and texture sampling are not built yet: there is nothing to apply or reset.
#pragma once

// Applies the game's texture interpolation setting to the device.
void Graphics_ApplyTextureInterpolation();
// Forgets the cached render states (the game ends).
void Graphics_ResetRenderStates();
// Frees the vertex formats the game made (the game ends).
void Graphics_ResetVertexFormats();
