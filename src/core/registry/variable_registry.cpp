// The builtin variable table, the instance-slot flags with their save form, and
// the variable name tables.
#include "core/registry/variable_registry.h"

#include <cstring>

#include "core/code/runtime_error.h"
#include "core/common.h"
#include "core/memory_manager.h"
#include "core/registry/variable_access.h"
#include "core/static_tables.h"
#include "core/value/ibuffer.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/value/value_string.h"

// Turns names into variable ids and back, and carries the global variables' values through a save.
// Builtin ids are positions in a table filled in order of registration, while ids from 100000 up
// are slots of a name table chosen by data format and scope. Name look-ups go through a hash index
// that each change marks stale and the next search rebuilds. A load reads the whole record into a
// stage and applies it only once all of it has read. New-format tables must be sized before names
// are stored, because a store past the end is dropped.
constinit BuiltinVariableTable BuiltinVariable;

constinit cARRAY_STRUCTURE<uint8_t> Variable_SlotFlags;

namespace {

VELMOR_STATIC_TABLE(StaticTableOrder::InstanceSlotFlags, "instance-slot flags", nullptr,
                    [] { Variable_SlotFlags.SetLength(0); });

constexpr const char kUnknownVariable[] = "<unknown variable>";
constexpr int32_t kScopeInstanceFrame = -9;  // instance tables of the interpreter's scopes
constexpr int32_t kScopeInstanceOther = -11;
constexpr int32_t kScopeLocalArgument = -12;

// A table of MemoryManager names (entries may be null), with a hash index over
// them made again on the first look-up after a change: objects look their
// property names up here on every write, and a game has hundreds of names.
struct NameTable {
    // Owned array of owned strings. Entries at or past count are uninitialised after Append has
    // grown the block, so loops must stop at count, not capacity.
    char** names = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    // Holds slot numbers rather than string pointers, so growing names does not invalidate it. It
    // is mutable because the const Find rebuilds it on demand.
    mutable int32_t* index = nullptr;  // open addressing: a slot, or -1; a power of two long
    mutable int32_t indexSize = 0;
    mutable bool indexStale = true;

    // Ends in the default state, with null pointers, zero counts and a stale index, so the table
    // can be used again or freed twice.
    void Free() {
        for (int32_t i = 0; i < count; ++i) MEM_FREE(names[i]);
        MEM_FREE(names);
        MEM_FREE(index);
        *this = NameTable{};
    }
    // Sizes the table to n empty entries, dropping the old names.
    void Resize(int32_t n) {
        // Reads the current fields, so the table must already be initialised; raw memory has to be
        // assigned NameTable{} first.
        Free();
        if (n <= 0) return;
        names = static_cast<char**>(MEM_ALLOC_CLEAR(static_cast<size_t>(n) * sizeof(char*)));
        count = n;
        capacity = n;
    }
    void Store(int32_t slot, const char* name) {
        // Never grows the table: with count 10, a store to slot 10 is ignored.
        if (slot < 0 || slot >= count) return;
        // The old string goes before the new one is copied, so name must not point at the string
        // held in this slot. A null name leaves the slot empty.
        MEM_FREE(names[slot]);
        names[slot] = name != nullptr ? String_Dup(name) : nullptr;
        indexStale = true;
    }
    int32_t Append(const char* name) {
        if (count >= capacity) {
            // Doubling keeps the number of reallocations low: an empty table takes 64 entries,
            // then 128, then 256.
            const int32_t grown = capacity > 0 ? capacity * 2 : 64;
            names = static_cast<char**>(MEM_REALLOC(names, static_cast<size_t>(grown) * sizeof(char*)));
            capacity = grown;
        }
        names[count] = String_Dup(name);
        indexStale = true;
        return count++;
    }
    // The lowest slot holding the name, or -1.
    int32_t Find(const char* name) const {
        // The empty-table test also protects the mask below: with no index built, indexSize is 0
        // and the mask would have every bit set.
        if (name == nullptr || count == 0) return -1;
        if (indexStale) BuildIndex();
        const uint32_t mask = static_cast<uint32_t>(indexSize - 1);
        // Linear probing from the name's hash, wrapping at the end. The loop needs no counter
        // because BuildIndex leaves at least half the cells at -1, so a missing name reaches one
        // of them.
        for (uint32_t p = CRC32_String(name) & mask;; p = (p + 1) & mask) {
            const int32_t slot = index[p];
            if (slot < 0) return -1;
            if (std::strcmp(names[slot], name) == 0) return slot;
        }
    }
    const char* At(int32_t n) const { return n >= 0 && n < count && names[n] != nullptr ? names[n] : kUnknownVariable; }

private:
    // Slots go in in rising order and a name already in keeps its place, so a
    // name held twice is found at its lowest slot.
    void BuildIndex() const {
        // The smallest power of two, from 16 up, that is at least twice count: 8 names give 16
        // cells, 9 give 32 and 100 give 256. The power of two lets a mask replace the modulo.
        int32_t size = 16;
        while (size < count * 2) size *= 2;
        // The block is kept while the size is unchanged, so a rebuild after a single store
        // normally just refills it.
        if (size != indexSize) {
            MEM_FREE(index);
            index = static_cast<int32_t*>(MEM_ALLOC(static_cast<size_t>(size) * sizeof(int32_t)));
            indexSize = size;
        }
        for (int32_t i = 0; i < size; ++i) index[i] = -1;
        const uint32_t mask = static_cast<uint32_t>(size - 1);
        for (int32_t i = 0; i < count; ++i) {
            // Empty entries stay out of the index, which is why Find can pass names[slot] to
            // strcmp without a null test.
            if (names[i] == nullptr) continue;
            uint32_t p = CRC32_String(names[i]) & mask;
            while (index[p] >= 0 && std::strcmp(names[index[p]], names[i]) != 0) p = (p + 1) & mask;
            if (index[p] < 0) index[p] = i;
        }
        indexStale = false;
    }
};

// Has no initialisers because its array comes from MEM_REALLOC, which runs no constructors;
// Variable_AddLocalTable fills in both fields.
struct LocalTable {
    char* codeName;
    NameTable locals;
};

// The loaded game's variable names; Variable_FreeNameTables frees them and puts
// them back.
struct NameTables {
    NameTable globalNames;    // new format
    NameTable instanceNames;  // new format
    NameTable oldNames;       // old format: the single instance-variable table
    LocalTable* localTables = nullptr;
    int32_t localTableCount = 0;
};
NameTables g_names;

// Linear search answering the first table with that code name. The pointer lasts only until the
// next Variable_AddLocalTable, which may move the array.
const LocalTable* FindLocalTable(const char* codeName) {
    if (codeName == nullptr) return nullptr;
    for (int32_t i = 0; i < g_names.localTableCount; ++i) {
        if (g_names.localTables[i].codeName != nullptr && std::strcmp(g_names.localTables[i].codeName, codeName) == 0)
            return &g_names.localTables[i];
    }
    return nullptr;
}

// Zero before the global object exists, so saving and reading then handle a record with no values
// instead of following a null pointer.
int32_t GlobalSlotCount() { return Variable.GlobalObject != nullptr ? Variable.GlobalObject->slotCount : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Builtin variables

void BuiltinVariable_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter) {
    if (BuiltinVariable.Count >= BUILTIN_VARIABLE_MAX) {
        ShowMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    // The id of the variable is its position here, so the order of registration decides the ids.
    // The first entry is id 0.
    BuiltinVariableEntry& entry = BuiltinVariable.Table[BuiltinVariable.Count++];
    MEM_FREE(entry.name);
    // A null name is stored as an empty string, so entries in use have a name that
    // BuiltinVariable_Find can compare.
    entry.name = String_Dup(name != nullptr ? name : "");
    entry.getter = getter;
    entry.setter = setter;
    entry.settable = setter != nullptr;
    entry.argument = -1;
    ++BuiltinVariable.Generation;
}

void BuiltinVariable_MarkArgument(int32_t index, int32_t argument) {
    if (index >= 0 && index < BuiltinVariable.Count) BuiltinVariable.Table[index].argument = argument;
    // Counts up even when the index was outside the table; the cost is only that readers work out
    // their derived data again.
    ++BuiltinVariable.Generation;
}

// Compares entry by entry without an index, so the cost grows with the table. Callers that run
// often should keep the id.
int32_t BuiltinVariable_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < BuiltinVariable.Count; ++i) {
        if (std::strcmp(BuiltinVariable.Table[i].name, name) == 0) return i;
    }
    return -1;
}

const char* BuiltinVariable_GetName(int32_t index) {
    return index >= 0 && index < BuiltinVariable.Count ? BuiltinVariable.Table[index].name
                                                       : "<unknown built-in variable>";
}

void BuiltinVariable_FreeAll() {
    // Names must be freed before the table is overwritten below, which would lose the pointers.
    for (BuiltinVariableEntry& entry : BuiltinVariable.Table) MEM_FREE(entry.name);
    // Carried over the reset, which would otherwise put it back to 0: a generation of 41 becomes
    // 42.
    const uint32_t generation = BuiltinVariable.Generation + 1;
    BuiltinVariable = BuiltinVariableTable{};
    BuiltinVariable.Generation = generation;
    Variable_SlotFlags.SetLength(0);
}

// ---------------------------------------------------------------------------
// Slot flags and the save form

void Variable_PrepareSlotFlags() {
    // Passing through length 0 discards the previous contents, so flags set for an earlier game do
    // not carry over.
    Variable_SlotFlags.SetLength(0);
    Variable_SlotFlags.SetLength(VARIABLE_SLOT_FLAG_COUNT);
}

bool Variable_SaveTables(IBuffer* buffer) {
    // Written first so that a load can compare it with the running game before it reads any value.
    const int32_t slotCount = GlobalSlotCount();
    if (buffer->WriteReal(BUFFER_S32, slotCount) != BUFFER_OK) return false;
    for (int32_t i = 0; i < slotCount; ++i) {
        if (!ScriptValue_WriteToBuffer(&Variable.GlobalObject->slots[i], buffer)) return false;
    }
    const int32_t flagCount = Variable_SlotFlags.Length();
    if (buffer->WriteReal(BUFFER_S32, flagCount) != BUFFER_OK) return false;
    for (int32_t i = 0; i < flagCount; ++i) {
        // Any nonzero byte is saved as 1, so only set or clear survives a save, not the byte's
        // exact value.
        if (buffer->WriteReal(BUFFER_S32, Variable_SlotFlags.Items()[i] != 0 ? 1 : 0) != BUFFER_OK) return false;
    }
    return true;
}

bool Variable_ReadTables(IBuffer* buffer, VariableTablesStage* stage) {
    // Frees whatever the stage holds, so the caller must pass an initialised stage; a default one
    // is fine.
    Variable_FreeTablesStage(stage);
    const int32_t slotCount = GlobalSlotCount();
    // Every value takes at least its 4-byte kind word, every flag 4 bytes.
    const auto remaining = [buffer] {
        // Reads of a wrapping buffer continue from its start, so the whole size counts as
        // available, whatever the position.
        return buffer->type == BUFFER_WRAP ? static_cast<int64_t>(buffer->size)
                                           : static_cast<int64_t>(buffer->size) - buffer->position;
    };
    double stored = 0.0;
    if (buffer->ReadReal(BUFFER_S32, &stored) != BUFFER_OK || stored != static_cast<double>(slotCount)) return false;
    // Checked before the allocation: 1000 global slots need at least 4000 bytes left, or the
    // record is refused. The 64-bit product cannot overflow.
    if (static_cast<int64_t>(slotCount) * 4 > remaining()) return false;
    if (slotCount > 0) {
        stage->values =
            static_cast<ScriptValue*>(MEM_ALLOC_CLEAR(static_cast<size_t>(slotCount) * sizeof(ScriptValue)));
    }
    bool ok = true;
    for (int32_t i = 0; i < slotCount && ok; ++i) {
        ok = ScriptValue_ReadFromBuffer(&stage->values[i], buffer);
        // Counts only values read in full. If the value at index 3 fails, count stays 3 and
        // freeing the stage releases values 0 to 2.
        if (ok) stage->count = i + 1;
    }
    double flagCountStored = 0.0;
    // The order matters: the stored count is tested only after its read succeeded, and both bounds
    // are tested before the cast to int32_t and the allocation. The count need not equal
    // VARIABLE_SLOT_FLAG_COUNT.
    ok = ok && buffer->ReadReal(BUFFER_S32, &flagCountStored) == BUFFER_OK && flagCountStored >= 0.0 &&
         flagCountStored * 4.0 <= static_cast<double>(remaining());
    const int32_t flagCount = ok ? static_cast<int32_t>(flagCountStored) : 0;
    if (ok && flagCount > 0) {
        stage->flags = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(flagCount)));
        stage->flagCount = flagCount;
        for (int32_t i = 0; i < flagCount && ok; ++i) {
            double flag = 0.0;
            ok = buffer->ReadReal(BUFFER_S32, &flag) == BUFFER_OK;
            stage->flags[i] = flag != 0.0 ? 1 : 0;
        }
    }
    // Callers get either a full stage or an empty one, so they need not clean up after a failure.
    if (!ok) Variable_FreeTablesStage(stage);
    return ok;
}

void Variable_ApplyTables(VariableTablesStage* stage) {
    // The limit is tested again here because the stage may be applied later than it was read;
    // slots beyond either count are left as they are.
    for (int32_t i = 0; i < stage->count && i < GlobalSlotCount(); ++i) {
        ScriptValue_Replace(&Variable.GlobalObject->slots[i], stage->values[i], &stage->values[i]);
        // The global slot now holds the value, so the stage entry becomes a plain real 0.
        // Otherwise freeing the stage below would release what the slot still uses.
        stage->values[i] = ScriptValue::Real(0.0);
    }
    // The table takes the length from the save. With a shorter one, Variable_IsFlaggedSlot answers
    // 0 for the slots past its end.
    Variable_SlotFlags.SetLength(stage->flagCount);
    if (stage->flagCount > 0) {
        std::memcpy(Variable_SlotFlags.Items(), stage->flags, static_cast<size_t>(stage->flagCount));
    }
    Variable_FreeTablesStage(stage);
}

void Variable_FreeTablesStage(VariableTablesStage* stage) {
    for (int32_t i = 0; i < stage->count; ++i) ScriptValue_Free(&stage->values[i]);
    MEM_FREE(stage->values);
    MEM_FREE(stage->flags);
    *stage = VariableTablesStage{};
}

bool Variable_LoadTables(IBuffer* buffer) {
    VariableTablesStage stage;
    if (!Variable_ReadTables(buffer, &stage)) {
        // Raised for a differing slot count and for a short or damaged record alike, before any
        // global or flag has changed.
        Error_Fatal("Save game format has changed");
        return false;
    }
    Variable_ApplyTables(&stage);
    return true;
}

// ---------------------------------------------------------------------------
// Names

void Variable_SetNewFormat(bool newFormat) { Variable.NewFormat = newFormat; }

void Variable_SizeNameTables(int32_t globalCount, int32_t instanceCount) {
    // Resizing drops the names already stored, so this must come before the Variable_SetName calls
    // that fill the tables.
    g_names.globalNames.Resize(globalCount);
    g_names.instanceNames.Resize(instanceCount);
}

int32_t Variable_SetName(const char* name, int32_t scope, int32_t slot) {
    switch (scope) {
        case SELECTOR_GLOBAL:
            g_names.globalNames.Store(slot, name);
            break;
        case SELECTOR_SELF:
            g_names.instanceNames.Store(slot, name);
            break;
        case SELECTOR_BUILTIN:
            // Slot plays no part here, and an unknown name gives -1.
            return BuiltinVariable_Find(name);
        default:
            break;
    }
    // Slot 12 gives id 100012. The id is answered even when nothing was stored, so it does not
    // show that the slot exists.
    return slot + VARIABLE_ID_SLOT_BASE;
}

int32_t Variable_FindName(const char* name) {
    const int32_t n = g_names.oldNames.Find(name);
    return n >= 0 ? n + VARIABLE_ID_SLOT_BASE : -1;
}

int32_t Variable_AddName(const char* name) {
    if (name == nullptr) return -1;
    // Searching first makes the call repeatable: with three names held, a new one gets id 100003,
    // and asking again gives the same id.
    int32_t n = g_names.oldNames.Find(name);
    if (n < 0) n = g_names.oldNames.Append(name);
    return n + VARIABLE_ID_SLOT_BASE;
}

int32_t Variable_FindOrAddName(const char* name) {
    // Builtins win, so a name shared with one gets the builtin's id and takes no slot in the
    // table.
    const int32_t builtin = BuiltinVariable_Find(name);
    return builtin >= 0 ? builtin : Variable_AddName(name);
}

int32_t Variable_FindInstanceName(const char* name) {
    return Variable.NewFormat ? g_names.instanceNames.Find(name) : g_names.oldNames.Find(name);
}

int32_t Variable_FindGlobalName(const char* name) {
    return Variable.NewFormat ? g_names.globalNames.Find(name) : g_names.oldNames.Find(name);
}

int32_t Variable_FindInstanceId(const char* name) {
    const int32_t slot = Variable_FindInstanceName(name);
    return slot >= 0 ? slot + VARIABLE_ID_SLOT_BASE : -1;
}

void Variable_AddLocalTable(const char* codeName, int32_t count, const char* const* names) {
    // Existing tables may be moved byte for byte because they hold only pointers and numbers, none
    // pointing into the table itself.
    g_names.localTables = static_cast<LocalTable*>(
        MEM_REALLOC(g_names.localTables, static_cast<size_t>(g_names.localTableCount + 1) * sizeof(LocalTable)));
    LocalTable& table = g_names.localTables[g_names.localTableCount++];
    table.codeName = codeName != nullptr ? String_Dup(codeName) : nullptr;
    // The new element is raw memory, and Resize frees the old contents first; without this line it
    // would free garbage pointers.
    table.locals = NameTable{};
    table.locals.Resize(count);
    // Runs to the table's own count, which stays 0 when a zero or negative count was passed. A
    // null names array leaves the entries empty.
    for (int32_t i = 0; i < table.locals.count; ++i) table.locals.Store(i, names != nullptr ? names[i] : nullptr);
}

int32_t Variable_NameSlotCount(bool global) {
    if (!Variable.NewFormat) return global ? 0 : g_names.oldNames.count;
    return global ? g_names.globalNames.count : g_names.instanceNames.count;
}

const char* Variable_NameAtSlot(bool global, int32_t slot) {
    const NameTable& table = !Variable.NewFormat ? g_names.oldNames
                             : global            ? g_names.globalNames
                                                 : g_names.instanceNames;
    // Old-format data lists no global names, although Variable_FindGlobalName does search the
    // single table in that format.
    if (!Variable.NewFormat && global) return nullptr;
    return slot >= 0 && slot < table.count ? table.names[slot] : nullptr;
}

const char* Variable_GetScopedName(const char* codeName, int32_t scope, int32_t id) {
    // Widened because a very negative id minus 100000 would overflow 32 bits; once the result is
    // known to be 0 or more, it fits int32_t again.
    const int64_t n64 = static_cast<int64_t>(id) - VARIABLE_ID_SLOT_BASE;
    if (n64 < 0) return kUnknownVariable;
    const auto n = static_cast<int32_t>(n64);
    // The old format has one table, so scope and codeName are ignored.
    if (!Variable.NewFormat) return g_names.oldNames.At(n);
    if (scope == SELECTOR_GLOBAL) return g_names.globalNames.At(n);
    if (scope == SELECTOR_LOCAL || scope == kScopeLocalArgument) {
        const LocalTable* table = FindLocalTable(codeName);
        return table != nullptr ? table->locals.At(n) : kUnknownVariable;
    }
    // An object index such as 5 used as the scope matches none of these and gets the unknown name.
    if (scope == SELECTOR_SELF || scope == kScopeInstanceFrame || scope == kScopeInstanceOther ||
        scope > VARIABLE_ID_SLOT_BASE)
        return g_names.instanceNames.At(n);
    return kUnknownVariable;
}

const char* Variable_GetName(const char* codeName, int32_t scope, int32_t id) {
    // Ids between the last builtin and 99999, and negative ones, also take the first branch and
    // come back as the unknown built-in name.
    return id < VARIABLE_ID_SLOT_BASE ? BuiltinVariable_GetName(id) : Variable_GetScopedName(codeName, scope, id);
}

void Variable_FreeNameTables() {
    g_names.globalNames.Free();
    g_names.instanceNames.Free();
    g_names.oldNames.Free();
    // Strings and inner tables are freed before the array that holds their pointers. The
    // assignment at the end clears the counts, so a second call finds nothing to free.
    for (int32_t i = 0; i < g_names.localTableCount; ++i) {
        MEM_FREE(g_names.localTables[i].codeName);
        g_names.localTables[i].locals.Free();
    }
    MEM_FREE(g_names.localTables);
    g_names = NameTables{};
}
