// The current room's instances in its run-time layers (draw/layers/room_layers.h):
// the layers built at room start and freed at room end, and each instance joining
// its layer when it is made or comes back into play, leaving it when destroyed or
// deactivated, and moving on a change of depth. A deactivated instance is in no
// layer. The room arguments name the current room.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

// Room start: the room's layers, then every active instance joins its layer.
void Layer_BuildRoom(CRoom* room);
// Room end, game load: every layer goes back to its pool.
void Layer_FreeRoom(CRoom* room);
void Layer_InsertInstance(CRoom* room, CInstance* instance);
void Layer_RemoveInstance(CRoom* room, CInstance* instance);
// The instance's depth changed: it moves to the layer of that depth, if any.
void Layer_ChangeInstanceDepth(CInstance* instance);
