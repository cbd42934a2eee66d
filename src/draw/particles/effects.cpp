/*
 * Creates ready-made bursts of particles on two systems of its own. Effect_Create makes sure the
 * systems and types exist, picks the system, the size index and the time factor, and hands over to
 * one function per family of effect. That function tunes its types first and emits afterwards,
 * since calls at different speeds share the same types. g_effects holds the indices between calls;
 * code that destroys the types elsewhere has to report it through Effect_TypesDestroyed.
 */
#include "draw/particles/effects.h"

#include <cmath>

#include "core/common.h"
#include "draw/particles/particle_engine.h"

namespace {

void (*g_roomSource)(EffectRoom* out) = nullptr;
// One more than kSnow, the last start below; a kind added at the end must raise it.
constexpr int32_t kTypeCount = 35;

// The two systems the effects draw in (below and above everything) and the cached
// particle types, made on the first effect.
struct EffectState {
    int32_t below = -1;
    int32_t above = -1;
    bool typesMade = false;
    int32_t types[kTypeCount] = {};
};
EffectState g_effects;

// Where each kind's types start in the cached list.
constexpr int32_t kExplosion = 0, kRing = 6, kEllipse = 9, kFirework = 12, kSmoke = 15, kSmokeUp = 18, kStar = 21,
                  kSpark = 24, kFlare = 27, kCloud = 30, kRain = 33, kSnow = 34;

constexpr int32_t kShapeLine = 3, kShapeStar = 4, kShapeRing = 6, kShapeFlare = 8, kShapeSpark = 9,
                  kShapeExplosion = 10, kShapeSnow = 13;

// With no source the default zeros stand, which make the time factor 1.
EffectRoom Room() {
    EffectRoom room;
    if (g_roomSource != nullptr) g_roomSource(&room);
    return room;
}

// A life of L steps at factor f: L / f rounded to nearest, ties to even.
int32_t Life(double steps, float f) { return static_cast<int32_t>(std::nearbyint(steps / static_cast<double>(f))); }

// Each system is checked on its own at every effect, so one destroyed elsewhere is made again and
// given its depth.
void CreateSystems() {
    if (!ParticleSystem_Exists(g_effects.below)) {
        g_effects.below = ParticleSystem_Create();
        ParticleSystem_SetDepth(g_effects.below, 100000.0f);
    }
    if (!ParticleSystem_Exists(g_effects.above)) {
        g_effects.above = ParticleSystem_Create();
        ParticleSystem_SetDepth(g_effects.above, -100000.0f);
    }
}

// Unlike the systems, the types are not looked up: the flag alone decides, so it must be cleared
// when they are destroyed, or the old indices would stay in use.
void CreateTypes() {
    if (g_effects.typesMade) return;
    for (int32_t& t : g_effects.types) t = ParticleType_Create();
    g_effects.typesMade = true;
}

void Explosion(int32_t ps, int32_t i, float x, float y, uint32_t colour, float f) {
    static const float kSize[3] = {0.1f, 0.3f, 0.4f}, kMainGrow[3] = {0.05f, 0.1f, 0.2f},
                       kCoreGrow[3] = {0.1f, 0.2f, 0.4f}, kSpeed[3] = {2.0f, 4.0f, 7.0f},
                       kSlow[3] = {-0.1f, -0.18f, -0.2f};
    static const int32_t kLifeMin[3] = {10, 12, 15}, kLifeMax[3] = {15, 17, 20};
    // Each size owns two neighbouring types: the large explosion, i = 2, uses 4 and 5.
    const int32_t main = g_effects.types[kExplosion + 2 * i], core = g_effects.types[kExplosion + 2 * i + 1];
    ParticleType_SetShape(main, kShapeExplosion);
    // Growth per step is multiplied by f while life is divided by it, so the final size holds: at
    // f = 0.5 a growth of 0.05 over 10 steps becomes 0.025 over 20.
    ParticleType_SetSize(main, kSize[i], kSize[i], kMainGrow[i] * f, 0);
    ParticleType_SetSpeed(main, kSpeed[i] * f, kSpeed[i] * f, kSlow[i] * f, 0);
    ParticleType_SetDirection(main, 0, 360, 0, 0);
    ParticleType_SetOrientation(main, 0, 360, 0, 0, false);
    ParticleType_SetAlpha2(main, 0.6f, 0);
    ParticleType_SetLife(main, Life(kLifeMin[i], f), Life(kLifeMax[i], f));
    ParticleType_SetShape(core, kShapeExplosion);
    ParticleType_SetSize(core, kSize[i], kSize[i], kCoreGrow[i] * f, 0);
    ParticleType_SetOrientation(core, 0, 360, 0, 0, false);
    ParticleType_SetAlpha2(core, 0.8f, 0);
    ParticleType_SetLife(core, Life(kLifeMax[i], f), Life(kLifeMax[i], f));
    ParticleSystem_CreateParticlesColour(ps, x, y, main, colour, 20);
    // The single core particle is black whatever colour was passed. It is given no speed, grows
    // twice as fast as the coloured ones and lives as long as the longest of them can.
    ParticleSystem_CreateParticlesColour(ps, x, y, core, 0, 1);
}

void Ring(int32_t ps, int32_t i, float x, float y, uint32_t colour, float f, bool ellipse) {
    static const float kRingGrow[3] = {0.15f, 0.25f, 0.4f}, kEllipseGrow[3] = {0.2f, 0.35f, 0.6f};
    static const int32_t kLifeMin[3] = {10, 13, 18}, kLifeMax[3] = {12, 15, 20};
    const int32_t t = g_effects.types[(ellipse ? kEllipse : kRing) + i];
    ParticleType_SetShape(t, kShapeRing);
    // Set only for the ellipse; the ring has types of its own, so the flattening does not reach
    // it.
    if (ellipse) ParticleType_SetScale(t, 1, 0.5f);
    ParticleType_SetSize(t, 0, 0, (ellipse ? kEllipseGrow : kRingGrow)[i] * f, 0);
    ParticleType_SetAlpha2(t, 1, 0);
    ParticleType_SetLife(t, Life(kLifeMin[i], f), Life(kLifeMax[i], f));
    ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, 1);
}

void Firework(int32_t ps, int32_t i, float x, float y, uint32_t colour, float f) {
    static const float kSpeedMax[3] = {3, 6, 8}, kGravity[3] = {0.1f, 0.15f, 0.17f};
    static const int32_t kLifeMin[3] = {15, 20, 30}, kLifeMax[3] = {25, 30, 40}, kCount[3] = {75, 150, 250};
    const int32_t t = g_effects.types[kFirework + 1];  // every size shares the second type
    ParticleType_SetShape(t, kShapeFlare);
    ParticleType_SetSize(t, 0.1f, 0.2f, 0, 0);
    ParticleType_SetSpeed(t, 0.5f * f, kSpeedMax[i] * f, 0, 0);
    ParticleType_SetDirection(t, 0, 360, 0, 0);
    ParticleType_SetGravity(t, kGravity[i] * f, 270);
    ParticleType_SetAlpha2(t, 1, 0.4f);
    ParticleType_SetLife(t, Life(kLifeMin[i], f), Life(kLifeMax[i], f));
    ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, kCount[i]);
}

void Smoke(int32_t ps, int32_t i, float x, float y, uint32_t colour, float f, bool up) {
    static const float kMin[3] = {0.2f, 0.4f, 0.4f}, kMax[3] = {0.4f, 0.7f, 1.0f};
    static const float kSpeedMin[3] = {3, 5, 6}, kSpeedMax[3] = {4, 6, 7};
    static const int32_t kLife[3] = {25, 30, 50}, kCount[3] = {6, 11, 16}, kSpread[3] = {5, 15, 30};
    const int32_t t = g_effects.types[(up ? kSmokeUp : kSmoke) + i];
    ParticleType_SetShape(t, kShapeExplosion);
    ParticleType_SetSize(t, kMin[i], kMax[i], -0.01f * f, 0);
    // Plain smoke is given no speed. The rising kind has separate types, because a shared one
    // would carry the speed set here over to the plain kind.
    if (up) {
        ParticleType_SetSpeed(t, kSpeedMin[i] * f, kSpeedMax[i] * f, 0, 0);
        ParticleType_SetDirection(t, 90, 90, 0, 0);
    }
    ParticleType_SetAlpha2(t, 0.4f, 0);
    ParticleType_SetLife(t, Life(kLife[i], f), Life(kLife[i], f));
    const int32_t r = kSpread[i];
    for (int32_t k = 0; k < kCount[i]; ++k) {
        // The draw is moved back by r to centre it: with r = 15, a draw of 0 lands at y - 15 and
        // one of 30 at y + 15. Swapping the two draws would change what a given random sequence
        // produces.
        const auto dy = static_cast<float>(Random_IRandom(2 * r));
        const auto dx = static_cast<float>(Random_IRandom(2 * r));
        ParticleSystem_CreateParticlesColour(ps, x - static_cast<float>(r) + dx, y - static_cast<float>(r) + dy, t,
                                             colour, 1);
    }
}

// Star, spark and flare: one turning particle that shrinks.
void Shrinking(int32_t ps, int32_t first, int32_t shape, int32_t i, float x, float y, uint32_t colour, float f) {
    static const float kSize[3] = {0.4f, 0.75f, 1.2f}, kShrink[3] = {-0.02f, -0.03f, -0.04f};
    static const int32_t kLife[3] = {20, 25, 30};
    const int32_t t = g_effects.types[first + i];
    ParticleType_SetShape(t, shape);
    // The small star's range runs from 0.4 down to 0.3, which gives 0.4.
    const float max = (first == kStar && i == 0) ? 0.3f : kSize[i];
    // The shrink per step is the starting size over the life, so the particle reaches nothing as
    // its life ends: 0.4 / 20 = 0.02, 0.75 / 25 = 0.03, 1.2 / 30 = 0.04. Changing a size or a life
    // alone breaks this.
    ParticleType_SetSize(t, kSize[i], max, kShrink[i] * f, 0);
    ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
    ParticleType_SetLife(t, Life(kLife[i], f), Life(kLife[i], f));
    ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, 1);
}

void Cloud(int32_t ps, int32_t i, float x, float y, uint32_t colour, float f) {
    static const float kSize[3] = {2, 4, 8};
    const int32_t t = g_effects.types[kCloud + i];
    ParticleType_SetShape(t, kShapeExplosion);
    ParticleType_SetScale(t, 1, 0.5f);
    ParticleType_SetSize(t, kSize[i], kSize[i], 0, 0);
    // Fades in from nothing and out again, so that a cloud does not pop into view or vanish at
    // once.
    ParticleType_SetAlpha3(t, 0, 0.3f, 0);
    ParticleType_SetLife(t, Life(100, f), Life(100, f));
    ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, 1);
}

void Rain(int32_t ps, int32_t i, uint32_t colour, float f) {
    static const int32_t kCount[3] = {2, 5, 9};
    const EffectRoom room = Room();
    const int32_t t = g_effects.types[kRain];
    ParticleType_SetShape(t, kShapeLine);
    ParticleType_SetSize(t, 0.2f, 0.3f, 0, 0);
    ParticleType_SetSpeed(t, 7 * f, 7 * f, 0, 0);
    ParticleType_SetDirection(t, 260, 260, 0, 0);
    ParticleType_SetOrientation(t, 0, 0, 0, 0, true);
    ParticleType_SetAlpha1(t, 0.4f);
    // Long enough to cross the room: at height 480 and f = 1 it is 96 steps, and 7 pixels a step
    // make 672, enough to fall from above the top edge past the bottom.
    const int32_t life = Life(0.2 * room.height, f);
    ParticleType_SetLife(t, life, life);
    for (int32_t k = 0; k < kCount[i]; ++k) {
        const auto y = static_cast<float>(Random_Real(20.0) - 30.0);
        // The direction of 260 leans left of straight down, so drops start up to a fifth of the
        // width beyond the right edge; otherwise the lower right would stay dry.
        const auto x = static_cast<float>(Random_Real(1.0) * 1.2 * room.width);
        ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, 1);
    }
}

void Snow(int32_t ps, int32_t i, uint32_t colour, float f) {
    static const int32_t kCount[3] = {1, 3, 7};
    const EffectRoom room = Room();
    const int32_t t = g_effects.types[kSnow];
    ParticleType_SetShape(t, kShapeSnow);
    ParticleType_SetSize(t, 0.1f, 0.25f, 0, 0);
    ParticleType_SetSpeed(t, 2.5f * f, 3 * f, 0, 0);
    ParticleType_SetDirection(t, 240, 300, 0, 20);
    ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
    ParticleType_SetAlpha1(t, 0.6f);
    const int32_t life = Life(0.5 * room.height, f);
    ParticleType_SetLife(t, life, life);
    for (int32_t k = 0; k < kCount[i]; ++k) {
        const auto y = static_cast<float>(Random_Real(20.0) - 30.0);
        // Flakes drift to both sides, so the starting range overlaps both edges: a room 640 wide
        // gives -60 to 708.
        const auto x = static_cast<float>(Random_Real(1.0) * 1.2 * room.width - 60.0);
        ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, 1);
    }
}

}  // namespace

void Effect_SetRoomSource(void (*source)(EffectRoom* out)) { g_roomSource = source; }

float Effect_SpeedFactor() {
    const EffectRoom room = Room();
    const double speed = room.speed, fps = room.fps;
    // Speed 60 with fps 58 is a ratio of about 1.03 and gives 30 / 60 = 0.5; with fps 40 the ratio
    // is 1.5 and gives 30 / 40 = 0.75. The test on fps also keeps the division off zero, and the
    // result stays above 0, as Life divides by it.
    if (speed > 30 && fps > 30) return static_cast<float>(speed / fps < 1.2 ? 30.0 / speed : 30.0 / fps);
    return 1.0f;
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour) {
    // Runs before the check of kind, so even a kind that creates nothing leaves the systems and
    // types made.
    CreateSystems();
    CreateTypes();
    if (kind < 0 || kind > 11) return;
    const int32_t ps = below ? g_effects.below : g_effects.above;
    const int32_t i = size == 0 ? 0 : (size == 2 ? 2 : 1);
    const float f = Effect_SpeedFactor();
    switch (kind) {
        case 0:
            Explosion(ps, i, x, y, colour, f);
            break;
        case 1:
            Ring(ps, i, x, y, colour, f, false);
            break;
        case 2:
            Ring(ps, i, x, y, colour, f, true);
            break;
        case 3:
            Firework(ps, i, x, y, colour, f);
            break;
        case 4:
            Smoke(ps, i, x, y, colour, f, false);
            break;
        case 5:
            Smoke(ps, i, x, y, colour, f, true);
            break;
        case 6:
            Shrinking(ps, kStar, kShapeStar, i, x, y, colour, f);
            break;
        case 7:
            Shrinking(ps, kSpark, kShapeSpark, i, x, y, colour, f);
            break;
        case 8:
            Shrinking(ps, kFlare, kShapeFlare, i, x, y, colour, f);
            break;
        case 9:
            Cloud(ps, i, x, y, colour, f);
            break;
        case 10:
            Rain(ps, i, colour, f);
            break;
        default:
            Snow(ps, i, colour, f);
            break;
    }
}

void Effect_Clear() {
    ParticleSystem_ClearParticles(g_effects.below);
    ParticleSystem_ClearParticles(g_effects.above);
}

int32_t Effect_BelowSystem() { return g_effects.below; }
int32_t Effect_AboveSystem() { return g_effects.above; }

void Effect_TypesDestroyed() { g_effects.typesMade = false; }

// Forgets the indices without destroying anything, so the systems and types must be gone already
// or they are left behind. The room source is not part of EffectState and stays installed.
void Effect_Reset() { g_effects = EffectState{}; }
