// The runner's side of a room's physics world (physics/physics_world.h): its
// making, copying and deletion with the bodies its instances hold, one game step
// of it (paths, the library steps, positions written back to the instances), and
// the bindings of fixture definitions to instances.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsFixture;
class CPhysicsWorld;
class CRoom;

// A world at the scale and update speed, with the gravity set (waking nothing yet).
CPhysicsWorld* Physics_CreateWorld(float pixelsToMetres, int32_t roomSpeed, float gravityX, float gravityY);
CPhysicsWorld* Physics_CopyWorld(const CPhysicsWorld* source);
// Destroys the world's bodies (clearing the physics pointers of the instances
// they serve, whichever room is current), then the world.
void Physics_DeleteWorld(CPhysicsWorld* world);
// One game step: instances on paths follow them (non-dynamic bodies with them);
// unless paused, the library steps, and every body's position and angle are
// written back to its instance. A room speed of 0 or less does nothing.
void Physics_StepWorld(CPhysicsWorld* world, int32_t roomSpeed, bool anyPath);

// Binds the definition to the instance with the offset in pixels in the current
// room's world; the fixture index, or -1.
int32_t Physics_BindFixtureToInstance(CPhysicsFixture* definition, CInstance* instance, float offsetX, float offsetY);

// Builds the instance's body from its object's physics settings.
void Physics_SetupBody(CRoom* room, CInstance* instance);
// Destroys the instance's body in the room's world (null room: the current one).
void Physics_DestroyBody(CRoom* room, CInstance* instance);
// Moves a carried instance's body into this room's world; without a physics
// engine that can move bodies, the body is made again there (ResetPhysics).
void Physics_MoveBody(CRoom* room, CInstance* instance);

// What the builtin variables read and write of an instance's body, in the body's
// own units (metres, radians, seconds, kilograms).
enum class PhysicsQuantity : int32_t {
    Angle,      // radians
    PositionX,  // metres
    PositionY,
    AngularVelocity,  // radians per second
    LinearVelocityX,  // metres per second
    LinearVelocityY,
    AngularDamping,
    LinearDamping,
    Bullet,         // 0 or 1
    FixedRotation,  // 0 or 1
    Active,         // 0 or 1
    Mass,           // read only
    Inertia,        // read only: about the body's origin
    CentreOfMassX,  // read only: world centre of mass
    CentreOfMassY,
    Dynamic,    // read only: 1 for a dynamic body
    Kinematic,  // read only: 1 for a kinematic body
    Sleeping,   // read only: 1 when not awake
    PreviousX,  // read only: position before the last world step
    PreviousY,
    CollisionPoints,  // read only: contact points of the collision being reported
    CollisionX,       // read only, indexed: contact point i (pixels)
    CollisionY,
    CollisionNormalX,  // read only, indexed: the normal of the contact that holds point i
    CollisionNormalY,
};

// Reads the quantity (element `index` of the indexed ones) of the instance's
// body; false when it has none or the element is not there.
bool PhysicsBody_Read(const CInstance* instance, PhysicsQuantity quantity, int32_t index, double* out);
// Writes a settable quantity (angle and angular velocity in radians, positions in
// metres, the flags as 0 or 1) and wakes the body where the engine does; false
// when the instance has no body.
bool PhysicsBody_Write(CInstance* instance, PhysicsQuantity quantity, double value);
