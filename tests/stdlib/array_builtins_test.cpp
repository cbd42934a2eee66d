/*
 * Calls the array builtins by their script names and checks both the answers and what they leave
 * in the array. The arrays are built with ScriptValue_ArraySet, handed over through Share, and
 * inspected afterwards either by another builtin or by the ScriptValue_Array functions. Because
 * the arguments share the array's record, a write made by a builtin shows up in the test's own
 * variable. That variable, not the argument list, is what each test frees at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/value/value_array.h"
#include "support/builtin_call.h"

namespace array_builtins_test {

// An array value holding reals 1 .. n in row 0.
ScriptValue NewArray(int n) {
    // The first ArraySet turns the undefined value into an array, so n = 0 would return undefined
    // and not an empty array.
    ScriptValue array = ScriptValue::Undefined();
    for (int i = 0; i < n; ++i) {
        const ScriptValue v = R(i + 1);
        ScriptValue_ArraySet(&array, &v, i);
    }
    return array;
}

// Arguments that share the caller's record, as the call paths pass them (raw copies).
std::vector<ScriptValue> Share(const ScriptValue& array, std::initializer_list<ScriptValue> rest) {
    // The copy in args[0] takes no reference of its own, so the caller must keep array alive
    // during the call and free it once.
    std::vector<ScriptValue> args{array};
    args.insert(args.end(), rest);
    return args;
}

TEST(ArrayBuiltins, LengthsAndHeight) {
    ScriptValue array = NewArray(3);
    auto args = Share(array, {});
    EXPECT_EQ(Call("array_length_1d", args).Real(), 3.0);
    // A real in place of the array has length 0.
    EXPECT_EQ(Call("array_length_1d", {R(5)}).Real(), 0.0);
    EXPECT_EQ(Call("array_height_2d", args).Real(), 1.0);
    auto two = Share(array, {R(0)});
    EXPECT_EQ(Call("array_height_2d", two).Real(), 0.0);  // exactly one argument
    EXPECT_EQ(Call("array_length_2d", two).Real(), 3.0);
    auto negative = Share(array, {R(-1)});
    EXPECT_EQ(Call("array_length_2d", negative).Real(), 0.0);
    auto beyond = Share(array, {R(1)});
    EXPECT_EQ(Call("array_length_2d", beyond).Real(), 0.0);
    ScriptValue_Free(&array);

    // Only row 2 holds an element: row 0 is empty.
    ScriptValue holder = ScriptValue::Undefined();
    const ScriptValue one = R(1);
    ScriptValue_ArraySet(&holder, &one, 0);
    // Writing column 4 of row 2 makes that row 5 long and the height 3, counting row 1 in between.
    auto set = Share(holder, {R(2), R(4), R(7)});
    Call("array_set_2D", set);
    auto only = Share(holder, {});
    EXPECT_EQ(Call("array_height_2d", only).Real(), 3.0);
    auto row2 = Share(holder, {R(2)});
    EXPECT_EQ(Call("array_length_2d", row2).Real(), 5.0);
    ScriptValue_Free(&holder);

    ScriptValue rowTwoOnly = ScriptValue::Undefined();
    const ScriptValue seven = R(7);
    // A flat index of 2 strides is row 2, column 0, so row 0 keeps length 0 although the array has
    // an element.
    ScriptValue_ArraySet(&rowTwoOnly, &seven, 2 * ARRAY_ROW_STRIDE);
    auto onlyRowTwo = Share(rowTwoOnly, {});
    EXPECT_EQ(Call("array_length_1d", onlyRowTwo).Real(), 0.0);
    ScriptValue_Free(&rowTwoOnly);
}

TEST(ArrayBuiltins, SetPostGrowsAndAnswersThePreviousContent) {
    ScriptValue array = NewArray(3);
    auto args = Share(array, {R(5), S("new")});
    {
        Call post("array_set_post", args);
        EXPECT_EQ(post.Real(), 0.0);
    }
    // Drops the test's own reference to the string. The array must hold another, since "new" is
    // read back from it below.
    ScriptValue_Free(&args[2]);
    EXPECT_EQ(ScriptValue_ArrayRowLength(&array, 0), 6);
    // Writing index 5 into a row of 3 leaves a gap at 3 and 4, which must be filled with real
    // zeros, not undefined.
    for (int i : {3, 4}) {
        ScriptValue e = ScriptValue::Undefined();
        ScriptValue_ArrayGet(&e, &array, i);
        EXPECT_EQ(e.Kind(), KIND_REAL);
        EXPECT_EQ(e.real, 0.0);
    }
    auto again = Share(array, {R(5), R(9)});
    {
        Call post("array_set_post", again);
        // By now the slot holds 9, so the result has to keep the replaced string alive by itself.
        EXPECT_EQ(post.Text(), "new");
    }
    auto read = Share(array, {R(5)});
    EXPECT_EQ(Call("array_get", read).Real(), 9.0);
    ScriptValue_Free(&array);

    Call notArray("array_set_post", {R(1), R(0), R(2)});
    EXPECT_NE(notArray.error.find("trying to index a variable which is not an array"), std::string::npos)
        << notArray.error;
}

// A write must not split the shared record: what is set through b is read through a, and the other
// way round.
TEST(ArrayBuiltins, WritesAreSeenThroughEveryHolderOfTheRecord) {
    ScriptValue a = NewArray(2);
    ScriptValue b = ScriptValue::Undefined();
    ScriptValue_Copy(&b, &a);  // a second variable holding the same record
    auto args = Share(b, {R(0), R(42)});
    Call("array_set", args);
    ScriptValue e = ScriptValue::Undefined();
    ScriptValue_ArrayGet(&e, &a, 0);
    EXPECT_EQ(e.real, 42.0);
    auto pre = Share(a, {R(1), R(43)});
    EXPECT_EQ(Call("array_set_pre", pre).Real(), 43.0);
    ScriptValue_ArrayGet(&e, &b, 1);
    EXPECT_EQ(e.real, 43.0);
    ScriptValue_Free(&a);
    ScriptValue_Free(&b);
}

TEST(ArrayBuiltins, TwoDimensionalIndexing) {
    ScriptValue array = ScriptValue::Undefined();
    const ScriptValue first = R(1);
    ScriptValue_ArraySet(&array, &first, 0);
    auto set = Share(array, {R(1), R(0), R(55)});
    Call("array_set_2D", set);
    auto get = Share(array, {R(0), R(32000)});  // column 32000 reads row + 1, column 0
    EXPECT_EQ(Call("array_get_2D", get).Real(), 55.0);
    // The _pre form answers the value just written, 66; the _post form below answers the one it
    // replaces, also 66, and leaves 77.
    auto pre = Share(array, {R(1), R(1), R(66)});
    EXPECT_EQ(Call("array_set_2D_pre", pre).Real(), 66.0);
    auto post = Share(array, {R(1), R(1), R(77)});
    EXPECT_EQ(Call("array_set_2D_post", post).Real(), 66.0);
    auto read = Share(array, {R(32001)});
    EXPECT_EQ(Call("array_get", read).Real(), 77.0);
    // A row and column whose combined index leaves the int32 range name no element.
    auto huge = Share(array, {R(70000), R(0), R(1)});
    // 70000 * 32000 is 2240000000, above the int32 limit of 2147483647. The write must be dropped,
    // leaving the two rows.
    Call("array_set_2D", huge);
    EXPECT_EQ(ScriptValue_ArrayRowCount(&array), 2);
    auto negative = Share(array, {R(-1)});
    EXPECT_EQ(Call("array_get", negative).Real(), 0.0);
    ScriptValue_Free(&array);
}

TEST(ArrayBuiltins, GuardsOnCountsAndKinds) {
    ScriptValue array = NewArray(1);
    auto fewer = Share(array, {R(0)});
    Call set("array_set", fewer);
    EXPECT_EQ(set.result.Kind(), KIND_UNDEFINED);
    Call get("array_get", {R(3), R(0)});
    EXPECT_EQ(get.result.Kind(), KIND_UNDEFINED);
    Call get2("array_get_2D", {R(3), R(0), R(0)});
    EXPECT_EQ(get2.result.Kind(), KIND_UNDEFINED);
    Call set2("array_set_2D", {R(3), R(0), R(0), R(1)});
    EXPECT_EQ(set2.result.Kind(), KIND_UNDEFINED);
    // With a real as its first argument array_set_2D stays silent, unlike array_set_post, which
    // reports an error.
    EXPECT_TRUE(set2.error.empty());
    ScriptValue_Free(&array);
}

}  // namespace array_builtins_test
