// Code objects. Every piece of game code (an object event, a timeline moment, a
// script, a room or instance creation code) is a CCode: it runs either a compiled
// routine linked into the program, called with the self and other instances, or
// bytecode from the game data through the interpreter. The global code table holds
// the code objects of room creation codes; the global code list links every code
// object made for a code index.
#pragma once

#include <cstdint>

#include "core/code/code_source.h"
#include "core/value/value.h"

class CInstance;
class VMBuffer;

class CCode {
public:
    // A code object for a code index of the game data. With `flag` set its kind is
    // 2, else 1 (the two behave alike). A negative index keeps it out of the global
    // code list.
    CCode(int32_t codeIndex, bool flag);
    virtual ~CCode();

    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* next = nullptr;             // link in the global code list, newest first
    CCode* previous = nullptr;         // the newer neighbour in that list, or null at its head
    int32_t kind = 1;                  // 1 or 2: executable; 3: a constant value; 0 or less: nothing to run
    const char* sourceText = nullptr;  // from the debug information; "" for compiled code
    ScriptValue constantValue;         // what a kind-3 code object answers; real 0 at construction
    VMBuffer* bytecode = nullptr;      // the bytecode (a view into the game data), or null
    VMBuffer* lineTable = nullptr;     // the bytecode's line table (a view into the debug file), or null
    const char* currentSource = nullptr;
    const char* name = nullptr;                           // the compiled routine's or the CODE record's name
    int32_t index = -1;                                   // code index in the game data
    const CompiledRoutineEntry* compiledEntry = nullptr;  // the routine that runs this code, or null
    bool notInList = false;                               // not linked into the global code list
    int32_t sharedBodyOffset = 0;                         // new format: where the code starts in a shared body
    uint16_t localsCount = 0;                             // new format
    uint16_t argumentsCount = 0;                          // new format

    // The compiled routine Code_Execute runs for this code, or null (code that does
    // not run, bytecode, or an entry without a routine).
    CompiledRoutine Routine() const {
        return (kind == 1 || kind == 2) && compiledEntry != nullptr ? compiledEntry->routine : nullptr;
    }
};

// Code objects take their compiled entry while this is set (a program with a
// compiled game), else the game data's bytecode. Set by the loader before the
// code objects are made, at every start, from whether the program carries a
// compiled game: the program's, so the same for every game it runs.
extern bool Code_CompiledMode;

// A code record's debug information, as the loader finds it.
struct CodeDebugView {
    const char* sourceText = nullptr;
    // The line table: an int32 count of words, then that many int32s ({code offset,
    // source position} pairs). `lineTableBytes` is what lies readable from `lineTable`.
    uint8_t* lineTable = nullptr;
    uint32_t lineTableBytes = 0;
};

// What code objects read from the loaded game; the game data loader installs it.
// Without it no code index names a routine or a record: code objects are empty.
struct CodeGameSource {
    // The compiled-code table's entry of a code index, or null outside it.
    const CompiledRoutineEntry* (*routine)(int32_t codeIndex) = nullptr;
    int32_t (*codeCount)() = nullptr;  // entries of the code list
    bool (*codePresent)() = nullptr;   // the image has a non-empty CODE chunk
    // The CODE record of an index; false outside the records.
    bool (*record)(int32_t codeIndex, GameCodeRecord* out) = nullptr;
    // The debug information of a code index; false when there is none.
    bool (*debugInfo)(int32_t codeIndex, CodeDebugView* out) = nullptr;
};
void Code_SetGameSource(const CodeGameSource& source);
const CodeGameSource& Code_GameSource();
// The compiled-code table's entry of a code index through the installed source, or
// null (no source, or an index outside the table). Compiled scripts bind through it.
const CompiledRoutineEntry* Code_CompiledRoutine(int32_t codeIndex);

// Runs bytecode: the interpreter installs this (VM::Exec with no locals object and
// no arguments). Until it does, running bytecode reports a runtime error.
using CodeInterpreter = void (*)(CCode* code, CInstance* self, CInstance* other, ScriptValue* result, int32_t flags);
void Code_SetInterpreter(CodeInterpreter interpreter);
// The interpreter installed (null: none).
CodeInterpreter Code_Interpreter();

// Appends a new entry to the code table: a code object for the code index when the
// game has code (or code runs compiled) and the index is not -1, else null.
// Answers the entry's table index.
int32_t Code_Add(int32_t codeIndex, bool flag);
// The table entry, or null outside 0..count-1.
CCode* Code_GetByIndex(int32_t tableIndex);
int32_t Code_TableCount();
// Deletes the table's code objects and empties the table (the game's assets are freed).
void Code_FreeTable();

// The global code list.
CCode* Code_ListHead();
int32_t Code_ListCount();

// Runs a code object for (self, other); answers true. With "-oldexec" nothing runs.
// Kind 1 and 2 call the compiled routine, else run the bytecode; kind 3 copies its
// constant into the result (released first). A null code runs nothing.
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, ScriptValue* result, int32_t flags);
// Code_Execute for events and room starts.
bool Code_ExecuteChecked(CInstance* self, CInstance* other, CCode* code, ScriptValue* result, int32_t flags);
// Code_Execute for scripts: a failed run leaves the string "ERROR" as the result.
bool Code_ExecuteScript(CInstance* self, CInstance* other, CCode* code, ScriptValue* result, int32_t flags);

// The interpreter's shut-down hook of the code objects: nothing to do.
void VM_Shutdown();
