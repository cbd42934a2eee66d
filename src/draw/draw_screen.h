// The drawing of one frame of the current room.
#pragma once

#include <cstdint>

// Draws the current room through its views and layers (the step's draw stage).
void Draw_Screen();

// The current room's background colour (BGR) and whether the room shows it; the
// frame loop hands them over before each draw.
void Draw_SetRoomColour(bool show, uint32_t colour);
