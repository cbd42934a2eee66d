// No particle system exists yet: the tables are empty and an update touches nothing.
#include "draw/layers/particles.h"

void Particle_Init() {}

void Particle_CreateTextures() {}

void Particle_UpdateAll() {}

void Particle_Shutdown() {}
