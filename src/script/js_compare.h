// The abstract comparisons of script values: strict equality (===), loose
// equality (==) and the relational comparison (x < y). Numbers of the three
// number kinds (real, int32, int64) compare by their numeric value.
//
// Answers follow the conversions: 0 done, 1 failed (the TypeError has been thrown
// here, with this routine's own text), 2 a script exception is pending.
#pragma once

#include "core/value/value.h"

// x === y.
bool JS_StrictEquals(const ScriptValue* x, const ScriptValue* y);
// x == y: on 0 `out` is real 1 (equal) or 0.
int JS_LooseEquals(ScriptValue* out, const ScriptValue* x, const ScriptValue* y);
// x < y: on 0 `out` is real 1 (true) or 0, or undefined when a side is NaN.
// `leftFirst` converts x to a primitive before y, else y goes first.
int JS_LessThan(ScriptValue* out, const ScriptValue* x, const ScriptValue* y, bool leftFirst);

// The interpreter's forms (VMObjectModelHooks): x < y as 0 false, 1 true, 3
// undefined, 2 an exception is pending; x == y as 0, 1, or 2 pending. A failed
// conversion has thrown its TypeError, so it answers 2 here.
int JS_LessThanHook(const ScriptValue* x, const ScriptValue* y, bool leftFirst);
int JS_LooseEqualsHook(const ScriptValue* x, const ScriptValue* y);
