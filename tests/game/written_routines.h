// Which of the game's routines are written in this build (the others are the link's
// stubs), for the tests of routines still being written.
#pragma once

#include <cstdint>
#include <string>

#include "qsl.h"

namespace written_routines {

// Whether the game's routine of that name is written (not the link's stub).
inline bool Written(const std::string& routine) {
    int32_t count = 0;
    const qsl::RoutineDefinition* defined = qsl::Routines_Defined(&count);
    for (int32_t i = 0; i < count; ++i) {
        if (routine == defined[i].name) return true;
    }
    return false;
}

}  // namespace written_routines
