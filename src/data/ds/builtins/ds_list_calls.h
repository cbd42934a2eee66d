// Direct entries of compiled code for the hot list builtins, ds_list_add and
// ds_list_find_value. Compiled code that knows at compile time which builtin it
// calls may call its entry here in place of Builtin_CallByIndex, with the same
// arguments (the id is the one the loader wrote into the builtin reference).
//
// Each entry does the common case inline: the id is the one the registry keeps in
// the builtin's BuiltinDirectSlot (not a script or an extension of that name, not
// an entry rebound to another routine), the argument count is the builtin's, the
// result holds nothing to release, the list argument is a real that truncates to
// a live list and (for the read) the position one that truncates to a place
// inside it; a real is appended and read in place. Anything else goes through
// Builtin_CallByIndex itself, so conversion errors, the index error, undefined for
// a short call and the current-builtin name are exactly the generic call's.
#pragma once

#include <cstdint>

#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_list.h"

// The registered routines of ds_list_add and ds_list_find_value, and the slots
// that hold their ids (watched from InitDSFunctions on).
void DS_ListAddBuiltin(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void DS_ListFindValueBuiltin(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                             ScriptValue* args);
extern BuiltinDirectSlot DS_ListAddSlot;
extern BuiltinDirectSlot DS_ListFindValueSlot;

// Builtin_CallByIndex out of line: the way of every call the entries do not do
// themselves.
[[gnu::cold]] ScriptValue& DS_CallListGeneric(CInstance* self, CInstance* other, ScriptValue& result, int32_t argc,
                                              int32_t id, ScriptValue* const* args);

namespace ds_direct {

// The truncation toward zero of x for -2^31 < x < 2^31, which is what ZQGI32 gives
// a real there; 0x80000000 for NaN, the infinities and everything else (the
// processor's own answer, one instruction). As an unsigned number that is past
// every index and position, so those arguments fail the range checks and go to
// the generic call.
inline uint32_t Truncate(double x) {
#if defined(__x86_64__)
    typedef double Pair __attribute__((vector_size(16)));
    return static_cast<uint32_t>(__builtin_ia32_cvttsd2si(Pair{x, 0.0}));
#else
    return x > -2147483649.0 && x < 2147483648.0 ? static_cast<uint32_t>(static_cast<int32_t>(x)) : 0x80000000u;
#endif
}

// True when the kind words of both arguments say real (nesting marks aside, as
// ZQGI32 reads them).
inline bool BothReal(const ScriptValue* a, const ScriptValue* b) { return ((a->kind | b->kind) & KIND_MASK) == 0; }

// The live list a real list argument names (its truncation), or null. A script
// that works on a list works on it call after call: the list found is
// remembered under the argument's bits, so the next call with the same argument
// skips the conversion and the table.
inline CDS_List* ListNamed(const ScriptValue* listArg) {
    uint64_t bits = 0;
    __builtin_memcpy(&bits, &listArg->real, sizeof bits);
    if (CDS_List* list = g_DSLists.Remembered(bits)) [[likely]] {
        return list;
    }
    const uint32_t index = Truncate(listArg->real);
    if (index >= static_cast<uint32_t>(g_DSLists.Count())) [[unlikely]] {
        return nullptr;
    }
    CDS_List* list = g_DSLists.Entries()[index];
    if (list != nullptr) g_DSLists.Remember(bits, list);
    return list;
}

// The generic call first makes the result undefined, releasing what it held. A
// result of the kind the builtin leaves there (`usual`), or of any other kind that
// holds no record, becomes undefined here; one that holds a string, array or owned
// pointer answers false and is left to the generic call. The result is made
// undefined before an argument is read, so a result that is also an argument
// reads undefined, as it does in the generic call.
inline bool ClearResult(ScriptValue& result, uint32_t usual) {
    if (result.kind != usual && ScriptValue_HoldsRecord(result.kind)) [[unlikely]] {
        return false;
    }
    // one 16-byte store
    typedef int64_t Words __attribute__((vector_size(16), may_alias));
    *reinterpret_cast<Words*>(&result) = Words{0, int64_t{KIND_UNDEFINED} << 32};
    return true;
}

}  // namespace ds_direct

// ds_list_add(list, value)
inline ScriptValue& DS_CallListAdd(CInstance* self, CInstance* other, ScriptValue& result, int32_t argc, int32_t id,
                                   ScriptValue* const* args) {
    using namespace ds_direct;
    if (argc == 2 && DS_ListAddSlot.Is(id) && ClearResult(result, KIND_UNDEFINED)) [[likely]] {
        const ScriptValue* listArg = args[0];
        const ScriptValue* value = args[1];
        if (BothReal(listArg, value)) [[likely]] {
            if (CDS_List* list = ListNamed(listArg); list != nullptr && list->AppendInPlace(value)) [[likely]] {
                return result;
            }
        }
        // any other value, or a full list
        if ((listArg->kind & KIND_MASK) == KIND_REAL) {
            if (CDS_List* list = ListNamed(listArg)) {
                list->Add(value);
                return result;
            }
        }
    }
    return DS_CallListGeneric(self, other, result, argc, id, args);
}

// ds_list_find_value(list, position): a copy of the element without its nesting
// mark.
inline ScriptValue& DS_CallListFindValue(CInstance* self, CInstance* other, ScriptValue& result, int32_t argc,
                                         int32_t id, ScriptValue* const* args) {
    using namespace ds_direct;
    if (argc == 2 && DS_ListFindValueSlot.Is(id) && ClearResult(result, KIND_REAL)) [[likely]] {
        const ScriptValue* listArg = args[0];
        const ScriptValue* positionArg = args[1];
        const uint32_t position = Truncate(positionArg->real);
        if (BothReal(listArg, positionArg)) [[likely]] {
            if (const CDS_List* list = ListNamed(listArg)) [[likely]] {
                if (const ScriptValue* element = list->GetItem(static_cast<int32_t>(position))) [[likely]] {
                    if (element->kind == KIND_REAL) [[likely]] {
                        // a real without a mark: the whole value as it is
                        __builtin_memcpy(&result, element, sizeof result);
                    } else {
                        ScriptValue_CopyNew(&result, element);
                        result.kind &= KIND_MASK;
                    }
                    return result;
                }
            }
        }
    }
    return DS_CallListGeneric(self, other, result, argc, id, args);
}
