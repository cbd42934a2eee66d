/*
 * Cuts the folder out of the data file's path once per game and holds it in g_working, which owns
 * the text. The first Init call also passes the folder to the save area, and Get answers from the
 * stored copy until Free drops it.
 */
#include "runner/loader/working_directory.h"

#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/value_string.h"

namespace {

// The game's folder, taken once per game from the data file's path.
struct WorkingFolder {
    char* folder = nullptr;
    bool made = false;
};
WorkingFolder g_working;

}  // namespace

void WorkingDirectory_Init(const char* dataFile) {
    if (g_working.made) return;
    g_working.made = true;
    const char* path = dataFile != nullptr ? dataFile : "";
    const char* separator = std::strrchr(path, '/');
    // Tried only when the path has no '/' at all, so "a\b/c" gives "a\b/".
    if (separator == nullptr) separator = std::strrchr(path, '\\');
    if (separator == nullptr || separator == path) return;
    const size_t length = static_cast<size_t>(separator - path) + 1;
    g_working.folder = String_DupRange(path, length);
    static const char kRule[] = "#########################################################################\n";
    static_assert(sizeof kRule == 73 + 2, "a line of 73 '#'");
    LogConsole->Output("%s", kRule);
    LogConsole->Output("####!!!!$$$$$$ pwd - %s\n", g_working.folder);
    LogConsole->Output("%s", kRule);
    LoadSave_SetWorkingFolder(g_working.folder);
}

const char* WorkingDirectory_Get() { return g_working.folder != nullptr ? g_working.folder : ""; }

void WorkingDirectory_Free() {
    MEM_FREE(g_working.folder);
    // Clearing made as well is what lets the next Init call work again.
    g_working = WorkingFolder{};
}
