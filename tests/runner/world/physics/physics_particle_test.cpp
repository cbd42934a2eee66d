// Particles as games reach them: single particles, groups by slot with their
// statistics, the data written to buffers, the messages of a room without a world,
// the drawing of particles with a sprite frame, and the particle step (falling,
// resting on fixtures, zombies, groups emptied).
#include <gtest/gtest.h>

#include <box2d/b2_polygon_shape.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/registry/constants_tables.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_list.h"
#include "event_test_support.h"
#include "physics/physics_world.h"
#include "runner/builtin_families.h"
#include "runner/world/physics/physics_particle_builtins.h"
#include "support/error_capture.h"
#include "world/physics/physics_test_support.h"

namespace {

using eventtest::EventWorld;
using physicstest::kNoResult;
using physicstest::PhysicsCall;

// Creates particles and particle groups through the builtins, then checks them through the reading
// builtins, buffers and the arrays of the world's particle system. MakeWorld puts a world in the
// room; Particle adds one particle, while a group needs Begin, a shape and the end call in that
// order, as in BoxGroup. Particles deleted singly or by region are gone after the next
// StepLibrary, so counts are read after a step. The builtins take pixels and the system holds
// metres, 0.1 to the pixel. Messages gather in errors_ until a test takes them.
constexpr const char* kSuffix = "() The current room does not have a physics world representation";
constexpr double kBufferU32 = 5, kBufferS32 = 6, kBufferF32 = 8;

class PhysicsParticleTest : public EventWorld {
protected:
    void SetUp() override {
        // The buffer and list tables are made on their first use and kept for the
        // run: made before the blocks are counted.
        Buffer_Free(Buffer_Create(1, 1, 1));
        // Take removes the list from the table and hands it over, so it is deleted here; the table
        // itself stays.
        delete DS.Lists.Take(DS_ListCreate());
        EventWorld::SetUp();
        Runner_InstallBuiltinFamilies();
        InitQSLFunctions();
    }
    void TearDown() override {
        Builtin_FreeTable();
        EventWorld::TearDown();
    }
    CPhysicsWorld* MakeWorld() {
        room_->speed = 60;
        PhysicsCall("physics_world_create", nullptr, {0.1});
        return room_->physicsWorld;
    }
    // Gives the new particle's index, or -1 when the system is full. The builtin wants the flags
    // first; here they come last so that calls can leave them out. The two zeros after the place
    // are the velocity.
    static double Particle(double x, double y, double colour = 0, double alpha = 1, double category = 0,
                           double flags = 0) {
        return PhysicsCall("physics_particle_create", nullptr, {flags, x, y, 0, 0, colour, alpha, category});
    }
    // Opens a group at (100, 100), with the angle in degrees. It makes no particles yet: the shape
    // calls fill in the pending definition, and the end call turns that into a group.
    static void Begin(double angle = 0, double groupFlags = 0) {
        PhysicsCall("physics_particle_group_begin", nullptr, {0, groupFlags, 100, 100, angle, 0, 0, 0, 0xFF, 1, 1, 3});
    }
    // Gives the group's slot. The half extents are in pixels, so the default makes a box of 20 by
    // 20 around (100, 100).
    static double BoxGroup(double half = 10) {
        Begin();
        PhysicsCall("physics_particle_group_box", nullptr, {half, half, 0});
        return PhysicsCall("physics_particle_group_end", nullptr, {});
    }

    ErrorCapture errors_;
};

TEST_F(PhysicsParticleTest, EveryParticleBuiltinNeedsTheWorldAndSaysSoUnderItsName) {
    // Paired with renamed by position: the message of renamed[k] shows older[k]. Both lists have
    // to keep the same order and length.
    const std::vector<std::string> older = {"physics_particles_draw",        "physics_particle_data",
                                            "physics_particle_max_count",    "physics_particle_radius",
                                            "physics_particle_density",      "physics_particle_damping",
                                            "physics_particle_gravity_scale"};
    const std::vector<std::string> renamed = {"physics_particle_draw",
                                              "physics_particle_get_data",
                                              "physics_particle_get_max_count",
                                              "physics_particle_get_radius",
                                              "physics_particle_get_density",
                                              "physics_particle_get_damping",
                                              "physics_particle_get_gravity_scale"};
    // Runs over the table's own rows, so a builtin added there is checked without a change here.
    for (const BuiltinFunctionDef& row : kPhysicsParticleFunctions) {
        SCOPED_TRACE(row.name);
        std::string shown = row.name;
        for (size_t k = 0; k < renamed.size(); ++k) {
            if (renamed[k] == row.name) shown = older[k];
        }
        const double result =
            PhysicsCall(row.name, nullptr, std::vector<double>(static_cast<size_t>(row.argumentCount), 1.0));
        EXPECT_EQ(errors_.Take().find(shown + kSuffix) != std::string::npos, true);
        // A builtin without a result gives kNoResult; the others must give -1.
        if (result != kNoResult) {
            EXPECT_EQ(result, -1.0);
        }
    }
    EXPECT_EQ(room_->physicsWorld, nullptr);
}

TEST_F(PhysicsParticleTest, ParticlesKeepTheirPlaceColourAndCategoryAndFlags) {
    CPhysicsWorld* world = MakeWorld();
    EXPECT_EQ(Particle(10, 20, 0x0000FF, 0.5, 7), 0.0);
    EXPECT_EQ(Particle(30, 40, 0x00FF00, 1, 8), 1.0);
    EXPECT_EQ(Particle(50, 60, 0, 0, 7, 5.9), 2.0);  // flags truncated
    EXPECT_EQ(PhysicsCall("physics_particle_count", nullptr, {}), 3.0);
    // The system keeps one array per property, and a particle's index picks its entry in each of
    // them.
    const PhysicsParticleSystem& ps = world->particles;
    EXPECT_FLOAT_EQ(ps.positions[1].x, 3.0f);
    EXPECT_EQ(ps.colours[0].r, 0xFF);
    // 0.5 * 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(ps.colours[0].a, 127);
    EXPECT_EQ(ps.flags[2], 5u);
    // Category 7 holds particles 0 and 2, so particle 1 with category 8 keeps its flags.
    PhysicsCall("physics_particle_set_category_flags", nullptr, {7, 64});
    EXPECT_EQ(ps.flags[0], 64u);
    EXPECT_EQ(ps.flags[1], 0u);
    PhysicsCall("physics_particle_set_category_flags", nullptr, {0, 32});  // every particle
    // The new flags replace the old ones: adding 32 to the 64 set before would give 96.
    EXPECT_EQ(ps.flags[0], 32u);
    EXPECT_EQ(ps.flags[1], 32u);
    PhysicsCall("physics_particle_set_flags", nullptr, {1, 4.7});
    PhysicsCall("physics_particle_set_flags", nullptr, {3, 4});  // no such particle
    EXPECT_EQ(ps.flags[1], 4u);
    // Parameters: the radius in pixels, the rest as given.
    PhysicsCall("physics_particle_set_radius", nullptr, {5});
    EXPECT_FLOAT_EQ(static_cast<float>(PhysicsCall("physics_particle_get_radius", nullptr, {})), 5.0f);
    // The limit equals the present count, so the next creation is refused, with -1 and no message.
    PhysicsCall("physics_particle_set_max_count", nullptr, {3});
    EXPECT_EQ(PhysicsCall("physics_particle_get_max_count", nullptr, {}), 3.0);
    EXPECT_EQ(Particle(0, 0), -1.0);  // full
    PhysicsCall("physics_particle_set_gravity_scale", nullptr, {0.5});
    EXPECT_EQ(PhysicsCall("physics_particle_get_gravity_scale", nullptr, {}), 0.5);
    EXPECT_EQ(errors_.Take(), "");
}

TEST_F(PhysicsParticleTest, DataGoesToTheBufferFromItsPositionWhichStays) {
    MakeWorld();
    Particle(10, 20, 0x0000FF, 0.5, 7);
    Particle(30, 40, 0, 1, -2);
    Particle(50, 60, 0, 1, 9);
    const double buffer = PhysicsCall("buffer_create", nullptr, {64, 1, 1});
    PhysicsCall("buffer_seek", nullptr, {buffer, 0, 4});
    // Part 2 is the position as two floats and 16 the category as a signed word, 12 bytes a
    // particle. Writing starts at the buffer's position, 4, which must not move, so the reads
    // below begin on the first record without a seek.
    EXPECT_EQ(PhysicsCall("physics_particle_get_data", nullptr, {buffer, 2 | 16}), -1.0);
    EXPECT_EQ(PhysicsCall("buffer_tell", nullptr, {buffer}), 4.0);
    const float xs[] = {10, 30, 50}, ys[] = {20, 40, 60};
    const double categories[] = {7, -2, 9};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(static_cast<float>(PhysicsCall("buffer_read", nullptr, {buffer, kBufferF32})), xs[i]);
        EXPECT_FLOAT_EQ(static_cast<float>(PhysicsCall("buffer_read", nullptr, {buffer, kBufferF32})), ys[i]);
        EXPECT_EQ(PhysicsCall("buffer_read", nullptr, {buffer, kBufferS32}), categories[i]);
    }
    EXPECT_EQ(PhysicsCall("buffer_tell", nullptr, {buffer}), 40.0);  // 36 bytes
    PhysicsCall("buffer_seek", nullptr, {buffer, 0, 0});
    PhysicsCall("physics_particle_get_data_particle", nullptr, {0, buffer, 8});
    // The word holds alpha, red, green and blue from the top byte down: 0x7F is the alpha of 127
    // and 0xFF the red. In the colour given, 0x0000FF, the red is the low byte.
    EXPECT_EQ(PhysicsCall("buffer_read", nullptr, {buffer, kBufferU32}), static_cast<double>(0x7FFF0000u));
    // Index = count: nothing written.
    PhysicsCall("buffer_seek", nullptr, {buffer, 0, 0});
    // A mark to show that nothing was written: the call below asks for all parts, and a record
    // would overwrite it at position 0.
    PhysicsCall("buffer_write", nullptr, {buffer, kBufferU32, 12345});
    PhysicsCall("buffer_seek", nullptr, {buffer, 0, 0});
    PhysicsCall("physics_particle_get_data_particle", nullptr, {3, buffer, 31});
    EXPECT_EQ(PhysicsCall("buffer_read", nullptr, {buffer, kBufferU32}), 12345.0);
    EXPECT_EQ(errors_.Take(), "");
    PhysicsCall("physics_particle_get_data", nullptr, {buffer + 50, 1});
    EXPECT_NE(errors_.Take().find("Illegal Buffer Index"), std::string::npos);
    PhysicsCall("buffer_delete", nullptr, {buffer});
}

TEST_F(PhysicsParticleTest, EveryKindOfBufferGetsTheSameRecords) {
    MakeWorld();
    Particle(10, 20, 0x0000FF, 0.5, 7, 1);
    Particle(-30.5, 40, 0x123456, 1, -2, 0);
    Particle(50, 1e6, 0, 0, 9, 32);
    // Room for all (written in blocks), too small to start with (grown value by
    // value), aligned to 4 (value by value), and fixed with room for 12 values.
    const double roomy = PhysicsCall("buffer_create", nullptr, {84, 1, 1});
    const double small = PhysicsCall("buffer_create", nullptr, {8, 1, 1});
    // The values are 4 bytes wide, so an alignment of 4 adds no gaps and the bytes must equal the
    // unaligned ones.
    const double aligned = PhysicsCall("buffer_create", nullptr, {84, 0, 4});
    const double shortFixed = PhysicsCall("buffer_create", nullptr, {50, 0, 1});
    for (double b : {roomy, small, aligned, shortFixed}) PhysicsCall("physics_particle_get_data", nullptr, {b, 31});
    // Copies the first n bytes from the start, whatever the buffer's position. n must not pass
    // what the buffer holds, as nothing here checks it.
    auto bytes = [](double b, int32_t n) {
        const uint8_t* data = Buffer_Data(static_cast<int32_t>(b))->GetData();
        return std::vector<uint8_t>(data, data + n);
    };
    const std::vector<uint8_t> all = bytes(roomy, 84);
    uint32_t word = 0;
    // A record is 28 bytes, with its position from byte 4 and its category at byte 24, so the
    // second particle's category is at byte 52.
    std::memcpy(&word, all.data() + 28 + 24, 4);
    EXPECT_EQ(static_cast<int32_t>(word), -2);  // the second record's category
    float x = 0;
    std::memcpy(&x, all.data() + 28 + 4, 4);
    EXPECT_FLOAT_EQ(x, -30.5f);
    EXPECT_EQ(bytes(small, 84), all);
    EXPECT_EQ(bytes(aligned, 84), all);
    // Of the 50 bytes, 48 take 12 whole values. The thirteenth needs 4 and finds 2, so it is left
    // out entirely and the last two bytes stay 0.
    std::vector<uint8_t> partial(all.begin(), all.begin() + 48);
    partial.push_back(0);
    partial.push_back(0);
    EXPECT_EQ(bytes(shortFixed, 50), partial);
    // No part asked for: nothing written.
    PhysicsCall("physics_particle_get_data", nullptr, {roomy, 32});
    EXPECT_EQ(bytes(roomy, 84), all);
    for (double b : {roomy, small, aligned, shortFixed}) {
        EXPECT_EQ(PhysicsCall("buffer_tell", nullptr, {b}), 0.0);
        PhysicsCall("buffer_delete", nullptr, {b});
    }
}

TEST_F(PhysicsParticleTest, GroupsTakeTheLowestFreeSlot) {
    CPhysicsWorld* world = MakeWorld();
    // The slot table grows when it is full. The lengths fit (n + 1) * 3 / 2 in whole numbers: 0
    // gives 1, 1 gives 3 and 3 gives 6.
    const size_t lengths[] = {1, 3, 3, 6, 6};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(BoxGroup(), static_cast<double>(i));
        EXPECT_EQ(static_cast<size_t>(world->particleSlots.Count()), lengths[i]);
    }
    const double inFirst = PhysicsCall("physics_particle_group_count", nullptr, {0});
    EXPECT_GT(inFirst, 0.0);
    PhysicsCall("physics_particle_group_delete", nullptr, {1});
    EXPECT_EQ(PhysicsCall("physics_particle_group_count", nullptr, {1}), 0.0);
    // Slot 5 is free as well, but the freed slot 1 is lower.
    EXPECT_EQ(BoxGroup(), 1.0);
    // Joining moves the second group's particles into the first; its slot is freed.
    PhysicsCall("physics_particle_group_join", nullptr, {0, 2});
    // The groups come from the same box and particle radius, so each holds as many particles as
    // the first.
    EXPECT_EQ(PhysicsCall("physics_particle_group_count", nullptr, {0}), 2 * inFirst);
    EXPECT_EQ(PhysicsCall("physics_particle_group_count", nullptr, {2}), 0.0);
    EXPECT_EQ(BoxGroup(), 2.0);
    EXPECT_EQ(errors_.Take(), "");
}

TEST_F(PhysicsParticleTest, GroupShapesAndStatistics) {
    CPhysicsWorld* world = MakeWorld();
    Begin(90);
    PhysicsCall("physics_particle_group_box", nullptr, {0, 10, 0});
    const b2PolygonShape& box = world->particleGroup.polygon;
    float maxX = 0, maxY = 0;
    for (int32_t i = 0; i < box.m_count; ++i) {
        maxX = std::max(maxX, box.m_vertices[i].x);
        maxY = std::max(maxY, box.m_vertices[i].y);
    }
    EXPECT_FLOAT_EQ(maxX, 0.1f);  // a half width of 0 is one pixel
    EXPECT_FLOAT_EQ(maxY, 1.0f);
    // 90 degrees become -pi / 2 radians. The angle read back below is in degrees again but keeps
    // the turned sign, hence -90.
    EXPECT_FLOAT_EQ(world->particleGroup.def.angle, -PHYSICS_PI / 2);
    const double slot = PhysicsCall("physics_particle_group_end", nullptr, {});
    EXPECT_FLOAT_EQ(static_cast<float>(PhysicsCall("physics_particle_group_get_angle", nullptr, {slot})), -90.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(PhysicsCall("physics_particle_group_get_x", nullptr, {slot})), 100.0f);
    EXPECT_EQ(PhysicsCall("physics_particle_group_get_mass", nullptr, {9}), 0.0);  // bad slot
    // A polygon takes at most 8 points; fewer than 3 make no group.
    Begin();
    PhysicsCall("physics_particle_group_polygon", nullptr, {0});
    PhysicsCall("physics_particle_group_add_point", nullptr, {0, 0, 0});
    PhysicsCall("physics_particle_group_add_point", nullptr, {50, 0, 0});
    // Two points make no polygon. The refused end keeps what Begin set: the next polygon is
    // started without another Begin and still lands at (100, 100).
    EXPECT_EQ(PhysicsCall("physics_particle_group_end", nullptr, {}), -1.0);
    PhysicsCall("physics_particle_group_polygon", nullptr, {0});
    // Eight corners around (20, 20), then one far off that would change the shape if it were
    // taken. The centre expected below is 100 + 20; the 6 pixels of slack leave room for how the
    // particles fill the outline.
    const double pts[9][2] = {{0, 0}, {20, -5}, {40, 0}, {45, 20}, {40, 40}, {20, 45}, {0, 40}, {-5, 20}, {500, 500}};
    for (const auto& p : pts) PhysicsCall("physics_particle_group_add_point", nullptr, {p[0], p[1], 0});
    EXPECT_EQ(world->particleGroup.pointCount, 8);  // the ninth is ignored
    const double poly = PhysicsCall("physics_particle_group_end", nullptr, {});
    ASSERT_GE(poly, 0.0);
    EXPECT_GT(PhysicsCall("physics_particle_group_count", nullptr, {poly}), 0.0);
    EXPECT_NEAR(PhysicsCall("physics_particle_group_get_centre_x", nullptr, {poly}), 120.0,
                6.0);  // placed at (100, 100)
    EXPECT_EQ(errors_.Take(), "");
}

// A group whose fill would pass what a world holds (a huge circle, or a tiny
// particle radius) is refused whole with a message; a max count ends a fill early.
TEST_F(PhysicsParticleTest, GroupsTooBigForTheWorldAreRefusedWithAMessage) {
    CPhysicsWorld* world = MakeWorld();
    const std::string refused =
        "physics_particle_group_end() The group's shape would need more than the 262144 "
        "particles a world can hold";
    // 3.4e38 is just under the largest float, so its square overflows one; 100004 is an ordinary
    // number whose circle is simply too large. Both must end in the same refusal.
    for (const double radius : {3.4e38, 100004.0}) {
        Begin();
        PhysicsCall("physics_particle_group_circle", nullptr, {radius, 0});
        EXPECT_EQ(PhysicsCall("physics_particle_group_end", nullptr, {}), -1.0);
        EXPECT_NE(errors_.Take().find(refused), std::string::npos) << radius;
    }
    PhysicsCall("physics_particle_set_radius", nullptr, {1e-12});
    Begin();
    PhysicsCall("physics_particle_group_circle", nullptr, {10, 0});
    EXPECT_EQ(PhysicsCall("physics_particle_group_end", nullptr, {}), -1.0);
    EXPECT_NE(errors_.Take().find(refused), std::string::npos);
    EXPECT_EQ(PhysicsCall("physics_particle_count", nullptr, {}), 0.0);
    // No refusal took a slot: the table is still empty.
    EXPECT_EQ(world->particleSlots.Count(), 0);

    // Needed before the next group, as a radius of 1e-12 would have it refused too.
    PhysicsCall("physics_particle_set_radius", nullptr, {5});
    PhysicsCall("physics_particle_set_max_count", nullptr, {7});
    // The box of 200 by 200 pixels has room for more than 7 particles, so the fill stops at the
    // limit and the group is kept, without a message.
    EXPECT_EQ(BoxGroup(100), 0.0);
    EXPECT_EQ(PhysicsCall("physics_particle_group_count", nullptr, {0}), 7.0);
    EXPECT_EQ(errors_.Take(), "");
}

TEST_F(PhysicsParticleTest, RegionsDeleteWhatTheyCover) {
    MakeWorld();
    for (int i = 0; i < 10; ++i) Particle(10 * i, 0);
    PhysicsCall("physics_particle_delete_region_circle", nullptr, {0, 0, 15});  // 0, 10
    PhysicsCall("physics_particle_delete_region_box", nullptr, {50, 0, 5, 5});  // 50
    // The step is what removes the deleted particles. 10 less the two in the circle and the one in
    // the box leaves 7.
    room_->physicsWorld->StepLibrary(60);
    EXPECT_EQ(PhysicsCall("physics_particle_count", nullptr, {}), 7.0);
    const double list = PhysicsCall("ds_list_create", nullptr, {});
    for (double v : {55, -5, 95, -5, 95, 5, 55}) PhysicsCall("ds_list_add", nullptr, {list, v});  // odd value ignored
    PhysicsCall("physics_particle_delete_region_poly", nullptr, {list});  // a triangle over 60 .. 90
    room_->physicsWorld->StepLibrary(60);
    // The triangle's slanted side crosses y = 0, where the particles lie, at x = 75. The check
    // asks for fewer than 7 and not for an exact count.
    EXPECT_LT(PhysicsCall("physics_particle_count", nullptr, {}), 7.0);
    EXPECT_EQ(errors_.Take(), "");
    PhysicsCall("physics_particle_delete_region_poly", nullptr, {list + 10});
    EXPECT_NE(errors_.Take().find("Data structure with index does not exist."), std::string::npos);
    PhysicsCall("ds_list_destroy", nullptr, {list});
}

TEST_F(PhysicsParticleTest, ParticlesFallAsBodiesAndRestOnFixtures) {
    CPhysicsWorld* world = MakeWorld();
    PhysicsCall("physics_particle_set_radius", nullptr, {2});
    Particle(100, 0);
    float v = 0, y = 0;
    for (int i = 0; i < 60; ++i) {
        // The speed is raised first and the place then moved by the new speed, as the library does
        // for bodies. After 60 steps y is 10 / 3600 * 1830, about 5.08 metres, and a hundredth of
        // that is allowed as error.
        world->StepLibrary(60);
        v += 10.0f / 60.0f;
        y += v / 60.0f;
    }
    EXPECT_NEAR(world->particles.positions[0].y, y, 0.01 * y);
    // A static floor: nothing passes through it.
    CObject* floor = Object_Get(Object_AddNew());
    CInstance* f = Place(100001, floor->index);
    f->x = 100;
    f->y = 200;
    const double fixture = PhysicsCall("physics_fixture_create", nullptr, {});
    // The box reaches 10 pixels up from y = 200, so its top is at 190 pixels, the 19 metres
    // checked below.
    PhysicsCall("physics_fixture_set_box_shape", nullptr, {fixture, 100, 10});
    PhysicsCall("physics_fixture_bind", f, {fixture, -1});
    // 4 pixels apart is one particle diameter at the radius of 2, so the row starts out touching
    // but not overlapping. Its fall of 4 metres takes about 0.9 of the three seconds stepped next.
    for (int i = 0; i < 20; ++i) Particle(60 + 4 * i, 150);
    for (int i = 0; i < 180; ++i) world->StepLibrary(60);
    for (int32_t i = 0; i < world->particles.Count(); ++i) EXPECT_LT(world->particles.positions[i].y, 19.0f) << i;
    // A zombie is gone after one step; a group emptied by deletion frees its slot.
    const int32_t before = world->particles.Count();
    PhysicsCall("physics_particle_delete", nullptr, {0});
    world->StepLibrary(60);
    EXPECT_EQ(world->particles.Count(), before - 1);
    const double slot = BoxGroup(5);
    // Covers the whole group, whose corners are about 7 pixels from (100, 100), before a step has
    // moved it.
    PhysicsCall("physics_particle_delete_region_circle", nullptr, {100, 100, 50});
    world->StepLibrary(60);
    EXPECT_EQ(world->particleSlots.Group(static_cast<int32_t>(slot)), 0);
    EXPECT_EQ(errors_.Take(), "");
}

TEST_F(PhysicsParticleTest, TheDebugAndJointConstantsAreEnteredWithTheirValues) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < kBuiltinConstantsCount; ++i) {
        const std::string name = kBuiltinConstants[i].name;
        // rfind from position 0 can match only at the start, so this is a prefix test.
        if (name.rfind("phy_", 0) == 0)
            names.push_back(name + " " + std::to_string(static_cast<int>(kBuiltinConstants[i].value)));
    }
    // The entries are compared in table order, so a constant added, moved or renumbered fails
    // here; the angle (8) does stand before the motor speed (7). The debug values are single bits,
    // to be combined as flags.
    const std::vector<std::string> expected = {"phy_joint_anchor_1_x 0",
                                               "phy_joint_anchor_1_y 1",
                                               "phy_joint_anchor_2_x 2",
                                               "phy_joint_anchor_2_y 3",
                                               "phy_joint_reaction_force_x 4",
                                               "phy_joint_reaction_force_y 5",
                                               "phy_joint_reaction_torque 6",
                                               "phy_joint_angle 8",
                                               "phy_joint_motor_speed 7",
                                               "phy_joint_motor_torque 9",
                                               "phy_joint_max_motor_torque 10",
                                               "phy_joint_translation 11",
                                               "phy_joint_speed 12",
                                               "phy_joint_motor_force 13",
                                               "phy_joint_max_motor_force 14",
                                               "phy_joint_length_1 15",
                                               "phy_joint_length_2 16",
                                               "phy_joint_damping_ratio 17",
                                               "phy_joint_frequency 18",
                                               "phy_debug_render_shapes 1",
                                               "phy_debug_render_joints 2",
                                               "phy_debug_render_coms 4",
                                               "phy_debug_render_aabb 8",
                                               "phy_debug_render_obb 16",
                                               "phy_debug_render_core_shapes 32",
                                               "phy_debug_render_collision_pairs 64"};
    EXPECT_EQ(names, expected);
}

}  // namespace
