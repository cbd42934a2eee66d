// The particle module on its own: records compacted when zombies go (indices
// shift, group ranges follow), groups joined into one contiguous range, the
// lattice fill, neighbours pushed apart by the pressure, wall particles held, a
// rigid group moving as one; springs, elastic triangles, powder, tensile,
// colour mixing and solid groups; the damping at fixtures and fixtures met
// through the grid.
#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// A group's fill ends at the maximum count (no row after it is walked); it is
// refused, nothing made, when it would pass what a world holds, test more lattice
// points than that allows (a huge shape, or a tiny particle radius), or lie where a
// step of the lattice no longer moves the coordinate.
TEST(ParticleSystemTest, GroupFillsEndAndHugeOnesAreRefusedWhole) {
    struct Case {
        const char* what;
        float radius;       // the particle radius
        float shapeRadius;  // a circle's; 0 for the far box below
        int32_t maxCount;
        int32_t expected;  // particles made; -1: refused
    };
    const Case cases[] = {
        {"the max count stops both loops", 0.5f, 5.0f, 10, 9},
        {"a circle of 3.4e37 m under a max count", 1.0f, 3.4e37f, 1000, -1},
        {"a circle of 10,000 m with no max count", 1.0f, 10000.0f, 0, -1},
        {"a particle radius of 1e-13 m", 1e-13f, 1.0f, 0, -1},
        {"a box at 1e12 m, where a stride does not move x", 1e-3f, 0.0f, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicsParticleSystem ps;
        ps.radius = c.radius;
        ps.maxCount = c.maxCount;
        ps.Create(At(0.0f, 0.0f));
        b2CircleShape circle;
        circle.m_radius = c.shapeRadius;
        b2PolygonShape box;
        box.SetAsBox(1.0e5f, 0.5f, b2Vec2(1.0e12f, 0.0f), 0.0f);
        PhysicsParticleGroupDef def;
        def.shape = c.shapeRadius > 0.0f ? static_cast<const b2Shape*>(&circle) : &box;
        const int32_t id = ps.CreateGroup(def);
        if (c.expected == -1) {
            EXPECT_EQ(id, 0);
            EXPECT_EQ(ps.Count(), 1);
            EXPECT_TRUE(ps.groups.empty());
            EXPECT_EQ(ps.groupOf.size(), 1u);
            continue;
        }
        ASSERT_NE(id, 0);
        EXPECT_EQ(ps.Group(id)->Count(), c.expected);
    }
    // Single particles stop at the capacity too.
    PhysicsParticleSystem full;
    full.flags.resize(PHYSICS_PARTICLE_CAPACITY);
    full.positions.resize(PHYSICS_PARTICLE_CAPACITY);
    full.velocities.resize(PHYSICS_PARTICLE_CAPACITY);
    full.colours.resize(PHYSICS_PARTICLE_CAPACITY);
    full.userData.resize(PHYSICS_PARTICLE_CAPACITY);
    full.groupOf.resize(PHYSICS_PARTICLE_CAPACITY);
    EXPECT_EQ(full.Create(At(0.0f, 0.0f)), -1);
    EXPECT_EQ(full.Count(), PHYSICS_PARTICLE_CAPACITY);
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

// ---- the flags simulated between neighbours ----

namespace behaviour {

constexpr float kDt = 1.0f / 60.0f;

float Distance(const PhysicsParticleSystem& ps, size_t a, size_t b) {
    return b2Distance(ps.positions[a], ps.positions[b]);
}

// Two particles of one group on the fill lattice, one stride apart (radius 0.5).
int32_t TwoInGroup(PhysicsParticleSystem& ps, uint32_t flags) {
    ps.radius = 0.5f;
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.1f, b2Vec2(0.375f, 0.0f), 0.0f);
    PhysicsParticleGroupDef def;
    def.shape = &box;
    def.flags = flags;
    return ps.CreateGroup(def);
}

TEST(ParticleFlagsTest, ASpringPairReturnsToItsRestDistance) {
    const float rest = PHYSICS_PARTICLE_STRIDE * 1.0f;  // one stride of a unit diameter
    PhysicsParticleSystem spring;
    TwoInGroup(spring, PHYSICS_PARTICLE_SPRING);
    ASSERT_EQ(spring.Count(), 2);
    ASSERT_EQ(spring.pairs.size(), 1u);
    EXPECT_FLOAT_EQ(spring.pairs[0].distance, rest);
    spring.positions[1].x += 0.5f;  // stretched past touching
    // Each step takes away the share springStrength of the stretch from each end.
    const float stretched = rest + 0.5f;
    spring.Step(nullptr, kDt);
    EXPECT_NEAR(Distance(spring, 0, 1), stretched - 2.0f * spring.springStrength * 0.5f, 1e-4);
    spring.Step(nullptr, kDt);
    EXPECT_NEAR(Distance(spring, 0, 1), rest, 1e-4);
    EXPECT_NEAR(spring.positions[0].x + spring.positions[1].x, 0.75f + 0.5f, 1e-4);  // the centre stays

    PhysicsParticleSystem plain;  // the same without the flag: apart, nothing holds them
    TwoInGroup(plain, 0);
    EXPECT_TRUE(plain.pairs.empty());
    plain.positions[1].x += 0.5f;
    for (int i = 0; i < 5; ++i) plain.Step(nullptr, kDt);
    EXPECT_FLOAT_EQ(Distance(plain, 0, 1), stretched);
}

// The width of the particles' spread along x.
float Width(const PhysicsParticleSystem& ps) {
    float lo = ps.positions[0].x, hi = lo;
    for (const b2Vec2& p : ps.positions) {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
    }
    return hi - lo;
}

TEST(ParticleFlagsTest, AnElasticGroupRegainsItsShapeButMayTurn) {
    for (const uint32_t flags : {PHYSICS_PARTICLE_ELASTIC, 0u}) {
        PhysicsParticleSystem ps;
        ps.radius = 0.5f;
        b2PolygonShape box;
        box.SetAsBox(0.8f, 0.8f);  // a 3 x 3 lattice 1.5 wide
        PhysicsParticleGroupDef def;
        def.shape = &box;
        def.flags = flags;
        ps.CreateGroup(def);
        ASSERT_EQ(ps.Count(), 9);
        const float made = Width(ps);
        EXPECT_FLOAT_EQ(made, 2.0f * PHYSICS_PARTICLE_STRIDE);
        for (b2Vec2& p : ps.positions) p *= 1.4f;  // stretched, no longer touching
        for (int i = 0; i < 60; ++i) ps.Step(nullptr, kDt);
        if (flags != 0) {
            EXPECT_FALSE(ps.triads.empty());
            EXPECT_NEAR(Width(ps), made, 0.05f * made);
        } else {
            EXPECT_FLOAT_EQ(Width(ps), 1.4f * made);
        }
    }
    // Turned a quarter as a whole, an elastic group keeps its new bearing.
    PhysicsParticleSystem turned;
    turned.radius = 0.5f;
    b2PolygonShape bar;
    bar.SetAsBox(1.6f, 0.4f);
    PhysicsParticleGroupDef def;
    def.shape = &bar;
    def.flags = PHYSICS_PARTICLE_ELASTIC;
    turned.CreateGroup(def);
    const float length = Width(turned);
    for (b2Vec2& p : turned.positions) p = b2Vec2(-p.y, p.x);
    for (int i = 0; i < 30; ++i) turned.Step(nullptr, kDt);
    EXPECT_NEAR(Width(turned), 0.0f, 1e-3);
    float lo = turned.positions[0].y, hi = lo;
    for (const b2Vec2& p : turned.positions) {
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
    EXPECT_NEAR(hi - lo, length, 1e-3);
}

// Two single particles `gap` apart on the x axis, both with the flags.
PhysicsParticleSystem Two(float gap, uint32_t flags) {
    PhysicsParticleSystem ps;
    ps.radius = 0.5f;
    ps.Create(At(0.0f, 0.0f, 0, flags));
    ps.Create(At(gap, 0.0f, 0, flags));
    return ps;
}

TEST(ParticleFlagsTest, PowderPushesApartOnlyWhileTensilePullsTogether) {
    // Closer than a stride, powder pushes: (weight - (1 - stride)) x powderStrength
    // diameters a step for each (the pressure has nothing to do between two).
    PhysicsParticleSystem close = Two(0.5f, PHYSICS_PARTICLE_POWDER);
    close.Step(nullptr, kDt);
    EXPECT_NEAR(Distance(close, 0, 1), 0.5f + 2.0f * close.powderStrength * (0.5f - (1.0f - PHYSICS_PARTICLE_STRIDE)),
                1e-4);
    // Touching but farther than a stride: powder neither pushes nor pulls, tensile pulls.
    PhysicsParticleSystem loose = Two(0.9f, PHYSICS_PARTICLE_POWDER);
    PhysicsParticleSystem tensile = Two(0.9f, PHYSICS_PARTICLE_TENSILE);
    PhysicsParticleSystem water = Two(0.9f, 0);
    for (int i = 0; i < 10; ++i) {
        loose.Step(nullptr, kDt);
        tensile.Step(nullptr, kDt);
        water.Step(nullptr, kDt);
    }
    EXPECT_FLOAT_EQ(Distance(loose, 0, 1), 0.9f);
    EXPECT_FLOAT_EQ(Distance(water, 0, 1), 0.9f);
    EXPECT_LT(Distance(tensile, 0, 1), 0.85f);
    EXPECT_NEAR(tensile.positions[0].x + tensile.positions[1].x, 0.9f, 1e-4);
}

TEST(ParticleFlagsTest, ColourMixingNeighboursMoveTowardEachOther) {
    auto coloured = [](uint32_t fa, uint32_t fb) {
        PhysicsParticleSystem ps = Two(0.8f, 0);
        ps.flags = {fa, fb};
        ps.colours[0] = {200, 0, 40, 255};
        ps.colours[1] = {0, 100, 40, 55};
        return ps;
    };
    PhysicsParticleSystem both = coloured(PHYSICS_PARTICLE_COLOUR_MIXING, PHYSICS_PARTICLE_COLOUR_MIXING);
    both.Step(nullptr, kDt);
    const PhysicsParticleColour a = both.colours[0], b = both.colours[1];
    EXPECT_LT(a.r, 200);
    EXPECT_GT(b.r, 0);
    EXPECT_EQ(a.r + b.r, 200);  // what one gives the other takes
    EXPECT_EQ(a.g + b.g, 100);
    EXPECT_EQ(a.a + b.a, 310);
    EXPECT_EQ(a.b, 40);
    for (int i = 0; i < 40; ++i) both.Step(nullptr, kDt);
    EXPECT_LE(std::abs(both.colours[0].r - both.colours[1].r), 4);  // toward the average
    EXPECT_NEAR(both.colours[0].r, 100, 3);
    // Both must mix.
    PhysicsParticleSystem one = coloured(PHYSICS_PARTICLE_COLOUR_MIXING, 0);
    one.Step(nullptr, kDt);
    EXPECT_EQ(one.colours[0].r, 200);
    EXPECT_EQ(one.colours[1].g, 100);
}

TEST(ParticleFlagsTest, ASolidGroupIsNotEnteredByAnotherGroupsParticles) {
    // A particle of no group sent at a 9 x 9 block (its left side at x = -3): a
    // solid block stops it at its surface, a plain one lets it in.
    auto deepest = [](uint32_t groupFlags) {
        PhysicsParticleSystem ps;
        ps.radius = 0.5f;
        b2PolygonShape box;
        box.SetAsBox(3.1f, 3.1f);
        PhysicsParticleGroupDef def;
        def.shape = &box;
        def.groupFlags = groupFlags;
        ps.CreateGroup(def);
        PhysicsParticleDef shot = At(-4.5f, 0.4f);
        shot.velocity.Set(6.0f, 0.0f);
        ps.Create(shot);
        float x = -10.0f;
        for (int i = 0; i < 120; ++i) {
            ps.Step(nullptr, kDt);
            x = std::max(x, ps.positions.back().x);
        }
        return x;
    };
    const float firstLayer = -3.0f + PHYSICS_PARTICLE_STRIDE;
    EXPECT_LT(deepest(PHYSICS_PARTICLE_GROUP_SOLID), firstLayer);
    EXPECT_GT(deepest(0), firstLayer);
}

TEST(ParticleFlagsTest, SpringsAndTrianglesFollowTheirParticlesThroughRemovalAndJoins) {
    PhysicsParticleSystem ps;
    ps.radius = 0.5f;
    b2PolygonShape box;
    box.SetAsBox(1.2f, 1.2f);
    PhysicsParticleGroupDef def;
    def.shape = &box;
    def.flags = PHYSICS_PARTICLE_SPRING | PHYSICS_PARTICLE_ELASTIC;
    def.position.Set(0.0f, 0.0f);
    const int32_t a = ps.CreateGroup(def);
    ps.Create(At(40.0f, 0.0f));
    def.position.Set(2.25f, 0.0f);  // a stride to the right of the first block: they touch
    def.strength = 0.5f;
    const int32_t b = ps.CreateGroup(def);
    // Every link still joins the particles it was made for: its rest matches them.
    auto intact = [&ps]() {
        for (const PhysicsParticlePair& p : ps.pairs) {
            if (std::fabs(Distance(ps, static_cast<size_t>(p.a), static_cast<size_t>(p.b)) - p.distance) > 1e-5f)
                return false;
        }
        for (const PhysicsParticleTriad& t : ps.triads) {
            const b2Vec2 centre =
                (1.0f / 3.0f) * (ps.positions[static_cast<size_t>(t.a)] + ps.positions[static_cast<size_t>(t.b)] +
                                 ps.positions[static_cast<size_t>(t.c)]);
            if (b2Distance(ps.positions[static_cast<size_t>(t.a)] - centre, t.pa) > 1e-5f) return false;
        }
        return true;
    };
    const size_t pairsOfTwo = ps.pairs.size();
    ps.Destroy(4);
    ps.RemoveZombies();
    EXPECT_LT(ps.pairs.size(), pairsOfTwo);
    EXPECT_TRUE(intact());
    const size_t pairsBefore = ps.pairs.size();
    const size_t triadsBefore = ps.triads.size();
    ps.JoinGroups(b, a);  // a's block moves after b's, past the single particle
    EXPECT_TRUE(intact());
    EXPECT_GT(ps.pairs.size(), pairsBefore);  // links made where the blocks touch
    EXPECT_GT(ps.triads.size(), triadsBefore);
    for (size_t k = pairsBefore; k < ps.pairs.size(); ++k) EXPECT_FLOAT_EQ(ps.pairs[k].strength, 0.5f);
    const PhysicsParticleGroup* joined = ps.Group(b);
    for (const PhysicsParticlePair& p : ps.pairs) {
        EXPECT_TRUE(p.a >= joined->first && p.a < joined->end && p.b >= joined->first && p.b < joined->end);
    }
}

// ---- fixtures ----

// A static box whose top side lies along y = 0 (y grows downward), half width `half`.
b2Body* Floor(b2World& world, float half) {
    b2BodyDef def;
    def.position.Set(0.0f, 1.0f);
    b2Body* body = world.CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(half, 1.0f);
    body->CreateFixture(&box, 0.0f);
    return body;
}

TEST(ParticleFixtureTest, DampingTakesItsShareOfTheSpeedIntoAFixtureAndTheRestBounces) {
    for (const float damping : {1.0f, 0.5f, 0.0f}) {
        b2World world(b2Vec2(0.0f, 0.0f));
        Floor(world, 5.0f);
        PhysicsParticleSystem ps;
        ps.radius = 0.5f;
        ps.damping = damping;
        PhysicsParticleDef def = At(0.0f, -0.65f);
        def.velocity.Set(0.0f, 6.0f);  // 0.1 a step: touching at the second step
        ps.Create(def);
        ps.Step(&world, kDt);
        EXPECT_FLOAT_EQ(ps.velocities[0].y, 6.0f);
        ps.Step(&world, kDt);
        EXPECT_NEAR(ps.positions[0].y, -0.5f, 1e-5) << damping;
        EXPECT_NEAR(ps.velocities[0].y, -(1.0f - damping) * 6.0f, 1e-4) << damping;
    }
}

TEST(ParticleFixtureTest, ParticlesFarApartEachMeetTheFixtureUnderThem) {
    b2World world(b2Vec2(0.0f, 10.0f));
    Floor(world, 60.0f);
    PhysicsParticleSystem ps;
    ps.radius = 0.5f;
    for (int i = -20; i <= 20; ++i)
        ps.Create(At(2.5f * static_cast<float>(i), -1.0f - 0.1f * static_cast<float>(i % 3)));
    ps.Create(At(1.0e6f, -1.0f));  // over nothing
    for (int i = 0; i < 120; ++i) ps.Step(&world, kDt);
    for (int32_t i = 0; i + 1 < ps.Count(); ++i) EXPECT_NEAR(ps.positions[static_cast<size_t>(i)].y, -0.5f, 0.01f) << i;
    EXPECT_GT(ps.positions.back().y, 10.0f);
}

}  // namespace behaviour
