/*
 * Builds script error objects and connects throw and try statements to the VM's exception
 * functions. The seven constructors and the native throwers build through MakeKind, which picks a
 * name and a prototype by kind and hands them to JS_MakeError. JS_ThrowError then gives the object
 * to JS_Throw, the entry a script's own throw uses, so both take one path to the handler search.
 * Prototypes are read from the shared JS roots at the time of the call. A thrower returns normally
 * to its native caller, which has to leave by itself while the exception is pending.
 */
#include "script/js_error.h"

#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "core/value/builtin_args.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/js_object.h"

namespace {

// Indexed by JSErrorKind, so the order has to follow the enum: JS_RANGE_ERROR is 2 and finds
// "RangeError". A kind added to the enum without a name here would get a null entry.
constexpr const char* kNames[JS_ERROR_KIND_COUNT] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                                     "SyntaxError", "TypeError", "URIError"};

// The kind has to be one of the seven, since it indexes both the names and the prototypes
// directly.
void MakeKind(JSErrorKind kind, ScriptValue& result, CInstance* self, int32_t argc, ScriptValue* args) {
    JS_MakeError(kNames[kind], JS.ErrorPrototypes[kind], result, self, argc, args);
}

}  // namespace

const char* JS_ErrorName(JSErrorKind kind) { return kind >= 0 && kind < JS_ERROR_KIND_COUNT ? kNames[kind] : "Error"; }

void JS_Throw(ScriptValue&, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    const ScriptValue undefined = ScriptValue::Undefined();
    // A throw without an argument throws undefined. The value has to be the current exception
    // before the handler search below starts.
    ScriptException_Throw(argc > 0 ? &args[0] : &undefined);
    ScriptException_FindHandler();
}

void JS_MakeError(const char* name, ZQObjectBase* prototype, ScriptValue& result, CInstance*, int32_t argc,
                  ScriptValue* args) {
    const char* message = "";
    if (argc > 0) {
        // An object names no message; anything else is read as a text.
        message = args[0].Kind() == KIND_OBJECT ? "" : ZQGS(args, 0);
        // SetString below gets a string in either case, so an argument without a text gives an
        // empty message.
        if (message == nullptr) message = "";
    }
    ZQObjectBase* error = JS_MakeObject();
    if (prototype != nullptr) {
        error->SetObject("[[Prototype]]", prototype, 0);
    } else {
        // Without a prototype the link is still written, as null, so a walk along the chain ends
        // here.
        error->SetNull("[[Prototype]]", 0);
    }
    error->SetString("[[Class]]", "Error", 0);
    // A script may change an error's message and name (writable, configurable, not
    // listed), as on the errors its constructors make.
    error->SetString("message", message, PROP_CONFIGURABLE | PROP_WRITABLE);
    error->SetString("name", name, PROP_CONFIGURABLE | PROP_WRITABLE);
    // Value slot 0: an object whose "constructor" is the error.
    if (error->slotCapacity < 1) {
        error->slots = static_cast<ScriptValue*>(MEM_REALLOC(error->slots, sizeof(ScriptValue)));
        error->slotCapacity = 1;
    }
    error->slotCount = 1;
    ZQObjectBase* holder = JS_MakeObject();
    holder->SetObject("constructor", error, PROP_CONFIGURABLE | PROP_WRITABLE);
    // The slot is filled field by field without releasing an earlier value, which holds because
    // the error is new.
    error->slots[0].obj = holder;
    error->slots[0].flags = PROP_CONFIGURABLE | PROP_WRITABLE;
    error->slots[0].kind = KIND_OBJECT;
    // The old result is released only now, after the message has been read, in case it held the
    // same text.
    ScriptValue_Free(&result);
    result.obj = error;
    result.flags = 0;
    result.kind = KIND_OBJECT;
}

void JS_NewError(ScriptValue& r, CInstance* s, CInstance*, int32_t c, ScriptValue* a) {
    MakeKind(JS_ERROR, r, s, c, a);
}
void JS_NewEvalError(ScriptValue& r, CInstance* s, CInstance*, int32_t c, ScriptValue* a) {
    MakeKind(JS_EVAL_ERROR, r, s, c, a);
}
void JS_NewRangeError(ScriptValue& r, CInstance* s, CInstance*, int32_t c, ScriptValue* a) {
    MakeKind(JS_RANGE_ERROR, r, s, c, a);
}
void JS_NewReferenceError(ScriptValue& r, CInstance* s, CInstance*, int32_t c, ScriptValue* a) {
    MakeKind(JS_REFERENCE_ERROR, r, s, c, a);
}
void JS_NewSyntaxError(ScriptValue& r, CInstance* s, CInstance*, int32_t c, ScriptValue* a) {
    MakeKind(JS_SYNTAX_ERROR, r, s, c, a);
}
void JS_NewTypeError(ScriptValue& r, CInstance* s, CInstance*, int32_t c, ScriptValue* a) {
    MakeKind(JS_TYPE_ERROR, r, s, c, a);
}
void JS_NewURIError(ScriptValue& r, CInstance* s, CInstance*, int32_t c, ScriptValue* a) {
    MakeKind(JS_URI_ERROR, r, s, c, a);
}

// The message travels as argument 0, the way a script's constructor call would pass it. JS_Throw
// takes a copy of the error, so both local values are released here.
void JS_ThrowError(JSErrorKind kind, const char* message) {
    ScriptValue text = ScriptValue::Undefined();
    ScriptValue_SetString(&text, message != nullptr ? message : "");
    ScriptValue error = ScriptValue::Undefined();
    MakeKind(kind, error, nullptr, 1, &text);
    ScriptValue unused = ScriptValue::Undefined();
    JS_Throw(unused, nullptr, nullptr, 1, &error);
    ScriptValue_Free(&error);
    ScriptValue_Free(&text);
}

void JS_ThrowSyntaxError(const char* message) { JS_ThrowError(JS_SYNTAX_ERROR, message); }
void JS_ThrowRangeError(const char* message) { JS_ThrowError(JS_RANGE_ERROR, message); }
void JS_ThrowHook(const char* message, bool typeError) {
    JS_ThrowError(typeError ? JS_TYPE_ERROR : JS_REFERENCE_ERROR, message);
}

// With fewer than two arguments no hook is pushed. With two, the recorded stack position is args +
// 2.
void JS_TryHook(ScriptValue&, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 2) return;
    const int32_t catchOffset = ZQGI32(args, 0);
    const int32_t finallyOffset = ZQGI32(args, 1);
    // The catch or finally code finds the thrown value where the stack stood before
    // the arguments were pushed.
    ScriptException_PushTryHook(catchOffset, finallyOffset, args + argc);
}

// Takes no arguments: the hook to remove is found by its position as the newest, so hooks and
// unhooks have to nest.
void JS_TryUnhook(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) { ScriptException_PopTryHook(); }

void JS_FinishCatch(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) { ScriptException_FinishCatch(); }

void JS_FinishFinally(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptException_FinishFinally(&result);
}

void JS_TestFailed(ScriptValue&, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    const char* text = argc > 0 ? ZQGS(args, 0) : "";
    // The text goes through "%s", so a percent sign in a script's message is printed and not read
    // as a format.
    Error_Fatal("%s", text != nullptr ? text : "");
}
