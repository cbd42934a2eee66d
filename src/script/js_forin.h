// The property enumerator behind for-in (also JSON.stringify's and the debugger's
// walk): an object's value-slot names from slot 2, its element indices, its
// property list bucket by bucket (each bucket newest first), then each prototype's
// names that the starting object does not shadow. Names longer than two characters
// that begin "[[" are internal and not listed.
//
// Deleting properties while a walk is open is safe: the walk's cursor is a live
// cursor of the property list, moved off a node before it is unlinked.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/value/variable_cursor.h"

struct ScriptValue;
struct ZQObjectBase;
class CInstance;

class ForInIterator {
public:
    // Over the own properties of `object` whose attributes share a bit with `mask`
    // (0 lists every attribute).
    ForInIterator(ZQObjectBase* object, uint32_t mask);
    ~ForInIterator();
    ForInIterator(const ForInIterator&) = delete;
    ForInIterator& operator=(const ForInIterator&) = delete;

    // `out` (released first) becomes the next listed name, a string; false when
    // the walk is over. `value`, when given, receives a raw copy of the name's
    // stored value as the walk found it (no reference added).
    bool Next(ScriptValue* out, ScriptValue* value = nullptr);

    bool walkPrototypes = false;             // go on along "[[Prototype]]" after the own names
    bool listInternalNames = false;          // also list names beginning "[["
    ZQObjectBase* startingObject = nullptr;  // set on a prototype's walk: the loop's object

private:
    // One candidate: its name (a new string) and a raw copy of its value (unset
    // when there is none); false once the own names are done.
    bool Step(ScriptValue* name, ScriptValue* value);

    ZQObjectBase* object_;
    int32_t state_;  // 0 value slots, 1 elements, 2 property list, 3 finished
    int32_t index_;
    uint32_t mask_;
    VariableListCursor cursor_;
    ForInIterator* prototypeIterator_ = nullptr;

    // Whether the prototype is an object of the chain already walked, from the
    // loop's object to this one ("[[Prototype]]" is a property a road may write):
    // the walk then ends there, each object's names listed once.
    bool ClosesALoop(const ZQObjectBase* prototype) const;
};

// The for-in loop's builtins: start (`result` becomes an iterator value over the
// object of argument 0, undefined for undefined and null), next name (argument 0
// the loop's iterator; `result` the name or undefined at the end) and dispose.
void JS_ForInIterator(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_ForInIteratorGetNext(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_ForInIteratorDelete(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
