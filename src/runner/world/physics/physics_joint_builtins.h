// The Physics family's joint builtins: nine creation builtins over two instances'
// bodies, the motor switch, the value codes and deletion. Instance arguments: -1
// self, -2 other, below 100000 the first instance of that object, else an id.
#pragma once

#include "core/registry/builtin_registry.h"

constexpr int PHYSICS_JOINT_BUILTIN_COUNT = 13;

// In registration order; entered by Physics_RegisterFunctions after the body rows.
extern const BuiltinFunctionDef kPhysicsJointFunctions[PHYSICS_JOINT_BUILTIN_COUNT];
