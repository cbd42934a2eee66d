// Script arrays: records, reading and writing by combined index, growth with spare room and
// copy-on-write through the owner link.
#include "core/value/value_array.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/code/runtime_error.h"
#include "core/memory_manager.h"

AccessErrorRecord Array_AccessError = {};

namespace {

// Handed to compiled code in place of an element that does not exist, after the
// error is reported: reads see real 0 and writes go nowhere.
ScriptValue g_scratchElement = {};

ScriptValue* ScratchElement() {
    ScriptValue_Free(&g_scratchElement);
    g_scratchElement = ScriptValue::Real(0.0);
    return &g_scratchElement;
}

}  // namespace

void Array_ResetAccessState() {
    ScriptValue_Free(&g_scratchElement);
    g_scratchElement = ScriptValue{};
    Array_AccessError = AccessErrorRecord{};
}

namespace {

void FillAccessError(const SharedArray* array, int32_t row, int32_t column) {
    Array_AccessError.indexOutOfRange = 1;
    Array_AccessError.row = row;
    Array_AccessError.column = column;
    Array_AccessError.rowCount = array != nullptr ? array->rowCount : 0;
    Array_AccessError.rowLength =
        (array != nullptr && row >= 0 && row < array->rowCount) ? array->rows[row].length : -1;
}

// A store that would grow the rows past the limit fills the access error and
// changes nothing. (Rows a loaded array already has stay writable.)
bool RowPastLimit(const ScriptValue* target, int32_t index, bool fillError) {
    const int32_t row = Array_IndexRow(index);
    if (row < ARRAY_ROW_LIMIT) return false;
    const SharedArray* array = target->Kind() == KIND_ARRAY ? target->arr : nullptr;
    if (array != nullptr && row < array->rowCount) return false;
    if (fillError) FillAccessError(array, row, Array_IndexColumn(index));
    return true;
}

// Makes the target an array with a record of its own that it may write in place.
SharedArray* PrepareForElementWrite(ScriptValue* target) {
    if (target->Kind() != KIND_ARRAY || target->arr == nullptr) {
        SharedArray* fresh = SharedArray_New(target);
        fresh->mayHoldRecords = 0;  // empty, and only the stores below write it
        ScriptValue_Free(target);
        target->arr = fresh;
        target->kind = KIND_ARRAY;
        return fresh;
    }
    SharedArray* array = target->arr;
    if (array->owner != target && array->refCount != 1) {
        SharedArray* copy = SharedArray_Copy(array, target);
        SharedArray_Release(array, target);  // the count was above 1: never frees
        target->arr = copy;
        return copy;
    }
    if (array->owner == nullptr) array->owner = target;
    return array;
}

// Spare room kept past what is used: at least double (from 16 elements or 4
// rows), so filling an array upward costs amortised constant time. What lies
// past the length is never read: it is zero-filled as it comes into use.
int32_t GrownCapacity(int32_t current, int32_t used, int32_t needed, int32_t smallest) {
    int64_t capacity = static_cast<int64_t>(current > used ? current : used) * 2;
    if (capacity < smallest) capacity = smallest;
    if (capacity < needed) capacity = needed;
    if (capacity > INT32_MAX) capacity = needed;
    return static_cast<int32_t>(capacity);
}

// Whether any element of the row holds a string, array or owned pointer: one
// pass without branches over the kind words, so that freeing a row of plain
// values costs a scan rather than a test per element.
bool RowHoldsRecords(const SharedArrayRow& row) {
    int32_t c = 0;
#if defined(__SSE2__)
    // Four elements a round: their kind words (the last of each 16 bytes) gathered
    // into one vector, each tested as ScriptValue_HoldsRecord tests it.
    const __m128i one = _mm_set1_epi32(1);
    const __m128i mask = _mm_set1_epi32(static_cast<int32_t>(KIND_MASK));
    const __m128i three = _mm_set1_epi32(3);
    __m128i any = _mm_setzero_si128();
    const auto* items = reinterpret_cast<const __m128i*>(row.items);
    for (; c + 4 <= row.length; c += 4) {
        const __m128i ab = _mm_unpackhi_epi32(_mm_loadu_si128(items + c), _mm_loadu_si128(items + c + 1));
        const __m128i cd = _mm_unpackhi_epi32(_mm_loadu_si128(items + c + 2), _mm_loadu_si128(items + c + 3));
        const __m128i kinds = _mm_and_si128(_mm_sub_epi32(_mm_unpackhi_epi64(ab, cd), one), mask);
        any = _mm_or_si128(any, _mm_cmplt_epi32(kinds, three));
    }
    if (_mm_movemask_epi8(any) != 0) return true;
#endif
    for (; c < row.length; ++c) {
        if (ScriptValue_HoldsRecord(row.items[c].kind)) return true;
    }
    return false;
}

// Grows the rows to row + 1 and (for a valid place) the row to column + 1, what
// comes into use zero-filled (empty rows, real 0). A block that grows keeps its
// content and gets its spare room uncleared (the heap extends it where it lies
// when it has room after it): only what comes into use is written. Answers the
// element, or null for a negative row or column.
ScriptValue* GrowToElement(SharedArray* array, int32_t row, int32_t column) {
    if (row >= array->rowCount) {
        const int32_t used = array->rowCount > 0 ? array->rowCount : 0;
        if (row >= array->rowCapacity) {
            const int32_t capacity = GrownCapacity(array->rowCapacity, used, row + 1, 4);
            array->rows = static_cast<SharedArrayRow*>(
                MEM_REALLOC_UNCLEARED(array->rows, static_cast<size_t>(capacity) * sizeof(SharedArrayRow)));
            array->rowCapacity = capacity;
        }
        std::memset(static_cast<void*>(array->rows + used), 0,
                    static_cast<size_t>(row + 1 - used) * sizeof(SharedArrayRow));
        array->rowCount = row + 1;
    }
    if (row < 0 || column < 0) return nullptr;
    SharedArrayRow& r = array->rows[row];
    if (column >= r.length) {
        const int32_t used = r.length > 0 ? r.length : 0;
        if (column >= r.capacity) {
            const int32_t capacity = GrownCapacity(r.capacity, used, column + 1, 16);
            r.items = static_cast<ScriptValue*>(
                MEM_REALLOC_UNCLEARED(r.items, static_cast<size_t>(capacity) * sizeof(ScriptValue)));
            r.capacity = capacity;
        }
        if (column == used) {
            r.items[column] = ScriptValue::Real(0.0);  // one element, the common growth: no call
        } else {
            std::memset(static_cast<void*>(r.items + used), 0,
                        static_cast<size_t>(column + 1 - used) * sizeof(ScriptValue));
        }
        r.length = column + 1;
    }
    return &r.items[column];
}
}  // namespace

SharedArray* SharedArray_New(const ScriptValue* owner) {
    auto* array = static_cast<SharedArray*>(MEM_ALLOC_CLEAR(sizeof(SharedArray)));
    array->refCount = 1;
    array->owner = owner;
    array->mayHoldRecords = 1;
    return array;
}

void SharedArray_Release(SharedArray* array, const ScriptValue* releasing) {
    if (array->owner == releasing) array->owner = nullptr;
    if (--array->refCount <= 0) SharedArray_Destroy(array);
}

void SharedArray_Destroy(SharedArray* array) {
    // Nested records whose count reaches 0 join a queue instead of being destroyed
    // recursively, so a long chain of arrays inside arrays cannot exhaust the stack.
    array->nextDead = nullptr;
    SharedArray* queue = array;
    while (queue != nullptr) {
        SharedArray* dead = queue;
        queue = dead->nextDead;
        for (int32_t r = 0; r < dead->rowCount; ++r) {
            SharedArrayRow& row = dead->rows[r];
            if (dead->mayHoldRecords == 0 || !RowHoldsRecords(row)) {
                MEM_FREE(row.items);
                continue;
            }
            for (int32_t c = 0; c < row.length; ++c) {
                ScriptValue* element = &row.items[c];
                if (!ScriptValue_HoldsRecord(element->kind)) continue;  // the block goes: nothing to clear
                if (element->Kind() == KIND_ARRAY && element->arr != nullptr) {
                    SharedArray* nested = element->arr;
                    if (nested->owner == element) nested->owner = nullptr;
                    if (--nested->refCount <= 0) {
                        nested->nextDead = queue;
                        queue = nested;
                    }
                    *element = ScriptValue::Undefined();
                } else {
                    ScriptValue_Free(element);
                }
            }
            MEM_FREE(row.items);
        }
        MEM_FREE(dead->rows);
        MEM_FREE(dead);
    }
}

SharedArray* SharedArray_Copy(const SharedArray* array, const ScriptValue* newOwner) {
    SharedArray* copy = SharedArray_New(newOwner);
    copy->mayHoldRecords = array->mayHoldRecords;
    const int32_t rowCount = array->rowCount > 0 ? array->rowCount : 0;
    copy->rowCount = rowCount;
    copy->rowCapacity = rowCount;
    if (rowCount == 0) return copy;
    copy->rows = static_cast<SharedArrayRow*>(MEM_ALLOC_CLEAR(static_cast<size_t>(rowCount) * sizeof(SharedArrayRow)));
    for (int32_t r = 0; r < rowCount; ++r) {
        const SharedArrayRow& from = array->rows[r];
        if (from.length <= 0 || from.items == nullptr) continue;
        SharedArrayRow& to = copy->rows[r];
        to.items = static_cast<ScriptValue*>(MEM_ALLOC(static_cast<size_t>(from.length) * sizeof(ScriptValue)));
        to.length = from.length;
        to.capacity = from.length;
        for (int32_t c = 0; c < from.length; ++c) ScriptValue_CopyNew(&to.items[c], &from.items[c]);
    }
    return copy;
}

bool ScriptValue_ArrayGetSlow(ScriptValue* result, const ScriptValue* source, int32_t index) {
    if (index == ARRAY_INDEX_NONE || source->Kind() != KIND_ARRAY) {
        if (index != ARRAY_INDEX_NONE) Error_Fatal("trying to index a variable which is not an array");
        ScriptValue_Assign(result, source);
        return true;
    }
    SharedArray* array = source->arr;
    if (array != nullptr && array->owner == nullptr) array->owner = source;
    const int32_t row = Array_IndexRow(index);
    const int32_t column = Array_IndexColumn(index);
    if (array != nullptr && row >= 0 && row < array->rowCount && column >= 0 && column < array->rows[row].length) {
        ScriptValue_Copy(result, &array->rows[row].items[column]);
        return true;
    }
    FillAccessError(array, row, column);
    ScriptValue_SetReal(result, 0.0);
    return false;
}

void ScriptValue_ArraySetSlow(ScriptValue* target, const ScriptValue* source, int32_t index) {
    if (index == ARRAY_INDEX_NONE) {
        if (target->Kind() == KIND_ARRAY)
            ScriptValue_Assign(target, source);
        else
            ScriptValue_Copy(target, source);
        return;
    }
    // The common cases, in a record the target may write in place: a real stored
    // over an element that holds nothing, and a real stored one past the end of a
    // row with spare room (filling an array upward).
    SharedArray* own = target->Kind() == KIND_ARRAY ? target->arr : nullptr;
    if (own != nullptr && source->Kind() == KIND_REAL && (own->owner == target || own->refCount == 1)) {
        if (ScriptValue* element = Array_PlainElement(own, index)) {
            element->real = source->real;
            element->flags = source->flags;
            element->kind = source->kind;
            if (own->owner == nullptr) own->owner = target;
            return;
        }
    }
    if (RowPastLimit(target, index, true)) return;
    // The source may be an element of the target's record: hold a copy of it
    // before the record is copied or grown.
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, source);
    SharedArray* array = PrepareForElementWrite(target);
    ScriptValue* element = GrowToElement(array, Array_IndexRow(index), Array_IndexColumn(index));
    if (element == nullptr) {
        FillAccessError(array, Array_IndexRow(index), Array_IndexColumn(index));
        ScriptValue_Free(&copy);
        return;
    }
    if (ScriptValue_HoldsRecord(copy.kind)) array->mayHoldRecords = 1;
    ScriptValue_Replace(element, copy, &copy);
}

void ScriptValue_ArraySetElement(ScriptValue* target, const ScriptValue* source, int32_t index) {
    if (RowPastLimit(target, index, true)) return;
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, source);
    if (target->Kind() != KIND_ARRAY || target->arr == nullptr) PrepareForElementWrite(target);
    SharedArray* array = target->arr;
    ScriptValue* element = GrowToElement(array, Array_IndexRow(index), Array_IndexColumn(index));
    if (element == nullptr) {
        FillAccessError(array, Array_IndexRow(index), Array_IndexColumn(index));
        ScriptValue_Free(&copy);
        return;
    }
    if (ScriptValue_HoldsRecord(copy.kind)) array->mayHoldRecords = 1;
    ScriptValue_Replace(element, copy, &copy);
}

ScriptValue* ScriptValue_ArrayElementForWrite(ScriptValue* target, int32_t index) {
    if (RowPastLimit(target, index, false)) return ScratchElement();
    SharedArray* array = PrepareForElementWrite(target);
    array->mayHoldRecords = 1;  // the caller may store anything there
    ScriptValue* element = GrowToElement(array, Array_IndexRow(index), Array_IndexColumn(index));
    return element != nullptr ? element : ScratchElement();
}

ScriptValue* ScriptValue::Element(int32_t index) {
    if (Kind() != KIND_ARRAY || arr == nullptr) {
        Error_Fatal("trying to index variable that is not an array");
        return this;
    }
    SharedArray* array = arr;
    if (array->owner == nullptr) array->owner = this;
    array->mayHoldRecords = 1;  // the element is handed out writable
    const int32_t row = Array_IndexRow(index);
    const int32_t column = Array_IndexColumn(index);
    if (row < 0 || row >= array->rowCount) {
        Error_Fatal("first index out of bounds request %d maximum size is %d", row, array->rowCount);
        return ScratchElement();
    }
    const SharedArrayRow& r = array->rows[row];
    if (column < 0 || column >= r.length) {
        Error_Fatal("second index out of bounds request %d,%d maximum size is %d", row, column, r.length);
        return ScratchElement();
    }
    return &r.items[column];
}

int32_t ScriptValue_ArrayRowCount(const ScriptValue* value) {
    if (value->Kind() != KIND_ARRAY || value->arr == nullptr) return 0;
    return value->arr->rowCount;
}

int32_t ScriptValue_ArrayRowLength(const ScriptValue* value, int32_t row) {
    if (value->Kind() != KIND_ARRAY || value->arr == nullptr) return 0;
    if (row < 0 || row >= value->arr->rowCount) return 0;
    return value->arr->rows[row].length;
}
