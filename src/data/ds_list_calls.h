// Direct entries of compiled code for the hot list builtins, ds_list_add and
// ds_list_find_value. Compiled code that knows at compile time which builtin it
// calls may call its entry here in place of Builtin_CallByIndex, with the same
// arguments (the id is the one the loader wrote into the builtin reference).
//
// Each entry does the common case inline: the id still names the registered
// routine (not a script or an extension of that name, not a rebound entry), the
// argument count is the builtin's, the index and position are plain reals that
// convert without a message and the list is live. Anything else goes through
// Builtin_CallByIndex itself, so conversion errors, the index error, undefined for
// a short call and the current-builtin name are exactly the generic call's; so is a
// call whose result is also one of its arguments.
#pragma once

#include <cstdint>

#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "data/ds_common.h"
#include "data/ds_list.h"

// The registered routines of ds_list_add and ds_list_find_value.
void DS_ListAddBuiltin(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void DS_ListFindValueBuiltin(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                             ScriptValue* args);

// The int32 ZQGI32 gives (truncation toward zero) for a real of magnitude below
// 2^31 without a mark; false for every other argument (no conversion, no message).
inline bool DS_PlainRealToInt32(const ScriptValue* argument, int32_t* out) {
    if (argument->kind != KIND_REAL || !(__builtin_fabs(argument->real) < 2147483648.0)) [[unlikely]] {
        return false;
    }
    *out = static_cast<int32_t>(argument->real);
    return true;
}

// The live list a plain-real index argument names, or null.
inline CDS_List* DS_PlainListArg(const ScriptValue* argument) {
    int32_t index = 0;
    return DS_PlainRealToInt32(argument, &index) ? g_DSLists.Get(index) : nullptr;
}

// The common case of a direct entry: two arguments, the id still naming the
// routine, neither argument the result. The generic call makes its result
// undefined before it reads the arguments, so for arguments apart from the result
// only a result holding a record needs releasing first; the entry then leaves the
// result as the builtin does.
inline bool DS_DirectCallApplies(int32_t argc, int32_t id, BuiltinFunction function, ScriptValue& result,
                                 ScriptValue* const* args) {
    if (argc != 2 || args[0] == &result || args[1] == &result || !Builtin_IdCalls(id, function)) [[unlikely]] {
        return false;
    }
    if (ScriptValue_HoldsRecord(result.kind)) [[unlikely]] {
        ScriptValue_Free(&result);
    }
    return true;
}

// ds_list_add(list, value)
inline ScriptValue& DS_CallListAdd(CInstance* self, CInstance* other, ScriptValue& result, int32_t argc, int32_t id,
                                   ScriptValue* const* args) {
    if (DS_DirectCallApplies(argc, id, DS_ListAddBuiltin, result, args)) [[likely]] {
        if (CDS_List* list = DS_PlainListArg(args[0])) [[likely]] {
            list->Add(args[1]);
            result = ScriptValue::Undefined();
            return result;
        }
    }
    return Builtin_CallByIndex(self, other, result, argc, id, args);
}

// ds_list_find_value(list, position): a copy of the element without its nesting
// mark; undefined for a position outside the list.
inline ScriptValue& DS_CallListFindValue(CInstance* self, CInstance* other, ScriptValue& result, int32_t argc,
                                         int32_t id, ScriptValue* const* args) {
    if (DS_DirectCallApplies(argc, id, DS_ListFindValueBuiltin, result, args)) [[likely]] {
        int32_t position = 0;
        const CDS_List* list = nullptr;
        if (DS_PlainRealToInt32(args[1], &position) && (list = DS_PlainListArg(args[0])) != nullptr) [[likely]] {
            if (static_cast<uint32_t>(position) >= static_cast<uint32_t>(list->Size())) [[unlikely]] {
                result = ScriptValue::Undefined();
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
