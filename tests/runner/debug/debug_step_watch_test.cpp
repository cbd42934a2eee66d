// Stepping and watches over assembled code: the debugging loop stops where the
// step rule says (step-into, step-over across a script call, step-out), each stop
// takes the debugger's next step through command 6, and watches (command 10) run
// against the stopped script or, with none running, a placeholder instance.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/code/line_table.h"
#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "net/debugger.h"
#include "net/debugger_wire.h"
#include "qasm.h"
#include "runner/debug/debug_link.h"
#include "runner/debug/debug_writers.h"
#include "runner/variables/builtin_variables.h"
#include "runner/world/instance/instance.h"

namespace {

struct Stop {
    std::string code;
    int32_t pc;
    int32_t depth;
};

std::vector<Stop> g_stops;
std::function<void()> g_atStop;  // the debugger's answer at a stop
CCode* g_script = nullptr;

bool Connected() { return true; }
void Wait() {
    const VMExecState* state = VMRun.CurrentState;
    g_stops.push_back({state->codeObject->name, state->instructionPc, state->callDepth});
    if (g_atStop) g_atStop();
}
CCode* ScriptCode(int32_t index) { return index == 0 ? g_script : nullptr; }

void Step(int32_t mode) {
    std::vector<uint8_t> args;
    DebugReply(args).S32(mode);
    DebugRequest request(args.data(), static_cast<int64_t>(args.size()));
    ASSERT_TRUE(DebugLink_Command(6, request, nullptr));
}

// A watch record: code words, variable and function fixups {name, offsets},
// strings and string fixups.
struct Watch {
    uint32_t id = 1;
    std::vector<uint32_t> code;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> variables, functions;
    std::vector<std::string> strings;
    std::vector<uint32_t> stringFixups;
};

std::vector<uint8_t> Record(const std::vector<Watch>& watches) {
    std::vector<uint8_t> bytes;
    DebugReply out(bytes);
    out.U32(static_cast<uint32_t>(watches.size()));
    for (const Watch& w : watches) {
        out.U32(w.id);
        out.Text("typed text");
        out.U32(static_cast<uint32_t>(w.code.size() * 4));
        out.Raw(w.code.data(), w.code.size() * 4);
        for (const auto* fixups : {&w.variables, &w.functions}) {
            out.U32(static_cast<uint32_t>(fixups->size()));
            for (const auto& [name, offsets] : *fixups) {
                out.Text(name.c_str());
                out.U32(static_cast<uint32_t>(offsets.size()));
                for (uint32_t offset : offsets) out.U32(offset);
            }
        }
        out.U32(static_cast<uint32_t>(w.strings.size()));
        for (const std::string& s : w.strings) out.Text(s.c_str());
        out.U32(static_cast<uint32_t>(w.stringFixups.size()));
        for (uint32_t offset : w.stringFixups) out.U32(offset);
    }
    return bytes;
}

// The value records of a command-10 reply, as texts ("real 2", "string x", ...).
std::vector<std::string> Evaluate(const std::vector<Watch>& watches) {
    const std::vector<uint8_t> args = Record(watches);
    std::vector<uint8_t> out;
    DebugReply reply(out);
    DebugRequest request(args.data(), static_cast<int64_t>(args.size()));
    EXPECT_TRUE(DebugLink_Command(10, request, &reply));
    DebugRequest reader(out.data(), static_cast<int64_t>(out.size()));
    std::vector<std::string> answers;
    const uint32_t n = reader.U32();
    EXPECT_EQ(n, watches.size());
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(reader.U32(), watches[i].id);
        const uint32_t kind = reader.U32() & KIND_MASK;
        if (kind == KIND_REAL || kind == KIND_BOOL) {
            answers.push_back("real " + std::to_string(static_cast<int64_t>(reader.F64())));
        } else if (kind == KIND_INT32) {
            answers.push_back("real " + std::to_string(reader.S32()));
        } else if (kind == KIND_STRING) {
            answers.push_back("string " + reader.Text());
        } else {
            answers.push_back("kind " + std::to_string(kind));
        }
    }
    EXPECT_EQ(reader.Remaining(), 0);
    return answers;
}

std::vector<uint32_t> Words(const std::string& text) {
    qasm::Program program;
    std::string error;
    EXPECT_TRUE(qasm::Assemble(text, &program, &error)) << error;
    return program.words;
}

class DebugStepWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        InitBuiltinVariables();
        // A fatal error ends only the run (and shows no dialog).
        savedChained_ = RunFlags.Chained;
        savedNoDialogs_ = RunFlags.HeadlessNoDialogs;
        RunFlags.Chained = true;
        RunFlags.HeadlessNoDialogs = true;
        g_stops.clear();
        g_atStop = nullptr;
        VMDebuggerHooks hooks;
        hooks.connected = &Connected;
        hooks.waitWhilePaused = &Wait;
        VM_SetDebuggerHooks(hooks);
        VMServiceHooks services;
        services.scriptCode = &ScriptCode;
        VM_SetServiceHooks(services);
        VMGameTables tables;
        tables.localSlotCount = 4;
        tables.scriptCount = 1;
        VM_SetGameTables(tables);
        VMDebug.Step = VMStepRequest{};
        self_ = new CInstance(0.0f, 0.0f, 100001, -1, false);
    }
    void TearDown() override {
        g_atStop = nullptr;
        g_script = nullptr;
        VMDebug.Step = VMStepRequest{};
        DebugLink.Paused = false;
        VM_SetDebuggerHooks({});
        VM_SetServiceHooks({});
        VM_SetGameTables({});
        DebugWatch_Forget();
        delete self_;
        RunFlags.Chained = savedChained_;
        RunFlags.HeadlessNoDialogs = savedNoDialogs_;
        Error_ResetRun();
        BuiltinVariable_FreeAll();
        Builtin_FreeTable();  // the builtins a test registered
    }
    // A code object over assembled text with a line table of {offset, source position}.
    CCode* Make(const char* name, const std::string& text, const char* source, std::vector<LineTableEntry> lines) {
        auto& bytes = bytes_.emplace_back(std::make_unique<std::vector<uint32_t>>(Words(text)));
        auto& table = lines_.emplace_back(std::make_unique<std::vector<LineTableEntry>>(std::move(lines)));
        auto& code = codes_.emplace_back(std::make_unique<CCode>(-1, false));
        code->name = name;
        code->sourceText = source;
        code->bytecode =
            new VMBuffer(reinterpret_cast<uint8_t*>(bytes->data()), static_cast<int32_t>(bytes->size() * 4));
        code->lineTable = new VMBuffer(reinterpret_cast<uint8_t*>(table->data()),
                                       static_cast<int32_t>(table->size() * sizeof(LineTableEntry)));
        code->localsCount = 2;
        return code.get();
    }
    // main: "a = 1;" at 0, "scr();" at 16 (the call returns to 24), "b = 2;" at 28,
    // "return b;" at 44. scr: "x = 5;" at 0, "return x;" at 16.
    CCode* MakeGame() {
        g_script =
            Make("scr", "push.i 5\npop.v.i local.v0\npush.l.v v0\nret.v\n", "x = 5;\nreturn x;", {{0, 0}, {16, 7}});
        return Make("main",
                    "push.i 1\npop.v.i local.v0\ncall.i 100000(0)\npopz.v\npush.i 2\npop.v.i local.v1\n"
                    "push.l.v v1\nret.v\n",
                    "a = 1;\nscr();\nb = 2;\nreturn b;", {{0, 0}, {16, 7}, {28, 14}, {44, 21}});
    }
    double Run(CCode* code) {
        ScriptValue result = ScriptValue::Undefined();
        VM::Exec(code, self_, self_, &result, nullptr, 0, nullptr, 0, nullptr);
        const double value = result.real;
        ScriptValue_Free(&result);
        return value;
    }

    CInstance* self_ = nullptr;
    bool savedChained_ = false;
    bool savedNoDialogs_ = false;
    std::vector<std::unique_ptr<std::vector<uint32_t>>> bytes_;
    std::vector<std::unique_ptr<std::vector<LineTableEntry>>> lines_;
    std::vector<std::unique_ptr<CCode>> codes_;
};

TEST_F(DebugStepWatchTest, StepsStopWhereTheStepRuleSays) {
    CCode* main = MakeGame();
    struct Case {
        const char* what;
        std::vector<int32_t> modes;                           // the step sent at each stop, in order
        std::vector<std::string> stops;                       // "code@pc/depth"
        std::vector<std::pair<CCode*, int32_t>> breakpoints;  // none: the first stop is a pause
    };
    const Case cases[] = {
        // Over the call: no stop inside the script, the next is the caller's next line.
        {"step over", {1, 1, 1, -1}, {"main@0/0", "main@16/0", "main@28/0", "main@44/0"}, {}},
        // Into the script's first line, then on line by line (back in main at its return point).
        {"step into", {1, 0, 0, 0, -1}, {"main@0/0", "main@16/0", "scr@0/1", "scr@16/1", "main@24/0"}, {}},
        // Out of the script: the first instruction of another code at the same or a smaller depth.
        {"step out", {1, 0, 2, -1}, {"main@0/0", "main@16/0", "scr@0/1", "main@24/0"}, {}},
        // The same steps from breakpoints that the run meets with nothing asked of it
        // (in the plain loop, the script entered from the caller's execution form).
        {"breakpoint, step over", {1, 1, -1}, {"main@16/0", "main@28/0", "main@44/0"}, {{main, 16}}},
        {"breakpoint in the script, step out", {2, -1}, {"scr@16/1", "main@24/0"}, {{g_script, 16}}},
        {"breakpoints, resumed", {-1, -1}, {"scr@0/1", "main@44/0"}, {{g_script, 0}, {main, 44}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_stops.clear();
        size_t next = 0;
        g_atStop = [&] {
            const int32_t mode = next < c.modes.size() ? c.modes[next] : -1;
            ++next;
            if (mode >= 0)
                Step(mode);
            else
                DebugLink.Paused = false;
        };
        for (const auto& [code, offset] : c.breakpoints) ASSERT_TRUE(VM_BreakpointAdd(code->bytecode->code + offset));
        // Without a breakpoint the first stop is at the first instruction.
        VMDebug.Step.pauseRequested = c.breakpoints.empty();
        EXPECT_EQ(Run(main), 2.0);
        for (const auto& [code, offset] : c.breakpoints)
            EXPECT_TRUE(VM_BreakpointRemove(code->bytecode->code + offset));
        std::vector<std::string> stops;
        for (const Stop& s : g_stops)
            stops.push_back(s.code + "@" + std::to_string(s.pc) + "/" + std::to_string(s.depth));
        EXPECT_EQ(stops, c.stops);
        EXPECT_EQ(VMDebug.Step.mode, -1);
    }
}

TEST_F(DebugStepWatchTest, WatchesRunVerifiedAgainstTheStoppedScriptOrThePlaceholder) {
    const int32_t idVariable = BuiltinVariable_Find("id");
    ASSERT_GE(idVariable, 0);
    // "a + 1" over the stopped script's local a; self's id.
    Watch plus;
    plus.code = Words("push.l.v v0\npush.i.e 1\nadd.i.v\nret.v\n");
    Watch selfId;
    selfId.id = 2;
    selfId.code = Words("push.v self.id\nret.v\n");
    Watch otherId = selfId;
    otherId.id = 3;
    otherId.code = Words("push.v other.id\nret.v\n");

    // No script running: self and other are the placeholder (id 0), not an instance of the game.
    EXPECT_EQ(Evaluate({selfId, otherId}), (std::vector<std::string>{"real 0", "real 0"}));

    CCode* main = MakeGame();
    std::vector<std::string> atStop;
    g_atStop = [&] {
        atStop = Evaluate({plus, selfId});
        DebugLink.Paused = false;
    };
    VMDebug.Step.mode = 1;  // a step over from main's line 1: stops at line 2, after a = 1
    VMDebug.Step.sourceText = main->sourceText;
    VMDebug.Step.line = 1;
    EXPECT_EQ(Run(main), 2.0);
    ASSERT_FALSE(g_stops.empty());
    EXPECT_EQ(g_stops[0].pc, 16);
    EXPECT_EQ(atStop, (std::vector<std::string>{"real 2", "real 100001"}));

    // Fixups: a string at offset 8 makes the word at 4 the push of a watch string and
    // leaves the index at 8 (an index past the list pushes a missing string); an
    // unknown function writes -1; a variable keeps the word's top 4 bits and takes the
    // id's low 28; fixups outside the code are ignored.
    Watch text;
    text.code = Words("b next\nnext: push.i 0\nconv.s.v\nret.v\n");
    text.strings = {"first", "second"};
    text.stringFixups = {8, 4000};
    text.code[2] = 1;
    Watch past = text;
    past.code[2] = 7;
    Watch function;
    function.code = Words("push.i 7\nconv.i.v\nret.v\n");
    function.functions = {{"no_such_function", {0, 1000}}};
    Watch variable;
    variable.code = Words("push.i 0\nconv.i.v\nret.v\n");
    variable.code[1] = 0xF0000000u;
    variable.variables = {{"watch_name", {0}}};
    const std::vector<std::string> answers = Evaluate({text, past, function, variable});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], "string second");
    EXPECT_NE(answers[1], "string Unable to evaluate");
    EXPECT_EQ(answers[2], "real -1");
    const int32_t id = Variable_FindOrAddName("watch_name");
    EXPECT_EQ(answers[3],
              "real " + std::to_string(static_cast<int32_t>(0xF0000000u | (static_cast<uint32_t>(id) & 0x0FFFFFFFu))));

    // The watch runs with the show-errors option off (its errors show no dialog);
    // the option is the game's again afterwards.
    static bool showErrorsInWatch;
    showErrorsInWatch = true;
    const int32_t probe = Function_Add(
                              "debug_watch_show_errors_probe",
                              [](ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
                                  showErrorsInWatch = RunFlags.ShowErrors;
                                  result = ScriptValue::Real(1.0);
                              },
                              0) -
                          1;
    Watch showErrors;
    showErrors.code = Words("call.i " + std::to_string(probe) + "(0)\nret.v\n");
    const bool savedShowErrors = RunFlags.ShowErrors;
    RunFlags.ShowErrors = true;
    EXPECT_EQ(Evaluate({showErrors}), (std::vector<std::string>{"real 1"}));
    EXPECT_FALSE(showErrorsInWatch);
    EXPECT_TRUE(RunFlags.ShowErrors);
    RunFlags.ShowErrors = savedShowErrors;

    // Code the verifier refuses, and code that fails while it runs: no dialog, no stop.
    Watch refused;
    refused.code = {0x12345678u, 0x9C020000u};
    Watch empty;
    empty.code = {};
    Watch failing;
    failing.code = Words("push.i 1\npush.i 0\nmod.i.i\nconv.i.v\nret.v\n");
    EXPECT_EQ(Evaluate({refused, empty, failing}),
              (std::vector<std::string>{"string Unable to evaluate", "string Unable to evaluate",
                                        "string Unable to evaluate"}));
}

}  // namespace
