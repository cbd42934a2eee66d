// The per-event object lists and the collision pairs.
#include "runner/world/object/object_lists.h"

#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"

namespace {

// The lists of the last build, and whether they are current.
struct ObjectListTable {
    ObjectEventList lists[EVENT_TYPE_COUNT][OBJECT_LIST_NUMBERS];
    GrowableArray<ObjectCollisionPair> pairs;
    // Object.EventChanges as the last build left it (0 with no lists built).
    uint32_t builtGeneration = 0;
    bool built = false;
};
ObjectListTable g_table;
const ObjectEventList g_empty;

// The event numbers whose lists are built, per type (a count of 0 builds none).
constexpr int32_t kBuiltNumbers[EVENT_TYPE_COUNT] = {
    1,    // Create
    1,    // Destroy
    13,   // Alarm 0..12
    17,   // Step 0..16
    0,    // Collision: pairs instead
    256,  // Keyboard
    129,  // Mouse 0..128
    129,  // Other 0..128
    78,   // Draw 0..77 (Draw, the GUI events, Draw Begin and End, Pre- and Post-Draw)
    256,  // Key Press
    256,  // Key Release
    0,    // Trigger
};

void Append(ObjectEventList& list, int32_t objectIndex) { list.Push(objectIndex); }

void AppendPair(int32_t i, int32_t j, CObject* a, CObject* b) { g_table.pairs.Push(ObjectCollisionPair{i, j, a, b}); }

}  // namespace

const ObjectEventList& ObjectLists_Get(int32_t type, int32_t number) {
    if (type < 0 || type >= EVENT_TYPE_COUNT || number < 0 || number >= OBJECT_LIST_NUMBERS) return g_empty;
    return g_table.lists[type][number];
}

bool ObjectLists_Current() { return g_table.built && g_table.builtGeneration == Object.EventChanges; }

int32_t ObjectLists_CollisionPairCount() { return g_table.pairs.Count(); }
const ObjectCollisionPair* ObjectLists_CollisionPairs() { return g_table.pairs.Items(); }

void ObjectLists_Build() {
    ObjectLists_FreeAll();
    // Rebuilt after a change of events or parents (object_set_parent).
    ++RunFlags.EventGeneration;
    for (int32_t type = 0; type < EVENT_TYPE_COUNT; ++type) {
        for (int32_t number = 0; number < kBuiltNumbers[type]; ++number) {
            for (int32_t i = 0; i < Object.Count; ++i) {
                const CObject* object = Object_Get(i);
                if (object != nullptr && object->GetEventRecursive(type, number) != nullptr) {
                    Append(g_table.lists[type][number], i);
                }
            }
        }
    }
    // Pairs in ascending (i, j). Pair (i, j) with j < i was listed already when
    // object j has a Collision event for i: each unordered pair is listed once.
    for (int32_t i = 0; i < Object.Count; ++i) {
        CObject* a = Object_Get(i);
        if (a == nullptr) continue;
        for (int32_t j = 0; j < Object.Count; ++j) {
            CObject* b = Object_Get(j);
            if (b == nullptr || a->GetEventRecursive(EVENT_COLLISION, j) == nullptr) continue;
            if (j < i && b->GetEventRecursive(EVENT_COLLISION, i) != nullptr) continue;
            AppendPair(i, j, a, b);
        }
    }
    g_table.builtGeneration = Object.EventChanges;
    g_table.built = true;
}

void ObjectLists_FreeAll() {
    for (auto& row : g_table.lists) {
        for (ObjectEventList& list : row) list.Release();
    }
    g_table.pairs.Release();
    g_table.built = false;
}
