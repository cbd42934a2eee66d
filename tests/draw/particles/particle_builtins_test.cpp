// The part_* and effect_* builtins: the registered table against a list written
// down independently (names, order, argument counts), argument reading (rounding
// half to even, flags from 0.5, numbers of every kind, other kinds as 0) and the
// answers for destroyed indices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "draw/layers/particles.h"
#include "draw/particles/particle_builtins.h"
#include "draw/particles/particle_engine.h"

namespace particle_builtins_test {

struct Row {
    const char* name;
    int32_t argc;
};
// The order matters, because entry k is compared with the k-th registered function. A new builtin
// needs its line at the same place here, and each spelling of a name has a line of its own.
const Row kExpected[] = {
    {"part_type_create", 0},
    {"part_type_destroy", 1},
    {"part_type_exists", 1},
    {"part_type_clear", 1},
    {"part_type_shape", 2},
    {"part_type_sprite", 5},
    {"part_type_size", 5},
    {"part_type_scale", 3},
    {"part_type_life", 3},
    {"part_type_step", 3},
    {"part_type_death", 3},
    {"part_type_speed", 5},
    {"part_type_direction", 5},
    {"part_type_orientation", 6},
    {"part_type_gravity", 3},
    {"part_type_color_mix", 3},
    {"part_type_colour_mix", 3},
    {"part_type_color_rgb", 7},
    {"part_type_colour_rgb", 7},
    {"part_type_color_hsv", 7},
    {"part_type_colour_hsv", 7},
    {"part_type_color1", 2},
    {"part_type_colour1", 2},
    {"part_type_color2", 3},
    {"part_type_colour2", 3},
    {"part_type_color3", 4},
    {"part_type_color", 4},
    {"part_type_colour3", 4},
    {"part_type_colour", 4},
    {"part_type_alpha1", 2},
    {"part_type_alpha2", 3},
    {"part_type_alpha3", 4},
    {"part_type_alpha", 4},
    {"part_type_blend", 2},
    {"part_system_create", 0},
    {"part_system_destroy", 1},
    {"part_system_exists", 1},
    {"part_system_clear", 1},
    {"part_system_draw_order", 2},
    {"part_system_depth", 2},
    {"part_system_position", 3},
    {"part_system_automatic_update", 2},
    {"part_system_automatic_draw", 2},
    {"part_system_update", 1},
    {"part_system_drawit", 1},
    {"part_particles_create", 5},
    {"part_particles_create_color", 6},
    {"part_particles_create_colour", 6},
    {"part_particles_clear", 1},
    {"part_particles_count", 1},
    {"part_emitter_create", 1},
    {"part_emitter_destroy", 2},
    {"part_emitter_destroy_all", 1},
    {"part_emitter_exists", 2},
    {"part_emitter_clear", 2},
    {"part_emitter_region", 8},
    {"part_emitter_burst", 4},
    {"part_emitter_stream", 4},
    {"effect_create_below", 5},
    {"effect_create_above", 5},
    {"effect_clear", 0},
};

// Searches the family's own table and not the registry, so it works whether or not the registry is
// built. A name that is absent records a test failure and gives nullptr; Call uses the result at
// once, so its names must be in the table.
BuiltinFunction Find(const char* name) {
    for (int32_t k = 0; k < kParticleFunctionCount; ++k)
        if (std::strcmp(kParticleFunctions[k].name, name) == 0) return kParticleFunctions[k].function;
    ADD_FAILURE() << name;
    return nullptr;
}

// Runs a builtin as a script call would, with the argument count taken from the list. The result
// starts as undefined, so a builtin that sets no answer leaves it so.
ScriptValue Call(const char* name, std::vector<ScriptValue> args) {
    ScriptValue result = ScriptValue::Undefined();
    Find(name)(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return result;
}
ScriptValue R(double d) { return ScriptValue::Real(d); }

// The engine is emptied before each test, so the first type, system and emitter each get index 0.
// The tests depend on this when they look at ParticleType_Get(0) after creating a type through a
// builtin.
class ParticleBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = LogConsole;
        LogConsole = &log_;
        Particle_Init();
        Random_Seed(1);
    }
    void TearDown() override {
        // Drops what the test made while log_ is still the console.
        Particle_Init();
        LogConsole = saved_;
    }
    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
};

TEST_F(ParticleBuiltinsTest, TheFamilyRegistersEveryNameInOrderWithItsArgumentCount) {
    Builtin_FreeTable();
    // The registrar has to be in place before InitQSLFunctions fills the table, and the old table
    // is freed first so that it is filled anew.
    Builtin_SetFamilyRegistrar(BuiltinFamily::Particle, Particle_RegisterFunctions);
    InitQSLFunctions();
    int32_t first = 0, count = 0;
    Builtin_GetFamilyRange(BuiltinFamily::Particle, &first, &count);
    // Fatal on purpose of safety for the loop: with unequal lengths, kExpected[k] could be read
    // past its end.
    ASSERT_EQ(count, static_cast<int32_t>(std::size(kExpected)));
    for (int32_t k = 0; k < count; ++k) {
        const char* name = nullptr;
        // No expected row has -2, so a count that was never written shows up as a mismatch.
        int32_t argc = -2;
        ASSERT_TRUE(Builtin_GetEntry(first + k, &name, nullptr, &argc));
        EXPECT_STREQ(name, kExpected[k].name);
        EXPECT_EQ(argc, kExpected[k].argc) << kExpected[k].name;
    }
    // The registrar and table are global, so both are undone to keep them from reaching other
    // tests. Find does not need them for the comparisons below.
    Builtin_SetFamilyRegistrar(BuiltinFamily::Particle, nullptr);
    Builtin_FreeTable();
    // The spellings of one colour routine are the same function.
    EXPECT_EQ(Find("part_type_color"), Find("part_type_colour3"));
    EXPECT_EQ(Find("part_type_color1"), Find("part_type_colour1"));
    EXPECT_EQ(Find("part_particles_create_color"), Find("part_particles_create_colour"));
}

TEST_F(ParticleBuiltinsTest, IntegersRoundHalfToEvenAndFlagsAreTrueFromAHalf) {
    const ScriptValue t = Call("part_type_create", {});
    ASSERT_EQ(t.Kind(), KIND_REAL);
    const double type = t.real;
    // The two halves tell the rounding rules apart: half to even gives 10 and 12, half up would
    // give 11 and 12, and cutting off would give 10 and 11.
    Call("part_type_life", {R(type), R(10.5), R(11.5)});
    EXPECT_EQ(ParticleType_Get(0)->lifeMin, 10);
    EXPECT_EQ(ParticleType_Get(0)->lifeMax, 12);
    // Flags do not go through the integer rounding: 0.5 would round to 0, yet it must read as
    // true. The last three arguments are animate, stretch and random, in that order.
    Call("part_type_sprite", {R(type), R(3), R(0.4), R(0.5), R(0.49)});
    EXPECT_FALSE(ParticleType_Get(0)->animate);
    EXPECT_TRUE(ParticleType_Get(0)->stretch);
    EXPECT_FALSE(ParticleType_Get(0)->random);
    // The index itself rounds too: 0.5 is 0.
    Call("part_type_shape", {R(0.5), R(2.5)});
    EXPECT_EQ(ParticleType_Get(0)->shape, 2);
    // Choosing a shape drops the sprite 3 set earlier, so a type has one or the other.
    EXPECT_EQ(ParticleType_Get(0)->sprite, -1);
}

TEST_F(ParticleBuiltinsTest, NumbersOfEveryKindAreTheirValueAndOtherKindsZero) {
    Call("part_type_create", {});
    // The second type makes index 1 valid, so an index wrongly read as 0 would change type 0 and
    // leave the checks on type 1 to fail.
    Call("part_type_create", {});
    // The life ends up as 40 to 1, since true counts as 1. The setter stores the pair as given and
    // does not swap a reversed range.
    Call("part_type_life", {ScriptValue::Int32(1), ScriptValue::Int64(40), ScriptValue::Bool(true)});
    EXPECT_EQ(ParticleType_Get(1)->lifeMin, 40);
    EXPECT_EQ(ParticleType_Get(1)->lifeMax, 1);
    Call("part_type_colour1", {ScriptValue::Int64(1), ScriptValue::Int64(0xABCDEF)});
    EXPECT_EQ(ParticleType_Get(1)->colour[0], 0xABCDEFu);
    ScriptValue text = ScriptValue::Undefined();
    // A string is not parsed as a number: "7" reads as 0, and the 9 after it still arrives in its
    // own place.
    ScriptValue_SetString(&text, "7");
    ScriptValue args[3] = {ScriptValue::Real(1), text, ScriptValue::Real(9)};
    ScriptValue result = ScriptValue::Undefined();
    Find("part_type_life")(result, nullptr, nullptr, 3, args);
    EXPECT_EQ(ParticleType_Get(1)->lifeMin, 0);
    EXPECT_EQ(ParticleType_Get(1)->lifeMax, 9);
    // A setter gives no answer, so the result keeps its starting value.
    EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
    // The string is released once, through text, although args[1] was copied from it.
    ScriptValue_Free(&text);
}

TEST_F(ParticleBuiltinsTest, DestroyedSystemsAnswerMinusOneAndZero) {
    const double ps = Call("part_system_create", {}).real;
    const double t = Call("part_type_create", {}).real;
    // The arguments are system, x, y, type and number, so this makes 3 particles.
    Call("part_particles_create", {R(ps), R(1), R(2), R(t), R(3)});
    EXPECT_EQ(Call("part_particles_count", {R(ps)}).real, 3.0);
    EXPECT_EQ(Call("part_emitter_create", {R(ps)}).real, 0.0);
    EXPECT_EQ(Call("part_emitter_exists", {R(ps), R(0)}).real, 1.0);
    EXPECT_EQ(Call("part_system_exists", {R(ps)}).real, 1.0);
    Call("part_system_destroy", {R(ps)});
    EXPECT_EQ(Call("part_system_exists", {R(ps)}).real, 0.0);
    // A destroyed system is answered with a plain value: -1 where an index is expected and 0 for a
    // count or a yes/no question.
    EXPECT_EQ(Call("part_emitter_create", {R(ps)}).real, -1.0);
    EXPECT_EQ(Call("part_particles_count", {R(ps)}).real, 0.0);
    // Types do not belong to a system, so this one outlives the system whose particles used it.
    EXPECT_EQ(Call("part_type_exists", {R(t)}).real, 1.0);
    Call("part_type_destroy", {R(t)});
    EXPECT_EQ(Call("part_type_exists", {R(t)}).real, 0.0);
}

TEST_F(ParticleBuiltinsTest, TheSettersReachTheirFields) {
    const double ps = Call("part_system_create", {}).real;
    const double t = Call("part_type_create", {}).real;
    // Six different numbers show that each argument lands in its own slot: the last one, 6, must
    // be in colour[5].
    Call("part_type_colour_rgb", {R(t), R(1), R(2), R(3), R(4), R(5), R(6)});
    EXPECT_EQ(ParticleType_Get(0)->colourMode, 3);
    EXPECT_EQ(ParticleType_Get(0)->colour[5], 6u);
    // Two alphas fill three fields, the middle one being their mean: (1 + 0) / 2 = 0.5.
    Call("part_type_alpha2", {R(t), R(1), R(0)});
    EXPECT_EQ(ParticleType_Get(0)->alpha2, 0.5f);
    Call("part_type_blend", {R(t), R(0.5)});
    EXPECT_TRUE(ParticleType_Get(0)->additive);
    // Depth is read as a real number, so -7.5 must arrive without rounding.
    Call("part_system_depth", {R(ps), R(-7.5)});
    Call("part_system_position", {R(ps), R(3), R(4)});
    Call("part_system_automatic_draw", {R(ps), R(0.2)});
    const ParticleSystem* s = ParticleSystem_Get(0);
    EXPECT_EQ(s->depth, -7.5f);
    EXPECT_EQ(s->x, 3.0f);
    EXPECT_FALSE(s->automaticDraw);
    const double e = Call("part_emitter_create", {R(ps)}).real;
    // The last two arguments are the shape and the distribution, after the four edges of the
    // region.
    Call("part_emitter_region", {R(ps), R(e), R(0), R(10), R(0), R(10), R(1), R(2)});
    EXPECT_EQ(s->emitters[0].shape, 1);
    EXPECT_EQ(s->emitters[0].distribution, 2);
    // A stream makes nothing until the system is updated, and then 2 particles per update. The
    // burst below acts at once, which takes the count from 2 to 5.
    Call("part_emitter_stream", {R(ps), R(e), R(t), R(2)});
    Call("part_system_update", {R(ps)});
    EXPECT_EQ(Call("part_particles_count", {R(ps)}).real, 2.0);
    Call("part_emitter_burst", {R(ps), R(e), R(t), R(3)});
    EXPECT_EQ(Call("part_particles_count", {R(ps)}).real, 5.0);
    Call("part_particles_clear", {R(ps)});
    EXPECT_EQ(Call("part_particles_count", {R(ps)}).real, 0.0);
    Call("effect_create_above", {R(0), R(10), R(10), R(1), R(255)});
    // The game's type has index 0 and the 35 effect types follow at 1 to 35, so the next is 36.
    // The effect types therefore need not begin at index 0.
    EXPECT_EQ(Call("part_type_create", {}).real, 36.0);  // type 0 was the game's
    Call("effect_clear", {});
}

}  // namespace particle_builtins_test
