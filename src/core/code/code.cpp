/*
 * Builds, stores and runs the code objects of a game, each backed by a compiled routine or by
 * bytecode. The loader's hooks come first, because Code_Add builds a CCode whose constructor reads
 * them to find its routine or record. The table owns the objects and gives them their table index,
 * while the list only links those with a code index of zero or more. Code_Execute then picks the
 * routine, the installed interpreter or a constant value, depending on what the object holds.
 */
#include "core/code/code.h"

#include <cstdint>

#include "core/code/runtime_error.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/run_flags.h"
#include "core/vm/vm_buffer.h"

// Read while a code object is built: true looks up a compiled routine, false loads bytecode.
// Objects already built keep what they have, so a change affects later ones only.
bool Code_CompiledMode = true;

namespace {

// The hooks the loader and the interpreter install at every start.
struct Hooks {
    CodeGameSource source;
    CodeInterpreter interpreter = nullptr;
};
Hooks g_hooks;

// The code table: a MemoryManager block of entries, some null. Code_FreeTable
// puts it back.
struct CodeTable {
    CCode** entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
CodeTable g_table;

// The global code list: every code object with an index links itself in while
// it lives.
struct CodeList {
    CCode* head = nullptr;
    int32_t count = 0;
};
CodeList g_list;

// The line table of the debug information: a word count, then the words. A count
// that runs past the readable bytes, or a table not aligned for int32 reads, is
// damaged and dropped.
VMBuffer* NewLineTable(const CodeDebugView& debug) {
    if (debug.lineTable == nullptr || debug.lineTableBytes < sizeof(int32_t)) return nullptr;
    if (reinterpret_cast<uintptr_t>(debug.lineTable) % alignof(int32_t) != 0) return nullptr;
    const int32_t words = *reinterpret_cast<const int32_t*>(debug.lineTable);
    // Widened before multiplying, since a damaged count such as 0x40000000 would overflow 32 bits.
    // The size check below takes off 4 bytes for the count itself.
    const int64_t bytes = static_cast<int64_t>(words) * 4;
    if (words < 0 || bytes > static_cast<int64_t>(debug.lineTableBytes) - 4) return nullptr;
    return new VMBuffer(debug.lineTable + sizeof(int32_t), static_cast<int32_t>(bytes));
}

}  // namespace

CCode::CCode(int32_t codeIndex, bool flag) : constantValue(ScriptValue::Real(0.0)), index(codeIndex) {
    if (Code_CompiledMode) {
        // Without a source or a matching routine the entry stays null, and Code_Execute then runs
        // nothing for this object.
        compiledEntry = g_hooks.source.routine != nullptr ? g_hooks.source.routine(codeIndex) : nullptr;
        name = compiledEntry != nullptr ? compiledEntry->name : nullptr;
        sourceText = "";
    } else {
        GameCodeRecord record;
        if (g_hooks.source.record != nullptr && g_hooks.source.record(codeIndex, &record)) {
            name = record.name;
            bytecode = new VMBuffer(record.bytecode, record.length);
            bytecode->locals = record.locals;
            bytecode->arguments = record.arguments;
            localsCount = record.locals;
            argumentsCount = record.arguments;
            sharedBodyOffset = record.sharedBodyOffset;
            CodeDebugView debug;
            if (g_hooks.source.debugInfo != nullptr && g_hooks.source.debugInfo(codeIndex, &debug)) {
                sourceText = debug.sourceText;
                lineTable = NewLineTable(debug);
            }
        } else {
            sourceText = "";
        }
    }
    // Code_Execute treats 1 and 2 alike; 3 is the kind that answers constantValue.
    kind = flag ? 2 : 1;
    currentSource = sourceText;
    // New objects go in at the head, so the list runs from newest to oldest. A negative index
    // stays out, and notInList tells the destructor to leave the links and the count alone.
    if (codeIndex >= 0) {
        next = g_list.head;
        if (g_list.head != nullptr) g_list.head->previous = this;
        g_list.head = this;
        ++g_list.count;
    } else {
        notInList = true;
    }
}

CCode::~CCode() {
    if (!notInList) {
        // Unlinked through its own links: freeing every code object of a game is
        // linear in their number, whatever the order they go in.
        if (previous != nullptr) {
            previous->next = next;
        } else if (g_list.head == this) {
            // With no previous object this one should be the head; the comparison keeps the head
            // unchanged if it is not.
            g_list.head = next;
        }
        if (next != nullptr) next->previous = previous;
        --g_list.count;
    }
    delete bytecode;
    delete lineTable;
    ScriptValue_Free(&constantValue);
}

void Code_SetGameSource(const CodeGameSource& source) { g_hooks.source = source; }
const CodeGameSource& Code_GameSource() { return g_hooks.source; }
const CompiledRoutineEntry* Code_CompiledRoutine(int32_t codeIndex) {
    return g_hooks.source.routine != nullptr ? g_hooks.source.routine(codeIndex) : nullptr;
}
void Code_SetInterpreter(CodeInterpreter interpreter) { g_hooks.interpreter = interpreter; }
CodeInterpreter Code_Interpreter() { return g_hooks.interpreter; }

int32_t Code_Add(int32_t codeIndex, bool flag) {
    // A full table grows by half, rounded up: 8 becomes 12. An empty one starts at the game's code
    // count, so loading that many needs no further growth. The last check guarantees room for at
    // least one more entry when the count is missing or zero.
    if (g_table.count == g_table.capacity) {
        int64_t capacity = (static_cast<int64_t>(g_table.capacity) * 3 + 1) / 2;
        if (capacity == 0 && g_hooks.source.codeCount != nullptr) capacity = g_hooks.source.codeCount();
        if (capacity <= g_table.count) capacity = static_cast<int64_t>(g_table.count) + 1;
        g_table.entries =
            static_cast<CCode**>(MEM_REALLOC(g_table.entries, static_cast<size_t>(capacity) * sizeof(CCode*)));
        g_table.capacity = static_cast<int32_t>(capacity);
    }
    // An index of -1, or a game without code in bytecode mode, still takes a slot with a null
    // entry, so later entries keep their positions.
    const bool hasCode = Code_CompiledMode || (g_hooks.source.codePresent != nullptr && g_hooks.source.codePresent());
    g_table.entries[g_table.count] = hasCode && codeIndex != -1 ? new CCode(codeIndex, flag) : nullptr;
    return g_table.count++;
}

// Null means either an index outside the table or an empty slot. The table keeps ownership, so the
// pointer is good only until the object is freed.
CCode* Code_GetByIndex(int32_t tableIndex) {
    if (tableIndex < 0 || tableIndex >= g_table.count) return nullptr;
    return g_table.entries[tableIndex];
}

int32_t Code_TableCount() { return g_table.count; }

void Code_FreeTable() {
    // Each destructor also unlinks its object from the global list, so this must run before the
    // entries block is freed.
    for (int32_t i = 0; i < g_table.count; ++i) delete g_table.entries[i];
    MEM_FREE(g_table.entries);
    g_table = CodeTable{};
}

CCode* Code_ListHead() { return g_list.head; }
int32_t Code_ListCount() { return g_list.count; }

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, ScriptValue* result, int32_t flags) {
    if (!RunFlags.CompiledExecution) return true;
    // Cleared even when there is no code to run, so an error left by an earlier run is not taken
    // for one of this call.
    RuntimeError.Pending = false;
    if (code == nullptr) return true;

    if (code->kind == 1 || code->kind == 2) {
        // A compiled entry wins over bytecode. Its routine gets only the two instances, so
        // `result` stays as the caller left it.
        if (code->compiledEntry != nullptr) {
            if (code->compiledEntry->routine != nullptr) code->compiledEntry->routine(self, other);
        } else if (code->bytecode != nullptr && code->bytecode->length > 0) {
            if (g_hooks.interpreter == nullptr) {
                char text[512];
                Format_Bounded(text, sizeof text, "Unable to run code %s: there is no interpreter for bytecode",
                               code->name != nullptr ? code->name : "<unknown>");
                ReportRuntimeError(text, false);
                return true;
            }
            const bool profiling = Profiler_Active;
            if (profiling) Profiler::BeginMarker(PROFILER_CODE, code->index);
            g_hooks.interpreter(code, self, other, result, flags);
            // Profiling may be switched on or off while the code runs. The marker is ended only if
            // it was begun here and the profiler is still active.
            if (profiling && Profiler_Active) Profiler::EndMarker();
        }
    } else if (code->kind == 3) {
        if (result != nullptr) {
            // The old value is released first, because the copy treats the target as new; `result`
            // must therefore hold a valid value on entry.
            ScriptValue_Free(result);
            ScriptValue_CopyNew(result, &code->constantValue);
        }
    }
    return true;
}

bool Code_ExecuteChecked(CInstance* self, CInstance* other, CCode* code, ScriptValue* result, int32_t flags) {
    // Errors inside the routine or the interpreter are reported where they happen.
    return Code_Execute(self, other, code, result, flags);
}

bool Code_ExecuteScript(CInstance* self, CInstance* other, CCode* code, ScriptValue* result, int32_t flags) {
    if (Code_Execute(self, other, code, result, flags)) return true;
    if (result != nullptr) ScriptValue_SetString(result, "ERROR");
    return false;
}

void VM_Shutdown() {}
