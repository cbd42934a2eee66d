// working_directory: the folder of the game data file, made once while the game
// data is loaded.
#pragma once

// Takes the data file's path up to and including its last '/' (without one, its
// last '\'). A path without a separator, or with it first, gives "" and logs
// nothing; otherwise the folder is logged between two lines of '#'. The save-area
// mapping re-roots names inside it. Later calls change nothing.
void WorkingDirectory_Init(const char* dataFile);
// The folder ("" before WorkingDirectory_Init).
const char* WorkingDirectory_Get();
// Forgets it (shut-down), so a game started next makes its own.
void WorkingDirectory_Free();
