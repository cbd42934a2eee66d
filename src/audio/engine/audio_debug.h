// The audio pages of the runner's debug overlay (render/debug/debug_overlay.h): the voices
// and the sync groups. Drawn inside the overlay's drawing bracket.
#pragma once

// The audio debug page; nothing is listed on it yet.
void Audio_DrawDebug();
// The sync-group page; there are no sync groups yet.
void Audio_DrawSyncDebug();
