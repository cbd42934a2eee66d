// Joints as games make and use them: the nine creation builtins with their
// messages, the value codes, motors, gears over other joints, deletion with the
// bodies, and what the library would abort on refused (checked in forked children).
#include <gtest/gtest.h>

#include <box2d/b2_distance_joint.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_weld_joint.h>

#include <cmath>
#include <cstdlib>

#include <unistd.h>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "event_test_support.h"
#include "physics/physics_guard.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "runner/builtin_families.h"
#include "runner/world/physics/room_physics.h"
#include "support/error_capture.h"
#include "world/physics/physics_test_support.h"

namespace {

using eventtest::EventWorld;

// Creates joints between box-shaped bodies by builtin name and checks what the value codes read
// back, what is refused and what deletion takes along. SetUp leaves two bodies, a_ and b_, 100
// pixels apart in a world of 0.1 metres to the pixel. A creation call returns a joint id, or -1
// when refused; Value reads through that id, and PhysicsJoint_Find reaches the library's own joint
// where its units or settings matter. Definitions the library would abort on run in child
// processes, so an abort fails one check and not the whole run.
constexpr const char* kNoJoint = "A joint does not exist";
using physicstest::kNoResult;
using physicstest::kNoWorld;
using physicstest::PhysicsCall;

// Codes.
constexpr double kMotorSpeed = 7;
constexpr double kAngle = 8;
// In pixels; a revolute joint, which has no such length, reads 0.
constexpr double kLength1 = 15;
constexpr double kDampingRatio = 17;
constexpr double kFrequency = 18;
constexpr double kLower = 19;
constexpr double kUpper = 20;
constexpr double kMaxLength = 22;

class PhysicsJointTest : public EventWorld {
protected:
    // The instances get their places before the fixture is bound, because binding makes the body
    // where the instance stands. One fixture serves both bodies; its half extents of 5 pixels give
    // boxes of 10 by 10, and the density of 1 lets them move.
    void SetUp() override {
        EventWorld::SetUp();
        Runner_InstallBuiltinFamilies();
        InitQSLFunctions();
        Physics_RemoveAssertHandler();  // refusals are reported in debug mode only
        crate_ = NewObject();
        a_ = Place(100001, crate_->index);
        b_ = Place(100002, crate_->index);
        a_->x = 100.0f;
        a_->y = 100.0f;
        b_->x = 200.0f;
        b_->y = 100.0f;
        room_->speed = 60;
        PhysicsCall("physics_world_create", nullptr, {0.1});
        world_ = room_->physicsWorld;
        box_ = PhysicsCall("physics_fixture_create", nullptr, {});
        PhysicsCall("physics_fixture_set_box_shape", nullptr, {box_, 5, 5});
        PhysicsCall("physics_fixture_set_density", nullptr, {box_, 1});
        ASSERT_EQ(PhysicsCall("physics_fixture_bind", a_, {box_, -1}), 0.0);
        ASSERT_EQ(PhysicsCall("physics_fixture_bind", b_, {box_, -1}), 0.0);
    }
    void TearDown() override {
        PhysicsJoint_DeleteAll();
        Builtin_FreeTable();
        EventWorld::TearDown();
    }

    // A code the joint does not have gives 0 and no message.
    double Value(double joint, double code) { return PhysicsCall("physics_joint_get_value", nullptr, {joint, code}); }
    // The anchor is a_'s own position. After the two limits come the limit switch, a largest
    // torque of 10, a speed of 5, the motor switch and the collision switch.
    double Revolute(double lower = -45, double upper = 45) {
        return PhysicsCall("physics_joint_revolute_create", nullptr,
                           {100001, 100002, 100, 100, lower, upper, 1, 10, 5, 1, 0});
    }

    CObject* crate_ = nullptr;
    CInstance* a_ = nullptr;
    CInstance* b_ = nullptr;
    CPhysicsWorld* world_ = nullptr;
    double box_ = 0;
    ErrorCapture errors_;
};

TEST_F(PhysicsJointTest, RevoluteReadsItsLimitsInDegreesAndItsAngle) {
    const double id = Revolute();
    ASSERT_EQ(id, 1.0);
    EXPECT_FLOAT_EQ(Value(id, kLower), -45.0f);
    EXPECT_FLOAT_EQ(Value(id, kUpper), 45.0f);
    EXPECT_EQ(Value(id, kAngle), 0.0);
    EXPECT_EQ(Value(id, kMotorSpeed), 5.0);
    EXPECT_EQ(Value(id, 21), 1.0);
    EXPECT_FLOAT_EQ(Value(id, 0), 100.0f);  // anchor on body A, pixels
    EXPECT_EQ(Value(id, kLength1), 0.0);    // not a revolute's code
    // Limits that cross are refused; the joint keeps its own.
    PhysicsCall("physics_joint_set_value", nullptr, {id, kLower, 60});
    // Each attempt is judged against the other limit as it stands: 60 is above the upper 45, and
    // -60 is below the lower -45.
    PhysicsCall("physics_joint_set_value", nullptr, {id, kUpper, -60});
    EXPECT_FLOAT_EQ(Value(id, kLower), -45.0f);
    EXPECT_FLOAT_EQ(Value(id, kUpper), 45.0f);
    PhysicsCall("physics_joint_set_value", nullptr, {id, kUpper, 30});
    EXPECT_FLOAT_EQ(Value(id, kUpper), 30.0f);
    EXPECT_EQ(errors_.Take(), "");
    // In debug mode the refusal is reported.
    Physics_InstallAssertHandler();
    PhysicsCall("physics_joint_set_value", nullptr, {id, kLower, 60});
    Physics_RemoveAssertHandler();
    EXPECT_NE(errors_.Take().find("lower <= upper "), std::string::npos);
}

TEST_F(PhysicsJointTest, DistanceJointKeepsLengthAndSpringInPixelsAndHertz) {
    const double id = PhysicsCall("physics_joint_distance_create", nullptr, {100001, 100002, 100, 100, 200, 100, 0});
    ASSERT_GT(id, 0.0);
    EXPECT_FLOAT_EQ(Value(id, kLength1), 100.0f);
    PhysicsCall("physics_joint_set_value", nullptr, {id, kLength1, 50});
    EXPECT_FLOAT_EQ(Value(id, kLength1), 50.0f);
    EXPECT_EQ(Value(id, kMotorSpeed), 0.0);
    auto* joint = static_cast<b2DistanceJoint*>(PhysicsJoint_Find(static_cast<int32_t>(id))->joint);
    // 50 pixels at 0.1 are 5 metres, and equal bounds leave the joint no room to stretch.
    EXPECT_FLOAT_EQ(joint->GetMinLength(), 5.0f);  // rigid at its length
    EXPECT_FLOAT_EQ(joint->GetMaxLength(), 5.0f);
    // A frequency above 0 turns the rigid joint into a spring. The builtins read back hertz and a
    // ratio, while the library holds stiffness and damping, so both sides are checked.
    PhysicsCall("physics_joint_set_value", nullptr, {id, kFrequency, 4});
    PhysicsCall("physics_joint_set_value", nullptr, {id, kDampingRatio, 0.5});
    EXPECT_FLOAT_EQ(Value(id, kFrequency), 4.0f);
    EXPECT_FLOAT_EQ(Value(id, kDampingRatio), 0.5f);
    EXPECT_GT(joint->GetStiffness(), 0.0f);
    EXPECT_GT(joint->GetDamping(), 0.0f);
    EXPECT_GT(joint->GetMaxLength(), 1000.0f);  // a spring may stretch (up to the library's limit)
}

TEST_F(PhysicsJointTest, GearsCoupleOnlyRevoluteAndPrismaticJoints) {
    CInstance* c = Place(100003, crate_->index);
    c->x = 300.0f;
    c->y = 100.0f;
    ASSERT_EQ(PhysicsCall("physics_fixture_bind", c, {box_, -1}), 0.0);
    const double revolute = Revolute();
    const double distance =
        PhysicsCall("physics_joint_distance_create", nullptr, {100002, 100003, 200, 100, 300, 100, 0});
    const int32_t before = PhysicsJoint_Count();
    // A distance joint cannot drive a gear. This refusal is silent and adds no record, unlike the
    // unknown id 99 below, which is reported.
    EXPECT_EQ(PhysicsCall("physics_joint_gear_create", nullptr, {100001, 100003, revolute, distance, 1}), -1.0);
    EXPECT_EQ(PhysicsJoint_Count(), before);
    EXPECT_EQ(errors_.Take(), "");
    const double second =
        PhysicsCall("physics_joint_revolute_create", nullptr, {100002, 100003, 300, 100, 0, 0, 0, 0, 0, 0, 0});
    const double gear = PhysicsCall("physics_joint_gear_create", nullptr, {100001, 100003, revolute, second, 2});
    EXPECT_EQ(gear, second + 1);
    EXPECT_EQ(PhysicsCall("physics_joint_gear_create", nullptr, {100001, 100003, revolute, 99, 2}), -1.0);
    EXPECT_NE(errors_.Take().find(kNoJoint), std::string::npos);

    // Deleting a joint a gear uses takes the gear first; stepping stays sound.
    PhysicsCall("physics_joint_delete", nullptr, {revolute});
    // The library's gear keeps pointers to the joints it couples, so it has to go before either of
    // them; the ten steps below would otherwise run through a destroyed joint.
    EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(gear)), nullptr);
    EXPECT_EQ(world_->Library()->GetJointCount(), 2);  // the distance joint and the second revolute
    for (int i = 0; i < 10; ++i) Physics_StepWorld(world_, 60, false);
    // A body's teardown deletes its joints and their records.
    Physics_DestroyBody(nullptr, c);
    // c belongs to both joints that were left, the distance joint and the second revolute, so none
    // remains.
    EXPECT_EQ(world_->Library()->GetJointCount(), 0);
    EXPECT_EQ(PhysicsJoint_Count(), 0);
}

TEST_F(PhysicsJointTest, WeldTakesItsReferenceAngleNegatedInRadians) {
    const double id = PhysicsCall("physics_joint_weld_create", nullptr, {100001, 100002, 150, 100, 90, 2, 0.25, 0});
    auto* joint = static_cast<b2WeldJoint*>(PhysicsJoint_Find(static_cast<int32_t>(id))->joint);
    // 90 degrees are pi / 2 radians, and the sign is turned on the way in. The angle code then
    // gives the library's value as it is, neither turned back nor in degrees.
    EXPECT_FLOAT_EQ(joint->GetReferenceAngle(), -3.1415927f / 2.0f);
    EXPECT_FLOAT_EQ(Value(id, kAngle), -3.1415927f / 2.0f);
    EXPECT_FLOAT_EQ(Value(id, kFrequency), 2.0f);
    EXPECT_FLOAT_EQ(Value(id, kDampingRatio), 0.25f);
    EXPECT_GT(joint->GetStiffness(), 0.0f);
}

TEST_F(PhysicsJointTest, MisuseGivesTheBuiltinsMessagesAndIdsAreNeverReused) {
    EXPECT_EQ(PhysicsCall("physics_joint_revolute_create", nullptr, {100001, 100123, 0, 0, 0, 0, 0, 0, 0, 0, 0}), -1.0);
    EXPECT_NE(errors_.Take().find("Unable to find instance: 100123"), std::string::npos);
    CInstance* bare = Place(100009, crate_->index);
    (void)bare;
    // The heading is the name the message carries, which for the rope differs from the builtin's
    // own.
    const struct {
        const char* name;
        const char* heading;
        size_t args;
    } cases[] = {
        {"physics_joint_distance_create", "physics_joint_distance_create", 7},
        {"physics_joint_rope_create", "physics_rope_distance_create", 8},
        {"physics_joint_revolute_create", "physics_joint_revolute_create", 11},
        {"physics_joint_prismatic_create", "physics_joint_prismatic_create", 13},
        {"physics_joint_pulley_create", "physics_joint_pulley_create", 12},
        {"physics_joint_wheel_create", "physics_joint_wheel_create", 12},
        {"physics_joint_gear_create", "physics_joint_gear_create", 5},
        {"physics_joint_weld_create", "physics_joint_weld_create", 8},
        {"physics_joint_friction_create", "physics_joint_friction_create", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> args(c.args, 1.0);
        args[0] = 100001;
        // 100009 was placed but had no fixture bound, so it has no body. For the gear the
        // remaining arguments name joints that do not exist yet, and the message shows that the
        // bodies are checked first.
        args[1] = 100009;
        EXPECT_EQ(PhysicsCall(c.name, nullptr, args), -1.0);
        EXPECT_NE(errors_.Take().find(std::string(c.heading) +
                                      ": An instance does not have an associated physics representation"),
                  std::string::npos);
    }
    for (const char* name : {"physics_joint_enable_motor", "physics_joint_get_value", "physics_joint_set_value"}) {
        PhysicsCall(name, nullptr, {77, 1, 1});
        EXPECT_NE(errors_.Take().find(kNoJoint), std::string::npos) << name;
    }
    PhysicsCall("physics_joint_delete", nullptr, {77});  // unknown: ignored
    EXPECT_EQ(errors_.Take(), "");
    const double first = Revolute();
    PhysicsCall("physics_joint_delete", nullptr, {first});
    // The deleted joint's id is not given out again, so an id that a game still holds cannot come
    // to mean another joint.
    EXPECT_EQ(Revolute(), first + 1);
    // Self (-1) and other (-2), and an object's first instance.
    EXPECT_EQ(PhysicsCall("physics_joint_friction_create", a_, {-1, static_cast<double>(crate_->index), 0, 0, 1, 1, 0}),
              -1.0);  // the object's first instance is a_ itself: refused
    // first + 2 follows directly on the last joint's first + 1, so the refused call above used up
    // no id.
    EXPECT_EQ(PhysicsCall("physics_joint_friction_create", a_, {-2, 100002, 0, 0, 1, 1, 0}), first + 2);
    room_->physicsWorld = nullptr;
    // This joint does exist, so the message is about the missing world and not about the id.
    PhysicsCall("physics_joint_delete", nullptr, {first + 1});
    EXPECT_NE(errors_.Take().find(kNoWorld), std::string::npos);
    room_->physicsWorld = world_;
}

TEST_F(PhysicsJointTest, RopeHoldsBodiesWithinItsLengthAndAMotorTurnsAWheel) {
    // a_ hangs from a static anchor by a rope of 60 pixels.
    CObject* post = NewObject();
    CInstance* anchor = Place(100010, post->index);
    anchor->x = 100.0f;
    anchor->y = 40.0f;
    const double fixed = PhysicsCall("physics_fixture_create", nullptr, {});
    // No density is set here, unlike for box_, and the bodies bound with it stay where they are.
    PhysicsCall("physics_fixture_set_box_shape", nullptr, {fixed, 2, 2});
    ASSERT_EQ(PhysicsCall("physics_fixture_bind", anchor, {fixed, -1}), 0.0);
    // The anchor at y = 40 and a_ at y = 100 are exactly 60 pixels apart, so the rope starts at
    // its full length.
    const double rope = PhysicsCall("physics_joint_rope_create", nullptr, {100010, 100001, 100, 40, 100, 100, 60, 0});
    ASSERT_GT(rope, 0.0);
    EXPECT_FLOAT_EQ(Value(rope, kMaxLength), 60.0f);
    // The wheel: b_ on a motor joint to a second post.
    CInstance* hub = Place(100011, post->index);
    hub->x = 200.0f;
    hub->y = 100.0f;
    ASSERT_EQ(PhysicsCall("physics_fixture_bind", hub, {fixed, -1}), 0.0);
    // The motor turns b_ against a body that stands still, so b_'s own angular velocity can be
    // compared with the motor speed of 3.
    const double wheel =
        PhysicsCall("physics_joint_revolute_create", nullptr, {100011, 100002, 200, 100, 0, 0, 0, 1000, 3, 1, 0});
    ASSERT_GT(wheel, 0.0);
    float longest = 0.0f;
    for (int i = 0; i < 300; ++i) {
        Physics_StepWorld(world_, 60, false);
        // Measured after each of the 300 steps (5 seconds at 60 a second), so a stretch in the
        // middle of a swing counts too. The pixel of slack below allows for the solver's small
        // give.
        longest = std::max(longest, std::hypot(a_->x - 100.0f, a_->y - 40.0f));
    }
    EXPECT_LT(longest, 60.0f + 1.0f);
    EXPECT_GT(a_->y, 90.0f);  // it fell until the rope held it
    EXPECT_NEAR(b_->physicsObject->body->GetAngularVelocity(), 3.0f, 1e-3f);
}

// What the library would abort the process on is refused, with -1. (The children
// end with _exit: what the fixture holds is not theirs to free.)
TEST_F(PhysicsJointTest, RefusedDefinitionsLeaveTheProcessRunning) {
    // In this style the child starts the program anew and runs the test up to its own statement,
    // SetUp included, instead of carrying on from the parent's state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One fault to a row: the same body twice, a pulley ratio of 0 or -1, limits that cross, or a
    // negative largest force or torque.
    const struct {
        const char* name;
        std::vector<double> args;
    } cases[] = {
        {"physics_joint_distance_create", {100001, 100001, 0, 0, 10, 0, 0}},
        {"physics_joint_pulley_create", {100001, 100002, 100, 0, 200, 0, 0, 0, 0, 0, 0, 0}},
        {"physics_joint_pulley_create", {100001, 100002, 100, 0, 200, 0, 0, 0, 0, 0, -1, 0}},
        {"physics_joint_revolute_create", {100001, 100002, 100, 100, 45, -45, 1, 10, 5, 1, 0}},
        {"physics_joint_prismatic_create", {100001, 100002, 100, 100, 1, 0, 10, -10, 1, 10, 5, 1, 0}},
        {"physics_joint_friction_create", {100001, 100002, 100, 100, -1, 1, 0}},
        {"physics_joint_friction_create", {100001, 100002, 100, 100, 1, -1, 0}},
        {"physics_joint_revolute_create", {100001, 100002, 100, 100, 0, 0, 0, -10, 5, 1, 0}},
        {"physics_joint_wheel_create", {100001, 100002, 100, 100, 0, 1, 1, -10, 5, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The child exits with 0 only if creation gave -1. An abort ends it by a signal, which
        // ExitedWithCode does not match. The five steps catch a definition that is taken at
        // creation and fails once the solver runs.
        EXPECT_EXIT(
            {
                const double id = PhysicsCall(c.name, nullptr, c.args);
                for (int i = 0; i < 5; ++i) Physics_StepWorld(world_, 60, false);
                _exit(id == -1.0 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // Through the value codes: a friction joint's negative maxima.
    const double friction = PhysicsCall("physics_joint_friction_create", nullptr, {100001, 100002, 100, 100, 1, 1, 0});
    // The refused maxima must leave the 1 and 1 from creation. They are read inside the child,
    // since the parent does not see what the child changes.
    EXPECT_EXIT(
        {
            PhysicsCall("physics_joint_set_value", nullptr, {friction, 23, -1});
            PhysicsCall("physics_joint_set_value", nullptr, {friction, 24, -1});
            Physics_StepWorld(world_, 60, false);
            _exit(Value(friction, 23) == 1.0 && Value(friction, 24) == 1.0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
