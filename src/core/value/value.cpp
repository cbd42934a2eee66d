// Runtime values: release and copy, string records, the text form, the
// conversions of the conversion builtins, key equality and hashing, CompareValues,
// the operators of compiled code and the binary buffer form.
#include "core/value/value.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/code/runtime_error.h"
#include "core/common.h"
#include "core/console.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/value/builtin_args.h"
#include "core/value/ibuffer.h"
#include "core/value/safe_math.h"
#include "core/value/string_append.h"
#include "core/value/value_array.h"
#include "core/value/value_string.h"

// ---------------------------------------------------------------------------
// Release and copy

namespace {

// Releases a value's content on behalf of the value at `identity` (the array
// owner link names values by address, and the content may have been moved out of
// the slot already).
void ReleaseContent(const ScriptValue* content, const ScriptValue* identity) {
    switch (content->kind & KIND_MASK) {
        case KIND_STRING:
            if (content->str != nullptr) content->str->Dec();
            break;
        case KIND_ARRAY:
            if (content->arr != nullptr) SharedArray_Release(content->arr, identity);
            break;
        case KIND_PTR:
            // A pointee is deleted by the one value that carries the owned flag. CopyNewSlow
            // strips the flag from copies, so releasing a copy leaves the pointee alone.
            if ((content->flags & VALUE_FLAG_OWNED) != 0 && content->ptr != nullptr)
                delete static_cast<OwnedPointee*>(content->ptr);
            break;
        default:
            break;
    }
}

}  // namespace

// Puts content that already carries its references into the slot and releases
// what the slot held. An array whose owner is the content's old address, or that
// is left without owner, takes the slot as owner (the same outcome as releasing
// first and copying after, also when old and new share the record).
void ScriptValue_Replace(ScriptValue* slot, ScriptValue content, const ScriptValue* contentAddress) {
    const bool isArray = (content.kind & KIND_MASK) == KIND_ARRAY && content.arr != nullptr;
    // The owner link must leave the temporary's address before anything is released, because that
    // address stops being valid when the caller returns.
    if (isArray && content.arr->owner == contentAddress) content.arr->owner = slot;
    const ScriptValue old = *slot;
    *slot = content;
    // The slot already holds the new content here, so anything the release runs finds a complete
    // value in it. If old and new share an array, the content's own reference keeps the record
    // alive through this release.
    if (ScriptValue_HoldsRecord(old.kind)) ReleaseContent(&old, slot);
    if (isArray && content.arr->owner == nullptr) content.arr->owner = slot;
}

void ScriptValue_ReleaseSlow(ScriptValue* value) {
    // The content is moved to a local and the slot reset to undefined before the release. Code
    // that runs during it, such as a pointee's destructor, then finds an empty slot instead of a
    // record that is being freed.
    const ScriptValue content = *value;
    value->v64 = 0;
    value->flags = 0;
    value->kind = KIND_UNDEFINED;
    // The local holds the content, but the array's owner link is compared with the slot's address,
    // so the slot is passed as the identity.
    ReleaseContent(&content, value);
}

// Overwrites the target without releasing it, so the target must hold nothing that needs a
// release. String and array records are shared by raising their count, not duplicated.
void ScriptValue_CopyNewSlow(ScriptValue* target, const ScriptValue* source) {
    const uint32_t kind = source->kind & KIND_MASK;
    target->kind = source->kind;
    target->flags = source->flags;
    switch (kind) {
        case KIND_REAL:
        case KIND_BOOL:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_OBJECT:
        case KIND_ITERATOR:
            target->v64 = source->v64;
            break;
        case KIND_PTR:
            // The copy never owns the pointee: one owner, one delete.
            target->v64 = source->v64;
            target->flags &= ~VALUE_FLAG_OWNED;
            break;
        case KIND_STRING:
            target->str = source->str;
            if (target->str != nullptr) target->str->Inc();
            break;
        case KIND_ARRAY:
            target->arr = source->arr;
            if (target->arr != nullptr) {
                ++target->arr->refCount;
                // An array without an owner takes the copy as owner. A caller that wants the
                // source to own it must claim it first, as ScriptValue_Assign does.
                if (target->arr->owner == nullptr) target->arr->owner = target;
            }
            break;
        default:
            // Other kinds keep their kind word but get a zero payload, so no stale bits from the
            // target survive.
            target->v64 = 0;
            break;
    }
}

void ScriptValue_CopySlow(ScriptValue* target, const ScriptValue* source) {
    // Copying a value onto itself must not go through the release. The one effect left is that an
    // array without an owner takes this value as its owner.
    if (target == source) {
        if (source->Kind() == KIND_ARRAY && source->arr != nullptr && source->arr->owner == nullptr)
            source->arr->owner = source;
        return;
    }
    // Copy before releasing: the source may live inside what the target holds.
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, source);
    // If the array had no owner, the line above made the local copy its owner; passing the copy's
    // address lets Replace hand that link to the target. The copy is not freed, because its
    // reference now belongs to the target.
    ScriptValue_Replace(target, copy, &copy);
}

// Differs from a plain copy in who owns an array that has no owner: here the source claims it
// first, so CopyNewSlow finds an owner and does not give the array to the target.
void ScriptValue_Assign(ScriptValue* target, const ScriptValue* source) {
    if (source->Kind() == KIND_ARRAY && source->arr != nullptr && source->arr->owner == nullptr)
        source->arr->owner = source;
    ScriptValue_Copy(target, source);
}

// ---------------------------------------------------------------------------
// String records

namespace {

// Record lengths are int32_t, so a length is checked while it is still a size_t, before narrowing
// could change it. Past the limit an error is raised, and if that call returns, the text is
// treated as empty.
int32_t CheckedLength(size_t length) {
    if (length > static_cast<size_t>(STRING_MAX_LENGTH)) {
        Error_Fatal("string too long (%lld bytes)", static_cast<long long>(length));
        return 0;
    }
    return static_cast<int32_t>(length);
}

}  // namespace

// The block is raw memory with no constructor run, so InitFromText has to set all of the count,
// text and length. The caller receives the single reference.
SharedString* SharedString::New(const char* source) {
    auto* record = static_cast<SharedString*>(MEM_ALLOC(sizeof(SharedString)));
    record->InitFromText(source);
    return record;
}

// Takes over the block without copying it. Delete later hands it to MEM_FREE, so the block must
// come from the memory manager and the caller must not free it. A null block gives length 0
// whatever length was passed.
SharedString* SharedString::Adopt(char* block, int32_t length) {
    auto* record = static_cast<SharedString*>(MEM_ALLOC(sizeof(SharedString)));
    record->text = block;
    record->refCount = 1;
    record->length = block != nullptr ? length : 0;
    return record;
}

// A null source stays a null text, while an empty source gets a one-byte block holding the
// terminator. Key equality and hashing treat both as the empty text.
void SharedString::InitFromText(const char* source) {
    refCount = 1;
    if (source == nullptr) {
        text = nullptr;
        length = 0;
        return;
    }
    const int32_t n = CheckedLength(std::strlen(source));
    text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(n) + 1));
    std::memcpy(text, source, static_cast<size_t>(n));
    text[n] = '\0';
    length = n;
}

// Sets the length to n at once but writes just the terminator at text[n]. The caller has to fill
// the n bytes below it. A negative n counts as 0, which still allocates one byte.
void SharedString::InitWithCapacity(int32_t n) {
    if (n < 0) n = 0;
    text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(n) + 1));
    text[n] = '\0';
    length = n;
    refCount = 1;
}

// The record may be gone when this returns, so a caller must not touch it again unless it holds
// another reference.
void SharedString::Dec() {
    if (--refCount <= 0) Delete();
}

// Frees the record's own block as its last step, so the record must have been allocated by the
// memory manager, as New and Adopt do, and no member may be used afterwards.
void SharedString::Delete() {
    MEM_FREE(text);
    text = nullptr;
    length = 0;
    MEM_FREE(this);
}

// Returns null so that a caller can drop its reference and clear its pointer in one assignment.
SharedString* SharedString_Release(SharedString* record) {
    if (record != nullptr) record->Dec();
    return nullptr;
}

void ScriptValue_SetString(ScriptValue* value, const char* text) {
    // The new record is made first: the text may belong to the value's own record.
    SharedString* record = SharedString::New(text);
    ScriptValue_Free(value);
    value->str = record;
    value->kind = KIND_STRING;
}

// Unlike ScriptValue_SetString, this does not release what the value held, so it is meant for a
// value with no content. All 64 payload bits are cleared first because a 32-bit pointer would fill
// just half of them.
void ScriptValue_NewString(ScriptValue* value, const char* text) {
    value->v64 = 0;
    value->str = SharedString::New(text);
    value->kind = KIND_STRING;
}

// Makes a new record with a copy of the text instead of sharing the given one, so later changes to
// either leave the other alone. A null record gives a string with a null text.
void ScriptValue_SetStringRecord(ScriptValue* value, const SharedString* record) {
    ScriptValue_SetString(value, record != nullptr ? record->text : nullptr);
}

// The value takes over the block, which must come from the memory manager. The length is stored as
// given, so it has to match the terminated text.
void ScriptValue_AdoptString(ScriptValue* value, char* block, int32_t length) {
    SharedString* record = SharedString::Adopt(block, length);
    ScriptValue_Free(value);
    value->str = record;
    value->kind = KIND_STRING;
}

bool ScriptValue_AppendString(ScriptValue* target, const ScriptValue* tail) {
    if ((target->kind & KIND_MASK) != KIND_STRING || (tail->kind & KIND_MASK) != KIND_STRING) return false;
    SharedString* record = target->str;
    // Changing the text in place would show through every other holder, so the count must be 1.
    // Appending a record to itself is refused because the reallocation below may move the text
    // that is being read.
    if (record == nullptr || record->refCount != 1 || record->text == nullptr || tail->str == record) return false;
    const size_t length = static_cast<size_t>(record->length);
    const size_t capacity = MemoryManager::GetSize(record->text);
    // The stored length must lie inside the block and point at a terminator. With a length that
    // falls short of the text's end, the append would overwrite part of it, so the caller joins
    // instead.
    if (capacity <= length || record->text[length] != '\0') return false;
    const char* add = ScriptValue_GetString(tail);
    const size_t addLength = add != nullptr ? std::strlen(add) : 0;
    // An empty tail counts as done, and the test comes before the limit check, so it succeeds even
    // on a text already at the limit.
    if (addLength == 0) return true;
    // Past the limit the usual join refuses it (and says so).
    if (static_cast<int64_t>(length + addLength) > ValueSettings.StringLengthLimit) return false;
    const size_t needed = length + addLength + 1;
    if (needed > capacity) {
        // Doubling applies unless the text needs more. With a capacity of 64, a length of 60 and
        // 10 bytes to add, 71 bytes are needed and the block grows to 128, leaving room for later
        // pieces.
        const size_t grown = std::min(std::max(needed, capacity * 2), MemoryManager::kMaxBlockSize);
        record->text = static_cast<char*>(MEM_REALLOC_UNCLEARED(record->text, grown));
    }
    // The extra byte copies the tail's terminator, which keeps text[length] zero for the next
    // append's check.
    std::memcpy(record->text + length, add, addLength + 1);
    record->length = static_cast<int32_t>(length + addLength);
    return true;
}

// ---------------------------------------------------------------------------
// Text form

namespace {

// Visit state of the text form: every call takes a new counter value; a pass is
// one outermost conversion, and a record stamped at or after its start has been
// expanded in this pass. 64-bit so the counter never wraps in a run. The
// process's: the stamps stay on the records, so the counter only grows.
struct TextPasses {
    uint64_t callCounter = 0;
    uint64_t passStart = 0;
    int32_t depth = 0;
};
TextPasses g_text;
// While this is null, a non-null object adds nothing to the text form.
ObjectTextHook g_objectTextHook = nullptr;

// Nesting beyond this depth prints arrays as if already expanded: the text form
// recurses, and the stack must hold out for arrays nested by a script loop.
constexpr int32_t kMaxTextDepth = 10000;

// The formatting helpers keep their scratch texts out of the recursive frame.
[[gnu::noinline]] void AppendFormatted(char** cursor, char** start, size_t* capacity, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The longest number formatted through here is a 64-bit integer, at most 20 characters with its
// sign, so the 256-byte scratch has ample room.
void AppendFormatted(char** cursor, char** start, size_t* capacity, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    Format_BoundedV(text, sizeof text, format, args);
    va_end(args);
    TextBuffer_Append(cursor, start, capacity, text);
}

// Whole numbers print without decimals and others with two, so 5.0 gives 5, 2.5 gives 2.50 and
// 0.001 gives 0.00. NaN is taken out first because it equals nothing, itself included, and its
// printed form would otherwise be left to the formatter.
[[gnu::noinline]] void AppendRealText(char** cursor, char** start, size_t* capacity, double d) {
    if (std::isnan(d)) {
        TextBuffer_Append(cursor, start, capacity, "NaN");
        return;
    }
    const int64_t whole = Safe_DoubleToInt64(d);
    // The round trip through int64 tests for a whole number that fits. 1e300 converts to
    // INT64_MIN, which does not equal it, and therefore takes the decimal branch.
    if (static_cast<double>(whole) == d) {
        AppendFormatted(cursor, start, capacity, "%lld", static_cast<long long>(whole));
    } else {
        // The largest finite double has 309 digits before the point; with a sign, the point and
        // two decimals that makes 313 characters, hence a larger buffer than for integers.
        char text[512];
        Format_Bounded(text, sizeof text, "%.2f", d);
        TextBuffer_Append(cursor, start, capacity, text);
    }
}

}  // namespace

void ScriptValue_SetObjectTextHook(ObjectTextHook hook) { g_objectTextHook = hook; }
ObjectTextHook ScriptValue_ObjectTextHook() { return g_objectTextHook; }

// Appends the text of one value and calls itself for array elements. An array with one row holding
// 1 and "a" gives "{ { 1,a },  }". The cursor, start and capacity are passed by address because an
// append may move the buffer.
void ScriptValue_AppendText(char** cursor, char** start, size_t* capacity, const ScriptValue* value) {
    const uint64_t counter = ++g_text.callCounter;
    // Tested before the depth is raised, so just the outermost call starts a pass. A toString that
    // converts values from inside the hook runs at a greater depth and joins the same pass.
    if (g_text.depth == 0) g_text.passStart = counter;
    ++g_text.depth;

    switch (value->Kind()) {
        case KIND_REAL:
            AppendRealText(cursor, start, capacity, value->real);
            break;
        case KIND_STRING:
            TextBuffer_Append(cursor, start, capacity, ScriptValue_GetString(value));
            break;
        case KIND_ARRAY: {
            TextBuffer_Append(cursor, start, capacity, "{ ");
            SharedArray* array = value->arr;
            // Stops cycles. If a pass starts at counter 7, the array is stamped 7, and when one of
            // its elements leads back to it, 7 < 7 fails and it prints as "{  }". The next pass
            // starts at a higher counter and expands it again. An array held twice without a cycle
            // is likewise expanded once per pass.
            if (array != nullptr && array->visitStamp < g_text.passStart && g_text.depth <= kMaxTextDepth) {
                array->visitStamp = counter;
                ++array->refCount;  // kept alive while its elements are converted
                for (int32_t r = 0; r < array->rowCount; ++r) {
                    TextBuffer_Append(cursor, start, capacity, "{ ");
                    // The row is re-read each time: a toString called from the text
                    // form may change the array.
                    for (int32_t c = 0; c < array->rows[r].length; ++c) {
                        if (c > 0) TextBuffer_Append(cursor, start, capacity, ",");
                        ScriptValue element;
                        // Converting a copy keeps the element's record alive even if a toString
                        // overwrites that element or shrinks the row.
                        ScriptValue_CopyNew(&element, &array->rows[r].items[c]);
                        ScriptValue_AppendText(cursor, start, capacity, &element);
                        ScriptValue_Free(&element);
                        // The conversion may have removed this row. Leaving here keeps the loop
                        // condition from reading rows[r] past the end; the outer loop then ends by
                        // its own test.
                        if (r >= array->rowCount) break;
                    }
                    TextBuffer_Append(cursor, start, capacity, " }, ");
                }
                // Drops the reference taken above. No value stands for that reference, so null is
                // passed as the identity.
                SharedArray_Release(array, nullptr);
            }
            TextBuffer_Append(cursor, start, capacity, " }");
            break;
        }
        case KIND_PTR:
            AppendFormatted(cursor, start, capacity, "%p", value->ptr);
            break;
        case KIND_UNDEFINED:
            TextBuffer_Append(cursor, start, capacity, "undefined");
            break;
        case KIND_INT32:
            AppendFormatted(cursor, start, capacity, "%d", value->v32);
            break;
        case KIND_INT64:
            AppendFormatted(cursor, start, capacity, "%lld", static_cast<long long>(value->v64));
            break;
        case KIND_BOOL:
            TextBuffer_Append(cursor, start, capacity, value->real == 0.0 ? "0" : "1");
            break;
        case KIND_OBJECT:
            if (value->obj == nullptr) {
                TextBuffer_Append(cursor, start, capacity, "null");
            } else if (g_objectTextHook != nullptr) {
                // The hook gets the pass start and this call's counter, so it can apply the same
                // stamp rule to objects. Its result is used when it answers true with a string,
                // and is freed in either case.
                ScriptValue result = ScriptValue::Unset();
                if (g_objectTextHook(value->obj, g_text.passStart, counter, &result) && result.Kind() == KIND_STRING)
                    TextBuffer_Append(cursor, start, capacity, ScriptValue_GetString(&result));
                ScriptValue_Free(&result);
            }
            break;
        default:
            break;
    }
    // Each path through the switch has to reach this line. A return from inside it would leave the
    // depth above 0, and later conversions would no longer start a new pass.
    --g_text.depth;
}

// The caller owns the returned block, which comes from the memory manager. It returns start as it
// stands after the append, since growing the buffer may have moved it.
char* ScriptValue_ToNewText(const ScriptValue* value) {
    size_t capacity = 64;
    char* start = static_cast<char*>(MEM_ALLOC(capacity));
    // Terminated before anything is appended, so a value that adds no text gives an empty string.
    start[0] = '\0';
    char* cursor = start;
    ScriptValue_AppendText(&cursor, &start, &capacity, value);
    return start;
}

// ---------------------------------------------------------------------------
// Conversions

double ScriptValue_ToDouble(const ScriptValue* value) {
    // Strings are read by strtod, which takes the longest numeric prefix: "12abc" gives 12, and a
    // text without a number gives 0.
    switch (value->Kind()) {
        case KIND_REAL:
            return value->real;
        case KIND_STRING: {
            const char* text = ScriptValue_GetString(value);
            return text != nullptr ? std::strtod(text, nullptr) : 0.0;
        }
        case KIND_INT32:
            return value->v32;
        case KIND_PTR:
        case KIND_INT64: {
            const double d = static_cast<double>(value->v64);
            // Converting back detects lost digits. 9007199254740993 (2^53 + 1) becomes
            // 9007199254740992.0, so the values differ and an error is raised. INT64_MAX rounds up
            // to 2^63, which Safe_DoubleToInt64 turns into INT64_MIN, so it is caught too.
            if (Safe_DoubleToInt64(d) != value->v64)
                Error_Fatal("%s conversion results in loss of data", Builtin_CurrentNameForMessage());
            return d;
        }
        default:
            Error_Fatal("%s argument incorrect type", Builtin_CurrentNameForMessage());
            return 0.0;
    }
}

// Strings are read as hexadecimal with or without a 0x prefix, so "1F" gives 31, unlike
// ScriptValue_ToInt64, which reads decimal.
intptr_t ScriptValue_ToPointer(const ScriptValue* value) {
    switch (value->Kind()) {
        case KIND_REAL:
            return static_cast<intptr_t>(Safe_DoubleToInt64(value->real));
        case KIND_STRING: {
            const char* text = ScriptValue_GetString(value);
            return text != nullptr ? static_cast<intptr_t>(std::strtoull(text, nullptr, 16)) : 0;
        }
        case KIND_INT32:
            return value->v32;
        case KIND_PTR:
        case KIND_INT64:
            return static_cast<intptr_t>(value->v64);
        default:
            Error_Fatal("%s argument incorrect type", Builtin_CurrentNameForMessage());
            return 0;
    }
}

// 64-bit values pass through without a double in between, so all their digits survive. Strings are
// read in base 10 up to the first other character: "12.9" gives 12 and "0x10" gives 0.
int64_t ScriptValue_ToInt64(const ScriptValue* value) {
    switch (value->Kind()) {
        case KIND_REAL:
            return Safe_DoubleToInt64(value->real);
        case KIND_STRING: {
            const char* text = ScriptValue_GetString(value);
            return text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
        }
        case KIND_INT32:
            return value->v32;
        case KIND_PTR:
        case KIND_INT64:
            return value->v64;
        default:
            Error_Fatal("%s argument incorrect type", Builtin_CurrentNameForMessage());
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Keys

bool ScriptValue_Equal(const ScriptValue* a, const ScriptValue* b) {
    // Keys of different kinds are never equal, so real 1 and int32 1 are separate keys, although
    // CompareValues_Slow compares such a pair by number.
    const uint32_t kind = a->kind & KIND_MASK;
    if (kind != (b->kind & KIND_MASK)) return false;
    switch (kind) {
        case KIND_REAL:
            return Compare_OrderClosed(a->real - b->real, ValueSettings.MathEpsilon) == COMPARE_EQUAL;
        case KIND_STRING: {
            if (a->str == b->str) return true;
            if (a->str == nullptr || b->str == nullptr) return false;
            // A record with a null text equals one with an empty text, and ScriptValue_Hash
            // follows the same rule. A value with no record at all equals neither.
            const char* ta = a->str->text != nullptr ? a->str->text : "";
            const char* tb = b->str->text != nullptr ? b->str->text : "";
            return std::strcmp(ta, tb) == 0;
        }
        case KIND_UNDEFINED:
            return true;
        case KIND_ARRAY:
            if (a->arr == b->arr) return true;
            // Arrays match by identity of their row block; the elements are not compared. Two
            // arrays with equal contents in separate blocks are therefore different keys.
            return a->arr != nullptr && b->arr != nullptr && a->arr->rows == b->arr->rows;
        case KIND_PTR:
        case KIND_OBJECT:
        case KIND_INT64:
            return a->v64 == b->v64;
        case KIND_INT32:
            return a->v32 == b->v32;
        default:
            return false;
    }
}

// Selects a bucket, so different keys may share a result and ScriptValue_Equal decides between
// them. For example, reals 3.2 and 3.7 both hash to 3, while NaN and reals outside the int32 range
// give INT32_MIN.
int32_t ScriptValue_Hash(const ScriptValue* value) {
    switch (value->Kind()) {
        case KIND_REAL:
            return Safe_DoubleToInt32(value->real);
        case KIND_STRING:
            if (value->str == nullptr) return 0;
            return static_cast<int32_t>(CRC32_String(value->str->text != nullptr ? value->str->text : ""));
        case KIND_ARRAY:
            // Uses the row block's address because ScriptValue_Equal treats arrays with the same
            // block as equal, even when their records differ.
            return value->arr != nullptr ? static_cast<int32_t>(reinterpret_cast<uintptr_t>(value->arr->rows)) : 0;
        case KIND_UNDEFINED:
            return 0;
        default:
            // Keeps the low 32 bits of the payload, so the 64-bit value 0x100000005 hashes to 5.
            return static_cast<int32_t>(static_cast<uint32_t>(value->v64));
    }
}

// ---------------------------------------------------------------------------
// CompareValues

namespace {

enum CompareOp : uint8_t {
    CMP_OTHER,
    CMP_REAL_REAL,
    CMP_REAL_INT32,
    CMP_INT32_REAL,
    CMP_STRING,
    CMP_POINTER,
    CMP_INT32_INT32,
    CMP_INT64_INT64,
    CMP_REAL_INT64,
    CMP_INT64_REAL,
    CMP_BOOL_INT32,
    CMP_INT32_BOOL,
};

constexpr bool IsRealOrBool(uint32_t k) { return k == KIND_REAL || k == KIND_BOOL; }
constexpr bool IsInteger(uint32_t k) { return k == KIND_INT32 || k == KIND_INT64; }

// The order of the tests matters. Two int32 values are matched before the general integer test,
// which leaves CMP_INT64_INT64 with the pairs that have at least one int64.
constexpr CompareOp CompareOpFor(uint32_t a, uint32_t b) {
    if (IsRealOrBool(a) && IsRealOrBool(b)) return CMP_REAL_REAL;
    if (a == KIND_REAL && b == KIND_INT32) return CMP_REAL_INT32;
    if (a == KIND_INT32 && b == KIND_REAL) return CMP_INT32_REAL;
    if (a == KIND_STRING && b == KIND_STRING) return CMP_STRING;
    if (a == KIND_PTR && b == KIND_PTR) return CMP_POINTER;
    if (a == KIND_INT32 && b == KIND_INT32) return CMP_INT32_INT32;
    if (IsInteger(a) && IsInteger(b)) return CMP_INT64_INT64;
    if (IsRealOrBool(a) && b == KIND_INT64) return CMP_REAL_INT64;
    if (a == KIND_INT64 && IsRealOrBool(b)) return CMP_INT64_REAL;
    if (a == KIND_BOOL && b == KIND_INT32) return CMP_BOOL_INT32;
    if (a == KIND_INT32 && b == KIND_BOOL) return CMP_INT32_BOOL;
    return CMP_OTHER;
}

// Built at compile time, so a comparison picks its rule with one look-up instead of the chain of
// tests above. The left kind selects a row of 16: kinds 2 and 3 land at entry 2 * 16 + 3 = 35.
struct CompareTable {
    CompareOp op[256];
    constexpr CompareTable() : op{} {
        for (uint32_t a = 0; a < 16; ++a)
            for (uint32_t b = 0; b < 16; ++b) op[a * 16 + b] = CompareOpFor(a, b);
    }
};
constexpr CompareTable kCompareTable;

inline int32_t CompareSingle(float d, double epsilon) {
    return Compare_ThreeWay(Compare_OrderOpen(static_cast<double>(d), epsilon));
}

inline int32_t CompareInt32(int32_t a, int32_t b) {
    if (a == b) return 0;
    return Safe_Sub32(a, b) < 0 ? -1 : 1;
}

inline int32_t CompareInt64(int64_t a, int64_t b) {
    if (a == b) return 0;
    return Safe_Sub64(a, b) < 0 ? -1 : 1;
}

// Reads v32 for an int32 and sign-extends it, so -1 stays -1, without relying on what the upper
// half of the payload holds.
inline int64_t AsInt64(const ScriptValue* v) {
    return (v->kind & KIND_MASK) == KIND_INT32 ? static_cast<int64_t>(v->v32) : v->v64;
}

}  // namespace

int32_t CompareValues_Slow(const ScriptValue* a, const ScriptValue* b, double epsilon) {
    const uint32_t ka = a->kind & KIND_MASK;
    const uint32_t kb = b->kind & KIND_MASK;
    // The OR is below 16 exactly when both kinds are, so one test guards the table index. Pairs
    // without a rule answer 1 in either order; there, 1 means not equal and says nothing about
    // which is greater.
    if ((ka | kb) >= 16) return 1;
    switch (kCompareTable.op[ka * 16 + kb]) {
        case CMP_REAL_REAL: {
            // Both sides are rounded to single precision before subtracting, so 16777217.0 and
            // 16777216.0 both become 16777216 and their difference is 0. Booleans come here too,
            // since their payload is a real.
            const float fa = static_cast<float>(a->real);
            const float fb = static_cast<float>(b->real);
            return CompareSingle(fa - fb, epsilon);
        }
        case CMP_REAL_INT32:
            // The integer is rounded to single precision, but the subtraction runs in double and
            // its result is then narrowed. An int32 of 16777217 therefore takes part as 16777216.
            return CompareSingle(static_cast<float>(a->real - static_cast<double>(static_cast<float>(b->v32))),
                                 epsilon);
        case CMP_INT32_REAL:
            return CompareSingle(static_cast<float>(static_cast<double>(static_cast<float>(a->v32)) - b->real),
                                 epsilon);
        case CMP_STRING: {
            if (a->str == nullptr || b->str == nullptr) return 1;
            const char* ta = a->str->text != nullptr ? a->str->text : "";
            const char* tb = b->str->text != nullptr ? b->str->text : "";
            const int c = std::strcmp(ta, tb);  // compares as unsigned bytes
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case CMP_POINTER: {
            const uintptr_t pa = reinterpret_cast<uintptr_t>(a->ptr);
            const uintptr_t pb = reinterpret_cast<uintptr_t>(b->ptr);
            if (pa == pb) return 0;
            return pa < pb ? 1 : -1;
        }
        case CMP_INT32_INT32:
            return CompareInt32(a->v32, b->v32);
        case CMP_INT64_INT64:
            return CompareInt64(AsInt64(a), AsInt64(b));
        case CMP_REAL_INT64:
            // The real is truncated before the comparison, so 2.9 equals an int64 of 2. Against an
            // int32 of 2 the fraction counts, because that pair is compared as floating point.
            return CompareInt64(Safe_DoubleToInt64(a->real), b->v64);
        case CMP_INT64_REAL:
            return CompareInt64(a->v64, Safe_DoubleToInt64(b->real));
        case CMP_BOOL_INT32:
            // A boolean keeps its value as a real, so it is truncated to an integer first: 1.0
            // compares equal to int32 1.
            return CompareInt32(Safe_DoubleToInt32(a->real), b->v32);
        case CMP_INT32_BOOL:
            return CompareInt32(a->v32, Safe_DoubleToInt32(b->real));
        case CMP_OTHER:
        default:
            return 1;
    }
}

// ---------------------------------------------------------------------------
// Operators of compiled code. The right operands of the arithmetic are reals in
// every use the compiler makes of them; their payload is read as a double.

ScriptValue ScriptValue::operator+(const ScriptValue& right) const {
    // Starts as a copy of the left operand, which is also the answer for kinds the switch does not
    // handle. The result holds its own reference and the caller has to free it.
    ScriptValue result;
    ScriptValue_CopyNew(&result, this);
    switch (Kind()) {
        case KIND_REAL:
            result.real = real + right.real;
            break;
        case KIND_STRING: {
            char* joined = String_Concat(ScriptValue_GetString(this), ScriptValue_GetString(&right), "DoAdd");
            const int32_t length = joined != nullptr ? static_cast<int32_t>(std::strlen(joined)) : 0;
            // Adopting the joined text releases the left operand's record that the copy above
            // shared, so no reference is left over.
            ScriptValue_AdoptString(&result, joined, length);
            break;
        }
        default:
            break;
    }
    return result;
}

ScriptValue ScriptValue::operator-(const ScriptValue& right) const {
    ScriptValue result;
    ScriptValue_CopyNew(&result, this);
    // Subtracts when both sides are real. Otherwise the left operand comes back unchanged and no
    // error is raised.
    if (Kind() == KIND_REAL && right.Kind() == KIND_REAL) result.real = real - right.real;
    return result;
}

ScriptValue ScriptValue::AddNumber(int32_t number) const {
    ScriptValue result;
    ScriptValue_CopyNew(&result, this);
    // A string on the left is an error here, whereas SubNumber returns it unchanged.
    if (Kind() == KIND_REAL)
        result.real = real + number;
    else if (Kind() == KIND_STRING)
        Error_Fatal("unable to add a number to string");
    return result;
}

ScriptValue ScriptValue::SubNumber(int32_t number) const {
    ScriptValue result;
    ScriptValue_CopyNew(&result, this);
    if (Kind() == KIND_REAL) result.real = real - number;
    return result;
}

// Reads the right payload as a real without testing its kind; MulAssignNumber checks the left side
// alone.
ScriptValue& ScriptValue::operator*=(const ScriptValue& right) { return MulAssignNumber(right.real); }

ScriptValue& ScriptValue::operator/=(const ScriptValue& right) { return DivAssignNumber(right.real); }

ScriptValue& ScriptValue::MulAssignNumber(double number) {
    if (Kind() == KIND_REAL)
        real *= number;
    else
        Error_Fatal("invalid type for *=");
    return *this;
}

// Changes this value in place when it is real. Any other kind raises an error and, should that
// call return, keeps its content.
ScriptValue& ScriptValue::DivAssignNumber(double number) {
    if (Kind() == KIND_REAL)
        real /= number;
    else
        Error_Fatal("invalid type for /=");
    return *this;
}

// Takes the payload as a real without looking at the kind, so the caller must pass a real or a
// boolean.
ScriptValue ScriptValue_NumberAdd(double number, const ScriptValue* value) {
    return ScriptValue::Real(number + value->real);
}

ScriptValue ScriptValue_NumberMul(double number, const ScriptValue* value) {
    return ScriptValue::Real(number * value->real);
}

ScriptValue ScriptValue_NumberSub(double number, const ScriptValue* value) {
    // Checks the kind, unlike NumberAdd and NumberMul: 10 minus real 4 gives 6, and 10 minus a
    // string gives 10.
    return ScriptValue::Real(value->Kind() == KIND_REAL ? number - value->real : number);
}

ScriptValue ScriptValue_IntSub(int32_t number, const ScriptValue* value) {
    return ScriptValue::Real(value->Kind() == KIND_REAL ? number - value->real : static_cast<double>(number));
}

// ---------------------------------------------------------------------------
// Binary buffer form

namespace {

// Nesting beyond this is refused: a damaged buffer must not exhaust the stack.
constexpr int32_t kMaxBufferNesting = 1024;
// Every serialised row and element takes at least one 4-byte word.
constexpr int32_t kMinSerialisedBytes = 4;

// The arrays being written from the outermost value down to the current one; entries at or beyond
// depth are not initialised and must not be read. An array met twice side by side is off the path
// by the second time, so it is written in full again and reads back as two separate arrays.
struct WritePath {
    const SharedArray* arrays[kMaxBufferNesting];
    int32_t depth = 0;
    bool Contains(const SharedArray* array) const {
        for (int32_t i = 0; i < depth; ++i)
            if (arrays[i] == array) return true;
        return false;
    }
};

bool WriteValue(const ScriptValue* value, IBuffer* buffer, WritePath* path) {
    // Writes the whole kind word, not the masked kind, so bits outside the mask are kept. An int32
    // passes through the double parameter exactly.
    if (buffer->WriteReal(BUFFER_S32, static_cast<double>(static_cast<int32_t>(value->kind))) != BUFFER_OK)
        return false;
    switch (value->Kind()) {
        case KIND_REAL:
            return buffer->WriteReal(BUFFER_F64, value->real) == BUFFER_OK;
        case KIND_STRING: {
            const char* text = ScriptValue_GetString(value);
            // A null text is written as an empty one, so it reads back as an empty string with a
            // block of its own.
            return buffer->WriteString(text != nullptr ? text : "") == BUFFER_OK;
        }
        case KIND_ARRAY: {
            const SharedArray* array = value->arr;
            // A missing record, an array already open on this path (a cycle) and
            // nesting beyond the limit are written as an array with no rows, so that
            // every array in the form carries its row count.
            if (array == nullptr || path->depth >= kMaxBufferNesting || path->Contains(array)) {
                if (array != nullptr && path->depth >= kMaxBufferNesting)
                    LogConsole->Output("Array nested too deeply for a buffer: written empty\n");
                return buffer->WriteReal(BUFFER_S32, 0.0) == BUFFER_OK;
            }
            if (buffer->WriteReal(BUFFER_S32, array->rowCount) != BUFFER_OK) return false;
            // Entered before the elements are written, so an element that leads back to this array
            // is found on the path. The depth check above guarantees a free entry.
            path->arrays[path->depth++] = array;
            bool ok = true;
            for (int32_t r = 0; ok && r < array->rowCount; ++r) {
                const SharedArrayRow& row = array->rows[r];
                ok = buffer->WriteReal(BUFFER_S32, row.length) == BUFFER_OK;
                for (int32_t c = 0; ok && c < row.length; ++c) ok = WriteValue(&row.items[c], buffer, path);
            }
            // Runs after a failed write as well, because the loops end through ok instead of
            // returning, so the path stays balanced.
            --path->depth;
            return ok;
        }
        default:
            return true;
    }
}

// On failure the output is left as it was, so callers must test the answer before using it.
bool ReadInt32(IBuffer* buffer, int32_t* out) {
    double d = 0.0;
    if (buffer->ReadReal(BUFFER_S32, &d) != BUFFER_OK) return false;
    *out = Safe_DoubleToInt32(d);
    return true;
}

// A count of serialised items is plausible only when the bytes left could hold them.
bool PlausibleCount(const IBuffer* buffer, int32_t count) {
    // Checked before any allocation, so a damaged count cannot ask for a huge block. With 10 bytes
    // left, a count of 2 needs 8 and passes, while 3 needs 12 and is refused.
    if (count < 0) return false;
    // Reading a wrap buffer can continue from its start, so its whole size counts as available,
    // not just the part after the position.
    const int64_t left =
        buffer->type == BUFFER_WRAP ? buffer->size : static_cast<int64_t>(buffer->size) - buffer->position;
    // Multiplied in 64 bits because a count above 536870911 times 4 would overflow an int32.
    return static_cast<int64_t>(count) * kMinSerialisedBytes <= left;
}

// Reads one value into a slot that holds nothing; on failure the slot holds
// nothing again and the answer is false.
bool ReadValue(ScriptValue* slot, IBuffer* buffer, int32_t depth) {
    int32_t kindWord = 0;
    if (!ReadInt32(buffer, &kindWord)) return false;
    *slot = ScriptValue::Undefined();
    switch (static_cast<uint32_t>(kindWord) & KIND_MASK) {
        case KIND_REAL: {
            double d = 0.0;
            if (buffer->ReadReal(BUFFER_F64, &d) != BUFFER_OK) return false;
            slot->real = d;
            // The kind is set after the read has succeeded, so a failed read leaves the slot
            // undefined.
            slot->kind = static_cast<uint32_t>(kindWord);
            return true;
        }
        case KIND_STRING: {
            char* text = buffer->ReadString();
            if (text == nullptr) return false;
            // The slot takes over the block that ReadString returned, so it is neither copied nor
            // freed here.
            ScriptValue_AdoptString(slot, text, static_cast<int32_t>(std::strlen(text)));
            return true;
        }
        case KIND_ARRAY: {
            // Counts the arrays around this value and fails the whole read at the limit, which
            // bounds the recursion.
            if (depth >= kMaxBufferNesting) return false;
            int32_t rowCount = 0;
            if (!ReadInt32(buffer, &rowCount) || !PlausibleCount(buffer, rowCount)) return false;
            SharedArray* array = SharedArray_New(slot);
            // The array is attached to the slot before its rows are read. Each failure below can
            // then release everything read so far with one ScriptValue_Free on the slot.
            slot->arr = array;
            slot->kind = static_cast<uint32_t>(kindWord);
            if (rowCount > 0) {
                array->rows = static_cast<SharedArrayRow*>(
                    MEM_ALLOC_CLEAR(sizeof(SharedArrayRow) * static_cast<size_t>(rowCount)));
                // The count is set while the rows are still unread. That works because the block
                // is zero-filled, so a release after a failure finds unread rows with no items and
                // length 0.
                array->rowCount = rowCount;
                array->rowCapacity = rowCount;
            }
            for (int32_t r = 0; r < rowCount; ++r) {
                int32_t length = 0;
                if (!ReadInt32(buffer, &length) || !PlausibleCount(buffer, length)) {
                    ScriptValue_Free(slot);
                    return false;
                }
                SharedArrayRow& row = array->rows[r];
                if (length > 0) {
                    // Zero-filled for the same reason: elements not yet read hold no pointer when
                    // a damaged buffer forces an early release.
                    row.items =
                        static_cast<ScriptValue*>(MEM_ALLOC_CLEAR(sizeof(ScriptValue) * static_cast<size_t>(length)));
                    row.length = length;
                    row.capacity = length;
                }
                for (int32_t c = 0; c < length; ++c) {
                    // The failing element has already emptied itself. Each enclosing array then
                    // frees its own slot as the failure passes outward.
                    if (!ReadValue(&row.items[c], buffer, depth + 1)) {
                        ScriptValue_Free(slot);
                        return false;
                    }
                }
            }
            return true;
        }
        default:
            slot->kind = static_cast<uint32_t>(kindWord);
            return true;
    }
}

}  // namespace

bool ScriptValue_WriteToBuffer(const ScriptValue* value, IBuffer* buffer) {
    if (buffer == nullptr) return false;
    // Made anew for each call, so cycles are detected within one written value and nothing carries
    // over to the next.
    WritePath path;
    return WriteValue(value, buffer, &path);
}

bool ScriptValue_ReadFromBuffer(ScriptValue* value, IBuffer* buffer) {
    if (buffer == nullptr) return false;
    // Reads into a local first, so on failure the caller's value keeps its old content, although
    // the buffer position may have moved.
    ScriptValue read;
    if (!ReadValue(&read, buffer, 0)) return false;
    // The local's references pass to the value, and an array owner link that names the local is
    // changed to name the value, so the local is not freed.
    ScriptValue_Replace(value, read, &read);
    return true;
}
