// The per-step event stages of a game step.
#include "runner/events/event_dispatch.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/code/runtime_error.h"
#include "draw/sprite/sprite.h"
#include "input/io.h"
#include "input/joystick.h"
#include "platform/window/window.h"
#include "runner/events/event.h"
#include "runner/events/event_walk.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"
#include "services/http_request.h"
#include "services/iap.h"
#include "services/kavo.h"

namespace {

// The stages' state across steps.
struct DispatchState {
    // Joystick presence: bit 0 joystick 1, bit 1 joystick 2; JOYSTICK_DETECT_REQUEST
    // asks the next joystick stage to detect them again.
    uint32_t joystickPresence = JOYSTICK_DETECT_REQUEST;
    // The mouse position in room coordinates this step and the step before.
    float mouseRoomX = 0.0f;
    float mouseRoomY = 0.0f;
    float previousRoomX = 0.0f;
    float previousRoomY = 0.0f;
    // The map handed to an asynchronous event while it runs (-1 when none): the
    // builtin variable async_load.
    int32_t async_load = -1;
};
DispatchState g_dispatch;

// Mouse event numbers.
constexpr int32_t kMouseNoButton = 3;
constexpr int32_t kMouseEnter = 10;
constexpr int32_t kMouseLeave = 11;
constexpr int32_t kMouseAnyPress = 12;
constexpr int32_t kMouseAnyRelease = 13;
constexpr int32_t kMouseWheelUp = 60;
constexpr int32_t kMouseWheelDown = 61;
constexpr int32_t kJoystickLeft = 16;
constexpr int32_t kJoystickButton1 = 21;
constexpr int32_t kJoystickSecondOffset = 15;
// Other event numbers.
constexpr int32_t kOutsideRoom = 0;
constexpr int32_t kIntersectBoundary = 1;
constexpr int32_t kOutsideView = 40;
constexpr int32_t kBoundaryView = 50;

inline bool TakesPart(const CInstance* instance, uint64_t serial) {
    return !instance->LeftOut() && instance->creationSerial <= serial;
}

// Calls visit(instance) for every instance of the objects listed for (type, number)
// that takes part at `serial`; the next instance is taken before the visit.
template <typename Visit>
void ForEachListed(int32_t type, int32_t number, uint64_t serial, Visit visit) {
    const ObjectEventList& list = ObjectLists_Get(type, number);
    for (int32_t i = 0; i < list.Count(); ++i) {
        CObject* object = Object_Get(list[i]);
        if (object == nullptr) continue;
        object->instances.ForEach(
            [&](CInstance* instance) {
                if (TakesPart(instance, serial)) visit(instance);
                return true;
            },
            // The routines read the instance's variables.
            [](const CInstance* instance) { instance->FetchSlotsAhead(); });
    }
}

// The common walk: one serial, (type, number) to every listed instance that `pick` takes.
template <typename Pick>
void WalkWhere(int32_t type, int32_t number, Pick pick) {
    const uint64_t serial = RunVars.EventSerial++;
    EventWalk walk(type, number);
    ForEachListed(type, number, serial, [&](CInstance* instance) {
        if (pick(instance)) walk.Perform(instance);
    });
}

void Walk(int32_t type, int32_t number) {
    WalkWhere(type, number, [](CInstance*) { return true; });
}

// ---- Shapes -----------------------------------------------------------------------------

bool HasShape(const CInstance* instance) {
    return Sprite_Data(instance->spriteIndex) != nullptr || Sprite_Data(instance->maskIndex) != nullptr;
}

void FreshBox(CInstance* instance) {
    if (instance->bboxDirty) instance->ComputeBoundingBox();
}

// The box the room and view events test: the bounding box, or the position alone.
struct Box {
    double left;
    double top;
    double right;
    double bottom;
};

Box BoxOf(CInstance* instance) {
    if (HasShape(instance)) {
        FreshBox(instance);
        return Box{static_cast<double>(instance->bboxLeft), static_cast<double>(instance->bboxTop),
                   static_cast<double>(instance->bboxRight), static_cast<double>(instance->bboxBottom)};
    }
    return Box{instance->x, instance->y, instance->x, instance->y};
}

bool Overlaps(const Box& b, double left, double top, double right, double bottom) {
    return b.right >= left && b.left <= right && b.bottom >= top && b.top <= bottom;
}

bool Inside(const Box& b, double left, double top, double right, double bottom) {
    return b.left >= left && b.right <= right && b.top >= top && b.bottom <= bottom;
}

// ---- Mouse --------------------------------------------------------------------------------

// The window position in room coordinates: through the first visible view whose
// port holds it when views are on, else one window pixel per room unit.
void ReadMouseInRoom() {
    g_dispatch.previousRoomX = g_dispatch.mouseRoomX;
    g_dispatch.previousRoomY = g_dispatch.mouseRoomY;
    const float wx = static_cast<float>(IO_MouseX());
    const float wy = static_cast<float>(IO_MouseY());
    g_dispatch.mouseRoomX = wx;
    g_dispatch.mouseRoomY = wy;
    if (RunVars.Room == nullptr || !RunVars.Room->viewsEnabled) return;
    for (const RoomView& view : RunVars.Room->views) {
        if (!view.visible || view.portWidth <= 0 || view.portHeight <= 0) continue;
        const float px = wx - static_cast<float>(view.portX);
        const float py = wy - static_cast<float>(view.portY);
        if (px < 0.0f || py < 0.0f || px >= static_cast<float>(view.portWidth) ||
            py >= static_cast<float>(view.portHeight)) {
            continue;
        }
        g_dispatch.mouseRoomX = view.viewX + px * view.viewWidth / static_cast<float>(view.portWidth);
        g_dispatch.mouseRoomY = view.viewY + py * view.viewHeight / static_cast<float>(view.portHeight);
        return;
    }
}

bool MouseOver(CInstance* instance) {
    return Dispatch_InstanceContainsPoint(instance, g_dispatch.mouseRoomX, g_dispatch.mouseRoomY);
}

void MouseEnterLeave() {
    const uint64_t serial = RunVars.EventSerial++;
    for (int32_t number : {kMouseEnter, kMouseLeave}) {
        const ObjectEventList& list = ObjectLists_Get(EVENT_MOUSE, number);
        for (int32_t i = 0; i < list.Count(); ++i) {
            CObject* object = Object_Get(list[i]);
            if (object == nullptr) continue;
            object->instances.ForEach([serial](CInstance* instance) {
                // An instance listed for both events is tested once: it then carries this serial.
                if (instance->markedForDeletion || instance->deactivated || instance->creationSerial >= serial) {
                    return true;
                }
                instance->creationSerial = serial;
                const int32_t current = MouseOver(instance) ? 1 : 2;
                instance->mouseState = ((current ^ (instance->mouseState & 3)) << 2) | current;
                return true;
            });
        }
    }
    WalkWhere(EVENT_MOUSE, kMouseEnter, [](CInstance* i) { return (i->mouseState & 5) == 5; });
    WalkWhere(EVENT_MOUSE, kMouseLeave, [](CInstance* i) { return (i->mouseState & 10) == 10; });
}

// ---- Collisions ---------------------------------------------------------------------------

void MoveBack(CInstance* instance) {
    instance->x = instance->xPrevious;
    instance->y = instance->yPrevious;
    instance->pathPosition = instance->pathPositionPrevious;
    instance->bboxDirty = true;
}

void MoveBySpeed(CInstance* instance) {
    instance->x = static_cast<float>(static_cast<double>(instance->x) + static_cast<double>(instance->hSpeed));
    instance->y = static_cast<float>(static_cast<double>(instance->y) + static_cast<double>(instance->vSpeed));
    instance->bboxDirty = true;
}

// The box of an instance in the collision walk, taken while it is up to date (a
// skeleton's box is taken afresh by its own test, so it has none here): a pair
// whose boxes do not overlap cannot collide, and the walk needs nothing else of it.
struct WalkBox {
    const CInstance* instance = nullptr;  // null: no usable box
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    // Brings a stale box up to date first (as the collision test would).
    void Take(CInstance* i) {
        if (i->bboxDirty && i->skeletonState == nullptr) i->ComputeBoundingBox();
        instance = !i->bboxDirty && i->skeletonState == nullptr ? i : nullptr;
        left = i->bboxLeft;
        top = i->bboxTop;
        right = i->bboxRight;
        bottom = i->bboxBottom;
    }
    bool Apart(const WalkBox& other) const {
        return instance != nullptr && other.instance != nullptr &&
               (other.left > right || left > other.right || other.top > bottom || top > other.bottom);
    }
};

// The boxes of the second object's instances in walk order, taken once and used
// until an event runs (events may move, make or destroy instances); an entry
// whose instance is not the one visited is not used.
std::vector<WalkBox> g_walkBoxes;

// True when the pair collided (and its events ran).
bool CollidePair(CInstance* a, CInstance* b) {
    if (!Dispatch_InstancesCollide(a, b)) return false;
    const bool solid = a->solid || b->solid;
    if (solid) {
        MoveBack(a);
        MoveBack(b);
    }
    PerformInstanceEvent(a, b, EVENT_COLLISION, b->objectIndex);
    PerformInstanceEvent(b, a, EVENT_COLLISION, a->objectIndex);
    if (solid) {
        a->FollowPath();
        b->FollowPath();
        MoveBySpeed(a);
        MoveBySpeed(b);
        if (Dispatch_InstancesCollide(a, b)) {
            MoveBack(a);
            MoveBack(b);
        }
    }
    return true;
}

// ---- Asynchronous events -----------------------------------------------------------------

bool Deliverable(int32_t number) {
    return (number >= 60 && number <= 64) || number == 67 || (number >= 69 && number <= 75);
}

// Runs Other `number` for every listed instance (the store's answers, 66, come here
// straight, outside the request list's numbers).
void FireAsync(int32_t number) {
    const uint64_t serial = RunVars.EventSerial++;
    ForEachListed(EVENT_OTHER, number, serial, [number](CInstance* instance) {
        PerformEvent(instance, instance, instance->objectIndex, EVENT_OTHER, number);
    });
}

void DeliverAsync(int32_t number) {
    if (Deliverable(number)) FireAsync(number);
}

}  // namespace

bool Dispatch_InstanceContainsPoint(CInstance* instance, float x, float y) {
    return instance->CollisionPoint(x, y, true);
}

bool Dispatch_InstancesCollide(CInstance* a, CInstance* b) { return a->CollisionInstance(b, true); }

void DispatchAlarmEvents() {
    const uint64_t serial = RunVars.EventSerial++;
    for (int32_t alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm) {
        EventWalk walk(EVENT_ALARM, alarm);
        ForEachListed(EVENT_ALARM, alarm, serial, [alarm, &walk](CInstance* instance) {
            if (instance->alarm[alarm] >= 0) --instance->alarm[alarm];
            if (instance->alarm[alarm] == 0) walk.Perform(instance);
        });
    }
}

void DispatchStepEvents(int32_t number) { Walk(EVENT_STEP, number); }

void DispatchKeyboardEvents() {
    bool anyDown = false;
    bool anyPressed = false;
    bool anyReleased = false;
    for (int32_t key = 8; key < kIOKeyCount; ++key) {
        const bool down = IO_KeyDown(key);
        const bool pressed = IO_KeyPressed(key);
        const bool released = IO_KeyReleased(key);
        if (down || pressed) {
            Walk(EVENT_KEYBOARD, key);
            anyDown = true;
        }
        if (pressed) {
            Walk(EVENT_KEYPRESS, key);
            anyPressed = true;
        }
        if (released) {
            Walk(EVENT_KEYRELEASE, key);
            anyReleased = true;
        }
    }
    Walk(EVENT_KEYBOARD, anyDown ? 1 : 0);
    Walk(EVENT_KEYPRESS, anyPressed ? 1 : 0);
    Walk(EVENT_KEYRELEASE, anyReleased ? 1 : 0);
}

void DispatchMouseEvents() {
    if (!PlatformWindow_Exists()) return;
    ReadMouseInRoom();
    bool any = false;
    for (int32_t button = 1; button <= 3; ++button) {
        if (!IO_ButtonDown(button, 0) && !IO_ButtonPressed(button, 0)) continue;
        any = true;
        WalkWhere(EVENT_MOUSE, button - 1, MouseOver);
        Walk(EVENT_MOUSE, 49 + button);
    }
    if (!any) WalkWhere(EVENT_MOUSE, kMouseNoButton, MouseOver);
    for (int32_t button = 1; button <= 3; ++button) {
        if (!IO_ButtonPressed(button, 0)) continue;
        WalkWhere(EVENT_MOUSE, button + 3, MouseOver);
        Walk(EVENT_MOUSE, kMouseAnyPress);
        Walk(EVENT_MOUSE, 52 + button);
    }
    for (int32_t button = 1; button <= 3; ++button) {
        if (!IO_ButtonReleased(button, 0)) continue;
        WalkWhere(EVENT_MOUSE, button + 6, MouseOver);
        Walk(EVENT_MOUSE, kMouseAnyRelease);
        Walk(EVENT_MOUSE, 55 + button);
    }
    MouseEnterLeave();
    if (IO_WheelUp(0)) Walk(EVENT_MOUSE, kMouseWheelUp);
    if (IO_WheelDown(0)) Walk(EVENT_MOUSE, kMouseWheelDown);
}

void Joystick_Detect() {
    g_dispatch.joystickPresence &= ~3u;
    if (IO_JoystickPresent(0)) g_dispatch.joystickPresence |= 1u;
    if (IO_JoystickPresent(1)) g_dispatch.joystickPresence |= 2u;
}

void DispatchJoystickEvents() {
    if ((g_dispatch.joystickPresence & JOYSTICK_DETECT_REQUEST) != 0) {
        g_dispatch.joystickPresence &= ~JOYSTICK_DETECT_REQUEST;
        Joystick_Detect();
    }
    if ((g_dispatch.joystickPresence & 3u) == 0) return;
    for (int32_t device = 0; device < 2; ++device) {
        JoystickPosition position;
        if ((g_dispatch.joystickPresence & (1u << device)) == 0 || !IO_JoystickRead(device, &position)) continue;
        const int32_t offset = device * kJoystickSecondOffset;
        if (position.x < 20000) Walk(EVENT_MOUSE, kJoystickLeft + offset);
        if (position.x > 44000) Walk(EVENT_MOUSE, kJoystickLeft + 1 + offset);
        if (position.y < 20000) Walk(EVENT_MOUSE, kJoystickLeft + 2 + offset);
        if (position.y > 44000) Walk(EVENT_MOUSE, kJoystickLeft + 3 + offset);
        for (int32_t k = 1; k <= 8; ++k) {
            if ((position.buttons & (1u << (k - 1))) != 0) Walk(EVENT_MOUSE, kJoystickButton1 + k - 1 + offset);
        }
    }
}

void DispatchOtherEvents() {
    CRoom* room = RunVars.Room;
    if (room == nullptr) return;
    const double width = room->width;
    const double height = room->height;

    {
        const uint64_t serial = RunVars.EventSerial++;
        EventWalk walk(EVENT_OTHER, kOutsideRoom);
        ForEachListed(EVENT_OTHER, kOutsideRoom, serial, [&](CInstance* instance) {
            if (Overlaps(BoxOf(instance), 0.0, 0.0, width, height)) {
                instance->outsideRoom = false;
            } else if (!instance->outsideRoom) {
                walk.Perform(instance);
                instance->outsideRoom = true;
            }
        });
    }
    // A position alone is a box of no size: inside it is within the room.
    WalkWhere(EVENT_OTHER, kIntersectBoundary,
              [&](CInstance* instance) { return !Inside(BoxOf(instance), 0.0, 0.0, width, height); });

    if (!room->viewsEnabled) return;
    for (int32_t j = 0; j < ROOM_VIEW_COUNT; ++j) {
        const RoomView& view = room->views[j];
        if (!view.visible) continue;
        const double left = std::nearbyint(view.viewX);
        const double top = std::nearbyint(view.viewY);
        const double right = std::nearbyint(view.viewX + view.viewWidth);
        const double bottom = std::nearbyint(view.viewY + view.viewHeight);
        WalkWhere(EVENT_OTHER, kOutsideView + j,
                  [&](CInstance* instance) { return !Overlaps(BoxOf(instance), left, top, right, bottom); });
        WalkWhere(EVENT_OTHER, kBoundaryView + j,
                  [&](CInstance* instance) { return !Inside(BoxOf(instance), left, top, right, bottom); });
    }
}

namespace {

// A platform service's script callback: no self, no other, a scratch result.
void RunScriptCallback(int32_t script, int32_t argc, ScriptValue* args) {
    ScriptValue result = ScriptValue::Undefined();
    const bool consumed = Script_TakesArguments(script);
    if (!Script_Perform(script, nullptr, nullptr, argc, &result, args))
        ReportRuntimeError("Script callback: the script could not run", false);
    if (!consumed)
        for (int32_t i = 0; i < argc; ++i) ScriptValue_Free(&args[i]);
    ScriptValue_Free(&result);
}

}  // namespace

void DispatchAsyncEvents() {
    IAP_ProcessResponses(FireAsync, &g_dispatch.async_load);
    Push_Tick();
    Kavo_ProcessScriptCallbacks(KavoScriptHost{&Script_Exists, &RunScriptCallback});
    HTTP_ReapThreads();

    Async_DispatchRequests(DeliverAsync, &g_dispatch.async_load);
}

void DispatchNetworkEvent(int32_t map, bool gated) {
    constexpr int32_t kNetworking = 68;  // Other 68
    g_dispatch.async_load = map;
    const uint64_t serial = RunVars.EventSerial++;
    ForEachListed(EVENT_OTHER, kNetworking, serial, [gated](CInstance* instance) {
        if (gated) {
            PerformInstanceEvent(instance, instance, EVENT_OTHER, kNetworking);
        } else {
            PerformEvent(instance, instance, instance->objectIndex, EVENT_OTHER, kNetworking);
        }
    });
    g_dispatch.async_load = -1;
}

void DispatchCollisionEvents() {
    const int32_t pairs = ObjectLists_CollisionPairCount();
    const ObjectCollisionPair* pair = ObjectLists_CollisionPairs();
    for (int32_t p = 0; p < pairs; ++p) {
        CObject* a = Object_Get(pair[p].first);
        CObject* b = Object_Get(pair[p].second);
        if (a == nullptr || b == nullptr || a->instances.Count() == 0) continue;
        const uint64_t serial = RunVars.EventSerial++;
        // Within one object each pair of its instances meets once: an instance of the
        // object itself is paired only with those after it (the two lists keep the
        // object's own instances in the same order).
        const bool sameObject = a == b;
        bool boxesTaken = false;
        a->instances.ForEach([&](CInstance* first) {
            if (!TakesPart(first, serial)) return true;
            if (!boxesTaken) {
                g_walkBoxes.clear();
                b->instancesWithDescendants.ForEach([](CInstance* second) {
                    g_walkBoxes.emplace_back().Take(second);
                    return true;
                });
                boxesTaken = true;
            }
            bool passedFirst = !sameObject;
            WalkBox box;
            box.Take(first);
            const WalkBox* taken = g_walkBoxes.data();
            const WalkBox* takenEnd = taken + g_walkBoxes.size();
            // Every other box apart (none unknown): no pair of this instance collides.
            if (box.instance != nullptr && std::none_of(taken, takenEnd, [&box, first](const WalkBox& e) {
                    return e.instance == nullptr || (e.instance != first && !box.Apart(e));
                })) {
                return true;
            }
            b->instancesWithDescendants.ForEach([&](CInstance* second) {
                const WalkBox* mine = taken != takenEnd && taken->instance == second ? taken : nullptr;
                if (taken != takenEnd) ++taken;
                if (second == first) {
                    passedFirst = true;
                    return true;
                }
                if (!passedFirst && second->object == a) return true;
                if (mine != nullptr && box.Apart(*mine)) return true;
                if (TakesPart(second, serial) && TakesPart(first, serial) && CollidePair(first, second)) {
                    box.Take(first);  // the events may have moved anything
                    boxesTaken = false;
                    taken = takenEnd;
                }
                return true;
            });
            return true;
        });
    }
}

float Dispatch_MouseRoomX() { return g_dispatch.mouseRoomX; }
float Dispatch_MouseRoomY() { return g_dispatch.mouseRoomY; }

int32_t Dispatch_AsyncLoad() { return g_dispatch.async_load; }

void Dispatch_Reset() {
    g_dispatch = DispatchState{};
    std::vector<WalkBox>().swap(g_walkBoxes);
}
