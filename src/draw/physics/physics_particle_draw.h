// The world's particles drawn with a sprite frame: one textured quad per particle
// selected by type flags (a particle without flags always, else one sharing a bit)
// and category (0 for every one), at its position in room pixels. Nothing is
// drawn for an unknown sprite, a sub-image outside its frames or a frame whose
// texture does not exist. Quads go to the batch in chunks the batch can take.
#pragma once

#include <cstdint>

class CPhysicsWorld;

// Each particle in its own colour and alpha, the frame unscaled.
void PhysicsParticles_Draw(const CPhysicsWorld& world, uint32_t typeFlags, int32_t category, int32_t sprite,
                           int32_t subImage);
// Every particle in one BGR colour and alpha, the frame scaled and turned by
// `angle` radians about the particle (not turned below 0.001).
void PhysicsParticles_DrawExt(const CPhysicsWorld& world, uint32_t typeFlags, int32_t category, int32_t sprite,
                              int32_t subImage, float xScale, float yScale, float angle, int32_t colour, float alpha);
