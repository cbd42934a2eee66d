// Saved games as the step sees them.
#pragma once

// Applies a game load queued by game_load_buffer; false when none was waiting.
bool GameLoad_Apply();
// Loads the saved game in `file`; false when it could not be loaded (always, until
// saved games are built).
bool Game_LoadFile(const char* file);
