/*
 * Keeps particle types and particle systems in two slot lists and advances the systems step by
 * step. An update ages, kills and spawns particles, then moves them, then refreshes size, colour
 * and alpha, and last lets the emitters stream. Creation passes the per-system maximum and then
 * appends at the end of the list, so list order is age order, which drawing relies on. Particles
 * hold the index of their type and look it up as they go: a changed type affects living particles,
 * and a destroyed one leaves them ageing but not moving.
 */
#include "draw/particles/particle_engine.h"

#include <algorithm>
#include <cmath>

#include "core/code/runtime_error.h"
#include "core/common.h"
#include "core/console.h"
#include "core/profiler.h"
#include "draw/particles/effects.h"
#include "render/pipeline/colour.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kSixth = 0.16666667f;

// An empty slot is a null pointer, so the other indexes stay put. The objects live on the heap, so
// a pointer from ParticleType_Get survives growth of the list, until that type is destroyed.
std::vector<std::unique_ptr<ParticleType>> g_types;
std::vector<std::unique_ptr<ParticleSystem>> g_systems;

float Random1() { return static_cast<float>(Random_Real(1.0)); }

// Does nothing while there is no console. The text goes in as an argument to "%s", so a percent
// sign in it prints as it is.
void Log(const char* text) {
    if (LogConsole != nullptr) LogConsole->Output("%s", text);
}

// Finds the slot whether or not the emitter in it still exists; ExistingEmitter adds that test.
// The pointer goes stale when the system's emitter list grows.
ParticleEmitter* EmitterOf(ParticleSystem* system, int32_t emitter) {
    if (system == nullptr || emitter < 0 || static_cast<size_t>(emitter) >= system->emitters.size()) return nullptr;
    return &system->emitters[static_cast<size_t>(emitter)];
}

ParticleEmitter* ExistingEmitter(int32_t system, int32_t emitter) {
    ParticleEmitter* e = EmitterOf(ParticleSystem_Get(system), emitter);
    return e != nullptr && e->exists ? e : nullptr;
}

// Room for `needed` particles: the capacity grows in whole hundreds, at least by half.
void Reserve(ParticleSystem& system, size_t needed) {
    std::vector<Particle>& list = system.particles;
    if (list.capacity() >= needed) return;
    // Rounds up to the next hundred: 101 needed gives 200, while 100 stays 100.
    size_t capacity = (needed + 99) / 100 * 100;
    // Growth by half keeps repeated small additions cheap: at capacity 1000, a need of 1001 gives
    // 1500 and not 1100.
    capacity = std::max(capacity, list.capacity() + list.capacity() / 2);
    // This can move the whole list, so a Particle reference held across a creation is no longer
    // valid.
    list.reserve(capacity);
}

// Declared ahead because BurstInto calls it before its definition.
void Append(ParticleSystem& system, float x, float y, int32_t typeIndex, int32_t n);

// How many of `n` new particles fit in the system; logs the ones left out, once
// until a creation fits again (a full system's spawns and streams come every step).
int32_t Fitting(ParticleSystem& system, int64_t n) {
    const auto held = static_cast<int64_t>(system.particles.size());
    const int64_t room = held < PARTICLE_SYSTEM_MAX_PARTICLES ? PARTICLE_SYSTEM_MAX_PARTICLES - held : 0;
    if (n <= room) {
        // Clearing the flag here re-arms the message for the next time the system overflows.
        system.full = false;
        return static_cast<int32_t>(n);
    }
    if (system.full) return static_cast<int32_t>(room);
    system.full = true;
    if (LogConsole != nullptr)
        LogConsole->Output("Particles: a particle system holds at most %d particles; %lld were not made\n",
                           PARTICLE_SYSTEM_MAX_PARTICLES, static_cast<long long>(n - room));
    return static_cast<int32_t>(room);
}

// A count with the chance rule: a negative n is 1 with chance 1/-n, else 0.
int32_t ResolveChance(int32_t n) {
    if (n >= 0) return n;
    // For n = -4 the draw is scaled to 0 up to 4 and cut to a whole number; 0 comes up one time in
    // four. Converting to double before negating avoids overflow at the lowest int32 value.
    const auto draw = static_cast<int64_t>(std::trunc(Random_Real(1.0) * -static_cast<double>(n)));
    return draw == 0 ? 1 : 0;
}

uint8_t LowByte(float value) {
    // Wraps modulo 256 instead of clamping: 300.7 becomes 300 and then 44. The detour through
    // int64 keeps the conversion defined for negative values, so -1 gives 255.
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int64_t>(std::trunc(value))) & 0xFFu);
}

// Serves birth (age 0) and the later steps. After birth just modes 1 and 2 recompute the colour;
// the other modes keep what was chosen at birth, so no new random numbers are drawn for them.
void ComputeColour(Particle& p, const ParticleType& type) {
    if (p.age > 0 && p.life > 0) {
        if (type.colourMode == 1) {
            // Fraction of the life spent: age 15 of life 60 gives 0.25, a quarter of the way to
            // the second colour.
            const float t = std::min(static_cast<float>(p.age) / static_cast<float>(p.life), 1.0f);
            p.colour = Colour_Merge(type.colour[0], type.colour[1], t);
        } else if (type.colourMode == 2) {
            // Runs from 0 to 2, with the second colour at half life: age 45 of life 60 gives 1.5,
            // halfway between the second and third colours.
            const float t = std::min(2.0f * static_cast<float>(p.age) / static_cast<float>(p.life), 2.0f);
            p.colour = t < 1.0f ? Colour_Merge(type.colour[0], type.colour[1], t)
                                : Colour_Merge(type.colour[1], type.colour[2], t - 1.0f);
        }
        return;
    }
    switch (type.colourMode) {
        case 3:
        case 4: {
            uint8_t c[3];
            for (int k = 0; k < 3; ++k) {
                // The colour words serve as bounds here: component k lies between words 2k and 2k
                // + 1.
                c[k] = LowByte(Particle_RandomRange(static_cast<float>(type.colour[2 * k]),
                                                    static_cast<float>(type.colour[2 * k + 1]), 0));
            }
            // The first component goes into the low byte, so 255, 128, 0 packs to 0x0080FF.
            p.colour = type.colourMode == 3 ? static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 |
                                                  static_cast<uint32_t>(c[2]) << 16
                                            : Colour_MakeHSV(c);
            break;
        }
        case 5:
            p.colour = Colour_Merge(type.colour[0], type.colour[1], Random1());
            break;
        // Modes 0, 1 and 2 start from the first colour.
        default:
            p.colour = type.colour[0];
            break;
    }
}

// One particle of the type at (x, y), its draws in the fixed order.
Particle MakeParticle(float x, float y, int32_t typeIndex, const ParticleType& type) {
    Particle p;
    p.alive = true;
    p.type = typeIndex;
    p.x = x;
    p.y = y;
    // Reordering these draws would change what a given random seed produces. A range whose maximum
    // is not above its minimum takes no draw at all.
    p.speed = Particle_RandomRange(type.speedMin, type.speedMax, 0);
    p.direction = Particle_RandomRange(type.directionMin, type.directionMax, 0);
    p.orientation = Particle_RandomRange(type.orientationMin, type.orientationMax, 0);
    p.life = static_cast<int32_t>(
        std::trunc(Particle_RandomRange(static_cast<float>(type.lifeMin), static_cast<float>(type.lifeMax), 0)));
    // Has to be 0 before ComputeColour, which tells birth from a later step by the age.
    p.age = 0;
    ComputeColour(p, type);
    p.alpha = type.alpha1;
    p.size = Particle_RandomRange(type.sizeMin, type.sizeMax, 0);
    p.frameOffset = type.random ? static_cast<int32_t>(Random_IRandom(10000)) : 0;
    // Shifts the phase of the wiggles, so particles born together do not swing in unison.
    p.wiggleSeed = static_cast<int32_t>(Random_IRandom(100000));
    return p;
}

// Angles are in degrees, counter-clockwise from the right, while y grows downwards. A zero vector
// leaves the old direction, so a particle brought to a halt keeps its heading.
void VectorToDirection(float vx, float vy, float* direction, float* speed) {
    float d = *direction;
    if (vx == 0.0f) {
        if (vy > 0.0f) d = 270.0f;
        if (vy < 0.0f) d = 90.0f;
    } else {
        const auto a = static_cast<float>(std::atan2(vy, vx) * 180.0f / kPi);
        // Flips the sign for the downward y axis: (1, 1), right and down, has an atan2 of 45
        // degrees and becomes 315.
        d = a > 0.0f ? 360.0f - a : -a;
    }
    // Brings the angle into the range from 0 up to 360, including a kept direction that had run
    // outside it.
    d -= std::floor(d / 360.0f) * 360.0f;
    *direction = d;
    *speed = std::sqrt(vx * vx + vy * vy);
}

void Step(ParticleSystem& system) {
    // Particles made during this pass age (and may die) here but spawn only from
    // the next pass, so types that spawn each other finish every pass.
    const size_t spawners = system.particles.size();
    for (size_t i = 0; i < system.particles.size(); ++i) {
        Particle& p = system.particles[i];
        p.age += 1;
        const ParticleType* type = ParticleType_Get(p.type);
        const bool mayspawn = i < spawners && type != nullptr;
        // The age was raised just before, so a particle with life 1 dies in its first pass.
        if (p.age >= p.life) {
            p.alive = false;
            if (mayspawn && type->deathNumber != 0) {
                const int32_t n = ResolveChance(type->deathNumber);
                // Copied out first, because the creation below may move the list and leave p
                // dangling.
                const float x = p.x, y = p.y;
                const int32_t deathType = type->deathType;
                if (n > 0) ParticleSystem_CreateInto(system, x, y, deathType, n);
            }
        }
        // Taken anew from the list, since a death spawn may have moved it.
        Particle& q = system.particles[i];
        if (q.alive && mayspawn && type->stepNumber != 0) {
            const int32_t n = ResolveChance(type->stepNumber);
            // Spawning its own type on steps would multiply without end, so it is reported and
            // skipped. The test comes after the chance, so with a negative number the error
            // appears just when a spawn was due.
            if (n > 0 && type->stepType == q.type) {
                ReportRuntimeError("Error: a particle cannot spawn another of the same type", false);
            } else if (n > 0) {
                ParticleSystem_CreateInto(system, q.x, q.y, type->stepType, n);
            }
        }
    }
    std::vector<Particle>& list = system.particles;
    // Dead particles go in one sweep after the loop, so indexes hold during the pass; remove_if
    // keeps the survivors in order, oldest first.
    list.erase(std::remove_if(list.begin(), list.end(), [](const Particle& p) { return !p.alive; }), list.end());
}

void Move(ParticleSystem& system) {
    // The type and its gravity vector, looked up again only when the type changes
    // from one particle to the next (neighbours mostly share theirs).
    int32_t typeIndex = -1;
    const ParticleType* type = nullptr;
    float gravityX = 0, gravityY = 0;
    for (Particle& p : system.particles) {
        // The null test makes the lookup repeat after a missing type, so the code below does not
        // run with a null pointer.
        if (p.type != typeIndex || type == nullptr) {
            typeIndex = p.type;
            type = ParticleType_Get(p.type);
            if (type == nullptr) continue;
            const float g = type->gravityAmount;
            // With no gravity the vector keeps the previous type's values; that does no harm, as
            // the amount is tested again before the vector is used.
            if (g != 0.0f) {
                const float e = type->gravityDirection * kPi / 180.0f;
                gravityX = g * std::cos(e);
                gravityY = g * std::sin(e);
            }
        }
        p.speed += type->speedIncrease;
        // A negative speed increase slows a particle to a stop and does not send it backwards.
        if (p.speed < 0.0f) p.speed = 0.0f;
        p.direction += type->directionIncrease;
        p.orientation += type->orientationIncrease;
        if (type->gravityAmount != 0.0f) {
            const float d = p.direction * kPi / 180.0f;
            const float vx = p.speed * std::cos(d) + gravityX;
            // Sines are subtracted because y grows downwards: gravity 0.5 in direction 270 adds
            // 0.5 to vy, a pull down the screen.
            const float vy = -p.speed * std::sin(d) - gravityY;
            // Writes the result back into the particle, so gravity builds up from step to step.
            VectorToDirection(vx, vy, &p.direction, &p.speed);
        }
        // Wiggle affects this step's displacement and is not stored in speed or direction. The
        // seed factors 4 and 3, against 1 and 2 in drawing, and the different periods keep the
        // wiggles apart.
        const float s = p.speed + type->speedWiggle * Particle_Wiggle(p.age + 4 * p.wiggleSeed, 20);
        const float d =
            (p.direction + type->directionWiggle * Particle_Wiggle(p.age + 3 * p.wiggleSeed, 24)) * kPi / 180.0f;
        p.x += s * std::cos(d);
        p.y -= s * std::sin(d);
    }
}

void Animate(ParticleSystem& system) {
    for (Particle& p : system.particles) {
        const ParticleType* type = ParticleType_Get(p.type);
        if (type == nullptr) continue;
        p.size += type->sizeIncrease;
        if (p.size < 0.0f) p.size = 0.0f;
        ComputeColour(p, *type);
        // Same 0 to 2 scale as the three-colour fade: age 15 of life 60 gives 0.5, an even mix of
        // alpha1 and alpha2, and alpha2 is reached at half life.
        const float t = p.life > 0 ? 2.0f * static_cast<float>(p.age) / static_cast<float>(p.life) : 1.0f;
        p.alpha = t < 1.0f ? (1.0f - t) * type->alpha1 + t * type->alpha2
                           : (2.0f - t) * type->alpha2 + (t - 1.0f) * type->alpha3;
    }
}

void BurstInto(ParticleSystem& system, const ParticleEmitter& emitter, int32_t type, int32_t n) {
    if (n < 0) {
        // A negative n makes a single particle when the integer draw is 0, and nothing otherwise.
        if (Random_IRandom(-n) != 0) return;
        n = 1;
    }
    if (n <= 0) return;
    // Checked before Fitting and the loop, so a missing type gives one message and leaves the full
    // flag alone.
    if (ParticleType_Get(type) == nullptr) {
        Log("part_particles_create :: particle type does not exist!");
        return;
    }
    // The whole burst is counted against the maximum here, which is why the loop calls Append and
    // not ParticleSystem_CreateInto.
    n = Fitting(system, n);
    const ParticleEmitter e = emitter;
    for (int32_t k = 0; k < n; ++k) {
        float u = 0, v = 0;
        // Draws points in the unit square until one falls inside the shape; shapes other than 1
        // and 2 take the first point.
        for (;;) {
            u = Particle_RandomRange(0.0f, 1.0f, e.distribution);
            v = Particle_RandomRange(0.0f, 1.0f, e.distribution);
            // Distribution 2 favours both ends of a range, which would gather points in the
            // corners. Redrawing one coordinate evenly spreads them along the edges. Shape 3 is
            // left out because it uses u alone.
            if (e.distribution == 2 && e.shape != 3) {
                if (Random1() < 0.5f) {
                    u = Random1();
                } else {
                    v = Random1();
                }
            }
            // Shape 1 is the ellipse that touches the region's sides: u = v = 0.1 gives 0.16 +
            // 0.16 = 0.32, above 0.25, and is drawn again.
            if (e.shape == 1 && (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) > 0.25f) continue;
            // Shape 2 is the diamond between the midpoints of the sides: u = 0.2, v = 0.4 gives
            // 0.3 + 0.1 = 0.4 and is kept.
            if (e.shape == 2 && std::fabs(u - 0.5f) + std::fabs(v - 0.5f) > 0.5f) continue;
            break;
        }
        const float x = e.xMin + (e.xMax - e.xMin) * u;
        // Shape 3 uses u for both axes, which puts the points on the line from (xMin, yMin) to
        // (xMax, yMax).
        const float y = e.yMin + (e.yMax - e.yMin) * (e.shape == 3 ? u : v);
        Append(system, x, y, type, 1);
    }
}

}  // namespace

namespace {

// n particles of the type, already counted against the system's maximum.
void Append(ParticleSystem& system, float x, float y, int32_t typeIndex, int32_t n) {
    const ParticleType* type = ParticleType_Get(typeIndex);
    if (type == nullptr) {
        Log("part_particles_create :: particle type does not exist!");
        return;
    }
    // Comes after the type check, so a missing type is logged even for a count of 0.
    if (n < 1) return;
    // Grows the list once for the whole batch instead of during the loop.
    Reserve(system, system.particles.size() + static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) system.particles.push_back(MakeParticle(x, y, typeIndex, *type));
}

}  // namespace

// The entry for spawns and script creations. Requests that make nothing skip Fitting, so they
// neither clear nor set the full flag; Append still logs a missing type. The particle list may
// move during the call.
void ParticleSystem_CreateInto(ParticleSystem& system, float x, float y, int32_t typeIndex, int32_t n) {
    if (ParticleType_Get(typeIndex) != nullptr && n >= 1) n = Fitting(system, n);
    Append(system, x, y, typeIndex, n);
}

float Particle_RandomRange(float min, float max, int32_t distribution) {
    const float range = max - min;
    // An empty or reversed range gives the minimum without using a random number.
    if (range <= 0.0f) return min;
    if (distribution != 1 && distribution != 2) return min + Random1() * range;
    float x = 0;
    for (;;) {
        // Rejection sampling: x is spread evenly over -3 to 3 and kept with probability exp(-x * x
        // / 2), so 0 is nearly sure to stay while 2 stays about 13.5 percent of the time.
        x = static_cast<float>((Random_Real(1.0) - 0.5) * 6.0);
        const float p = std::exp(-0.5f * x * x);
        const float r = Random1();
        if (r < p) break;
    }
    // Maps -3 to 3 onto the range, so x = 0, the most likely value, lands in the middle.
    if (distribution == 1) return min + (x + 3.0f) * kSixth * range;
    // Moves the negative half past the positive one, which puts the peak at both ends: x = 0.5
    // lands at 0.083 of the range and x = -0.5 at 0.917.
    if (x < 0.0f) x += 6.0f;
    return min + x * kSixth * range;
}

// A triangle wave between -1 and 1. With period 16 it gives -1 at k = 0, 0 at 4, 1 at 8, and 0
// again at 12.
float Particle_Wiggle(int32_t k, int32_t period) {
    const float quarter = static_cast<float>(period) / 4.0f;
    float t = static_cast<float>(k % period) / quarter;
    if (t > 2.0f) t = 4.0f - t;
    return t - 1.0f;
}

// ---- Types

int32_t ParticleType_Create() {
    // Takes the lowest free slot, so the index of a destroyed type is handed out again, and
    // particles still holding it take on the new type.
    size_t slot = 0;
    while (slot < g_types.size() && g_types[slot] != nullptr) ++slot;
    if (slot == g_types.size()) g_types.emplace_back();
    g_types[slot] = std::make_unique<ParticleType>();
    return static_cast<int32_t>(slot);
}

ParticleType* ParticleType_Get(int32_t type) {
    if (type < 0 || static_cast<size_t>(type) >= g_types.size()) return nullptr;
    return g_types[static_cast<size_t>(type)].get();
}

bool ParticleType_Exists(int32_t type) { return ParticleType_Get(type) != nullptr; }

void ParticleType_Destroy(int32_t type) {
    // Empties the slot without erasing it; erasing would shift the indexes held by scripts and
    // particles.
    if (ParticleType_Get(type) != nullptr) g_types[static_cast<size_t>(type)].reset();
}

void ParticleType_Clear(int32_t type) {
    ParticleType* t = ParticleType_Get(type);
    if (t == nullptr) return;
    const ParticleType kept = *t;
    *t = ParticleType{};
    // Blend mode and the last three colour words survive a clear; the other fields return to their
    // defaults.
    t->additive = kept.additive;
    for (int k = 3; k < 6; ++k) t->colour[k] = kept.colour[k];
}

void ParticleType_SetShape(int32_t type, int32_t shape) {
    if (ParticleType* t = ParticleType_Get(type)) {
        t->shape = shape;
        // Drawing prefers a sprite, so it has to be unset for the shape to show.
        t->sprite = -1;
    }
}

void ParticleType_SetSprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool random) {
    if (ParticleType* t = ParticleType_Get(type)) {
        t->sprite = sprite;
        t->animate = animate;
        t->stretch = stretch;
        t->random = random;
    }
}

void ParticleType_SetSize(int32_t type, float min, float max, float increase, float wiggle) {
    if (ParticleType* t = ParticleType_Get(type)) {
        // The bounds matter at birth alone, while increase and wiggle are read as the particle
        // lives, so changing those affects living particles too.
        t->sizeMin = min;
        t->sizeMax = max;
        t->sizeIncrease = increase;
        t->sizeWiggle = wiggle;
    }
}

void ParticleType_SetScale(int32_t type, float xScale, float yScale) {
    if (ParticleType* t = ParticleType_Get(type)) {
        t->xScale = xScale;
        t->yScale = yScale;
    }
}

void ParticleType_SetLife(int32_t type, int32_t min, int32_t max) {
    if (ParticleType* t = ParticleType_Get(type)) {
        t->lifeMin = min;
        t->lifeMax = max;
    }
}

void ParticleType_SetStep(int32_t type, int32_t number, int32_t stepType) {
    if (ParticleType* t = ParticleType_Get(type)) {
        t->stepNumber = number;
        t->stepType = stepType;
    }
}

void ParticleType_SetDeath(int32_t type, int32_t number, int32_t deathType) {
    if (ParticleType* t = ParticleType_Get(type)) {
        t->deathNumber = number;
        t->deathType = deathType;
    }
}

void ParticleType_SetSpeed(int32_t type, float min, float max, float increase, float wiggle) {
    if (ParticleType* t = ParticleType_Get(type)) {
        t->speedMin = min;
        t->speedMax = max;
        t->speedIncrease = increase;
        t->speedWiggle = wiggle;
    }
}

void ParticleType_SetDirection(int32_t type, float min, float max, float increase, float wiggle) {
    if (ParticleType* t = ParticleType_Get(type)) {
        t->directionMin = min;
        t->directionMax = max;
        t->directionIncrease = increase;
        t->directionWiggle = wiggle;
    }
}

void ParticleType_SetOrientation(int32_t type, float min, float max, float increase, float wiggle, bool relative) {
    if (ParticleType* t = ParticleType_Get(type)) {
        t->orientationMin = min;
        t->orientationMax = max;
        t->orientationIncrease = increase;
        t->orientationWiggle = wiggle;
        // The direction is added at drawing time; the stored orientation stays independent of it.
        t->orientationRelative = relative;
    }
}

void ParticleType_SetGravity(int32_t type, float amount, float direction) {
    if (ParticleType* t = ParticleType_Get(type)) {
        t->gravityAmount = amount;
        t->gravityDirection = direction;
    }
}

void ParticleType_SetColour1(int32_t type, uint32_t colour) {
    if (ParticleType* t = ParticleType_Get(type)) {
        // The mode tells ComputeColour how to read the colour words, so the setters write both
        // together.
        t->colourMode = 0;
        t->colour[0] = colour;
    }
}

void ParticleType_SetColour2(int32_t type, uint32_t colour1, uint32_t colour2) {
    if (ParticleType* t = ParticleType_Get(type)) {
        t->colourMode = 1;
        t->colour[0] = colour1;
        t->colour[1] = colour2;
    }
}

void ParticleType_SetColour3(int32_t type, uint32_t colour1, uint32_t colour2, uint32_t colour3) {
    if (ParticleType* t = ParticleType_Get(type)) {
        t->colourMode = 2;
        t->colour[0] = colour1;
        t->colour[1] = colour2;
        t->colour[2] = colour3;
    }
}

void ParticleType_SetColourMix(int32_t type, uint32_t colour1, uint32_t colour2) {
    if (ParticleType* t = ParticleType_Get(type)) {
        // One random blend of the two colours at birth, kept for life, unlike the fade of mode 1.
        t->colourMode = 5;
        t->colour[0] = colour1;
        t->colour[1] = colour2;
    }
}

namespace {
void SetRanges(int32_t type, int32_t mode, const int32_t (&words)[6]) {
    if (ParticleType* t = ParticleType_Get(type)) {
        t->colourMode = mode;
        // The bounds go into the same six words as the plain colours, so setting ranges overwrites
        // colours set earlier.
        for (int k = 0; k < 6; ++k) t->colour[k] = static_cast<uint32_t>(words[k]);
    }
}
}  // namespace

void ParticleType_SetColourRGB(int32_t type, int32_t rMin, int32_t rMax, int32_t gMin, int32_t gMax, int32_t bMin,
                               int32_t bMax) {
    SetRanges(type, 3, {rMin, rMax, gMin, gMax, bMin, bMax});
}

void ParticleType_SetColourHSV(int32_t type, int32_t hMin, int32_t hMax, int32_t sMin, int32_t sMax, int32_t vMin,
                               int32_t vMax) {
    SetRanges(type, 4, {hMin, hMax, sMin, sMax, vMin, vMax});
}

void ParticleType_SetAlpha1(int32_t type, float alpha) { ParticleType_SetAlpha3(type, alpha, alpha, alpha); }

void ParticleType_SetAlpha2(int32_t type, float alpha1, float alpha2) {
    // The midpoint makes the two halves one straight fade: from 1 to 0, alpha2 becomes 0.5.
    ParticleType_SetAlpha3(type, alpha1, (alpha1 + alpha2) / 2.0f, alpha2);
}

void ParticleType_SetAlpha3(int32_t type, float alpha1, float alpha2, float alpha3) {
    if (ParticleType* t = ParticleType_Get(type)) {
        t->alpha1 = alpha1;
        t->alpha2 = alpha2;
        t->alpha3 = alpha3;
    }
}

void ParticleType_SetBlend(int32_t type, bool additive) {
    if (ParticleType* t = ParticleType_Get(type)) t->additive = additive;
}

void ParticleType_DestroyAll() {
    g_types.clear();
    g_types.shrink_to_fit();
    // Effects are told after the list is emptied, since type indexes handed out before no longer
    // name anything.
    Effect_TypesDestroyed();
}

// Counts empty slots too, so a loop up to this length has to check for null.
int32_t ParticleType_ListLength() { return static_cast<int32_t>(g_types.size()); }

// ---- Systems

int32_t ParticleSystem_Create() {
    size_t slot = 0;
    while (slot < g_systems.size() && g_systems[slot] != nullptr) ++slot;
    if (slot == g_systems.size()) g_systems.emplace_back();
    g_systems[slot] = std::make_unique<ParticleSystem>();
    return static_cast<int32_t>(slot);
}

ParticleSystem* ParticleSystem_Get(int32_t system) {
    if (system < 0 || static_cast<size_t>(system) >= g_systems.size()) return nullptr;
    return g_systems[static_cast<size_t>(system)].get();
}

bool ParticleSystem_Exists(int32_t system) { return ParticleSystem_Get(system) != nullptr; }

void ParticleSystem_Destroy(int32_t system) {
    if (ParticleSystem_Get(system) != nullptr) g_systems[static_cast<size_t>(system)].reset();
}

void ParticleSystem_Clear(int32_t system) {
    // Resets the whole system, with its emitters, depth, position and flags;
    // ParticleSystem_ClearParticles removes just the particles.
    if (ParticleSystem* s = ParticleSystem_Get(system)) *s = ParticleSystem{};
}

void ParticleSystem_SetDrawOrder(int32_t system, bool oldestFirst) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->oldestFirst = oldestFirst;
}

void ParticleSystem_SetDepth(int32_t system, float depth) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->depth = depth;
}

void ParticleSystem_SetPosition(int32_t system, float x, float y) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) {
        s->x = x;
        s->y = y;
    }
}

void ParticleSystem_SetAutoUpdate(int32_t system, bool on) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->automaticUpdate = on;
}

void ParticleSystem_SetAutoDraw(int32_t system, bool on) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->automaticDraw = on;
}

void ParticleSystem_Update(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    // Ageing comes first, so the dead are gone before moving and animating, and the age is at
    // least 1 when colours are computed.
    Step(*s);
    Move(*s);
    Animate(*s);
    // Streams run last, so a streamed particle is first drawn at its birth place and starts to age
    // and move in the next update.
    for (size_t e = 0; e < s->emitters.size(); ++e) {
        const ParticleEmitter& emitter = s->emitters[e];
        if (emitter.exists && emitter.streamNumber != 0)
            BurstInto(*s, emitter, emitter.streamType, emitter.streamNumber);
    }
}

void ParticleSystem_UpdateAll() {
    ProfilerScope marker(PROFILER_STAGE, PROFILER_PARTICLE_UPDATE);
    for (size_t k = 0; k < g_systems.size(); ++k) {
        if (g_systems[k] != nullptr && g_systems[k]->automaticUpdate) ParticleSystem_Update(static_cast<int32_t>(k));
    }
}

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t n) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        Log("part_particles_create :: particle system does not exist!");
        return;
    }
    ParticleSystem_CreateInto(*s, x, y, type, n);
}

void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, uint32_t colour, int32_t n) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        Log("part_particles_create :: particle system does not exist!");
        return;
    }
    // New particles go to the end, so those from this index on are the ones just made; if none
    // fit, the loop below does nothing.
    const size_t first = s->particles.size();
    ParticleSystem_CreateInto(*s, x, y, type, n);
    // Replaces the birth colour. A type that fades between colours (modes 1 and 2) overwrites it
    // at the next update.
    for (size_t k = first; k < s->particles.size(); ++k) s->particles[k].colour = colour;
}

void ParticleSystem_ClearParticles(int32_t system) {
    // Swapping with an empty vector releases the memory, which clear() would keep.
    if (ParticleSystem* s = ParticleSystem_Get(system)) std::vector<Particle>().swap(s->particles);
}

int32_t ParticleSystem_Count(int32_t system) {
    const ParticleSystem* s = ParticleSystem_Get(system);
    return s != nullptr ? static_cast<int32_t>(s->particles.size()) : 0;
}

void ParticleSystem_DestroyAll() {
    g_systems.clear();
    g_systems.shrink_to_fit();
}

int32_t ParticleSystem_ListLength() { return static_cast<int32_t>(g_systems.size()); }

// ---- Emitters

int32_t ParticleEmitter_Create(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return -1;
    size_t slot = 0;
    while (slot < s->emitters.size() && s->emitters[slot].exists) ++slot;
    if (slot == s->emitters.size()) s->emitters.emplace_back();
    // Destroying just lowers the exists flag, so a reused slot still holds the old region and
    // stream until it is reset here.
    s->emitters[slot] = ParticleEmitter{};
    s->emitters[slot].exists = true;
    return static_cast<int32_t>(slot);
}

void ParticleEmitter_Destroy(int32_t system, int32_t emitter) {
    if (ParticleEmitter* e = EmitterOf(ParticleSystem_Get(system), emitter)) e->exists = false;
}

void ParticleEmitter_DestroyAll(int32_t system) {
    // Empties the list itself, so the next emitter created gets index 0 again.
    if (ParticleSystem* s = ParticleSystem_Get(system)) std::vector<ParticleEmitter>().swap(s->emitters);
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter) { return ExistingEmitter(system, emitter) != nullptr; }

void ParticleEmitter_Clear(int32_t system, int32_t emitter) {
    if (ParticleEmitter* e = ExistingEmitter(system, emitter)) {
        *e = ParticleEmitter{};
        // The assignment above overwrites the flag as well, so it is raised again to keep the
        // emitter in place under its index.
        e->exists = true;
    }
}

void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                               int32_t shape, int32_t distribution) {
    if (ParticleEmitter* e = ExistingEmitter(system, emitter)) {
        e->xMin = xMin;
        e->xMax = xMax;
        e->yMin = yMin;
        e->yMax = yMax;
        e->shape = shape;
        e->distribution = distribution;
    }
}

void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        Log("part_emitter_stream :: particle system does not exist!");
        return;
    }
    if (ParticleEmitter* e = EmitterOf(s, emitter)) {
        // Just records the request; ParticleSystem_Update makes the particles, step after step,
        // until the number is set to 0.
        e->streamType = type;
        e->streamNumber = number;
    }
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t n) {
    ParticleEmitter* e = ExistingEmitter(system, emitter);
    // Makes the particles at once. The system needs no check of its own, because an emitter was
    // found in it.
    if (e != nullptr) BurstInto(*ParticleSystem_Get(system), *e, type, n);
}
