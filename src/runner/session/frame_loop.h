// The frame loop: paces frames to the room speed, runs one game step per frame in
// a fixed order of stages, presents the frame and carries out the pending room
// change.
#pragma once

#include <cstdint>

#include "render/device/graphics_device.h"  // Run_DrawingEnabled: room drawn and frames presented
#include "runner/run_state.h"

extern int64_t Run_LastFrameTime;  // when the previous frame's step was due (microseconds)
extern int64_t Run_LastStepTime;   // start of the previous step
extern int64_t delta_time;         // microseconds between the starts of the last two steps
extern int32_t fps;                // frames counted in the last whole second
extern int32_t Run_FpsCount;
extern int64_t Run_FpsSecondStart;
extern bool Run_SleepEnabled;       // frames sleep to their slot; the debugger may clear it
extern bool Run_PauseWithoutFocus;  // the options' pause while the window is inactive

// Frames run since the loop was entered, and the frame after which the run ends
// (0 for no limit; "-frames").
extern int64_t Run_FrameCount;
extern int64_t Run_FrameLimit;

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
