// The Array constructor and Array.prototype.
//
// Two kinds of methods. The generic ones (toString, toLocaleString, join, pop,
// push, reverse, shift, slice, splice) work on any this object through its
// "length" (read as uint32) and its numbered properties; they write with [[Put]]
// (no throw) and delete strictly. The store methods (concat's Array items, sort,
// indexOf, lastIndexOf, unshift and the iteration methods) read the element store
// of the this object directly: the element count is taken once, and an element is
// visited only while its index is also below the store's current count, so
// elements a callback removes are not visited. A store method called on an
// object without an element store throws the TypeError "NoMessage".
#include "script/builtins/array_prototype.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/registry/variable_access.h"
#include "core/value/builtin_args.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/builtins/js_builtins.h"
#include "script/builtins/native_support.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_error.h"
#include "script/js_object.h"

namespace {

// The attributes of an ordinary assigned element. The constructor and CopyElement set them
// outright, so a copied element does not inherit the attributes its source value carried.
constexpr uint32_t kElementAttributes = PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE;

// Stands in for an argument that was not passed, and is the filler value Sort puts when it must
// enlarge a store. It is shared, so nobody may release or change it.
const ScriptValue kUndefined = ScriptValue::Undefined();

// Wraps the pointer without adding a reference of its own. Starting from undefined gives the other
// fields a defined state before the pointer and kind are set.
ScriptValue ObjectValue(ZQObjectBase* object) {
    ScriptValue v = ScriptValue::Undefined();
    v.obj = object;
    v.kind = KIND_OBJECT;
    return v;
}

// Lets a caller convert an optional argument without checking argc first: a missing one reads as
// undefined, and `args` is not touched for it.
const ScriptValue* Argument(int32_t argc, const ScriptValue* args, int32_t i) {
    return i < argc ? &args[i] : &kUndefined;
}

// The puts, deletes and number conversions used here do not answer with a failure code that is
// looked at, so callers test this flag after them, before the next step that would have visible
// effects.
bool Pending() { return VMRun.ScriptException.pending; }

// The decimal text of an index, as the generic methods name their elements.
class IndexName {
public:
    // Digits are written backwards from the end of the buffer: 305 stores '5', '0', '3' and text_
    // ends up at the '3'. A 64-bit number has at most 20 digits, so 24 bytes hold it and the
    // terminator. The index must not be negative, since it is converted to unsigned.
    explicit IndexName(int64_t index) {
        char* p = buffer_ + sizeof buffer_ - 1;
        *p = '\0';
        auto n = static_cast<uint64_t>(index);
        // The body runs before the test so that index 0 yields "0" and not an empty name.
        do {
            *--p = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        text_ = p;
    }
    // The pointer leads into this object's own buffer, so the text is valid only as long as the
    // IndexName lives. A temporary passed straight to a call lasts until that full expression
    // ends.
    operator const char*() const { return text_; }  // NOLINT(google-explicit-constructor)

private:
    char buffer_[24];
    const char* text_;
};

// [[Get]] with the value owned by the caller: `out` (holding nothing) becomes a
// copy with its references, or the getter's result; unset when there is no such
// property. 0, or 2 with an exception pending.
int GetOwned(ZQObjectBase* object, const char* name, ScriptValue* out) {
    // `raw` is only looked at and never released here; what the caller must release is the copy in
    // `out`. An accessor comes back as its holder, so the getter has to be called separately, and
    // its answer is passed on as the return code.
    ScriptValue raw;
    JS_Object_Get(object, &raw, name);
    if (JS_IsAccessorHolder(&raw)) {
        *out = ScriptValue::Undefined();
        return JS_CallGetter(object, out, &raw);
    }
    ScriptValue_CopyNew(out, &raw);
    return 0;
}

// Tests presence without running a getter, because an accessor holder also counts as a kind other
// than unset. A property that holds undefined is present too; only unset means missing.
bool Has(ZQObjectBase* object, const char* name) {
    ScriptValue raw;
    JS_Object_Get(object, &raw, name);
    return raw.Kind() != KIND_UNSET;
}

void PutReal(ZQObjectBase* object, const char* name, double x) {
    const ScriptValue value = ScriptValue::Real(x);
    JS_Object_Put(object, &value, name, false);
}

// The strict flag turns a refused delete into a pending exception, so callers check Pending()
// before they go on to shrink a length or move the next element.
void Delete(ZQObjectBase* object, const char* name) {
    ScriptValue out = ScriptValue::Undefined();
    JS_Object_Delete(object, &out, name, true);
    ScriptValue_Free(&out);
}

// Moves element `from` of `object` to `to` ([[Get]] and [[Put]]), or deletes `to`
// when `from` is missing. False with an exception pending. Between two present
// elements of an Array's store (data values, the target writable) the move is
// made in the store at once: the same result without the name look-ups.
bool MoveElement(ZQObjectBase* object, int64_t from, int64_t to) {
    // The direct route needs both indices inside the current store. The bounds are read afresh on
    // each call because a getter or setter run by an earlier move may have resized the array.
    ZQObjectBase* store = JS_HasClass(object, "Array") ? JS_ArrayStore(object) : nullptr;
    if (store != nullptr && from < store->slotCount && to < store->slotCount) {
        const ScriptValue& source = store->slots[from];
        const ScriptValue& target = store->slots[to];
        // Missing elements, accessors and read-only targets take the slow route: a hole has to be
        // carried over as a delete, an accessor has to be called, and a read-only target is left
        // to the rules of [[Put]].
        if (source.Kind() != KIND_UNSET && target.Kind() != KIND_UNSET && !JS_IsAccessorHolder(&source) &&
            !JS_IsAccessorHolder(&target) && (target.flags & PROP_WRITABLE) != 0) {
            return JS_ArrayPutIndex(store, to, &source);
        }
    }
    const IndexName fromName(from);
    const IndexName toName(to);
    // A hole moves as a hole. Shifting [a, hole, c] deletes "0" for the missing "1", then puts c
    // at "1", which gives [hole, c] once the old last element is removed.
    if (!Has(object, fromName)) {
        Delete(object, toName);
        return !Pending();
    }
    ScriptValue value;
    if (GetOwned(object, fromName, &value) == 2) return false;
    // The local copy is released after the Put whether or not it raised, so both outcomes leave
    // nothing owned here.
    JS_Object_Put(object, &value, toName, false);
    ScriptValue_Free(&value);
    return !Pending();
}

// The this object of a generic method and its length: false when there is none,
// the length is not readable (its accessor's fatal error) or an exception is
// pending.
bool GenericThis(CInstance* self, ZQObjectBase** object, int64_t* length) {
    *object = Variable_ObjectOf(self);
    // The object is checked before any property is read, so every generic method can use it
    // without a test of its own once this has answered true.
    if (*object == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    ScriptValue value;
    if (GetOwned(*object, "length", &value) == 2) return false;
    *length = ZQGU32(&value, 0);
    // The length is a uint32 kept in 64 bits. Callers can therefore add item counts to it or
    // subtract one from it without wrapping at 32 bits.
    ScriptValue_Free(&value);
    return !Pending();
}

// The element store of a store method's this object (the TypeError when none).
ZQObjectBase* StoreOf(CInstance* self) {
    // Store methods call this before reading any slot. On null the exception is already pending,
    // so the caller just returns.
    ZQObjectBase* store = JS_ArrayStore(Variable_ObjectOf(self));
    if (store == nullptr) JS_ThrowTypeError("NoMessage");
    return store;
}

void SetResultObject(ScriptValue& result, ZQObjectBase* object) {
    ScriptValue_Free(&result);
    result = ObjectValue(object);
}

// A new empty Array; `result` holds it and the pointer is answered.
ZQObjectBase* NewArray(ScriptValue& result) {
    // The array is placed in `result` at once and filled afterwards. If a later step raises, the
    // partly filled array stays there.
    ScriptValue_Free(&result);
    result = ScriptValue::Undefined();
    JS_NewArrayObject(result, nullptr, nullptr, 0, nullptr);
    return result.obj;
}

// A relative position (start or end) clamped into 0..length.
int64_t Clamp(int64_t relative, int64_t length) {
    // With length 5, -2 becomes 3, -9 becomes 0 and 8 becomes 5. The result may equal the length,
    // which makes the callers' copy loops run zero times.
    if (relative < 0) return relative + length > 0 ? relative + length : 0;
    return relative < length ? relative : length;
}

// ---------------------------------------------------------------------------
// The constructor

void ArrayConstructor(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // A lone argument is a number of elements, while two or more are the elements themselves:
    // Array(3) has three slots, Array(3, 4) holds 3 and 4. No arguments take the second path with
    // a count of 0.
    if (argc == 1) {
        const uint32_t n = ZQGU32(args, 0);
        if (Pending()) return;
        // The limit is tested while the count is still unsigned, before it is narrowed to int32_t
        // for the new array.
        if (n > JS_ARRAY_MAX_ELEMENTS) {
            JS_ThrowRangeError("Invalid array length");
            return;
        }
        JS_NewArrayObject(result, nullptr, nullptr, static_cast<int32_t>(n), nullptr);
        return;
    }
    // All slots are requested up front, so the loop can write into the store directly without
    // growing it.
    JS_NewArrayObject(result, nullptr, nullptr, argc, nullptr);
    ZQObjectBase* store = JS_ArrayStore(result.obj);
    for (int32_t i = 0; i < argc; ++i) {
        ScriptValue_CopyNew(&store->slots[i], &args[i]);
        // Set after the copy, so that any attributes that came along with the argument value are
        // replaced.
        store->slots[i].flags = kElementAttributes;
    }
}

// ---------------------------------------------------------------------------
// join and toLocaleString

void JoinText(ScriptValue& result, CInstance* self, int32_t argc, ScriptValue* args, bool locale) {
    // Only join takes a separator; toLocaleString keeps the comma whatever it is passed. The
    // separator is converted before the this object and its length are read, so an error in it
    // comes first.
    std::string separator = ",";
    if (!locale && argc > 0) {
        ScriptValue text = ScriptValue::Undefined();
        const int answer = JS_ToString(&text, &args[0]);
        if (answer == 0) {
            const char* t = ScriptValue_GetString(&text);
            separator = t != nullptr ? t : "";
        }
        ScriptValue_Free(&text);
        // Answer 1 is turned into a TypeError here. Any other non-zero answer just ends the call,
        // without raising a second error over the first.
        if (answer == 1) JS_ThrowTypeError("Array.join : toString on seperator caused exception");
        if (answer != 0) return;
    }
    ZQObjectBase* object = nullptr;
    int64_t length = 0;
    if (!GenericThis(self, &object, &length)) return;
    std::string out;
    bool previousMissing = false;
    for (int64_t k = 0; k < length; ++k) {
        // The separator is left out after a missing element but not after undefined or null. [1,
        // hole, 3] gives "1," at the hole and then "3", so "1,3"; [1, undefined, 3] gives "1,,3".
        if (k > 0 && !previousMissing) out += separator;
        previousMissing = false;
        ScriptValue element;
        if (GetOwned(object, IndexName(k), &element) == 2) return;
        const ScriptValueKind kind = element.Kind();
        if (kind == KIND_UNSET) {
            previousMissing = true;
            continue;
        }
        // Both add no text, but previousMissing stays false, so the separator before the next
        // element is still written.
        if (kind == KIND_UNDEFINED || kind == KIND_NULL) continue;
        if (!locale) {
            ScriptValue text = ScriptValue::Undefined();
            const int answer = JS_ToString(&text, &element);
            ScriptValue_Free(&element);
            if (answer == 0) {
                const char* t = ScriptValue_GetString(&text);
                if (t != nullptr) out += t;
            }
            ScriptValue_Free(&text);
            if (answer == 1) JS_ThrowTypeError("Array.join : toString on element caused exception");
            if (answer != 0) return;
            continue;
        }
        // The element is turned into an object first, so that a plain number or string also has a
        // toLocaleString property to look up and can serve as the this object of the call.
        ScriptValue wrapper = ScriptValue::Undefined();
        const int answer = F_JS_ToObject(&wrapper, &element);
        ScriptValue_Free(&element);
        if (answer != 0 || wrapper.Kind() != KIND_OBJECT || wrapper.obj == nullptr) {
            ScriptValue_Free(&wrapper);
            if (answer != 2) JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
            return;
        }
        ScriptValue method;
        if (GetOwned(wrapper.obj, "toLocaleString", &method) == 2) return;
        // An element whose toLocaleString is not callable adds no text and raises nothing; the
        // walk goes on.
        if (JS_IsCallable(&method)) {
            ScriptValue text = ScriptValue::Undefined();
            const int called = JS_Call(wrapper.obj, &text, method.obj, 0, nullptr);
            if (called == 0) {
                const char* t = ZQGS(&text, 0);
                if (t != nullptr) out += t;
            }
            ScriptValue_Free(&text);
            // Pending is checked as well as the call's answer, since turning the returned value
            // into text can itself raise.
            if (called != 0 || Pending()) {
                ScriptValue_Free(&method);
                return;
            }
        }
        ScriptValue_Free(&method);
    }
    // Written only after the whole walk. Any earlier return leaves `result` as the caller passed
    // it.
    ScriptValue_SetString(&result, out.c_str());
}

void Join(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    JoinText(result, self, argc, args, false);
}

void ToLocaleString(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    JoinText(result, self, argc, args, true);
}

// ---------------------------------------------------------------------------
// The other generic methods

void Pop(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ZQObjectBase* object = nullptr;
    int64_t length = 0;
    if (!GenericThis(self, &object, &length)) return;
    // For an empty array this release is the whole effect: the length property is not written.
    ScriptValue_Free(&result);
    if (length == 0) return;
    const IndexName last(length - 1);
    ScriptValue element;
    if (GetOwned(object, last, &element) == 2) return;
    // The references in `element` pass to `result`, so it must not be released here as well. A
    // missing last element answers undefined.
    result = element.Kind() == KIND_UNSET ? ScriptValue::Undefined() : element;
    // The element goes before the length does. If the strict delete raises, the length keeps its
    // old value.
    Delete(object, last);
    if (Pending()) return;
    PutReal(object, "length", static_cast<double>(length - 1));
}

void Push(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* object = nullptr;
    int64_t n = 0;
    if (!GenericThis(self, &object, &n)) return;
    // New elements go in from the old length upwards: with length 2 and two arguments, "2" and "3"
    // are written and the length becomes 4. If a put raises, the elements already written stay and
    // the length is not updated here.
    for (int32_t i = 0; i < argc; ++i, ++n) {
        JS_Object_Put(object, &args[i], IndexName(n), false);
        if (Pending()) return;
    }
    PutReal(object, "length", static_cast<double>(n));
    if (Pending()) return;
    ScriptValue_SetReal(&result, static_cast<double>(n));
}

void Reverse(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ZQObjectBase* object = nullptr;
    int64_t length = 0;
    if (!GenericThis(self, &object, &length)) return;
    // With an odd length the middle element stays put: length 5 gives 2 pairs, 0 with 4 and 1 with
    // 3.
    const int64_t middle = length / 2;
    for (int64_t lower = 0; lower != middle; ++lower) {
        const IndexName lowerName(lower);
        const IndexName upperName(length - lower - 1);
        ScriptValue lowerValue;
        ScriptValue upperValue;
        if (GetOwned(object, lowerName, &lowerValue) == 2) return;
        if (GetOwned(object, upperName, &upperValue) == 2) {
            ScriptValue_Free(&lowerValue);
            return;
        }
        // Presence is asked after both values were read, because a getter run by those reads can
        // add or remove elements. When only one side is present it moves across and its old place
        // is deleted, so holes are mirrored too; when both are missing nothing happens.
        const bool lowerExists = Has(object, lowerName);
        const bool upperExists = Has(object, upperName);
        if (lowerExists && upperExists) {
            JS_Object_Put(object, &upperValue, lowerName, false);
            if (!Pending()) JS_Object_Put(object, &lowerValue, upperName, false);
        } else if (upperExists) {
            JS_Object_Put(object, &upperValue, lowerName, false);
            if (!Pending()) Delete(object, upperName);
        } else if (lowerExists) {
            Delete(object, lowerName);
            if (!Pending()) JS_Object_Put(object, &lowerValue, upperName, false);
        }
        // Both copies are released before the exception check, so an early return from the loop
        // leaks neither of them.
        ScriptValue_Free(&lowerValue);
        ScriptValue_Free(&upperValue);
        if (Pending()) return;
    }
    SetResultObject(result, object);
}

void Shift(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ZQObjectBase* object = nullptr;
    int64_t length = 0;
    if (!GenericThis(self, &object, &length)) return;
    // The length is written even when it is already 0, so an object that had no length property is
    // given one.
    if (length == 0) {
        PutReal(object, "length", 0);
        return;
    }
    ScriptValue first;
    if (GetOwned(object, "0", &first) == 2) return;
    ScriptValue_Free(&result);
    // Ownership of the first element passes to `result`, so it is not released again below.
    result = first.Kind() == KIND_UNSET ? ScriptValue::Undefined() : first;
    // Moving upwards from 1 reads each element before the next move overwrites it. Afterwards the
    // last index still holds its old content, which the delete below removes.
    for (int64_t k = 1; k < length; ++k) {
        if (!MoveElement(object, k, k - 1)) return;
    }
    Delete(object, IndexName(length - 1));
    if (Pending()) return;
    PutReal(object, "length", static_cast<double>(length - 1));
}

// Element `from` of `object`, when present, defined on `target` at `to` with
// attributes 7. False with an exception pending.
bool CopyElement(ZQObjectBase* object, int64_t from, ZQObjectBase* target, int64_t to) {
    const IndexName name(from);
    // A missing element is skipped without an error, so its place in the target stays a hole.
    if (!Has(object, name)) return true;
    ScriptValue value;
    if (GetOwned(object, name, &value) == 2) return false;
    value.flags = kElementAttributes;
    // Defined and not put, so that exactly the attributes set above apply to the new element.
    JS_Object_DefineOwnProperty(target, IndexName(to), &value, false);
    ScriptValue_Free(&value);
    return !Pending();
}

void Slice(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* object = nullptr;
    int64_t length = 0;
    if (!GenericThis(self, &object, &length)) return;
    ZQObjectBase* array = NewArray(result);
    const int64_t start = Clamp(ZQGI32(Argument(argc, args, 0), 0), length);
    if (Pending()) return;
    const int64_t end = argc < 2 ? length : Clamp(ZQGI32(&args[1], 0), length);
    if (Pending()) return;
    // slice(-2) on length 5 gives start 3 and end 5, so elements 3 and 4 land at 0 and 1. `n`
    // advances over holes as well, which keeps the distances between elements. A start at or
    // beyond the end leaves the array empty.
    for (int64_t k = start, n = 0; k < end; ++k, ++n) {
        if (!CopyElement(object, k, array, n)) return;
    }
}

void Splice(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* object = nullptr;
    int64_t length = 0;
    if (!GenericThis(self, &object, &length)) return;
    ZQObjectBase* array = NewArray(result);
    const int64_t start = Clamp(ZQGI32(Argument(argc, args, 0), 0), length);
    if (Pending()) return;
    int64_t deleteCount = ZQGI32(Argument(argc, args, 1), 0);
    if (Pending()) return;
    // The count is held to 0..length - start, so no index past the length is copied or removed:
    // length 5, start 3 and a request for 9 removes 2.
    if (deleteCount < 0) deleteCount = 0;
    if (deleteCount > length - start) deleteCount = length - start;
    const int64_t itemCount = argc > 2 ? argc - 2 : 0;
    // The removed elements are saved in the result array first, before the moves below overwrite
    // them.
    for (int64_t i = 0; i < deleteCount; ++i) {
        if (!CopyElement(object, start + i, array, i)) return;
    }
    // Closing the gap runs upwards. With length 5, start 1, 3 deleted and 1 inserted, element 4
    // moves to 2, then indices 4 and 3 are deleted and the length becomes 3.
    if (itemCount < deleteCount) {
        for (int64_t k = start; k < length - deleteCount; ++k) {
            if (!MoveElement(object, k + deleteCount, k + itemCount)) return;
        }
        for (int64_t k = length; k > length - deleteCount + itemCount; --k) {
            Delete(object, IndexName(k - 1));
            if (Pending()) return;
        }
    } else if (itemCount > deleteCount) {
        // Widening the gap runs downwards, as an upward walk would overwrite elements not yet
        // moved. With length 4, start 1, none deleted and 2 inserted, 3 moves to 5, 2 to 4 and 1
        // to 3. Equal counts need no move at all.
        for (int64_t k = length - deleteCount; k > start; --k) {
            if (!MoveElement(object, k + deleteCount - 1, k + itemCount - 1)) return;
        }
    }
    // The gap is now exactly itemCount wide, so the inserted items overwrite only removed elements
    // or places already moved away.
    for (int64_t i = 0; i < itemCount; ++i) {
        JS_Object_Put(object, &args[2 + i], IndexName(start + i), false);
        if (Pending()) return;
    }
    PutReal(object, "length", static_cast<double>(length - deleteCount + itemCount));
}

// ---------------------------------------------------------------------------
// Store methods

void Concat(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    // Unlike the other store methods this one accepts a this object without a store; it is then
    // added as text like any other item that is no Array.
    if (Variable_ObjectOf(self) == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    ZQObjectBase* array = NewArray(result);
    ZQObjectBase* target = JS_ArrayStore(array);
    int64_t n = 0;
    const ScriptValue selfValue = ObjectValue(Variable_ObjectOf(self));
    // Index -1 stands for the this object, so it passes through the same steps as the arguments
    // and comes first in the result.
    for (int32_t i = -1; i < argc; ++i) {
        const ScriptValue& item = i < 0 ? selfValue : args[i];
        ZQObjectBase* itemObject = item.Kind() == KIND_OBJECT ? item.obj : nullptr;
        ZQObjectBase* store =
            itemObject != nullptr && JS_HasClass(itemObject, "Array") ? JS_ArrayStore(itemObject) : nullptr;
        if (store != nullptr) {
            for (int32_t k = 0; k < store->slotCount; ++k) {
                // Unset slots are passed over without advancing `n`, so the elements after them
                // close up in the result.
                if (store->slots[k].Kind() == KIND_UNSET) continue;
                if (!JS_ArrayPutIndex(target, n++, &store->slots[k])) return;
            }
            continue;
        }
        // An item that is not an Array is appended in its string form, so concat(5) adds the text
        // "5".
        ScriptValue text = ScriptValue::Undefined();
        const int answer = JS_ToString(&text, &item);
        if (answer == 0) JS_ArrayPutIndex(target, n++, &text);
        ScriptValue_Free(&text);
        if (answer == 1) JS_ThrowTypeError("Array.concat : toString on element caused exception");
        if (answer != 0 || Pending()) return;
    }
}

void Sort(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    // An argument that is given has to be callable, even undefined is refused; only a call without
    // arguments uses the default comparison.
    if (argc > 0 && !JS_IsCallable(&args[0])) {
        JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
        return;
    }
    ZQObjectBase* store = StoreOf(self);
    if (store == nullptr) return;
    // The comparator may run script code that changes the array: the sort works on
    // a copy of the elements (each holding its own references) and puts the order
    // back afterwards.
    const int32_t count = store->slotCount;
    std::vector<ScriptValue> elements(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) ScriptValue_CopyNew(&elements[i], &store->slots[i]);
    const int rc = argc > 0 ? JS_QuickSort(elements.data(), 0, count - 1, &args[0], &JS_SortCompareUser)
                            : JS_QuickSort(elements.data(), 0, count - 1, nullptr, &JS_SortCompareDefault);
    // Fetched again because the comparator may have changed the array, so neither the old store
    // pointer nor its slot count can be relied on.
    store = JS_ArrayStore(Variable_ObjectOf(self));
    if (store != nullptr && count > store->slotCount) {
        // The array shrank meanwhile: it grows back to hold every element.
        JS_ArrayPutIndex(store, count - 1, &kUndefined);
    }
    // Each copy's references either move into a slot, whose old value is released first, or are
    // released here. This runs for a failed sort too, so the error checks must stay below it.
    // Slots the comparator added past `count` are not touched.
    for (int32_t i = 0; i < count; ++i) {
        if (store != nullptr && i < store->slotCount) {
            ScriptValue_Free(&store->slots[i]);
            store->slots[i] = elements[i];
        } else {
            ScriptValue_Free(&elements[i]);
        }
    }
    if (rc == JS_SORT_EXCEPTION) return;
    if (rc == JS_SORT_FAILED) {
        JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
        return;
    }
    SetResultObject(result, Variable_ObjectOf(self));
}

// Selects what Iterate does with each callback answer and what its result starts as.
enum class Walk { Every, Some, ForEach, Map, Filter };

void Iterate(Walk walk, const char* name, ScriptValue& result, CInstance* self, int32_t argc, ScriptValue* args) {
    if (argc == 0 || !JS_IsCallable(&args[0])) {
        const std::string message = std::string("Could not call comparison function from Array.prototype.") + name;
        JS_ThrowTypeError(message.c_str());
        return;
    }
    ZQObjectBase* store = StoreOf(self);
    if (store == nullptr) return;
    ZQObjectBase* object = Variable_ObjectOf(self);
    ZQObjectBase* function = args[0].obj;
    // Only an object serves as the callback's this; any other second argument is dropped and null
    // is passed.
    ZQObjectBase* thisObject = argc > 1 && args[1].Kind() == KIND_OBJECT ? args[1].obj : nullptr;
    ZQObjectBase* target = nullptr;
    switch (walk) {
        case Walk::Every:
            // The result starts as the answer of an early stop, false for every and true for some.
            // The loop can then simply return, and only a completed walk replaces it with the
            // opposite.
            ScriptValue_Free(&result);
            result = ScriptValue::Bool(false);
            break;
        case Walk::Some:
            ScriptValue_Free(&result);
            result = ScriptValue::Bool(true);
            break;
        case Walk::ForEach:
            ScriptValue_Free(&result);
            break;
        case Walk::Map:
        case Walk::Filter:
            target = JS_ArrayStore(NewArray(result));
            break;
    }
    const int32_t count = store->slotCount;
    // The first bound keeps elements appended by the callback out of the walk; the second ends it
    // when the callback shrinks the array.
    for (int32_t i = 0; i < count && i < store->slotCount; ++i) {
        if (store->slots[i].Kind() == KIND_UNSET) {
            // Map passes the unset slot on at the same index, so results keep the positions of
            // their sources. The other walks just skip it.
            if (walk == Walk::Map) JS_ArrayPutIndex(target, i, &store->slots[i]);
            continue;
        }
        ScriptValue argv[3];
        // An owned copy, since the callback may overwrite or remove the slot. Filter also stores
        // this copy after the call, so it keeps the value that was tested. The other two arguments
        // hold no references to release.
        ScriptValue_CopyNew(&argv[0], &store->slots[i]);
        argv[1] = ScriptValue::Real(i);
        argv[2] = ObjectValue(object);
        ScriptValue answer = ScriptValue::Undefined();
        const int called = JS_Call(thisObject, &answer, function, 3, argv);
        bool stop = called != 0;
        if (!stop) {
            switch (walk) {
                case Walk::Every:
                    if (!JS_ToBoolean(&answer)) stop = true;
                    break;
                case Walk::Some:
                    if (JS_ToBoolean(&answer)) stop = true;
                    break;
                case Walk::ForEach:
                    break;
                case Walk::Map:
                    JS_ArrayPutIndex(target, i, &answer);
                    break;
                case Walk::Filter:
                    // Kept elements are appended at the target's current end, so the filtered
                    // array has no gaps.
                    if (JS_ToBoolean(&answer)) JS_ArrayPutIndex(target, target->slotCount, &argv[0]);
                    break;
            }
        }
        ScriptValue_Free(&answer);
        ScriptValue_Free(&argv[0]);
        if (stop) return;  // an exception, or every's false and some's true already in the result
    }
    // Reached only when nothing stopped the walk, so an array with no present elements gives true
    // for every and false for some.
    if (walk == Walk::Every) result = ScriptValue::Bool(true);
    if (walk == Walk::Some) result = ScriptValue::Bool(false);
}

void Every(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    Iterate(Walk::Every, "every", result, self, argc, args);
}
void Some(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    Iterate(Walk::Some, "some", result, self, argc, args);
}
void ForEach(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    Iterate(Walk::ForEach, "forEach", result, self, argc, args);
}
void Map(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    Iterate(Walk::Map, "map", result, self, argc, args);
}
void Filter(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    Iterate(Walk::Filter, "filter", result, self, argc, args);
}

void ReduceWalk(bool right, ScriptValue& result, CInstance* self, int32_t argc, ScriptValue* args) {
    if (argc == 0 || !JS_IsCallable(&args[0])) {
        JS_ThrowTypeError(right ? "Could not call comparison function from Array.prototype.reduceRight"
                                : "Could not call comparison function from Array.prototype.reduce");
        return;
    }
    ZQObjectBase* store = StoreOf(self);
    if (store == nullptr) return;
    ZQObjectBase* object = Variable_ObjectOf(self);
    ZQObjectBase* function = args[0].obj;
    // Taken once: elements the callback appends are not visited in either direction.
    const int32_t count = store->slotCount;
    const int32_t step = right ? -1 : 1;
    int32_t k = right ? count - 1 : 0;
    ScriptValue accumulator = ScriptValue::Undefined();
    if (argc >= 2) {
        ScriptValue_CopyNew(&accumulator, &args[1]);
    } else {
        // Without an initial value the first present element starts the walk.
        while (k >= 0 && k < count && store->slots[k].Kind() == KIND_UNSET) k += step;
        // The search ran off an end, so no element is present. For [hole, 5, 7] it stops at 1
        // instead: the accumulator starts as 5 and the first callback gets 5 and 7 with index 2.
        if (k < 0 || k >= count) {
            JS_ThrowTypeError("Reduce of empty array with no initial value");
            return;
        }
        ScriptValue_CopyNew(&accumulator, &store->slots[k]);
        k += step;
    }
    for (; k >= 0 && k < count; k += step) {
        // Skips and does not stop, because a walk from the right may begin above a store that has
        // shrunk and must still come down to the indices that remain.
        if (k >= store->slotCount || store->slots[k].Kind() == KIND_UNSET) continue;
        ScriptValue argv[4];
        // The callback gets a copy because `accumulator` is also where JS_Call puts the answer
        // that the next round starts from.
        ScriptValue_CopyNew(&argv[0], &accumulator);
        ScriptValue_CopyNew(&argv[1], &store->slots[k]);
        argv[2] = ScriptValue::Real(k);
        argv[3] = ObjectValue(object);
        const int called = JS_Call(nullptr, &accumulator, function, 4, argv);
        ScriptValue_Free(&argv[0]);
        ScriptValue_Free(&argv[1]);
        if (called != 0) {
            ScriptValue_Free(&accumulator);
            return;
        }
    }
    ScriptValue_Free(&result);
    // The accumulator's references move into `result`, so it is not released on this path. With an
    // initial value and no present elements, the result is simply that value.
    result = accumulator;
}

void Reduce(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ReduceWalk(false, result, self, argc, args);
}
void ReduceRight(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ReduceWalk(true, result, self, argc, args);
}

// The store methods whose bodies live with the store call its routines on a
// this object that has one.
template <BuiltinFunction routine>
void OnStore(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args) {
    // The check comes first, so the wrapped routine runs only on a this object with a store.
    // Taking the routine as a template argument gives each one its own plain function that fits
    // the method table.
    if (StoreOf(self) == nullptr) return;
    routine(result, self, other, argc, args);
}

}  // namespace

// Gives the constructor a name visible outside this file. JS_InitArray uses it both for a plain
// call and for [[Construct]], so Array(3) and new Array(3) do the same.
void JS_ArrayConstructor(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args) {
    ArrayConstructor(result, self, other, argc, args);
}

void JS_InitArray() {
    ZQObjectBase* prototype = JS_MakeObject();
    JS.ArrayPrototype = prototype;
    prototype->SetString("[[Class]]", "[[Array]]", 0);
    // JS.ObjectPrototype has to be set before this runs for arrays to inherit from it; otherwise
    // the chain ends here with null.
    if (JS.ObjectPrototype != nullptr)
        prototype->SetObject("[[Prototype]]", JS.ObjectPrototype, 0);
    else
        prototype->SetNull("[[Prototype]]", 0);
    prototype->SetBool("[[Extensible]]", true, 0);

    // toString is entered directly, while unshift, indexOf and lastIndexOf go through OnStore,
    // which raises the TypeError for a this object without a store.
    static constexpr jsnative::NativeMethod kMethods[] = {
        {"toString", &JS_Array_Prototype_toString, 0},
        {"toLocaleString", &ToLocaleString, 0},
        {"concat", &Concat, 1},
        {"join", &Join, 0},
        {"pop", &Pop, 0},
        {"push", &Push, 1},
        {"reverse", &Reverse, 0},
        {"shift", &Shift, 0},
        {"slice", &Slice, 2},
        {"sort", &Sort, 1},
        {"splice", &Splice, 2},
        {"unshift", &OnStore<&JS_Array_Prototype_unshift>, 1},
        {"indexOf", &OnStore<&JS_Array_Prototype_indexOf>, 1},
        {"lastIndexOf", &OnStore<&JS_Array_Prototype_lastIndexOf>, 1},
        {"every", &Every, 1},
        {"some", &Some, 1},
        {"forEach", &ForEach, 1},
        {"map", &Map, 1},
        {"filter", &Filter, 1},
        {"reduce", &Reduce, 1},
        {"reduceRight", &ReduceRight, 1},
    };
    jsnative::AddMethods(prototype, kMethods);

    ZQObjectBase* constructor = JS_MakeCppFunction(&JS_ArrayConstructor, 1, false);
    constructor->SetObject("isArray", JS_MakeCppFunction(&JS_Array_isArray, 0, false), 0);
    constructor->SetPointer("[[Construct]]", reinterpret_cast<void*>(&JS_ArrayConstructor), 0);

    // Constructor and prototype are linked both ways, so each can be reached from the other. The
    // global name "Array" comes last, when both are complete.
    prototype->SetObject("constructor", constructor, 0);
    jsnative::SetPrototypeSlot(constructor, prototype, 0);
    if (Variable.GlobalObject != nullptr) Variable.GlobalObject->SetObject("Array", constructor, 0);
}
