// The ds builtins called from bytecode: arguments as the interpreter stacks them,
// results as scripts receive them, and bindings that change under code already
// bound to a builtin id.
#include <string>

#include "core/registry/builtin_registry.h"
#include "data/ds/builtins/ds_builtins.h"
#include "data/ds/builtins/ds_functions.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "support/error_capture.h"
#include "vm_test_support.h"

namespace ds_builtins_bytecode_test {

class DsBytecodeTest : public vmtest::VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        ASSERT_EQ(Builtin.Count, 0) << "the function table is empty between tests";
        InitDSFunctions();
        AddInstance(100001, 0);
    }
    void TearDown() override {
        DS_InitGridAccessors(true);
        VmTest::TearDown();
        Builtin_FreeTable();
    }

    // "call.i <id>(argc)" for a ds builtin.
    static std::string CallOf(const char* name, int32_t argc) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        return "call.i " + std::to_string(id) + "(" + std::to_string(argc) + ")\n";
    }
    ScriptValue* Self(int32_t slot) { return Slot(world_.instances[0], slot); }
    static double Number(const ScriptValue& v) { return v.Kind() == KIND_INT32 ? v.v32 : v.real; }
};

// Arguments are stacked last first; ds_list_add takes them in argument order, and
// a position past the end gives the script undefined.
TEST_F(DsBytecodeTest, ArgumentsInOrderAndUndefinedResults) {
    Run(CallOf("ds_list_create", 0) + R"(
        pop.v.v self.v0
        push.s "c"
        conv.s.v
        push.i 2
        conv.i.v
        push.d 1.5
        conv.d.v
        push.v self.v0
    )" + CallOf("ds_list_add", 4) +
        "popz.v\n");
    const int32_t list = static_cast<int32_t>(Number(*Self(0)));
    const CDS_List* l = DS.Lists.Get(list);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->Size(), 3);
    EXPECT_EQ(l->GetItem(0)->real, 1.5);
    EXPECT_EQ(Number(*l->GetItem(1)), 2.0);
    EXPECT_STREQ(ScriptValue_GetString(l->GetItem(2)), "c");

    const std::string find = "push.i 5\nconv.i.v\npush.v self.v0\n" + CallOf("ds_list_find_value", 2) + "ret.v\n";
    ScriptValue past = Run(find);
    EXPECT_EQ(past.kind, KIND_UNDEFINED);
    ScriptValue_Free(&past);

    // A marked element comes out as a plain real, and stays plain when the script
    // stores it in another list.
    Run(CallOf("ds_list_create", 0) + "pop.v.v self.v1\n" + "push.i 0\nconv.i.v\npush.v self.v0\n" +
        CallOf("ds_list_mark_as_list", 2) + "pop.v.v self.v2\npush.v self.v2\npush.v self.v1\n" +
        CallOf("ds_list_add", 2) + "popz.v\n");
    EXPECT_EQ(Self(2)->kind, KIND_REAL);
    EXPECT_EQ(DS.Lists.Get(list)->GetItem(0)->kind, KIND_FLAG_LIST);
    const CDS_List* other = DS.Lists.Get(static_cast<int32_t>(Number(*Self(1))));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetItem(0)->kind, KIND_REAL);
    DS.Lists.Get(list)->GetItem(0)->kind = KIND_REAL;  // 1.5 names no list to destroy
    DS_ListDestroy(static_cast<int32_t>(Number(*Self(1))));
    DS_ListDestroy(list);
    EXPECT_EQ(TakeError(), "");
}

// Code bound to ds_grid_get's id calls whatever the table holds when it runs: the
// release-mode switch takes effect for it at once, and the fast form outside the
// grid is silent and gives undefined.
TEST_F(DsBytecodeTest, ReleaseModeRebindsUnderBoundCode) {
    ErrorCapture messages;
    Run("push.i 2\nconv.i.v\npush.i 2\nconv.i.v\n" + CallOf("ds_grid_create", 2) + "pop.v.v self.v0\n");
    CCode* get =
        Make("push.i 9\nconv.i.v\npush.i 0\nconv.i.v\npush.v self.v0\n" + CallOf("ds_grid_get", 3) + "ret.v\n");
    CInstance* self = world_.instances[0].AsInstance();
    for (bool checked : {true, false, true}) {
        SCOPED_TRACE(checked);
        DS_InitGridAccessors(checked);
        ScriptValue result = ScriptValue::Real(7);
        VM::Exec(get, self, self, &result, nullptr, 0, nullptr, 0, nullptr);
        EXPECT_EQ(result.kind, KIND_UNDEFINED);
        ScriptValue_Free(&result);
        EXPECT_EQ(messages.Take(), checked ? "Grid 0, index out of bounds reading [0,9] - size is [2,2]\n" : "");
    }
    delete DS.Grids.Take(static_cast<int32_t>(Number(*Self(0))));
}

// The index error of a builtin called from code names the code in its report.
TEST_F(DsBytecodeTest, ErrorsNameTheRunningCode) {
    ErrorCapture messages;
    ScriptValue result = Run("push.i 99\nconv.i.v\n" + CallOf("ds_list_size", 1) + "ret.v\n");
    const std::string text = messages.Take();
    EXPECT_NE(text.find(DS_ERROR_NO_INDEX), std::string::npos);
    EXPECT_NE(text.find("test_code"), std::string::npos) << text;
    ScriptValue_Free(&result);
}

}  // namespace ds_builtins_bytecode_test
