// The back end of room_goto and of the room builtin variable.
#pragma once

#include <cstdint>

// Goes to `room` after the step (the transition kind back to 0). An index that
// names no room is the fatal runtime error "Unexisting room number: " with the
// index, and the run ends.
void Command_RoomGoto(int32_t room);
