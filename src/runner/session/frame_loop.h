// The frame loop: paces frames to the room speed, runs one game step per frame in
// a fixed order of stages, presents the frame and carries out the pending room
// change.
#pragma once

#include <cstdint>

#include "runner/run_state.h"

void EnterMainLoop();
// One frame; answers the room speed (60 without a room).
int32_t RunFrame();
// One game step.
void DoAStep();

void ApplyPendingChanges();
void ApplyObjectChanges();
void ApplyDepthChanges();
void ClearPendingChanges();

// Friction, gravity, paths and movement of every instance, or the physics world's
// step in a physics room; answers whether a physics world stepped.
bool UpdateMotion(bool anyPath);
