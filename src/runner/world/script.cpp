// Scripts: the script table, the SCPT reader, binding and Script_Perform.
#include "runner/world/script.h"

#include <cstring>

#include "core/code/runtime_error.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_access.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "runner/game_image.h"

namespace {

// The module's state: the scripts by index. FreeTable (Script_Free) puts it back
// to its start.
struct ScriptTable {
    CScript** scripts = nullptr;  // MemoryManager block of `count` entries, some null
    char** names = nullptr;       // parallel owned names
    int32_t count = 0;
};
ScriptTable g_table;
// Who hears of each script (the object model), set by the wiring.
ScriptPublisher g_publisher = nullptr;

// Compiled calls with at most this many arguments pass their pointers from the stack.
constexpr int32_t kInlineArgumentPointers = 16;

bool GameHasCode() { return Code_CompiledMode || GameData_CodePresent(); }

// The arguments a script consumed (each becomes undefined).
void ReleaseArguments(int32_t argc, ScriptValue* args) {
    for (int32_t i = 0; i < argc; ++i) ScriptValue_Free(&args[i]);
}

void FreeTable() {
    for (int32_t i = 0; i < g_table.count; ++i) {
        delete g_table.scripts[i];
        MEM_FREE(g_table.names[i]);
    }
    MEM_FREE(g_table.scripts);
    MEM_FREE(g_table.names);
    g_table = ScriptTable{};
}

}  // namespace

void* CScript::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC_CLEAR(size); }
void CScript::operator delete(void* block) { MEM_FREE(block); }

CScript::~CScript() {
    if (code != nullptr) VM_ScriptsChanged();
    delete code;
    MEM_FREE(text);
}

bool CScript::LoadFromChunk(const GameImageView& image, uint32_t record) {
    uint32_t nameOffset, second;
    if (!image.ReadU32(record, &nameOffset) || !image.ReadU32(record + 4, &second)) return false;
    const char* recordName = image.Text(nameOffset);
    if (nameOffset != 0 && recordName == nullptr) return false;
    char* copy = nullptr;
    if (!GameHasCode() && second != 0) {
        const char* source = image.Text(second);
        if (source == nullptr) return false;
        copy = String_Dup(source);
    }
    if (code != nullptr) VM_ScriptsChanged();
    delete code;
    MEM_FREE(text);
    code = nullptr;
    routine = nullptr;
    reserved = 0;
    name = recordName;
    text = copy;
    codeIndex = GameHasCode() ? static_cast<int32_t>(second) : -1;
    return true;
}

bool CScript::Compile() {
    if (Code_CompiledMode) {
        routine = Code_CompiledRoutine(codeIndex);
        return true;
    }
    if (!GameData_CodePresent()) return false;
    delete code;
    code = new CCode(codeIndex, false);
    VM_ScriptsChanged();  // the interpreter's call entries look the script up again
    return true;
}

// ---- The script table ---------------------------------------------------------

void Script_Clear() { FreeTable(); }

void Script_Free() { FreeTable(); }

bool Script_Load(const GameDataChunk& chunk) {
    const GameImageView& image = GameData_View();
    if (chunk.size < 4) return GameData_Fail(chunk, "the script list has no count");
    const uint32_t count = image.U32(chunk.offset);
    if (count > (chunk.size - 4) / 4) return GameData_Fail(chunk, "the script count does not fit the chunk");
    // The whole chunk is read before the table takes it: a damaged record leaves
    // the table empty rather than half filled.
    auto* scripts = static_cast<CScript**>(MEM_ALLOC_CLEAR((count + 1) * sizeof(CScript*)));
    auto* names = static_cast<char**>(MEM_ALLOC_CLEAR((count + 1) * sizeof(char*)));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = image.U32(chunk.offset + 4 + 4 * i);
        if (record == 0) continue;
        auto* script = new CScript();
        scripts[i] = script;
        const bool read = script->LoadFromChunk(image, record);
        if (!read || (GameHasCode() && !GameData_IsValidCodeIndex(script->codeIndex))) {
            for (uint32_t k = 0; k <= i; ++k) {
                delete scripts[k];
                MEM_FREE(names[k]);
            }
            MEM_FREE(scripts);
            MEM_FREE(names);
            FreeTable();
            char what[96];
            Format_Bounded(what, sizeof what,
                           read ? "script %u names no code entry" : "script record %u lies outside the image", i);
            return GameData_Fail(chunk, what);
        }
        names[i] = String_Dup(script->name != nullptr ? script->name : "");
    }
    FreeTable();
    g_table.scripts = scripts;
    g_table.names = names;
    g_table.count = static_cast<int32_t>(count);
    Function_SetScriptLookup(Script_Find);
    return true;
}

bool Script_Prepare() {
    for (int32_t i = 0; i < g_table.count; ++i) {
        CScript* script = g_table.scripts[i];
        if (script == nullptr || script->Compile()) continue;
        Error_Fatal("COMPILATION ERROR in Script: %s\n%s", g_table.names[i], "the game data carries no code for it");
        return false;
    }
    // Published once bound: a script's function object holds its code object.
    if (Variable.ObjectModelEnabled && g_publisher != nullptr) {
        for (int32_t i = 0; i < g_table.count; ++i) {
            if (g_table.scripts[i] != nullptr && std::strchr(g_table.names[i], '@') == nullptr) {
                g_publisher(FUNCTION_ID_SCRIPT_BASE + i, g_table.names[i]);
            }
        }
    }
    return true;
}

int32_t Script_GetCount() { return g_table.count; }

bool Script_Exists(int32_t index) { return index >= 0 && index < g_table.count && g_table.scripts[index] != nullptr; }

const char* Script_GetName(int32_t index) { return Script_Exists(index) ? g_table.names[index] : "<undefined>"; }

int32_t Script_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_table.count; ++i) {
        if (g_table.scripts[i] != nullptr && std::strcmp(g_table.names[i], name) == 0) return i;
    }
    return -1;
}

CScript* Script_Get(int32_t index) { return index >= 0 && index < g_table.count ? g_table.scripts[index] : nullptr; }

CCode* Script_GetCodeObject(int32_t index) {
    const CScript* script = Script_Get(index);
    return script != nullptr ? script->code : nullptr;
}

void Script_SetPublisher(ScriptPublisher publisher) { g_publisher = publisher; }

bool Script_TakesArguments(int32_t index) {
    if (!Script_Exists(index)) return false;
    // A code object that runs compiled, or empty bytecode, has nothing to run through Script_Perform.
    const CCode* code = g_table.scripts[index]->code;
    return code == nullptr ||
           (code->compiledEntry == nullptr && (code->bytecode == nullptr || code->bytecode->length != 0));
}

bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, ScriptValue* result,
                    ScriptValue* args) {
    if (!Script_Exists(index)) return false;
    if (!Script_TakesArguments(index)) return true;
    const CScript* script = g_table.scripts[index];
    CCode* code = script->code;
    if (argc < 0 || args == nullptr) argc = 0;

    ScriptValue scratch = ScriptValue::Real(0.0);
    ScriptValue* out = result != nullptr ? result : &scratch;
    ScriptValue* const savedArgs = VMRun.Args;
    const int32_t savedCount = VMRun.ArgCount;
    VMRun.Args = argc > 0 ? args : nullptr;
    VMRun.ArgCount = argc;

    bool ok = true;
    bool handedOver = false;  // the interpreter's run took the arguments over
    if (code != nullptr && code->bytecode != nullptr && code->kind != 3) {
        // The run gets the arguments as its own current arguments (a run without
        // them would hide them from the script) and releases them when it ends.
        if (RunFlags.CompiledExecution) {
            RuntimeError.Pending = false;
            VM::Exec(code, self, other, out, nullptr, argc, argc > 0 ? args : nullptr, self != nullptr ? 1 : 0,
                     nullptr);
            handedOver = true;
        }
    } else if (code != nullptr) {
        ok = Code_ExecuteScript(self, other, code, out, self != nullptr ? 1 : 0);
    } else if (script->routine != nullptr && script->routine->routine != nullptr && RunFlags.CompiledExecution) {
        ScriptValue* inlinePointers[kInlineArgumentPointers];
        ScriptValue** pointers = inlinePointers;
        if (argc > kInlineArgumentPointers) {
            pointers = static_cast<ScriptValue**>(MEM_ALLOC(static_cast<size_t>(argc) * sizeof(ScriptValue*)));
        }
        for (int32_t i = 0; i < argc; ++i) pointers[i] = &args[i];
        CompiledScript_FromRoutine(script->routine->routine)(self, other, out, argc, pointers);
        if (pointers != inlinePointers) MEM_FREE(pointers);
    }

    if (!handedOver) ReleaseArguments(argc, args);
    VMRun.Args = savedArgs;
    VMRun.ArgCount = savedCount;
    ScriptValue_Free(&scratch);
    return ok;
}

namespace {

// Compiled code calling a script that has no compiled routine: a script bound to
// code runs through Script_Perform with copies of the arguments (which it
// consumes); a missing one is an error.
ScriptValue* CallScriptWithoutRoutine(CInstance* self, CInstance* other, ScriptValue* result, int32_t argc,
                                      int32_t index, ScriptValue** args) {
    if (!Script_Exists(index)) {
        Error_Fatal("Script_CallByIndex :: call to non-existent script %d", index);
        return result;
    }
    // Only code that runs consumes the copies; anything else leaves real 0.
    const CCode* const code = g_table.scripts[index]->code;
    if (code == nullptr || code->compiledEntry != nullptr ||
        (code->bytecode != nullptr && code->bytecode->length == 0)) {
        return result;
    }
    if (argc < 0 || args == nullptr) argc = 0;
    ScriptValue inlineCopies[kInlineArgumentPointers];
    ScriptValue* copies = inlineCopies;
    if (argc > kInlineArgumentPointers) {
        copies = static_cast<ScriptValue*>(MEM_ALLOC(static_cast<size_t>(argc) * sizeof(ScriptValue)));
    }
    for (int32_t i = 0; i < argc; ++i) {
        ScriptValue_CopyNew(&copies[i], args[i]);
        // The copies move onto the interpreter's stack: none may stay an array's owner.
        if ((copies[i].kind & KIND_MASK) == KIND_ARRAY && copies[i].arr != nullptr &&
            copies[i].arr->owner == &copies[i]) {
            copies[i].arr->owner = nullptr;
        }
    }
    Script_Perform(index, self, other, argc, result, copies);
    if (copies != inlineCopies) MEM_FREE(copies);
    return result;
}

}  // namespace

ScriptValue* Script_CallByIndex(CInstance* self, CInstance* other, ScriptValue* result, int32_t argc, int32_t index,
                                ScriptValue** args) {
    ScriptValue_Free(result);
    *result = ScriptValue::Real(0.0);
    const CScript* const script =
        static_cast<uint32_t>(index) < static_cast<uint32_t>(g_table.count) ? g_table.scripts[index] : nullptr;
    if (script != nullptr && script->routine != nullptr && script->routine->routine != nullptr) {
        CompiledScript_FromRoutine(script->routine->routine)(self, other, result, argc, args);
        return result;
    }
    return CallScriptWithoutRoutine(self, other, result, argc, index, args);
}
