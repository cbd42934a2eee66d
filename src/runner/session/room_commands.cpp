#include "runner/session/room_commands.h"

#include "core/code/runtime_error.h"
#include "runner/run_state.h"
#include "runner/session/startup.h"
#include "runner/world/room.h"

void Command_RoomGoto(int32_t room) {
    transition_kind = 0;
    if (!Room_Exists(room)) {
        Error_Fatal("Unexisting room number: %d", room);
        Run_RequestAbort();
        return;
    }
    Run_RequestRoom(room);
}
