// The room and game commands: going to a room (room_goto, the room variable),
// the previous, next and current room, ending and restarting the game.
#pragma once

#include <cstdint>

// Goes to `room` after the step (the transition kind back to 0). An index that
// names no room is the fatal runtime error "Unexisting room number: " with the
// index, and the run ends.
void Command_RoomGoto(int32_t room);
// The room before (after) the current one in the room order; in the first (last)
// room the fatal error "Moving to previous room before the first room." ("Moving
// to next room after the last room.") and the run ends.
void Command_RoomGotoPrevious();
void Command_RoomGotoNext();
// The current room again.
void Command_RoomRestart();
// The room before (after) `room` in the order; -1 when the index names no room or
// is the first (last) of the order.
int32_t Command_RoomPrevious(int32_t room);
int32_t Command_RoomNext(int32_t room);
// The run ends after the step, or the game starts again.
void Command_GameEnd();
void Command_GameRestart();
void Direct_GameEnd();
// The main thread sleeps `milliseconds` (0 or less: not at all).
void Command_Sleep(int32_t milliseconds);
