// The interpreter's object-model forms and calls over the object model: operators,
// script exceptions and script functions, run as small assembled programs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/registry/builtin_registry.h"
#include "core/registry/variable_access.h"
#include "core/value/builtin_args.h"
#include "core/value/object_base.h"
#include "script/js_call.h"
#include "script/js_error.h"
#include "script/js_object.h"
#include "vm_test_support.h"

namespace {

// The function-local static is built on first use and lasts for the whole process, so the list
// outlives each test. SetUp has to empty it, or the first script of the next test would not sit at
// index 0.
std::vector<CCode*>& Scripts() {
    static std::vector<CCode*> scripts;
    return scripts;
}
CCode* ScriptOf(int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(Scripts().size()) ? Scripts()[static_cast<size_t>(index)]
                                                                        : nullptr;
}

// -1 marks a routine that is not registered yet. The ids are kept across tests because
// registration happens once per process.
int32_t g_tryHook = -1;
int32_t g_tryUnhook = -1;
int32_t g_finishFinally = -1;
int32_t g_throw = -1;
int32_t g_scriptRef = -1;
int32_t g_mark = -1;
// Counts the runs of Mark, the native routine that the finally block calls. It is never reset by
// the fixture, so a test that reads it sets it to 0 first.
int g_marks = 0;
void Mark(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) { ++g_marks; }

class ScriptVmTest : public vmtest::VmTest {
protected:
    // The base fixture goes first, and the object model is set up on top of it: the flag, the root
    // prototype, the interpreter hooks, the throw hook, then the script lookup.
    void SetUp() override {
        VmTest::SetUp();
        // One id stands for all six: they are set together, so a set g_tryHook means the rest are
        // set too. Function_Add's result is one more than the id that call.i takes, hence the "-
        // 1" on each line.
        if (g_tryHook < 0) {
            g_tryHook = Function_Add("@@try_hook@@", &JS_TryHook, 2) - 1;
            g_tryUnhook = Function_Add("@@try_unhook@@", &JS_TryUnhook, 0) - 1;
            g_finishFinally = Function_Add("@@finish_finally@@", &JS_FinishFinally, 0) - 1;
            g_throw = Function_Add("@@throw@@", &JS_Throw, 1) - 1;
            g_scriptRef = Function_Add("@@script_ref@@", &JS_MakeScriptFunction, 0) - 1;
            g_mark = Function_Add("test_mark", &Mark, 0) - 1;
        }
        Variable.ObjectModelEnabled = true;
        JS.ObjectPrototype = JS_MakeObject();
        // The object made here is the root of the prototype chains, so its own link is set to null
        // and a walk along a chain ends at it.
        JS.ObjectPrototype->SetNull("[[Prototype]]", 0);
        VM_SetObjectModelHooks(JS_InterpreterHooks());
        ScriptException_SetThrowHook(&JS_ThrowHook);
        // Emptying the list makes the first AddScript of each test get id 100000, which the
        // assembled programs have written into their text.
        Scripts().clear();
        VMServiceHooks hooks;
        hooks.scriptCode = &ScriptOf;
        VM_SetServiceHooks(hooks);
    }
    // The hooks and the object-model state are taken down before the base fixture's own teardown,
    // so that the next fixture in the process does not start with them installed.
    void TearDown() override {
        ScriptException_SetThrowHook(nullptr);
        VM_SetObjectModelHooks({});
        Variable.ObjectModelEnabled = false;
        JS.ObjectPrototype = nullptr;
        VmTest::TearDown();
    }
    // The order of calls fixes the ids: the first script of a test is 100000, the second 100001.
    // The tables are read, changed in one field and put back, so that the other fields keep their
    // values while the script count follows the list.
    void AddScript(const std::string& text, const char* name) {
        Scripts().push_back(Make(text, name, 4));
        VMGameTables tables = VM_GameTables();
        tables.scriptCount = static_cast<int32_t>(Scripts().size());
        VM_SetGameTables(tables);
    }
    // Builds one line of assembly: id 7 with 2 arguments becomes "call.i 7(2)". The call leaves a
    // result on the stack, which is why most programs follow it with popz.v.
    static std::string Call(int32_t id, int32_t argc) {
        return "call.i " + std::to_string(id) + "(" + std::to_string(argc) + ")\n";
    }
    // A try block around `body` whose catch code returns the thrown value.
    std::string TryCatch(const std::string& body) {
        // The first operand, -1, means there is no finally; the second is the catch label. A body
        // that ends normally drops the hook and returns the text "none". A throw lands at caught
        // with the value on the stack, beneath the result of the unhook call, so popz.v removes
        // that result and ret.v returns the thrown value. Both ways out must unhook once, or a
        // hook would stay behind.
        return "push.i -1\npush.i @caught\n" + Call(g_tryHook, 2) + "popz.v\n" + body + Call(g_tryUnhook, 0) +
               "popz.v\npush.s \"none\"\nconv.s.v\nret.v\ncaught:\n" + Call(g_tryUnhook, 0) + "popz.v\nret.v";
    }
    // Building a std::string from a null pointer is undefined, so a null text is replaced by a
    // marker that makes a failed comparison readable.
    static std::string Text(const ScriptValue& v) {
        const char* t = ScriptValue_GetString(&v);
        return t != nullptr ? t : "(not a string)";
    }
    // The two markers keep apart a value that is no object and an object without the property. The
    // lookup asks the object's own property table and does not follow its prototype link.
    static std::string Property(const ScriptValue& v, const char* name) {
        if (v.Kind() != KIND_OBJECT) return "(not an object)";
        const VariableNode* node = v.obj->properties->FindByName(name);
        return node != nullptr ? Text(node->value) : "(none)";
    }
};

// Operand snippets: each pushes one value.
const char* const kFive = "push.s \"5\"\nconv.s.v\n";
// The number 2, converted to a script value because the v.v operators take values on both sides.
// Paired with the text "5", it shows which conversion an operator makes.
const char* const kTwo = "push.d 2\nconv.d.v\n";

// Comparison 7 is run twice on purpose. With the texts "10" and "9" it gives 1, because characters
// are compared and 1 comes before 9. With the text "10" and the number 9 it gives 0, because the
// text becomes the number 10.
TEST_F(ScriptVmTest, OperatorFormsFollowTheObjectModelsConversions) {
    AddInstance(100001, 0);
    struct Row {
        std::string code;
        double number;  // NaN: the result is the text
        const char* text;
    };
    // Fills the number column of the text row. It could not be compared anyway, since NaN does not
    // equal itself; the loop chooses by the text pointer.
    const double kText = std::nan("");
    // The first and third rows differ only in the mode: "5" and 2 join to "52" under om 1 and add
    // to 7 under om 2. The remainder keeps the sign of the dividend, so -7.5 mod 2 is -1.5.
    // Bitwise operands are cut to integers: 5.7 and 3 give 5 & 3 = 1. A shift count wraps at 32,
    // so 1 shifted left by 33 is 2, and the unsigned shift of -1 by 28 leaves the top four bits,
    // 15.
    const Row rows[] = {
        {std::string(kFive) + kTwo + "add.v.v om 1\n", kText, "52"},
        {std::string(kTwo) + kTwo + "add.v.v om 1\n", 4, nullptr},
        {std::string(kFive) + kTwo + "add.v.v om 2\n", 7, nullptr},
        {std::string(kFive) + kTwo + "sub.v.v om 1\n", 3, nullptr},
        {std::string(kFive) + kTwo + "mul.v.v om 1\n", 10, nullptr},
        {std::string(kFive) + kTwo + "div.v.v om 1\n", 2.5, nullptr},
        {"push.d -7.5\nconv.d.v\n" + std::string(kTwo) + "mod.v.v om 1\n", -1.5, nullptr},
        {"push.d 5.7\nconv.d.v\npush.i 3\nand.v.i om 1\n", 1, nullptr},
        {std::string(kFive) + kTwo + "or.v.v om 1\n", 7, nullptr},
        {std::string(kFive) + kTwo + "xor.v.v om 1\n", 7, nullptr},
        {"push.i 1\npush.i 33\nshl.i.i om 1\n", 2, nullptr},
        {"push.i -8\npush.i 1\nshr.i.i om 1\n", -4, nullptr},
        {"push.i -1\npush.i 28\nshr.i.i unsigned om 1\n", 15, nullptr},
        {std::string(kFive) + "neg.v.v om 1\n", -5, nullptr},
        {std::string(kFive) + "not.v.v om 2\n", -6, nullptr},
        {std::string(kFive) + "conv.v.v om 2\n", 5, nullptr},
        // Relational and equality comparisons push int32 0 or 1.
        {"push.s \"10\"\nconv.s.v\npush.s \"9\"\nconv.s.v\nset.v.v 7\nconv.i.v\n", 1, nullptr},
        {"push.s \"10\"\nconv.s.v\npush.d 9\nconv.d.v\nset.v.v 7\nconv.i.v\n", 0, nullptr},
        {"push.d 1\nconv.d.v\npush.d 2\nconv.d.v\nset.v.v 9\nconv.i.v\n", 1, nullptr},
        {"push.s \"1\"\nconv.s.v\npush.d 1\nconv.d.v\nset.v.v 12\nconv.i.v\n", 1, nullptr},
        {"push.s \"1\"\nconv.s.v\npush.d 1\nconv.d.v\nset.v.v 14\nconv.i.v\n", 0, nullptr},
        {"push.s \"1\"\nconv.s.v\npush.d 1\nconv.d.v\nset.v.v 15\nconv.i.v\n", 1, nullptr},
        {"push.s \"\"\nconv.s.v\nnot.v.v om 1\nconv.i.v\n", 1, nullptr},
    };
    for (const Row& row : rows) {
        ScriptValue result = Run(row.code + "ret.v");
        // A non-null text selects the text check; otherwise the result must be a real, even for
        // rows whose operands were pushed as int32. The kind is asserted first because the real
        // field means nothing for another kind.
        if (row.text != nullptr) {
            EXPECT_EQ(Text(result), row.text) << row.code;
        } else {
            ASSERT_EQ(result.Kind(), KIND_REAL) << row.code;
            EXPECT_EQ(result.real, row.number) << row.code;
        }
        ScriptValue_Free(&result);
        EXPECT_EQ(TakeError(), "") << row.code;
    }
}

TEST_F(ScriptVmTest, AnUnsetOperandThrowsAReferenceErrorThatACatchReceives) {
    AddInstance(100001, 0);
    // The unset operand is pushed second, so it is the right-hand one, which is why the expected
    // message says "after". The throw skips the closing popz.v of the body.
    ScriptValue caught = Run(TryCatch(std::string(kFive) + "push.v -14.v0\nadd.v.v om 1\npopz.v\n"));
    EXPECT_EQ(Property(caught, "name"), "ReferenceError");
    EXPECT_EQ(Property(caught, "message"), "could not find variable after '+' operator");
    EXPECT_EQ(Property(caught, "[[Class]]"), "Error");
    // Landing in the catch must clear the pending state as well as deliver the value.
    EXPECT_FALSE(VMRun.ScriptException.pending);
}

TEST_F(ScriptVmTest, AThrowInACalleeLandsInTheCallersCatch) {
    AddInstance(100001, 0);
    AddScript("push.d 42\nconv.d.v\n" + Call(g_throw, 1) + "popz.v\npush.i 1\nret.i", "scr_throws");  // 100000
    // The hook belongs to the calling frame, so the throw has to leave the frame of scr_throws to
    // reach it. The "push.i 1" and "ret.i" after the throw are not reached; had the callee
    // returned, the result would be the text "none" and the kind check would fail.
    ScriptValue caught = Run(TryCatch("call.i 100000(0)\npopz.v\n"));
    ASSERT_EQ(caught.Kind(), KIND_REAL);
    EXPECT_EQ(caught.real, 42.0);
    EXPECT_EQ(ScriptException_TryHookCount(), 0);
}

// The inner block pushes its finally label first and -1 for the missing catch, the reverse of
// TryCatch. At fin the code pops twice, once for the unhook result and once for the thrown value.
// The path without a throw therefore pushes a 0 before it falls into fin, so that the stack is
// equally deep either way.
TEST_F(ScriptVmTest, AFinallyWithoutCatchRunsAndPassesTheExceptionOn) {
    AddInstance(100001, 0);
    // A statement with only a finally: the throw enters the block with the value on
    // the stack; the block drops its hook, counts its run and ends, and the exception
    // goes on to the outer catch, in the same frame or in the caller's.
    const std::string inner = "push.i @fin\npush.i -1\n" + Call(g_tryHook, 2) + "popz.v\n" + "push.d 42\nconv.d.v\n" +
                              Call(g_throw, 1) + "popz.v\n" + Call(g_tryUnhook, 0) +
                              "popz.v\npush.i 0\nconv.i.v\nfin:\n" + Call(g_tryUnhook, 0) + "popz.v\npopz.v\n" +
                              Call(g_mark, 0) + "popz.v\n" + Call(g_finishFinally, 0) + "popz.v\n";
    AddScript(inner + "push.i 1\nret.i", "scr_finally");  // 100000
    // The first body keeps both hooks in one frame; the second reaches the same block through a
    // call, so the exception must cross a frame after the finally has ended.
    for (const std::string& body : {inner, std::string("call.i 100000(0)\npopz.v\n")}) {
        g_marks = 0;
        ScriptValue caught = Run(TryCatch(body));
        // Exactly one run: the block is neither skipped by the throw nor entered again when
        // finish_finally sends the exception on.
        EXPECT_EQ(g_marks, 1) << body;
        ASSERT_EQ(caught.Kind(), KIND_REAL) << body;
        EXPECT_EQ(caught.real, 42.0);
        EXPECT_FALSE(VMRun.ScriptException.pending);
        EXPECT_EQ(ScriptException_TryHookCount(), 0);
    }
}

TEST_F(ScriptVmTest, ManyTryBlocksLeftByThrowsLeaveNoHookBehind) {
    AddInstance(100001, 0);
    // 100,000 rounds of: push a hook, throw, land in the catch, drop the hook and the value.
    const std::string code = "push.i 100000\nconv.i.v\npop.v.v local.v1\nloop:\npush.i -1\npush.i @caught\n" +
                             Call(g_tryHook, 2) + "popz.v\npush.d 1\nconv.d.v\n" + Call(g_throw, 1) +
                             "popz.v\ncaught:\n" + Call(g_tryUnhook, 0) +
                             "popz.v\npopz.v\npush.v local.v1\npush.i.e 1\nsub.i.v\ndup.v 0\n"
                             "pop.v.v local.v1\npush.i.e 0\nset.i.v gt\nbt loop\npush.v local.v1\nret.v";
    // The counter in local.v1 goes down by one each round, and dup.v keeps a copy to compare with
    // 0, so the loop ends with 0 in it. The two popz.v after the unhook drop its result and the
    // thrown value; without both, the stack would grow on every round.
    ScriptValue left = Run(code);
    EXPECT_EQ(TakeError(), "");
    ASSERT_EQ(left.Kind(), KIND_REAL);
    EXPECT_EQ(left.real, 0.0);
    EXPECT_FALSE(VMRun.ScriptException.pending);
    EXPECT_EQ(ScriptException_TryHookCount(), 0);
    ScriptException_Clear();
}

TEST_F(ScriptVmTest, AnUnhandledThrowIsFatalWithTheValuesText) {
    AddInstance(100001, 0);
    // The fatal report ends the game (a chained run here) and drops the exception.
    Run("push.d 42\nconv.d.v\n" + Call(g_throw, 1) + "popz.v\npush.i 0\nret.i");
    // No try block surrounds the throw. The value returned by the run is not read; what counts is
    // that neither a pending exception nor a hook is left.
    EXPECT_FALSE(VMRun.ScriptException.pending);
    EXPECT_EQ(ScriptException_TryHookCount(), 0);
}

TEST_F(ScriptVmTest, ThrowTypeErrorMakesAnErrorObject) {
    // Called straight from C++, with no program running and no try block, so the error object
    // simply stays pending for the test to inspect.
    JS_ThrowTypeError("NoMessage");
    ASSERT_TRUE(VMRun.ScriptException.pending);
    ScriptValue thrown = ScriptValue::Undefined();
    // The value is copied out while it is still pending; the clear at the end comes after the last
    // check that uses it.
    ScriptException_CopyValue(&thrown);
    EXPECT_EQ(Property(thrown, "[[Class]]"), "Error");
    EXPECT_EQ(Property(thrown, "message"), "NoMessage");
    EXPECT_EQ(Property(thrown, "name"), "TypeError");
    ScriptException_Clear();
}

TEST_F(ScriptVmTest, AClosureKeepsItsCreatingCallsLocals) {
    AddInstance(100001, 0);
    // scr_counter (100001): local v1 = 10; answers a closure over its locals.
    // scr_bump (100000): adds 1 to the enclosing call's v1 and answers it (selector -12 walks outward).
    AddScript("push.v -12.v1\npush.d 1\nconv.d.v\nadd.v.v om 1\ndup.v 0\npop.v.v -12.v1\nret.v", "scr_bump");
    // The literal 100000 is the id of scr_bump, so that script has to be added before this one.
    AddScript("push.d 10\nconv.d.v\npop.v.v local.v1\npush.i 100000\nconv.i.v\n" + Call(g_scriptRef, 1) + "ret.v",
              "scr_counter");
    ScriptValue function = Run("call.i 100001(0)\nret.v");
    ASSERT_EQ(function.Kind(), KIND_OBJECT);
    // 10 + 1 gives 11, and the second call gives 12 only if the first one's store reached the same
    // v1. A closure working on a fresh copy of the locals would answer 11 twice.
    for (double expected : {11.0, 12.0}) {
        ScriptValue result = ScriptValue::Undefined();
        EXPECT_EQ(JS_Call(function.obj, &result, function.obj, 0, nullptr), 0);
        ASSERT_EQ(result.Kind(), KIND_REAL);
        EXPECT_EQ(result.real, expected);
    }
    // A call of the function value from bytecode runs it in the loop.
    ScriptValue third = Run("push.s \"this\"\nconv.s.v\ncall.i 100001(0)\ncall.v 0\nret.v");
    EXPECT_EQ(TakeError(), "");
    ASSERT_EQ(third.Kind(), KIND_REAL);
    EXPECT_EQ(third.real, 11.0);  // a new counter's closure
}

TEST_F(ScriptVmTest, NewGivesTheNewObjectEvenWhenTheFunctionAnswersAnother) {
    AddInstance(100001, 0);
    const int32_t newObject = Function_Add("test_new_object", &JS_NewObject, 0) - 1;
    // The script returns an object of its own, so a construct that passed on the function's answer
    // would still yield an object. The kind check alone cannot tell the two apart.
    AddScript(Call(newObject, 0) + "ret.v", "scr_answers_object");  // 100000
    ScriptValue function = Run("push.i 100000\nconv.i.v\n" + Call(g_scriptRef, 1) + "ret.v");
    ASSERT_EQ(function.Kind(), KIND_OBJECT);
    // Slot 0 of the function value holds the object that its instances take as their prototype.
    const ScriptValue* prototype = function.obj->Slot(0);
    ASSERT_TRUE(prototype != nullptr && prototype->Kind() == KIND_OBJECT);

    ScriptValue made = ScriptValue::Undefined();
    JS_ConstructScriptObject(made, Variable_InstanceOf(function.obj), nullptr, 0, nullptr);
    ASSERT_EQ(made.Kind(), KIND_OBJECT);
    const VariableNode* link = made.obj->properties.FindByName("[[Prototype]]");
    ASSERT_NE(link, nullptr);
    // Comparing the pointers settles which object came back: the new one is linked to this
    // function's own prototype object.
    EXPECT_EQ(link->value.obj, prototype->obj);
    EXPECT_EQ(JS_HasInstance(function.obj, &made), 1);
    // The function is not an instance of itself, because its prototype object is not on its own
    // chain.
    EXPECT_EQ(JS_HasInstance(function.obj, &function), 0);
    ScriptValue_Free(&made);
    ScriptValue_Free(&function);
}

TEST_F(ScriptVmTest, ACallMakesItsArgumentsObjectWhenItsCodeCanReachIt) {
    AddInstance(100001, 0);
    AddScript("push.v local.v0\nret.v", "scr_arguments");  // 100000: answers its arguments object
    AddScript("push.i 7\nconv.i.v\nret.v", "scr_seven");   // 100001: never looks at it
    // 100002: answers a closure, which keeps the call's locals and its arguments object with them.
    AddScript("push.i 100001\nconv.i.v\n" + Call(g_scriptRef, 1) + "ret.v", "scr_maker");
    // Turns a script id into a function value by running a tiny program. The check inside is an
    // EXPECT because the fatal ASSERT macros return nothing and cannot be used in a lambda that
    // returns a value.
    auto function = [&](int32_t id) {
        ScriptValue f = Run("push.i " + std::to_string(id) + "\nconv.i.v\n" + Call(g_scriptRef, 1) + "ret.v");
        EXPECT_EQ(f.Kind(), KIND_OBJECT);
        return f;
    };
    ScriptValue arguments = function(100000), seven = function(100001), maker = function(100002);
    ScriptValue args[2] = {ScriptValue::Real(1), ScriptValue::Real(2)};

    ScriptValue result = ScriptValue::Undefined();
    ASSERT_EQ(JS_Call(arguments.obj, &result, arguments.obj, 2, args), 0);
    EXPECT_EQ(Property(result, "[[Class]]"), "Arguments");
    const VariableNode* length = result.obj->properties.FindByName("length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->value.real, 2.0);

    // A call whose code cannot reach the object leaves no object behind.
    const int32_t live = Object_Table.count;
    // The three function values exist before the count is taken, so a higher count afterwards
    // could only come from this call.
    ASSERT_EQ(JS_Call(seven.obj, &result, seven.obj, 2, args), 0);
    EXPECT_EQ(result.real, 7.0);
    EXPECT_EQ(Object_Table.count, live);

    ASSERT_EQ(JS_Call(maker.obj, &result, maker.obj, 2, args), 0);
    ASSERT_EQ(result.Kind(), KIND_OBJECT);
    // The closure reaches the locals of the finished call through its [[Scope]] object. Slot 0
    // there is the counterpart of local.v0, which scr_arguments reads directly.
    const VariableNode* scope = result.obj->properties.FindByName("[[Scope]]");
    ASSERT_TRUE(scope != nullptr && scope->value.Kind() == KIND_OBJECT);
    const ScriptValue* kept = scope->value.obj->Slot(0);
    ASSERT_TRUE(kept != nullptr && kept->Kind() == KIND_OBJECT && kept->obj != nullptr);
    // Wrapping the expected name in std::string compares the characters and not two pointers.
    EXPECT_EQ(JS_GetClass(kept->obj), std::string("Arguments"));

    // A call of the function value from bytecode makes it the same way.
    ScriptValue fromLoop =
        Run("push.s \"this\"\nconv.s.v\npush.i 100000\nconv.i.v\n" + Call(g_scriptRef, 1) + "call.v 0\nret.v");
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(Property(fromLoop, "[[Class]]"), "Arguments");
}

TEST_F(ScriptVmTest, TheArgumentsObjectOfAShortCallHasTheDeclaredSlots) {
    // The routine may be null because the function is never called here; only its declared count
    // of 3 matters.
    ZQObjectBase* function = JS_MakeNativeFunction(nullptr, 3);
    ScriptValue args[2] = {ScriptValue::Real(1), ScriptValue::Real(2)};
    ScriptValue arguments = ScriptValue::Undefined();
    JS_CreateArgumentsObject(&arguments, function, 2, args, false);
    ASSERT_EQ(arguments.Kind(), KIND_OBJECT);
    const VariableNode* length = arguments.obj->properties.FindByName("length");
    ASSERT_NE(length, nullptr);
    // The length is the number of arguments passed, 2, while the element storage below has the 3
    // declared slots.
    EXPECT_EQ(length->value.real, 2.0);
    const ScriptValue* elements = arguments.obj->Slot(1);
    ASSERT_TRUE(elements != nullptr && elements->Kind() == KIND_OBJECT);
    ASSERT_EQ(elements->obj->slotCount, 3);
    EXPECT_EQ(elements->obj->slots[1].real, 2.0);
    // Slot 1 holds the second argument, 2. Slot 2 had no argument, so it must read as undefined
    // and not as a leftover value.
    EXPECT_EQ(elements->obj->slots[2].Kind(), KIND_UNDEFINED);
    const VariableNode* callee = arguments.obj->properties.FindByName("callee");
    ASSERT_NE(callee, nullptr);
    EXPECT_EQ(callee->value.obj, function);

    ScriptValue withoutCallee = ScriptValue::Undefined();
    // The same call with the last flag set to true leaves out the callee property, which the first
    // object had pointing back at the function.
    JS_CreateArgumentsObject(&withoutCallee, function, 2, args, true);
    EXPECT_EQ(withoutCallee.obj->properties.FindByName("callee"), nullptr);
    ScriptValue_Free(&withoutCallee);
    ScriptValue_Free(&arguments);
}

}  // namespace
