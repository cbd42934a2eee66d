#include "runner/world/object/gc.h"

#include "core/memory_manager.h"
#include "core/registry/variable_access.h"
#include "core/value/object_base.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/room/room.h"

namespace {

uint32_t g_generation = 0;

void MarkList(const CInstanceList& list, uint8_t* marks, int32_t length) {
    for (CInstance* i = list.first; i != nullptr; i = i->next) i->Mark(marks, length, g_generation);
}

}  // namespace

uint32_t GC_Generation() { return g_generation; }

bool GC_Collect(ZQObjectBase* object) {
    if (!ObjectModel_Enabled) return false;
    ++g_generation;
    const int32_t length = Object_Table.capacity;
    if (length <= 0) return false;
    auto* marks = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(length)));

    if (Variable_GlobalObject != nullptr) Variable_GlobalObject->Mark(marks, length, g_generation);
    if (Run_Room != nullptr) {
        MarkList(Run_Room->activeInstances, marks, length);
        MarkList(Run_Room->deactivatedInstances, marks, length);
    }
    // Instances belong to their rooms, not to the collector: those outside the
    // current room (a persistent room's saved state, the carry-over between rooms)
    // are roots too, so neither they nor what they hold are freed under them.
    for (int32_t i = 0; i < length; ++i) {
        ZQObjectBase* entry = Object_Table.entries[i];
        if (entry != nullptr && entry->type == OBJECT_TYPE_INSTANCE) entry->Mark(marks, length, g_generation);
    }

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
