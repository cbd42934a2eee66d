// A room's physics world as the runner drives it: the world and fixture builtins
// with their messages, one game step (library steps, positions written back),
// bindings whose collision categories come from the objects' collision events,
// and the bodies a deleted world takes with it.
#include <gtest/gtest.h>

#include <box2d/b2_contact.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "event_test_support.h"
#include "physics/physics_fixture.h"
#include "physics/physics_guard.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "runner/builtin_families.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/physics/physics_builtins.h"
#include "runner/world/physics/room_physics.h"
#include "support/error_capture.h"
#include "world/physics/physics_test_support.h"

namespace {

using eventtest::EventWorld;

// The tests look for these texts with find, as substrings, so whatever a builtin puts before or
// after the text does not matter to them.
constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoFixture = "The physics fixture does not exist";
// Expected in two situations below: a polygon whose points run the wrong way round, and a point
// added to a fixture that is a circle.
constexpr const char* kBadPoint =
    "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";

using physicstest::kNoResult;
using physicstest::kNoWorld;
using physicstest::PhysicsCall;

// Times in seconds handed to the step observer, in call order. It sits at namespace scope because
// the observer is a lambda without captures and can reach nothing else; whoever counts steps has
// to clear it first.
std::vector<float> g_steps;

// Fixture of all tests here: the event world with its room, plus a filled builtin table and a step
// observer. The tests work through builtins called by name and then look directly at the room,
// world and body structures, so a wrong conversion between pixels and metres shows on one side or
// the other.
class PhysicsRoomTest : public EventWorld {
protected:
    void SetUp() override {
        // The base goes first here and last in TearDown, so the table and the observer exist only
        // while the base's room does.
        EventWorld::SetUp();
        Runner_InstallBuiltinFamilies();
        InitQSLFunctions();
        g_steps.clear();
        // The observer is process-wide state, so TearDown has to take it off again; otherwise
        // steps run by later tests would go on filling g_steps.
        PhysicsGuard_SetStepObserver([](float dt) { g_steps.push_back(dt); });
    }
    void TearDown() override {
        PhysicsGuard_SetStepObserver(nullptr);
        // SetUp fills the table afresh for each test, so it is released here rather than left for
        // the next one to add to.
        Builtin_FreeTable();
        EventWorld::TearDown();
    }

    // Makes the current room's world at 0.1 metres per pixel, so 10 pixels are 1 metre in the
    // numbers below. The answer is the room's own pointer, null if creation failed; the room keeps
    // it, and callers do not own it.
    CPhysicsWorld* MakeWorld(int32_t roomSpeed = 60) {
        // Has to be set before the create call, which takes the world's update speed from the
        // room's speed.
        room_->speed = roomSpeed;
        PhysicsCall("physics_world_create", nullptr, {0.1});
        return room_->physicsWorld;
    }
    // A box definition of 10 x 10 pixels with the density.
    double Box(double density) {
        // Call MakeWorld before this helper: shapes given in pixels are converted with the world's
        // scale and are refused without one.
        const double id = PhysicsCall("physics_fixture_create", nullptr, {});
        // The arguments are half extents: 5 and 5 give the 10 x 10 pixels, or 1 x 1 metre at scale
        // 0.1.
        PhysicsCall("physics_fixture_set_box_shape", nullptr, {id, 5, 5});
        PhysicsCall("physics_fixture_set_density", nullptr, {id, density});
        return id;
    }

    // Take hands over the text gathered so far and starts empty again. That is why tests call it
    // after each expected error: a later check for "" then covers just the calls in between.
    ErrorCapture errors_;
};

// Pins names, argument counts and order together. Adding, removing, renaming or moving a row, or
// changing its argument count, fails this test until the list follows.
TEST_F(PhysicsRoomTest, PhysicsFamilyRegistersAllItsRowsInOrder) {
    // Each entry is the builtin's name, a space and its argumentCount, the same form the loop
    // below builds from the table.
    const std::vector<std::string> expected = {"physics_world_create 1",
                                               "physics_world_gravity 2",
                                               "physics_world_update_speed 1",
                                               "physics_world_update_iterations 1",
                                               "physics_world_draw_debug 1",
                                               "physics_pause_enable 1",
                                               "physics_fixture_create 0",
                                               "physics_fixture_set_kinematic 1",
                                               "physics_fixture_set_awake 2",
                                               "physics_fixture_set_density 2",
                                               "physics_fixture_set_restitution 2",
                                               "physics_fixture_set_friction 2",
                                               "physics_fixture_set_collision_group 2",
                                               "physics_fixture_set_sensor 2",
                                               "physics_fixture_set_linear_damping 2",
                                               "physics_fixture_set_angular_damping 2",
                                               "physics_fixture_set_circle_shape 2",
                                               "physics_fixture_set_box_shape 3",
                                               "physics_fixture_set_edge_shape 5",
                                               "physics_fixture_set_polygon_shape 1",
                                               "physics_fixture_set_chain_shape 2",
                                               "physics_fixture_add_point 3",
                                               "physics_fixture_bind 2",
                                               "physics_fixture_bind_ext 4",
                                               "physics_fixture_delete 1",
                                               "physics_apply_force 4",
                                               "physics_apply_impulse 4",
                                               "physics_apply_angular_impulse 1",
                                               "physics_apply_local_force 4",
                                               "physics_apply_local_impulse 4",
                                               "physics_apply_torque 1",
                                               "physics_mass_properties 4",
                                               "physics_draw_debug 0",
                                               "physics_test_overlap 4",
                                               "physics_remove_fixture 2",
                                               "physics_get_friction 1",
                                               "physics_get_density 1",
                                               "physics_get_restitution 1",
                                               "physics_set_friction 2",
                                               "physics_set_density 2",
                                               "physics_set_restitution 2",
                                               "physics_joint_distance_create 7",
                                               "physics_joint_rope_create 8",
                                               "physics_joint_revolute_create 11",
                                               "physics_joint_prismatic_create 13",
                                               "physics_joint_pulley_create 12",
                                               "physics_joint_wheel_create 12",
                                               "physics_joint_gear_create 5",
                                               "physics_joint_weld_create 8",
                                               "physics_joint_friction_create 7",
                                               "physics_joint_enable_motor 2",
                                               "physics_joint_get_value 2",
                                               "physics_joint_set_value 3",
                                               "physics_joint_delete 1",
                                               "physics_particle_create 8",
                                               "physics_particle_delete 1",
                                               "physics_particle_delete_region_circle 3",
                                               "physics_particle_delete_region_box 4",
                                               "physics_particle_delete_region_poly 1",
                                               "physics_particle_set_flags 2",
                                               "physics_particle_set_category_flags 2",
                                               "physics_particle_draw 4",
                                               "physics_particle_draw_ext 9",
                                               "physics_particle_count 0",
                                               "physics_particle_get_data 2",
                                               "physics_particle_get_data_particle 3",
                                               "physics_particle_group_begin 12",
                                               "physics_particle_group_circle 2",
                                               "physics_particle_group_box 3",
                                               "physics_particle_group_polygon 1",
                                               "physics_particle_group_add_point 3",
                                               "physics_particle_group_end 0",
                                               "physics_particle_group_join 2",
                                               "physics_particle_group_delete 1",
                                               "physics_particle_group_count 1",
                                               "physics_particle_group_get_data 3",
                                               "physics_particle_group_get_mass 1",
                                               "physics_particle_group_get_inertia 1",
                                               "physics_particle_group_get_centre_x 1",
                                               "physics_particle_group_get_centre_y 1",
                                               "physics_particle_group_get_vel_x 1",
                                               "physics_particle_group_get_vel_y 1",
                                               "physics_particle_group_get_ang_vel 1",
                                               "physics_particle_group_get_x 1",
                                               "physics_particle_group_get_y 1",
                                               "physics_particle_group_get_angle 1",
                                               "physics_particle_set_group_flags 2",
                                               "physics_particle_get_group_flags 1",
                                               "physics_particle_get_max_count 0",
                                               "physics_particle_get_radius 0",
                                               "physics_particle_get_density 0",
                                               "physics_particle_get_damping 0",
                                               "physics_particle_get_gravity_scale 0",
                                               "physics_particle_set_max_count 1",
                                               "physics_particle_set_radius 1",
                                               "physics_particle_set_density 1",
                                               "physics_particle_set_damping 1",
                                               "physics_particle_set_gravity_scale 1"};
    int32_t first = 0;
    int32_t count = 0;
    // Yields the slice of the shared table that belongs to this family, as a start index and a
    // length, so rows of other families do not disturb the comparison.
    Builtin_GetFamilyRange(BuiltinFamily::Physics, &first, &count);
    std::vector<std::string> registered;
    for (int32_t i = first; i < first + count; ++i) {
        registered.push_back(std::string(Builtin.Functions[i].name) + " " +
                             std::to_string(Builtin.Functions[i].argumentCount));
    }
    // Checks the list above, not the table: a row dropped from both by mistake would still be
    // noticed here.
    EXPECT_EQ(expected.size(), 98u);
    EXPECT_EQ(registered, expected);
}

// Runs each builtin twice, first with no current room and then with a room that has no world, and
// matches the message of each situation.
TEST_F(PhysicsRoomTest, WorldBuiltinsNeedARoomAndItsWorld) {
    // A null withoutWorld marks a call that should succeed in a room without a world, which holds
    // for create alone. Its row must stay last, since it leaves a world behind and the rows before
    // it need the room to have none. The debug drawing and pause rows expect the missing-world
    // text even when there is no room at all.
    const struct {
        const char* name;
        std::vector<double> args;
        const char* withoutRoom;
        const char* withoutWorld;
    } cases[] = {
        {"physics_world_gravity", {0, 5}, kNoRoom, kNoWorld},
        {"physics_world_update_speed", {30}, kNoRoom, kNoWorld},
        {"physics_world_update_iterations", {4}, kNoRoom, kNoWorld},
        {"physics_world_draw_debug", {1}, kNoWorld, kNoWorld},
        {"physics_pause_enable",
         {1},
         "physics_pause_enable() The current room does not have a physics world representation",
         "physics_pause_enable() The current room does not have a physics world representation"},
        {"physics_world_create", {0.1}, kNoRoom, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunVars.Room = nullptr;
        PhysicsCall(c.name, nullptr, c.args);
        EXPECT_NE(errors_.Take().find(c.withoutRoom), std::string::npos);
        RunVars.Room = room_.get();
        PhysicsCall(c.name, nullptr, c.args);
        // Taken once into a variable, because Take empties the capture and the text is needed
        // again for the failure output.
        const std::string text = errors_.Take();
        if (c.withoutWorld != nullptr) {
            EXPECT_NE(text.find(c.withoutWorld), std::string::npos) << text;
        }
        // Both sides are false for the first five rows and true for the create row.
        EXPECT_EQ(room_->physicsWorld != nullptr, c.withoutWorld == nullptr);  // nothing made but by create
    }
}

// Covers the first create, the setters, and a second create in a room that already has a world.
TEST_F(PhysicsRoomTest, WorldCreateMakesTheWorldOrRescalesIt) {
    // 30 rather than the default 60, so the update speed check shows that the value came from the
    // room.
    CPhysicsWorld* world = MakeWorld(30);
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(room_->hasPhysicsWorld);
    EXPECT_FLOAT_EQ(world->scale, 0.1f);
    EXPECT_EQ(world->updateSpeed, 30);
    // A new world starts with gravity 10 along y, without any call to set it. Tests that need
    // bodies to stay put must turn it off or use a body that does not fall.
    EXPECT_EQ(world->Gravity().y, 10.0f);
    PhysicsCall("physics_world_gravity", nullptr, {1, -3});
    // Real arguments are rounded to the nearest integer: 89.6 becomes 90 and the 4.4 below becomes
    // 4. Cutting off the fraction would give 89 here.
    PhysicsCall("physics_world_update_speed", nullptr, {89.6});
    PhysicsCall("physics_world_update_iterations", nullptr, {4.4});
    // 0.6 counts as true; cutting it to an integer first would give 0 and leave the world running.
    PhysicsCall("physics_pause_enable", nullptr, {0.6});
    EXPECT_EQ(world->Gravity().x, 1.0f);
    EXPECT_EQ(world->Gravity().y, -3.0f);
    EXPECT_EQ(world->updateSpeed, 90);
    EXPECT_EQ(world->iterations, 4);
    EXPECT_TRUE(world->paused);
    // Differs from the 90 set above, so the check after the second create proves that the update
    // speed is taken from the room again.
    room_->speed = 60;
    PhysicsCall("physics_world_create", nullptr, {0.05});
    EXPECT_EQ(room_->physicsWorld, world);  // kept, rescaled
    EXPECT_FLOAT_EQ(world->scale, 0.05f);
    // The room holds its own copy of the scale, and it has to move together with the world's.
    EXPECT_FLOAT_EQ(room_->pixelsToMetres, 0.05f);
    EXPECT_EQ(world->updateSpeed, 60);
    EXPECT_EQ(errors_.Take(), "");
}

// Every library step's time is watched; the instance's x is spoiled before the
// game step so that the write-back shows.
TEST_F(PhysicsRoomTest, GameStepRunsLibraryStepsThenWritesBodiesBack) {
    CObject* crate = NewObject();
    CInstance* instance = Place(100001, crate->index);
    // Set before binding, because the body is made at the instance's position: 100 pixels become
    // 10 metres.
    instance->x = 100.0f;
    CPhysicsWorld* world = MakeWorld();
    // All cases share one world and one body, so without gravity the body stays at 100 pixels and
    // each case can expect the same x.
    PhysicsCall("physics_world_gravity", nullptr, {0, 0});
    // With -1 the fixture goes to the calling instance. The answer 0 is that of a first bind; a
    // failed one answers -1.
    ASSERT_EQ(PhysicsCall("physics_fixture_bind", instance, {Box(1), -1}), 0.0);
    // A game step lasts 1 / roomSpeed and is cut into library steps of 1 / updateSpeed plus a
    // remainder. For 90 in 60 that is 1.5 library steps: one of 1/90 and one of 0.5/90, together
    // 1/60. For 30 in 60 it is half a step, 0.5/30, again 1/60. Update speed 0 runs no library
    // step but still writes positions back, while room speed 0 and a paused world do neither.
    const struct {
        const char* name;
        int32_t updateSpeed;
        int32_t roomSpeed;
        bool paused;
        std::vector<float> steps;
        bool writeBack;
    } cases[] = {
        {"60 in 60", 60, 60, false, {1.0f / 60.0f}, true},
        {"90 in 60", 90, 60, false, {1.0f / 90.0f, 0.5f / 90.0f}, true},
        {"30 in 60", 30, 60, false, {0.5f / 30.0f}, true},
        {"update speed 0", 0, 60, false, {}, true},
        {"room speed 0", 60, 0, false, {}, false},
        {"paused", 60, 60, true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world->updateSpeed = c.updateSpeed;
        world->paused = c.paused;
        // A value the body cannot produce: if it survives, nothing was written back.
        instance->x = 555.0f;
        g_steps.clear();
        Physics_StepWorld(world, c.roomSpeed, false);
        // An assertion rather than an expectation, because the loop below indexes g_steps by the
        // size of c.steps.
        ASSERT_EQ(g_steps.size(), c.steps.size());
        for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_FLOAT_EQ(g_steps[i], c.steps[i]) << i;
        // Exact comparison is right here, since an untouched x still holds the very value stored
        // above; the written-back x went through metres and needs the tolerance below.
        EXPECT_EQ(instance->x == 555.0f, !c.writeBack);
        if (c.writeBack) {
            EXPECT_NEAR(instance->x, 100.0f, 1e-3f);
        }
    }
}

// Binds with an offset between instance and body, turns the body, and checks that the instance
// swings round it.
TEST_F(PhysicsRoomTest, WriteBackTurnsTheOffsetWithTheBody) {
    CObject* crate = NewObject();
    CInstance* instance = Place(100001, crate->index);
    instance->x = 100.0f;
    instance->y = 50.0f;
    CPhysicsWorld* world = MakeWorld();
    // The offset is 10 pixels in x. Density 0 keeps the body still although the world has its
    // default gravity: a falling body would move about 0.028 pixels in one step of 1/60, more than
    // the 1e-3 allowed below.
    ASSERT_EQ(PhysicsCall("physics_fixture_bind_ext", instance, {Box(0), -1, 10, 0}), 0.0);
    b2Body* body = instance->physicsObject->body;
    // The body sits at the instance's position less the offset: (100 - 10) * 0.1 = 9 metres.
    EXPECT_NEAR(body->GetPosition().x, 9.0f, 1e-5f);
    body->SetTransform(body->GetPosition(), -PHYSICS_PI / 2.0f);  // turned to 90 degrees on the screen
    Physics_StepWorld(world, 60, false);
    // The body is still at 90 pixels. Turned by -90 degrees in the library's angle, the offset
    // (10, 0) becomes (0, -10), so x gets nothing added and y becomes 50 - 10 = 40.
    EXPECT_NEAR(instance->x, 90.0f, 1e-3f);
    EXPECT_NEAR(instance->y, 50.0f - 10.0f, 1e-3f);
    // The library's angle and imageAngle have opposite signs: -PI / 2 in the body comes back as
    // 90.
    EXPECT_NEAR(instance->imageAngle, 90.0f, 1e-4f);
}

// Walks through the refusals in order: unknown fixture, no world, bad polygon, point on a circle,
// bad bind target. The world is made halfway on purpose, so the calls before it run without one.
TEST_F(PhysicsRoomTest, FixtureBuiltinsReportWhatTheyCannotDo) {
    const double id = PhysicsCall("physics_fixture_create", nullptr, {});
    // Ids count from 1 in a fresh test, which the lookups by literal 1 and 2 below rely on.
    EXPECT_EQ(id, 1.0);
    PhysicsCall("physics_fixture_set_friction", nullptr, {7, 0.5});
    EXPECT_NE(errors_.Take().find(kNoFixture), std::string::npos);
    // Shapes in pixels need the world; the others only the definition.
    PhysicsCall("physics_fixture_set_circle_shape", nullptr, {id, 4});
    EXPECT_NE(errors_.Take().find(kNoWorld), std::string::npos);
    // Choosing a polygon stores just the kind; there is no length to convert, so no world is
    // needed until points are added.
    PhysicsCall("physics_fixture_set_polygon_shape", nullptr, {id});
    // Rounded to the nearest integer for negative values too: -2.6 becomes -3, not -2.
    PhysicsCall("physics_fixture_set_collision_group", nullptr, {id, -2.6});
    PhysicsCall("physics_fixture_set_sensor", nullptr, {id, 0.6});
    EXPECT_EQ(errors_.Take(), "");
    // Finds the definition behind the id, so the stored fields can be checked without binding it
    // to a body.
    CPhysicsFixture* f = PhysicsFixture_Find(1);
    EXPECT_EQ(f->kind, PhysicsShapeKind::Polygon);
    EXPECT_EQ(f->def.filter.groupIndex, -3);
    EXPECT_TRUE(f->def.isSensor);
    EXPECT_EQ(PhysicsCall("physics_fixture_bind", nullptr, {id, -1}), -1.0);
    EXPECT_NE(errors_.Take().find("Cannot bind a fixture if no physics world exists for the current room"),
              std::string::npos);

    // From here on there is a scale, so points in pixels can be converted.
    MakeWorld();
    // With y pointing down the screen these three points run from the top left to the bottom left
    // and on to the bottom right, which is anti-clockwise and so not accepted.
    PhysicsCall("physics_fixture_add_point", nullptr, {id, 0, 0});
    PhysicsCall("physics_fixture_add_point", nullptr, {id, 0, 10});
    PhysicsCall("physics_fixture_add_point", nullptr, {id, 10, 10});
    const std::string text = errors_.Take();
    const size_t concave = text.find("ERROR: The polygon shape for fixture 1 is concave or ordered anti-clockwise");
    ASSERT_NE(concave, std::string::npos) << text;
    // Searching from the position of the first text also checks the order: the line naming the
    // fixture comes before the general message.
    EXPECT_NE(text.find(kBadPoint, concave), std::string::npos) << text;
    // The third point is stored in spite of the error: 10 pixels * 0.1 = 1 metre.
    EXPECT_FLOAT_EQ(f->points[2].x, 1.0f);  // in metres

    const double circle = PhysicsCall("physics_fixture_create", nullptr, {});
    PhysicsCall("physics_fixture_set_circle_shape", nullptr, {circle, 4});
    // The coordinates do not matter here; a circle takes no points, and the refusal uses the same
    // text as a bad polygon.
    PhysicsCall("physics_fixture_add_point", nullptr, {circle, 1, 1});
    EXPECT_NE(errors_.Take().find(kBadPoint), std::string::npos);
    // A number in the range of instance ids is looked up as an instance, and a missing one is
    // reported. The small number 3 below is taken as an object index, where a missing one gives -1
    // without a message.
    EXPECT_EQ(PhysicsCall("physics_fixture_bind", nullptr, {circle, 100123}), -1.0);
    EXPECT_NE(errors_.Take().find("  is not valid."), std::string::npos);
    EXPECT_EQ(PhysicsCall("physics_fixture_bind", nullptr, {circle, 3}), -1.0);  // no such object: quietly nothing
    // Deleting an id that does not exist is silent, unlike setting a property on one, which
    // reports an error.
    PhysicsCall("physics_fixture_delete", nullptr, {99});
    PhysicsCall("physics_fixture_delete", nullptr, {circle});
    EXPECT_EQ(errors_.Take(), "");
    // The circle was the second fixture created, so its id is 2, and after the delete the lookup
    // finds nothing.
    EXPECT_EQ(PhysicsFixture_Find(2), nullptr);
}

// Objects A and B share a collision event (only A has it); C has none.
TEST_F(PhysicsRoomTest, BodiesCollideOnlyWhereTheirObjectsHaveCollisionEvents) {
    CObject* a = NewObject();
    CObject* b = NewObject();
    CObject* c = NewObject();
    // The event is set on A alone, yet both A and B get a category slot below: being named as the
    // other side is enough.
    SetEvent(a, EVENT_COLLISION, b->index, 1);
    ObjectLists_Build();
    CInstance* ia = Place(100001, a->index);
    CInstance* ib = Place(100002, b->index);
    CInstance* ic = Place(100003, c->index);
    // The boxes are 10 pixels wide, so with A at x 0 it overlaps both B and C by 5 pixels.
    // Position alone would thus let A touch C as well; only the collision filter can keep them
    // apart.
    ib->x = 5.0f;
    ic->x = -5.0f;
    CPhysicsWorld* world = MakeWorld();
    PhysicsCall("physics_world_gravity", nullptr, {0, 0});
    const double box = Box(1);
    EXPECT_EQ(PhysicsCall("physics_fixture_bind", nullptr, {box, -3}), 0.0);  // every active instance
    // An assertion, because the slot checks below go through the pointer. C does get a body, just
    // no category slot, which -1 stands for.
    ASSERT_NE(ic->physicsObject, nullptr);
    EXPECT_EQ(ia->physicsObject->categorySlot, 0);
    EXPECT_EQ(ib->physicsObject->categorySlot, 1);
    EXPECT_EQ(ic->physicsObject->categorySlot, -1);
    // Contacts are found and updated during a library step, so one has to run before the contact
    // list says anything.
    Physics_StepWorld(world, 60, false);
    std::vector<std::pair<int32_t, int32_t>> touching;
    for (b2Contact* contact = world->Library()->GetContactList(); contact != nullptr; contact = contact->GetNext()) {
        // The library also lists pairs whose bounding boxes overlap while the shapes do not, so
        // those are skipped.
        if (!contact->IsTouching()) continue;
        // The body's user data holds the CInstance it serves, which leads from a library contact
        // back to an instance id.
        auto id = [](b2Fixture* f) { return reinterpret_cast<CInstance*>(f->GetBody()->GetUserData().pointer)->id; };
        // Which fixture of a contact is A and which is B is up to the library, so the smaller id
        // is put first to make the pair comparable.
        touching.push_back({std::min(id(contact->GetFixtureA()), id(contact->GetFixtureB())),
                            std::max(id(contact->GetFixtureA()), id(contact->GetFixtureB()))});
    }
    EXPECT_EQ(touching, (std::vector<std::pair<int32_t, int32_t>>{{100001, 100002}}));
    // An object index binds the fixture to the instances of that object. The answer is 1 because
    // one bind came before it in this world.
    EXPECT_EQ(PhysicsCall("physics_fixture_bind", nullptr, {box, static_cast<double>(c->index)}), 1.0);  // by object
}

// A world deleted while another room is current still takes its own bodies, and
// the instances they served let go of them.
TEST_F(PhysicsRoomTest, DeletedWorldReleasesItsInstancesBodiesWhicheverRoomIsCurrent) {
    CObject* crate = NewObject();
    CInstance* instance = Place(100001, crate->index);
    CPhysicsWorld* world = MakeWorld();
    ASSERT_EQ(PhysicsCall("physics_fixture_bind", instance, {Box(1), -1}), 0.0);
    ASSERT_NE(instance->physicsObject, nullptr);
    // A second room without a world, made current so that code relying on RunVars.Room would find
    // neither the world nor its instance.
    CRoom other;
    RunVars.Room = &other;
    Physics_DeleteWorld(world);
    // The test clears this itself, so that the room does not keep a pointer to the deleted world
    // into teardown.
    room_->physicsWorld = nullptr;
    EXPECT_EQ(instance->physicsObject, nullptr);
    // Put back before the local room goes out of scope, since RunVars.Room would otherwise point
    // at a destroyed object during TearDown.
    RunVars.Room = room_.get();
}

}  // namespace
