// Compiled code's door to the scripts (Script_CallByIndex) and who owns a script's
// arguments: the caller keeps them through Script_CallByIndex, a bytecode run
// takes them over through Script_Perform.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "data_image_objects.h"
#include "event_test_support.h"
#include "qasm.h"
#include "runner/vm_hooks.h"

namespace script_call_test {
namespace {

using namespace dataimage;
using eventtest::ErrorCapture;
using eventtest::EventWorld;
using eventtest::TestCode;

class ScriptCallTest : public EventWorld {
protected:
    void TearDown() override {
        Function_SetScriptLookup(nullptr);
        EventWorld::TearDown();
    }
    std::vector<uint8_t> image_;
};

TEST_F(ScriptCallTest, CompiledCallRunsTheRoutineAndTheCallerKeepsItsArguments) {
    GameImageDesc d = ImageWithCode(TestCode::kRoutines);
    d.customChunks.push_back(ScriptChunk({ScriptDesc{"scr_sum", TestCode::kFirstScript}, std::nullopt}));
    image_ = BuildGameImage(d);
    ASSERT_TRUE(LoadCompiled(image_) && Script_Prepare()) << GameData_LastError();
    CObject* o = NewObject();
    CInstance* self = Place(100001, o->index);
    CInstance* other = Place(100002, o->index);

    ScriptValue a = ScriptValue::Real(1.5), b = ScriptValue::Real(2.0);
    ScriptValue* args[2] = {&a, &b};
    // The result's old content is released first (the fixture counts blocks).
    ScriptValue result = ScriptValue::Undefined();
    ScriptValue_SetString(&result, "previous result");
    EXPECT_EQ(Script_CallByIndex(self, other, &result, 2, 0, args), &result);
    EXPECT_EQ(result.kind, KIND_REAL);
    EXPECT_DOUBLE_EQ(result.real, 3.5);
    ASSERT_EQ(TestCode::calls.size(), 1u);
    EXPECT_EQ(TestCode::calls[0].self, 100001);
    EXPECT_EQ(TestCode::calls[0].other, 100002);

    // A string argument stays the caller's.
    ScriptValue text = ScriptValue::Undefined();
    ScriptValue_SetString(&text, "kept by the caller");
    ScriptValue* textArgs[1] = {&text};
    Script_CallByIndex(self, other, &result, 1, 0, textArgs);
    EXPECT_STREQ(ScriptValue_GetString(&result), "kept by the caller");
    EXPECT_STREQ(ScriptValue_GetString(&text), "kept by the caller");
    ScriptValue_Free(&text);

    // An index without a script: an error, and the result is real 0.
    for (int32_t missing : {1, 2, -1}) {
        ErrorCapture errors;
        Script_CallByIndex(self, other, &result, 0, missing, nullptr);
        EXPECT_EQ(result.kind, KIND_REAL);
        EXPECT_EQ(result.real, 0.0);
        EXPECT_NE(errors.Text().find("call to non-existent script " + std::to_string(missing)), std::string::npos);
    }
    EXPECT_EQ(TestCode::calls.size(), 2u);
}

// Replaces argument 0 of the running code, as a script assigning to its argument does.
void AssignArgument0(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    if (VMRun.ArgCount > 0) {
        ScriptValue_Free(&VMRun.Args[0]);
        ScriptValue_SetString(&VMRun.Args[0], "assigned inside the script");
    }
    result = ScriptValue::Real(VMRun.ArgCount);
}

class ScriptArgumentOwnershipTest : public EventWorld {
protected:
    void SetUp() override {
        VM_Init();
        EventWorld::SetUp();
        TestCode::Uninstall();  // the script runs as bytecode
        // The builtin the script calls, registered for this test and freed in TearDown.
        Function_Add("script_call_test_assign_argument0", &AssignArgument0, -1);
        int32_t id = -1;
        ASSERT_TRUE(Function_Find("script_call_test_assign_argument0", &id));

        qasm::Program assign;
        std::string error;
        ASSERT_TRUE(qasm::Assemble("call.i " + std::to_string(id) + "(0)\nret.v\n", &assign, &error)) << error;
        GameImageDesc d = qasm::WrapImage({{"gml_Script_scr_assign", assign}});
        d.customChunks.push_back(ScriptChunk({ScriptDesc{"scr_assign", 0}}));
        image_ = BuildGameImage(d);
        ASSERT_TRUE(Code_Load(image_.data(), static_cast<uint32_t>(image_.size()))) << GameData_LastError();
        ASSERT_TRUE(GameData_ProcessChunks(image_.data(), static_cast<uint32_t>(image_.size())))
            << GameData_LastError();
        ASSERT_TRUE(Script_Prepare());
    }
    void TearDown() override {
        Function_SetScriptLookup(nullptr);
        Builtin_FreeTable();
        EventWorld::TearDown();
    }
    std::vector<uint8_t> image_;
};

TEST_F(ScriptArgumentOwnershipTest, ABytecodeRunReleasesItsArgumentsOnce) {
    CObject* o = NewObject();
    CInstance* self = Place(100001, o->index);
    // Through Script_Perform the run takes the arguments over: the replaced string
    // and the assigned one are each released once (ASan and the block count see a
    // double release or a leak).
    ScriptValue args[2];
    ScriptValue_SetString(&args[0], "handed to the script");
    ScriptValue_SetString(&args[1], "second argument");
    ScriptValue result = ScriptValue::Real(0.0);
    EXPECT_TRUE(Script_Perform(0, self, self, 2, &result, args));
    EXPECT_DOUBLE_EQ(result.real, 2.0);

    // Through Script_CallByIndex the caller keeps its own values.
    ScriptValue kept = ScriptValue::Undefined();
    ScriptValue_SetString(&kept, "the caller's");
    ScriptValue* pointers[1] = {&kept};
    Script_CallByIndex(self, self, &result, 1, 0, pointers);
    EXPECT_DOUBLE_EQ(result.real, 1.0);
    EXPECT_STREQ(ScriptValue_GetString(&kept), "the caller's");
    ScriptValue_Free(&kept);
}

}  // namespace

// The interpreter's call entries keep the code object of the script they call:
// when the script table makes that script's code again, or frees it, the next call
// finds what the table holds now (a kept code object would be a freed one).
class ScriptTableChangeTest : public EventWorld {
protected:
    void SetUp() override {
        VM_Init();
        EventWorld::SetUp();
        TestCode::Uninstall();  // the scripts run as bytecode
        qasm::Program one;
        qasm::Program caller;
        std::string error;
        ASSERT_TRUE(qasm::Assemble("push.i 1\nconv.i.v\nret.v\n", &one, &error)) << error;
        ASSERT_TRUE(qasm::Assemble("call.i 100000(0)\ncall.i 100000(0)\nadd.v.v\nret.v\n", &caller, &error)) << error;
        GameImageDesc d = qasm::WrapImage({{"gml_Script_scr_one", one}, {"gml_Object_caller", caller}});
        d.customChunks.push_back(ScriptChunk({ScriptDesc{"scr_one", 0}}));
        image_ = BuildGameImage(d);
        ASSERT_TRUE(Code_Load(image_.data(), static_cast<uint32_t>(image_.size()))) << GameData_LastError();
        ASSERT_TRUE(GameData_ProcessChunks(image_.data(), static_cast<uint32_t>(image_.size())))
            << GameData_LastError();
        ASSERT_TRUE(Script_Prepare());
        VMHooks_Install();                            // scripts found through the runner's table
        caller_ = std::make_unique<CCode>(1, false);  // the image's second code entry
        ASSERT_NE(caller_->bytecode, nullptr);
    }
    void TearDown() override {
        caller_.reset();
        VM_SetServiceHooks(VMServiceHooks{});
        Function_SetScriptLookup(nullptr);
        EventWorld::TearDown();
    }
    std::string Run() {
        ErrorCapture errors;
        ScriptValue result = ScriptValue::Undefined();
        VM::Exec(caller_.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        std::string text =
            result.Kind() == KIND_REAL ? std::to_string(result.real) : "kind " + std::to_string(result.Kind());
        ScriptValue_Free(&result);
        return text + " | " + errors.Text();
    }
    std::vector<uint8_t> image_;
    std::unique_ptr<CCode> caller_;
};

TEST_F(ScriptTableChangeTest, ACallFindsTheScriptTheTableHoldsNow) {
    EXPECT_EQ(Run(), "2.000000 | ");
    EXPECT_EQ(Run(), "2.000000 | ");  // through the callee the entry keeps
    // The table makes every script's code again (the old code objects are freed).
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(Run(), "2.000000 | ");
    // The table is emptied: the call finds no script.
    Script_Clear();
    EXPECT_NE(Run().find("call to non-existent script"), std::string::npos);
}

}  // namespace script_call_test
