/*
 * Sets up the script global object and supplies the builtins that compiled script code calls for
 * operators, literals and number parsing. JS_Init runs the builders, and JS_InitGlobalObject fills
 * the global object and a second object, "qx", with the registry's functions, constants and global
 * variables. That second object is also linked as the outer scope of the current global scope. The
 * entry builtins share the JS roots and report misuse by leaving an exception pending. Registry
 * tables are read once during set-up, so their entries have to be registered before it.
 */
#include "script/js_global.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/constants.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/builtins/date_time.h"
#include "script/builtins/js_builtins.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_error.h"
#include "script/js_forin.h"
#include "script/js_object.h"

// Constant initialization makes the roots valid before other static initializers run.
constinit JSBuiltInRoots JS;

namespace {

// Methods leave out PROP_ENUMERABLE, so a for-in loop over their object does not list them.
constexpr uint32_t kMethodAttributes = PROP_CONFIGURABLE | PROP_WRITABLE;
constexpr uint32_t kLiteralAttributes = PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE;

// Routines are stored in objects as plain pointers. Whoever reads one back has to cast it to the
// exact signature it was stored with, as JS_EntryNew and JS_EntryInstanceOf do.
template <typename F>
void* RoutinePointer(F routine) {
    return reinterpret_cast<void*>(routine);
}

// The NaN every built-in writes itself, and +Infinity.
double CanonicalNaN() {
    // All exponent bits are ones and the fraction is not zero, which makes this a NaN. The bits
    // are copied with memcpy, since reading an integer through a double pointer is undefined
    // behaviour.
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
double PositiveInfinity() {
    const uint64_t bits = 0x7FF0000000000000ull;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Only wraps the pointer; a null object still gives a value of kind KIND_OBJECT, so readers have
// to test the pointer too.
ScriptValue ObjectValue(ZQObjectBase* object) {
    ScriptValue v = ScriptValue::Undefined();
    v.obj = object;
    v.kind = KIND_OBJECT;
    return v;
}

// The running scope chain takes precedence; the global object is the answer only while no chain is
// active.
ZQObjectBase* CurrentGlobalScope() {
    return VMRun.ScopeChainHead != nullptr ? VMRun.ScopeChainHead : Variable.GlobalObject;
}

// The function object of a registry entry: a native function without [[Construct]].
ZQObjectBase* BuiltinFunctionObject(BuiltinFunction routine, int32_t length) {
    // Leaving out [[Construct]] has an effect: JS_EntryNew looks for exactly that property and
    // answers such a function with a TypeError. [[HasInstance]] is present, so the function may
    // still stand on the right of instanceof.
    ScriptValue value = ScriptValue::Undefined();
    ScriptValue_SetNewObject(&value);
    ZQObjectBase* function = value.obj;
    function->SetObject("[[Prototype]]", JS.FunctionPrototype, 0);
    function->SetString("[[Class]]", "Function", 0);
    function->SetBool("[[Extensible]]", true, 0);
    function->SetPointer("[[Call_Cpp]]", RoutinePointer(routine), 0);
    function->SetPointer("[[HasInstance]]", RoutinePointer(&JS_HasInstance), 0);
    function->SetReal("length", length, 0);
    return function;
}

bool IsLeadingSpace(char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// The text of argument 0 for the two parse functions: 0 with `out` a string, 1
// after the TypeError `message`, 2 with an exception pending.
int ArgumentText(const ScriptValue* argument, ScriptValue* out, const char* message) {
    // For answer 2 nothing is thrown here, because the conversion's own exception is already
    // pending and must not be replaced.
    const int answer = JS_ToString(out, argument);
    if (answer == 1) JS_ThrowTypeError(message);
    return answer;
}

// Value slot `slot` of the object, made (unset) when the object has fewer slots.
ScriptValue* GrowToSlot(ZQObjectBase* object, int32_t slot) {
    if (slot >= object->slotCount) {
        if (slot >= object->slotCapacity) {
            // Growth may move the array, so a slot pointer taken earlier is no longer valid
            // afterwards.
            object->slots = static_cast<ScriptValue*>(
                MEM_REALLOC(object->slots, static_cast<size_t>(slot + 1) * sizeof(ScriptValue)));
            object->slotCapacity = slot + 1;
        }
        // The gap is filled as well: asking for slot 5 of an object with 2 slots sets slots 2 to 5
        // to unset. For-in skips unset values, so the gap does not appear as properties.
        for (int32_t i = object->slotCount; i <= slot; ++i) object->slots[i] = ScriptValue::Unset();
        object->slotCount = slot + 1;
    }
    return &object->slots[slot];
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up

void JS_Init() {
    // The builders run in a fixed order: Function, the global object, Object,
    // Array, String, Math, Boolean, the errors, Number, Date, RegExp and JSON.
    JS_InitFunction();
    // This step stores the prototype roots as they stand now in the objects it makes, so a root
    // set by a later builder is not picked up here.
    JS_InitGlobalObject();
    JS_InitObjectPrototype();
    JS_InitArray();
    JS_InitString();
    JS_InitMath();
    JS_InitBoolean();
    JS_InitErrors();
    JS_InitNumber();
    JS_InitDate();
    JS_InitRegExp();
    JS_InitJSON();
}

void JS_InitGlobalObject() {
    // Without a global object there is nothing to fill, and JS.BuiltinsObject keeps its earlier
    // value.
    ZQObjectBase* global = Variable.GlobalObject;
    if (global == nullptr) return;
    const ScriptValue undefined = ScriptValue::Undefined();
    global->SetValue("undefined", &undefined, 0);
    global->SetReal("NaN", CanonicalNaN(), 0);
    global->SetReal("Infinity", PositiveInfinity(), 0);

    struct Method {
        const char* name;
        BuiltinFunction routine;
    };
    static constexpr Method kMethods[] = {
        {"isNaN", &JS_isNaN},
        {"isFinite", &JS_isFinite},
        {"parseInt", &JS_parseInt},
        {"parseFloat", &JS_parseFloat},
        {"decodeURI", &JS_Unimplemented},
        {"decodeURIComponent", &JS_Unimplemented},
        {"encodeURI", &JS_Unimplemented},
        {"encodeURIComponent", &JS_Unimplemented},
    };
    // Each entry gets its own function object, so properties set on one do not show on another.
    for (const Method& m : kMethods)
        global->SetObject(m.name, JS_MakeCppFunction(m.routine, 0, false), kMethodAttributes);

    global->SetObject("[[Prototype]]", JS.ObjectPrototype, 0);
    global->SetString("[[Class]]", "Object", 0);
    global->SetBool("[[Extensible]]", true, 0);
    // The object's internal operations are kept as pointer properties with attributes 0, so they
    // are neither listed by for-in nor writable by scripts.
    global->SetPointer("[[GetOwnProperty]]", RoutinePointer(&JS_GetOwnPropertyDefault), 0);
    global->SetPointer("[[Delete]]", RoutinePointer(&JS_Object_Delete), 0);
    global->SetPointer("[[DefineOwnProperty]]", RoutinePointer(&JS_DefineOwnPropertyDefault), 0);

    ZQObjectBase* builtins = JS_MakeObject();
    if (JS.ObjectPrototype == nullptr) builtins->SetObject("[[Prototype]]", nullptr, 0);
    // The registry is copied entry by entry, so a function registered after this loop gets no
    // property on "qx".
    for (int32_t i = 0; i < Builtin.Count; ++i) {
        const BuiltinFunctionEntry& entry = Builtin.Functions[i];
        builtins->SetObject(entry.name, BuiltinFunctionObject(entry.function, entry.argumentCount), PROP_ENUMERABLE);
    }
    for (int32_t i = 0; i < Constant.Count; ++i) {
        // The name "global" is left to the property set on the global object below, which refers
        // to the object itself.
        if (std::strcmp(Constant.Names[i], "global") == 0) continue;
        builtins->SetValue(Constant.Names[i], &Constant.Values[i], PROP_ENUMERABLE);
    }
    for (int32_t i = 0; i < BuiltinVariable.Count; ++i) {
        const BuiltinVariableEntry& entry = BuiltinVariable.Table[i];
        // Variables that are not global, such as those belonging to an instance, get no property
        // here.
        if (!Variable_IsBuiltinGlobalName(entry.name)) continue;
        // An accessor is stored instead of a value, because these variables are computed or
        // changed by their routines at the time of use.
        builtins->SetObject(entry.name, JS_MakeAccessor(RoutinePointer(entry.getter), RoutinePointer(entry.setter)),
                            PROP_ENUMERABLE);
    }
    global->SetObject("qx", builtins, PROP_ENUMERABLE);
    global->SetObject("global", global, PROP_ENUMERABLE);
    JS.BuiltinsObject = builtins;
    // A name not found in the global scope is looked up in the builtins next, so scripts can use
    // them without "qx". The null below ends the chain there.
    CurrentGlobalScope()->outerScope = builtins;
    builtins->outerScope = nullptr;
}

void JS_ForgetBuiltIns() {
    // Only the pointers are dropped; the objects are not released here. JS_Init has to run again
    // before a builtin relies on a root.
    JS = JSBuiltInRoots{};
    JS_ForgetTextVisits();
}

void JS_RegisterBuiltins() {
    static constexpr BuiltinFunctionDef kEntries[] = {
        {"$ERROR", &JS_TestFailed, 1},
        {"ERROR", &JS_TestFailed, 1},
        {"testFailed", &JS_TestFailed, 1},
        {"@@typeof@@", &JS_EntryTypeOf, 1},
        {"@@new@@", &JS_EntryNew, 1},
        {"@@delete@@", &JS_EntryDelete, 1},
        {"@@try_hook@@", &JS_TryHook, 2},
        {"@@try_unhook@@", &JS_TryUnhook, 0},
        {"@@throw@@", &JS_Throw, 1},
        {"@@finish_catch@@", &JS_FinishCatch, 0},
        {"@@finish_finally@@", &JS_FinishFinally, 0},
        {"@@script_ref@@", &JS_MakeScriptFunction, 0},
        {"@@instanceof@@", &JS_EntryInstanceOf, 2},
        {"@@This@@", &JS_EntryThis, 0},
        {"@@GlobalScope@@", &JS_EntryGlobalScope, 0},
        {"@@NewArray@@", &JS_EntryNewArray, 0},
        {"@@NewObject@@", &JS_EntryNewObject, 0},
        {"@@NewProperty@@", &JS_EntryNewProperty, 0},
        {"@@ForInIterator@@", &JS_ForInIterator, 0},
        {"@@ForInIteratorGetNext@@", &JS_ForInIteratorGetNext, 0},
        {"@@ForInIteratorDelete@@", &JS_ForInIteratorDelete, 0},
    };
    // Entries such as "@@NewArray@@" are listed with 0 although they take arguments; their
    // routines go by argc.
    Function_AddTable(kEntries);
}

void JS_Unimplemented(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    JS_ThrowReferenceError("unimplemented function");
}

// ---------------------------------------------------------------------------
// parseInt and parseFloat

double JS_ParseIntText(const char* text, int32_t radix) {
    // A null text is read as an empty one, which has no digit and so ends as NaN.
    const char* p = text != nullptr ? text : "";
    while (IsLeadingSpace(*p)) ++p;
    // The sign is a factor in unsigned arithmetic: for "-5", 0xFFFFFFFF * 5 wraps to 0xFFFFFFFB,
    // which is -5 as an int32.
    uint32_t sign = 1;
    if (*p == '-') sign = static_cast<uint32_t>(-1);
    if (*p == '-' || *p == '+') ++p;
    // Zero is let through, as it asks for the radix to be chosen from the text.
    if (radix != 0 && (radix < 2 || radix > 36)) return CanonicalNaN();
    // The second character is read only after a '0', so an empty text is not read past its end.
    const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (radix == 16 && hexPrefix) p += 2;
    if (radix == 0) {
        // "0x1F" with radix 0 becomes radix 16 and gives 31. With radix 10 the prefix stays in
        // place, so the digits end at the 'x' and the result is 0.
        radix = hexPrefix ? 16 : 10;
        if (hexPrefix) p += 2;
    }
    // The first character has to be a digit here, after the prefix is skipped, so "0x" alone gives
    // NaN and not 0.
    if (!Radix_IsDigit(static_cast<unsigned char>(*p), radix)) return CanonicalNaN();
    // Two's-complement wrap, computed unsigned.
    uint32_t value = 0;
    // Parsing ends at the first character that is no digit of the radix, so "12px" gives 12. The
    // cast to unsigned char keeps bytes above 127 from turning into negative characters.
    for (; Radix_IsDigit(static_cast<unsigned char>(*p), radix); ++p) {
        value = value * static_cast<uint32_t>(radix) +
                static_cast<uint32_t>(Radix_DigitValue(static_cast<unsigned char>(*p), radix));
    }
    return static_cast<double>(static_cast<int32_t>(sign * value));
}

double JS_ParseFloatText(const char* text) {
    const char* p = text != nullptr ? text : "";
    while (IsLeadingSpace(*p)) ++p;
    // The longest decimal literal: sign, digits with an optional point (at least
    // one digit), an exponent only when digits follow its marker.
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    // Digits on both sides of the point are counted together, so "5." and ".5" are accepted while
    // "." and "-" give NaN.
    int digits = 0;
    while (*q >= '0' && *q <= '9') ++q, ++digits;
    if (*q == '.') {
        ++q;
        while (*q >= '0' && *q <= '9') ++q, ++digits;
    }
    if (digits == 0) return CanonicalNaN();
    if (*q == 'e' || *q == 'E') {
        // The exponent is scanned with a second pointer, and q moves only once a digit is found:
        // "1e+" is therefore read as "1".
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            q = e;
        }
    }
    // The literal is copied out so that strtod sees just what the scan accepted. Given the full
    // text it would also read forms such as "0x10", where this scan stops after the "0".
    const size_t length = static_cast<size_t>(q - p);
    char small[128];
    // A literal of up to 127 characters fits the stack buffer with its terminator; longer ones use
    // the heap and are freed below.
    char* literal = length < sizeof small ? small : static_cast<char*>(std::malloc(length + 1));
    if (literal == nullptr) return CanonicalNaN();
    std::memcpy(literal, p, length);
    literal[length] = '\0';
    // strtod sets errno on a range error but does not clear it, so an old ERANGE would be mistaken
    // for a new one.
    errno = 0;
    const double x = std::strtod(literal, nullptr);
    // ERANGE can also report underflow, so the size of the result has to tell the two apart.
    const bool overflow = errno == ERANGE && std::fabs(x) == HUGE_VAL;
    if (literal != small) std::free(literal);
    return overflow ? CanonicalNaN() : x;
}

void JS_parseInt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 1) {
        ScriptValue_SetReal(&result, CanonicalNaN());
        return;
    }
    ScriptValue text = ScriptValue::Undefined();
    ScriptValue radix = ScriptValue::Undefined();
    const ScriptValue missing = ScriptValue::Undefined();
    int answer = ArgumentText(&args[0], &text, "parseInt expects a string as the first argument");
    // A missing radix is converted from undefined, which gives 0 and lets the text choose. The
    // text is converted first, and when that fails the radix conversion, which may run script
    // code, does not take place.
    if (answer == 0) answer = JS_ToInt32(&radix, argc > 1 ? &args[1] : &missing);
    if (answer == 0) {
        const char* t = ScriptValue_GetString(&text);
        // JS_ToInt32 answers with a real that already lies in the int32 range, so the cast loses
        // nothing.
        ScriptValue_SetReal(&result, JS_ParseIntText(t, static_cast<int32_t>(radix.real)));
    }
    // Both values start as undefined, so releasing them is right on every path, including one
    // where the radix was not converted.
    ScriptValue_Free(&text);
    ScriptValue_Free(&radix);
}

void JS_parseFloat(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 1) {
        ScriptValue_SetReal(&result, CanonicalNaN());
        return;
    }
    ScriptValue text = ScriptValue::Undefined();
    // On a failed conversion the result is left as it was and the exception is pending.
    if (ArgumentText(&args[0], &text, "parseFloat expects a string as the first argument") == 0) {
        ScriptValue_SetReal(&result, JS_ParseFloatText(ScriptValue_GetString(&text)));
    }
    ScriptValue_Free(&text);
}

// ---------------------------------------------------------------------------
// Entry builtins

void JS_EntryTypeOf(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    const ScriptValue missing = ScriptValue::Undefined();
    JS_TypeOf(&result, argc > 0 ? &args[0] : &missing);
}

void JS_EntryNew(ScriptValue& result, CInstance*, CInstance* other, int32_t argc, ScriptValue* args) {
    const ScriptValue f = argc > 0 ? args[0] : ScriptValue::Unset();
    // An unset value means the name was never found and gives a ReferenceError; a value of another
    // kind gives a TypeError.
    if (f.Kind() != KIND_OBJECT) {
        if (f.Kind() == KIND_UNSET)
            JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        else
            JS_ThrowTypeError("Trying to construct something which isn't an object");
        return;
    }
    // Only the constructor's own [[Construct]] counts, never an inherited one.
    const VariableNode* node = f.obj != nullptr ? f.obj->properties.FindByName("[[Construct]]") : nullptr;
    if (node == nullptr || node->value.Kind() != KIND_PTR || node->value.ptr == nullptr) {
        JS_ThrowTypeError("Trying to construct something that isn't a function");
        return;
    }
    auto routine = reinterpret_cast<BuiltinFunction>(node->value.ptr);
    // The constructor is passed as the routine's self, and the arguments move up by one: a call
    // with argc 3 hands over 2 arguments starting at args[1].
    routine(result, Variable_InstanceOf(f.obj), other, argc - 1, args + 1);
}

void JS_EntryDelete(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc > 0) ScriptValue_Free(&args[0]);
    ScriptValue_Free(&result);
}

void JS_EntryInstanceOf(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // Argument 0 is the right-hand side, the constructor, and argument 1 the left-hand value.
    const ScriptValue f = argc > 0 ? args[0] : ScriptValue::Unset();
    const ScriptValue v = argc > 1 ? args[1] : ScriptValue::Unset();
    if (v.Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (f.Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    ScriptValue_Free(&result);
    // The answer is set to false before the checks, so the paths that throw or return early leave
    // a defined result.
    result = ScriptValue::Bool(false);
    if (f.Kind() != KIND_OBJECT) {
        JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
        return;
    }
    if (f.obj == nullptr) return;
    // Starting from unset, a constructor without the property fails the KIND_PTR test below and
    // does not reach the call.
    ScriptValue h = ScriptValue::Unset();
    JS_Object_Get(f.obj, &h, "[[HasInstance]]");
    if (h.Kind() != KIND_PTR) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    if (h.ptr == nullptr) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    const auto hasInstance = reinterpret_cast<int (*)(ZQObjectBase*, const ScriptValue*)>(h.ptr);
    // The routine answers 1 for an instance and 2 when the left-hand value is not an object; other
    // answers count as false.
    const int answer = hasInstance(f.obj, &v);
    if (answer == 2) {
        JS_ThrowTypeError("Left-hand side of instanceof is not an object");
        return;
    }
    result = ScriptValue::Bool(answer == 1);
}

void JS_EntryThis(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_Free(&result);
    result = ObjectValue(Variable_ObjectOf(self));
}

void JS_EntryGlobalScope(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_Free(&result);
    result = ObjectValue(CurrentGlobalScope());
}

void JS_EntryNewArray(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args) {
    JS_NewArrayObject(result, self, other, argc, args);
    ZQObjectBase* store = JS_ArrayStore(result.obj);
    for (int32_t i = 0; i < argc; ++i) {
        ScriptValue_CopyNew(&store->slots[i], &args[i]);
        // Elements of a literal are enumerable, so for-in, which asks for PROP_ENUMERABLE, lists
        // them.
        store->slots[i].flags = kLiteralAttributes;
    }
}

void JS_EntryNewObject(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args) {
    // The object is created without arguments, because the ones given here are name and value
    // pairs and not constructor arguments.
    JS_NewObject(result, self, other, 0, nullptr);
    ZQObjectBase* object = result.obj;
    // With argc 3 the loop runs for k 0 and 1, and the second name, which has no partner, gets
    // undefined.
    for (int32_t k = 0; 2 * k < argc; ++k) {
        const ScriptValue& key = args[2 * k];
        const ScriptValue value = 2 * k + 1 < argc ? args[2 * k + 1] : ScriptValue::Undefined();
        const char* name = ScriptValue_GetString(&key);
        if (name == nullptr) continue;
        // A name that owns a value slot has to be stored there; other names go into the property
        // list.
        const int32_t slot = Variable_FindSlotName(object, name);
        if (slot >= 0) {
            ScriptValue copy;
            // The copy is taken before the old slot value is released, so the value survives even
            // when both refer to the same object.
            ScriptValue_CopyNew(&copy, &value);
            ScriptValue* target = GrowToSlot(object, slot);
            ScriptValue_Free(target);
            *target = copy;
            target->flags = kLiteralAttributes;
            continue;
        }
        // No check for an earlier pair of the same name: the later node is found first.
        VariableNode* node = CVariableList::AllocNodeByName(name);
        // The node's initial value is released before it is overwritten, as CopyNew fills a target
        // without releasing it.
        ScriptValue_Free(&node->value);
        ScriptValue_CopyNew(&node->value, &value);
        node->value.flags = kLiteralAttributes;
        object->properties->InsertNode(node);
    }
}

void JS_EntryNewProperty(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // An argument that is missing or not an object becomes null, which stands for an absent
    // accessor function. The two are handed on in reverse order, argument 1 before argument 0.
    const auto function = [&](int32_t i) { return i < argc && args[i].Kind() == KIND_OBJECT ? args[i].obj : nullptr; };
    ZQObjectBase* holder = JS_NewAccessorHolder(function(1), function(0));
    ScriptValue_Free(&result);
    result = ObjectValue(holder);
}

// ---------------------------------------------------------------------------
// Resources

void JS_CreateResourceObject(const JSAssetKind* kinds, int32_t kindCount) {
    ZQObjectBase* global = Variable.GlobalObject;
    if (global == nullptr) return;
    ZQObjectBase* resources = JS_MakeObject();
    for (int32_t k = 0; k < kindCount; ++k) {
        const JSAssetKind& kind = kinds[k];
        // A kind needs both callbacks, one for the count and one for the names; without either it
        // is passed over.
        if (kind.count == nullptr || kind.nameAt == nullptr) continue;
        const int32_t count = kind.count();
        for (int32_t i = 0; i < count; ++i) {
            const char* name = kind.nameAt(i);
            // The value is the asset's index within its own kind. Nameless entries are skipped
            // without closing the gap: names "a", null, "b" give a = 0 and b = 2.
            if (name != nullptr && *name != '\0') resources->SetReal(name, i, PROP_ENUMERABLE);
        }
    }
    // The object is attached only once it is filled, so scripts do not see a partly built list.
    global->SetObject("resource", resources, PROP_ENUMERABLE);
}
