// The drawing of one frame of the current room.
#pragma once

// Draws the current room through its views and layers (the step's draw stage).
void Draw_Screen();
