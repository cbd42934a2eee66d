// The abstract comparisons of script values: relational (x < y), loose equality
// (==) and strict equality (===). Texts compare by their UTF-8 bytes, which is the
// order of their code points.
#pragma once

#include "core/value/value.h"

// x < y: 0 false, 1 true, 3 undefined (a NaN took part), 2 an exception is pending.
// `leftFirst` converts x to a primitive before y.
int JS_LessThan(const ScriptValue* x, const ScriptValue* y, bool leftFirst);
// x == y: 0 unequal, 1 equal, 2 an exception is pending.
int JS_LooseEquals(const ScriptValue* x, const ScriptValue* y);
// x === y.
bool JS_StrictEquals(const ScriptValue* x, const ScriptValue* y);
