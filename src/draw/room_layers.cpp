/*
 * Each function has an empty body, so calling it changes no state at all.
 */
#include "draw/room_layers.h"

void Layer_BuildRoom(CRoom*) {}
void Layer_FreeRoom(CRoom*) {}
void Layer_InsertInstance(CRoom*, CInstance*) {}
void Layer_RemoveInstance(CRoom*, CInstance*) {}
void Layer_SetIdCounter(int32_t) {}
void Effects_Clear() {}
void Draw_ResetState() {}
