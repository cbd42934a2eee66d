// Direct entries of compiled code for the hot list builtins, ds_list_add and
// ds_list_find_value. Compiled code that knows at compile time which builtin it
// calls may call an entry here in place of Builtin_CallByIndex (the id is the one
// the loader wrote into the builtin reference). Each comes in two forms:
//   - with Builtin_CallByIndex's own arguments (argument count and an array of
//     argument pointers): DS_CallListAdd, DS_CallListFindValue;
//   - for the two-argument call, the two argument pointers passed as themselves,
//     so the caller builds no array: DS_CallListFindValue2, and for ds_list_add
//     used as a statement (its result, always undefined, dropped)
//     DS_CallListAddStatement, which takes no result at all.
//
// Each entry does the common case inline: the id is the one the registry keeps in
// the builtin's BuiltinDirectSlot (not a script or an extension of that name, not
// an entry rebound to another routine), the argument count is the builtin's, the
// result holds nothing to release, the list argument is a real that truncates to
// a live list and (for the read) the position one that truncates to a place
// inside it; a real is appended and read in place, any other value appended
// through the list. Anything else goes through Builtin_CallByIndex itself, so
// conversion errors, the index error, undefined for a short call and the
// current-builtin name are exactly the generic call's.
#pragma once

#include <cstdint>

#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_list.h"

// The registered routines of ds_list_add and ds_list_find_value, and the slots
// that hold their ids (watched from InitDSFunctions on; the builtin table's reset
// sets the ids back to BUILTIN_DIRECT_NONE).
void DS_ListAddBuiltin(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void DS_ListFindValueBuiltin(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
struct DSListCallSlots {
    BuiltinDirectSlot AddSlot{DS_ListAddBuiltin, BUILTIN_DIRECT_NONE};
    BuiltinDirectSlot FindValueSlot{DS_ListFindValueBuiltin, BUILTIN_DIRECT_NONE};
};
extern DSListCallSlots DS_ListCalls;

// Builtin_CallByIndex out of line: the way of every call the entries do not do
// themselves; each answers the result it was handed. The two-argument forms
// build the argument array here; the statement form calls with a result of its
// own and releases it.
[[gnu::cold]] ScriptValue& DS_CallListGeneric(CInstance* self, CInstance* other, ScriptValue& result, int32_t argc,
                                              int32_t id, ScriptValue* const* args);
[[gnu::cold]] ScriptValue& DS_CallListGeneric2(CInstance* self, CInstance* other, ScriptValue& result, int32_t id,
                                               ScriptValue* first, ScriptValue* second);
[[gnu::cold]] void DS_CallListGenericStatement(CInstance* self, CInstance* other, int32_t id, ScriptValue* first,
                                               ScriptValue* second);

namespace ds_direct {

// An index or position argument as an unsigned number: for 0 <= x < 2^31 its
// truncation toward zero, which is what ZQGI32 gives a real there (-1 < x < 0
// truncates to 0 as well). Every other real answers a number from 2^31 to 2^32 - 1
// (negatives wrap, NaN, the infinities and everything past the int32 range give
// the processor's 2^31, one instruction), past every index and position, so those
// arguments fail the range checks and go to the generic call. The answer is
// below 2^32, so its low half compares with a count and the whole of it indexes.
inline uint64_t Truncate(double x) {
#if defined(__x86_64__)
    // the 32-bit conversion: writing the 32-bit register clears the upper half
    uint64_t n;
    __asm__("cvttsd2si %1, %k0" : "=r"(n) : "xm"(x));
    return n;
#else
    return x > -1.0 && x < 2147483648.0 ? static_cast<uint64_t>(x) : uint64_t{1} << 31;
#endif
}

// True when a truncated argument (Truncate) names a place below the count.
inline bool Below(uint64_t truncated, int32_t count) {
    return static_cast<uint32_t>(truncated) < static_cast<uint32_t>(count);
}

// True when the kind words of both arguments say real (nesting marks aside, as
// ZQGI32 reads them).
inline bool BothReal(const ScriptValue* a, const ScriptValue* b) { return ((a->kind | b->kind) & KIND_MASK) == 0; }

// The live list a real list argument names (its truncation), or null; a list
// found is remembered under the argument's bits.
inline CDS_List* ListInTable(const ScriptValue* listArg) {
    const uint64_t index = Truncate(listArg->real);
    if (!Below(index, DS.Lists.Count())) [[unlikely]] {
        return nullptr;
    }
    CDS_List* list = DS.Lists.Entries()[index];
    if (list != nullptr) {
        uint64_t bits = 0;
        __builtin_memcpy(&bits, &listArg->real, sizeof bits);
        DS.Lists.Remember(bits, list);
    }
    return list;
}

// The list to try a call on in place: the live list a real list argument names,
// else the table's stand-in, an empty list with no room that is in no entry, so
// that every read and append in place fails on it and the call takes its slow
// way. Never null. A script that works on a list works on it call after call:
// the list remembered under the argument's bits skips the conversion and the
// table.
inline CDS_List* ListToTry(const ScriptValue* listArg) {
    uint64_t bits = 0;
    __builtin_memcpy(&bits, &listArg->real, sizeof bits);
    if (DS.Lists.Remembers(bits)) [[likely]] {
        return DS.Lists.Memo();
    }
    CDS_List* list = ListInTable(listArg);
    return list != nullptr ? list : DS.Lists.StandIn();
}

// True for a kind word whose value may hold something to release: strings,
// arrays and pointers (kinds 1 to 3, marks aside), and any word whose low five
// bits are 1 to 3, which no other kind has. One bit test.
inline bool MayHoldRecord(uint32_t kindWord) { return ((0xEu >> (kindWord & 31u)) & 1u) != 0; }

// A whole value as one 16-byte vector, for one load or store. A value is aligned
// to 8 bytes only, and so is this type.
typedef int64_t ValueWords __attribute__((vector_size(16), may_alias, aligned(8)));

// Makes the result undefined, in one 16-byte store.
inline void MakeUndefined(ScriptValue& result) {
    *reinterpret_cast<ValueWords*>(&result) = ValueWords{0, int64_t{KIND_UNDEFINED} << 32};
}

// The generic call first makes the result undefined, releasing what it held. A
// result that holds nothing to release becomes undefined here; one that may hold
// a string, array or owned pointer answers false and is left to the generic
// call. The result is made undefined before an argument is read, so a result
// that is also an argument reads undefined, as it does in the generic call.
inline bool ClearResult(ScriptValue& result) {
    if (MayHoldRecord(result.kind)) [[unlikely]] {
        return false;
    }
    MakeUndefined(result);
    return true;
}

// Appends a value to the list a list argument names, as ds_list_add does with
// these two arguments; false, and nothing done, when the list argument is not a
// real naming a live list. A real goes in place while the list has room; any
// other value, or a full list, goes through the list out of line.
bool AppendThroughList(const ScriptValue* listArg, const ScriptValue* value);
inline bool Append(const ScriptValue* listArg, const ScriptValue* value) {
    if (BothReal(listArg, value)) [[likely]] {
        if (ListToTry(listArg)->AppendInPlace(value)) [[likely]] {
            return true;
        }
    }
    return AppendThroughList(listArg, value);
}

// Any other element into a result made undefined: a copy (strings and arrays take
// a reference) without its nesting mark.
[[gnu::cold]] void CopyOut(ScriptValue& result, const ScriptValue* element);

// Writes the element a (list, position) pair names into a result made undefined,
// without its nesting mark, as ds_list_find_value does; false, and the result
// untouched, for a pair that is not two reals naming a live list and a place in
// it.
inline bool Read(ScriptValue& result, const ScriptValue* listArg, const ScriptValue* positionArg) {
    const uint64_t position = Truncate(positionArg->real);
    if (BothReal(listArg, positionArg)) [[likely]] {
        const CDS_List* list = ListToTry(listArg);
        if (Below(position, list->Size())) [[likely]] {
            const ScriptValue* element = list->Items() + position;
            if (element->kind == KIND_REAL) [[likely]] {
                // a real without a mark: the whole value, in one 16-byte copy
                *reinterpret_cast<ValueWords*>(&result) = *reinterpret_cast<const ValueWords*>(element);
            } else {
                CopyOut(result, element);
            }
            return true;
        }
    }
    return false;
}

}  // namespace ds_direct

// ds_list_add(list, value) as a statement.
inline void DS_CallListAddStatement(CInstance* self, CInstance* other, int32_t id, ScriptValue* listArg,
                                    ScriptValue* value) {
    if (DS_ListCalls.AddSlot.Is(id) && ds_direct::Append(listArg, value)) [[likely]] {
        return;
    }
    DS_CallListGenericStatement(self, other, id, listArg, value);
}

// ds_list_add(list, value, ...)
inline ScriptValue& DS_CallListAdd(CInstance* self, CInstance* other, ScriptValue& result, int32_t argc, int32_t id,
                                   ScriptValue* const* args) {
    using namespace ds_direct;
    if (argc == 2 && DS_ListCalls.AddSlot.Is(id) && ClearResult(result) && Append(args[0], args[1])) [[likely]] {
        return result;
    }
    DS_CallListGeneric(self, other, result, argc, id, args);
    return result;
}

// ds_list_find_value(list, position): a copy of the element without its nesting
// mark.
inline ScriptValue& DS_CallListFindValue2(CInstance* self, CInstance* other, ScriptValue& result, int32_t id,
                                          ScriptValue* listArg, ScriptValue* positionArg) {
    using namespace ds_direct;
    if (DS_ListCalls.FindValueSlot.Is(id) && ClearResult(result) && Read(result, listArg, positionArg)) [[likely]] {
        return result;
    }
    DS_CallListGeneric2(self, other, result, id, listArg, positionArg);
    return result;
}

inline ScriptValue& DS_CallListFindValue(CInstance* self, CInstance* other, ScriptValue& result, int32_t argc,
                                         int32_t id, ScriptValue* const* args) {
    using namespace ds_direct;
    if (argc == 2 && DS_ListCalls.FindValueSlot.Is(id) && ClearResult(result) && Read(result, args[0], args[1]))
        [[likely]] {
        return result;
    }
    DS_CallListGeneric(self, other, result, argc, id, args);
    return result;
}
