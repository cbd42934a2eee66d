// The record through which a game compiled into the program hands the loader its
// embedded data image and its tables of variable, builtin and routine references.
//
// The runner defines GetCompiledGameLink weakly: it fills an empty link (no image,
// no routines), so a plain `velmor` loads "data.win" or the "-game" file and runs the
// image's code as bytecode. A program built with a compiled game links one object
// file of its own that defines GetCompiledGameLink strongly; that definition wins.
#pragma once

#include <cstdint>

#include "core/code/code_source.h"  // CompiledRoutine, CompiledRoutineEntry

// A variable the compiled code names: the loader writes its slot (variable id).
struct CompiledVariableRef {
    const char* name;
    int32_t slot;
};

// A builtin the compiled code calls: the loader writes its function id.
struct CompiledBuiltinRef {
    const char* name;
    int32_t functionId;
};

struct CompiledGameLink {
    uint8_t* image = nullptr;           // the embedded FORM image, or null
    uint32_t imageSize = 0;             // bytes, FORM header included
    int32_t globalSlotCount = 0;
    int32_t instanceSlotCount = 0;
    int32_t routineCount = 0;
    CompiledVariableRef** variableRefs = nullptr;  // null-terminated, or null
    CompiledBuiltinRef** builtinRefs = nullptr;    // null-terminated, or null
    const CompiledRoutineEntry* routines = nullptr;  // routineCount entries
};

// Fills the link of this program. Weak in the runner (the empty link).
void GetCompiledGameLink(CompiledGameLink* link);

// True when the link carries compiled routines: code objects then take their
// compiled entry; otherwise they run the image's bytecode.
bool CompiledGameLink_HasRoutines(const CompiledGameLink& link);

// The routine entry of a code index, or null outside the routine table.
const CompiledRoutineEntry* CompiledGameLink_Routine(const CompiledGameLink& link, int32_t codeIndex);
