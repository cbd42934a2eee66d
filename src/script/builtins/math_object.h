// The functions of the Math object (builtin signature). Every argument goes
// through ToNumber and then the real-argument accessor, which reads NaN and the
// infinities as 0.
//
// Main thread only.
#pragma once

#include <cstdint>

struct ScriptValue;
class CInstance;

#define JS_MATH_ROUTINE(name) \
    void JS_Math_##name(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args)
JS_MATH_ROUTINE(abs);
JS_MATH_ROUTINE(acos);
JS_MATH_ROUTINE(asin);
JS_MATH_ROUTINE(atan);
JS_MATH_ROUTINE(atan2);
JS_MATH_ROUTINE(ceil);
JS_MATH_ROUTINE(cos);
JS_MATH_ROUTINE(exp);
JS_MATH_ROUTINE(floor);
JS_MATH_ROUTINE(log);
JS_MATH_ROUTINE(max);
JS_MATH_ROUTINE(min);
JS_MATH_ROUTINE(pow);
JS_MATH_ROUTINE(random);
JS_MATH_ROUTINE(round);
JS_MATH_ROUTINE(sin);
JS_MATH_ROUTINE(sqrt);
JS_MATH_ROUTINE(tan);
#undef JS_MATH_ROUTINE
