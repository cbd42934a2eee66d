// The frame's drawing of the current room: the application surface's upkeep
// (draw/draw_screen), every view of the room drawn into it (or into the back
// buffer when it is off), the Pre-Draw and Post-Draw passes over the whole window,
// the copy of the application surface into the window, the GUI events in GUI
// coordinates and the cursor sprite; view following and the view-port records of
// the mouse mapping; sizing the window from the room's views. The inside of a view:
// Draw Begin, backgrounds, instances, particle systems and tiles merged by depth,
// foregrounds, Draw End.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/world/room/room.h"  // ROOM_VIEW_COUNT

// One view of the room as the frame reads it.
struct RoomScreenView {
    bool visible = false;
    float viewX = 0.0f, viewY = 0.0f, viewWidth = 640.0f, viewHeight = 480.0f;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    float angle = 0.0f;
    int32_t hBorder = 32, vBorder = 32;
    int32_t hSpeed = -1, vSpeed = -1;
    int32_t followObject = -1;  // an object index below 100000, an instance id from it
    int32_t surfaceId = -1;
};

// What the frame reads of the current room.
struct RoomScreenState {
    int32_t width = 0;
    int32_t height = 0;
    bool showColour = false;
    uint32_t colour = 0;  // BGR
    bool clearDisplay = true;
    bool viewClear = false;
    bool viewsEnabled = false;
    RoomScreenView views[ROOM_VIEW_COUNT];
};

// Draws the current room through its views and layers (the step's draw stage); an
// opaque black frame without a room.
void RoomDrawing_Frame();

// Follows the instances the views of `room` are told to follow (the current
// room's views move with them), records where each visible view lands (the
// window's view-port records) and computes the mouse factors.
void RoomDrawing_FollowViewsOf(RoomScreenState& room);
// The mouse factors the last follow computed (1 and 1 without views).
void RoomDrawing_MouseFactors(float* x, float* y);
// The mouse factors back to 1 (the runner's reset).
void RoomDrawing_Reset();

// Sizes the window for the current room (room start, game load); in full screen
// the size is kept for when full screen ends.
void RoomDrawing_SizeWindowToViews();
