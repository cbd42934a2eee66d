/*
 * Answers object-model calls with fixed results that inspect no object; only the throw and the
 * accessor read do any work, by calling the exception and value layers.
 */
#include "runner/world/object/object_model.h"

#include "core/value/value.h"
#include "core/vm/vm.h"

int ObjectModel_ToPrimitive(ScriptValue*, const ScriptValue*) { return 1; }

bool ObjectModel_ObjectText(ZQObjectBase*, uint64_t, uint64_t, ScriptValue*) { return false; }

void ObjectModel_Throw(const char* message, bool) { ScriptException_ThrowText(message); }

bool ObjectModel_AccessorGet(ZQObjectBase*, ZQObjectBase*, ScriptValue* out) {
    // Releases what out held before; true tells the caller the read was answered.
    ScriptValue_Free(out);
    return true;
}

bool ObjectModel_AccessorSet(ZQObjectBase*, ZQObjectBase*, const ScriptValue*) { return false; }

bool ObjectModel_IsBuiltinGlobalName(const char*) { return false; }

ZQObjectBase* ObjectModel_MakeBuiltinAccessor(int32_t) { return nullptr; }
