// The game the saved-game fuzzer loads saves into, shared with its seed maker so
// the seeds name what this game holds: two objects, two global and two instance
// variables, the captions.
#pragma once

#include "core/value/value.h"
#include "runner/run_state.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/runner_reset.h"
#include "runner/session/startup.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"

namespace savefuzz {

inline void MakeGame() {
    Object_Init();
    Object_AddNew();
    Object_AddNew();
    Instance_PrepareSlots(2, 2);
    InitCaptions();
}

inline void FreeGame() {
    DeleteRoomStates();
    Runner_FreeModules();
    for (SharedString** caption : {&RunVars.caption_score, &RunVars.caption_lives, &RunVars.caption_health}) {
        *caption = SharedString_Release(*caption);
    }
    Run_ClearPendingRoom();
}

}  // namespace savefuzz
