// Object.prototype and the Object constructor's static functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/value/object_base.h"
#include "js_builtin_env.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_object.h"

namespace {

using jstest::ObjectValue;
using jstest::Text;

// Exercises Object.prototype and the Object functions by calling them as a script would and then
// inspecting the objects they touched. The helpers build descriptor objects and feed them to
// Object.defineProperty; the outcome is read back through other Object functions or directly from
// the stored property, whose flags show the attributes. A refusal shows up as a pending exception,
// so a test that expects one asks for its text with Thrown right afterwards. Array results are
// read from their element store, and name lists are sorted wherever their order is not what is
// being checked.
class ObjectBuiltinsTest : public jstest::BuiltinEnv {
protected:
    // A descriptor object {value, writable, enumerable, configurable}.
    static ScriptValue DataDescriptor(ScriptValue value, bool writable, bool enumerable, bool configurable) {
        ZQObjectBase* d = JS_MakeObject();
        // The 7 gives the descriptor's own fields full attributes. It is independent of the three
        // booleans, which are ordinary values that defineProperty reads to choose the attributes
        // of the target property.
        d->SetValue("value", &value, 7);
        d->SetBool("writable", writable, 7);
        d->SetBool("enumerable", enumerable, 7);
        d->SetBool("configurable", configurable, 7);
        return ObjectValue(d);
    }
    static ScriptValue AccessorDescriptor(bool enumerable, bool configurable) {
        ZQObjectBase* d = JS_MakeObject();
        // The presence of "get" is what makes this an accessor descriptor. It carries no "set",
        // "value" or "writable".
        d->SetObject("get", JS_MakeCppFunction(&JS_FunctionUndefined, 0, false), 7);
        d->SetBool("enumerable", enumerable, 7);
        d->SetBool("configurable", configurable, 7);
        return ObjectValue(d);
    }
    // Object.defineProperty(o, name, descriptor); false when it threw.
    bool Define(ZQObjectBase* o, const char* name, ScriptValue descriptor) {
        Static("Object", "defineProperty", {ObjectValue(o), Str(name), descriptor});
        // Only the pending flag is examined, so an exception left over from an earlier step would
        // also read as a refusal. Take it with Thrown before calling this again.
        return !VMRun.ScriptException.pending;
    }
    bool Answer(const char* function, ZQObjectBase* o) {
        const ScriptValue r = Static("Object", function, {ObjectValue(o)});
        EXPECT_EQ(r.Kind(), KIND_BOOL) << function;
        // A boolean keeps its truth in the real field, as 0 or nonzero.
        return r.real != 0;
    }
    // The elements of an Array result as texts, in order.
    static std::vector<std::string> Elements(const ScriptValue& array) {
        std::vector<std::string> out;
        // A wrong result becomes a one-element list, so the caller's comparison fails with
        // readable text and the store of a non-array is never asked for.
        if (array.Kind() != KIND_OBJECT || !JS_HasClass(array.obj, "Array")) return {"(not an array)"};
        ZQObjectBase* store = JS_ArrayStore(array.obj);
        // An array without a store counts as empty.
        for (int32_t i = 0; store != nullptr && i < store->slotCount; ++i) out.push_back(Text(store->slots[i]));
        return out;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(ObjectBuiltinsTest, PrototypesAndConstructorAreWired) {
    ZQObjectBase* object = Global("Object");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Own(Variable.GlobalObject, "Object").flags, 0u);
    ZQObjectBase* op = PrototypeOf(object);
    EXPECT_EQ(op, JS.ObjectPrototype);
    EXPECT_EQ(object->slots[0].flags, 6u);
    // The end of the chain is an explicit null; a missing "[[Prototype]]" would read as unset and
    // fail here.
    EXPECT_EQ(Own(op, "[[Prototype]]").Kind(), KIND_NULL);
    EXPECT_EQ(Text(Own(op, "[[Class]]")), "Object");
    EXPECT_EQ(GetObject(op, "constructor"), object);
    for (const char* name :
         {"toString", "toLocaleString", "valueOf", "hasOwnProperty", "isPrototypeOf", "propertyIsEnumerable"}) {
        const ScriptValue m = Own(op, name);
        ASSERT_EQ(m.Kind(), KIND_OBJECT) << name;
        EXPECT_EQ(m.flags, 6u) << name;
        // All of these report length 0, including hasOwnProperty, isPrototypeOf and
        // propertyIsEnumerable, which take an argument.
        EXPECT_EQ(Own(m.obj, "length").real, 0) << name;
    }
    // Function.prototype was made first and now ends in Object.prototype.
    EXPECT_EQ(JS_GetPrototype(JS.FunctionPrototype), op);
    EXPECT_EQ(JS_GetPrototype(JS_MakeObject()), op);
    EXPECT_EQ(Own(object, "length").real, 1);
    const std::vector<std::pair<const char*, double>> statics = {{"getPrototypeOf", 1},
                                                                 {"getOwnPropertyDescriptor", 2},
                                                                 {"getOwnPropertyNames", 1},
                                                                 {"create", 2},
                                                                 {"defineProperty", 3},
                                                                 {"defineProperties", 2},
                                                                 {"seal", 1},
                                                                 {"freeze", 1},
                                                                 {"preventExtensions", 1},
                                                                 {"isSealed", 1},
                                                                 {"isFrozen", 1},
                                                                 {"isExtensible", 1},
                                                                 {"keys", 1}};
    // Unlike the prototype methods, the static functions report the number of their parameters, so
    // defineProperty has 3 and keys has 1.
    for (const auto& [name, length] : statics) {
        const ScriptValue f = Own(object, name);
        ASSERT_EQ(f.Kind(), KIND_OBJECT) << name;
        EXPECT_EQ(f.flags, 6u) << name;
        EXPECT_EQ(Own(f.obj, "length").real, length) << name;
    }
    // Object.prototype's methods through a plain object.
    ZQObjectBase* o = JS_MakeObject();
    EXPECT_EQ(Text(Invoke(o, "toString")), "[object Object]");
    EXPECT_EQ(Text(Invoke(o, "toLocaleString")), "[object Object]");
    EXPECT_EQ(Invoke(o, "valueOf").obj, o);
}

TEST_F(ObjectBuiltinsTest, CallAndConstruct) {
    ZQObjectBase* object = Global("Object");
    ZQObjectBase* o = JS_MakeObject();

    const ScriptValue number = New(object, {ScriptValue::Real(3)});
    ASSERT_EQ(number.Kind(), KIND_OBJECT);
    EXPECT_TRUE(JS_HasClass(number.obj, "Number"));
    // An argument that is already an object comes back as the same object, not as a copy or a
    // wrapper.
    EXPECT_EQ(New(object, {ObjectValue(o)}).obj, o);
    const ScriptValue fresh = New(object);
    // The kind is tested first so that the object pointer is read only when the result really is
    // an object.
    EXPECT_TRUE(fresh.Kind() == KIND_OBJECT && fresh.obj != o && JS_GetPrototype(fresh.obj) == JS.ObjectPrototype);
    EXPECT_TRUE(JS_HasClass(New(object, {ScriptValue::Bool(true)}).obj, "Boolean"));

    // Undefined and null have no object form, yet calling Object with them must yield a fresh
    // plain object and not an error.
    for (ScriptValue empty : {ScriptValue::Undefined(), ScriptValue::Null()}) {
        const ScriptValue r = Call(object, nullptr, {empty});
        ASSERT_EQ(r.Kind(), KIND_OBJECT);
        EXPECT_TRUE(JS_HasClass(r.obj, "Object"));
        EXPECT_EQ(JS_GetPrototype(r.obj), JS.ObjectPrototype);
    }
    EXPECT_EQ(Call(object, nullptr).Kind(), KIND_OBJECT);
    EXPECT_EQ(Call(object, nullptr, {ObjectValue(o)}).obj, o);
    EXPECT_TRUE(JS_HasClass(Call(object, nullptr, {ScriptValue::Real(2)}).obj, "Number"));
    // Integer kinds are wrapped as Number too, not just reals.
    EXPECT_TRUE(JS_HasClass(Call(object, nullptr, {ScriptValue::Int64(2)}).obj, "Number"));
    // A value with no object form is refused rather than ending the program.
    Call(object, nullptr, {ScriptValue::Pointer(nullptr)});
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
}

TEST_F(ObjectBuiltinsTest, KeysAndOwnNames) {
    ZQObjectBase* o = JS_MakeObject();
    ASSERT_TRUE(Define(o, "a", DataDescriptor(ScriptValue::Real(1), true, true, true)));
    // "hidden" differs from "a" only in its value and in not being enumerable, so its absence from
    // keys and presence in getOwnPropertyNames isolates that one attribute. The accessor "b" shows
    // that keys asks for enumerability alone, whether or not a property holds a value.
    ASSERT_TRUE(Define(o, "hidden", DataDescriptor(ScriptValue::Real(2), true, false, true)));
    ASSERT_TRUE(Define(o, "b", AccessorDescriptor(true, false)));
    EXPECT_EQ(Sorted(Elements(Static("Object", "keys", {ObjectValue(o)}))), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Sorted(Elements(Static("Object", "getOwnPropertyNames", {ObjectValue(o)}))),
              (std::vector<std::string>{"a", "b", "hidden"}));
    // An array lists its indices, and "length" among all its names.
    ScriptValue a = ScriptValue::Undefined();
    JS_NewArrayObject(a, nullptr, nullptr, 0, nullptr);
    // The elements are 5 and 6 at indices 0 and 1, so a function that listed values in place of
    // indices could not pass.
    for (int64_t i = 0; i < 2; ++i) {
        const ScriptValue element = ScriptValue::Real(static_cast<double>(i + 5));
        JS_ArrayPutIndex(JS_ArrayStore(a.obj), i, &element);
    }
    // This list is compared unsorted: the indices must come in ascending order.
    EXPECT_EQ(Elements(Static("Object", "keys", {a})), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(Sorted(Elements(Static("Object", "getOwnPropertyNames", {a}))),
              (std::vector<std::string>{"0", "1", "length"}));
    // A primitive is refused here; it is not wrapped into a Number object first.
    for (const char* f : {"keys", "getOwnPropertyNames"}) {
        Static("Object", f, {ScriptValue::Real(1)});
        EXPECT_EQ(Thrown(), "TypeError: NoMessage") << f;
    }
}

TEST_F(ObjectBuiltinsTest, Descriptors) {
    ZQObjectBase* o = JS_MakeObject();
    // Only enumerable is true, so the descriptor read back must show 0, 1, 0 for writable,
    // enumerable and configurable.
    ASSERT_TRUE(Define(o, "x", DataDescriptor(Str("v"), false, true, false)));
    EXPECT_EQ(Static("Object", "getOwnPropertyDescriptor", {ObjectValue(o), Str("missing")}).Kind(), KIND_UNDEFINED);
    const ScriptValue d = Static("Object", "getOwnPropertyDescriptor", {ObjectValue(o), Str("x")});
    ASSERT_EQ(d.Kind(), KIND_OBJECT);
    EXPECT_EQ(Text(Get(d.obj, "value")), "v");
    EXPECT_EQ(Get(d.obj, "writable").real, 0);
    EXPECT_EQ(Get(d.obj, "enumerable").real, 1);
    EXPECT_EQ(Get(d.obj, "configurable").real, 0);
    // A non-configurable property refuses a change; defineProperty raises.
    EXPECT_FALSE(Define(o, "x", DataDescriptor(Str("w"), true, true, true)));
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    // The third argument has to be an object; a number is refused before it could be read as a
    // descriptor.
    Static("Object", "defineProperty", {ObjectValue(o), Str("y"), ScriptValue::Real(1)});
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    // A name that cannot become a text (an object with neither toString nor valueOf).
    const ScriptValue bare = Static("Object", "create", {ScriptValue::Null()});
    Static("Object", "getOwnPropertyDescriptor", {ObjectValue(o), bare});
    EXPECT_EQ(Thrown(), "TypeError: Could not convert property name to a string");
}

TEST_F(ObjectBuiltinsTest, DefinePropertiesStopsAtTheFirstRefusal) {
    ZQObjectBase* target = JS_MakeObject();
    // Being neither writable nor configurable, this property refuses the value 9 that the
    // descriptors below try to give it.
    ASSERT_TRUE(Define(target, "locked", DataDescriptor(ScriptValue::Real(0), false, true, false)));
    ZQObjectBase* descriptors = JS_MakeObject();
    for (const char* name : {"p", "q", "locked", "r", "s"}) {
        const ScriptValue d = DataDescriptor(ScriptValue::Real(9), true, true, true);
        descriptors->SetValue(name, &d, 7);
    }
    // The order is taken from Object.keys and not assumed to be the order of insertion. The test
    // relies on defineProperties walking the names in the same order.
    const std::vector<std::string> order = Elements(Static("Object", "keys", {ObjectValue(descriptors)}));
    Static("Object", "defineProperties", {ObjectValue(target), ObjectValue(descriptors)});
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    // True until the walk reaches "locked". With the order p, q, locked, r, s, the names p and q
    // must hold reals, "locked" must still be 0, and r and s must be unset. Definitions made
    // before the refusal are therefore kept, not rolled back.
    bool before = true;
    for (const std::string& name : order) {
        if (name == "locked") {
            before = false;
            EXPECT_EQ(Own(target, "locked").real, 0);
            continue;
        }
        EXPECT_EQ(Own(target, name.c_str()).Kind() == KIND_REAL, before) << name;
    }
    // A descriptor that is not an object refuses before anything is defined.
    ZQObjectBase* clean = JS_MakeObject();
    ZQObjectBase* broken = JS_MakeObject();
    const ScriptValue d = DataDescriptor(ScriptValue::Real(1), true, true, true);
    broken->SetValue("a", &d, 7);
    // "a" has a valid descriptor and "b" is the number 5. Since "a" must stay unset on the target,
    // every descriptor has to be checked before the first definition, whichever name comes first.
    broken->SetReal("b", 5, 7);
    Static("Object", "defineProperties", {ObjectValue(clean), ObjectValue(broken)});
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    EXPECT_EQ(Own(clean, "a").Kind(), KIND_UNSET);
    // With nothing to define, the call still returns the target itself.
    EXPECT_EQ(Static("Object", "defineProperties", {ObjectValue(clean), ObjectValue(JS_MakeObject())}).obj, clean);
}

TEST_F(ObjectBuiltinsTest, Create) {
    const ScriptValue bare = Static("Object", "create", {ScriptValue::Null()});
    ASSERT_EQ(bare.Kind(), KIND_OBJECT);
    // The lookup follows the prototype chain, so unset means that nothing was inherited from
    // Object.prototype.
    EXPECT_EQ(Get(bare.obj, "toString").Kind(), KIND_UNSET);
    EXPECT_EQ(Static("Object", "getPrototypeOf", {bare}).Kind(), KIND_NULL);
    // The method is borrowed from Object.prototype because the object has none of its own. It
    // fails since this object offers no toString for it to call.
    Call(GetObject(JS.ObjectPrototype, "toLocaleString"), bare.obj);
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");

    ZQObjectBase* proto = JS_MakeObject();
    ZQObjectBase* descriptors = JS_MakeObject();
    const ScriptValue d = DataDescriptor(ScriptValue::Real(4), false, true, false);
    descriptors->SetValue("x", &d, 7);
    const ScriptValue made = Static("Object", "create", {ObjectValue(proto), ObjectValue(descriptors)});
    ASSERT_EQ(made.Kind(), KIND_OBJECT);
    EXPECT_EQ(Static("Object", "getPrototypeOf", {made}).obj, proto);
    EXPECT_EQ(Own(made.obj, "x").real, 4);
    // The descriptor was not writable, enumerable and not configurable, which leaves the
    // enumerable bit as the whole flag word.
    EXPECT_EQ(Own(made.obj, "x").flags, static_cast<uint32_t>(PROP_ENUMERABLE));
    EXPECT_EQ(Static("Object", "getPrototypeOf", {ObjectValue(JS.ObjectPrototype)}).Kind(), KIND_NULL);
    // Undefined does not stand in for null: the prototype argument has to be an object or an
    // explicit null.
    for (ScriptValue bad : {ScriptValue::Undefined(), ScriptValue::Real(1)}) {
        Static("Object", "create", {bad});
        EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    }
}

TEST_F(ObjectBuiltinsTest, SealFreezeAndExtensibility) {
    // Only enumerable properties count for isSealed and isFrozen.
    ZQObjectBase* o = JS_MakeObject();
    ASSERT_TRUE(Define(o, "quiet", DataDescriptor(ScriptValue::Real(1), true, false, true)));
    EXPECT_TRUE(Answer("isExtensible", o));
    // False because the object can still be extended.
    EXPECT_FALSE(Answer("isSealed", o));
    EXPECT_EQ(Static("Object", "preventExtensions", {ObjectValue(o)}).obj, o);
    EXPECT_FALSE(Answer("isExtensible", o));
    // Now true although "quiet" is still configurable, and isFrozen is true although it is still
    // writable: the property is not enumerable and so is passed over.
    EXPECT_TRUE(Answer("isSealed", o));
    EXPECT_TRUE(Answer("isFrozen", o));

    // Sealed: non-configurable but still writable.
    ZQObjectBase* s = JS_MakeObject();
    s->SetReal("a", 1, 7);
    EXPECT_EQ(Static("Object", "seal", {ObjectValue(s)}).obj, s);
    // The property began with attributes 7; sealing removes the configurable bit and leaves the
    // other two.
    EXPECT_EQ(Own(s, "a").flags, static_cast<uint32_t>(PROP_ENUMERABLE | PROP_WRITABLE));
    EXPECT_TRUE(Answer("isSealed", s));
    EXPECT_FALSE(Answer("isFrozen", s));

    // Frozen: accessors too lose configurable; no new property can be defined.
    ZQObjectBase* f = JS_MakeObject();
    f->SetReal("a", 1, 7);
    // Defined as configurable on purpose, so that the check after freezing can see the bit
    // disappear.
    ASSERT_TRUE(Define(f, "acc", AccessorDescriptor(true, true)));
    Static("Object", "freeze", {ObjectValue(f)});
    EXPECT_EQ(Own(f, "a").flags, static_cast<uint32_t>(PROP_ENUMERABLE));
    EXPECT_EQ(Own(f, "acc").flags & PROP_CONFIGURABLE, 0u);
    EXPECT_TRUE(Answer("isFrozen", f));
    // The name is new, so this refusal comes from the object no longer being extensible, not from
    // an attribute of an existing property.
    EXPECT_FALSE(Define(f, "new", DataDescriptor(ScriptValue::Real(1), true, true, true)));
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    const ScriptValue two = ScriptValue::Real(2);
    // The put has no effect on the frozen property, so the value stays 1. The array test below
    // also checks that such a put raises nothing.
    JS_Object_Put(f, &two, "a", false);
    EXPECT_EQ(Own(f, "a").real, 1);

    // An object with no "[[Extensible]]" of its own answers as the model reads it.
    ZQObjectBase* holder = JS_NewAccessorHolder(nullptr, nullptr);
    EXPECT_TRUE(Answer("isExtensible", holder));
    EXPECT_FALSE(VMRun.ScriptException.pending);
    // A text primitive is refused by each of these functions. The same refusal is covered for keys
    // and getOwnPropertyNames in KeysAndOwnNames, and for create in Create.
    for (const char* name : {"seal", "freeze", "preventExtensions", "isSealed", "isFrozen", "isExtensible",
                             "getPrototypeOf", "getOwnPropertyDescriptor", "defineProperty", "defineProperties"}) {
        Static("Object", name, {Str("text")});
        EXPECT_EQ(Thrown(), "TypeError: NoMessage") << name;
    }
}

// Freezing or sealing an Array reaches its elements in their element store.
TEST_F(ObjectBuiltinsTest, FreezingAndSealingAnArrayReachTheElements) {
    for (const char* lock : {"freeze", "seal"}) {
        SCOPED_TRACE(lock);
        ScriptValue array = ScriptValue::Undefined();
        JS_NewArrayObject(array, nullptr, nullptr, 2, nullptr);
        const ScriptValue a = Str("a"), b = Str("b");
        // The elements are written by property name, "0" and "1", and must land in the element
        // store that Elements reads. The comparison below confirms this before the lock is
        // applied.
        JS_Object_Put(array.obj, &a, "0", false);
        JS_Object_Put(array.obj, &b, "1", false);
        ASSERT_EQ(Elements(array), (std::vector<std::string>{"a", "b"}));
        Static("Object", lock, {array});
        const bool frozen = std::string(lock) == "freeze";
        // A sealed array must not count as frozen, because its elements can still be written.
        EXPECT_EQ(Answer("isFrozen", array.obj), frozen);
        EXPECT_TRUE(Answer("isSealed", array.obj));
        const ScriptValue d = Static("Object", "getOwnPropertyDescriptor", {array, Str("0")});
        ASSERT_EQ(d.Kind(), KIND_OBJECT);
        // The descriptor has to reflect the lock on the element itself: freezing clears writable,
        // while both locks clear configurable.
        EXPECT_EQ(Get(d.obj, "writable").real, frozen ? 0 : 1);
        EXPECT_EQ(Get(d.obj, "configurable").real, 0);
        // A write is refused as on a frozen object's property; a sealed element takes it.
        const ScriptValue z = Str("z");
        JS_Object_Put(array.obj, &z, "0", false);
        // After freeze the list is still a, b; after seal the write goes through and it reads z,
        // b.
        EXPECT_EQ(Elements(array), (std::vector<std::string>{frozen ? "a" : "z", "b"}));
        EXPECT_FALSE(VMRun.ScriptException.pending);
    }
}

// Internal "[[...]]" names are no own properties a script can describe.
TEST_F(ObjectBuiltinsTest, InternalNamesHaveNoDescriptor) {
    ZQObjectBase* o = JS_MakeObject();
    for (const char* name : {"[[Prototype]]", "[[Class]]", "[[Extensible]]"}) {
        // These names are stored as properties like any other, as the raw reads of "[[Class]]" and
        // "[[Prototype]]" in the first test show. The function therefore has to filter them out
        // and answer undefined, just as for a missing name.
        EXPECT_EQ(Static("Object", "getOwnPropertyDescriptor", {ObjectValue(o), Str(name)}).Kind(), KIND_UNDEFINED)
            << name;
    }
}

}  // namespace
