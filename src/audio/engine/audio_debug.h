// The audio pages of the runner's debug overlay (render/debug/debug_overlay.h): the
// playing sources of the pool with their queued buffers and play heads, and the
// state of one sync group. Drawn inside the overlay's drawing bracket; they change
// nothing.
#pragma once

#include <cstdint>

// The overlay's flag word becomes the audio page alone (on) or nothing (off).
void Audio_SetDebug(bool on);
// The flag word becomes the sync page alone (any id but -1) or nothing (-1); the
// sync page shows that group.
void Audio_SetSyncGroupDebug(int32_t group);

// The audio page: one line per playing source from y 100, 14 pixels apart.
void Audio_DrawDebug();
// The sync page of the group `Audio_SetSyncGroupDebug` chose.
void Audio_DrawSyncDebug();

// The three drawing calls the pages make, the overlay's by default; tests record
// them. Texts arrive formatted.
struct AudioDebugDrawing {
    void (*print)(float x, float y, uint32_t outline, uint32_t colour, const char* text) = nullptr;
    void (*rect)(float x, float y, float width, float height, uint32_t colour) = nullptr;
    int32_t (*textWidth)(const char* text) = nullptr;
};
// Null puts the overlay's calls back.
void Audio_SetDebugDrawing(const AudioDebugDrawing* drawing);
