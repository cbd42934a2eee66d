// Function.prototype (toString, apply, call, bind), the Function constructor, and
// Boolean with Boolean.prototype.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/registry/variable_access.h"
#include "core/value/object_base.h"
#include "js_builtin_env.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_object.h"

namespace {

using jstest::ObjectValue;
using jstest::Text;

// What the recording routine saw on its last call.
struct LastCall {
    ZQObjectBase* self = nullptr;
    std::vector<std::string> args;
    // Counts up over all calls, so a test can show that a refused call never reached the routine.
    int calls = 0;
};
// Global because Record is passed as a plain function pointer and has no other place to leave what
// it saw.
LastCall g_lastCall;

// Stands in as the callee for apply and call. Each argument is stored as text so that a whole list
// can be compared at once: 9 becomes "9", a missing value "undefined", and kinds the tests do not
// use "?".
void Record(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    g_lastCall.self = Variable_ObjectOf(self);
    // Arguments are replaced on each call, while the call counter below keeps adding up.
    g_lastCall.args.clear();
    for (int32_t i = 0; i < argc; ++i) {
        const ScriptValue& a = args[i];
        if (a.Kind() == KIND_STRING)
            g_lastCall.args.push_back(Text(a));
        else if (a.Kind() == KIND_REAL)
            g_lastCall.args.push_back(std::to_string(static_cast<int>(a.real)));
        else if (a.Kind() == KIND_UNDEFINED)
            g_lastCall.args.push_back("undefined");
        else
            g_lastCall.args.push_back("?");
    }
    ++g_lastCall.calls;
    // A fixed result that apply has to hand back to its caller.
    ScriptValue_SetReal(&result, 42);
}

class FunctionBuiltinsTest : public jstest::BuiltinEnv {
protected:
    void SetUp() override {
        // The base must set up the script environment before a function object can be made in it.
        // The record is global, so it is reset for each test.
        BuiltinEnv::SetUp();
        g_lastCall = LastCall{};
        recorder_ = JS_MakeCppFunction(&Record, 0, false);
    }
    ZQObjectBase* recorder_ = nullptr;
};

TEST_F(FunctionBuiltinsTest, FunctionPrototypeAndConstructor) {
    ZQObjectBase* function = Global("Function");
    ASSERT_NE(function, nullptr);
    ZQObjectBase* fp = JS.FunctionPrototype;
    // Function.prototype is both the prototype property of Function and the object Function itself
    // inherits from, as checked again below.
    EXPECT_EQ(PrototypeOf(function), fp);
    EXPECT_EQ(function->slots[0].flags, 6u);
    EXPECT_EQ(Own(Variable.GlobalObject, "Function").flags, 0u);
    EXPECT_EQ(Text(Own(fp, "[[Class]]")), "[[Function]]");
    EXPECT_EQ(Own(fp, "constructor").obj, function);
    EXPECT_EQ(Own(fp, "constructor").flags, 0u);
    EXPECT_EQ(Own(fp, "length").real, 0);
    EXPECT_EQ(JS_GetPrototype(function), fp);
    const std::vector<std::pair<const char*, double>> methods = {
        {"toString", 0}, {"apply", 1}, {"call", 1}, {"bind", 0}};
    for (const auto& [name, length] : methods) {
        const ScriptValue m = Own(fp, name);
        ASSERT_EQ(m.Kind(), KIND_OBJECT) << name;
        EXPECT_EQ(m.flags, 6u) << name;
        EXPECT_EQ(Own(m.obj, "length").real, length) << name;
    }

    // toString refuses Function.prototype itself ("[[Function]]") and names no source.
    Invoke(fp, "toString");
    // The refusal goes by the class text: Function.prototype carries "[[Function]]", while the
    // recorder is accepted and gets a fixed text.
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    EXPECT_EQ(Text(Invoke(recorder_, "toString")), "function () {}");
    // Function.prototype can be called: undefined.
    EXPECT_EQ(Call(fp, nullptr).Kind(), KIND_UNDEFINED);
    // The constructor compiles nothing: the result stays as the caller made it.
    ScriptValue prepared = ScriptValue::Real(7);
    // Called directly with a result that already holds 7, because only a preset value can show
    // that the constructor writes nothing.
    JS_Call(nullptr, &prepared, function, 0, nullptr);
    EXPECT_EQ(prepared.real, 7);
    ScriptValue newArgs[] = {ObjectValue(function)};
    // The first argument is the constructor itself, so the count of 1 means new without arguments.
    // Here too the 7 stays and no exception is raised.
    JS_EntryNew(prepared, nullptr, nullptr, 1, newArgs);
    EXPECT_EQ(prepared.real, 7);
    EXPECT_FALSE(VMRun.ScriptException.pending);
    // bind can be looked up like the other methods and fails only when it is called.
    Invoke(recorder_, "bind");
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
}

TEST_F(FunctionBuiltinsTest, Apply) {
    ZQObjectBase* list = JS_MakeObject();
    // The length decides how many elements are passed, so with 2 the element "2" stays behind.
    list->SetReal("length", 2, 7);
    list->SetString("0", "a", 7);
    list->SetString("1", "b", 7);
    list->SetString("2", "not passed", 7);
    ZQObjectBase* self = JS_MakeObject();
    EXPECT_EQ(Invoke(recorder_, "apply", {ObjectValue(self), ObjectValue(list)}).real, 42);
    EXPECT_EQ(g_lastCall.self, self);
    EXPECT_EQ(g_lastCall.args, (std::vector<std::string>{"a", "b"}));
    // Missing elements are undefined; a length that is a text counts as its number.
    list->SetString("length", "3", 7);
    ZQObjectBase* sparse = JS_MakeObject();
    sparse->SetReal("length", 2, 7);
    // Only index 1 is set, so index 0 has to arrive as undefined and the 9 must keep its place.
    sparse->SetReal("1", 9, 7);
    Invoke(recorder_, "apply", {ObjectValue(self), ObjectValue(sparse)});
    EXPECT_EQ(g_lastCall.args, (std::vector<std::string>{"undefined", "9"}));
    Invoke(recorder_, "apply", {ObjectValue(self), ObjectValue(list)});
    EXPECT_EQ(g_lastCall.args.size(), 3u);
    // Undefined or null as the list means a call without arguments, not an error.
    for (ScriptValue none : {ScriptValue::Undefined(), ScriptValue::Null()}) {
        Invoke(recorder_, "apply", {ObjectValue(self), none});
        EXPECT_TRUE(g_lastCall.args.empty());
    }
    // A string is refused as the list, although it has a length and characters.
    Invoke(recorder_, "apply", {ObjectValue(self), Str("ab")});
    EXPECT_EQ(Thrown(), "TypeError: Second argument to Function.prototype.apply is not an object");
    // An enormous length is refused instead of allocated.
    ZQObjectBase* huge = JS_MakeObject();
    // 4e9 still fits an unsigned 32-bit length but not the int32_t argument count a native routine
    // receives.
    huge->SetReal("length", 4e9, 7);
    // The counter is compared after the refusal to show that the recorder did not run.
    const int calls = g_lastCall.calls;
    Invoke(recorder_, "apply", {ObjectValue(self), ObjectValue(huge)});
    EXPECT_EQ(Thrown(), "RangeError: NoMessage");
    EXPECT_EQ(g_lastCall.calls, calls);
    // Not callable: a plain object as this.
    Call(GetObject(JS.FunctionPrototype, "apply"), JS_MakeObject());
    EXPECT_EQ(Thrown(), "TypeError: Using Function.prototype.apply on a non-callable object");
}

TEST_F(FunctionBuiltinsTest, CallAndItsThisValue) {
    ZQObjectBase* self = JS_MakeObject();
    // The first argument becomes this and is not passed on, so the recorder sees only "x" and 3.
    Invoke(recorder_, "call", {ObjectValue(self), Str("x"), ScriptValue::Real(3)});
    EXPECT_EQ(g_lastCall.self, self);
    EXPECT_EQ(g_lastCall.args, (std::vector<std::string>{"x", "3"}));
    Invoke(recorder_, "call");
    // Without a this value, or with undefined or null as below, the callee gets the global object.
    EXPECT_EQ(g_lastCall.self, Variable.GlobalObject);
    EXPECT_TRUE(g_lastCall.args.empty());
    for (ScriptValue none : {ScriptValue::Undefined(), ScriptValue::Null()}) {
        Invoke(recorder_, "call", {none});
        EXPECT_EQ(g_lastCall.self, Variable.GlobalObject);
    }
    // A primitive this is wrapped in an object of its class before the call: 5 arrives as a Number
    // object and true as a Boolean object.
    Invoke(recorder_, "call", {ScriptValue::Real(5)});
    ASSERT_NE(g_lastCall.self, nullptr);
    EXPECT_TRUE(JS_HasClass(g_lastCall.self, "Number"));
    Invoke(recorder_, "call", {ScriptValue::Bool(true)});
    EXPECT_TRUE(JS_HasClass(g_lastCall.self, "Boolean"));
    Call(GetObject(JS.FunctionPrototype, "call"), JS_MakeObject());
    EXPECT_EQ(Thrown(), "TypeError: Using Function.prototype.call on a non-callable object");
}

TEST_F(FunctionBuiltinsTest, Boolean) {
    ZQObjectBase* boolean = Global("Boolean");
    ASSERT_NE(boolean, nullptr);
    ZQObjectBase* bp = PrototypeOf(boolean);
    EXPECT_EQ(bp, JS.BooleanPrototype);
    EXPECT_EQ(JS_GetPrototype(bp), JS.ObjectPrototype);
    EXPECT_EQ(Own(bp, "constructor").obj, boolean);
    for (const char* name : {"toString", "valueOf", "constructor"}) EXPECT_EQ(Own(bp, name).flags, 0u) << name;

    // The prototype is itself a Boolean that holds false, so its own methods work on it.
    EXPECT_EQ(Text(Invoke(bp, "toString")), "false");
    // The argument is converted to a truth value: a non-empty text is true, and no argument at
    // all, further below, is false.
    const ScriptValue yes = New(boolean, {Str("text")});
    ASSERT_EQ(yes.Kind(), KIND_OBJECT);
    EXPECT_EQ(JS_GetPrototype(yes.obj), bp);
    EXPECT_EQ(Text(Invoke(yes.obj, "toString")), "true");
    const ScriptValue v = Invoke(yes.obj, "valueOf");
    EXPECT_EQ(v.Kind(), KIND_BOOL);
    EXPECT_EQ(v.real, 1);
    EXPECT_EQ(Invoke(New(boolean).obj, "valueOf").real, 0);
    // Without new the result is a plain boolean value and not an object.
    const ScriptValue called = Call(boolean, nullptr, {ScriptValue::Real(0)});
    EXPECT_EQ(called.Kind(), KIND_BOOL);
    EXPECT_EQ(called.real, 0);

    ZQObjectBase* plain = JS_MakeObject();
    // The methods are fetched from the prototype and called on an ordinary object, and each names
    // itself in its error.
    Call(GetObject(bp, "toString"), plain);
    EXPECT_EQ(Thrown(), "TypeError: Boolean.toString : object is not a Boolean");
    Call(GetObject(bp, "valueOf"), plain);
    EXPECT_EQ(Thrown(), "TypeError: Boolean.valueOf : object is not a Boolean");
    // A Boolean without its value.
    ZQObjectBase* hollow = JS_MakeObject();
    // The class alone gets past the check that refused the plain object; with no value stored,
    // toString answers with a placeholder text.
    hollow->SetString("[[Class]]", "Boolean", 0);
    EXPECT_EQ(Text(Call(GetObject(bp, "toString"), hollow)), "unknown-bool");
    // Its methods cannot be replaced.
    const ScriptValue replacement = ScriptValue::Real(1);
    ZQObjectBase* before = GetObject(bp, "toString");
    // The property has flags 0, so the Put is ignored and the same function object is still found.
    JS_Object_Put(bp, &replacement, "toString", false);
    EXPECT_EQ(GetObject(bp, "toString"), before);
}

}  // namespace
