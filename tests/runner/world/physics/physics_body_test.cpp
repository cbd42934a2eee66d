// Instance bodies as games reach them: bindings (body type, placement), the body
// builtins with their messages, the phy_* variables, the instance's own physics
// set-up from its object, and the collision events raised from contacts with
// their contact-point readings.
#include <gtest/gtest.h>

#include <box2d/b2_collision.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "draw/sprite/sprite.h"
#include "event_test_support.h"
#include "physics/physics_fixture.h"
#include "physics/physics_guard.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "runner/builtin_families.h"
#include "runner/variables/builtin_variables.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/physics/room_physics.h"
#include "support/error_capture.h"
#include "world/physics/physics_test_support.h"

namespace {

using eventtest::EventWorld;
using eventtest::TestCode;

// Tests search for this text inside the captured error output rather than comparing the whole
// message, so any prefix the builtin puts in front of it does not matter.
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
using physicstest::kNoResult;
using physicstest::kNoWorld;
using physicstest::PhysicsCall;

// Builds on EventWorld's room by filling the builtin and variable tables, so tests can call
// builtins and use phy_* variables by name. Each test starts without a physics world: it places
// instances, calls MakeWorld, and then binds box definitions to give the instances bodies.
// Instances can be positioned before the world exists because binding takes the position from the
// instance at that moment.
class PhysicsBodyTest : public EventWorld {
protected:
    void SetUp() override {
        EventWorld::SetUp();
        Runner_InstallBuiltinFamilies();
        InitQSLFunctions();
        InitBuiltinVariables();
        Physics_RemoveAssertHandler();  // refusals are reported in debug mode only
    }
    // Undoes SetUp in reverse: the variable table goes first, then the builtin table, then the
    // world underneath them.
    void TearDown() override {
        BuiltinVariable_FreeAll();
        Builtin_FreeTable();
        EventWorld::TearDown();
    }

    // A builtin variable read (kNoResult when it fails) and write.
    static double Read(CInstance* self, const char* name, int32_t index = ARRAY_INDEX_NONE) {
        ScriptValue out = ScriptValue::Real(kNoResult);
        // The result of the name lookup indexes the table directly, so name has to be a registered
        // variable. A getter that returns false becomes kNoResult, which lets tests check for a
        // refused read with a plain comparison.
        if (!BuiltinVariable.Table[BuiltinVariable_Find(name)].getter(self, index, &out)) return kNoResult;
        return out.real;
    }
    // Writes without an array index and passes on the setter's own result. Tests that write a
    // refused value look at the body afterwards instead of relying on this result.
    static bool Write(CInstance* self, const char* name, double value) {
        ScriptValue v = ScriptValue::Real(value);
        return BuiltinVariable.Table[BuiltinVariable_Find(name)].setter(self, ARRAY_INDEX_NONE, &v);
    }

    // Creates the world at 0.1 metres per pixel, the factor behind the numbers in these tests: 100
    // pixels are 10 metres. The builtin attaches the world to the room, so the pointer is read
    // back from there.
    CPhysicsWorld* MakeWorld(int32_t roomSpeed = 60) {
        room_->speed = roomSpeed;
        PhysicsCall("physics_world_create", nullptr, {0.1});
        return room_->physicsWorld;
    }
    // A box definition of w x h pixels with the density.
    double Box(double density, double w = 10, double h = 10) {
        const double id = PhysicsCall("physics_fixture_create", nullptr, {});
        // The shape builtin takes half extents, so the default 10 x 10 pixels are passed as 5 and
        // 5 and make a box of 1 x 1 metre. The returned id names a definition only; no body exists
        // until it is bound.
        PhysicsCall("physics_fixture_set_box_shape", nullptr, {id, w / 2, h / 2});
        PhysicsCall("physics_fixture_set_density", nullptr, {id, density});
        return id;
    }

    // Take() returns the messages gathered so far and empties the store, so each check sees just
    // what was reported since the previous one.
    ErrorCapture errors_;
};

// The first fixture bound to an instance creates its body and fixes the type: density 0 gives
// static, density 0 with the kinematic flag gives kinematic, and a positive density gives dynamic.
// The return value is the index of the new fixture on that body.
TEST_F(PhysicsBodyTest, BindingDecidesTheBodyTypeOnceAndPlacesTheBody) {
    CObject* crate = NewObject();
    CInstance* a = Place(100001, crate->index);
    CInstance* b = Place(100002, crate->index);
    CInstance* c = Place(100003, crate->index);
    MakeWorld();
    const double kinematic = Box(0);
    PhysicsCall("physics_fixture_set_kinematic", nullptr, {kinematic});
    EXPECT_EQ(PhysicsCall("physics_fixture_bind", a, {Box(0), -1}), 0.0);
    EXPECT_EQ(a->physicsObject->body->GetType(), b2_staticBody);
    EXPECT_EQ(PhysicsCall("physics_fixture_bind", c, {kinematic, -1}), 0.0);
    EXPECT_EQ(c->physicsObject->body->GetType(), b2_kinematicBody);
    EXPECT_EQ(PhysicsCall("physics_fixture_bind", b, {Box(0.5), -1}), 0.0);
    // A second fixture on the same body gets index 1. Its density of 0 would have made a new body
    // static, but this one stays dynamic.
    EXPECT_EQ(PhysicsCall("physics_fixture_bind", b, {Box(0), -1}), 1.0);
    EXPECT_EQ(b->physicsObject->body->GetType(), b2_dynamicBody);

    CInstance* d = Place(100004, crate->index);
    d->x = 100.0f;
    d->y = 50.0f;
    d->imageAngle = 90.0f;
    // The body goes to the instance's position less the offset turned by the body's angle. The
    // offset (10, 0) turned by -90 degrees is (0, -10), so (100, 50) becomes (100, 60) pixels,
    // which is (10, 6) metres.
    EXPECT_EQ(PhysicsCall("physics_fixture_bind_ext", d, {Box(1), -1, 10, 0}), 0.0);
    const b2Body* body = d->physicsObject->body;
    EXPECT_NEAR(body->GetPosition().x, 10.0f, 1e-5f);
    EXPECT_NEAR(body->GetPosition().y, 6.0f, 1e-5f);
    // The sign flips between the image angle and the body's angle: 90 degrees on the instance is
    // minus half pi in the library. The comparison is exact, so the conversion has to use this
    // same single-precision pi.
    EXPECT_EQ(body->GetAngle(), -3.1415927410125732f / 2.0f);

    // A definition that was never given a shape cannot be bound: the call returns -1 and reports
    // an error.
    const double empty = PhysicsCall("physics_fixture_create", nullptr, {});
    EXPECT_EQ(PhysicsCall("physics_fixture_bind", Place(100005, crate->index), {empty, -1}), -1.0);
    EXPECT_NE(errors_.Take().find("No fixture shape data present for "), std::string::npos);
}

TEST_F(PhysicsBodyTest, MaterialBuiltinsReadAndWriteFixturesByIndex) {
    CObject* crate = NewObject();
    CInstance* a = Place(100001, crate->index);
    CInstance* bare = Place(100002, crate->index);
    MakeWorld();
    const double box = Box(1);
    PhysicsCall("physics_fixture_set_friction", nullptr, {box, 0.25});
    ASSERT_EQ(PhysicsCall("physics_fixture_bind", a, {box, -1}), 0.0);
    EXPECT_FLOAT_EQ(PhysicsCall("physics_get_friction", a, {0}), 0.25f);
    // An index past the last fixture reads as 0 without a message, while an instance with no body
    // gives -1 and an error. Callers can tell the two cases apart.
    EXPECT_EQ(PhysicsCall("physics_get_friction", a, {7}), 0.0);
    EXPECT_EQ(errors_.Take(), "");
    EXPECT_EQ(PhysicsCall("physics_get_friction", bare, {0}), -1.0);
    EXPECT_NE(errors_.Take().find(kNoBody), std::string::npos);

    EXPECT_EQ(PhysicsCall("physics_set_friction", a, {0.4, 0.75}), 0.0);  // index rounded
    EXPECT_EQ(PhysicsCall("physics_set_restitution", a, {0, 0.5}), 0.0);
    // Changing a fixture's density in the library does not update the body's mass by itself. Going
    // from density 1 to 2 must double the mass here, which shows that the builtin recomputes the
    // mass data too.
    const float massBefore = a->physicsObject->body->GetMass();
    EXPECT_EQ(PhysicsCall("physics_set_density", a, {0, 2}), 0.0);
    EXPECT_FLOAT_EQ(PhysicsCall("physics_get_friction", a, {0}), 0.75f);
    EXPECT_FLOAT_EQ(PhysicsCall("physics_get_restitution", a, {0}), 0.5f);
    EXPECT_FLOAT_EQ(PhysicsCall("physics_get_density", a, {0}), 2.0f);
    EXPECT_FLOAT_EQ(a->physicsObject->body->GetMass(), 2.0f * massBefore);
    // Values the library would abort on are refused; the fixture keeps its own.
    PhysicsCall("physics_set_density", a, {0, -1});
    PhysicsCall("physics_set_friction", a, {0, 1e39});  // infinite in single precision
    EXPECT_FLOAT_EQ(PhysicsCall("physics_get_density", a, {0}), 2.0f);
    EXPECT_FLOAT_EQ(PhysicsCall("physics_get_friction", a, {0}), 0.75f);

    // The first argument picks the instance, with -1 for the caller, and the second is the fixture
    // index. The result is 1 when a fixture was removed, 0 when the body has none at that index,
    // and -1 when the instance has no body or does not exist.
    EXPECT_EQ(PhysicsCall("physics_remove_fixture", a, {-1, 0}), 1.0);
    EXPECT_EQ(PhysicsCall("physics_remove_fixture", a, {-1, 0}), 0.0);
    EXPECT_EQ(a->physicsObject->body->GetFixtureList(), nullptr);
    EXPECT_EQ(PhysicsCall("physics_remove_fixture", bare, {-1, 0}), -1.0);
    EXPECT_EQ(PhysicsCall("physics_remove_fixture", a, {100777, 0}), -1.0);
    EXPECT_NE(errors_.Take().find("  is not valid."), std::string::npos);
}

TEST_F(PhysicsBodyTest, ForcesMoveOnlyDynamicBodiesAndNeedBodyThenWorld) {
    CObject* crate = NewObject();
    CInstance* dynamic = Place(100001, crate->index);
    CInstance* kinematic = Place(100002, crate->index);
    // Moves the second box well clear of the first, so the step below brings no contact between
    // them that could disturb the velocities.
    kinematic->x = 200.0f;
    CPhysicsWorld* world = MakeWorld();
    PhysicsCall("physics_world_gravity", nullptr, {0, 0});
    ASSERT_EQ(PhysicsCall("physics_fixture_bind", dynamic, {Box(1), -1}), 0.0);
    const double k = Box(0);
    PhysicsCall("physics_fixture_set_kinematic", nullptr, {k});
    ASSERT_EQ(PhysicsCall("physics_fixture_bind", kinematic, {k, -1}), 0.0);

    b2Body* body = dynamic->physicsObject->body;
    const float mass = body->GetMass();  // 1 x 1 metre at density 1
    // An impulse at the centre changes the velocity by impulse / mass only.
    PhysicsCall("physics_apply_impulse", dynamic, {0, 0, 2, 0});
    EXPECT_NEAR(body->GetLinearVelocity().x, 2.0f / mass, 1e-5f);
    EXPECT_NEAR(body->GetAngularVelocity(), 0.0f, 1e-6f);
    // Off centre (5 pixels below) it also turns the body: r x p / I.
    PhysicsCall("physics_apply_impulse", dynamic, {0, 5, 2, 0});
    // The arm is 5 pixels, or (0, 0.5) metres, and the impulse (2, 0), so the cross product is 0 x
    // 0 - 0.5 x 2 = -1. A unit square of mass 1 has inertia 1/6, which gives about -6 radians per
    // second.
    EXPECT_NEAR(body->GetAngularVelocity(), (0.0f * 0.0f - 0.5f * 2.0f) / body->GetInertia(), 1e-5f);
    PhysicsCall("physics_apply_force", kinematic, {200, 0, 100, 100});
    PhysicsCall("physics_apply_torque", kinematic, {100});
    PhysicsCall("physics_apply_impulse", kinematic, {200, 0, 100, 100});
    // The library turns forces and torques into velocity only while it steps, so without this step
    // the zero checks would pass even if the force had been accepted.
    Physics_StepWorld(world, 60, false);
    EXPECT_EQ(kinematic->physicsObject->body->GetLinearVelocity().x, 0.0f);
    EXPECT_EQ(kinematic->physicsObject->body->GetAngularVelocity(), 0.0f);
    EXPECT_EQ(errors_.Take(), "");

    // The body is checked before the world; torque and the material builtins need no world.
    CInstance* bare = Place(100003, crate->index);
    PhysicsCall("physics_apply_force", bare, {0, 0, 1, 1});
    EXPECT_NE(errors_.Take().find(kNoBody), std::string::npos);
    // Detaches the world from the room without destroying it; the local pointer keeps it so that
    // it can be put back once the calls without a world are done.
    room_->physicsWorld = nullptr;
    PhysicsCall("physics_apply_force", dynamic, {0, 0, 1, 1});
    EXPECT_NE(errors_.Take().find(kNoWorld), std::string::npos);
    PhysicsCall("physics_apply_torque", dynamic, {1});
    PhysicsCall("physics_get_friction", dynamic, {0});
    EXPECT_EQ(errors_.Take(), "");
    room_->physicsWorld = world;

    // Mass data the library would abort on is refused.
    PhysicsCall("physics_mass_properties", dynamic, {0, 0, 0, 1});
    // The arguments are mass, centre x and y in pixels, and inertia about the body's origin. The
    // library subtracts mass times the squared centre distance and needs a positive remainder: 2 x
    // 1 x 1 = 2 is more than 0.5, so this is refused. The accepted call below has 3 x 1 x 1 = 3
    // against 5.
    PhysicsCall("physics_mass_properties", dynamic, {2, 10, 0, 0.5});  // inertia below m |c|^2
    EXPECT_FLOAT_EQ(body->GetMass(), mass);
    PhysicsCall("physics_mass_properties", dynamic, {3, 10, 0, 5});
    EXPECT_FLOAT_EQ(body->GetMass(), 3.0f);
    EXPECT_NEAR(body->GetLocalCenter().x, 1.0f, 1e-6f);
}

TEST_F(PhysicsBodyTest, VariablesReadAndWriteTheBodyInPixelsAndDegrees) {
    CObject* crate = NewObject();
    CInstance* a = Place(100001, crate->index);
    CInstance* s = Place(100002, crate->index);
    a->x = 100.0f;
    a->y = 50.0f;
    CPhysicsWorld* world = MakeWorld();
    ASSERT_EQ(PhysicsCall("physics_fixture_bind", a, {Box(1), -1}), 0.0);
    ASSERT_EQ(PhysicsCall("physics_fixture_bind", s, {Box(0), -1}), 0.0);
    b2Body* body = a->physicsObject->body;
    // phy_speed_x counts pixels per game step, so it depends on the room speed. The
    // phy_linear_velocity variables count pixels per second and use the metre scale alone.
    EXPECT_TRUE(Write(a, "phy_speed_x", 2));
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 12.0f);  // 2 x 0.1 x 60
    EXPECT_NEAR(Read(a, "phy_speed_x"), 2.0, 1e-5);
    EXPECT_TRUE(Write(a, "phy_position_y", 80));
    EXPECT_FLOAT_EQ(body->GetPosition().y, 8.0f);
    EXPECT_FLOAT_EQ(body->GetPosition().x, 10.0f);
    // phy_rotation keeps the library's sign: writing 90 gives plus half pi, whereas an image angle
    // of 90 is negated when the body is created.
    EXPECT_TRUE(Write(a, "phy_rotation", 90));
    EXPECT_NEAR(body->GetAngle(), 3.1415927f / 2.0f, 1e-6f);
    EXPECT_NEAR(Read(a, "phy_rotation"), 90.0, 1e-4);
    EXPECT_EQ(Read(a, "phy_dynamic"), 1.0);
    EXPECT_FLOAT_EQ(Read(a, "phy_mass"), body->GetMass());
    // A velocity makes a static body kinematic.
    b2Body* fixed = s->physicsObject->body;
    // The library ignores a velocity set on a static body, so the setter has to change the type
    // first. 30 pixels per second are then 3 metres per second.
    EXPECT_TRUE(Write(s, "phy_linear_velocity_x", 30));
    EXPECT_EQ(fixed->GetType(), b2_kinematicBody);
    EXPECT_FLOAT_EQ(fixed->GetLinearVelocity().x, 3.0f);
    // Values the library would spoil itself with are refused.
    Write(a, "phy_position_x", 1e40);  // infinite metres in single precision
    Write(a, "phy_linear_damping", -1);
    EXPECT_FLOAT_EQ(body->GetPosition().x, 10.0f);
    EXPECT_EQ(body->GetLinearDamping(), 0.0f);
    // The previous position is each body's own before the last step.
    const float fixedBefore = fixed->GetPosition().x;
    Physics_StepWorld(world, 60, false);
    EXPECT_FLOAT_EQ(Read(a, "phy_position_xprevious"), 100.0f);
    EXPECT_NEAR(Read(s, "phy_position_xprevious"), fixedBefore * 10.0f, 1e-3);
    // One step of 1/60 second at 3 metres per second moves the body 0.05 metres, or half a pixel.
    // The previous position must not include that half pixel.
    EXPECT_NEAR(Read(s, "phy_position_x"), (fixedBefore + 3.0f / 60.0f) * 10.0f, 1e-3);
    EXPECT_EQ(Read(a, "phy_collision_points"), 0.0);
}

// Compares the builtin with a direct library call on the same shapes, giving a a trial position
// and angle while its real body stays where it is. The wall is named once by object index and once
// by instance id, and both must give the same answer.
TEST_F(PhysicsBodyTest, TestOverlapAgreesWithTheLibrary) {
    CObject* crate = NewObject();
    CObject* wall = NewObject();
    CInstance* a = Place(100001, crate->index);
    CInstance* w = Place(100002, wall->index);
    w->x = 100.0f;
    MakeWorld();
    ASSERT_EQ(PhysicsCall("physics_fixture_bind", a, {Box(1), -1}), 0.0);
    ASSERT_EQ(PhysicsCall("physics_fixture_bind", w, {Box(0, 20, 20), -1}), 0.0);
    // The wall covers 90 to 110 and the unturned box reaches 5 pixels either side of x. At 84 it
    // ends at 89 and misses; at 86 it ends at 91 and overlaps. Turned by 45 degrees it reaches
    // about 7.07 pixels, so 84 overlaps as well, while 80 still misses.
    for (double x : {0.0, 80.0, 84.0, 86.0, 100.0}) {
        for (double angle : {0.0, 45.0}) {
            SCOPED_TRACE(std::to_string(x) + " " + std::to_string(angle));
            b2Transform at;
            at.Set(b2Vec2(static_cast<float>(x) * 0.1f, 0.0f), static_cast<float>(angle) * 3.1415927f / 180.0f);
            const bool expected = b2TestOverlap(a->physicsObject->body->GetFixtureList()->GetShape(), 0,
                                                w->physicsObject->body->GetFixtureList()->GetShape(), 0, at,
                                                w->physicsObject->body->GetTransform());
            EXPECT_EQ(PhysicsCall("physics_test_overlap", a, {x, 0, angle, static_cast<double>(wall->index)}),
                      expected ? 1.0 : 0.0);
            EXPECT_EQ(PhysicsCall("physics_test_overlap", a, {x, 0, angle, 100002}), expected ? 1.0 : 0.0);
        }
    }
    EXPECT_EQ(PhysicsCall("physics_test_overlap", a, {0, 0, 0, -1}), 1.0);  // itself where it is
    EXPECT_EQ(errors_.Take(), "");
    // A target id with no instance behind it is reported as an error and still returns 0, the same
    // value as no overlap.
    EXPECT_EQ(PhysicsCall("physics_test_overlap", a, {0, 0, 0, 100999}), 0.0);
    EXPECT_NE(errors_.Take().find("physics_test_overlap:   is not valid."), std::string::npos);
    // 1e39 does not fit in single precision, so the trial position would be infinite; the answer
    // is then 0.
    EXPECT_EQ(PhysicsCall("physics_test_overlap", w, {1e39, 0, 0, -3}), 0.0);
}

// The object's own physics settings make the body when the instance is set up.
TEST_F(PhysicsBodyTest, SetupBuildsTheBodyFromTheObjectsSettings) {
    const int32_t sprite = Sprite_AddEmpty();
    CObject* ball = NewObject();
    ball->usesPhysics = true;
    ball->physicsShape = 0;
    ball->physicsDensity = 0.5f;
    ball->physicsFriction = 0.3f;
    ball->physicsPointCount = 2;
    // The object holds this array through a raw pointer, so it comes from the runner's allocator,
    // and the test does not free it.
    ball->physicsPoints = static_cast<ObjectPhysicsPoint*>(MEM_ALLOC(2 * sizeof(ObjectPhysicsPoint)));
    // Together the points describe a circle of radius 8 pixels centred at (8, 8). At scale 2 the
    // radius becomes 16 pixels, or 1.6 metres, and the centre moves to (16, 16), which puts the
    // body at 116 pixels.
    ball->physicsPoints[0] = {8.0f, 8.0f};
    ball->physicsPoints[1] = {8.0f, 0.0f};
    CInstance* a = Place(100001, ball->index);
    a->spriteIndex = sprite;
    a->x = 100.0f;
    a->y = 100.0f;
    a->imageXScale = a->imageYScale = 2.0f;
    MakeWorld();
    // The settings, position and scale are read during this call, so they must all be in place
    // before it, and the room must already have its world.
    a->ResetPhysics(room_.get());
    ASSERT_NE(a->physicsObject, nullptr);
    const b2Body* body = a->physicsObject->body;
    EXPECT_EQ(body->GetType(), b2_dynamicBody);
    EXPECT_FLOAT_EQ(body->GetFixtureList()->GetShape()->m_radius, 8.0f * 0.1f * 2.0f);
    EXPECT_FLOAT_EQ(body->GetFixtureList()->GetFriction(), 0.3f);
    EXPECT_NEAR(body->GetPosition().x, (100.0f + 16.0f) * 0.1f, 1e-5f);  // less the offset (-16, -16)
    // Unequal scales: the circle keeps scale 1 and says so.
    a->imageYScale = 1.0f;
    // A second reset replaces the body, so the body pointer taken above must not be used after
    // this; the checks below go through the instance again.
    a->ResetPhysics(room_.get());
    EXPECT_NE(errors_.Take().find("Image scale for physics object using circle collision should not vary"),
              std::string::npos);
    EXPECT_FLOAT_EQ(a->physicsObject->body->GetFixtureList()->GetShape()->m_radius, 0.8f);
    EXPECT_EQ(room_->physicsWorld->Library()->GetBodyCount(), 1);  // the old body went
}

// ---- Contacts ----------------------------------------------------------------------

// A box resting on a floor; the box's object has a collision event for the floor's.
class PhysicsContactTest : public PhysicsBodyTest {
protected:
    void SetUp() override {
        PhysicsBodyTest::SetUp();
        boxObject_ = NewObject();
        floorObject_ = NewObject();
        // The last argument is the number of the routine to run, the same number that selects an
        // entry in TestCode::actions. Routine 1 therefore belongs to the box's event and routine 2
        // to the floor's.
        SetEvent(boxObject_, EVENT_COLLISION, floorObject_->index, 1);
        SetEvent(floorObject_, EVENT_COLLISION, boxObject_->index, 2);
        ObjectLists_Build();
        box_ = Place(100001, boxObject_->index);
        floor_ = Place(100002, floorObject_->index);
        // The box is 10 pixels high and the floor 20, so the box's bottom edge and the floor's top
        // edge both lie at y = 100. They touch from the start, and gravity only has to keep them
        // pressed together.
        box_->y = 95.0f;
        floor_->y = 110.0f;
        world_ = MakeWorld(30);
        world_->updateSpeed = 60;  // two library steps per game step
        ASSERT_EQ(PhysicsCall("physics_fixture_bind", floor_, {Box(0, 200, 20), -1}), 0.0);
        ASSERT_EQ(PhysicsCall("physics_fixture_bind", box_, {Box(1), -1}), 0.0);
        // Let it touch (resting bodies fall asleep after half a second and are
        // then no longer solved), then count only the next game step.
        for (int i = 0; i < 3; ++i) Physics_StepWorld(world_, 30, false);
        // The three game steps are six library steps, or 0.1 seconds, so the box is still awake.
        // They raise collision events of their own, which must be dropped here.
        TestCode::calls.clear();
    }

    CObject* boxObject_ = nullptr;
    CObject* floorObject_ = nullptr;
    CInstance* box_ = nullptr;
    CInstance* floor_ = nullptr;
    CPhysicsWorld* world_ = nullptr;
};

// Two library steps with two corner points each must reach the script as one event with four
// points, not as two separate events.
TEST_F(PhysicsContactTest, RestingBoxGivesOneRecordWithAManifoldPerLibraryStep) {
    std::vector<double> points;
    std::vector<double> xs;
    std::vector<double> ys;
    bool pastEnd = true;
    TestCode::actions[1] = [&](CInstance* self, CInstance*) {
        points.push_back(Read(self, "phy_collision_points"));
        for (int32_t i = 0; i < 4; ++i) {
            xs.push_back(Read(self, "phy_collision_x", i));
            ys.push_back(Read(self, "phy_collision_y", i));
        }
        // With four points the valid indices are 0 to 3, so reading index 4 must fail.
        pastEnd = Read(self, "phy_collision_x", 4) == kNoResult;
        // The sign of the normal depends on which of the two fixtures the library calls A, so only
        // its size is checked.
        EXPECT_NEAR(std::fabs(Read(self, "phy_col_normal_y", 3)), 1.0, 1e-4);  // between box and floor
        EXPECT_EQ(Read(self, "phy_collision_x"), xs[0]);                       // no index: point 0
    };
    Physics_StepWorld(world_, 30, false);
    // Both events, each with the other instance as other (which one runs first
    // is the library's choice of fixture A).
    ASSERT_EQ(TestCode::calls.size(), 2u);
    for (const auto& call : TestCode::calls) {
        EXPECT_EQ(call.routine, call.self == 100001 ? 1 : 2);
        EXPECT_EQ(call.other, call.self == 100001 ? 100002 : 100001);
        EXPECT_EQ(call.eventType, EVENT_COLLISION);
    }
    // The list holds one entry per run of the box's event, so this checks both the count of four
    // points and that the event ran once.
    EXPECT_EQ(points, std::vector<double>{4.0});
    EXPECT_TRUE(pastEnd);
    // The box's bottom corners, once per manifold, in pixels.
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(std::fabs(xs[static_cast<size_t>(i)] - box_->x), 5.0, 0.1) << i;
        EXPECT_NEAR(ys[static_cast<size_t>(i)], 100.0, 0.1) << i;
    }
    // Outside the events nothing is current.
    EXPECT_EQ(Read(box_, "phy_collision_points"), 0.0);
    // Without a current contact the point count still reads as 0, but reading a point fails.
    EXPECT_EQ(Read(box_, "phy_collision_x", 0), kNoResult);
}

TEST_F(PhysicsContactTest, PausedWorldRaisesNoEvents) {
    world_->paused = true;
    Physics_StepWorld(world_, 30, false);
    EXPECT_TRUE(TestCode::calls.empty());
}

TEST_F(PhysicsContactTest, BodyDestroyedInTheFirstEventSkipsTheSecondAndItsRecords) {
    // A second box on the floor gives a second record, popped first.
    CInstance* other = Place(100003, boxObject_->index);
    // At x = 50 the second box covers 45 to 55, clear of the first box at -5 to 5 and still on the
    // floor, which reaches from -100 to 100.
    other->x = 50.0f;
    other->y = 95.0f;
    ASSERT_EQ(PhysicsCall("physics_fixture_bind", other, {Box(1), -1}), 0.0);
    // After these steps the first box has had twelve library steps, or 0.2 seconds, so both boxes
    // are still awake and go on producing records.
    for (int i = 0; i < 3; ++i) Physics_StepWorld(world_, 30, false);
    TestCode::calls.clear();
    // The first event to run takes the floor's body away: its partner's event and
    // the other box's record are skipped.
    auto destroyFloor = [&](CInstance*, CInstance*) {
        // The check keeps the body from being destroyed twice if the action runs again.
        if (floor_->physicsObject != nullptr) Physics_DestroyBody(nullptr, floor_);
    };
    // Either event of a pair may come first, so both routines get the same action. Undisturbed,
    // the two records would raise four events; just one may run here.
    TestCode::actions[1] = destroyFloor;
    TestCode::actions[2] = destroyFloor;
    Physics_StepWorld(world_, 30, false);
    EXPECT_EQ(TestCode::calls.size(), 1u);
}

TEST_F(PhysicsContactTest, ASensorRaisesItsEventsOnceWhenTheOverlapBegins) {
    CInstance* sensor = Place(100003, floorObject_->index);
    sensor->x = 300.0f;
    sensor->y = 300.0f;
    const double s = Box(0, 40, 40);
    PhysicsCall("physics_fixture_set_sensor", nullptr, {s, 1});
    ASSERT_EQ(PhysicsCall("physics_fixture_bind", sensor, {s, -1}), 0.0);
    Physics_StepWorld(world_, 30, false);
    // Drops the events of the box resting on the floor. The sensor is still far away from the box
    // at this point.
    TestCode::calls.clear();
    // The box is moved into the sensor and held there (no gravity).
    PhysicsCall("physics_world_gravity", nullptr, {0, 0});
    Write(box_, "phy_position_x", 300);
    Write(box_, "phy_position_y", 300);
    // Cancels any remaining fall, so that with gravity off the box stays inside the sensor's 280
    // to 320 range during all five steps.
    Write(box_, "phy_speed_y", 0);
    int fromSensor = 0;
    for (int i = 0; i < 5; ++i) {
        Physics_StepWorld(world_, 30, false);
        for (const auto& call : TestCode::calls) fromSensor += call.other == 100003 || call.self == 100003;
        // Cleared after each step so that no call is counted twice. A solid contact would raise
        // its two events in every one of the five game steps, ten in all; the sensor must stop at
        // two.
        TestCode::calls.clear();
    }
    EXPECT_EQ(fromSensor, 2);  // both events, once
}

// Fills a record directly, with no world or bodies. It holds at most eight manifolds, and a
// further one is left out without changing either count.
TEST_F(PhysicsContactTest, ANinthManifoldIsDroppedWithAWarning) {
    PhysicsContactRecord record;
    PhysicsContactManifold m{};
    m.manifold.pointCount = 1;
    // The library's default constructor for a transform sets nothing, so both transforms are given
    // definite values before the manifold is copied around.
    m.transformA.SetIdentity();
    m.transformB.SetIdentity();
    for (int i = 0; i < 9; ++i) record.AddManifold(m);
    EXPECT_EQ(record.manifoldCount, 8);
    EXPECT_EQ(record.PointCount(), 8);
}

}  // namespace
