/*
 * Implements script arrays as an ordinary object plus a separate store object. The object's own
 * slot 1 points to the store, and elements are the store's slots from 0 up to slotCount, while
 * slotCapacity counts the slots allocated. Reads and writes arrive either by index value or by
 * property name through the hooks, which parse index names and send other names to the default
 * property code. Index writes end in JS_ArrayPutIndex, which grows the store, and writes of length
 * end in Resize. The sort routine works on a bare slot array and leaves ordering and error
 * reporting to a comparator callback.
 */
#include "script/js_array.h"

#include <cstring>
#include <utility>
#include <vector>

#include "core/memory_manager.h"
#include "core/registry/builtin_table.h"
#include "core/registry/variable_access.h"
#include "core/value/builtin_args.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/js_call.h"
#include "script/js_compare.h"
#include "script/js_convert.h"
#include "script/js_error.h"
#include "script/js_object.h"

namespace {

// Elements written by index are enumerable, configurable and writable, as an
// array literal's are: for-in and the enumerable-only walks list them.
constexpr uint32_t kElementAttributes = PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE;
constexpr const char* kInvalidLength = "Invalid array length";

// Function pointers travel as void* because the property setters and the accessor maker take
// untyped pointers. The type is lost here, so the reader must cast back to the exact signature.
template <typename F>
void* RoutinePointer(F routine) {
    return reinterpret_cast<void*>(routine);
}

// An element between the old count and a write past it, or added by a longer
// length: undefined, left out of for-in, but writable, so the generic methods'
// [[Put]] can fill it.
ScriptValue FilledElement() {
    ScriptValue v = ScriptValue::Undefined();
    v.flags = PROP_CONFIGURABLE | PROP_WRITABLE;
    return v;
}

// Accepts null, so callers can pass the result of SelfObject without a check of their own.
bool IsArray(const ZQObjectBase* object) { return object != nullptr && JS_HasClass(object, "Array"); }

ZQObjectBase* SelfObject(CInstance* self) { return Variable_ObjectOf(self); }

// Makes the store's capacity at least `capacity` slots (new slots unset).
void Reserve(ZQObjectBase* store, int64_t capacity) {
    // Grows only. New slots are set to Unset because later code inspects their kind and releases
    // them before overwriting, which raw memory would break. slotCount stays as it was; raising it
    // is the caller's job.
    if (capacity <= store->slotCapacity) return;
    store->slots =
        static_cast<ScriptValue*>(MEM_REALLOC(store->slots, static_cast<size_t>(capacity) * sizeof(ScriptValue)));
    for (int64_t i = store->slotCapacity; i < capacity; ++i) store->slots[i] = ScriptValue::Unset();
    store->slotCapacity = static_cast<int32_t>(capacity);
}

// Sets the store's count to n: elements from n on are released and unset, slots
// added become undefined; the capacity becomes exactly n.
void Resize(ZQObjectBase* store, int64_t n) {
    // Elements cut off are released before the block shrinks, since their slots are gone
    // afterwards. With 5 elements and n = 2, slots 2 to 4 are freed and the block is cut to two
    // slots.
    for (int64_t i = n; i < store->slotCount; ++i) {
        ScriptValue_Free(&store->slots[i]);
        store->slots[i] = ScriptValue::Unset();
    }
    for (int64_t i = n; i < store->slotCapacity; ++i) store->slots[i] = ScriptValue::Unset();
    // An empty store holds a null slots pointer and capacity 0, so the next write has to go
    // through Reserve before touching a slot.
    if (n == 0) {
        MEM_FREE(store->slots);
        store->slots = nullptr;
    } else {
        store->slots =
            static_cast<ScriptValue*>(MEM_REALLOC(store->slots, static_cast<size_t>(n) * sizeof(ScriptValue)));
    }
    // New memory is made Unset first, then positions from the old count on that are still Unset
    // become undefined elements. Growing from 2 to 5 fills slots 2, 3 and 4. This has to run
    // before slotCapacity and slotCount are updated, as both loops start from the old values.
    for (int64_t i = store->slotCapacity; i < n; ++i) store->slots[i] = ScriptValue::Unset();
    for (int64_t i = store->slotCount; i < n; ++i) {
        if (store->slots[i].Kind() == KIND_UNSET) store->slots[i] = FilledElement();
    }
    store->slotCapacity = static_cast<int32_t>(n);
    store->slotCount = static_cast<int32_t>(n);
}

// Wraps the pointer as it is, without making a copy of the object.
ScriptValue ObjectValue(ZQObjectBase* object) {
    ScriptValue v = ScriptValue::Undefined();
    v.obj = object;
    v.kind = KIND_OBJECT;
    return v;
}

// The truncated integer value of a real index, and whether it is integral.
bool IntegralIndex(double x, int64_t* index) {
    // The negated test also rejects NaN. The upper bound sits just below 2^63, so the cast to
    // int64_t stays defined. 3.0 gives 3, while 2.5 truncates to 2, differs from x and is refused.
    // On false, *index is left untouched.
    if (!(x >= 0.0) || x >= 9.2e18) return false;
    const auto i = static_cast<int64_t>(x);
    if (static_cast<double>(i) != x) return false;
    *index = i;
    return true;
}

}  // namespace

// Looks only at slot 1 and not at the class, so it also serves arguments objects and returns null
// for an object whose slot 1 holds no object. Callers that need a real array test IsArray as well.
ZQObjectBase* JS_ArrayStore(ZQObjectBase* object) {
    if (object == nullptr) return nullptr;
    ScriptValue* slot = object->Slot(1);
    return slot != nullptr && slot->Kind() == KIND_OBJECT ? slot->obj : nullptr;
}

// ---------------------------------------------------------------------------
// The maker

ZQObjectBase* JS_MakeCppAccessor(void* getter, void* setter) {
    // Both pointers must be routines with the builtin signature, because they are cast back to
    // BuiltinFunction here.
    return JS_NewAccessorHolder(JS_MakeCppFunction(reinterpret_cast<BuiltinFunction>(getter), 0, false),
                                JS_MakeCppFunction(reinterpret_cast<BuiltinFunction>(setter), 0, false));
}

void JS_NewArrayObject(ScriptValue& result, CInstance*, CInstance*, int32_t count, ScriptValue*) {
    ZQObjectBase* array = JS_MakeObject();
    if (JS.ArrayPrototype != nullptr) array->SetObject("[[Prototype]]", JS.ArrayPrototype, 0);
    array->SetString("[[Class]]", "Array", 0);
    array->SetBool("[[Extensible]]", true, 0);
    // The two hooks are stored as raw pointers under internal names, with no attributes, so they
    // are not enumerable. They route index names to the store instead of the property list.
    array->SetPointer("[[GetOwnProperty]]", RoutinePointer(&JS_ArrayGetOwnProperty), 0);
    array->SetPointer("[[DefineOwnProperty]]", RoutinePointer(&JS_ArrayDefineOwnProperty), 0);
    // length is an accessor, not a stored number, so it follows the store's slotCount without
    // being updated on writes. Leaving out PROP_ENUMERABLE keeps it out of for-in.
    array->SetObject("length",
                     JS_MakeCppAccessor(RoutinePointer(&JS_ArrayLengthGet), RoutinePointer(&JS_ArrayLengthSet)),
                     PROP_CONFIGURABLE | PROP_WRITABLE);
    if (array->slotCapacity < 2) {
        array->slots = static_cast<ScriptValue*>(MEM_REALLOC(array->slots, 2 * sizeof(ScriptValue)));
        array->slotCapacity = 2;
    }
    // Slots 0 and 1 must hold a valid value before slotCount covers them and before the
    // ScriptValue_Free calls below read them.
    for (int32_t i = array->slotCount; i < 2; ++i) array->slots[i] = ScriptValue::Unset();
    array->slotCount = 2;
    ZQObjectBase* constructorHolder = ZQObjectBase::Alloc(OBJECT_DEFAULT_SLOTS, KIND_UNDEFINED);
    constructorHolder->SetObject("constructor", array, PROP_CONFIGURABLE | PROP_WRITABLE);
    if (JS.ObjectPrototype != nullptr)
        constructorHolder->SetObject("[[Prototype]]", JS.ObjectPrototype, 0);
    else
        constructorHolder->SetNull("[[Prototype]]", 0);
    ScriptValue_Free(&array->slots[0]);
    // Slot 0 holds an object whose "constructor" property refers back to this array, so the two
    // form a reference cycle.
    array->slots[0] = ObjectValue(constructorHolder);
    // A negative count is treated as 0. The requested slots start as Unset, unlike those added by
    // a longer length, which become undefined.
    const int32_t n = count > 0 ? count : 0;
    ZQObjectBase* store = ZQObjectBase::Alloc(n, KIND_UNSET);
    for (int32_t i = 0; i < n; ++i) store->slots[i] = ScriptValue::Unset();
    ScriptValue_Free(&array->slots[1]);
    array->slots[1] = ObjectValue(store);
    ScriptValue_Free(&result);
    result = ObjectValue(array);
}

// ---------------------------------------------------------------------------
// The store

bool JS_ArrayPutIndex(ZQObjectBase* store, int64_t index, const ScriptValue* value) {
    // A negative index returns false without an error, while one at or past the limit also throws
    // a RangeError. The highest usable index is therefore JS_ARRAY_MAX_ELEMENTS - 1.
    if (index < 0) return false;
    if (index >= JS_ARRAY_MAX_ELEMENTS) {
        JS_ThrowRangeError(kInvalidLength);
        return false;
    }
    if (index >= store->slotCapacity) {
        // Grows by half so that repeated appends don't reallocate on every write. With capacity
        // 10, writing index 10 gives 15 and writing index 100 gives 101. The index + 1 minimum
        // also covers capacities 0 and 1, where half of the capacity rounds down to nothing.
        int64_t capacity = static_cast<int64_t>(store->slotCapacity) * 3 / 2;
        if (capacity < index + 1) capacity = index + 1;
        if (capacity > JS_ARRAY_MAX_ELEMENTS) capacity = JS_ARRAY_MAX_ELEMENTS;
        Reserve(store, capacity);
    }
    if (index >= store->slotCount) {
        // A write past the end turns the skipped slots into undefined elements: with count 2,
        // writing index 5 fills 2, 3 and 4 and makes the count 6.
        for (int64_t i = store->slotCount; i < index; ++i) {
            if (store->slots[i].Kind() == KIND_UNSET) store->slots[i] = FilledElement();
        }
        store->slotCount = static_cast<int32_t>(index + 1);
    }
    ScriptValue& element = store->slots[index];
    ScriptValue copy;
    // The copy is made before the old element is released, because value may be that same element.
    // Ownership then passes to the slot, so the local copy is not freed.
    ScriptValue_CopyNew(&copy, value);
    ScriptValue_Free(&element);
    element = copy;
    element.flags = kElementAttributes;
    return true;
}

// Returns 1 when the read was answered here and 0 when it was not, in which case out is left
// alone. Only an index of kind KIND_REAL reaches the store; other kinds are looked up in the
// property list.
int JS_ArrayGetElement(const ScriptValue* object, const ScriptValue* index, ScriptValue* out) {
    if (object->Kind() != KIND_OBJECT || object->obj == nullptr) return 0;
    ZQObjectBase* o = object->obj;
    if (index->Kind() == KIND_REAL && IsArray(o)) {
        ZQObjectBase* store = JS_ArrayStore(o);
        int64_t i = 0;
        ScriptValue_Free(out);
        // A fractional, negative or too large index on an array still counts as answered: out has
        // been released, gets no element, and the result is 1.
        if (store != nullptr && IntegralIndex(index->real, &i) && i < store->slotCount) {
            ScriptValue_CopyNew(out, &store->slots[i]);
        }
        return 1;
    }
    // IfMade may give null, so a read of an object without a property list ends as not found.
    CVariableList* list = o->properties.IfMade();
    VariableNode* node = list != nullptr ? list->FindByValue(index) : nullptr;
    if (node == nullptr) return 0;
    ScriptValue_Free(out);
    ScriptValue_CopyNew(out, &node->value);
    return 1;
}

// Returns 1 when an array index was dealt with, including when it ended in a RangeError, and 0
// when the object is unusable or the value went into the property list. Callers can't take 1 as
// proof that the element was stored.
int JS_ArrayPutElement(const ScriptValue* object, const ScriptValue* index, const ScriptValue* value) {
    if (object->Kind() != KIND_OBJECT || object->obj == nullptr) return 0;
    ZQObjectBase* o = object->obj;
    int64_t i = 0;
    // Integral indexes go to JS_ArrayPutIndex, which throws if they pass the limit. One such as
    // 1e19 is refused by IntegralIndex because of its size and gets the same error in the next
    // branch. -1 and 1.5 match neither and become ordinary properties keyed by the number.
    if (index->Kind() == KIND_REAL && IsArray(o) && IntegralIndex(index->real, &i)) {
        ZQObjectBase* store = JS_ArrayStore(o);
        if (store != nullptr) {
            JS_ArrayPutIndex(store, i, value);
            return 1;
        }
    } else if (index->Kind() == KIND_REAL && IsArray(o) && index->real >= 9.2e18 && index->real < 1e300) {
        // An integral index past every store.
        JS_ThrowRangeError(kInvalidLength);
        return 1;
    }
    VariableNode* node = CVariableList::AllocNodeByValue(index);
    ScriptValue_CopyNew(&node->value, value);
    // The attributes travel in the flags of the value, so they are set explicitly after the copy.
    node->value.flags = value->flags;
    o->properties->InsertNode(node);
    return 0;
}

// ---------------------------------------------------------------------------
// Hooks

void JS_ArrayGetOwnProperty(ZQObjectBase* object, ScriptValue* out, const char* name) {
    // Names such as "length" take the default path; only index names read the store.
    if (!JS_IsIndexName(name)) {
        JS_GetOwnPropertyDefault(object, out, name);
        return;
    }
    // A raw copy, as every own-property answer is.
    *out = ScriptValue::Unset();
    if (!IsArray(object)) return;
    ZQObjectBase* store = JS_ArrayStore(object);
    const int64_t i = JS_IndexNameValue(name);
    // The element is handed out without taking a reference, and the previous content of *out is
    // overwritten without being released. An index at or past the count leaves it Unset.
    if (store != nullptr && i < store->slotCount) *out = store->slots[i];
}

int JS_ArrayDefineOwnProperty(ZQObjectBase* object, const char* name, const ScriptValue* value, bool throwing) {
    if (!JS_IsIndexName(name)) return JS_DefineOwnPropertyDefault(object, name, value, throwing);
    const ScriptValue target = ObjectValue(object);
    const int64_t i = JS_IndexNameValue(name);
    // The parsed index is wrapped as a real because JS_ArrayPutElement sends only that kind to the
    // store.
    const ScriptValue index = ScriptValue::Real(static_cast<double>(i));
    JS_ArrayPutElement(&target, &index, value);
    return 1;
}

void JS_ArrayPutByName(ZQObjectBase* object, const ScriptValue* value, const char* name) {
    if (!JS_IsIndexName(name)) {
        JS_Object_DefineOwnProperty(object, name, value, false);
        return;
    }
    const ScriptValue target = ObjectValue(object);
    const int64_t i = JS_IndexNameValue(name);
    const ScriptValue index = ScriptValue::Real(static_cast<double>(i));
    // A write of an element keeps the attributes it had (a sealed element stays
    // non-configurable), which the value carries.
    if (JS_ArrayPutElement(&target, &index, value) == 1) {
        // JS_ArrayPutIndex has just set the default element attributes, so the value's own flags
        // are put back here. The bounds check is needed because a write that threw a RangeError
        // also returns 1, with no element at that index.
        ZQObjectBase* store = JS_ArrayStore(object);
        if (store != nullptr && i < store->slotCount) store->slots[i].flags = value->flags;
    }
}

// Arguments objects keep their elements in the same slot 1 store but have a fixed number of them.
// An index at or past the count is looked up as an ordinary property.
void JS_ArgumentsGetOwnProperty(ZQObjectBase* object, ScriptValue* out, const char* name) {
    ZQObjectBase* store = JS_ArrayStore(object);
    if (JS_IsIndexName(name) && store != nullptr && JS_IndexNameValue(name) < store->slotCount) {
        *out = store->slots[JS_IndexNameValue(name)];
        return;
    }
    JS_GetOwnPropertyDefault(object, out, name);
}

void JS_ArgumentsPutByName(ZQObjectBase* object, const ScriptValue* value, const char* name) {
    ZQObjectBase* store = JS_ArrayStore(object);
    // Writing past the count doesn't grow the store, unlike for arrays: with two arguments, index
    // "1" replaces the element and index "2" defines an ordinary property.
    if (JS_IsIndexName(name) && store != nullptr && JS_IndexNameValue(name) < store->slotCount) {
        ScriptValue& element = store->slots[JS_IndexNameValue(name)];
        ScriptValue copy;
        ScriptValue_CopyNew(&copy, value);
        ScriptValue_Free(&element);
        element = copy;
        element.flags = value->flags;
        return;
    }
    JS_Object_DefineOwnProperty(object, name, value, false);
}

// ---------------------------------------------------------------------------
// length

void JS_ArrayLengthGet(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ZQObjectBase* object = SelfObject(self);
    // A this object that is not an array reads as length 0.
    ZQObjectBase* store = IsArray(object) ? JS_ArrayStore(object) : nullptr;
    ScriptValue_SetReal(&result, store != nullptr ? store->slotCount : 0);
}

void JS_ArrayLengthSet(ScriptValue&, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* object = SelfObject(self);
    ZQObjectBase* store = IsArray(object) ? JS_ArrayStore(object) : nullptr;
    if (store == nullptr) return;
    const ScriptValue missing = ScriptValue::Undefined();
    // A missing argument is converted as undefined. The limit itself is a permitted length, since
    // the last index is then one below it.
    const uint32_t n = ZQGU32(argc > 0 ? args : &missing, 0);
    if (n > JS_ARRAY_MAX_ELEMENTS) {
        JS_ThrowRangeError(kInvalidLength);
        return;
    }
    // The length it already has (push and the generic methods write it after every
    // change) keeps the store and its spare capacity as they are.
    if (n == static_cast<uint32_t>(store->slotCount)) return;
    // Shortening releases the elements cut off, lengthening adds undefined ones, and both leave
    // the capacity at exactly n.
    Resize(store, n);
}

// ---------------------------------------------------------------------------
// Methods

void JS_Array_isArray(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    const bool array = argc > 0 && args[0].Kind() == KIND_OBJECT && IsArray(args[0].obj);
    ScriptValue_Free(&result);
    result = ScriptValue::Bool(array);
}

void JS_Array_Prototype_indexOf(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    // -1 is stored first as the answer for every early return. A match then only has to overwrite
    // result.real, as the kind is already real.
    ScriptValue_SetReal(&result, -1);
    ZQObjectBase* store = JS_ArrayStore(SelfObject(self));
    if (store == nullptr || store->slotCount == 0) return;
    const ScriptValue search = argc > 0 ? args[0] : ScriptValue::Undefined();
    const double start = argc > 1 ? JS_ToInteger(&args[1]) : 0.0;
    if (!(start >= 0.0)) return;
    // The cap keeps the cast defined for a huge or infinite start. 4e9 is above any int32 count,
    // so such a start skips the loop and the answer stays -1.
    for (int64_t i = static_cast<int64_t>(start < 4e9 ? start : 4e9); i < store->slotCount; ++i) {
        if (JS_StrictEquals(&search, &store->slots[i])) {
            result.real = static_cast<double>(i);
            return;
        }
    }
}

void JS_Array_Prototype_lastIndexOf(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_SetReal(&result, -1);
    ZQObjectBase* store = JS_ArrayStore(SelfObject(self));
    if (store == nullptr || store->slotCount == 0) return;
    const ScriptValue search = argc > 0 ? args[0] : ScriptValue::Undefined();
    // The search starts at the last element by default, and a larger start is pulled back to it:
    // with 5 elements, 9 becomes 4. The index is signed so that the loop can end by stepping below
    // 0.
    double start = argc > 1 ? JS_ToInteger(&args[1]) : store->slotCount - 1;
    if (start > store->slotCount - 1) start = store->slotCount - 1;
    if (!(start >= 0.0)) return;
    for (auto i = static_cast<int64_t>(start); i >= 0; --i) {
        if (JS_StrictEquals(&search, &store->slots[i])) {
            result.real = static_cast<double>(i);
            return;
        }
    }
}

void JS_Array_Prototype_unshift(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* store = JS_ArrayStore(SelfObject(self));
    const int64_t count = store != nullptr ? store->slotCount : 0;
    if (store != nullptr && argc > 0) {
        const int64_t total = count + argc;
        // The limit is checked before anything moves, so a RangeError leaves the elements as they
        // were.
        if (total > JS_ARRAY_MAX_ELEMENTS) {
            JS_ThrowRangeError(kInvalidLength);
            return;
        }
        Reserve(store, total);
        // Elements move as raw bytes and keep their references, so no copy or release is needed.
        // With 3 elements and 2 arguments, slots 0 to 2 move to 2 to 4. Slots 0 and 1 then hold
        // stale duplicates and must be overwritten without ScriptValue_Free, which would release
        // elements that have moved.
        std::memmove(static_cast<void*>(store->slots + argc), store->slots,
                     static_cast<size_t>(count) * sizeof(ScriptValue));
        for (int32_t i = 0; i < argc; ++i) {
            ScriptValue_CopyNew(&store->slots[i], &args[i]);
            store->slots[i].flags = args[i].flags;
        }
        store->slotCount = static_cast<int32_t>(total);
    }
    // The answer is the new length. Without arguments it is the current count, and without a store
    // it is 0.
    ScriptValue_SetReal(&result, static_cast<double>(count + (store != nullptr ? argc : 0)));
}

void JS_Array_Prototype_toString(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                 ScriptValue* args) {
    ZQObjectBase* object = SelfObject(self);
    if (object != nullptr) {
        ScriptValue join = ScriptValue::Unset();
        // join is looked up as a property, so a script's replacement is honoured. A return of 2
        // ends the call with result untouched; if join is missing or not callable, the plain
        // object text is used instead.
        if (JS_Object_GetValue(object, &join, "join") == 2) {
            ScriptValue_Free(&join);
            return;
        }
        if (join.Kind() == KIND_OBJECT && join.obj != nullptr && JS_IsCallable(&join)) {
            ZQObjectBase* function = join.obj;
            ScriptValue_Free(&join);
            JS_Call(object, &result, function, 0, nullptr);
            return;
        }
        ScriptValue_Free(&join);
    }
    JS_Object_Prototype_toString(result, self, other, argc, args);
}

// ---------------------------------------------------------------------------
// Sorting

int JS_QuickSort(ScriptValue* elements, int32_t first, int32_t last, void* context, JSSortComparator comparator) {
    // Pending ranges; the right range is pushed under the left one, so the left is
    // sorted first as a recursive form would.
    std::vector<std::pair<int32_t, int32_t>> ranges;
    // first and last are both inclusive, and an empty or one-element range is skipped by the lo >=
    // hi test. Keeping the ranges in a vector means a badly split input doesn't deepen the native
    // stack.
    ranges.emplace_back(first, last);
    while (!ranges.empty()) {
        const auto [lo, hi] = ranges.back();
        ranges.pop_back();
        if (lo >= hi) continue;
        // The middle element becomes the pivot and waits at lo. For 3, 1, 2 the pivot is 1, giving
        // 1, 3, 2; nothing is smaller, so the range 1 to 2 is pushed. There the pivot is 3, 2
        // moves before it, and the result is 1, 2, 3.
        std::swap(elements[lo], elements[lo + (hi - lo) / 2]);
        int32_t m = lo;
        for (int32_t i = lo + 1; i <= hi; ++i) {
            const int rc = comparator(context, &elements[i], &elements[lo]);
            // Stops at once on a comparator error. Elements have only been swapped, so they are
            // still present, in a partly sorted order.
            if (rc == JS_SORT_FAILED || rc == JS_SORT_EXCEPTION) return rc;
            if (rc < 0) {
                // During the scan, lo + 1 to m hold elements below the pivot and m + 1 to i - 1
                // hold the rest. Swapping lo with m afterwards puts the pivot in its final place.
                // Equal elements may change their relative order.
                ++m;
                std::swap(elements[m], elements[i]);
            }
        }
        std::swap(elements[lo], elements[m]);
        if (m + 1 < hi) ranges.emplace_back(m + 1, hi);
        if (lo < m - 1) ranges.emplace_back(lo, m - 1);
    }
    return 0;
}

int JS_SortCompareDefault(void*, const ScriptValue* a, const ScriptValue* b) {
    const auto undefined = [](const ScriptValue* v) { return v->Kind() == KIND_UNDEFINED || v->Kind() == KIND_UNSET; };
    // Undefined and unset values sort to the end without being converted to text. If both are
    // undefined the answer is 1, which leaves the scanned element on the right of the pivot.
    if (undefined(a)) return 1;
    if (undefined(b)) return -1;
    ScriptValue sa = ScriptValue::Undefined();
    ScriptValue sb = ScriptValue::Undefined();
    int answer = JS_ToString(&sa, a);
    // The second conversion is skipped once the first has failed, so the first error is the one
    // reported.
    if (answer == 0) answer = JS_ToString(&sb, b);
    int rc = 0;
    if (answer == 1) {
        rc = JS_SORT_FAILED;
    } else if (answer == 2) {
        rc = JS_SORT_EXCEPTION;
    } else {
        const char* ta = ScriptValue_GetString(&sa);
        const char* tb = ScriptValue_GetString(&sb);
        // Numbers are ordered by their text, byte by byte, so 10 comes before 9.
        const int c = std::strcmp(ta != nullptr ? ta : "", tb != nullptr ? tb : "");
        rc = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    ScriptValue_Free(&sa);
    ScriptValue_Free(&sb);
    return rc;
}

// context must point to the compare function's value; null or a non-object reports JS_SORT_FAILED.
// The arguments are copies owned here and are released whatever the call returns.
int JS_SortCompareUser(void* context, const ScriptValue* a, const ScriptValue* b) {
    const auto* function = static_cast<const ScriptValue*>(context);
    if (function == nullptr || function->Kind() != KIND_OBJECT || function->obj == nullptr) return JS_SORT_FAILED;
    ScriptValue args[2];
    ScriptValue_CopyNew(&args[0], a);
    ScriptValue_CopyNew(&args[1], b);
    ScriptValue out = ScriptValue::Undefined();
    const int answer = JS_Call(nullptr, &out, function->obj, 2, args);
    ScriptValue_Free(&args[0]);
    ScriptValue_Free(&args[1]);
    int rc = 0;
    if (answer == 1) {
        rc = JS_SORT_FAILED;
    } else if (answer == 2) {
        rc = JS_SORT_EXCEPTION;
    } else {
        const double x = out.Kind() == KIND_INT32   ? out.v32
                         : out.Kind() == KIND_INT64 ? static_cast<double>(out.v64)
                         : out.IsNumber()           ? out.real
                                                    : 0.0;
        // Reduces the script's answer to a sign: 2.5 gives 1, -3 gives -1, and 0.4, NaN or a
        // non-number gives 0, which the sort treats as not smaller.
        rc = x <= -1.0 ? -1 : (x >= 1.0 ? 1 : 0);
    }
    ScriptValue_Free(&out);
    return rc;
}
