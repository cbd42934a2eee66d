// The interpreter's runs: VM::Exec, the dispatch loop, stack growth, frames,
// errors, script exceptions and the interpreter's hooks into code objects and the
// runtime error report.
#include <array>
#include <cstdarg>
#include <cstdlib>

#include "core/code.h"
#include "core/console.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/object_base.h"
#include "core/run_flags.h"
#include "core/runtime_error.h"
#include "core/variable_access.h"
#include "core/vm_buffer.h"
#include "core/vm_internal.h"
#include "platform/dialog/message_box.h"

// Runs bytecode: VM::Exec builds a stack block and an entry frame, and RunLoop dispatches
// instructions until the code ends. Script calls stay inside the same loop, since EnterScript
// saves the caller in a frame on the stack and points the state at the new code, and LeaveFrame
// undoes this. Runs started from within a run nest through Exec and are linked by VM_CurrentState.
// The stack grows downwards and its block may move, so links kept in it are distances from its
// end. Errors mark the state as aborted, and the loop then unwinds.
VMExecState* VM_CurrentState = nullptr;
int32_t VM_ArgCount = 0;
// Together with VM_ArgCount this describes the arguments of the script now running. EnterScript
// keeps the caller's pair in the frame and Exec keeps the outer run's pair in local variables.
ScriptValue* VM_Args = nullptr;
uint32_t VM_BranchCount = 0;
bool VM_TraceFlag = false;
bool VM_DisassembleFlag = false;
ScriptExceptionState Script_Exception;
ZQObjectBase* ScopeChainHead = nullptr;

namespace {

VMGameTables g_tables;
VMServiceHooks g_services;
VMDebuggerHooks g_debugger;
ScriptThrowHook g_throwHook = nullptr;
// Counts nested VM::Exec calls, which use the native stack. A script calling a script does not
// count, as EnterScript stays in the same loop.
int32_t g_execDepth = 0;
char g_lastError[1024] = "";

#define VM_TABLE_ROW(byte, index, name, handler, shape) table[index] = &vm::handler;
constexpr std::array<VMHandler, 32> MakeDispatchTable() {
    std::array<VMHandler, 32> table{};
    VM_OPCODE_LIST(VM_TABLE_ROW)
    return table;
}
#undef VM_TABLE_ROW
constexpr std::array<VMHandler, 32> kDispatch = MakeDispatchTable();
// Dispatch calls through the table without a null test, so a gap has to stop the build.
static_assert([] {
    for (VMHandler h : kDispatch)
        if (h == nullptr) return false;
    return true;
}(), "every dispatch index has a handler");

// The innermost run's position, for the runtime error report.
bool ReportCurrent(ErrorCodePosition* out) {
    const VMExecState* state = VM_CurrentState;
    if (state == nullptr) return false;
    out->codeName = state->scriptName;
    out->lineTable = state->lineTable;
    out->sourceText = state->sourceText;
    // The start of the instruction being run; state->pc has already moved past it.
    out->pc = state->instructionPc;
    return true;
}

int32_t ReportFrameCount() { return VM_CurrentState != nullptr ? VM_CurrentState->callDepth : 0; }

// Index 0 is the innermost frame, which describes the caller of the running script, and higher
// indices go outwards. With two script calls active, 0 and 1 answer true.
bool ReportFrame(int32_t index, ErrorCodePosition* out) {
    const VMExecState* state = VM_CurrentState;
    if (state == nullptr || index < 0) return false;
    const VMFrame* frame = state->frame;
    for (int32_t i = 0; frame != nullptr && i < index; ++i) {
        frame = frame->previousFrame < 0 ? nullptr : reinterpret_cast<const VMFrame*>(vm::FromEnd(state, frame->previousFrame));
    }
    // The entry frame is zeroed by Exec and so has no code; that is what ends the list of callers.
    if (frame == nullptr || frame->code == nullptr) return false;
    out->codeName = frame->scriptName;
    out->lineTable = frame->lineTable;
    out->sourceText = frame->sourceText;
    out->pc = frame->returnPc;
    return true;
}

void RunCode(CCode* code, CInstance* self, CInstance* other, ScriptValue* result, int32_t flags) {
    VM::Exec(code, self, other, result, nullptr, 0, nullptr, flags, nullptr);
}

void DefaultThrow(const char* message, bool /*typeError*/) {
    ScriptValue value = ScriptValue::Undefined();
    ScriptValue_SetString(&value, message);
    ScriptException_Throw(&value);
    // ScriptException_Throw keeps a copy of its own, so this one is still ours to free.
    ScriptValue_Free(&value);
}

// Frees what a run leaves behind when it ends early: every script frame above the
// entry (their locals and arguments).
void UnwindFrames(VMExecState* state) {
    while (state->callDepth > 0) {
        const ScriptValue zero = ScriptValue::Real(0.0);
        // LeaveFrame lowers callDepth, which ends this loop. The zero only fills the result slot;
        // an aborted run hands out no result.
        vm::LeaveFrame(state, reinterpret_cast<const uint8_t*>(&zero), vm::kSlotBytes);
    }
}

template <bool kDebug>
void RunLoop(VMExecState* state, ScriptValue* result) {
    uint8_t* sp = vm::StackBase(state);
    const int32_t savedArgCount = VM_ArgCount;
    VM_CurrentState = state;

    for (;;) {
        while (state->pc < state->codeLength) {
            // Room is made before the handler starts because handlers such as EnterScript write a
            // whole VMFrame below sp without testing for space.
            if (sp - state->stack < vm::kStackReserve) {
                // Growing moves the block, so the old sp is invalid from here on. At the size
                // limit the state comes back aborted instead.
                sp = VM::GrowStack(sp, state);
                if (state->aborted) break;
            }
            const int32_t pc = state->pc;
            state->instructionPc = pc;
            const uint8_t* at = state->codeBytes + pc;
            uint32_t word = vm::Load<uint32_t>(at);
            // Set before the handler runs: EnterScript saves this value as the return address, and
            // handlers that jump or end the code simply overwrite it.
            state->pc = pc + VM_InstructionBytes(word);
            if constexpr (kDebug) {
                // May hand back a different word from the one in the code, and it is the returned
                // one that gets dispatched.
                word = vm::DebugCheck(state, word);
                VM_CurrentState = state;
            }
            sp = kDispatch[VM_WordIndex(word)](word, sp, at + 4, state);
            if constexpr (kDebug) VM_CurrentState = state;

            if (Script_Exception.pending) {
                // Delivered to this run when it set up the catch and the catch lies in
                // the current call; otherwise the calls are left one by one.
                const ScriptExceptionState& ex = Script_Exception;
                if (ex.catchState == state) {
                    // Kept as a distance from the end of the block because the stack may have
                    // grown, and so moved, since the catch was set up.
                    uint8_t* catchAt = vm::FromEnd(state, ex.catchDistance);
                    // The slot for the thrown value must fit in this block and lie below the entry
                    // frame.
                    if (catchAt <= vm::StackBase(state) && catchAt - vm::kSlotBytes >= state->stack) {
                        sp = catchAt - vm::kSlotBytes;
                        std::memcpy(sp, ex.thrown, sizeof ex.thrown);
                        // The value now belongs to the stack slot. Its bytes are wiped rather than
                        // freed, otherwise it would be released while still in use.
                        std::memset(Script_Exception.thrown, 0, sizeof Script_Exception.thrown);
                        Script_Exception.pending = false;
                        continue;
                    }
                }
                break;
            }
        }
        // Frees the locals and arguments of the scripts still active. The entry frame's locals are
        // left to the function that called RunLoop.
        if (state->aborted) {
            UnwindFrames(state);
            break;
        }
        // Running off the end of a script without ret counts as leaving it: PopFrame gives the
        // caller real 0 and the loop goes on there.
        if (state->callDepth > 0) {
            sp = VM::PopFrame(sp, state);
            continue;
        }
        break;
    }

    VM_ArgCount = savedArgCount;
    // The entry frame (the stack may have moved since the run began).
    const uint8_t* const entryFrame = vm::StackBase(state);
    // Copies an item only if one is left below the entry frame; otherwise the caller's result
    // keeps what it held. It must happen here, as the stack block is freed right after RunLoop
    // returns.
    if (result != nullptr && !state->aborted && sp + vm::kSlotBytes <= entryFrame && sp >= state->stack) {
        std::memcpy(static_cast<void*>(result), sp, sizeof(ScriptValue));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Installation

void VM_SetGameTables(const VMGameTables& tables) { g_tables = tables; }
const VMGameTables& VM_GameTables() { return g_tables; }
void VM_SetServiceHooks(const VMServiceHooks& hooks) { g_services = hooks; }
void VM_SetDebuggerHooks(const VMDebuggerHooks& hooks) { g_debugger = hooks; }
const char* VM_LastErrorText() { return g_lastError; }
void VM_ClearLastError() { g_lastError[0] = '\0'; }

// Runs one handler without the loop's bookkeeping: the program counter is not advanced, stack room
// is not tested and a pending exception is not looked at.
uint8_t* vm::Dispatch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state) {
    return kDispatch[VM_WordIndex(word)](word, sp, operand, state);
}

const VMServiceHooks& vm::Services() { return g_services; }
const VMDebuggerHooks& vm::Debugger() { return g_debugger; }
bool vm::DebuggerConnected() { return g_debugger.connected != nullptr && g_debugger.connected(); }

void VM_Init() {
    VM_ClearBreakpoints();
    VM_DebugInstructionCounter = 0;
    VM_InitWithList();
    // From here on code objects reach VM::Exec through RunCode, and the hooks below let the error
    // report ask for the position in the script.
    Code_SetInterpreter(&RunCode);
    ErrorInterpreterHooks hooks;
    hooks.current = &ReportCurrent;
    hooks.frameCount = &ReportFrameCount;
    hooks.frame = &ReportFrame;
    Error_SetInterpreterHooks(hooks);
}

// ---------------------------------------------------------------------------
// Script exceptions

void ScriptException_SetThrowHook(ScriptThrowHook hook) { g_throwHook = hook; }

void ScriptException_Throw(const ScriptValue* value) {
    // Releases an earlier exception that was not delivered. For this reason `value` must not point
    // at the stored exception itself.
    ScriptException_Clear();
    ScriptValue copy = ScriptValue::Undefined();
    ScriptValue_CopyNew(&copy, value);
    std::memcpy(Script_Exception.thrown, &copy, sizeof copy);
    Script_Exception.pending = true;
}

void ScriptException_Clear() {
    ScriptValue held;
    std::memcpy(static_cast<void*>(&held), Script_Exception.thrown, sizeof held);
    // The bytes own a value only while an exception is pending; after delivery they are zero.
    if (Script_Exception.pending) ScriptValue_Free(&held);
    std::memset(Script_Exception.thrown, 0, sizeof Script_Exception.thrown);
    Script_Exception.pending = false;
}

void JS_ThrowReferenceError(const char* message) { (g_throwHook != nullptr ? g_throwHook : DefaultThrow)(message, false); }
void JS_ThrowTypeError(const char* message) { (g_throwHook != nullptr ? g_throwHook : DefaultThrow)(message, true); }

// ---------------------------------------------------------------------------
// Runs

ZQObjectBase* VM::AllocLocals(int32_t count) {
    ZQObjectBase* locals = ZQObjectBase::Alloc(count, KIND_UNSET);
    locals->outerScope = nullptr;
    return locals;
}

int32_t VM::StackSize(int32_t type) { return type >= 0 && type < 16 ? vm::kStackBytes[type] : 0; }
int32_t VM::OperandSize(int32_t type) { return type >= 0 && type < 16 ? VM_OperandBytes[type] : 0; }

// Takes one item off the stack as a ScriptValue and returns the new sp. Numbers become reals and
// booleans stay booleans. An unknown type leaves both the output and sp alone.
uint8_t* VM::ReadOperand(ScriptValue* out, int32_t type, uint8_t* sp) {
    switch (type) {
        case VT_DOUBLE:
        case VT_FLOAT:
            *out = ScriptValue::Real(vm::ReadDouble(sp));
            return sp + vm::kSlotBytes;
        case VT_INT32:
            *out = ScriptValue::Real(vm::ReadInt32(sp));
            return sp + vm::kSlotBytes;
        // A double is exact up to 2^53, so larger integers may be rounded: 9007199254740993
        // becomes 9007199254740992.
        case VT_INT64:
            *out = ScriptValue::Real(static_cast<double>(vm::ReadInt64(sp)));
            return sp + vm::kSlotBytes;
        case VT_BOOL:
            *out = ScriptValue::Bool(vm::ReadInt32(sp) != 0);
            return sp + vm::kSlotBytes;
        case VT_VALUE:
            // A plain move of the bytes, with no copy made of what the value holds; the stack slot
            // must be treated as empty afterwards.
            std::memcpy(static_cast<void*>(out), sp, sizeof *out);
            return sp + vm::kSlotBytes;
        case VT_STRING:
            *out = ScriptValue::Undefined();
            out->str = vm::ReadString(sp);
            out->kind = KIND_STRING;
            return sp + vm::kSlotBytes;
        case VT_DECLARE:
            *out = ScriptValue::Undefined();
            return sp;
        default:
            return sp;
    }
}

void vm::StackOverflow(VMExecState* state) {
    const char* name = state != nullptr && state->scriptName != nullptr ? state->scriptName : "";
    LogConsole->Output("Stack overflow... in %s\n", name);
    MessageBox_Show("Stack overflow...", name, MessageBoxKind::Error);
    if (state != nullptr) {
        state->aborted = true;
        // Both fields matter: the program counter at the end stops the inner loop, and the flag
        // makes RunLoop unwind instead of returning to the caller.
        state->pc = state->codeLength;
    }
}

uint8_t* vm::Underflow(VMExecState* state, uint8_t* sp) {
    VM::Error(state, "Stack underflow in %s at %d", state->scriptName != nullptr ? state->scriptName : "<unknown>",
              state->instructionPc);
    return sp;
}

// Returns to its caller during a watch evaluation or when Run_Chained is set, and otherwise ends
// the process. Callers therefore have to return straight after it. `state` may be null when no run
// is involved.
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
    // A failing watch expression must not stop the game, so the error is only flagged; its text
    // stays available through VM_LastErrorText.
    if (Error_WatchEvaluation) {
        Error_Pending = true;
        return;
    }
    ReportRuntimeError(g_lastError, true);
    if (Run_Chained) {
        if (g_services.gameEnd != nullptr) {
            g_services.gameEnd();
        } else {
            Run_PendingRoom = -100;
        }
        return;
    }
    std::exit(-1);
}

uint8_t* VM::GrowStack(uint8_t* sp, VMExecState* state) {
    // With 1024 bytes still free below sp there is nothing to do.
    if (sp - state->stack >= 1024) return sp;
    const int64_t newSize = static_cast<int64_t>(state->stackSize) + VM_STACK_BLOCK;
    if (newSize > VM_STACK_LIMIT) {
        vm::StackOverflow(state);
        return sp;
    }
    uint8_t* const oldBlock = state->stack;
    uint8_t* const newBlock = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(newSize)));
    // The old contents go to the top of the new block, since the free room has to be below them.
    // Distances measured from the end, such as previousFrame and argsDistance, therefore stay
    // correct.
    std::memcpy(newBlock + VM_STACK_BLOCK, oldBlock, static_cast<size_t>(state->stackSize));
    // How far each item moved: what lay 100 bytes into the old block is now at VM_STACK_BLOCK +
    // 100 in the new one. Only real pointers into the stack need this, namely sp, the frame and
    // VM_Args.
    const ptrdiff_t shift = (newBlock - oldBlock) + VM_STACK_BLOCK;
    // The run's own argument pointer lies in the block; one of an outer run does not.
    const bool argsInBlock = reinterpret_cast<uint8_t*>(VM_Args) >= oldBlock &&
                             reinterpret_cast<uint8_t*>(VM_Args) < oldBlock + state->stackSize;
    MEM_FREE(oldBlock);
    state->stack = newBlock;
    state->stackSize = static_cast<int32_t>(newSize);
    if (state->frame != nullptr) state->frame = reinterpret_cast<VMFrame*>(reinterpret_cast<uint8_t*>(state->frame) + shift);
    if (argsInBlock) VM_Args = reinterpret_cast<ScriptValue*>(reinterpret_cast<uint8_t*>(VM_Args) + shift);
    return sp + shift;
}

// Expects argc arguments at sp, the first one on top. They stay where they are and the frame goes
// directly below them, which is how LeaveFrame finds them again. A null `locals` means the frame
// gets a set of its own.
uint8_t* vm::EnterScript(CCode* script, int32_t argc, uint8_t* sp, VMExecState* state, ZQObjectBase* locals,
                         ZQObjectBase* scope) {
    if (script == nullptr) {
        VM::Error(state, "call to non-existent script\n");
        return sp;
    }
    VMBuffer* code = script->bytecode;
    if (code == nullptr || code->length <= 0 || script->compiledEntry != nullptr) {
        // A compiled routine: the call answers real 0 in place of its arguments.
        for (int32_t i = 0; i < argc; ++i) ScriptValue_Free(ValueAt(sp + i * kSlotBytes));
        sp += argc * kSlotBytes;
        return PushValue(sp, ScriptValue::Real(0.0));
    }
    // Done before the frame is built, so a refused script leaves the caller's state as it was
    // apart from the abort.
    if (!VM_VerifyCode(script)) {
        VM::Error(state, "Bytecode of script %s was refused: %s", script->name != nullptr ? script->name : "<unknown>",
                  VM_VerifyErrorText());
        return sp;
    }
    if (VM_TraceFlag) LogConsole->Output("script call = %s\n", script->name != nullptr ? script->name : "");

    VMFrame* frame = reinterpret_cast<VMFrame*>(sp - sizeof(VMFrame));
    frame->returnPc = state->pc;
    frame->frameWord = state->frameWord;
    frame->argCount = VM_ArgCount;
    // Stored as a distance because GrowStack may move the block while the script runs; -1 stands
    // for no frame.
    frame->previousFrame = state->frame != nullptr ? static_cast<int32_t>(DistanceFromEnd(state, state->frame)) : -1;
    frame->self = state->self;
    frame->other = state->other;
    frame->scope = scope;
    frame->code = state->code;
    frame->lineTable = state->lineTable;
    frame->sourceText = state->sourceText;
    frame->scriptName = state->scriptName;
    frame->freeOnReturn = nullptr;
    frame->locals = state->locals;
    frame->localsSupplied = state->localsSupplied;
    frame->reserved = 0;
    frame->argsDistance = VM_Args != nullptr ? DistanceFromEnd(state, VM_Args) : -1;

    // Only now, after the caller's pair has gone into the frame, may these two be replaced.
    VM_Args = ValueAt(sp);
    VM_ArgCount = argc;
    state->pc = script->sharedBodyOffset;
    state->code = code;
    state->codeBytes = code->code;
    state->codeLength = code->length;
    state->lineTable = script->lineTable;
    state->sourceText = script->sourceText;
    state->scriptName = script->name;
    state->frameWord = 0;
    state->frame = frame;
    if (locals != nullptr) {
        state->locals = locals;
        // Locals passed in belong to the caller, and this flag keeps LeaveFrame from freeing them.
        state->localsSupplied = 1;
    } else {
        // A script without a count of its own gets the game-wide number of slots.
        const int32_t count = script->localsCount > 0 ? script->localsCount : g_tables.localSlotCount;
        state->locals = VM::AllocLocals(count);
        state->localsSupplied = 0;
    }
    // With the object model on, slot 0 of the locals holds the scope object, so what was in it is
    // freed first.
    if (ObjectModel_Enabled && state->locals->slotCount > 0) {
        ScriptValue* slot = &state->locals->slots[0];
        ScriptValue_Free(slot);
        slot->obj = scope;
        slot->flags = PROP_ENUMERABLE | PROP_WRITABLE;
        slot->kind = KIND_OBJECT;
    }
    ++state->callDepth;
    // The frame's address is the new sp: the script's own items are pushed below it.
    return reinterpret_cast<uint8_t*>(frame);
}

// Ends the current script: restores the caller from the frame, frees the script's arguments and
// locals, and puts the returned item in their place. The order matters, as the frame and the item
// both lie in memory that is about to be reused.
uint8_t* vm::LeaveFrame(VMExecState* state, const uint8_t* item, int32_t returnBytes) {
    VMFrame* frame = state->frame;
    unsigned char returned[kSlotBytes];
    // Taken out first because `item` may lie on the stack that is being cleared.
    if (returnBytes > 0) std::memcpy(returned, item, static_cast<size_t>(returnBytes));
    // Still the count of the script being left; the caller's count replaces it further down.
    const int32_t argc = VM_ArgCount;
    uint8_t* const args = reinterpret_cast<uint8_t*>(frame) + sizeof(VMFrame);

    --state->callDepth;
    if (state->localsSupplied == 0 && state->locals != nullptr) ZQObjectBase::Free(state->locals);
    state->self = frame->self;
    state->other = frame->other;
    state->pc = frame->returnPc;
    state->code = frame->code;
    state->lineTable = frame->lineTable;
    state->sourceText = frame->sourceText;
    state->scriptName = frame->scriptName;
    state->frameWord = frame->frameWord;
    state->locals = frame->locals;
    state->localsSupplied = frame->localsSupplied;
    if (state->code != nullptr) {
        state->codeBytes = state->code->code;
        state->codeLength = state->code->length;
    }
    if (frame->freeOnReturn != nullptr) MEM_FREE(frame->freeOnReturn);
    VMFrame* const previous =
        frame->previousFrame < 0 ? nullptr : reinterpret_cast<VMFrame*>(FromEnd(state, frame->previousFrame));
    // The last reads from the frame. With no arguments the result is written over the end of the
    // frame, so its fields must be in local variables by then.
    const int64_t argsDistance = frame->argsDistance;
    const int32_t callerArgCount = frame->argCount;
    state->frame = previous;

    for (int32_t i = 0; i < argc; ++i) ScriptValue_Free(ValueAt(args + i * kSlotBytes));
    VM_Args = argsDistance < 0 ? nullptr : reinterpret_cast<ScriptValue*>(FromEnd(state, argsDistance));
    VM_ArgCount = callerArgCount;

    // Three arguments and one returned slot leave sp two slots above the first argument, so three
    // slots shrink to one. With returnBytes 0 the arguments just disappear.
    uint8_t* sp = args + argc * kSlotBytes - returnBytes;
    if (returnBytes > 0) std::memcpy(sp, returned, static_cast<size_t>(returnBytes));
    return sp;
}

// Needs no sp, because LeaveFrame finds everything through state->frame. The caller receives real
// 0.
uint8_t* VM::PopFrame(uint8_t* /*sp*/, VMExecState* state) {
    const ScriptValue zero = ScriptValue::Real(0.0);
    return vm::LeaveFrame(state, reinterpret_cast<const uint8_t*>(&zero), vm::kSlotBytes);
}

void VM::ExecLoop(VMExecState* state, ScriptValue* result) {
    RunLoop<false>(state, result);
    MEM_FREE(state->stack);
    state->stack = nullptr;
    if (state->localsSupplied == 0 && state->locals != nullptr) {
        ZQObjectBase::Free(state->locals);
        // Cleared so that the check at the end of Exec does not free the same locals twice.
        state->locals = nullptr;
    }
}

void VM::ExecLoopDebug(VMExecState* state, ScriptValue* result, bool freeSuppliedLocals) {
    RunLoop<true>(state, result);
    MEM_FREE(state->stack);
    state->stack = nullptr;
    // Supplied locals are freed only at the caller's request; Exec passes false and leaves them to
    // their owner.
    if (state->locals != nullptr && (state->localsSupplied == 0 || (freeSuppliedLocals && state->localsSupplied > 0))) {
        ZQObjectBase::Free(state->locals);
        state->locals = nullptr;
    }
}

void VM::Exec(CCode* code, CInstance* self, CInstance* other, ScriptValue* result, ZQObjectBase* locals, int32_t argc,
              ScriptValue* args, int32_t flags, ZQObjectBase* scope) {
    // Returning here, or after a refusal below, leaves `result` untouched, so the caller has to
    // set it beforehand.
    if (code == nullptr || code->bytecode == nullptr) return;
    if (!VM_VerifyCode(code)) return;
    VMBuffer* buffer = code->bytecode;
    if (argc < 0) argc = 0;

    VMExecState state;
    if (g_execDepth >= VM_EXEC_DEPTH_LIMIT) {
        state.scriptName = code->name;
        vm::StackOverflow(&state);
        return;
    }
    if (VM_TraceFlag) LogConsole->Output("script = %s\n", code->name != nullptr ? code->name : "");
    if (VM_DisassembleFlag) VM_Disassemble(code->name, buffer, LogConsole);

    // The arguments sit at the top of the block (its last 16 bytes unused), the
    // entry frame below them; a long argument list gets a larger first block.
    const int64_t needed = 16 + static_cast<int64_t>(argc) * vm::kSlotBytes + static_cast<int64_t>(sizeof(VMFrame)) +
                           VM_STACK_BLOCK;
    // `needed` includes a full block of free room, so up to two blocks the arguments and frame
    // still fit in one and the loop grows the stack when necessary. At two and a half blocks the
    // size rounds up to three.
    const int64_t size = needed <= VM_STACK_BLOCK * 2 ? VM_STACK_BLOCK : (needed + VM_STACK_BLOCK - 1) / VM_STACK_BLOCK * VM_STACK_BLOCK;
    if (size > VM_STACK_LIMIT) {
        state.scriptName = code->name;
        vm::StackOverflow(&state);
        return;
    }
    state.stack = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(size)));
    state.stackSize = static_cast<int32_t>(size);
    state.self = self;
    state.other = other;
    state.codeBytes = buffer->code;
    state.code = buffer;
    state.lineTable = code->lineTable;
    state.sourceText = code->sourceText;
    state.scriptName = code->name;
    state.pc = code->sharedBodyOffset;
    state.callDepth = 0;
    state.codeLength = buffer->length;

    uint8_t* const argBase = state.stack + size - 16 - static_cast<int64_t>(argc) * vm::kSlotBytes;
    // The bytes are copied but the values stay the caller's: the entry frame is not left through
    // LeaveFrame, so nothing here frees them. With null `args` the slots stay zero from the
    // cleared block.
    if (argc > 0 && args != nullptr) std::memcpy(argBase, static_cast<const void*>(args), static_cast<size_t>(argc) * vm::kSlotBytes);
    const int32_t savedArgCount = VM_ArgCount;
    ScriptValue* const savedArgs = VM_Args;
    VM_ArgCount = argc;
    VM_Args = vm::ValueAt(argBase);
    VMFrame* const entry = reinterpret_cast<VMFrame*>(argBase - sizeof(VMFrame));
    std::memset(static_cast<void*>(entry), 0, sizeof *entry);
    // The zeroed field would mean a distance of 0 from the end, so "none" has to be written
    // explicitly.
    entry->previousFrame = -1;
    entry->argsDistance = -1;
    state.frame = entry;

    VMExecState* const previous = VM_CurrentState;
    // Links the runs in both directions; the pointer to `state` is taken back before this function
    // returns, since it lives on the native stack.
    if (previous != nullptr) previous->inner = &state;
    state.previous = previous;
    VM_CurrentState = &state;
    ++g_execDepth;

    if (locals != nullptr) {
        state.locals = locals;
        state.localsSupplied = 1;
    } else {
        state.locals = VM::AllocLocals(g_tables.localSlotCount);
        state.localsSupplied = 0;
    }
    if (ObjectModel_Enabled && state.locals->slotCount > 0) {
        ScriptValue* slot = &state.locals->slots[0];
        ScriptValue_Free(slot);
        slot->obj = scope;
        slot->flags = PROP_ENUMERABLE | PROP_WRITABLE;
        slot->kind = KIND_OBJECT;
    }
    ZQObjectBase* const savedHead = ScopeChainHead;
    // Bit 0 puts self's object at the head of the scope chain for this run, in front of what was
    // there.
    if ((flags & 1) != 0 && self != nullptr) {
        ZQObjectBase* selfObject = Variable_ObjectOf(self);
        selfObject->outerScope = savedHead;
        ScopeChainHead = selfObject;
    }

    // Decided once per run: a debugger that connects later takes part from the next run on.
    if (vm::DebuggerConnected()) {
        VM::ExecLoopDebug(&state, result, false);
    } else {
        VM::ExecLoop(&state, result);
    }

    --g_execDepth;
    if (previous != nullptr) previous->inner = nullptr;
    // Puts the outer run's globals back; without this its argument pointer would refer to a stack
    // block that has been freed.
    VM_CurrentState = previous;
    VM_ArgCount = savedArgCount;
    VM_Args = savedArgs;
    ScopeChainHead = savedHead;
    if (state.localsSupplied == 0 && state.locals != nullptr) ZQObjectBase::Free(state.locals);
}
