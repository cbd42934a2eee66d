// Array and Arguments objects' element store: a ZQObjectBase held in value slot 1
// whose slot count is the element count (slots past it, up to the capacity, are
// unset). Numeric property names (non-empty, decimal digits only) reach the store
// through the Array hooks; "length" is an accessor over the store's count. Also
// the Array methods that work on the store directly and the sort machinery.
//
// A store holds at most JS_ARRAY_MAX_ELEMENTS elements: a write or a length past
// that throws the RangeError "Invalid array length" and changes nothing.
//
// Main thread only.
#pragma once

#include <cstdint>

struct ScriptValue;
struct ZQObjectBase;
class CInstance;

constexpr int64_t JS_ARRAY_MAX_ELEMENTS = int64_t{1} << 26;

// A new Array (builtin signature) with `count` missing elements; self, other and
// args are ignored.
void JS_NewArrayObject(ScriptValue& result, CInstance* self, CInstance* other, int32_t count, ScriptValue* args);
// An accessor holder over two native routines (builtin signature) as the getter
// and setter functions.
ZQObjectBase* JS_MakeCppAccessor(void* getter, void* setter);
// The element store of an Array or Arguments object, or null.
ZQObjectBase* JS_ArrayStore(ZQObjectBase* object);

// Stores a copy of `value` (attributes 7) at `index`, growing the store; the
// elements between the old count and the index become undefined. False for a
// negative index, or (with the RangeError thrown) past the limit.
bool JS_ArrayPutIndex(ZQObjectBase* store, int64_t index, const ScriptValue* value);
// Element read by value: 1 found (`out` a copy with a reference), 0 not found.
// An Array with a real index answers an element, or undefined for an index that
// is not integral or not below the count; other objects and keys search the
// property list by key value.
int JS_ArrayGetElement(const ScriptValue* object, const ScriptValue* index, ScriptValue* out);
// Element write by value: 1 stored in an Array's store, 0 otherwise (a non-Array
// gets a property node keyed by the index value; a non-object is left alone).
int JS_ArrayPutElement(const ScriptValue* object, const ScriptValue* index, const ScriptValue* value);

// The hooks of Array and Arguments objects and their writes by name.
void JS_ArrayGetOwnProperty(ZQObjectBase* object, ScriptValue* out, const char* name);
int JS_ArrayDefineOwnProperty(ZQObjectBase* object, const char* name, const ScriptValue* value, bool throwing);
void JS_ArrayPutByName(ZQObjectBase* object, const ScriptValue* value, const char* name);
void JS_ArgumentsGetOwnProperty(ZQObjectBase* object, ScriptValue* out, const char* name);
void JS_ArgumentsPutByName(ZQObjectBase* object, const ScriptValue* value, const char* name);

// "length" of an Array (builtin signature): the getter answers the count, the
// setter cuts or extends the store to argument 0 (as uint32).
void JS_ArrayLengthGet(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_ArrayLengthSet(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// Array.isArray and the store methods of Array.prototype (builtin signature).
void JS_Array_isArray(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_Array_Prototype_indexOf(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                ScriptValue* args);
void JS_Array_Prototype_lastIndexOf(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                    ScriptValue* args);
void JS_Array_Prototype_unshift(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                ScriptValue* args);
void JS_Array_Prototype_toString(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                 ScriptValue* args);

// Sorting. A comparator answers -1, 0 or 1, or an abort code: -5 a conversion or
// call failed (the caller raises its TypeError), -4 an exception is pending.
constexpr int JS_SORT_FAILED = -5;
constexpr int JS_SORT_EXCEPTION = -4;
using JSSortComparator = int (*)(void* context, const ScriptValue* a, const ScriptValue* b);
// Quicksort of elements[first..last] (pivot from the middle, the left range
// before the right), elements moved as whole values; 0, or the first abort code.
// Its pending ranges live on the heap, so no input deepens the call stack. The
// elements must not move while it runs: a comparator that runs script code may
// change the array, so such a sort works on a copy of the elements.
int JS_QuickSort(ScriptValue* elements, int32_t first, int32_t last, void* context, JSSortComparator comparator);
// Undefined last, then the texts bytewise.
int JS_SortCompareDefault(void* context, const ScriptValue* a, const ScriptValue* b);
// `context` is the comparator function value; its result's sign decides.
int JS_SortCompareUser(void* context, const ScriptValue* a, const ScriptValue* b);
