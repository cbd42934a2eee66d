// The plain loop's fused sequences (push, push, compare, branch; push, push,
// add or subtract, pop) and the general push/pop forms: the same results, flags
// and errors as the instructions one by one, and a breakpoint on any of their
// words still stops there.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/code/line_table.h"
#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "vm_test_support.h"

namespace vmtest {
namespace {

bool IsInt32(const ScriptValue& v, int32_t expected) { return v.Kind() == KIND_INT32 && v.v32 == expected; }

// Puts `jump` between every instruction of the body so no sequence is fused:
// `b` to the next instruction changes nothing else.
std::string Unfused(const std::string& body) {
    std::string out;
    size_t start = 0;
    int label = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(start, end - start);
        start = end + 1;
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        out += line + "\n";
        if (line.find(':') == std::string::npos) {
            const std::string name = "apart" + std::to_string(label++);
            out += "b " + name + "\n" + name + ":\n";
        }
    }
    return out;
}

class VmFusedTest : public VmTest {};

TEST_F(VmFusedTest, FusedSequencesGiveWhatTheInstructionsOneByOneGive) {
    struct Case {
        const char* name;
        const char* body;
    };
    const Case cases[] = {
        {"int32 sum wraps", R"(
            push.i 2147483647
            pop.v.v local.v0
            push.l.v v0
            push.i.e 1
            add.i.v
            pop.v.v local.v1
            push.l.v v1
            ret.v)"},
        {"int32 stored as a real by pop.v.i", R"(
            push.i 40
            pop.v.v local.v0
            push.l.v v0
            push.i.e 2
            add.i.v
            pop.v.i local.v1
            push.l.v v1
            ret.v)"},
        {"reals subtract", R"(
            push.d 2.5
            pop.v.d self.v0
            push.v self.v0
            push.d 0.25
            sub.d.v
            pop.v.v other.v1
            push.v other.v1
            ret.v)"},
        {"equal within epsilon", R"(
            push.d 0.0000001
            pop.v.d local.v0
            push.l.v v0
            push.i.e 0
            set.i.v eq
            bt yes
            push.i.e 5
            ret.i
        yes:
            push.i.e 7
            ret.i)"},
        {"a slot's real read through a bool type", R"(
            push.d 5.0
            pop.v.d local.v0
            push.l.v v0
            push.i.e 3
            set.i.b lt
            bt yes
            push.i.e 5
            ret.i
        yes:
            push.i.e 7
            ret.i)"},
        {"a loop over a global counter", R"(
            push.i.e 0
            pop.v.i global.v2
        loop:
            push.v global.v2
            push.i.e 10
            set.i.v lt
            bf done
            push.v global.v2
            push.i.e 3
            add.i.v
            pop.v.v global.v2
            b loop
        done:
            push.v global.v2
            ret.v)"},
        {"a string is not a number", R"(
            push.s "ab"
            pop.v.s local.v0
            push.l.v v0
            push.s "c"
            add.s.v
            pop.v.v local.v1
            push.l.v v1
            ret.v)"},
        {"a loop over slots of three scopes", R"(
            push.i.e 0
            pop.v.i self.v0
            push.i.e 7
            pop.v.i global.v2
            push.d 1.5
            pop.v.d local.v1
        loop:
            push.v self.v0
            push.v global.v2
            set.v.v lt
            bf done
            push.v self.v0
            push.l.v v1
            add.v.v
            pop.v.v self.v0
            b loop
        done:
            push.v self.v0
            push.l.v v1
            sub.v.v
            pop.v.v local.v3
            push.l.v v3
            ret.v)"},
        {"a text in the second slot of a step", R"(
            push.i.e 0
            pop.v.i local.v0
            push.s "ab"
            pop.v.s local.v1
        loop:
            push.l.v v0
            push.i.e 4
            set.i.v lt
            bf done
            push.l.v v0
            push.l.v v1
            add.v.v
            pop.v.v local.v0
            b loop
        done:
            push.l.v v0
            ret.v)"},
        {"a loop stepped down to a limit in a slot", R"(
            push.i.e 10
            pop.v.i local.v0
            push.d 2.5
            pop.v.d local.v1
        loop:
            push.l.v v0
            push.l.v v1
            set.v.v gt
            bf done
            push.l.v v0
            push.i.e 1
            sub.i.v
            pop.v.v local.v0
            b loop
        done:
            push.l.v v0
            ret.v)"},
        {"a loop whose limit slot turns into a text", R"(
            push.i.e 0
            pop.v.i local.v0
            push.i.e 5
            pop.v.i local.v1
        loop:
            push.l.v v0
            push.l.v v1
            set.v.v lt
            bf done
            push.l.v v0
            push.i.e 2
            set.i.v eq
            bf step
            push.s "x"
            pop.v.s local.v1
        step:
            push.l.v v0
            push.i.e 1
            add.i.v
            pop.v.v local.v0
            b loop
        done:
            push.l.v v0
            ret.v)"},
        {"a text stepped by a constant", R"(
            push.s "ab"
            pop.v.s local.v0
            push.l.v v0
            push.i.e 1
            sub.i.v
            pop.v.v local.v0
            push.l.v v0
            ret.v)"},
        {"a text in the second slot of a test", R"(
            push.i.e 0
            pop.v.i local.v0
            push.s "c"
            pop.v.s local.v1
            push.l.v v0
            push.l.v v1
            set.v.v ge
            bt yes
            push.i.e 5
            ret.i
        yes:
            push.i.e 7
            ret.i)"},
        {"int32 compare across the sign", R"(
            push.i -5
            pop.v.v local.v0
            push.l.v v0
            push.i 2147483647
            set.i.v ge
            bf no
            push.i.e 1
            ret.i
        no:
            push.i.e 0
            ret.i)"},
    };
    strings_ = {"ab", "c"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddInstance(100001 + static_cast<int32_t>(world_.instances.size()), 0);
        TestInstance& self = world_.instances.back();
        const ScriptValue fused = Run(c.body, self.AsInstance());
        const std::string fusedError = TakeError();
        const uint32_t fusedFlags = Variable.GlobalObject->slots[2].flags;
        Variable.GlobalObject->slots[2] = ScriptValue::Unset();
        ScriptValue apart = Run(Unfused(c.body), self.AsInstance());
        EXPECT_EQ(TakeError(), fusedError);
        EXPECT_EQ(Variable.GlobalObject->slots[2].flags, fusedFlags);
        Variable.GlobalObject->slots[2] = ScriptValue::Unset();
        EXPECT_EQ(fused.Kind(), apart.Kind());
        EXPECT_EQ(fused.flags, apart.flags);
        if (fused.Kind() == KIND_STRING) {
            EXPECT_STREQ(ScriptValue_GetString(&fused), ScriptValue_GetString(&apart));
        } else {
            EXPECT_EQ(fused.v64, apart.v64);
        }
        ScriptValue copy = fused;
        ScriptValue_Free(&copy);
        ScriptValue_Free(&apart);
    }
}

TEST_F(VmFusedTest, FusedResultsAreTheExpectedNumbers) {
    AddInstance(100001, 0);
    EXPECT_TRUE(IsInt32(Run("push.i 2147483647\npop.v.v local.v0\npush.l.v v0\npush.i.e 1\nadd.i.v\n"
                            "pop.v.v local.v1\npush.l.v v1\nret.v"),
                        INT32_MIN));
    EXPECT_TRUE(IsReal(Run("push.i 40\npop.v.v local.v0\npush.v local.v0\npush.i.e 2\nsub.i.v\n"
                           "pop.v.i self.v4\npush.v self.v4\nret.v"),
                       38.0));
    // A global written through the fused form keeps the flags it was given when first set.
    Run("push.i.e 1\npop.v.i global.v3\npush.v global.v3\npush.i.e 1\nadd.i.v\npop.v.v global.v3\nexit");
    EXPECT_TRUE(IsReal(Variable.GlobalObject->slots[3], 2.0));
    EXPECT_EQ(Variable.GlobalObject->slots[3].flags, 7u);
}

// A sum stored into a slot that holds a real keeps what the one-by-one pop keeps:
// a global its flags, any other slot none; a real whose kind word carries a
// holder's bits (above the kind) is read and replaced as the pop does.
TEST_F(VmFusedTest, ASumIntoARealSlotWithFlagsStoresWhatThePopStores) {
    TestInstance& self = AddInstance(100001, 0);
    for (const char* target : {"self.v0", "global.v4"}) {
        for (const uint32_t flags : {0u, 5u, 0x100u}) {
            // 0x100: no flags, but a holder bit in the kind word.
            const uint32_t holder = flags == 0x100u ? 0x01000000u : 0u;
            SCOPED_TRACE(std::string(target) + " flags " + std::to_string(flags));
            const std::string body =
                std::string("push.v ") + target + "\npush.d 2\nadd.d.v\npop.v.v " + target + "\nexit";
            ScriptValue* slot = std::string(target) == "self.v0" ? Slot(self, 0) : &Variable.GlobalObject->slots[4];
            ScriptValue seen[2];
            for (int apart = 0; apart < 2; ++apart) {
                *slot = ScriptValue::Real(1.5);
                slot->flags = holder != 0 ? 0u : flags;
                slot->kind |= holder;
                Run(apart != 0 ? Unfused(body) : body, self.AsInstance());
                EXPECT_EQ(TakeError(), "");
                seen[apart] = *slot;
            }
            EXPECT_TRUE(IsReal(seen[0], 3.5));
            EXPECT_EQ(seen[0].kind, seen[1].kind);
            EXPECT_EQ(seen[0].flags, seen[1].flags);
            EXPECT_EQ(seen[0].v64, seen[1].v64);
        }
    }
}

// Comparisons of a slot holding NaN, and comparisons made while the epsilon is
// NaN (no builtin sets one, but the global could be written): every comparison
// branches as the one-by-one set and bt do.
TEST_F(VmFusedTest, UnorderedComparisonsBranchAsTheInstructionsOneByOne) {
    TestInstance& self = AddInstance(100001, 0);
    const double savedEpsilon = ValueSettings.MathEpsilon;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Setting {
        const char* name;
        double value;
        double epsilon;
    };
    const Setting settings[] = {
        {"a NaN slot", nan, 1e-10}, {"a NaN epsilon", 3.0, nan}, {"an ordered pair", 3.0, 1e-10}};
    for (const Setting& setting : settings) {
        for (const char* compare : {"lt", "le", "eq", "ne", "ge", "gt"}) {
            for (const char* branch : {"bt", "bf"}) {
                SCOPED_TRACE(std::string(setting.name) + " " + compare + " " + branch);
                const std::string body = std::string("push.v self.v0\npush.i.e 3\nset.i.v ") + compare + "\n" + branch +
                                         " yes\npush.i.e 0\nret.i\nyes:\npush.i.e 1\nret.i";
                *Slot(self, 0) = ScriptValue::Real(setting.value);
                ValueSettings.MathEpsilon = setting.epsilon;
                const ScriptValue fused = Run(body, self.AsInstance());
                const ScriptValue apart = Run(Unfused(body), self.AsInstance());
                ValueSettings.MathEpsilon = savedEpsilon;
                EXPECT_EQ(TakeError(), "");
                EXPECT_EQ(fused.kind, apart.kind);
                EXPECT_EQ(fused.v64, apart.v64);
            }
        }
    }
}

TEST_F(VmFusedTest, WhatWouldBeFusedFailsAsTheInstructionsOneByOneFail) {
    TestInstance& self = AddInstance(100001, 0);
    *Slot(self, 0) = ScriptValue::Real(1);
    const char* const programs[] = {
        "push.v self.v0\npush.i.e 1\nadd.i.v\npop.v.v other.v1\nexit",     // no other
        "push.l.v v1\npush.i.e 1\nadd.i.v\npop.v.v local.v0\nexit",        // a local never set
        "push.v self.v0\npush.v self.v7\nset.v.v lt\nbt out\nout:\nexit",  // a self variable never set
    };
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        VM::Exec(Make(program), self.AsInstance(), nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
        const std::string fusedError = TakeError();
        EXPECT_NE(fusedError, "");
        VM::Exec(Make(Unfused(program)), self.AsInstance(), nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
        EXPECT_EQ(TakeError(), fusedError);
    }
}

// The debugger shows up once the plain loop runs: every breakpoint it meets
// then waits, at the breakpoint's own offset.
struct LateDebugger {
    static int calls;
    static std::vector<int32_t> stops;
    static bool Connected() { return calls++ > 0; }
    static void Wait() { stops.push_back(VMRun.CurrentState != nullptr ? VMRun.CurrentState->pc : -1); }
    // Installs the debugger (or none) with no stops seen; `connectedFromStart`
    // makes it connected from the first question on.
    static void Install(bool on, bool connectedFromStart = false) {
        calls = connectedFromStart ? 1 : 0;
        stops.clear();
        VMDebuggerHooks hooks;
        hooks.connected = &Connected;
        hooks.waitWhilePaused = &Wait;
        VM_SetDebuggerHooks(on ? hooks : VMDebuggerHooks{});
    }
};
int LateDebugger::calls = 0;
std::vector<int32_t> LateDebugger::stops;

TEST_F(VmFusedTest, ABreakpointOnAnyWordOfAFusedSequenceStopsThere) {
    TestInstance& self = AddInstance(100001, 0);
    struct Case {
        const char* name;
        const char* program;
        int32_t body;  // the offset of the loop's body: the test runs four times, the body three
        std::vector<int32_t> targets;
    };
    const Case cases[] = {
        // Offsets: 0 push.i, 4 pop, 12 push.l, 20 push.i.e, 24 set, 28 bf, 32 push.l,
        // 40 push.i.e, 44 add, 48 pop, 56 b, 60 push.l, 68 ret.
        {"a slot and constants",
         R"(
            push.i.e 0
            pop.v.i local.v0
        loop:
            push.l.v v0
            push.i.e 3
            set.i.v lt
            bf done
            push.l.v v0
            push.i.e 1
            add.i.v
            pop.v.v local.v0
            b loop
        done:
            push.l.v v0
            ret.v
        )",
         32,
         {12, 20, 24, 28, 32, 40, 44, 48}},
        // Offsets: 0 .. 28 the set-up, 36 push self, 44 push global, 52 set, 56 bf,
        // 60 push self, 68 push.l, 76 add, 80 pop, 88 b, 92 push.l, 100 ret.
        {"slots of three scopes",
         R"(
            push.i.e 0
            pop.v.i self.v0
            push.i.e 3
            pop.v.i global.v1
            push.i.e 1
            pop.v.i local.v2
        loop:
            push.v self.v0
            push.v global.v1
            set.v.v lt
            bf done
            push.v self.v0
            push.l.v v2
            add.v.v
            pop.v.v self.v0
            b loop
        done:
            push.v self.v0
            ret.v
        )",
         60,
         {36, 44, 52, 56, 60, 68, 76, 80, 88}},
    };
    for (const Case& c : cases) {
        for (int32_t target : c.targets) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(target));
            CCode* code = Make(c.program);
            LateDebugger::Install(true);
            ASSERT_TRUE(VM_BreakpointAdd(code->bytecode->code + target));
            ScriptValue result = ScriptValue::Undefined();
            VM::Exec(code, self.AsInstance(), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
            EXPECT_TRUE(IsReal(result, 3.0));
            const size_t passes = target < c.body ? 4u : 3u;
            EXPECT_EQ(LateDebugger::stops, std::vector<int32_t>(passes, target));
            EXPECT_TRUE(VM_BreakpointRemove(code->bytecode->code + target));
            VM_SetDebuggerHooks(VMDebuggerHooks{});
            EXPECT_EQ(TakeError(), "");
        }
    }
}

// What the probe builtin saw: the position the error report reads, and the code
// whose offset `armAt` it patches a breakpoint into on its first call.
struct FormProbe {
    static std::vector<int32_t> positions;
    static uint8_t* armAt;
    static void Call(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
        ErrorCodePosition position;
        positions.push_back(Error_InterpreterHooks().current(&position) ? position.pc : -1);
        if (armAt != nullptr) {
            EXPECT_TRUE(VM_BreakpointAdd(armAt));
            armAt = nullptr;
        }
    }
};
std::vector<int32_t> FormProbe::positions;
uint8_t* FormProbe::armAt = nullptr;

// The plain loop runs each code's execution form, made on its first run: a
// breakpoint patched in afterwards (before a run or during one), the position an
// error or a builtin sees, and a step over a script call all keep the original
// offsets.
TEST_F(VmFusedTest, TheExecutionFormKeepsOffsetsForBreakpointsErrorsAndSteps) {
    TestInstance& self = AddInstance(100001, 0);
    const int32_t probe = Function_Add("vm_form_probe", &FormProbe::Call, 0) - 1;
    // Offsets: 12 the loop's test (fused), 32 the probe, 40 popz, 44 the step
    // (fused with the b at 68), 72 push.l, 80 ret.
    CCode* code = Make(R"(
        push.i.e 0
        pop.v.i local.v0
    loop:
        push.l.v v0
        push.i.e 3
        set.i.v lt
        bf done
        call.i )" + std::to_string(probe) +
                       R"((0)
        popz.v
        push.l.v v0
        push.i.e 1
        add.i.v
        pop.v.v local.v0
        b loop
    done:
        push.l.v v0
        ret.v
    )");
    auto run = [&](bool debugger) {
        LateDebugger::Install(debugger);
        FormProbe::positions.clear();
        ScriptValue result = ScriptValue::Undefined();
        VM::Exec(code, self.AsInstance(), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        EXPECT_TRUE(IsReal(result, 3.0));
        EXPECT_EQ(FormProbe::positions, std::vector<int32_t>(3, 32));
        EXPECT_EQ(TakeError(), "");
    };
    run(false);  // makes the form

    // Patched in between runs, on a fused sequence's words or a single instruction.
    for (int32_t target : {12, 24, 40, 44, 68, 72}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(VM_BreakpointAdd(code->bytecode->code + target));
        run(true);
        const size_t passes = target == 72 ? 1u : target < 32 ? 4u : 3u;
        EXPECT_EQ(LateDebugger::stops, std::vector<int32_t>(passes, target));
        EXPECT_TRUE(VM_BreakpointRemove(code->bytecode->code + target));
        run(true);
        EXPECT_TRUE(LateDebugger::stops.empty());
    }

    // Patched in by a builtin in the first pass: the test stops from the second pass on.
    FormProbe::armAt = code->bytecode->code + 12;
    run(true);
    EXPECT_EQ(LateDebugger::stops, std::vector<int32_t>(3, 12));
    EXPECT_TRUE(VM_BreakpointRemove(code->bytecode->code + 12));
    VM_SetDebuggerHooks(VMDebuggerHooks{});

    // An error after fused sequences names its own instruction (popz at 40 on an empty stack).
    CCode* failing = Make(
        "push.i.e 0\npop.v.i local.v0\nloop:\npush.l.v v0\npush.i.e 2\nset.i.v lt\nbf done\n"
        "push.l.v v0\npush.i.e 1\nadd.i.v\npop.v.v local.v0\nb loop\ndone:\npopz.v\nexit",
        "failing");
    for (int pass = 0; pass < 2; ++pass) {
        VM::Exec(failing, self.AsInstance(), nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
        EXPECT_EQ(TakeError(), "Stack underflow in failing at 60");
    }
}

// A step over a script call stops at the caller's next line, not in the script,
// after both codes ran in the plain loop.
TEST_F(VmFusedTest, AStepOverAScriptCallAfterPlainRunsStopsInTheCaller) {
    TestInstance& self = AddInstance(100001, 0);
    static CCode* script = nullptr;
    script = Make(
        "push.i.e 0\npop.v.i local.v0\nloop:\npush.l.v v0\npush.i.e 4\nset.i.v lt\nbf done\n"
        "push.l.v v0\npush.i.e 1\nadd.i.v\npop.v.v local.v0\nb loop\ndone:\npush.l.v v0\nret.v",
        "scr_count");
    VMServiceHooks services;
    services.scriptCode = [](int32_t index) { return index == 0 ? script : nullptr; };
    VM_SetServiceHooks(services);
    VMGameTables tables = VM_GameTables();
    tables.scriptCount = 1;
    VM_SetGameTables(tables);
    // Line 1: the call (offsets 0..15); line 2 from 16: the result plus one.
    CCode* caller = Make("call.i 100000(0)\npop.v.v local.v1\npush.l.v v1\npush.i.e 1\nadd.i.v\nret.v", "caller");
    static const char kSource[] = "n = scr_count();\nreturn n + 1;";
    static LineTableEntry table[] = {{0, 0}, {16, 17}};
    caller->sourceText = kSource;
    caller->lineTable = new VMBuffer(reinterpret_cast<uint8_t*>(table), sizeof table);
    script->sourceText = "the script";
    for (bool stepping : {false, true}) {
        SCOPED_TRACE(stepping ? "stepping" : "plain");
        LateDebugger::Install(stepping, true);
        if (stepping) {
            VMDebug.Step.mode = 1;
            VMDebug.Step.sourceText = kSource;
            VMDebug.Step.line = 1;
            VMDebug.Step.callDepth = 0;
        }
        ScriptValue result = ScriptValue::Undefined();
        VM::Exec(caller, self.AsInstance(), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        EXPECT_TRUE(IsReal(result, 5.0));
        EXPECT_EQ(LateDebugger::stops, stepping ? std::vector<int32_t>{16} : std::vector<int32_t>{});
        EXPECT_EQ(TakeError(), "");
    }
    VMDebug.Step = VMStepRequest{};
}

TEST_F(VmFusedTest, BuiltinResultsAreMadeInPlaceAndArgumentsReleased) {
    AddInstance(100001, 0);
    const int32_t join = Function_Add(
                             "vm_fused_join",
                             [](ScriptValue& r, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
                                 std::string text;
                                 for (int32_t i = 0; i < argc; ++i)
                                     text += args[i].Kind() == KIND_STRING ? ScriptValue_GetString(&args[i]) : "#";
                                 ScriptValue_SetString(&r, text.c_str());
                             },
                             -1) -
                         1;
    strings_ = {"ab", "cd"};
    const std::string call = "call.i " + std::to_string(join);
    CCode* three = Make("push.s \"cd\"\nconv.s.v\npush.i.e 1\npush.s \"ab\"\nconv.s.v\n" + call + "(3)\nret.v");
    CCode* none = Make(call + "(0)\nret.v");
    CInstance* self = world_.instances[0].AsInstance();
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass leaves what runs keep for later (a locals object); the
        // second must leave nothing more.
        const int64_t blocks = MemoryManager::BlocksInUse();
        ScriptValue result = ScriptValue::Undefined();
        VM::Exec(three, self, self, &result, nullptr, 0, nullptr, 0, nullptr);
        EXPECT_STREQ(ScriptValue_GetString(&result), "ab#cd");
        ScriptValue_Free(&result);
        VM::Exec(none, self, self, &result, nullptr, 0, nullptr, 0, nullptr);
        EXPECT_STREQ(ScriptValue_GetString(&result), "");
        ScriptValue_Free(&result);
        if (pass == 1) {
            EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
        }
    }
}

}  // namespace
}  // namespace vmtest
