// Calls a builtin of the graphics group's display and window table by name straight
// from its table, as the interpreter would, checking the argument count it is given.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/value/value.h"
#include "render/window/window_builtins.h"

inline ScriptValue CallDisplayWindow(const char* name, std::vector<ScriptValue> args = {}) {
    ScriptValue result = ScriptValue::Undefined();
    for (int32_t i = 0; i < kDisplayWindowFunctionCount; ++i) {
        if (std::strcmp(kDisplayWindowFunctions[i].name, name) != 0) continue;
        EXPECT_EQ(kDisplayWindowFunctions[i].argumentCount, static_cast<int32_t>(args.size())) << name;
        kDisplayWindowFunctions[i].function(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    ADD_FAILURE() << name << " is not registered";
    return result;
}
