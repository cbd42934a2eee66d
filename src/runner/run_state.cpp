/*
 * Holds the one object of run state and returns its per-game parts to their start when a game
 * ends.
 */
#include "runner/run_state.h"

#include "core/memory_manager.h"
#include "core/value/value.h"

RunState RunVars;

void RunState_Reset() {
    RunVars.ObjectChanges.Release();
    RunVars.DepthChanges.Release();
    RunVars.CarriedInstances.Release();
    // The captions are released before the assignment below overwrites their pointers with null.
    for (SharedString* caption : {RunVars.caption_score, RunVars.caption_lives, RunVars.caption_health})
        if (caption != nullptr) SharedString_Release(caption);
    static_cast<RunGameValues&>(RunVars) = RunGameValues{};
    RunFlags_Reset();
}

void Room_SetCurrent(CRoom* room) { RunVars.Room = room; }
