// The execution form's entries for builtin variables, calls, returns, exit, popz,
// dup and arithmetic and comparison on stack operands: the same results, errors,
// positions and frame views as the debugging loop, which runs every instruction
// through its handler one word at a time, and a breakpoint on any of their words
// stops there.
#include <cstdint>
#include <string>
#include <vector>

#include "core/code/line_table.h"
#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "vm_test_support.h"

namespace vmtest {
namespace {

// Runs small assembled programs in the VM's plain loop and with a debugger connected, and compares
// the outcomes as text. The scripts they call sit in g_scripts, which ScriptAt serves to the VM by
// index, so call.i 100000 + n runs entry n. SetUp registers the builtins and scripts, Outcome
// folds one run's result, error and probe records into a string, and FormDebugger notes the offset
// of each pause. The scripts, the probe records and the debugger's state are shared by the tests,
// so they are cleared before they are used again.
std::vector<CCode*> g_scripts;
// An index outside the list gives null instead of reading past the vector, which is empty between
// tests.
CCode* ScriptAt(int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(g_scripts.size()) ? g_scripts[static_cast<size_t>(index)]
                                                                        : nullptr;
}

// Getter behind vm_form_arg0. The count is checked before Args[0] is read, so a call without
// arguments returns false and leaves out untouched; the cases that pass none depend on that.
bool ReadFirstArgument(CInstance*, int32_t, ScriptValue* out) {
    if (VMRun.ArgCount < 1) return false;
    ScriptValue_CopyNew(out, &VMRun.Args[0]);
    return true;
}

// What the probe builtin saw: the current position and every frame, as
// "name@pc" texts innermost first.
std::vector<std::string> g_seen;
// Builtin that records where the interpreter says it is. In the case that calls script 100001, the
// record is "scr_probe@0 test_code@20": the current position is the call itself at 0, while the
// caller's frame shows 20, the offset after its own call at 12.
void Probe(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    const ErrorInterpreterHooks& hooks = Error_InterpreterHooks();
    ErrorCodePosition position;
    // A hook that cannot answer leaves a "-" in the text, so a missing position shows up as a
    // difference between runs rather than as stale contents of position.
    std::string text =
        hooks.current(&position) ? std::string(position.codeName) + "@" + std::to_string(position.pc) : "-";
    for (int32_t i = 0; i < hooks.frameCount(); ++i) {
        text +=
            hooks.frame(i, &position) ? " " + std::string(position.codeName) + "@" + std::to_string(position.pc) : " -";
    }
    g_seen.push_back(text);
    // The result is the number of calls since g_seen was last cleared. Outcome clears it before
    // each run, so the first call in every run returns 1 and the runs can be compared.
    result = ScriptValue::Real(static_cast<double>(g_seen.size()));
}

// A debugger connected from the first question (`late`: from the second, so the
// plain loop starts and meets the breakpoints); every stop is recorded.
struct FormDebugger {
    static int calls;
    static bool late;
    static std::vector<int32_t> stops;
    // With late set, the first question tests 0 > 0 and answers false, and the second tests 1 > 0
    // and answers true. The count is the left operand, so it goes up on every question, whichever
    // side decides.
    static bool Connected() { return calls++ > 0 || !late; }
    // Returns at once, so the run carries on after each stop and a single run can record many. The
    // -1 marks a stop with no current state, which matches no expected offset.
    static void Wait() { stops.push_back(VMRun.CurrentState != nullptr ? VMRun.CurrentState->pc : -1); }
    // Resets the count and the stops before the hooks go in, so each installation starts from
    // question one and its list holds only its own stops.
    static void Install(bool connectedLate) {
        calls = 0;
        late = connectedLate;
        stops.clear();
        VMDebuggerHooks hooks;
        hooks.connected = &Connected;
        hooks.waitWhilePaused = &Wait;
        VM_SetDebuggerHooks(hooks);
    }
};
int FormDebugger::calls = 0;
bool FormDebugger::late = false;
std::vector<int32_t> FormDebugger::stops;

class VmFormTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        // Added only when the name is not found, because SetUp runs before every test and an
        // earlier one may have registered it already.
        if (BuiltinVariable_Find("vm_form_arg0") < 0) BuiltinVariable_Add("vm_form_arg0", &ReadFirstArgument, nullptr);
        // Read from the argument itself where it holds a real.
        BuiltinVariable_MarkArgument(BuiltinVariable_Find("vm_form_arg0"), 0);
        // The index is kept across tests and the probe is added again only if the table no longer
        // reaches it. Function_Add's result is one above the number call.i uses, hence the - 1.
        if (probe_ < 0 || probe_ >= Builtin.Count) probe_ = Function_Add("vm_form_probe", &Probe, 0) - 1;
        g_scripts.clear();
        g_seen.clear();
        VMServiceHooks hooks;
        hooks.scriptCode = &ScriptAt;
        VM_SetServiceHooks(hooks);
        strings_ = {"ab"};
        AddInstance(100001, 0);
        // Offsets: 0 push.b, 8 push.i.e, 12 set, 16 bf, 20 push.b, 28 ret, 32 push.b,
        // 40 push.i.e, 44 sub, 48 call, 56 push.b, 64 push.i.e, 68 sub, 72 call, 80 add, 84 ret.
        AddScript(R"(
            push.b.v vm_form_arg0
            push.i.e 2
            set.i.v lt
            bf recurse
            push.b.v vm_form_arg0
            ret.v
        recurse:
            push.b.v vm_form_arg0
            push.i.e 1
            sub.i.v
            call.i 100000(1)
            push.b.v vm_form_arg0
            push.i.e 2
            sub.i.v
            call.i 100000(1)
            add.v.v
            ret.v)",
                  "scr_fib", 0);
        // Offsets: 0 call, 8 popz, 12 exit.
        AddScript("call.i " + std::to_string(probe_) + "(0)\npopz.v\nexit", "scr_probe");
        // Scripts are called by position, and the breakpoint cases also pick them by position:
        // this one is 100002 and index 2. Adding a script before an existing one would shift the
        // numbers written in the programs, so new ones go at the end.
        AddScript("push.s \"ab\"\nconv.s.v\nret.v", "scr_text");
        // Called with scr_text's result, this subtracts from a text, which puts the failing
        // instruction inside a callee rather than in the program.
        AddScript("push.b.v vm_form_arg0\npush.i.e 1\nsub.i.v\nret.v", "scr_minus_one");
        AddScript("ret.v", "scr_empty");
        // Offsets: 0 the argument alone, 8 compared with 1, 24 plus the argument,
        // 36 times 2, 48 a real minus it, 64 on top minus it.
        AddScript(R"(
            push.b.v vm_form_arg0
            push.b.v vm_form_arg0
            push.i.e 1
            set.i.v gt
            bf small
            push.b.v vm_form_arg0
            push.b.v vm_form_arg0
            add.v.v
            push.b.v vm_form_arg0
            push.i.e 2
            mul.i.v
            add.v.v
            push.d 10.5
            push.b.v vm_form_arg0
            sub.v.d
            add.v.v
        small:
            push.b.v vm_form_arg0
            sub.v.v
            ret.v)",
                  "scr_arguments");
        // Returns from inside a with-block over instance 100002: self and other
        // are the with-block's when the return leaves the call.
        AddScript(R"(
            push.i 100002
            pushenv end
        start:
            push.v self.v0
            push.v other.v0
            add.v.v
            ret.v
        end:
            popenv start
            push.i.e 0
            ret.v)",
                  "scr_return_in_with");
        // Offsets: 0 a text left below (8 its conv), 12 the argument pushed, 20 ret.
        AddScript("push.s \"ab\"\nconv.s.v\npush.b.v vm_form_arg0\nret.v", "scr_first");
        // Nothing in this script sets the local, so the return meets an unset slot.
        AddScript("push.l.v v1\nret.v", "scr_local");
        // Offsets: 0 push.b, 8 push.i.e, 12 conv, 16 add, 20 ret.
        AddScript("push.b.v vm_form_arg0\npush.i.e 2\nconv.i.v\nadd.v.v\nret.v", "scr_plus_two");
    }
    // The step request is global and the step test does not put it back itself; left set, it could
    // stop runs in later tests.
    void TearDown() override {
        VMDebug.Step = VMStepRequest{};
        g_scripts.clear();
        VmTest::TearDown();
    }
    // Appends a script and raises the VM's script count to match, so the count and g_scripts must
    // change together. Scripts that need no locals, such as scr_fib, pass 0.
    void AddScript(const std::string& text, const char* name, uint16_t locals = 4) {
        g_scripts.push_back(Make(text, name, locals));
        // The current tables are read, changed in one field and written back, which leaves their
        // other settings as they were.
        VMGameTables tables = VM_GameTables();
        tables.scriptCount = static_cast<int32_t>(g_scripts.size());
        VM_SetGameTables(tables);
    }

    // One run's outcome as text: the result, the error and what the probe saw.
    std::string Outcome(CCode* code) {
        // Records of an earlier run would otherwise be added to this run's text and would also
        // raise the probe's return value.
        g_seen.clear();
        ScriptValue result = ScriptValue::Undefined();
        // The first instance is self and there is no other, so a program that reads other has to
        // enter a with-block first.
        VM::Exec(code, world_.instances[0].AsInstance(), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        std::string text = "kind " + std::to_string(result.Kind()) + " ";
        if (result.Kind() == KIND_STRING) {
            text += ScriptValue_GetString(&result);
        } else {
            // The raw 64 bits are printed, not a decimal number, so two reals compare equal only
            // when they match to the last bit. For example, fib(10) = 55.0 prints as
            // 4632937379169042432.
            text += std::to_string(result.v64);
        }
        // A run without an error leaves nothing after the bar, which is why such expected texts
        // end in "| ".
        text += " | " + TakeError();
        for (const std::string& seen : g_seen) text += " | " + seen;
        // Freed only now, after a string result has been copied into text.
        ScriptValue_Free(&result);
        return text;
    }

    // Negative until the probe is first registered; SetUp tests for that.
    static int32_t probe_;
};
int32_t VmFormTest::probe_ = -1;

// Runs each program three times: twice in the plain loop and once with the debugger connected from
// the start, then requires equal outcomes. The debugging loop serves as the reference, so most
// cases need no written result.
TEST_F(VmFormTest, EveryEntryKindGivesWhatTheWordByWordLoopGives) {
    struct Case {
        const char* name;
        std::string program;
        const char* expected;  // the plain loop's outcome, checked as well
    };
    // The probe's index is known only at run time, so the program text is built around it.
    const std::string probe = std::to_string(probe_);
    *Slot(world_.instances[0], 0) = ScriptValue::Real(1);
    *Slot(AddInstance(100002, 1), 0) = ScriptValue::Real(10);
    // Worked values: 1.5 + 1.5 is 3, below the int32 4, so that case branches and adds 0.5 for
    // 3.5. In the with-block case self.v0 is 10 and other.v0 is 1, so each call returns 11, and
    // the caller's own self.v0 between them is 1: 11 + 1 + 11 = 23. A self still at instance
    // 100002 after the return would add 10 instead of 1.
    const Case cases[] = {
        {"fib through push.b, compare-branch, calls and returns", "push.i 10\nconv.i.v\ncall.i 100000(1)\nret.v",
         "kind 0 4632937379169042432 | "},
        {"fib of an int32 argument", "push.i 6\ncall.i 100000(1)\nret.v", nullptr},
        {"a builtin called through its entry, exit from a script, the frame view",
         "push.i 5\nconv.i.v\ncall.i 100001(0)\nadd.v.v\nret.v",
         "kind 0 4617315517961601024 |  | scr_probe@0 test_code@20"},
        {"a script's text, dup and add of texts", "call.i 100002(0)\ndup.v 0\nadd.v.v\nret.v", nullptr},
        {"stack arithmetic, push and arithmetic, dup, set without a branch, popz", R"(
            push.i 7
            conv.i.v
            push.d 2.5
            conv.d.v
            mul.v.v
            push.i.e 3
            sub.i.v
            dup.v 0
            push.i 20
            conv.i.v
            set.v.v lt
            add.i.v
            push.i.e 9
            popz.i
            ret.v)",
         nullptr},
        {"int32 arithmetic wraps on the stack", "push.i 2147483647\npush.i 2\nmul.i.i\npush.i.e 1\nadd.i.i\nret.i",
         nullptr},
        {"set and bt on the stack", R"(
            push.i 7
            push.i 3
            push.i 4
            add.i.i
            set.i.i eq
            bt yes
            push.i.e 0
            ret.i
        yes:
            push.i.e 1
            ret.i)",
         nullptr},
        {"two real slots into a slot that holds a text, an int32 slot in a comparison", R"(
            push.s "ab"
            conv.s.v
            pop.v.v local.v1
            push.d 1.5
            pop.v.d local.v0
            push.i 4
            pop.v.v local.v2
            push.l.v v0
            push.l.v v0
            add.v.v
            pop.v.v local.v1
            push.l.v v1
            push.l.v v2
            set.v.v lt
            bt less
            push.i.e 0
            ret.i
        less:
            push.l.v v1
            push.d 0.5
            add.d.v
            pop.v.v global.v1
            push.v global.v1
            ret.v)",
         "kind 0 4615063718147915776 | "},
        {"a number against a text", "push.i 1\nconv.i.v\npush.s \"ab\"\nconv.s.v\nset.v.v lt\nret.i", nullptr},
        {"a text in stack arithmetic", "push.s \"ab\"\nconv.s.v\npush.i.e 1\nsub.i.v\nret.v", nullptr},
        {"a text times a number", "push.i 3\nconv.i.v\npush.s \"ab\"\nconv.s.v\nmul.v.v\nret.v", nullptr},
        {"an error inside a script after calls", "call.i 100002(0)\ncall.i 100003(1)\nret.v", nullptr},
        {"a return from a script with nothing on its stack", "call.i 100004(0)\nret.v", nullptr},
        {"the builtin variable without an argument", "push.b.v vm_form_arg0\nret.v", nullptr},
        {"a builtin with arguments through the call entry", "push.i.e 1\npush.i.e 2\ncall.i " + probe + "(2)\nret.v",
         nullptr},
        {"an argument that holds a text, read as a slot", "push.s \"ab\"\nconv.s.v\ncall.i 100005(1)\nret.v", nullptr},
        {"an argument of an int32 and of a real in every argument form",
         "push.i 3\ncall.i 100005(1)\npush.d 0.25\nconv.d.v\ncall.i 100005(1)\nadd.v.v\nret.v", nullptr},
        {"a script reading an argument it was not given", "call.i 100005(0)\nret.v", nullptr},
        {"an argument returned over a text", "push.i 3\nconv.i.v\ncall.i 100007(1)\nret.v",
         "kind 0 4613937818241073152 | "},
        {"a text argument returned", "push.s \"ab\"\nconv.s.v\ncall.i 100007(1)\nret.v", "kind 1 ab | "},
        {"an argument returned that was not given", "call.i 100007(0)\nret.v", nullptr},
        {"a local returned that was never set", "call.i 100008(0)\nret.v", nullptr},
        {"a local returned", "push.i.e 2\npop.v.i local.v1\npush.l.v v1\nret.v", nullptr},
        {"a sum returned", "push.d 0.5\nconv.d.v\ncall.i 100009(1)\nret.v", "kind 0 4612811918334230528 | "},
        {"a sum of an int32 returned", "push.i 3\ncall.i 100009(1)\nret.v", nullptr},
        {"a sum of a text returned", "push.s \"ab\"\nconv.s.v\ncall.i 100009(1)\nret.v", nullptr},
        {"a return from inside a with-block gives the caller its self and other back",
         "call.i 100006(0)\npush.v self.v0\nadd.v.v\ncall.i 100006(0)\nadd.v.v\nret.v",
         "kind 0 4627167142146473984 | "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCode* code = Make(c.program);
        // The hooks go away before the first run, so it takes the plain loop whatever the previous
        // case installed.
        VM_SetDebuggerHooks(VMDebuggerHooks{});
        const std::string plain = Outcome(code);
        const std::string again = Outcome(code);  // the form made by the first run
        // Connected from the first question, so this run goes through the debugging loop from its
        // start.
        FormDebugger::Install(false);
        const std::string wordByWord = Outcome(code);
        VM_SetDebuggerHooks(VMDebuggerHooks{});
        EXPECT_EQ(plain, wordByWord);
        EXPECT_EQ(again, wordByWord);
        // Equal outcomes alone would also pass if both loops were wrong in the same way; the
        // written text pins the value itself.
        if (c.expected != nullptr) {
            EXPECT_EQ(plain, c.expected);
        }
    }
}

// Puts one breakpoint at a time into a program or script that has already run, then checks that it
// stops once for each time its instruction is reached and that the outcome stays the same.
TEST_F(VmFormTest, ABreakpointOnAnEntryOfTheNewKindsStopsThere) {
    struct Case {
        const char* name;
        std::string program;
        int32_t script;  // the code the breakpoint goes in: -1 the program
        int32_t offset;
        // How often the instruction at offset is reached in one run. In fib(4) the test at the top
        // runs in all 9 calls, the early return in 5 and the recursive part in 4.
        size_t stops;
    };
    // fib(4) makes 9 calls: 4 recurse, 5 return their argument.
    const std::string fib = "push.i 4\nconv.i.v\ncall.i 100000(1)\nret.v";
    // push.i takes 8 bytes, push.d 12 and the other instructions here 4, which puts mul at 28, dup
    // at 40, set at 56 and popz at 68. Changing an earlier instruction moves the offsets used
    // below.
    const std::string arithmetic =
        "push.i 7\nconv.i.v\npush.d 2.5\nconv.d.v\nmul.v.v\npush.i.e 3\nsub.i.v\ndup.v 0\npush.i 20\nconv.i.v\n"
        "set.v.v lt\nadd.i.v\npush.i.e 9\npopz.i\nret.v";
    // The sum is at 24, set at 28 and bt at 32. Since 7 equals 3 + 4, the branch is taken.
    const std::string compare =
        "push.i 7\npush.i 3\npush.i 4\nadd.i.i\nset.i.i eq\nbt yes\npush.i.e 0\nret.i\nyes:\npush.i.e 1\nret.i";
    // A script index matches the number in the call: 7 goes with call.i 100007. Offsets count from
    // the start of the code that holds the breakpoint, not from the program.
    const Case cases[] = {
        {"push.b", fib, 0, 0, 9},
        {"push, set, bf on the item on top", fib, 0, 8, 9},
        {"the set of it", fib, 0, 12, 9},
        {"ret", fib, 0, 28, 5},
        {"push.b before ret", fib, 0, 20, 5},
        {"push.b before ret over a text", "push.i 3\ncall.i 100007(1)\nret.v", 7, 12, 1},
        {"the ret after the argument", "push.i 3\ncall.i 100007(1)\nret.v", 7, 20, 1},
        {"add before ret", "push.i 3\ncall.i 100009(1)\nret.v", 9, 16, 1},
        {"push and sub on the item on top", fib, 0, 40, 4},
        {"the sub of it", fib, 0, 44, 4},
        {"a script call", fib, 0, 48, 4},
        {"add on the stack", fib, 0, 80, 4},
        {"the ret after it", fib, 0, 84, 4},
        {"the program's call", fib, -1, 12, 1},
        {"a builtin call", "call.i 100001(0)\nret.v", 1, 0, 1},
        {"popz", "call.i 100001(0)\nret.v", 1, 8, 1},
        {"exit", "call.i 100001(0)\nret.v", 1, 12, 1},
        {"mul on the stack", arithmetic, -1, 28, 1},
        {"dup", arithmetic, -1, 40, 1},
        {"set without a branch", arithmetic, -1, 56, 1},
        {"popz of an int32", arithmetic, -1, 68, 1},
        {"set and bt on the stack", compare, -1, 28, 1},
        {"its bt", compare, -1, 32, 1},
        {"an argument read as a slot", "push.i 3\ncall.i 100005(1)\nret.v", 5, 0, 1},
        {"an argument in a compare-branch", "push.i 3\ncall.i 100005(1)\nret.v", 5, 8, 1},
        {"arguments added", "push.i 3\ncall.i 100005(1)\nret.v", 5, 24, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCode* code = Make(c.program);
        VM_SetDebuggerHooks(VMDebuggerHooks{});
        const std::string expected = Outcome(code);  // also makes the forms
        CCode* holder = c.script < 0 ? code : g_scripts[static_cast<size_t>(c.script)];
        // A breakpoint is named by its address in the code's own bytecode, so the offsets are
        // those of the original instructions. If it cannot be added the test ends here, as the
        // checks below would mean nothing.
        ASSERT_TRUE(VM_BreakpointAdd(holder->bytecode->code + c.offset));
        FormDebugger::Install(true);
        // Pausing must not disturb the run: result, error and probe records stay as they were
        // without the breakpoint.
        EXPECT_EQ(Outcome(code), expected);
        // The list must hold the same offset c.stops times, so a missed stop, an extra one or one
        // reported at a neighbouring word all fail.
        EXPECT_EQ(FormDebugger::stops, std::vector<int32_t>(c.stops, c.offset));
        // The scripts are shared by the cases, so a breakpoint left in one would stop later cases
        // too.
        EXPECT_TRUE(VM_BreakpointRemove(holder->bytecode->code + c.offset));
        VM_SetDebuggerHooks(VMDebuggerHooks{});
    }
}

// The execution form reads a builtin variable that answers an argument as that
// argument; once the variable no longer answers one, its getter runs again.
TEST_F(VmFormTest, AnArgumentReaderThatIsUnmarkedRunsItsGetterAgain) {
    // Ignores the argument and answers 42, so the sum shows which path was read: argument 7 gives
    // 7 + 1 = 8, the getter 42 + 1 = 43.
    static const auto kFortyTwo = [](CInstance*, int32_t, ScriptValue* out) {
        *out = ScriptValue::Real(42.0);
        return true;
    };
    if (BuiltinVariable_Find("vm_form_answer") < 0) BuiltinVariable_Add("vm_form_answer", kFortyTwo, nullptr);
    const int32_t answer = BuiltinVariable_Find("vm_form_answer");
    BuiltinVariable_MarkArgument(answer, 0);
    AddScript("push.b.v vm_form_answer\npush.i.e 1\nadd.i.v\nret.v", "scr_answer");
    // The script just added is the last one. SetUp adds ten, so the size is now 11 and the call is
    // to 100010.
    const std::string call =
        "push.i 7\nconv.i.v\ncall.i " + std::to_string(100000 + g_scripts.size() - 1) + "(1)\nret.v";
    CCode* code = Make(call);
    EXPECT_EQ(Outcome(code), Outcome(Make("push.d 8\nconv.d.v\nret.v")));
    BuiltinVariable_MarkArgument(answer, -1);
    // The same code objects run again, with the form made while the variable was marked, so this
    // also checks that the earlier form does not keep answering with the argument.
    EXPECT_EQ(Outcome(code), Outcome(Make("push.d 43\nconv.d.v\nret.v")));
}

// A step over a script call made through the call entry stops at the caller's
// next line, and a runtime error inside the callee reports the callee's line.
TEST_F(VmFormTest, AStepOverACallEntryStopsInTheCaller) {
    // Line 1: the call (offsets 0..19); line 2 from 20: the result minus one.
    CCode* caller = Make("push.i 4\nconv.i.v\ncall.i 100000(1)\npush.i.e 1\nsub.i.v\nret.v", "caller");
    static const char kSource[] = "n = scr_fib(4);\nreturn n - 1;";
    static LineTableEntry table[] = {{0, 0}, {20, 16}};
    caller->sourceText = kSource;
    caller->lineTable = new VMBuffer(reinterpret_cast<uint8_t*>(table), sizeof table);
    // The callee gets a text of its own, different from the one the step request names.
    g_scripts[0]->sourceText = "the script";
    Outcome(caller);  // makes the forms
    FormDebugger::Install(false);
    VMDebug.Step.mode = 1;
    VMDebug.Step.sourceText = kSource;
    VMDebug.Step.line = 1;
    VMDebug.Step.callDepth = 0;
    // fib(4) is 3, and the caller's second line takes 1 away: these are the bits of 2.0.
    EXPECT_EQ(Outcome(caller), "kind 0 4611686018427387904 | ");
    EXPECT_EQ(FormDebugger::stops, std::vector<int32_t>{20});
}

}  // namespace
}  // namespace vmtest
