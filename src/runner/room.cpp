// A room holds no instances, backgrounds or physics world yet, so its housekeeping
// steps and walks have nothing to touch.
#include "runner/room.h"

#include "runner/instance.h"

void CRoom::RemoveDestroyedInstances() {}
void CRoom::ScrollBackgrounds() {}
void CRoom::ApplyActivation() {}
void CRoom::UnlinkActive(CInstance* instance) { activeInstances.Remove(instance); }
void CRoom::InsertActiveByDepth(CInstance* instance) { activeInstances.InsertByDepth(instance); }
bool CRoom::StepPhysics(int32_t, bool) { return false; }

void CRoom::AnimateInstances(bool* anyTimeline, bool* anyPath) {
    if (anyTimeline != nullptr) *anyTimeline = false;
    if (anyPath != nullptr) *anyPath = false;
}

void CRoom::MoveInstances(uint64_t) {}
