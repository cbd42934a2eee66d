// Quasivex's link with the runner: the routine table in inventory order (written
// routines, and a stub for each routine not written yet), the variable and builtin
// references, and the name check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qsl.h"

namespace gamelink {

// A builtin or builtin variable the game names that the runner's registries lack,
// with the routines that name it (from the inventory).
struct MissingName {
    const char* kind;  // "builtin" or "builtin variable"
    std::string name;
    std::vector<std::string> callers;
};

// Every name of the inventory's lists and of the handles in the link that the
// runner's registries, as they are now, do not hold; builtins first, each list in
// the order of the link.
std::vector<MissingName> MissingNames();

// Puts each defined routine at the code index of its name in `table` (the
// inventory's order) and marks it written. Answers one text per routine whose name
// the inventory does not list or that is defined twice; those are left out.
std::vector<std::string> BindRoutines(const qsl::RoutineDefinition* defined, int32_t count, CompiledRoutineEntry* table,
                                      bool* written);

// Whether the routine of that code index is written (not a stub).
bool IsWritten(int code);

}  // namespace gamelink
