#include "draw/layers/room_layers.h"

#include "draw/font/text.h"
#include "draw/particles/effects.h"

void Layer_BuildRoom(CRoom*) {}
void Layer_FreeRoom(CRoom*) {}
void Layer_InsertInstance(CRoom*, CInstance*) {}
void Layer_RemoveInstance(CRoom*, CInstance*) {}

namespace {
int32_t g_layerIdCounter = 0;
}

void Layer_SetIdCounter(int32_t id) { g_layerIdCounter = id; }
int32_t Layer_GetIdCounter() { return g_layerIdCounter; }
void Effects_Clear() { Effect_Clear(); }
void Draw_ResetState() { Text_Reset(); }
