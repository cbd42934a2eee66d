#include "runner/run_state.h"

#include "core/memory_manager.h"

CRoom* Run_Room = nullptr;
int32_t Run_RoomIndex = -1;
InstanceChangeQueue Run_ObjectChanges;
InstanceChangeQueue Run_DepthChanges;
int32_t Run_ActivationChanges = 0;
uint64_t Run_EventSerial = 0;
int32_t Run_StepCount = 0;

void Room_SetCurrent(CRoom* room) { Run_Room = room; }
