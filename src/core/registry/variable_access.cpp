// Variable access by id: builtin variables, instances found through selectors,
// the global object and the object model's scope chains.
#include "core/registry/variable_access.h"

#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/instance_world.h"

// Reads and writes script variables by id, on one instance, on whatever a selector names, on the
// global object or along a chain of scope objects. A selector is first turned into instances by
// asking Instance_World, by id or by walking its lists; a read uses the first match, a write goes
// to every match. The value then comes from a builtin's getter or setter, a numbered slot or a
// named property. Global and scope reads that find nothing fall back to a function of that name.
// Instance_World must be installed before a selector can find an instance.
constinit VariableState Variable;
IInstanceWorld* Instance_World = nullptr;

// Puts only Variable back to its defaults; Instance_World and the accessor hooks are separate
// globals and stay installed.
void Variable_ResetState() { Variable = VariableState{}; }

namespace {

constexpr const char kUnknownObject[] = "<unknown_object>";
constexpr uint32_t kFlagsNewProperty = PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE;

// Copied in whole by Variable_SetAccessorHooks. Either hook may be null, and the scope functions
// test for that before each call.
AccessorHooks g_accessorHooks;

bool IsLive(IInstanceWorld* world, const CInstance* instance) {
    return !world->IsMarkedForDeletion(instance) && !world->IsDeactivated(instance);
}

// The first live, active instance of a walk (of one object when matchObject).
CInstance* FirstLive(InstanceWalk walk, int32_t objectIndex, bool matchObject) {
    IInstanceWorld* world = Instance_World;
    if (world == nullptr) return nullptr;
    // The visitor is a plain function pointer and cannot capture, so the search's inputs and its
    // result travel through the context pointer.
    struct Search {
        IInstanceWorld* world;
        int32_t objectIndex;
        bool matchObject;
        CInstance* found;
    } search{world, objectIndex, matchObject, nullptr};
    world->Walk(
        walk, objectIndex,
        [](CInstance* instance, void* context) {
            auto* s = static_cast<Search*>(context);
            // Answering true passes over this instance and goes on with the walk; only a match
            // answers false and ends it.
            if (!IsLive(s->world, instance)) return true;
            if (s->matchObject && s->world->ObjectIndexOf(instance) != s->objectIndex) return true;
            s->found = instance;
            return false;
        },
        &search);
    return search.found;
}

CInstance* FirstActive() { return FirstLive(InstanceWalk::Active, 0, false); }

// The instance a read through an object index uses.
CInstance* FirstOfObject(int32_t objectIndex) {
    // The object's own list is tried first and needs no filter. The two queues can hold instances
    // of different objects, so there each instance's object index is compared.
    if (CInstance* i = FirstLive(InstanceWalk::OfObject, objectIndex, false)) return i;
    if (CInstance* i = FirstLive(InstanceWalk::QueuedObjectChanges, objectIndex, true)) return i;
    return FirstLive(InstanceWalk::QueuedActivations, objectIndex, true);
}

// The instance of an id unless it is marked for deletion.
CInstance* ById(int32_t instanceId) {
    IInstanceWorld* world = Instance_World;
    if (world == nullptr) return nullptr;
    CInstance* instance = world->FindInstance(instanceId);
    // Deactivated instances pass here, unlike in FirstLive: an instance can be reached by its id
    // while a walk for its object or for all skips it.
    return instance != nullptr && !world->IsMarkedForDeletion(instance) ? instance : nullptr;
}

// The instance a read through the selector uses (self and other are resolved by
// the callers; -4 and the rest find none).
CInstance* ForSelector(int32_t selector) {
    if (selector == SELECTOR_ALL) return FirstActive();
    // Instance ids and object indices share one number range, split at VARIABLE_ID_SLOT_BASE, so
    // the id test has to come before the test for 0 and above.
    if (selector >= VARIABLE_ID_SLOT_BASE) return ById(selector);
    if (selector >= 0) return FirstOfObject(selector);
    return nullptr;
}

// Raises the flag that tells a missing instance from a variable that could not be read; it answers
// false so that getters can return it directly.
bool NotFound() {
    Array_AccessError.instanceNotFound = 1;
    return false;
}

void ReportBadSlot(int32_t slot, int32_t slotCount) {
    Error_Fatal("variable slot %d is outside the %d slots of its object", slot, slotCount);
}

// Reads slot number `slot` of the instance.
bool ReadSlot(CInstance* instance, int32_t slot, int32_t arrayIndex, ScriptValue* out) {
    ZQObjectBase* object = Variable_ObjectOf(instance);
    ScriptValue* source = object->Slot(slot);
    if (source == nullptr) {
        ReportBadSlot(slot, object->slotCount);
        // Gives out a defined value even on the failing path.
        ScriptValue_SetReal(out, 0.0);
        return false;
    }
    return ScriptValue_ArrayGet(out, source, arrayIndex);
}

// Has the signature of SelectorWrite::Writer, so that Variable_SetSlotOnSelector can hand it to a
// walk.
bool WriteSlot(CInstance* instance, int32_t slot, int32_t arrayIndex, const ScriptValue* value) {
    ZQObjectBase* object = Variable_ObjectOf(instance);
    ScriptValue* target = object->Slot(slot);
    if (target == nullptr) {
        ReportBadSlot(slot, object->slotCount);
        return false;
    }
    ScriptValue_ArraySet(target, value, arrayIndex);
    return true;
}

// Writes through a selector with `write` on every instance it names.
struct SelectorWrite {
    using Writer = bool (*)(CInstance* instance, int32_t key, int32_t arrayIndex, const ScriptValue* value);
    Writer write;
    // A variable id or a slot number, whichever `write` expects.
    int32_t key;
    int32_t arrayIndex;
    const ScriptValue* value;
    IInstanceWorld* world;
    int32_t objectIndex;
    bool matchObject;
    // Set once any write has run, whatever it answered; this tells "no instance" from "the write
    // failed".
    bool written;
    // The answer of the last write only: if two instances are written and the first fails, the
    // second's success is what remains.
    bool result;
};

bool VisitWrite(CInstance* instance, void* context) {
    auto* w = static_cast<SelectorWrite*>(context);
    if (!IsLive(w->world, instance)) return true;
    if (w->matchObject && w->world->ObjectIndexOf(instance) != w->objectIndex) return true;
    w->result = w->write(instance, w->key, w->arrayIndex, w->value);
    w->written = true;
    // Goes on after a write, even a failed one, so that every matching instance is reached.
    return true;
}

// Answers false for selectors that name nothing; else runs the writes.
bool WriteOnSelector(SelectorWrite* w, int32_t selector) {
    IInstanceWorld* world = Instance_World;
    w->world = world;
    w->written = false;
    w->result = false;
    // Negative selectors other than all name nothing here, so self and other must be resolved
    // before the call.
    if (selector < 0 && selector != SELECTOR_ALL) return false;
    // Without a world the selector still counts as valid, but `written` stays false, which callers
    // treat as no instance found.
    if (world == nullptr) return true;
    if (selector == SELECTOR_ALL) {
        w->matchObject = false;
        world->Walk(InstanceWalk::Active, 0, VisitWrite, w);
    } else if (selector >= VARIABLE_ID_SLOT_BASE) {
        // Goes through ById rather than VisitWrite, so a deactivated instance is written too.
        if (CInstance* instance = ById(selector)) {
            w->result = w->write(instance, w->key, w->arrayIndex, w->value);
            w->written = true;
        }
    } else {
        w->objectIndex = selector;
        w->matchObject = false;
        world->Walk(InstanceWalk::OfObject, selector, VisitWrite, w);
        // The queue is not limited to one object, so VisitWrite has to compare object indices from
        // here on.
        w->matchObject = true;
        world->Walk(InstanceWalk::QueuedObjectChanges, selector, VisitWrite, w);
    }
    return true;
}

// The function-object fall-back of a global name: a name Function_Find knows
// gives a new object whose "[[Call_Cpp]]" holds the builtin (null for scripts and
// extension functions).
void FunctionObjectFallback(const char* name, ScriptValue* out) {
    int32_t id = FUNCTION_ID_NONE;
    // An unknown name leaves out untouched; callers prepare it beforehand.
    if (!Function_Find(name, &id)) return;
    ScriptValue_Free(out);
    ScriptValue_SetNewObject(out);
    const BuiltinFunctionEntry* entry = Builtin_Entry(id);
    void* function = entry != nullptr ? reinterpret_cast<void*>(entry->function) : nullptr;
    out->obj->SetPointer("[[Call_Cpp]]", function, 0);
}

// Where a scope object holds variable `id`: its slot when set, else its named
// property of the variable's instance name when set; null when it holds neither.
ScriptValue* HeldInScope(ZQObjectBase* scope, int32_t id, VariableNode** node) {
    *node = nullptr;
    // A missing slot and an unset one are treated alike: both let the named property answer, while
    // a set slot hides a property of the same name.
    if (ScriptValue* slot = scope->Slot(id - VARIABLE_ID_SLOT_BASE); slot != nullptr && slot->Kind() != KIND_UNSET)
        return slot;
    VariableNode* property = scope->properties.FindByName(Variable_GetScopedName(nullptr, SELECTOR_SELF, id));
    // The node is handed back only for a property, which lets Variable_DeleteInScope tell a
    // property from a slot.
    if (property != nullptr && property->value.Kind() != KIND_UNSET) {
        *node = property;
        return &property->value;
    }
    return nullptr;
}

inline bool IsAccessor(const ScriptValue* v) {
    return v->Kind() == KIND_OBJECT && v->obj != nullptr && v->obj->type == OBJECT_TYPE_ACCESSOR;
}

// Assignment that keeps the target's flags word; a target unset before gets 7.
void AssignKeepingFlags(ScriptValue* target, const ScriptValue* value, int32_t arrayIndex) {
    // Kind and flags are both taken before the assignment, which may overwrite them. A variable
    // that had lost its writable flag, say, keeps it lost after a new value.
    const bool wasUnset = target->Kind() == KIND_UNSET;
    const uint32_t flags = target->flags;
    ScriptValue_ArraySet(target, value, arrayIndex);
    target->flags = wasUnset ? kFlagsNewProperty : flags;
}

}  // namespace

// ---------------------------------------------------------------------------
// One instance

bool Variable_GetSlow(CInstance* instance, int32_t id, int32_t arrayIndex, ScriptValue* out) {
    // Ids below the limit index the builtin table; those from Count up to the limit, and builtins
    // without a getter, are refused without an error message.
    if (id < VARIABLE_ID_BUILTIN_LIMIT) {
        if (id < 0 || id >= BuiltinVariable.Count || BuiltinVariable.Table[id].getter == nullptr) return false;
        return BuiltinVariable.Table[id].getter(instance, arrayIndex, out);
    }
    ZQObjectBase* object = Variable_ObjectOf(instance);
    // An object without a slot array keeps its variables as properties, found by id.
    if (object->slots == nullptr) return object->properties.Read().GetValue(id, arrayIndex, out);
    // The slot number is not tested again: an object with slots counts as an error here, so
    // callers must have tried the slot themselves first.
    ReportBadSlot(id - VARIABLE_ID_SLOT_BASE, object->slotCount);
    ScriptValue_SetReal(out, 0.0);
    return false;
}

bool Variable_SetSlow(CInstance* instance, int32_t id, int32_t arrayIndex, const ScriptValue* value) {
    if (id < VARIABLE_ID_BUILTIN_LIMIT) {
        // The settable mark decides, so a read-only builtin answers false before its setter is
        // looked at.
        if (id < 0 || id >= BuiltinVariable.Count || !BuiltinVariable.Table[id].settable) return false;
        return BuiltinVariable.Table[id].setter(instance, arrayIndex, value);
    }
    ZQObjectBase* object = Variable_ObjectOf(instance);
    if (object->slots == nullptr) {
        object->properties->SetValue(id, arrayIndex, value);
        return true;
    }
    // As in Variable_GetSlow, an object with slots gets here only after its slot was tried.
    ReportBadSlot(id - VARIABLE_ID_SLOT_BASE, object->slotCount);
    return false;
}

// ---------------------------------------------------------------------------
// Selectors

bool Variable_GetOnSelector(int32_t selector, int32_t id, int32_t arrayIndex, ScriptValue* out) {
    // Cleared first, so that afterwards the flag speaks of this read alone. The by-id and
    // by-object readers only raise it, so a direct caller of those has to clear it.
    Array_AccessError.instanceNotFound = 0;
    if (selector >= VARIABLE_ID_SLOT_BASE) return Variable_GetByInstanceId(selector, id, arrayIndex, out);
    if (selector >= 0) return Variable_GetFromObject(selector, id, arrayIndex, out);
    CInstance* instance = selector == SELECTOR_ALL ? FirstActive() : nullptr;
    return instance != nullptr ? Variable_GetValue(instance, id, arrayIndex, out) : NotFound();
}

bool Variable_GetByInstanceId(int32_t instanceId, int32_t id, int32_t arrayIndex, ScriptValue* out) {
    CInstance* instance = ById(instanceId);
    return instance != nullptr ? Variable_GetValue(instance, id, arrayIndex, out) : NotFound();
}

bool Variable_GetFromObject(int32_t objectIndex, int32_t id, int32_t arrayIndex, ScriptValue* out) {
    CInstance* instance = FirstOfObject(objectIndex);
    return instance != nullptr ? Variable_GetValue(instance, id, arrayIndex, out) : NotFound();
}

const char* Variable_SelectorObjectName(int32_t selector) {
    IInstanceWorld* world = Instance_World;
    const char* name = nullptr;
    if (selector == SELECTOR_ALL) {
        CInstance* instance = FirstActive();
        if (instance == nullptr) {
            Array_AccessError.instanceNotFound = 1;
        } else {
            // Using world unchecked is sound here and in the id branch, since no instance is found
            // without one; the object branch below has no instance to vouch for it and tests world
            // itself.
            name = world->ObjectName(world->ObjectIndexOf(instance));
        }
    } else if (selector >= VARIABLE_ID_SLOT_BASE) {
        if (CInstance* instance = ById(selector)) name = world->ObjectName(world->ObjectIndexOf(instance));
    } else if (selector >= 0 && world != nullptr) {
        name = world->ObjectName(selector);
    }
    // Covers selectors that name nothing, instances not found and indices without an object, so
    // the result is never null and can go straight into a message.
    return name != nullptr ? name : kUnknownObject;
}

bool Variable_GetSlotOnSelector(int32_t selector, int32_t slot, int32_t arrayIndex, ScriptValue* out) {
    CInstance* instance = ForSelector(selector);
    // A missing instance answers false without raising instanceNotFound and leaves out as it was;
    // the two slot readers below do the same.
    return instance != nullptr && ReadSlot(instance, slot, arrayIndex, out);
}

bool Variable_GetSlotByInstanceId(int32_t instanceId, int32_t slot, int32_t arrayIndex, ScriptValue* out) {
    CInstance* instance = ById(instanceId);
    return instance != nullptr && ReadSlot(instance, slot, arrayIndex, out);
}

bool Variable_GetSlotFromObject(int32_t objectIndex, int32_t slot, int32_t arrayIndex, ScriptValue* out) {
    CInstance* instance = FirstOfObject(objectIndex);
    return instance != nullptr && ReadSlot(instance, slot, arrayIndex, out);
}

bool Variable_SetOnSelector(int32_t selector, int32_t id, int32_t arrayIndex, const ScriptValue* value) {
    SelectorWrite w{};
    w.write = [](CInstance* instance, int32_t key, int32_t index, const ScriptValue* v) {
        return Variable_SetValue(instance, key, index, v);
    };
    w.key = id;
    w.arrayIndex = arrayIndex;
    w.value = value;
    // Two kinds of failure: a selector that names nothing answers false quietly, while a valid one
    // without instances is an error. Object index 5 with no live instance visits nothing, leaves
    // `written` false and reports '5'.
    if (!WriteOnSelector(&w, selector)) return false;
    if (!w.written) {
        Error_Fatal("Unable to find any instance for object index '%d'", selector);
        return false;
    }
    return w.result;
}

bool Variable_SetSlotOnSelector(int32_t selector, int32_t slot, int32_t arrayIndex, const ScriptValue* value) {
    SelectorWrite w{};
    w.write = WriteSlot;
    w.key = slot;
    w.arrayIndex = arrayIndex;
    w.value = value;
    // Unlike Variable_SetOnSelector, finding no instance is reported only through the answer.
    return WriteOnSelector(&w, selector) && w.written && w.result;
}

// ---------------------------------------------------------------------------
// Global variables

bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, ScriptValue* out) {
    ZQObjectBase* global = Variable.GlobalObject;
    if (global == nullptr) return false;
    if (global->slots == nullptr) return global->properties.Read().GetValue(id, arrayIndex, out);
    const ScriptValue* slot = global->Slot(id - VARIABLE_ID_SLOT_BASE);
    if (slot == nullptr) {
        ReportBadSlot(id - VARIABLE_ID_SLOT_BASE, global->slotCount);
        ScriptValue_SetReal(out, 0.0);
        return false;
    }
    const bool ok = ScriptValue_ArrayGet(out, slot, arrayIndex);
    // Only an unset result goes on to the slower look-ups by name: first a property of the global
    // object, then a function.
    if (out->Kind() != KIND_UNSET) return ok;
    const char* name = Variable_GetScopedName(nullptr, SELECTOR_GLOBAL, id);
    if (const VariableNode* node = global->properties.FindByName(name);
        node != nullptr && node->value.Kind() != KIND_UNSET)
        return ScriptValue_ArrayGet(out, &node->value, arrayIndex);
    FunctionObjectFallback(name, out);
    // Succeeds even when no function has that name; out is then still unset, and the caller has to
    // check its kind.
    return true;
}

bool Variable_SetGlobal(int32_t id, int32_t arrayIndex, const ScriptValue* value) {
    ZQObjectBase* global = Variable.GlobalObject;
    if (global == nullptr) return false;
    if (global->slots == nullptr) {
        global->properties->SetValue(id, arrayIndex, value);
        return true;
    }
    ScriptValue* slot = global->Slot(id - VARIABLE_ID_SLOT_BASE);
    if (slot == nullptr) {
        ReportBadSlot(id - VARIABLE_ID_SLOT_BASE, global->slotCount);
        return false;
    }
    AssignKeepingFlags(slot, value, arrayIndex);
    return true;
}

void Variable_SetAccessorHooks(const AccessorHooks& hooks) { g_accessorHooks = hooks; }
const AccessorHooks& Variable_AccessorHooks() { return g_accessorHooks; }

bool Variable_GetInScope(ZQObjectBase* const* scopes, int32_t scopeCount, int32_t id, int32_t arrayIndex,
                         ScriptValue* out) {
    for (int32_t i = 0; i < scopeCount; ++i) {
        VariableNode* node;
        // The first scope that holds the variable answers and hides the later ones. With scopes
        // {A, B} and the variable set only in B, A is passed over and B is read.
        const ScriptValue* held = HeldInScope(scopes[i], id, &node);
        if (held == nullptr) continue;
        if (IsAccessor(held)) {
            // The hook receives the accessor object and the scope that held it; arrayIndex is not
            // passed on.
            if (g_accessorHooks.get != nullptr) return g_accessorHooks.get(held->obj, scopes[i], out);
            ScriptValue_Free(out);
            return true;
        }
        return ScriptValue_ArrayGet(out, held, arrayIndex);
    }
    // Held nowhere: reads as a slot never written, unless it names a function.
    ScriptValue_Free(out);
    *out = ScriptValue::Unset();
    FunctionObjectFallback(Variable_GetScopedName(nullptr, SELECTOR_SELF, id), out);
    return true;
}

bool Variable_SetInScope(ZQObjectBase* const* scopes, int32_t scopeCount, int32_t id, int32_t arrayIndex,
                         const ScriptValue* value) {
    // A name held nowhere is created in scopes[0], so an empty chain has nowhere to write.
    if (scopeCount <= 0) return false;
    ZQObjectBase* owner = nullptr;
    ScriptValue* target = nullptr;
    for (int32_t i = 0; i < scopeCount && target == nullptr; ++i) {
        VariableNode* node;
        target = HeldInScope(scopes[i], id, &node);
        // Set in step with target: once a scope holds the variable the loop ends with owner naming
        // that scope, which the accessor hook needs.
        owner = scopes[i];
    }
    if (target == nullptr) {
        // The loop left owner at the last scope; a new variable belongs to the first one.
        owner = scopes[0];
        // An unset slot is good enough as a target here, although HeldInScope passed over it. Only
        // an object without that slot gets a property instead.
        target = owner->Slot(id - VARIABLE_ID_SLOT_BASE);
        if (target == nullptr) {
            owner->properties->SetValue(id, arrayIndex, value);
            return true;
        }
    }
    if (IsAccessor(target)) {
        // Without a set hook the write fails, so the accessor object itself is not overwritten by
        // a plain value.
        return g_accessorHooks.set != nullptr && g_accessorHooks.set(target->obj, owner, value);
    }
    AssignKeepingFlags(target, value, arrayIndex);
    return true;
}

bool Variable_DeleteInScope(ZQObjectBase* const* scopes, int32_t scopeCount, int32_t id, int32_t arrayIndex) {
    for (int32_t i = 0; i < scopeCount; ++i) {
        VariableNode* node;
        ScriptValue* held = HeldInScope(scopes[i], id, &node);
        if (held == nullptr) continue;
        // Only the first holder counts: if it is not configurable the deletion fails, even when a
        // later scope holds the name as well.
        if ((held->flags & PROP_CONFIGURABLE) == 0) return false;
        if (node != nullptr) {
            // Removes the property whole, whatever arrayIndex says.
            scopes[i]->properties->RemoveNode(node);
        } else {
            const ScriptValue unset = ScriptValue::Unset();
            // A slot is a fixed position in its object and cannot be taken out, so it is written
            // as unset, which HeldInScope reads as not held.
            ScriptValue_ArraySet(held, &unset, arrayIndex);
        }
        return true;
    }
    // Deleting a name that no scope holds counts as success.
    return true;
}

int32_t Variable_FindSlotName(const ZQObjectBase* object, const char* name) {
    // The global object has its own name table only while the object model is off; with it on,
    // global names are looked up among the instance names like those of other objects.
    if (object == Variable.GlobalObject && !Variable.ObjectModelEnabled) return Variable_FindGlobalName(name);
    return Variable_FindInstanceName(name);
}
