// The file targets' start: quiet consoles, no dialogs, and a save area of the given
// game's name inside the scratch folder, so every file the builtins write stays there.
#pragma once

#include <stdlib.h>

#include <string>

#include "core/console.h"
#include "core/run_flags.h"
#include "core/save_area.h"
#include "core/save_area_upkeep.h"
#include "fuzz_support.h"

namespace fuzz {

inline void StartQuietSaveArea(const char* gameName) {
    LogConsole = &g_quiet;
    MessageConsole = &g_quiet;
    RunFlags.HeadlessNoDialogs = true;
    RunFlags.HeadlessNoConsole = true;
    const std::string root = ScratchFolder();
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    LoadSave_SetGameName(gameName);
    LoadSave_SetGameFolder(root.c_str());
    // Scratch files: a flush to the disk per write would cost the target most of its runs.
    LoadSave_SetFlushToDisk(false);
}

}  // namespace fuzz
