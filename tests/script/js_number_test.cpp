// Number: the constructor called and constructed, its constants, and the text
// methods of Number.prototype (radix digits, the C library's fixed, exponent and
// precision forms) with their range and class errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/value/object_base.h"
#include "js_native_call.h"
#include "script/builtins/number_prototype.h"
#include "script/js_convert.h"
#include "script/js_object.h"

namespace {

using jstest::Bits;
using jstest::kInf;
using jstest::kNaN;
using jstest::NativeCallTest;
using jstest::ObjectValue;

class NumberBuiltinsTest : public NativeCallTest {
protected:
    // A Number object of x (as the interpreter makes one for a method call).
    static ZQObjectBase* Wrap(double x) {
        ScriptValue primitive = ScriptValue::Real(x);
        ScriptValue object = ScriptValue::Undefined();
        EXPECT_EQ(F_JS_ToObject(&object, &primitive), 0);
        return object.obj;
    }
    static std::string Method(double x, const char* name, std::vector<ScriptValue> args = {}) {
        return TextOf(Call(Wrap(x), name, std::move(args)));
    }
};

const ScriptValue kUndefined = ScriptValue::Undefined();
ScriptValue R(double x) { return ScriptValue::Real(x); }

TEST_F(NumberBuiltinsTest, TextMethods) {
    struct Case {
        double x;
        const char* method;
        std::vector<ScriptValue> args;
        const char* expected;
    };
    const Case cases[] = {
        // toString: radix digits, the decimal text for radix 10, undefined, two
        // arguments and the infinities.
        {255, "toString", {R(16)}, "ff"},
        {-255.5, "toString", {R(2)}, "-11111111.1"},
        {0.5, "toString", {R(36)}, "0.i"},
        {0, "toString", {R(2)}, "0"},
        {-0.25, "toString", {R(2)}, "-0.01"},
        {35, "toString", {R(36.9)}, "z"},
        {10, "toString", {R(10)}, "10"},
        {10, "toString", {}, "10"},
        {0.1, "toString", {kUndefined}, "0.1"},
        {255, "toString", {R(16), R(2)}, "255"},
        {kNaN, "toString", {R(16)}, "NaN"},
        {kInf, "toString", {R(16)}, "Infinity"},
        {-kInf, "toString", {R(2)}, "-Infinity"},
        {1e21, "toString", {}, "1e+21"},
        {255, "toLocaleString", {}, "255"},
        // toFixed: "%.*f", the number text from 1e21 up.
        {1.005, "toFixed", {R(2)}, "1.00"},
        {1.5, "toFixed", {R(0)}, "2"},
        {2.5, "toFixed", {}, "2"},
        {123.456, "toFixed", {R(20)}, "123.45600000000000306954"},
        {1e21, "toFixed", {R(2)}, "1e+21"},
        {-1e21, "toFixed", {R(2)}, "-1e+21"},
        {kInf, "toFixed", {R(2)}, "Infinity"},
        {kNaN, "toFixed", {R(2)}, "NaN"},
        // toExponential: five digits without an argument, "%.*e" otherwise.
        {123.456, "toExponential", {}, "1.23456e+02"},
        {123.456, "toExponential", {kUndefined}, "1.23456e+02"},
        {123.456, "toExponential", {R(0)}, "1e+02"},
        {1e-300, "toExponential", {R(2)}, "1.00e-300"},
        {-kInf, "toExponential", {}, "-Infinity"},
        {kNaN, "toExponential", {R(2)}, "NaN"},
        // toPrecision: "%.*g", padded with "%.*f" when the text is short and has
        // no point (the sign counts in its length).
        {5, "toPrecision", {R(3)}, "5.00"},
        {0, "toPrecision", {R(2)}, "0.0"},
        {-5, "toPrecision", {R(3)}, "-5.0"},
        {123.456, "toPrecision", {R(4)}, "123.5"},
        {123456, "toPrecision", {R(2)}, "1.2e+05"},
        {1e21, "toPrecision", {R(10)}, "1000000000000000000000.00000"},
        {1.7976931348623157e308, "toPrecision", {R(20)}, "1.7976931348623157081e+308"},
        {1.5, "toPrecision", {}, "1.5"},
        {kNaN, "toPrecision", {R(0)}, "NaN"},
        {kInf, "toPrecision", {R(3)}, "Infinity"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Method(c.x, c.method, c.args), c.expected) << c.x << " " << c.method;
    }
}

TEST_F(NumberBuiltinsTest, RadixDigitsOfTheExtremes) {
    // The largest double in radix 2 (1024 digits) and the smallest denormal
    // (1074 fraction digits) fit their text.
    const std::string largest = Method(1.7976931348623157e308, "toString", {R(2)});
    EXPECT_EQ(largest, std::string(53, '1') + std::string(971, '0'));
    const std::string smallest = Method(-5e-324, "toString", {R(2)});
    EXPECT_EQ(smallest, "-0." + std::string(1073, '0') + "1");
    // A fraction that never ends in radix 3 stops at the digit limit.
    const std::string third = Method(0.1, "toString", {R(3)});
    EXPECT_EQ(third.substr(0, 8), "0.002200");
    EXPECT_LE(third.size(), 1102u);
}

TEST_F(NumberBuiltinsTest, RangeAndClassErrors) {
    struct Case {
        double x;
        const char* method;
        std::vector<ScriptValue> args;
        const char* expected;
    };
    const Case cases[] = {
        {1, "toString", {R(37)}, "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive."},
        {1, "toString", {R(1)}, "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive."},
        {1, "toString", {R(kInf)}, "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive."},
        {1, "toFixed", {R(21)}, "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
        {1, "toFixed", {R(-1)}, "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
        {1,
         "toExponential",
         {R(21)},
         "RangeError: Number.prototype.toExponential fraction digits should be >= 1 and <= 20"},
        {1, "toPrecision", {R(0)}, "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
        {1, "toPrecision", {R(21)}, "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
    };
    for (const Case& c : cases) EXPECT_EQ(Method(c.x, c.method, c.args), c.expected) << c.method;
    EXPECT_EQ(Method(1, "toFixed", {R(0)}), "1");

    // The class test of toString, toLocaleString and valueOf; the other three need
    // a primitive value, which a plain object lacks.
    ZQObjectBase* plain = JS_MakeObject();
    EXPECT_EQ(TextOf(CallOn(plain, JS.NumberPrototype, "toString")),
              "TypeError: Cannot use Number.prototype.toString on an object which is not of type Number.");
    for (const char* name : {"toLocaleString", "valueOf", "toFixed", "toExponential", "toPrecision"}) {
        CallOn(plain, JS.NumberPrototype, name, {R(2)});
        EXPECT_EQ(Thrown(), "TypeError: NoMessage") << name;
    }
    // toFixed reads the primitive value of any object that has one.
    ZQObjectBase* boolean = JS_MakeObject();
    boolean->SetReal("[[PrimitiveValue]]", 1, 0);
    EXPECT_EQ(TextOf(CallOn(boolean, JS.NumberPrototype, "toFixed", {R(1)})), "1.0");
}

TEST_F(NumberBuiltinsTest, ConstructorAndConstants) {
    ZQObjectBase* number = Global("Number");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(Own(Variable.GlobalObject, "Number").flags, 0u);

    // Called: ToNumber of the argument, +0 without one.
    ScriptValue text = String("12");
    ScriptValue r = CallOn(nullptr, Variable.GlobalObject, "Number", {text});
    EXPECT_EQ(r.Kind(), KIND_REAL);
    EXPECT_EQ(r.real, 12);
    ScriptValue_Free(&text);
    r = CallOn(nullptr, Variable.GlobalObject, "Number");
    EXPECT_EQ(Bits(r.real), 0u);
    r = CallOn(nullptr, Variable.GlobalObject, "Number", {ObjectValue(Wrap(7))});
    EXPECT_EQ(r.real, 7);

    // Constructed: a Number object on Number.prototype; new Number() holds +0.
    const ScriptValue construct = Own(number, "[[Construct]]");
    ASSERT_EQ(construct.Kind(), KIND_PTR);
    ScriptValue made = ScriptValue::Undefined();
    reinterpret_cast<BuiltinFunction>(construct.ptr)(made, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(made.Kind(), KIND_OBJECT);
    EXPECT_EQ(Bits(Own(made.obj, "[[PrimitiveValue]]").real), 0u);
    EXPECT_EQ(Own(made.obj, "[[Prototype]]").obj, JS.NumberPrototype);
    EXPECT_EQ(jstest::Text(Own(made.obj, "[[Class]]")), "Number");
    EXPECT_EQ(Call(made.obj, "valueOf").real, 0);

    struct Constant {
        const char* name;
        uint64_t bits;
    };
    for (const Constant& c :
         {Constant{"MAX_VALUE", 0x7FEFFFFFFFFFFFFFull}, Constant{"MIN_VALUE", 1},
          Constant{"NaN", 0x7FFFFFFFFFFFFFFFull}, Constant{"NEGATIVE_INFINITY", 0xFFF0000000000000ull},
          Constant{"POSITIVE_INFINITY", 0x7FF0000000000000ull}}) {
        const ScriptValue v = Own(number, c.name);
        EXPECT_EQ(Bits(v.real), c.bits) << c.name;
        EXPECT_EQ(v.flags, 0u) << c.name;
    }
    // Number's prototype is Object.prototype, so call and apply are not found;
    // slot 0 is Number.prototype, whose constructor is Number.
    EXPECT_EQ(Own(number, "[[Prototype]]").obj, JS.ObjectPrototype);
    ScriptValue call = ScriptValue::Unset();
    JS_Object_Get(number, &call, "call");
    EXPECT_EQ(call.Kind(), KIND_UNSET);
    ASSERT_GE(number->slotCount, 1);
    EXPECT_EQ(number->slots[0].obj, JS.NumberPrototype);
    EXPECT_EQ(number->slots[0].flags, 6u);
    EXPECT_EQ(Own(JS.NumberPrototype, "constructor").obj, number);

    // Number.prototype: class Number, primitive +0, the six methods (attributes 6)
    // with their lengths.
    EXPECT_EQ(jstest::Text(Own(JS.NumberPrototype, "[[Class]]")), "Number");
    EXPECT_EQ(Bits(Own(JS.NumberPrototype, "[[PrimitiveValue]]").real), 0u);
    EXPECT_EQ(TextOf(Call(JS.NumberPrototype, "toString")), "0");
    const std::pair<const char*, double> methods[] = {{"toString", 0}, {"toLocaleString", 0}, {"valueOf", 0},
                                                      {"toFixed", 1},  {"toExponential", 1},  {"toPrecision", 1}};
    for (const auto& [name, length] : methods) {
        const ScriptValue m = Own(JS.NumberPrototype, name);
        ASSERT_EQ(m.Kind(), KIND_OBJECT) << name;
        EXPECT_EQ(m.flags, 6u) << name;
        EXPECT_EQ(Own(m.obj, "length").real, length) << name;
    }
}

TEST_F(NumberBuiltinsTest, AValueOfThatThrowsStopsTheCall) {
    // An argument whose valueOf throws: the exception passes on, nothing is made.
    ZQObjectBase* thrower = JS_MakeObject();
    jstest::Method(thrower, "valueOf", [](ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
        JS_ThrowRangeError("from valueOf");
    });
    ScriptValue r = Call(Wrap(1), "toFixed", {ObjectValue(thrower)});
    EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
    EXPECT_EQ(Thrown(), "RangeError: from valueOf");
    r = CallOn(nullptr, Variable.GlobalObject, "Number", {ObjectValue(thrower)});
    EXPECT_EQ(Thrown(), "RangeError: from valueOf");
}

}  // namespace
