// Argument values for builtin calls in the runner's tests: a real, and a string
// value holding its own copy of the text.
#pragma once

#include "core/value/value.h"

namespace valuemakers {

inline ScriptValue Real(double d) { return ScriptValue::Real(d); }

inline ScriptValue Text(const char* text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_NewString(&v, text);
    return v;
}

}  // namespace valuemakers
