// Reading and writing variables by id: on one instance, on the instances an
// instance selector names, on the global object and through the object model's
// scope chains. Compiled game routines and the interpreter call these hundreds of
// thousands of times per second: an id indexes the slot array or the builtin
// variable table directly, with no name look-up.
//
// CInstance is the runner's instance class. It derives from ZQObjectBase as its
// first and only base (the runner keeps it so), so an instance pointer is also
// its object pointer; Variable_ObjectOf makes that view explicit.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/variable_registry.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/value/value_array.h"

// The global object and the object model's switch are Variable.GlobalObject and
// Variable.ObjectModelEnabled (core/registry/variable_registry.h).

inline ZQObjectBase* Variable_ObjectOf(CInstance* instance) { return reinterpret_cast<ZQObjectBase*>(instance); }
inline CInstance* Variable_InstanceOf(ZQObjectBase* object) { return reinterpret_cast<CInstance*>(object); }

// Out-of-line halves of the inline forms: builtin variables, objects without a
// slot array (their property list), and slot ids beyond the slot array (a runtime
// error that answers false; a read gives real 0).
bool Variable_GetSlow(CInstance* instance, int32_t id, int32_t arrayIndex, ScriptValue* out);
bool Variable_SetSlow(CInstance* instance, int32_t id, int32_t arrayIndex, const ScriptValue* value);

// Reads variable `id` of the instance (the whole value or one element) into out:
// a slot id from the slot array, a builtin variable through its getter, and for an
// object without slots from its property list.
inline bool Variable_GetValue(CInstance* instance, int32_t id, int32_t arrayIndex, ScriptValue* out) {
    ZQObjectBase* object = Variable_ObjectOf(instance);
    // Builtin ids and ids of the 10000..99999 gap wrap to large slot numbers.
    const uint32_t slot = static_cast<uint32_t>(id) - static_cast<uint32_t>(VARIABLE_ID_SLOT_BASE);
    if (slot >= static_cast<uint32_t>(object->slotCount)) return Variable_GetSlow(instance, id, arrayIndex, out);
    const ScriptValue* source = &object->slots[slot];
    if (arrayIndex == ARRAY_INDEX_NONE) {
        const uint32_t kind = source->kind & KIND_MASK;
        // The common case: a real into a value that holds no record.
        if (kind == KIND_REAL && !ScriptValue_HoldsRecord(out->kind)) {
            *out = *source;
            return true;
        }
        if (kind != KIND_ARRAY) {
            ScriptValue_Copy(out, source);
            return true;
        }
    }
    return ScriptValue_ArrayGet(out, source, arrayIndex);
}

// Writes variable `id` of the instance: a slot or property write answers true; a
// settable builtin answers its setter's result, a read-only one false.
inline bool Variable_SetValue(CInstance* instance, int32_t id, int32_t arrayIndex, const ScriptValue* value) {
    ZQObjectBase* object = Variable_ObjectOf(instance);
    const uint32_t slot = static_cast<uint32_t>(id) - static_cast<uint32_t>(VARIABLE_ID_SLOT_BASE);
    if (slot >= static_cast<uint32_t>(object->slotCount)) return Variable_SetSlow(instance, id, arrayIndex, value);
    ScriptValue* target = &object->slots[slot];
    if (arrayIndex == ARRAY_INDEX_NONE) {
        // The common case, told by one test of both kinds: a real into a real (the
        // copy ScriptValue_CopyNew makes of a real).
        if (((target->kind | value->kind) & KIND_MASK) == KIND_REAL) [[likely]] {
            target->v64 = value->v64;
            target->flags = value->flags;
            target->kind = value->kind;
            return true;
        }
        // A target that holds no record (so no array) takes the copy in place.
        if (!ScriptValue_HoldsRecord(target->kind)) {
            ScriptValue_CopyNew(target, value);
            return true;
        }
        if ((target->kind & KIND_MASK) != KIND_ARRAY) {
            ScriptValue_CopySlow(target, value);
            return true;
        }
    }
    ScriptValue_ArraySet(target, value, arrayIndex);
    return true;
}

// ---------------------------------------------------------------------------
// Through instance selectors (-3 all, -4 noone, 0..99999 an object, 100000 and
// above an instance id; self and other are resolved by the callers). Reads that
// find no instance answer false and set Array_AccessError.instanceNotFound.

bool Variable_GetOnSelector(int32_t selector, int32_t id, int32_t arrayIndex, ScriptValue* out);
// The instance of that id unless marked for deletion (deactivated ones are read).
bool Variable_GetByInstanceId(int32_t instanceId, int32_t id, int32_t arrayIndex, ScriptValue* out);
// The first live, active instance of the object (its own list, then the queued
// object and activation changes, matched on object index).
bool Variable_GetFromObject(int32_t objectIndex, int32_t id, int32_t arrayIndex, ScriptValue* out);
// The object name of the instance a read through the selector would use, or
// "<unknown_object>".
const char* Variable_SelectorObjectName(int32_t selector);

// The same searches reading slot number `slot` directly; they leave the
// instance-not-found flag alone.
bool Variable_GetSlotOnSelector(int32_t selector, int32_t slot, int32_t arrayIndex, ScriptValue* out);
bool Variable_GetSlotByInstanceId(int32_t instanceId, int32_t slot, int32_t arrayIndex, ScriptValue* out);
bool Variable_GetSlotFromObject(int32_t objectIndex, int32_t slot, int32_t arrayIndex, ScriptValue* out);

// Writes on every instance the selector names; answers the last write's result.
// When no instance was written: the fatal error "Unable to find any instance for
// object index '%d'" and false. Other negative selectors answer false at once.
bool Variable_SetOnSelector(int32_t selector, int32_t id, int32_t arrayIndex, const ScriptValue* value);
// The same searches storing into slot number `slot`; no error when none is found.
bool Variable_SetSlotOnSelector(int32_t selector, int32_t slot, int32_t arrayIndex, const ScriptValue* value);

// ---------------------------------------------------------------------------
// Global variables

// Reads global slot id - 100000. A slot never written falls back to the global
// object's property of the variable's global name, then to a function object
// for a name Function_Find knows.
bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, ScriptValue* out);
// Writes global slot id - 100000, keeping its flags word; a slot written for the
// first time gets the flags 7 (enumerable, configurable, writable).
bool Variable_SetGlobal(int32_t id, int32_t arrayIndex, const ScriptValue* value);

// The object model's scope chains: `scopes` lists the scope objects innermost
// first. Accessor pairs (type 2 objects) are read and written through the
// object model's hooks.
bool Variable_GetInScope(ZQObjectBase* const* scopes, int32_t scopeCount, int32_t id, int32_t arrayIndex,
                         ScriptValue* out);
bool Variable_SetInScope(ZQObjectBase* const* scopes, int32_t scopeCount, int32_t id, int32_t arrayIndex,
                         const ScriptValue* value);
bool Variable_DeleteInScope(ZQObjectBase* const* scopes, int32_t scopeCount, int32_t id, int32_t arrayIndex);

// The object model's getter and setter call of an accessor pair; unset, an
// accessor reads undefined and ignores writes.
struct AccessorHooks {
    bool (*get)(ZQObjectBase* accessor, ZQObjectBase* self, ScriptValue* out) = nullptr;
    bool (*set)(ZQObjectBase* accessor, ZQObjectBase* self, const ScriptValue* value) = nullptr;
};
void Variable_SetAccessorHooks(const AccessorHooks& hooks);
const AccessorHooks& Variable_AccessorHooks();

// The slot of a name on an object: the global table for the global object while
// the object model is off, the instance table otherwise.
int32_t Variable_FindSlotName(const ZQObjectBase* object, const char* name);
