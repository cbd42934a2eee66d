// The seven error constructors, their prototypes and Error.prototype.toString.
#include <gtest/gtest.h>

#include <string>

#include "core/value/object_base.h"
#include "js_builtin_env.h"
#include "script/js_call.h"
#include "script/js_error.h"
#include "script/js_object.h"

namespace {

using jstest::ObjectValue;
using jstest::Text;

class ErrorBuiltinsTest : public jstest::BuiltinEnv {
protected:
    // The method is looked up on the object itself, so the toString that runs is the one its
    // prototype chain supplies.
    std::string ToString(ZQObjectBase* error) { return Text(Invoke(error, "toString")); }
};

// The order must match the error kind constants, because the same index k picks the name here and
// the prototype in JS.ErrorPrototypes. A new kind needs its name added at the same place, or the
// loop up to JS_ERROR_KIND_COUNT would read past the end.
constexpr const char* kKinds[] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                  "SyntaxError", "TypeError", "URIError"};

TEST_F(ErrorBuiltinsTest, ConstructorsAndPrototypes) {
    ZQObjectBase* errorPrototype = PrototypeOf(Global("Error"));
    ASSERT_NE(errorPrototype, nullptr);
    EXPECT_EQ(JS_GetPrototype(errorPrototype), JS.ObjectPrototype);
    // Kept to show below that the other six prototypes hold a toString function of their own
    // instead of inheriting this one.
    ZQObjectBase* errorToString = GetObject(errorPrototype, "toString");
    for (int k = 0; k < JS_ERROR_KIND_COUNT; ++k) {
        const char* name = kKinds[k];
        ZQObjectBase* constructor = Global(name);
        ASSERT_NE(constructor, nullptr) << name;
        EXPECT_EQ(Own(Variable.GlobalObject, name).flags, 0u) << name;
        EXPECT_EQ(Own(constructor, "length").real, 0) << name;
        ZQObjectBase* prototype = PrototypeOf(constructor);
        EXPECT_EQ(prototype, JS.ErrorPrototypes[k]) << name;
        EXPECT_EQ(constructor->slots[0].flags, 6u) << name;
        EXPECT_EQ(Text(Own(prototype, "[[Class]]")), "Error") << name;
        EXPECT_EQ(Text(Own(prototype, "name")), name);
        EXPECT_EQ(Text(Own(prototype, "message")), "");
        EXPECT_EQ(Own(prototype, "constructor").obj, constructor) << name;
        for (const char* p : {"name", "message", "toString", "constructor"}) EXPECT_EQ(Own(prototype, p).flags, 0u);
        // Error.prototype hangs directly below Object.prototype, checked above; the other kinds
        // hang below Error.prototype, which is what makes a TypeError an instance of Error too.
        if (k != JS_ERROR) {
            EXPECT_EQ(JS_GetPrototype(prototype), errorPrototype) << name;
            EXPECT_NE(GetObject(prototype, "toString"), errorToString) << name;
        }
        // The prototype's message is empty, so the text is the bare name without a colon.
        EXPECT_EQ(ToString(prototype), name);
    }
    // Assignments to a prototype's properties do nothing.
    ZQObjectBase* typePrototype = PrototypeOf(Global("TypeError"));
    const ScriptValue other = Str("Other");
    // The name has flags 0, so this Put is dropped and the old value still reads back.
    JS_Object_Put(typePrototype, &other, "name", false);
    EXPECT_EQ(Text(Get(typePrototype, "name")), "TypeError");
}

TEST_F(ErrorBuiltinsTest, ConstructionAndToString) {
    ZQObjectBase* typeError = Global("TypeError");
    const ScriptValue e = New(typeError, {Str("x")});
    ASSERT_EQ(e.Kind(), KIND_OBJECT);
    EXPECT_EQ(JS_GetPrototype(e.obj), PrototypeOf(typeError));
    EXPECT_EQ(ToString(e.obj), "TypeError: x");
    // The instance check follows the prototype chain: a TypeError object reaches
    // TypeError.prototype and then Error.prototype, but it does not pass RangeError.prototype.
    EXPECT_EQ(JS_HasInstance(typeError, &e), 1);
    EXPECT_EQ(JS_HasInstance(Global("Error"), &e), 1);
    EXPECT_EQ(JS_HasInstance(Global("RangeError"), &e), 0);
    EXPECT_EQ(ToString(New(Global("Error")).obj), "Error");

    // Called without new: the same kind of object.
    const ScriptValue called = Call(Global("Error"), nullptr, {Str("x")});
    const ScriptValue made = New(Global("Error"), {Str("x")});
    ASSERT_EQ(called.Kind(), KIND_OBJECT);
    EXPECT_EQ(JS_GetPrototype(called.obj), JS_GetPrototype(made.obj));
    EXPECT_EQ(Text(Get(called.obj, "message")), Text(Get(made.obj, "message")));
    EXPECT_EQ(ToString(called.obj), ToString(made.obj));

    // An empty name gives the message alone; an empty message the name.
    ZQObjectBase* custom = JS_MakeObject();
    // The object is put together by hand so that name and message can hold values the constructors
    // would not give it. The prototype link is what lets ToString find the method.
    custom->SetObject("[[Prototype]]", PrototypeOf(Global("Error")), 0);
    custom->SetString("[[Class]]", "Error", 0);
    custom->SetString("name", "", 7);
    custom->SetString("message", "only the message", 7);
    EXPECT_EQ(ToString(custom), "only the message");
    // A name that is not a string is converted to text, so the number 12 becomes "12".
    custom->SetReal("name", 12, 7);
    EXPECT_EQ(ToString(custom), "12: only the message");

    // An ordinary object as this is refused with a TypeError instead of being described.
    Call(GetObject(PrototypeOf(Global("Error")), "toString"), JS_MakeObject());
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
}

TEST_F(ErrorBuiltinsTest, NativeThrowsCarryTheirKindsPrototype) {
    JS_ThrowTypeError("bad");
    ASSERT_TRUE(VMRun.ScriptException.pending);
    ScriptValue thrown;
    // The pending value lies in raw storage and is copied byte for byte, which takes no reference
    // of its own. The copy has to be made before ScriptException_Clear, and the object is still
    // used after it.
    std::memcpy(static_cast<void*>(&thrown), VMRun.ScriptException.thrown, sizeof thrown);
    ASSERT_EQ(thrown.Kind(), KIND_OBJECT);
    EXPECT_EQ(JS_GetPrototype(thrown.obj), PrototypeOf(Global("TypeError")));
    ScriptException_Clear();
    EXPECT_EQ(ToString(thrown.obj), "TypeError: bad");
    JS_ThrowRangeError("far");
    // This exception is not cleared here, because Thrown still has to read it two lines further
    // down.
    std::memcpy(static_cast<void*>(&thrown), VMRun.ScriptException.thrown, sizeof thrown);
    EXPECT_EQ(JS_HasInstance(Global("RangeError"), &thrown), 1);
    EXPECT_EQ(Thrown(), "RangeError: far");
}

// An error object, constructed or thrown, takes a new message and name: both are
// writable and configurable (not enumerable) on the object itself.
TEST_F(ErrorBuiltinsTest, AnErrorsMessageAndNameCanBeChanged) {
    JS_ThrowTypeError("bad");
    ScriptValue thrown;
    std::memcpy(static_cast<void*>(&thrown), VMRun.ScriptException.thrown, sizeof thrown);
    ScriptException_Clear();
    // One object comes from a constructor and one from a native throw, so both ways of making an
    // error must set up the same properties.
    for (const ScriptValue& e : {New(Global("RangeError"), {Str("far")}), thrown}) {
        ASSERT_EQ(e.Kind(), KIND_OBJECT);
        for (const char* p : {"name", "message"}) {
            // Name and message must be the object's own. The prototype's name is read-only, so
            // without an own writable name the Put below would have no effect.
            EXPECT_EQ(Own(e.obj, p).flags, static_cast<uint32_t>(PROP_CONFIGURABLE | PROP_WRITABLE)) << p;
        }
        const ScriptValue name = Str("Custom"), message = Str("changed");
        JS_Object_Put(e.obj, &name, "name", false);
        JS_Object_Put(e.obj, &message, "message", false);
        EXPECT_EQ(ToString(e.obj), "Custom: changed");
    }
}

}  // namespace
