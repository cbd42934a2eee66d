// The per-event object lists the step dispatch walks: for each event type and
// number, the objects (in ascending index) that have that event themselves or
// through a parent; and the collision pairs, each unordered pair of objects with a
// Collision event between them listed once. Built when the game starts.
#pragma once

#include <cstdint>

#include "core/containers.h"

#include "runner/events/event.h"

class CObject;

constexpr int32_t OBJECT_LIST_NUMBERS = 256;

using ObjectEventList = GrowableArray<int32_t>;  // object indices

struct ObjectCollisionPair {
    int32_t first;   // object index i
    int32_t second;  // object index j: i has a Collision event for j
    CObject* firstObject;
    CObject* secondObject;
};

// The list of (type, number); an empty list outside the built range.
const ObjectEventList& ObjectLists_Get(int32_t type, int32_t number);
// Whether the lists were built and no object's events or parents changed since
// (Object.EventChanges stayed as the build left it): then an object has an event
// of a built number exactly when it is in that event's list.
bool ObjectLists_Current();
int32_t ObjectLists_CollisionPairCount();
const ObjectCollisionPair* ObjectLists_CollisionPairs();

// Builds every list and the collision pairs from the object table (the lists of a
// previous build are freed first).
void ObjectLists_Build();
// Frees every list and the pairs.
void ObjectLists_FreeAll();
