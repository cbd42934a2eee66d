// The drag-and-drop action library: the builtins the editor's actions turn into
// (action_move, action_create_object, action_draw_text ...), registered as the
// Action family. Most forward to the runner operation the ordinary builtins use;
// the relative flag (runner/events/action_relative.h) makes their coordinates and amounts
// relative to the calling instance.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// The family's table in registration order, with the argument counts.
extern const BuiltinFunctionDef kActionFunctions[];
extern const int32_t kActionFunctionCount;

// The Action family's registrar: adds the table and resets the particle state.
void InitActionFunctions();

// The private particle state of the particle actions: one system and sixteen
// numbered type and emitter slots, each an index or -1.
constexpr int32_t ACTION_PARTICLE_SLOTS = 16;
int32_t Action_ParticleSystem();
int32_t Action_ParticleType(int32_t slot);     // -1 for a slot outside 0..15
int32_t Action_ParticleEmitter(int32_t slot);  // -1 for a slot outside 0..15
// Everything back to -1 (registration; the tests).
void Action_ResetParticleState();
// The particle slots, and the builtins the actions found by name, back to their
// start (the end of a game).
void Action_Reset();
