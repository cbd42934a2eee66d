/*
 * Checks the script global object, the entry builtins, parseInt and parseFloat, literals and the
 * resource object by calling their C++ routines directly. The fixture builds a minimal runtime by
 * hand: a name table, a Function.prototype and a global object with three slots. Tests pass
 * arguments through one call helper, then read the result, a named property of an object, or the
 * pending exception. Those that need the complete global object run JS_Init first, and whatever
 * they add to the registries has to be there before that call, because the builtins object is
 * filled from them.
 */
#include "script/js_global.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/constants.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/js_to_number.h"
#include "core/value/object_base.h"
#include "core/vm/vm.h"
#include "js_test_values.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_forin.h"
#include "script/js_object.h"

namespace {

using jstest::Bits;
using jstest::ObjectValue;
using jstest::StringValue;
using jstest::TakeException;
using jstest::Text;

// Does nothing, so a result keeps what the caller put there. The registry test uses its address to
// recognise the routine inside a function object.
void Nothing(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {}
// Getter and Setter just give two function objects a routine. The accessor test compares the
// objects and does not run them.
void Getter(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {}
void Setter(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {}
// Writes 60 and reports success. The test using it checks how the variable is stored, not the
// number it gives.
bool FpsGetter(CInstance*, int32_t, ScriptValue* out) {
    ScriptValue_SetReal(out, 60);
    return true;
}

// Every test starts from the same hand-built state, and teardown clears it again, because it lives
// in the process-wide Variable and JS structures rather than in the fixture.
class ScriptGlobalTest : public testing::Test {
protected:
    void SetUp() override {
        Variable_SetNewFormat(true);
        Variable_SizeNameTables(0, 4);
        // Gives "slotted" slot number 2. The literal test relies on this to see a property go to
        // slots[2] instead of the named properties.
        Variable_SetName("slotted", -1, 2);
        // Cleared before the JS_MakeObject call below, so that an Object.prototype left from
        // elsewhere is not current while Function.prototype is made.
        JS.ObjectPrototype = nullptr;
        // Function.prototype carries the property hooks function objects use.
        JS.FunctionPrototype = JS_MakeObject();
        Variable.GlobalObject = ZQObjectBase::Alloc(3, KIND_UNSET);
        // Marks the three slots as holding no value, the same kind that Own gives for a missing
        // name.
        for (int32_t i = 0; i < 3; ++i) Variable.GlobalObject->slots[i] = ScriptValue::Unset();
    }
    void TearDown() override {
        // Drops an exception that a test left pending, so it cannot show up in the next one.
        ScriptException_Clear();
        Variable.GlobalObject = nullptr;
        JS_ForgetBuiltIns();  // some tests run JS_Init: forget every prototype it made
        Variable_FreeNameTables();
        Variable_SetNewFormat(false);
    }
    // Looks at the object's named properties and neither at its slots nor along its prototype
    // chain. A missing name gives Unset, which keeps "absent" apart from a property that holds
    // undefined. The returned value carries the property's flags, so tests check attributes on it
    // as well.
    static ScriptValue Own(ZQObjectBase* o, const char* name) {
        const VariableNode* node = o->properties.FindByName(name);
        return node != nullptr ? node->value : ScriptValue::Unset();
    }
    // The result starts as Undefined, so that is what a routine that writes nothing returns. The
    // arguments are a copy: a routine that changes its argument array changes the copy, and the
    // caller does not see it.
    static ScriptValue Call(BuiltinFunction routine, std::vector<ScriptValue> args, CInstance* self = nullptr) {
        ScriptValue result = ScriptValue::Undefined();
        routine(result, self, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    // A NaN radix stands for "no radix given": just the text is passed then, and the routine sees
    // an argument count of 1. The helper therefore cannot test an explicit NaN radix.
    static double ParseInt(const char* text, double radix = std::nan("")) {
        std::vector<ScriptValue> args = {StringValue(text)};
        if (!std::isnan(radix)) args.push_back(ScriptValue::Real(radix));
        const ScriptValue r = Call(&JS_parseInt, args);
        // The text was made for this call, so it is freed here, after the routine has read it.
        ScriptValue_Free(&args[0]);
        return r.real;
    }
    static double ParseFloat(const char* text) {
        std::vector<ScriptValue> args = {StringValue(text)};
        const ScriptValue r = Call(&JS_parseFloat, args);
        ScriptValue_Free(&args[0]);
        return r.real;
    }
};

TEST_F(ScriptGlobalTest, EntryBuiltinsRegisterInTheirOrder) {
    // The registry may already hold entries, so positions are taken relative to the count before
    // registering.
    const int32_t first = Builtin.Count;
    JS_RegisterBuiltins();
    const std::vector<std::pair<std::string, int32_t>> expected = {{"$ERROR", 1},
                                                                   {"ERROR", 1},
                                                                   {"testFailed", 1},
                                                                   {"@@typeof@@", 1},
                                                                   {"@@new@@", 1},
                                                                   {"@@delete@@", 1},
                                                                   {"@@try_hook@@", 2},
                                                                   {"@@try_unhook@@", 0},
                                                                   {"@@throw@@", 1},
                                                                   {"@@finish_catch@@", 0},
                                                                   {"@@finish_finally@@", 0},
                                                                   {"@@script_ref@@", 0},
                                                                   {"@@instanceof@@", 2},
                                                                   {"@@This@@", 0},
                                                                   {"@@GlobalScope@@", 0},
                                                                   {"@@NewArray@@", 0},
                                                                   {"@@NewObject@@", 0},
                                                                   {"@@NewProperty@@", 0},
                                                                   {"@@ForInIterator@@", 0},
                                                                   {"@@ForInIteratorGetNext@@", 0},
                                                                   {"@@ForInIteratorDelete@@", 0}};
    // An assertion that stops the test, since the loop below would otherwise index past the
    // registered entries when some are missing.
    ASSERT_EQ(Builtin.Count - first, 21);
    for (size_t i = 0; i < expected.size(); ++i) {
        const BuiltinFunctionEntry& e = Builtin.Functions[first + static_cast<int32_t>(i)];
        EXPECT_EQ(e.name, expected[i].first);
        EXPECT_EQ(e.argumentCount, expected[i].second) << e.name;
    }
    // "$ERROR" (index 0) and "testFailed" (index 2) are two names for one routine.
    EXPECT_EQ(Builtin.Functions[first].function, Builtin.Functions[first + 2].function);
}

TEST_F(ScriptGlobalTest, GlobalObjectProperties) {
    JS_Init();
    ZQObjectBase* g = Variable.GlobalObject;
    EXPECT_EQ(Own(g, "undefined").Kind(), KIND_UNDEFINED);
    // Compared as bits because NaN equals nothing, itself included. This also fixes the exact
    // pattern: sign clear and every other bit set.
    EXPECT_EQ(Bits(Own(g, "NaN").real), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(Bits(Own(g, "Infinity").real), 0x7FF0000000000000ull);
    // No attribute bits at all, unlike the functions below with 6 and the object references with
    // 1.
    for (const char* name : {"undefined", "NaN", "Infinity"}) EXPECT_EQ(Own(g, name).flags, 0u) << name;
    for (const char* name : {"isNaN", "isFinite", "parseInt", "parseFloat", "decodeURI", "decodeURIComponent",
                             "encodeURI", "encodeURIComponent"}) {
        const ScriptValue f = Own(g, name);
        ASSERT_EQ(f.Kind(), KIND_OBJECT) << name;
        EXPECT_EQ(f.flags, 6u) << name;
        // The length is 0 even for parseInt, which takes a text and a radix.
        EXPECT_EQ(Own(f.obj, "length").real, 0) << name;
        // JS_EntryNew wants [[Construct]] on the object itself, so leaving it out makes new refuse
        // these functions.
        EXPECT_EQ(f.obj->properties.FindByName("[[Construct]]"), nullptr) << name;
    }
    ScriptValue out = ScriptValue::Undefined();
    // The function object exists, but calling it gives status 2 and a pending exception, which the
    // next line takes.
    EXPECT_EQ(JS_Call(nullptr, &out, Own(g, "encodeURI").obj, 0, nullptr), 2);
    EXPECT_EQ(TakeException(), "unimplemented function");
    EXPECT_EQ(Own(g, "qx").obj, JS.BuiltinsObject);
    EXPECT_EQ(Own(g, "qx").flags, 1u);
    EXPECT_EQ(Own(g, "global").obj, g);
    EXPECT_EQ(Own(g, "global").flags, 1u);
    EXPECT_EQ(Text(Own(g, "[[Class]]")), "Object");
    // The outer scope link leads from the global object to the builtins object and ends there.
    EXPECT_EQ(g->outerScope, JS.BuiltinsObject);
    EXPECT_EQ(JS.BuiltinsObject->outerScope, nullptr);
    // No prototype: a later Object.prototype is not reached from the global object.
    JS.ObjectPrototype = JS_MakeObject();
    // A null prototype ends the chain at this object.
    JS.ObjectPrototype->SetNull("[[Prototype]]", 0);
    JS.ObjectPrototype->SetReal("toString", 1, 6);
    ScriptValue found = ScriptValue::Unset();
    JS_Object_Get(g, &found, "toString");
    EXPECT_EQ(found.Kind(), KIND_UNSET);
    // The counterpart to the lookup above: the same call does find an own property, so the Unset
    // result came from the missing prototype link.
    JS_Object_Get(g, &found, "parseInt");
    EXPECT_EQ(found.Kind(), KIND_OBJECT);
}

TEST_F(ScriptGlobalTest, TheBuiltinsObjectSnapshotsTheRegistries) {
    // Registered before JS_Init, which copies the registries into the builtins object.
    Function_Add("qx_test_fixed", &Nothing, 3);
    Function_Add("qx_test_any", &Nothing, -1);
    // The same name is registered as a function here and as a constant below; the constant is what
    // ends up on the object.
    Function_Add("qx_test_shadowed", &Nothing, 1);
    const ScriptValue five = ScriptValue::Real(5);
    Constant_Add("qx_test_shadowed", &five);
    Constant_Add("qx_test_constant", &five);
    Constant_Add("global", &five);
    // The registry outlives a single test, so the variable is added only if nothing has registered
    // it yet.
    if (BuiltinVariable_Find("fps") < 0) BuiltinVariable_Add("fps", &FpsGetter, nullptr);
    JS_Init();
    ZQObjectBase* qx = JS.BuiltinsObject;
    ASSERT_NE(qx, nullptr);
    for (int32_t i = 0; i < Builtin.Count; ++i) {
        const char* name = Builtin.Functions[i].name;
        // A constant of the same name takes the function's place, so there is no function object
        // to look for.
        if (Constant_Find(name) != nullptr) continue;
        const ScriptValue f = Own(qx, name);
        ASSERT_EQ(f.Kind(), KIND_OBJECT) << name;
        EXPECT_EQ(f.flags, 1u) << name;
    }
    const ScriptValue fixed = Own(qx, "qx_test_fixed");
    EXPECT_EQ(Own(fixed.obj, "length").real, 3);
    EXPECT_EQ(Own(fixed.obj, "[[Call_Cpp]]").ptr, reinterpret_cast<void*>(&Nothing));
    // The count -1 is carried into length unchanged.
    EXPECT_EQ(Own(Own(qx, "qx_test_any").obj, "length").real, -1);
    EXPECT_EQ(Own(qx, "qx_test_shadowed").real, 5);
    EXPECT_EQ(Own(qx, "qx_test_constant").real, 5);
    EXPECT_EQ(Own(qx, "qx_test_constant").flags, 1u);
    // The constant named "global" was registered above but gets no property on this object.
    EXPECT_EQ(Own(qx, "global").Kind(), KIND_UNSET);
    const ScriptValue fps = Own(qx, "fps");
    // The variable is stored as an accessor holder, not as the 60 its getter would give at the
    // time of the snapshot.
    EXPECT_TRUE(JS_IsAccessorHolder(&fps));
    EXPECT_EQ(fps.flags, 1u);
    // new on a builtin function object is refused.
    const ScriptValue result = Call(&JS_EntryNew, {fixed});
    EXPECT_EQ(TakeException(), "Trying to construct something that isn't a function");
    (void)result;
}

TEST_F(ScriptGlobalTest, ParseInt) {
    // Leading spaces, then the sign, then the prefix: 1 * 16 + 15 = 31, negated.
    EXPECT_EQ(ParseInt("  -0x1F"), -31);
    EXPECT_EQ(ParseInt("12abc"), 12);
    EXPECT_TRUE(std::isnan(ParseInt("abc")));
    EXPECT_TRUE(std::isnan(ParseInt("0x")));
    // A radix outside 2 to 36 gives NaN; 37 and 1 are the nearest values on either side.
    EXPECT_TRUE(std::isnan(ParseInt("10", 37)));
    EXPECT_TRUE(std::isnan(ParseInt("10", 1)));
    EXPECT_EQ(ParseInt("11", 2), 3);
    // The 0x prefix is also skipped when the radix 16 is given explicitly.
    EXPECT_EQ(ParseInt("0x10", 16), 16);
    EXPECT_EQ(ParseInt("ff", 16), 255);
    // Letters count in either case, and Z is worth 35, so the sum is 1295.
    EXPECT_EQ(ParseInt("Zz", 36), 35 * 36 + 35);
    // Results wrap to a signed 32-bit integer: 2^32 leaves 0, and 2^31 below becomes -2^31.
    EXPECT_EQ(ParseInt("4294967296"), 0);
    EXPECT_EQ(ParseInt("2147483648"), -2147483648.0);
    EXPECT_EQ(ParseInt("-2147483648"), -2147483648.0);
    EXPECT_EQ(ParseInt("99999999999999999999"), 1661992959);  // the value modulo 2^32
    // A vertical tab is not skipped as white space, so the text does not start with a digit. The
    // no-break space below behaves the same way.
    EXPECT_TRUE(std::isnan(ParseInt("\v12")));
    // The literal is in two pieces because a hex escape takes every hex digit that follows;
    // "\xA012" would be read as one escape.
    EXPECT_TRUE(
        std::isnan(ParseInt("\xC2\xA0"
                            "12")));
    EXPECT_EQ(ParseInt("\t\n\f\r 7"), 7);
    EXPECT_EQ(ParseInt("+8"), 8);
    EXPECT_TRUE(std::isnan(ParseInt("")));
    EXPECT_EQ(Bits(Call(&JS_parseInt, {}).real), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(Call(&JS_parseInt, {ScriptValue::Real(42.9)}).real, 42);
}

TEST_F(ScriptGlobalTest, ParseFloat) {
    EXPECT_EQ(ParseFloat("  .5x"), 0.5);
    // Overflow gives NaN instead of an infinity, with either sign, while the underflow of 1e-400
    // below gives 0.
    EXPECT_TRUE(std::isnan(ParseFloat("1e400")));
    EXPECT_TRUE(std::isnan(ParseFloat("-1e400")));
    EXPECT_TRUE(std::isnan(ParseFloat("Infinity")));
    EXPECT_EQ(ParseFloat("1e-400"), 0);
    EXPECT_EQ(ParseFloat("-2.5e3abc"), -2500);
    // An exponent without digits is ignored, with or without its sign, and the 3 before it stands.
    EXPECT_EQ(ParseFloat("3e"), 3);
    EXPECT_EQ(ParseFloat("3e+"), 3);
    // Hexadecimal is not read here: the number ends at the x, leaving 0.
    EXPECT_EQ(ParseFloat("0x1A"), 0);
    // The C library's strtod accepts "inf" and "nan"; this routine does not.
    EXPECT_TRUE(std::isnan(ParseFloat("inf")));
    EXPECT_TRUE(std::isnan(ParseFloat("nan")));
    EXPECT_TRUE(std::isnan(ParseFloat(".")));
    EXPECT_TRUE(std::isnan(ParseFloat("-")));
    EXPECT_EQ(ParseFloat("5."), 5);
    // All 300 digits must count: the value is about 1.11e299, and dropping digits would give a
    // smaller power of ten.
    std::string longText(300, '1');
    EXPECT_EQ(ParseFloat(longText.c_str()), 1.1111111111111111e299);
    EXPECT_TRUE(std::isnan(Call(&JS_parseFloat, {}).real));
}

TEST_F(ScriptGlobalTest, NewAndInstanceOf) {
    // An inherited [[Construct]] does not count.
    ZQObjectBase* parent = JS_MakeObject();
    // The parent owns [[Construct]], the child just inherits it. new refuses the child and accepts
    // the parent.
    parent->SetPointer("[[Construct]]", reinterpret_cast<void*>(&JS_NewObject), 0);
    ZQObjectBase* child = JS_MakeObject();
    child->SetObject("[[Prototype]]", parent, 0);
    Call(&JS_EntryNew, {ObjectValue(child)});
    EXPECT_EQ(TakeException(), "Trying to construct something that isn't a function");
    EXPECT_EQ(Call(&JS_EntryNew, {ObjectValue(parent)}).Kind(), KIND_OBJECT);
    Call(&JS_EntryNew, {ScriptValue::Real(1)});
    EXPECT_EQ(TakeException(), "Trying to construct something which isn't an object");
    Call(&JS_EntryNew, {ScriptValue::Unset()});
    EXPECT_EQ(TakeException(), "Trying to find a constructor which does not exist");

    ZQObjectBase* function = JS_MakeCppFunction(&Nothing, 0, false);
    // The first argument is the right-hand side of instanceof and the second the left-hand side. A
    // number on the left is simply false, with no exception.
    ScriptValue r = Call(&JS_EntryInstanceOf, {ObjectValue(function), ScriptValue::Real(3)});
    EXPECT_FALSE(VMRun.ScriptException.pending);
    EXPECT_EQ(r.Kind(), KIND_BOOL);
    EXPECT_EQ(r.real, 0.0);
    // The function has not been given a prototype in slot 0 yet, and an object on the left then
    // raises this message. The last call of the test succeeds once the slot is filled.
    Call(&JS_EntryInstanceOf, {ObjectValue(function), ObjectValue(JS_MakeObject())});
    EXPECT_EQ(TakeException(), "Left-hand side of instanceof is not an object");
    Call(&JS_EntryInstanceOf, {ScriptValue::Real(1), ObjectValue(child)});
    EXPECT_EQ(TakeException(), "Trying to look for instances of something which isn't an object");
    Call(&JS_EntryInstanceOf, {ObjectValue(child), ObjectValue(child)});
    EXPECT_EQ(TakeException(), "Trying to find instances of something which isn't a function (2)");
    Call(&JS_EntryInstanceOf, {ObjectValue(function), ScriptValue::Unset()});
    EXPECT_EQ(TakeException(), "lhs of instanceof does not exist");
    // The missing right side is reported before the left is looked at; a number there would
    // otherwise give plain false.
    Call(&JS_EntryInstanceOf, {ScriptValue::Unset(), ScriptValue::Real(1)});
    EXPECT_EQ(TakeException(), "rhs of instanceof does not exist");
    // A prototype slot holding an object: the chain decides.
    ZQObjectBase* prototype = JS_MakeObject();
    // The slot array is resized with the engine's own allocator because it belongs to the object.
    // Count and capacity are set with it so that both describe the one element.
    function->slots = static_cast<ScriptValue*>(MEM_REALLOC(function->slots, sizeof(ScriptValue)));
    function->slotCount = function->slotCapacity = 1;
    function->slots[0] = ObjectValue(prototype);
    ZQObjectBase* instance = JS_MakeObject();
    // The instance's prototype is the very object in the function's slot 0, so the first step of
    // the chain matches.
    instance->SetObject("[[Prototype]]", prototype, 0);
    EXPECT_EQ(Call(&JS_EntryInstanceOf, {ObjectValue(function), ObjectValue(instance)}).real, 1.0);
}

TEST_F(ScriptGlobalTest, ObjectAndArrayLiterals) {
    // Names and values alternate. "a" comes twice to show which value stays, and "slotted" has a
    // slot number from SetUp.
    std::vector<ScriptValue> pairs = {StringValue("a"),     ScriptValue::Real(1),   StringValue("a"),
                                      ScriptValue::Real(2), StringValue("slotted"), ScriptValue::Real(9)};
    ScriptValue o = Call(&JS_EntryNewObject, pairs);
    ScriptValue a = ScriptValue::Unset();
    JS_Object_Get(o.obj, &a, "a");
    EXPECT_EQ(a.real, 2);
    // Slot 2 is read next, so the test stops here if the object has fewer than three slots.
    ASSERT_GE(o.obj->slotCount, 3);
    EXPECT_EQ(o.obj->slots[2].real, 9);
    EXPECT_EQ(o.obj->slots[2].flags, 7u);
    EXPECT_EQ(o.obj->properties.FindByName("slotted"), nullptr);
    ForInIterator it(o.obj, PROP_ENUMERABLE);
    std::vector<std::string> names;
    ScriptValue name = ScriptValue::Undefined();
    while (it.Next(&name)) names.push_back(Text(name));
    ScriptValue_Free(&name);
    // The property has a single value, 2, yet for-in lists the name once for each time the literal
    // gave it.
    EXPECT_EQ(std::count(names.begin(), names.end(), "a"), 2);
    for (ScriptValue& v : pairs) ScriptValue_Free(&v);

    ScriptValue text = StringValue("t");
    ScriptValue array = Call(&JS_EntryNewArray, {ScriptValue::Real(1), text});
    // The elements live in a separate store object reached through the array, not in the array
    // object's own slots.
    ZQObjectBase* store = JS_ArrayStore(array.obj);
    ASSERT_EQ(store->slotCount, 2);
    EXPECT_EQ(store->slots[0].real, 1);
    EXPECT_EQ(Text(store->slots[1]), "t");
    EXPECT_EQ(store->slots[1].flags, 7u);
    ScriptValue_Free(&text);
}

TEST_F(ScriptGlobalTest, SmallEntryBuiltins) {
    ZQObjectBase* getter = JS_MakeCppFunction(&Getter, 0, false);
    ZQObjectBase* setter = JS_MakeCppFunction(&Setter, 0, false);
    // The setter is passed first and the getter second, but the holder keeps the getter in slot 0
    // and the setter in slot 1.
    ScriptValue holder = Call(&JS_EntryNewProperty, {ObjectValue(setter), ObjectValue(getter)});
    ASSERT_TRUE(JS_IsAccessorHolder(&holder));
    EXPECT_EQ(holder.obj->slots[0].obj, getter);
    EXPECT_EQ(holder.obj->slots[0].Kind(), KIND_ACCESSOR);
    EXPECT_EQ(holder.obj->slots[1].obj, setter);
    // A number in the setter's place is no function, so slot 1 stays without a value.
    holder = Call(&JS_EntryNewProperty, {ScriptValue::Real(1), ObjectValue(getter)});
    EXPECT_EQ(holder.obj->slots[1].Kind(), KIND_UNSET);

    ZQObjectBase* self = JS_MakeObject();
    EXPECT_EQ(Call(&JS_EntryThis, {}, Variable_InstanceOf(self)).obj, self);
    EXPECT_EQ(Call(&JS_EntryGlobalScope, {}).obj, Variable.GlobalObject);
    ScriptValue args[1] = {StringValue("gone")};
    ScriptValue r = ScriptValue::Real(1);
    // Called directly because the helper would hand over a copy of the arguments, and the change
    // to args[0] would be lost. The result starts as 1 to show that the routine overwrites it.
    JS_EntryDelete(r, nullptr, nullptr, 1, args);
    EXPECT_EQ(args[0].Kind(), KIND_UNDEFINED);
    EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
    ScriptValue type = Call(&JS_EntryTypeOf, {ScriptValue::Real(1)});
    EXPECT_EQ(Text(type), "number");
    ScriptValue_Free(&type);
}

int32_t SpriteCount() { return 4; }
// Index 3 is "spr_a", index 0 is "spr_zero", and index 2 has no name at all.
const char* SpriteName(int32_t i) { return i == 3 ? "spr_a" : (i == 1 ? "" : (i == 0 ? "spr_zero" : nullptr)); }
int32_t AudioCount() { return 6; }
// Reuses the name "spr_a" at index 5, so that two kinds claim the same property.
const char* AudioName(int32_t i) { return i == 5 ? "spr_a" : nullptr; }

TEST_F(ScriptGlobalTest, ResourceObjectMapsNamesToIndices) {
    // The last kind has neither routine but is included in the count of 3, so the walk over the
    // kinds has to pass over it.
    const JSAssetKind kinds[] = {{&SpriteCount, &SpriteName}, {&AudioCount, &AudioName}, {nullptr, nullptr}};
    JS_CreateResourceObject(kinds, 3);
    const ScriptValue resource = Own(Variable.GlobalObject, "resource");
    ASSERT_EQ(resource.Kind(), KIND_OBJECT);
    EXPECT_EQ(resource.flags, 1u);
    // Sprite 3 and audio 5 share this name; the kind later in the array overwrites the earlier,
    // leaving 5.
    EXPECT_EQ(Own(resource.obj, "spr_a").real, 5);
    EXPECT_EQ(Own(resource.obj, "spr_a").flags, 1u);
    // Index 0 is a proper index and gets its property like the others.
    EXPECT_EQ(Own(resource.obj, "spr_zero").real, 0);
    EXPECT_EQ(Own(resource.obj, "").Kind(), KIND_UNSET);
}

}  // namespace
