// Function.prototype and the Function constructor (which compiles nothing: called
// or constructed it does nothing), Boolean.prototype and the Boolean constructor.
#include <cstdint>
#include <cstdio>

#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/builtins/js_builtins.h"
#include "script/builtins/native_support.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_error.h"
#include "script/js_global.h"
#include "script/js_object.h"

using jsnative::Argument;
using jsnative::ObjectValue;
using jsnative::RoutinePointer;

namespace {

// The most arguments apply passes on: an array-like object whose "length" is
// larger is refused with a RangeError instead of exhausting memory.
constexpr uint32_t kApplyArgumentLimit = 1u << 20;

// The this object of apply and call: an object as it is, a primitive's wrapper,
// anything else the current global scope.
ZQObjectBase* ThisObject(const ScriptValue& thisArg) {
    switch (thisArg.Kind()) {
        case KIND_OBJECT:
            // An object value whose pointer is null counts as no object and falls back to the
            // global scope.
            return thisArg.obj != nullptr ? thisArg.obj : jsnative::CurrentGlobalScope();
        case KIND_REAL:
        case KIND_STRING:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL: {
            ScriptValue wrapper = ScriptValue::Undefined();
            // The wrapper's object is handed on as a bare pointer, so `wrapper` is not freed on
            // this path; a failed conversion frees it and uses the global scope.
            if (F_JS_ToObject(&wrapper, &thisArg) == 0 && wrapper.Kind() == KIND_OBJECT) return wrapper.obj;
            ScriptValue_Free(&wrapper);
            return jsnative::CurrentGlobalScope();
        }
        // Undefined and null arrive here, so f.call(null) runs with the current global scope as
        // its this object.
        default:
            return jsnative::CurrentGlobalScope();
    }
}

// Property `name` of the object as a value the caller owns (a getter's result or
// a counted copy of the stored value; undefined when missing). Answers 0, or 2
// with an exception pending.
int OwnedPropertyValue(ZQObjectBase* object, const char* name, ScriptValue* out) {
    // Unset marks "not found", which keeps a missing property apart from one that is stored as
    // undefined. `out` is then overwritten without being released, so the caller may pass raw
    // memory but must not pass a value that still owns something.
    ScriptValue found = ScriptValue::Unset();
    JS_Object_Get(object, &found, name);
    *out = ScriptValue::Undefined();
    if (JS_IsAccessorHolder(&found)) return JS_CallGetter(object, out, &found);
    if (found.Kind() != KIND_UNSET) {
        ScriptValue_CopyNew(out, &found);
        // In a property the flags hold its attributes, such as enumerable or writable; the copy is
        // a plain value and drops them.
        out->flags = 0;
    }
    return 0;
}

void FunctionToString(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ZQObjectBase* object = Variable_ObjectOf(self);
    if (object == nullptr || !JS_HasClass(object, "Function")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // The text is the same for every function; neither its name nor its source is looked up.
    ScriptValue_SetString(&result, "function () {}");
}

// Reads "length" and then the elements "0", "1" and so on from an array-like object into owned
// values, calls the function with them and frees them. Any getter on the way may throw; the
// function is then not called and the exception stays pending.
void FunctionApply(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* function = Variable_ObjectOf(self);
    if (!JS_HasCallProperty(function)) {
        JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
        return;
    }
    const ScriptValue& argArray = Argument(argc, args, 1);
    const ScriptValueKind kind = argArray.Kind();
    // Without an argument list the function is called with no arguments; only other non-objects
    // are a TypeError.
    if (kind == KIND_UNDEFINED || kind == KIND_NULL) {
        JS_Call(ThisObject(Argument(argc, args, 0)), &result, function, 0, nullptr);
        return;
    }
    if (kind != KIND_OBJECT || argArray.obj == nullptr) {
        JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
        return;
    }
    ZQObjectBase* list = argArray.obj;
    ZQObjectBase* thisObject = ThisObject(Argument(argc, args, 0));
    ScriptValue lengthValue = ScriptValue::Undefined();
    if (OwnedPropertyValue(list, "length", &lengthValue) == 2) return;
    ScriptValue length = ScriptValue::Undefined();
    const int answer = JS_ToUint32(&length, &lengthValue);
    ScriptValue_Free(&lengthValue);
    if (answer == 2) return;
    // A conversion that fails without an exception, or gives something other than a real, counts
    // as length 0, and the call goes ahead with no arguments.
    const uint32_t n = answer == 0 && length.Kind() == KIND_REAL ? static_cast<uint32_t>(length.real) : 0;
    ScriptValue_Free(&length);
    // Tested before any memory is taken, and it also keeps `n` within int32_t for the call below.
    // A length of -1 converts to 4294967295 and is refused here; 1048576 is the largest that
    // passes.
    if (n > kApplyArgumentLimit) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    ScriptValue inline_[8];
    // Up to eight arguments stay on the stack. The larger block starts as raw memory, which is
    // fine because OwnedPropertyValue assigns a slot before anything reads it, and the clean-up
    // touches only slots that were filled.
    ScriptValue* values = n <= 8 ? inline_ : static_cast<ScriptValue*>(MEM_ALLOC(sizeof(ScriptValue) * n));
    uint32_t filled = 0;
    bool thrown = false;
    // Missing elements are passed as undefined: for {length: 3, 0: "a"} the function receives "a",
    // undefined, undefined.
    for (; filled < n; ++filled) {
        char name[16];
        std::snprintf(name, sizeof name, "%u", filled);
        if (OwnedPropertyValue(list, name, &values[filled]) == 2) {
            // `filled` has not counted this slot yet, so the loop that frees the arguments would
            // miss it; it is released here.
            ScriptValue_Free(&values[filled]);
            thrown = true;
            break;
        }
    }
    if (!thrown) JS_Call(thisObject, &result, function, static_cast<int32_t>(n), values);
    // Runs after a throw too: if reading element 2 throws, `filled` is 2 and elements 0 and 1 are
    // freed. The block itself goes back only when it came from the heap.
    for (uint32_t i = 0; i < filled; ++i) ScriptValue_Free(&values[i]);
    if (values != inline_) MEM_FREE(values);
}

void FunctionCall(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* function = Variable_ObjectOf(self);
    if (!JS_HasCallProperty(function)) {
        JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
        return;
    }
    ZQObjectBase* thisObject = ThisObject(Argument(argc, args, 0));
    // The arguments are not copied, unlike in apply: the callee gets the caller's own array one
    // place on. For f.call(o, 1, 2) argc is 3, so two arguments start at args + 1. With no
    // arguments past the this value, a null array goes with the count 0.
    JS_Call(thisObject, &result, function, argc > 1 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr);
}

// The own "[[PrimitiveValue]]" of a Boolean object, or null.
const ScriptValue* PrimitiveValue(ZQObjectBase* object) {
    const VariableNode* node = object->properties.FindByName("[[PrimitiveValue]]");
    return node != nullptr ? &node->value : nullptr;
}

void BooleanToString(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ZQObjectBase* object = Variable_ObjectOf(self);
    if (object == nullptr || !JS_HasClass(object, "Boolean")) {
        JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
        return;
    }
    const ScriptValue* primitive = PrimitiveValue(object);
    const char* text = "unknown-bool";
    // Only a non-zero number reads as "true"; any other stored value reads as "false". The
    // placeholder text stays only when the object has no primitive value at all.
    if (primitive != nullptr) text = primitive->IsNumber() && ScriptValue_NumberOf(primitive) != 0 ? "true" : "false";
    ScriptValue_SetString(&result, text);
}

void BooleanValueOf(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ZQObjectBase* object = Variable_ObjectOf(self);
    if (object == nullptr || !JS_HasClass(object, "Boolean")) {
        JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
        return;
    }
    const ScriptValue* primitive = PrimitiveValue(object);
    // Without a primitive value `result` is left as the caller set it, and nothing is thrown.
    if (primitive == nullptr) return;
    const bool value = primitive->v64 != 0;
    // The assignment below overwrites `result` as it stands, so what it held is released first.
    ScriptValue_Free(&result);
    result = ScriptValue::Bool(value);
}

}  // namespace

// Builds the prototype first, then the constructor that refers to it. Nothing here reads
// JS.ObjectPrototype, because the Object builder runs after this one.
void JS_InitFunction() {
    ZQObjectBase* prototype = JS_MakeObject();
    // Stored before the methods are added, so code that reads JS.FunctionPrototype during the
    // calls below already finds this object.
    JS.FunctionPrototype = prototype;
    prototype->SetString("[[Class]]", "[[Function]]", 0);
    prototype->SetBool("[[Extensible]]", true, 0);
    jsnative::AddMethod(prototype, "toString", &FunctionToString, 0);
    jsnative::AddMethod(prototype, "apply", &FunctionApply, 1);
    jsnative::AddMethod(prototype, "call", &FunctionCall, 1);
    jsnative::AddMethod(prototype, "bind", &JS_Unimplemented, 0);
    // Having its own call routine makes the prototype itself a callable object.
    prototype->SetPointer("[[Call_Cpp]]", RoutinePointer(&JS_FunctionUndefined), 0);
    prototype->SetReal("length", 0, 0);

    ScriptValue made = ScriptValue::Undefined();
    // The constructor is assembled slot by slot here instead of through JS_MakeCppFunction, so its
    // prototype, class, call routine and length must each be set by hand.
    ScriptValue_SetNewObject(&made);
    ZQObjectBase* constructor = made.obj;
    constructor->SetObject("[[Prototype]]", prototype, 0);
    constructor->SetString("[[Class]]", "Function", 0);
    constructor->SetBool("[[Extensible]]", true, 0);
    constructor->SetPointer("[[Call_Cpp]]", RoutinePointer(&JS_FunctionNothing), 0);
    constructor->SetPointer("[[HasInstance]]", RoutinePointer(&JS_HasInstance), 0);
    constructor->SetReal("length", 0, 0);
    // The same do-nothing routine as for a plain call, so Function(...) and new Function(...)
    // behave alike and no argument is compiled.
    constructor->SetPointer("[[Construct]]", RoutinePointer(&JS_FunctionNothing), 0);
    prototype->SetObject("constructor", constructor, 0);
    jsnative::SetPrototypeSlot(constructor, prototype, jsnative::kMethodAttributes);
    jsnative::SetGlobal("Function", constructor);
}

void JS_InitBoolean() {
    ZQObjectBase* prototype = JS_MakeObject();
    JS.BooleanPrototype = prototype;
    prototype->SetString("[[Class]]", "Boolean", 0);
    // The chain leads to Object.prototype when the Object builder has already run; otherwise it
    // ends here with an explicit null.
    if (JS.ObjectPrototype != nullptr) {
        prototype->SetObject("[[Prototype]]", JS.ObjectPrototype, 0);
    } else {
        prototype->SetNull("[[Prototype]]", 0);
    }
    prototype->SetBool("[[Extensible]]", true, 0);
    // Makes the prototype a Boolean object in its own right: Boolean.prototype.toString() passes
    // the class test, finds 0 and gives "false".
    prototype->SetReal("[[PrimitiveValue]]", 0, 0);
    jsnative::AddMethod(prototype, "toString", &BooleanToString, 0, 0);
    jsnative::AddMethod(prototype, "valueOf", &BooleanValueOf, 0, 0);

    ZQObjectBase* constructor = JS_MakeCppFunction(&JS_Boolean, 1, false);
    // Unlike the error constructors, the two forms differ: Boolean(x) runs JS_Boolean, while new
    // Boolean(x) runs JS_NewBooleanObject.
    constructor->SetPointer("[[Construct]]", RoutinePointer(&JS_NewBooleanObject), 0);
    prototype->SetObject("constructor", constructor, 0);
    jsnative::SetPrototypeSlot(constructor, prototype, jsnative::kMethodAttributes);
    jsnative::SetGlobal("Boolean", constructor);
}
