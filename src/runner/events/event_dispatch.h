// The per-step event stages: each walks the per-event object lists (objects that
// have the event themselves or through a parent) and delivers its event to their
// own instances. Every walk takes the event serial and skips instances made after
// it, and skips instances destroyed or deactivated.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;

void DispatchAlarmEvents();
// number: 0 normal, 1 begin, 2 end.
void DispatchStepEvents(int32_t number);
void DispatchKeyboardEvents();
void DispatchMouseEvents();
void DispatchJoystickEvents();
void DispatchOtherEvents();
void DispatchAsyncEvents();
void DispatchCollisionEvents();
// The Networking event (Other 68) at once for every listed instance, with
// "async_load" = map while it runs and -1 after; `gated` runs it behind the
// room-change gate (connections), else ungated (received data).
void DispatchNetworkEvent(int32_t map, bool gated);
// The timeline stage (runner/events/timeline.h).
void UpdateTimelines();

// The map handed to an asynchronous event (-1 when none): the builtin variable
// async_load.
int32_t Dispatch_AsyncLoad();

// Joystick presence: bit 0 joystick 1, bit 1 joystick 2; bit 16 asks the next
// joystick stage to detect them again.
constexpr uint32_t JOYSTICK_DETECT_REQUEST = 1u << 16;
void Joystick_Detect();

// The mouse position in room coordinates this step.
float Dispatch_MouseRoomX();
float Dispatch_MouseRoomY();

// The stages' state back to its start: the joysticks to detect again, the mouse at
// the room's origin, "async_load" -1 (the end of a game).
void Dispatch_Reset();

// The collision shape tests the stages use (precise where the masks are):
// whether the instance's shape holds the point, and whether two instances' shapes
// meet. An instance without a mask sprite (its mask, else its sprite) has none.
bool Dispatch_InstanceContainsPoint(CInstance* instance, float x, float y);
bool Dispatch_InstancesCollide(CInstance* a, CInstance* b);
