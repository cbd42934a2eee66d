// The drawing layers of rooms and the drawing state a game resets. Layers are not
// built yet: a room has none, an instance joins none, and the resets have nothing
// to clear; only the layer id counter is kept.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

// The layers of a room as it starts, and their end with it.
void Layer_BuildRoom(CRoom* room);
void Layer_FreeRoom(CRoom* room);
// An instance joins or leaves the layer of its depth in the room.
void Layer_InsertInstance(CRoom* room, CInstance* instance);
void Layer_RemoveInstance(CRoom* room, CInstance* instance);
// The largest layer id the room reader has seen; layers made later take fresh
// ids above it. The reader stores the larger of the counter and each layer's id.
void Layer_SetIdCounter(int32_t id);
int32_t Layer_GetIdCounter();

// The built-in effects are cleared (a room starts).
void Effects_Clear();
// The text and colour state returns to its defaults (the game ends).
void Draw_ResetState();
