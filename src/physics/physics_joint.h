// Joints between two instances' bodies, addressed by ids that count from 1 and
// are never reused. A record keeps the kind the game asked for and what the
// library does not store: a rope is a distance joint free between 0 and its
// length; distance, wheel and weld joints keep their spring as frequency (hertz)
// and damping ratio and hand the library the stiffness and damping made from them.
// The record sits in its joint's user data.
#pragma once

#include <box2d/b2_joint.h>

#include <cstdint>

#include "core/containers.h"

class CPhysicsWorld;
class CPhysicsObject;

enum PhysicsJointKind : int32_t {
    PHYSICS_JOINT_REVOLUTE = 1,
    PHYSICS_JOINT_PRISMATIC = 2,
    PHYSICS_JOINT_DISTANCE = 3,
    PHYSICS_JOINT_PULLEY = 4,
    PHYSICS_JOINT_GEAR = 6,
    PHYSICS_JOINT_WHEEL = 7,
    PHYSICS_JOINT_WELD = 8,
    PHYSICS_JOINT_FRICTION = 9,
    PHYSICS_JOINT_ROPE = 10,
};

// The value codes of physics_joint_get_value and physics_joint_set_value.
enum PhysicsJointCode : int32_t {
    PHYSICS_JOINT_ANCHOR_1_X = 0,
    PHYSICS_JOINT_ANCHOR_1_Y = 1,
    PHYSICS_JOINT_ANCHOR_2_X = 2,
    PHYSICS_JOINT_ANCHOR_2_Y = 3,
    PHYSICS_JOINT_REACTION_FORCE_X = 4,
    PHYSICS_JOINT_REACTION_FORCE_Y = 5,
    PHYSICS_JOINT_REACTION_TORQUE = 6,
    PHYSICS_JOINT_MOTOR_SPEED = 7,
    PHYSICS_JOINT_ANGLE = 8,
    PHYSICS_JOINT_MOTOR_TORQUE = 9,
    PHYSICS_JOINT_MAX_MOTOR_TORQUE = 10,
    PHYSICS_JOINT_TRANSLATION = 11,
    PHYSICS_JOINT_SPEED = 12,
    PHYSICS_JOINT_MOTOR_FORCE = 13,
    PHYSICS_JOINT_MAX_MOTOR_FORCE = 14,
    PHYSICS_JOINT_LENGTH_1 = 15,
    PHYSICS_JOINT_LENGTH_2 = 16,
    PHYSICS_JOINT_DAMPING_RATIO = 17,
    PHYSICS_JOINT_FREQUENCY = 18,
    PHYSICS_JOINT_LOWER_ANGLE = 19,
    PHYSICS_JOINT_UPPER_ANGLE = 20,
    PHYSICS_JOINT_LIMIT_ENABLED = 21,
    PHYSICS_JOINT_MAX_LENGTH = 22,
    PHYSICS_JOINT_MAX_TORQUE = 23,
    PHYSICS_JOINT_MAX_FORCE = 24,
};

class CPhysicsJoint {
public:
    // Wakes both bodies and switches the motor of a revolute, prismatic or wheel
    // joint; other kinds: nothing.
    void EnableMotor(bool flag);
    // The value of the code (0 for a code the kind does not have), with the scale
    // and update speed of the current room's world.
    float GetValue(int32_t code, float scale, int32_t updateSpeed) const;
    // Sets the value of the code; a code the kind does not have, or a value the
    // library would refuse, changes nothing.
    void SetValue(int32_t code, float value, float scale);
    // The library's spring from frequency and damping ratio (distance, wheel, weld).
    void ApplySpring();

    CPhysicsWorld* world = nullptr;
    b2Joint* joint = nullptr;
    int32_t id = 0;
    int32_t kind = 0;
    float frequency = 0.0f;  // hertz
    float dampingRatio = 0.0f;
    // A revolute or prismatic joint: the gear joints that use it.
    GrowableArray<CPhysicsJoint*> gears;
};

// What a creation needs beyond the library definition.
struct PhysicsJointExtras {
    int32_t kind = 0;
    float frequency = 0.0f;
    float dampingRatio = 0.0f;
};

// Creates the library joint in the world and its record with the next id; null
// when the definition is refused (the id is not used then).
CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, const b2JointDef& def, const PhysicsJointExtras& extras);
CPhysicsJoint* PhysicsJoint_Find(int32_t id);
CPhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint);
// False for an unknown id; otherwise the gears using the joint go first, then the
// library joint (in its own world) and the record.
bool PhysicsJoint_Delete(int32_t id);
// The library has destroyed the joint with a body: the record goes (and gears
// that used it are deleted).
void PhysicsJoint_Forget(b2Joint* joint);
// Deletes every record (the run's end) and starts the ids again.
void PhysicsJoint_DeleteAll();
int32_t PhysicsJoint_Count();
