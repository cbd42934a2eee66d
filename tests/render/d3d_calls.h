// Calls a d3d builtin by name straight from its table, as the interpreter would:
// with script values, or with reals.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/value/value.h"
#include "render/d3d/d3d_builtins.h"

inline ScriptValue CallArgs(const char* name, std::vector<ScriptValue> args) {
    ScriptValue result = ScriptValue::Undefined();
    for (int32_t i = 0; i < kD3DFunctionCount; ++i) {
        if (std::strcmp(kD3DFunctions[i].name, name) != 0) continue;
        kD3DFunctions[i].function(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    ADD_FAILURE() << name << " is not registered";
    return result;
}

inline ScriptValue Call(const char* name, std::initializer_list<double> values = {}) {
    std::vector<ScriptValue> args;
    for (double v : values) args.push_back(ScriptValue::Real(v));
    return CallArgs(name, args);
}
