// The Physics family's particle builtins: single particles, regions, flags, the
// group being described and the groups by slot, their statistics, the data written
// to buffers, the drawing with a sprite, and the world's particle parameters.
// Positions, lengths and speeds are pixels (the world's scale); every one needs
// the current room's world ("<name>() The current room does not have a physics
// world representation", some under an older name).
#pragma once

#include "core/registry/builtin_registry.h"

constexpr int PHYSICS_PARTICLE_BUILTIN_COUNT = 44;

// In registration order; entered by Physics_RegisterFunctions after the joint rows.
extern const BuiltinFunctionDef kPhysicsParticleFunctions[PHYSICS_PARTICLE_BUILTIN_COUNT];
