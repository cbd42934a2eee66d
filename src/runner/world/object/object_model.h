// The script object model (constructors, methods, accessor properties, error
// objects) as the lower layers reach it. It is not built yet, so these answer as
// the runtime does with the object model off: objects do not convert to numbers
// and print nothing, thrown errors are their message as a string, accessors read
// undefined and take no writes, and instances get no accessor properties.
#pragma once

#include <cstdint>

struct ZQObjectBase;
struct ScriptValue;

// ToPrimitive with the number hint: 0 done, 1 conversion failed, 2 exception pending.
int ObjectModel_ToPrimitive(ScriptValue* out, const ScriptValue* object);
// The result of the object's "toString" for the text form; false for none.
bool ObjectModel_ObjectText(ZQObjectBase* object, uint64_t passStart, uint64_t counter, ScriptValue* out);
// Throws a reference or type error with the message.
void ObjectModel_Throw(const char* message, bool typeError);
// An accessor pair's getter and setter.
bool ObjectModel_AccessorGet(ZQObjectBase* accessor, ZQObjectBase* self, ScriptValue* out);
bool ObjectModel_AccessorSet(ZQObjectBase* accessor, ZQObjectBase* self, const ScriptValue* value);
// True for a name of the builtin global variables.
bool ObjectModel_IsBuiltinGlobalName(const char* name);
// An accessor pair calling builtin variable `index`'s getter and setter, or null.
ZQObjectBase* ObjectModel_MakeBuiltinAccessor(int32_t index);
