#include "runner/run_state.h"

#include "core/memory_manager.h"

CRoom* Run_Room = nullptr;
int32_t Run_RoomIndex = -1;
InstanceChangeQueue Run_ObjectChanges;
InstanceChangeQueue Run_DepthChanges;
int32_t Run_ActivationChanges = 0;
uint64_t Run_EventSerial = 0;
int32_t Run_StepCount = 0;

void InstanceChangeQueue_Push(InstanceChangeQueue& queue, CInstance* instance) {
    if (queue.count == queue.capacity) {
        int32_t capacity = queue.capacity == 0 ? 32 : queue.capacity * 2;
        queue.items = static_cast<CInstance**>(
            MEM_REALLOC(queue.items, static_cast<size_t>(capacity) * sizeof(CInstance*)));
        queue.capacity = capacity;
    }
    queue.items[queue.count++] = instance;
}

void InstanceChangeQueue_Free(InstanceChangeQueue& queue) {
    MEM_FREE(queue.items);
    queue = InstanceChangeQueue{};
}

void Room_SetCurrent(CRoom* room) { Run_Room = room; }
