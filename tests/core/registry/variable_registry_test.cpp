// The builtin variable table, the name tables, the instance-slot flags and the
// save form of the global variables.
#include <gtest/gtest.h>

#include <string>

#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/static_tables.h"
#include "core/value/object_base.h"
#include "core/value/value_array.h"
#include "data/buffer/buffer.h"
#include "value_test_support.h"

namespace {

// Getter stub: it ignores the instance and the index, writes the real 0 and reports success. The
// tests look at table entries, not at the values read through them.
bool GetZero(CInstance*, int32_t, ScriptValue* out) {
    ScriptValue_SetReal(out, 0);
    return true;
}
// Setter stub. Passing it instead of nullptr is what makes an entry settable.
bool SetNothing(CInstance*, int32_t, const ScriptValue*) { return true; }

// The tables, the format switch and the global object are process-wide state, so they are reset
// both before and after a test; otherwise entries or the old format would leak into the next one.
class VariableRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        BuiltinVariable_FreeAll();
        Variable_FreeNameTables();
        Variable_SetNewFormat(true);
    }
    void TearDown() override {
        BuiltinVariable_FreeAll();
        Variable_FreeNameTables();
        Variable_SetNewFormat(true);
        // The save fixture deletes its object before this runs, so the pointer must not outlive
        // the test.
        Variable.GlobalObject = nullptr;
    }
};

TEST_F(VariableRegistryTest, BuiltinVariableTable) {
    BuiltinVariable_Add("x", GetZero, SetNothing);
    BuiltinVariable_Add("instance_count", GetZero, nullptr);
    // A repeated name leaves the first entry in force: lookup still gives 0, and entry 0 stays
    // settable although this call passes no setter.
    BuiltinVariable_Add("x", GetZero, nullptr);
    EXPECT_EQ(BuiltinVariable_Find("x"), 0);
    EXPECT_EQ(BuiltinVariable_Find("instance_count"), 1);
    // Names match by exact letter case, and a null name counts as not found.
    EXPECT_EQ(BuiltinVariable_Find("X"), -1);
    EXPECT_EQ(BuiltinVariable_Find(nullptr), -1);
    EXPECT_TRUE(BuiltinVariable.Table[0].settable);
    EXPECT_FALSE(BuiltinVariable.Table[1].settable);
    EXPECT_STREQ(BuiltinVariable_GetName(1), "instance_count");
    // A bad index, negative or too large, yields a printable placeholder and not null.
    for (int32_t bad : {-1, 3, 600}) EXPECT_STREQ(BuiltinVariable_GetName(bad), "<unknown built-in variable>");
}

TEST_F(VariableRegistryTest, ArgumentReadersAreMarkedInsideTheTableOnly) {
    BuiltinVariable_Add("argument0", GetZero, nullptr);
    BuiltinVariable_Add("argument1", GetZero, nullptr);
    // -1 stands for "reads no argument", because 0 is a valid argument number.
    EXPECT_EQ(BuiltinVariable.Table[0].argument, -1);
    // The first number is the table index, the second the argument number to store there.
    BuiltinVariable_MarkArgument(1, 1);
    BuiltinVariable_MarkArgument(2, 0);  // beyond the entries in use
    BuiltinVariable_MarkArgument(-1, 0);
    EXPECT_EQ(BuiltinVariable.Table[0].argument, -1);
    EXPECT_EQ(BuiltinVariable.Table[1].argument, 1);
    EXPECT_EQ(BuiltinVariable.Table[2].argument, -1);
    // Freed and filled again: no mark is left behind.
    BuiltinVariable_FreeAll();
    BuiltinVariable_Add("x", GetZero, nullptr);
    BuiltinVariable_Add("y", GetZero, nullptr);
    // Entry 1 is the one that carried a mark before the table was freed.
    EXPECT_EQ(BuiltinVariable.Table[1].argument, -1);
}

TEST_F(VariableRegistryTest, TheFiveHundredAndFirstVariableIsRefused) {
    const bool savedNoDialogs = RunFlags.HeadlessNoDialogs;
    // With dialogs off, the error text can be captured from stderr. The old setting is put back
    // before the checks, so a failing check does not change it for other tests.
    RunFlags.HeadlessNoDialogs = true;
    for (int32_t i = 0; i < BUILTIN_VARIABLE_MAX; ++i)
        BuiltinVariable_Add(("v" + std::to_string(i)).c_str(), GetZero, nullptr);
    testing::internal::CaptureStderr();
    BuiltinVariable_Add("one_too_many", GetZero, nullptr);
    const std::string shown = testing::internal::GetCapturedStderr();
    RunFlags.HeadlessNoDialogs = savedNoDialogs;
    EXPECT_NE(shown.find("INTERNAL ERROR: Adding too many variables"), std::string::npos);
    EXPECT_EQ(BuiltinVariable.Count, BUILTIN_VARIABLE_MAX);
    EXPECT_EQ(BuiltinVariable_Find("one_too_many"), -1);
    // Indices run from 0, so the last of the 500 accepted names sits at 499.
    EXPECT_EQ(BuiltinVariable_Find("v499"), 499);
    // Freed and filled again: the old names are not kept.
    BuiltinVariable_FreeAll();
    BuiltinVariable_Add("again", GetZero, nullptr);
    EXPECT_EQ(BuiltinVariable_Find("again"), 0);
    EXPECT_EQ(BuiltinVariable_Find("v0"), -1);
}

TEST_F(VariableRegistryTest, NewFormatNameTables) {
    BuiltinVariable_Add("speed", GetZero, SetNothing);
    // Three global entries and four instance entries: global index 3 is already outside its table,
    // while instance index 3 is the last valid one.
    Variable_SizeNameTables(3, 4);
    // The returned id is 100000 plus the index, so index 2 gives 100002; smaller ids belong to
    // builtin variables.
    EXPECT_EQ(Variable_SetName("score", SELECTOR_GLOBAL, 2), 100002);
    EXPECT_EQ(Variable_SetName("hp", SELECTOR_SELF, 0), 100000);
    EXPECT_EQ(Variable_SetName("hp2", SELECTOR_SELF, 3), 100003);
    // For the builtin scope the given index 9 is ignored: the name is looked up, giving the
    // builtin's own index or -1.
    EXPECT_EQ(Variable_SetName("speed", SELECTOR_BUILTIN, 9), 0);
    EXPECT_EQ(Variable_SetName("nothing", SELECTOR_BUILTIN, 9), -1);
    // An unhandled scope still gets its id computed, but the name is not stored, as the failed
    // lookup of "ignored" below shows.
    EXPECT_EQ(Variable_SetName("ignored", -9, 1), 100001);
    EXPECT_EQ(Variable_SetName("past_the_table", SELECTOR_SELF, 40), 100040);  // stores nothing

    // The name finders return the bare index, whereas Variable_FindInstanceId returns the index
    // with 100000 added.
    EXPECT_EQ(Variable_FindGlobalName("score"), 2);
    EXPECT_EQ(Variable_FindGlobalName("hp"), -1);
    EXPECT_EQ(Variable_FindInstanceName("hp2"), 3);
    EXPECT_EQ(Variable_FindInstanceName("ignored"), -1);
    EXPECT_EQ(Variable_FindInstanceId("hp"), 100000);
    EXPECT_EQ(Variable_FindInstanceId("nope"), -1);

    // The null entry is a local without a name. The second table takes just one entry of the same
    // array, so id 100002 resolves in the first and not in the second.
    const char* locals[] = {"i", nullptr, "total"};
    Variable_AddLocalTable("gml_Script_scr_sum", 3, locals);
    Variable_AddLocalTable("gml_Object_obj_a_Step_0", 1, locals);

    // The code name matters for the local scopes, SELECTOR_LOCAL and -12. Scopes -9, -11 and
    // 100123 read the instance table, although storing a name under -9 did nothing above; -2 reads
    // no table.
    struct Case {
        const char* code;
        int32_t scope;
        int32_t id;
        const char* name;
    } cases[] = {
        {nullptr, SELECTOR_GLOBAL, 100002, "score"},
        {nullptr, SELECTOR_GLOBAL, 100000, "<unknown variable>"},  // empty entry
        {nullptr, SELECTOR_GLOBAL, 100003, "<unknown variable>"},  // past the table
        {nullptr, SELECTOR_GLOBAL, 99999, "<unknown variable>"},
        {nullptr, SELECTOR_SELF, 100003, "hp2"},
        {nullptr, -9, 100000, "hp"},
        {nullptr, -11, 100000, "hp"},
        {nullptr, 100123, 100000, "hp"},
        {nullptr, -2, 100000, "<unknown variable>"},
        {"gml_Script_scr_sum", SELECTOR_LOCAL, 100002, "total"},
        {"gml_Script_scr_sum", -12, 100000, "i"},
        {"gml_Script_scr_sum", SELECTOR_LOCAL, 100001, "<unknown variable>"},
        {"gml_Object_obj_a_Step_0", SELECTOR_LOCAL, 100002, "<unknown variable>"},
        {"missing_code", SELECTOR_LOCAL, 100000, "<unknown variable>"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Variable_GetScopedName(c.code, c.scope, c.id), c.name) << c.scope << " " << c.id;
    // Ids below 100000 go to the builtin table whatever the scope, so 0 is "speed" and 600 gets
    // the builtin placeholder, not the one for ordinary variables.
    EXPECT_STREQ(Variable_GetName(nullptr, SELECTOR_SELF, 0), "speed");
    EXPECT_STREQ(Variable_GetName(nullptr, SELECTOR_SELF, 600), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_GetName(nullptr, SELECTOR_SELF, 100000), "hp");
}

TEST_F(VariableRegistryTest, OldFormatGrowsOneTableByName) {
    // No table is sized in this format; names take the next free index as they are added, and
    // adding a known name returns its existing id.
    Variable_SetNewFormat(false);
    BuiltinVariable_Add("x", GetZero, SetNothing);
    EXPECT_EQ(Variable_FindName("a"), -1);
    EXPECT_EQ(Variable_AddName("a"), 100000);
    EXPECT_EQ(Variable_AddName("b"), 100001);
    EXPECT_EQ(Variable_AddName("a"), 100000);
    // Builtins are searched first, so "x" takes no slot and "c" gets the next id, 100002.
    EXPECT_EQ(Variable_FindOrAddName("x"), 0);
    EXPECT_EQ(Variable_FindOrAddName("c"), 100002);
    EXPECT_EQ(Variable_FindName("c"), 100002);
    for (int32_t i = 0; i < 200; ++i) Variable_AddName(("n" + std::to_string(i)).c_str());
    // a, b and c hold indices 0 to 2, so n0 starts at 3 and n199 lands on 202.
    EXPECT_EQ(Variable_FindName("n199"), 100202);
    // Global and instance scope read the same table here. Id 100203 is the first one past its end.
    EXPECT_STREQ(Variable_GetScopedName(nullptr, SELECTOR_GLOBAL, 100001), "b");
    EXPECT_STREQ(Variable_GetScopedName(nullptr, SELECTOR_SELF, 100203), "<unknown variable>");
    EXPECT_EQ(Variable_FindInstanceName("b"), 1);
}

TEST_F(VariableRegistryTest, SlotFlags) {
    // Asking before the table exists is allowed and answers 0.
    EXPECT_EQ(Variable_IsFlaggedSlot(100005), 0);
    Variable_PrepareSlotFlags();
    EXPECT_EQ(Variable_SlotFlags.Length(), VARIABLE_SLOT_FLAG_COUNT);
    Variable_SlotFlags[5] = 1;
    EXPECT_EQ(Variable_IsFlaggedSlot(100005), 1);
    // These ids fall just below and just past the table, then far outside it. For INT32_MIN, a
    // plain 32-bit subtraction of 100000 would overflow.
    for (int32_t id : {99999, 100000 + VARIABLE_SLOT_FLAG_COUNT, -5, INT32_MIN})
        EXPECT_EQ(Variable_IsFlaggedSlot(id), 0) << id;
    // Preparing again clears flags already set.
    Variable_PrepareSlotFlags();
    EXPECT_EQ(Variable_IsFlaggedSlot(100005), 0);
}

// The global variables and flags go through a real buffer and back.
class VariableTablesSaveTest : public VariableRegistryTest {
protected:
    void SetUp() override {
        VariableRegistryTest::SetUp();
        global = new ZQObjectBase(3, KIND_UNSET);
        Variable.GlobalObject = global;
        // One real, one string and one array, so the save form has to carry values of different
        // kinds.
        global->slots[0] = ScriptValue::Real(1.25);
        ScriptValue_SetString(&global->slots[1], "pilot");
        const ScriptValue nine = ScriptValue::Real(9);
        ScriptValue_ArraySet(&global->slots[2], &nine, ARRAY_ROW_STRIDE + 1);
        Variable_PrepareSlotFlags();
        Variable_SlotFlags[3] = 1;
        Variable_SlotFlags[9999] = 1;
    }
    void TearDown() override {
        // The base teardown does not touch the slot flags, so they are emptied here.
        delete global;
        Variable_SlotFlags.SetLength(0);
        VariableRegistryTest::TearDown();
    }
    // Overwrites the saved values and drops the flag table, so that later checks can pass only
    // through what the load restores.
    void Scramble() {
        ScriptValue_SetReal(&global->slots[0], -1);
        ScriptValue_SetString(&global->slots[1], "changed");
        ScriptValue_Free(&global->slots[2]);
        Variable_SlotFlags.SetLength(0);
    }
    ZQObjectBase* global = nullptr;
};

TEST_F(VariableTablesSaveTest, RoundTrip) {
    // Starts at 16 bytes, so saving has to grow it.
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    ASSERT_TRUE(Variable_SaveTables(&buffer));
    const int32_t end = buffer.position;
    Scramble();
    buffer.Seek(0, 0);
    ASSERT_TRUE(Variable_LoadTables(&buffer));
    // Loading must consume exactly the bytes that saving wrote, or data stored after the tables
    // would be misread.
    EXPECT_EQ(buffer.position, end);
    EXPECT_EQ(global->slots[0].real, 1.25);
    EXPECT_STREQ(ScriptValue_GetString(&global->slots[1]), "pilot");
    HeldValue element;
    EXPECT_TRUE(ScriptValue_ArrayGet(element.get(), &global->slots[2], ARRAY_ROW_STRIDE + 1));
    EXPECT_EQ(element->real, 9.0);
    EXPECT_EQ(Variable_SlotFlags.Length(), VARIABLE_SLOT_FLAG_COUNT);
    EXPECT_EQ(Variable_IsFlaggedSlot(100003), 1);
    EXPECT_EQ(Variable_IsFlaggedSlot(109999), 1);
    EXPECT_EQ(Variable_IsFlaggedSlot(100004), 0);

    // An empty flag table is saved as the count 0 and loads as no table.
    Variable_SlotFlags.SetLength(0);
    Buffer_Standard small(16, BUFFER_GROW, 1);
    ASSERT_TRUE(Variable_SaveTables(&small));
    // Gives the load an existing table to remove; without it the length would be 0 anyway.
    Variable_PrepareSlotFlags();
    small.Seek(0, 0);
    ASSERT_TRUE(Variable_LoadTables(&small));
    EXPECT_EQ(Variable_SlotFlags.Length(), 0);
}

TEST_F(VariableTablesSaveTest, ADifferentSlotCountOrDamagedInputChangesNothing) {
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    ASSERT_TRUE(Variable_SaveTables(&buffer));
    const int32_t saved = buffer.position;
    ErrorCapture errors;

    // The running game has another global slot count.
    ZQObjectBase other(4, KIND_UNSET);
    Variable.GlobalObject = &other;
    buffer.Seek(0, 0);
    EXPECT_FALSE(Variable_LoadTables(&buffer));
    EXPECT_NE(errors.Take().find("Save game format has changed"), std::string::npos);
    EXPECT_EQ(other.slots[0].Kind(), KIND_UNSET);
    Variable.GlobalObject = global;

    // Cut inside the values, and inside the flags.
    for (int32_t cut : {4 + 12 + 3, saved - 2}) {
        Buffer_Standard damaged(cut, BUFFER_FIXED, 1);
        buffer.Copy(0, cut, &damaged, 0);
        // The live state now differs from the saved one (5 against 1.25, flag 0 against 1), so a
        // partial load would show. With the second cut only the last two bytes are lost, so
        // nothing may be applied until the whole input has been read.
        ScriptValue_SetReal(&global->slots[0], 5);
        Variable_SlotFlags[3] = 0;
        damaged.Seek(0, 0);
        EXPECT_FALSE(Variable_LoadTables(&damaged)) << cut;
        EXPECT_NE(errors.Take().find("Save game format has changed"), std::string::npos);
        EXPECT_EQ(global->slots[0].real, 5.0) << cut;
        EXPECT_STREQ(ScriptValue_GetString(&global->slots[1]), "pilot");
        EXPECT_EQ(Variable_IsFlaggedSlot(100003), 0);
        EXPECT_EQ(Variable_SlotFlags.Length(), VARIABLE_SLOT_FLAG_COUNT);
    }
}

}  // namespace
