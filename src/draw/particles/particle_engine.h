// The particle engine: particle types (how a particle looks and behaves over its
// life), particle systems (live particles and emitters, drawn at a depth) and
// emitters (regions that create particles once as a burst or every step as a
// stream), each addressed by a small index. Every operation taking an index does
// nothing (answering false, 0 or -1) for an index that is not live.
//
// Random draws go through core's generator in a fixed order, so seeded runs repeat.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The most particles one system holds: a creation, burst, stream or spawn that
// would pass it makes only what fits and logs how many it left out.
constexpr int32_t PARTICLE_SYSTEM_MAX_PARTICLES = 1000000;

struct ParticleType {
    int32_t sprite = -1;
    bool animate = true;
    bool stretch = false;
    bool random = false;
    int32_t shape = 0;
    float sizeMin = 1, sizeMax = 1, sizeIncrease = 0, sizeWiggle = 0;
    float xScale = 1, yScale = 1;
    int32_t lifeMin = 100, lifeMax = 100;
    int32_t deathType = 0, deathNumber = 0;
    int32_t stepType = 0, stepNumber = 0;
    float speedMin = 0, speedMax = 0, speedIncrease = 0, speedWiggle = 0;
    float directionMin = 0, directionMax = 0, directionIncrease = 0, directionWiggle = 0;
    float gravityAmount = 0, gravityDirection = 270;
    float orientationMin = 0, orientationMax = 0, orientationIncrease = 0, orientationWiggle = 0;
    bool orientationRelative = false;
    int32_t colourMode = 0;  // 0 one, 1 two, 2 three colours, 3 RGB, 4 HSV ranges, 5 mix
    uint32_t colour[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
    float alpha1 = 1, alpha2 = 1, alpha3 = 1;
    bool additive = false;
};

struct Particle {
    bool alive = false;
    int32_t type = 0;
    int32_t age = 0;
    int32_t life = 0;
    float x = 0, y = 0;
    float speed = 0;
    float direction = 0;
    float orientation = 0;
    uint32_t colour = 0;  // BGR
    float alpha = 0;
    float size = 0;
    int32_t frameOffset = 0;
    int32_t wiggleSeed = 0;
};

struct ParticleEmitter {
    bool exists = false;
    int32_t streamNumber = 0;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t distribution = 0;  // 0 linear, 1 gaussian, 2 inverse gaussian
    int32_t shape = 0;         // 0 rectangle, 1 ellipse, 2 diamond, 3 line
    int32_t streamType = 0;
};

struct ParticleSystem {
    // Live particles in creation order, oldest first; the capacity grows by 100.
    std::vector<Particle> particles;
    std::vector<ParticleEmitter> emitters;  // indices are emitter ids
    bool oldestFirst = true;
    float depth = 0;
    float x = 0, y = 0;  // drawing offset
    bool automaticUpdate = true;
    bool automaticDraw = true;
    // A creation found the system full; logged once until one fits again.
    bool full = false;
};

// Random range of the given distribution (0 linear, 1 gaussian, 2 inverse
// gaussian; other values linear). A range of 0 or less gives min without a draw.
float Particle_RandomRange(float min, float max, int32_t distribution);
// The wiggle wave of period p at k (k >= 0): a triangle wave between -1 and 1.
float Particle_Wiggle(int32_t k, int32_t period);

// ---- Types
int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t type);
bool ParticleType_Exists(int32_t type);
// The record, or null.
ParticleType* ParticleType_Get(int32_t type);
void ParticleType_Clear(int32_t type);
void ParticleType_SetShape(int32_t type, int32_t shape);
void ParticleType_SetSprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_SetSize(int32_t type, float min, float max, float increase, float wiggle);
void ParticleType_SetScale(int32_t type, float xScale, float yScale);
void ParticleType_SetLife(int32_t type, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t type, int32_t number, int32_t stepType);
void ParticleType_SetDeath(int32_t type, int32_t number, int32_t deathType);
void ParticleType_SetSpeed(int32_t type, float min, float max, float increase, float wiggle);
void ParticleType_SetDirection(int32_t type, float min, float max, float increase, float wiggle);
void ParticleType_SetOrientation(int32_t type, float min, float max, float increase, float wiggle, bool relative);
void ParticleType_SetGravity(int32_t type, float amount, float direction);
void ParticleType_SetColour1(int32_t type, uint32_t colour);
void ParticleType_SetColour2(int32_t type, uint32_t colour1, uint32_t colour2);
void ParticleType_SetColour3(int32_t type, uint32_t colour1, uint32_t colour2, uint32_t colour3);
void ParticleType_SetColourMix(int32_t type, uint32_t colour1, uint32_t colour2);
void ParticleType_SetColourRGB(int32_t type, int32_t rMin, int32_t rMax, int32_t gMin, int32_t gMax, int32_t bMin,
                               int32_t bMax);
void ParticleType_SetColourHSV(int32_t type, int32_t hMin, int32_t hMax, int32_t sMin, int32_t sMax, int32_t vMin,
                               int32_t vMax);
void ParticleType_SetAlpha1(int32_t type, float alpha);
void ParticleType_SetAlpha2(int32_t type, float alpha1, float alpha2);
void ParticleType_SetAlpha3(int32_t type, float alpha1, float alpha2, float alpha3);
void ParticleType_SetBlend(int32_t type, bool additive);
// Frees every type (the list's length back to 0) and tells the effects their types are gone.
void ParticleType_DestroyAll();
// The length of the type list (live and empty slots).
int32_t ParticleType_ListLength();

// ---- Systems
int32_t ParticleSystem_Create();
void ParticleSystem_Destroy(int32_t system);
bool ParticleSystem_Exists(int32_t system);
// The record, or null.
ParticleSystem* ParticleSystem_Get(int32_t system);
// Every particle and emitter freed; draw order, depth, offset and the automatic
// switches back to their defaults.
void ParticleSystem_Clear(int32_t system);
void ParticleSystem_SetDrawOrder(int32_t system, bool oldestFirst);
void ParticleSystem_SetDepth(int32_t system, float depth);
void ParticleSystem_SetPosition(int32_t system, float x, float y);
void ParticleSystem_SetAutoUpdate(int32_t system, bool on);
void ParticleSystem_SetAutoDraw(int32_t system, bool on);
// One update: step (age, die, spawn), move, animate, streams.
void ParticleSystem_Update(int32_t system);
// Update of every system whose automatic update is on, in index order.
void ParticleSystem_UpdateAll();
// n particles of the type at (x, y); n < 1 creates nothing.
void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t n);
// n particles straight into a system's record (the step's spawns and bursts); logs
// an invalid type; within PARTICLE_SYSTEM_MAX_PARTICLES.
void ParticleSystem_CreateInto(ParticleSystem& system, float x, float y, int32_t type, int32_t n);
// As above, then each new particle takes the colour.
void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, uint32_t colour, int32_t n);
void ParticleSystem_ClearParticles(int32_t system);
int32_t ParticleSystem_Count(int32_t system);
// Clears and frees every system; the list's length back to 0.
void ParticleSystem_DestroyAll();
// The length of the system list (live and empty slots).
int32_t ParticleSystem_ListLength();

// ---- Emitters
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                               int32_t shape, int32_t distribution);
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t n);
