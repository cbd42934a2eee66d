// The drawing layers of rooms and the drawing state a game resets. Layers are not
// built yet: a room has none, an instance joins none, and the resets have nothing
// to clear.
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
// Raises the layer id counter to at least `id`.
void Layer_SetIdCounter(int32_t id);

// The built-in effects are cleared (a room starts).
void Effects_Clear();
// The text and colour state returns to its defaults (the game ends).
void Draw_ResetState();
