// The records through which code objects learn what runs them: a compiled routine
// linked into the program, or a CODE record of the game data with its bytecode.
// The runner's loader and compiled-game link produce them.
#pragma once

#include <cstdint>

class CInstance;

// A compiled game routine: an object event, a script or a creation code.
using CompiledRoutine = void (*)(CInstance* self, CInstance* other);

// {name, routine}; the code index of an event, script or creation code is the index
// of its entry in the routine table.
struct CompiledRoutineEntry {
    const char* name;
    CompiledRoutine routine;
};

// One CODE record of the game data.
struct GameCodeRecord {
    const char* name = nullptr;
    uint8_t* bytecode = nullptr;
    int32_t length = 0;      // bytes of bytecode
    uint16_t locals = 0;     // new format: low 16 bits of the record's locals and arguments word
    uint16_t arguments = 0;  // new format: high 16 bits of that word
    int32_t sharedBodyOffset = 0;
};
