/*
 * Holds the script language's arithmetic builtins, along with natives that do the same work for
 * C++ callers. A builtin converts its script arguments to double, float or int64, computes, and
 * stores the answer in the result value, mostly as a real; where a native exists, the two usually
 * share a helper or the native itself. The random functions all advance one shared generator, so
 * the number and order of draws are part of what a seeded game sees. Much of the geometry and
 * trigonometry is rounded to single precision at set points, and moving a cast changes results.
 * The table near the end ties script names to functions, and InitMathFunctions must run before
 * scripts can find them there.
 */
#include "stdlib/math_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/common.h"
#include "core/registry/builtin_registry.h"
#include "core/run_flags.h"
#include "core/timing.h"
#include "core/value/builtin_args.h"
#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "platform/time/clock.h"
#include "stdlib/array_builtins.h"
#include "stdlib/string_builtins.h"

// ---------------------------------------------------------------------------
// Random ranges

namespace {

// Two draws, first then second: a non-negative 63-bit number.
inline uint64_t Draw63() {
    // Separate statements fix which draw comes first; within one expression C++ would leave the
    // order open, and the same seed could give different numbers.
    const uint64_t first = Random_Next();
    const uint64_t second = Random_Next();
    // The mask drops the top bit of the second draw, so the number stays below 2^63 and fits an
    // int64_t. The first draw fills the low 32 bits.
    return ((second & 0x7FFFFFFFu) << 32) | first;
}

}  // namespace

uint64_t Random_Below64(uint64_t span) {
    const uint64_t r = Draw63();
    // A span of 0 skips the remainder, which would otherwise divide by zero. The two draws have
    // been made by then in either case.
    return span == 0 ? r : r % span;
}

// The bound itself is excluded and the sign is kept: 5 gives 0 to 4, and -5 gives -4 to 0.
int64_t Random_Range64(int64_t v) {
    if (v == 0) {
        // The draws are thrown away, but they move the generator on by two as for other arguments,
        // so later random numbers do not depend on whether v was 0.
        Draw63();
        return 0;
    }
    if (v > 0) return static_cast<int64_t>(Random_Below64(static_cast<uint64_t>(v)));
    // |v| as unsigned (2^63 for INT64_MIN); the remainder is below 2^63, so its
    // negation fits.
    const uint64_t magnitude = 0ull - static_cast<uint64_t>(v);
    const uint64_t r = Draw63() % magnitude;
    return -static_cast<int64_t>(r);
}

namespace {

// irandom(n): 0 ... n inclusive, sign kept. The span n + 1 (or |n - 1|) is formed
// in unsigned 64 bits, so n = INT64_MAX and INT64_MIN draw without overflow.
int64_t IRandom64(int64_t n) {
    // For n = 5 the span is 6, giving 0 to 5. With n = 0 the span is 1: the answer is 0, and two
    // draws are still used.
    if (n >= 0) {
        const uint64_t r = Draw63() % (static_cast<uint64_t>(n) + 1u);
        return static_cast<int64_t>(r);
    }
    // For n = -5 this is 6, so the remainder is 0 to 5 and the result -5 to 0. Negating n as a
    // signed number would overflow for INT64_MIN.
    const uint64_t magnitude = (0ull - static_cast<uint64_t>(n)) + 1u;  // |n - 1|, at most 2^63 + 1
    const uint64_t r = Draw63() % magnitude;
    // Draw63 stays below 2^63, so the remainder fits the signed type even when the magnitude is
    // larger.
    return -static_cast<int64_t>(r);
}

// irandom_range(a, b): lo + (r mod (hi - lo + 1)), in unsigned 64 bits; the span of
// the whole int64 range wraps to 0 and stands for 2^64.
int64_t IRandomRange64(int64_t a, int64_t b) {
    // The ends may come in either order, and both can be drawn.
    const int64_t lo = std::min(a, b);
    const int64_t hi = std::max(a, b);
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1u;
    // The sum is formed unsigned because the offset alone can exceed what is safe to add in signed
    // arithmetic. With ends -3 and 2 the span is 6; a remainder of 4 gives 1.
    return static_cast<int64_t>(static_cast<uint64_t>(lo) + Random_Below64(span));
}

// choose's index: Random_IRandom(n) rounded through single precision (the
// choices a seeded game's saved runs were made with), kept below n: for a large
// n the rounding can reach n.
inline int32_t ChooseIndex(int32_t n) {
    // Floats above 2^24 cannot hold every integer. With n = 16777220, a draw of 16777219 rounds up
    // to 16777220, which is n itself.
    const auto k = static_cast<int32_t>(std::floor(static_cast<float>(Random_IRandom(n))));
    // The index is used directly on the choices, so without this limit a rounded draw could read
    // one past the last of them.
    return std::min(k, n - 1);
}

// ---------------------------------------------------------------------------
// Single-precision helpers

// A result rounded to single precision; below the snap tolerance it is 0.
inline double Snap(double result) {
    const float f = static_cast<float>(result);
    // A NaN fails the comparison and passes through unchanged.
    return std::fabs(f) < MATH_TRIG_SNAP ? 0.0 : static_cast<double>(f);
}

// The product and quotient are formed in double and rounded to float once at the end; doing the
// steps in float would change the last digits.
inline float DegToRadF(float degrees) { return static_cast<float>(static_cast<double>(degrees) * PI_F / 180.0); }
inline float RadToDegF(float radians) { return static_cast<float>(static_cast<double>(radians) * 180.0 / PI_F); }
inline float DiffF(float a, float b) { return static_cast<float>(static_cast<double>(a) - static_cast<double>(b)); }
// float(x*x + y*y), the products and the sum formed in double.
inline float SumSquaresF(float x, float y) {
    return static_cast<float>(static_cast<double>(x) * x + static_cast<double>(y) * y);
}
inline float SumSquaresF(float x, float y, float z) {
    return static_cast<float>(static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z);
}
inline float SqrtF(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }

// The lengthdir snap: a fraction below 0.0001 is dropped.
inline float DropSmallFraction(float v) {
    float whole = 0.0f;
    // modf gives the fraction the sign of v, hence the fabs. Only values just past a whole number,
    // away from zero, are pulled in: 5.00005 becomes 5, while 4.99996 has the fraction 0.99996 and
    // stays.
    const float fraction = std::modf(v, &whole);
    return std::fabs(fraction) < 0.0001f ? whole : v;
}

// The winner of min (less) or max (greater): the first of equal extremes.
template <bool kMax, typename Get>
int32_t ExtremeIndex(int32_t count, Get number) {
    // Needs a count of at least 1, since number(0) is read unconditionally; callers deal with the
    // empty case first.
    int32_t best = 0;
    double b = number(0);
    for (int32_t i = 1; i < count; ++i) {
        const double c = number(i);
        // The strict comparison keeps the earlier of two equal values. A NaN later in the list
        // never wins, but a NaN in first place is never beaten, so index 0 is returned.
        if (kMax ? c > b : c < b) {
            best = i;
            b = c;
        }
    }
    return best;
}

}  // namespace

// ---------------------------------------------------------------------------
// Natives

// Random_Real(1) * x, with the generator called directly.
double Math_Random(double x) { return static_cast<double>(Random_Next()) * (1.0 / 4294967296.0) * x; }

// Takes the ends in either order and uses one draw, scaled to at least 0 and below 1. Ends 10 and
// 4 with a scaled draw of 0.5 give 4 + 0.5 * 6 = 7.
double Math_RandomRange(double a, double b) {
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    return lo + static_cast<double>(Random_Next()) * (1.0 / 4294967296.0) * (hi - lo);
}

// The work is done in 64 bits, so n = INT32_MAX does not overflow when 1 is added. The result lies
// between 0 and n, so narrowing it loses nothing.
int32_t Math_IRandom(int32_t n) { return static_cast<int32_t>(IRandom64(n)); }

int32_t Math_IRandomRange(int32_t a, int32_t b) { return static_cast<int32_t>(IRandomRange64(a, b)); }

double Math_Abs(double x) { return std::fabs(x); }

// Both zeros and NaN give 0, as neither comparison holds for them.
double Math_Sign(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

// Angles are in degrees from 0, counted so that a smaller y (up on the screen) is 90 and a larger
// y is 270.
float Math_PointDirection(float x1, float y1, float x2, float y2) {
    const float dx = DiffF(x2, x1);
    const float dy = DiffF(y2, y1);
    // Vertical directions are answered exactly instead of going through the rounded arctangent.
    // Two points that coincide give 0.
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0f;
        if (dy < 0.0f) return 90.0f;
        return 0.0f;
    }
    const float d = RadToDegF(static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx))));
    // atan2 grows towards larger y, so its sign is turned round. From (0,0) to (1,-1) d is -45 and
    // the answer 45; to (1,1) d is 45 and the answer 315.
    if (d <= 0.0f) return -d;
    return static_cast<float>(360.0 - static_cast<double>(d));
}

float Math_LengthdirX(float length, float direction) {
    const auto c = static_cast<float>(std::cos(static_cast<double>(DegToRadF(direction))));
    // The cosine of 90 degrees comes out as a tiny nonzero number after rounding;
    // DropSmallFraction turns the resulting stray offset into 0 for ordinary lengths.
    return DropSmallFraction(static_cast<float>(static_cast<double>(length) * c));
}

float Math_LengthdirY(float length, float direction) {
    const auto s = static_cast<float>(std::sin(static_cast<double>(DegToRadF(direction))));
    // Negated because y grows downwards, matching Math_PointDirection: length 10 in direction 90
    // gives -10.
    return DropSmallFraction(static_cast<float>(-(static_cast<double>(length) * s)));
}

namespace {

// Compares the values as numbers but copies the winning value itself, so the result keeps that
// value's kind. Here the values come as an array of pointers, unlike the builtin's contiguous
// arguments.
template <bool kMax>
ScriptValue& NativeExtreme(ScriptValue& result, int32_t count, ScriptValue* const* values) {
    if (count <= 0) {
        ScriptValue_SetReal(&result, 0.0);
        return result;
    }
    const int32_t best = ExtremeIndex<kMax>(count, [values](int32_t i) { return ZQGR(values[i], 0); });
    ScriptValue_Copy(&result, values[best]);
    return result;
}

}  // namespace

ScriptValue& Math_Min(ScriptValue& result, int32_t count, ScriptValue* const* values) {
    return NativeExtreme<false>(result, count, values);
}

ScriptValue& Math_Max(ScriptValue& result, int32_t count, ScriptValue* const* values) {
    return NativeExtreme<true>(result, count, values);
}

// An empty list answers 0 without drawing, so it leaves the generator where it was.
ScriptValue& Math_Choose(ScriptValue& result, int32_t count, ScriptValue* const* values) {
    if (count <= 0) {
        ScriptValue_SetReal(&result, 0.0);
        return result;
    }
    ScriptValue_Copy(&result, values[ChooseIndex(count)]);
    return result;
}

char* Value_ToNewString(const ScriptValue* value) { return ScriptValue_ToNewText(value); }

// ---------------------------------------------------------------------------
// Builtins

namespace {

using Args = ScriptValue*;

inline void SetReal(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }

// Every builtin below reads at most its registered number of arguments; a call
// with fewer (bytecode does not check counts) returns undefined instead of
// reading past the argument array.
#define NEED_ARGS(n)            \
    do {                        \
        if (argc < (n)) return; \
    } while (0)

// Type tests compare the whole kind word.
template <uint32_t kKind>
void F_IsKind(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // Kinds are not grouped: an int32, int64 or bool value is not a real for is_real.
    NEED_ARGS(1);
    SetReal(result, args[0].kind == kKind ? 1.0 : 0.0);
}

void F_Random(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    SetReal(result, Math_Random(ZQGR(args, 0)));
}

void F_RandomRange(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    // Reading the first argument into a local fixes left-to-right conversion; C++ does not set the
    // order in which the arguments of one call are evaluated.
    const double a = ZQGR(args, 0);
    SetReal(result, Math_RandomRange(a, ZQGR(args, 1)));
}

void F_IRandom(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    // The draw is exact in 64 bits, but the script gets a double, so results beyond 2^53 in size
    // may be rounded.
    SetReal(result, static_cast<double>(IRandom64(Arg_GetInt64(args, 0))));
}

void F_IRandomRange(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    const int64_t a = Arg_GetInt64(args, 0);
    SetReal(result, static_cast<double>(IRandomRange64(a, Arg_GetInt64(args, 1))));
}

void F_Choose(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc <= 0) {
        SetReal(result, 0.0);
        return;
    }
    ScriptValue_Copy(&result, &args[ChooseIndex(argc)]);
}

void F_RandomSetSeed(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    Random_Seed(ZQGI32(args, 0));
    SetReal(result, 0.0);
}

void F_RandomGetSeed(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // The step through uint32_t makes the answer non-negative: a seed of -1 reads as 4294967295.
    SetReal(result, static_cast<double>(static_cast<uint32_t>(Random_GetSeed())));
}

// A seed from the clock: the monotonic reading (the timing start plus the time
// since) folded to 32 bits. "-seed N" makes it N, so unattended runs repeat.
int32_t ClockSeed() {
    // A fixed seed is returned before the clock is read.
    if (RunFlags.FixedRandomSeed) return RunFlags.RandomSeed;
    const auto t = static_cast<uint64_t>(Clock_Source().NowMicroseconds());
    const auto lo = static_cast<uint32_t>(t);
    const auto hi = static_cast<uint32_t>(t >> 32);
    // The sum wraps in 32 bits, then each half of lo is folded into the other. With hi = 1 and lo
    // = 0x00020003 the sum is 0x00020004, and the two xors give 0x00010006.
    const uint32_t seed = (hi + lo) ^ ((lo >> 16) & 0xFFFFu) ^ (lo << 16);
    return static_cast<int32_t>(seed);
}

void F_Randomize(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    const int32_t seed = ClockSeed();
    Random_Seed(seed);
    // Returns the seed as a signed number, whereas random_get_seed reports it unsigned.
    SetReal(result, seed);
}

void F_RandomUseOldVersion(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    // Any value above 0 once converted to an integer turns the setting on; 0 and negative values
    // turn it off.
    Random_SetOldVersion(ZQGI32(args, 0) > 0);
    SetReal(result, 0.0);
}

// One double argument to one double result.
template <double (*kFunction)(double)>
void F_Unary(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    SetReal(result, kFunction(ZQGR(args, 0)));
}

double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
// Keeps the sign of x, since trunc cuts towards zero: -2.75 gives -0.75.
double Frac(double x) { return x - std::trunc(x); }
double Sqr(double x) { return x * x; }
double Exp(double x) { return std::exp(x); }
// Zero gives minus infinity and a negative number NaN; unlike sqrt, no error is reported.
double Ln(double x) { return std::log(x); }
// A quotient of two logarithms, which can differ from std::log2 in the last digit.
double Log2(double x) { return std::log(x) / std::log(2.0); }
double Log10(double x) { return std::log10(x); }
double DegToRad(double x) { return x * PI_F / 180.0; }
double RadToDeg(double x) { return x * 180.0 / PI_F; }

// Round to the nearest integer in the current rounding mode (ties to even), as a
// 32-bit integer: the rounded value outside the int32 range gives INT32_MIN.
double Round(double x) {
    const double r = std::nearbyint(x);
    // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. NaN fails both comparisons
    // and also ends at INT32_MIN.
    if (r >= -2147483648.0 && r <= 2147483647.0) return r;
    return -2147483648.0;
}

void F_Sqrt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    const double x = ZQGR(args, 0);
    // Negative zero and NaN are not below 0, so they go on to std::sqrt without an error.
    if (x < 0.0) {
        ReportRuntimeError("Cannot apply sqrt to negative number.", false);
        // Gives the script a defined answer of 0 when the report returns here.
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, std::sqrt(x));
}

void F_Logn(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    // The base comes first and the value second: logn(2, 8) is 3.
    const double n = ZQGR(args, 0);
    SetReal(result, std::log(ZQGR(args, 1)) / std::log(n));
}

void F_Power(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    const double x = ZQGR(args, 0);
    SetReal(result, std::pow(x, ZQGR(args, 1)));
}

// Trigonometry: the argument in single precision, degree forms converted through
// single precision, the function in double, the result rounded and snapped.
template <double (*kFunction)(double), bool kDegrees>
void F_Trig(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    float a = ZQGF(args, 0);
    // Converts through float, unlike the degtorad builtin, which stays in double; the two can
    // differ in the last digits.
    if (kDegrees) a = DegToRadF(a);
    SetReal(result, Snap(kFunction(static_cast<double>(a))));
}

double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Atan(double x) { return std::atan(x); }

// The inverse functions: result in radians or degrees (converted from the
// single-precision result).
template <double (*kFunction)(double), bool kDegrees>
double Inverse(float a) {
    const auto r = static_cast<float>(kFunction(static_cast<double>(a)));
    // Snapping comes after the conversion, so the tolerance applies to the unit that is returned.
    return Snap(kDegrees ? static_cast<double>(RadToDegF(r)) : static_cast<double>(r));
}

template <double (*kFunction)(double), bool kDegrees>
void F_ArcTrig(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    const float a = ZQGF(args, 0);
    // Written as a negated range test so that NaN is refused too. The argument is already a float
    // here, so 1.00000001 has become 1 and is accepted. Arctangent has no limit on its argument.
    if (kFunction != Atan && !(a >= -1.0f && a <= 1.0f)) {
        ReportRuntimeError(kFunction == Asin ? "Error in function arcsin()." : "Error in function arccos().", false);
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, Inverse<kFunction, kDegrees>(a));
}

// Takes y before x and keeps the mathematical sense, without the flip of point_direction:
// darctan2(1, -1) is 135, and negative y gives negative angles.
template <bool kDegrees>
void F_Arctan2(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    const float y = ZQGF(args, 0);
    const float x = ZQGF(args, 1);
    const auto r = static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
    SetReal(result, Snap(kDegrees ? static_cast<double>(RadToDegF(r)) : static_cast<double>(r)));
}

void F_PointDistance(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(4);
    // The arguments are x1, y1, x2, y2, so 0, 0, 3, 4 gives 5. Each difference is rounded to float
    // before it is squared.
    const float dx = DiffF(ZQGF(args, 2), ZQGF(args, 0));
    const float dy = DiffF(ZQGF(args, 3), ZQGF(args, 1));
    SetReal(result, SqrtF(SumSquaresF(dx, dy)));
}

void F_PointDistance3D(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(6);
    // The first point takes arguments 0 to 2 and the second 3 to 5.
    const float dx = DiffF(ZQGF(args, 3), ZQGF(args, 0));
    const float dy = DiffF(ZQGF(args, 4), ZQGF(args, 1));
    const float dz = DiffF(ZQGF(args, 5), ZQGF(args, 2));
    SetReal(result, SqrtF(SumSquaresF(dx, dy, dz)));
}

void F_PointDirection(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(4);
    const float x1 = ZQGF(args, 0);
    const float y1 = ZQGF(args, 1);
    const float x2 = ZQGF(args, 2);
    SetReal(result, Math_PointDirection(x1, y1, x2, ZQGF(args, 3)));
}

void F_LengthdirX(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    const float length = ZQGF(args, 0);
    SetReal(result, Math_LengthdirX(length, ZQGF(args, 1)));
}

void F_LengthdirY(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    const float length = ZQGF(args, 0);
    SetReal(result, Math_LengthdirY(length, ZQGF(args, 1)));
}

void F_DotProduct(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(4);
    // Works in double throughout, while the normalised forms below read their arguments as floats.
    SetReal(result, ZQGR(args, 0) * ZQGR(args, 2) + ZQGR(args, 1) * ZQGR(args, 3));
}

void F_DotProduct3D(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(6);
    SetReal(result, ZQGR(args, 0) * ZQGR(args, 3) + ZQGR(args, 1) * ZQGR(args, 4) + ZQGR(args, 2) * ZQGR(args, 5));
}

// Floats widened: each product of two floats is exact in double.
inline double MulF(float a, float b) { return static_cast<double>(a) * static_cast<double>(b); }

void F_DotProductNormalised(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(4);
    const float x1 = ZQGF(args, 0), y1 = ZQGF(args, 1), x2 = ZQGF(args, 2), y2 = ZQGF(args, 3);
    // Each length is rounded to float on its own before the two are multiplied. For (3, 4) and (4,
    // 3) the product is 25, and the result 24 / 25 = 0.96.
    const double lengths = static_cast<double>(SqrtF(SumSquaresF(x1, y1))) * SqrtF(SumSquaresF(x2, y2));
    SetReal(result, (MulF(x1, x2) + MulF(y1, y2)) / lengths);
}

void F_DotProduct3DNormalised(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(6);
    const float x1 = ZQGF(args, 0), y1 = ZQGF(args, 1), z1 = ZQGF(args, 2);
    const float x2 = ZQGF(args, 3), y2 = ZQGF(args, 4), z2 = ZQGF(args, 5);
    const double lengths = static_cast<double>(SqrtF(SumSquaresF(x1, y1, z1))) * SqrtF(SumSquaresF(x2, y2, z2));
    SetReal(result, (MulF(x1, x2) + MulF(y1, y2) + MulF(z1, z2)) / lengths);
}

void F_AngleDifference(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    const float a = ZQGF(args, 0);
    float d = DiffF(a, ZQGF(args, 1));
    // Brings the difference strictly between -360 and 360, so that adding 540 makes it positive
    // and the second fmod cannot return a negative number.
    d = static_cast<float>(std::fmod(static_cast<double>(d), 360.0));
    d = static_cast<float>(static_cast<double>(d) + 540.0);
    d = static_cast<float>(std::fmod(static_cast<double>(d), 360.0));
    // The result runs from -180 up to, but not including, 180. For 10 and 350 the steps are -340,
    // 200, 200 and then 20; opposite angles give -180.
    SetReal(result, static_cast<double>(d) - 180.0);
}

template <bool kMax>
void F_Extreme(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc <= 0) {
        SetReal(result, 0.0);
        return;
    }
    // Copies the winning argument rather than its number, so its kind is kept.
    ScriptValue_Copy(&result, &args[ExtremeIndex<kMax>(argc, [args](int32_t i) { return ZQGR(args, i); })]);
}

template <bool kMax>
void F_Extreme3(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
    NEED_ARGS(3);
    // Passes a count of 3 whatever argc is, so further arguments are ignored.
    F_Extreme<kMax>(result, self, other, 3, args);
}

void F_Mean(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc <= 0) {
        SetReal(result, 0.0);
        return;
    }
    double sum = 0.0;
    for (int32_t i = 0; i < argc; ++i) sum += ZQGR(args, i);
    // A single NaN among the arguments makes the whole mean NaN.
    SetReal(result, sum / argc);
}

void F_Median(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc <= 0) {
        SetReal(result, 0.0);
        return;
    }
    std::vector<double> numbers(static_cast<size_t>(argc));
    for (int32_t i = 0; i < argc; ++i) numbers[static_cast<size_t>(i)] = ZQGR(args, i);
    // Ascending; a NaN (a string that reads as no number) sorts last, so the order
    // stays a strict weak one.
    std::sort(numbers.begin(), numbers.end(), [](double a, double b) {
        // A NaN is never less than anything, another NaN included. With a plain a < b, NaN would
        // break the ordering std::sort requires, which is undefined behaviour.
        if (std::isnan(a)) return false;
        return std::isnan(b) || a < b;
    });
    // For an even count this is the upper of the two middle numbers, not their average: 1, 2, 3, 4
    // gives 3. The result is a real, not a copy of the argument.
    SetReal(result, numbers[static_cast<size_t>(argc / 2)]);
}

void F_Clamp(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(3);
    const double value = ZQGR(args, 0);
    const double lo = ZQGR(args, 1);
    const double hi = ZQGR(args, 2);
    const double atLeast = value < lo ? lo : value;
    // The upper limit is applied last and wins when the limits are crossed: clamp(5, 10, 0) first
    // becomes 10, then 0. A NaN value passes through.
    SetReal(result, hi < atLeast ? hi : atLeast);
}

void F_Lerp(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(3);
    const double a = ZQGR(args, 0);
    const double b = ZQGR(args, 1);
    // The amount is not limited to 0 to 1: lerp(10, 20, 1.5) gives 25.
    SetReal(result, a + ZQGR(args, 2) * (b - a));
}

void F_Real(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    SetReal(result, ScriptValue_ToDouble(&args[0]));
}

void F_String(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    char* text = ScriptValue_ToNewText(&args[0]);
    // The result takes over the new text, so it must not be freed here.
    ScriptValue_AdoptString(&result, text, static_cast<int32_t>(std::strlen(text)));
}

void F_Int64(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    // The argument is converted before the result's old content is released; keep this order, so
    // that the code does not depend on the two being separate values.
    const int64_t v = ScriptValue_ToInt64(&args[0]);
    ScriptValue_Free(&result);
    result = ScriptValue::Int64(v);
}

void F_Ptr(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    const intptr_t p = ScriptValue_ToPointer(&args[0]);
    ScriptValue_Free(&result);
    result = ScriptValue::Pointer(reinterpret_cast<void*>(p));
}

void F_MathSetEpsilon(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    const double e = ZQGR(args, 0);
    // A value outside the range, or NaN, is ignored and the previous epsilon stays. The setting is
    // shared, so a change outlasts this call.
    if (e >= 0.0 && e < 1.0) ValueSettings.MathEpsilon = e;
}

void F_MathGetEpsilon(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    SetReal(result, ValueSettings.MathEpsilon);
}

#undef NEED_ARGS

}  // namespace

// A count of -1 marks the functions that take any number of arguments and work from argc. For the
// others, the count must be no smaller than what the function reads.
const BuiltinFunctionDef kMathFunctions[] = {
    {"is_real", F_IsKind<KIND_REAL>, 1},
    {"is_string", F_IsKind<KIND_STRING>, 1},
    {"is_array", F_IsKind<KIND_ARRAY>, 1},
    {"is_ptr", F_IsKind<KIND_PTR>, 1},
    {"is_vec3", F_IsKind<KIND_VEC3>, 1},
    {"is_undefined", F_IsKind<KIND_UNDEFINED>, 1},
    {"is_int32", F_IsKind<KIND_INT32>, 1},
    {"is_vec4", F_IsKind<KIND_VEC4>, 1},
    {"is_matrix", F_IsKind<KIND_MATRIX>, 1},
    {"is_int64", F_IsKind<KIND_INT64>, 1},
    {"is_bool", F_IsKind<KIND_BOOL>, 1},

    {"random", F_Random, 1},
    {"random_range", F_RandomRange, 2},
    {"irandom", F_IRandom, 1},
    {"irandom_range", F_IRandomRange, 2},
    {"choose", F_Choose, -1},
    {"random_set_seed", F_RandomSetSeed, 1},
    {"random_get_seed", F_RandomGetSeed, 0},
    {"randomize", F_Randomize, 0},
    {"random_use_old_version", F_RandomUseOldVersion, 1},

    {"abs", F_Unary<Math_Abs>, 1},
    {"sign", F_Unary<Math_Sign>, 1},
    {"round", F_Unary<Round>, 1},
    {"floor", F_Unary<Floor>, 1},
    {"ceil", F_Unary<Ceil>, 1},
    {"frac", F_Unary<Frac>, 1},
    {"sqr", F_Unary<Sqr>, 1},
    {"sqrt", F_Sqrt, 1},
    {"exp", F_Unary<Exp>, 1},
    {"ln", F_Unary<Ln>, 1},
    {"log2", F_Unary<Log2>, 1},
    {"log10", F_Unary<Log10>, 1},
    {"logn", F_Logn, 2},
    {"power", F_Power, 2},
    {"degtorad", F_Unary<DegToRad>, 1},
    {"radtodeg", F_Unary<RadToDeg>, 1},

    {"sin", F_Trig<Sin, false>, 1},
    {"cos", F_Trig<Cos, false>, 1},
    {"tan", F_Trig<Tan, false>, 1},
    {"dsin", F_Trig<Sin, true>, 1},
    {"dcos", F_Trig<Cos, true>, 1},
    {"dtan", F_Trig<Tan, true>, 1},
    {"arcsin", F_ArcTrig<Asin, false>, 1},
    {"arccos", F_ArcTrig<Acos, false>, 1},
    {"darcsin", F_ArcTrig<Asin, true>, 1},
    {"darccos", F_ArcTrig<Acos, true>, 1},
    {"arctan", F_ArcTrig<Atan, false>, 1},
    {"darctan", F_ArcTrig<Atan, true>, 1},
    {"arctan2", F_Arctan2<false>, 2},
    {"darctan2", F_Arctan2<true>, 2},

    {"point_distance", F_PointDistance, 4},
    {"point_distance_3d", F_PointDistance3D, 6},
    {"point_direction", F_PointDirection, 4},
    {"lengthdir_x", F_LengthdirX, 2},
    {"lengthdir_y", F_LengthdirY, 2},
    {"dot_product", F_DotProduct, 4},
    {"dot_product_3d", F_DotProduct3D, 6},
    {"dot_product_normalised", F_DotProductNormalised, 4},
    {"dot_product_3d_normalised", F_DotProduct3DNormalised, 6},
    {"angle_difference", F_AngleDifference, 2},

    {"min", F_Extreme<false>, -1},
    {"max", F_Extreme<true>, -1},
    {"min3", F_Extreme3<false>, 3},
    {"max3", F_Extreme3<true>, 3},
    {"mean", F_Mean, -1},
    {"median", F_Median, -1},
    {"clamp", F_Clamp, 3},
    {"lerp", F_Lerp, 3},

    {"real", F_Real, 1},
    {"string", F_String, 1},
    {"int64", F_Int64, 1},
    {"ptr", F_Ptr, 1},
    {"math_set_epsilon", F_MathSetEpsilon, 1},
    {"math_get_epsilon", F_MathGetEpsilon, 0},
};
// Computed from the table, so a new row needs no change here.
const int32_t kMathFunctionCount = static_cast<int32_t>(sizeof kMathFunctions / sizeof kMathFunctions[0]);

// Registers the string and array builtins as well as the table above, so one call makes all three
// groups known.
void InitMathFunctions() {
    Function_AddTable(BuiltinFunctionTable{kMathFunctions, kMathFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kStringFunctions, kStringFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kArrayFunctions, kArrayFunctionCount});
}
