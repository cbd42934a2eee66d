// Script values the render tests pass to builtins: a real, and a new string (the
// value holds its own reference; the caller frees it).
#pragma once

#include "core/value/value.h"

inline ScriptValue R(double d) { return ScriptValue::Real(d); }

inline ScriptValue Text(const char* text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_NewString(&v, text);
    return v;
}
