/*
 * Checks the conversions of script values to number, text, integer, boolean, type name and wrapper
 * object, and the choice between valueOf and toString that an object goes through. Test objects
 * carry routines that write to a shared log, so a test can tell which method ran and in what
 * order. The converters answer 0 for success, 1 for a value that cannot be converted and 2 for an
 * exception left pending. String values made by the tests are released by hand, since the fixture
 * frees none.
 */
#include "script/js_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/registry/builtin_table.h"
#include "core/registry/variable_access.h"
#include "core/value/js_to_number.h"
#include "core/value/object_base.h"
#include "core/vm/vm.h"
#include "js_test_values.h"
#include "script/js_object.h"

namespace {

using jstest::kInf;
using jstest::kNaN;
using jstest::Method;
using jstest::ObjectValue;
using jstest::StringValue;
using jstest::Text;
using jstest::Throws;

// Holds one word and a space for each routine call, in call order. It is emptied before every test
// and again for each row of the default-value table.
std::string g_calls;

void ValueOfSeven(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    g_calls += "valueOf ";
    ScriptValue_SetReal(&result, 7);
}
void ToStringText(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    g_calls += "toString ";
    ScriptValue_SetString(&result, "text");
}
// Gives back an object, so the conversion has to go on to the other method. The log entry is
// written first, which makes the fruitless call visible.
void ReturnsSelf(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    g_calls += "self ";
    ScriptValue_Free(&result);
    result = ObjectValue(Variable_ObjectOf(self));
}
class ScriptConvertTest : public testing::Test {
protected:
    void SetUp() override {
        JS_SetToPrimitiveHook(&JS_ToPrimitiveNumberHook);
        g_calls.clear();
    }
    void TearDown() override {
        JS_SetToPrimitiveHook(nullptr);
        ScriptException_Clear();
    }
    // An object with valueOf and toString of the given routines (null: none).
    static ZQObjectBase* Convertible(const char* className, BuiltinFunction valueOf, BuiltinFunction toString) {
        ZQObjectBase* object = JS_MakeObject();
        // The class text matters: the default-value test shows that "Date" changes which method is
        // asked first.
        object->SetString("[[Class]]", className, 0);
        if (valueOf != nullptr) Method(object, "valueOf", valueOf);
        if (toString != nullptr) Method(object, "toString", toString);
        return object;
    }
    // Demands success, so it is not for values whose conversion fails; those tests call
    // JS_ToNumber themselves.
    static double Number(const ScriptValue& v) {
        ScriptValue out = ScriptValue::Undefined();
        EXPECT_EQ(JS_ToNumber(&out, &v), 0);
        return out.real;
    }
    static std::string String(const ScriptValue& v) {
        ScriptValue out = ScriptValue::Unset();
        EXPECT_EQ(JS_ToString(&out, &v), 0);
        // The text is copied before the value is freed, so the returned string does not depend on
        // it.
        std::string text = Text(out);
        ScriptValue_Free(&out);
        return text;
    }
};

TEST_F(ScriptConvertTest, ToNumberOfEveryKind) {
    EXPECT_EQ(Number(ScriptValue::Null()), 0.0);
    EXPECT_TRUE(std::isnan(Number(ScriptValue::Undefined())));
    EXPECT_EQ(Number(ScriptValue::Bool(true)), 1.0);
    EXPECT_EQ(Number(ScriptValue::Int32(-3)), -3.0);
    // 2^40 is too large for 32 bits but exact in a double, so a conversion that narrowed on the
    // way would show.
    EXPECT_EQ(Number(ScriptValue::Int64(1ll << 40)), 1099511627776.0);
    EXPECT_EQ(Number(ObjectValue(Convertible("Object", ValueOfSeven, ToStringText))), 7.0);
    // The number from valueOf settles the matter, so toString must not appear in the log.
    EXPECT_EQ(g_calls, "valueOf ");

    // The whole text has to parse after trimming: "12x" and "1e" give NaN, not 12 or 1.
    // Hexadecimal takes no sign, and the empty and the blank text are 0. The byte escapes stand in
    // separate literals because a hex escape swallows following hex digits: "\x80" joined to "5"
    // would be read as one escape, \x805.
    const struct {
        const char* text;
        double value;
    } texts[] = {
        {"", 0},
        {" \t ", 0},
        {" 12 ", 12},
        {"12x", kNaN},
        {"0x1A", 26},
        {"0X1a", 26},
        {"0xFFFFFFFFFF", 1099511627775.0},
        {"0x", kNaN},
        {"0xg", kNaN},
        {"Infinity", kInf},
        {"+Infinity", kInf},
        {"-Infinity", -kInf},
        {"Inf", kNaN},
        {"-12.5e1", -125},
        {".5", 0.5},
        {"abc", kNaN},
        {"\xE3\x80\x80"
         "5\xEF\xBB\xBF",
         5},
        {"\xC2\x85"
         "5",
         kNaN},
        {"1e", kNaN},
        {"-0x10", kNaN},
    };
    for (const auto& t : texts) {
        ScriptValue text = StringValue(t.text);
        const double got = Number(text);
        ScriptValue_Free(&text);
        // NaN is unequal to itself, so an equality check could never pass for these rows.
        if (std::isnan(t.value)) {
            EXPECT_TRUE(std::isnan(got)) << t.text;
        } else {
            EXPECT_EQ(got, t.value) << t.text;
        }
    }
}

TEST_F(ScriptConvertTest, WhiteSpaceCodePoints) {
    for (uint32_t c : {0x20u, 0x09u, 0x0Bu, 0xA0u, 0x2028u, 0x3000u, 0xFEFFu}) EXPECT_TRUE(JS_IsWhiteSpace(c)) << c;
    // U+0085 counts as a line break in Unicode, yet script white space does not include it.
    for (uint32_t c : {0x85u, 0x41u, 0x9Fu, 0x4E00u}) EXPECT_FALSE(JS_IsWhiteSpace(c)) << c;
}

TEST_F(ScriptConvertTest, ToStringOfEveryKind) {
    // Minus zero loses its sign as text, and 1e21 is where numbers switch to exponent form.
    const struct {
        ScriptValue value;
        const char* text;
    } cases[] = {
        {ScriptValue::Real(-0.0), "0"},
        {ScriptValue::Real(kInf), "Infinity"},
        {ScriptValue::Real(-kInf), "-Infinity"},
        {ScriptValue::Real(kNaN), "NaN"},
        {ScriptValue::Int32(5), "5"},
        {ScriptValue::Int64(-12), "-12"},
        {ScriptValue::Real(0.1), "0.1"},
        {ScriptValue::Real(1e21), "1e+21"},
        {ScriptValue::Bool(true), "true"},
        {ScriptValue::Bool(false), "false"},
        {ScriptValue::Undefined(), "undefined"},
        {ScriptValue::Null(), "null"},
        {ScriptValue::Pointer(nullptr), "[[unknown]]"},
    };
    for (const auto& c : cases) EXPECT_EQ(String(c.value), c.text) << c.text;
    // toString giving an object falls back to valueOf.
    EXPECT_EQ(String(ObjectValue(Convertible("Object", ValueOfSeven, ReturnsSelf))), "7");
    EXPECT_EQ(g_calls, "self valueOf ");
}

TEST_F(ScriptConvertTest, DefaultValueOrderFollowsTheHintAndTheDateClass) {
    // Without a hint the class decides: a Date starts with toString, other objects with valueOf. A
    // number or string hint overrides the class, as the Date row with KIND_REAL shows.
    const struct {
        const char* className;
        uint32_t hint;
        const char* calls;
        const char* result;
    } cases[] = {
        {"Date", KIND_UNDEFINED, "toString ", "text"},
        {"Object", KIND_UNDEFINED, "valueOf ", "7"},
        {"Date", KIND_REAL, "valueOf ", "7"},
        {"Object", KIND_STRING, "toString ", "text"},
    };
    for (const auto& c : cases) {
        g_calls.clear();
        ScriptValue out = ScriptValue::Unset();
        ASSERT_EQ(JS_Object_DefaultValue(Convertible(c.className, ValueOfSeven, ToStringText), &out, c.hint), 0);
        EXPECT_EQ(g_calls, c.calls) << c.className << " " << c.hint;
        EXPECT_EQ(String(out), c.result);
        ScriptValue_Free(&out);
    }
    // Neither method gives a primitive: 1, no exception; a throwing method: 2.
    ScriptValue out = ScriptValue::Unset();
    // The object has only a valueOf, and that returns the object itself, so no primitive is found.
    // The caller gets 1 and must raise any error on its own.
    EXPECT_EQ(JS_Object_DefaultValue(Convertible("Object", ReturnsSelf, nullptr), &out, KIND_UNDEFINED), 1);
    EXPECT_FALSE(VMRun.ScriptException.pending);
    const ScriptValue throwing = ObjectValue(Convertible("Object", Throws, ToStringText));
    EXPECT_EQ(JS_ToNumber(&out, &throwing), 2);
    EXPECT_TRUE(VMRun.ScriptException.pending);
    ScriptException_Clear();
    // The same object converts to text without trouble, because toString answers first and the
    // throwing valueOf is not reached. The exception had to be cleared before this.
    EXPECT_EQ(JS_ToString(&out, &throwing), 0);
    EXPECT_EQ(Text(out), "text");
    ScriptValue_Free(&out);
}

TEST_F(ScriptConvertTest, IntegerConversions) {
    // The fraction is cut towards zero, then the value wraps modulo 2^32: -1.5 becomes -1, which
    // is 4294967295 unsigned. 2147483648 is past the signed range, so 2^32 is taken off and gives
    // -2147483648. The double nearest 1e30 is a multiple of 2^32 and leaves 0. JS_ToInteger only
    // cuts the fraction, so it keeps infinity.
    const struct {
        double x;
        double int32;
        double uint32;
        double integer;
    } cases[] = {
        {2147483648.0, -2147483648.0, 2147483648.0, 2147483648.0},
        {4294967295.0, -1, 4294967295.0, 4294967295.0},
        {-1.5, -1, 4294967295.0, -1},
        {-1, -1, 4294967295.0, -1},
        {-2.7, -2, 4294967294.0, -2},
        {kNaN, 0, 0, 0},
        {kInf, 0, 0, kInf},
        {4294967296.0 + 5, 5, 5, 4294967301.0},
        {1e30, 0, 0, 1e30},
        {-9223372036854775808.0, 0, 0, -9223372036854775808.0},
    };
    for (const auto& c : cases) {
        const ScriptValue v = ScriptValue::Real(c.x);
        ScriptValue out = ScriptValue::Undefined();
        ASSERT_EQ(JS_ToInt32(&out, &v), 0);
        EXPECT_EQ(out.real, c.int32) << c.x;
        ASSERT_EQ(JS_ToUint32(&out, &v), 0);
        EXPECT_EQ(out.real, c.uint32) << c.x;
        EXPECT_EQ(JS_ToInteger(&v), c.integer) << c.x;
    }
    const ScriptValue negativeZero = ScriptValue::Real(-0.0);
    // Minus zero compares equal to zero, so only the sign bit can show that it was kept.
    EXPECT_TRUE(std::signbit(JS_ToInteger(&negativeZero)));
    ScriptValue out = ScriptValue::Undefined();
    // With neither method present there is nothing to ask, and the integer conversion passes on
    // the code 1.
    const ScriptValue unconvertible = ObjectValue(Convertible("Object", nullptr, nullptr));
    EXPECT_EQ(JS_ToInt32(&out, &unconvertible), 1);
}

TEST_F(ScriptConvertTest, TypeOfAndBooleans) {
    ZQObjectBase* function = JS_MakeObject();
    // The presence of this property makes the object a function for typeof, even with a null
    // pointer in it.
    function->SetPointer("[[Call_Script]]", nullptr, 0);
    struct {
        ScriptValue value;
        const char* type;
        bool truth;
    } cases[] = {
        {ScriptValue::Real(0), "number", false},   {ScriptValue::Real(kNaN), "number", false},
        {ScriptValue::Int64(2), "number", true},   {StringValue(""), "string", false},
        {StringValue("0"), "string", true},        {ScriptValue::Undefined(), "undefined", false},
        {ScriptValue::Null(), "object", false},    {ObjectValue(JS_MakeObject()), "object", true},
        {ObjectValue(function), "function", true}, {ScriptValue::Bool(true), "boolean", true},
    };
    // Taken by mutable reference because the string rows own their text and are freed at the end
    // of the loop body.
    for (auto& c : cases) {
        ScriptValue type = ScriptValue::Undefined();
        JS_TypeOf(&type, &c.value);
        EXPECT_EQ(Text(type), c.type);
        EXPECT_EQ(JS_ToBoolean(&c.value), c.truth) << c.type;
        ScriptValue_Free(&type);
        ScriptValue_Free(&c.value);
    }
    ScriptValue type = ScriptValue::Undefined();
    // An unset value reports the same type name as undefined, so a script cannot tell them apart
    // this way.
    const ScriptValue unset = ScriptValue::Unset();
    JS_TypeOf(&type, &unset);
    EXPECT_EQ(Text(type), "undefined");
    const ScriptValue pointer = ScriptValue::Pointer(nullptr);
    JS_TypeOf(&type, &pointer);
    EXPECT_EQ(Text(type), "[[unknown]]");
    ScriptValue_Free(&type);
}

TEST_F(ScriptConvertTest, ToObjectWrapsPrimitives) {
    struct {
        ScriptValue value;
        const char* className;
    } cases[] = {
        {ScriptValue::Real(3), "Number"},
        {ScriptValue::Int64(3), "Number"},
        {StringValue("s"), "String"},
        {ScriptValue::Bool(true), "Boolean"},
    };
    for (auto& c : cases) {
        ScriptValue out = ScriptValue::Undefined();
        EXPECT_EQ(F_JS_ToObject(&out, &c.value), 0) << c.className;
        EXPECT_EQ(out.Kind(), KIND_OBJECT);
        // The kind check above does not stop the test, so this guard keeps a failed conversion
        // from being read as an object.
        if (out.Kind() == KIND_OBJECT) {
            EXPECT_STREQ(JS_GetClass(out.obj), c.className);
        }
        ScriptValue_Free(&c.value);
    }
    ScriptValue out = ScriptValue::Undefined();
    // Undefined and null have no wrapper class, so both functions refuse them with 1.
    for (const ScriptValue& none : {ScriptValue::Undefined(), ScriptValue::Null()}) {
        EXPECT_EQ(F_JS_ToObject(&out, &none), 1);
        EXPECT_EQ(JS_ToObjectBasic(&out, &none), 1);
    }
    // The Boolean wrapper holds its value and a prototype object pointing back.
    ScriptValue zero = StringValue("");
    JS_NewBooleanObject(out, nullptr, nullptr, 1, &zero);
    ScriptValue primitive;
    JS_Object_Get(out.obj, &primitive, "[[PrimitiveValue]]");
    EXPECT_EQ(primitive.real, 0.0);
    ScriptValue own;
    JS_Object_Get(out.obj, &own, "prototype");
    ASSERT_EQ(own.Kind(), KIND_OBJECT);
    // The enumerable flag is absent, so the property stays out of a script's enumeration.
    EXPECT_EQ(own.flags, PROP_CONFIGURABLE | PROP_WRITABLE);
    // The back link leads to the wrapper itself, so the two objects refer to each other.
    EXPECT_EQ(own.obj->properties.FindByName("constructor")->value.obj, out.obj);
    ScriptValue_Free(&zero);
}

TEST(ScriptDigits, RadixDigitsAndExponentBits) {
    // Letters continue after 9 without regard to case: z is 10 + 25 = 35. A digit must be below
    // the radix, so 'a', worth 10, is refused with -1 in radix 10, and '2' is no digit in radix 2.
    EXPECT_EQ(Radix_DigitValue('z', 36), 35);
    EXPECT_EQ(Radix_DigitValue('Z', 36), 35);
    EXPECT_EQ(Radix_DigitValue('a', 10), -1);
    EXPECT_EQ(Radix_DigitValue('F', 16), 15);
    EXPECT_FALSE(Radix_IsDigit('2', 2));
    // The low byte works as a flag: 1 for NaN and both infinities, 0 for finite values, including
    // zero and the smallest subnormal 5e-324.
    for (double x : {kNaN, kInf, -kInf}) EXPECT_EQ(Double_ExponentBits(x) & 0xFF, 1u) << x;
    for (double x : {0.0, 1.0, -1e308, 5e-324}) EXPECT_EQ(Double_ExponentBits(x) & 0xFF, 0u) << x;
}

}  // namespace
