#include "runner/world/object/gc.h"

#include "core/memory_manager.h"
#include "core/registry/variable_access.h"
#include "core/value/object_base.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/room/room.h"

namespace {

uint32_t g_generation = 0;

void MarkList(const CInstanceList& list, uint8_t* marks, int32_t length, MarkedArrays* arrays) {
    for (CInstance* i = list.first; i != nullptr; i = i->next) i->Mark(marks, length, g_generation, arrays);
}

// Every live container of one kind: values(container, mark) hands its values to
// mark(first, count).
template <typename T, typename Values>
void MarkContainers(const DS_IndexTable<T>& table, uint8_t* marks, int32_t length, MarkedArrays* arrays,
                    Values values) {
    T* const* entries = table.Entries();
    const auto mark = [&](const ScriptValue* first, int64_t count) {
        if (first != nullptr && count > 0) ZQObjectBase::MarkValues(first, count, marks, length, g_generation, arrays);
    };
    for (int32_t i = 0; i < table.Count(); ++i) {
        if (entries[i] != nullptr) values(*entries[i], mark);
    }
}

// The values the script containers hold are the game's as much as its variables
// are: a container lives until the game destroys it, so what it holds is a root.
void MarkContainerValues(uint8_t* marks, int32_t length, MarkedArrays* arrays) {
    MarkContainers(DS.Lists, marks, length, arrays,
                   [](const CDS_List& list, const auto& mark) { mark(list.Items(), list.Size()); });
    MarkContainers(DS.Maps, marks, length, arrays, [](const CDS_Map& map, const auto& mark) {
        map.ForEachPair([&](const MapPair& pair) {
            mark(&pair.key, 1);
            mark(&pair.value, 1);
        });
    });
    MarkContainers(DS.Stacks, marks, length, arrays,
                   [](const CDS_Stack& stack, const auto& mark) { mark(stack.GetItem(0), stack.Size()); });
    MarkContainers(DS.Queues, marks, length, arrays, [](const CDS_Queue& queue, const auto& mark) {
        mark(queue.GetSlot(queue.HeadIndex()), queue.Size());  // the dequeued slots below are not the queue's
    });
    MarkContainers(DS.Grids, marks, length, arrays, [](const CDS_Grid& grid, const auto& mark) {
        if (grid.MayHoldRecords() && grid.Width() > 0 && grid.Height() > 0) {
            mark(grid.Cells(), static_cast<int64_t>(grid.Width()) * grid.Height());
        }
    });
    MarkContainers(DS.Priorities, marks, length, arrays, [](const CDS_Priority& priority, const auto& mark) {
        mark(priority.GetValue(0), priority.Size());
        mark(priority.GetPriority(0), priority.Size());
    });
}

}  // namespace

uint32_t GC_Generation() { return g_generation; }

bool GC_Collect(ZQObjectBase* object) {
    if (!Variable.ObjectModelEnabled) return false;
    ++g_generation;
    const int32_t length = Object_Table.capacity;
    if (length <= 0) return false;
    auto* marks = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(length)));

    // One set of walked arrays for the whole collection: an array shared by many
    // holders is walked once. It takes a block only once an array is met.
    MarkedArrays arrays;
    if (Variable.GlobalObject != nullptr) Variable.GlobalObject->Mark(marks, length, g_generation, &arrays);
    if (RunVars.Room != nullptr) {
        MarkList(RunVars.Room->activeInstances, marks, length, &arrays);
        MarkList(RunVars.Room->deactivatedInstances, marks, length, &arrays);
    }
    // Instances belong to their rooms, not to the collector: those outside the
    // current room (a persistent room's saved state, the carry-over between rooms)
    // are roots too, so neither they nor what they hold are freed under them.
    for (int32_t i = 0; i < length; ++i) {
        ZQObjectBase* entry = Object_Table.entries[i];
        if (entry != nullptr && entry->type == OBJECT_TYPE_INSTANCE) {
            entry->Mark(marks, length, g_generation, &arrays);
        }
    }
    MarkContainerValues(marks, length, &arrays);
    arrays.Release();

    bool unreachable = false;
    if (object != nullptr) {
        unreachable = object->tableIndex >= 0 && object->tableIndex < length && marks[object->tableIndex] == 0;
    } else {
        for (int32_t i = 0; i < length; ++i) {
            // Freeing a plain object only clears its own entry, so the table stays this size.
            if (marks[i] == 0 && Object_Table.entries[i] != nullptr) ZQObjectBase::Free(Object_Table.entries[i]);
        }
    }
    MEM_FREE(marks);
    return unreachable;
}
