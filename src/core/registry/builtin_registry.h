// The builtin function table. Every builtin of the script language, whatever
// subsystem implements it, is entered here by name once at start-up; the loader
// binds the game's function references by name (Function_Find) and from then on
// builtins are called by id, which is their index in this table. Scripts and
// extension functions share the id space above the table.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"
#include "core/value/builtin_args.h"

// Function ids.
constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;     // + script index
constexpr int32_t FUNCTION_ID_SCRIPT_EXECUTE = 499999;  // script_execute while code runs as bytecode
constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;  // + extension function index
constexpr int32_t FUNCTION_ID_NONE = -1;

// Longest name an entry holds; longer names are cut to this length.
constexpr int32_t BUILTIN_NAME_MAX = 63;
// The table grows by this many entries when it is full.
constexpr int32_t BUILTIN_TABLE_GROWTH = 500;

struct BuiltinFunctionEntry {
    char name[BUILTIN_NAME_MAX + 1];  // zero-terminated copy
    BuiltinFunction function;         // never null: Builtin_NoRoutine stands for none
    int32_t argumentCount;            // -1: any number
};
static_assert(sizeof(BuiltinFunctionEntry) == 80, "an entry is 80 bytes");

// The table: a MemoryManager block of Capacity entries, the first Count in use.
// Entries are only appended, so ids are stable for the run. Builtin_FreeTable
// frees it and puts it back as a process starts.
struct BuiltinTable {
    BuiltinFunctionEntry* Functions = nullptr;
    int32_t Count = 0;
    int32_t Capacity = 0;
};
// Main thread only.
extern BuiltinTable Builtin;

// Appends an entry (the name copied, cut to 63 characters); answers the new
// count. Names are not checked for duplicates: look-ups find the first.
int32_t Function_Add(const char* name, BuiltinFunction function, int32_t argumentCount);
// Appends every row of a family's table, in order.
void Function_AddTable(const BuiltinFunctionTable& table);
template <size_t N>
inline void Function_AddTable(const BuiltinFunctionDef (&defs)[N]) {
    Function_AddTable(Builtin_MakeTable(defs));
}
// The first entry named exactly `name` takes the new function; nothing happens
// when there is none. Used to swap checked implementations for fast ones.
void Builtin_Rebind(const char* name, BuiltinFunction function);
// The entry's fields for 0 <= index < count (true); any other index leaves the
// outputs as they were (false). Null outputs are skipped; an entry added or
// rebound without a routine answers a null function.
bool Builtin_GetEntry(int32_t index, const char** name, BuiltinFunction* function, int32_t* argumentCount);
// The entry of an id in the table, or null.
inline const BuiltinFunctionEntry* Builtin_Entry(int32_t index) {
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(Builtin.Count) ? &Builtin.Functions[index] : nullptr;
}

// A builtin that compiled code calls through a direct entry of its own, which does
// the builtin's work itself when the id it is handed is this one. `id` is that of
// the first table entry holding `function`, kept current by the registry as entries
// are added and rebound and the table is freed; BUILTIN_DIRECT_NONE (which no int32
// id equals) while there is none. So the entry checks its id with one comparison.
constexpr int64_t BUILTIN_DIRECT_NONE = INT64_MIN;
struct BuiltinDirectSlot {
    BuiltinFunction function;
    int64_t id;
    bool Is(int32_t callId) const { return callId == id; }
};
// Keeps the slot current from now on (its id is set from the table as it is);
// watching a slot twice does nothing. Slots past BUILTIN_DIRECT_SLOTS are not
// watched and stay BUILTIN_DIRECT_NONE.
constexpr int32_t BUILTIN_DIRECT_SLOTS = 16;
void Builtin_WatchDirect(BuiltinDirectSlot* slot);

// Resolves a name to a function id: a script of that name first, then an
// extension function, then (only while code runs as bytecode) "script_execute" as
// 499999, then the first table entry of exactly that name. A null or empty name,
// or a name found nowhere, answers false with id -1.
bool Function_Find(const char* name, int32_t* id);

// Where Function_Find looks for scripts and extension functions: each answers the
// index of the first one named exactly `name`, or -1. The script table and the
// extension loader install theirs; unset, nothing is found there.
using FunctionNameLookup = int32_t (*)(const char* name);
void Function_SetScriptLookup(FunctionNameLookup lookup);
void Function_SetExtensionLookup(FunctionNameLookup lookup);
FunctionNameLookup Function_ScriptLookup();
FunctionNameLookup Function_ExtensionLookup();

// Frees the table; count and capacity become 0 (shut-down).
void Builtin_FreeTable();

// Reports a call through an id that names no entry (a fatal runtime error).
void Builtin_ReportBadIndex(int32_t index);

// Calls builtin `index` for compiled code and the interpreter: the current-builtin
// slot names the entry from the call on (it is not put back afterwards: the runs of
// script code a builtin starts keep it, see Builtin_CurrentName). An index outside
// the table is a runtime error and leaves the result as it was. An entry added
// without a routine holds Builtin_NoRoutine, so every call has one to call.
void Builtin_NoRoutine(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
inline void Builtin_CallByIndex(int32_t index, ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                ScriptValue* args) {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(Builtin.Count)) {
        Builtin_ReportBadIndex(index);
        return;
    }
    const BuiltinFunctionEntry& entry = Builtin.Functions[index];
    Builtin_CurrentName = entry.name;
    entry.function(result, self, other, argc, args);
}

// Compiled code's door to the builtins: the compiled game holds its arguments
// apart, so `args` is an array of argc pointers. The result's old content is freed
// and it becomes undefined; the pointed-to values are copied (raw, the caller
// keeps them) into one contiguous array for the builtin. Answers `result`.
constexpr int32_t BUILTIN_INLINE_ARGUMENTS = 16;
// More than BUILTIN_INLINE_ARGUMENTS arguments: the array goes to the memory manager.
ScriptValue& Builtin_CallByIndexWide(CInstance* self, CInstance* other, ScriptValue& result, int32_t argc,
                                     int32_t index, ScriptValue* const* args);
inline ScriptValue& Builtin_CallByIndex(CInstance* self, CInstance* other, ScriptValue& result, int32_t argc,
                                        int32_t index, ScriptValue* const* args) {
    if (argc > BUILTIN_INLINE_ARGUMENTS) return Builtin_CallByIndexWide(self, other, result, argc, index, args);
    if (ScriptValue_HoldsRecord(result.kind)) [[unlikely]]
        ScriptValue_Free(&result);
    result = ScriptValue::Undefined();
    ScriptValue values[BUILTIN_INLINE_ARGUMENTS];
    for (int32_t i = 0; i < argc; ++i) values[i] = *args[i];
    Builtin_CallByIndex(index, result, self, other, argc < 0 ? 0 : argc, values);
    return result;
}

// ---------------------------------------------------------------------------
// Registration of every builtin family at start-up

// The families, in the order InitQSLFunctions registers them. Each belongs to one
// group of the start-up log line (Builtin_FamilyGroupText).
enum class BuiltinFamily : int32_t {
    Steam,             // no group text: starts Steam (its log lines), then the steam_* builtins
    HighscoreLoad,     // "HighScore..": loads the highscore table, adds no builtin
    Game,              // "Game..": motion, collision, instance, room and game
    Math,              // "Math..": maths, string, array, random and type tests
    Graphic,           // "Graphic..": display, window, drawing, colour, texture and text
    Action,            // "Action..": the drag-and-drop actions
    File,              // "File..": files, directories, INI
    Resource,          // "Resource..": asset builtins
    Interaction,       // "Interaction..": splash, message, question, keyboard
    Graphics3D,        // "3D..": 3D, matrices, lights, models
    Particle,          // "Particle..": particles and effects
    Misc,              // "Misc..": events, external calls, variables by name, dates, alarms
    DataStructures,    // "DS.."
    Sound,             // "Sound.."
    Physics,           // "Physics.."
    Gamepad,           // "Gamepad.."
    Buffer,            // "Buffers..": buffers
    VertexBuffer,      // "Buffers..": then vertex buffers
    Networking,        // "Networking.."
    Shader,            // "Shaders..": shaders
    VertexFormat,      // "Shaders..": vertex formats
    PlatformServices,  // "Shaders..": platform services
    PushNotification,  // "Shaders..": push notifications
    Kavo,              // "Kavo..": the maker's own services
    ObjectModel,       // "Kavo..": the script object model's entry builtins
    InAppPurchase,     // "Kavo..": in-app purchases
    OtherPlatforms,    // "Kavo..": stubs of other platforms' builtins
    Count
};
constexpr int32_t BUILTIN_FAMILY_COUNT = static_cast<int32_t>(BuiltinFamily::Count);

// The log text of the family's group ("Game..", "Buffers..").
const char* Builtin_FamilyGroupText(BuiltinFamily family);

// A family's registrar: adds its builtins (Function_AddTable, Function_Add,
// Builtin_Rebind) or does its start-up work. Each subsystem installs its own
// before InitQSLFunctions runs; a family with none registers nothing.
using BuiltinRegistrar = void (*)();
void Builtin_SetFamilyRegistrar(BuiltinFamily family, BuiltinRegistrar registrar);

// The entries a family added during the last InitQSLFunctions: its first index
// and its count (0 and 0 before the first run and for families that added none).
void Builtin_GetFamilyRange(BuiltinFamily family, int32_t* first, int32_t* count);

// Registers every family in order. Each group's log text goes to the log console
// before its registrars run; the texts have no line end, so the whole sequence
// is one line that "Fini\n" closes. Called once while the game data's general
// information is read.
void InitQSLFunctions();
