// Shared by the physics tests of the runner: calling a registered builtin by name,
// and the error of a room without a physics world.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/value/value.h"

namespace physicstest {

// The error a physics builtin reports when the current room has no physics world.
constexpr const char* kNoWorld = "The current room does not have a physics world representation";

// What PhysicsCall answers when the builtin's result is not a real.
constexpr double kNoResult = -12345.0;

// Calls a registered builtin for self (as self and other) with real arguments; its
// real result, or kNoResult.
inline double PhysicsCall(const char* name, CInstance* self, std::vector<double> args) {
    int32_t id = -1;
    if (!Function_Find(name, &id)) {
        ADD_FAILURE() << "no builtin " << name;
        return 0;
    }
    std::vector<ScriptValue> values;
    for (double d : args) values.push_back(ScriptValue::Real(d));
    ScriptValue result = ScriptValue::Undefined();
    Builtin.Functions[id].function(result, self, self, static_cast<int32_t>(values.size()), values.data());
    return result.Kind() == KIND_REAL ? result.real : kNoResult;
}

}  // namespace physicstest
