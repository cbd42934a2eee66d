// Calls into script functions as the object model makes them: native routines
// ("[[Call_Cpp]]", the builtin signature), builtin-variable getters and setters
// ("[[Call_Cpp_Builtin]]") and script functions ("[[Call_Script]]"). Script
// functions are not called yet: such a call leaves the result as it was.
#pragma once

#include <cstdint>

struct ScriptValue;
struct ZQObjectBase;

// True when the object has an own "[[Call_Script]]" or "[[Call_Cpp]]".
bool JS_HasCallProperty(const ZQObjectBase* function);
// Calls `function` with `self` as this. Answers 0, or 2 when an exception is
// pending after the call.
int JS_Call(ZQObjectBase* self, ScriptValue* result, ZQObjectBase* function, int32_t argc, ScriptValue* args);
// The getter of an accessor holder value with `self` as this: `out` (released
// first) becomes its result, undefined without a getter. Anything but a holder
// leaves `out` alone. Answers 0, or 2 with an exception pending.
int JS_CallGetter(ZQObjectBase* self, ScriptValue* out, const ScriptValue* holder);
// The setter of an accessor holder value with `self` as this and the one
// argument; nothing without a setter. Answers 0, or 2 with an exception pending.
int JS_CallSetter(ZQObjectBase* self, const ScriptValue* value, const ScriptValue* holder);

// The throw of reference and type errors, installed by the runner. Error objects
// are not built yet: the thrown value is the message as a string.
void JS_ThrowHook(const char* message, bool typeError);
// An accessor holder over builtin variable `index`'s getter and setter for a new
// instance; null (no accessor properties) until native function objects are made.
ZQObjectBase* JS_MakeBuiltinAccessor(int32_t index);
