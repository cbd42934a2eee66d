// Event code as the code table runs it (Code_Execute): code whose first entries
// need no value stack (slot steps, slot arithmetic, slot comparisons and
// branches) runs them without a run of its own and hands the rest to a full run.
// Every program here must leave the same slots, error, branch count and result as
// a full run from the start (VM::Exec), whatever point the hand-over falls on.
#include <cstdint>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/registry/builtin_registry.h"
#include "vm_test_support.h"

namespace vmtest {
namespace {

// Breakpoint stops of a debugger connected from the first question on.
struct EventDebugger {
    static std::vector<int32_t> stops;
    static bool Connected() { return true; }
    // Wait only records the pc and returns at once, so the run goes on after each stop. A stop
    // with no current run state is recorded as -1, which no real position can equal.
    static void Wait() { stops.push_back(VMRun.CurrentState != nullptr ? VMRun.CurrentState->pc : -1); }
};
std::vector<int32_t> EventDebugger::stops;

// Whether a run state was current when the builtin ran, and its position.
std::vector<int32_t> g_callPositions;
// The arguments are ignored and the result is a fixed 1, so a program that calls this has a known
// value to add: with self.v0 stepped from 1 to 2, the sum it returns is 3.
void RecordPosition(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    // A call made while no run state is current records -1. This list is what lets a test compare
    // the position the builtin sees in an event run with the one it sees in a full run.
    g_callPositions.push_back(VMRun.CurrentState != nullptr ? VMRun.CurrentState->instructionPc : -1);
    result = ScriptValue::Real(1);
}

class VmEventRunTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        // RunFlags outlives a single test, so the old setting is kept here and TearDown puts it
        // back. Without that, forcing CompiledExecution on would carry over into whatever test
        // runs next.
        savedCompiled_ = RunFlags.CompiledExecution;
        RunFlags.CompiledExecution = true;
        self_ = &AddInstance(100001, 0);
        other_ = &AddInstance(100002, 1);
    }
    void TearDown() override {
        RunFlags.CompiledExecution = savedCompiled_;
        VmTest::TearDown();
    }

    // The slots every run starts from.
    void Prepare(const std::vector<ScriptValue>& selfSlots) {
        // Old values are freed before new ones are written, since an earlier run may have left a
        // string in a slot. Each start value tells its scope and index: other.v3 is 13 and
        // global.v4 is 104, so a read from the wrong scope or slot changes the outcome.
        for (int32_t i = 0; i < kSlots; ++i) {
            ScriptValue_Free(Slot(*self_, i));
            ScriptValue_Free(Slot(*other_, i));
            ScriptValue_Free(&Variable.GlobalObject->slots[i]);
            *Slot(*other_, i) = ScriptValue::Real(10 + i);
            Variable.GlobalObject->slots[i] = ScriptValue::Real(100 + i);
        }
        // The caller's values are copied because the same list sets up several runs. Self slots
        // past the end of the list stay as ScriptValue_Free left them; the list must not be longer
        // than kSlots.
        for (size_t i = 0; i < selfSlots.size(); ++i)
            ScriptValue_Copy(Slot(*self_, static_cast<int32_t>(i)), &selfSlots[i]);
    }

    // The text keeps the kind apart from the number: a real 3 gives "3.000000" and an int32 3
    // gives "i3", so a run that stores the right number with the wrong kind still differs. Reals
    // are compared to six decimals only, and kinds without a case of their own show just the kind
    // and flags.
    static std::string Describe(const ScriptValue& v) {
        switch (v.Kind()) {
            case KIND_REAL:
                return std::to_string(v.real);
            case KIND_INT32:
                return "i" + std::to_string(v.v32);
            case KIND_STRING:
                return std::string("'") + ScriptValue_GetString(&v) + "'";
            default:
                return "kind" + std::to_string(v.Kind()) + "/" + std::to_string(v.flags);
        }
    }

    // The outcome of one run: every slot of the three scopes, the error, the
    // branches counted, the result.
    std::string Outcome(CCode* code, const std::vector<ScriptValue>& selfSlots, bool eventWay) {
        // Both ways start from identical slots, so any difference in the returned text comes from
        // how the code was run.
        Prepare(selfSlots);
        // The result starts at -1, so a way that writes a result where the other leaves it alone
        // shows up in the text.
        ScriptValue result = ScriptValue::Real(-1);
        // BranchCount runs on from one run to the next, so only the difference across this run can
        // be compared.
        const uint32_t branches = VMRun.BranchCount;
        if (eventWay) {
            Code_Execute(self_->AsInstance(), other_->AsInstance(), code, &result, 0);
        } else {
            VM::Exec(code, self_->AsInstance(), other_->AsInstance(), &result, nullptr, 0, nullptr, 0, nullptr);
        }
        // The result has to be described before it is freed, as it may hold a string.
        std::string text = "branches " + std::to_string(VMRun.BranchCount - branches) + " result " + Describe(result);
        ScriptValue_Free(&result);
        for (int32_t i = 0; i < kSlots; ++i) {
            text += " | " + Describe(*Slot(*self_, i)) + " " + Describe(*Slot(*other_, i)) + " " +
                    Describe(Variable.GlobalObject->slots[i]);
        }
        return text + " | " + TakeError();
    }

    TestInstance* self_ = nullptr;
    TestInstance* other_ = nullptr;
    bool savedCompiled_ = false;
};

TEST_F(VmEventRunTest, CodeWithoutStackEntriesEndsAsAFullRunEnds) {
    struct Case {
        const char* name;
        std::string program;
        std::vector<ScriptValue> selfSlots;
    };
    const ScriptValue unset = ScriptValue::Unset();
    ScriptValue text = ScriptValue::Undefined();
    ScriptValue_NewString(&text, "ab");
    // Function_Add returns one more than the number call.i uses to name the builtin, hence the
    // subtraction.
    const std::string record = std::to_string(Function_Add("vm_event_record", &RecordPosition, 0) - 1);
    // A timer counted down while above 0; at 0 it adds two slots into a global.
    const char* const kTimer = R"(
            push.v self.v1
            push.i.e 0
            set.i.v gt
            bf expired
            push.v self.v1
            push.i.e 1
            sub.i.v
            pop.v.v self.v1
            b done
        expired:
            push.v self.v2
            push.v other.v3
            add.v.v
            pop.v.v global.v4
        done:)";
    // Some cases traced: the jump skips the step of self.v1, which stays 7, and self.v0 becomes 2
    // - 12 = -10. The int32 slot starts at the largest int32, so adding 3 leaves that range. The
    // loop takes its back branch 5000 times, more than the 4096 branches between pumps. The local
    // case stores 4 + 2 = 6 in self.v6 and returns it.
    const Case cases[] = {
        {"a counter stepped", "push.v self.v0\npush.i.e 1\nadd.i.v\npop.v.v self.v0", {ScriptValue::Real(2)}},
        {"a jump over a step",
         R"(
            b go
            push.v self.v1
            push.i.e 1
            add.i.v
            pop.v.v self.v1
        go:
            push.v self.v0
            push.v other.v2
            sub.v.v
            pop.v.v self.v0)",
         {ScriptValue::Real(2), ScriptValue::Real(7)}},
        {"an undefined slot stepped (an error)", "push.v self.v5\npush.i.e 1\nadd.i.v\npop.v.v self.v5", {}},
        {"a timer counted down and tested", kTimer, {ScriptValue::Real(0), ScriptValue::Real(1), ScriptValue::Real(5)}},
        {"the same timer still running", kTimer, {ScriptValue::Real(0), ScriptValue::Real(3), ScriptValue::Real(5)}},
        {"an int32 slot stepped",
         "push.v self.v0\npush.i.e 3\nadd.i.v\npop.v.v self.v0",
         {ScriptValue::Int32(2147483647)}},
        {"a text slot stepped (an error)", "push.v self.v0\npush.i.e 1\nadd.i.v\npop.v.v self.v0", {text}},
        {"an unset slot stepped (an error)", "push.v self.v0\npush.i.e 1\nadd.i.v\npop.v.v self.v0", {unset}},
        {"a slot past self's slots", "push.v self.v20\npush.i.e 1\nadd.i.v\npop.v.v self.v20", {}},
        {"a loop past the message pump's branch",
         R"(
            push.i.e 0
            pop.v.i global.v2
        loop:
            push.v global.v2
            push.i 5000
            set.i.v lt
            bf done
            push.v global.v2
            push.i.e 1
            add.i.v
            pop.v.v global.v2
            b loop
        done:
            push.v global.v2
            ret.v)",
         {}},
        {"slot steps, then a local",
         R"(
            push.v self.v0
            push.i.e 1
            add.i.v
            pop.v.v self.v0
            push.i.e 4
            pop.v.i local.v1
            push.l.v v1
            push.v self.v0
            add.v.v
            pop.v.v self.v6
            push.v self.v6
            ret.v)",
         {ScriptValue::Real(1)}},
        {"slot steps, then a builtin call that sees the run",
         R"(
            push.v self.v0
            push.i.e 1
            add.i.v
            pop.v.v self.v0
            call.i )" +
             record + R"((0)
            push.v self.v0
            add.v.v
            ret.v)",
         {ScriptValue::Real(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets freshly made code, so the first event run cannot profit from a form made
        // for another case.
        CCode* code = Make(c.program, "test_code", 0);
        g_callPositions.clear();
        const std::string full = Outcome(code, c.selfSlots, false);
        // The positions are copied out because the event runs append to the same global list,
        // which is cleared before they start.
        const std::vector<int32_t> fullPositions = g_callPositions;
        g_callPositions.clear();
        const std::string first = Outcome(code, c.selfSlots, true);
        const std::string again = Outcome(code, c.selfSlots, true);  // the form made already
        EXPECT_EQ(first, full);
        EXPECT_EQ(again, full);
        // Only a program that calls the recording builtin leaves positions; for the others
        // fullPositions[0] would not exist. The two event runs make one call each, so the list
        // must hold the full run's position twice.
        if (!fullPositions.empty()) {
            EXPECT_EQ(g_callPositions, std::vector<int32_t>(2, fullPositions[0]));
        }
    }
    // This frees any string the last case left in the slots; the local text value is separate and
    // is freed on its own.
    Prepare({});
    ScriptValue_Free(&text);
}

TEST_F(VmEventRunTest, ExpectedNumbersAfterSteps) {
    CCode* code = Make(
        "push.v self.v5\npush.i.e 1\nadd.i.v\npop.v.v self.v5\npush.v self.v5\npush.v other.v1\nsub.v.v\n"
        "pop.v.v self.v6",
        "test_code", 0);
    // Prepare frees every self slot, so the starting 0.5 has to be written after it.
    Prepare({});
    *Slot(*self_, 5) = ScriptValue::Real(0.5);
    // Each run adds 1 to self.v5, giving 1.5, 2.5 and 3.5, and overwrites self.v6 with self.v5 -
    // other.v1. Prepare set other.v1 to 11, so the last run leaves 3.5 - 11 = -7.5. No result is
    // asked for, so null is passed.
    for (int i = 0; i < 3; ++i) Code_Execute(self_->AsInstance(), other_->AsInstance(), code, nullptr, 0);
    // The kind is checked first because the real field only means something for a real value.
    EXPECT_EQ(Slot(*self_, 5)->Kind(), KIND_REAL);
    EXPECT_EQ(Slot(*self_, 5)->real, 3.5);
    EXPECT_EQ(Slot(*self_, 6)->real, 3.5 - 11);
    EXPECT_EQ(TakeError(), "");
    Prepare({});
}

// A debugger sees event code as it sees any code: a breakpoint on a word that
// would run without a stack stops there.
TEST_F(VmEventRunTest, ABreakpointInEventCodeStops) {
    CCode* code = Make("push.v self.v5\npush.i.e 1\nadd.i.v\npop.v.v self.v5", "test_code", 0);
    Prepare({});
    *Slot(*self_, 5) = ScriptValue::Real(0);
    // This run comes before the hooks and the breakpoint are set, so the later stop shows that a
    // form made from the unpatched code does not hide a breakpoint added afterwards. It also steps
    // self.v5 from 0 to 1.
    Code_Execute(self_->AsInstance(), self_->AsInstance(), code, nullptr, 0);  // the form is made
    VMDebuggerHooks hooks;
    hooks.connected = &EventDebugger::Connected;
    hooks.waitWhilePaused = &EventDebugger::Wait;
    VM_SetDebuggerHooks(hooks);
    EventDebugger::stops.clear();
    ASSERT_TRUE(VM_BreakpointAdd(code->bytecode->code));
    Code_Execute(self_->AsInstance(), self_->AsInstance(), code, nullptr, 0);
    // Exactly one stop is expected, at pc 0, the offset of the word under the breakpoint.
    EXPECT_EQ(EventDebugger::stops, std::vector<int32_t>{0});
    EXPECT_TRUE(VM_BreakpointRemove(code->bytecode->code));
    // Empty hooks replace the ones above, so later runs no longer report to EventDebugger.
    VM_SetDebuggerHooks(VMDebuggerHooks{});
    // One step came from the run before the breakpoint and one from the run that stopped, so the
    // instruction under the breakpoint still took effect, and only once.
    EXPECT_EQ(Slot(*self_, 5)->real, 2.0);
    EXPECT_EQ(TakeError(), "");
    Prepare({});
}

}  // namespace
}  // namespace vmtest
