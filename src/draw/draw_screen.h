// The drawing of one frame of the current room: the application surface's upkeep,
// every view of the room drawn into it (or into the back buffer when it is off),
// the Pre-Draw and Post-Draw passes over the whole window, the copy of the
// application surface into the window (letterboxed when the aspect is kept), the
// GUI events in GUI coordinates and the cursor sprite. Also view following and
// the view-port records of the mouse mapping, sizing the window from the room's
// views, and the GUI transform.
//
// The room's own contents (instances, tiles, particle systems, backgrounds, the
// draw events) are the runner's: it installs `DrawRoomHooks`.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t DRAW_VIEW_COUNT = 8;

// Event numbers of the Draw event type (8).
constexpr int32_t DRAW_EVENT_DRAW = 0;
constexpr int32_t DRAW_EVENT_GUI = 64;
constexpr int32_t DRAW_EVENT_BEGIN = 72;
constexpr int32_t DRAW_EVENT_END = 73;
constexpr int32_t DRAW_EVENT_GUI_BEGIN = 74;
constexpr int32_t DRAW_EVENT_GUI_END = 75;
constexpr int32_t DRAW_EVENT_PRE = 76;
constexpr int32_t DRAW_EVENT_POST = 77;

// One view of the room as the frame reads it.
struct DrawRoomView {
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
struct DrawRoomState {
    int32_t width = 0;
    int32_t height = 0;
    bool showColour = false;
    uint32_t colour = 0;  // BGR
    bool clearDisplay = true;
    bool viewClear = false;
    bool viewsEnabled = false;
    DrawRoomView views[DRAW_VIEW_COUNT];
};

// The runner's side of the frame.
struct DrawRoomHooks {
    // The current room (false without one).
    bool (*room)(DrawRoomState* out) = nullptr;
    // A followed view's new place.
    void (*setViewPosition)(int32_t view, float x, float y) = nullptr;
    // The position of the instance a view follows (an object's first live instance
    // or the instance of that id), its bounding box brought up to date; false for
    // none.
    bool (*followTarget)(int32_t followed, float* x, float* y) = nullptr;
    // Keeps the room's tiles deepest first.
    void (*sortTiles)() = nullptr;
    // The inside of one view, whose bounds are (left, top, right, bottom): Draw
    // Begin, the background layers, instances, particle systems and tiles merged by
    // depth, the foreground layers and Draw End.
    void (*drawViewContents)(int32_t left, int32_t top, int32_t right, int32_t bottom) = nullptr;
    // Runs Draw event `number` for every active, visible instance whose object has
    // it, deepest first; `beforeFirst` (when not null) is called just before the
    // first handler runs. Answers whether any handler ran.
    bool (*instancesEvent)(int32_t number, void (*beforeFirst)()) = nullptr;
    // view_current.
    void (*setViewCurrent)(int32_t view) = nullptr;
    // The cursor sprite and its frame (false when cursor_sprite names none).
    bool (*cursor)(int32_t* sprite, int32_t* frame) = nullptr;
};
void Draw_SetRoomHooks(const DrawRoomHooks& hooks);
const DrawRoomHooks& Draw_RoomHooks();

// Draws the current room through its views and layers (the step's draw stage).
void Draw_Screen();

// One view: its bounds become the view bounds, it is cleared (to the room colour
// when the room shows it), then its contents are drawn.
void Draw_View(int32_t left, int32_t top, int32_t right, int32_t bottom);

// Follows the instances the views are told to follow, records where each visible
// view lands (the window's view-port records) and computes the mouse factors.
void Draw_FollowViews();
// The same over a room given (its views followed in place).
void Draw_FollowViewsOf(DrawRoomState& room);
// The mouse factors the last Draw_FollowViews computed (1 and 1 without views).
void Draw_GetMouseFactors(float* x, float* y);

// The view the frame is drawing (view_current as the frame last set it; 0 outside
// the views).
int32_t Draw_CurrentView();

// Sizes the window for the current room (room start, game load).
void Draw_SizeWindowToViews();

// ---- the application surface ----

// Switched on (the default) or off; switching it off remembers its current size.
void Draw_EnableApplicationSurface(bool on);
bool Draw_ApplicationSurfaceEnabled();
// Whether it is in use this frame.
bool Draw_ApplicationSurfaceInUse();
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
void Draw_SetDefaultProjection();
