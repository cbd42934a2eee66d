// The save-area mapping as the file builtins use it: a name's path for writing,
// for reading from the game folder, and where a name is read from.
#pragma once

#include <string>

#include "core/save_area.h"

// The save-area path of the name, or empty when the mapping refuses it.
inline std::string File_MapSavePath(const char* name) {
    char path[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapSavePath(path, sizeof path, name);
    return path;
}

// The game-folder path of the name, or empty when the mapping refuses it.
inline std::string File_MapGamePath(const char* name) {
    char path[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapGamePath(path, sizeof path, name);
    return path;
}

// Where a name is read from: the save area when the file is there, else the game
// folder when it is there, else empty.
inline std::string File_MapReadPath(const char* name) {
    if (name == nullptr) return {};
    if (LoadSave_SaveFileExists(name)) return File_MapSavePath(name);
    if (LoadSave_GameFileExists(name)) return File_MapGamePath(name);
    return {};
}
