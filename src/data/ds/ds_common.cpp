/*
 * Holds the one shared set of container tables and the operations that span all six kinds.
 * Teardown destroys maps and lists first, through the calls that follow nesting marks, then
 * deletes the other kinds directly and restarts each table. The rest are the lookup by kind code
 * and the rounding of index arguments.
 */
#include "data/ds/ds_common.h"

#include <cmath>

#include "core/code/runtime_error.h"
#include "core/value/safe_math.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"

// constinit has both objects ready before any dynamic initializer runs.
constinit CDS_List DSTables::ListStandIn;
constinit DSTables DS;

void DS_SetPrecision(double x) { DS.Precision = std::fabs(x); }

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
    for (int32_t i = 0; i < DS.Maps.Count(); ++i)
        if (DS.Maps.IsLive(i)) DS_MapDestroy(i);
    for (int32_t i = 0; i < DS.Lists.Count(); ++i)
        if (DS.Lists.IsLive(i)) DS_ListDestroy(i);
    DeleteAll(DS.Stacks);
    DeleteAll(DS.Queues);
    DeleteAll(DS.Grids);
    DeleteAll(DS.Priorities);
    // Restarting comes last, once no table owns a container.
    DS.Maps.Restart();
    DS.Lists.Restart();
    DS.Stacks.Restart();
    DS.Queues.Restart();
    DS.Grids.Restart();
    DS.Priorities.Restart();
    DS.Precision = DS_PRECISION_AT_START;
}

bool DS_Exists(int32_t index, int32_t kind) {
    switch (kind) {
        case DS_TYPE_MAP:
            return DS.Maps.IsLive(index);
        case DS_TYPE_LIST:
            return DS.Lists.IsLive(index);
        case DS_TYPE_STACK:
            return DS.Stacks.IsLive(index);
        case DS_TYPE_QUEUE:
            return DS.Queues.IsLive(index);
        case DS_TYPE_GRID:
            return DS.Grids.IsLive(index);
        case DS_TYPE_PRIORITY:
            return DS.Priorities.IsLive(index);
        default:
            return false;
    }
}

int32_t DS_RoundedIndex(const ScriptValue* argument) {
    // The mask drops flag bits, so a marked real still counts as a real.
    const uint32_t kind = argument->kind & KIND_MASK;
    if (kind != KIND_REAL && kind != KIND_BOOL) return -1;
    const double x = argument->real;
    double rounded = std::floor(x);
    const double fraction = x - rounded;
    // 3.5 has floor 3, which is odd, and goes up to 4; 2.5 stays at 2. For -2.5 the floor is -3
    // and fmod gives -1, hence the test against 0, and the result is -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) rounded += 1.0;
    return Safe_DoubleToInt32(rounded);
}
