// The current-builtin name around runs of script code: a call by index leaves the
// name set, and every run of script code puts it back as it found it, so a builtin
// that runs script code (script_execute, event_perform, a callback) still names
// itself in its messages after that code called other builtins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "core/vm/vm.h"
#include "support/error_capture.h"
#include "vm_test_support.h"

namespace {

enum class RunForm { Script, Event };

std::vector<std::string> g_seen;  // what the builtins saw, in order
std::vector<CCode*> g_nested;     // the code name_probe_runs runs, by its argument 0
RunForm g_form = RunForm::Script;

void Inner(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    g_seen.push_back(std::string("inner sees ") + Builtin_CurrentNameForMessage());
    result = ScriptValue::Real(1);
}

// Runs code g_nested[argument 0] as a script (arguments and all) or as an event's
// code runs, then reads argument 1 as a text: a real there is this builtin's own
// error, reported after the run.
void Runs(ScriptValue& result, CInstance* self, CInstance* other, int32_t, ScriptValue* args) {
    CCode* code = g_nested[static_cast<size_t>(ZQGI32(args, 0))];
    ScriptValue out = ScriptValue::Undefined();
    if (g_form == RunForm::Script) {
        ScriptValue scriptArgs[1] = {ScriptValue::Real(7)};
        VM::Exec(code, self, other, &out, nullptr, 1, scriptArgs, 0, nullptr);
    } else {
        Code_Execute(self, other, code, &out, 0);
    }
    ScriptValue_Free(&out);
    const char* text = ZQGS(args, 1);
    g_seen.push_back(std::string("runs after its run: ") + (text != nullptr ? text : "(error)"));
    result = ScriptValue::Real(2);
}

class BuiltinNameTest : public vmtest::VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        if (!Function_Find("name_probe_inner", &inner_)) inner_ = Function_Add("name_probe_inner", &Inner, 0) - 1;
        if (!Function_Find("name_probe_runs", &runs_)) runs_ = Function_Add("name_probe_runs", &Runs, 2) - 1;
        g_seen.clear();
        g_nested.clear();
        AddInstance(100001, 0);
    }
    void TearDown() override {
        Builtin_CurrentName = nullptr;
        VmTest::TearDown();
    }
    std::string Call(int32_t id, int32_t argc) {
        return "call.i " + std::to_string(id) + "(" + std::to_string(argc) + ")";
    }

    int32_t inner_ = -1;
    int32_t runs_ = -1;
};

TEST_F(BuiltinNameTest, ABuiltinNamesItselfAfterTheScriptCodeItRan) {
    // 0: calls the inner builtin. 1: calls name_probe_runs on code 0 with a text
    // (no error there), so the outer run nests a run in a run.
    g_nested.push_back(Make(Call(inner_, 0) + "\npopz.v\nret.v", "nested_calls_inner"));
    g_nested.push_back(Make("push.s \"fine\"\nconv.s.v\npush.d 0\nconv.d.v\n" + Call(runs_, 2) + "\npopz.v\nret.v",
                            "nested_calls_runs"));
    const std::string expectedError = "name_probe_runs argument 2 incorrect type (0) expecting a String (ZQGS)";
    struct Case {
        const char* name;
        RunForm form;
        int32_t nested;
        bool fromCode;  // name_probe_runs called by the interpreter's call instruction, else by index
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"a script run", RunForm::Script, 0, false, {"inner sees name_probe_inner", "runs after its run: (error)"}},
        {"an event's code", RunForm::Event, 0, false, {"inner sees name_probe_inner", "runs after its run: (error)"}},
        {"runs nested in runs",
         RunForm::Script,
         1,
         false,
         {"inner sees name_probe_inner", "runs after its run: fine", "runs after its run: (error)"}},
        {"called from code",
         RunForm::Event,
         1,
         true,
         {"inner sees name_probe_inner", "runs after its run: fine", "runs after its run: (error)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_form = c.form;
        g_seen.clear();
        ErrorCapture errors;
        Builtin_CurrentName = nullptr;
        if (c.fromCode) {
            Run("push.d 3\nconv.d.v\npush.d " + std::to_string(c.nested) + "\nconv.d.v\n" + Call(runs_, 2) + "\nret.v");
        } else {
            ScriptValue args[2] = {ScriptValue::Real(c.nested), ScriptValue::Real(3)};
            ScriptValue result = ScriptValue::Undefined();
            Builtin_CallByIndex(runs_, result, world_.instances[0].AsInstance(), nullptr, 2, args);
        }
        EXPECT_EQ(g_seen, c.seen);
        const std::string text = errors.Take();
        EXPECT_NE(text.find(expectedError), std::string::npos) << text;
        EXPECT_EQ(text.find("name_probe_inner argument"), std::string::npos) << text;
        TakeError();
    }
}

}  // namespace
