// The debugging loop's side of the interpreter: the breakpoint table, the
// breakpoint instruction, and the per-instruction debugger service and step checks.
#include "core/code/line_table.h"
#include "core/profiler.h"
#include "core/vm/vm_decode.h"
#include "core/vm/vm_internal.h"
#include "platform/time/clock.h"

constinit VMDebugState VMDebug;

namespace {

constexpr int32_t kServiceEvery = 20000;      // instructions between clock reads
constexpr int64_t kServiceInterval = 500000;  // microseconds between debugger services

}  // namespace

// Empties the table alone: words already patched into code stay patched, as the saved words are
// not written back.
void VM_ClearBreakpoints() {
    for (VMBreakpoint& entry : VMDebug.Breakpoints) {
        entry.savedWord = 0;
        entry.position = nullptr;
    }
}

void VM_ResetRuns() {
    VM_ClearBreakpoints();
    VMDebug = VMDebugState{};
    // Must come before VMRun is replaced, as the pending exception is kept in it.
    ScriptException_Clear();
    VMRun = VMRunState{};
}

// Patches a breakpoint into the code and keeps the word it covers. Fails for null, a full table or
// a position already held.
bool VM_BreakpointAdd(uint8_t* position) {
    if (position == nullptr) return false;
    VMBreakpoint* free = nullptr;
    for (VMBreakpoint& entry : VMDebug.Breakpoints) {
        // The scan goes on through the table even after a free entry turns up: adding a position
        // twice would save the breakpoint word as the original.
        if (entry.position == position) return false;
        if (entry.position == nullptr && free == nullptr) free = &entry;
    }
    if (free == nullptr) return false;
    free->savedWord = VM::Load<uint32_t>(position);
    free->position = position;
    VM::Store<uint32_t>(position, VM_BREAKPOINT_WORD);
    // Decoded entries made from the old word are now stale.
    ++VM::StaleFormGeneration;
    return true;
}

bool VM_BreakpointRemove(uint8_t* position) {
    for (VMBreakpoint& entry : VMDebug.Breakpoints) {
        if (entry.position == position && position != nullptr) {
            VM::Store<uint32_t>(position, entry.savedWord);
            ++VM::StaleFormGeneration;
            entry.position = nullptr;
            entry.savedWord = 0;
            return true;
        }
    }
    return false;
}

void VM_InsertBreakpoints() {
    ++VM::StaleFormGeneration;
    for (VMBreakpoint& entry : VMDebug.Breakpoints) {
        if (entry.position != nullptr) VM::Store<uint32_t>(entry.position, VM_BREAKPOINT_WORD);
    }
}

// Puts the saved words back but keeps the entries, so VM_InsertBreakpoints can patch the same
// places again.
void VM_RemoveBreakpoints() {
    ++VM::StaleFormGeneration;
    for (int32_t i = VM_BREAKPOINT_COUNT - 1; i >= 0; --i) {
        const VMBreakpoint& entry = VMDebug.Breakpoints[i];
        if (entry.position != nullptr) VM::Store<uint32_t>(entry.position, entry.savedWord);
    }
}

// A breakpoint word without an entry belongs to the code itself and is returned as it stands.
uint32_t VM::OriginalWord(const uint8_t* at) {
    const uint32_t word = Load<uint32_t>(at);
    if (word != VM_BREAKPOINT_WORD) return word;
    for (const VMBreakpoint& entry : VMDebug.Breakpoints) {
        if (entry.position == at) return entry.savedWord;
    }
    return word;
}

void VM::ServeDebuggerWhenDue() {
    const VMDebuggerHooks& debugger = Debugger();
    const int64_t now = Clock_Source().NowMicroseconds();
    if (debugger.lastServiceTime != nullptr && now - *debugger.lastServiceTime > kServiceInterval &&
        debugger.update != nullptr) {
        debugger.update();
    }
}

// Checks an instruction about to run and returns its word, or VM_STEP_BREAK_WORD in its place when
// a step or a pause request is due.
uint32_t VM::DebugCheck(VMExecState* state, uint32_t word) {
    if (!DebuggerConnected()) return word;
    if (++VMDebug.InstructionCounter > kServiceEvery) {
        VMDebug.InstructionCounter = 0;
        ServeDebuggerWhenDue();
    }
    bool stop = false;
    if (VMDebug.Step.mode >= 0) {
        const int32_t pc = state->instructionPc;
        const LineTableEntry* entry = LineTable_Find(VM::CodeLineTable(state), pc);
        const int32_t line = Source_GetLine(entry, VM::CodeSourceText(state));
        const bool sameLine = VM::CodeSourceText(state) == VMDebug.Step.sourceText && line == VMDebug.Step.line;
        if (VM::CodeSourceText(state) != nullptr && !sameLine) {
            switch (VMDebug.Step.mode) {
                case 0:
                    stop = true;
                    break;
                case 1:
                    stop = state->callDepth <= VMDebug.Step.callDepth;
                    break;
                default:
                    stop = state->callDepth <= VMDebug.Step.callDepth &&
                           VM::CodeSourceText(state) != VMDebug.Step.sourceText;
                    break;
            }
        }
    }
    if (!stop && VMDebug.Step.pauseRequested) stop = true;
    if (!stop) return word;
    // One stop uses up both the pause request and the step.
    VMDebug.Step.pauseRequested = false;
    VMDebug.Step.mode = -1;
    // Back to the instruction itself: the breakpoint form has no operand.
    state->pc = state->instructionPc + 4;
    return VM_STEP_BREAK_WORD;
}

uint8_t* VM::DoBreak(uint32_t /*word*/, uint8_t* sp, const uint8_t* /*operand*/, VMExecState* state, bool reexecute) {
    const VMDebuggerHooks& debugger = Debugger();
    Profiler::Suspend(true);
    // Back to the patched word itself (the instruction being executed, whatever
    // operand bytes the word's own type made the loop skip).
    if (reexecute) state->pc = state->instructionPc;
    // Original words are in place during the wait, so a breakpoint added meanwhile saves a real
    // instruction, and the covered one can be run below.
    VM_RemoveBreakpoints();
    if (DebuggerConnected() && debugger.waitWhilePaused != nullptr) debugger.waitWhilePaused();

    // The instruction that lies under the breakpoint now runs once.
    const int32_t pc = state->pc;
    uint8_t* result = sp;
    if (pc >= 0 && pc + 4 <= state->codeLength) {
        const uint8_t* at = state->codeBytes + pc;
        const uint32_t saved = Load<uint32_t>(at);
        if (saved < 0xFF000000u || (saved & 0xFFFFu) != 0) {
            // Both are set before Dispatch: branch offsets are counted from instructionPc, and a
            // branch must be able to override the pc that points past the instruction.
            state->instructionPc = pc;
            state->pc = pc + VM_InstructionBytes(saved);
            VMRun.CurrentState = state;
            result = Dispatch(saved, sp, at + 4, state);
            VMRun.CurrentState = state;
        } else {
            // A breakpoint word of the code itself, not a patched one: step past it
            // and whatever operand its type gives it.
            state->pc = pc + VM_InstructionBytes(saved);
        }
    }
    // Patched again after the covered instruction has run, so the next arrival stops too.
    VM_InsertBreakpoints();
    return result;
}
