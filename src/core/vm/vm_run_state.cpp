// The interpreter's run state: its globals, the tables and hooks other subsystems
// install, the runtime error report's view of the current run, script exceptions
// (throwing and clearing), the locals objects and stack blocks kept for later runs
// and calls, stack growth, and the errors that end a run.
#include <cstdarg>
#include <cstdlib>

#include "core/code/code.h"
#include "core/code/fatal_exit.h"
#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/value/object_base.h"
#include "core/vm/vm_internal.h"
#include "core/vm/vm_quit.h"
#include "platform/dialog/message_box.h"

// Keeps what an interpreter run shares with the rest of the program and serves the instruction
// handlers with memory and error handling. Tables and hooks are copied into Internal and g_hooks
// and read back through the accessors; VM_Init registers RunCode and the error report's callbacks.
// Handlers get locals from a small cache that FreeLocals refills, and GrowStack moves a full stack
// into a larger block. VM::Error marks the run aborted and puts its pc at the end of the code,
// then either returns or ends the process, so its callers must still hold a valid stack pointer.
constinit VM::InternalState VM::Internal;

namespace {

// The hooks the wiring installs at every start.
struct Hooks {
    VMServiceHooks services;
    VMDebuggerHooks debugger;
    // While this is null, both JS_Throw functions fall back to DefaultThrow.
    ScriptThrowHook throwHook = nullptr;
    VMObjectModelHooks objectModel;
};
Hooks g_hooks;
// VM::Error writes here, cutting the text to 1023 characters and the terminator; it stays until
// the next error or VM_ClearLastError.
char g_lastError[1024] = "";
constexpr const char* kKeptName = "[[Kept]]";  // marks a locals object a closure captured

// The innermost run's position, for the runtime error report.
bool ReportCurrent(ErrorCodePosition* out) {
    const VMExecState* state = VMRun.CurrentState;
    if (state == nullptr) return false;
    out->codeName = VM::CodeName(state);
    out->lineTable = VM::CodeLineTable(state);
    out->sourceText = VM::CodeSourceText(state);
    out->pc = state->instructionPc;
    return true;
}

int32_t ReportFrameCount() { return VMRun.CurrentState != nullptr ? VMRun.CurrentState->callDepth : 0; }

// Index 0 is the caller of the code now executing, which ReportCurrent describes; each higher
// index follows one more previous link. The position is the caller's returnPc, and an index past
// the last frame answers false with out untouched.
bool ReportFrame(int32_t index, ErrorCodePosition* out) {
    const VMExecState* state = VMRun.CurrentState;
    if (state == nullptr || index < 0) return false;
    const VMFrame* frame = state->frame;
    for (int32_t i = 0; frame != nullptr && i < index; ++i) {
        frame = frame->previous;
    }
    if (frame == nullptr || frame->caller == nullptr) return false;
    out->codeName = frame->caller->name;
    out->lineTable = frame->caller->lineTable;
    out->sourceText = frame->caller->sourceText;
    out->pc = frame->returnPc;
    return true;
}

// ScriptException_Throw makes its own copy, so the local value is freed here before the handler
// search starts.
void DefaultThrow(const char* message, bool /*typeError*/) {
    ScriptValue value = ScriptValue::Undefined();
    ScriptValue_SetString(&value, message);
    ScriptException_Throw(&value);
    ScriptValue_Free(&value);
    ScriptException_FindHandler();
}

}  // namespace

// ---------------------------------------------------------------------------
// Installation

void VM_SetGameTables(const VMGameTables& tables) {
    VM::Internal.InstalledTables = tables;
    VM_ScriptsChanged();
}

// The tables are emptied before VM_ScriptsChanged is called, so whatever it reads through
// VM_GameTables is already the empty set.
void VM_ReleaseGame() {
    VM::Internal.InstalledTables = VMGameTables{};
    VM_ScriptsChanged();
    VM::FreeLocalsCache();
}

// The installed count is a lower bound for every code: with 10 installed, a code that needs 3 gets
// 10 and one that needs 12 gets 12. Null code gets the installed count.
int32_t VM_CodeLocalSlots(const CCode* code) {
    const int32_t own = code != nullptr ? code->localsCount : 0;
    return own > VM::Internal.InstalledTables.localSlotCount ? own : VM::Internal.InstalledTables.localSlotCount;
}
const VMGameTables& VM_GameTables() { return VM::Internal.InstalledTables; }
void VM_SetServiceHooks(const VMServiceHooks& hooks) {
    g_hooks.services = hooks;
    VM_ScriptsChanged();
}
bool (*VM::DebuggerConnectedHook)() = nullptr;
// The connected callback is stored twice, in g_hooks and in DebuggerConnectedHook, and both must
// change together.
void VM_SetDebuggerHooks(const VMDebuggerHooks& hooks) {
    g_hooks.debugger = hooks;
    VM::DebuggerConnectedHook = hooks.connected;
}
void VM_SetObjectModelHooks(const VMObjectModelHooks& hooks) { g_hooks.objectModel = hooks; }
const VMObjectModelHooks& VM_ObjectModelHooks() { return g_hooks.objectModel; }
const char* VM_LastErrorText() { return g_lastError; }
void VM_ClearLastError() { g_lastError[0] = '\0'; }

const VMServiceHooks& VM::Services() { return g_hooks.services; }
const VMServiceHooks& VM_ServiceHooks() { return g_hooks.services; }
const VMDebuggerHooks& VM_DebuggerHooks() { return g_hooks.debugger; }
const VMDebuggerHooks& VM::Debugger() { return g_hooks.debugger; }
bool VM::DebuggerConnected() { return VM::DebuggerLinked(); }

void VM_Init() {
    VM_ClearBreakpoints();
    VMDebug.InstructionCounter = 0;
    VM_InitWithList();
    Code_SetInterpreter(&VM::RunCode);
    ErrorInterpreterHooks hooks;
    hooks.current = &ReportCurrent;
    hooks.frameCount = &ReportFrameCount;
    hooks.frame = &ReportFrame;
    Error_SetInterpreterHooks(hooks);
}

// ---------------------------------------------------------------------------
// Script exceptions

void ScriptException_SetThrowHook(ScriptThrowHook hook) { g_hooks.throwHook = hook; }
ScriptThrowHook ScriptException_ThrowHook() { return g_hooks.throwHook; }
void ScriptException_ThrowText(const char* message) { DefaultThrow(message, false); }

// The thrown value is stored as raw bytes, so the memcpy hands the copy's reference over to VMRun
// and the local is deliberately not freed. Clear must run before the memcpy, because it releases
// and zeroes that same storage.
void ScriptException_Throw(const ScriptValue* value) {
    ScriptValue copy = ScriptValue::Undefined();
    ScriptValue_CopyNew(&copy, value);  // before the old value goes: it may be that one
    ScriptException_Clear();
    std::memcpy(VMRun.ScriptException.thrown, &copy, sizeof copy);
    VMRun.ScriptException.pending = true;
    VMRun.ScriptException.thrownFlag = true;
}

// Releases the stored value and zeroes its bytes so that a second call does not release it again.
// A null catchState with catchPc -1 means that no catch is chosen.
void ScriptException_Clear() {
    ScriptValue held;
    std::memcpy(static_cast<void*>(&held), VMRun.ScriptException.thrown, sizeof held);
    ScriptValue_Free(&held);
    std::memset(VMRun.ScriptException.thrown, 0, sizeof VMRun.ScriptException.thrown);
    VMRun.ScriptException.pending = false;
    VMRun.ScriptException.thrownFlag = false;
    VMRun.ScriptException.catchState = nullptr;
    VMRun.ScriptException.catchPc = -1;
}

// The bytes in held are only borrowed from VMRun; out gets its own reference, so held must not be
// freed.
void ScriptException_CopyValue(ScriptValue* out) {
    ScriptValue held;
    std::memcpy(static_cast<void*>(&held), VMRun.ScriptException.thrown, sizeof held);
    ScriptValue_CopyNew(out, &held);
}

void JS_ThrowReferenceError(const char* message) {
    (g_hooks.throwHook != nullptr ? g_hooks.throwHook : DefaultThrow)(message, false);
}
void JS_ThrowTypeError(const char* message) {
    (g_hooks.throwHook != nullptr ? g_hooks.throwHook : DefaultThrow)(message, true);
}

// ---------------------------------------------------------------------------
// Stack blocks and locals kept for later runs and calls

uint8_t* VM::NewStackBlock(int64_t size) { return static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(size))); }

void VM::FreeStackBlock(VMExecState* state) {
    MEM_FREE(state->stack);
    state->stack = nullptr;
}

// Locals objects of finished calls, kept for the next call: a script call makes
// and frees one every time. A kept object has released slots, no properties and
// is out of the global object table until it is handed out again.
namespace {
constexpr int32_t kLocalsCacheSize = 64;
struct LocalsCache {
    ZQObjectBase* objects[kLocalsCacheSize] = {};
    int32_t count = 0;
};
LocalsCache g_locals;

}  // namespace

// Each slot handed out from the cache starts unset, which is how the readers tell a variable that
// was never assigned. A negative count is treated as 0.
ZQObjectBase* VM::AllocLocals(int32_t count) {
    if (count < 0) count = 0;
    if (g_locals.count > 0) {
        ZQObjectBase* locals = g_locals.objects[--g_locals.count];
        // Capacity only grows: an object with room for 8 slots that is asked for 3 keeps 8 and
        // sets slotCount to 3. Old contents do not matter, since the loop below overwrites the
        // slots in use.
        if (locals->slotCapacity < count) {
            locals->slots =
                static_cast<ScriptValue*>(MEM_REALLOC(locals->slots, static_cast<size_t>(count) * sizeof(ScriptValue)));
            locals->slotCapacity = count;
        }
        locals->slotCount = count;
        for (int32_t i = 0; i < count; ++i) locals->slots[i] = ScriptValue::Unset();
        // FreeLocals took the object out of the table when it cached it, so it must be entered
        // again before use.
        ObjectTable_Add(locals);
        return locals;
    }
    ZQObjectBase* locals = ZQObjectBase::Alloc(count, KIND_UNSET);
    locals->outerScope = nullptr;
    return locals;
}

// The mark is a property on the object itself, which FreeLocals looks for; setting it once is
// enough however many closures capture the scope.
void VM_KeepLocals(ZQObjectBase* locals) {
    if (locals != nullptr && locals->properties.FindByName(kKeptName) == nullptr) locals->SetBool(kKeptName, true, 0);
}

void VM_ReleaseCallLocals(ZQObjectBase* locals) { VM::FreeLocals(locals); }

void VM::FreeLocals(ZQObjectBase* locals) {
    if (locals == nullptr) return;
    // A closure's scope outlives the call: the collector frees it.
    if (locals->properties.Count() != 0 && locals->properties.FindByName(kKeptName) != nullptr) return;
    // Only a plain object with slots and no properties can be reused as it is; others, and those
    // that find 64 already cached, are freed outright.
    if (g_locals.count == kLocalsCacheSize || locals->type != OBJECT_TYPE_PLAIN || locals->properties.Count() != 0 ||
        locals->slots == nullptr) {
        ZQObjectBase::Free(locals);
        return;
    }
    // Values are released up to slotCount, not slotCapacity: slots beyond it were released when an
    // earlier, larger call ended.
    for (int32_t i = 0; i < locals->slotCount; ++i) ScriptValue_Free(&locals->slots[i]);
    locals->outerScope = nullptr;
    ObjectTable_Remove(locals);
    g_locals.objects[g_locals.count++] = locals;
}

// Cached locals are outside the object table, so they are deleted directly here. Both counts reach
// 0, which makes a repeated call harmless.
void VM::FreeLocalsCache() {
    while (VM::Internal.StacksCached > 0) MEM_FREE(VM::Internal.StackCache[--VM::Internal.StacksCached]);
    while (g_locals.count > 0) delete g_locals.objects[--g_locals.count];
}

int32_t VM::StackSize(int32_t type) { return type >= 0 && type < 16 ? VM::kStackBytes[type] : 0; }
int32_t VM::OperandSize(int32_t type) { return type >= 0 && type < 16 ? VM_OperandBytes[type] : 0; }

// Moves one stack item into out and answers the stack pointer past it. Every stored type fills a
// whole kSlotBytes slot whatever its own size, and numbers become reals.
uint8_t* VM::ReadOperand(ScriptValue* out, int32_t type, uint8_t* sp) {
    switch (type) {
        case VT_DOUBLE:
        case VT_FLOAT:
            *out = ScriptValue::Real(VM::ReadDouble(sp));
            return sp + VM::kSlotBytes;
        case VT_INT32:
            *out = ScriptValue::Real(VM::ReadInt32(sp));
            return sp + VM::kSlotBytes;
        // A double holds integers exactly only up to 2^53, so 9007199254740993 arrives as
        // 9007199254740992.
        case VT_INT64:
            *out = ScriptValue::Real(static_cast<double>(VM::ReadInt64(sp)));
            return sp + VM::kSlotBytes;
        case VT_BOOL:
            *out = ScriptValue::Bool(VM::ReadInt32(sp) != 0);
            return sp + VM::kSlotBytes;
        // The bytes are moved without taking a reference: the slot is consumed and out becomes the
        // owner.
        case VT_VALUE:
            std::memcpy(static_cast<void*>(out), sp, sizeof *out);
            return sp + VM::kSlotBytes;
        case VT_STRING:
            *out = ScriptValue::Undefined();
            out->str = VM::ReadString(sp);
            out->kind = KIND_STRING;
            return sp + VM::kSlotBytes;
        // A declaration has no item on the stack, so the pointer stays where it is.
        case VT_DECLARE:
            *out = ScriptValue::Undefined();
            return sp;
        default:
            return sp;
    }
}

// Ends the run without going through VM::Error, so g_lastError is unchanged and the process goes
// on.
void VM::StackOverflow(VMExecState* state) {
    const char* name = state != nullptr && VM::CodeName(state) != nullptr ? VM::CodeName(state) : "";
    LogConsole->Output("Stack overflow... in %s\n", name);
    MessageBox_Show("Stack overflow...", name, MessageBoxKind::Error);
    if (state != nullptr) {
        state->aborted = true;
        state->pc = state->codeLength;
    }
}

// Answers sp so that a handler can report and leave in one return statement.
uint8_t* VM::Underflow(VMExecState* state, uint8_t* sp) {
    VM::Error(state, "Stack underflow in %s at %d", VM::CodeName(state) != nullptr ? VM::CodeName(state) : "<unknown>",
              state->instructionPc);
    return sp;
}

void VM::Error(VMExecState* state, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Format_BoundedV(g_lastError, sizeof g_lastError, format, args);
    va_end(args);
    // The run ends after the current handler whatever happens next.
    if (state != nullptr) {
        state->aborted = true;
        state->pc = state->codeLength;
    }
    // During a watch evaluation the failure is only flagged: no report appears and the process
    // stays alive.
    if (RuntimeError.WatchEvaluation) {
        RuntimeError.Pending = true;
        return;
    }
    ReportRuntimeError(g_lastError, true);
    // A chained run asks for the game's end and returns to the handler; otherwise the process
    // exits below.
    if (RunFlags.Chained) {
        if (g_hooks.services.gameEnd != nullptr) {
            g_hooks.services.gameEnd();
        } else {
            Run_RequestEndGame();
        }
        return;
    }
    Error_ExitProcess(-1);
}

uint8_t* VM::GrowStack(uint8_t* sp, VMExecState* state) {
    // The block doubles (by at least 16384 bytes), so deep recursion copies the stack
    // a logarithmic number of times rather than once per 16384 bytes.
    const int64_t oldSize = state->stackSize;
    // From 16384 bytes the block goes to 32768, then to 65536.
    const int64_t growth = oldSize > VM_STACK_BLOCK ? oldSize : VM_STACK_BLOCK;
    const int64_t newSize = oldSize + growth;
    // At the limit the old block and sp stay valid but no room was gained, so callers must check
    // state->aborted, as DoDup does.
    if (newSize > VM_STACK_LIMIT) {
        VM::StackOverflow(state);
        return sp;
    }
    uint8_t* const oldBlock = state->stack;
    uint8_t* const newBlock = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(newSize)));
    // The stack grows downward, so the old contents go to the upper end of the new block and the
    // free space opens below them. With 16384 bytes doubled, an sp at offset 100 lands at 16484,
    // still 16284 bytes from the end.
    std::memcpy(newBlock + growth, oldBlock, static_cast<size_t>(oldSize));
    // One distance serves every pointer into the old block: the gap between the two allocations
    // plus the growth.
    const ptrdiff_t shift = (newBlock - oldBlock) + growth;
    // The run's own argument pointer lies in the block; one of an outer run does not.
    const bool argsInBlock = reinterpret_cast<uint8_t*>(VMRun.Args) >= oldBlock &&
                             reinterpret_cast<uint8_t*>(VMRun.Args) < oldBlock + state->stackSize;
    const auto moved = [&](auto* at) {
        using Pointer = decltype(at);
        const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(at);
        const bool inBlock = bytes >= oldBlock && bytes < oldBlock + oldSize;
        return inBlock ? reinterpret_cast<Pointer>(reinterpret_cast<uint8_t*>(at) + shift) : at;
    };
    // Every frame of the run lies in the block: their links move with it.
    if (state->frame != nullptr) state->frame = moved(state->frame);
    // The frame pointer already refers to the copy, so the links are rewritten in the new block
    // and the walk follows the rewritten ones.
    for (VMFrame* frame = state->frame; frame != nullptr; frame = frame->previous) {
        frame->previous = frame->previous != nullptr ? moved(frame->previous) : nullptr;
    }
    MEM_FREE(oldBlock);
    state->stack = newBlock;
    state->stackSize = static_cast<int32_t>(newSize);
    // Whether Args lay in the block was decided before the old block was freed and stackSize
    // changed; testing it here would compare with the wrong range.
    if (argsInBlock) VMRun.Args = reinterpret_cast<ScriptValue*>(reinterpret_cast<uint8_t*>(VMRun.Args) + shift);
    return sp + shift;
}
