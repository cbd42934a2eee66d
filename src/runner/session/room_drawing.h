// The current room's side of the frame drawing (draw/draw_screen): the room's views
// and colours, view following, the inside of a view (Draw Begin, backgrounds,
// instances, particle systems and tiles merged by depth, foregrounds, Draw End),
// the draw events of the whole-window passes, view_current and the cursor.
//
// Main thread only.
#pragma once

#include "draw/draw_screen.h"

// The table the wiring installs with Draw_SetRoomHooks.
DrawRoomHooks RoomDrawing_Hooks();
