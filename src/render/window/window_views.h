// The mouse through the views: the view-port records the view drawing leaves for
// each drawn view (where its port lies in the window and what part of the room it
// shows), and the mappings of a window position into one view, into the room, and
// of a room position back into the back buffer.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kWindowViewPortCount = 32;

// One drawn view: its port in back-buffer pixels, its area of the room, its angle
// in degrees and the surface it is drawn to (-1 the screen). A record's values stay
// after it is cleared; only `inUse` falls.
struct WindowViewPort {
    bool inUse = false;
    float viewX = 0.0f, viewY = 0.0f, viewWidth = 0.0f, viewHeight = 0.0f;
    float portX = 0.0f, portY = 0.0f, portWidth = 0.0f, portHeight = 0.0f;
    float angle = 0.0f;
    int32_t surface = -1;
};

// Index 32 or above is ignored.
void Window_SetViewPort(int32_t index, float portX, float portY, float portWidth, float portHeight, float viewX,
                        float viewY, float viewWidth, float viewHeight, float angle, int32_t surface);
void Window_ClearViewPort(int32_t index);
void Window_ClearViewPorts();
// The record (null outside 0..31) and the number in use.
const WindowViewPort* Window_ViewPort(int32_t index);
int32_t Window_ViewPortCount();

// The screen drawing's mouse factors (application-surface size over the span of
// the drawn ports; 1 by default). A factor of 0 is taken as 1.
void Window_SetMouseScale(float x, float y);

// What the mapping into the room needs of the current room.
struct WindowRoomShape {
    int32_t width = 0;
    int32_t height = 0;
    // Bit i: view i (0..7) is visible and drawn to the screen (views enabled).
    uint32_t screenViews = 0;
    bool viewsEnabled = false;
    bool view0Visible = false;
    int32_t view0PortWidth = 0;
    int32_t view0PortHeight = 0;
};
// The room the runner is in: false without one. Installed by the runner at start-up.
struct WindowRoomHooks {
    bool (*currentRoom)(WindowRoomShape* shape) = nullptr;
};
void Window_SetRoomHooks(const WindowRoomHooks& hooks);
const WindowRoomHooks& Window_RoomHooks();
// The current room through the hook (false without a hook or a room).
bool Window_CurrentRoom(WindowRoomShape* shape);

// A window position (with the application surface's offset already taken off)
// through view port v into the room. Nothing is written, and false answered, for v
// outside 0..31, a record not in use, or a port of width or height 0.
bool Window_MapMouseToView(int32_t v, int32_t x, int32_t y, int32_t* outX, int32_t* outY);
// A window position into the room: through the topmost drawn screen view that holds
// it (the last one tried when none does), else by the room's size over the window's.
void Window_MapMouseToRoom(int32_t x, int32_t y, int32_t* outX, int32_t* outY);
// A mouse device's raw window position in the room (0, 0 for devices above 9; the
// raw position without a room).
void Window_DeviceMouseToRoom(int32_t device, int32_t* outX, int32_t* outY);
// Device 0's mouse through view port v (the raw position less the application
// surface's offset where the view does not map it).
void Window_ViewMouseGet(int32_t v, int32_t* outX, int32_t* outY);
// The back-buffer pixel showing room position (x, y) through view port v (the
// rounded position itself where v has no usable record).
void Window_GetPixelScaled(int32_t v, float x, float y, int32_t* outX, int32_t* outY);
