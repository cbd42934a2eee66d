// The maths family of builtins: type tests, random numbers, arithmetic and
// rounding, single-precision trigonometry, plane geometry, aggregates and the
// conversions between value kinds; and the native entry points that compiled
// game routines call directly with plain arguments. Each native gives exactly the
// result of the builtin it mirrors and allocates nothing but its result.
//
// The "Math.." group registers three tables in this order: kMathFunctions, then
// the string family (stdlib/string_builtins.h), then the array family
// (stdlib/array_builtins.h).
//
// Main thread only (the random generator is not synchronised).
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// π rounded to single precision: every degree/radian conversion of the maths
// builtins multiplies or divides by it and 180.
constexpr double PI_F = static_cast<double>(3.14159265358979323846f);

// The tolerance below which single-precision trigonometry results snap to 0.
constexpr float MATH_TRIG_SNAP = 0.00001f;

// ---------------------------------------------------------------------------
// Random ranges (over the seeded WELL512 generator of core/common.h)

// Two draws (first, then second) make a non-negative 63-bit number r =
// (second & 0x7FFFFFFF) << 32 | first; the answer is sign(v) * (r mod |v|),
// computed in unsigned 64 bits (|INT64_MIN| included). v = 0 draws and answers 0.
int64_t Random_Range64(int64_t v);
// The same draws; r mod span, where span 0 stands for 2^64 (every r).
uint64_t Random_Below64(uint64_t span);

// ---------------------------------------------------------------------------
// Native entry points of compiled code

// random(x): a real in [0, x) (in (x, 0] for negative x).
double Math_Random(double x);
// random_range(a, b): lo + r * (hi - lo), one draw.
double Math_RandomRange(double a, double b);
// irandom(n): 0 ... n inclusive, the sign of n kept.
int32_t Math_IRandom(int32_t n);
// irandom_range(a, b): lo ... hi inclusive (computed in 64 bits).
int32_t Math_IRandomRange(int32_t a, int32_t b);
double Math_Abs(double x);
double Math_Sign(double x);
// point_direction: degrees 0..360, counter-clockwise with y growing downwards.
float Math_PointDirection(float x1, float y1, float x2, float y2);
// lengthdir_x, lengthdir_y: length * cos / -length * sin of the direction in
// degrees, with a fraction below 0.0001 dropped.
float Math_LengthdirX(float length, float direction);
float Math_LengthdirY(float length, float direction);
// min, max over count values (pointers); the result's old content is released and
// it receives a copy of the winning value. No values: real 0.
ScriptValue& Math_Min(ScriptValue& result, int32_t count, ScriptValue* const* values);
ScriptValue& Math_Max(ScriptValue& result, int32_t count, ScriptValue* const* values);
// choose over count values (at least 1): a copy of one of them.
ScriptValue& Math_Choose(ScriptValue& result, int32_t count, ScriptValue* const* values);
// The text `string` would hold: a new MemoryManager block the caller frees.
char* Value_ToNewString(const ScriptValue* value);

// ---------------------------------------------------------------------------
// The family

// {name, function, argument count} of the maths builtins, in registration order.
extern const BuiltinFunctionDef kMathFunctions[];
extern const int32_t kMathFunctionCount;

// The "Math.." group's registrar (BuiltinFamily::Math): adds the maths, string and
// array tables, in that order.
void InitMathFunctions();
