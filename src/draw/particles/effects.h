// The built-in effects: twelve ready-made particle effects in three sizes, drawn
// by two particle systems of their own (below everything at depth 100000, above
// at -100000) from 35 particle types made on the first effect call. Each call
// re-tunes its types to the room speed before creating particles.
#pragma once

#include <cstdint>

// What the effects need of the current room.
struct EffectRoom {
    int32_t speed = 0;  // room speed, steps per second
    double fps = 0;     // the measured frame rate (the fps variable)
    int32_t width = 0;
    int32_t height = 0;
};
// The runner installs where the room is read from (null: no room, all zeros).
void Effect_SetRoomSource(void (*source)(EffectRoom* out));

// Effect `kind` (0..11; others create nothing) of size 0 small, 2 large, any other
// medium at (x, y) in the BGR colour, on the below or above system; makes the
// systems and types first when they are missing.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour);
// Every effect particle removed (the systems and types stay). Room start calls it.
void Effect_Clear();
// The time factor: 30 / room speed or 30 / fps when both are above 30, else 1.
float Effect_SpeedFactor();
// The two systems' indices (-1 before the first effect call).
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();
// The types were destroyed: the next call makes them again.
void Effect_TypesDestroyed();
// Back to nothing made (start-up and shut-down, when every system and type went).
void Effect_Reset();
