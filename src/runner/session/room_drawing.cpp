/*
 * Draws one frame of the current room and keeps the views and the window size in step with it.
 * RoomDrawing_Frame copies the room into g_frame, runs the Pre event, moves the following views,
 * draws the views, then runs the Post and GUI events and draws the cursor. Each view draws its
 * back layers, then instances, particles and tiles by depth, then its front layers. The view step
 * must come before the views are drawn, because it also sets the factors in g_frame that scale
 * their ports and the mouse. Event code can change the room or the surface stack, so both are
 * checked again after events.
 */
#include "runner/session/room_drawing.h"

#include <algorithm>
#include <cmath>

#include "core/code/runtime_error.h"
#include "core/profiler.h"
#include "draw/draw_screen.h"
#include "draw/layers/background.h"
#include "draw/layers/particles.h"
#include "draw/sprite/sprite.h"
#include "input/io.h"
#include "render/device/display_modes.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/surface.h"
#include "render/window/graphics_window.h"
#include "render/window/window_views.h"
#include "runner/events/event.h"
#include "runner/run_state.h"
#include "runner/session/draw_event_pass.h"
#include "runner/session/startup.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_draw.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"

namespace {

// Ids from here up name one instance, smaller ones an object: 5 follows object 5, 100005 the
// instance with that id.
constexpr int32_t kInstanceIdBase = 100000;
// A particle depth at or below this means that no particle system is left to draw.
constexpr float kParticlesDone = -1.0e8f;
// Keeps deep instances, particles and 3D content in front of the back layers, which are drawn at
// 12000: a depth of 15000 is set as 11000.
constexpr float kDepthCap = 11000.0f;
constexpr char kUnbalancedStack[] = "Unbalanced surface stack. You MUST use surface_reset_target() for each set.";

// Takes a copy, so the frame works on fixed values while events may change the live room. Without
// a room it returns false and leaves `out` untouched.
bool RoomState(RoomScreenState* out) {
    const CRoom* room = RunVars.Room;
    if (room == nullptr) return false;
    out->width = room->width;
    out->height = room->height;
    out->showColour = room->showColour;
    out->colour = room->colour;
    out->clearDisplay = room->clearDisplay;
    out->viewClear = room->viewClear;
    out->viewsEnabled = room->viewsEnabled;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const RoomView& v = room->views[i];
        RoomScreenView& d = out->views[i];
        d.visible = v.visible;
        d.viewX = v.viewX;
        d.viewY = v.viewY;
        d.viewWidth = v.viewWidth;
        d.viewHeight = v.viewHeight;
        d.portX = v.portX;
        d.portY = v.portY;
        d.portWidth = v.portWidth;
        d.portHeight = v.portHeight;
        d.angle = v.angle;
        d.hBorder = v.hBorder;
        d.vBorder = v.vBorder;
        d.hSpeed = v.hSpeed;
        d.vSpeed = v.vSpeed;
        d.followObject = v.followObject;
        d.surfaceId = v.surfaceId;
    }
    return true;
}

// Writes a followed position back to the live room. The frame holds only a copy, so without this
// the next frame would start from the old position. A missing room or an index out of range is
// ignored.
void SetViewPosition(int32_t view, float x, float y) {
    if (RunVars.Room == nullptr || view < 0 || view >= ROOM_VIEW_COUNT) return;
    RunVars.Room->views[view].viewX = x;
    RunVars.Room->views[view].viewY = y;
}

bool Live(const CInstance* instance) { return instance != nullptr && !instance->LeftOut(); }

// Finds the point a view follows. An object index gives the first live instance in that object's
// list, an instance id only that instance. It returns false, leaving x and y alone, for a negative
// index, an unknown object or a target that is destroyed or deactivated; the view then stays where
// it is.
bool FollowTarget(int32_t followed, float* x, float* y) {
    CInstance* target = nullptr;
    if (followed < kInstanceIdBase) {
        const CObject* object = followed >= 0 ? Object_Get(followed) : nullptr;
        if (object == nullptr) return false;
        for (auto* node = object->instances.First(); node != nullptr; node = node->next) {
            if (Live(node->value)) {
                target = node->value;
                break;
            }
        }
    } else {
        target = Instance_Find(followed);
        if (!Live(target)) target = nullptr;
    }
    if (target == nullptr) return false;
    if (target->bboxDirty) target->ComputeBoundingBox();
    *x = target->x;
    *y = target->y;
    return true;
}

// Runs before the views are drawn because DepthMerge goes through the tile array once from index 0
// and relies on its depth order.
void SortTiles() {
    if (RunVars.Room != nullptr) RunVars.Room->SortTiles();
}

// Drawn in a view: neither destroyed nor deactivated, and visible.
bool Drawable(const CInstance* instance) { return !instance->LeftOut() && instance->visible; }

// Whether an object has the Draw event (itself or through a parent), kept for the
// object the walk met last while no object's events or parents change: the
// instances of one object, side by side in the list, cost one look-up.
class DrawLookup {
public:
    bool Has(const CObject* object) {
        // A new lookup holds a null object, so its first call takes this branch. The object is
        // dereferenced here, so callers must rule out null first, as DrawInstance does.
        if (object != object_ || generation_ != Object.EventChanges) {
            object_ = object;
            generation_ = Object.EventChanges;
            has_ = object->HasEvent(EVENT_DRAW, DRAW_EVENT_DRAW);
        }
        return has_;
    }

private:
    const CObject* object_ = nullptr;
    uint32_t generation_ = 0;
    bool has_ = false;
};

// An object with a Draw event is drawn by that event alone; default drawing is only for instances
// without one.
void DrawInstance(CInstance* instance, DrawLookup& lookup) {
    if (instance->object != nullptr && lookup.Has(instance->object)) {
        PerformInstanceEvent(instance, instance, EVENT_DRAW, DRAW_EVENT_DRAW);
    } else {
        Instance_DrawDefault(instance);
    }
}

// The drawing walks follow the links from the deepest end. The list's order array
// (as its last walk made it, whether or not the list changed since: a few
// instances in or out shift it little) tells which instances most likely come
// next, and their lines are asked for a few instances ahead of the one drawn: a
// hint only, the walk itself never reads the array.
class DrawAhead {
public:
    explicit DrawAhead(const CInstanceList& list) : list_(list) {}
    // Inlined into the walk: as a call of its own, which writes nothing, the
    // compiler would drop it (a prefetch counts as no effect).
    __attribute__((always_inline)) void operator()(const CInstance* at) const {
        // The walk runs towards lower list positions, so the hint lies below the current one: at
        // position 20 it asks for position 12. A null answer is skipped.
        if (const CInstance* ahead = list_.OrderHint(at->listPosition - kDistance)) {
            instance_walk::FetchLines<instance_walk::kHeaderLine | instance_walk::kWalkLine | instance_walk::kBoxLine>(
                ahead);
        }
    }

private:
    static constexpr int32_t kDistance = 8;
    const CInstanceList& list_;
};

void SetCappedDepth(float depth) { Graphics_SetDepth(std::min(depth, kDepthCap)); }

void DrawTile(const RoomTile& tile, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const CBackground* background = Background_Data(tile.background);
    if (background == nullptr) return;
    // A negative scale puts x2 left of x1, so the overlap test below takes the minimum and maximum
    // of both. With x 100, width 16 and scale -1 the tile covers 84 to 100.
    const float x1 = tile.x, x2 = tile.x + static_cast<float>(tile.width) * tile.xScale;
    const float y1 = tile.y, y2 = tile.y + static_cast<float>(tile.height) * tile.yScale;
    // Tiles fully outside the view bounds are skipped; one that only touches an edge is still
    // drawn.
    if (std::min(x1, x2) > static_cast<float>(right) || std::min(y1, y2) > static_cast<float>(bottom) ||
        std::max(x1, x2) < static_cast<float>(left) || std::max(y1, y2) < static_cast<float>(top)) {
        return;
    }
    background->DrawPart(static_cast<float>(tile.sourceLeft), static_cast<float>(tile.sourceTop),
                         static_cast<float>(tile.width), static_cast<float>(tile.height), tile.x, tile.y, tile.xScale,
                         tile.yScale, tile.blend, tile.alpha);
}

// The instance at or shallower than `instance` that is drawn (null for none left).
CInstance* NextDrawable(CInstance* instance) {
    while (instance != nullptr && !Drawable(instance)) instance = instance->previous;
    return instance;
}

// Instances (deepest first), particle systems and tiles (deepest first) merged by
// depth: at equal depth an instance, then particle systems, then a tile.
void DepthMerge(CRoom* room, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // `p` is the depth of the next particle system due; each pass of the loop draws one thing and
    // moves on only the source it came from.
    float p = ParticleSystem_MaxDepth();
    CInstance* instance = room->activeInstances.last;
    DrawLookup lookup;
    const DrawAhead ahead(room->activeInstances);
    int32_t tile = 0;
    for (;;) {
        // Tested afresh on each pass, so an instance hidden or destroyed by an earlier Draw event
        // is skipped.
        instance = NextDrawable(instance);
        while (tile < room->tileCount && !room->tiles[tile].visible) ++tile;
        const bool tilesLeft = tile < room->tileCount;
        if (!tilesLeft && instance == nullptr && p <= kParticlesDone) break;
        // The strict test against the instance and the loose one against the tile settle ties.
        // With all three at depth 100, the instance goes first, the particles second and the tile
        // last.
        if ((instance == nullptr || p > instance->depth) && (!tilesLeft || p >= room->tiles[tile].depth) &&
            p > kParticlesDone) {
            SetCappedDepth(p);
            ParticleSystem_DrawAtDepth(p);
            p = ParticleSystem_NextDepth(p);
        } else if (instance == nullptr || (tilesLeft && room->tiles[tile].depth > instance->depth)) {
            DrawTile(room->tiles[tile], left, top, right, bottom);
            ++tile;
        } else {
            CInstance* drawn = instance;
            ahead(drawn);
            // The link is taken before the Draw event runs, so the walk goes on from the neighbour
            // the instance had before its own code could move or remove it.
            instance = instance->previous;
            SetCappedDepth(drawn->depth);
            DrawInstance(drawn, lookup);
        }
    }
    // Sends out what is still batched before the caller changes depth for the front layers.
    Graphics_Flush();
}

// The same merge for a room without tiles. Here depth is set only in 3D mode, whereas DepthMerge
// sets it for everything but the tiles.
void InstancesAndParticles(CRoom* room) {
    float p = ParticleSystem_MaxDepth();
    CInstance* instance = room->activeInstances.last;
    DrawLookup lookup;
    const DrawAhead ahead(room->activeInstances);
    for (;;) {
        instance = NextDrawable(instance);
        if (instance == nullptr && p <= kParticlesDone) break;
        if ((instance == nullptr || p > instance->depth) && p > kParticlesDone) {
            if (Graphics_Globals.mode3D) SetCappedDepth(p);
            ParticleSystem_DrawAtDepth(p);
            p = ParticleSystem_NextDepth(p);
        } else {
            CInstance* drawn = instance;
            ahead(drawn);
            instance = instance->previous;
            if (Graphics_Globals.mode3D) SetCappedDepth(drawn->depth);
            DrawInstance(drawn, lookup);
        }
    }
}

// The shortest walk, for a room with neither tiles nor particle systems to merge.
void InstancesOnly(CRoom* room) {
    DrawLookup lookup;
    const DrawAhead ahead(room->activeInstances);
    for (CInstance* instance = NextDrawable(room->activeInstances.last); instance != nullptr;) {
        CInstance* drawn = instance;
        ahead(drawn);
        // The next instance is chosen, visibility included, before this one's Draw event runs; the
        // two merging walks choose it afterwards.
        instance = NextDrawable(instance->previous);
        if (Graphics_Globals.mode3D) SetCappedDepth(drawn->depth);
        DrawInstance(drawn, lookup);
    }
}

// Draws either the back or the front layers, in array order. Hidden layers and those whose
// background has no data are passed over.
void DrawLayers(const CRoom* room, bool foreground, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (const RoomBackground& layer : room->backgrounds) {
        if (!layer.visible || layer.foreground != foreground) continue;
        const CBackground* background = Background_Data(layer.index);
        if (background == nullptr) continue;
        background->DrawTiled(layer.x, layer.y, layer.xScale, layer.yScale, layer.tileHorizontal, layer.tileVertical,
                              static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
                              static_cast<float>(bottom - top), layer.blend, layer.alpha);
    }
}

bool InstancesEvent(int32_t number, void (*beforeFirst)()) { return DrawEventPass_Run(number, beforeFirst); }

void DrawViewContents(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Runs before the room is read, so a room change made by the Draw Begin event is seen below.
    InstancesEvent(DRAW_EVENT_BEGIN, nullptr);
    CRoom* room = RunVars.Room;
    if (room == nullptr) return;
    // The depths nest from back to front: back layers at 12000, room content at no more than
    // 11000, front layers at -12000 and the Draw End event at -13000.
    Graphics_SetDepth(12000.0f);
    DrawLayers(room, false, left, top, right, bottom);
    const float p = ParticleSystem_MaxDepth();
    // The shorter walks need a room without tiles and with at least one active instance.
    // Everything else goes to DepthMerge, including an empty room that has only particles.
    if (room->tileCount == 0 && room->activeInstances.count != 0) {
        if (p > PARTICLE_NO_DEPTH) {
            InstancesAndParticles(room);
        } else {
            InstancesOnly(room);
        }
    } else {
        DepthMerge(room, left, top, right, bottom);
    }
    // A Draw event may have replaced the room. The old pointer must then not be used again, so the
    // front layers and the Draw End event are left out.
    if (RunVars.Room != room) return;
    Graphics_SetDepth(-12000.0f);
    DrawLayers(room, true, left, top, right, bottom);
    Graphics_SetDepth(-13000.0f);
    InstancesEvent(DRAW_EVENT_END, nullptr);
}

void SetViewCurrent(int32_t view) { RunVars.view_current = view; }

bool Cursor(int32_t* sprite, int32_t* frame) {
    if (RunVars.cursor_sprite < 0) return false;
    *sprite = RunVars.cursor_sprite;
    *frame = RunVars.StepCount;
    return true;
}

// ---- the frame: its passes, the views, view following ----

// The room of the frame being drawn and the mouse factors of its views.
struct FrameState {
    RoomScreenState room;
    float factorX = 1.0f;
    float factorY = 1.0f;
};
FrameState g_frame;

// view_current, for the drawing layer's readers too.
void SetFrameView(int32_t view) {
    Draw_SetCurrentView(view);
    SetViewCurrent(view);
}

void SetFactors(float x, float y) { Window_SetMouseScale(x, y); }

void BackBufferSize(int32_t* w, int32_t* h) { Graphics_GetBackBufferSize(w, h); }

void ClearToWindowColour() { Graphics_Clear(Window_GetColour()); }

// Runs one event over the given bounds, handing on the window clear as a callback when `clear` is
// set. True means that a clear was asked for and the event pass reported true; RoomDrawing_Frame
// then takes the window as cleared.
bool PassEvent(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t number, bool clear) {
    Graphics_SetViewBoundsRect(left, top, right, bottom);
    Graphics_MarkMatricesDirty();
    return InstancesEvent(number, clear ? &ClearToWindowColour : nullptr) && clear;
}

// Maps the whole window one to one, with no rotation and unscaled mouse coordinates, for the Pre
// and Post events.
void FullWindowPass(int32_t w, int32_t h) {
    Graphics_SetViewport(0, 0, w, h);
    Graphics_SetViewArea(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f);
    SetFactors(1.0f, 1.0f);
}

void DrawView(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Graphics_SetViewBoundsRect(left, top, right, bottom);
    Graphics_MarkMatricesDirty();
    // The flags passed on are 7 with a room colour, in 3D or not, and 6 for 3D without one. With
    // neither, nothing is cleared and the view draws over what is there.
    int32_t flags = Graphics_Globals.mode3D ? 2 : 0;
    uint32_t colour = 0;
    if (g_frame.room.showColour) {
        // The top byte is replaced to make the colour opaque: 0x00123456 becomes 0xFF123456.
        colour = (g_frame.room.colour & 0xFFFFFFu) | 0xFF000000u;
        flags |= 1;
    }
    if (flags != 0) {
        // What is already batched has to be drawn before the clear, or it would appear on top of
        // it.
        Graphics_Flush();
        Graphics_ClearScreen(colour, 1.0f, 0, flags | 6);
    }
    DrawViewContents(left, top, right, bottom);
}

void CurrentViewBounds(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    Graphics_GetViewBounds(left, top, right, bottom);
}

// Reads the bounds back from the view area just set, so the caller must set the viewport and view
// area first.
void DrawViewFromArea() {
    ProfilerScope marker(PROFILER_STAGE, PROFILER_DRAW_THE_ROOM);
    int32_t l = 0, t = 0, r = 0, b = 0;
    CurrentViewBounds(&l, &t, &r, &b);
    DrawView(l, t, r, b);
}

void DrawViews() {
    const RoomScreenState& room = g_frame.room;
    // Without views the whole room is stretched over the whole application surface as view 0.
    if (!room.viewsEnabled) {
        SetFrameView(0);
        Graphics_Flush();
        int32_t appWidth = 0, appHeight = 0;
        Draw_ApplicationSurfaceSize(&appWidth, &appHeight);
        Graphics_SetViewport(0, 0, appWidth, appHeight);
        Graphics_SetViewArea(0.0f, 0.0f, static_cast<float>(room.width), static_cast<float>(room.height), 0.0f);
        DrawViewFromArea();
        return;
    }
    if (room.viewClear) ClearToWindowColour();
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        // Set before the visibility test, so view_current moves through hidden views too.
        // RoomDrawing_Frame puts it back to 0 at the end.
        SetFrameView(i);
        SetFactors(g_frame.factorX, g_frame.factorY);
        const RoomScreenView& view = room.views[i];
        if (!view.visible) continue;
        const bool ownSurface = view.surfaceId != -1 && Surface_Exists(view.surfaceId);
        bool targeted = false;
        if (ownSurface) {
            // Batched drawing still belongs to the previous target and must go out before the
            // switch.
            Graphics_Flush();
            targeted = Surface_SetTarget(0, view.surfaceId);
        }
        if (targeted) {
            // A view with its own surface fills all of it and ignores its port. If the surface is
            // missing or cannot be targeted, the port is used instead.
            Graphics_SetViewport(0, 0, Surface_GetWidth(view.surfaceId), Surface_GetHeight(view.surfaceId));
        } else {
            // Ports are in window layout units and are scaled to the application surface, dropping
            // fractions: with factor 1.5, a port x of 101 becomes 151.
            Graphics_SetViewport(static_cast<int32_t>(static_cast<float>(view.portX) * g_frame.factorX),
                                 static_cast<int32_t>(static_cast<float>(view.portY) * g_frame.factorY),
                                 static_cast<int32_t>(static_cast<float>(view.portWidth) * g_frame.factorX),
                                 static_cast<int32_t>(static_cast<float>(view.portHeight) * g_frame.factorY));
        }
        Graphics_SetViewArea(view.viewX, view.viewY, view.viewWidth, view.viewHeight, view.angle);
        DrawViewFromArea();
        // Reset only after a successful set, so the surface stack stays balanced.
        if (targeted) {
            Surface_ResetTarget();
        }
    }
    SetFactors(g_frame.factorX, g_frame.factorY);
    Graphics_Flush();
}

void DrawCursor(int32_t w, int32_t h) {
    int32_t sprite = -1, frame = 0;
    if (!Cursor(&sprite, &frame)) return;
    const CSprite* data = Sprite_Data(sprite);
    if (data == nullptr) return;
    float view[16];
    Matrix_Identity(view);
    // Moves the origin from the centre to the top left corner, so mouse positions can be used as
    // they are. In an 800 by 600 window the position (400, 300) lands on (0, 0).
    view[12] = -static_cast<float>(w) * 0.5f;
    view[13] = -static_cast<float>(h) * 0.5f;
    view[14] = 16000.0f;
    Graphics_SetMatrix(MATRIX_VIEW, view);
    const bool custom = Graphics_CustomProjection();
    // Switched on only while the cursor is drawn; the earlier setting is put back straight after.
    Graphics_SetCustomProjection(true);
    data->Draw(frame, static_cast<float>(IO.Frame.mouseX), static_cast<float>(IO.Frame.mouseY), 1.0f, 1.0f, 0.0f,
               0xFFFFFFu, 1.0f);
    Graphics_SetCustomProjection(custom);
}

}  // namespace

void RoomDrawing_Frame() {
    int32_t w = 0, h = 0;
    BackBufferSize(&w, &h);
    RoomScreenState& room = g_frame.room;
    // Cleared first so that nothing of the previous frame's room remains if there is no room now.
    room = RoomScreenState{};
    if (!RoomState(&room)) {
        // No room: an opaque black frame.
        Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
        return;
    }

    // Comes before the surface's state and id are read, since upkeep may change them.
    Draw_UpkeepApplicationSurface(w, h);
    const bool appInUse = Draw_ApplicationSurfaceInUse();
    const int32_t appId = Surface_ApplicationId();

    FullWindowPass(w, h);
    // A clear is wanted only while the application surface is in use. The views then draw to that
    // surface, so a clear put off until after them does not wipe them from the window.
    const bool clearWanted = room.clearDisplay && appInUse;
    Draw_SetWindowPass(true);
    const bool cleared = PassEvent(0, 0, w, h, DRAW_EVENT_PRE, clearWanted);
    Draw_SetWindowPass(false);
    // If the Pre event pass did not do the clear, it is still owed and is done just before the
    // Post event.
    const bool clearOwed = clearWanted && !cleared;

    const bool appTargeted = appInUse && Surface_SetTarget(0, appId);

    // Sets the view positions and the port factors that DrawViews reads, so it has to run first.
    RoomDrawing_FollowViewsOf(room);
    SortTiles();
    DrawViews();

    if (appTargeted) Surface_ResetTarget();

    // A back buffer that no present shows (the scenario test program's) is not
    // composed: neither cleared nor given the application surface.
    const bool composed = Graphics_PresentsToWindow();
    // The window passes run without 3D; the old mode is put back on both ways out.
    const bool saved3D = Graphics_Globals.mode3D;
    Graphics_Globals.mode3D = false;
    FullWindowPass(w, h);
    if (clearOwed && composed) ClearToWindowColour();
    Draw_SetWindowPass(true);
    PassEvent(0, 0, w, h, DRAW_EVENT_POST, false);
    Draw_SetWindowPass(false);

    // Each target set by this code has been reset by now, so a remaining entry was left by event
    // code. The surface copy, the GUI events and the cursor are skipped, as they would go to that
    // target.
    if (Surface_StackDepth() != 0) {
        Error_Show(kUnbalancedStack, false);
        Graphics_Globals.mode3D = saved3D;
        SetFrameView(0);
        return;
    }

    SetFactors(g_frame.factorX, g_frame.factorY);
    if (Draw_ApplicationSurfaceDrawn() && appInUse && composed) {
        Draw_BlitApplicationSurface(appId, 0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h),
                                    Graphics_KeepAspectFlag(), true);
    }

    // Kept across the two 3D mode switches and put back after the second.
    const bool perspective = Graphics_Globals.perspective;
    Graphics_Globals.mode3D = saved3D;
    Graphics_Set3DMode(false);
    Graphics_SetDepth(0.0f);
    Draw_SetGuiProjectionActive(true);
    Draw_SetDefaultProjection();
    int32_t l = 0, t = 0, r = 0, b = 0;
    // Read after the default projection is set, so all three GUI events get the bounds of that
    // projection.
    CurrentViewBounds(&l, &t, &r, &b);
    PassEvent(l, t, r, b, DRAW_EVENT_GUI_BEGIN, false);
    PassEvent(l, t, r, b, DRAW_EVENT_GUI, false);
    PassEvent(l, t, r, b, DRAW_EVENT_GUI_END, false);
    Draw_SetGuiProjectionActive(false);

    DrawCursor(w, h);

    if (saved3D) Graphics_Set3DMode(true);
    Graphics_Globals.perspective = perspective;
    SetFrameView(0);
}

// Moves each visible view towards its followed instance, then registers the ports with the window
// and works out the factors. Moving comes first, so the window gets the new positions. With views
// off, all ports are cleared and the factors return to 1.
void RoomDrawing_FollowViewsOf(RoomScreenState& room) {
    if (!room.viewsEnabled) {
        for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) Window_ClearViewPort(i);
        g_frame.factorX = 1.0f;
        g_frame.factorY = 1.0f;
        return;
    }
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        RoomScreenView& view = room.views[i];
        if (!view.visible) continue;
        float fx = 0.0f, fy = 0.0f;
        if (!FollowTarget(view.followObject, &fx, &fy)) continue;
        const float ix = std::floor(fx), iy = std::floor(fy);
        // One axis: the border keeps the instance inside, the room edges and the speed limit the move.
        auto follow = [](float at, float current, float size, int32_t border, int32_t speed, int32_t roomSize) {
            const float b = static_cast<float>(border);
            float next = current;
            // Borders that meet or overlap leave no free zone, so the view centres on the
            // instance: size 640, border 320 and position 600 give 280.
            if (2.0f * b >= size) {
                next = at - size * 0.5f;
            } else if (at - b < current) {
                next = at - b;
            } else if (at + b > current + size) {
                next = at + b - size;
            }
            if (next < 0.0f) next = 0.0f;
            // Tested after the left edge, so the right edge wins when the view is wider than the
            // room: 640 in a room of 500 gives -140.
            if (next + size > static_cast<float>(roomSize)) next = static_cast<float>(roomSize) - size;
            // Applied last, so it also slows a move back inside the room. In the example above a
            // speed of 8 goes to 8 instead of 60; 0 holds the view still and a negative speed sets
            // no limit.
            if (speed >= 0) {
                const auto s = static_cast<float>(speed);
                if (next < current && current - next > s) next = current - s;
                if (next > current && next - current > s) next = current + s;
            }
            return next;
        };
        view.viewX = follow(ix, view.viewX, view.viewWidth, view.hBorder, view.hSpeed, room.width);
        view.viewY = follow(iy, view.viewY, view.viewHeight, view.vBorder, view.vSpeed, room.height);
        SetViewPosition(i, view.viewX, view.viewY);
    }
    // Start values beyond any usual port, so the first visible one replaces them. If there is
    // none, the spans come out negative and the factors below become 1.
    int32_t minX = 999999, maxX = -999999, minY = 999999, maxY = -999999;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        // Cleared for hidden views too, so a view that was just hidden keeps no old port.
        Window_ClearViewPort(i);
        const RoomScreenView& view = room.views[i];
        if (!view.visible) continue;
        Window_SetViewPort(i, static_cast<float>(view.portX), static_cast<float>(view.portY),
                           static_cast<float>(view.portWidth), static_cast<float>(view.portHeight), view.viewX,
                           view.viewY, view.viewWidth, view.viewHeight, view.angle, view.surfaceId);
        if (view.portX < minX) minX = view.portX;
        if (view.portX + view.portWidth > maxX) maxX = view.portX + view.portWidth;
        if (view.portY < minY) minY = view.portY;
        if (view.portY + view.portHeight > maxY) maxY = view.portY + view.portHeight;
    }
    // No visible port, or a union of no width or height, maps the mouse one to one.
    const int32_t spanX = maxX - minX, spanY = maxY - minY;
    int32_t appWidth = 0, appHeight = 0;
    Draw_ApplicationSurfaceSize(&appWidth, &appHeight);
    // Example: ports spanning 640 on an application surface 1280 wide give a factor of 2.
    g_frame.factorX = spanX > 0 ? static_cast<float>(appWidth) / static_cast<float>(spanX) : 1.0f;
    g_frame.factorY = spanY > 0 ? static_cast<float>(appHeight) / static_cast<float>(spanY) : 1.0f;
}

void RoomDrawing_MouseFactors(float* x, float* y) {
    *x = g_frame.factorX;
    *y = g_frame.factorY;
}

// Forgets the copied room and sets both factors back to 1.
void RoomDrawing_Reset() { g_frame = FrameState{}; }

void RoomDrawing_SizeWindowToViews() {
    RoomScreenState room;
    if (!RoomState(&room)) return;
    int32_t w = room.width, h = room.height;
    if (room.viewsEnabled) {
        // With views on, the window reaches from 0 to the farthest visible port edge and is at
        // least 8 by 8: a port at 100 with width 640 needs 740.
        w = 8;
        h = 8;
        for (const RoomScreenView& view : room.views) {
            if (!view.visible) continue;
            if (view.portX + view.portWidth > w) w = view.portX + view.portWidth;
            if (view.portY + view.portHeight > h) h = view.portY + view.portHeight;
        }
    }
    const int32_t displayWidth = Display_GetWidth(), displayHeight = Display_GetHeight();
    // A display size of 0 or less counts as unknown and sets no limit.
    if (displayWidth > 0 && w > displayWidth) w = displayWidth;
    if (displayHeight > 0 && h > displayHeight) h = displayHeight;
    if (w <= 0 || h <= 0) return;
    int32_t windowedWidth = 0, windowedHeight = 0;
    Graphics_GetWindowedSize(&windowedWidth, &windowedHeight);
    // An unchanged size stops here, which spares a needless device reset.
    if (w == windowedWidth && h == windowedHeight) return;
    if (Graphics_IsFullscreen()) {
        // A full-screen window keeps the display's size (and the device its surfaces):
        // the room's size is only the one the window takes when full screen ends.
        Graphics_SetWindowedSize(w, h);
        return;
    }
    // Has to be set before the resets below, which are given no size of their own.
    Graphics_SetPendingWindowSize(w, h);
    if (Graphics_DeviceExists()) {
        // The device resets only outside a frame: a frame open here (start-up's, or a
        // saved game loaded inside the step) is ended first and begun again.
        const bool inFrame = Graphics_FrameDepth() == 1;
        if (inFrame) Graphics_EndFrame(false);
        Graphics_ResetDevice();
        if (inFrame) Graphics_BeginFrame();
    } else {
        // With no device to reset, the window is resized directly, its size recorded and the
        // pending request withdrawn.
        Graphics_ResetWindowSize();
        Graphics_SetWindowedSize(w, h);
        Graphics_SetPendingWindowSize(-1, -1);
    }
}
