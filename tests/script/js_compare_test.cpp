/*
 * Checks strict equality, loose equality and less-than on script values, covering both the answers
 * and the failures when an object operand cannot become a primitive. Test objects carry conversion
 * routines that return a number, return the object itself or throw, and a shared log records the
 * order in which operands were converted. A failed comparison gives a non-zero code and leaves the
 * thrown value pending. TakeThrownText reads and clears it, so it belongs between a failing
 * comparison and the next one.
 */
#include "script/js_compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "core/registry/builtin_table.h"
#include "core/registry/variable_access.h"
#include "core/value/js_to_number.h"
#include "core/value/object_base.h"
#include "core/vm/vm.h"
#include "js_test_values.h"
#include "script/js_convert.h"
#include "script/js_object.h"

namespace {

using jstest::kInf;
using jstest::kNaN;
using jstest::Method;
using jstest::ObjectValue;
using jstest::Throws;

// A string value released at the end of the scope.
struct ScopedString {
    ScriptValue v = ScriptValue::Undefined();
    explicit ScopedString(const char* text) { ScriptValue_SetString(&v, text); }
    ~ScopedString() { ScriptValue_Free(&v); }
    // Two copies would both release the same string in their destructors, so copying is ruled out.
    ScopedString(const ScopedString&) = delete;
    ScopedString& operator=(const ScopedString&) = delete;
};

// Both logging routines append to this, so it has to be cleared between two comparisons in one
// test.
std::string g_compareCalls;

// Logs which operand was converted and yields 1; its partner yields 2, so left < right holds
// whatever the conversion order.
void LeftValueOf(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    g_compareCalls += "left ";
    ScriptValue_SetReal(&result, 1);
}
void RightValueOf(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    g_compareCalls += "right ";
    ScriptValue_SetReal(&result, 2);
}
void ThreeValueOf(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_SetReal(&result, 3);
}
// Returns the object itself, which is not a primitive. The old result is released first because
// the plain assignment below would otherwise drop whatever it held.
void GivesObject(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_Free(&result);
    result = ObjectValue(Variable_ObjectOf(self));
}
// An object whose valueOf and toString are `routine`.
ZQObjectBase* Convertible(BuiltinFunction routine) {
    // Both methods share one routine, so the outcome does not depend on which of them the
    // conversion tries first.
    ZQObjectBase* object = JS_MakeObject();
    Method(object, "valueOf", routine);
    Method(object, "toString", routine);
    return object;
}

std::string TakeThrownText() {
    if (!VMRun.ScriptException.pending) return "(none)";
    ScriptValue thrown;
    // The VM keeps the thrown value as raw storage, so its bytes are copied out. This copy owns
    // nothing and is not freed here.
    std::memcpy(&thrown, VMRun.ScriptException.thrown, sizeof thrown);
    const char* text = ScriptValue_GetString(&thrown);
    // The text goes into a std::string before the exception is cleared, since the pointer belongs
    // to the thrown value. A real is printed by std::to_string, so 13 becomes "13.000000" and
    // tests must build their expectation the same way.
    std::string result = text != nullptr ? text : (thrown.Kind() == KIND_REAL ? std::to_string(thrown.real) : "?");
    ScriptException_Clear();
    return result;
}

class ScriptCompareTest : public testing::Test {
protected:
    void SetUp() override {
        JS_SetToPrimitiveHook(&JS_ToPrimitiveNumberHook);
        g_compareCalls.clear();
    }
    void TearDown() override {
        JS_SetToPrimitiveHook(nullptr);
        ScriptException_Clear();
    }
    // x == y as 0/1, or -1 with the answer code in `answer`.
    static int Loose(const ScriptValue& x, const ScriptValue& y, int* answer = nullptr) {
        // Starts at -1, so a comparison that reports success without writing an answer cannot pass
        // for 0 or 1.
        ScriptValue out = ScriptValue::Real(-1);
        const int a = JS_LooseEquals(&out, &x, &y);
        if (answer != nullptr) *answer = a;
        return a == 0 ? static_cast<int>(out.real) : -1;
    }
    // x < y as 0/1, 3 for undefined, or -1 on a failure.
    static int Less(const ScriptValue& x, const ScriptValue& y, bool leftFirst = true) {
        ScriptValue out = ScriptValue::Undefined();
        // The failure codes are folded into -1; a test that must tell 1 from 2 calls JS_LessThan
        // directly.
        if (JS_LessThan(&out, &x, &y, leftFirst) != 0) return -1;
        return out.Kind() == KIND_UNDEFINED ? 3 : static_cast<int>(out.real);
    }
};

TEST_F(ScriptCompareTest, StrictEquality) {
    const ScriptValue nan = ScriptValue::Real(kNaN);
    EXPECT_FALSE(JS_StrictEquals(&nan, &nan));
    const ScriptValue pz = ScriptValue::Real(0.0), nz = ScriptValue::Real(-0.0);
    EXPECT_TRUE(JS_StrictEquals(&pz, &nz));
    ScopedString a("abc"), b("abc"), c("abd");
    // Two separately made strings are equal by content, whereas the objects below are equal only
    // to themselves.
    EXPECT_TRUE(JS_StrictEquals(&a.v, &b.v));
    EXPECT_FALSE(JS_StrictEquals(&a.v, &c.v));
    const ScriptValue o1 = ObjectValue(JS_MakeObject()), o2 = ObjectValue(JS_MakeObject());
    EXPECT_FALSE(JS_StrictEquals(&o1, &o2));
    EXPECT_TRUE(JS_StrictEquals(&o1, &o1));
    const ScriptValue u = ScriptValue::Undefined(), n = ScriptValue::Null();
    EXPECT_TRUE(JS_StrictEquals(&u, &u));
    EXPECT_FALSE(JS_StrictEquals(&u, &n));
    const ScriptValue one = ScriptValue::Real(1), t = ScriptValue::Bool(true);
    // Strict equality converts nothing, so 1 and true differ here, while the loose comparison in
    // the next test finds them equal.
    EXPECT_FALSE(JS_StrictEquals(&one, &t));
    // The integer kinds are numbers of their value.
    const ScriptValue i32 = ScriptValue::Int32(1), i64 = ScriptValue::Int64(1);
    EXPECT_TRUE(JS_StrictEquals(&i32, &one));
    EXPECT_TRUE(JS_StrictEquals(&i32, &i64));
}

TEST_F(ScriptCompareTest, LooseEquality) {
    ScopedString s1("1"), empty(""), abc("abc");
    const ScriptValue one = ScriptValue::Real(1), zero = ScriptValue::Real(0), t = ScriptValue::Bool(true);
    const ScriptValue u = ScriptValue::Undefined(), n = ScriptValue::Null();
    const ScriptValue three = ScriptValue::Real(3), i3 = ScriptValue::Int32(3);
    const ScriptValue obj3 = ObjectValue(Convertible(&ThreeValueOf));
    // Rows hold pointers, so the strings keep a single owner and the values need only outlive the
    // loop. In the row of true and "1" both sides become the number 1. Null equals undefined but
    // not 0, and an object does not equal null.
    struct Row {
        const ScriptValue* x;
        const ScriptValue* y;
        int equal;
    } rows[] = {
        {&n, &u, 1},        {&u, &n, 1},        {&n, &zero, 0},  {&u, &zero, 0},       {&s1.v, &one, 1},
        {&one, &s1.v, 1},   {&t, &one, 1},      {&one, &t, 1},   {&empty.v, &zero, 1}, {&abc.v, &zero, 0},
        {&obj3, &three, 1}, {&three, &obj3, 1}, {&obj3, &i3, 1}, {&t, &s1.v, 1},       {&obj3, &n, 0},
    };
    // A failed conversion comes back as -1 and so fails a row expecting 0 as well as one expecting
    // 1.
    for (const Row& r : rows) EXPECT_EQ(Loose(*r.x, *r.y), r.equal);
}

TEST_F(ScriptCompareTest, LooseEqualityConversionFailures) {
    const ScriptValue stubborn = ObjectValue(Convertible(&GivesObject));
    const ScriptValue throwing = ObjectValue(Convertible(&Throws));
    const ScriptValue one = ScriptValue::Real(1);
    int answer = 0;
    EXPECT_EQ(Loose(one, stubborn, &answer), -1);
    // Code 1 means the object gave no primitive and the comparison raised its own message. Code 2,
    // further down, means the object's method threw, and that value, 13, is passed on unchanged.
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(TakeThrownText(), "Failed to convert right-hand-side of == to a primitive.");
    EXPECT_EQ(Loose(stubborn, one, &answer), -1);
    EXPECT_EQ(TakeThrownText(), "Failed to convert left-hand-side of == to a primitive.");
    EXPECT_EQ(Loose(one, throwing, &answer), -1);
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(TakeThrownText(), std::to_string(13.0));
    // A bool beside an object that cannot become a primitive: the bool is converted
    // first, then the object fails.
    const ScriptValue t = ScriptValue::Bool(true);
    EXPECT_EQ(Loose(t, stubborn, &answer), -1);
    EXPECT_EQ(TakeThrownText(), "Failed to convert right-hand-side of == to a primitive.");
    // The interpreter's form reports the thrown error as pending.
    EXPECT_EQ(JS_LooseEqualsHook(&one, &stubborn), 2);
    EXPECT_EQ(TakeThrownText(), "Failed to convert right-hand-side of == to a primitive.");
}

TEST_F(ScriptCompareTest, RelationalComparison) {
    ScopedString ab("ab"), abc("abc"), empty(""), a("a"), b("b"), e9("9"), e10("10"), accent("\xC3\xA9"), z("z");
    // When one text is a prefix of the other, the shorter one is less.
    EXPECT_EQ(Less(ab.v, abc.v), 1);
    EXPECT_EQ(Less(abc.v, ab.v), 0);
    EXPECT_EQ(Less(empty.v, a.v), 1);
    EXPECT_EQ(Less(a.v, empty.v), 0);
    EXPECT_EQ(Less(empty.v, empty.v), 0);
    EXPECT_EQ(Less(b.v, a.v), 0);
    EXPECT_EQ(Less(a.v, b.v), 1);
    EXPECT_EQ(Less(e10.v, e9.v), 1);    // texts, not numbers
    EXPECT_EQ(Less(z.v, accent.v), 1);  // U+007A before U+00E9
    const ScriptValue one = ScriptValue::Real(1), five = ScriptValue::Real(5), nan = ScriptValue::Real(kNaN);
    const ScriptValue pinf = ScriptValue::Real(kInf), ninf = ScriptValue::Real(-kInf);
    // NaN on either side makes the result undefined, which Less reports as 3 and not as false.
    EXPECT_EQ(Less(one, nan), 3);
    EXPECT_EQ(Less(nan, one), 3);
    EXPECT_EQ(Less(ninf, five), 1);
    EXPECT_EQ(Less(five, pinf), 1);
    // Equal infinities are not less than each other, and neither are the two zeros below.
    EXPECT_EQ(Less(pinf, pinf), 0);
    EXPECT_EQ(Less(ninf, ninf), 0);
    EXPECT_EQ(Less(pinf, five), 0);
    EXPECT_EQ(Less(five, ninf), 0);
    const ScriptValue pz = ScriptValue::Real(0.0), nz = ScriptValue::Real(-0.0);
    EXPECT_EQ(Less(nz, pz), 0);
    EXPECT_EQ(Less(e9.v, five), 0);  // "9" < 5 as numbers
    const ScriptValue i2 = ScriptValue::Int32(2), i64 = ScriptValue::Int64(3);
    EXPECT_EQ(Less(i2, i64), 1);
    // The hook packs the outcome into one integer: 0 or 1 for an answer, 3 for undefined, and 2
    // for a pending exception as the last test shows.
    EXPECT_EQ(JS_LessThanHook(&one, &nan, true), 3);
    EXPECT_EQ(JS_LessThanHook(&one, &five, true), 1);
}

TEST_F(ScriptCompareTest, ConversionOrderFollowsLeftFirst) {
    const ScriptValue left = ObjectValue(Convertible(&LeftValueOf));
    const ScriptValue right = ObjectValue(Convertible(&RightValueOf));
    EXPECT_EQ(Less(left, right, true), 1);
    EXPECT_EQ(g_compareCalls, "left right ");
    g_compareCalls.clear();
    // The flag changes only the order of the conversions. The operands keep their places, so 1 < 2
    // still holds.
    EXPECT_EQ(Less(left, right, false), 1);
    EXPECT_EQ(g_compareCalls, "right left ");
}

TEST_F(ScriptCompareTest, RelationalConversionFailures) {
    const ScriptValue stubborn = ObjectValue(Convertible(&GivesObject));
    const ScriptValue throwing = ObjectValue(Convertible(&Throws));
    const ScriptValue one = ScriptValue::Real(1);
    EXPECT_EQ(Less(one, stubborn), -1);
    EXPECT_EQ(TakeThrownText(), "Comparison failed to convert left argument to primitive value.");
    EXPECT_EQ(Less(stubborn, one, false), -1);
    EXPECT_EQ(TakeThrownText(), "Comparison failed to convert left argument to primitive value.");
    // An exception thrown by valueOf is passed on; with leftFirst clear the left
    // operand is then never converted.
    const ScriptValue left = ObjectValue(Convertible(&LeftValueOf));
    // Calls the function directly because the helper would hide code 2. The right operand is
    // converted first here and throws, which ends the comparison.
    ScriptValue out = ScriptValue::Undefined();
    EXPECT_EQ(JS_LessThan(&out, &left, &throwing, false), 2);
    EXPECT_EQ(g_compareCalls, "");
    EXPECT_EQ(TakeThrownText(), std::to_string(13.0));
    EXPECT_EQ(JS_LessThanHook(&one, &stubborn, true), 2);
    EXPECT_EQ(TakeThrownText(), "Comparison failed to convert left argument to primitive value.");
}

}  // namespace
