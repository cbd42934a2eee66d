#include "runner/loader/compiled_game_link.h"

// The runner's own link: no embedded image, no routines. A compiled game's program
// defines this function strongly in an object file of its own.
__attribute__((weak)) void GetCompiledGameLink(CompiledGameLink* link) { *link = CompiledGameLink{}; }

bool CompiledGameLink_HasRoutines(const CompiledGameLink& link) {
    return link.routineCount > 0 && link.routines != nullptr;
}

const CompiledRoutineEntry* CompiledGameLink_Routine(const CompiledGameLink& link, int32_t codeIndex) {
    if (link.routines == nullptr || codeIndex < 0 || codeIndex >= link.routineCount) return nullptr;
    return &link.routines[codeIndex];
}
