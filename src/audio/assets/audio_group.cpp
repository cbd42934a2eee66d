#include "audio/assets/audio_group.h"

CAudioGroupSet g_AudioGroups;

void CAudioGroupSet::AssignAssets() {}

bool CAudioGroupSet::IsLoaded(int32_t group) const { return group == 0; }

int32_t CAudioGroupSet::GetProgress(int32_t group) const { return group == 0 ? 100 : 0; }

void CAudioGroupSet::Tick() {}

void CAudioGroupSet::Free() { count_ = 0; }
