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
