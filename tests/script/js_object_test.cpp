/*
 * Checks how script objects store, find, redefine and delete properties, by driving the object
 * functions on small hand-built objects and comparing values, flags, status codes and pending
 * exceptions. Properties enter by definition, by assignment or straight through the object's own
 * setters, and the tests compare what each road allows. Prototype chains are linked by hand, so a
 * test decides exactly where a lookup passes and ends. The name tables, the root prototype and the
 * pending exception are process-wide, so the fixture builds them before each of its tests and
 * takes them down afterwards.
 */
#include "script/js_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/registry/builtin_table.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/object_base.h"
#include "core/vm/vm.h"
#include "js_test_values.h"
#include "script/js_convert.h"

namespace {

using jstest::kAll;
using jstest::ObjectValue;
using jstest::TakeException;
using jstest::Text;

// Works on its own copy of the value and replaces the flags outright, so flags already on the
// argument are lost, not merged.
ScriptValue Attributed(ScriptValue v, uint32_t flags) {
    v.flags = flags;
    return v;
}

// A native function object calling `routine`.
ZQObjectBase* NativeFunction(BuiltinFunction routine) {
    ZQObjectBase* function = JS_MakeObject();
    // The routine is found by this internal name, so a plain object becomes callable without the
    // function built-ins being set up.
    function->SetPointer("[[Call_Cpp]]", reinterpret_cast<void*>(routine), 0);
    return function;
}

// The pending exception's text, cleared.
ScriptValue g_setterArgument;
int g_objectGetterCalls = 0;

void GetFortyTwo(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ++g_objectGetterCalls;
    ScriptValue_SetReal(&result, 42);
}

// Keeps the assigned value in a global because a native routine has nowhere else to leave it for
// the test. Called with no argument, it stores the incoming result value instead of reading past
// the argument list.
void RecordSetter(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_Copy(&g_setterArgument, argc > 0 ? &args[0] : &result);
}

// Gives each test a root prototype, one name bound to an instance slot and cleared recording
// globals. The static helpers read through the chain and build arrays by hand.
class ScriptObjectTest : public testing::Test {
protected:
    void SetUp() override {
        Variable_SetNewFormat(true);
        // The tables must have room before a name is entered, so sizing comes before the SetName
        // call.
        Variable_SizeNameTables(0, 4);
        // Binds "slotted" to slot 2. An object that uses this name therefore needs at least three
        // slots.
        Variable_SetName("slotted", -1, 2);
        JS.ObjectPrototype = JS_MakeObject();
        // The root's link is an explicit null, which is where a walk up the chain stops.
        JS.ObjectPrototype->SetNull("[[Prototype]]", 0);
        g_setterArgument = ScriptValue::Undefined();
        g_objectGetterCalls = 0;
    }
    void TearDown() override {
        // A test may end with an exception still pending, for instance after a refused descriptor.
        // Clearing it here keeps it out of the next test.
        ScriptException_Clear();
        ScriptValue_Free(&g_setterArgument);
        JS.ObjectPrototype = nullptr;
        Variable_FreeNameTables();
        Variable_SetNewFormat(false);
    }

    // Reads along the chain and leaves the status unchecked. A name that is found nowhere comes
    // back as KIND_UNSET, which differs from a stored undefined.
    static ScriptValue Get(ZQObjectBase* o, const char* name) {
        ScriptValue out;
        JS_Object_Get(o, &out, name);
        return out;
    }
    static ScriptValue GetValue(ZQObjectBase* o, const char* name) {
        // Starts from undefined and expects status 0, so a getter that fails is reported here and
        // not as a wrong value later. Unlike a look at the stored property, this read gives the
        // getter's result.
        ScriptValue out = ScriptValue::Undefined();
        EXPECT_EQ(JS_Object_GetValue(o, &out, name), 0);
        return out;
    }
    // Builds an Array without the Array constructor. Slot 1 of the object holds a second object
    // whose slots are the elements, so the array's length is the slot count of that store.
    static ZQObjectBase* Array(int32_t length) {
        ZQObjectBase* array = ZQObjectBase::Alloc(2, KIND_UNSET);
        array->SetObject("[[Prototype]]", JS.ObjectPrototype, 0);
        array->SetString("[[Class]]", "Array", 0);
        array->SetBool("[[Extensible]]", true, 0);
        ZQObjectBase* store = ZQObjectBase::Alloc(length, KIND_REAL);
        // Element i holds i * 10, so Array(5) holds 0, 10, 20, 30 and 40, and a shifted element
        // would show at once.
        for (int32_t i = 0; i < length; ++i) store->slots[i] = Attributed(ScriptValue::Real(i * 10), 6);
        array->slots[1] = ObjectValue(store);
        return array;
    }
};

TEST_F(ScriptObjectTest, AbsentNamesAreUnsetAndStoredUndefinedIsFoundAlongTheChain) {
    ZQObjectBase* parent = JS_MakeObject();
    const ScriptValue undefined = Attributed(ScriptValue::Undefined(), kAll);
    // Status 1 means the definition was accepted. The tests below also meet 0 for a quiet refusal
    // and 2 for a refusal when the last argument asks for an error.
    ASSERT_EQ(JS_Object_DefineOwnProperty(parent, "u", &undefined, false), 1);
    ZQObjectBase* child = JS_MakeObject();
    child->SetObject("[[Prototype]]", parent, 0);

    // The two kinds must stay apart: unset says no object in the chain has the name, undefined
    // says one has it and holds undefined.
    EXPECT_EQ(Get(child, "missing").Kind(), KIND_UNSET);
    EXPECT_EQ(Get(child, "u").Kind(), KIND_UNDEFINED);
    ScriptValue own;
    // The hook looks at the child alone, so a property of the parent is absent here although the
    // chain lookup above found it.
    JS_GetOwnPropertyHook(child, &own, "u");
    EXPECT_EQ(own.Kind(), KIND_UNSET);
    // A chain without any [[GetOwnProperty]] answers nothing.
    ZQObjectBase* bare = ZQObjectBase::Alloc(0, KIND_UNSET);
    // The property really is in the object's list, so the unset answer comes from the missing
    // lookup hook and not from a missing name.
    bare->SetReal("x", 1, kAll);
    EXPECT_EQ(Get(bare, "x").Kind(), KIND_UNSET);
}

TEST_F(ScriptObjectTest, SlotNamesUseTheirSlotNeverTheList) {
    ZQObjectBase* object = ZQObjectBase::Alloc(4, KIND_UNSET);
    // Alloc makes a bare object. It needs the link to the root to answer lookups, and the
    // extensible mark to accept a new property, both of which JS_MakeObject would otherwise
    // supply.
    object->SetObject("[[Prototype]]", JS.ObjectPrototype, 0);
    object->SetBool("[[Extensible]]", true, 0);
    const ScriptValue five = ScriptValue::Real(5);
    JS_Object_Put(object, &five, "slotted", true);
    EXPECT_EQ(object->slots[2].Kind(), KIND_REAL);
    EXPECT_EQ(object->slots[2].real, 5);
    // A slot filled by plain assignment gets the full set of attributes, as a newly created
    // property does.
    EXPECT_EQ(object->slots[2].flags, kAll);
    EXPECT_EQ(object->properties.FindByName("slotted"), nullptr);
    // Changing the slot behind the object's back and reading 6 shows that lookup goes to the slot
    // itself and not to a copy kept elsewhere.
    object->slots[2].real = 6;
    EXPECT_EQ(Get(object, "slotted").real, 6);

    ScriptValue deleted = ScriptValue::Undefined();
    JS_Object_Delete(object, &deleted, "slotted", false);
    EXPECT_EQ(deleted.real, 1.0);
    // The slot cannot be removed, so deletion marks it unset, which later reads take as absent.
    EXPECT_EQ(object->slots[2].Kind(), KIND_UNSET);
}

TEST_F(ScriptObjectTest, RedefiningFollowsTheAttributes) {
    ZQObjectBase* o = JS_MakeObject();
    // Neither writable nor configurable, so from here on only a definition that changes nothing,
    // or only takes enumerable away, is accepted.
    const ScriptValue fixed = Attributed(ScriptValue::Real(1), PROP_ENUMERABLE);
    ASSERT_EQ(JS_Object_DefineOwnProperty(o, "k", &fixed, true), 1);
    // Repeating the same value with the same flags succeeds even on a fixed property.
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "k", &fixed, true), 1);
    const ScriptValue other = Attributed(ScriptValue::Real(2), PROP_ENUMERABLE);
    // Only the value differs, 2 against 1, and that is enough for a refusal. The last argument
    // turns the quiet 0 into 2.
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "k", &other, true), 2);
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "k", &other, false), 0);
    const ScriptValue configurable = Attributed(ScriptValue::Real(1), PROP_ENUMERABLE | PROP_CONFIGURABLE);
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "k", &configurable, true), 2);
    // Dropping enumerable is allowed on a non-configurable property; adding it is not.
    const ScriptValue hidden = Attributed(ScriptValue::Real(1), 0);
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "k", &hidden, false), 1);
    // The definition above removed enumerable, so the value that was accepted twice at the start
    // now counts as adding it back.
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "k", &fixed, false), 0);
    EXPECT_EQ(Get(o, "k").real, 1);

    // A non-configurable property holding undefined keeps its attributes too.
    const ScriptValue undefinedFixed = Attributed(ScriptValue::Undefined(), 0);
    ASSERT_EQ(JS_Object_DefineOwnProperty(o, "u", &undefinedFixed, false), 1);
    const ScriptValue seven = Attributed(ScriptValue::Real(7), kAll);
    // A check that took a stored undefined for an absent property would create "u" afresh here and
    // return 1.
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "u", &seven, false), 0);
    EXPECT_FALSE(JS_Object_CanPut(o, "u"));

    // A writable non-configurable property takes a new value.
    const ScriptValue writable = Attributed(ScriptValue::Real(1), PROP_WRITABLE);
    ASSERT_EQ(JS_Object_DefineOwnProperty(o, "w", &writable, false), 1);
    // The assigned value carries every flag, but assignment takes over the value alone. The flags
    // read back below are still those of the definition.
    JS_Object_Put(o, &seven, "w", true);
    EXPECT_EQ(Get(o, "w").real, 7);
    EXPECT_EQ(Get(o, "w").flags, PROP_WRITABLE);
    // Several definitions above returned 2, yet nothing is pending: the status only reports the
    // refusal, and raising an error is left to the caller.
    EXPECT_FALSE(VMRun.ScriptException.pending);
}

TEST_F(ScriptObjectTest, NonExtensibleObjectsRefuseNewNamesButKeepAssigningOldOnes) {
    ZQObjectBase* o = JS_MakeObject();
    const ScriptValue one = ScriptValue::Real(1);
    JS_Object_Put(o, &one, "old", false);
    // The mark is turned off after "old" exists, so the two names differ only in when they
    // arrived.
    o->SetBool("[[Extensible]]", false, 0);
    const ScriptValue two = Attributed(ScriptValue::Real(2), kAll);
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "fresh", &two, true), 2);
    // Without the strict argument the refused assignment is silent, and only the missing property
    // shows it. The same call with true raises an exception.
    JS_Object_Put(o, &two, "fresh", false);
    EXPECT_EQ(Get(o, "fresh").Kind(), KIND_UNSET);
    JS_Object_Put(o, &two, "fresh", true);
    // Taking the exception also clears it, so the next assignment starts with none pending.
    EXPECT_EQ(TakeException(), "NoMessage");
    JS_Object_Put(o, &two, "old", true);
    EXPECT_EQ(Get(o, "old").real, 2);
}

TEST_F(ScriptObjectTest, DeletingArrayIndicesKeepsTheLength) {
    ZQObjectBase* array = Array(5);
    ScriptValue out = ScriptValue::Undefined();
    // Deletion by the hook has to recognise "2" as an element of the store and not as a name in
    // the property list.
    JS_Object_DeleteHook(array, &out, "2", false);
    EXPECT_EQ(out.Kind(), KIND_BOOL);
    EXPECT_EQ(out.real, 1.0);
    ZQObjectBase* store = array->slots[1].obj;
    EXPECT_EQ(store->slotCount, 5);
    // The deleted element turns into undefined in place. Its neighbour still reads 30, so nothing
    // moved down and the length stays 5.
    EXPECT_EQ(store->slots[2].Kind(), KIND_UNDEFINED);
    EXPECT_EQ(store->slots[3].real, 30);
    // One index lies past the end of five elements and the other is too large for any integer
    // type. Both must answer 0 without touching the store.
    for (const char* name : {"7", "99999999999999999999999"}) {
        JS_Object_Delete(array, &out, name, false);
        EXPECT_EQ(out.real, 0.0) << name;
    }
}

TEST_F(ScriptObjectTest, StrictDeleteOfNonConfigurableThrowsAndKeepsIt) {
    ZQObjectBase* o = JS_MakeObject();
    // Writable but not configurable: deletion depends on configurable alone.
    const ScriptValue fixed = Attributed(ScriptValue::Real(3), PROP_WRITABLE);
    ASSERT_EQ(JS_Object_DefineOwnProperty(o, "k", &fixed, false), 1);
    ScriptValue out = ScriptValue::Undefined();
    JS_Object_Delete(o, &out, "k", false);
    EXPECT_EQ(out.real, 0.0);
    EXPECT_FALSE(VMRun.ScriptException.pending);
    JS_Object_Delete(o, &out, "k", true);
    // The strict refusal still fills in the result as well as raising the exception, so a caller
    // may read either.
    EXPECT_EQ(out.real, 0.0);
    EXPECT_EQ(TakeException(), "Trying to delete a non-configurable variable in a strict mode script.");
    EXPECT_EQ(Get(o, "k").real, 3);
    // A property made by assignment is configurable, so the same strict delete succeeds on it.
    const ScriptValue loose = ScriptValue::Real(4);
    JS_Object_Put(o, &loose, "gone", false);
    JS_Object_Delete(o, &out, "gone", true);
    EXPECT_EQ(out.real, 1.0);
    EXPECT_EQ(Get(o, "gone").Kind(), KIND_UNSET);
}

TEST_F(ScriptObjectTest, AccessorsCallTheirFunctionsWithTheObject) {
    ZQObjectBase* proto = JS_MakeObject();
    // The getter comes first and the setter second. Either may be null, which the cases further
    // down rely on.
    ZQObjectBase* holder = JS_NewAccessorHolder(NativeFunction(GetFortyTwo), NativeFunction(RecordSetter));
    const ScriptValue accessor = Attributed(ObjectValue(holder), PROP_CONFIGURABLE);
    ASSERT_EQ(JS_Object_DefineOwnProperty(proto, "a", &accessor, false), 1);
    ZQObjectBase* child = JS_MakeObject();
    // The accessor sits on the prototype, so both the read and the write below must find it
    // through the child's chain.
    child->SetObject("[[Prototype]]", proto, 0);

    EXPECT_TRUE(JS_IsAccessorHolder(&proto->properties.FindByName("a")->value));
    EXPECT_EQ(GetValue(child, "a").real, 42);
    const ScriptValue nine = ScriptValue::Real(9);
    JS_Object_Put(child, &nine, "a", true);
    EXPECT_EQ(g_setterArgument.real, 9);
    // An inherited setter takes the assignment. The child must not gain a property of its own that
    // would hide the accessor.
    EXPECT_EQ(child->properties.FindByName("a"), nullptr);

    // A getter without a setter refuses assignment; a holder without a getter reads undefined.
    ZQObjectBase* readOnly = JS_NewAccessorHolder(NativeFunction(GetFortyTwo), nullptr);
    const ScriptValue readOnlyValue = Attributed(ObjectValue(readOnly), PROP_CONFIGURABLE);
    ASSERT_EQ(JS_Object_DefineOwnProperty(child, "r", &readOnlyValue, false), 1);
    // CanPut answers false for a missing setter, so a caller can learn of the refusal without
    // attempting the assignment.
    EXPECT_FALSE(JS_Object_CanPut(child, "r"));
    JS_Object_Put(child, &nine, "r", true);
    EXPECT_EQ(TakeException(), "NoMessage");
    ZQObjectBase* writeOnly = JS_NewAccessorHolder(nullptr, NativeFunction(RecordSetter));
    const ScriptValue writeOnlyValue = Attributed(ObjectValue(writeOnly), PROP_CONFIGURABLE);
    ASSERT_EQ(JS_Object_DefineOwnProperty(child, "w", &writeOnlyValue, false), 1);
    EXPECT_EQ(GetValue(child, "w").Kind(), KIND_UNDEFINED);
}

TEST_F(ScriptObjectTest, DefinitionConvertsBetweenDataAndAccessorOnlyWhenConfigurable) {
    ZQObjectBase* o = JS_MakeObject();
    const ScriptValue data = Attributed(ScriptValue::Real(1), kAll);
    ASSERT_EQ(JS_Object_DefineOwnProperty(o, "c", &data, false), 1);
    // Writable on purpose: the value of "f" could be changed, yet turning it into an accessor also
    // needs configurable.
    const ScriptValue fixedData = Attributed(ScriptValue::Real(1), PROP_WRITABLE);
    ASSERT_EQ(JS_Object_DefineOwnProperty(o, "f", &fixedData, false), 1);

    ScriptValue descriptorObject = ObjectValue(JS_MakeObject());
    const ScriptValue getter = ObjectValue(NativeFunction(GetFortyTwo));
    // The descriptor is an ordinary object whose "get" field names the function. Conversion turns
    // it into an accessor holder.
    JS_Object_Put(descriptorObject.obj, &getter, "get", false);
    ScriptValue descriptor = ScriptValue::Undefined();
    ASSERT_EQ(JS_ToPropertyDescriptor(&descriptor, &descriptorObject), 0);
    ASSERT_TRUE(JS_IsAccessorHolder(&descriptor));
    // Fields left out of the descriptor count as false, so no attribute is set.
    EXPECT_EQ(descriptor.flags, 0u);

    // Accepted because "c" was configurable. The descriptor has no flags, so "c" is no longer
    // configurable afterwards, and that is why each later definition of it returns 2.
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "c", &descriptor, true), 1);
    EXPECT_EQ(GetValue(o, "c").real, 42);
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "f", &descriptor, true), 2);
    EXPECT_EQ(Get(o, "f").real, 1);
    // A non-configurable accessor keeps its getter; back to data is refused too.
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "c", &fixedData, true), 2);
    // The new holder wraps a separate function object around the same routine. The getters are
    // compared as objects, so this counts as a change.
    ZQObjectBase* other = JS_NewAccessorHolder(NativeFunction(GetFortyTwo), nullptr);
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "c", &data, true), 2);
    const ScriptValue otherValue = ObjectValue(other);
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "c", &otherValue, true), 2);

    // A descriptor with both value and get is refused; one that is not an object too.
    const ScriptValue five = ScriptValue::Real(5);
    // The object still has its "get" field from above, so adding "value" makes it ask for both
    // kinds of property at once.
    JS_Object_Put(descriptorObject.obj, &five, "value", false);
    EXPECT_EQ(JS_ToPropertyDescriptor(&descriptor, &descriptorObject), 1);
    EXPECT_EQ(JS_ToPropertyDescriptor(&descriptor, &five), 1);
}

TEST_F(ScriptObjectTest, DescriptorsRoundTrip) {
    ScriptValue descriptorObject = ObjectValue(JS_MakeObject());
    const ScriptValue seven = ScriptValue::Real(7);
    const ScriptValue yes = ScriptValue::Bool(true);
    JS_Object_Put(descriptorObject.obj, &seven, "value", false);
    JS_Object_Put(descriptorObject.obj, &yes, "writable", false);
    JS_Object_Put(descriptorObject.obj, &yes, "enumerable", false);
    ScriptValue descriptor = ScriptValue::Undefined();
    ASSERT_EQ(JS_ToPropertyDescriptor(&descriptor, &descriptorObject), 0);
    EXPECT_EQ(descriptor.real, 7);
    // "configurable" was never put on the object, so its flag stays off.
    EXPECT_EQ(descriptor.flags, PROP_WRITABLE | PROP_ENUMERABLE);

    ScriptValue back = ScriptValue::Undefined();
    JS_FromPropertyDescriptor(&back, &descriptor);
    ASSERT_EQ(back.Kind(), KIND_OBJECT);
    EXPECT_EQ(Get(back.obj, "value").real, 7);
    const struct {
        const char* name;
        double value;
    } fields[] = {{"writable", 1}, {"enumerable", 1}, {"configurable", 0}};
    for (const auto& field : fields) {
        const ScriptValue v = Get(back.obj, field.name);
        EXPECT_EQ(v.Kind(), KIND_BOOL) << field.name;
        EXPECT_EQ(v.real, field.value) << field.name;
    }
    // An unset descriptor stands for a property that does not exist, and it becomes undefined, not
    // an empty object.
    ScriptValue none = ScriptValue::Unset();
    JS_FromPropertyDescriptor(&back, &none);
    EXPECT_EQ(back.Kind(), KIND_UNDEFINED);
}

TEST_F(ScriptObjectTest, ObjectPrototypeMethods) {
    ZQObjectBase* parent = JS_MakeObject();
    ZQObjectBase* child = JS_MakeObject();
    child->SetObject("[[Prototype]]", parent, 0);
    const ScriptValue one = ScriptValue::Real(1);
    JS_Object_Put(parent, &one, "inherited", false);
    // Holds undefined and is not enumerable, so it checks that being an own property depends on
    // neither the value nor the enumerable flag.
    const ScriptValue hidden = Attributed(ScriptValue::Undefined(), PROP_WRITABLE);
    JS_Object_DefineOwnProperty(child, "hidden", &hidden, false);
    JS_Object_Put(child, &one, "shown", false);

    CInstance* self = Variable_InstanceOf(child);
    ScriptValue result = ScriptValue::Undefined();
    const struct {
        const char* name;
        bool own;
        double enumerable;
    } cases[] = {{"hidden", true, 0}, {"shown", true, 1}, {"inherited", false, 0}, {"nothing", false, 0}};
    for (const auto& c : cases) {
        ScriptValue name = ScriptValue::Undefined();
        ScriptValue_SetString(&name, c.name);
        JS_Object_Prototype_hasOwnProperty(result, self, self, 1, &name);
        EXPECT_EQ(result.Kind(), KIND_BOOL) << c.name;
        EXPECT_EQ(result.real != 0, c.own) << c.name;
        JS_Object_Prototype_propertyIsEnumerable(result, self, self, 1, &name);
        // The two methods answer in different kinds: hasOwnProperty gives a boolean,
        // propertyIsEnumerable a plain number 0 or 1.
        EXPECT_EQ(result.Kind(), KIND_REAL) << c.name;
        EXPECT_EQ(result.real, c.enumerable) << c.name;
        ScriptValue_Free(&name);
    }

    ScriptValue childValue = ObjectValue(child);
    JS_Object_Prototype_isPrototypeOf(result, Variable_InstanceOf(parent), nullptr, 1, &childValue);
    EXPECT_EQ(result.real, 1.0);
    // An object is not its own prototype, so the walk has to start at the argument's parent.
    JS_Object_Prototype_isPrototypeOf(result, self, nullptr, 1, &childValue);
    EXPECT_EQ(result.real, 0.0);

    JS_Object_Prototype_toString(result, self, self, 0, nullptr);
    EXPECT_EQ(Text(result), "[object Object]");
    // The middle word is taken from the internal class name that the Array helper stored.
    JS_Object_Prototype_toString(result, Variable_InstanceOf(Array(1)), nullptr, 0, nullptr);
    EXPECT_EQ(Text(result), "[object Array]");
    JS_Object_Prototype_valueOf(result, self, self, 0, nullptr);
    EXPECT_EQ(result.obj, child);
}

// Needs no fixture, as the check works without the name tables. The second list marks the edges:
// argument15 is known but argument16 is not, and case counts, so "Room" differs from "room".
TEST(ScriptGlobalNames, BuiltinGlobalNamesAreKnownByExactText) {
    for (const char* name : {"application_surface", "argument15", "room", "webgl_enabled", "undefined"})
        EXPECT_TRUE(Variable_IsBuiltinGlobalName(name)) << name;
    for (const char* name : {"x", "argument16", "Room", "", "image_index"})
        EXPECT_FALSE(Variable_IsBuiltinGlobalName(name)) << name;
}

// A script's own writes of "[[Prototype]]" are refused (the link is stored
// read-only), and whatever other road closes a loop in the chain, every walk along
// it ends: lookups and writes.
TEST_F(ScriptObjectTest, APrototypeLoopEndsEveryWalk) {
    ZQObjectBase* a = JS_MakeObject();
    ZQObjectBase* b = JS_MakeObject();
    b->SetObject("[[Prototype]]", a, 0);
    const ScriptValue toB = ObjectValue(b);
    JS_Object_Put(a, &toB, "[[Prototype]]", false);
    EXPECT_EQ(JS_GetPrototype(a), JS.ObjectPrototype) << "the put is refused";
    EXPECT_EQ(JS_Object_DefineOwnProperty(a, "[[Prototype]]", &toB, false), 0);
    EXPECT_EQ(JS_GetPrototype(a), JS.ObjectPrototype) << "the definition is refused";

    // The object's own setter skips the attribute checks that stopped the two attempts above.
    a->SetObject("[[Prototype]]", b, 0);  // the loop, however it came
    ASSERT_EQ(JS_GetPrototype(JS_GetPrototype(a)), a);
    EXPECT_EQ(Get(a, "missing").Kind(), KIND_UNSET) << "not found";
    const ScriptValue seven = ScriptValue::Real(7);
    // Neither object has the name, so the search for an existing property goes round the loop once
    // and must stop before the property can be created on b.
    JS_Object_Put(b, &seven, "fresh", false);
    EXPECT_EQ(GetValue(b, "fresh").real, 7);
    EXPECT_EQ(GetValue(a, "fresh").real, 7) << "inherited through the loop";
    EXPECT_TRUE(JS_Object_CanPut(a, "other"));
    // Opens the loop again so that no cycle outlives the test.
    a->SetNull("[[Prototype]]", 0);
}

}  // namespace
