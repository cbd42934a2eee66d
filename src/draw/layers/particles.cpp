// No particle system exists yet: the tables are empty and an update touches nothing.
#include "draw/layers/particles.h"

namespace {

ParticleDepthSource g_source;

}  // namespace

void Particle_Init() {}

void Particle_CreateTextures() {}

void Particle_UpdateAll() {}

void Particle_Shutdown() {}

float ParticleSystem_MaxDepth() { return g_source.maxDepth != nullptr ? g_source.maxDepth() : PARTICLE_NO_DEPTH; }

float ParticleSystem_NextDepth(float depth) {
    return g_source.nextDepth != nullptr ? g_source.nextDepth(depth) : PARTICLE_NO_DEPTH;
}

void ParticleSystem_DrawAtDepth(float depth) {
    if (g_source.drawAtDepth != nullptr) g_source.drawAtDepth(depth);
}

void ParticleSystem_SetDepthSourceForTests(const ParticleDepthSource& source) { g_source = source; }
