// Drawing particle systems: shape particles as quads of the built-in shape
// textures in the vertex batch, sprite particles through the sprite drawer, with
// the blend mode switched between additive and normal types. The runner's entries
// (start-up, the step, the depth merge) are in draw/layers/particles.h.
#pragma once

#include <cstdint>

class CTextureM;

// The program's table of stored images (see draw/particles/particle_shapes.h for
// the layout), and a texture made from entry n (1 to the entry count; null outside
// or when the bytes do not decode).
void Graphics_SetEmbeddedImages(const uint8_t* table);
CTextureM* Graphics_CreateEmbeddedImageTexture(int32_t n);

// Every particle of the system in its draw order; leaves the blend mode normal and
// the interpolation setting as it found it.
void ParticleSystem_Draw(int32_t system);
// Particles from `first` up to, not including, `end`, stepping by `step` (+1 or -1).
void ParticleSystem_DrawRange(int32_t system, int32_t first, int32_t end, int32_t step);
// The texture of a built-in shape (0..13), or null.
CTextureM* Particle_ShapeTexture(int32_t shape);
