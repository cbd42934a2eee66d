// Stack and variable instructions: push and pushv, push.l, push.g, push.b, push.i,
// pop and popv, dup, popz, the branches and the array-index check of `break`.
#include "core/code/runtime_error.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/instance_world.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/object_base.h"
#include "core/value/value_array.h"
#include "core/vm/vm_internal.h"
#include "core/vm/vm_quit.h"

namespace VM {
namespace {

// Executes the instructions that move values between the stack and variables, and the branches.
// Each handler takes the instruction word, the stack pointer and the operand bytes, and answers
// the new stack pointer; the stack grows downward in slots of kSlotBytes. DoPush and DoPop decode
// a reference with DecodeRef, then go either to the variable helpers chosen by selector or, for
// selectors -9 and -10, to the object member functions. Failures go through VM::Error, which may
// return, so a handler must leave a usable stack pointer on error paths too. Branches set
// state->pc and also pump messages.
constexpr int32_t kSelectorLocalOrSelf = -8;
constexpr int32_t kSelectorProperty = -9;
constexpr int32_t kSelectorElement = -10;
constexpr int32_t kSelectorScope = -11;
constexpr int32_t kSelectorEnclosing = -12;
constexpr int32_t kSelectorOuterFunction = -13;
constexpr int32_t kSelectorNothing = -14;

// A decoded variable reference.
struct VarRef {
    // The low 28 bits of the reference word, or -1 when the instruction has no operand. Slot
    // variables lie at VARIABLE_ID_SLOT_BASE and above, so id minus that base is the slot index.
    int32_t id;
    int32_t selector;
    // ARRAY_INDEX_NONE when the reference carries no index.
    int32_t arrayIndex;
    bool clearConfigurable;  // pop only
};

// Reference operands popped from the stack (array index, selector) after the
// reference word or the pushv/popv immediate. False on stack underflow.
bool DecodeRef(uint32_t word, const uint8_t* operand, bool hasOperand, uint8_t*& sp, VMExecState* state, VarRef* ref) {
    ref->arrayIndex = ARRAY_INDEX_NONE;
    ref->clearConfigurable = false;
    // Without an operand only the selector is known, from the word's immediate; nothing is popped.
    if (!hasOperand) {
        ref->id = -1;
        ref->selector = VM_WordImmediate(word);
        return true;
    }
    // The top four bits are flags. 0x80000000 set means no array index on the stack, 0x40000000
    // adds the slot base to the selector, 0x20000000 takes the selector from the word, and
    // 0x10000000 asks for a non-configurable value. For example, 0xA0000005 is id 5 with no index
    // and an immediate selector, so it pops nothing.
    const uint32_t reference = Load<uint32_t>(operand);
    ref->id = static_cast<int32_t>(reference & 0x0FFFFFFFu);
    ref->clearConfigurable = (reference & 0x10000000u) != 0;
    if ((reference & 0x80000000u) == 0) {
        // The index lies above the selector, so it must be popped first. If the selector is then
        // missing, sp has already moved past the index, and the caller reports underflow with that
        // sp.
        if (!CanPop(state, sp, kSlotBytes)) return false;
        ref->arrayIndex = ReadInt32(sp);
        // The integer is read before DropItem, which gives up whatever the slot holds.
        DropItem(sp);
        sp += kSlotBytes;
    }
    if ((reference & 0x20000000u) != 0) {
        ref->selector = VM_WordImmediate(word);
    } else {
        if (!CanPop(state, sp, kSlotBytes)) return false;
        ref->selector = ReadInt32(sp);
        DropItem(sp);
        sp += kSlotBytes;
    }
    if ((reference & 0x40000000u) != 0) {
        // Wrapping: a selector popped from the stack may be any int32.
        ref->selector =
            static_cast<int32_t>(static_cast<uint32_t>(ref->selector) + static_cast<uint32_t>(VARIABLE_ID_SLOT_BASE));
    }
    return true;
}

const char* VariableName(const VMExecState* state, int32_t selector, int32_t id) {
    return Variable_GetName(VM::CodeName(state), selector, id);
}

// Any failing step, a missing world, a null instance or an unnamed object, ends in the
// placeholder, so callers can print the result directly.
const char* InstanceObjectName(CInstance* instance) {
    IInstanceWorld* world = Instance_World;
    const char* name = nullptr;
    if (world != nullptr && instance != nullptr) name = world->ObjectName(world->ObjectIndexOf(instance));
    return name != nullptr ? name : "<unknown_object>";
}

// The selector as messages print it: self becomes self's instance id when the
// runner tells it.
int32_t PrintedSelector(const VMExecState* state, int32_t selector) {
    if (selector == SELECTOR_SELF && state->self != nullptr && Services().instanceId != nullptr) {
        return Services().instanceId(state->self);
    }
    return selector;
}

// A slot id beyond the object's slot array (a damaged id or a foreign instance).
bool SlotOutside(const ZQObjectBase* object, int32_t id) {
    // Ids below the builtin limit are not slot ids, and an object without a slot array has no
    // bounds to check, so neither counts as outside.
    if (id < VARIABLE_ID_BUILTIN_LIMIT || object->slots == nullptr) return false;
    // The unsigned comparison catches both ends at once. With 4 slots, base + 3 is inside and base
    // + 4 is outside; an id just below the base gives index -1, which becomes 4294967295 and is
    // outside as well.
    return static_cast<uint32_t>(id - VARIABLE_ID_SLOT_BASE) >= static_cast<uint32_t>(object->slotCount);
}

// The scope objects from the locals outward, innermost first.
int32_t CollectScopes(const VMExecState* state, ZQObjectBase** scopes, int32_t capacity) {
    // Scopes past the capacity are left out, so the helpers that get this array do not see them.
    int32_t count = 0;
    for (ZQObjectBase* scope = state->locals; scope != nullptr && count < capacity; scope = scope->outerScope) {
        scopes[count++] = scope;
    }
    return count;
}
// Bounds the arrays filled for selector -11. Selector -12 follows the outer links itself and has
// no such bound.
constexpr int32_t kMaxScopes = 64;

// The value of slot or property `id` in one scope object, or null.
ScriptValue* HeldInScope(ZQObjectBase* scope, int32_t id) {
    // An unset slot does not count as held: the search goes on to the scope's properties, and the
    // callers then move on to the next outer scope.
    const int32_t slot = id - VARIABLE_ID_SLOT_BASE;
    if (scope->slots != nullptr && slot >= 0 && slot < scope->slotCount && scope->slots[slot].Kind() != KIND_UNSET) {
        return &scope->slots[slot];
    }
    if (VariableNode* node = scope->properties->FindById(id)) return &node->value;
    return nullptr;
}

// The scope object `levels` outer links from the locals, then its slot 0's
// object and that one's slot 1's object: the frame of an enclosing function.
ZQObjectBase* EnclosingFunctionFrame(const VMExecState* state, int32_t levels) {
    // With levels 2 the walk goes from the locals through two outerScope links, then takes slot 0
    // of that scope and slot 1 of the object found there. A chain that is too short, or a slot
    // that holds no object, answers null.
    ZQObjectBase* scope = state->locals;
    for (int32_t i = 0; i < levels && scope != nullptr; ++i) scope = scope->outerScope;
    if (scope == nullptr) return nullptr;
    const ScriptValue* held = scope->Slot(0);
    if (held == nullptr || held->Kind() != KIND_OBJECT || held->obj == nullptr) return nullptr;
    const ScriptValue* frame = held->obj->Slot(1);
    if (frame == nullptr || frame->Kind() != KIND_OBJECT) return nullptr;
    return frame->obj;
}

// Reads the local slot (or property) of `id`; false without a locals object.
bool ReadLocal(VMExecState* state, int32_t id, int32_t arrayIndex, ScriptValue* out, bool* outside) {
    ZQObjectBase* locals = state->locals;
    if (locals == nullptr) return false;
    // A locals object without a slot array keeps its variables as properties, looked up by id.
    if (locals->slots == nullptr) return locals->properties->GetValue(id, arrayIndex, out);
    ScriptValue* slot = locals->Slot(id - VARIABLE_ID_SLOT_BASE);
    // False alone means the read failed; outside also set tells DoPush that the id did not fit
    // this object, which gets its own message.
    if (slot == nullptr) {
        *outside = true;
        return false;
    }
    return ScriptValue_ArrayGet(out, slot, arrayIndex);
}

bool ReadInstance(CInstance* instance, int32_t id, int32_t arrayIndex, ScriptValue* out, bool* outside) {
    if (instance == nullptr) return false;
    // The slot bound is checked before the lookup, so Variable_GetValue is not called with a slot
    // id past the instance's array.
    if (SlotOutside(Variable_ObjectOf(instance), id)) {
        *outside = true;
        return false;
    }
    return Variable_GetValue(instance, id, arrayIndex, out);
}

bool ReadGlobal(int32_t id, int32_t arrayIndex, ScriptValue* out, bool* outside) {
    ZQObjectBase* global = Variable.GlobalObject;
    // A missing global object skips only the bound check; Variable_GetGlobal still gives the
    // answer.
    if (global != nullptr && SlotOutside(global, id)) {
        *outside = true;
        return false;
    }
    return Variable_GetGlobal(id, arrayIndex, out);
}

// The property of a script object named like the variable, through its prototypes.
bool ReadProperty(const VMExecState* state, ZQObjectBase* object, int32_t id, int32_t arrayIndex, ScriptValue* out) {
    // Lookup goes by name because another object may hold the same variable as a named property
    // instead of in the slot with this id.
    const char* name = VariableName(state, kSelectorProperty, id);
    // The limit of 256 objects ends the walk when a prototype chain leads back to itself.
    for (int32_t depth = 0; object != nullptr && depth < 256; ++depth) {
        if (VariableNode* node = object->properties->FindByName(name)) {
            // A property that exists but is unset does not end the search; the object's slot and
            // then its prototype are still tried.
            if (node->value.Kind() != KIND_UNSET) return ScriptValue_ArrayGet(out, &node->value, arrayIndex);
        }
        if (const ScriptValue* slot = object->Slot(id - VARIABLE_ID_SLOT_BASE);
            slot != nullptr && slot->Kind() != KIND_UNSET) {
            return ScriptValue_ArrayGet(out, slot, arrayIndex);
        }
        // The chain ends at the first object whose prototype property is missing or holds
        // something other than an object.
        VariableNode* proto = object->properties->FindByName("[[Prototype]]");
        object = proto != nullptr && proto->value.Kind() == KIND_OBJECT ? proto->value.obj : nullptr;
    }
    return true;  // not found: stays unset
}

// The object of an object-model access: objects as they are, other values
// through ToObject (`converted` then holds the new object, released by the
// caller); null after a throw. Undefined and unset throw the "cannot be
// resolved" errors unless `quiet` (stores give up silently).
ZQObjectBase* MemberObject(const VMExecState* state, int32_t selector, int32_t id, int32_t arrayIndex,
                           const ScriptValue* objectValue, ScriptValue* converted, bool quiet) {
    const uint32_t kind = objectValue->Kind();
    // The object comes straight from the value and converted stays undefined, so freeing converted
    // afterwards does nothing to it.
    if (kind == KIND_OBJECT) return objectValue->obj;
    if (kind == KIND_UNDEFINED || kind == KIND_UNSET) {
        if (quiet) return nullptr;
        char message[512];
        Format_Bounded(message, sizeof message, "Variable %s.%s(%d, %d) cannot be resolved.", "<undefined>",
                       VariableName(state, selector, id), id, arrayIndex);
        // Undefined gives a TypeError and unset a ReferenceError, so script can tell a value that
        // is undefined from a variable that was not set.
        if (kind == KIND_UNDEFINED) {
            JS_ThrowTypeError(message);
        } else {
            JS_ThrowReferenceError(message);
        }
        return nullptr;
    }
    // A store through a number or a string ends here, before any conversion, so quiet callers have
    // nothing in converted to release.
    if (quiet) return nullptr;
    const VMObjectModelHooks& model = VM_ObjectModelHooks();
    if (model.toObject == nullptr || model.toObject(converted, objectValue) != 0 || converted->Kind() != KIND_OBJECT) {
        // The conversion may have thrown already; a second throw would replace its exception with
        // this general one.
        if (!VMRun.ScriptException.pending) JS_ThrowTypeError("unable to convert to object");
        return nullptr;
    }
    return converted->obj;
}

// The text of an element key; false after a throw (the TypeError `failure` when
// the conversion fails).
bool KeyText(const ScriptValue* key, ScriptValue* text, const char* failure) {
    const VMObjectModelHooks& model = VM_ObjectModelHooks();
    // Without the hook the key is turned into text directly. The new text belongs to this
    // function, which frees it once text has been set.
    if (model.toString == nullptr) {
        char* t = ScriptValue_ToNewText(key);
        ScriptValue_SetString(text, t != nullptr ? t : "");
        MEM_FREE(t);
        return true;
    }
    // 0 is success and 1 a failed conversion that becomes the TypeError here. Other answers also
    // give false, but throw nothing from this place.
    const int answer = model.toString(text, key);
    if (answer == 1) JS_ThrowTypeError(failure);
    return answer == 0 && text->Kind() == KIND_STRING;
}

// Answers an empty string instead of null, so the hooks and property lookups get a real pointer.
const char* TextOf(const ScriptValue* text) {
    const char* t = ScriptValue_GetString(text);
    return t != nullptr ? t : "";
}

// push with selector -9 (the property named like the variable, through the
// prototypes; an accessor answers its getter's result) or -10 (the property
// named by the key's text). Answers the value to push (undefined when absent).
ScriptValue ReadObjectMember(VMExecState* state, int32_t selector, int32_t id, int32_t arrayIndex,
                             const ScriptValue* objectValue, const ScriptValue* key) {
    ScriptValue converted = ScriptValue::Undefined();
    // Starting from unset lets the end of the function see that nothing was found, whichever path
    // ran.
    ScriptValue result = ScriptValue::Unset();
    ZQObjectBase* object = MemberObject(state, selector, id, arrayIndex, objectValue, &converted, false);
    const VMObjectModelHooks& model = VM_ObjectModelHooks();
    if (object != nullptr && selector == kSelectorProperty) {
        ReadProperty(state, object, id, arrayIndex, &result);
        // An accessor is stored as an ordinary object value, so its object type must be checked
        // before the result is handed on. Without a callGetter hook the accessor object itself is
        // the result.
        if (result.Kind() == KIND_OBJECT && result.obj != nullptr && result.obj->type == OBJECT_TYPE_ACCESSOR &&
            model.callGetter != nullptr) {
            const ScriptValue holder = result;  // objects hold no reference: the getter's result replaces it
            result = ScriptValue::Undefined();
            // The getter runs with the object where the search began, not with the prototype that
            // holds the accessor.
            model.callGetter(object, &result, &holder);
        }
    } else if (object != nullptr) {
        ScriptValue text = ScriptValue::Undefined();
        if (KeyText(key, &text, "could not convert array-style access key to a string")) {
            if (model.getValue != nullptr) {
                model.getValue(object, &result, TextOf(&text));
            } else if (VariableNode* node = object->properties->FindByName(TextOf(&text))) {
                ScriptValue_ArrayGet(&result, &node->value, arrayIndex);
            }
        }
        // Freed on the failure path too: text may hold something even when KeyText answers false.
        ScriptValue_Free(&text);
    }
    // object may be the one inside converted, so this must wait until the member has been read.
    ScriptValue_Free(&converted);
    if (result.Kind() == KIND_UNSET) result = ScriptValue::Undefined();
    return result;
}

// pop with selector -9 or -10: the setter of an accessor, else a write when
// [[CanPut]] allows it (a new property only on an extensible object, attributes 7;
// an existing one only when writable, keeping its attributes).
void WriteObjectMember(VMExecState* state, const VarRef& ref, const ScriptValue* objectValue, const ScriptValue* key,
                       const ScriptValue* value) {
    ScriptValue converted = ScriptValue::Undefined();
    // Quiet mode answers null for everything that is not already an object and leaves converted
    // empty, which is why the early return releases nothing.
    ZQObjectBase* object = MemberObject(state, ref.selector, ref.id, ref.arrayIndex, objectValue, &converted, true);
    if (object == nullptr) return;
    const VMObjectModelHooks& model = VM_ObjectModelHooks();
    // An element store leaves the attribute and accessor work to the put hook. Without that hook
    // the value is set directly, and only on an extensible object.
    if (ref.selector == kSelectorElement) {
        ScriptValue text = ScriptValue::Undefined();
        if (KeyText(key, &text, "could not convert array-style access key to a string")) {
            if (model.put != nullptr) {
                model.put(object, value, TextOf(&text), false);
            } else if (object->IsExtensible()) {
                object->SetValue(TextOf(&text), value, PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE);
            }
        }
        ScriptValue_Free(&text);
        return;
    }
    const char* name = VariableName(state, ref.selector, ref.id);
    // The own property: the variable's slot when set, else the named one.
    ScriptValue* own = object->Slot(ref.id - VARIABLE_ID_SLOT_BASE);
    if (own == nullptr || own->Kind() == KIND_UNSET) {
        VariableNode* node = object->properties.FindByName(name);
        // own may still point to an unset slot or become null; the code below treats both as a new
        // property but stores them differently.
        own = node != nullptr ? &node->value : nullptr;
    }
    ScriptValue found = ScriptValue::Unset();
    if (own != nullptr && own->Kind() != KIND_UNSET) {
        // A plain copy of the bytes, used only to look for an accessor; own keeps the reference.
        found = *own;
    } else if (model.get != nullptr) {
        model.get(object, &found, name);  // an inherited accessor's setter applies too
    }
    if (found.Kind() == KIND_OBJECT && found.obj != nullptr && found.obj->type == OBJECT_TYPE_ACCESSOR) {
        if (model.callSetter != nullptr) model.callSetter(object, value, &found);
        // With an accessor the setter replaces the store, and nothing is written even when no
        // callSetter hook is installed.
        return;
    }
    if (model.canPut != nullptr && !model.canPut(object, name)) return;
    if (own == nullptr || own->Kind() == KIND_UNSET) {
        if (!object->IsExtensible()) return;
        // The variable already has storage on the object that was merely unset, so the value goes
        // there and no second property of the same name is made.
        if (own != nullptr) {
            ScriptValue_Free(own);
            ScriptValue_CopyNew(own, value);
            own->flags = PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE;
        } else {
            object->SetValue(name, value, PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE);
        }
        return;
    }
    if ((own->flags & PROP_WRITABLE) == 0) return;
    // The attributes live in the value's own flags, which the copy below replaces, so they are
    // saved first and put back after it.
    const uint32_t attributes = own->flags;
    ScriptValue_Free(own);
    ScriptValue_CopyNew(own, value);
    own->flags = attributes;
}

// pop's delete with selector -9 or -10: the object's [[Delete]] of the name or key.
void DeleteObjectMember(VMExecState* state, const VarRef& ref, const ScriptValue* objectValue, const ScriptValue* key) {
    // Tested ahead of MemberObject, which would throw its longer \"cannot be resolved\" message
    // for the same unset value.
    if (objectValue->Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("Cannot find variable to delete");
        return;
    }
    ScriptValue converted = ScriptValue::Undefined();
    ZQObjectBase* object = MemberObject(state, ref.selector, ref.id, ref.arrayIndex, objectValue, &converted, false);
    const VMObjectModelHooks& model = VM_ObjectModelHooks();
    if (object != nullptr && model.deleteProperty != nullptr) {
        ScriptValue text = ScriptValue::Undefined();
        bool named = true;
        if (ref.selector == kSelectorElement) {
            // When the key cannot become text, an exception may be pending, and the delete is
            // skipped.
            named = KeyText(key, &text, "could not convert array-style access key to a string");
        } else {
            ScriptValue_SetString(&text, VariableName(state, ref.selector, ref.id));
        }
        if (named) {
            ScriptValue answer = ScriptValue::Undefined();
            model.deleteProperty(object, &answer, TextOf(&text), false);
            ScriptValue_Free(&answer);
        }
        ScriptValue_Free(&text);
    }
    ScriptValue_Free(&converted);
}

}  // namespace

// ---------------------------------------------------------------------------
// push

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state) {
    const uint32_t type = VM_WordType1(word);
    const bool hasOperand = (word & VM_WORD_OPERAND) != 0;
    // Every type but VT_VALUE is a constant: it comes from the operand, a string table or the word
    // itself, and needs no reference decoding.
    if (type != VT_VALUE) {
        switch (type) {
            case VT_DOUBLE:
                return PushDouble(sp, Load<double>(operand));
            case VT_FLOAT:
                return PushFloat(sp, Load<float>(operand));
            case VT_INT32:
                return PushInt32(sp, Load<int32_t>(operand));
            case VT_INT64:
                return PushInt64(sp, Load<int64_t>(operand));
            case VT_BOOL:
                // A bool travels on the stack as an int32, and the branches and TakeStoreValue
                // read it back as one, with nonzero meaning true.
                return PushInt32(sp, Load<int32_t>(operand));
            case VT_STRING: {
                const VMGameTables& tables = VM_GameTables();
                const int32_t index = Load<int32_t>(operand);
                // A missing table, or an index outside 0 to stringCount - 1, pushes a string slot
                // with a null string, so the stack depth is the same as for a valid index.
                const char* text = tables.stringText != nullptr && index >= 0 && index < tables.stringCount
                                       ? tables.stringText(index)
                                       : nullptr;
                return PushString(sp, text != nullptr ? SharedString::New(text) : nullptr);
            }
            case VT_DEBUG_STRING: {
                const VMDebuggerHooks& debugger = Debugger();
                const int32_t index = Load<int32_t>(operand);
                const char* text =
                    debugger.debugStringText != nullptr && index >= 0 && index < debugger.debugStringCount
                        ? debugger.debugStringText(index)
                        : nullptr;
                return PushString(sp, text != nullptr ? SharedString::New(text) : nullptr);
            }
            case VT_IMMEDIATE:
                return PushInt32(sp, VM_WordImmediate(word));
            default:
                // An unknown type pushes nothing and raises no error.
                return sp;
        }
    }

    VarRef ref;
    if (!DecodeRef(word, operand, hasOperand, sp, state, &ref)) return Underflow(state, sp);
    const int32_t selector = ref.selector;
    const int32_t id = ref.id;
    const int32_t arrayIndex = ref.arrayIndex;

    if (selector == kSelectorProperty || selector == kSelectorElement) {
        // The object value (and for an element the key) lie next on the stack.
        const int32_t taken = selector == kSelectorElement ? 2 : 1;
        if (!CanPop(state, sp, taken * kSlotBytes)) return Underflow(state, sp);
        // The slots' bytes move into locals, which now own what they held. This has to happen
        // before the result is pushed, since the push writes over the same slots.
        ScriptValue objectValue = *ValueAt(sp);
        ScriptValue key = taken == 2 ? *ValueAt(sp + kSlotBytes) : ScriptValue::Undefined();
        sp += taken * kSlotBytes;
        const ScriptValue result = ReadObjectMember(state, selector, id, arrayIndex, &objectValue, &key);
        // Released only after the read, because the object or key may be needed until the result
        // exists.
        ScriptValue_Free(&objectValue);
        ScriptValue_Free(&key);
        return PushValue(sp, result);
    }

    // The result slot is pushed first and the readers fill it in place. Each later error exit
    // therefore leaves exactly one item, and a slot that is still unset shows that the variable
    // has no value. The slot pointer is good only while the stack block stays where it is, since
    // GrowStack frees the old block.
    sp = PushValue(sp, ScriptValue::Unset());
    ScriptValue* slot = ValueAt(sp);
    // These flags are global and tested after the switch, so what an earlier access left in them
    // must not be taken for this one's failure.
    Array_AccessError.indexOutOfRange = 0;
    Array_AccessError.instanceNotFound = 0;

    bool ok = false;
    bool outside = false;  // a slot id beyond the slots of the object read
    bool directNotFound = false;
    switch (selector) {
        case SELECTOR_SELF:
            ok = ReadInstance(state->self, id, arrayIndex, slot, &outside);
            break;
        case SELECTOR_OTHER:
            ok = ReadInstance(state->other, id, arrayIndex, slot, &outside);
            break;
        case SELECTOR_NOONE:
            // Nothing is read; the flag and the unset slot choose the message below.
            Array_AccessError.instanceNotFound = 1;
            break;
        case SELECTOR_GLOBAL:
            ok = ReadGlobal(id, arrayIndex, slot, &outside);
            break;
        case SELECTOR_BUILTIN:
            // The id decides where a builtin lives: flagged ones on the global object, the others
            // on self.
            ok = Variable_IsFlaggedSlot(id) != 0 ? ReadGlobal(id, arrayIndex, slot, &outside)
                                                 : ReadInstance(state->self, id, arrayIndex, slot, &outside);
            break;
        case SELECTOR_LOCAL:
            ok = ReadLocal(state, id, arrayIndex, slot, &outside);
            break;
        case kSelectorLocalOrSelf:
            if (state->locals != nullptr) ok = ReadLocal(state, id, arrayIndex, slot, &outside);
            // An unset local counts as missing, so self is tried next. The outside flag is reset
            // because an id beyond the locals is no error if self has the variable.
            if (!ok || slot->Kind() == KIND_UNSET) {
                outside = false;
                ok = ReadInstance(state->self, id, arrayIndex, slot, &outside);
            }
            break;
        case kSelectorScope: {
            ZQObjectBase* scopes[kMaxScopes];
            const int32_t count = CollectScopes(state, scopes, kMaxScopes);
            ok = Variable_GetInScope(scopes, count, id, arrayIndex, slot);
            break;
        }
        case kSelectorEnclosing:
            // Finding no scope with the variable leaves ok true and the slot unset, so it is
            // treated as an unset variable and not as a failed read.
            ok = true;
            for (ZQObjectBase* scope = state->locals; scope != nullptr; scope = scope->outerScope) {
                if (ScriptValue* held = HeldInScope(scope, id)) {
                    ok = ScriptValue_ArrayGet(slot, held, arrayIndex);
                    break;
                }
            }
            break;
        case kSelectorOuterFunction: {
            // The id packs two numbers: bits 8 to 15 count the outer links and the low byte is the
            // slot. 0x0203 means two links out, slot 3.
            ZQObjectBase* frame = EnclosingFunctionFrame(state, (id >> 8) & 0xFF);
            const ScriptValue* entry = frame != nullptr ? frame->Slot(id & 0xFF) : nullptr;
            if (entry != nullptr) {
                ScriptValue_CopyNew(slot, entry);
                ok = true;
            }
            break;
        }
        case kSelectorNothing:
            // Leaves the unset value on the stack and skips the checks below, so this selector
            // raises no error by itself.
            return sp;
        default:
            // -3, object indexes, instance ids and selectors below -14.
            ok = Variable_GetOnSelector(selector, id, arrayIndex, slot);
            // An index out of range is kept apart, since its message further down carries the
            // array's bounds.
            directNotFound = !ok && Array_AccessError.indexOutOfRange == 0 && Array_AccessError.instanceNotFound != 0;
            break;
    }

    // The order of these checks picks the message. Outside and not-found come before the unset
    // test, because in those cases the slot is normally still unset and the general \"not set\"
    // text would hide the real cause.
    if (outside) {
        VM::Error(state, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", PrintedSelector(state, selector),
                  VariableName(state, selector, id), id, arrayIndex);
        return sp;
    }
    if (directNotFound) {
        const char* name = Instance_World != nullptr ? Instance_World->ObjectName(selector) : nullptr;
        VM::Error(state, "Unable to find any instance for object index '%d' name '%s'", selector,
                  name != nullptr ? name : "<undefined>");
        return sp;
    }
    // With the object model enabled an unset value may stay on the stack; popz and pop throw a
    // ReferenceError when they meet it.
    if (slot->Kind() == KIND_UNSET && !Variable.ObjectModelEnabled) {
        const char* objectName =
            selector == SELECTOR_SELF ? InstanceObjectName(state->self) : Variable_SelectorObjectName(selector);
        VM::Error(state, "Variable %s.%s(%d, %d) not set before reading it.", objectName,
                  VariableName(state, selector, id), id, arrayIndex);
        return sp;
    }
    if (!ok) {
        if (Array_AccessError.indexOutOfRange != 0) {
            VM::Error(state, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                      Array_AccessError.row, Array_AccessError.column, Array_AccessError.rowCount,
                      Array_AccessError.rowLength, selector, VariableName(state, selector, id), id, arrayIndex);
        } else if (Array_AccessError.instanceNotFound != 0) {
            const char* name = Instance_World != nullptr ? Instance_World->ObjectName(selector) : nullptr;
            VM::Error(state, "Unable to find any instance for object index '%d' name '%s'", selector,
                      name != nullptr ? name : "<undefined>");
        } else {
            VM::Error(state, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", PrintedSelector(state, selector),
                      VariableName(state, selector, id), id, arrayIndex);
        }
    }
    return sp;
}

// Shorter path for a plain local: no selector, array index or scope search, just the low 28 bits
// of the operand as a slot id.
uint8_t* DoPushLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecState* state) {
    const int32_t id = static_cast<int32_t>(Load<uint32_t>(operand) & 0x0FFFFFFFu);
    const ScriptValue* source = state->locals != nullptr ? state->locals->Slot(id - VARIABLE_ID_SLOT_BASE) : nullptr;
    if (source == nullptr || source->Kind() == KIND_UNSET) {
        // The placeholder goes on before the error, so a run whose error returns still has the one
        // item this instruction promises.
        sp = PushValue(sp, ScriptValue::Undefined());
        VM::Error(state, "local variable %s(%d, %d) not set before reading it.",
                  Variable_GetName(VM::CodeName(state), SELECTOR_LOCAL, id), id, ARRAY_INDEX_NONE);
        return sp;
    }
    sp -= kSlotBytes;
    // CopyNew gives the stack its own reference, so the local may change or be freed while the
    // item is in use.
    ScriptValue_CopyNew(ValueAt(sp), source);
    return sp;
}

// Same path as DoPushLocal, but over the global object's slots; a missing global object is
// reported like an unset variable.
uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecState* state) {
    const int32_t id = static_cast<int32_t>(Load<uint32_t>(operand) & 0x0FFFFFFFu);
    ZQObjectBase* global = Variable.GlobalObject;
    const ScriptValue* source = global != nullptr ? global->Slot(id - VARIABLE_ID_SLOT_BASE) : nullptr;
    if (source == nullptr || source->Kind() == KIND_UNSET) {
        sp = PushValue(sp, ScriptValue::Undefined());
        VM::Error(state, "global variable %s(%d, %d) not set before reading it.",
                  Variable_GetName(VM::CodeName(state), SELECTOR_GLOBAL, id), id, ARRAY_INDEX_NONE);
        return sp;
    }
    sp -= kSlotBytes;
    ScriptValue_CopyNew(ValueAt(sp), source);
    return sp;
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecState* state) {
    const int32_t index = static_cast<int32_t>(Load<uint32_t>(operand) & 0x0FFFFFFFu);
    // The zero serves both as the place the getter writes to and as the result for a builtin
    // without a getter. The masked index cannot be negative, so only the upper bound needs a test.
    sp = PushValue(sp, ScriptValue::Real(0.0));
    if (index >= BuiltinVariable.Count) {
        VM::Error(state, "DoPushBuiltin :: variable index is out of range %d max is %d", index, BuiltinVariable.Count);
        return sp;
    }
    if (BuiltinVariable.Table[index].getter != nullptr) {
        // The getter gets no instance, so only builtins that do not depend on one suit this
        // instruction.
        BuiltinVariable.Table[index].getter(nullptr, ARRAY_INDEX_NONE, ValueAt(sp));
    }
    return sp;
}

uint8_t* DoPushI(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState*) {
    return PushInt32(sp, VM_WordImmediate(word));
}

// ---------------------------------------------------------------------------
// pop

namespace {

// Writes through the selector. False for a refused write; `invalidObject` is set
// for selectors that name nothing to write to.
bool WriteVariable(VMExecState* state, const VarRef& ref, const ScriptValue* value, bool* invalidObject,
                   bool* outside) {
    const int32_t id = ref.id;
    const int32_t arrayIndex = ref.arrayIndex;
    // A null instance makes the write fail, which DoPop reports as a refused write. The slot bound
    // is checked before the setter is called.
    auto writeInstance = [&](CInstance* instance) {
        if (instance == nullptr) return false;
        if (SlotOutside(Variable_ObjectOf(instance), id)) {
            *outside = true;
            return false;
        }
        return Variable_SetValue(instance, id, arrayIndex, value);
    };
    auto writeGlobal = [&]() {
        ZQObjectBase* global = Variable.GlobalObject;
        if (global != nullptr && SlotOutside(global, id)) {
            *outside = true;
            return false;
        }
        return Variable_SetGlobal(id, arrayIndex, value);
    };
    auto writeLocal = [&]() {
        ZQObjectBase* locals = state->locals;
        // Without a locals object the value is dropped, yet the answer is true, so DoPop raises no
        // error.
        if (locals == nullptr) return true;
        if (locals->slots == nullptr) {
            locals->properties->SetValue(id, arrayIndex, value);
            return true;
        }
        ScriptValue* slot = locals->Slot(id - VARIABLE_ID_SLOT_BASE);
        if (slot == nullptr) {
            *outside = true;
            return false;
        }
        ScriptValue_ArraySet(slot, value, arrayIndex);
        return true;
    };

    switch (ref.selector) {
        case SELECTOR_SELF:
            return writeInstance(state->self);
        case SELECTOR_OTHER:
            return writeInstance(state->other);
        case SELECTOR_GLOBAL:
            return writeGlobal();
        case SELECTOR_BUILTIN:
            return Variable_IsFlaggedSlot(id) != 0 ? writeGlobal() : writeInstance(state->self);
        case SELECTOR_LOCAL:
            return writeLocal();
        case kSelectorLocalOrSelf:
            // Unlike the read, a write does not fall back from the locals to self: self is used
            // only when there is no locals object.
            return state->locals != nullptr ? writeLocal() : writeInstance(state->self);
        case kSelectorScope: {
            ZQObjectBase* scopes[kMaxScopes];
            const int32_t count = CollectScopes(state, scopes, kMaxScopes);
            return Variable_SetInScope(scopes, count, id, arrayIndex, value);
        }
        case kSelectorEnclosing:
            // The write goes to the innermost scope that already holds a set value. It does not
            // create the variable, so finding none answers false.
            for (ZQObjectBase* scope = state->locals; scope != nullptr; scope = scope->outerScope) {
                if (ScriptValue* held = HeldInScope(scope, id)) {
                    ScriptValue_ArraySet(held, value, arrayIndex);
                    return true;
                }
            }
            return false;
        case kSelectorOuterFunction: {
            ZQObjectBase* frame = EnclosingFunctionFrame(state, (id >> 8) & 0xFF);
            ScriptValue* entry = frame != nullptr ? frame->Slot(id & 0xFF) : nullptr;
            if (entry == nullptr) {
                // The error is raised here with its own text; true keeps DoPop from adding the
                // general \"set failed\" message.
                VM::Error(state, "Unable to find any instance for argument scope '%d / %d'", id & 0xFF,
                          (id >> 8) & 0xFF);
                return true;
            }
            // The old value is released first, then the entry takes its own reference to the new
            // one; DoPop still frees its value afterwards.
            ScriptValue_Free(entry);
            ScriptValue_CopyNew(entry, value);
            return true;
        }
        default:
            // Selectors from 0 up name objects or instances. A negative one with no case above has
            // no target, which gets a message of its own.
            if (ref.selector >= 0) return Variable_SetOnSelector(ref.selector, id, arrayIndex, value);
            *invalidObject = true;
            return false;
    }
}

// The value to store, made from the stack item of `type`; false for types that
// cannot be stored.
bool TakeStoreValue(uint32_t type, uint8_t* at, ScriptValue* out) {
    // The item is consumed: a number's slot, or a string slot that holds no string,
    // gives up whatever record it holds (only mistyped bytecode puts one there).
    if ((type != VT_VALUE && type != VT_STRING && type <= VT_BOOL) ||
        (type == VT_STRING && SlotKind(at) != KIND_STRING)) {
        DropItem(at);
    }
    switch (type) {
        case VT_DOUBLE:
            *out = ScriptValue::Real(ReadDouble(at));
            return true;
        case VT_INT32:
            *out = ScriptValue::Real(ReadInt32(at));
            return true;
        case VT_INT64:
            *out = ScriptValue::Real(static_cast<double>(ReadInt64(at)));
            return true;
        case VT_BOOL:
            *out = ScriptValue::Bool(ReadInt32(at) != 0);
            return true;
        case VT_VALUE:
            // The item's bytes and its reference move to out; the slot counts as empty once the
            // caller steps sp over it.
            std::memcpy(static_cast<void*>(out), at, sizeof *out);
            if (out->Kind() == KIND_ITERATOR && (out->flags == kWithSavedMark || out->flags == kWithVisitsMark)) {
                // A with-block record never leaves the stack.
                if (out->flags == kWithVisitsMark) WithVisits_Release(static_cast<uint64_t>(out->v64));
                *out = ScriptValue::Undefined();
            }
            return true;
        case VT_STRING:
            *out = ScriptValue::Undefined();
            // The string pointer is taken over without a new reference, so freeing out later
            // releases the one the stack held.
            out->str = ReadString(at);
            out->kind = KIND_STRING;
            return true;
        default:
            return false;
    }
}

// pop with first type 15: moves the top item beneath the items above it. Counts
// are in units of the moved item's size in the compiler's 32-bit layout (4 bytes
// for every type but double, int64 (8) and value (16)), so n words equal to the
// item's size exchange the top two items.
uint8_t* Rotate(uint32_t word, uint8_t* sp, VMExecState* state) {
    const uint32_t type = VM_WordType2(word);
    static constexpr uint8_t kCompilerBytes[16] = {8, 4, 4, 8, 4, 16, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int32_t unit = kCompilerBytes[type];
    // A type without a size in the table makes the instruction do nothing, and it also avoids a
    // division by zero below.
    if (unit == 0) return sp;
    const int32_t n = static_cast<int8_t>(word & 0xFF);
    const int32_t m = static_cast<int8_t>((word >> 8) & 0xFF);
    // The low byte counts the words to move over and the next byte the words to drop. For a
    // double, 8 bytes in that layout, n = 4 gives 4 * 4 / 8 = 2 items.
    const int32_t moveItems = n * 4 / unit;
    const int32_t dropItems = m * 4 / unit;
    if (moveItems < 0 || dropItems < 0) {
        VM::Error(state, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    // The moved item needs its own slot beside those it passes. The dropped items are counted in
    // the new order, so their number is checked separately.
    if (!CanPop(state, sp, (1 + moveItems) * kSlotBytes) || !CanPop(state, sp, dropItems * kSlotBytes)) {
        return Underflow(state, sp);
    }
    unsigned char top[kSlotBytes];
    // With A on top of B and C and moveItems 2, the result is B, C, A; dropItems 2 then removes B
    // and C and leaves A. The bytes are only moved, so no reference changes hands.
    std::memcpy(top, sp, kSlotBytes);
    std::memmove(sp, sp + kSlotBytes, static_cast<size_t>(moveItems) * kSlotBytes);
    std::memcpy(sp + moveItems * kSlotBytes, top, kSlotBytes);
    // The dropped items leave the stack: what they hold is released, as popz does.
    for (int32_t i = 0; i < dropItems; ++i) ScriptValue_Free(ValueAt(sp + i * kSlotBytes));
    return sp + dropItems * kSlotBytes;
}

}  // namespace

uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state) {
    const uint32_t first = VM_WordType1(word);
    const uint32_t second = VM_WordType2(word);
    const bool hasOperand = (word & VM_WORD_OPERAND) != 0;
    if (first == VT_IMMEDIATE) return Rotate(word, sp, state);
    // The first type tells where the value lies relative to the reference, and only these two
    // layouts exist.
    if (first != VT_INT32 && first != VT_VALUE) {
        VM::Error(state, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }

    // Delete and declare name a variable but bring no value, so the value must not be looked for
    // on the stack.
    const bool special = first == VT_VALUE && (second == VT_DELETE || second == VT_DECLARE);
    // These three start undefined so that dropTaken can run at any point, whatever has been taken
    // by then.
    ScriptValue value = ScriptValue::Undefined();
    ScriptValue objectValue = ScriptValue::Undefined();
    ScriptValue key = ScriptValue::Undefined();
    VarRef ref;
    bool member = false;
    // The reference operands: array index and selector, then, for the object-model
    // selectors, the object value and (-10) the key value.
    auto takeReference = [&]() {
        if (!DecodeRef(word, operand, hasOperand, sp, state, &ref)) return false;
        member = ref.selector == kSelectorProperty || ref.selector == kSelectorElement;
        if (!member) return true;
        const int32_t taken = ref.selector == kSelectorElement ? 2 : 1;
        if (!CanPop(state, sp, taken * kSlotBytes)) return false;
        // As in DoPush, the object lies above the key, and both locals take over what the slots
        // held.
        objectValue = *ValueAt(sp);
        if (taken == 2) key = *ValueAt(sp + kSlotBytes);
        sp += taken * kSlotBytes;
        return true;
    };
    auto takeValue = [&]() {
        if (!TakeStoreValue(second, sp, &value)) {
            VM::Error(state, "Pop :: Execution Engine");
            return false;
        }
        // Moves past the item only after the value was accepted; a refused type leaves sp on it.
        sp += kSlotBytes;
        return true;
    };
    auto dropTaken = [&]() {
        ScriptValue_Free(&objectValue);
        ScriptValue_Free(&key);
        ScriptValue_Free(&value);
    };
    if (first == VT_INT32) {
        // The value on top, the reference operands beneath it.
        if (!CanPop(state, sp, kSlotBytes)) return Underflow(state, sp);
        // Nothing but the value has been touched so far, so this exit needs no dropTaken, unlike
        // those after takeReference.
        if (!takeValue()) return sp;
        if (!takeReference()) {
            dropTaken();
            return Underflow(state, sp);
        }
    } else {
        // The reference operands on top, the value beneath them.
        if (!takeReference()) {
            dropTaken();
            return Underflow(state, sp);
        }
        if (!special) {
            if (!CanPop(state, sp, kSlotBytes)) {
                dropTaken();
                return Underflow(state, sp);
            }
            if (!takeValue()) {
                dropTaken();
                return sp;
            }
        }
    }
    // Done on the value before it is stored, since the attributes travel in its flags.
    if (ref.clearConfigurable) value.flags &= ~PROP_CONFIGURABLE;

    if (member) {
        if (second == VT_DELETE) {
            DeleteObjectMember(state, ref, &objectValue, &key);
        } else if (second != VT_DECLARE) {
            WriteObjectMember(state, ref, &objectValue, &key, &value);
        }
        dropTaken();
        return sp;
    }

    if (second == VT_DECLARE) {
        // The variable at the slot base itself, index 0, is left alone by a declaration.
        if (ref.id != VARIABLE_ID_SLOT_BASE && state->locals != nullptr) {
            const ScriptValue undefined = ScriptValue::Undefined();
            if (state->locals->slots == nullptr) {
                state->locals->properties->SetValue(ref.id, ARRAY_INDEX_NONE, &undefined);
            } else if (ScriptValue* slot = state->locals->Slot(ref.id - VARIABLE_ID_SLOT_BASE)) {
                ScriptValue_Free(slot);
            }
        }
        return sp;
    }
    if (second == VT_DELETE) {
        bool deleted = false;
        if (ref.selector == SELECTOR_LOCAL && state->locals != nullptr) {
            const ScriptValue* slot = state->locals->Slot(ref.id - VARIABLE_ID_SLOT_BASE);
            deleted = slot != nullptr && slot->Kind() == KIND_UNDEFINED;
        } else if (ref.selector == kSelectorEnclosing) {
            for (ZQObjectBase* scope = state->locals; scope != nullptr; scope = scope->outerScope) {
                const int32_t index = ref.id - VARIABLE_ID_SLOT_BASE;
                // An unset slot is passed over, so the search can still find the variable in the
                // properties or in an outer scope.
                if (scope->slots != nullptr && index >= 0 && index < scope->slotCount &&
                    scope->slots[index].Kind() != KIND_UNSET) {
                    ScriptValue* slot = &scope->slots[index];
                    // Only a configurable slot is released. A fixed one still ends the search, so
                    // an outer variable of the same name is not deleted in its place.
                    if ((slot->flags & PROP_CONFIGURABLE) != 0) {
                        ScriptValue_Free(slot);
                        deleted = true;
                    }
                    break;
                }
                if (VariableNode* node = scope->properties->FindById(ref.id)) {
                    deleted = node->value.Kind() == KIND_UNDEFINED;
                    break;
                }
            }
        } else if (ref.selector == kSelectorScope) {
            // As for reads and writes through this selector, at most the 64 innermost scopes are
            // searched.
            ZQObjectBase* scopes[kMaxScopes];
            const int32_t count = CollectScopes(state, scopes, kMaxScopes);
            deleted = Variable_DeleteInScope(scopes, count, ref.id, ref.arrayIndex);
        }
        // The answer replaces the popped operands as a bool, so script can test whether the delete
        // took effect.
        return PushValue(sp, ScriptValue::Bool(deleted));
    }

    // An unset value can reach here from a push that found nothing while the object model is
    // enabled. It is turned into a script exception, so a handler in the script can catch it.
    if (Variable.ObjectModelEnabled && value.Kind() == KIND_UNSET) {
        char message[512];
        Format_Bounded(message, sizeof message, "Attempting to set variable %s to an invalid value",
                       VariableName(state, ref.selector, ref.id));
        JS_ThrowReferenceError(message);
        return sp;
    }

    // The write helpers report a bad index through this global flag, so it must start at 0; it is
    // tested before ok because its message is more exact.
    Array_AccessError.indexOutOfRange = 0;
    bool invalidObject = false;
    bool outside = false;
    const bool ok = WriteVariable(state, ref, &value, &invalidObject, &outside);
    if (invalidObject) {
        VM::Error(state, "Pop :: Execution Error - Variable references invalid object (%d).%s", ref.selector,
                  VariableName(state, ref.selector, ref.id));
    } else if (Array_AccessError.indexOutOfRange != 0) {
        VM::Error(state, "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                  Array_AccessError.row, Array_AccessError.column, Array_AccessError.rowCount,
                  Array_AccessError.rowLength, ref.selector, VariableName(state, ref.selector, ref.id), ref.id,
                  ref.arrayIndex);
    } else if (!ok && !state->aborted) {
        // Reached only when the run is not yet aborted, so a write that has already raised its own
        // error is not reported twice.
        VM::Error(state, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                  VariableName(state, ref.selector, ref.id));
    }
    // The value was taken from the stack and belongs to this function, so it is released whether
    // or not the write worked.
    ScriptValue_Free(&value);
    return sp;
}

// ---------------------------------------------------------------------------
// dup, popz

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    const uint32_t type = VM_WordTypeByte(word);
    // A nonzero second byte selects swap mode, where the low byte holds two 4-bit counts instead
    // of a number of copies.
    if (((word >> 8) & 0xFF) != 0) {
        if (type > VT_STRING) return sp;
        if (type != VT_VALUE) {
            Error_Fatal("Argument type %d currently unhandled by DoDup swap mode", static_cast<int>(type));
            state->aborted = true;
            state->pc = state->codeLength;
            return sp;
        }
        // A low byte of 0x12 means one item on top and two beneath: A, B, C from the top become B,
        // C, A.
        const int32_t top = static_cast<int32_t>((word >> 4) & 0xF);
        const int32_t beneath = static_cast<int32_t>(word & 0xF);
        if (!CanPop(state, sp, (top + beneath) * kSlotBytes)) return Underflow(state, sp);
        // [A (top items)][B (beneath)] becomes [B][A]: rotate the block.
        unsigned char scratch[15 * kSlotBytes];
        // A 4-bit count is at most 15, which is the size of scratch. The lower block slides up
        // with memmove because source and target may overlap.
        std::memcpy(scratch, sp, static_cast<size_t>(top) * kSlotBytes);
        std::memmove(sp, sp + top * kSlotBytes, static_cast<size_t>(beneath) * kSlotBytes);
        std::memcpy(sp + beneath * kSlotBytes, scratch, static_cast<size_t>(top) * kSlotBytes);
        return sp;
    }
    if (type > VT_STRING) return sp;
    // The byte stores one less than the count: 0 copies the top item, 1 the top two, 255 gives 256
    // items.
    const int32_t count = static_cast<int32_t>(word & 0xFF) + 1;
    const int32_t bytes = count * kSlotBytes;
    if (!CanPop(state, sp, bytes)) return Underflow(state, sp);
    // Up to 256 slots are needed at once, and one doubling may not be enough, hence the loop. Both
    // sp and state->stack change with each growth, so the distance is measured anew.
    while (sp - state->stack < bytes + kStackReserve) {
        sp = VM::GrowStack(sp, state);
        if (state->aborted) return sp;
    }
    // Taken after the growth, since the earlier address may lie in a block that has been freed.
    uint8_t* const source = sp;
    sp -= bytes;
    for (int32_t i = 0; i < count; ++i) {
        ScriptValue* target = ValueAt(sp + i * kSlotBytes);
        const ScriptValue* from = ValueAt(source + i * kSlotBytes);
        std::memcpy(static_cast<void*>(target), from, sizeof *target);
        // The raw bytes are enough for numbers. A slot that holds a record needs a reference of
        // its own, or the two copies would release the same one.
        if (ScriptValue_HoldsRecord(from->kind)) ScriptValue_CopyNew(target, from);
    }
    return sp;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state) {
    // The top byte 0xFF marks the break family, told apart by its low 16 bits; values other than 0
    // and 0xFFFF pass without effect.
    if (word >= 0xFF000000u) {
        const uint32_t low = word & 0xFFFFu;
        if (low == 0) return DoBreak(word, sp, operand, state, true);
        if (low == 0xFFFFu) {
            // Array-index check: the index stays on the stack.
            if (!CanPop(state, sp, kSlotBytes)) return Underflow(state, sp);
            const int32_t index = ReadInt32(sp);
            // Valid indexes run from 0 to ARRAY_ROW_STRIDE - 1. The check only reads the index,
            // which the access that follows pops itself.
            if (index < 0) {
                VM::Error(state, "Array index must be +'ve");
            } else if (index >= ARRAY_ROW_STRIDE) {
                VM::Error(state, "Array index must be < %d", ARRAY_ROW_STRIDE);
            }
        }
        return sp;
    }
    const uint32_t type = VM_WordType1(word);
    if (type > VT_STRING) return sp;
    if (!CanPop(state, sp, kSlotBytes)) return Underflow(state, sp);
    if (type == VT_VALUE) {
        ScriptValue* value = ValueAt(sp);
        // Discarding an unset value counts as using it, so an expression statement that names a
        // missing variable throws here.
        if (value->Kind() == KIND_UNSET) JS_ThrowReferenceError("DoPopNull : Could not find variable");
        ScriptValue_Free(value);
    } else {
        ScriptValue_Free(ValueAt(sp));  // a string's reference, or whatever a mistyped slot holds
    }
    return sp + kSlotBytes;
}

// ---------------------------------------------------------------------------
// Branches

namespace {

// Every 4096th branch pumps messages; a debugged run in the plain loop serves the
// debugger there too (the debugging loop serves it by its instruction count). Once
// a quit came (vm_quit.h), a jump back pumps and ends the run: the loop it closes
// starts no other pass. A forward jump goes on, so code without loops runs to its
// end.
inline void CountBranch(uint32_t word, VMExecState* state) {
    // The counter's low 12 bits are zero once in 4096 branches, so the common case costs one
    // increment and one test. After a quit every branch goes on to the checks below.
    if ((++VMRun.BranchCount & 0xFFFu) != 0 && !VM_QuitCame()) return;
    const bool due = (VMRun.BranchCount & 0xFFFu) == 0;
    // Offset 0 jumps to the branch itself, an endless loop, so it counts as a jump back.
    const bool back = VM_WordBranchOffset(word) <= 0;
    if (!due && !back) return;
    if (Services().processMessages != nullptr) Services().processMessages();
    // The quit is asked for again after the pump, because the pump may be what received it. A run
    // already aborted is not counted a second time.
    if (back && !state->aborted && VM_QuitCame()) {
        state->aborted = true;
        state->pc = state->codeLength;
        ++VMRun.RunsEndedByQuit;
    }
    // Tested after the quit, so a run that has just ended does not stop for the debugger.
    if (state->debugFast && !state->aborted && DebuggerConnected()) ServeDebuggerWhenDue();
}

// A run that ended inside the message pump stays ended.
inline void Jump(uint32_t word, VMExecState* state) {
    // The offset counts 4-byte words from the branch instruction itself, not from the one after
    // it: an offset of -3 at pc 40 leads to 28. Moving the pc of an aborted run would bring it
    // back into its code, away from codeLength.
    if (!state->aborted) state->pc = state->instructionPc + VM_WordBranchOffset(word) * 4;
}

}  // namespace

// CountBranch must come first, as it may end the run and Jump looks at the aborted flag.
uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    CountBranch(word, state);
    Jump(word, state);
    return sp;
}

uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    CountBranch(word, state);
    // Checked after the pump and before the condition is read, so an empty stack ends the run
    // without a jump.
    if (!CanPop(state, sp, kSlotBytes)) return Underflow(state, sp);
    if (ReadInt32(sp) != 0) Jump(word, state);
    // The condition is consumed whether or not the branch is taken, so both ways go on with the
    // same stack depth.
    DropItem(sp);
    return sp + kSlotBytes;
}

// The mirror of DoBranchTrue: the jump is taken on 0, and any other int32, negative ones included,
// falls through to the next instruction.
uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    CountBranch(word, state);
    if (!CanPop(state, sp, kSlotBytes)) return Underflow(state, sp);
    if (ReadInt32(sp) == 0) Jump(word, state);
    DropItem(sp);
    return sp + kSlotBytes;
}

}  // namespace VM
