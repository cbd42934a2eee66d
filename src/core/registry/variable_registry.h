// The variable registries: the builtin variable table (fields of the runner that
// scripts read and write by getter and setter), the instance-slot flag table, and
// the name tables that map variable ids to names for the loader, messages, saves
// and the debugger.
//
// Variable ids: 0 to 9999 name the builtin variable at that index; 100000 + n
// names slot n of an instance's (or the global object's) slot array. Every id of
// 10000 and above is treated as a slot id.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/containers.h"

struct ScriptValue;
class CInstance;
class IBuffer;
struct ZQObjectBase;

constexpr int32_t VARIABLE_ID_SLOT_BASE = 100000;
constexpr int32_t VARIABLE_ID_BUILTIN_LIMIT = 10000;  // ids below are builtin variables

// Instance selectors and name-table scopes.
constexpr int32_t SELECTOR_SELF = -1;
constexpr int32_t SELECTOR_OTHER = -2;
constexpr int32_t SELECTOR_ALL = -3;
constexpr int32_t SELECTOR_NOONE = -4;
constexpr int32_t SELECTOR_GLOBAL = -5;
constexpr int32_t SELECTOR_BUILTIN = -6;
constexpr int32_t SELECTOR_LOCAL = -7;

// ---------------------------------------------------------------------------
// Builtin variables

using BuiltinVariableGetter = bool (*)(CInstance* instance, int32_t arrayIndex, ScriptValue* out);
using BuiltinVariableSetter = bool (*)(CInstance* instance, int32_t arrayIndex, const ScriptValue* value);

struct BuiltinVariableEntry {
    char* name = nullptr;  // MemoryManager copy
    BuiltinVariableGetter getter = nullptr;
    BuiltinVariableSetter setter = nullptr;  // null for read-only variables
    bool settable = false;
    // The script argument the getter answers (argument0 .. argument15), or -1. The
    // interpreter reads such a variable's real argument itself.
    int32_t argument = -1;
};

constexpr int32_t BUILTIN_VARIABLE_MAX = 500;
// The table, the first Count entries in use. BuiltinVariable_FreeAll puts it back
// as a process starts, all but the generation.
struct BuiltinVariableTable {
    BuiltinVariableEntry Table[BUILTIN_VARIABLE_MAX] = {};
    int32_t Count = 0;
    // Bumped by every change of the table (an entry added or marked, the table
    // freed), so what was worked out from it earlier can tell it is stale. It only
    // grows, across games too: a count begun again could match a stale record.
    uint32_t Generation = 0;
};
// Main thread only.
extern BuiltinVariableTable BuiltinVariable;

// Adds the next entry; a full table shows "INTERNAL ERROR: Adding too many
// variables" in a message box and adds nothing.
void BuiltinVariable_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter);
// Marks entry `index` as answering script argument `argument` (its getter copies
// that argument of the running call); nothing outside the table.
void BuiltinVariable_MarkArgument(int32_t index, int32_t argument);
// Index of the first entry named exactly `name`, or -1.
int32_t BuiltinVariable_Find(const char* name);
// The entry's name, or "<unknown built-in variable>" outside the table.
const char* BuiltinVariable_GetName(int32_t index);
// Frees every name, clears the table and frees the instance-slot flag table.
void BuiltinVariable_FreeAll();

// ---------------------------------------------------------------------------
// Instance-slot flags: a set byte makes the interpreter treat the instance
// variable of that slot as the global variable of the same id.

constexpr int32_t VARIABLE_SLOT_FLAG_COUNT = 10000;
// A game's table, kept apart from BuiltinVariable because the interpreter reads it
// inline at every instance-variable access; BuiltinVariable_FreeAll empties it
// with the game.
extern cARRAY_STRUCTURE<uint8_t> Variable_SlotFlags;

// Sizes the flag table to 10000 zeroed entries (game preparation).
void Variable_PrepareSlotFlags();
// The flag byte of slot id - 100000, or 0 outside the table.
inline uint8_t Variable_IsFlaggedSlot(int32_t id) {
    const int64_t slot = static_cast<int64_t>(id) - VARIABLE_ID_SLOT_BASE;
    return slot >= 0 && slot < Variable_SlotFlags.Length() ? Variable_SlotFlags.Items()[slot] : 0;
}

// The global variables and the flag table in a game save: s32 global slot count,
// every global slot value, s32 flag count, every flag as s32. Answers false when
// the buffer refused a write.
bool Variable_SaveTables(IBuffer* buffer);
// Reads the same. A slot count other than the running game's is the fatal error
// "Save game format has changed"; damaged input is an error too. Either way
// nothing is changed unless the whole record reads.
bool Variable_LoadTables(IBuffer* buffer);

// The same in two steps, so a game load can check a whole save before it changes
// anything: Variable_ReadTables reads the record into the stage (false, with the
// stage empty, when the slot count differs from the running game's, or the record
// is short or damaged; every count is bounded by the bytes left); Variable_ApplyTables
// moves the stage into the global object and the flag table and empties it.
struct VariableTablesStage {
    ScriptValue* values = nullptr;  // MemoryManager block of `count` read values
    int32_t count = 0;
    uint8_t* flags = nullptr;
    int32_t flagCount = 0;
};
bool Variable_ReadTables(IBuffer* buffer, VariableTablesStage* stage);
void Variable_ApplyTables(VariableTablesStage* stage);
void Variable_FreeTablesStage(VariableTablesStage* stage);

// ---------------------------------------------------------------------------
// Names

// The game data's format: new-format data has global, instance and local name
// tables; old-format data one instance name table that grows by name.
void Variable_SetNewFormat(bool newFormat);

// The loaded game's side of variable access. Variable_ResetState (the row of
// variable_access.cpp, where it lives) puts it back as a process starts, after
// Instance_FreeSlots freed the global object; the next game's data sets it again.
struct VariableState {
    // The holder of the global variables (created when the game data is loaded),
    // or null before.
    ZQObjectBase* GlobalObject = nullptr;
    // The script object model is on (the game data's header flag 0x8000).
    bool ObjectModelEnabled = false;
    bool NewFormat = true;  // read through Variable_IsNewFormat (every script call asks)
};
// Main thread only.
extern VariableState Variable;
void Variable_ResetState();
inline bool Variable_IsNewFormat() { return Variable.NewFormat; }

// Sizes the two new-format tables (empty entries).
void Variable_SizeNameTables(int32_t globalCount, int32_t instanceCount);
// New format: scope -5 stores the name in the global table, -1 in the instance
// table, answering slot + 100000; scope -6 answers the builtin variable index of
// the name and stores nothing; other scopes store nothing.
int32_t Variable_SetName(const char* name, int32_t scope, int32_t slot);
// Old format: the id of the name in the single table, appending it when absent.
int32_t Variable_AddName(const char* name);
// Old format: the id of the name, or -1.
int32_t Variable_FindName(const char* name);
// The builtin variable index when a builtin variable has the name, else Variable_AddName.
int32_t Variable_FindOrAddName(const char* name);
// The slot (0-based) of the first equal name in the instance or global table, or
// -1; empty entries are skipped. In the old format both search the single table.
int32_t Variable_FindInstanceName(const char* name);
int32_t Variable_FindGlobalName(const char* name);
// The instance-variable id (100000 + slot) of a name, or -1.
int32_t Variable_FindInstanceId(const char* name);
// The local-variable table of one code object (new format), appended in order.
void Variable_AddLocalTable(const char* codeName, int32_t count, const char* const* names);
// The name of a variable id in a scope, or "<unknown variable>".
const char* Variable_GetScopedName(const char* codeName, int32_t scope, int32_t id);
// BuiltinVariable_GetName below 100000, else Variable_GetScopedName.
const char* Variable_GetName(const char* codeName, int32_t scope, int32_t id);
// The global and instance name tables by slot, for listings: the slot count and the
// name of a slot (null where a slot has none). The old format's single table is the
// instance table, with no global names.
int32_t Variable_NameSlotCount(bool global);
const char* Variable_NameAtSlot(bool global, int32_t slot);
// Frees every name table (shut-down, and before a new game is loaded).
void Variable_FreeNameTables();
