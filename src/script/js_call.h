// Function objects and calls as the object model makes them: native routines
// ("[[Call_Cpp]]", the builtin signature), builtin-variable getters and setters
// ("[[Call_Cpp_Builtin]]") and script functions ("[[Call_Script]]": a script's code
// object, run by the interpreter with locals linked to the function's "[[Scope]]").
// Also the arguments object of a call, `new` of script functions, instanceof and
// the object model's operations for the interpreter (JS_InterpreterHooks).
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

struct ScriptValue;
struct ZQObjectBase;
struct VMObjectModelHooks;
class CInstance;

// Gives an object value slot 0 (unset) when it has none: a function object's
// prototype holder, the arguments object's first slot.
void JS_GiveFirstSlot(ZQObjectBase* object);

// True when the object has an own "[[Call_Script]]" or "[[Call_Cpp]]".
bool JS_HasCallProperty(const ZQObjectBase* function);
// Calls `function` with `self` as this: a script function runs in a nested
// interpreter run, a native routine is called; anything else does nothing.
// Answers 0, or 2 when an exception is pending after the call.
int JS_Call(ZQObjectBase* self, ScriptValue* result, ZQObjectBase* function, int32_t argc, ScriptValue* args);
// JS_Call when the callee is an object, else 1.
int JS_CallValue(ZQObjectBase* self, ScriptValue* result, const ScriptValue* callee, int32_t argc, ScriptValue* args);
// The getter of an accessor holder value with `self` as this: `out` (released
// first) becomes its result, undefined without a getter. Anything but a holder
// leaves `out` alone. Answers 0, or 2 with an exception pending.
int JS_CallGetter(ZQObjectBase* self, ScriptValue* out, const ScriptValue* holder);
// The setter of an accessor holder value with `self` as this and the one
// argument; nothing without a setter. Answers 0, or 2 with an exception pending.
int JS_CallSetter(ZQObjectBase* self, const ScriptValue* value, const ScriptValue* holder);

// The function object of script `args[0]` (a script id, 100000 + index), closing
// over the current run's locals (builtin signature); `result` is left as it was
// when there is no such script.
void JS_MakeScriptFunction(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// Publishes script `functionId` (100000 + index) on the global object as a script
// function under `name` (writable and enumerable, as a declared function is); a
// script without a code object publishes nothing.
void JS_PublishScript(int32_t functionId, const char* name);
// A native method object over a routine of the builtin signature: on
// Function.prototype, class "Function", "length" the given count, and the
// "[[Construct]]" of plain objects only when `construct` is set.
ZQObjectBase* JS_MakeCppFunction(BuiltinFunction routine, int32_t length, bool construct);
// A native accessor function over a builtin-variable getter or setter routine.
ZQObjectBase* JS_MakeNativeFunction(void* routine, int32_t length);
// An accessor holder over a builtin variable's getter and setter (either null).
ZQObjectBase* JS_MakeAccessor(void* getter, void* setter);
// The "[[Construct]]" of script functions: `result` becomes a new object on the
// function's prototype object, which the function is called on; `new` always
// gives the new object.
void JS_ConstructScriptObject(ScriptValue& result, CInstance* function, CInstance* other, int32_t argc,
                              ScriptValue* args);
// instanceof: 0 false, 1 true, 2 the function's prototype slot holds no object.
int JS_HasInstance(ZQObjectBase* function, const ScriptValue* value);
// The arguments object of a call: "length" the count, an element store of
// max(length, argc) slots, and "callee" unless `withoutCallee`.
void JS_CreateArgumentsObject(ScriptValue* out, ZQObjectBase* function, int32_t argc, const ScriptValue* args,
                              bool withoutCallee);
// The Function constructor's and Function.prototype's routines: the first leaves
// its result alone, the second makes it undefined.
void JS_FunctionNothing(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_FunctionUndefined(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// The object model's operations for the interpreter's object-model forms.
VMObjectModelHooks JS_InterpreterHooks();
