// The builtin function table: registration, rebinding, look-up by name, and the
// start-up registration of every family in its fixed order.
#include "core/registry/builtin_registry.h"

#include <cstring>

#include "core/code/code.h"
#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"

// Keeps one growable array of builtin entries in which an entry's position is its function id. At
// start-up InitQSLFunctions runs the installed registrars in family order; they append through
// Function_Add, which enlarges the array when it is full. Name look-ups scan the array from the
// front, so an earlier entry hides a later one of the same name, and calls then go by index.
// Adding, rebinding and freeing also refresh the watched direct-call slots, so these must not be
// bypassed by writing to the array directly. Look-up hooks and registrars have to be installed
// before the code that consults them runs.
constinit BuiltinTable Builtin;

namespace {

// The look-ups and the families' registrars the start-up installs at every start.
struct Hooks {
    // The hooks live apart from the table, so Builtin_FreeTable leaves them installed and a later
    // InitQSLFunctions can use them again.
    FunctionNameLookup scriptLookup = nullptr;
    FunctionNameLookup extensionLookup = nullptr;
    BuiltinRegistrar registrars[BUILTIN_FAMILY_COUNT] = {};
};
Hooks g_hooks;

// What each family added during the last InitQSLFunctions.
struct FamilyRanges {
    int32_t first[BUILTIN_FAMILY_COUNT] = {};
    int32_t count[BUILTIN_FAMILY_COUNT] = {};
};
FamilyRanges g_families;

// The log text of each family's group, by family.
constexpr const char* kFamilyGroupText[BUILTIN_FAMILY_COUNT] = {
    "",               // Steam
    "HighScore..",    // HighscoreLoad
    "Game..",         // Game
    "Math..",         // Math
    "Graphic..",      // Graphic
    "Action..",       // Action
    "File..",         // File
    "Resource..",     // Resource
    "Interaction..",  // Interaction
    "3D..",           // Graphics3D
    "Particle..",     // Particle
    "Misc..",         // Misc
    "DS..",           // DataStructures
    "Sound..",        // Sound
    "Physics..",      // Physics
    "Gamepad..",      // Gamepad
    "Buffers..",      // Buffer
    "Buffers..",      // VertexBuffer
    "Networking..",   // Networking
    "Shaders..",      // Shader
    "Shaders..",      // VertexFormat
    "Shaders..",      // PlatformServices
    "Shaders..",      // PushNotification
    "Kavo..",         // Kavo
    "Kavo..",         // ObjectModel
    "Kavo..",         // InAppPurchase
    "Kavo..",         // OtherPlatforms
};

// The direct-call slots watched, each kept at the first entry of its routine.
struct DirectSlots {
    // Only the pointers are held and there is no way to stop watching, so a slot must stay alive
    // as long as the table can still change.
    BuiltinDirectSlot* slots[BUILTIN_DIRECT_SLOTS] = {};
    int32_t count = 0;
};
DirectSlots g_direct;

// Sets each watched slot to the first entry that holds its routine.
void UpdateDirectSlots() {
    // Each slot is cleared before its scan, so a routine that no entry holds any more ends at
    // BUILTIN_DIRECT_NONE instead of keeping a stale id.
    for (int32_t s = 0; s < g_direct.count; ++s) {
        BuiltinDirectSlot* slot = g_direct.slots[s];
        slot->id = BUILTIN_DIRECT_NONE;
        for (int32_t i = 0; i < Builtin.Count; ++i) {
            if (Builtin.Functions[i].function == slot->function) {
                slot->id = i;
                break;
            }
        }
    }
}

// What an entry holds for a null routine.
BuiltinFunction RoutineOrNone(BuiltinFunction function) { return function != nullptr ? function : &Builtin_NoRoutine; }

// The pointer leads into the table's block, which the next growth may move: use it at once and
// don't keep it across Function_Add.
BuiltinFunctionEntry* FindEntry(const char* name) {
    for (int32_t i = 0; i < Builtin.Count; ++i) {
        if (std::strcmp(Builtin.Functions[i].name, name) == 0) return &Builtin.Functions[i];
    }
    return nullptr;
}

}  // namespace

void Builtin_NoRoutine(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {}

int32_t Function_Add(const char* name, BuiltinFunction function, int32_t argumentCount) {
    if (Builtin.Count >= Builtin.Capacity) {
        // With 500 entries in a table of 500, the next add makes room for 1000. The block may move
        // here, so entry pointers taken earlier, including a name held as the current builtin's,
        // can go stale.
        const int32_t capacity = Builtin.Capacity + BUILTIN_TABLE_GROWTH;
        // Growth is zero-filled by the memory manager.
        Builtin.Functions = static_cast<BuiltinFunctionEntry*>(
            MEM_REALLOC(Builtin.Functions, static_cast<size_t>(capacity) * sizeof(BuiltinFunctionEntry)));
        Builtin.Capacity = capacity;
    }
    BuiltinFunctionEntry& entry = Builtin.Functions[Builtin.Count];
    // The name field holds 63 characters: a longer name is cut, never written past it.
    const size_t length = name != nullptr ? strnlen(name, BUILTIN_NAME_MAX) : 0;
    if (length > 0) std::memcpy(entry.name, name, length);
    // At the longest cut, length is 63 and the zero lands in the last of the 64 bytes. A null name
    // gives length 0 and is stored as an empty name.
    entry.name[length] = '\0';
    entry.function = RoutineOrNone(function);
    entry.argumentCount = argumentCount;
    // Only slots still without an id are filled: the new entry is the last one, so it can't come
    // before an entry a slot already points at. This spares the full rescan on each add.
    for (int32_t s = 0; s < g_direct.count; ++s) {
        if (g_direct.slots[s]->id == BUILTIN_DIRECT_NONE && g_direct.slots[s]->function == function) {
            g_direct.slots[s]->id = Builtin.Count;
        }
    }
    // The answer is the new count, so the id of the entry just added is one less.
    return ++Builtin.Count;
}

void Function_AddTable(const BuiltinFunctionTable& table) {
    for (int32_t i = 0; i < table.count; ++i) {
        const BuiltinFunctionDef& def = table.defs[i];
        Function_Add(def.name, def.function, def.argumentCount);
    }
}

void Builtin_Rebind(const char* name, BuiltinFunction function) {
    if (name == nullptr) return;
    if (BuiltinFunctionEntry* entry = FindEntry(name)) {
        entry->function = RoutineOrNone(function);
        // A rebind can move a slot either way, so all are searched afresh. If a routine sits at
        // entries 3 and 8 and entry 3 is rebound to another, its slot moves to 8; rebinding entry
        // 1 to that routine moves it to 1.
        UpdateDirectSlots();
    }
}

void Builtin_WatchDirect(BuiltinDirectSlot* slot) {
    for (int32_t s = 0; s < g_direct.count; ++s) {
        if (g_direct.slots[s] == slot) return;
    }
    // A slot past the limit stays BUILTIN_DIRECT_NONE: its entry always takes the
    // generic call.
    if (g_direct.count >= BUILTIN_DIRECT_SLOTS) {
        slot->id = BUILTIN_DIRECT_NONE;
        return;
    }
    g_direct.slots[g_direct.count++] = slot;
    UpdateDirectSlots();
}

bool Builtin_GetEntry(int32_t index, const char** name, BuiltinFunction* function, int32_t* argumentCount) {
    const BuiltinFunctionEntry* entry = Builtin_Entry(index);
    if (entry == nullptr) return false;
    if (name != nullptr) *name = entry->name;
    // The placeholder is turned back into null, so callers can tell an entry without a routine
    // from a real one.
    if (function != nullptr) *function = entry->function != &Builtin_NoRoutine ? entry->function : nullptr;
    if (argumentCount != nullptr) *argumentCount = entry->argumentCount;
    return true;
}

void Function_SetScriptLookup(FunctionNameLookup lookup) { g_hooks.scriptLookup = lookup; }
FunctionNameLookup Function_ScriptLookup() { return g_hooks.scriptLookup; }
FunctionNameLookup Function_ExtensionLookup() { return g_hooks.extensionLookup; }
void Function_SetExtensionLookup(FunctionNameLookup lookup) { g_hooks.extensionLookup = lookup; }

// The sources are tried in turn and the first hit wins, so a script hides an extension function or
// builtin of the same name. Script index 7 gives 100007 and extension index 3 gives 500003, while
// a builtin's id is its bare table index.
bool Function_Find(const char* name, int32_t* id) {
    int32_t found = FUNCTION_ID_NONE;
    if (name != nullptr && name[0] != '\0') {
        int32_t index = g_hooks.scriptLookup != nullptr ? g_hooks.scriptLookup(name) : -1;
        if (index >= 0) {
            found = FUNCTION_ID_SCRIPT_BASE + index;
        } else if ((index = g_hooks.extensionLookup != nullptr ? g_hooks.extensionLookup(name) : -1) >= 0) {
            found = FUNCTION_ID_EXTENSION_BASE + index;
        } else if (!Code_CompiledMode && std::strcmp(name, "script_execute") == 0) {
            found = FUNCTION_ID_SCRIPT_EXECUTE;
        } else if (const BuiltinFunctionEntry* entry = FindEntry(name)) {
            found = static_cast<int32_t>(entry - Builtin.Functions);
        }
    }
    if (id != nullptr) *id = found;
    return found != FUNCTION_ID_NONE;
}

void Builtin_FreeTable() {
    MEM_FREE(Builtin.Functions);
    Builtin = BuiltinTable{};
    // This must follow the reset: with a count of 0 the scan finds nothing and every slot drops
    // its id. The slots stay watched and fill again as entries are added.
    UpdateDirectSlots();
}

void Builtin_ReportBadIndex(int32_t index) {
    Error_Fatal("call of builtin function %d: there is no such function (%d registered)", index, Builtin.Count);
}

ScriptValue& Builtin_CallByIndexWide(CInstance* self, CInstance* other, ScriptValue& result, int32_t argc,
                                     int32_t index, ScriptValue* const* args) {
    ScriptValue_Free(&result);
    result = ScriptValue::Undefined();
    auto* values = static_cast<ScriptValue*>(MEM_ALLOC(static_cast<size_t>(argc) * sizeof(ScriptValue)));
    // The block is raw memory with no constructed values in it, so the bytes are copied rather
    // than assigned.
    for (int32_t i = 0; i < argc; ++i) std::memcpy(static_cast<void*>(&values[i]), args[i], sizeof(ScriptValue));
    Builtin_CallByIndex(index, result, self, other, argc, values);
    // Only the array is released, not what its values refer to, because those still belong to the
    // caller.
    MEM_FREE(values);
    return result;
}

const char* Builtin_FamilyGroupText(BuiltinFamily family) {
    const auto i = static_cast<int32_t>(family);
    return i >= 0 && i < BUILTIN_FAMILY_COUNT ? kFamilyGroupText[i] : "";
}

void Builtin_SetFamilyRegistrar(BuiltinFamily family, BuiltinRegistrar registrar) {
    const auto i = static_cast<int32_t>(family);
    if (i >= 0 && i < BUILTIN_FAMILY_COUNT) g_hooks.registrars[i] = registrar;
}

void Builtin_GetFamilyRange(BuiltinFamily family, int32_t* first, int32_t* count) {
    const auto i = static_cast<int32_t>(family);
    const bool valid = i >= 0 && i < BUILTIN_FAMILY_COUNT;
    if (first != nullptr) *first = valid ? g_families.first[i] : 0;
    if (count != nullptr) *count = valid ? g_families.count[i] : 0;
}

void InitQSLFunctions() {
    const char* group = nullptr;
    for (int32_t i = 0; i < BUILTIN_FAMILY_COUNT; ++i) {
        // Neighbouring families with equal text share one log entry: "Buffers.." is written for
        // Buffer and not again for VertexBuffer.
        if (group == nullptr || std::strcmp(group, kFamilyGroupText[i]) != 0) {
            group = kFamilyGroupText[i];
            LogConsole->Output("%s", group);
        }
        const int32_t first = Builtin.Count;
        if (g_hooks.registrars[i] != nullptr) g_hooks.registrars[i]();
        // The range is read off the count before and after the registrar: from 120 to 150 it is
        // first 120, count 30. A registrar that only rebinds leaves the count alone and records 0
        // and 0.
        g_families.first[i] = Builtin.Count > first ? first : 0;
        g_families.count[i] = Builtin.Count - first;
    }
    LogConsole->Output("Fini\n");
}
