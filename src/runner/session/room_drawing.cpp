#include "runner/session/room_drawing.h"

#include <algorithm>

#include "draw/layers/background.h"
#include "draw/layers/particles.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "runner/events/event.h"
#include "runner/run_state.h"
#include "runner/session/startup.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_draw.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"

namespace {

constexpr int32_t kInstanceIdBase = 100000;
constexpr float kParticlesDone = -1.0e8f;
constexpr float kDepthCap = 11000.0f;

bool RoomState(DrawRoomState* out) {
    const CRoom* room = Run_Room;
    if (room == nullptr) return false;
    out->width = room->width;
    out->height = room->height;
    out->showColour = room->showColour;
    out->colour = room->colour;
    out->clearDisplay = room->clearDisplay;
    out->viewClear = room->viewClear;
    out->viewsEnabled = room->viewsEnabled;
    for (int32_t i = 0; i < DRAW_VIEW_COUNT && i < ROOM_VIEW_COUNT; ++i) {
        const RoomView& v = room->views[i];
        DrawRoomView& d = out->views[i];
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

void SetViewPosition(int32_t view, float x, float y) {
    if (Run_Room == nullptr || view < 0 || view >= ROOM_VIEW_COUNT) return;
    Run_Room->views[view].viewX = x;
    Run_Room->views[view].viewY = y;
}

bool Live(const CInstance* instance) { return instance != nullptr && !instance->LeftOut(); }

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

void SortTiles() {
    if (Run_Room != nullptr) Run_Room->SortTiles();
}

// Drawn in a view: neither destroyed nor deactivated, and visible.
bool Drawable(const CInstance* instance) { return !instance->LeftOut() && instance->visible; }

void DrawInstance(CInstance* instance) {
    if (instance->object != nullptr && instance->object->HasEvent(EVENT_DRAW, DRAW_EVENT_DRAW)) {
        PerformInstanceEvent(instance, instance, EVENT_DRAW, DRAW_EVENT_DRAW);
    } else {
        Instance_DrawDefault(instance);
    }
}

void SetCappedDepth(float depth) { Graphics_SetDepth(std::min(depth, kDepthCap)); }

void DrawTile(const RoomTile& tile, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const CBackground* background = Background_Data(tile.background);
    if (background == nullptr) return;
    const float x1 = tile.x, x2 = tile.x + static_cast<float>(tile.width) * tile.xScale;
    const float y1 = tile.y, y2 = tile.y + static_cast<float>(tile.height) * tile.yScale;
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
    float p = ParticleSystem_MaxDepth();
    CInstance* instance = room->activeInstances.last;
    int32_t tile = 0;
    for (;;) {
        instance = NextDrawable(instance);
        while (tile < room->tileCount && !room->tiles[tile].visible) ++tile;
        const bool tilesLeft = tile < room->tileCount;
        if (!tilesLeft && instance == nullptr && p <= kParticlesDone) break;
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
            instance = instance->previous;
            SetCappedDepth(drawn->depth);
            DrawInstance(drawn);
        }
    }
    Graphics_Flush();
}

void InstancesAndParticles(CRoom* room) {
    float p = ParticleSystem_MaxDepth();
    CInstance* instance = room->activeInstances.last;
    for (;;) {
        instance = NextDrawable(instance);
        if (instance == nullptr && p <= kParticlesDone) break;
        if ((instance == nullptr || p > instance->depth) && p > kParticlesDone) {
            if (Graphics_Globals.mode3D) SetCappedDepth(p);
            ParticleSystem_DrawAtDepth(p);
            p = ParticleSystem_NextDepth(p);
        } else {
            CInstance* drawn = instance;
            instance = instance->previous;
            if (Graphics_Globals.mode3D) SetCappedDepth(drawn->depth);
            DrawInstance(drawn);
        }
    }
}

void InstancesOnly(CRoom* room) {
    for (CInstance* instance = NextDrawable(room->activeInstances.last); instance != nullptr;) {
        CInstance* drawn = instance;
        instance = NextDrawable(instance->previous);
        if (Graphics_Globals.mode3D) SetCappedDepth(drawn->depth);
        DrawInstance(drawn);
    }
}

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

bool InstancesEvent(int32_t number, void (*beforeFirst)()) {
    if (Run_Room == nullptr) return false;
    bool any = false;
    for (CInstance* instance = Run_Room->activeInstances.last; instance != nullptr;) {
        CInstance* at = instance;
        instance = instance->previous;
        if (!Drawable(at) || at->object == nullptr || !at->object->HasEvent(EVENT_DRAW, number)) continue;
        if (!any && beforeFirst != nullptr) beforeFirst();
        any = true;
        PerformInstanceEvent(at, at, EVENT_DRAW, number);
        if (Run_Room == nullptr) break;
    }
    return any;
}

void DrawViewContents(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    InstancesEvent(DRAW_EVENT_BEGIN, nullptr);
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    Graphics_SetDepth(12000.0f);
    DrawLayers(room, false, left, top, right, bottom);
    const float p = ParticleSystem_MaxDepth();
    if (room->tileCount == 0 && room->activeInstances.count != 0) {
        if (p > PARTICLE_NO_DEPTH) {
            InstancesAndParticles(room);
        } else {
            InstancesOnly(room);
        }
    } else {
        DepthMerge(room, left, top, right, bottom);
    }
    if (Run_Room != room) return;
    Graphics_SetDepth(-12000.0f);
    DrawLayers(room, true, left, top, right, bottom);
    Graphics_SetDepth(-13000.0f);
    InstancesEvent(DRAW_EVENT_END, nullptr);
}

void SetViewCurrent(int32_t view) { view_current = view; }

bool Cursor(int32_t* sprite, int32_t* frame) {
    if (cursor_sprite < 0) return false;
    *sprite = cursor_sprite;
    *frame = Run_StepCount;
    return true;
}

}  // namespace

DrawRoomHooks RoomDrawing_Hooks() {
    DrawRoomHooks hooks;
    hooks.room = &RoomState;
    hooks.setViewPosition = &SetViewPosition;
    hooks.followTarget = &FollowTarget;
    hooks.sortTiles = &SortTiles;
    hooks.drawViewContents = &DrawViewContents;
    hooks.instancesEvent = &InstancesEvent;
    hooks.setViewCurrent = &SetViewCurrent;
    hooks.cursor = &Cursor;
    return hooks;
}
