/*
 * Ties a room's library world to the game's instances. The link runs both ways: a body's user data
 * points to its instance, and the instance's physicsObject points to the record that names its
 * body and world. A step first moves instances along their paths, then saves the old body
 * positions, runs the library and writes the results back in pixels. Whoever destroys a body must
 * also clear the instance's record, so both deletion paths here do the two together.
 */
#include "runner/world/physics_world.h"

#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "runner/events/event.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/room/room.h"

namespace {

constexpr int32_t kEndOfPath = 8;  // Other 8

// The game's objects as category assignment sees them.
class RunnerObjectGraph final : public PhysicsObjectGraph {
public:
    int32_t PairCount() const override { return ObjectLists_CollisionPairCount(); }
    void Pair(int32_t index, int32_t* a, int32_t* b) const override {
        const ObjectCollisionPair& pair = ObjectLists_CollisionPairs()[index];
        *a = pair.first;
        *b = pair.second;
    }
    // Gives -1 for an unknown object, for one without a parent and for a parent that does not
    // exist, so a walk up the ancestors has one end value to test.
    int32_t Parent(int32_t object) const override {
        const CObject* o = Object_Get(object);
        if (o == nullptr || o->parentIndex < 0 || !Object_Exists(o->parentIndex)) return -1;
        return o->parentIndex;
    }
    const char* Name(int32_t object) const override { return Object_GetName(object); }
};

CInstance* InstanceOfBody(const b2Body* body) {
    // The library stores user data as an integer, hence the cast back to a pointer. It is null for
    // a body that serves no instance.
    return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

// Lets go of every body record of the world's bodies; the bodies go with the world.
void ReleaseInstanceBodies(CPhysicsWorld* world) {
    for (b2Body* body = world->Library()->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CInstance* instance = InstanceOfBody(body);
        // The record must name this very body. If it names another, it belongs to that body and
        // must survive this world.
        if (instance == nullptr || instance->physicsObject == nullptr || instance->physicsObject->body != body)
            continue;
        delete instance->physicsObject;
        instance->physicsObject = nullptr;
    }
}

void UpdatePaths(CPhysicsWorld* world) {
    EventLookup endOfPath(EVENT_OTHER, kEndOfPath);
    for (CInstance* instance = Run_Room->activeInstances.first; instance != nullptr;) {
        // Taken before the end of path event, which runs game code, so the walk does not depend on
        // what the event leaves in this instance.
        CInstance* next = instance->next;
        if (instance->pathIndex >= 0) {
            // The event comes before the body is moved, so a position it sets on the instance is
            // the one the body receives.
            if (instance->FollowPath()) endOfPath.PerformInstance(instance, instance);
            CPhysicsObject* object = instance->physicsObject;
            // Dynamic bodies are left to the library. A body in another world is skipped because
            // this world's scale need not fit it.
            if (object != nullptr && object->world == world && object->body->GetType() != b2_dynamicBody) {
                PhysicsGuard_SetPosition(object->body, b2Vec2(instance->x * world->scale, instance->y * world->scale));
            }
        }
        instance = next;
    }
}

// Must run before the library step; afterwards the old positions are gone.
void StorePreviousPositions(CPhysicsWorld* world) {
    for (b2Body* body = world->Library()->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CInstance* instance = InstanceOfBody(body);
        if (instance == nullptr || instance->physicsObject == nullptr) continue;
        instance->physicsObject->previousX = body->GetPosition().x;
        instance->physicsObject->previousY = body->GetPosition().y;
    }
}

void UpdateInstances(CPhysicsWorld* world) {
    // Pixels per metre: a scale of 0.1 gives 10.
    const float f = 1.0f / world->scale;
    for (b2Body* body = world->Library()->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CInstance* instance = InstanceOfBody(body);
        if (instance == nullptr || instance->physicsObject == nullptr) continue;
        const CPhysicsObject* object = instance->physicsObject;
        const float angle = body->GetAngle();
        float rx = 0.0f;
        float ry = 0.0f;
        // The offset turns with the body and is added after scaling, so it is in pixels: a body at
        // 3.2 metres with a turned offset of 4 puts the instance at 36.
        CPhysicsWorld::RotateOffset(angle, object->offsetX, object->offsetY, &rx, &ry);
        const b2Vec2 p = body->GetPosition();
        instance->SetPosition(static_cast<float>(static_cast<double>(p.x) * f + rx),
                              static_cast<float>(static_cast<double>(p.y) * f + ry));
        // Body angles are radians and turn the opposite way to image angles, so a quarter turn of
        // the body is passed on as -90 degrees.
        instance->SetImageAngle(-angle * 180.0f / PHYSICS_PI);
        instance->bboxDirty = true;
    }
}

}  // namespace

CPhysicsWorld* Physics_CreateWorld(float pixelsToMetres, int32_t roomSpeed, float gravityX, float gravityY) {
    auto* world = new CPhysicsWorld(pixelsToMetres, roomSpeed);
    world->SetGravity(gravityX, gravityY);
    return world;
}

CPhysicsWorld* Physics_CopyWorld(const CPhysicsWorld* source) { return new CPhysicsWorld(*source); }

void Physics_DeleteWorld(CPhysicsWorld* world) {
    if (world == nullptr) return;
    // Has to come first, since it walks the bodies that the world takes with it.
    ReleaseInstanceBodies(world);
    delete world;
}

void Physics_StepWorld(CPhysicsWorld* world, int32_t roomSpeed, bool anyPath) {
    if (world == nullptr || roomSpeed <= 0) return;
    if (anyPath && Run_Room != nullptr) UpdatePaths(world);
    if (world->paused) return;
    StorePreviousPositions(world);
    world->StepLibrary(roomSpeed);
    UpdateInstances(world);
}

int32_t Physics_BindFixtureToInstance(CPhysicsFixture* definition, CInstance* instance, float offsetX, float offsetY) {
    if (Run_Room == nullptr || Run_Room->physicsWorld == nullptr || definition == nullptr || instance == nullptr)
        return -1;
    // Position, angle and object are passed as values, but the record pointer by address, so the
    // binding works on the instance's own field.
    PhysicsBodyOwner owner;
    owner.instance = instance;
    owner.x = instance->x;
    owner.y = instance->y;
    owner.imageAngle = instance->imageAngle;
    owner.objectIndex = instance->objectIndex;
    owner.objectName = Object_GetName(instance->objectIndex);
    owner.physicsObject = &instance->physicsObject;
    // The object graph is a temporary that lives until this call returns, so the world must not
    // keep a reference to it.
    return Run_Room->physicsWorld->BindFixture(*definition, owner, RunnerObjectGraph{}, offsetX, offsetY);
}

void Physics_SetupBody(CRoom*, CInstance*) {}

void Physics_DestroyBody(CRoom*, CInstance* instance) {
    CPhysicsObject* object = instance->physicsObject;
    if (object == nullptr) return;
    // Always in the body's own world, whichever room is current.
    PhysicsGuard_DestroyBody(object->world->Library(), object->body);
    delete object;
    instance->physicsObject = nullptr;
}

void Physics_MoveBody(CRoom* room, CInstance* instance) { instance->ResetPhysics(room); }
bool PhysicsBody_Read(const CInstance*, PhysicsQuantity, int32_t, double*) { return false; }
bool PhysicsBody_Write(CInstance*, PhysicsQuantity, double) { return false; }
