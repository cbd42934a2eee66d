/*
 * Exercises script Array objects through their element store, reads and writes by index and by
 * name, a few prototype routines called directly as C++ functions, and the quick sort under
 * several comparators. The fixture sets up only a bare object prototype and the
 * primitive-conversion hook, not the full set of built-ins. Arrays are built empty and filled by
 * index writes; after that the raw slots and the "length" property are read separately, so that
 * the two can be checked against each other. A thrown value stays pending in VMRun, so a test that
 * provokes one clears it before its next step.
 */
#include "script/js_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/registry/builtin_table.h"
#include "core/registry/variable_access.h"
#include "core/value/js_to_number.h"
#include "core/value/object_base.h"
#include "core/vm/vm.h"
#include "js_test_values.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_error.h"
#include "script/js_object.h"

namespace {

using jstest::kNaN;
using jstest::ObjectValue;
using jstest::Text;

// A value's short form: numbers as integers, "u" undefined, "-" unset, texts as they are.
std::string Short(const ScriptValue& v) {
    // Fractions are cut off, so 2.5 would print as 2. NaN and reals outside the long long range
    // have no defined conversion and must not be passed here.
    switch (v.Kind()) {
        case KIND_REAL:
            return std::to_string(static_cast<long long>(v.real));
        case KIND_UNDEFINED:
            return "u";
        case KIND_UNSET:
            return "-";
        case KIND_STRING:
            return Text(v);
        default:
            return "?";
    }
}

// Counts calls of both comparators below, so a test that needs an exact count has to zero it right
// before the sort.
int g_compares = 0;
// Leaves the result untouched and only throws, so the sort has to notice the pending exception and
// cannot rely on the returned value.
void ThrowingComparator(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ++g_compares;
    const ScriptValue thrown = ScriptValue::Real(99);
    ScriptException_Throw(&thrown);
}
// A positive answer means the second argument goes first: for 3 and 8 the result is 8 - 3 = 5,
// which puts 8 ahead of 3. With fewer than two arguments it answers 0, a tie.
void DescendingComparator(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ++g_compares;
    ScriptValue_SetReal(&result, argc >= 2 ? args[1].real - args[0].real : 0);
}

class ScriptArrayTest : public testing::Test {
protected:
    void SetUp() override {
        JS_SetToPrimitiveHook(&JS_ToPrimitiveNumberHook);
        JS.ObjectPrototype = JS_MakeObject();
        // The root object gets a null prototype, so a lookup that climbs the chain has an end.
        JS.ObjectPrototype->SetNull("[[Prototype]]", 0);
        g_compares = 0;
    }
    // The pending exception, the prototype and the hook are all global to the process and would
    // otherwise carry over into the next test.
    void TearDown() override {
        ScriptException_Clear();
        JS.ObjectPrototype = nullptr;
        JS_SetToPrimitiveHook(nullptr);
    }
    // A new Array of the given reals.
    static ScriptValue Make(const std::vector<double>& elements) {
        ScriptValue array = ScriptValue::Undefined();
        // Created empty and then filled by index, because a lone number given to the script Array
        // constructor means a length and not an element.
        JS_NewArrayObject(array, nullptr, nullptr, 0, nullptr);
        for (size_t i = 0; i < elements.size(); ++i) {
            const ScriptValue value = ScriptValue::Real(elements[i]);
            EXPECT_TRUE(JS_ArrayPutIndex(JS_ArrayStore(array.obj), static_cast<int64_t>(i), &value));
        }
        return array;
    }
    // Walks the raw slots up to slotCount without any property lookup, so positions filled in by
    // growth show up as "u".
    static std::string Elements(const ScriptValue& array) {
        ZQObjectBase* store = JS_ArrayStore(array.obj);
        std::string text;
        for (int32_t i = 0; i < store->slotCount; ++i) text += (i > 0 ? "," : "") + Short(store->slots[i]);
        return text;
    }
    // Goes through the property path by name, which makes it an independent check on the slot
    // count that Elements uses.
    static double Length(const ScriptValue& array) {
        ScriptValue out = ScriptValue::Undefined();
        EXPECT_EQ(JS_Object_GetValue(array.obj, &out, "length"), 0);
        return out.real;
    }
    // "(none)" means the read reported no element at all, which differs from "u", an undefined
    // value that was delivered.
    static std::string Read(const ScriptValue& array, const ScriptValue& index) {
        ScriptValue out = ScriptValue::Unset();
        if (JS_ArrayGetElement(&array, &index, &out) == 0) return "(none)";
        std::string text = Short(out);
        ScriptValue_Free(&out);
        return text;
    }
    // Hands back only the real field, so it suits routines that answer with a number or a boolean.
    // The arguments are taken by value because the routine wants a pointer to mutable values.
    static double Call(BuiltinFunction routine, const ScriptValue& self, std::vector<ScriptValue> args) {
        ScriptValue result = ScriptValue::Undefined();
        routine(result, Variable_InstanceOf(self.obj), nullptr, static_cast<int32_t>(args.size()), args.data());
        return result.real;
    }
};

TEST_F(ScriptArrayTest, IndexWritesGrowTheStore) {
    ScriptValue a = Make({1, 2, 3});
    const ScriptValue five = ScriptValue::Real(5), value = ScriptValue::Real(50);
    EXPECT_EQ(JS_ArrayPutElement(&a, &five, &value), 1);
    // Writing index 5 into three elements fills slots 3 and 4 with undefined, and the length
    // becomes 5 + 1 = 6.
    EXPECT_EQ(Elements(a), "1,2,3,u,u,50");
    EXPECT_EQ(Length(a), 6);
    EXPECT_EQ(JS_ArrayStore(a.obj)->slots[5].flags, PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE);
    // Through a property write by name.
    JS_Object_Put(a.obj, &value, "7", false);
    EXPECT_EQ(Elements(a), "1,2,3,u,u,50,u,50");
    // A negative index is refused through the return value.
    EXPECT_FALSE(JS_ArrayPutIndex(JS_ArrayStore(a.obj), -1, &value));
}

TEST_F(ScriptArrayTest, ReadsByIndexAndByName) {
    ScriptValue a = Make({10, 11, 12});
    EXPECT_EQ(Read(a, ScriptValue::Real(1)), "11");
    // On an Array, a fractional, negative or too large index is still answered, with undefined
    // rather than "(none)".
    EXPECT_EQ(Read(a, ScriptValue::Real(2.5)), "u");
    EXPECT_EQ(Read(a, ScriptValue::Real(-1)), "u");
    EXPECT_EQ(Read(a, ScriptValue::Real(3)), "u");
    ScriptValue out = ScriptValue::Unset();
    // The leading zero is accepted: "01" reaches slot 1.
    JS_Object_Get(a.obj, &out, "01");
    EXPECT_EQ(Short(out), "11");
    JS_Object_Get(a.obj, &out, "5");
    // A miss by name leaves unset, unlike the undefined that a miss by index gives. The variable
    // held 11 before, so the lookup must also overwrite it.
    EXPECT_EQ(out.Kind(), KIND_UNSET);
    // A non-Array keeps an index write as a property keyed by the index value.
    ScriptValue plain = ObjectValue(JS_MakeObject());
    const ScriptValue index = ScriptValue::Real(4), value = ScriptValue::Real(40);
    EXPECT_EQ(JS_ArrayPutElement(&plain, &index, &value), 0);
    EXPECT_EQ(Read(plain, index), "40");
    EXPECT_EQ(Read(plain, ScriptValue::Real(5)), "(none)");
    // The entry cannot be found under the text "4", so only a read with the index value reaches
    // it.
    EXPECT_EQ(plain.obj->properties.FindByName("4"), nullptr);
    const ScriptValue notObject = ScriptValue::Real(1);
    EXPECT_EQ(JS_ArrayGetElement(&notObject, &index, &out), 0);
    EXPECT_EQ(JS_ArrayPutElement(&notObject, &index, &value), 0);
}

TEST_F(ScriptArrayTest, LengthCutsAndExtends) {
    ScriptValue a = Make({0, 1, 2, 3, 4});
    ScriptValue two = ScriptValue::Real(2), eight = ScriptValue::Real(8);
    JS_Object_Put(a.obj, &two, "length", false);
    EXPECT_EQ(Length(a), 2);
    EXPECT_EQ(Elements(a), "0,1");
    JS_Object_Put(a.obj, &eight, "length", false);
    EXPECT_EQ(Length(a), 8);
    // Growing again after the cut brings back none of the old 2, 3, 4; the new positions are
    // undefined.
    EXPECT_EQ(Elements(a), "0,1,u,u,u,u,u,u");
    ScriptValue zero = ScriptValue::Real(0);
    JS_Object_Put(a.obj, &zero, "length", false);
    EXPECT_EQ(Length(a), 0);
}

TEST_F(ScriptArrayTest, WritesPastTheLimitThrowAndChangeNothing) {
    ScriptValue a = Make({1, 2});
    const ScriptValue value = ScriptValue::Real(1);
    // The limit itself is the first index refused. 4e9 does not fit in int32_t and 1e19 does not
    // fit in int64_t, so the bound has to hold before the double is narrowed.
    for (double index : {4e9, static_cast<double>(JS_ARRAY_MAX_ELEMENTS), 1e19}) {
        const ScriptValue i = ScriptValue::Real(index);
        JS_ArrayPutElement(&a, &i, &value);
        ASSERT_TRUE(VMRun.ScriptException.pending) << index;
        ScriptException_Clear();
        EXPECT_EQ(Elements(a), "1,2");
        // An unchanged capacity shows that the index was rejected before the store grew.
        EXPECT_EQ(JS_ArrayStore(a.obj)->slotCapacity, 2);
    }
    ScriptValue huge = ScriptValue::Real(4e9);
    JS_Object_Put(a.obj, &huge, "length", false);
    EXPECT_TRUE(VMRun.ScriptException.pending);
    ScriptException_Clear();
    EXPECT_EQ(Length(a), 2);
    // The last index below the limit is still a valid write... of 2^26 elements: skip
    // its memory, but one below a growth step works.
    const ScriptValue i = ScriptValue::Real(1000);
    EXPECT_EQ(JS_ArrayPutElement(&a, &i, &value), 1);
    EXPECT_EQ(Length(a), 1001);
}

TEST_F(ScriptArrayTest, IndexOfAndLastIndexOf) {
    ScriptValue a = Make({1, 2, 3, 2, kNaN});
    // The search uses strict equality, so NaN is not found although it is stored at index 4.
    EXPECT_EQ(Call(&JS_Array_Prototype_indexOf, a, {ScriptValue::Real(kNaN)}), -1);
    EXPECT_EQ(Call(&JS_Array_Prototype_indexOf, a, {ScriptValue::Real(2)}), 1);
    EXPECT_EQ(Call(&JS_Array_Prototype_indexOf, a, {ScriptValue::Real(2), ScriptValue::Real(2)}), 3);
    // A negative start counts from the end: 5 - 1 = 4, where only the NaN is left to look at.
    EXPECT_EQ(Call(&JS_Array_Prototype_indexOf, a, {ScriptValue::Real(2), ScriptValue::Real(-1)}), -1);
    EXPECT_EQ(Call(&JS_Array_Prototype_indexOf, a, {}), -1);
    ScriptValue b = Make({1, 2, 3});
    EXPECT_EQ(Call(&JS_Array_Prototype_indexOf, b, {ScriptValue::Real(2), ScriptValue::Real(2)}), -1);
    EXPECT_EQ(Call(&JS_Array_Prototype_lastIndexOf, a, {ScriptValue::Real(2)}), 3);
    // Searches backwards from index 2: slot 2 holds 3, then slot 1 matches. A start past the end,
    // as in the next check, begins at the last element.
    EXPECT_EQ(Call(&JS_Array_Prototype_lastIndexOf, a, {ScriptValue::Real(2), ScriptValue::Real(2)}), 1);
    EXPECT_EQ(Call(&JS_Array_Prototype_lastIndexOf, a, {ScriptValue::Real(2), ScriptValue::Real(100)}), 3);
    EXPECT_EQ(Call(&JS_Array_Prototype_lastIndexOf, a, {ScriptValue::Real(1), ScriptValue::Real(-1)}), -1);
    ScriptValue empty = Make({});
    EXPECT_EQ(Call(&JS_Array_Prototype_lastIndexOf, empty, {ScriptValue::Undefined()}), -1);
}

TEST_F(ScriptArrayTest, UnshiftAndIsArray) {
    ScriptValue a = Make({1, 2});
    EXPECT_EQ(Call(&JS_Array_Prototype_unshift, a, {ScriptValue::Real(0)}), 3);
    EXPECT_EQ(Elements(a), "0,1,2");
    EXPECT_EQ(Call(&JS_Array_Prototype_unshift, a, {}), 3);
    // Several arguments go in as a block in their given order, so -2 stays ahead of -1. The result
    // is the new length, 3 + 2 = 5.
    EXPECT_EQ(Call(&JS_Array_Prototype_unshift, a, {ScriptValue::Real(-2), ScriptValue::Real(-1)}), 5);
    EXPECT_EQ(Elements(a), "-2,-1,0,1,2");
    EXPECT_EQ(Call(&JS_Array_isArray, a, {a}), 1.0);
    EXPECT_EQ(Call(&JS_Array_isArray, a, {ObjectValue(JS_MakeObject())}), 0.0);
    EXPECT_EQ(Call(&JS_Array_isArray, a, {}), 0.0);
}

TEST_F(ScriptArrayTest, DefaultSortComparesTextsAndPutsUndefinedLast) {
    std::vector<ScriptValue> v = {ScriptValue::Real(9), ScriptValue::Undefined(), ScriptValue::Real(10),
                                  ScriptValue::Real(1), ScriptValue::Undefined(), ScriptValue::Real(100)};
    // Both bounds are inclusive, hence size - 1. Compared as texts, "10" and "100" come before
    // "9".
    ASSERT_EQ(JS_QuickSort(v.data(), 0, static_cast<int32_t>(v.size()) - 1, nullptr, &JS_SortCompareDefault), 0);
    std::string text;
    for (const ScriptValue& e : v) text += Short(e) + " ";
    EXPECT_EQ(text, "1 10 100 9 u u ");
}

TEST_F(ScriptArrayTest, UserComparatorsAndAborts) {
    std::vector<ScriptValue> v;
    // 37 and 50 share no factor, so this yields each of 0 to 49 exactly once in a scattered order,
    // and position i must end up holding 49 - i.
    for (int i = 0; i < 50; ++i) v.push_back(ScriptValue::Real((i * 37) % 50));
    ScriptValue descending = ObjectValue(JS_MakeCppFunction(&DescendingComparator, 2, false));
    ASSERT_EQ(JS_QuickSort(v.data(), 0, 49, &descending, &JS_SortCompareUser), 0);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(v[static_cast<size_t>(i)].real, 49 - i);
    // A throwing comparator stops at its first call with the exception pending.
    g_compares = 0;
    ScriptValue throwing = ObjectValue(JS_MakeCppFunction(&ThrowingComparator, 2, false));
    EXPECT_EQ(JS_QuickSort(v.data(), 0, 49, &throwing, &JS_SortCompareUser), JS_SORT_EXCEPTION);
    EXPECT_EQ(g_compares, 1);
    EXPECT_TRUE(VMRun.ScriptException.pending);
    ScriptException_Clear();
    ScriptValue notFunction = ScriptValue::Real(1);
    // A comparator that cannot be called has its own code, distinct from the one for an exception.
    EXPECT_EQ(JS_QuickSort(v.data(), 0, 49, &notFunction, &JS_SortCompareUser), JS_SORT_FAILED);
}

// Answers from a generator kept in the context and ignores the values, so its order contradicts
// itself yet repeats for the same seed. The higher bits are used because the low bits of such a
// generator repeat quickly. Seed 1 gives 16838 after the shift, remainder 2, so the first answer
// is 1.
int Inconsistent(void* context, const ScriptValue*, const ScriptValue*) {
    auto* state = static_cast<uint32_t*>(context);
    *state = *state * 1103515245u + 12345u;
    return (*state >> 16) % 3 == 0 ? -1 : 1;
}
int Smaller(void*, const ScriptValue* a, const ScriptValue* b) { return a->real < b->real ? -1 : (a->real > b->real); }

TEST_F(ScriptArrayTest, AMillionElementsSortWithoutDeepRecursion) {
    std::vector<ScriptValue> v(1000000);
    // Even positions hold their index and odd ones the size minus it, so low and high values
    // alternate: 0, 999999, 2, 999997 and so on.
    for (size_t i = 0; i < v.size(); ++i) v[i] = ScriptValue::Real(static_cast<double>(i % 2 == 0 ? i : v.size() - i));
    uint32_t state = 1;
    // No order can be expected from such answers; the check is that the sort ends and reports
    // success.
    EXPECT_EQ(JS_QuickSort(v.data(), 0, static_cast<int32_t>(v.size()) - 1, &state, &Inconsistent), 0);
    // Already sorted and all-equal inputs (the pivot's worst cases for this scheme).
    for (size_t i = 0; i < v.size(); ++i) v[i] = ScriptValue::Real(static_cast<double>(i));
    EXPECT_EQ(JS_QuickSort(v.data(), 0, static_cast<int32_t>(v.size()) - 1, nullptr, &Smaller), 0);
    for (size_t i = 1; i < v.size(); ++i) ASSERT_LE(v[i - 1].real, v[i].real);
    // Kept small on purpose: with quadratic cost, a million elements would take 50 * 50 = 2500
    // times as long.
    std::vector<ScriptValue> same(20000, ScriptValue::Real(1));  // quadratic in this scheme
    EXPECT_EQ(JS_QuickSort(same.data(), 0, static_cast<int32_t>(same.size()) - 1, nullptr, &Smaller), 0);
}

TEST_F(ScriptArrayTest, ToStringCallsJoinOrFallsBack) {
    ScriptValue a = Make({1});
    ScriptValue result = ScriptValue::Undefined();
    JS_Array_Prototype_toString(result, Variable_InstanceOf(a.obj), nullptr, 0, nullptr);
    // The fixture installs no Array built-ins, so there is no join to call and the class text is
    // the answer.
    EXPECT_EQ(Text(result), "[object Array]");
    ScriptValue_Free(&result);
}

TEST_F(ScriptArrayTest, ArgumentsElementsLiveInTheStore) {
    ScriptValue args[2] = {ScriptValue::Real(1), ScriptValue::Real(2)};
    ScriptValue arguments = ScriptValue::Undefined();
    JS_CreateArgumentsObject(&arguments, nullptr, 2, args, true);
    ScriptValue out = ScriptValue::Unset();
    JS_Object_Get(arguments.obj, &out, "1");
    EXPECT_EQ(out.real, 2);
    const ScriptValue seven = ScriptValue::Real(7);
    JS_Object_Put(arguments.obj, &seven, "1", false);
    EXPECT_EQ(JS_ArrayStore(arguments.obj)->slots[1].real, 7);
    EXPECT_EQ(JS_ArrayStore(arguments.obj)->slots[1].flags, PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE);
    // The write went into slot 1 and left no named property behind that could shadow it.
    EXPECT_EQ(arguments.obj->properties.FindByName("1"), nullptr);
    // Past the store: an ordinary property.
    JS_Object_Put(arguments.obj, &seven, "5", false);
    // Unlike an Array, the arguments store does not grow for an index past its two elements.
    EXPECT_NE(arguments.obj->properties.FindByName("5"), nullptr);
}

}  // namespace
