// Scripts: the SCPT reader and the table queries, binding to compiled routines,
// Script_Perform with arguments and a result through a compiled routine, the
// answers for missing scripts and empty bytecode, and publishing on the global
// object.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "data_image_objects.h"
#include "event_test_support.h"
#include "qasm.h"

namespace script_test {
namespace {

using namespace dataimage;
using eventtest::EventWorld;
using eventtest::kScriptSum;
using eventtest::TestCode;
constexpr int32_t kScriptOther = TestCode::kFirstScript + 1;

class ScriptTest : public EventWorld {
protected:
    void TearDown() override {
        Script_SetPublisher(nullptr);
        Variable.ObjectModelEnabled = false;
        Function_SetScriptLookup(nullptr);
        EventWorld::TearDown();
    }
    // Scripts "scr_sum" (0), an empty slot (1), "scr_other" (2) and "scr@obj" (3).
    bool LoadScripts() {
        GameImageDesc d = ImageWithCode(TestCode::kRoutines);
        d.customChunks.push_back(ScriptChunk({ScriptDesc{"scr_sum", kScriptSum}, std::nullopt,
                                              ScriptDesc{"scr_other", kScriptOther}, ScriptDesc{"scr@obj", 2}}));
        image_ = BuildGameImage(d);
        return LoadCompiled(image_) && Script_Prepare();
    }
    std::vector<uint8_t> image_;
};

TEST_F(ScriptTest, TheTableAnswersCountNamesAndLookUps) {
    ASSERT_TRUE(LoadScripts()) << GameData_LastError();
    EXPECT_EQ(Script_GetCount(), 4);
    EXPECT_TRUE(Script_Exists(0));
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_FALSE(Script_Exists(4));
    EXPECT_FALSE(Script_Exists(-1));
    EXPECT_STREQ(Script_GetName(2), "scr_other");
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_STREQ(Script_GetName(4), "<undefined>");
    EXPECT_EQ(Script_Find("scr_other"), 2);
    EXPECT_EQ(Script_Find("SCR_OTHER"), -1);
    EXPECT_EQ(Script_Get(1), nullptr);
    ASSERT_NE(Script_Get(0), nullptr);
    EXPECT_EQ(Script_Get(0)->codeIndex, kScriptSum);
    EXPECT_STREQ(Script_Get(0)->name, "scr_sum");
    EXPECT_STREQ(Script_Get(0)->GetText(), "");
    EXPECT_EQ(Script_GetCodeObject(0), nullptr);  // compiled: bound to its routine
    // Function names resolve to scripts first.
    int32_t id = -1;
    EXPECT_TRUE(Function_Find("scr_other", &id));
    EXPECT_EQ(id, FUNCTION_ID_SCRIPT_BASE + 2);
}

TEST_F(ScriptTest, ACompiledScriptReceivesItsArgumentsAndReturnsItsResult) {
    ASSERT_TRUE(LoadScripts()) << GameData_LastError();
    CObject* o = NewObject();
    CInstance* self = Place(100001, o->index);
    CInstance* other = Place(100002, o->index);

    ScriptValue args[3] = {ScriptValue::Real(1.5), ScriptValue::Real(2.0), ScriptValue::Real(-0.25)};
    ScriptValue result = ScriptValue::Real(0.0);
    EXPECT_TRUE(Script_Perform(0, self, other, 3, &result, args));
    EXPECT_EQ(result.kind, KIND_REAL);
    EXPECT_DOUBLE_EQ(result.real, 3.25);
    ASSERT_EQ(TestCode::calls.size(), 1u);
    EXPECT_EQ(TestCode::calls[0].routine, kScriptSum);
    EXPECT_EQ(TestCode::calls[0].self, 100001);
    EXPECT_EQ(TestCode::calls[0].other, 100002);
    ASSERT_EQ(TestCode::scriptArguments.size(), 1u);
    EXPECT_EQ(TestCode::scriptArguments[0].size(), 3u);

    // A string argument is handed over and released afterwards.
    ScriptValue text[2];
    text[0] = ScriptValue::Real(4.0);
    ScriptValue_SetString(&text[1], "hello");
    EXPECT_TRUE(Script_Perform(2, self, other, 2, &result, text));
    EXPECT_EQ(result.kind, KIND_STRING);
    EXPECT_STREQ(ScriptValue_GetString(&result), "hello");
    EXPECT_EQ(TestCode::scriptArguments[1], (std::vector<std::string>{std::to_string(4.0), "hello"}));
    ScriptValue_Free(&result);

    // More arguments than fit the inline pointer array.
    std::vector<ScriptValue> many(40, ScriptValue::Real(1.0));
    EXPECT_TRUE(Script_Perform(0, self, other, 40, &result, many.data()));
    EXPECT_DOUBLE_EQ(result.real, 40.0);
}

TEST_F(ScriptTest, MissingScriptsAnswerFalseAndRunNothing) {
    ASSERT_TRUE(LoadScripts()) << GameData_LastError();
    ScriptValue result = ScriptValue::Real(9.0);
    EXPECT_FALSE(Script_Perform(-1, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_FALSE(Script_Perform(1, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_FALSE(Script_Perform(4, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_TRUE(TestCode::calls.empty());
    EXPECT_DOUBLE_EQ(result.real, 9.0);
}

TEST_F(ScriptTest, EmptyBytecodeAnswersTrueWithoutTouchingTheArguments) {
    ASSERT_TRUE(LoadScripts()) << GameData_LastError();
    // A script bound to a code object whose bytecode is empty.
    CScript* script = Script_Get(0);
    Code_CompiledMode = false;
    script->code = new CCode(-1, false);
    script->code->bytecode = new VMBuffer(nullptr, 0);
    Code_CompiledMode = true;
    ScriptValue arg;
    ScriptValue_SetString(&arg, "kept");
    ScriptValue result = ScriptValue::Real(1.0);
    EXPECT_TRUE(Script_Perform(0, nullptr, nullptr, 1, &result, &arg));
    EXPECT_EQ(arg.kind, KIND_STRING);
    EXPECT_STREQ(ScriptValue_GetString(&arg), "kept");
    EXPECT_TRUE(TestCode::calls.empty());
    ScriptValue_Free(&arg);
}

TEST_F(ScriptTest, WithOldExecNoScriptRunsButItsArgumentsAreReleased) {
    ASSERT_TRUE(LoadScripts()) << GameData_LastError();
    RunFlags.CompiledExecution = false;
    ScriptValue arg;
    ScriptValue_SetString(&arg, "released");
    ScriptValue result = ScriptValue::Real(0.0);
    EXPECT_TRUE(Script_Perform(0, nullptr, nullptr, 1, &result, &arg));
    RunFlags.CompiledExecution = true;
    EXPECT_TRUE(TestCode::calls.empty());
    EXPECT_NE(arg.kind, KIND_STRING);
}

TEST_F(ScriptTest, ScriptsWithoutAtSignsArePublishedInObjectModelMode) {
    static std::vector<std::pair<int32_t, std::string>> published;
    published.clear();
    Script_SetPublisher([](int32_t id, const char* name) { published.emplace_back(id, name); });
    Variable.ObjectModelEnabled = true;
    ASSERT_TRUE(LoadScripts()) << GameData_LastError();
    const std::vector<std::pair<int32_t, std::string>> expected = {{100000, "scr_sum"}, {100002, "scr_other"}};
    EXPECT_EQ(published, expected);
}

TEST_F(ScriptTest, ScriptsNamingCodeOutsideTheTableAreRefused) {
    GameImageDesc d = ImageWithCode(2);
    d.customChunks.push_back(ScriptChunk({ScriptDesc{"scr_ok", 1}, ScriptDesc{"scr_bad", 2}}));
    std::vector<uint8_t> image = BuildGameImage(d);
    // The whole-image check refuses it before the reader sees it.
    EXPECT_FALSE(Code_Load(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_EQ(Script_GetCount(), 0);
}

TEST_F(ScriptTest, AGameWithoutCodeKeepsEachScriptsText) {
    GameImageDesc d;  // no code, no compiled routines: the second field is a text
    d.customChunks.push_back(CustomChunkDesc{"SCPT", [](ImageBuilder&, ChunkBuilder& c) {
                                                 std::vector<Label> slots = c.ListHeader(1);
                                                 c.Bind(slots[0]);
                                                 c.Text("scr_text").Text("return 1;");
                                             }});
    std::vector<uint8_t> image = BuildGameImage(d);
    ASSERT_TRUE(Code_Load(image.data(), static_cast<uint32_t>(image.size()))) << GameData_LastError();
    ASSERT_TRUE(GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size()))) << GameData_LastError();
    ASSERT_NE(Script_Get(0), nullptr);
    EXPECT_STREQ(Script_Get(0)->GetText(), "return 1;");
    // Without a code list it cannot be bound: the game does not start.
    eventtest::ErrorCapture errors;
    EXPECT_FALSE(Script_Prepare());
    EXPECT_NE(errors.Text().find("COMPILATION ERROR in Script: scr_text"), std::string::npos) << errors.Text();
}

// ---- The bytecode path -------------------------------------------------------

// A builtin that answers what the running bytecode was given: the sum of its real
// arguments plus 1000 times their count, or the text of a string argument.
void ScriptArgumentsBuiltin(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    double sum = 1000.0 * VMRun.ArgCount;
    for (int32_t i = 0; i < VMRun.ArgCount; ++i) {
        if (VMRun.Args[i].kind == KIND_STRING) {
            ScriptValue_SetString(&result, ScriptValue_GetString(&VMRun.Args[i]));
            return;
        }
        sum += VMRun.Args[i].real;
    }
    result = ScriptValue::Real(sum);
}

class ScriptBytecodeTest : public EventWorld {
protected:
    void SetUp() override {
        // The interpreter is set up before the fixture counts the blocks in use.
        VM_Init();
        EventWorld::SetUp();
        TestCode::Uninstall();  // the scripts run as bytecode
        // The builtin the scripts call, registered for this test and freed in TearDown.
        Function_Add("objects_test_script_arguments", &ScriptArgumentsBuiltin, -1);
        ASSERT_TRUE(Function_Find("objects_test_script_arguments", &builtin_));
    }
    void TearDown() override {
        Function_SetScriptLookup(nullptr);
        Builtin_FreeTable();
        EventWorld::TearDown();
    }

    // Script 0 "scr_args" returns what the builtin saw; script 1 "scr_seven" returns 7.
    void Load() {
        qasm::Program args, seven;
        std::string error;
        ASSERT_TRUE(qasm::Assemble("call.i " + std::to_string(builtin_) + "(0)\nret.v\n", &args, &error)) << error;
        ASSERT_TRUE(qasm::Assemble("push.i 7\nconv.i.v\nret.v\n", &seven, &error)) << error;
        GameImageDesc d = qasm::WrapImage({{"gml_Script_scr_args", args}, {"gml_Script_scr_seven", seven}});
        d.customChunks.push_back(ScriptChunk({ScriptDesc{"scr_args", 0}, ScriptDesc{"scr_seven", 1}}));
        image_ = BuildGameImage(d);
        ASSERT_TRUE(Code_Load(image_.data(), static_cast<uint32_t>(image_.size()))) << GameData_LastError();
        ASSERT_FALSE(Code_CompiledMode);
        ASSERT_TRUE(GameData_ProcessChunks(image_.data(), static_cast<uint32_t>(image_.size())))
            << GameData_LastError();
        ASSERT_TRUE(Script_Prepare());
    }

    int32_t builtin_ = -1;
    std::vector<uint8_t> image_;
};

TEST_F(ScriptBytecodeTest, ABytecodeScriptReceivesItsArgumentsAndReturnsItsResult) {
    Load();
    ASSERT_NE(Script_GetCodeObject(0), nullptr);
    EXPECT_NE(Script_GetCodeObject(0)->bytecode, nullptr);
    CObject* o = NewObject();
    CInstance* self = Place(100001, o->index);

    ScriptValue args[2] = {ScriptValue::Real(2.5), ScriptValue::Real(4.0)};
    ScriptValue result = ScriptValue::Real(0.0);
    EXPECT_TRUE(Script_Perform(0, self, self, 2, &result, args));
    EXPECT_EQ(result.kind, KIND_REAL);
    EXPECT_DOUBLE_EQ(result.real, 2006.5);
    // The caller's current arguments are back.
    EXPECT_EQ(VMRun.ArgCount, 0);

    // A string argument reaches the script, and the script's string comes back.
    ScriptValue text;
    ScriptValue_SetString(&text, "through the interpreter");
    EXPECT_TRUE(Script_Perform(0, self, self, 1, &result, &text));
    EXPECT_EQ(result.kind, KIND_STRING);
    EXPECT_STREQ(ScriptValue_GetString(&result), "through the interpreter");
    ScriptValue_Free(&result);

    EXPECT_TRUE(Script_Perform(1, self, self, 0, &result, nullptr));
    EXPECT_EQ(result.kind, KIND_REAL);
    EXPECT_DOUBLE_EQ(result.real, 7.0);
}

}  // namespace
}  // namespace script_test
