#include "runner/session/draw_event_pass.h"

#include <cstring>
#include <vector>

#include "runner/events/event.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/room/room.h"

namespace {

// Runs the event for the instance when it takes part now; answers whether it ran.
bool RunIfTakingPart(CInstance* at, int32_t number, void (*beforeFirst)(), bool* any) {
    if (at->LeftOut() || !at->visible || at->object == nullptr || !at->object->HasEvent(EVENT_DRAW, number)) {
        return false;
    }
    if (!*any && beforeFirst != nullptr) beforeFirst();
    *any = true;
    PerformInstanceEvent(at, at, EVENT_DRAW, number);
    return true;
}

// The walk of the whole list from `from` toward the shallow end, each instance's
// neighbour taken before its handler runs.
bool WalkFrom(CInstance* from, int32_t number, void (*beforeFirst)(), bool any) {
    for (CInstance* instance = from; instance != nullptr;) {
        CInstance* at = instance;
        instance = instance->previous;
        if (RunIfTakingPart(at, number, beforeFirst, &any) && RunVars.Room == nullptr) break;
    }
    return any;
}

// What a handler may change that decides which instances the rest of the pass
// visits and in which order: the list's order, any object's events or parents,
// any instance's object (queued) or object list.
struct Watch {
    uint32_t order;
    uint32_t events;
    uint32_t objectLists;
    int32_t objectChanges;

    static Watch Of(const CRoom* room) {
        return Watch{room->activeInstances.OrderChanges(), Object.EventChanges, ObjectInstanceList::Changes(),
                     RunVars.ObjectChanges.Count()};
    }
    bool Same(const Watch& now) const {
        return order == now.order && events == now.events && objectLists == now.objectLists &&
               objectChanges == now.objectChanges;
    }
};

// One bit per position of the active list's order array: the instances of the
// objects that have the event. Kept between passes (cleared as it is read).
std::vector<uint64_t> g_marks;

}  // namespace

void DrawEventPass_Reset() { std::vector<uint64_t>().swap(g_marks); }

bool DrawEventPass_RunByFullWalk(int32_t number, void (*beforeFirst)()) {
    if (RunVars.Room == nullptr) return false;
    return WalkFrom(RunVars.Room->activeInstances.last, number, beforeFirst, false);
}

bool DrawEventPass_Run(int32_t number, void (*beforeFirst)()) {
    CRoom* room = RunVars.Room;
    if (room == nullptr) return false;
    // The objects' lists tell which instances may take part only while they are
    // up to date with the events and every instance sits in its object's list
    // (no change of object is waiting).
    if (!ObjectLists_Current() || RunVars.ObjectChanges.Count() != 0) {
        return DrawEventPass_RunByFullWalk(number, beforeFirst);
    }
    const ObjectEventList& objects = ObjectLists_Get(EVENT_DRAW, number);
    int64_t candidates = 0;
    for (int32_t i = 0; i < objects.Count(); ++i) {
        if (const CObject* object = Object_Get(objects[i])) candidates += object->instances.Count();
    }
    if (candidates == 0) return false;

    // Each candidate marks its place in the active list; the marks are then read
    // from the deepest end, which is the list's order.
    CInstanceList& list = room->activeInstances;
    list.MakeOrderCurrent();
    const int32_t words = (list.count + 63) / 64;
    if (static_cast<int32_t>(g_marks.size()) < words) g_marks.resize(static_cast<size_t>(words), 0);
    for (int32_t i = 0; i < objects.Count(); ++i) {
        CObject* object = Object_Get(objects[i]);
        if (object == nullptr) continue;
        for (const ObjectInstanceList::Node* node = object->instances.First(); node != nullptr; node = node->next) {
            const CInstance* instance = node->value;
            if (instance == nullptr || !list.Holds(instance)) continue;  // deactivated, or in no room's list
            g_marks[static_cast<size_t>(instance->listPosition) / 64] |= uint64_t{1} << (instance->listPosition % 64);
        }
    }

    bool any = false;
    for (int32_t word = words - 1; word >= 0; --word) {
        uint64_t bits = g_marks[static_cast<size_t>(word)];
        g_marks[static_cast<size_t>(word)] = 0;
        while (bits != 0) {
            const int32_t bit = 63 - __builtin_clzll(bits);
            bits &= ~(uint64_t{1} << bit);
            CInstance* at = list.OrderAt(word * 64 + bit);
            CInstance* next = at->previous;
            const Watch before = Watch::Of(room);
            if (!RunIfTakingPart(at, number, beforeFirst, &any)) continue;
            if (RunVars.Room == nullptr) {
                std::memset(g_marks.data(), 0, static_cast<size_t>(word) * sizeof(uint64_t));
                return any;
            }
            if (RunVars.Room != room || !before.Same(Watch::Of(room))) {
                // The marks may no longer be the instances to visit: the walk of the
                // whole list goes on from the instance after this one.
                std::memset(g_marks.data(), 0, static_cast<size_t>(word) * sizeof(uint64_t));
                return WalkFrom(next, number, beforeFirst, any);
            }
        }
    }
    return any;
}
