// Script arrays: two-dimensional, grown on write, shared between values with
// copy-on-write. Element (row, column) has the combined index row * 32000 + column;
// ARRAY_INDEX_NONE selects the whole value.
//
// Copy-on-write: the record's owner (one value, compared by address only) writes
// in place; any other value writing to a shared record first takes a deep copy of
// the top level. So after B = A, a write through A (the owner) shows in B, and a
// write through B leaves A as it was.
#pragma once

#include <cstdint>

#include "core/value/value.h"

// SharedArray, SharedArrayRow, ARRAY_ROW_STRIDE and ARRAY_INDEX_NONE are in core/value/value.h.

// The last failed element access, read and cleared by the interpreter's messages
// and the variable access.
struct AccessErrorRecord {
    uint8_t indexOutOfRange;
    uint8_t instanceNotFound;
    int32_t row;
    int32_t column;
    int32_t rowCount;   // 0 when there was no array record
    int32_t rowLength;  // -1 when the row does not exist
};
extern AccessErrorRecord Array_AccessError;
// The access error cleared and the scratch element (what compiled code wrote into
// an element that does not exist) released, as a process starts.
void Array_ResetAccessState();

// Rows an array may have: row indices run from 0 to 31999, as columns do. A row
// past them is reached only by a one-dimensional index of 1,024,000,000 or more
// (a stray index, never a game's own 2-D place): a store that would grow the rows
// past the limit is out of range and changes nothing, where it would have made a
// rows block of up to a megabyte.
constexpr int32_t ARRAY_ROW_LIMIT = ARRAY_ROW_STRIDE;

// Splits a combined index (truncating division, so negative indices give a
// negative row or column).
inline int32_t Array_IndexRow(int32_t index) { return index / ARRAY_ROW_STRIDE; }
inline int32_t Array_IndexColumn(int32_t index) { return index % ARRAY_ROW_STRIDE; }

// A new record: count 1, the given owner, no rows, stamp 0.
SharedArray* SharedArray_New(const ScriptValue* owner);
// Deep copy of the top level for copy-on-write: count 1, the new owner, elements
// copied by the value copy rule (nested strings and arrays shared).
SharedArray* SharedArray_Copy(const SharedArray* array, const ScriptValue* newOwner);

// Reads the whole value (ARRAY_INDEX_NONE) or one element into result (released
// first). A missing element gives real 0, fills Array_AccessError and answers
// false. An index on a value that is not an array is the fatal error "trying to
// index a variable which is not an array" (then the whole value is copied).
// Reading a whole value that is not an array, the common case, is inline.
bool ScriptValue_ArrayGetSlow(ScriptValue* result, const ScriptValue* source, int32_t index);
inline bool ScriptValue_ArrayGet(ScriptValue* result, const ScriptValue* source, int32_t index) {
    if (index == ARRAY_INDEX_NONE && source->Kind() != KIND_ARRAY) {
        ScriptValue_Copy(result, source);
        return true;
    }
    return ScriptValue_ArrayGetSlow(result, source, index);
}
// Assigns the whole value or stores one element: the target becomes an array
// when needed and takes its own copy of a shared record first. The common cases,
// in a record the target may write in place, are inline: a real stored over an
// existing element that holds nothing, and a real stored one past the end of a
// row with spare room (filling an array upward).
void ScriptValue_ArraySetSlow(ScriptValue* target, const ScriptValue* source, int32_t index);
// The element of the record at `index` that a real may overwrite in place: an
// existing one that holds nothing, or the one just past the end of a row with
// spare room (the row grows over it). Null for any other place. An index of the
// first row (0 .. 31999, the one-dimensional arrays) needs no division.
inline ScriptValue* Array_PlainElement(SharedArray* array, int32_t index) {
    int32_t row = 0;
    int32_t column = index;
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(ARRAY_ROW_STRIDE)) [[unlikely]] {
        row = Array_IndexRow(index);
        column = Array_IndexColumn(index);
        if (row < 0 || column < 0) return nullptr;
    }
    if (row >= array->rowCount) return nullptr;
    SharedArrayRow& r = array->rows[row];
    // One past the end is tested first, so that filling upward reads the length
    // and the capacity and nothing else.
    const int32_t length = r.length;
    if (column == length) {
        if (column >= r.capacity) [[unlikely]]
            return nullptr;
        r.length = column + 1;
        return &r.items[column];
    }
    if (column > length || ScriptValue_HoldsRecord(r.items[column].kind)) return nullptr;
    return &r.items[column];
}
// Writes a value that holds nothing, given by its words, into an element: one
// 16-byte store made from the words (the source is often a value just written
// in pieces, which one 16-byte load would stall on).
inline void Array_WritePlain(ScriptValue* element, double real, uint32_t flags, uint32_t kind) {
    typedef long long Words __attribute__((vector_size(16), may_alias));
    long long payload;
    __builtin_memcpy(&payload, &real, sizeof payload);
    *reinterpret_cast<Words*>(element) =
        Words{payload, static_cast<long long>((static_cast<unsigned long long>(kind) << 32) | flags)};
}
inline void ScriptValue_ArraySet(ScriptValue* target, const ScriptValue* source, int32_t index) {
    // The source's words are read before anything is written, so that no store
    // below can make them be read again.
    const double real = source->real;
    const uint32_t flags = source->flags;
    const uint32_t kind = source->kind;
    // (A kind word with a holder's mark takes the general path.)
    if (target->kind == KIND_ARRAY && kind == KIND_REAL) {
        SharedArray* array = target->arr;
        if (array != nullptr && array->owner == target) {
            if (ScriptValue* element = Array_PlainElement(array, index)) {
                Array_WritePlain(element, real, flags, kind);
                return;
            }
        }
    }
    ScriptValue_ArraySetSlow(target, source, index);
}
// Stores into the target's own record (no copy-on-write), growing the rows to
// row + 1 and the row to column + 1, zero-filled. A negative row or column stores
// nothing and fills Array_AccessError; so does a new row at ARRAY_ROW_LIMIT or
// past it, which leaves the target as it was (the element stores above refuse it
// the same way, before making the target an array or taking its own copy).
void ScriptValue_ArraySetElement(ScriptValue* target, const ScriptValue* source, int32_t index);
// The element for in-place update (compound assignment), made and unshared as by
// ScriptValue_ArraySet. Never null: a negative row or column, or a row past the
// limit, answers a scratch real 0 whose updates go nowhere.
ScriptValue* ScriptValue_ArrayElementForWrite(ScriptValue* target, int32_t index);

// Row count and row length helpers of the array builtins (0 for a missing array or row).
int32_t ScriptValue_ArrayRowCount(const ScriptValue* value);
int32_t ScriptValue_ArrayRowLength(const ScriptValue* value, int32_t row);
