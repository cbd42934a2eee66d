/*
 * Turns room and game commands into requests to the run; nothing here switches rooms itself. The
 * previous, next and restart commands pick an index and pass it to Command_RoomGoto, where it is
 * checked once more.
 */
#include "runner/session/room_commands.h"

#include "core/code/runtime_error.h"
#include "core/timing.h"
#include "runner/run_state.h"
#include "runner/session/startup.h"
#include "runner/world/room/room.h"

void Command_RoomGoto(int32_t room) {
    // Set before the index is checked, so a refused room also resets the transition kind.
    RunVars.transition_kind = 0;
    if (!Room_Exists(room)) {
        Error_Fatal("Unexisting room number: %d", room);
        Run_RequestAbort();
        return;
    }
    Run_RequestRoom(room);
}

void Command_RoomGotoPrevious() {
    if (RunVars.RoomIndex == Room_First()) {
        Error_Fatal("Moving to previous room before the first room.");
        Run_RequestAbort();
        return;
    }
    Command_RoomGoto(Room_Previous(RunVars.RoomIndex));
}

void Command_RoomGotoNext() {
    if (RunVars.RoomIndex == Room_Last()) {
        Error_Fatal("Moving to next room after the last room.");
        Run_RequestAbort();
        return;
    }
    Command_RoomGoto(Room_Next(RunVars.RoomIndex));
}

void Command_RoomRestart() { Command_RoomGoto(RunVars.RoomIndex); }

int32_t Command_RoomPrevious(int32_t room) {
    if (!Room_Exists(room) || room == Room_First()) return -1;
    return Room_Previous(room);
}

int32_t Command_RoomNext(int32_t room) {
    if (!Room_Exists(room) || room == Room_Last()) return -1;
    return Room_Next(room);
}

void Command_GameEnd() { Run_RequestEndGame(); }
void Command_GameRestart() { Run_RequestRestart(); }
void Direct_GameEnd() { Command_GameEnd(); }

// Widened before multiplying: 3,000,000 ms gives 3,000,000,000, more than an int32_t holds.
void Command_Sleep(int32_t milliseconds) { Timing_Sleep(static_cast<int64_t>(milliseconds) * 1000); }
