/*
 * Lets native code build and fill script-visible maps and lists by integer index, working on the
 * tables held in DS. Each call resolves its index again through DS_Check or a live check, and a
 * failed lookup leaves the containers unchanged. Most map additions wrap the value in a
 * ScriptValue and pass through MapAdd, while two go straight to the map's AddByName and return its
 * answer. The last functions expose the tables' entry arrays for reading.
 */
#include "data/ds/ds_helpers.h"

#include "core/code/runtime_error.h"
#include "core/value/value.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"

namespace {

// ds_map_add on a map index with a string key.
bool MapAdd(int32_t mapIndex, const char* key, const ScriptValue* value) {
    CDS_Map* map = DS_Check(DS.Maps, mapIndex);
    if (map == nullptr) return false;
    // The temporary key belongs to this function, so it is released whether or not the pair was
    // added.
    ScriptValue k = ScriptValue::Undefined();
    ScriptValue_NewString(&k, key);
    const bool added = map->Add(&k, value);
    ScriptValue_Free(&k);
    return added;
}

}  // namespace

int32_t DS_AllocMapIndex() { return DS.Maps.Allocate(); }
int32_t DS_AllocListIndex() { return DS.Lists.Allocate(); }

// The table owns the new object from here on; callers hold only its index.
int32_t DS_MapCreate() { return DS.Maps.Add(new CDS_Map()); }
int32_t DS_ListCreate() { return DS.Lists.Add(new CDS_List()); }

void DS_MapClear(int32_t map) {
    if (CDS_Map* m = DS_Check(DS.Maps, map)) m->Clear();
}

void DS_ListClear(int32_t list) {
    if (CDS_List* l = DS_Check(DS.Lists, list)) l->Clear();
}

void DS_MapAddInt(int32_t map, const char* key, int32_t value) {
    const ScriptValue v = ScriptValue::Real(static_cast<double>(value));
    MapAdd(map, key, &v);
}

void DS_MapAddDouble(int32_t map, const char* key, double value) {
    const ScriptValue v = ScriptValue::Real(value);
    MapAdd(map, key, &v);
}

void DS_MapAddInt64(int32_t map, const char* key, int64_t value) {
    const ScriptValue v = ScriptValue::Int64(value);
    MapAdd(map, key, &v);
}

void DS_MapAddText(int32_t map, const char* key, const char* text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_NewString(&v, text);
    MapAdd(map, key, &v);
    // This local string is released here even when the map index was dead and nothing was added.
    ScriptValue_Free(&v);
}

void DS_MapAddList(int32_t map, const char* key, int32_t list) {
    // The map is checked before the list, so when both indexes are dead only the map error is
    // reported.
    if (!DS.Maps.IsLive(map)) {
        DS_ReportNoIndex();
        return;
    }
    if (!DS.Lists.IsLive(list)) {
        ReportRuntimeError("Invalid list index for value", false);
        return;
    }
    // A real whose kind word is exactly the list mark.
    ScriptValue v = ScriptValue::Real(static_cast<double>(list));
    v.kind = KIND_FLAG_LIST;
    MapAdd(map, key, &v);
}

bool DS_MapAddReal(int32_t map, const char* key, double value) {
    CDS_Map* m = DS_Check(DS.Maps, map);
    return m != nullptr && m->AddByName(key, value, nullptr);
}

bool DS_MapAddString(int32_t map, const char* key, const char* text) {
    CDS_Map* m = DS_Check(DS.Maps, map);
    // AddByName takes a null text as "no text": keep a string value for it.
    return m != nullptr && m->AddByName(key, 0.0, text != nullptr ? text : "");
}

void DS_ListAddInt64(int32_t list, int64_t value) {
    if (CDS_List* l = DS_Check(DS.Lists, list)) {
        const ScriptValue v = ScriptValue::Int64(value);
        l->Add(&v);
    }
}

void DS_ListAddMap(int32_t list, int32_t map) {
    if (CDS_List* l = DS_Check(DS.Lists, list)) {
        const ScriptValue v = ScriptValue::Real(static_cast<double>(map));
        l->Add(&v);
        // The mark goes on the stored element, not on v. Add appends, so a list of 3 becomes 4 and
        // element 3 is marked.
        l->GetItem(l->Size() - 1)->kind |= KIND_FLAG_MAP;
    }
}

CDS_Stack* const* DS_GetStackTable(int32_t* count) {
    *count = DS.Stacks.Count();
    // This is the table's own array, not a copy: an allocation that grows the table may move it,
    // so fetch it again afterwards.
    return DS.Stacks.Entries();
}

CDS_Queue* const* DS_GetQueueTable(int32_t* count) {
    *count = DS.Queues.Count();
    return DS.Queues.Entries();
}

CDS_Priority* const* DS_GetPriorityTable(int32_t* count) {
    *count = DS.Priorities.Count();
    return DS.Priorities.Entries();
}

CDS_Grid* const* DS_GetGridTable(int32_t* count) {
    *count = DS.Grids.Count();
    return DS.Grids.Entries();
}
