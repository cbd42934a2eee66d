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

// A variable the compiled code names. A slot of 0 or more is the variable id the
// compiled game fixed for its own variable and is kept. COMPILED_VARIABLE_BUILTIN
// names a builtin variable of the runner: the loader writes its index, and one the
// runner lacks stops the load. Any other negative slot: the loader writes the id of
// the name (the builtin variable's index, else the name's slot id).
constexpr int32_t COMPILED_VARIABLE_BUILTIN = -6;
struct CompiledVariableRef {
    const char* name;
    int32_t slot;
};

// A builtin the compiled code calls: the loader writes its function id; a name the
// runner does not register stops the load.
struct CompiledBuiltinRef {
    const char* name;
    int32_t functionId;
};

struct CompiledGameLink {
    uint8_t* image = nullptr;  // the embedded FORM image, or null
    uint32_t imageSize = 0;    // bytes, FORM header included
    int32_t globalSlotCount = 0;
    int32_t instanceSlotCount = 0;
    int32_t routineCount = 0;
    CompiledVariableRef** variableRefs = nullptr;    // null-terminated, or null
    CompiledBuiltinRef** builtinRefs = nullptr;      // null-terminated, or null
    const CompiledRoutineEntry* routines = nullptr;  // routineCount entries
    // Null-terminated texts of what keeps the compiled game from running (a handle
    // naming nothing, a routine defined twice), or null: the load stops on any.
    const char* const* faults = nullptr;
};

// Fills the link of this program. Weak in the runner (the empty link).
void GetCompiledGameLink(CompiledGameLink* link);

// True when the link carries compiled routines: code objects then take their
// compiled entry; otherwise they run the image's bytecode.
bool CompiledGameLink_HasRoutines(const CompiledGameLink& link);

// The routine entry of a code index, or null outside the routine table.
const CompiledRoutineEntry* CompiledGameLink_Routine(const CompiledGameLink& link, int32_t codeIndex);
