// Test support of the builtin tests: calls a builtin by name with argument values,
// and keeps the result and the error lines it reported. A program that uses it
// defines FindBuiltin once, in its folder (builtin_tables.cpp), over the tables of
// the families it tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/registry/builtin_table.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "support/error_capture.h"

// The row of the builtin called `name`, or a test failure and null.
const BuiltinFunctionDef* FindBuiltin(const char* name);

// FindBuiltin over the given tables.
inline const BuiltinFunctionDef* FindBuiltinIn(std::initializer_list<BuiltinFunctionTable> tables, const char* name) {
    for (const BuiltinFunctionTable& table : tables) {
        for (int32_t i = 0; i < table.count; ++i) {
            if (std::strcmp(table.defs[i].name, name) == 0) return &table.defs[i];
        }
    }
    ADD_FAILURE() << "no builtin " << name;
    return nullptr;
}

inline ScriptValue R(double d) { return ScriptValue::Real(d); }

// A new string value (the caller releases it; Values does).
inline ScriptValue S(const std::string& text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_NewString(&v, text.c_str());
    return v;
}

// Argument values that own what they hold.
struct Values {
    std::vector<ScriptValue> items;
    Values(std::initializer_list<ScriptValue> list) : items(list) {}
    Values(const Values&) = delete;
    Values& operator=(const Values&) = delete;
    ~Values() {
        for (ScriptValue& v : items) ScriptValue_Free(&v);
    }
};

// One builtin call: its result (released with the call) and the error lines it
// reported ("" when none).
struct Call {
    ScriptValue result = ScriptValue::Undefined();
    std::string error;

    Call(const char* name, Values&& args) { Run(name, args.items.data(), static_cast<int32_t>(args.items.size())); }
    Call(const char* name, std::vector<ScriptValue>& args) {
        Run(name, args.data(), static_cast<int32_t>(args.size()));
    }
    // The same with the calling instance.
    Call(CInstance* self, const char* name, Values&& args) : self_(self) {
        Run(name, args.items.data(), static_cast<int32_t>(args.items.size()));
    }
    ~Call() { ScriptValue_Free(&result); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    double Real() const { return result.Kind() == KIND_REAL ? result.real : -12345.678; }
    std::string Text() const {
        const char* t = ScriptValue_GetString(&result);
        return result.Kind() == KIND_STRING ? (t != nullptr ? t : "") : "<not a string>";
    }

private:
    CInstance* self_ = nullptr;

    void Run(const char* name, ScriptValue* args, int32_t argc) {
        const BuiltinFunctionDef* def = FindBuiltin(name);
        if (def == nullptr) return;
        ErrorCapture capture;
        const char* previous = Builtin_CurrentName;
        Builtin_CurrentName = def->name;
        def->function(result, self_, nullptr, argc, args);
        Builtin_CurrentName = previous;
        error = capture.Text();
    }
};
