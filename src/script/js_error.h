// Script exceptions and the Error family of objects: the throw of a value, the
// try statement's entry points, error objects of the seven kinds and the throwers
// the object model and the interpreter raise their TypeErrors, ReferenceErrors,
// SyntaxErrors and RangeErrors with.
#pragma once

#include <cstdint>

struct ScriptValue;
struct ZQObjectBase;
class CInstance;

// The kinds of Error objects, in their constructors' order.
enum JSErrorKind : int32_t {
    JS_ERROR = 0,
    JS_EVAL_ERROR,
    JS_RANGE_ERROR,
    JS_REFERENCE_ERROR,
    JS_SYNTAX_ERROR,
    JS_TYPE_ERROR,
    JS_URI_ERROR,
    JS_ERROR_KIND_COUNT
};
const char* JS_ErrorName(JSErrorKind kind);

// An error kind's prototype (kept in *prototypeRoot before it is filled: class
// "Error", `parent` as its prototype, "name", an empty "message", its own
// "toString", "constructor", all with attributes 0) and its constructor, whose
// call and [[Construct]] are both `construct`; answers the constructor.
ZQObjectBase* JS_MakeErrorConstructor(const char* name,
                                      void (*construct)(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*),
                                      ZQObjectBase** prototypeRoot, ZQObjectBase* parent);

// Throws a copy of argument 0 (builtin signature): the exception becomes the
// current one and the innermost handler of the active runs is searched.
void JS_Throw(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// `result` becomes a new error object: class "Error", "name" the kind's name,
// "message" the text of argument 0 (empty without one; an object gives an empty
// text), on `prototype`.
void JS_MakeError(const char* name, ZQObjectBase* prototype, ScriptValue& result, CInstance* self, int32_t argc,
                  ScriptValue* args);
// The seven construct routines (builtin signature), one per kind.
void JS_NewError(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_NewEvalError(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_NewRangeError(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_NewReferenceError(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_NewSyntaxError(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_NewTypeError(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_NewURIError(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// Throw an error object of the kind with the message; the exception is then pending.
// (JS_ThrowTypeError and JS_ThrowReferenceError are the interpreter's entry points,
// which reach JS_ThrowHook.)
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowRangeError(const char* message);
void JS_ThrowError(JSErrorKind kind, const char* message);
// The interpreter's throw of its reference and type errors, installed by the runner.
void JS_ThrowHook(const char* message, bool typeError);

// The try statement's entry points (builtin signature): push a hook (catch and
// finally offsets in arguments 0 and 1), pop the newest, the end of a catch block,
// the end of a finally block (the exception goes on while it is still thrown).
void JS_TryHook(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_TryUnhook(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_FinishCatch(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_FinishFinally(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// "$ERROR", "ERROR" and "testFailed": argument 0's text as a fatal runtime error.
void JS_TestFailed(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
