// The runtime value. Every variable, array element, builtin argument and result,
// object property and compiled-routine temporary is a ScriptValue: an 8-byte
// payload, a flags word and a kind word. Strings and arrays inside values are
// reference-counted records shared by every value that holds them.
//
// ScriptValue is trivially copyable on purpose: raw 16-byte copies move values
// between stacks and arrays, and zero-filled memory is a real 0. A raw copy does
// not take a reference; ScriptValue_Copy does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/value/value_compare.h"
#include "core/value/value_string.h"

struct SharedArray;
struct ZQObjectBase;
class IBuffer;

enum ScriptValueKind : uint32_t {
    KIND_REAL = 0,
    KIND_STRING = 1,
    KIND_ARRAY = 2,
    KIND_PTR = 3,
    KIND_VEC3 = 4,
    KIND_UNDEFINED = 5,
    KIND_OBJECT = 6,
    KIND_INT32 = 7,
    KIND_VEC4 = 8,
    KIND_MATRIX = 9,
    KIND_INT64 = 10,
    KIND_NULL = 12,
    KIND_BOOL = 13,
    KIND_ITERATOR = 14,
    KIND_UNSET = 0xFFFFFF,
};

// The kind is the low 24 bits of the kind word; the upper 8 bits belong to the
// holder (the containers mark nested containers in them) and are copied unchanged.
constexpr uint32_t KIND_MASK = 0xFFFFFFu;

// Flags word. With KIND_PTR, VALUE_FLAG_OWNED means the pointee has a virtual
// destructor and is deleted when this value is released. Bits 0-2 are the
// attributes of a named property of a script object.
constexpr uint32_t PROP_ENUMERABLE = 1u;
constexpr uint32_t PROP_CONFIGURABLE = 2u;
constexpr uint32_t PROP_WRITABLE = 4u;
constexpr uint32_t VALUE_FLAG_OWNED = 8u;

// Base of the pointees of owned KIND_PTR values.
struct OwnedPointee {
    virtual ~OwnedPointee() = default;
};

// Reference-counted UTF-8 text. The text is a MemoryManager block (or null: a
// string with no text, which reads as empty and appends nothing).
struct SharedString {
    char* text;
    int32_t refCount;
    int32_t length;  // bytes, terminator excluded

    // A new record with count 1 holding a copy of the text (null gives no text).
    static SharedString* New(const char* text);
    // A new record with count 1 taking over a MemoryManager block of length bytes
    // plus terminator.
    static SharedString* Adopt(char* block, int32_t length);

    // text := copy of the text with its length, count := 1.
    void InitFromText(const char* source);
    // text := an uncleared block of n + 1 bytes, length := n, count := 1.
    void InitWithCapacity(int32_t n);
    void Inc() { ++refCount; }
    // count - 1; the last release frees the text and the record.
    void Dec();
    // Frees the text and the record whatever the count.
    void Delete();
};

// The same as SharedString::Dec, tolerating null; always answers null so callers
// can write `record = SharedString_Release(record)`.
SharedString* SharedString_Release(SharedString* record);

struct ScriptValue {
    union {
        double real;  // KIND_REAL, KIND_BOOL
        int32_t v32;  // KIND_INT32 (first four bytes)
        int64_t v64;  // KIND_INT64; also the whole payload
        void* ptr;    // KIND_PTR, KIND_ITERATOR
        SharedString* str;
        SharedArray* arr;
        ZQObjectBase* obj;
    };
    uint32_t flags;
    uint32_t kind;

    ScriptValueKind Kind() const { return static_cast<ScriptValueKind>(kind & KIND_MASK); }
    bool IsReal() const { return Kind() == KIND_REAL; }
    bool IsString() const { return Kind() == KIND_STRING; }
    bool IsArray() const { return Kind() == KIND_ARRAY; }
    bool IsNumber() const {
        const ScriptValueKind k = Kind();
        return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL;
    }

    // Values that hold nothing (no release needed).
    static constexpr ScriptValue Real(double d) {
        ScriptValue v{};
        v.real = d;
        v.flags = 0;
        v.kind = KIND_REAL;
        return v;
    }
    static constexpr ScriptValue Bool(bool b) {
        ScriptValue v{};
        v.real = b ? 1.0 : 0.0;
        v.flags = 0;
        v.kind = KIND_BOOL;
        return v;
    }
    static constexpr ScriptValue Int32(int32_t i) {
        ScriptValue v{};
        v.v64 = 0;
        v.v32 = i;
        v.flags = 0;
        v.kind = KIND_INT32;
        return v;
    }
    static constexpr ScriptValue Int64(int64_t i) {
        ScriptValue v{};
        v.v64 = i;
        v.flags = 0;
        v.kind = KIND_INT64;
        return v;
    }
    static constexpr ScriptValue Undefined() {
        ScriptValue v{};
        v.v64 = 0;
        v.flags = 0;
        v.kind = KIND_UNDEFINED;
        return v;
    }
    static constexpr ScriptValue Null() {
        ScriptValue v{};
        v.v64 = 0;
        v.flags = 0;
        v.kind = KIND_NULL;
        return v;
    }
    static constexpr ScriptValue Unset() {
        ScriptValue v{};
        v.v64 = 0;
        v.flags = 0;
        v.kind = KIND_UNSET;
        return v;
    }
    static ScriptValue Pointer(void* p) {
        ScriptValue v{};
        v.ptr = p;
        v.flags = 0;
        v.kind = KIND_PTR;
        return v;
    }

    // Operators of compiled code. The binary forms answer a new value (release it);
    // the assigning forms change this value in place. Type errors are fatal runtime
    // errors; when one returns, the left operand is kept unchanged.
    ScriptValue operator+(const ScriptValue& right) const;  // reals add; a string left appends the right's text
    ScriptValue operator-(const ScriptValue& right) const;  // reals subtract; anything else keeps the left
    ScriptValue AddNumber(int32_t number) const;            // "unable to add a number to string"
    ScriptValue SubNumber(int32_t number) const;
    ScriptValue& operator*=(const ScriptValue& right);  // "invalid type for *="
    ScriptValue& operator/=(const ScriptValue& right);  // "invalid type for /="
    ScriptValue& MulAssignNumber(double number);
    ScriptValue& DivAssignNumber(double number);

    // An existing element for reading by compiled code (core/value/value_array.h). Never
    // null: after a reported error it answers a scratch real 0 (or this value when
    // it is not an array).
    ScriptValue* Element(int32_t index);
};
static_assert(sizeof(ScriptValue) == 16, "ScriptValue is 16 bytes");
static_assert(offsetof(ScriptValue, flags) == 8 && offsetof(ScriptValue, kind) == 12, "payload, flags, kind");

// Reference-counted two-dimensional script array (core/value/value_array.h has its
// operations). Element (row, column) has the combined index row * 32000 + column.
struct SharedArrayRow {
    int32_t length;      // elements
    int32_t capacity;    // elements the block holds (at least length; what is past length is never read)
    ScriptValue* items;  // MemoryManager block of capacity values, or null
};

struct SharedArray {
    int32_t refCount;
    int32_t rowCapacity;   // rows the block holds (at least rowCount; what is past rowCount is never read)
    SharedArrayRow* rows;  // MemoryManager block of rowCapacity rows, or null
    union {
        const ScriptValue* owner;  // the value that may write in place; compared, never read
        SharedArray* nextDead;     // only while records with no references are destroyed
    };
    uint64_t visitStamp;  // text-form visit stamp (64-bit: the call counter never wraps)
    int32_t rowCount;
    // 0 while no element can hold a string, array or pointer (freeing the record
    // then releases no element and scans none); 1 once any might. A record made
    // by SharedArray_New starts at 1: only the element stores, which see every
    // value they write, keep it at 0 for an array they made.
    int32_t mayHoldRecords;
};

constexpr int32_t ARRAY_ROW_STRIDE = 32000;
constexpr int32_t ARRAY_INDEX_NONE = INT32_MIN;  // 0x80000000: the whole value

// Drops one reference held by `releasing`: clears the owner when it names that
// value; at 0 releases every element and frees the rows and the record.
void SharedArray_Release(SharedArray* array, const ScriptValue* releasing);
// Releases every element and frees the rows and the record (the count reached 0).
void SharedArray_Destroy(SharedArray* array);

// ---------------------------------------------------------------------------
// Release and copy

// Out-of-line halves of the inline forms below.
void ScriptValue_ReleaseSlow(ScriptValue* value);
void ScriptValue_CopySlow(ScriptValue* target, const ScriptValue* source);
void ScriptValue_CopyNewSlow(ScriptValue* target, const ScriptValue* source);

// Only strings, arrays and pointers can hold something to release.
inline bool ScriptValue_HoldsRecord(uint32_t kindWord) { return ((kindWord - 1u) & KIND_MASK) < 3u; }

// Releases what the value holds (string and array references, an owned pointee)
// and leaves it {payload 0, flags 0, KIND_UNDEFINED}.
inline void ScriptValue_Free(ScriptValue* value) {
    const uint32_t kind = value->kind & KIND_MASK;
    if (kind == KIND_STRING) {
        SharedString* record = value->str;
        if (record != nullptr && --record->refCount <= 0) record->Delete();
    } else if (kind == KIND_ARRAY) {
        SharedArray* array = value->arr;
        if (array != nullptr) {
            if (array->owner == value) array->owner = nullptr;
            if (--array->refCount <= 0) SharedArray_Destroy(array);
        }
    } else if (kind == KIND_PTR) {
        ScriptValue_ReleaseSlow(value);
    }
    value->v64 = 0;
    value->flags = 0;
    value->kind = KIND_UNDEFINED;
}

// Copy into a value that holds nothing (its old content is overwritten, not
// released). Kind and flags are copied; strings and arrays take a reference; an
// ownerless array takes the target as owner; a copy never owns a pointee.
inline void ScriptValue_CopyNew(ScriptValue* target, const ScriptValue* source) {
    const uint32_t kind = source->kind & KIND_MASK;
    if (kind == KIND_REAL) {
        // In two halves: a value just made in a local (its payload written alone)
        // is then read as written, not waited for as one 16-byte load.
        target->v64 = source->v64;
        target->flags = source->flags;
        target->kind = source->kind;
    } else if (kind == KIND_STRING) {
        *target = *source;
        if (target->str != nullptr) ++target->str->refCount;
    } else if (kind == KIND_ARRAY) {
        *target = *source;
        if (target->arr != nullptr) {
            ++target->arr->refCount;
            if (target->arr->owner == nullptr) target->arr->owner = target;
        }
    } else {
        ScriptValue_CopyNewSlow(target, source);
    }
}

// Assignment: the target's old content is released and it receives a copy of the
// source. Safe when the source lives inside what the target held.
inline void ScriptValue_Copy(ScriptValue* target, const ScriptValue* source) {
    if (!ScriptValue_HoldsRecord(target->kind)) {
        ScriptValue_CopyNew(target, source);
        return;
    }
    ScriptValue_CopySlow(target, source);
}

// Assignment of a whole value: a source array without owner first takes the
// source as its owner, then the target receives a copy.
void ScriptValue_Assign(ScriptValue* target, const ScriptValue* source);

// Moves content that already carries its references (a value built in a local,
// say) into the slot, releasing what the slot held. An array of the content whose
// owner is contentAddress, or that has no owner, takes the slot as owner.
void ScriptValue_Replace(ScriptValue* slot, ScriptValue content, const ScriptValue* contentAddress);

// Releases the value and makes it a real (flags 0).
inline void ScriptValue_SetReal(ScriptValue* value, double d) {
    ScriptValue_Free(value);
    value->real = d;
    value->kind = KIND_REAL;
}

// ---------------------------------------------------------------------------
// Strings

// Releases the value and makes it a string (flags 0) holding a copy of the text;
// a null text gives a record with no text.
void ScriptValue_SetString(ScriptValue* value, const char* text);
// The same for a value known to hold nothing: no release, flags left as they are.
void ScriptValue_NewString(ScriptValue* value, const char* text);
// Releases the value and makes it a string holding its own copy of the record's text.
void ScriptValue_SetStringRecord(ScriptValue* value, const SharedString* record);
// Releases the value and makes it a string taking over a MemoryManager block of
// length bytes plus terminator (no copy).
void ScriptValue_AdoptString(ScriptValue* value, char* block, int32_t length);

// The text of a string value; null for a string with no text and for every other kind.
inline const char* ScriptValue_GetString(const ScriptValue* value) {
    if ((value->kind & KIND_MASK) != KIND_STRING || value->str == nullptr) return nullptr;
    return value->str->text;
}

// Makes the value KIND_OBJECT with a new ZQObjectBase of the default slot count,
// every slot KIND_UNSET, without releasing it. Defined with ZQObjectBase
// (core/value/object_base.cpp).
void ScriptValue_SetNewObject(ScriptValue* value);

// ---------------------------------------------------------------------------
// Text form

// Appends the text form of the value to a growing MemoryManager text block
// (start of block, write cursor, capacity in bytes). The block may start null with
// capacity 0. Reals: "NaN", "%lld" when integral, else "%.2f"; arrays
// "{ { a,b }, ... }" with each array expanded once per conversion; pointers "%p";
// undefined "undefined"; objects "null" or the text of their toString.
void ScriptValue_AppendText(char** cursor, char** start, size_t* capacity, const ScriptValue* value);
// A new MemoryManager block holding the text form of the value (never null).
char* ScriptValue_ToNewText(const ScriptValue* value);

// The object branch of the text form, supplied by the object model: answers true
// and fills `out` (which starts KIND_UNSET and is released by the caller) with the
// result of the object's callable "toString" when the object has not yet been
// expanded in this conversion (its visit stamp below passStart; the hook then
// stamps it with `counter`). With no hook installed, objects append nothing.
using ObjectTextHook = bool (*)(ZQObjectBase* object, uint64_t passStart, uint64_t counter, ScriptValue* out);
void ScriptValue_SetObjectTextHook(ObjectTextHook hook);
ObjectTextHook ScriptValue_ObjectTextHook();

// ---------------------------------------------------------------------------
// Conversions of the conversion builtins ("%s" in their errors is the current builtin)

// Real, string (leading number, 0 when none), pointer/int32 (signed 32-bit), int64
// ("%s conversion results in loss of data" when not exact); else "%s argument
// incorrect type" and 0.
double ScriptValue_ToDouble(const ScriptValue* value);
// The number a value stands for in a numeric store (a buffer write, a builtin
// variable's setter): reals and booleans as they are, 32- and 64-bit integers by
// value, anything else 0.
inline double ScriptValue_NumberOf(const ScriptValue* value) {
    switch (value->Kind()) {
        case KIND_REAL:
        case KIND_BOOL:
            return value->real;
        case KIND_INT32:
            return value->v32;
        case KIND_INT64:
            return static_cast<double>(value->v64);
        default:
            return 0.0;
    }
}
// Real truncated, string as hexadecimal, pointer/int32/int64 by value.
intptr_t ScriptValue_ToPointer(const ScriptValue* value);
// Real truncated, string as decimal, pointer/int32 sign-extended, int64 itself.
int64_t ScriptValue_ToInt64(const ScriptValue* value);

// ---------------------------------------------------------------------------
// Keys and comparison

// The value layer's settings that a game or a test changes; Value_ResetSettings
// puts them back as a process starts (the row of value_string.cpp, where they live).
struct ValueSettingsState {
    // The runtime epsilon of compiled code, CompareValues callers and key equality;
    // set by math_set_epsilon.
    double MathEpsilon = 1e-10;
    // The limit String_RefuseLength holds every growing text to; tests lower it to
    // show the refusals without building texts of a gigabyte.
    int64_t StringLengthLimit = STRING_MAX_LENGTH;
    // Mirrors the game option that makes reading a never-set instance variable an
    // error (ZQObjectBase::GetById).
    bool UnsetIsError = false;
};
// Main thread only.
extern ValueSettingsState ValueSettings;
void Value_ResetSettings();

// Key equality of map look-ups: kinds must match; reals within ValueSettings.MathEpsilon;
// strings by text; undefined always; arrays by record or rows block; pointer,
// int32, object, int64 by payload; vectors, matrices, null, bool, iterator never.
bool ScriptValue_Equal(const ScriptValue* a, const ScriptValue* b);
// Hash matching ScriptValue_Equal's buckets (low 32 bits).
int32_t ScriptValue_Hash(const ScriptValue* value);

// Three-way comparison (-1, 0, 1) of compiled code and the containers: numbers in
// single precision within epsilon (the open band of value_compare.h), integers
// exactly, strings byte-wise; any other pair answers 1.
int32_t CompareValues_Slow(const ScriptValue* a, const ScriptValue* b, double epsilon);
inline int32_t CompareValues(const ScriptValue* a, const ScriptValue* b, double epsilon) {
    if (((a->kind | b->kind) & KIND_MASK) == KIND_REAL) {
        // Two reals: both rounded to single precision, the difference too.
        const float d = static_cast<float>(a->real) - static_cast<float>(b->real);
        return Compare_ThreeWay(Compare_OrderOpen(static_cast<double>(d), epsilon));
    }
    return CompareValues_Slow(a, b, epsilon);
}

// Operators whose left operand is a native number; the answers are reals.
ScriptValue ScriptValue_NumberAdd(double number, const ScriptValue* value);
ScriptValue ScriptValue_NumberMul(double number, const ScriptValue* value);
ScriptValue ScriptValue_NumberSub(double number, const ScriptValue* value);
ScriptValue ScriptValue_IntSub(int32_t number, const ScriptValue* value);

// ---------------------------------------------------------------------------
// Binary buffer form: the kind word (s32), then a real as f64, a string as a
// buffer string, an array as its row count and per row its length and elements.
// Other kinds write their kind word alone.

// Answers false, with nothing written after the point of failure reported, when
// the buffer refuses a write. An array that holds itself is written with its
// inner occurrence as an array with no rows.
bool ScriptValue_WriteToBuffer(const ScriptValue* value, IBuffer* buffer);
// Reads one value. On success the value's old content is released and replaced;
// on damaged or short input the value is left as it was and the answer is false.
bool ScriptValue_ReadFromBuffer(ScriptValue* value, IBuffer* buffer);
