#include "runner/run_state.h"

#include "core/memory_manager.h"

RunState RunVars;

void RunState_Reset() {
    RunVars.ObjectChanges.Release();
    RunVars.DepthChanges.Release();
    RunVars.CarriedInstances.Release();
    static_cast<RunGameValues&>(RunVars) = RunGameValues{};
    RunFlags_Reset();
}

void Room_SetCurrent(CRoom* room) { RunVars.Room = room; }
