// A live room as the frame loop reads it: its speed, its physics world, its active
// instance list and its per-step housekeeping.
#pragma once

#include <cstdint>

#include "runner/instance_list.h"

class CInstance;

class CRoom {
public:
    int32_t speed = 30;          // steps per second; 0 or less is corrected to 1 before use
    bool hasPhysicsWorld = false;
    CInstanceList activeInstances;       // in depth order
    CInstanceList deactivatedInstances;

    // Deletes the instances marked for deletion.
    void RemoveDestroyedInstances();
    // Moves the scrolling backgrounds by their speeds.
    void ScrollBackgrounds();
    // Carries out the pending activations and deactivations.
    void ApplyActivation();
    // Takes an instance out of the active list, and puts it back in depth order.
    void UnlinkActive(CInstance* instance);
    void InsertActiveByDepth(CInstance* instance);
    // Steps the physics world; answers whether it stepped.
    bool StepPhysics(int32_t roomSpeed, bool anyPath);
    // The per-step walks over the active list: image animation and motion. Each
    // walk takes the event serial given and skips instances made after it.
    void AnimateInstances(bool* anyTimeline, bool* anyPath);
    void MoveInstances(uint64_t serial);
};
