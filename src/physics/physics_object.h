// An instance's body record: the library body (whose user data is the instance),
// the bind offset, the position before the last step, the collision category slot
// of the instance's object when the body was made, and the body's fixtures by
// index (indices count from 0 in binding order and are never reused; a chain's
// edges share one index).
#pragma once

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>

#include <cstdint>

#include "core/containers.h"

class CPhysicsWorld;

class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t categorySlot, float offsetX, float offsetY);
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    // Takes the next fixture index (the counter advances in any case).
    int32_t NextFixtureIndex() { return fixtureCounter++; }
    // Maps the index to a fixture of this body (several for a chain).
    void MapFixture(int32_t index, b2Fixture* fixture);

    CPhysicsWorld* world;
    b2Body* body;
    float offsetX;  // pixels
    float offsetY;
    float previousX;  // metres
    float previousY;
    int32_t categorySlot;
    int32_t fixtureCounter = 0;
    Hash<b2Fixture> fixtures;
};
