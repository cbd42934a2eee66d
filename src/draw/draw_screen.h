// The drawing of one frame of the current room.
#pragma once

#include <cstdint>

// Draws the current room through its views and layers (the step's draw stage).
void Draw_Screen();

// The current room's background colour (BGR) and whether the room shows it; the
// frame loop hands them over before each draw.
void Draw_SetRoomColour(bool show, uint32_t colour);

// The GUI projection of the screen drawing: whether GUI drawing has its own
// projection on now (never yet: the GUI layer is not drawn), and re-applying it.
bool Draw_GuiProjectionActive();
void Draw_SetDefaultProjection();
