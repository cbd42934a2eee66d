// Helpers shared by the room files (not for other modules).
#pragma once

#include <cstdint>

class CInstance;
class CRoom;
struct RoomLayer;
struct RoomLayerElement;

// A MemoryManager copy of the text ("" for null).
char* Room_CopyText(const char* text);
void Room_AppendLayer(CRoom* room, RoomLayer* layer);
void Room_AppendLayerElement(RoomLayer* layer, RoomLayerElement* element);
// Links the instance at the end of the room's deactivated list.
void Room_AppendDeactivated(CRoom* room, CInstance* instance);
