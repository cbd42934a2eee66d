// What the frame's drawing of the room (runner/session/room_drawing) draws
// through: the application surface (its upkeep each frame, its size, the copy into
// the window), the view the frame is drawing (view_current for this layer's
// builtins), and the GUI layer's size and transform.
//
// Main thread only.
#pragma once

#include <cstdint>

// Event numbers of the Draw event type (8).
constexpr int32_t DRAW_EVENT_DRAW = 0;
constexpr int32_t DRAW_EVENT_GUI = 64;
constexpr int32_t DRAW_EVENT_BEGIN = 72;
constexpr int32_t DRAW_EVENT_END = 73;
constexpr int32_t DRAW_EVENT_GUI_BEGIN = 74;
constexpr int32_t DRAW_EVENT_GUI_END = 75;
constexpr int32_t DRAW_EVENT_PRE = 76;
constexpr int32_t DRAW_EVENT_POST = 77;

// The view the frame is drawing (view_current as the frame last set it; 0 outside
// the views).
int32_t Draw_CurrentView();
void Draw_SetCurrentView(int32_t view);

// ---- the tiled draws ----

// The frame's passes in window pixels (Pre-Draw and Post-Draw); the frame's drawing
// turns this on around them.
void Draw_SetWindowPass(bool on);
// The region from (0, 0) that the tiled draws (draw_sprite_tiled,
// draw_background_tiled, draw_surface_tiled and their _ext forms) cover: in a
// window pass the whole current render target (the surface drawn into, else the
// back buffer), elsewhere the current room (0 x 0 without one).
void Draw_TiledRegion(float* width, float* height);

// ---- the application surface ----

// Switched on (the default) or off; switching it off remembers its current size.
void Draw_EnableApplicationSurface(bool on);
bool Draw_ApplicationSurfaceEnabled();
// Made, resized or freed for a frame of a window of width x height, as it is
// switched and asked for; a surface that cannot be made leaves the frame drawn
// straight into the back buffer.
void Draw_UpkeepApplicationSurface(int32_t width, int32_t height);
// Whether it is in use this frame, and its logical size.
bool Draw_ApplicationSurfaceInUse();
void Draw_ApplicationSurfaceSize(int32_t* width, int32_t* height);
// Whether the frame copies it into the window itself (the default).
void Draw_SetApplicationSurfaceDrawn(bool on);
bool Draw_ApplicationSurfaceDrawn();
// The size it takes when it is (re)made: the game's window size at start-up.
void Draw_SetApplicationSurfaceSize(int32_t width, int32_t height);
// A resize of the application surface, made by the next frame.
void Draw_RequestApplicationSurfaceResize(int32_t width, int32_t height);

// Copies the application surface into (x, y, width, height) of the current target,
// its aspect kept with bars when asked; `restoreStates` draws it with culling,
// depth, lighting, fog, blending, alpha and stencil tests off and gives the device
// the state cache's values again afterwards.
void Draw_BlitApplicationSurface(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                                 bool restoreStates);

// ---- the GUI layer ----

// The GUI size (-1: not set, the window's) and the maximised form (scales, offsets;
// an offset of 2147483648.0 is not set).
struct DrawGuiSettings {
    int32_t width = -1;
    int32_t height = -1;
    bool maximise = false;
    float maximiseXScale = 1.0f;
    float maximiseYScale = 1.0f;
    float maximiseXOffset = 2147483648.0f;
    float maximiseYOffset = 2147483648.0f;
};
DrawGuiSettings& Draw_GuiSettings();
// The settings back to their defaults and the application surface's state back to
// start-up's (room module reset, shut-down).
void Draw_ResetScreenState();

void Draw_BuildGUIMatrices(float world[16], float inverse[16], float* xScale, float* yScale, float* xOffset,
                           float* yOffset);
// The view matrix becomes the GUI transform, the view bounds the GUI region.
void Draw_ApplyGUITransform();
// The GUI inverse matrix of the last Draw_ApplyGUITransform (touch points onto virtual keys).
void Draw_GetGUIInverse(float out[16]);
// Whether the GUI events are running (a surface target reset then re-applies the
// GUI projection), and that projection: full-window viewport and projection, then
// the GUI transform.
bool Draw_GuiProjectionActive();
void Draw_SetGuiProjectionActive(bool on);
void Draw_SetDefaultProjection();
