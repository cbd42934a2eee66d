// Small helpers shared by the constructor and prototype builders of Function,
// Object, Boolean, the errors and Date: object values, value slot 0 of a
// constructor, methods stored as native method objects, and the this value of a
// native routine.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory_manager.h"
#include "core/registry/builtin_table.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/js_call.h"

namespace jsnative {

constexpr uint32_t kMethodAttributes = PROP_CONFIGURABLE | PROP_WRITABLE;

inline ScriptValue ObjectValue(ZQObjectBase* object, uint32_t flags = 0) {
    ScriptValue v = ScriptValue::Undefined();
    v.obj = object;
    v.flags = flags;
    v.kind = KIND_OBJECT;
    return v;
}

// `result` (released first) becomes the object.
inline void SetObjectResult(ScriptValue& result, ZQObjectBase* object) {
    ScriptValue_Free(&result);
    result = ObjectValue(object);
}

// Argument i, or undefined when the caller passed fewer.
inline const ScriptValue& Argument(int32_t argc, const ScriptValue* args, int32_t i) {
    static const ScriptValue undefined = ScriptValue::Undefined();
    return i < argc ? args[i] : undefined;
}

// The object of an argument of kind object, else null.
inline ZQObjectBase* ObjectArgument(int32_t argc, const ScriptValue* args, int32_t i) {
    const ScriptValue& v = Argument(argc, args, i);
    return v.Kind() == KIND_OBJECT ? v.obj : nullptr;
}

// Value slot 0 of a constructor holds its prototype object with `attributes`.
inline void SetPrototypeSlot(ZQObjectBase* constructor, ZQObjectBase* prototype, uint32_t attributes) {
    JS_GiveFirstSlot(constructor);
    ScriptValue_Free(&constructor->slots[0]);
    constructor->slots[0] = ObjectValue(prototype, attributes);
}

// A method: a native method object of `length` stored as `name`.
inline ZQObjectBase* AddMethod(ZQObjectBase* object, const char* name, BuiltinFunction routine, int32_t length,
                               uint32_t attributes = kMethodAttributes) {
    ZQObjectBase* function = JS_MakeCppFunction(routine, length, false);
    object->SetObject(name, function, attributes);
    return function;
}

// A row of a method table: the name, the routine and its "length".
struct NativeMethod {
    const char* name;
    BuiltinFunction routine;
    int32_t length;
};

// Every row of a table stored as a native method object.
template <size_t N>
inline void AddMethods(ZQObjectBase* object, const NativeMethod (&methods)[N],
                       uint32_t attributes = kMethodAttributes) {
    for (const NativeMethod& m : methods) AddMethod(object, m.name, m.routine, m.length, attributes);
}

template <typename F>
void* RoutinePointer(F routine) {
    return reinterpret_cast<void*>(routine);
}

// The scope object a call without a this object runs on.
inline ZQObjectBase* CurrentGlobalScope() {
    return VMRun.ScopeChainHead != nullptr ? VMRun.ScopeChainHead : Variable.GlobalObject;
}

// Stores a constructor on the global object (attributes 0), when there is one.
inline void SetGlobal(const char* name, ZQObjectBase* value) {
    if (Variable.GlobalObject != nullptr) Variable.GlobalObject->SetObject(name, value, 0);
}

}  // namespace jsnative
