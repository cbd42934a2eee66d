// Without a room to draw the screen is cleared to opaque black, the colour of a
// window that shows no room.
#include "draw/draw_screen.h"

#include "render/graphics_device.h"

void Draw_Screen() { Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 1 | 2 | 4); }
