/*
 * Keeps one record for each library joint made here, so the program can create, read, change and
 * delete joints by integer id. The world's Create functions convert positions to metres, check the
 * input, fill a library definition and pass it to PhysicsJoint_Create. That makes the joint
 * through the guard, enters its record in a table shared by all worlds and stores the record's
 * address in the joint's user data, so each leads to the other. GetValue and SetValue switch on
 * the record's kind to choose the library type to cast to. Gears dictate deletion order: a joint
 * lists the gears that use it, and those go first.
 */
#include "physics/physics_joint.h"

#include <box2d/b2_body.h>
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_friction_joint.h>
#include <box2d/b2_gear_joint.h>
#include <box2d/b2_prismatic_joint.h>
#include <box2d/b2_pulley_joint.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_weld_joint.h>
#include <box2d/b2_wheel_joint.h>
#include <box2d/b2_world.h>

#include <cfloat>
#include <cmath>

#include "physics/physics_guard.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"

namespace {

constexpr int32_t kJointBuckets = 512;

// The module's state: the joints by id and the last id handed out.
// PhysicsJoint_DeleteAll puts it back to its start.
struct JointTable {
    // The table does not free what it holds: DropRecord and PhysicsJoint_DeleteAll free the
    // records themselves and pass DeleteMode::Keep.
    Hash<CPhysicsJoint> joints{kJointBuckets};
    // Raised before use, so the first id is 1. An id is not handed out again until
    // PhysicsJoint_DeleteAll resets this.
    int32_t lastId = 0;
};
JointTable g_table;

bool Finite(float v) { return std::isfinite(v); }

// Leaves an awake body alone, because SetAwake(true) would also restart its sleep timer.
void Wake(b2Body* body) {
    if (body != nullptr && !body->IsAwake()) body->SetAwake(true);
}

// A distance joint without a spring: rigid at the length (the library clamps the
// minimum to the maximum and back, so the range is opened before it is closed).
void HoldLength(b2DistanceJoint* joint, float length) {
    // Example: a joint held at 2 has minimum and maximum 2. Setting the minimum straight to 5
    // would be clamped to 2, and setting the maximum straight to 1 would be raised to 2. With the
    // minimum opened first, both moves work.
    joint->SetMinLength(0.0f);
    joint->SetMaxLength(length);
    joint->SetMinLength(length);
}

void WakeBoth(const b2Joint* joint) {
    Wake(const_cast<b2Joint*>(joint)->GetBodyA());
    Wake(const_cast<b2Joint*>(joint)->GetBodyB());
}

float Degrees(float radians) { return radians * 180.0f / PHYSICS_PI; }
float Radians(float degrees) { return degrees * PHYSICS_PI / 180.0f; }

// Takes the record out of the table and out of the gear lists of the joints a
// gear record uses; frees it.
void DropRecord(CPhysicsJoint* record) {
    // Needs the gear's library joint, and the two joints it couples, still alive, since they are
    // read through the gear. Without this step their lists would keep a pointer to the freed
    // record.
    if (record->kind == PHYSICS_JOINT_GEAR) {
        auto* gear = static_cast<b2GearJoint*>(record->joint);
        for (b2Joint* used : {gear->GetJoint1(), gear->GetJoint2()}) {
            if (CPhysicsJoint* r = PhysicsJoint_FindByJoint(used)) r->gears.RemoveAll(record);
        }
    }
    // From here PhysicsJoint_FindByJoint answers null for this joint, so a library joint that
    // outlives its record cannot lead to freed memory.
    record->joint->GetUserData().pointer = 0;
    g_table.joints.Delete(record->id, DeleteMode::Keep);
    record->gears.Release();
    delete record;
}

}  // namespace

// Makes the library joint first, so a refusal by the guard returns null without using up an id or
// leaving a record behind. The caller's extras must name the kind that matches the definition's
// type, because later static casts rely on it.
CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, const b2JointDef& def, const PhysicsJointExtras& extras) {
    b2Joint* joint = PhysicsGuard_CreateJoint(world->Library(), def);
    if (joint == nullptr) return nullptr;
    auto* record = new CPhysicsJoint;
    record->world = world;
    record->joint = joint;
    record->id = ++g_table.lastId;
    record->kind = extras.kind;
    record->frequency = extras.frequency;
    record->dampingRatio = extras.dampingRatio;
    joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(record);
    g_table.joints.Insert(record->id, record);
    // Enters the gear in the list of each joint it couples, which PhysicsJoint_Delete walks. The
    // Contains test keeps a single entry when both sides are the same joint.
    if (extras.kind == PHYSICS_JOINT_GEAR) {
        auto* gear = static_cast<b2GearJoint*>(joint);
        for (b2Joint* used : {gear->GetJoint1(), gear->GetJoint2()}) {
            if (CPhysicsJoint* r = PhysicsJoint_FindByJoint(used); r != nullptr && !r->gears.Contains(record))
                r->gears.Push(record);
        }
    }
    return record;
}

CPhysicsJoint* PhysicsJoint_Find(int32_t id) { return g_table.joints.Find(id); }

// Null for a null joint and for one whose user data is 0, meaning it has no record. Any other
// value is taken to be a record's address, so joint user data must not be used for anything else.
CPhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint) {
    if (joint == nullptr) return nullptr;
    return reinterpret_cast<CPhysicsJoint*>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
}

// Deletes the joint and, before it, every gear that uses it; false when the id is unknown. The
// loop ends because each nested call reaches DropRecord, which removes that gear from this
// record's list. Callers walking a library joint list must expect more than one joint to vanish.
bool PhysicsJoint_Delete(int32_t id) {
    CPhysicsJoint* record = g_table.joints.Find(id);
    if (record == nullptr || record->joint == nullptr) return false;
    // A gear keeps pointers to the joints it couples: it goes first.
    while (record->gears.Count() > 0) PhysicsJoint_Delete(record->gears[record->gears.Count() - 1]->id);
    // Both pointers are copied out because DropRecord frees the record they come from.
    b2Joint* joint = record->joint;
    CPhysicsWorld* world = record->world;
    DropRecord(record);
    PhysicsGuard_DestroyJoint(world->Library(), joint);
    return true;
}

// Drops the record but does not destroy the library joint. The joint must still be readable, since
// its user data is read and cleared.
void PhysicsJoint_Forget(b2Joint* joint) {
    if (CPhysicsJoint* record = PhysicsJoint_FindByJoint(joint)) DropRecord(record);
}

// Must run while the worlds still exist, because it writes to each library joint. The records are
// gathered in an array first, so that none is freed while the iterator is still walking the table.
void PhysicsJoint_DeleteAll() {
    HashIterator<CPhysicsJoint> it;
    GrowableArray<CPhysicsJoint*> all;
    for (CPhysicsJoint* r = g_table.joints.First(&it); r != nullptr; r = it.Advance()) all.Push(r);
    for (CPhysicsJoint* r : all) {
        // The joint stays in its world (deleted with it), without its record.
        r->joint->GetUserData().pointer = 0;
        r->gears.Release();
        delete r;
    }
    all.Release();
    g_table.joints.Clear(DeleteMode::Keep);
    // Ids start from 1 again, so an id kept from before this call may later name a different
    // joint.
    g_table.lastId = 0;
}

int32_t PhysicsJoint_Count() { return g_table.joints.Count(); }

// ---- Values -------------------------------------------------------------------------

void CPhysicsJoint::EnableMotor(bool flag) {
    // Kinds without a motor ignore the call. The bodies are woken even when the flag does not
    // change, since a sleeping pair would not respond to the motor.
    switch (kind) {
        case PHYSICS_JOINT_REVOLUTE:
            WakeBoth(joint);
            static_cast<b2RevoluteJoint*>(joint)->EnableMotor(flag);
            break;
        case PHYSICS_JOINT_PRISMATIC:
            WakeBoth(joint);
            static_cast<b2PrismaticJoint*>(joint)->EnableMotor(flag);
            break;
        case PHYSICS_JOINT_WHEEL:
            WakeBoth(joint);
            static_cast<b2WheelJoint*>(joint)->EnableMotor(flag);
            break;
        default:
            break;
    }
}

// Turns the record's frequency and damping ratio into the stiffness and damping the library works
// with. The result depends on the bodies' masses (inertias for a weld) at this moment, so a later
// mass change has no effect on it until this runs again. Example: two bodies of mass 2 have an
// effective mass of 1; 1 Hz with ratio 0.5 gives a stiffness of about 39.5 and a damping of about
// 6.28.
void CPhysicsJoint::ApplySpring() {
    float stiffness = 0.0f;
    float damping = 0.0f;
    b2Body* a = joint->GetBodyA();
    b2Body* b = joint->GetBodyB();
    switch (kind) {
        case PHYSICS_JOINT_DISTANCE: {
            auto* d = static_cast<b2DistanceJoint*>(joint);
            b2LinearStiffness(stiffness, damping, frequency, dampingRatio, a, b);
            d->SetStiffness(stiffness);
            d->SetDamping(damping);
            // Without a spring the joint holds its length; with one it may stretch.
            if (frequency > 0.0f) {
                d->SetMinLength(0.0f);
                d->SetMaxLength(FLT_MAX);
            } else {
                // GetLength is the rest length, not the present distance between the anchors, so a
                // joint that was stretched by its spring is pulled back to it.
                HoldLength(d, d->GetLength());
            }
            break;
        }
        case PHYSICS_JOINT_WHEEL: {
            b2LinearStiffness(stiffness, damping, frequency, dampingRatio, a, b);
            static_cast<b2WheelJoint*>(joint)->SetStiffness(stiffness);
            static_cast<b2WheelJoint*>(joint)->SetDamping(damping);
            break;
        }
        // A weld's spring resists turning, hence the angular helper, which uses rotational inertia
        // instead of mass. Zero stiffness makes the weld rigid.
        case PHYSICS_JOINT_WELD: {
            b2AngularStiffness(stiffness, damping, frequency, dampingRatio, a, b);
            static_cast<b2WeldJoint*>(joint)->SetStiffness(stiffness);
            static_cast<b2WeldJoint*>(joint)->SetDamping(damping);
            break;
        }
        default:
            break;
    }
}

float CPhysicsJoint::GetValue(int32_t code, float scale, int32_t updateSpeed) const {
    // The scale is metres per pixel, so its inverse turns lengths back into pixels: at scale 0.1
    // an anchor at 5 m reads as 50. The scale must not be 0.
    const float perPixel = 1.0f / scale;
    const float inverseStep = 1.0f / static_cast<float>(updateSpeed);
    const float ownStep = 1.0f / static_cast<float>(world->updateSpeed);
    // These codes work for every kind. Any other code falls through to the switch on the kind,
    // where a code the kind does not know reads as 0.
    switch (code) {
        case PHYSICS_JOINT_ANCHOR_1_X:
            return joint->GetAnchorA().x * perPixel;
        case PHYSICS_JOINT_ANCHOR_1_Y:
            return joint->GetAnchorA().y * perPixel;
        case PHYSICS_JOINT_ANCHOR_2_X:
            return joint->GetAnchorB().x * perPixel;
        case PHYSICS_JOINT_ANCHOR_2_Y:
            return joint->GetAnchorB().y * perPixel;
        case PHYSICS_JOINT_REACTION_FORCE_X:
            return joint->GetReactionForce(inverseStep).x;
        case PHYSICS_JOINT_REACTION_FORCE_Y:
            return joint->GetReactionForce(inverseStep).y;
        case PHYSICS_JOINT_REACTION_TORQUE:
            return joint->GetReactionTorque(inverseStep);
        default:
            break;
    }
    switch (kind) {
        case PHYSICS_JOINT_REVOLUTE: {
            const auto* r = static_cast<const b2RevoluteJoint*>(joint);
            switch (code) {
                case PHYSICS_JOINT_MOTOR_SPEED:
                    return r->GetMotorSpeed();
                case PHYSICS_JOINT_ANGLE:
                    // In radians, unlike the two limits below, which are converted to degrees.
                    return r->GetJointAngle();
                case PHYSICS_JOINT_MOTOR_TORQUE:
                    return r->GetMotorTorque(ownStep);
                case PHYSICS_JOINT_MAX_MOTOR_TORQUE:
                    return r->GetMaxMotorTorque();
                case PHYSICS_JOINT_LOWER_ANGLE:
                    return Degrees(r->GetLowerLimit());
                case PHYSICS_JOINT_UPPER_ANGLE:
                    return Degrees(r->GetUpperLimit());
                case PHYSICS_JOINT_LIMIT_ENABLED:
                    return r->IsLimitEnabled() ? 1.0f : 0.0f;
                default:
                    return 0.0f;
            }
        }
        case PHYSICS_JOINT_PRISMATIC: {
            const auto* p = static_cast<const b2PrismaticJoint*>(joint);
            switch (code) {
                case PHYSICS_JOINT_MOTOR_SPEED:
                    return p->GetMotorSpeed();
                case PHYSICS_JOINT_TRANSLATION:
                    return p->GetJointTranslation() * perPixel;
                case PHYSICS_JOINT_SPEED:
                    // Stays in metres per second; only the translation is converted to pixels.
                    return p->GetJointSpeed();
                case PHYSICS_JOINT_MOTOR_FORCE:
                    return p->GetMotorForce(ownStep);
                case PHYSICS_JOINT_MAX_MOTOR_FORCE:
                    return p->GetMaxMotorForce();
                default:
                    return 0.0f;
            }
        }
        case PHYSICS_JOINT_WHEEL: {
            const auto* w = static_cast<const b2WheelJoint*>(joint);
            switch (code) {
                case PHYSICS_JOINT_MOTOR_SPEED:
                    return w->GetMotorSpeed();
                case PHYSICS_JOINT_MOTOR_TORQUE:
                    return w->GetMotorTorque(ownStep);
                case PHYSICS_JOINT_MAX_MOTOR_TORQUE:
                    return w->GetMaxMotorTorque();
                case PHYSICS_JOINT_TRANSLATION:
                    return w->GetJointTranslation() * perPixel;
                case PHYSICS_JOINT_SPEED:
                    return w->GetJointAngularSpeed();
                // Both spring values come from the record, because the library joint holds only
                // the stiffness and damping derived from them.
                case PHYSICS_JOINT_DAMPING_RATIO:
                    return dampingRatio;
                case PHYSICS_JOINT_FREQUENCY:
                    return frequency;
                default:
                    return 0.0f;
            }
        }
        case PHYSICS_JOINT_DISTANCE: {
            const auto* d = static_cast<const b2DistanceJoint*>(joint);
            switch (code) {
                case PHYSICS_JOINT_LENGTH_1:
                    return d->GetLength() * perPixel;
                case PHYSICS_JOINT_DAMPING_RATIO:
                    return dampingRatio;
                case PHYSICS_JOINT_FREQUENCY:
                    return frequency;
                default:
                    return 0.0f;
            }
        }
        case PHYSICS_JOINT_WELD: {
            switch (code) {
                case PHYSICS_JOINT_ANGLE:
                    // This is the angle fixed at creation, not the present one, in radians and
                    // with the sign CreateWeldJoint gave it: a weld made with 90 reads as about
                    // -1.57.
                    return static_cast<const b2WeldJoint*>(joint)->GetReferenceAngle();
                case PHYSICS_JOINT_DAMPING_RATIO:
                    return dampingRatio;
                case PHYSICS_JOINT_FREQUENCY:
                    return frequency;
                default:
                    return 0.0f;
            }
        }
        case PHYSICS_JOINT_PULLEY: {
            const auto* p = static_cast<const b2PulleyJoint*>(joint);
            // The lengths measured when the pulley was made; they do not follow the bodies as they
            // move.
            if (code == PHYSICS_JOINT_LENGTH_1) return p->GetLengthA() * perPixel;
            if (code == PHYSICS_JOINT_LENGTH_2) return p->GetLengthB() * perPixel;
            return 0.0f;
        }
        // A rope is a library distance joint with only its maximum length in play, hence the cast.
        case PHYSICS_JOINT_ROPE:
            if (code == PHYSICS_JOINT_MAX_LENGTH)
                return static_cast<const b2DistanceJoint*>(joint)->GetMaxLength() * perPixel;
            return 0.0f;
        case PHYSICS_JOINT_FRICTION: {
            const auto* f = static_cast<const b2FrictionJoint*>(joint);
            if (code == PHYSICS_JOINT_MAX_TORQUE) return f->GetMaxTorque();
            if (code == PHYSICS_JOINT_MAX_FORCE) return f->GetMaxForce();
            return 0.0f;
        }
        default:
            return 0.0f;
    }
}

void CPhysicsJoint::SetValue(int32_t code, float value, float scale) {
    // What the library would refuse, or spoil its state with, is skipped.
    if (!Finite(value)) return Physics_AssertHandler(false, "b2IsValid(value)");
    // A case that returns is finished. One that breaks goes on to the spring code after the
    // switch, so only wheel, distance and weld joints accept a frequency or damping ratio.
    switch (kind) {
        case PHYSICS_JOINT_REVOLUTE: {
            auto* r = static_cast<b2RevoluteJoint*>(joint);
            switch (code) {
                case PHYSICS_JOINT_MOTOR_SPEED:
                    WakeBoth(joint);
                    r->SetMotorSpeed(value);
                    return;
                case PHYSICS_JOINT_MAX_MOTOR_TORQUE:
                    if (value < 0.0f) return Physics_AssertHandler(false, "torque >= 0.0f");
                    r->SetMaxMotorTorque(value);
                    return;
                case PHYSICS_JOINT_LOWER_ANGLE:
                case PHYSICS_JOINT_UPPER_ANGLE: {
                    // Only one limit changes; the other is read back, already in radians. The
                    // order of two calls therefore matters: to move a range from 0..45 to 90..120
                    // degrees, set the upper limit first, since a lower limit of 90 against an
                    // upper one of 45 is refused.
                    const float lower = code == PHYSICS_JOINT_LOWER_ANGLE ? Radians(value) : r->GetLowerLimit();
                    const float upper = code == PHYSICS_JOINT_UPPER_ANGLE ? Radians(value) : r->GetUpperLimit();
                    if (!(lower <= upper)) return Physics_AssertHandler(false, "lower <= upper");
                    r->SetLimits(lower, upper);
                    return;
                }
                case PHYSICS_JOINT_LIMIT_ENABLED:
                    // The flag arrives as a number: 1 turns the limit on, while 0.5 and below turn
                    // it off.
                    r->EnableLimit(value > 0.5f);
                    return;
                default:
                    return;
            }
        }
        case PHYSICS_JOINT_PRISMATIC: {
            auto* p = static_cast<b2PrismaticJoint*>(joint);
            if (code == PHYSICS_JOINT_MOTOR_SPEED) {
                WakeBoth(joint);
                p->SetMotorSpeed(value);
            } else if (code == PHYSICS_JOINT_MAX_MOTOR_FORCE) {
                if (value < 0.0f) return Physics_AssertHandler(false, "force >= 0.0f");
                p->SetMaxMotorForce(value);
            }
            return;
        }
        case PHYSICS_JOINT_WHEEL: {
            auto* w = static_cast<b2WheelJoint*>(joint);
            switch (code) {
                case PHYSICS_JOINT_MOTOR_SPEED:
                    WakeBoth(joint);
                    w->SetMotorSpeed(value);
                    return;
                case PHYSICS_JOINT_MAX_MOTOR_TORQUE:
                    if (value < 0.0f) return Physics_AssertHandler(false, "torque >= 0.0f");
                    w->SetMaxMotorTorque(value);
                    return;
                default:
                    break;
            }
            break;
        }
        case PHYSICS_JOINT_DISTANCE:
            if (code == PHYSICS_JOINT_LENGTH_1) {
                auto* d = static_cast<b2DistanceJoint*>(joint);
                // SetLength returns the length after the library's clamping, and that value, not
                // the requested one, is what a rigid joint must be held at. With a spring only the
                // rest length changes.
                const float length = d->SetLength(value * scale);
                // A rigid joint holds its new length.
                if (frequency <= 0.0f) HoldLength(d, length);
                return;
            }
            break;
        case PHYSICS_JOINT_WELD:
            break;
        case PHYSICS_JOINT_ROPE:
            if (code == PHYSICS_JOINT_MAX_LENGTH) static_cast<b2DistanceJoint*>(joint)->SetMaxLength(value * scale);
            return;
        case PHYSICS_JOINT_FRICTION: {
            auto* f = static_cast<b2FrictionJoint*>(joint);
            // Other codes leave before the sign check, so a negative value for a code this kind
            // does not know is ignored without a report.
            if (code != PHYSICS_JOINT_MAX_TORQUE && code != PHYSICS_JOINT_MAX_FORCE) return;
            if (value < 0.0f) return Physics_AssertHandler(false, "b2IsValid(value) && value >= 0.0f");
            if (code == PHYSICS_JOINT_MAX_TORQUE) {
                f->SetMaxTorque(value);
            } else {
                f->SetMaxForce(value);
            }
            return;
        }
        default:
            return;
    }
    // Distance, wheel and weld: the spring.
    if (code == PHYSICS_JOINT_DAMPING_RATIO || code == PHYSICS_JOINT_FREQUENCY) {
        // Zero is allowed: for a distance joint, a frequency of 0 removes the spring and makes it
        // rigid again.
        if (value < 0.0f) return Physics_AssertHandler(false, "value >= 0.0f");
        (code == PHYSICS_JOINT_FREQUENCY ? frequency : dampingRatio) = value;
        ApplySpring();
    }
}

// ---- Creation ---------------------------------------------------------------------

namespace {

// Pixels to metres: x = 100 at scale 0.1 becomes 10. A huge input can overflow to infinity here,
// which is why callers test the result and not the input.
b2Vec2 Metres(float x, float y, float scale) { return b2Vec2(x * scale, y * scale); }

bool FiniteVec(b2Vec2 v) { return Finite(v.x) && Finite(v.y); }

// The Create functions return this: the new id, or -1 when the guard refused the joint.
int32_t Made(CPhysicsJoint* record) { return record != nullptr ? record->id : -1; }

// Both objects must be non-null. Most Create functions call this before checking their input, so
// the bodies wake even when no joint is made.
void WakeBodies(CPhysicsObject* a, CPhysicsObject* b) {
    Wake(a->body);
    Wake(b->body);
}

}  // namespace

int32_t CPhysicsWorld::CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                           bool collide) {
    WakeBodies(a, b);
    const b2Vec2 p1 = Metres(x1, y1, scale);
    const b2Vec2 p2 = Metres(x2, y2, scale);
    // The comma runs the report first and then yields -1, so the refusal holds whether or not a
    // handler is installed.
    if (!FiniteVec(p1) || !FiniteVec(p2)) return Physics_AssertHandler(false, "anchor.IsValid()"), -1;
    b2DistanceJointDef def;
    // Must precede the length settings below: it takes the distance between the two world anchors
    // as the length. Anchors 100 pixels apart at scale 0.1 give a joint held at 10 m.
    def.Initialize(a->body, b->body, p1, p2);
    def.collideConnected = collide;
    // Rigid: no spring, held at its length.
    def.minLength = def.maxLength = def.length;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    return Made(PhysicsJoint_Create(this, def, {PHYSICS_JOINT_DISTANCE, 0.0f, 0.0f}));
}

int32_t CPhysicsWorld::CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                       float maxLength, bool collide) {
    WakeBodies(a, b);
    const b2Vec2 p1 = Metres(x1, y1, scale);
    const b2Vec2 p2 = Metres(x2, y2, scale);
    const float length = maxLength * scale;
    if (!FiniteVec(p1) || !FiniteVec(p2) || !Finite(length))
        return Physics_AssertHandler(false, "anchor.IsValid() && b2IsValid(maxLength)"), -1;
    b2DistanceJointDef def;
    def.bodyA = a->body;
    def.bodyB = b->body;
    // The anchors are converted to each body's own frame by hand. The definition's Initialize
    // would also do this, but it takes the length from the anchors' distance, while a rope's
    // length comes from the caller.
    def.localAnchorA = b2MulT(a->body->GetTransform(), p1);
    def.localAnchorB = b2MulT(b->body->GetTransform(), p2);
    def.collideConnected = collide;
    // Free between 0 and the rope's length.
    def.minLength = 0.0f;
    def.maxLength = length;
    def.length = length;
    // With no stiffness and the minimum below the maximum, the library applies only the limits, so
    // the rope pulls when taut and is otherwise slack.
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    return Made(PhysicsJoint_Create(this, def, {PHYSICS_JOINT_ROPE, 0.0f, 0.0f}));
}

int32_t CPhysicsWorld::CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower,
                                           float upper, bool limit, float maxTorque, float speed, bool motor,
                                           bool collide) {
    WakeBodies(a, b);
    const b2Vec2 anchor = Metres(x, y, scale);
    b2RevoluteJointDef def;
    def.lowerAngle = Radians(lower);
    def.upperAngle = Radians(upper);
    if (!FiniteVec(anchor) || !Finite(def.lowerAngle) || !Finite(def.upperAngle) || !Finite(maxTorque) ||
        !Finite(speed))
        return Physics_AssertHandler(false, "b2IsValid(value)"), -1;
    // Checked even when the limit is off, because SetValue can enable it later with these same
    // angles. Written as a negated comparison, it would also refuse a NaN.
    if (!(def.lowerAngle <= def.upperAngle)) return Physics_AssertHandler(false, "lower <= upper"), -1;
    if (maxTorque < 0.0f) return Physics_AssertHandler(false, "torque >= 0.0f"), -1;
    // Leaves the limit angles set above untouched. It records the bodies' present relative angle
    // as zero, so limits of -45 and 45 allow an eighth of a turn either way from the pose at
    // creation.
    def.Initialize(a->body, b->body, anchor);
    def.enableLimit = limit;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Made(PhysicsJoint_Create(this, def, {PHYSICS_JOINT_REVOLUTE, 0.0f, 0.0f}));
}

int32_t CPhysicsWorld::CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                            float axisY, float lower, float upper, bool limit, float maxForce,
                                            float speed, bool motor, bool collide) {
    WakeBodies(a, b);
    const b2Vec2 anchor = Metres(x, y, scale);
    b2PrismaticJointDef def;
    // The limits are lengths and so are scaled. The axis is a direction, and the force and speed
    // are taken in the library's units, so none of those are.
    def.lowerTranslation = lower * scale;
    def.upperTranslation = upper * scale;
    if (!FiniteVec(anchor) || !Finite(axisX) || !Finite(axisY) || !Finite(def.lowerTranslation) ||
        !Finite(def.upperTranslation) || !Finite(maxForce) || !Finite(speed))
        return Physics_AssertHandler(false, "b2IsValid(value)"), -1;
    if (!(def.lowerTranslation <= def.upperTranslation)) return Physics_AssertHandler(false, "lower <= upper"), -1;
    if (maxForce < 0.0f) return Physics_AssertHandler(false, "force >= 0.0f"), -1;
    // The axis is given in world directions and is stored relative to body a, so it turns with
    // that body afterwards.
    def.Initialize(a->body, b->body, anchor, b2Vec2(axisX, axisY));
    def.enableLimit = limit;
    def.maxMotorForce = maxForce;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Made(PhysicsJoint_Create(this, def, {PHYSICS_JOINT_PRISMATIC, 0.0f, 0.0f}));
}

int32_t CPhysicsWorld::CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float groundX1, float groundY1,
                                         float groundX2, float groundY2, float localX1, float localY1, float localX2,
                                         float localY2, float ratio, bool collide) {
    WakeBodies(a, b);
    const b2Vec2 ground1 = Metres(groundX1, groundY1, scale);
    const b2Vec2 ground2 = Metres(groundX2, groundY2, scale);
    // The local anchors are metres already.
    const b2Vec2 anchor1 = b2Mul(a->body->GetTransform(), b2Vec2(localX1, localY1));
    // Initialize expects world points, so the local anchors are carried through each body's
    // transform first.
    const b2Vec2 anchor2 = b2Mul(b->body->GetTransform(), b2Vec2(localX2, localY2));
    if (!FiniteVec(ground1) || !FiniteVec(ground2) || !FiniteVec(anchor1) || !FiniteVec(anchor2) || !Finite(ratio))
        return Physics_AssertHandler(false, "b2IsValid(value)"), -1;
    // Must come before Initialize, which asserts the same condition. The library keeps length 1 +
    // ratio x length 2 constant: with ratio 2, shortening the second side by 1 m lets the first
    // lengthen by 2 m.
    if (!(ratio > b2_epsilon)) return Physics_AssertHandler(false, "ratio > b2_epsilon"), -1;
    b2PulleyJointDef def;
    def.Initialize(a->body, b->body, ground1, ground2, anchor1, anchor2, ratio);
    def.collideConnected = collide;
    return Made(PhysicsJoint_Create(this, def, {PHYSICS_JOINT_PULLEY, 0.0f, 0.0f}));
}

int32_t CPhysicsWorld::CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                        float axisY, bool motor, float maxTorque, float speed, float frequency,
                                        float dampingRatio, bool collide) {
    WakeBodies(a, b);
    const b2Vec2 anchor = Metres(x, y, scale);
    if (!FiniteVec(anchor) || !Finite(axisX) || !Finite(axisY) || !Finite(maxTorque) || !Finite(speed) ||
        !Finite(frequency) || !Finite(dampingRatio))
        return Physics_AssertHandler(false, "b2IsValid(value)"), -1;
    if (maxTorque < 0.0f) return Physics_AssertHandler(false, "torque >= 0.0f"), -1;
    if (frequency < 0.0f || dampingRatio < 0.0f) return Physics_AssertHandler(false, "value >= 0.0f"), -1;
    b2WheelJointDef def;
    def.Initialize(a->body, b->body, anchor, b2Vec2(axisX, axisY));
    def.enableMotor = motor;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    def.collideConnected = collide;
    // Computed here from the bodies' current masses. The original frequency and ratio go into the
    // record too, so GetValue can return them and ApplySpring can recompute when one of them
    // changes.
    b2LinearStiffness(def.stiffness, def.damping, frequency, dampingRatio, a->body, b->body);
    return Made(PhysicsJoint_Create(this, def, {PHYSICS_JOINT_WHEEL, frequency, dampingRatio}));
}

int32_t CPhysicsWorld::CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float referenceAngle,
                                       float frequency, float dampingRatio, bool collide) {
    WakeBodies(a, b);
    const b2Vec2 anchor = Metres(x, y, scale);
    // Degrees to radians with the sign reversed: 90 becomes about -1.57.
    const float angle = -referenceAngle * PHYSICS_PI / 180.0f;
    if (!FiniteVec(anchor) || !Finite(angle) || !Finite(frequency) || !Finite(dampingRatio))
        return Physics_AssertHandler(false, "b2IsValid(value)"), -1;
    if (frequency < 0.0f || dampingRatio < 0.0f) return Physics_AssertHandler(false, "value >= 0.0f"), -1;
    b2WeldJointDef def;
    def.Initialize(a->body, b->body, anchor);
    // Must follow Initialize, which fills this field with the bodies' present relative angle. The
    // weld then drives body b's angle minus body a's towards the given value.
    def.referenceAngle = angle;
    def.collideConnected = collide;
    b2AngularStiffness(def.stiffness, def.damping, frequency, dampingRatio, a->body, b->body);
    return Made(PhysicsJoint_Create(this, def, {PHYSICS_JOINT_WELD, frequency, dampingRatio}));
}

int32_t CPhysicsWorld::CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                           float maxTorque, bool collide) {
    WakeBodies(a, b);
    const b2Vec2 anchor = Metres(x, y, scale);
    if (!FiniteVec(anchor) || !Finite(maxForce) || !Finite(maxTorque))
        return Physics_AssertHandler(false, "b2IsValid(value)"), -1;
    // Both are upper bounds on what the joint may apply against sliding and turning, so 0 is valid
    // and means no resistance.
    if (maxForce < 0.0f || maxTorque < 0.0f) return Physics_AssertHandler(false, "value >= 0.0f"), -1;
    b2FrictionJointDef def;
    def.Initialize(a->body, b->body, anchor);
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    def.collideConnected = collide;
    return Made(PhysicsJoint_Create(this, def, {PHYSICS_JOINT_FRICTION, 0.0f, 0.0f}));
}

int32_t CPhysicsWorld::CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1,
                                       CPhysicsJoint* joint2, float ratio) {
    // The library can gear only revolute and prismatic joints together. Both records must be
    // non-null; another kind gives -1 with no report and before any body is woken.
    auto coupling = [](const CPhysicsJoint* j) {
        return j->kind == PHYSICS_JOINT_REVOLUTE || j->kind == PHYSICS_JOINT_PRISMATIC;
    };
    if (!coupling(joint1) || !coupling(joint2)) return -1;
    WakeBodies(a, b);
    if (!Finite(ratio)) return Physics_AssertHandler(false, "b2IsValid(ratio)"), -1;
    // The library walks both joints' bodies: they must be in this world.
    if (joint1->world != this || joint2->world != this) return Physics_AssertHandler(false, "IsLocked() == false"), -1;
    b2GearJointDef def;
    // The gear acts on the bodies of the two coupled joints, which the library reads from the
    // joints themselves; a and b serve here for the wake-up and the guard's checks.
    def.bodyA = a->body;
    def.bodyB = b->body;
    def.joint1 = joint1->joint;
    def.joint2 = joint2->joint;
    def.ratio = ratio;
    def.collideConnected = false;
    return Made(PhysicsJoint_Create(this, def, {PHYSICS_JOINT_GEAR, 0.0f, 0.0f}));
}

// Starts from the head of the list on every pass, because a deletion frees the edge in hand and
// may take gears from the same list with it.
void CPhysicsWorld::DeleteJointsOf(b2Body* body) {
    for (b2JointEdge* edge = body->GetJointList(); edge != nullptr; edge = body->GetJointList()) {
        CPhysicsJoint* record = PhysicsJoint_FindByJoint(edge->joint);
        if (record != nullptr) {
            PhysicsJoint_Delete(record->id);
        } else if (!PhysicsGuard_DestroyJoint(world_, edge->joint)) {
            return;
        }
    }
}

// Deletes the joints that have records and steps over the others, which stay in the world.
// Restarting from the head still ends, because each restart follows the removal of at least one
// record.
void CPhysicsWorld::DestroyAllJoints() {
    for (b2Joint* joint = world_->GetJointList(); joint != nullptr;) {
        CPhysicsJoint* record = PhysicsJoint_FindByJoint(joint);
        if (record == nullptr) {
            joint = joint->GetNext();
            continue;
        }
        PhysicsJoint_Delete(record->id);
        // Deleting a joint may delete gears further along the list: start again.
        joint = world_->GetJointList();
    }
}
