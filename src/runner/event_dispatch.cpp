// No object has an instance yet, so every per-event list is empty and each stage
// delivers nothing.
#include "runner/event_dispatch.h"

void DispatchAlarmEvents() {}
void DispatchStepEvents(int32_t) {}
void DispatchKeyboardEvents() {}
void DispatchMouseEvents() {}
void DispatchJoystickEvents() {}
void DispatchOtherEvents() {}
void DispatchAsyncEvents() {}
void DispatchCollisionEvents() {}
