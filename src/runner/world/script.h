// Scripts: named pieces of game code that other code calls by index (function ids
// 100000 and up). The script table is read from the SCPT chunk; each script is
// bound to a compiled routine of the game or, when the game runs as bytecode, to a
// code object, and runs for (self, other) with an argument array.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/code/code.h"

class CInstance;
struct CompiledRoutineEntry;
struct GameDataChunk;
struct GameImageView;
struct ScriptValue;

// A compiled script: (self, other, result, argument count, pointers to the
// arguments) -> the result. The compiled game's routine table stores it as a
// CompiledRoutine; Script_Perform calls it with this signature.
using CompiledScriptRoutine = ScriptValue* (*)(CInstance* self, CInstance* other, ScriptValue* result, int32_t argc,
                                               ScriptValue** args);

// (The casts pass through the generic function pointer type `void (*)()`.)
inline CompiledRoutine CompiledScript_AsRoutine(CompiledScriptRoutine routine) {
    return reinterpret_cast<CompiledRoutine>(reinterpret_cast<void (*)()>(routine));
}
inline CompiledScriptRoutine CompiledScript_FromRoutine(CompiledRoutine routine) {
    return reinterpret_cast<CompiledScriptRoutine>(reinterpret_cast<void (*)()>(routine));
}

class CScript {
public:
    CScript() = default;
    // Deletes the code object and frees the text copy.
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    // Reads the SCPT record at image offset `record`: the name (kept as a view into
    // the image) and the code index, or a copy of the script's text when the game
    // has neither code nor compiled routines. False, changing nothing, when the
    // record or its text does not lie inside the image.
    bool LoadFromChunk(const GameImageView& image, uint32_t record);
    // Binds the script: the compiled routine of its code index when code runs
    // compiled, else a code object for it. False when the game has no code list.
    bool Compile();
    // The script's own text, or "" (a script bound to code has no text).
    const char* GetText() const { return text != nullptr ? text : ""; }
    CCode* GetCode() const { return code; }

    CCode* code = nullptr;                          // bytecode, or null
    const CompiledRoutineEntry* routine = nullptr;  // compiled routine, or null
    int32_t codeIndex = -1;                         // when the game carries code
    char* text = nullptr;                           // MemoryManager copy, when it does not
    const char* name = nullptr;                     // in the image
    int32_t reserved = 0;
};

// ---- The script table ---------------------------------------------------------

// Deletes every script and empties the table (before the game data is read).
void Script_Clear();
// The SCPT reader of the game data loader; a damaged chunk leaves the table empty.
bool Script_Load(const GameDataChunk& chunk);
// Binds every script; the first that fails shows the fatal "COMPILATION ERROR in
// Script" report and the answer is false.
bool Script_Prepare();
// Frees every script and name and the table (shut-down).
void Script_Free();

int32_t Script_GetCount();
bool Script_Exists(int32_t index);
// The script's name, or "<undefined>".
const char* Script_GetName(int32_t index);
// The first script named exactly `name`, or -1.
int32_t Script_Find(const char* name);
// The script of the index, or null.
CScript* Script_Get(int32_t index);
// The code object of script `index`, or null (the interpreter calls scripts by it).
CCode* Script_GetCodeObject(int32_t index);

// With the script object model on, each script whose name holds no '@' is
// published on the global object as a function object for id 100000 + index, when
// Script_Prepare has bound the scripts. The runner's wiring installs the object
// model's publisher; unset, nothing is published.
using ScriptPublisher = void (*)(int32_t functionId, const char* name);
void Script_SetPublisher(ScriptPublisher publisher);

// Runs script `index` for (self, other) with `argc` arguments: a compiled routine
// receives pointers to them, bytecode reads them as the current arguments. A
// script that runs consumes the arguments: they are released afterwards (by the
// interpreter's run for bytecode); `result` receives what the script returns.
// False for an index without a script; true without touching the arguments for
// code that runs compiled or is empty.
bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, ScriptValue* result,
                    ScriptValue* args);
// Whether Script_Perform of the index runs something and so consumes its
// arguments (false for no script, a code object that runs compiled, empty bytecode).
bool Script_TakesArguments(int32_t index);

// Compiled code's door to the scripts: `result` is released and set to real 0,
// then script `index`'s compiled routine runs with (self, other, result, argc,
// args); the caller keeps its arguments. A script bound to bytecode runs through
// the interpreter with copies of them. A missing script is a runtime error and
// leaves real 0. Answers `result`.
ScriptValue* Script_CallByIndex(CInstance* self, CInstance* other, ScriptValue* result, int32_t argc, int32_t index,
                                ScriptValue** args);
