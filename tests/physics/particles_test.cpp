// The particle module on its own: records compacted when zombies go (indices
// shift, group ranges follow), groups joined into one contiguous range, the
// lattice fill, neighbours pushed apart by the pressure, wall particles held, and
// a rigid group moving as one.
#include <gtest/gtest.h>

#include <box2d/b2_polygon_shape.h>

#include <vector>

#include "physics/physics_particles.h"

namespace {

PhysicsParticleDef At(float x, float y, int32_t userData = 0, uint32_t flags = 0) {
    PhysicsParticleDef def;
    def.position.Set(x, y);
    def.userData = userData;
    def.flags = flags;
    return def;
}

int32_t BoxGroup(PhysicsParticleSystem& ps, float x, float half, uint32_t groupFlags = 0) {
    b2PolygonShape box;
    box.SetAsBox(half, half);
    PhysicsParticleGroupDef def;
    def.shape = &box;
    def.position.Set(x, 0.0f);
    def.groupFlags = groupFlags;
    return ps.CreateGroup(def);
}

TEST(ParticleSystemTest, ZombiesGoAndLaterIndicesShiftDown) {
    PhysicsParticleSystem ps;
    for (int i = 0; i < 4; ++i) ps.Create(At(static_cast<float>(i), 0.0f, i));
    ps.Destroy(1);
    ps.Destroy(9);  // no such particle
    EXPECT_EQ(ps.Count(), 4);
    ps.RemoveZombies();
    EXPECT_EQ(ps.userData, (std::vector<int32_t>{0, 2, 3}));
}

TEST(ParticleSystemTest, GroupsFillTheirShapeOnTheLatticeAndJoinContiguously) {
    PhysicsParticleSystem ps;
    ps.radius = 0.5f;  // stride 0.75
    const int32_t a = BoxGroup(ps, 0.0f, 1.5f);
    ps.Create(At(50.0f, 0.0f));
    const int32_t b = BoxGroup(ps, 10.0f, 1.5f);
    const int32_t perGroup = ps.Group(a)->Count();
    EXPECT_EQ(perGroup, 25);  // 5 x 5 lattice points on and inside the 3 x 3 box
    EXPECT_EQ(ps.Group(b)->first, perGroup + 1);
    ps.JoinGroups(a, b);
    EXPECT_EQ(ps.Group(b), nullptr);
    EXPECT_EQ(ps.Group(a)->first, 0);
    EXPECT_EQ(ps.Group(a)->Count(), 2 * perGroup);
    EXPECT_FLOAT_EQ(ps.positions[static_cast<size_t>(2 * perGroup)].x, 50.0f);  // the single particle moved after
    // Emptied by deletion, a group made to go goes, and its owner hears of it.
    std::vector<int32_t> gone;
    ps.SetGroupRemovedCallback([](void* c, int32_t id) { static_cast<std::vector<int32_t>*>(c)->push_back(id); },
                               &gone);
    ps.DestroyGroupParticles(a);
    ps.Step(nullptr, 1.0f / 60.0f);
    EXPECT_EQ(gone, std::vector<int32_t>{a});
    EXPECT_EQ(ps.Count(), 1);
}

TEST(ParticleSystemTest, PressurePushesCrowdedNeighboursApartButHoldsWalls) {
    PhysicsParticleSystem ps;
    ps.radius = 0.5f;
    for (int i = 0; i < 5; ++i) ps.Create(At(0.1f * static_cast<float>(i), 0.0f));
    ps.Create(At(0.05f, 0.0f, 0, PHYSICS_PARTICLE_WALL));
    for (int i = 0; i < 10; ++i) ps.Step(nullptr, 1.0f / 60.0f);
    EXPECT_LT(ps.positions[0].x, 0.0f);
    EXPECT_GT(ps.positions[4].x, 0.4f);
    EXPECT_FLOAT_EQ(ps.positions[5].x, 0.05f);
}

TEST(ParticleSystemTest, ARigidGroupTurnsAsOne) {
    PhysicsParticleSystem ps;
    ps.radius = 0.5f;
    ps.pressureStrength = 0.0f;
    b2PolygonShape box;
    box.SetAsBox(1.5f, 1.5f);
    PhysicsParticleGroupDef def;
    def.shape = &box;
    def.groupFlags = PHYSICS_PARTICLE_GROUP_RIGID;
    def.angularVelocity = 1.0f;
    const int32_t id = ps.CreateGroup(def);
    for (int i = 0; i < 30; ++i) ps.Step(nullptr, 1.0f / 60.0f);
    const PhysicsParticleGroup* g = ps.Group(id);
    EXPECT_NEAR(ps.GroupAngularVelocity(*g), 1.0f, 0.02);
    EXPECT_NEAR(g->transform.q.GetAngle(), 0.5f, 0.02);
}

}  // namespace
