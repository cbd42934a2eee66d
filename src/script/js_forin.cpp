/*
 * Enumerates property names for for-in loops through an iterator that a script holds as a
 * KIND_ITERATOR value. Step moves through value slots, elements and the property list by state and
 * yields raw candidates; Next filters them by attribute, internal name and shadowing. When the own
 * names run out, Next creates a nested iterator for the prototype, so a chain becomes a chain of
 * iterators, each owned by the one before. The builtins have to be called in order: start, next
 * until undefined, then delete, which frees the whole chain.
 */
#include "script/js_forin.h"

#include <cstdio>
#include <cstring>

#include "core/code/runtime_error.h"
#include "core/registry/variable_registry.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/js_convert.h"
#include "script/js_object.h"

namespace {

// Value slot n has its name registered under id 100000 + n, so slot 2 is looked up as 100002.
constexpr int32_t kInstanceIdBase = 100000;
constexpr const char* kStackFault =
    "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point";

// The tests run left to right, so an empty or one-character name stops at its terminator and is
// not read past it.
bool IsInternalName(const char* name) { return name[0] == '[' && name[1] == '[' && name[2] != '\0'; }

// The text of a property list key: a name as it is, an id as its instance
// variable's name, any other key (an index an element write keyed by value) as
// its string conversion.
void KeyName(const ScriptValue& key, ScriptValue* out) {
    if (key.Kind() == KIND_STRING) {
        ScriptValue_CopyNew(out, &key);
        out->flags = 0;
    } else if (key.Kind() == KIND_INT32) {
        ScriptValue_NewString(out, Variable_GetScopedName(nullptr, SELECTOR_SELF, key.v32));
    } else if (JS_ToString(out, &key) != 0) {
        // A failed conversion still leaves a string, so the caller can read the name in every
        // case.
        ScriptValue_SetString(out, "");
    }
}

// Compares the stored bits and attributes, not script equality, so a NaN matches the same NaN.
bool SameStored(const ScriptValue& a, const ScriptValue& b) {
    return a.Kind() == b.Kind() && a.v64 == b.v64 && a.flags == b.flags;
}

}  // namespace

// An object without value slots starts directly at its property list. The index starts at 2
// because slot 1 holds the element store, which state 1 walks later.
ForInIterator::ForInIterator(ZQObjectBase* object, uint32_t mask)
    : object_(object), state_(object->slotCount <= 0 ? 2 : 0), index_(2), mask_(mask) {
    VariableListCursor_Attach(&cursor_, object->properties.IfMade());
}

// For A with prototype B whose prototype is A again, the walk over B starts at A, finds the
// candidate at once and answers true. The candidate is compared before the end test, so an object
// that is its own prototype is found too.
bool ForInIterator::ClosesALoop(const ZQObjectBase* prototype) const {
    // The chain from the loop's object to this one has no loop (each step was
    // checked so), so this walk ends.
    const ZQObjectBase* start = startingObject != nullptr ? startingObject : object_;
    for (const ZQObjectBase* o = start;; o = JS_GetPrototype(o)) {
        if (o == prototype) return true;
        if (o == object_ || o == nullptr) return false;
    }
}

ForInIterator::~ForInIterator() {
    // The cursor is registered with the property list and has to leave it before its memory goes
    // away.
    VariableListCursor_Detach(&cursor_);
    // Deleting the nested iterator runs this destructor again, which releases the rest of the
    // chain.
    delete prototypeIterator_;
}

bool ForInIterator::Step(ScriptValue* name, ScriptValue* value) {
    *value = ScriptValue::Unset();
    switch (state_) {
        case 0:
            if (index_ < object_->slotCount) {
                ScriptValue_NewString(name, Variable_GetName(nullptr, SELECTOR_SELF, kInstanceIdBase + index_));
                *value = object_->slots[index_];
                ++index_;
                return true;
            }
            // The element state reads slots[1], so it is entered only when at least two slots
            // exist.
            if (object_->slotCount < 2) {
                state_ = 2;
            } else {
                index_ = 0;
                state_ = 1;
            }
            return Step(name, value);
        case 1: {
            const ScriptValue& held = object_->slots[1];
            ZQObjectBase* store = held.Kind() == KIND_OBJECT ? held.obj : nullptr;
            if (store != nullptr && index_ < store->slotCount) {
                char text[64];
                std::snprintf(text, sizeof text, "%d", index_);
                ScriptValue_NewString(name, text);
                *value = store->slots[index_];
                ++index_;
                // Moving on with the last element spares the next call the empty candidate below.
                if (index_ >= store->slotCount) state_ = 2;
                return true;
            }
            // Without elements to list, an empty name with an unset value is handed out. Next
            // drops it for the unset value and calls Step again, now in the property list state.
            ScriptValue_NewString(name, "");
            state_ = 2;
            return true;
        }
        case 2: {
            VariableNode* node = VariableListCursor_Take(&cursor_);
            if (node == nullptr) {
                state_ = 3;
                return false;
            }
            KeyName(node->key, name);
            *value = node->value;
            // With no node left under the cursor the walk is finished now, so Next goes straight
            // on to the prototype.
            if (cursor_.it.node == nullptr) state_ = 3;
            return true;
        }
        default:
            return false;
    }
}

bool ForInIterator::Next(ScriptValue* out, ScriptValue* valueOut) {
    ScriptValue_Free(out);
    // Each candidate's name is a new string: it is either handed over to the caller through out or
    // released at the end of the pass.
    while (state_ != 3) {
        ScriptValue name = ScriptValue::Undefined();
        ScriptValue value;
        if (!Step(&name, &value)) {
            ScriptValue_Free(&name);
            break;
        }
        const char* text = ScriptValue_GetString(&name);
        if (text == nullptr) text = "";
        // An unset value marks an empty slot or the placeholder from Step. A mask of 0 accepts
        // every attribute.
        bool listed = value.Kind() != KIND_UNSET && (mask_ == 0 || (value.flags & mask_) != 0) &&
                      (listInternalNames || !IsInternalName(text));
        if (listed && startingObject != nullptr) {
            // A prototype's name is listed only when the loop's object does not shadow it.
            ScriptValue fromStart = ScriptValue::Unset();
            ScriptValue fromHere = ScriptValue::Unset();
            // Both lookups begin with unset values, and the name counts as visible from the loop's
            // object when they find the same stored value.
            JS_Object_Get(startingObject, &fromStart, text);
            JS_Object_Get(object_, &fromHere, text);
            listed = SameStored(fromStart, fromHere);
        }
        if (listed) {
            *out = name;
            if (valueOut != nullptr) *valueOut = value;
            return true;
        }
        ScriptValue_Free(&name);
    }
    if (!walkPrototypes) return false;
    if (prototypeIterator_ == nullptr) {
        ZQObjectBase* prototype = JS_GetPrototype(object_);
        // A prototype already on the walked chain ends the enumeration, otherwise a cyclic chain
        // would nest iterators without end.
        if (prototype == nullptr || ClosesALoop(prototype)) return false;
        prototypeIterator_ = new ForInIterator(prototype, mask_);
        prototypeIterator_->walkPrototypes = true;
        // The loop's first object is handed down unchanged, so a deep prototype is tested for
        // shadowing against the whole chain below it and not just its neighbour.
        prototypeIterator_->startingObject = startingObject != nullptr ? startingObject : object_;
    }
    if (prototypeIterator_->Next(out, valueOut)) return true;
    delete prototypeIterator_;
    prototypeIterator_ = nullptr;
    walkPrototypes = false;  // the chain is done: later calls answer false at once
    return false;
}

// ---------------------------------------------------------------------------
// The loop's builtins

void JS_ForInIterator(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_Free(&result);
    const ScriptValue subject = argc > 0 ? args[0] : ScriptValue::Undefined();
    if (subject.Kind() == KIND_UNDEFINED || subject.Kind() == KIND_UNSET || subject.Kind() == KIND_NULL) return;
    ScriptValue object = ScriptValue::Undefined();
    const int answer = F_JS_ToObject(&object, &subject);
    if (answer != 0 || object.Kind() != KIND_OBJECT || object.obj == nullptr) {
        ScriptValue_Free(&object);
        // Answer 2 means the conversion has left an exception pending, so a TypeError is raised
        // only for the other failures.
        if (answer != 2) JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
        return;
    }
    // The loop lists enumerable properties only, along the whole prototype chain.
    auto* iterator = new ForInIterator(object.obj, PROP_ENUMERABLE);
    iterator->walkPrototypes = true;
    ScriptValue_Free(&object);
    result.ptr = iterator;
    result.flags = 0;
    result.kind = KIND_ITERATOR;
}

void JS_ForInIteratorGetNext(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 1 || args[0].Kind() != KIND_ITERATOR || args[0].ptr == nullptr) {
        Error_Fatal("%s", kStackFault);
        return;
    }
    auto* iterator = static_cast<ForInIterator*>(args[0].ptr);
    if (!iterator->Next(&result)) result = ScriptValue::Undefined();
}

void JS_ForInIteratorDelete(ScriptValue&, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // A loop over undefined or null has no iterator, so undefined is accepted here without an
    // error.
    if (argc < 1 || args[0].Kind() == KIND_UNDEFINED) return;
    if (args[0].Kind() != KIND_ITERATOR) {
        Error_Fatal("%s", kStackFault);
        return;
    }
    delete static_cast<ForInIterator*>(args[0].ptr);
    // Clearing the argument makes a second delete of the same stack value do nothing.
    args[0] = ScriptValue::Undefined();
}
