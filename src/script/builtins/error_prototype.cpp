// The seven error constructors (Error, EvalError, RangeError, ReferenceError,
// SyntaxError, TypeError, URIError), their prototypes and Error.prototype.toString.
// The error objects themselves and the throwers are js_error's; they read the
// prototypes made here.
#include <cstdint>
#include <string>

#include "core/value/builtin_args.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/builtins/js_builtins.h"
#include "script/builtins/native_support.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_error.h"
#include "script/js_object.h"

namespace {

// The text of property `name` through ToString; empty when it has none.
std::string PropertyText(ZQObjectBase* object, const char* name) {
    ScriptValue value = ScriptValue::Undefined();
    JS_Object_GetValue(object, &value, name);
    ScriptValue text = ScriptValue::Undefined();
    JS_ToString(&text, &value);
    const char* chars = ScriptValue_GetString(&text);
    // The characters belong to `text`, so they are copied into `result` before `text` is freed.
    std::string result = chars != nullptr ? chars : "";
    ScriptValue_Free(&text);
    return result;
}

void ErrorToString(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ZQObjectBase* object = Variable_ObjectOf(self);
    // Every prototype built below also carries the class "Error", so toString works on a prototype
    // itself: TypeError.prototype has the message "" and gives just "TypeError".
    if (object == nullptr || !JS_HasClass(object, "Error")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    const std::string name = PropertyText(object, "name");
    const std::string message = PropertyText(object, "message");
    // The separator appears only between two non-empty parts: "TypeError" and "bad" give
    // "TypeError: bad", an empty name gives "bad", and two empty parts give "".
    if (name.empty()) {
        ScriptValue_SetString(&result, message.c_str());
    } else if (message.empty()) {
        ScriptValue_SetString(&result, name.c_str());
    } else {
        ScriptValue_SetString(&result, (name + ": " + message).c_str());
    }
}

}  // namespace

// Builds one prototype and constructor pair and links them both ways. The prototype goes out
// through `prototypeRoot`, the constructor is the return value, and the caller puts it on the
// global object. A null `parent` ends the prototype chain here.
ZQObjectBase* JS_MakeErrorConstructor(const char* name, BuiltinFunction construct, ZQObjectBase** prototypeRoot,
                                      ZQObjectBase* parent) {
    ZQObjectBase* prototype = JS_MakeObject();
    *prototypeRoot = prototype;
    prototype->SetString("[[Class]]", "Error", 0);
    if (parent != nullptr) {
        prototype->SetObject("[[Prototype]]", parent, 0);
    } else {
        prototype->SetNull("[[Prototype]]", 0);
    }
    prototype->SetBool("[[Extensible]]", true, 0);
    prototype->SetString("name", name, 0);
    prototype->SetString("message", "", 0);
    jsnative::AddMethod(prototype, "toString", &ErrorToString, 0, 0);

    ZQObjectBase* constructor = JS_MakeCppFunction(construct, 0, false);
    // The routine that serves a plain call is also the one `new` runs, so both forms go through
    // the same code.
    constructor->SetPointer("[[Construct]]", jsnative::RoutinePointer(construct), 0);
    prototype->SetObject("constructor", constructor, 0);
    jsnative::SetPrototypeSlot(constructor, prototype, jsnative::kMethodAttributes);
    return constructor;
}

void JS_InitErrors() {
    // The loop index picks the routine here as well as the name and the prototype slot, so this
    // list must keep the order of JSErrorKind.
    static constexpr BuiltinFunction kConstruct[JS_ERROR_KIND_COUNT] = {
        &JS_NewError,       &JS_NewEvalError, &JS_NewRangeError, &JS_NewReferenceError,
        &JS_NewSyntaxError, &JS_NewTypeError, &JS_NewURIError,
    };
    ZQObjectBase* constructors[JS_ERROR_KIND_COUNT] = {};
    // JS_ERROR has to be built first: its pass fills JS.ErrorPrototypes[JS_ERROR], which the other
    // six take as their parent. JS.ObjectPrototype must already be set for Error.prototype to
    // inherit from it.
    for (int32_t k = 0; k < JS_ERROR_KIND_COUNT; ++k) {
        const auto kind = static_cast<JSErrorKind>(k);
        ZQObjectBase* parent = kind == JS_ERROR ? JS.ObjectPrototype : JS.ErrorPrototypes[JS_ERROR];
        constructors[k] = JS_MakeErrorConstructor(JS_ErrorName(kind), kConstruct[k], &JS.ErrorPrototypes[k], parent);
    }
    for (int32_t k = 0; k < JS_ERROR_KIND_COUNT; ++k)
        jsnative::SetGlobal(JS_ErrorName(static_cast<JSErrorKind>(k)), constructors[k]);
}
