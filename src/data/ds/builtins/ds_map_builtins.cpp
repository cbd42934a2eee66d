// The ds_map builtins: argument conversion, the index check and one CDS_Map
// operation each, and the four that store a list or map index as a nested
// container. Values and keys handed to scripts never carry a nesting mark.
#include "core/code/runtime_error.h"
#include "core/value/builtin_args.h"
#include "core/value/safe_math.h"
#include "data/ds/builtins/ds_builtin_support.h"
#include "data/ds/builtins/ds_builtins.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_secure_map.h"

using namespace ds_builtin;

namespace {

// ds_map_create([buckets]): 4096 buckets, or the count given as the only argument.
// The count is converted before an index is taken, so a conversion that runs
// script code (an object's valueOf) cannot be handed the same free index.
DS_BUILTIN(F_DsMapCreate) {
    const int32_t buckets = argc == 1 ? ZQGI32(args, 0) : CDS_Map::kDefaultBuckets;
    SetReal(result, DS.Maps.Add(new CDS_Map(buckets)));
}

// ds_map_destroy: a free entry inside the table is accepted silently.
DS_BUILTIN(F_DsMapDestroy) {
    DS_NEED_ARGS(1);
    DS_MapDestroy(ZQGI32(args, 0));
}

// ds_map_add: 1 when the pair was added, 0 when the key was there (its value
// kept) or the map is dead.
DS_BUILTIN(F_DsMapAdd) {
    DS_NEED_ARGS(3);
    SetReal(result, 0);
    if (CDS_Map* map = ContainerArg(DS.Maps, args, 0)) SetBool(result, map->Add(&args[1], &args[2]));
}

DS_BUILTIN(F_DsMapSet) {
    DS_NEED_ARGS(3);
    if (CDS_Map* map = ContainerArg(DS.Maps, args, 0)) map->Set(&args[1], &args[2]);
}

// The value argument, also when the map is dead.
DS_BUILTIN(F_DsMapSetPre) {
    DS_NEED_ARGS(3);
    HandOut(result, &args[2]);
    if (CDS_Map* map = ContainerArg(DS.Maps, args, 0)) map->Set(&args[1], &args[2]);
}

// The key's previous value (the new one when the key was missing).
DS_BUILTIN(F_DsMapSetPost) {
    DS_NEED_ARGS(3);
    CDS_Map* map = ContainerArg(DS.Maps, args, 0);
    if (map == nullptr) return;
    map->Set(&args[1], &args[2], &result);
    result.kind &= KIND_MASK;
}

// ds_map_replace: 1 when the key existed, 0 when the pair was added or the map is
// dead.
DS_BUILTIN(F_DsMapReplace) {
    DS_NEED_ARGS(3);
    SetReal(result, 0);
    if (CDS_Map* map = ContainerArg(DS.Maps, args, 0)) SetBool(result, map->Replace(&args[1], &args[2]));
}

// The nested forms (ds_map_add_list, _add_map, _replace_list, _replace_map). The
// value must be a plain real (kind word exactly 0) naming a live container of the
// kind, and is stored as that real with the kind's mark as its whole kind word.
// The result is 1 when Add added the pair or Replace found the key, else 0.
enum class NestedStore { Add, Replace };
template <uint32_t Mark, NestedStore Store>
DS_BUILTIN(F_DsMapStoreNested) {
    DS_NEED_ARGS(3);
    SetReal(result, 0);
    CDS_Map* map = ContainerArg(DS.Maps, args, 0);
    if (map == nullptr) return;
    const ScriptValue& value = args[2];
    const int32_t nested = value.kind == KIND_REAL ? Safe_DoubleToInt32(value.real) : -1;
    const bool live =
        value.kind == KIND_REAL && (Mark == KIND_FLAG_LIST ? DS.Lists.IsLive(nested) : DS.Maps.IsLive(nested));
    if (!live) {
        ReportRuntimeError(Mark == KIND_FLAG_LIST ? "Invalid list index for value" : "Invalid map index for value",
                           false);
        return;
    }
    ScriptValue marked = value;
    marked.kind = Mark;
    SetBool(result, Store == NestedStore::Add ? map->Add(&args[1], &marked) : map->Replace(&args[1], &marked));
}

DS_BUILTIN(F_DsMapDelete) {
    DS_NEED_ARGS(2);
    if (CDS_Map* map = ContainerArg(DS.Maps, args, 0)) map->Delete(&args[1]);
}

DS_BUILTIN(F_DsMapExists) {
    DS_NEED_ARGS(2);
    if (const CDS_Map* map = ContainerArg(DS.Maps, args, 0)) SetBool(result, map->Exists(&args[1]));
}

// The key's value; the map index is rounded, not converted.
DS_BUILTIN(F_DsMapFindValue) {
    DS_NEED_ARGS(2);
    const CDS_Map* map = ContainerArg<CDS_Map, IndexForm::Rounded>(DS.Maps, args, 0);
    if (map == nullptr) return;
    const MapPair* pair = map->Find(&args[1]);
    HandOut(result, pair != nullptr ? &pair->value : nullptr);
}

// The key of a pair, or undefined.
void HandOutKey(ScriptValue& result, const MapPair* pair) { HandOut(result, pair != nullptr ? &pair->key : nullptr); }

DS_BUILTIN(F_DsMapFindPrevious) {
    DS_NEED_ARGS(2);
    if (const CDS_Map* map = ContainerArg(DS.Maps, args, 0)) HandOutKey(result, map->FindPrevious(&args[1]));
}

DS_BUILTIN(F_DsMapFindNext) {
    DS_NEED_ARGS(2);
    if (const CDS_Map* map = ContainerArg(DS.Maps, args, 0)) HandOutKey(result, map->FindNext(&args[1]));
}

DS_BUILTIN(F_DsMapFindFirst) {
    DS_NEED_ARGS(1);
    if (const CDS_Map* map = ContainerArg(DS.Maps, args, 0)) HandOutKey(result, map->FindFirst());
}

DS_BUILTIN(F_DsMapFindLast) {
    DS_NEED_ARGS(1);
    if (const CDS_Map* map = ContainerArg(DS.Maps, args, 0)) HandOutKey(result, map->FindLast());
}

// ds_map_read(index, text [, legacy]): the map's text form has no legacy variant;
// the flag is converted (and type-checked) as for the other reads, then unused.
DS_BUILTIN(F_DsMapRead) {
    DS_NEED_ARGS(2);
    const int32_t index = ZQGI32(args, 0);
    const char* text = ZQGS(args, 1);
    LegacyFlag<FlagForm::Int32>(argc, args);
    CDS_Map* map = DS_Check(DS.Maps, index);
    if (map == nullptr || text == nullptr) return;
    map->Read(text);
}

}  // namespace

const BuiltinFunctionDef kDSMapFunctions[] = {
    {"ds_map_create", F_DsMapCreate, 0},
    {"ds_map_destroy", F_DsMapDestroy, 1},
    {"ds_map_clear", Clear<CDS_Map, &DSTables::Maps>, 1},
    {"ds_map_copy", Copy<CDS_Map, &DSTables::Maps>, 2},
    {"ds_map_size", Size<CDS_Map, &DSTables::Maps>, 1},
    {"ds_map_empty", Empty<CDS_Map, &DSTables::Maps>, 1},
    {"ds_map_add", F_DsMapAdd, 3},
    {"ds_map_set", F_DsMapSet, 3},
    {"ds_map_set_pre", F_DsMapSetPre, 3},
    {"ds_map_set_post", F_DsMapSetPost, 3},
    {"ds_map_add_list", F_DsMapStoreNested<KIND_FLAG_LIST, NestedStore::Add>, 3},
    {"ds_map_add_map", F_DsMapStoreNested<KIND_FLAG_MAP, NestedStore::Add>, 3},
    {"ds_map_replace", F_DsMapReplace, 3},
    {"ds_map_replace_list", F_DsMapStoreNested<KIND_FLAG_LIST, NestedStore::Replace>, 3},
    {"ds_map_replace_map", F_DsMapStoreNested<KIND_FLAG_MAP, NestedStore::Replace>, 3},
    {"ds_map_delete", F_DsMapDelete, 2},
    {"ds_map_exists", F_DsMapExists, 2},
    {"ds_map_find_value", F_DsMapFindValue, 2},
    {"ds_map_find_previous", F_DsMapFindPrevious, 2},
    {"ds_map_find_next", F_DsMapFindNext, 2},
    {"ds_map_find_first", F_DsMapFindFirst, 1},
    {"ds_map_find_last", F_DsMapFindLast, 1},
    {"ds_map_write", Write<CDS_Map, &DSTables::Maps>, 1},
    {"ds_map_read", F_DsMapRead, 2},
    {"ds_map_secure_save", F_DsMapSecureSave, 2},
    {"ds_map_secure_load", F_DsMapSecureLoad, 1},
};
static_assert(sizeof kDSMapFunctions / sizeof kDSMapFunctions[0] == kDSMapFunctionCount);
