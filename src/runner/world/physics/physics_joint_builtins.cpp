/*
 * Implements the script builtins that create, tune, read and delete physics joints. Each creation
 * builtin first sets its result to -1, then has ResolvePair turn the first two arguments into two
 * bodies and the room's world, and finally passes the remaining arguments to the matching Create
 * method of that world. The builtins for existing joints look the joint up by id instead. The
 * table at the end exposes the handlers by script name.
 */
#include "runner/world/physics/physics_joint_builtins.h"

#include <cmath>
#include <cstdio>

#include "core/code/runtime_error.h"
#include "core/value/builtin_args.h"
#include "core/value/safe_math.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"

namespace {

constexpr int32_t kSelf = -1;
constexpr int32_t kOther = -2;
// Arguments from this number up are instance ids; lower ones, apart from the two special values
// above, are object indices.
constexpr int32_t kFirstInstanceId = 100000;

constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoJoint = "A joint does not exist";

// These small helpers have namesakes in physics_builtins.cpp. The unnamed namespaces keep the two
// sets apart, so a change to rounding or reporting has to be made in both places to stay
// consistent.
void Misuse(const char* message) { ReportRuntimeError(message, false); }

int32_t RoundedArg(ScriptValue* args, int32_t index) { return Safe_DoubleToInt32(std::nearbyint(ZQGR(args, index))); }
// Rounding comes first, so 0.4 is false and 0.6 is true; under the default rounding mode 0.5 goes
// to the even 0 and is false.
bool FlagArg(ScriptValue* args, int32_t index) { return std::nearbyint(ZQGR(args, index)) > 0.5; }
float FloatArg(ScriptValue* args, int32_t index) { return static_cast<float>(ZQGR(args, index)); }

CPhysicsWorld* CurrentWorld() { return RunVars.Room != nullptr ? RunVars.Room->physicsWorld : nullptr; }

// -1 self, -2 other, below 100000 the first instance of that object, else an id.
CInstance* ResolveInstance(int32_t argument, CInstance* self, CInstance* other) {
    // Self and other are returned as received and may be null; ResolvePair checks the outcome of
    // every branch in one place.
    if (argument == kSelf) return self;
    if (argument == kOther) return other;
    if (argument >= kFirstInstanceId) return Instance_Find(argument);
    const CObject* object = Object_Get(argument);
    if (object == nullptr) return nullptr;
    // A joint side is one instance, so an object index stands for the head of its list only. With
    // no instances the answer is null, which is reported like an unknown id.
    const auto* node = object->instances.First();
    return node != nullptr ? node->value : nullptr;
}

CPhysicsObject* BodyOf(const CInstance* instance) {
    // The instance itself must not be null; ResolvePair has already rejected that case before
    // calling. A wrapper without a Box2D body counts as having none.
    return instance->physicsObject != nullptr && instance->physicsObject->body != nullptr ? instance->physicsObject
                                                                                          : nullptr;
}

// The common part of the creation builtins: both instances with bodies and the
// world; false after the message.
struct JointPair {
    // Filled in by ResolvePair and usable only after it returned true; on a false answer some of
    // these may be null.
    CPhysicsObject* a = nullptr;
    CPhysicsObject* b = nullptr;
    CPhysicsWorld* world = nullptr;
};

bool ResolvePair(const char* name, CInstance* self, CInstance* other, ScriptValue* args, JointPair* pair) {
    CInstance* instances[2] = {nullptr, nullptr};
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t argument = RoundedArg(args, i);
        instances[i] = ResolveInstance(argument, self, other);
        // Stops at the first side that fails, so with two bad arguments only the first is named.
        // The text shows the number after rounding: 100000.4 is reported as 100000.
        if (instances[i] == nullptr) {
            char text[256];
            std::snprintf(text, sizeof text, "Unable to find instance: %d", argument);
            Misuse(text);
            return false;
        }
    }
    pair->world = CurrentWorld();
    pair->a = BodyOf(instances[0]);
    pair->b = BodyOf(instances[1]);
    // The world decides the message: with a body missing, the script hears about the world if that
    // is missing too, and otherwise about the body, prefixed with the builtin's name.
    if (pair->a == nullptr || pair->b == nullptr) {
        if (pair->world == nullptr) {
            Misuse(kNoWorld);
        } else {
            char text[256];
            std::snprintf(text, sizeof text, "%s: An instance does not have an associated physics representation",
                          name);
            Misuse(text);
        }
        return false;
    }
    // Both bodies exist at this point, but the creation builtins call straight through
    // pair->world, so it has to be non-null before true is returned.
    if (pair->world == nullptr) {
        Misuse(kNoWorld);
        return false;
    }
    return true;
}

// Pixel arguments are single precision before the scale (the world applies it).
void F_DistanceCreate(ScriptValue& result, CInstance* self, CInstance* other, int32_t, ScriptValue* args) {
    // The failure value goes in before anything is checked, so the bare return after a failed
    // ResolvePair leaves -1 for the script. The other creation builtins work the same way.
    ScriptValue_SetReal(&result, -1.0);
    JointPair p;
    if (!ResolvePair("physics_joint_distance_create", self, other, args, &p)) return;
    ScriptValue_SetReal(&result, p.world->CreateDistanceJoint(p.a, p.b, FloatArg(args, 2), FloatArg(args, 3),
                                                              FloatArg(args, 4), FloatArg(args, 5), FlagArg(args, 6)));
}

void F_RopeCreate(ScriptValue& result, CInstance* self, CInstance* other, int32_t, ScriptValue* args) {
    ScriptValue_SetReal(&result, -1.0);
    JointPair p;
    if (!ResolvePair("physics_rope_distance_create", self, other, args, &p)) return;
    // Arguments 2 to 6 are plain numbers and only argument 7 is a flag, rounded and compared by
    // FlagArg.
    ScriptValue_SetReal(&result,
                        p.world->CreateRopeJoint(p.a, p.b, FloatArg(args, 2), FloatArg(args, 3), FloatArg(args, 4),
                                                 FloatArg(args, 5), FloatArg(args, 6), FlagArg(args, 7)));
}

void F_RevoluteCreate(ScriptValue& result, CInstance* self, CInstance* other, int32_t, ScriptValue* args) {
    ScriptValue_SetReal(&result, -1.0);
    JointPair p;
    if (!ResolvePair("physics_joint_revolute_create", self, other, args, &p)) return;
    // Flags sit at 6, 9 and 10 among the numbers. The order here is the script's argument order,
    // so shifting one index silently changes the meaning of the rest.
    ScriptValue_SetReal(
        &result, p.world->CreateRevoluteJoint(p.a, p.b, FloatArg(args, 2), FloatArg(args, 3), FloatArg(args, 4),
                                              FloatArg(args, 5), FlagArg(args, 6), FloatArg(args, 7), FloatArg(args, 8),
                                              FlagArg(args, 9), FlagArg(args, 10)));
}

void F_PrismaticCreate(ScriptValue& result, CInstance* self, CInstance* other, int32_t, ScriptValue* args) {
    ScriptValue_SetReal(&result, -1.0);
    JointPair p;
    if (!ResolvePair("physics_joint_prismatic_create", self, other, args, &p)) return;
    // The longest list, read up to index 12: the flags are 8, 11 and 12, and the other arguments
    // from 2 on are numbers.
    ScriptValue_SetReal(&result, p.world->CreatePrismaticJoint(
                                     p.a, p.b, FloatArg(args, 2), FloatArg(args, 3), FloatArg(args, 4),
                                     FloatArg(args, 5), FloatArg(args, 6), FloatArg(args, 7), FlagArg(args, 8),
                                     FloatArg(args, 9), FloatArg(args, 10), FlagArg(args, 11), FlagArg(args, 12)));
}

void F_PulleyCreate(ScriptValue& result, CInstance* self, CInstance* other, int32_t, ScriptValue* args) {
    ScriptValue_SetReal(&result, -1.0);
    JointPair p;
    if (!ResolvePair("physics_joint_pulley_create", self, other, args, &p)) return;
    ScriptValue_SetReal(
        &result, p.world->CreatePulleyJoint(p.a, p.b, FloatArg(args, 2), FloatArg(args, 3), FloatArg(args, 4),
                                            FloatArg(args, 5), FloatArg(args, 6), FloatArg(args, 7), FloatArg(args, 8),
                                            FloatArg(args, 9), FloatArg(args, 10), FlagArg(args, 11)));
}

void F_WheelCreate(ScriptValue& result, CInstance* self, CInstance* other, int32_t, ScriptValue* args) {
    ScriptValue_SetReal(&result, -1.0);
    JointPair p;
    if (!ResolvePair("physics_joint_wheel_create", self, other, args, &p)) return;
    ScriptValue_SetReal(
        &result, p.world->CreateWheelJoint(p.a, p.b, FloatArg(args, 2), FloatArg(args, 3), FloatArg(args, 4),
                                           FloatArg(args, 5), FlagArg(args, 6), FloatArg(args, 7), FloatArg(args, 8),
                                           FloatArg(args, 9), FloatArg(args, 10), FlagArg(args, 11)));
}

void F_GearCreate(ScriptValue& result, CInstance* self, CInstance* other, int32_t, ScriptValue* args) {
    ScriptValue_SetReal(&result, -1.0);
    JointPair p;
    if (!ResolvePair("physics_joint_gear_create", self, other, args, &p)) return;
    // A gear joins two existing joints, so these arguments are joint ids, and both joints must
    // have been created earlier. They are looked up only after the two bodies have been resolved.
    CPhysicsJoint* joint1 = PhysicsJoint_Find(RoundedArg(args, 2));
    CPhysicsJoint* joint2 = PhysicsJoint_Find(RoundedArg(args, 3));
    // One message covers either joint being missing, and the result is still the -1 set above.
    if (joint1 == nullptr || joint2 == nullptr) return Misuse(kNoJoint);
    // The last number is handed on as a plain single precision value beside the two joints.
    ScriptValue_SetReal(&result, p.world->CreateGearJoint(p.a, p.b, joint1, joint2, FloatArg(args, 4)));
}

void F_WeldCreate(ScriptValue& result, CInstance* self, CInstance* other, int32_t, ScriptValue* args) {
    ScriptValue_SetReal(&result, -1.0);
    JointPair p;
    if (!ResolvePair("physics_joint_weld_create", self, other, args, &p)) return;
    ScriptValue_SetReal(&result,
                        p.world->CreateWeldJoint(p.a, p.b, FloatArg(args, 2), FloatArg(args, 3), FloatArg(args, 4),
                                                 FloatArg(args, 5), FloatArg(args, 6), FlagArg(args, 7)));
}

void F_FrictionCreate(ScriptValue& result, CInstance* self, CInstance* other, int32_t, ScriptValue* args) {
    ScriptValue_SetReal(&result, -1.0);
    JointPair p;
    if (!ResolvePair("physics_joint_friction_create", self, other, args, &p)) return;
    ScriptValue_SetReal(&result, p.world->CreateFrictionJoint(p.a, p.b, FloatArg(args, 2), FloatArg(args, 3),
                                                              FloatArg(args, 4), FloatArg(args, 5), FlagArg(args, 6)));
}

// Shared by the builtins that work on an existing joint, where the id is argument 0. The lookup
// needs no room, so a joint can be found even when the current room has no world.
CPhysicsJoint* JointOrMisuse(ScriptValue* args) {
    CPhysicsJoint* joint = PhysicsJoint_Find(RoundedArg(args, 0));
    if (joint == nullptr) Misuse(kNoJoint);
    return joint;
}

void F_EnableMotor(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    if (CPhysicsJoint* joint = JointOrMisuse(args)) joint->EnableMotor(FlagArg(args, 1));
}

// The current room's world gives the scale and update speed; without one, the
// joint's own world does.
const CPhysicsWorld* ScaleWorld(const CPhysicsJoint* joint) {
    const CPhysicsWorld* current = CurrentWorld();
    // The fallback requires the joint's world pointer to be set, since F_GetValue and F_SetValue
    // read through the answer without a null check.
    return current != nullptr ? current : joint->world;
}

void F_GetValue(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // -1 stands in for the value when the joint is not found.
    ScriptValue_SetReal(&result, -1.0);
    const CPhysicsJoint* joint = JointOrMisuse(args);
    if (joint == nullptr) return;
    const CPhysicsWorld* w = ScaleWorld(joint);
    // Argument 1 selects which value is read and is rounded to an integer first. Reading takes
    // both the scale and the update speed, whereas F_SetValue passes the scale alone.
    ScriptValue_SetReal(&result, joint->GetValue(RoundedArg(args, 1), w->scale, w->updateSpeed));
}

void F_SetValue(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsJoint* joint = JointOrMisuse(args);
    if (joint == nullptr) return;
    // The number goes in unscaled, with the scale beside it, so any conversion is left to
    // SetValue, which knows which value was selected.
    joint->SetValue(RoundedArg(args, 1), FloatArg(args, 2), ScaleWorld(joint)->scale);
}

void F_Delete(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // Unlike the get, set and motor builtins, deleting requires the current room to have a world,
    // although the call below does not use that world.
    if (CurrentWorld() == nullptr) return Misuse(kNoWorld);
    // Called on the class, with the id as its only input, so the joint is not searched for in one
    // particular world here. This builtin adds no message for an unknown id.
    CPhysicsWorld::DeleteJoint(RoundedArg(args, 0));
}

}  // namespace

// The explicit size ties the table to the count constant: one row too many fails to compile, while
// one too few leaves an empty entry at the end. The number in each row is one more than the
// highest argument index the handler reads, such as 13 for the prismatic joint's index 12.
const BuiltinFunctionDef kPhysicsJointFunctions[PHYSICS_JOINT_BUILTIN_COUNT] = {
    {"physics_joint_distance_create", F_DistanceCreate, 7},
    {"physics_joint_rope_create", F_RopeCreate, 8},
    {"physics_joint_revolute_create", F_RevoluteCreate, 11},
    {"physics_joint_prismatic_create", F_PrismaticCreate, 13},
    {"physics_joint_pulley_create", F_PulleyCreate, 12},
    {"physics_joint_wheel_create", F_WheelCreate, 12},
    {"physics_joint_gear_create", F_GearCreate, 5},
    {"physics_joint_weld_create", F_WeldCreate, 8},
    {"physics_joint_friction_create", F_FrictionCreate, 7},
    {"physics_joint_enable_motor", F_EnableMotor, 2},
    {"physics_joint_get_value", F_GetValue, 2},
    {"physics_joint_set_value", F_SetValue, 3},
    {"physics_joint_delete", F_Delete, 1},
};
