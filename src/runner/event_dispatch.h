// The per-step event stages: each walks the per-event object lists and delivers its
// event to their instances.
#pragma once

#include <cstdint>

void DispatchAlarmEvents();
// number: 0 normal, 1 begin, 2 end.
void DispatchStepEvents(int32_t number);
void DispatchKeyboardEvents();
void DispatchMouseEvents();
void DispatchJoystickEvents();
void DispatchOtherEvents();
void DispatchAsyncEvents();
void DispatchCollisionEvents();
// The timeline stage.
void UpdateTimelines();
