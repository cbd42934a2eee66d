// The one caller of Box2D's mutating calls. The library's own checks abort the
// process, so every call here first checks what the library would assert (an
// unlocked world, finite values, shapes it can take, non-negative density and
// damping) and skips a call that fails: the call answers false or null. Once
// Physics_InstallAssertHandler has run (debug mode), a skipped call is also
// reported as a non-fatal runtime error: the failed condition and " ".
#pragma once

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>

#include <cstdint>

// What our contact filter reads of a fixture: 32-bit category and mask bits, the
// group, and the collision category slot that gave the bits (-1: none). Each
// fixture the guard makes holds one behind its user data.
struct PhysicsFilter {
    uint32_t categoryBits = 1;
    uint32_t maskBits = 0xFFFF;
    int16_t groupIndex = 0;
    int8_t slot = -1;
};

// The filter record of a fixture; null for a fixture made outside the guard.
inline PhysicsFilter* PhysicsGuard_Filter(const b2Fixture* fixture) {
    return reinterpret_cast<PhysicsFilter*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}

// Reports every later refused call (debug mode); clears the detail text.
void Physics_InstallAssertHandler();
// Forgets the handler again (the run's end and tests).
void Physics_RemoveAssertHandler();
bool Physics_AssertHandlerInstalled();
// Nothing when the condition holds; otherwise, with the handler installed, the
// non-fatal runtime error "<expression> <detail>" (the detail text is empty).
void Physics_AssertHandler(bool condition, const char* expression);

// Worlds. A world is deleted with its bodies, fixtures and filter records.
b2World* PhysicsGuard_CreateWorld(float gravityX, float gravityY);
void PhysicsGuard_DestroyWorld(b2World* world);
bool PhysicsGuard_SetGravity(b2World* world, float x, float y);
bool PhysicsGuard_Step(b2World* world, float dt, int32_t velocityIterations, int32_t positionIterations);
bool PhysicsGuard_ClearForces(b2World* world);
void PhysicsGuard_SetContactFilter(b2World* world, b2ContactFilter* filter);
void PhysicsGuard_SetContactListener(b2World* world, b2ContactListener* listener);
void PhysicsGuard_SetDestructionListener(b2World* world, b2DestructionListener* listener);

// Watches every library step a world takes (tests): the time step of each.
using PhysicsStepObserver = void (*)(float dt);
void PhysicsGuard_SetStepObserver(PhysicsStepObserver observer);

// Bodies.
b2Body* PhysicsGuard_CreateBody(b2World* world, const b2BodyDef& def);
// Destroys the body with its fixtures and their filter records.
bool PhysicsGuard_DestroyBody(b2World* world, b2Body* body);
bool PhysicsGuard_Wake(b2Body* body);
// Moves the body to the position (metres) keeping its angle, and wakes it.
bool PhysicsGuard_SetPosition(b2Body* body, b2Vec2 position);

// Sets the transform (finite values) and wakes the body when it sleeps.
bool PhysicsGuard_SetTransform(b2Body* body, b2Vec2 position, float angle);
bool PhysicsGuard_SetType(b2Body* body, b2BodyType type);
bool PhysicsGuard_SetLinearVelocity(b2Body* body, b2Vec2 velocity);
bool PhysicsGuard_SetAngularVelocity(b2Body* body, float velocity);
// Damping: finite and not negative.
bool PhysicsGuard_SetLinearDamping(b2Body* body, float damping);
bool PhysicsGuard_SetAngularDamping(b2Body* body, float damping);
bool PhysicsGuard_SetEnabled(b2Body* body, bool flag);
bool PhysicsGuard_SetFixedRotation(b2Body* body, bool flag);
// Forces and impulses with waking on; finite values only.
bool PhysicsGuard_ApplyForce(b2Body* body, b2Vec2 force, b2Vec2 point);
bool PhysicsGuard_ApplyLinearImpulse(b2Body* body, b2Vec2 impulse, b2Vec2 point);
bool PhysicsGuard_ApplyTorque(b2Body* body, float torque);
bool PhysicsGuard_ApplyAngularImpulse(b2Body* body, float impulse);
// Mass data: a mass above 0 and, unless the inertia is 0 or the rotation fixed,
// an inertia about the origin above mass x |centre|^2 (the inertia about the
// centre stays positive).
bool PhysicsGuard_SetMassData(b2Body* body, const b2MassData& data);
// Fixture materials: finite values, a density not below 0 that leaves the body a
// positive inertia (the mass is recomputed).
bool PhysicsGuard_SetFriction(b2Fixture* fixture, float friction);
bool PhysicsGuard_SetRestitution(b2Fixture* fixture, float restitution);
bool PhysicsGuard_SetDensity(b2Fixture* fixture, float density);

// Whether the body's mass and rotational inertia stay positive and finite (their
// inverses too) with the definition's fixture added: what a bind checks first.
bool PhysicsGuard_MassUsableWith(const b2Body* body, const b2FixtureDef& def);

// Crowds. The library pairs every two fixtures whose boxes (grown by its margin)
// overlap, and keeps a contact for each pair that collides: both grow with the
// square of a crowd's size. The most overlapping pairs a world may hold (a bind
// that would pass it is refused).
constexpr int64_t PHYSICS_OVERLAP_BUDGET = 131072;
// The fixtures already in the world whose boxes overlap `box` (grown by the
// library's margin), counted up to `limit` (the count stops there).
int64_t PhysicsGuard_OverlapsOf(const b2World* world, const b2AABB& box, int64_t limit);
// The overlapping pairs of fixtures the world holds, counted up to `limit`.
int64_t PhysicsGuard_OverlapPairs(const b2World* world, int64_t limit);

// Fixtures: the definition's shape must be a circle, an edge or a finished polygon
// (chains are made as groups of edges); the filter record is made from `filter`.
b2Fixture* PhysicsGuard_CreateFixture(b2Body* body, const b2FixtureDef& def, const PhysicsFilter& filter);
bool PhysicsGuard_DestroyFixture(b2Body* body, b2Fixture* fixture);
// Writes the fixture's filter record and has the library look at its pairs again.
bool PhysicsGuard_Refilter(b2Fixture* fixture, const PhysicsFilter& filter);

// Joints: two different bodies of this world, an unlocked world.
b2Joint* PhysicsGuard_CreateJoint(b2World* world, const b2JointDef& def);
bool PhysicsGuard_DestroyJoint(b2World* world, b2Joint* joint);

// Shapes (not yet handed to the library, but their setters assert too).
bool PhysicsGuard_SetCircle(b2CircleShape* shape, float radius);
bool PhysicsGuard_SetBox(b2PolygonShape* shape, float halfWidth, float halfHeight);
bool PhysicsGuard_SetEdge(b2EdgeShape* shape, b2Vec2 a, b2Vec2 b);
// 3 to 8 finite points whose convex hull (points closer than half the linear slop
// taken as one) has at least 3 corners and an area.
bool PhysicsGuard_SetPolygon(b2PolygonShape* shape, const b2Vec2* points, int32_t count);
// A chain's points: at least 2 (3 for a loop), each segment (the closing one of a
// loop too) longer than the linear slop, all finite.
bool PhysicsGuard_CheckChain(const b2Vec2* points, int32_t count, bool loop);
