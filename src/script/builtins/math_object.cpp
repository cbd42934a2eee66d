/*
 * Implements the script Math object: its functions in the builtin signature, and JS_InitMath,
 * which builds the object with its constants and puts it on the global object. Apart from random,
 * which ignores its arguments, the routines pass their arguments through Operand, compute on plain
 * doubles and write a real into result. When Operand fails, a script exception has been raised and
 * the routine returns without writing result. JS.ObjectPrototype has to be set before JS_InitMath
 * runs, or Math gets a null prototype.
 */
#include "script/builtins/math_object.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/registry/variable_access.h"
#include "core/value/builtin_args.h"
#include "core/value/js_to_number.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/builtins/js_builtins.h"
#include "script/js_call.h"
#include "script/js_object.h"
#include "script/math_support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Argument `index` through ToNumber and then the real-argument accessor (NaN and
// the infinities read as 0). False when ToNumber failed (the TypeError "NoMessage"
// is raised) or left a script exception pending.
bool Operand(const ScriptValue* args, int32_t index, double* out) {
    ScriptValue number = ScriptValue::Undefined();
    const int answer = JS_ToNumber(&number, &args[index]);
    // Answer 1 is a failure with nothing raised yet. The other nonzero answers come with an
    // exception already pending, which must not be replaced.
    if (answer == 1) JS_ThrowTypeError("NoMessage");
    if (answer != 0) return false;
    // The accessor below must get a real, so a converted value of another kind becomes NaN first
    // and then reads as 0.
    if (number.Kind() != KIND_REAL) number = ScriptValue::Real(kNaN);
    *out = ZQGR(&number, 0);
    return true;
}

// The one-argument functions: NaN without an argument, else f of the operand.
template <double (*F)(double)>
void OneArgument(ScriptValue& result, int32_t argc, ScriptValue* args) {
    if (argc < 1) {
        ScriptValue_SetReal(&result, kNaN);
        return;
    }
    double x = 0;
    if (Operand(args, 0, &x)) ScriptValue_SetReal(&result, F(x));
}

// The std names are overloaded; these wrappers give OneArgument a single double(double) function
// to take as its template parameter. Operands outside a function's domain keep the C library's
// answer: acos(2) and sqrt(-1) give NaN.
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }
// The nearest integer, ties to even, as a 32-bit integer; outside its range the
// integer's indefinite value, -2147483648.
double Round(double x) {
    const double r = std::nearbyint(x);
    // Written as a negation so that NaN would take this return too; casting a value outside the
    // range to int32_t is undefined. The trip through the integer also drops a negative zero: -0.4
    // becomes -0.0 and returns as 0. Ties show in 2.5, which gives 2, and 3.5, which gives 4.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return -2147483648.0;
    return static_cast<double>(static_cast<int32_t>(r));
}

// fmod keeps the sign of y, so -3 leaves -1 and still counts as odd. The trunc test is needed for
// values such as 2.5, whose remainder 0.5 is nonzero too.
bool IsOddInteger(double y) { return std::trunc(y) == y && std::fmod(y, 2.0) != 0.0; }

// Math.pow over operands that are never NaN or infinite.
double Power(double x, double y) {
    if (y == 0) return 1.0;
    if (x == 0) {
        if (!std::signbit(x)) return y > 0 ? 0.0 : kInfinity;
        // A negative zero passes its sign on only through an odd integer exponent: exponent 3
        // gives -0, 2 gives 0, -3 gives minus infinity and -2 infinity.
        if (y > 0) return IsOddInteger(y) ? -0.0 : 0.0;
        return IsOddInteger(y) ? -kInfinity : kInfinity;
    }
    if (x < 0 && std::trunc(y) != y) return kNaN;
    return std::pow(x, y);
}

// max and min: the running value starts at the identity and takes each operand
// that beats it.
template <bool kMax>
void Extreme(ScriptValue& result, int32_t argc, ScriptValue* args) {
    // With no arguments the loop does not run and the identity is the answer, so max() gives minus
    // infinity and min() infinity.
    double running = kMax ? -kInfinity : kInfinity;
    for (int32_t i = 0; i < argc; ++i) {
        double x = 0;
        // Stops at the first failure, so later arguments are not converted while an exception is
        // pending.
        if (!Operand(args, i, &x)) return;
        if (kMax ? x > running : x < running) running = x;
    }
    ScriptValue_SetReal(&result, running);
}

}  // namespace

// Defines one exported JS_Math_ routine per row, binding the helper at compile time.
#define JS_MATH_ONE(name, F)                                                                            \
    void JS_Math_##name(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) { \
        OneArgument<&F>(result, argc, args);                                                            \
    }
JS_MATH_ONE(abs, Abs)
JS_MATH_ONE(acos, Acos)
JS_MATH_ONE(asin, Asin)
JS_MATH_ONE(atan, Atan)
JS_MATH_ONE(ceil, Ceil)
JS_MATH_ONE(cos, Cos)
JS_MATH_ONE(exp, Exp)
JS_MATH_ONE(floor, Floor)
JS_MATH_ONE(log, Log)
JS_MATH_ONE(round, Round)
JS_MATH_ONE(sin, Sin)
JS_MATH_ONE(sqrt, Sqrt)
JS_MATH_ONE(tan, Tan)
#undef JS_MATH_ONE

void JS_Math_atan2(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 2) {
        ScriptValue_SetReal(&result, kNaN);
        return;
    }
    double y = 0, x = 0;
    // Argument 0 is y and argument 1 is x. The short circuit leaves x unconverted when y has
    // failed.
    if (!Operand(args, 0, &y) || !Operand(args, 1, &x)) return;
    ScriptValue_SetReal(&result, std::atan2(y, x));
}

void JS_Math_max(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    Extreme<true>(result, argc, args);
}

void JS_Math_min(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    Extreme<false>(result, argc, args);
}

void JS_Math_pow(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 2) {
        ScriptValue_SetReal(&result, kNaN);
        return;
    }
    double x = 0, y = 0;
    // The exponent is converted before the base, so if neither converts, the exponent's error is
    // the one raised.
    if (!Operand(args, 1, &y) || !Operand(args, 0, &x)) return;
    ScriptValue_SetReal(&result, Power(x, y));
}

void JS_Math_random(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_SetReal(&result, JS_MathRandom());
}

void JS_InitMath() {
    ZQObjectBase* math = JS_MakeObject();
    math->SetString("[[Class]]", "Math", 0);
    if (JS.ObjectPrototype != nullptr) {
        math->SetObject("[[Prototype]]", JS.ObjectPrototype, 0);
    } else {
        math->SetNull("[[Prototype]]", 0);
    }
    // Attributes 0 leave a property non-enumerable, non-writable and non-configurable; the
    // constants and the functions are all stored this way.
    math->SetReal("E", 2.7182818284590452354, 0);
    math->SetReal("LN10", 2.302585092994045684, 0);
    math->SetReal("LN2", 0.69314718055994530942, 0);
    math->SetReal("LOG2E", 1.4426950408889634074, 0);
    math->SetReal("LOG10E", 0.43429448190325182765, 0);
    math->SetReal("PI", 3.14159265358979323846, 0);
    math->SetReal("SQRT1_2", 0.70710678118654752440, 0);
    math->SetReal("SQRT2", 1.41421356237309504880, 0);
    struct Function {
        const char* name;
        BuiltinFunction routine;
    };
    static constexpr Function kFunctions[] = {
        {"abs", &JS_Math_abs},     {"acos", &JS_Math_acos},     {"asin", &JS_Math_asin},   {"atan", &JS_Math_atan},
        {"atan2", &JS_Math_atan2}, {"ceil", &JS_Math_ceil},     {"cos", &JS_Math_cos},     {"exp", &JS_Math_exp},
        {"floor", &JS_Math_floor}, {"log", &JS_Math_log},       {"max", &JS_Math_max},     {"min", &JS_Math_min},
        {"pow", &JS_Math_pow},     {"random", &JS_Math_random}, {"round", &JS_Math_round}, {"sin", &JS_Math_sin},
        {"sqrt", &JS_Math_sqrt},   {"tan", &JS_Math_tan},
    };
    for (const Function& f : kFunctions) math->SetObject(f.name, JS_MakeCppFunction(f.routine, 0, false), 0);
    if (Variable.GlobalObject != nullptr) Variable.GlobalObject->SetObject("Math", math, 0);
}
