// What the ds builtin files share: the builtin signature, argument and result
// helpers, and the builtins every container kind has in the same shape (create,
// destroy, clear, copy, size, empty, write, read), written once as templates over
// the kind's index table. Included only by the builtin files of data/ds.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/registry/builtin_table.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "data/ds/ds_common.h"

// The definition of a builtin routine (the shape of BuiltinFunction).
#define DS_BUILTIN(name) \
    void name(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args)

// Every builtin reads at most its registered number of arguments; a call with
// fewer (bytecode does not check counts) returns undefined instead of reading past
// the argument array.
#define DS_NEED_ARGS(n)         \
    do {                        \
        if (argc < (n)) return; \
    } while (0)

namespace ds_builtin {

// How a builtin reads its container index.
enum class IndexForm {
    Converted,  // ZQGI32: truncated toward zero, type-checked
    Rounded,    // the real rounded halves to even, never type-checked
};

template <IndexForm Form = IndexForm::Converted>
inline int32_t IndexArg(const ScriptValue* args, int32_t i) {
    if constexpr (Form == IndexForm::Rounded) return DS_RoundedIndex(&args[i]);
    return ZQGI32(args, i);
}

// The container at the index argument, or null after the index error.
template <typename T, IndexForm Form = IndexForm::Converted>
inline T* ContainerArg(const DS_IndexTable<T>& table, const ScriptValue* args, int32_t i) {
    return DS_Check(table, IndexArg<Form>(args, i));
}

inline void SetReal(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }
inline void SetBool(ScriptValue& result, bool b) { ScriptValue_SetReal(&result, b ? 1.0 : 0.0); }

// A copy of a stored value as a result, its nesting mark cleared (scripts never
// see a mark); undefined for no value.
inline void HandOut(ScriptValue& result, const ScriptValue* value) {
    if (value == nullptr) {
        ScriptValue_Free(&result);
        return;
    }
    ScriptValue_Copy(&result, value);
    result.kind &= KIND_MASK;
}

// A text form (a MemoryManager block) as the string result.
inline void SetTextForm(ScriptValue& result, char* block) {
    if (block == nullptr) {
        ScriptValue_SetString(&result, "");
        return;
    }
    ScriptValue_AdoptString(&result, block, static_cast<int32_t>(std::strlen(block)));
}

// The optional legacy flag of the text reads: the third argument when exactly
// three are given (ZQGI32 > 0, or ZQGB for the priority queue), else false.
enum class FlagForm { Int32, Bool };
template <FlagForm Form>
inline bool LegacyFlag(int32_t argc, const ScriptValue* args) {
    if (argc != 3) return false;
    if constexpr (Form == FlagForm::Bool) return ZQGB(args, 2);
    return ZQGI32(args, 2) > 0;
}

// ---------------------------------------------------------------------------
// Builtins of the same shape for every kind; Table names the kind's index table among DS's fields.

// ds_*_create: a new empty container at the lowest free index.
template <typename T, DS_IndexTable<T> DSTables::*Table>
DS_BUILTIN(Create) {
    SetReal(result, (DS.*Table).Add(new T()));
}

// ds_*_destroy of the stack, queue, priority and grid kinds: a free entry is
// reported like any dead index.
template <typename T, DS_IndexTable<T> DSTables::*Table>
DS_BUILTIN(Destroy) {
    DS_NEED_ARGS(1);
    const int32_t index = ZQGI32(args, 0);
    if (DS_Check(DS.*Table, index) != nullptr) delete (DS.*Table).Take(index);
}

template <typename T, DS_IndexTable<T> DSTables::*Table>
DS_BUILTIN(Clear) {
    DS_NEED_ARGS(1);
    if (T* c = ContainerArg(DS.*Table, args, 0)) c->Clear();
}

// ds_*_copy(index, source): the index is checked before the source is converted.
template <typename T, DS_IndexTable<T> DSTables::*Table, IndexForm SourceForm = IndexForm::Converted>
DS_BUILTIN(Copy) {
    DS_NEED_ARGS(2);
    T* target = ContainerArg(DS.*Table, args, 0);
    if (target == nullptr) return;
    if (const T* source = ContainerArg<T, SourceForm>(DS.*Table, args, 1)) target->Copy(source);
}

// ds_list_add, ds_stack_push, ds_queue_enqueue(index, value, ...): each value in
// argument order. The index alone is the index error for lists and stacks, whatever
// the index, and does nothing, silently, for queues.
enum class ShortCall { Report, Silent };
template <typename T, DS_IndexTable<T> DSTables::*Table, void (T::*Store)(const ScriptValue*), ShortCall Short>
DS_BUILTIN(AddEach) {
    if (argc < 2) {
        if constexpr (Short == ShortCall::Report) DS_ReportNoIndex();
        return;
    }
    T* c = ContainerArg(DS.*Table, args, 0);
    if (c == nullptr) return;
    for (int32_t i = 1; i < argc; ++i) (c->*Store)(&args[i]);
}

template <typename T, DS_IndexTable<T> DSTables::*Table>
DS_BUILTIN(Size) {
    DS_NEED_ARGS(1);
    if (const T* c = ContainerArg(DS.*Table, args, 0)) SetReal(result, c->Size());
}

template <typename T, DS_IndexTable<T> DSTables::*Table>
DS_BUILTIN(Empty) {
    DS_NEED_ARGS(1);
    if (const T* c = ContainerArg(DS.*Table, args, 0)) SetBool(result, c->Empty());
}

template <typename T, DS_IndexTable<T> DSTables::*Table, IndexForm Form = IndexForm::Converted>
DS_BUILTIN(Write) {
    DS_NEED_ARGS(1);
    if (const T* c = ContainerArg<T, Form>(DS.*Table, args, 0)) SetTextForm(result, c->Write());
}

// ds_*_read(index, text [, legacy]): nothing when the second argument gives no
// text (an object, say).
template <typename T, DS_IndexTable<T> DSTables::*Table, FlagForm Flag = FlagForm::Int32>
DS_BUILTIN(Read) {
    DS_NEED_ARGS(2);
    const int32_t index = ZQGI32(args, 0);
    const char* text = ZQGS(args, 1);
    const bool legacy = LegacyFlag<Flag>(argc, args);
    T* c = DS_Check(DS.*Table, index);
    if (c == nullptr || text == nullptr) return;
    c->Read(text, legacy);
}

}  // namespace ds_builtin
