/*
 * Adapts script calls to the particle engine: a wrapper takes its arguments by position, converts
 * them to int, float, colour or flag, and makes one engine call. The create, exists and count
 * wrappers put a real number in result; the others leave result as they received it. No state is
 * kept here: indexes of types, systems and emitters travel through the script as plain numbers,
 * and the engine checks whether they still name something. The table at the end ties script names
 * to wrappers, and Particle_RegisterFunctions passes it to the registry.
 */
#include "draw/particles/particle_builtins.h"

#include <cmath>

#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "draw/particles/effects.h"
#include "draw/particles/particle_draw.h"
#include "draw/particles/particle_engine.h"

namespace {

using Args = ScriptValue*;

// The number an argument holds, whatever its numeric kind; 0 for anything else.
double Num(int32_t argc, const ScriptValue* args, int32_t i) {
    // A missing trailing argument reads as 0, so a wrapper may name an index past argc without
    // reading beyond the array.
    if (i >= argc) return 0.0;
    const ScriptValue& v = args[i];
    switch (v.Kind()) {
        case KIND_REAL:
        // A boolean keeps its value in the real field, so it needs no conversion of its own.
        case KIND_BOOL:
            return v.real;
        case KIND_INT32:
            return static_cast<double>(v.v32);
        case KIND_INT64:
            return static_cast<double>(v.v64);
        default:
            return 0.0;
    }
}

// Rounded to nearest, ties to even; outside the 32-bit range (or not a number) 0.
int64_t Round(double d) {
    // nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5
    // gives 4.
    const double r = std::nearbyint(d);
    // The bound lies just under the int64 limit of about 9.223e18, so the cast cannot overflow; a
    // NaN fails the comparison and gives 0. The 32-bit limit is applied later, in Int.
    return std::fabs(r) < 9.2e18 ? static_cast<int64_t>(r) : 0;
}
// Gives 0 instead of wrapping when the rounded value leaves the 32-bit range, so 3000000000
// becomes 0. For index arguments 0 is a real slot, the first one, so an argument that cannot be
// read addresses slot 0 and not nothing.
int32_t Int(int32_t argc, const ScriptValue* args, int32_t i) {
    const int64_t r = Round(Num(argc, args, i));
    return r >= INT32_MIN && r <= INT32_MAX ? static_cast<int32_t>(r) : 0;
}
// Keeps the low 32 bits where Int would give 0: 4294967295 stays 0xFFFFFFFF, and -1 turns into the
// same value.
uint32_t Colour(int32_t argc, const ScriptValue* args, int32_t i) {
    return static_cast<uint32_t>(Round(Num(argc, args, i)));
}
float Real(int32_t argc, const ScriptValue* args, int32_t i) { return static_cast<float>(Num(argc, args, i)); }
// Negative numbers and NaN count as false, since the test is a plain comparison with 0.5.
bool Flag(int32_t argc, const ScriptValue* args, int32_t i) { return Num(argc, args, i) >= 0.5; }

// Gives the wrappers the one signature the table rows share. The names result, argc and args
// matter: the A_ macros below refer to them and so need a body declared this way.
#define PARTICLE_BUILTIN(name) void name(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args)
// For wrappers that return nothing: marks the parameter as used without writing to it.
#define UNUSED_RESULT (void)result
#define A_INT(i) Int(argc, args, i)
#define A_COL(i) Colour(argc, args, i)
#define A_REAL(i) Real(argc, args, i)
#define A_FLAG(i) Flag(argc, args, i)

PARTICLE_BUILTIN(TypeCreate) {
    (void)argc, (void)args;
    // The script receives the slot index as a real; it may be an index that a destroyed type had
    // before.
    result = ScriptValue::Real(ParticleType_Create());
}
PARTICLE_BUILTIN(TypeDestroy) {
    UNUSED_RESULT;
    ParticleType_Destroy(A_INT(0));
}
// Answers with the reals 1 and 0, not with a boolean value.
PARTICLE_BUILTIN(TypeExists) { result = ScriptValue::Real(ParticleType_Exists(A_INT(0)) ? 1.0 : 0.0); }
PARTICLE_BUILTIN(TypeClear) {
    UNUSED_RESULT;
    ParticleType_Clear(A_INT(0));
}
PARTICLE_BUILTIN(TypeShape) {
    UNUSED_RESULT;
    ParticleType_SetShape(A_INT(0), A_INT(1));
}
PARTICLE_BUILTIN(TypeSprite) {
    UNUSED_RESULT;
    ParticleType_SetSprite(A_INT(0), A_INT(1), A_FLAG(2), A_FLAG(3), A_FLAG(4));
}
// Size, speed, direction and orientation share one argument order after the index: minimum,
// maximum, change per step, wiggle.
PARTICLE_BUILTIN(TypeSize) {
    UNUSED_RESULT;
    ParticleType_SetSize(A_INT(0), A_REAL(1), A_REAL(2), A_REAL(3), A_REAL(4));
}
PARTICLE_BUILTIN(TypeScale) {
    UNUSED_RESULT;
    ParticleType_SetScale(A_INT(0), A_REAL(1), A_REAL(2));
}
PARTICLE_BUILTIN(TypeLife) {
    UNUSED_RESULT;
    ParticleType_SetLife(A_INT(0), A_INT(1), A_INT(2));
}
// A negative number is a chance: -4 means one new particle with chance 1/4 on a step.
PARTICLE_BUILTIN(TypeStep) {
    UNUSED_RESULT;
    ParticleType_SetStep(A_INT(0), A_INT(1), A_INT(2));
}
PARTICLE_BUILTIN(TypeDeath) {
    UNUSED_RESULT;
    ParticleType_SetDeath(A_INT(0), A_INT(1), A_INT(2));
}
PARTICLE_BUILTIN(TypeSpeed) {
    UNUSED_RESULT;
    ParticleType_SetSpeed(A_INT(0), A_REAL(1), A_REAL(2), A_REAL(3), A_REAL(4));
}
PARTICLE_BUILTIN(TypeDirection) {
    UNUSED_RESULT;
    ParticleType_SetDirection(A_INT(0), A_REAL(1), A_REAL(2), A_REAL(3), A_REAL(4));
}
PARTICLE_BUILTIN(TypeOrientation) {
    UNUSED_RESULT;
    ParticleType_SetOrientation(A_INT(0), A_REAL(1), A_REAL(2), A_REAL(3), A_REAL(4), A_FLAG(5));
}
PARTICLE_BUILTIN(TypeGravity) {
    UNUSED_RESULT;
    ParticleType_SetGravity(A_INT(0), A_REAL(1), A_REAL(2));
}
// Colours go through A_COL, not A_INT, so a value above the signed 32-bit range keeps its bits.
PARTICLE_BUILTIN(TypeColourMix) {
    UNUSED_RESULT;
    ParticleType_SetColourMix(A_INT(0), A_COL(1), A_COL(2));
}
// The six numbers are minimum and maximum pairs per component, read as integers because they are
// bounds and not packed colours.
PARTICLE_BUILTIN(TypeColourRGB) {
    UNUSED_RESULT;
    ParticleType_SetColourRGB(A_INT(0), A_INT(1), A_INT(2), A_INT(3), A_INT(4), A_INT(5), A_INT(6));
}
PARTICLE_BUILTIN(TypeColourHSV) {
    UNUSED_RESULT;
    ParticleType_SetColourHSV(A_INT(0), A_INT(1), A_INT(2), A_INT(3), A_INT(4), A_INT(5), A_INT(6));
}
PARTICLE_BUILTIN(TypeColour1) {
    UNUSED_RESULT;
    ParticleType_SetColour1(A_INT(0), A_COL(1));
}
PARTICLE_BUILTIN(TypeColour2) {
    UNUSED_RESULT;
    ParticleType_SetColour2(A_INT(0), A_COL(1), A_COL(2));
}
PARTICLE_BUILTIN(TypeColour3) {
    UNUSED_RESULT;
    ParticleType_SetColour3(A_INT(0), A_COL(1), A_COL(2), A_COL(3));
}
PARTICLE_BUILTIN(TypeAlpha1) {
    UNUSED_RESULT;
    ParticleType_SetAlpha1(A_INT(0), A_REAL(1));
}
PARTICLE_BUILTIN(TypeAlpha2) {
    UNUSED_RESULT;
    ParticleType_SetAlpha2(A_INT(0), A_REAL(1), A_REAL(2));
}
PARTICLE_BUILTIN(TypeAlpha3) {
    UNUSED_RESULT;
    ParticleType_SetAlpha3(A_INT(0), A_REAL(1), A_REAL(2), A_REAL(3));
}
PARTICLE_BUILTIN(TypeBlend) {
    UNUSED_RESULT;
    ParticleType_SetBlend(A_INT(0), A_FLAG(1));
}

PARTICLE_BUILTIN(SystemCreate) {
    (void)argc, (void)args;
    result = ScriptValue::Real(ParticleSystem_Create());
}
PARTICLE_BUILTIN(SystemDestroy) {
    UNUSED_RESULT;
    ParticleSystem_Destroy(A_INT(0));
}
PARTICLE_BUILTIN(SystemExists) { result = ScriptValue::Real(ParticleSystem_Exists(A_INT(0)) ? 1.0 : 0.0); }
PARTICLE_BUILTIN(SystemClear) {
    UNUSED_RESULT;
    ParticleSystem_Clear(A_INT(0));
}
PARTICLE_BUILTIN(SystemDrawOrder) {
    UNUSED_RESULT;
    ParticleSystem_SetDrawOrder(A_INT(0), A_FLAG(1));
}
PARTICLE_BUILTIN(SystemDepth) {
    UNUSED_RESULT;
    ParticleSystem_SetDepth(A_INT(0), A_REAL(1));
}
PARTICLE_BUILTIN(SystemPosition) {
    UNUSED_RESULT;
    ParticleSystem_SetPosition(A_INT(0), A_REAL(1), A_REAL(2));
}
PARTICLE_BUILTIN(SystemAutoUpdate) {
    UNUSED_RESULT;
    ParticleSystem_SetAutoUpdate(A_INT(0), A_FLAG(1));
}
PARTICLE_BUILTIN(SystemAutoDraw) {
    UNUSED_RESULT;
    ParticleSystem_SetAutoDraw(A_INT(0), A_FLAG(1));
}
// Runs one step at once, whether or not the system updates automatically; if it does, this step
// comes on top.
PARTICLE_BUILTIN(SystemUpdate) {
    UNUSED_RESULT;
    ParticleSystem_Update(A_INT(0));
}
// Draws at the moment of the call, without regard to the automatic draw flag or the depth.
PARTICLE_BUILTIN(SystemDrawIt) {
    UNUSED_RESULT;
    ParticleSystem_Draw(A_INT(0));
}

PARTICLE_BUILTIN(ParticlesCreate) {
    UNUSED_RESULT;
    ParticleSystem_CreateParticles(A_INT(0), A_REAL(1), A_REAL(2), A_INT(3), A_INT(4));
}
// The colour sits before the count here, so the count moves from argument 4 to argument 5 compared
// with ParticlesCreate.
PARTICLE_BUILTIN(ParticlesCreateColour) {
    UNUSED_RESULT;
    ParticleSystem_CreateParticlesColour(A_INT(0), A_REAL(1), A_REAL(2), A_INT(3), A_COL(4), A_INT(5));
}
PARTICLE_BUILTIN(ParticlesClear) {
    UNUSED_RESULT;
    ParticleSystem_ClearParticles(A_INT(0));
}
PARTICLE_BUILTIN(ParticlesCount) { result = ScriptValue::Real(ParticleSystem_Count(A_INT(0))); }

// Gives -1 when the system does not exist, which the other emitter calls then treat as no emitter.
PARTICLE_BUILTIN(EmitterCreate) { result = ScriptValue::Real(ParticleEmitter_Create(A_INT(0))); }
PARTICLE_BUILTIN(EmitterDestroy) {
    UNUSED_RESULT;
    ParticleEmitter_Destroy(A_INT(0), A_INT(1));
}
PARTICLE_BUILTIN(EmitterDestroyAll) {
    UNUSED_RESULT;
    ParticleEmitter_DestroyAll(A_INT(0));
}
PARTICLE_BUILTIN(EmitterExists) { result = ScriptValue::Real(ParticleEmitter_Exists(A_INT(0), A_INT(1)) ? 1.0 : 0.0); }
PARTICLE_BUILTIN(EmitterClear) {
    UNUSED_RESULT;
    ParticleEmitter_Clear(A_INT(0), A_INT(1));
}
// The bounds come as xMin, xMax, yMin, yMax, not as two corner points; shape and distribution
// follow.
PARTICLE_BUILTIN(EmitterRegion) {
    UNUSED_RESULT;
    ParticleEmitter_SetRegion(A_INT(0), A_INT(1), A_REAL(2), A_REAL(3), A_REAL(4), A_REAL(5), A_INT(6), A_INT(7));
}
PARTICLE_BUILTIN(EmitterBurst) {
    UNUSED_RESULT;
    ParticleEmitter_Burst(A_INT(0), A_INT(1), A_INT(2), A_INT(3));
}
PARTICLE_BUILTIN(EmitterStream) {
    UNUSED_RESULT;
    ParticleEmitter_Stream(A_INT(0), A_INT(1), A_INT(2), A_INT(3));
}

// Differs from EffectAbove in the leading bool alone.
PARTICLE_BUILTIN(EffectBelow) {
    UNUSED_RESULT;
    Effect_Create(true, A_INT(0), A_REAL(1), A_REAL(2), A_INT(3), A_COL(4));
}
PARTICLE_BUILTIN(EffectAbove) {
    UNUSED_RESULT;
    Effect_Create(false, A_INT(0), A_REAL(1), A_REAL(2), A_INT(3), A_COL(4));
}
PARTICLE_BUILTIN(EffectClear) {
    (void)result, (void)argc, (void)args;
    Effect_Clear();
}

}  // namespace

// The number in a row equals how many arguments its wrapper reads, so change both together. The
// color and colour spellings point to the same wrapper, and the names without a digit,
// part_type_color, part_type_colour and part_type_alpha, are the three-value forms.
const BuiltinFunctionDef kParticleFunctions[] = {
    {"part_type_create", TypeCreate, 0},
    {"part_type_destroy", TypeDestroy, 1},
    {"part_type_exists", TypeExists, 1},
    {"part_type_clear", TypeClear, 1},
    {"part_type_shape", TypeShape, 2},
    {"part_type_sprite", TypeSprite, 5},
    {"part_type_size", TypeSize, 5},
    {"part_type_scale", TypeScale, 3},
    {"part_type_life", TypeLife, 3},
    {"part_type_step", TypeStep, 3},
    {"part_type_death", TypeDeath, 3},
    {"part_type_speed", TypeSpeed, 5},
    {"part_type_direction", TypeDirection, 5},
    {"part_type_orientation", TypeOrientation, 6},
    {"part_type_gravity", TypeGravity, 3},
    {"part_type_color_mix", TypeColourMix, 3},
    {"part_type_colour_mix", TypeColourMix, 3},
    {"part_type_color_rgb", TypeColourRGB, 7},
    {"part_type_colour_rgb", TypeColourRGB, 7},
    {"part_type_color_hsv", TypeColourHSV, 7},
    {"part_type_colour_hsv", TypeColourHSV, 7},
    {"part_type_color1", TypeColour1, 2},
    {"part_type_colour1", TypeColour1, 2},
    {"part_type_color2", TypeColour2, 3},
    {"part_type_colour2", TypeColour2, 3},
    {"part_type_color3", TypeColour3, 4},
    {"part_type_color", TypeColour3, 4},
    {"part_type_colour3", TypeColour3, 4},
    {"part_type_colour", TypeColour3, 4},
    {"part_type_alpha1", TypeAlpha1, 2},
    {"part_type_alpha2", TypeAlpha2, 3},
    {"part_type_alpha3", TypeAlpha3, 4},
    {"part_type_alpha", TypeAlpha3, 4},
    {"part_type_blend", TypeBlend, 2},
    {"part_system_create", SystemCreate, 0},
    {"part_system_destroy", SystemDestroy, 1},
    {"part_system_exists", SystemExists, 1},
    {"part_system_clear", SystemClear, 1},
    {"part_system_draw_order", SystemDrawOrder, 2},
    {"part_system_depth", SystemDepth, 2},
    {"part_system_position", SystemPosition, 3},
    {"part_system_automatic_update", SystemAutoUpdate, 2},
    {"part_system_automatic_draw", SystemAutoDraw, 2},
    {"part_system_update", SystemUpdate, 1},
    {"part_system_drawit", SystemDrawIt, 1},
    {"part_particles_create", ParticlesCreate, 5},
    {"part_particles_create_color", ParticlesCreateColour, 6},
    {"part_particles_create_colour", ParticlesCreateColour, 6},
    {"part_particles_clear", ParticlesClear, 1},
    {"part_particles_count", ParticlesCount, 1},
    {"part_emitter_create", EmitterCreate, 1},
    {"part_emitter_destroy", EmitterDestroy, 2},
    {"part_emitter_destroy_all", EmitterDestroyAll, 1},
    {"part_emitter_exists", EmitterExists, 2},
    {"part_emitter_clear", EmitterClear, 2},
    {"part_emitter_region", EmitterRegion, 8},
    {"part_emitter_burst", EmitterBurst, 4},
    {"part_emitter_stream", EmitterStream, 4},
    {"effect_create_below", EffectBelow, 5},
    {"effect_create_above", EffectAbove, 5},
    {"effect_clear", EffectClear, 0},
};
// Taken from the array itself, so a new row is counted without further edits; it has to stay in
// this file, as the header declares the array without a size.
const int32_t kParticleFunctionCount = static_cast<int32_t>(sizeof kParticleFunctions / sizeof kParticleFunctions[0]);

void Particle_RegisterFunctions() { Function_AddTable(Builtin_MakeTable(kParticleFunctions)); }
