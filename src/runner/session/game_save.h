// Saved games as the step sees them.
#pragma once

#include <cstdint>

class IBuffer;

// Applies a game load queued by game_load or game_load_buffer; false when none was
// waiting or the save was refused.
bool GameLoad_Apply();
// Loads the saved game in `file` at once; false when it could not be loaded.
bool Game_LoadFile(const char* file);

// game_save: the whole run state into the file in the save area.
void Command_GameSave(const char* file);
// game_save_buffer: the same at the buffer's position; false when the index names
// no buffer.
bool Command_GameSaveBuffer(int32_t buffer);
// game_load: reads the file and queues it for the start of the next step.
void Command_GameLoad(const char* file);
// game_load_buffer: queues the buffer for the start of the next step.
bool GameLoad_Queue(int32_t buffer);

// The whole save (header, global variables, rooms, virtual keys) at the buffer's
// position; false when the buffer refused a write.
bool GameSave_WriteTo(IBuffer* buffer);
// Drops a queued load and frees the buffer game_load made for it (shut-down).
void GameSave_Reset();
