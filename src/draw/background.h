// The background table: every background of the game by index. Slots are never
// removed: deleting empties a slot, and each new background is appended.
//
// Only what rooms and the builtin variables read is here so far: the table, its
// names and each background's size. Images, textures and the loaders join this
// unit with the drawing of backgrounds.
//
// Main thread only.
#pragma once

#include <cstdint>

class CBackground {
public:
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }

    int32_t width = 0;  // image size in pixels
    int32_t height = 0;
    bool transparent = false;  // made with its background colour removed
    bool smooth = false;       // edges smoothed when the colour was removed
    bool preload = false;      // texture made on the device when the background is
    int32_t textureId = -1;    // run-time texture, -1 when none
};

int32_t Background_Number();
// Whether the index names a slot that holds a background.
bool Background_Exists(int32_t index);
// The background, or null for an index out of range or an empty slot.
CBackground* Background_Data(int32_t index);
// The name, or "<undefined>" for an invalid index or an empty slot.
const char* Background_GetName(int32_t index);
// The lowest index holding a background of exactly this name; -1 when none.
int32_t Background_Find(const char* name);
// Appends a slot named "__newbackground<index>" with a new empty background.
void Background_AddEmpty();
int32_t Background_CreateEmpty();
// Deletes the background of an occupied slot and empties it; false otherwise.
bool Background_Delete(int32_t index);
// Every background and name goes and the table is empty (the game ends).
void Background_Free();
