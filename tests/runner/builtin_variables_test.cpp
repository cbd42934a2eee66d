// The script-argument builtin variables: their registration order (their ids) and
// what they read and write of the running call's arguments.
#include <gtest/gtest.h>

#include <string>

#include "core/memory_manager.h"
#include "core/registry/variable_registry.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "core/vm/vm.h"
#include "input/action.h"
#include "platform/dialog/message_box.h"
#include "runner/world/builtin_variables.h"

namespace {

class ArgumentVariablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageBox_SetHeadless(true);
        InitBuiltinVariables();
        for (int i = 0; i < 3; ++i) args_[i] = ScriptValue::Real(10.0 * (i + 1));
        VM_Args = args_;
        VM_ArgCount = 3;
    }
    void TearDown() override {
        for (ScriptValue& arg : args_) ScriptValue_Free(&arg);
        VM_Args = nullptr;
        VM_ArgCount = 0;
        BuiltinVariable_FreeAll();
    }

    static int32_t Id(const char* name) { return BuiltinVariable_Find(name); }
    // The variable's value through its table entry, as the variable access reads it.
    static ScriptValue Get(const char* name, int32_t index = ARRAY_INDEX_NONE) {
        ScriptValue out = ScriptValue::Unset();
        EXPECT_TRUE(BuiltinVariable_Table[Id(name)].getter(nullptr, index, &out)) << name;
        return out;
    }
    static void Set(const char* name, ScriptValue value, int32_t index = ARRAY_INDEX_NONE) {
        EXPECT_TRUE(BuiltinVariable_Table[Id(name)].setter(nullptr, index, &value)) << name;
        ScriptValue_Free(&value);
    }

    ScriptValue args_[3];
};

TEST_F(ArgumentVariablesTest, AreRegisteredInTheirOrder) {
    EXPECT_EQ(Id("argument_relative"), 0);
    EXPECT_EQ(Id("argument"), 1);
    for (int n = 0; n < 16; ++n) EXPECT_EQ(Id(("argument" + std::to_string(n)).c_str()), 2 + n);
    EXPECT_EQ(Id("argument_count"), 18);
    EXPECT_EQ(BuiltinVariable_Count, kGlobalVariableCount);
    // Read-only ones have no setter.
    EXPECT_FALSE(BuiltinVariable_Table[Id("argument_count")].settable);
    EXPECT_FALSE(BuiltinVariable_Table[Id("argument_relative")].settable);
    EXPECT_TRUE(BuiltinVariable_Table[Id("argument7")].settable);
    // A second initialisation (a chain-loaded game) gives the same table.
    InitBuiltinVariables();
    EXPECT_EQ(BuiltinVariable_Count, kGlobalVariableCount);
    EXPECT_EQ(Id("argument_count"), 18);
}

TEST_F(ArgumentVariablesTest, ReadTheRunningCallsArguments) {
    EXPECT_EQ(Get("argument_count").real, 3.0);
    EXPECT_EQ(Get("argument0").real, 10.0);
    EXPECT_EQ(Get("argument2").real, 30.0);
    EXPECT_EQ(Get("argument", 1).real, 20.0);
    // An argument the call does not have reads undefined.
    EXPECT_EQ(Get("argument3").Kind(), KIND_UNDEFINED);
    EXPECT_EQ(Get("argument15").Kind(), KIND_UNDEFINED);
    argument_relative = true;
    EXPECT_EQ(Get("argument_relative").real, 1.0);
    argument_relative = false;
    EXPECT_EQ(Get("argument_relative").real, 0.0);
}

TEST_F(ArgumentVariablesTest, WriteTheArgumentsTheCallHas) {
    Set("argument1", ScriptValue::Real(5.0));
    EXPECT_EQ(args_[1].real, 5.0);
    Set("argument", ScriptValue::Real(6.0), 2);
    EXPECT_EQ(args_[2].real, 6.0);
    // An index outside 0..15 counts as 0.
    Set("argument", ScriptValue::Real(7.0), 40);
    EXPECT_EQ(args_[0].real, 7.0);
    // Beyond the count nothing is written.
    Set("argument5", ScriptValue::Real(8.0));
    EXPECT_EQ(VM_ArgCount, 3);
    EXPECT_EQ(Get("argument5").Kind(), KIND_UNDEFINED);
}

TEST_F(ArgumentVariablesTest, ElementsOfAnArrayArgument) {
    // argument1[3] = 4.5 makes it an array; reading it back by element.
    Set("argument1", ScriptValue::Real(4.5), 3);
    ASSERT_EQ(args_[1].Kind(), KIND_ARRAY);
    EXPECT_EQ(Get("argument1", 3).real, 4.5);
    EXPECT_EQ(Get("argument1", 0).real, 0.0);
    ScriptValue whole = Get("argument1");
    EXPECT_EQ(whole.Kind(), KIND_ARRAY);
    ScriptValue_Free(&whole);
}

TEST_F(ArgumentVariablesTest, ReadingAnArgumentTheCallDoesNotHaveIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Run_HeadlessNoDialogs = true;
            ScriptValue out = ScriptValue::Unset();
            BuiltinVariable_GetArgument(nullptr, 3, &out);
        },
        ::testing::ExitedWithCode(1), "illegal access of argument, argument is not provided to script");
}

}  // namespace
