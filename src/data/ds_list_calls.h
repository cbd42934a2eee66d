// Direct entries of compiled code for the hot list builtins, ds_list_add and
// ds_list_find_value. Compiled code that knows at compile time which builtin it
// calls may call its entry here in place of Builtin_CallByIndex, with the same
// arguments (the id is the one the loader wrote into the builtin reference).
//
// Each entry does the common case inline: the id is the one the registry keeps in
// the builtin's BuiltinDirectSlot (not a script or an extension of that name, not
// an entry rebound to another routine), the argument count is the builtin's, the
// index and position are plain reals that convert without a message and the list
// is live. Anything else goes through Builtin_CallByIndex itself, so conversion
// errors, the index error, undefined for a short call and the current-builtin name
// are exactly the generic call's.
#pragma once

#include <cstdint>

#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "data/ds_common.h"
#include "data/ds_list.h"

// The registered routines of ds_list_add and ds_list_find_value, and the slots
// that hold their ids (watched from InitDSFunctions on).
void DS_ListAddBuiltin(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void DS_ListFindValueBuiltin(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                             ScriptValue* args);
extern BuiltinDirectSlot DS_ListAddSlot;
extern BuiltinDirectSlot DS_ListFindValueSlot;

// An index or position the direct entries take as they are: a real without a
// mark from 0 up to 2^31 (its bit pattern as an unsigned number is below that of
// 2^31, which leaves out negatives and NaN). Its truncation toward zero is what
// ZQGI32 gives; every other argument answers false (no conversion, no message).
inline bool DS_PlainIndex(const ScriptValue* argument, int32_t* out) {
    uint64_t bits = 0;
    __builtin_memcpy(&bits, &argument->real, sizeof bits);
    if (argument->kind != KIND_REAL || bits >= 0x41E0000000000000ull) [[unlikely]] {
        return false;
    }
    *out = static_cast<int32_t>(argument->real);
    return true;
}

// The live list a plain index argument names, or null.
inline CDS_List* DS_PlainListArg(const ScriptValue* argument) {
    int32_t index = 0;
    return DS_PlainIndex(argument, &index) ? g_DSLists.Get(index) : nullptr;
}

// The common case of a direct entry: two arguments and the id still naming the
// routine. The result is then made undefined before any argument is read, as the
// generic call does (a result that is also an argument reads undefined).
inline bool DS_DirectCallApplies(int32_t argc, int32_t id, const BuiltinDirectSlot& slot, ScriptValue& result) {
    if (argc != 2 || !slot.Is(id)) [[unlikely]] {
        return false;
    }
    if (ScriptValue_HoldsRecord(result.kind)) [[unlikely]] {
        ScriptValue_Free(&result);
    } else {
        result = ScriptValue::Undefined();
    }
    return true;
}

// ds_list_add(list, value)
inline ScriptValue& DS_CallListAdd(CInstance* self, CInstance* other, ScriptValue& result, int32_t argc, int32_t id,
                                   ScriptValue* const* args) {
    if (DS_DirectCallApplies(argc, id, DS_ListAddSlot, result)) [[likely]] {
        if (CDS_List* list = DS_PlainListArg(args[0])) [[likely]] {
            list->Add(args[1]);
            return result;
        }
    }
    return Builtin_CallByIndex(self, other, result, argc, id, args);
}

// ds_list_find_value(list, position): a copy of the element without its nesting
// mark; undefined for a position outside the list.
inline ScriptValue& DS_CallListFindValue(CInstance* self, CInstance* other, ScriptValue& result, int32_t argc,
                                         int32_t id, ScriptValue* const* args) {
    if (DS_DirectCallApplies(argc, id, DS_ListFindValueSlot, result)) [[likely]] {
        int32_t position = 0;
        const CDS_List* list = nullptr;
        if (DS_PlainIndex(args[1], &position) && (list = DS_PlainListArg(args[0])) != nullptr) [[likely]] {
            if (position >= list->Size()) [[unlikely]] {
                return result;
            }
            const ScriptValue& element = *list->GetItem(position);
            if (element.kind == KIND_REAL) [[likely]] {
                // a real without a mark: flags and the kind word (0) in one store
                result.v64 = element.v64;
                const uint64_t flagsAndKind = element.flags;
                __builtin_memcpy(&result.flags, &flagsAndKind, sizeof flagsAndKind);
            } else {
                ScriptValue_CopyNew(&result, &element);
                result.kind &= KIND_MASK;
            }
            return result;
        }
    }
    return Builtin_CallByIndex(self, other, result, argc, id, args);
}
