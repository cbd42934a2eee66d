// The interpreter's calls: scripts and builtins, their arguments, recursion and
// its limits, returns, exit and script_execute, exceptions unwinding runs.
#include <cstdint>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/value_string.h"
#include "vm_test_support.h"

namespace vm_call_test {
using namespace vmtest;

// Process-wide list of the scripts a test has added. The vector sits in a function static so that
// the plain function Get can reach it as a service hook, with no fixture object at hand. It holds
// raw pointers and frees none of them.
struct ScriptTable {
    static std::vector<CCode*>& Scripts() {
        static std::vector<CCode*> scripts;
        return scripts;
    }
    // The range test comes before the cast to size_t, because a negative index would turn into a
    // huge one. An index with no script behind it yields null, not an out-of-bounds read.
    static CCode* Get(int32_t index) {
        return index >= 0 && index < static_cast<int32_t>(Scripts().size()) ? Scripts()[static_cast<size_t>(index)]
                                                                            : nullptr;
    }
};

// Scripts are numbered in the order they are added: the first is index 0 and programs call it as
// 100000, the second as 100001. The order of the AddScript calls in a test therefore fixes the ids
// written in its programs.
class VmCallTest : public VmTest {
protected:
    // The script vector outlives each test, so it is emptied here. Otherwise a script left by an
    // earlier test would take index 0, and call.i 100000 would run the wrong code.
    void SetUp() override {
        VmTest::SetUp();
        ScriptTable::Scripts().clear();
        VMServiceHooks hooks;
        hooks.scriptCode = &ScriptTable::Get;
        VM_SetServiceHooks(hooks);
    }
    void AddScript(const std::string& text, const char* name, uint16_t locals = 4) {
        ScriptTable::Scripts().push_back(Make(text, name, locals));
        // The tables are read, changed and written back, so only scriptCount differs afterwards.
        // The count has to follow every push_back, or the new script would lie outside the range
        // the interpreter is told about.
        VMGameTables tables = VM_GameTables();
        tables.scriptCount = static_cast<int32_t>(ScriptTable::Scripts().size());
        VM_SetGameTables(tables);
    }
};

TEST_F(VmCallTest, ScriptCallReturnsAndEndWithoutRetGivesZero) {
    AddInstance(100001, 0);
    AddScript("push.d 2\nconv.d.v\nret.v", "scr_two");
    // This script stores into a local and runs off its end without a ret. The caller still finds a
    // value to return, the real 0.
    AddScript("push.i 1\npop.v.i local.v0", "scr_no_ret");
    EXPECT_TRUE(IsReal(Run("call.i 100000(0)\npush.d 1\nconv.d.v\nadd.v.v\nret.v"), 3.0));
    const ScriptValue result = Run("call.i 100001(0)\nret.v");
    EXPECT_TRUE(IsReal(result, 0.0));
    EXPECT_EQ(TakeError(), "");
}

TEST_F(VmCallTest, AScriptWithoutLocalsGetsNoLocalsObject) {
    AddInstance(100001, 0);
    // The trailing 0 is the locals count, in place of the default 4. The first script touches no
    // local and must run cleanly; the second reads v0, which has to end in the error for an unset
    // variable.
    AddScript("push.d 4\nconv.d.v\nret.v", "scr_plain", 0);
    AddScript("push.l.v v0\nret.v", "scr_reads_local", 0);
    EXPECT_TRUE(IsReal(Run("call.i 100000(0)\nret.v"), 4.0));
    EXPECT_EQ(TakeError(), "");
    Run("call.i 100001(0)\nret.v");
    EXPECT_EQ(TakeError(), std::string("local variable ") +
                               Variable_GetName("scr_reads_local", SELECTOR_LOCAL, 100000) +
                               "(100000, -2147483648) not set before reading it.");
}

// Each level keeps its own n on the stack, since the nested calls overwrite global.v0. After the
// first call the stack holds n, fib(n-1); the swap brings n back on top to compute n-2. After the
// second call another swap lifts n over fib(n-2), and the pop puts it back in global.v0, leaving
// just the two results for add.v.v.
TEST_F(VmCallTest, RecursiveFibonacci) {
    AddInstance(100001, 0);
    // fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), n read through a builtin-free
    // argument: the caller stores it in the callee's global slot stack.
    AddScript(R"(
        push.v global.v0
        push.i 2
        set.i.v lt
        bf recurse
        push.v global.v0
        ret.v
    recurse:
        push.v global.v0
        dup.v 0
        push.i.e 1
        sub.i.v
        pop.v.v global.v0
        call.i 100000(0)
        dup.v swap 1 1
        dup.v 0
        push.i.e 2
        sub.i.v
        pop.v.v global.v0
        call.i 100000(0)
        dup.v swap 1 1
        pop.v.v global.v0
        add.v.v
        ret.v
    )",
              "scr_fib");
    EXPECT_TRUE(IsReal(Run("push.i 15\npop.v.i global.v0\ncall.i 100000(0)\nret.v"), 610.0));
    EXPECT_EQ(TakeError(), "");
}

TEST_F(VmCallTest, RecursiveFactorialThroughItsArgument) {
    AddInstance(100001, 0);
    int32_t arg0;
    // Another test registers the same name in the same process, and either may run first, so the
    // builtin is looked up before it is added. Function_Add returns one more than the id that
    // call.i takes, hence the - 1.
    if (!Function_Find("vm_test_arg0", &arg0)) {
        arg0 = Function_Add(
                   "vm_test_arg0",
                   [](ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue*) {
                       r = VMRun.ArgCount > 0 ? VMRun.Args[0] : ScriptValue::Real(-1);
                   },
                   0) -
               1;
    }
    // This call passes no arguments of its own, so the builtin sees those of the script that is
    // running. The script uses it again after the recursive call returns, which works only if
    // VMRun.Args points back at the caller's own n by then.
    const std::string n = "call.i " + std::to_string(arg0) + "(0)\n";
    // fact(n) = n < 2 ? 1 : fact(n - 1) * n
    AddScript(n + R"(
        push.i 2
        set.i.v lt
        bf recurse
        push.d 1
        conv.d.v
        ret.v
    recurse:
    )" + n + R"(
        push.i.e 1
        sub.i.v
        call.i 100000(1)
    )" + n + R"(
        mul.v.v
        ret.v
    )",
              "scr_fact");
    EXPECT_TRUE(IsReal(Run("push.i 10\nconv.i.v\ncall.i 100000(1)\nret.v"), 3628800.0));
    EXPECT_EQ(TakeError(), "");
}

// Starts at -1 so that a callback that never ran differs from one called with 0 arguments.
int32_t g_seenArgc = -1;
double g_seenArgs[3];
void CaptureArgs(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    g_seenArgc = argc;
    // The second bound protects the three-slot array; argc itself is recorded in full.
    for (int32_t i = 0; i < argc && i < 3; ++i) g_seenArgs[i] = args[i].real;
    // VMRun.Args are the arguments of the running code, argument 0 lowest.
    result = ScriptValue::Real(VMRun.ArgCount);
}

TEST_F(VmCallTest, BuiltinCallReplacesItsArguments) {
    AddInstance(100001, 0);
    // Registered with -1 as its argument count, the builtin is called below with three arguments
    // and also with none.
    const int32_t id = Function_Add("vm_test_capture", &CaptureArgs, -1) - 1;
    // Arguments are pushed last first: argument 0 ends on top.
    const std::string call = "call.i " + std::to_string(id) + "(3)";
    const ScriptValue result = Run("push.d 30\nconv.d.v\npush.d 20\nconv.d.v\npush.d 10\nconv.d.v\n" + call +
                                   "\npush.d 1\nconv.d.v\nadd.v.v\nret.v");
    EXPECT_EQ(g_seenArgc, 3);
    EXPECT_EQ(g_seenArgs[0], 10.0);
    EXPECT_EQ(g_seenArgs[2], 30.0);
    EXPECT_TRUE(IsReal(result, 1.0));  // VMRun.ArgCount of the entry run is 0
    // A builtin with no arguments pushes its result as a new item.
    EXPECT_TRUE(IsReal(Run("call.i " + std::to_string(id) + "(0)\nret.v"), 0.0));
}

TEST_F(VmCallTest, EntryArgumentsSitAtTheTopOfTheStack) {
    AddInstance(100001, 0);
    // Static because a lambda without captures can still write to it.
    static int32_t seenCount;
    const int32_t id = Function_Add(
                           "vm_test_args",
                           [](ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue*) {
                               seenCount = VMRun.ArgCount;
                               r = ScriptValue::Real(VMRun.Args[1].real);
                           },
                           0) -
                       1;
    CCode* code = Make("call.i " + std::to_string(id) + "(0)\nret.v");
    ScriptValue args[3] = {ScriptValue::Real(1), ScriptValue::Real(2), ScriptValue::Real(3)};
    ScriptValue result = ScriptValue::Undefined();
    VM::Exec(code, world_.instances[0].AsInstance(), nullptr, &result, nullptr, 3, args, 0, nullptr);
    EXPECT_EQ(seenCount, 3);
    EXPECT_TRUE(IsReal(result, 2.0));
    EXPECT_EQ(VMRun.Args, nullptr);  // restored after the run
}

TEST_F(VmCallTest, DeepRecursionGrowsTheStackThenOverflowsInOrder) {
    AddInstance(100001, 0);
    int32_t id;
    // The id is not needed here, because the script text calls the builtin by name. The builtin
    // only has to be registered under that name.
    if (!Function_Find("vm_test_arg0", &id)) {
        Function_Add(
            "vm_test_arg0",
            [](ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue*) {
                r = VMRun.ArgCount > 0 ? VMRun.Args[0] : ScriptValue::Real(-1);
            },
            0);
    }
    // Recursion 2000 deep grows the stack several times and keeps the arguments.
    AddScript(R"(
        push.v global.v0
        push.i 0
        set.i.v gt
        bf base
        push.v global.v0
        push.i.e 1
        sub.i.v
        pop.v.v global.v0
        push.d 5
        conv.d.v
        call.i 100000(1)
        ret.v
    base:
        call.i vm_test_arg0(0)
        ret.v
    )",
              "scr_deep");
    // The innermost call's argument 0, read after the stack has moved many times.
    const ScriptValue deep = Run("push.i 2000\npop.v.i global.v0\npush.d 5\nconv.d.v\ncall.i 100000(1)\nret.v");
    // The counter in global.v0 falls from 2000 to 0, one per level, and each level passes a fresh
    // 5. The base level returns its argument 0, which every outer ret.v hands on, so a 5 here
    // means the innermost arguments were still intact.
    EXPECT_EQ(deep.Kind(), KIND_REAL);
    EXPECT_EQ(deep.real, 5.0);
    EXPECT_EQ(TakeError(), "");
    EXPECT_TRUE(boxes_.empty());

    // Unbounded recursion: the box, and the run ends without a result.
    AddScript("call.i 100001(0)\nret.v", "scr_forever");
    // The -1 given to Run comes back unchanged, which tells an aborted run from a script that ends
    // without ret and yields 0.
    const ScriptValue result = Run("call.i 100001(0)\nret.v", nullptr, ScriptValue::Real(-1));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Stack overflow...|scr_forever");
    EXPECT_TRUE(IsReal(result, -1.0));
}

TEST_F(VmCallTest, NestedRunsHaveADepthLimit) {
    AddInstance(100001, 0);
    // Filled in after the builtin is registered, because the code's text needs the builtin's id.
    // The lambda reads it only when called, so the circular reference works.
    static CCode* again;
    const int32_t id = Function_Add(
                           "vm_test_nest",
                           [](ScriptValue& r, CInstance* self, CInstance*, int32_t, ScriptValue*) {
                               // Every level starts a new VM::Exec from inside a builtin, so the
                               // nesting also uses up the native stack, unlike call.i from script
                               // to script.
                               VM::Exec(again, self, self, &r, nullptr, 0, nullptr, 0, nullptr);
                           },
                           0) -
                       1;
    again = Make("call.i " + std::to_string(id) + "(0)\nret.v", "scr_nest");
    ScriptValue result = ScriptValue::Undefined();
    VM::Exec(again, world_.instances[0].AsInstance(), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    // One box is expected for the whole pile of nested runs, not one for each level that unwinds.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Stack overflow...|scr_nest");
    EXPECT_EQ(VMRun.CurrentState, nullptr);
    ScriptValue_Free(&result);
}

TEST_F(VmCallTest, ReturnsExitAndScriptExecute) {
    AddInstance(100001, 0);
    const int32_t argc = Function_Add(
                             "vm_test_argc",
                             [](ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue*) {
                                 r = ScriptValue::Real(VMRun.ArgCount);
                             },
                             0) -
                         1;
    // Returns how many arguments it was given. Through script_execute, 3 values pushed give 2
    // here, and 2 give 1, since the script's index is taken off first. That index is the plain 0,
    // not 100000.
    AddScript("call.i " + std::to_string(argc) + "(0)\nret.v", "scr_argc");  // 100000
    AddScript("ret.e", "scr_undefined");                                     // 100001
    AddScript("push.i 5\nexit", "scr_exit");                                 // 100002
    // script_execute: argument 0 names the script, the other two are its arguments.
    EXPECT_TRUE(
        IsReal(Run("push.d 2\nconv.d.v\npush.d 1\nconv.d.v\npush.i 0\nconv.i.v\ncall.i 499999(3)\nret.v"), 2.0));
    // A text naming the index is released when it is dropped (a leak shows under ASan).
    EXPECT_TRUE(IsReal(Run("push.d 7\nconv.d.v\npush.s \"0\"\nconv.s.v\ncall.i 499999(2)\nret.v"), 1.0));
    EXPECT_EQ(Run("call.i 100001(0)\nret.v").Kind(), KIND_UNDEFINED);
    // The 5 that scr_exit leaves on its stack is dropped: exit gives the caller 0, while ret.e
    // above gives undefined.
    EXPECT_TRUE(IsReal(Run("call.i 100002(0)\nret.v"), 0.0));
    EXPECT_EQ(TakeError(), "");
    // A script id with no script behind it.
    Run("call.i 100003(0)\nret.v");
    EXPECT_EQ(TakeError(), "");  // refused by the verifier: never ran
}

TEST_F(VmCallTest, ExceptionUnwindsToTheRunThatCatches) {
    AddInstance(100001, 0);
    const int32_t hook = Function_Add(
                             "vm_test_try_hook",
                             [](ScriptValue&, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
                                 // Argument 0 is the address of caught, pushed last, and argument
                                 // 1 is the -1. Since argument 0 lies lowest, args + argc is the
                                 // stack position just past the arguments, the level the stack has
                                 // once they are gone.
                                 ScriptException_PushTryHook(ZQGI32(args, 0), ZQGI32(args, 1), args + argc);
                             },
                             2) -
                         1;
    const int32_t thrower =
        Function_Add(
            "vm_test_throw",
            [](ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) { JS_ThrowTypeError("boom"); }, 0) -
        1;
    // The code after each call must be skipped. If the throw were lost, every level would drop its
    // callee's result and carry on, and the entry run would return 3 instead of the text.
    AddScript("call.i " + std::to_string(thrower) + "(0)\npopz.v\npush.i 1\nret.i", "scr_throws");  // 100000
    AddScript("call.i 100000(0)\npopz.v\npush.i 2\nret.i", "scr_middle");                           // 100001
    // The hook's catch code gets the thrown value on top, two frames up.
    ScriptValue result = Run("push.i -1\npush.i @caught\ncall.i " + std::to_string(hook) +
                             "(2)\npopz.v\ncall.i 100001(0)\npopz.v\npush.i 3\nret.i\ncaught:\nret.v");
    ASSERT_EQ(result.Kind(), KIND_STRING);
    EXPECT_STREQ(ScriptValue_GetString(&result), "boom");
    EXPECT_FALSE(VMRun.ScriptException.pending);
    EXPECT_EQ(ScriptException_TryHookCount(), 0);  // the run's hook went with it
    // The caught string now belongs to the test, so it is released here.
    ScriptValue_Free(&result);
}

}  // namespace vm_call_test
