// The particle engine's entries into start-up, the step and shut-down.
#pragma once

// Empty particle tables at start-up.
void Particle_Init();
// The built-in shape textures ("Part Create Textures").
void Particle_CreateTextures();
// One update of every particle system per step.
void Particle_UpdateAll();
// Frees all particle types, systems and shape textures.
void Particle_Shutdown();

// The particle systems' depths for the room drawing's depth merge: the deepest
// system's depth, the next depth below `depth`, and drawing the systems at a depth.
// A depth of -1e9 or below means no (further) system.
constexpr float PARTICLE_NO_DEPTH = -1.0e9f;
float ParticleSystem_MaxDepth();
float ParticleSystem_NextDepth(float depth);
void ParticleSystem_DrawAtDepth(float depth);

// Tests stand systems in with their own three operations (all null: none again).
struct ParticleDepthSource {
    float (*maxDepth)() = nullptr;
    float (*nextDepth)(float depth) = nullptr;
    void (*drawAtDepth)(float depth) = nullptr;
};
void ParticleSystem_SetDepthSourceForTests(const ParticleDepthSource& source);
