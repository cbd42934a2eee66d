// The built-in effects: the time factor, the two systems and the 35 cached types,
// and for every kind and size the properties each call sets and the particles it
// makes (count, colour, and the start positions drawn for smoke, rain and snow).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "draw/layers/particles.h"
#include "draw/layers/room_layers.h"
#include "draw/particles/effects.h"
#include "draw/particles/particle_engine.h"

namespace effects_test {

// The room that the effect code sees. The source set in SetUp copies it at each call, so a test
// changes speed or fps here and the next Effect_ call uses the new values.
EffectRoom g_room;

// Every test starts from an empty engine, a 400 x 300 room whose time factor is 1, and a fixed
// random seed. Type indices then begin at 0, which the tests rely on when they name types by
// number.
class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = LogConsole;
        LogConsole = &log_;
        Particle_Init();
        // Speed 30 gives factor 1, so unless a test changes it, lives and speeds come out as the
        // plain numbers in kRows. The width and height decide where rain and snow start and how
        // long they live.
        g_room = EffectRoom{30, 30.0, 400, 300};
        // The lambda needs no capture because g_room has namespace scope.
        Effect_SetRoomSource([](EffectRoom* out) { *out = g_room; });
        Random_Seed(9);
    }
    void TearDown() override {
        Effect_SetRoomSource(nullptr);
        // The engine is reset while LogConsole still points to log_. The old console must be back
        // before the fixture goes, because log_ dies with it.
        Particle_Init();
        LogConsole = saved_;
    }
    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
};

TEST_F(EffectsTest, TheTimeFactorFollowsRoomSpeedAndMeasuredRate) {
    struct Case {
        int32_t speed;
        double fps;
        float factor;
    };
    // The factor moves in steps and is not a ratio: 30 / 55 would be about 0.545, but speed 60 at
    // 55 fps expects 0.5. A room speed of 30 or less gives 1 even at 60 fps, and so does a fast
    // room that really runs at 30.
    for (const Case c : {Case{60, 60, 0.5f}, Case{60, 40, 0.75f}, Case{30, 60, 1}, Case{20, 10, 1}, Case{60, 30, 1},
                         Case{60, 55, 0.5f}, Case{90, 60, 0.5f}}) {
        g_room.speed = c.speed;
        g_room.fps = c.fps;
        EXPECT_FLOAT_EQ(Effect_SpeedFactor(), c.factor) << c.speed << " " << c.fps;
    }
    // g_room still holds the last case, speed 90 at 60 fps, which would give 0.5. An answer of 1
    // therefore comes from having no source.
    Effect_SetRoomSource(nullptr);
    EXPECT_EQ(Effect_SpeedFactor(), 1.0f);
}

TEST_F(EffectsTest, TheFirstCallMakesBothSystemsAndThirtyFiveTypes) {
    // The systems are made on demand, so before the first effect there is no index to give.
    EXPECT_EQ(Effect_BelowSystem(), -1);
    // Kinds 12 and -1 lie outside the effect kinds 0 to 11. They make no particles, yet the call
    // still sets up both systems and the cached types, which is why the count below is 0.
    Effect_Create(true, 12, 0, 0, 1, 0);
    Effect_Create(false, -1, 0, 0, 1, 0);
    const int32_t below = Effect_BelowSystem(), above = Effect_AboveSystem();
    ASSERT_TRUE(ParticleSystem_Exists(below));
    ASSERT_TRUE(ParticleSystem_Exists(above));
    EXPECT_EQ(ParticleSystem_Get(below)->depth, 100000.0f);
    EXPECT_EQ(ParticleSystem_Get(above)->depth, -100000.0f);
    EXPECT_EQ(ParticleSystem_Count(below) + ParticleSystem_Count(above), 0);
    // The cached types take indices 0 to 34, so the next free one is 35. This extra type goes too
    // when all types are destroyed below, and the list is then back to exactly 35.
    EXPECT_EQ(ParticleType_Create(), 35);

    // Destroying every type makes the next call make them again.
    ParticleType_DestroyAll();
    Effect_Create(false, 1, 10, 10, 1, 0);
    EXPECT_EQ(ParticleType_ListLength(), 35);
    EXPECT_EQ(ParticleSystem_Count(above), 1);

    // A system the game destroyed is made again.
    ParticleSystem_Destroy(below);
    // The index is asked for again instead of reusing below, since the new system need not get the
    // old number.
    Effect_Create(true, 1, 10, 10, 1, 0);
    EXPECT_TRUE(ParticleSystem_Exists(Effect_BelowSystem()));
    EXPECT_EQ(ParticleSystem_Count(Effect_BelowSystem()), 1);
}

TEST_F(EffectsTest, ClearingAndRoomStartEmptyBothSystems) {
    // Kind 0 makes 20 outer particles and one core, hence 21 below. Kind 3 at size 0 makes 75
    // above, so the two counts also show that each call reached its own system.
    Effect_Create(true, 0, 10, 10, 1, 0);
    Effect_Create(false, 3, 10, 10, 0, 0);
    EXPECT_EQ(ParticleSystem_Count(Effect_BelowSystem()), 21);
    EXPECT_EQ(ParticleSystem_Count(Effect_AboveSystem()), 75);
    Effect_Clear();
    EXPECT_EQ(ParticleSystem_Count(Effect_BelowSystem()) + ParticleSystem_Count(Effect_AboveSystem()), 0);
    Effect_Create(true, 0, 10, 10, 1, 0);
    Effects_Clear();  // what room start calls
    EXPECT_EQ(ParticleSystem_Count(Effect_BelowSystem()), 0);
    // Clearing removes particles but keeps the cached types, so the next effect need not build
    // them again.
    EXPECT_EQ(ParticleType_ListLength(), 35);
}

// Speed 60 at 60 fps gives factor 0.5. Lives are divided by it and speeds multiplied: the row's
// life of 10 to 15 becomes 20 to 30, and its speed of 2 becomes 1.
TEST_F(EffectsTest, ASmallExplosionAtHalfFactorLivesTwiceAsLong) {
    g_room.speed = 60;
    g_room.fps = 60;
    Effect_Create(false, 0, 50, 60, 0, 0x00FF00);
    const std::vector<Particle>& p = ParticleSystem_Get(Effect_AboveSystem())->particles;
    ASSERT_EQ(p.size(), 21u);
    int32_t low = 1000, high = 0;
    // The outer particles come first in the list and the core is the last, at index 20. The
    // highest life accepted is 29, one short of the doubled upper end, while the core's equal ends
    // of 15 give exactly 30.
    for (size_t k = 0; k < 20; ++k) {
        low = std::min(low, p[k].life);
        high = std::max(high, p[k].life);
        EXPECT_EQ(p[k].speed, 1.0f);
        EXPECT_EQ(p[k].colour, 0x00FF00u);
    }
    EXPECT_GE(low, 20);
    EXPECT_LE(high, 29);
    EXPECT_EQ(p[20].life, 30);
    EXPECT_EQ(p[20].colour, 0u);
    EXPECT_EQ(p[20].speed, 0.0f);
}

// What one call sets on a type, at factor 1 (the row's own numbers).
struct Row {
    const char* name;
    int32_t kind, size;
    // Stars, smoke and the like have one type per size, but the firework rows share type 13, rain
    // 33 and snow 34. For those, a call has to write the properties for its own size each time. No
    // row names type 12 or 14.
    int32_t type;  // the cached type's place among the 35
    int32_t shape;
    float sizeMin, sizeMax, sizeIncrease;
    float speedMin, speedMax, speedIncrease;
    // Degrees: the smoke up rows use 90, and rain at 260 falls slightly to the left of straight
    // down, which is 270.
    float directionMin, directionMax;
    float alpha1, alpha2, alpha3;
    int32_t lifeMin, lifeMax;
    float yScale;
    // An explosion uses two types, so it has two rows per size: one expects the 20 outer particles
    // and the other the single core.
    int32_t count;  // particles of this type
};

// Alpha a -> b is a, (a + b) / 2, b; an unchanged alpha stays 1, 1, 1.
const Row kRows[] = {
    {"explosion small", 0, 0, 0, 10, 0.1f, 0.1f, 0.05f, 2, 2, -0.1f, 0, 360, 0.6f, 0.3f, 0, 10, 15, 1, 20},
    {"explosion core small", 0, 0, 1, 10, 0.1f, 0.1f, 0.1f, 0, 0, 0, 0, 0, 0.8f, 0.4f, 0, 15, 15, 1, 1},
    {"explosion medium", 0, 1, 2, 10, 0.3f, 0.3f, 0.1f, 4, 4, -0.18f, 0, 360, 0.6f, 0.3f, 0, 12, 17, 1, 20},
    {"explosion core medium", 0, 1, 3, 10, 0.3f, 0.3f, 0.2f, 0, 0, 0, 0, 0, 0.8f, 0.4f, 0, 17, 17, 1, 1},
    {"explosion large", 0, 2, 4, 10, 0.4f, 0.4f, 0.2f, 7, 7, -0.2f, 0, 360, 0.6f, 0.3f, 0, 15, 20, 1, 20},
    {"explosion core large", 0, 2, 5, 10, 0.4f, 0.4f, 0.4f, 0, 0, 0, 0, 0, 0.8f, 0.4f, 0, 20, 20, 1, 1},
    {"ring small", 1, 0, 6, 6, 0, 0, 0.15f, 0, 0, 0, 0, 0, 1, 0.5f, 0, 10, 12, 1, 1},
    {"ring medium", 1, 1, 7, 6, 0, 0, 0.25f, 0, 0, 0, 0, 0, 1, 0.5f, 0, 13, 15, 1, 1},
    {"ring large", 1, 2, 8, 6, 0, 0, 0.4f, 0, 0, 0, 0, 0, 1, 0.5f, 0, 18, 20, 1, 1},
    {"ellipse small", 2, 0, 9, 6, 0, 0, 0.2f, 0, 0, 0, 0, 0, 1, 0.5f, 0, 10, 12, 0.5f, 1},
    {"ellipse medium", 2, 1, 10, 6, 0, 0, 0.35f, 0, 0, 0, 0, 0, 1, 0.5f, 0, 13, 15, 0.5f, 1},
    {"ellipse large", 2, 2, 11, 6, 0, 0, 0.6f, 0, 0, 0, 0, 0, 1, 0.5f, 0, 18, 20, 0.5f, 1},
    {"firework small", 3, 0, 13, 8, 0.1f, 0.2f, 0, 0.5f, 3, 0, 0, 360, 1, 0.7f, 0.4f, 15, 25, 1, 75},
    {"firework medium", 3, 1, 13, 8, 0.1f, 0.2f, 0, 0.5f, 6, 0, 0, 360, 1, 0.7f, 0.4f, 20, 30, 1, 150},
    {"firework large", 3, 2, 13, 8, 0.1f, 0.2f, 0, 0.5f, 8, 0, 0, 360, 1, 0.7f, 0.4f, 30, 40, 1, 250},
    {"smoke small", 4, 0, 15, 10, 0.2f, 0.4f, -0.01f, 0, 0, 0, 0, 0, 0.4f, 0.2f, 0, 25, 25, 1, 6},
    {"smoke medium", 4, 1, 16, 10, 0.4f, 0.7f, -0.01f, 0, 0, 0, 0, 0, 0.4f, 0.2f, 0, 30, 30, 1, 11},
    {"smoke large", 4, 2, 17, 10, 0.4f, 1.0f, -0.01f, 0, 0, 0, 0, 0, 0.4f, 0.2f, 0, 50, 50, 1, 16},
    {"smoke up small", 5, 0, 18, 10, 0.2f, 0.4f, -0.01f, 3, 4, 0, 90, 90, 0.4f, 0.2f, 0, 25, 25, 1, 6},
    {"smoke up medium", 5, 1, 19, 10, 0.4f, 0.7f, -0.01f, 5, 6, 0, 90, 90, 0.4f, 0.2f, 0, 30, 30, 1, 11},
    {"smoke up large", 5, 2, 20, 10, 0.4f, 1.0f, -0.01f, 6, 7, 0, 90, 90, 0.4f, 0.2f, 0, 50, 50, 1, 16},
    {"star small", 6, 0, 21, 4, 0.4f, 0.3f, -0.02f, 0, 0, 0, 0, 0, 1, 1, 1, 20, 20, 1, 1},
    {"star medium", 6, 1, 22, 4, 0.75f, 0.75f, -0.03f, 0, 0, 0, 0, 0, 1, 1, 1, 25, 25, 1, 1},
    {"star large", 6, 2, 23, 4, 1.2f, 1.2f, -0.04f, 0, 0, 0, 0, 0, 1, 1, 1, 30, 30, 1, 1},
    {"spark small", 7, 0, 24, 9, 0.4f, 0.4f, -0.02f, 0, 0, 0, 0, 0, 1, 1, 1, 20, 20, 1, 1},
    {"spark medium", 7, 1, 25, 9, 0.75f, 0.75f, -0.03f, 0, 0, 0, 0, 0, 1, 1, 1, 25, 25, 1, 1},
    {"spark large", 7, 2, 26, 9, 1.2f, 1.2f, -0.04f, 0, 0, 0, 0, 0, 1, 1, 1, 30, 30, 1, 1},
    {"flare small", 8, 0, 27, 8, 0.4f, 0.4f, -0.02f, 0, 0, 0, 0, 0, 1, 1, 1, 20, 20, 1, 1},
    {"flare medium", 8, 1, 28, 8, 0.75f, 0.75f, -0.03f, 0, 0, 0, 0, 0, 1, 1, 1, 25, 25, 1, 1},
    {"flare large", 8, 2, 29, 8, 1.2f, 1.2f, -0.04f, 0, 0, 0, 0, 0, 1, 1, 1, 30, 30, 1, 1},
    {"cloud small", 9, 0, 30, 10, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0.3f, 0, 100, 100, 0.5f, 1},
    {"cloud medium", 9, 1, 31, 10, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0.3f, 0, 100, 100, 0.5f, 1},
    {"cloud large", 9, 2, 32, 10, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0.3f, 0, 100, 100, 0.5f, 1},
    // Room 400 x 300: rain lives 0.2 x 300 = 60 steps, snow 0.5 x 300 = 150.
    {"rain small", 10, 0, 33, 3, 0.2f, 0.3f, 0, 7, 7, 0, 260, 260, 0.4f, 0.4f, 0.4f, 60, 60, 1, 2},
    {"rain medium", 10, 1, 33, 3, 0.2f, 0.3f, 0, 7, 7, 0, 260, 260, 0.4f, 0.4f, 0.4f, 60, 60, 1, 5},
    {"rain size 7 is medium", 10, 7, 33, 3, 0.2f, 0.3f, 0, 7, 7, 0, 260, 260, 0.4f, 0.4f, 0.4f, 60, 60, 1, 5},
    {"snow small", 11, 0, 34, 13, 0.1f, 0.25f, 0, 2.5f, 3, 0, 240, 300, 0.6f, 0.6f, 0.6f, 150, 150, 1, 1},
    {"snow medium", 11, 1, 34, 13, 0.1f, 0.25f, 0, 2.5f, 3, 0, 240, 300, 0.6f, 0.6f, 0.6f, 150, 150, 1, 3},
    {"snow large", 11, 2, 34, 13, 0.1f, 0.25f, 0, 2.5f, 3, 0, 240, 300, 0.6f, 0.6f, 0.6f, 150, 150, 1, 7},
};

TEST_F(EffectsTest, EveryKindAndSizeSetsItsRowAndMakesItsParticles) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // Starting over for each row keeps particles of earlier rows out of the count and makes
        // the effect code build its types again from index 0.
        Particle_Init();
        Effect_Create(false, row.kind, 40, 50, row.size, 0x123456);
        const ParticleType* t = ParticleType_Get(row.type);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->shape, row.shape);
        // These effects draw with a built-in shape, so no sprite may be set.
        EXPECT_EQ(t->sprite, -1);
        EXPECT_FLOAT_EQ(t->sizeMin, row.sizeMin);
        EXPECT_FLOAT_EQ(t->sizeMax, row.sizeMax);
        EXPECT_FLOAT_EQ(t->sizeIncrease, row.sizeIncrease);
        EXPECT_FLOAT_EQ(t->speedMin, row.speedMin);
        EXPECT_FLOAT_EQ(t->speedMax, row.speedMax);
        EXPECT_FLOAT_EQ(t->speedIncrease, row.speedIncrease);
        EXPECT_FLOAT_EQ(t->directionMin, row.directionMin);
        EXPECT_FLOAT_EQ(t->directionMax, row.directionMax);
        EXPECT_FLOAT_EQ(t->alpha1, row.alpha1);
        EXPECT_FLOAT_EQ(t->alpha2, row.alpha2);
        EXPECT_FLOAT_EQ(t->alpha3, row.alpha3);
        EXPECT_EQ(t->lifeMin, row.lifeMin);
        EXPECT_EQ(t->lifeMax, row.lifeMax);
        EXPECT_FLOAT_EQ(t->yScale, row.yScale);
        EXPECT_FLOAT_EQ(t->xScale, 1.0f);
        int32_t made = 0;
        for (const Particle& p : ParticleSystem_Get(Effect_AboveSystem())->particles) {
            // Both explosion types land in the same system, so each row counts just its own. For
            // the small explosion that is 20 of type 0, then 1 of type 1 in the next row.
            if (p.type != row.type) continue;
            ++made;
            // The explosion's core particle is black whatever the call's colour.
            const bool core = row.kind == 0 && row.type % 2 == 1;
            EXPECT_EQ(p.colour, core ? 0u : 0x123456u);
        }
        EXPECT_EQ(made, row.count);
    }
}

// Covers properties that have no column in Row.
TEST_F(EffectsTest, TheRowsThatTurnAndFallSetOrientationAndGravity) {
    // The large firework runs before the small one on the same type 13, so reading 0.1 afterwards
    // proves that the second call replaced the gravity of 0.17.
    Effect_Create(false, 3, 0, 0, 2, 0);
    EXPECT_FLOAT_EQ(ParticleType_Get(13)->gravityAmount, 0.17f);
    EXPECT_EQ(ParticleType_Get(13)->gravityDirection, 270.0f);
    Effect_Create(false, 3, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(ParticleType_Get(13)->gravityAmount, 0.1f);
    Effect_Create(false, 10, 0, 0, 0, 0);
    EXPECT_TRUE(ParticleType_Get(33)->orientationRelative);
    EXPECT_EQ(ParticleType_Get(33)->orientationMax, 0.0f);
    Effect_Create(false, 11, 0, 0, 0, 0);
    EXPECT_EQ(ParticleType_Get(34)->directionWiggle, 20.0f);
    EXPECT_EQ(ParticleType_Get(34)->orientationMax, 360.0f);
    // The star is the last call and makes one particle, so it is at the back of the list when its
    // size is checked.
    Effect_Create(false, 6, 0, 0, 0, 0);
    EXPECT_EQ(ParticleType_Get(21)->orientationMax, 360.0f);
    // The small star's reversed range always gives 0.4.
    EXPECT_EQ(ParticleSystem_Get(Effect_AboveSystem())->particles.back().size, 0.4f);
}

// Start positions replayed here from the generator: the vertical draw first, then
// the horizontal, then each particle's own draws.
TEST_F(EffectsTest, SmokeRainAndSnowStartWhereTheirDrawsPutThem) {
    Effect_Create(false, 12, 0, 0, 0, 0);  // make the systems and types first
    // This reference is used to the end of the test. It depends on Effect_Clear emptying the
    // system without replacing it.
    const std::vector<Particle>& got = ParticleSystem_Get(Effect_AboveSystem())->particles;

    Random_Seed(21);
    Effect_Create(false, 4, 100, 80, 1, 0);
    // The same seed again makes the test's draws repeat those of the call. They must match in
    // number and order, because one draw too many or too few shifts every later position.
    Random_Seed(21);
    ASSERT_EQ(got.size(), 11u);
    for (size_t k = 0; k < 11; ++k) {
        // The declarators are initialised from left to right, so dy takes the first draw and dx
        // the second. Medium smoke spreads over 30 pixels centred on the point: a dx of 12 at x
        // 100 gives 97.
        const auto dy = static_cast<float>(Random_IRandom(30)), dx = static_cast<float>(Random_IRandom(30));
        // The values are thrown away but the draws must still be made. Speed and life have equal
        // ends in this row and take no draw.
        Random_Real(1.0);        // size 0.4 .. 0.7
        Random_IRandom(100000);  // wiggle seed
        EXPECT_EQ(got[k].x, 100.0f - 15.0f + dx);
        EXPECT_EQ(got[k].y, 80.0f - 15.0f + dy);
    }

    Effect_Clear();
    Random_Seed(22);
    // The position 999, 999 must have no effect, since rain is placed from the room's size. Large
    // rain makes 9 particles.
    Effect_Create(false, 10, 999, 999, 2, 0);
    Random_Seed(22);
    ASSERT_EQ(got.size(), 9u);
    for (size_t k = 0; k < 9; ++k) {
        // The start height lies between -30 and -10, above the top of the room: a draw of 5 gives
        // -25.
        const auto y = static_cast<float>(Random_Real(20.0) - 30.0);
        // The range is 1.2 times the room width, so a draw of 0.5 gives 240 and the far end is
        // 480. The comparison is exact, so the sum is done in double and rounded to float once.
        const auto x = static_cast<float>(Random_Real(1.0) * 1.2 * 400);
        // Size is the one property of rain drawn from a real range; speed 7 to 7 and direction 260
        // to 260 need no draw.
        Random_Real(1.0);
        Random_IRandom(100000);
        EXPECT_EQ(got[k].x, x);
        EXPECT_EQ(got[k].y, y);
    }

    Effect_Clear();
    Random_Seed(23);
    Effect_Create(false, 11, 999, 999, 1, 0);
    Random_Seed(23);
    ASSERT_EQ(got.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        const auto y = static_cast<float>(Random_Real(20.0) - 30.0);
        // Snow covers the same 480 pixels as rain but moved 60 to the left, from -60 to 420, so it
        // overlaps both sides of the room. A draw of 0.5 gives 180.
        const auto x = static_cast<float>(Random_Real(1.0) * 1.2 * 400 - 60.0);
        // All four ranges have different ends for snow, so each costs a draw, while its life of
        // 150 to 150 costs none.
        for (int d = 0; d < 4; ++d) Random_Real(1.0);  // speed, direction, orientation, size
        Random_IRandom(100000);
        EXPECT_EQ(got[k].x, x);
        EXPECT_EQ(got[k].y, y);
    }
}

}  // namespace effects_test
