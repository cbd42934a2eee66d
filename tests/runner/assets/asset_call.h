// Test support of the asset builtins: calls one by name with argument values and
// keeps its result.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/value/value.h"
#include "runner/assets/asset_builtins.h"

namespace assettest {

inline BuiltinFunction FindAssetBuiltin(const char* name) {
    for (const AssetFamily family : kAssetFamilies) {
        const AssetFunctionList list = family();
        for (int32_t i = 0; i < list.count; ++i) {
            if (std::strcmp(list.defs[i].name, name) == 0) return list.defs[i].function;
        }
    }
    ADD_FAILURE() << "no asset builtin " << name;
    return nullptr;
}

inline ScriptValue R(double d) { return ScriptValue::Real(d); }
inline ScriptValue S(const char* text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_NewString(&v, text);
    return v;
}

// The result of one call; owns what it holds.
class Result {
public:
    Result() = default;
    ~Result() { ScriptValue_Free(&value); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result(Result&& other) noexcept : value(other.value) { other.value = ScriptValue::Undefined(); }

    double Real() const { return value.kind == KIND_REAL ? value.real : -12345.0; }
    std::string Text() const {
        const char* text = ScriptValue_GetString(&value);
        return value.kind == KIND_STRING ? (text != nullptr ? text : "") : "<not a string>";
    }
    bool Untouched() const { return value.kind == KIND_UNDEFINED; }

    ScriptValue value = ScriptValue::Undefined();
};

// Calls the builtin with the arguments (released afterwards) and no instances; the
// result starts undefined, as the callers pass it.
inline Result Call(const char* name, std::vector<ScriptValue> args = {}, CInstance* self = nullptr) {
    Result result;
    if (BuiltinFunction f = FindAssetBuiltin(name)) {
        f(result.value, self, self, static_cast<int32_t>(args.size()), args.data());
    }
    for (ScriptValue& v : args) ScriptValue_Free(&v);
    return result;
}

}  // namespace assettest
