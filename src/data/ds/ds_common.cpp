#include "data/ds/ds_common.h"

#include <cmath>
#include <cstdio>

#include "core/code/runtime_error.h"
#include "core/value/safe_math.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"

constinit DS_IndexTable<CDS_Map> g_DSMaps;
namespace {
// The list memo's stand-in: empty, no room, in no entry (see ListToTry in
// data/ds/builtins/ds_list_calls.h).
constinit CDS_List s_listStandIn;
}  // namespace
constinit DS_IndexTable<CDS_List> g_DSLists{&s_listStandIn};
constinit DS_IndexTable<CDS_Stack> g_DSStacks;
constinit DS_IndexTable<CDS_Queue> g_DSQueues;
constinit DS_IndexTable<CDS_Grid> g_DSGrids;
constinit DS_IndexTable<CDS_Priority> g_DSPriorities;

double DS_Precision = 1e-8;

void DS_SetPrecision(double x) { DS_Precision = std::fabs(x); }

void DS_ReportNoIndex() { ReportRuntimeError(DS_ERROR_NO_INDEX, false); }

namespace {

template <typename T>
void DeleteAll(DS_IndexTable<T>& table) {
    for (int32_t i = 0; i < table.Count(); ++i) delete table.Take(i);
}

}  // namespace

void DS_FreeAll() {
    // Maps and lists through their destroy, which also destroys what their marks
    // nest (a nested container met later is no longer live).
    for (int32_t i = 0; i < g_DSMaps.Count(); ++i)
        if (g_DSMaps.IsLive(i)) DS_MapDestroy(i);
    for (int32_t i = 0; i < g_DSLists.Count(); ++i)
        if (g_DSLists.IsLive(i)) DS_ListDestroy(i);
    DeleteAll(g_DSStacks);
    DeleteAll(g_DSQueues);
    DeleteAll(g_DSGrids);
    DeleteAll(g_DSPriorities);
    g_DSMaps.Restart();
    g_DSLists.Restart();
    g_DSStacks.Restart();
    g_DSQueues.Restart();
    g_DSGrids.Restart();
    g_DSPriorities.Restart();
}

bool DS_Exists(int32_t index, int32_t kind) {
    switch (kind) {
        case DS_TYPE_MAP:
            return g_DSMaps.IsLive(index);
        case DS_TYPE_LIST:
            return g_DSLists.IsLive(index);
        case DS_TYPE_STACK:
            return g_DSStacks.IsLive(index);
        case DS_TYPE_QUEUE:
            return g_DSQueues.IsLive(index);
        case DS_TYPE_GRID:
            return g_DSGrids.IsLive(index);
        case DS_TYPE_PRIORITY:
            return g_DSPriorities.IsLive(index);
        default:
            return false;
    }
}

int32_t DS_RoundedIndex(const ScriptValue* argument) {
    const uint32_t kind = argument->kind & KIND_MASK;
    if (kind != KIND_REAL && kind != KIND_BOOL) return -1;
    const double x = argument->real;
    double rounded = std::floor(x);
    const double fraction = x - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) rounded += 1.0;
    return Safe_DoubleToInt32(rounded);
}

namespace {

void ReportCycle(const char* kind, int32_t index) {
    char message[128];
    std::snprintf(message, sizeof message, "%s %d is nested inside itself; the cycle is not followed", kind, index);
    ReportRuntimeError(message, false);
}

}  // namespace

void DS_DestroyNested(const ScriptValue* value) {
    const int32_t index = Safe_DoubleToInt32(value->real);
    // The entry stays filled while the container is destroyed, so a mark inside
    // it that leads back to it finds a container being cleared: a cycle, reported
    // and not followed.
    if (DS_NestedMark(value) == KIND_FLAG_MAP) {
        CDS_Map* map = g_DSMaps.Get(index);
        if (map == nullptr) return;
        if (map->IsClearing()) {
            ReportCycle("ds_map", index);
            return;
        }
        delete map;
        g_DSMaps.Take(index);
    } else {
        CDS_List* list = g_DSLists.Get(index);
        if (list == nullptr) return;
        if (list->IsClearing()) {
            ReportCycle("ds_list", index);
            return;
        }
        delete list;
        g_DSLists.Take(index);
    }
}
