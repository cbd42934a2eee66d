/*
 * Ties the instances of a room to the bodies of its physics world. A body's user data points at
 * its instance, and the instance's physicsObject record points back at the body, so the two have
 * to be released together. A step follows paths, saves the old positions, advances the library,
 * copies the results to the instances and then runs collision events, so events see instances
 * already moved. Bodies are built from an object's physics settings through a temporary fixture
 * definition, and body values are read and written by quantity.
 */
#include "runner/world/physics/room_physics.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/value/value.h"
#include "draw/sprite/sprite.h"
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

// The event number looked up in UpdatePaths when an instance finishes its path.
constexpr int32_t kEndOfPath = 8;  // Other 8

// The game's objects as category assignment sees them.
class RunnerObjectGraph final : public PhysicsObjectGraph {
public:
    int32_t PairCount() const override { return ObjectLists_CollisionPairCount(); }
    void Pair(int32_t index, int32_t* a, int32_t* b) const override {
        // The index must lie between 0 and PairCount() - 1; it is not checked here.
        const ObjectCollisionPair& pair = ObjectLists_CollisionPairs()[index];
        *a = pair.first;
        *b = pair.second;
    }
    int32_t Parent(int32_t object) const override {
        const CObject* o = Object_Get(object);
        // A missing object, an object without a parent and a parent that no longer exists all give
        // -1, so a walk up the parents ends there and does not reach a dead index.
        if (o == nullptr || o->parentIndex < 0 || !Object_Exists(o->parentIndex)) return -1;
        return o->parentIndex;
    }
    const char* Name(int32_t object) const override { return Object_GetName(object); }
};

CInstance* InstanceOfBody(const b2Body* body) {
    // The cast drops const only to read the stored pointer; the body is not changed. The result
    // can be null, and callers in this file test for that.
    return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

// Lets go of every body record of the world's bodies; the bodies go with the world.
void ReleaseInstanceBodies(CPhysicsWorld* world) {
    // Only the records are deleted in this loop, not the bodies, so the library's list stays valid
    // while it is walked.
    for (b2Body* body = world->Library()->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CInstance* instance = InstanceOfBody(body);
        // The comparison with body leaves alone an instance whose record belongs to some other
        // body, which is still in use.
        if (instance == nullptr || instance->physicsObject == nullptr || instance->physicsObject->body != body)
            continue;
        delete instance->physicsObject;
        // Cleared at once, because the other functions take a non-null record to mean that the
        // instance has a live body.
        instance->physicsObject = nullptr;
    }
}

void UpdatePaths(CPhysicsWorld* world) {
    // The event is looked up once for the whole loop and then run for each instance that needs it.
    EventLookup endOfPath(EVENT_OTHER, kEndOfPath);
    for (CInstance* instance = RunVars.Room->activeInstances.first; instance != nullptr;) {
        // Taken before the event runs, because the event's code may remove the instance from the
        // active list and change its next pointer.
        CInstance* next = instance->next;
        if (instance->pathIndex >= 0) {
            if (instance->FollowPath()) endOfPath.PerformInstance(instance, instance);
            // Read after the event on purpose: the event may have destroyed or replaced the body.
            CPhysicsObject* object = instance->physicsObject;
            // Dynamic bodies are not placed by the path, as the simulation moves them and
            // UpdateInstances later puts the instance back on its body. The world test skips
            // bodies that belong to a different world than the one being stepped.
            if (object != nullptr && object->world == world && object->body->GetType() != b2_dynamicBody) {
                PhysicsGuard_SetPosition(object->body, b2Vec2(instance->x * world->scale, instance->y * world->scale));
            }
        }
        instance = next;
    }
}

// The bodies' positions before the library steps, in body-list order (the steps
// neither make nor destroy bodies): one read of each body, kept beside each other
// until the write-back hands them to the body records.
std::vector<b2Vec2>& PositionsBefore() {
    // One buffer reused by each step, so its memory is kept between steps. StorePreviousPositions
    // fills it and UpdateInstances reads it within the same step.
    static std::vector<b2Vec2> positions;
    return positions;
}

void StorePreviousPositions(CPhysicsWorld* world) {
    std::vector<b2Vec2>& before = PositionsBefore();
    // Drops the last step's entries but keeps the allocated space.
    before.clear();
    for (const b2Body* body = world->Library()->GetBodyList(); body != nullptr; body = body->GetNext())
        before.push_back(body->GetPosition());
}

// Each instance takes its body's place and angle; its body record takes the
// position before the steps.
void UpdateInstances(CPhysicsWorld* world) {
    // World units to pixels: with a scale of 0.1 the factor is 10.
    const float f = 1.0f / world->scale;
    // Walks in step with the body list. The increment sits in the loop header so that bodies
    // skipped by the continue still use up their entry; otherwise later instances would get a
    // neighbour's old position.
    const b2Vec2* before = PositionsBefore().data();
    for (b2Body* body = world->Library()->GetBodyList(); body != nullptr; body = body->GetNext(), ++before) {
        CInstance* instance = InstanceOfBody(body);
        if (instance == nullptr || instance->physicsObject == nullptr) continue;
        CPhysicsObject* object = instance->physicsObject;
        // Stored in world units, the same units in which PhysicsBody_Read returns it.
        object->previousX = before->x;
        object->previousY = before->y;
        const float angle = body->GetAngle();
        float rx = 0.0f;
        float ry = 0.0f;
        // The offset from body to instance turns with the body, so it is rotated by the current
        // angle. A zero offset skips this and leaves rx and ry at 0.
        if (object->offsetX != 0.0f || object->offsetY != 0.0f)
            CPhysicsWorld::RotateOffset(angle, object->offsetX, object->offsetY, &rx, &ry);
        const b2Vec2 p = body->GetPosition();
        // The offset is already in pixels and is added after the conversion. A body at x 5 with
        // factor 10 and a rotated offset of -8 puts the instance at 42.
        instance->SetPosition(static_cast<float>(static_cast<double>(p.x) * f + rx),
                              static_cast<float>(static_cast<double>(p.y) * f + ry));
        // Body angles are radians with the opposite sign to image angles: about 1.571 becomes -90.
        instance->SetImageAngle(-angle * 180.0f / PHYSICS_PI);
    }
}

// Runs both instances' collision events for each contact record of the step, last
// record first. A record whose fixture has gone (removed, or its body destroyed by
// an event run before it) is skipped, also between its two events.
void DispatchContacts(CPhysicsWorld* world) {
    while (PhysicsContactRecord* record = world->contacts.Pop()) {
        if (record->fixtureA == nullptr || record->fixtureB == nullptr) continue;
        // Marks the contact as current just while its two events run, and it is cleared afterwards
        // so that no finished contact stays visible.
        world->currentContact = record;
        CInstance* a = InstanceOfBody(record->fixtureA->GetBody());
        CInstance* b = InstanceOfBody(record->fixtureB->GetBody());
        if (a != nullptr && b != nullptr) {
            // The first event runs for a with b as the other instance. The second swaps the roles,
            // and each uses the object index of its partner as the event number.
            PerformInstanceEvent(a, b, EVENT_COLLISION, b->objectIndex);
            if (record->fixtureA != nullptr && record->fixtureB != nullptr)
                PerformInstanceEvent(b, a, EVENT_COLLISION, a->objectIndex);
        }
        world->currentContact = nullptr;
    }
    // Called once the queue is empty, after the last event has run.
    world->contacts.EndDispatch();
}

// A read without an index reads element 0.
int32_t Element(int32_t index) { return index == ARRAY_INDEX_NONE ? 0 : index; }

CPhysicsWorld* WorldOfRoom(CRoom* room) {
    // A null room means the current one. The result is null if there is no room at all or the room
    // has no world.
    CRoom* r = room != nullptr ? room : RunVars.Room;
    return r != nullptr ? r->physicsWorld : nullptr;
}

int32_t BindToInstance(CPhysicsWorld* world, CPhysicsFixture* definition, CInstance* instance, float offsetX,
                       float offsetY) {
    PhysicsBodyOwner owner;
    owner.instance = instance;
    owner.x = instance->x;
    owner.y = instance->y;
    owner.imageAngle = instance->imageAngle;
    owner.objectIndex = instance->objectIndex;
    owner.objectName = Object_GetName(instance->objectIndex);
    // Passes the address of the field and not its value, so the binding can work on the instance's
    // own record pointer. The owner structure itself is a local and lasts only for this call.
    owner.physicsObject = &instance->physicsObject;
    return world->BindFixture(*definition, owner, RunnerObjectGraph{}, offsetX, offsetY);
}

}  // namespace

// The caller owns the returned world and ends it with Physics_DeleteWorld, which also frees the
// instances' records.
CPhysicsWorld* Physics_CreateWorld(float pixelsToMetres, int32_t roomSpeed, float gravityX, float gravityY) {
    auto* world = new CPhysicsWorld(pixelsToMetres, roomSpeed);
    world->SetGravity(gravityX, gravityY);
    return world;
}

// Gives a second, separately owned world, made by the class's copy constructor; it needs its own
// delete.
CPhysicsWorld* Physics_CopyWorld(const CPhysicsWorld* source) { return new CPhysicsWorld(*source); }

void Physics_DeleteWorld(CPhysicsWorld* world) {
    if (world == nullptr) return;
    // Must come before the delete, since the bodies are found through the world. Otherwise
    // instances would keep records that point at freed bodies.
    ReleaseInstanceBodies(world);
    delete world;
}

void Physics_StepWorld(CPhysicsWorld* world, int32_t roomSpeed, bool anyPath) {
    // Without a world there is nothing to step, and a room speed of 0 or less is refused before it
    // reaches the library.
    if (world == nullptr || roomSpeed <= 0) return;
    // Comes before the pause test, so instances go on following their paths while the simulation
    // is paused, and their non-dynamic bodies move with them.
    if (anyPath && RunVars.Room != nullptr) UpdatePaths(world);
    if (world->paused) return;
    // Has to come directly before the library step, and UpdateInstances directly after it: the
    // saved positions match the bodies only by their order in the list, which collision events
    // could change.
    StorePreviousPositions(world);
    world->StepLibrary(roomSpeed);
    UpdateInstances(world);
    DispatchContacts(world);
}

// Binds in the current room's world and returns -1 if the room, its world, the definition or the
// instance is missing.
int32_t Physics_BindFixtureToInstance(CPhysicsFixture* definition, CInstance* instance, float offsetX, float offsetY) {
    if (RunVars.Room == nullptr || RunVars.Room->physicsWorld == nullptr || definition == nullptr ||
        instance == nullptr)
        return -1;
    return BindToInstance(RunVars.Room->physicsWorld, definition, instance, offsetX, offsetY);
}

// Builds the body described by the instance's object, replacing an earlier one. It does nothing if
// the object does not use physics, the room has no world or the instance has no valid sprite.
void Physics_SetupBody(CRoom* room, CInstance* instance) {
    const CObject* object = instance->object;
    CPhysicsWorld* world = WorldOfRoom(room);
    if (object == nullptr || !object->usesPhysics || world == nullptr || !Sprite_Exists(instance->spriteIndex)) return;
    // The old body is removed only after the checks above, so a call that cannot build a new one
    // leaves the existing one in place.
    Physics_DestroyBody(room, instance);
    // A temporary definition: it is filled, bound once and deleted by its id at the end, so each
    // path past this point must reach that delete.
    CPhysicsFixture* definition = PhysicsFixture_Create();
    const ObjectPhysicsPoint* points = object->physicsPoints;
    // A missing point array counts as 0 points, so no branch below reads through the null pointer.
    const int32_t count = points != nullptr ? object->physicsPointCount : 0;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    // Shape 0 is a circle, where point 0 holds the centre and the x of point 1 the radius. Shapes
    // 1 and 2 are both built as polygons.
    if (object->physicsShape == 0) {
        float k = instance->imageXScale;
        // A circle can take just one scale factor. Scales of 2 and 2.00005 count as equal; 2 and 3
        // are reported and the circle is built at scale 1. The signed values are compared, so 1
        // and -1 also count as different.
        if (std::fabs(instance->imageXScale - instance->imageYScale) >= 0.0001f) {
            char text[1024];
            std::snprintf(text, sizeof text,
                          "Image scale for physics object using circle collision should not vary across axes: %s\n",
                          Object_GetName(instance->objectIndex));
            ReportRuntimeError(text, false);
            k = 1.0f;
        }
        if (count >= 2) {
            // A radius of 16 pixels, world scale 0.1 and image scale 2 gives 3.2. Only the radius
            // is converted to world units.
            definition->SetCircleShape(points[1].x * world->scale * k);
            // The offset leads from the circle's centre back to the instance's origin, hence the
            // minus sign. It stays in pixels, as UpdateInstances expects: a centre at 8 with k 1
            // gives -8.
            offsetX = -points[0].x * k;
            offsetY = -points[0].y * k;
        }
    } else if (object->physicsShape == 1 || object->physicsShape == 2) {
        definition->SetPolygonShape();
        const float sx = instance->imageXScale;
        const float sy = instance->imageYScale;
        // Flipping exactly one axis reverses the winding of the points, so they are then read
        // backwards to restore it: 4 points are taken as 3, 2, 1, 0. Flipping both axes is a half
        // turn and keeps the order.
        const bool mirrored = sx * sy < 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            const ObjectPhysicsPoint& p = points[mirrored ? count - 1 - i : i];
            definition->AddPoint(p.x * sx * world->scale, p.y * sy * world->scale);
        }
    }
    definition->linearDamping = object->physicsLinearDamping;
    definition->angularDamping = object->physicsAngularDamping;
    definition->def.isSensor = object->physicsSensor;
    // The library's collision group is a 16-bit number, so the object's value is narrowed to fit.
    definition->def.filter.groupIndex = static_cast<int16_t>(object->physicsGroup);
    definition->def.density = object->physicsDensity;
    definition->def.restitution = object->physicsRestitution;
    definition->def.friction = object->physicsFriction;
    definition->awake = object->physicsAwake;
    definition->kinematic = object->physicsKinematic;
    // The offsets are nonzero only for circles with a shifted centre; for polygons both stay 0.
    BindToInstance(world, definition, instance, offsetX, offsetY);
    PhysicsFixture_Delete(definition->id);
}

void Physics_DestroyBody(CRoom*, CInstance* instance) {
    // Calling this for an instance without a body is harmless, so Physics_SetupBody can do it
    // unconditionally.
    CPhysicsObject* object = instance->physicsObject;
    if (object == nullptr) return;
    // Always in the body's own world, whichever room is current.
    object->world->DestroyBody(object);
    // The record is freed only after the world has used it to destroy the body, and the field is
    // then cleared so that later calls see no body.
    delete object;
    instance->physicsObject = nullptr;
}

void Physics_MoveBody(CRoom* room, CInstance* instance) { instance->ResetPhysics(room); }

// Returns false and leaves out untouched if the instance has no body or there is no such collision
// point. Values come straight from the library, so positions and speeds are in world units and
// angles in radians, with no change of sign or scale.
bool PhysicsBody_Read(const CInstance* instance, PhysicsQuantity quantity, int32_t index, double* out) {
    const CPhysicsObject* object = instance->physicsObject;
    if (object == nullptr || object->body == nullptr) return false;
    const b2Body* body = object->body;
    // Needed only for the collision quantities. The others read the body directly and work without
    // a current room.
    const CPhysicsWorld* world = RunVars.Room != nullptr ? RunVars.Room->physicsWorld : nullptr;
    float x = 0.0f;
    float y = 0.0f;
    switch (quantity) {
        case PhysicsQuantity::Angle:
            *out = body->GetAngle();
            return true;
        case PhysicsQuantity::PositionX:
            *out = body->GetPosition().x;
            return true;
        case PhysicsQuantity::PositionY:
            *out = body->GetPosition().y;
            return true;
        case PhysicsQuantity::AngularVelocity:
            *out = body->GetAngularVelocity();
            return true;
        case PhysicsQuantity::LinearVelocityX:
            *out = body->GetLinearVelocity().x;
            return true;
        case PhysicsQuantity::LinearVelocityY:
            *out = body->GetLinearVelocity().y;
            return true;
        case PhysicsQuantity::AngularDamping:
            *out = body->GetAngularDamping();
            return true;
        case PhysicsQuantity::LinearDamping:
            *out = body->GetLinearDamping();
            return true;
        case PhysicsQuantity::Bullet:
            *out = body->IsBullet() ? 1.0 : 0.0;
            return true;
        case PhysicsQuantity::FixedRotation:
            *out = body->IsFixedRotation() ? 1.0 : 0.0;
            return true;
        case PhysicsQuantity::Active:
            *out = body->IsEnabled() ? 1.0 : 0.0;
            return true;
        case PhysicsQuantity::Mass:
            *out = body->GetMass();
            return true;
        case PhysicsQuantity::Inertia:
            *out = body->GetInertia();
            return true;
        // This is the centre of mass in world coordinates, which can differ from the body's
        // position.
        case PhysicsQuantity::CentreOfMassX:
            *out = body->GetWorldCenter().x;
            return true;
        case PhysicsQuantity::CentreOfMassY:
            *out = body->GetWorldCenter().y;
            return true;
        case PhysicsQuantity::Dynamic:
            *out = body->GetType() == b2_dynamicBody ? 1.0 : 0.0;
            return true;
        case PhysicsQuantity::Kinematic:
            *out = body->GetType() == b2_kinematicBody ? 1.0 : 0.0;
            return true;
        // The library reports the opposite state, so the value is inverted here.
        case PhysicsQuantity::Sleeping:
            *out = body->IsAwake() ? 0.0 : 1.0;
            return true;
        // These come from the record, where UpdateInstances puts the position from before the
        // latest step.
        case PhysicsQuantity::PreviousX:
            *out = object->previousX;
            return true;
        case PhysicsQuantity::PreviousY:
            *out = object->previousY;
            return true;
        // Gives 0 when there is no current world, while the indexed collision quantities below
        // return false in that case.
        case PhysicsQuantity::CollisionPoints:
            *out = world != nullptr ? world->GetCollisionPointCount(instance) : 0;
            return true;
        case PhysicsQuantity::CollisionX:
        case PhysicsQuantity::CollisionY:
            // One call fetches both coordinates, and the quantity then selects which is returned.
            // An index without a point makes the read fail.
            if (world == nullptr || !world->GetCollisionPoint(instance, Element(index), &x, &y)) return false;
            *out = quantity == PhysicsQuantity::CollisionX ? x : y;
            return true;
        case PhysicsQuantity::CollisionNormalX:
        case PhysicsQuantity::CollisionNormalY:
            if (world == nullptr || !world->GetCollisionNormal(instance, Element(index), &x, &y)) return false;
            *out = quantity == PhysicsQuantity::CollisionNormalX ? x : y;
            return true;
    }
    return false;
}

// Returns false if there is no body or the quantity cannot be set. Values are taken in the
// library's units, matching what PhysicsBody_Read returns.
bool PhysicsBody_Write(CInstance* instance, PhysicsQuantity quantity, double value) {
    CPhysicsObject* object = instance->physicsObject;
    if (object == nullptr || object->body == nullptr) return false;
    b2Body* body = object->body;
    const auto v = static_cast<float>(value);
    switch (quantity) {
        case PhysicsQuantity::Angle:
            object->SetAngle(v);
            return true;
        case PhysicsQuantity::PositionX:
            // The setter takes both axes, so the other one is read from the body and passed back
            // unchanged. The same pattern serves position Y and both velocity components.
            object->SetPosition(v, body->GetPosition().y);
            return true;
        case PhysicsQuantity::PositionY:
            object->SetPosition(body->GetPosition().x, v);
            return true;
        case PhysicsQuantity::AngularVelocity:
            object->SetAngularVelocity(v);
            return true;
        case PhysicsQuantity::LinearVelocityX:
            object->SetLinearVelocity(v, body->GetLinearVelocity().y);
            return true;
        case PhysicsQuantity::LinearVelocityY:
            object->SetLinearVelocity(body->GetLinearVelocity().x, v);
            return true;
        case PhysicsQuantity::AngularDamping:
            // This and the other guarded setters go through the PhysicsGuard functions, not
            // straight to the body.
            PhysicsGuard_SetAngularDamping(body, v);
            return true;
        case PhysicsQuantity::LinearDamping:
            PhysicsGuard_SetLinearDamping(body, v);
            return true;
        case PhysicsQuantity::Bullet:
            // Numbers above 0.5 count as true, so 1 switches it on, while 0.5 and 0 switch it off.
            // The two switches below use the same limit.
            body->SetBullet(value > 0.5);
            return true;
        case PhysicsQuantity::FixedRotation:
            PhysicsGuard_SetFixedRotation(body, value > 0.5);
            return true;
        case PhysicsQuantity::Active:
            PhysicsGuard_SetEnabled(body, value > 0.5);
            return true;
        // Everything without a case above is read-only, such as mass, inertia, the sleeping state,
        // the previous position and the collision data.
        default:
            return false;
    }
}
