// The ds_list builtins: argument conversion, the index check and one CDS_List
// operation each. Values handed to scripts never carry a nesting mark.
#include "core/value/builtin_args.h"
#include "data/ds/builtins/ds_builtin_support.h"
#include "data/ds/builtins/ds_builtins.h"
#include "data/ds/builtins/ds_list_calls.h"
#include "data/ds/ds_list.h"

using namespace ds_builtin;

namespace {

// ds_list_destroy: a free entry inside the table is accepted silently.
DS_BUILTIN(F_DsListDestroy) {
    DS_NEED_ARGS(1);
    // Goes to DS_ListDestroy and not through DS_Check, which would report a free entry as an index
    // error.
    DS_ListDestroy(ZQGI32(args, 0));
}

// The (index, position) pair of the positional builtins, converted before the
// index is checked; null after the index error.
template <IndexForm Form = IndexForm::Converted>
[[gnu::always_inline]] inline CDS_List* ListAt(const ScriptValue* args, int32_t* position) {
    // Form selects how the list index is read; the position is converted with ZQGI32 in either
    // form. It is stored even when the check below fails, so callers must test the returned list
    // and not the position.
    const int32_t index = IndexArg<Form>(args, 0);
    *position = ZQGI32(args, 1);
    return DS_Check(DS.Lists, index);
}

// ds_list_insert / ds_list_replace(index, position, value)
template <void (CDS_List::*Store)(int32_t, const ScriptValue*)>
DS_BUILTIN(F_DsListStoreAt) {
    DS_NEED_ARGS(3);
    int32_t position = 0;
    // The position is passed on unchecked, so Insert and Replace each apply their own rule for one
    // outside the list.
    if (CDS_List* list = ListAt(args, &position)) (list->*Store)(position, &args[2]);
}

DS_BUILTIN(F_DsListDelete) {
    DS_NEED_ARGS(2);
    int32_t position = 0;
    if (CDS_List* list = ListAt(args, &position)) list->Delete(position);
}

DS_BUILTIN(F_DsListFindIndex) {
    DS_NEED_ARGS(2);
    if (const CDS_List* list = ContainerArg(DS.Lists, args, 0)) SetReal(result, list->FindIndex(&args[1]));
}

// ds_list_mark_as_list / _map: the element keeps its value and kind and gains the
// mark; the result is the element, unmarked. A position without an element marks
// nothing.
template <IndexForm Form>
void MarkElement(ScriptValue& result, const ScriptValue* args, uint32_t mark) {
    int32_t position = 0;
    const CDS_List* list = ListAt<Form>(args, &position);
    if (list == nullptr) return;
    // The element is the list's own storage, writable although the list pointer is const, so the
    // mark set below persists in the list.
    ScriptValue* element = list->GetItem(position);
    if (element == nullptr) return;
    // Or-ing adds the mark without touching the kind bits, and a mark set earlier stays.
    element->kind |= mark;
    HandOut(result, element);
}

DS_BUILTIN(F_DsListMarkAsList) {
    DS_NEED_ARGS(2);
    // The two mark builtins differ in how the list index is read as well as in the flag: Rounded
    // here, Converted for maps. Merging them would change which list a fractional index names.
    MarkElement<IndexForm::Rounded>(result, args, KIND_FLAG_LIST);
}

DS_BUILTIN(F_DsListMarkAsMap) {
    DS_NEED_ARGS(2);
    MarkElement<IndexForm::Converted>(result, args, KIND_FLAG_MAP);
}

DS_BUILTIN(F_DsListSort) {
    DS_NEED_ARGS(2);
    const int32_t index = ZQGI32(args, 0);
    const bool ascending = ZQGB(args, 1);
    if (CDS_List* list = DS_Check(DS.Lists, index)) list->Sort(ascending);
}

DS_BUILTIN(F_DsListShuffle) {
    DS_NEED_ARGS(1);
    if (CDS_List* list = ContainerArg(DS.Lists, args, 0)) list->Shuffle();
}

DS_BUILTIN(F_DsListSet) {
    DS_NEED_ARGS(3);
    int32_t position = 0;
    if (CDS_List* list = ListAt(args, &position)) list->Set(position, &args[2]);
}

// The element's previous content (real 0 or undefined past the end, as the list
// keeps those slots); undefined for a negative position.
DS_BUILTIN(F_DsListSetPost) {
    DS_NEED_ARGS(3);
    int32_t position = 0;
    CDS_List* list = ListAt(args, &position);
    if (list == nullptr) return;
    // Set itself delivers the old content through its third argument, since it would be gone once
    // the new value is stored.
    list->Set(position, &args[2], &result);
    // This result does not pass through HandOut, so a nesting mark that came along with the old
    // content has to be cleared here.
    result.kind &= KIND_MASK;
}

DS_BUILTIN(F_DsListSetPre) {
    DS_NEED_ARGS(3);
    int32_t position = 0;
    CDS_List* list = ListAt<IndexForm::Rounded>(args, &position);
    if (list == nullptr) return;
    list->Set(position, &args[2]);
    // Answers from the argument and not from the stored element, so the value comes back whatever
    // Set did with the position.
    HandOut(result, &args[2]);
}

}  // namespace

// constinit forces initialization at compile time, so the slots hold BUILTIN_DIRECT_NONE before
// any start-up code runs and the order of static initializers cannot matter.
constinit DSListCallSlots DS_ListCalls;

ScriptValue& DS_CallListGeneric(CInstance* self, CInstance* other, ScriptValue& result, int32_t argc, int32_t id,
                                ScriptValue* const* args) {
    return Builtin_CallByIndex(self, other, result, argc, id, args);
}

ScriptValue& DS_CallListGeneric2(CInstance* self, CInstance* other, ScriptValue& result, int32_t id, ScriptValue* first,
                                 ScriptValue* second) {
    // The array lives on this stack frame, so it is valid just for the duration of the call.
    ScriptValue* args[2] = {first, second};
    return Builtin_CallByIndex(self, other, result, 2, id, args);
}

// A statement drops what the call answers.
void DS_CallListGenericStatement(CInstance* self, CInstance* other, int32_t id, ScriptValue* first,
                                 ScriptValue* second) {
    // Starts undefined so that the call finds nothing to release; whatever it answers is owned
    // here and freed below.
    ScriptValue dropped = ScriptValue::Undefined();
    DS_CallListGeneric2(self, other, dropped, id, first, second);
    ScriptValue_Free(&dropped);
}

bool ds_direct::AppendThroughList(const ScriptValue* listArg, const ScriptValue* value) {
    // Must come first: ListInTable reads the argument's real field without looking at its kind.
    // Nesting marks are masked off, so a marked real still counts.
    if ((listArg->kind & KIND_MASK) != KIND_REAL) return false;
    CDS_List* list = ListInTable(listArg);
    // Nothing has been changed yet, so the caller can safely repeat the whole call the generic
    // way, which raises the index error.
    if (list == nullptr) return false;
    list->Add(value);
    return true;
}

void ds_direct::CopyOut(ScriptValue& result, const ScriptValue* element) {
    // The result must hold nothing to release; Read's callers ensure that with ClearResult. The
    // mask that follows clears the mark on the copy, and the list's element keeps its own.
    ScriptValue_CopyNew(&result, element);
    result.kind &= KIND_MASK;
}

DS_BUILTIN(DS_ListAddBuiltin) {
    // Both this routine and the one below are named in DS_ListCalls, so the table must register
    // these same functions for the direct entries to apply.
    AddEach<CDS_List, &DSTables::Lists, &CDS_List::Add, ShortCall::Report>(result, self, other, argc, args);
}

DS_BUILTIN(DS_ListFindValueBuiltin) {
    DS_NEED_ARGS(2);
    int32_t position = 0;
    // The generic counterpart of ds_direct::Read: both must give the same answer for a valid pair,
    // while a position without an element reaches HandOut as null here.
    if (const CDS_List* list = ListAt(args, &position)) HandOut(result, list->GetItem(position));
}

// ds_list_add carries -1 in place of a fixed count because it takes a varying number of values
// after the list.
const BuiltinFunctionDef kDSListFunctions[] = {
    {"ds_list_create", Create<CDS_List, &DSTables::Lists>, 0},
    {"ds_list_destroy", F_DsListDestroy, 1},
    {"ds_list_clear", Clear<CDS_List, &DSTables::Lists>, 1},
    {"ds_list_copy", Copy<CDS_List, &DSTables::Lists>, 2},
    {"ds_list_size", Size<CDS_List, &DSTables::Lists>, 1},
    {"ds_list_empty", Empty<CDS_List, &DSTables::Lists>, 1},
    {"ds_list_add", DS_ListAddBuiltin, -1},
    {"ds_list_insert", F_DsListStoreAt<&CDS_List::Insert>, 3},
    {"ds_list_replace", F_DsListStoreAt<&CDS_List::Replace>, 3},
    {"ds_list_delete", F_DsListDelete, 2},
    {"ds_list_find_index", F_DsListFindIndex, 2},
    {"ds_list_find_value", DS_ListFindValueBuiltin, 2},
    {"ds_list_mark_as_list", F_DsListMarkAsList, 2},
    {"ds_list_mark_as_map", F_DsListMarkAsMap, 2},
    {"ds_list_sort", F_DsListSort, 2},
    {"ds_list_shuffle", F_DsListShuffle, 1},
    {"ds_list_write", Write<CDS_List, &DSTables::Lists>, 1},
    {"ds_list_read", Read<CDS_List, &DSTables::Lists>, 2},
    {"ds_list_set", F_DsListSet, 3},
    {"ds_list_set_post", F_DsListSetPost, 3},
    {"ds_list_set_pre", F_DsListSetPre, 3},
};
static_assert(sizeof kDSListFunctions / sizeof kDSListFunctions[0] == kDSListFunctionCount);
