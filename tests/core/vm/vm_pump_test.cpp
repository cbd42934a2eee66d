// The interpreter's message pump during a run: every 4096th branch, an error the
// pump raises, and the player's quit, which ends a run at its next jump back and
// leaves straight-line code to run to its end.
#include <csignal>
#include <string>

#include "core/registry/builtin_registry.h"
#include "core/vm/vm_quit.h"
#include "platform/window/window.h"
#include "vm_test_support.h"

namespace vmtest {
namespace {

TEST_F(VmTest, EveryBranch4096thPumpsMessages) {
    AddInstance(100001, 0);
    static int pumps;
    pumps = 0;
    VMServiceHooks hooks;
    hooks.processMessages = [] { ++pumps; };
    VM_SetServiceHooks(hooks);
    VMRun.BranchCount = 0;
    // 4095 branches: no pump; one more: the pump.
    const std::string loop = std::string("pop.v.v local.v0\n") + kCountDownLocalV0;
    Run("push.i 4095\nconv.i.v\n" + loop);
    EXPECT_EQ(pumps, 0);
    Run("push.i 1\nconv.i.v\n" + loop);
    EXPECT_EQ(pumps, 1);
}

// A loop's step and the test it jumps back to run as one step of the loop: the
// branch that pumps is still the 4096th, whether it is the jump back or the test.
TEST_F(VmTest, ALoopsStepAndTestPumpAtThe4096thBranch) {
    AddInstance(100001, 0);
    static int pumps;
    static uint32_t pumpedAt;
    VMServiceHooks hooks;
    hooks.processMessages = [] {
        ++pumps;
        pumpedAt = VMRun.BranchCount;
    };
    VM_SetServiceHooks(hooks);
    // 10 passes: 11 tests and 10 jumps back, the test first.
    const std::string loop =
        "push.i 0\npop.v.i local.v0\nloop:\npush.l.v v0\npush.i 10\nset.i.v lt\nbf done\npush.l.v v0\n"
        "push.i.e 1\nadd.i.v\npop.v.v local.v0\nb loop\ndone:\npush.l.v v0\nret.v";
    for (uint32_t start : {4080u, 4085u, 4086u, 4095u}) {
        SCOPED_TRACE(start);
        pumps = 0;
        pumpedAt = 0;
        VMRun.BranchCount = start;
        const ScriptValue result = Run(loop);
        EXPECT_TRUE(result.Kind() == KIND_REAL && result.real == 10.0);
        EXPECT_EQ(pumps, 1);
        EXPECT_EQ(pumpedAt, 4096u);
        EXPECT_EQ(VMRun.BranchCount, start + 21);
    }
}

// The runner's pump stands in: it counts, and at pump number g_closeAtPump it sees
// the window closed and tells the interpreter, as the runner's does.
int g_pumps = 0;
int g_closeAtPump = 0;
// The builtin "vm_test_quit_call": raises a quit signal at call `g_signalAtCall`.
int g_calls = 0;
int g_signalAtCall = 0;

class VmQuitTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        AddInstance(100001, 0);
        g_pumps = g_calls = g_signalAtCall = g_closeAtPump = 0;
        VMServiceHooks hooks;
        hooks.processMessages = [] {
            if (++g_pumps == g_closeAtPump) VMRun.QuitRequested = true;
        };
        VM_SetServiceHooks(hooks);
        if (!Function_Find("vm_test_quit_call", &call_)) {
            call_ = Function_Add(
                        "vm_test_quit_call",
                        [](ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue*) {
                            if (++g_calls == g_signalAtCall) PlatformEvents_QuitSignalCaught = SIGTERM;
                            r = ScriptValue::Real(0);
                        },
                        0) -
                    1;
        }
        VMRun.BranchCount = 0;
        endedBefore_ = VMRun.RunsEndedByQuit;
    }
    void TearDown() override {
        PlatformEvents_QuitSignalCaught = 0;
        VMRun.QuitRequested = false;
        VmTest::TearDown();
    }
    std::string Call() const { return "call.i " + std::to_string(call_) + "(0)\npopz.v\n"; }
    // The runs a quit ended since the test began.
    uint32_t Ended() const { return VMRun.RunsEndedByQuit - endedBefore_; }

    int32_t call_ = 0;
    uint32_t endedBefore_ = 0;
};

// A loop of slow passes (each a builtin call): the signal that comes during the
// third call ends the run at that pass's jump back, which pumps once; the code
// after the loop never runs.
TEST_F(VmQuitTest, ASignalEndsALoopAtTheJumpBackOfThePassItCameIn) {
    g_signalAtCall = 3;
    const std::string program = "push.i 10\nconv.i.v\npop.v.v local.v0\nagain:\n" + Call() + R"(
        push.l.v v0
        push.i.e 1
        sub.i.v
        pop.v.v local.v0
        push.l.v v0
        push.i 0
        set.i.v gt
        bt again
    )" + Call() + "push.i 5\nret.i\n";
    EXPECT_TRUE(IsReal(Run(program, nullptr, ScriptValue::Real(-1)), -1.0));
    EXPECT_EQ(g_calls, 3);
    EXPECT_EQ(g_pumps, 1);
    EXPECT_EQ(Ended(), 1u);
}

// A quit that came before the run: a loop's first jump back ends it, long before
// the 4096th branch, whether the jump is a conditional one or the jump a loop step
// takes itself (the step entry hands it to the branch handler).
TEST_F(VmQuitTest, AQuitAlreadyThereEndsALoopAtItsFirstJumpBack) {
    const std::string loops[] = {
        std::string("push.i 10000\nconv.i.v\npop.v.v local.v0\n") + kCountDownLocalV0,
        "push.i 0\nconv.i.v\npop.v.v local.v0\nagain:\npush.l.v v0\npush.i.e 1\nadd.i.v\npop.v.v local.v0\nb again",
    };
    for (bool signal : {true, false}) {
        for (const std::string& loop : loops) {
            SCOPED_TRACE(signal ? "a quit signal" : "a closed window the runner's pump saw");
            g_pumps = 0;
            VMRun.BranchCount = 0;
            const uint32_t before = Ended();
            PlatformEvents_QuitSignalCaught = signal ? SIGTERM : 0;
            VMRun.QuitRequested = !signal;
            Run(loop);
            EXPECT_EQ(g_pumps, 1);
            EXPECT_LT(VMRun.BranchCount, 4u);
            EXPECT_EQ(Ended() - before, 1u);
        }
    }
}

// After a quit, code without loops runs to its end: builtin calls and forward
// jumps, taken or not, neither pump nor end the run. So a quit that lands in the
// middle of a step never cuts a script without loops short.
TEST_F(VmQuitTest, StraightLineCodeRunsToItsEndAfterAQuit) {
    g_signalAtCall = 1;
    const std::string program = Call() + "push.i 1\nbt skip\n" + Call() + "skip:\n" + Call() + "push.i 1\nbf never\n" +
                                Call() + "never:\npush.i 7\nret.i\n";
    EXPECT_TRUE(IsReal(Run(program, nullptr, ScriptValue::Real(-1)), 7.0));
    EXPECT_EQ(g_calls, 3);
    EXPECT_EQ(g_pumps, 0);
    EXPECT_EQ(Ended(), 0u);
}

// The 4096th branch pumps even when it jumps forward, and the pump sees the window
// closed: the code goes on to the loop after it, whose first jump back ends the run.
TEST_F(VmQuitTest, AQuitSeenAtAForwardJumpEndsTheRunAtTheNextJumpBack) {
    g_closeAtPump = 1;
    VMRun.BranchCount = 4095;
    const std::string program =
        "push.i 1\nbt skip\npush.i 1\nret.i\nskip:\n" + Call() + "again:\n" + Call() + "b again\n";
    EXPECT_TRUE(IsReal(Run(program, nullptr, ScriptValue::Real(-1)), -1.0));
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(g_pumps, 2);
    EXPECT_EQ(Ended(), 1u);
}

TEST_F(VmTest, AnErrorRaisedInTheMessagePumpEndsAnEndlessLoop) {
    AddInstance(100001, 0);
    VMServiceHooks hooks;
    hooks.processMessages = [] { VM::Error(VMRun.CurrentState, "stopped by the pump"); };
    VM_SetServiceHooks(hooks);
    static bool connected;
    VMDebuggerHooks debugger;
    debugger.connected = [] { return connected; };
    VM_SetDebuggerHooks(debugger);
    for (bool debugging : {false, true}) {
        connected = debugging;
        const ScriptValue result = Run("again:\nb again", nullptr, ScriptValue::Real(-1));
        EXPECT_TRUE(IsReal(result, -1.0));
        EXPECT_EQ(TakeError(), "stopped by the pump");
    }
}

}  // namespace
}  // namespace vmtest
