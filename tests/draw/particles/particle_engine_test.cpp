// The particle engine on seeded runs: random ranges, lives, gravity, spawning,
// emitters and streams, colours, and the positions of a whole system after many
// updates worked out here from the motion formulas with the same random sequence.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "draw/layers/particles.h"
#include "draw/particles/particle_engine.h"
#include "support/error_capture.h"

namespace particle_engine_test {

class ParticleEngineTest : public ::testing::Test {
protected:
    // The console is redirected before Particle_Init, so that messages from the engine land in
    // log_. The fixed seed makes the random tests repeat exactly.
    void SetUp() override {
        saved_ = LogConsole;
        LogConsole = &log_;
        Particle_Init();
        Random_Seed(7);
    }
    void TearDown() override {
        Particle_Init();
        // The old console has to come back before the fixture goes away, or LogConsole would point
        // at a destroyed log_.
        LogConsole = saved_;
    }
    // Text() can be null, and a std::string must not be built from a null pointer.
    std::string Logged() const { return log_.Text() != nullptr ? log_.Text() : ""; }

    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
};

// The next value of a generator seeded with `seed` after `draws` draws.
uint32_t NextAfter(int32_t seed, int draws) {
    // This reseeds the shared generator, so a caller must take its own next value before calling.
    Random_Seed(seed);
    for (int k = 0; k < draws; ++k) Random_Next();
    return Random_Next();
}

TEST_F(ParticleEngineTest, AnEmptyOrReversedRangeGivesItsMinimumWithoutADraw) {
    // The value 7 lies outside the distributions 0, 1 and 2 used elsewhere in these tests; an
    // empty range must not draw for it either.
    for (int32_t distribution : {0, 1, 2, 7}) {
        Random_Seed(3);
        EXPECT_EQ(Particle_RandomRange(5, 5, distribution), 5.0f);
        EXPECT_EQ(Particle_RandomRange(5, 3, distribution), 5.0f);
        // Read before NextAfter reseeds. Had either call above used a draw, this would be a later
        // value of the sequence than the first one after seed 3.
        const uint32_t next = Random_Next();
        EXPECT_EQ(next, NextAfter(3, 0)) << distribution;
    }
    // Linear: min + random(1) x range, one draw.
    Random_Seed(3);
    // The casts and the order of operations matter, because the result is compared exactly.
    // Reseeding afterwards lets the engine see the same draw.
    const float expected = 2.0f + static_cast<float>(Random_Real(1.0)) * 4.0f;
    Random_Seed(3);
    EXPECT_EQ(Particle_RandomRange(2, 6, 0), expected);
    // The gaussian shapes stay inside [min, max).
    for (int k = 0; k < 2000; ++k) {
        // The upper bound is exclusive, so a result of exactly 20 would fail.
        const float g = Particle_RandomRange(10, 20, 1), i = Particle_RandomRange(10, 20, 2);
        EXPECT_TRUE(g >= 10 && g < 20 && i >= 10 && i < 20) << g << " " << i;
    }
}

TEST_F(ParticleEngineTest, LivesRunFromMinimumToBelowMaximumAndShortLivesDieAtOnce) {
    const int32_t ps = ParticleSystem_Create(), t = ParticleType_Create();
    ParticleType_SetLife(t, 10, 15);
    ParticleSystem_CreateParticles(ps, 0, 0, t, 2000);
    // Both start beyond the possible lives, low above and high below, so the first particle
    // replaces them.
    int32_t low = 100, high = 0;
    for (const Particle& p : ParticleSystem_Get(ps)->particles) {
        low = std::min(low, p.life);
        high = std::max(high, p.life);
    }
    // Lives are whole numbers from 10 to 14; the maximum of 15 itself is not reached. With 2000
    // particles over five values, both ends turn up.
    EXPECT_EQ(low, 10);
    EXPECT_EQ(high, 14);

    for (int32_t life : {0, 1}) {
        ParticleSystem_ClearParticles(ps);
        ParticleType_SetLife(t, life, life);
        ParticleSystem_CreateParticles(ps, 0, 0, t, 3);
        // Particles with a life of 0 or 1 do exist after creation and are counted; the first
        // update removes them.
        EXPECT_EQ(ParticleSystem_Count(ps), 3);
        ParticleSystem_Update(ps);
        EXPECT_EQ(ParticleSystem_Count(ps), 0) << life;
    }
}

TEST_F(ParticleEngineTest, GravityDownwardAddsItsAmountEachUpdate) {
    const int32_t ps = ParticleSystem_Create(), t = ParticleType_Create();
    // Direction 270 points down the screen, where y grows.
    ParticleType_SetGravity(t, 0.5f, 270);
    ParticleSystem_CreateParticles(ps, 100, 100, t, 1);
    float y = 100;
    for (int step = 1; step <= 3; ++step) {
        ParticleSystem_Update(ps);
        const Particle& p = ParticleSystem_Get(ps)->particles[0];
        EXPECT_NEAR(p.speed, 0.5f * static_cast<float>(step), 1e-5f);
        EXPECT_NEAR(p.direction, 270.0f, 1e-3f);
        EXPECT_NEAR(p.x, 100.0f, 1e-4f);
        // Gravity raises the speed before the particle moves, so the first update already moves it
        // by 0.5. From 100, y goes to 100.5, 101.5 and 103.
        y += 0.5f * static_cast<float>(step);
        EXPECT_NEAR(p.y, y, 1e-4f);
    }
}

TEST_F(ParticleEngineTest, ATypeThatStepSpawnsItselfReportsEachStepAndCreatesNothing) {
    ErrorCapture errors;
    const int32_t ps = ParticleSystem_Create(), t = ParticleType_Create();
    // One particle per step, of the very type that is stepping, which is the case the engine
    // refuses.
    ParticleType_SetStep(t, 1, t);
    ParticleSystem_CreateParticles(ps, 0, 0, t, 2);
    for (int step = 0; step < 2; ++step) {
        ParticleSystem_Update(ps);
        EXPECT_EQ(ParticleSystem_Count(ps), 2);
        // Taken on each pass, so that the count below belongs to this update alone.
        const std::string text = errors.Take();
        size_t n = 0;
        // Each search resumes one character past the last hit, which counts every occurrence and
        // ends at npos.
        for (size_t at = text.find("a particle cannot spawn another of the same type"); at != std::string::npos;
             at = text.find("a particle cannot spawn another of the same type", at + 1))
            ++n;
        EXPECT_EQ(n, 2u) << text;  // once for each live particle
    }
}

TEST_F(ParticleEngineTest, CountsBelowOneCreateNothingWhileANegativeStreamIsAChance) {
    const int32_t ps = ParticleSystem_Create(), t = ParticleType_Create();
    // The life far exceeds the 2000 updates, so no particle dies and the final count equals the
    // number created.
    ParticleType_SetLife(t, 100000, 100000);
    ParticleSystem_CreateParticles(ps, 0, 0, t, 0);
    ParticleSystem_CreateParticles(ps, 0, 0, t, -5);
    ParticleSystem_CreateParticlesColour(ps, 0, 0, t, 0xFF, -5);
    EXPECT_EQ(ParticleSystem_Count(ps), 0);

    const int32_t e = ParticleEmitter_Create(ps);
    ParticleEmitter_SetRegion(ps, e, 0, 10, 0, 10, 0, 0);
    // A stream of -5 makes one particle with a chance of one in five on each update, where a
    // positive number is an amount.
    ParticleEmitter_Stream(ps, e, t, -5);
    constexpr int kSteps = 2000;
    for (int k = 0; k < kSteps; ++k) ParticleSystem_Update(ps);
    // Binomial(2000, 1/5): mean 400, standard deviation about 17.9; six of them either side.
    const double mean = kSteps / 5.0, sd = std::sqrt(kSteps * 0.2 * 0.8);
    // In numbers the count must lie between about 293 and 507.
    EXPECT_GT(ParticleSystem_Count(ps), mean - 6 * sd);
    EXPECT_LT(ParticleSystem_Count(ps), mean + 6 * sd);
}

TEST_F(ParticleEngineTest, InvalidIndicesDoNothingAndLogTheThreeMessages) {
    // No system has been created at this point, so index 3 is refused, and the system is checked
    // before the type.
    ParticleSystem_CreateParticles(3, 0, 0, 0, 1);
    EXPECT_EQ(Logged(), "part_particles_create :: particle system does not exist!");
    const int32_t ps = ParticleSystem_Create();
    ParticleSystem_CreateParticlesColour(ps, 0, 0, 4, 0, 1);
    ParticleEmitter_Stream(9, 0, 0, 1);
    // The messages carry no line breaks, so the log is the plain concatenation of the three in
    // call order.
    EXPECT_EQ(Logged(),
              "part_particles_create :: particle system does not exist!"
              "part_particles_create :: particle type does not exist!"
              "part_emitter_stream :: particle system does not exist!");
    // Queries and creations on a missing index answer with a neutral value: -1, zero or false.
    EXPECT_EQ(ParticleEmitter_Create(5), -1);
    EXPECT_EQ(ParticleSystem_Count(5), 0);
    EXPECT_FALSE(ParticleType_Exists(-1));
    // A destroyed index must behave like one that was never created.
    ParticleSystem_Destroy(ps);
    EXPECT_EQ(ParticleEmitter_Create(ps), -1);
    EXPECT_EQ(ParticleSystem_Count(ps), 0);
}

// A system holds at most its maximum: creations, bursts and streams past it make
// what fits, and the system's being full is said once until a creation fits again.
TEST_F(ParticleEngineTest, ASystemHoldsAtMostItsMaximumAndSaysSoOnce) {
    const int32_t ps = ParticleSystem_Create();
    const int32_t pt = ParticleType_Create();
    const int32_t em = ParticleEmitter_Create(ps);
    ParticleEmitter_SetRegion(ps, em, 0, 10, 0, 10, 0, 0);
    // This leaves room for exactly ten more particles.
    ParticleSystem_CreateParticles(ps, 0, 0, pt, PARTICLE_SYSTEM_MAX_PARTICLES - 10);
    // The largest 32-bit count tests that the request is cut to the free room without overflowing:
    // ten are made and 2147483647 - 10 = 2147483637 are not.
    ParticleEmitter_Burst(ps, em, pt, 2147483647);
    EXPECT_EQ(ParticleSystem_Count(ps), PARTICLE_SYSTEM_MAX_PARTICLES);
    ParticleSystem_CreateParticles(ps, 0, 0, pt, 5);
    ParticleEmitter_Stream(ps, em, pt, 1000);
    ParticleType_SetLife(pt, 1000, 1000);
    // The stream takes effect here, in the update, and also finds the system full.
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_Count(ps), PARTICLE_SYSTEM_MAX_PARTICLES);
    // One message stands for three overflows: the burst, the creation of five and the stream. The
    // text spells out the maximum, so changing PARTICLE_SYSTEM_MAX_PARTICLES means changing it
    // here too.
    EXPECT_EQ(Logged(), "Particles: a particle system holds at most 1000000 particles; 2147483637 were not made\n");
    ParticleSystem_ClearParticles(ps);
    ParticleSystem_CreateParticles(ps, 0, 0, pt, 3);
    EXPECT_EQ(ParticleSystem_Count(ps), 3);
}

TEST_F(ParticleEngineTest, EmitterSlotsAreReusedAndRestartAfterAClear) {
    const int32_t ps = ParticleSystem_Create();
    EXPECT_EQ(ParticleEmitter_Create(ps), 0);
    EXPECT_EQ(ParticleEmitter_Create(ps), 1);
    ParticleEmitter_Destroy(ps, 0);
    EXPECT_FALSE(ParticleEmitter_Exists(ps, 0));
    // The lowest free slot is taken first: 0 was freed and comes back, and the next emitter goes
    // past the used slot 1 to 2.
    EXPECT_EQ(ParticleEmitter_Create(ps), 0);
    EXPECT_EQ(ParticleEmitter_Create(ps), 2);
    ParticleSystem_SetDepth(ps, 40);
    // Clearing the system resets its depth and drops its emitters, so numbering starts again at 0.
    ParticleSystem_Clear(ps);
    EXPECT_EQ(ParticleSystem_Get(ps)->depth, 0.0f);
    EXPECT_EQ(ParticleEmitter_Create(ps), 0);
    ParticleEmitter_DestroyAll(ps);
    EXPECT_EQ(ParticleEmitter_Create(ps), 0);
}

TEST_F(ParticleEngineTest, ClearKeepsTheBlendAndTheUpperColourWords) {
    const int32_t t = ParticleType_Create();
    ParticleType_SetBlend(t, true);
    // Six different values, so that a word which survives the clear can be recognised by its
    // number.
    ParticleType_SetColourRGB(t, 1, 2, 3, 4, 5, 6);
    ParticleType_SetLife(t, 5, 5);
    ParticleType_Clear(t);
    const ParticleType* type = ParticleType_Get(t);
    EXPECT_TRUE(type->additive);
    // The life set to 5 above is back at its default of 100.
    EXPECT_EQ(type->lifeMin, 100);
    EXPECT_EQ(type->colourMode, 0);
    EXPECT_EQ(type->colour[0], 0xFFFFFFu);
    // The clear rewrites the first colour word to white, while words 3 and 5 keep what
    // SetColourRGB stored.
    EXPECT_EQ(type->colour[3], 4u);
    EXPECT_EQ(type->colour[5], 6u);
}

TEST_F(ParticleEngineTest, AGivenColourShowsUntilTheFirstUpdateThenTheRamp) {
    const int32_t ps = ParticleSystem_Create(), two = ParticleType_Create(), one = ParticleType_Create();
    // Two colours make a ramp over the particle's life, which recomputes the colour at each
    // update; a single colour has no ramp.
    ParticleType_SetColour2(two, 0x000000, 0xFFFFFF);
    ParticleType_SetLife(two, 10, 10);
    ParticleType_SetColour1(one, 0x00FF00);
    ParticleSystem_CreateParticlesColour(ps, 0, 0, two, 0x0000FF, 1);
    ParticleSystem_CreateParticlesColour(ps, 0, 0, one, 0x0000FF, 1);
    EXPECT_EQ(ParticleSystem_Get(ps)->particles[0].colour, 0x0000FFu);
    ParticleSystem_Update(ps);
    // Age 1 of 10: a tenth of the way to white, 25.5 rounded to even.
    EXPECT_EQ(ParticleSystem_Get(ps)->particles[0].colour, 0x1A1A1Au);
    // The type with one colour leaves the given colour alone. Had the update applied the type's
    // own, 0x00FF00 would show here.
    EXPECT_EQ(ParticleSystem_Get(ps)->particles[1].colour, 0x0000FFu);
}

TEST_F(ParticleEngineTest, AutomaticUpdateOffLeavesTheSystemToExplicitUpdates) {
    const int32_t ps = ParticleSystem_Create(), t = ParticleType_Create();
    ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
    ParticleSystem_SetAutoUpdate(ps, false);
    Particle_UpdateAll();
    // Particle_UpdateAll passes the system over while its flag is off, so the particle does not
    // age; the explicit update below ignores the flag.
    EXPECT_EQ(ParticleSystem_Get(ps)->particles[0].age, 0);
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_Get(ps)->particles[0].age, 1);
    ParticleSystem_SetAutoUpdate(ps, true);
    Particle_UpdateAll();
    EXPECT_EQ(ParticleSystem_Get(ps)->particles[0].age, 2);
}

TEST_F(ParticleEngineTest, TypesThatSpawnEachOtherGrowOneGenerationPerUpdate) {
    const int32_t ps = ParticleSystem_Create(), a = ParticleType_Create(), b = ParticleType_Create();
    ParticleType_SetStep(a, 1, b);
    ParticleType_SetStep(b, 1, a);
    ParticleSystem_CreateParticles(ps, 0, 0, a, 1);
    for (int32_t k = 1; k <= 6; ++k) {
        ParticleSystem_Update(ps);
        // Every particle adds one of the other type, so the count doubles: 2, 4, 8, up to 64.
        // Particles made during an update do not step in that same update, or the growth would be
        // faster.
        EXPECT_EQ(ParticleSystem_Count(ps), 1 << k);
    }
    // A death chain of one-step lives ends too: each pass makes one more.
    const int32_t ps2 = ParticleSystem_Create(), c = ParticleType_Create();
    ParticleType_SetLife(c, 1, 1);
    ParticleType_SetDeath(c, 1, c);
    ParticleSystem_CreateParticles(ps2, 0, 0, c, 1);
    ParticleSystem_Update(ps2);
    EXPECT_EQ(ParticleSystem_Count(ps2), 0);
}

// The whole update worked out here: draws at creation in their fixed order, then
// speed and direction changes, gravity, the wiggles and the alpha ramp.
TEST_F(ParticleEngineTest, PositionsAfterFiftyUpdatesFollowTheMotionFormulas) {
    // The speed and direction ranges are open and so cost a draw each; equal life limits cost
    // none. A life of 200 also keeps the particles alive through the 50 updates.
    const int32_t ps = ParticleSystem_Create(), t = ParticleType_Create();
    ParticleType_SetSpeed(t, 1, 3, 0.01f, 0.5f);
    ParticleType_SetDirection(t, 0, 360, 0.5f, 10);
    ParticleType_SetGravity(t, 0.05f, 250);
    ParticleType_SetLife(t, 200, 200);
    ParticleType_SetAlpha3(t, 1, 0.5f, 0);
    Random_Seed(11);
    ParticleSystem_CreateParticles(ps, 50, 60, t, 20);
    for (int k = 0; k < 50; ++k) ParticleSystem_Update(ps);

    constexpr float kPi = 3.1415927f;
    // A triangle wave between -1 and 1. The position within the period is scaled to 0 up to 4 and
    // folded back at 2. With a period of 20, k = 0 gives -1, 5 gives 0, 10 gives 1 and 15 gives 0
    // again.
    auto wave = [](int32_t k, int32_t period) {
        float v = static_cast<float>(k % period) / (static_cast<float>(period) / 4.0f);
        if (v > 2.0f) v = 4.0f - v;
        return v - 1.0f;
    };
    // The same seed as before the creation, so the draws below repeat those the engine made,
    // particle by particle.
    Random_Seed(11);
    const std::vector<Particle>& got = ParticleSystem_Get(ps)->particles;
    ASSERT_EQ(got.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        // Speed is drawn first, then direction, then the wiggle seed. Changing the order, or
        // adding a draw in the engine, shifts the values of each later particle.
        float speed = 1.0f + static_cast<float>(Random_Real(1.0)) * 2.0f;
        float direction = static_cast<float>(Random_Real(1.0)) * 360.0f;
        // orientation and life: empty ranges, no draws; size: empty, no draw.
        const auto seed = static_cast<int32_t>(Random_IRandom(100000));
        float x = 50, y = 60;
        for (int32_t age = 1; age <= 50; ++age) {
            // The steady changes come before gravity, so gravity acts on the values already
            // increased for this update.
            speed += 0.01f;
            direction += 0.5f;
            const float d = direction * kPi / 180.0f, e = 250.0f * kPi / 180.0f;
            // Motion and gravity are added as vectors. The y parts are negated because angles run
            // counter-clockwise while y grows down the screen.
            const float vx = speed * std::cos(d) + 0.05f * std::cos(e);
            const float vy = -speed * std::sin(d) - 0.05f * std::sin(e);
            const auto a = static_cast<float>(std::atan2(vy, vx) * 180.0f / kPi);
            // Turns the screen angle back into a counter-clockwise direction from 0 to 360.
            // Straight down, vx = 0 and vy > 0, gives a = 90 and so 270.
            direction = a > 0 ? 360.0f - a : -a;
            direction -= std::floor(direction / 360.0f) * 360.0f;
            speed = std::sqrt(vx * vx + vy * vy);
            // The wiggle enters just this step's movement. Writing it back into speed or direction
            // would let it build up from update to update.
            const float s = speed + 0.5f * wave(age + 4 * seed, 20);
            const float dd = (direction + 10.0f * wave(age + 3 * seed, 24)) * kPi / 180.0f;
            x += s * std::cos(dd);
            y -= s * std::sin(dd);
        }
        // An exact match shows that the replay is still in step with the engine's draws; if this
        // fails, the checks below fail for the same reason.
        EXPECT_EQ(got[i].wiggleSeed, seed);
        // The position tolerance is wider than the one for speed because rounding adds up over
        // fifty moves.
        EXPECT_NEAR(got[i].x, x, 1e-3f) << i;
        EXPECT_NEAR(got[i].y, y, 1e-3f) << i;
        EXPECT_NEAR(got[i].speed, speed, 1e-5f) << i;
        // Age 50 of 200: a quarter of the life, half way from alpha 1 to alpha 2.
        EXPECT_NEAR(got[i].alpha, 0.75f, 1e-6f);
    }
}

TEST_F(ParticleEngineTest, BurstsFillTheirRegionShapes) {
    const int32_t ps = ParticleSystem_Create(), t = ParticleType_Create();
    const int32_t e = ParticleEmitter_Create(ps);
    struct Case {
        int32_t shape, distribution;
    };
    // Each of the four shapes appears at least once, with the distribution varied; shape 1 runs
    // with two of them.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 0}, Case{1, 2}}) {
        ParticleSystem_ClearParticles(ps);
        ParticleEmitter_SetRegion(ps, e, 100, 200, 50, 90, c.shape, c.distribution);
        ParticleEmitter_Burst(ps, e, t, 300);
        ASSERT_EQ(ParticleSystem_Count(ps), 300);
        for (const Particle& p : ParticleSystem_Get(ps)->particles) {
            // The region 100 to 200 by 50 to 90 is scaled to a unit square, so one test per shape
            // serves whatever its sides. The point (150, 70) becomes (0.5, 0.5).
            const float u = (p.x - 100) / 100, v = (p.y - 50) / 40;
            ASSERT_TRUE(u >= 0 && u <= 1 && v >= 0 && v <= 1) << c.shape;
            if (c.shape == 1) {
                // Shape 1 is the ellipse that touches the sides of the region: in unit terms a
                // circle of radius 0.5, whose square is 0.25, plus a little for rounding.
                EXPECT_LE((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f), 0.2501f);
            }
            if (c.shape == 2) {
                // Shape 2 is a diamond with its points in the middle of the sides, where the two
                // distances from the centre add up to at most 0.5.
                EXPECT_LE(std::fabs(u - 0.5f) + std::fabs(v - 0.5f), 0.5001f);
            }
            if (c.shape == 3) {
                // Shape 3 is the diagonal from the top-left to the bottom-right corner, on which
                // both fractions are equal.
                EXPECT_NEAR(u, v, 1e-4f);
            }
        }
    }
    // A destroyed emitter bursts nothing; a stream can still be set on its slot.
    ParticleSystem_ClearParticles(ps);
    ParticleEmitter_Destroy(ps, e);
    ParticleEmitter_Burst(ps, e, t, 5);
    EXPECT_EQ(ParticleSystem_Count(ps), 0);
}

}  // namespace particle_engine_test
