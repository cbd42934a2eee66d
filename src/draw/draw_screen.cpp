// So far a frame is the room's background colour: cleared to it when the room
// shows it, else (and without a room) to opaque black.
#include "draw/draw_screen.h"

#include "render/device/graphics_device.h"

namespace {

bool g_showColour = false;
uint32_t g_roomColour = 0;

}  // namespace

void Draw_SetRoomColour(bool show, uint32_t colour) {
    g_showColour = show;
    g_roomColour = colour & 0xFFFFFFu;
}

void Draw_Screen() {
    Graphics_ClearScreen(0xFF000000u | (g_showColour ? g_roomColour : 0u), 1.0f, 0, 1 | 2 | 4);
}

bool Draw_GuiProjectionActive() { return false; }

void Draw_SetDefaultProjection() {}
