// Math: the functions read NaN and the infinities as 0 (after ToNumber), round
// goes through a 32-bit integer with ties to even, pow follows the sign rules of
// zeros, and the object's constants and functions are fixed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/value/object_base.h"
#include "js_native_call.h"
#include "script/builtins/math_object.h"
#include "script/js_object.h"
#include "script/math_support.h"

namespace {

using jstest::kInf;
using jstest::kNaN;
using jstest::NativeCallTest;

// Calls the script-visible Math functions through the function objects on the global Math object
// and compares the results with fixed numbers. A table row passes through Number, which turns
// doubles into real values, then through Math, which finds the global object and calls the named
// property with that object as this. Error cases leave a pending exception that Thrown reads and
// clears before the next call. The random test shares one generator state with the native
// functions, so it has to seed before each sequence it compares.
class MathBuiltinsTest : public NativeCallTest {
protected:
    ScriptValue Math(const char* name, std::vector<ScriptValue> args) {
        ZQObjectBase* math = Global("Math");
        EXPECT_NE(math, nullptr);
        return Call(math, name, std::move(args));
    }
    // An empty list calls the function with no arguments, which differs from passing NaN: abs
    // gives NaN for the first and 0 for the second. A name that is not callable yields an unset
    // value and fails the kind check.
    double Number(const char* name, std::vector<double> xs) {
        std::vector<ScriptValue> args;
        for (double x : xs) args.push_back(ScriptValue::Real(x));
        const ScriptValue r = Math(name, args);
        EXPECT_EQ(r.Kind(), KIND_REAL) << name;
        return r.real;
    }
};

// NaN must match NaN and zeros must agree in sign, neither of which == can tell. The row pow(-0.0,
// 3) would otherwise pass with +0.
bool Same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

TEST_F(MathBuiltinsTest, Functions) {
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    // max(-1, NaN) is 0 because NaN takes part as 0, which exceeds -1; min(3, -inf, 2) is 0 for
    // the same reason. round(2147483647.6) would be 2147483648, one past the 32-bit range, and
    // comes out as -2147483648, as both 1e10 and -1e10 do. round(-0.4) must be +0, since an
    // integer has no negative zero.
    const Case cases[] = {
        {"abs", {kNaN}, 0},
        {"abs", {-kInf}, 0},
        {"abs", {-3.5}, 3.5},
        {"abs", {}, kNaN},
        {"sqrt", {-1}, kNaN},
        {"sqrt", {kInf}, 0},
        {"floor", {-1.5}, -2},
        {"ceil", {-1.5}, -1},
        {"log", {0}, -kInf},
        {"exp", {kNaN}, 1},
        {"cos", {kInf}, 1},
        {"max", {}, -kInf},
        {"min", {}, kInf},
        {"max", {1, kNaN}, 1},
        {"max", {-1, kNaN}, 0},
        {"min", {3, -kInf, 2}, 0},
        {"max", {-5, 7, 3}, 7},
        {"round", {2.5}, 2},
        {"round", {3.5}, 4},
        {"round", {-2.5}, -2},
        {"round", {-0.4}, 0},
        {"round", {2147483647.4}, 2147483647},
        {"round", {2147483647.6}, -2147483648.0},
        {"round", {1e10}, -2147483648.0},
        {"round", {-1e10}, -2147483648.0},
        {"round", {kInf}, 0},
        {"atan2", {1}, kNaN},
        {"atan2", {1, 1}, std::atan2(1, 1)},
        {"atan2", {kNaN, -1}, std::atan2(0, -1)},
        {"pow", {-8, 1.0 / 3}, kNaN},
        {"pow", {2, kInf}, 1},
        {"pow", {2}, kNaN},
        {"pow", {kNaN, 0}, 1},
        {"pow", {0, 3}, 0},
        {"pow", {0, -3}, kInf},
        {"pow", {-0.0, 3}, -0.0},
        {"pow", {-0.0, 2}, 0},
        {"pow", {-0.0, -3}, -kInf},
        {"pow", {-0.0, -2}, kInf},
        {"pow", {-2, 3}, -8},
        {"pow", {2, 0.5}, std::sqrt(2.0)},
    };
    for (const Case& c : cases) {
        const double r = Number(c.name, c.args);
        EXPECT_TRUE(Same(r, c.expected)) << c.name << " gave " << r << ", expected " << c.expected;
    }
}

TEST_F(MathBuiltinsTest, ArgumentsGoThroughToNumber) {
    ScriptValue text = String("  16 ");
    EXPECT_EQ(Math("sqrt", {text}).real, 4);
    ScriptValue_Free(&text);
    EXPECT_EQ(Math("abs", {ScriptValue::Undefined()}).real, 0);  // NaN read as 0
    EXPECT_EQ(Math("max", {ScriptValue::Null(), ScriptValue::Bool(true)}).real, 1);
    // An object without a primitive form fails ToNumber: TypeError "NoMessage".
    ZQObjectBase* bare = JS_MakeObject();
    // A null prototype cuts off the inherited toString and valueOf, so ToNumber has no way to
    // reach a primitive.
    bare->SetNull("[[Prototype]]", 0);
    for (const char* name : {"abs", "max", "pow", "atan2"}) {
        Math(name, {jstest::ObjectValue(bare), jstest::ObjectValue(bare)});
        EXPECT_EQ(Thrown(), "TypeError: NoMessage") << name;
    }
}

TEST_F(MathBuiltinsTest, RandomFollowsTheGenerator) {
    JS_MathRandomSeed(7);
    std::vector<double> expected;
    for (int i = 0; i < 4; ++i) expected.push_back(JS_MathRandom());
    // Seeding again with 7 rewinds the generator. Each script call must then use up exactly one
    // number, or the rest of the sequence would be shifted.
    JS_MathRandomSeed(7);
    for (double e : expected) EXPECT_EQ(Number("random", {}), e);
    for (int i = 0; i < 1000; ++i) {
        const double r = Number("random", {});
        ASSERT_TRUE(r >= 0 && r <= 1);
    }
}

TEST_F(MathBuiltinsTest, ObjectLayout) {
    ZQObjectBase* math = Global("Math");
    ASSERT_NE(math, nullptr);
    EXPECT_EQ(Own(Variable.GlobalObject, "Math").flags, 0u);
    EXPECT_EQ(jstest::Text(Own(math, "[[Class]]")), "Math");
    EXPECT_EQ(Own(math, "[[Prototype]]").obj, JS.ObjectPrototype);
    const std::pair<const char*, double> constants[] = {
        {"E", M_E},           {"LN10", M_LN10}, {"LN2", M_LN2},         {"LOG2E", M_LOG2E},
        {"LOG10E", M_LOG10E}, {"PI", M_PI},     {"SQRT1_2", M_SQRT1_2}, {"SQRT2", M_SQRT2},
    };
    for (const auto& [name, value] : constants) {
        EXPECT_EQ(Own(math, name).real, value) << name;
        EXPECT_EQ(Own(math, name).flags, 0u) << name;
    }
    for (const char* name : {"abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "exp", "floor", "log", "max", "min",
                             "pow", "random", "round", "sin", "sqrt", "tan"}) {
        const ScriptValue f = Own(math, name);
        ASSERT_EQ(f.Kind(), KIND_OBJECT) << name;
        EXPECT_EQ(f.flags, 0u) << name;
        // The length is 0 even for pow and atan2, which read two arguments.
        EXPECT_EQ(Own(f.obj, "length").real, 0) << name;
    }
}

}  // namespace
