// The instance commands of the game's code: create, copy, destroy and change
// instances, find and count them through a selector, ask which instance lies at a
// point or would meet the caller, and deactivate or activate them. The builtins
// (game_functions.cpp), the drag-and-drop actions and the compiled game's direct
// calls share these back ends.
//
// Selectors: -3 every instance of the current room's active list; 100000 and above
// the instance of that id; 0 to 99999 an object with its descendants. -1 (self) and
// -2 (other) only where a command says so; other values name nothing. A live
// instance is neither marked for deletion nor deactivated; queries see live
// instances only. An instance is answered as its id, none as -4.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;

constexpr int32_t INSTANCE_NOONE = -4;

// A new instance of `objectIndex` in the current room, its Create event run with it
// as self and other; answers its id. An index that names no object reports
// "Creating instance for non-existing object: " with the index (not fatal) and
// answers -1, as does a call with no current room.
int32_t Command_InstanceCreate(float x, float y, int32_t objectIndex);
// A copy of `self` (new id) at its place, queued for the depth re-sort; with
// `performEvent` its Create event runs. Answers the id, -1 without a caller or room.
int32_t Command_InstanceCopy(CInstance* self, bool performEvent);
// Once per instance: its Destroy event, then the deletion mark.
void Command_InstanceDestroy(CInstance* instance);
// Changes the instance into `objectIndex`; with `performEvents` the Destroy event
// before and the Create event after. An index that names no object reports
// "Asking to change into non-existing object: " with the index (not fatal).
void Command_InstanceChange(CInstance* instance, int32_t objectIndex, bool performEvents);
// A sprite that does not exist reports "Setting instance to non-existing sprite: ".
void Command_SetSprite(CInstance* instance, int32_t sprite);

// The compiled game's direct entry points.
int32_t Direct_InstanceCreate(float x, float y, int32_t objectIndex);
void Direct_InstanceDestroy(CInstance* instance);
bool Direct_InstanceExists(CInstance* self, CInstance* other, int32_t selector);

int32_t Command_InstanceNumber(CInstance* self, CInstance* other, int32_t selector);
int32_t Command_InstanceFind(int32_t selector, int32_t n);
int32_t Command_InstancePosition(float x, float y, int32_t selector);
int32_t Command_InstanceNearest(float x, float y, int32_t selector, bool furthest);
int32_t Command_InstancePlace(CInstance* self, float x, float y, int32_t selector);
bool Command_PositionEmpty(float x, float y);
bool Command_PositionMeeting(CInstance* self, CInstance* other, float x, float y, int32_t selector);
void Command_PositionDestroy(float x, float y);
void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents);

// Deactivation and activation: flags change at once, the room moves the instances
// between its lists after the stage.
void Command_DeactivateAll(CInstance* self, bool notMe);
void Command_DeactivateObject(CInstance* self, CInstance* other, int32_t selector);
void Command_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                              bool notMe);
void Command_ActivateAll();
void Command_ActivateObject(CInstance* self, CInstance* other, int32_t selector);
void Command_ActivateRegion(float left, float top, float width, float height, bool inside);
// The region the last region command used back to none (the end of a game).
void Command_ForgetRegion();
