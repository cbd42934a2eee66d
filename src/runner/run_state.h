// The shared state of a run that the runner's modules read and change: the current
// room, the queued instance changes, the event serial and the step count. This is
// the runner's bottom unit: it includes no other runner header, so the world, the
// events and the loader read the run state without reaching up into the frame loop
// or the game lifecycle. The pending room change is core's (core/run_flags.h), since
// the interpreter and the error report ask for it too; its request functions are its
// only writers.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/containers.h"

#include "core/run_flags.h"

class CInstance;
class CRoom;

extern CRoom* Run_Room;        // the current room's live state, null when none
extern int32_t Run_RoomIndex;  // its index

// Queued instance changes, applied after every stage of a step.
using InstanceChangeQueue = GrowableArray<CInstance*>;

extern InstanceChangeQueue Run_ObjectChanges;  // instances whose object changed
extern InstanceChangeQueue Run_DepthChanges;   // instances whose depth changed
extern int32_t Run_ActivationChanges;          // pending (de)activation requests
extern uint64_t Run_EventSerial;               // taken and incremented by every per-step walk
extern int32_t Run_StepCount;                  // steps run since the game started

// Sets Run_Room.
void Room_SetCurrent(CRoom* room);
