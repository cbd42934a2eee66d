// Variables by name: globals and the calling instance's variables, whole values and
// elements, builtin variables, names without a slot, and the index limit.
#include <gtest/gtest.h>

#include <string>

#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/object_base.h"
#include "core/value/value_array.h"
#include "stdlib/variable_builtins.h"
#include "support/builtin_call.h"

namespace variable_builtins_test {

// Checks that builtins which take a variable's name reach the right storage: a slot of the global
// object, a slot of the calling instance, a getter and setter pair, or storage kept by name. The
// fixture registers names against slot numbers and points Variable.GlobalObject at its own object,
// so a test can write through a builtin and then look at the slot directly, or the other way
// round. Calls that pass Self() run with an instance, the others with a null one. The registries
// are process-wide state, so the fixture empties them after each test.
constexpr int32_t kSlots = 4;

double g_builtinValue = 0.0;
int32_t g_builtinIndex = 0;

bool GetTestBuiltin(CInstance*, int32_t arrayIndex, ScriptValue* out) {
    // Keeps the index it was handed, so a test can tell a whole-variable access from an element
    // access.
    g_builtinIndex = arrayIndex;
    ScriptValue_SetReal(out, g_builtinValue);
    return true;
}
bool SetTestBuiltin(CInstance*, int32_t arrayIndex, const ScriptValue* value) {
    g_builtinIndex = arrayIndex;
    // Reads the real member without looking at the kind, so tests must write only numbers to this
    // variable.
    g_builtinValue = value->real;
    return true;
}

class VariableBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Variable_SetNewFormat(true);
        Variable_SizeNameTables(kSlots, kSlots);
        Variable_SetName("score", SELECTOR_GLOBAL, 0);
        Variable_SetName("table", SELECTOR_GLOBAL, 1);
        Variable_SetName("unset", SELECTOR_GLOBAL, 2);
        Variable_SetName("hp", SELECTOR_SELF, 0);
        // Slot 3 is the last one that kSlots allows; a name at a higher slot needs kSlots raised.
        Variable_SetName("grid", SELECTOR_SELF, 3);
        Variable.GlobalObject = &global_;
        BuiltinVariable_Add("test_builtin", GetTestBuiltin, SetTestBuiltin);
    }
    void TearDown() override {
        // global_ dies with the fixture, so the registry must not keep pointing at it.
        Variable.GlobalObject = nullptr;
        BuiltinVariable_FreeAll();
        Variable_FreeNameTables();
        Variable_SetNewFormat(false);
    }
    // Runs after TearDown but before global_ and instance_ are destroyed, since C++ destroys
    // members after the destructor body.
    ~VariableBuiltinsTest() override {
        CVariableList::FreePool();
        ObjectPool_Free();
    }

    CInstance* Self() { return Variable_InstanceOf(&instance_); }
    // An element of a slot of the object.
    static double Element(ZQObjectBase& object, int32_t slot, int32_t index) {
        ScriptValue out = ScriptValue::Undefined();
        ScriptValue_ArrayGet(&out, &object.slots[slot], index);
        // An element that is not a number gives -999, which no test expects, so a missing element
        // fails the comparison.
        const double d = out.Kind() == KIND_REAL ? out.real : -999.0;
        ScriptValue_Free(&out);
        return d;
    }

    // Every slot starts as KIND_UNSET, which lets a test tell a slot that was never written from
    // one holding a value.
    ZQObjectBase global_{kSlots, KIND_UNSET};
    ZQObjectBase instance_{kSlots, KIND_UNSET};
};

TEST_F(VariableBuiltinsTest, GlobalsByName) {
    EXPECT_EQ(Call("variable_global_exists", Values{S("score")}).Real(), 0);
    Call set("variable_global_set", Values{S("score"), R(12)});
    EXPECT_EQ(set.result.Kind(), KIND_UNDEFINED);
    ASSERT_EQ(global_.slots[0].Kind(), KIND_REAL);
    EXPECT_EQ(global_.slots[0].real, 12);
    EXPECT_EQ(Call("variable_global_get", Values{S("score")}).Real(), 12);
    EXPECT_EQ(Call("variable_global_exists", Values{S("score")}).Real(), 1);
    // A slot never written reads undefined and does not exist.
    EXPECT_EQ(Call("variable_global_get", Values{S("unset")}).result.Kind(), KIND_UNDEFINED);
    EXPECT_EQ(Call("variable_global_exists", Values{S("unset")}).Real(), 0);
    // A string value is held by the slot.
    Call("variable_global_set", Values{S("score"), S("top")});
    // The argument string was already released when the previous statement ended, so this read
    // succeeds only if the slot keeps its own hold on the text.
    EXPECT_EQ(Call("variable_global_get", Values{S("score")}).Text(), "top");
}

TEST_F(VariableBuiltinsTest, ElementsAndTheIndexLimit) {
    // Slot 1 is still unset here; writing an element is enough to make it an array.
    Call("variable_global_array_set", Values{S("table"), R(3), R(7)});
    EXPECT_EQ(Element(global_, 1, 3), 7);
    EXPECT_EQ(Call("variable_global_array_get", Values{S("table"), R(3)}).Real(), 7);

    // i = 2, j = 5 is element 64005.
    Call("variable_global_array2_set", Values{S("table"), R(2), R(5), R(9)});
    EXPECT_EQ(Element(global_, 1, 64005), 9);
    EXPECT_EQ(Call("variable_global_array2_get", Values{S("table"), R(2), R(5)}).Real(), 9);

    // 31999 is row 0, column 31999.
    Call("variable_global_array_set", Values{S("table"), R(31999), R(4)});
    EXPECT_EQ(Element(global_, 1, 31999), 4);
    EXPECT_EQ(Call("variable_global_array_get", Values{S("table"), R(31999)}).Real(), 4);

    // One refused read: one index for the array forms, two for the array2 forms. Each index is
    // limited by itself: 0, 32000 would otherwise flatten to 0 * 32000 + 32000 = 32000, the
    // element of row 1, column 0.
    struct Refused {
        const char* name;
        std::vector<double> indexes;
    };
    for (const Refused& r :
         {Refused{"variable_global_array_get", {32000}}, Refused{"variable_global_array2_get", {0, 32000}},
          Refused{"variable_global_array2_get", {32000, 0}}, Refused{"variable_local_array_get", {32000}},
          Refused{"variable_local_array2_get", {1, 40000}}}) {
        SCOPED_TRACE(r.name);
        std::vector<ScriptValue> args = {S("table")};
        for (double i : r.indexes) args.push_back(R(i));
        // The local forms run here without an instance and with a name registered only for
        // globals, yet must still report the index error, so the limit cannot depend on finding
        // the variable.
        Call get(r.name, args);
        EXPECT_EQ(get.result.Kind(), KIND_UNDEFINED);
        EXPECT_NE(get.error.find("Array index >= 32000"), std::string::npos);
        // This Call overload borrows the vector and frees nothing, unlike Values, so the name
        // string is released here.
        for (ScriptValue& v : args) ScriptValue_Free(&v);
    }
    // A refused write changes nothing.
    Call refused("variable_global_array_set", Values{S("table"), R(32000), R(1)});
    EXPECT_NE(refused.error.find("Array index >= 32000"), std::string::npos);
    Call refused2(Self(), "variable_local_array2_set", Values{S("grid"), R(32000), R(0), R(1)});
    EXPECT_NE(refused2.error.find("Array index >= 32000"), std::string::npos);
    // The slot must stay unset, not become an empty array.
    EXPECT_EQ(instance_.slots[3].Kind(), KIND_UNSET);
}

TEST_F(VariableBuiltinsTest, TheCallingInstancesVariables) {
    EXPECT_EQ(Call(Self(), "variable_local_exists", Values{S("hp")}).Real(), 0);
    Call(Self(), "variable_local_set", Values{S("hp"), R(100)});
    EXPECT_EQ(instance_.slots[0].real, 100);
    EXPECT_EQ(Call(Self(), "variable_local_get", Values{S("hp")}).Real(), 100);
    EXPECT_EQ(Call(Self(), "variable_local_exists", Values{S("hp")}).Real(), 1);

    Call(Self(), "variable_local_array2_set", Values{S("grid"), R(1), R(2), R(3)});
    // Row 1, column 2 flattens to 1 * 32000 + 2 = 32002.
    EXPECT_EQ(Element(instance_, 3, 32002), 3);
    EXPECT_EQ(Call(Self(), "variable_local_array2_get", Values{S("grid"), R(1), R(2)}).Real(), 3);
    Call(Self(), "variable_local_array_set", Values{S("grid"), R(0), R(8)});
    EXPECT_EQ(Call(Self(), "variable_local_array_get", Values{S("grid"), R(0)}).Real(), 8);

    // The globals are another place.
    EXPECT_EQ(Call("variable_global_exists", Values{S("hp")}).Real(), 0);
    // Without an instance the local forms find and write nothing.
    EXPECT_EQ(Call("variable_local_exists", Values{S("hp")}).Real(), 0);
    EXPECT_EQ(Call("variable_local_get", Values{S("hp")}).result.Kind(), KIND_UNDEFINED);
    Call("variable_local_set", Values{S("hp"), R(1)});
}

TEST_F(VariableBuiltinsTest, BuiltinVariablesGoThroughTheirGetterAndSetter) {
    g_builtinValue = 5;
    EXPECT_EQ(Call(Self(), "variable_local_get", Values{S("test_builtin")}).Real(), 5);
    // A read of the whole variable reaches the getter with ARRAY_INDEX_NONE rather than 0.
    EXPECT_EQ(g_builtinIndex, ARRAY_INDEX_NONE);
    Call(Self(), "variable_local_array_set", Values{S("test_builtin"), R(3), R(6)});
    EXPECT_EQ(g_builtinValue, 6);
    EXPECT_EQ(g_builtinIndex, 3);
    // The global form finds the builtin variable too, so the name decides the route, not the scope
    // asked for.
    Call(Self(), "variable_global_set", Values{S("test_builtin"), R(9)});
    EXPECT_EQ(g_builtinValue, 9);
    EXPECT_EQ(Call(Self(), "variable_global_exists", Values{S("test_builtin")}).Real(), 1);
    // No slot was touched.
    for (int32_t i = 0; i < kSlots; ++i) EXPECT_EQ(global_.slots[i].Kind(), KIND_UNSET);
}

TEST_F(VariableBuiltinsTest, NamesWithoutASlotAreKeptByName) {
    EXPECT_EQ(Call("variable_global_exists", Values{S("fresh")}).Real(), 0);
    EXPECT_EQ(Call("variable_global_get", Values{S("fresh")}).result.Kind(), KIND_UNDEFINED);
    Call set("variable_global_set", Values{S("fresh"), R(4)});
    // Writing an unregistered name creates it without reporting an error.
    EXPECT_EQ(set.error, "");
    EXPECT_EQ(Call("variable_global_get", Values{S("fresh")}).Real(), 4);
    EXPECT_EQ(Call("variable_global_exists", Values{S("fresh")}).Real(), 1);
    // No slot of another name was written.
    for (int32_t i = 0; i < kSlots; ++i) EXPECT_EQ(global_.slots[i].Kind(), KIND_UNSET);

    Call(Self(), "variable_local_array_set", Values{S("extra"), R(2), R(5)});
    EXPECT_EQ(Call(Self(), "variable_local_array_get", Values{S("extra"), R(2)}).Real(), 5);
    // A name kept for the instance stays invisible to the global forms, just as slots do.
    EXPECT_EQ(Call("variable_global_exists", Values{S("extra")}).Real(), 0);
}

TEST_F(VariableBuiltinsTest, OldFormatNamesShareOneTable) {
    // Drops the tables SetUp made for the new format, so the name added below is the first one.
    Variable_FreeNameTables();
    Variable_SetNewFormat(false);
    // The first name gets the base id, which stands for slot 0. Both scopes use that one number
    // but index their own object, so slot 0 holds 3 in the global object and 2 in the instance.
    EXPECT_EQ(Variable_AddName("lives"), VARIABLE_ID_SLOT_BASE);
    Call("variable_global_set", Values{S("lives"), R(3)});
    EXPECT_EQ(global_.slots[0].real, 3);
    Call(Self(), "variable_local_set", Values{S("lives"), R(2)});
    EXPECT_EQ(instance_.slots[0].real, 2);
}

}  // namespace variable_builtins_test
