#include "core/code/code.h"

#include <cstdint>

#include "core/code/runtime_error.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/run_flags.h"
#include "core/vm/vm_buffer.h"

bool Code_CompiledMode = true;

namespace {

CodeGameSource g_source;
CodeInterpreter g_interpreter = nullptr;

// The code table: a MemoryManager block of entries, some null.
CCode** g_table = nullptr;
int32_t g_tableCount = 0;
int32_t g_tableCapacity = 0;

// The global code list.
CCode* g_listHead = nullptr;
int32_t g_listCount = 0;

// The line table of the debug information: a word count, then the words. A count
// that runs past the readable bytes, or a table not aligned for int32 reads, is
// damaged and dropped.
VMBuffer* NewLineTable(const CodeDebugView& debug) {
    if (debug.lineTable == nullptr || debug.lineTableBytes < sizeof(int32_t)) return nullptr;
    if (reinterpret_cast<uintptr_t>(debug.lineTable) % alignof(int32_t) != 0) return nullptr;
    const int32_t words = *reinterpret_cast<const int32_t*>(debug.lineTable);
    const int64_t bytes = static_cast<int64_t>(words) * 4;
    if (words < 0 || bytes > static_cast<int64_t>(debug.lineTableBytes) - 4) return nullptr;
    return new VMBuffer(debug.lineTable + sizeof(int32_t), static_cast<int32_t>(bytes));
}

}  // namespace

CCode::CCode(int32_t codeIndex, bool flag) : constantValue(ScriptValue::Real(0.0)), index(codeIndex) {
    if (Code_CompiledMode) {
        compiledEntry = g_source.routine != nullptr ? g_source.routine(codeIndex) : nullptr;
        name = compiledEntry != nullptr ? compiledEntry->name : nullptr;
        sourceText = "";
    } else {
        GameCodeRecord record;
        if (g_source.record != nullptr && g_source.record(codeIndex, &record)) {
            name = record.name;
            bytecode = new VMBuffer(record.bytecode, record.length);
            bytecode->locals = record.locals;
            bytecode->arguments = record.arguments;
            localsCount = record.locals;
            argumentsCount = record.arguments;
            sharedBodyOffset = record.sharedBodyOffset;
            CodeDebugView debug;
            if (g_source.debugInfo != nullptr && g_source.debugInfo(codeIndex, &debug)) {
                sourceText = debug.sourceText;
                lineTable = NewLineTable(debug);
            }
        } else {
            sourceText = "";
        }
    }
    kind = flag ? 2 : 1;
    currentSource = sourceText;
    if (codeIndex >= 0) {
        next = g_listHead;
        if (g_listHead != nullptr) g_listHead->previous = this;
        g_listHead = this;
        ++g_listCount;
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
        } else if (g_listHead == this) {
            g_listHead = next;
        }
        if (next != nullptr) next->previous = previous;
        --g_listCount;
    }
    delete bytecode;
    delete lineTable;
    ScriptValue_Free(&constantValue);
}

void Code_SetGameSource(const CodeGameSource& source) { g_source = source; }
const CodeGameSource& Code_GameSource() { return g_source; }
const CompiledRoutineEntry* Code_CompiledRoutine(int32_t codeIndex) {
    return g_source.routine != nullptr ? g_source.routine(codeIndex) : nullptr;
}
void Code_SetInterpreter(CodeInterpreter interpreter) { g_interpreter = interpreter; }
CodeInterpreter Code_Interpreter() { return g_interpreter; }

int32_t Code_Add(int32_t codeIndex, bool flag) {
    if (g_tableCount == g_tableCapacity) {
        int64_t capacity = (static_cast<int64_t>(g_tableCapacity) * 3 + 1) / 2;
        if (capacity == 0 && g_source.codeCount != nullptr) capacity = g_source.codeCount();
        if (capacity <= g_tableCount) capacity = static_cast<int64_t>(g_tableCount) + 1;
        g_table = static_cast<CCode**>(MEM_REALLOC(g_table, static_cast<size_t>(capacity) * sizeof(CCode*)));
        g_tableCapacity = static_cast<int32_t>(capacity);
    }
    const bool hasCode = Code_CompiledMode || (g_source.codePresent != nullptr && g_source.codePresent());
    g_table[g_tableCount] = hasCode && codeIndex != -1 ? new CCode(codeIndex, flag) : nullptr;
    return g_tableCount++;
}

CCode* Code_GetByIndex(int32_t tableIndex) {
    if (tableIndex < 0 || tableIndex >= g_tableCount) return nullptr;
    return g_table[tableIndex];
}

int32_t Code_TableCount() { return g_tableCount; }

void Code_FreeTable() {
    for (int32_t i = 0; i < g_tableCount; ++i) delete g_table[i];
    MEM_FREE(g_table);
    g_table = nullptr;
    g_tableCount = 0;
    g_tableCapacity = 0;
}

CCode* Code_ListHead() { return g_listHead; }
int32_t Code_ListCount() { return g_listCount; }

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, ScriptValue* result, int32_t flags) {
    if (!RunFlags.CompiledExecution) return true;
    Error_Pending = false;
    if (code == nullptr) return true;

    if (code->kind == 1 || code->kind == 2) {
        if (code->compiledEntry != nullptr) {
            if (code->compiledEntry->routine != nullptr) code->compiledEntry->routine(self, other);
        } else if (code->bytecode != nullptr && code->bytecode->length > 0) {
            if (g_interpreter == nullptr) {
                char text[512];
                Format_Bounded(text, sizeof text, "Unable to run code %s: there is no interpreter for bytecode",
                               code->name != nullptr ? code->name : "<unknown>");
                ReportRuntimeError(text, false);
                return true;
            }
            const bool profiling = Profiler_Active;
            if (profiling) Profiler::BeginMarker(PROFILER_CODE, code->index);
            g_interpreter(code, self, other, result, flags);
            if (profiling && Profiler_Active) Profiler::EndMarker();
        }
    } else if (code->kind == 3) {
        if (result != nullptr) {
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
