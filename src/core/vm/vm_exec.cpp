// The interpreter's loops: the dispatch loops (the plain loop over the execution
// form and the words, the debugging loop), script calls and returns and their
// frames. A run's entry (VM::Exec, event code) is in vm_run.cpp; the plain loop's
// inline forms are in vm_forms.h and vm_operands.h; the run state (hooks, errors,
// kept locals and stack blocks, stack growth) in vm_run_state.cpp; the delivery of
// script exceptions in vm_exceptions.cpp.
#include <array>
#include <cstring>

#include "core/code/code.h"
#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/value/object_base.h"
#include "core/vm/vm_forms.h"

constinit VMRunState VMRun;

namespace {

#define VM_TABLE_ROW(byte, index, name, handler, shape, id) table[index] = &VM::handler;
constexpr std::array<VMHandler, 32> MakeDispatchTable() {
    std::array<VMHandler, 32> table{};
    VM_OPCODE_LIST(VM_TABLE_ROW)
    return table;
}
#undef VM_TABLE_ROW
constexpr std::array<VMHandler, 32> kDispatch = MakeDispatchTable();
// Every dispatch index, for the tables the preprocessor writes one entry an index.
#define VM_EVERY_DISPATCH_INDEX(X)                                                                               \
    X(0), X(1), X(2), X(3), X(4), X(5), X(6), X(7), X(8), X(9), X(10), X(11), X(12), X(13), X(14), X(15), X(16), \
        X(17), X(18), X(19), X(20), X(21), X(22), X(23), X(24), X(25), X(26), X(27), X(28), X(29), X(30), X(31)
static_assert(kDispatch.size() == 32, "VM_EVERY_DISPATCH_INDEX lists every index");

// Frees what a run leaves behind when it ends early: every script frame above the
// entry (their locals and arguments).
uint8_t* UnwindFrames(VMExecState* state, uint8_t* sp) {
    while (state->callDepth > 0) sp = VM::PopFrame(sp, state);
    return sp;
}

// The debugging loop's instructions: every one through the handler table, with
// the debugger's service and step checks. Once no step or pause is wanted any more
// it answers (after one instruction at least, with no exception pending for this
// run), for the plain loop to go on.
uint8_t* RunInstructionsDebug(VMExecState* state, uint8_t* sp) {
    bool ran = false;
    while (state->pc < state->codeLength && !state->aborted) {
        if (VMRun.ScriptException.pending && !VM::DeliverException(state, &sp)) return sp;
        if (ran && !VM::DebugLoopWanted()) return sp;
        ran = true;
        if (sp - state->stack < VM::kStackReserve) {
            sp = VM::GrowStack(sp, state);
            if (state->aborted) return sp;
        }
        const int32_t pc = state->pc;
        state->instructionPc = pc;
        const uint8_t* at = state->codeBytes + pc;
        uint32_t word = VM::Load<uint32_t>(at);
        state->pc = pc + VM_InstructionBytes(word);
        word = VM::DebugCheck(state, word);
        VMRun.CurrentState = state;
        sp = kDispatch[VM_WordIndex(word)](word, sp, at + 4, state);
        VMRun.CurrentState = state;
    }
    return sp;
}

// The locals of a call of `script`: new-format code knows its own local count,
// and code without locals (and without the object model's scope slot) needs no
// object; older code gets the game's count. With the object model, slot 0 holds
// the (absent) scope.
VM_HOT ZQObjectBase* CallLocals(const CCode* script) {
    ZQObjectBase* locals;
    if (Variable_IsNewFormat()) {
        if (VM_USUALLY(script->localsCount == 0 && !Variable.ObjectModelEnabled)) return nullptr;
        locals = VM::AllocLocals(script->localsCount);
    } else {
        locals = VM::AllocLocals(VM::Internal.InstalledTables.localSlotCount);
    }
    if (Variable.ObjectModelEnabled && locals->slotCount > 0) {
        ScriptValue* slot = &locals->slots[0];
        ScriptValue_Free(slot);
        slot->obj = nullptr;
        slot->flags = PROP_ENUMERABLE | PROP_WRITABLE;
        slot->kind = KIND_OBJECT;
    }
    return locals;
}

// Makes `object` (its bytecode `held`) the run's current code.
VM_HOT void SetCurrentCode(VMExecState* state, CCode* object, VMBuffer* held) {
    state->codeObject = object;
    state->code = held;
    state->codeBytes = held->code;
    state->codeLength = held->length;
}

// Writes the frame of a call made from the current code at `returnPc`, with its
// arguments at sp (the frame goes directly below them); answers the frame. The
// run's state is the caller's still.
VM_HOT VMFrame* WriteFrame(const VMExecState* state, uint8_t* sp, int32_t returnPc) {
    VMFrame* const frame = reinterpret_cast<VMFrame*>(sp - sizeof(VMFrame));
    frame->caller = state->codeObject;
    frame->self = state->self;
    frame->other = state->other;
    frame->locals = state->locals;
    frame->previous = state->frame;
    frame->returnPc = returnPc;
    frame->argCount = VMRun.ArgCount;
    return frame;
}

// Makes the frame of a call of `script` (its bytecode `code` checked) with the
// argc arguments at sp, and enters the script; answers the callee's sp.
VM_HOT uint8_t* PushFrame(CCode* script, VMBuffer* code, int32_t argc, uint8_t* sp, VMExecState* state,
                          ZQObjectBase* locals) {
    VMFrame* const frame = WriteFrame(state, sp, state->pc);
    VMRun.Args = VM::ValueAt(sp);
    VMRun.ArgCount = argc;
    state->pc = script->sharedBodyOffset;
    SetCurrentCode(state, script, code);
    state->frame = frame;
    state->locals = locals != nullptr ? locals : CallLocals(script);
    ++state->callDepth;
    if (VM_RARELY(Profiler_Active)) Profiler::BeginMarker(PROFILER_CODE, script->index);
    return reinterpret_cast<uint8_t*>(frame);
}

// The caller's arguments: those above its frame.
VM_HOT ScriptValue* ArgumentsAbove(VMFrame* frame) {
    return frame != nullptr ? VM::ValueAt(reinterpret_cast<uint8_t*>(frame) + sizeof(VMFrame)) : nullptr;
}

// Releases the argc argument slots of a call that ends: they are not read again,
// so only records need releasing.
VM_HOT void ReleaseArgumentSlots(uint8_t* args, int32_t argc) {
    for (int32_t i = 0; i < argc; ++i) {
        ScriptValue* const argument = VM::ValueAt(args + i * VM::kSlotBytes);
        if (VM_RARELY(ScriptValue_HoldsRecord(argument->kind))) ScriptValue_Free(argument);
    }
}

// Leaves the current script call (see VM::LeaveFrame).
VM_HOT uint8_t* LeaveCall(VMExecState* state, const uint8_t* item, int32_t returnBytes, uint8_t* leftover) {
    VMFrame* const frame = state->frame;
    uint64_t low = 0;
    uint64_t high = 0;
    if (returnBytes > 0) {
        low = VM::Load<uint64_t>(item);
        high = VM::Load<uint64_t>(item + 8);
#if defined(__GNUC__)
        // Two 8-byte loads, as the slot was written (see VM::CopySlot).
        __asm__("" : "+r"(low), "+r"(high));
#endif
    }
    if (leftover != nullptr && leftover < reinterpret_cast<uint8_t*>(frame)) {
        VM::ReleaseItems(leftover, reinterpret_cast<const uint8_t*>(frame));
    }
    const int32_t argc = VMRun.ArgCount;
    uint8_t* const args = reinterpret_cast<uint8_t*>(frame) + sizeof(VMFrame);

    --state->callDepth;
    if (VM_RARELY(Profiler_Active)) Profiler::EndMarker();
    if (VM_RARELY(VM::Internal.TryHooksLive != 0)) ScriptException_DropTryHooks(state, state->callDepth);
    // A script call's locals are its own (only a run's caller supplies them).
    if (state->locals != nullptr) VM::FreeLocals(state->locals);
    CCode* const caller = frame->caller;
    state->self = frame->self;
    state->other = frame->other;
    state->pc = frame->returnPc;
    state->locals = frame->locals;
    if (caller != nullptr) {
        SetCurrentCode(state, caller, caller->bytecode);
    } else {
        state->codeObject = nullptr;
    }
    VMFrame* const previous = frame->previous;
    const int32_t callerArgCount = frame->argCount;
    state->frame = previous;

    ReleaseArgumentSlots(args, argc);
    VMRun.Args = ArgumentsAbove(previous);
    VMRun.ArgCount = callerArgCount;

    // The result may lie over the frame record: it goes there last.
    uint8_t* const sp = args + argc * VM::kSlotBytes - returnBytes;
    if (returnBytes > 0) {
        VM::Store<uint64_t>(sp, low);
        VM::Store<uint64_t>(sp + 8, high);
    }
    return sp;
}

// Enters `script` (checked ready by the entry `op`, its argc arguments at sp) in
// the execution form: its frame goes below the arguments, and its form, pc and
// slots become the loop's. Answers the frame (the callee's sp and base).
VM_HOT uint8_t* EnterInForm(VMExecState* state, const VM::VMOp* op, CCode* script, int32_t argc, uint8_t* sp,
                            int32_t* pc, const VM::VMOp** ops, VM::Forms::ScopeSlots* slots) {
    using namespace VM;
    VMBuffer* const callee = script->bytecode;
    const VMOp* calleeOps = callee->decoded;
    if (VM_RARELY(calleeOps == nullptr || callee->decodedGeneration != FormGeneration()))
        calleeOps = DecodedOps(callee);
    VMFrame* const frame = WriteFrame(state, sp, op->next);
    ScriptValue* const arguments = ValueAt(sp);
    VMRun.Args = arguments;
    VMRun.ArgCount = argc;
    SetCurrentCode(state, script, callee);
    state->frame = frame;
    ++state->callDepth;
    if (VM_RARELY(Profiler_Active)) Profiler::BeginMarker(PROFILER_CODE, script->index);
    ZQObjectBase* const locals = CallLocals(script);
    state->locals = locals;
    *ops = calleeOps;
    *pc = script->sharedBodyOffset;  // on the word grid: checked when the entry took the callee
    slots[kScopeLocal] = Forms::ScopeSlots::Of(locals);
    slots[kScopeArguments] = Forms::ScopeSlots{arguments, static_cast<uint32_t>(argc)};
    return reinterpret_cast<uint8_t*>(frame);
}

// The script a script-call entry can enter in the loop, kept in the entry (the
// first call through it, or the first since the form was made); null when the
// handler must run the call.
CCode* ResolveCallee(const VM::VMOp* op) {
    const VMServiceHooks& services = VM::Services();
    CCode* const script = services.scriptCode != nullptr ? services.scriptCode(static_cast<int32_t>(op->a)) : nullptr;
    if (script == nullptr || script->compiledEntry != nullptr) return nullptr;
    const VMBuffer* const callee = script->bytecode;
    if (callee == nullptr || callee->length <= 0 || callee->verified <= 0) return nullptr;
    const int32_t entry = script->sharedBodyOffset;
    if ((entry & 3) != 0 || entry > callee->length) return nullptr;
    VM::CacheCallee(op, script);
    return script;
}

// Leaves the current script call in the execution form, as LeaveCall does it with
// the loop's own copies of the state: the result (its two halves) goes back to
// the caller as the pushed item would, the callee's items from `items` up are
// released, and the caller's form, frame and slots become the loop's. Answers the
// caller's sp; *ops is null when the caller runs in the word loop (*pc is set).
VM_HOT uint8_t* ReturnInForm(VMExecState* state, uint8_t* items, uint64_t low, uint64_t high, uint8_t** base,
                             int32_t* pc, const VM::VMOp** ops, VM::Forms::ScopeSlots* slots) {
    using namespace VM;
    using Forms::ScopeSlots;
    uint8_t* const top = *base;
    VMFrame* const frame = reinterpret_cast<VMFrame*>(top);
    CCode* const caller = frame->caller;
#if defined(__GNUC__)
    __asm__("" : "+r"(low), "+r"(high));  // two 8-byte loads, as the slot was written
#endif
    if (VM_RARELY(items < top)) ReleaseItems(items, top);
    uint8_t* const args = top + sizeof(VMFrame);
    uint8_t* const argsEnd = args + static_cast<uint32_t>(VMRun.ArgCount) * kSlotBytes;
    --state->callDepth;
    if (VM_RARELY(Profiler_Active)) Profiler::EndMarker();
    if (VM_RARELY(Internal.TryHooksLive != 0)) ScriptException_DropTryHooks(state, state->callDepth);
    if (state->locals != nullptr) FreeLocals(state->locals);
    if (VM_RARELY(frame->self != state->self)) {
        state->self = frame->self;
        slots[kScopeSelf] = ScopeSlots::Of(state->self);
    }
    if (VM_RARELY(frame->other != state->other)) {
        state->other = frame->other;
        slots[kScopeOther] = ScopeSlots::Of(state->other);
    }
    VMBuffer* const held = caller->bytecode;
    SetCurrentCode(state, caller, held);
    ZQObjectBase* const locals = frame->locals;
    state->locals = locals;
    *pc = frame->returnPc;
    VMFrame* const previous = frame->previous;  // never null above the entry frame
    const int32_t callerArgCount = frame->argCount;
    state->frame = previous;
    // The argument slots are not read again: only records need releasing.
    for (uint8_t* at = args; at < argsEnd; at += kSlotBytes) {
        if (VM_RARELY(ScriptValue_HoldsRecord(Load<uint32_t>(at + 12)))) ScriptValue_Free(ValueAt(at));
    }
    ScriptValue* const callerArgs = ValueAt(reinterpret_cast<uint8_t*>(previous) + sizeof(VMFrame));
    VMRun.Args = callerArgs;
    VMRun.ArgCount = callerArgCount;
    // The result may lie over the frame record: it goes there last.
    uint8_t* const sp = argsEnd - kSlotBytes;
    Store<uint64_t>(sp, low);
    Store<uint64_t>(sp + 8, high);
    if (VM_RARELY((*pc & 3) != 0 || *pc > held->length)) {  // a caller that runs in the word loop
        *ops = nullptr;
        return sp;
    }
    *ops = held->decoded != nullptr && held->decodedGeneration == FormGeneration() ? held->decoded : DecodedOps(held);
    *base = reinterpret_cast<uint8_t*>(previous);
    slots[kScopeLocal] = ScopeSlots::Of(locals);
    slots[kScopeArguments] = ScopeSlots{callerArgs, static_cast<uint32_t>(callerArgCount)};
    return sp;
}

// GCC merges the replicated dispatch jumps into one unless told not to.
#if defined(__GNUC__) && !defined(__clang__)
#define VM_KEEP_DISPATCH __attribute__((optimize("no-crossjumping", "no-gcse")))
#else
#define VM_KEEP_DISPATCH
#endif

// The plain loop's state after a change the loop did not make itself (a handler
// ran, the stack grew): the code, its form, the stack bounds and every scope.
#define VM_RELOAD()                                                                                                  \
    do {                                                                                                             \
        code = state->codeBytes;                                                                                     \
        pc = state->pc;                                                                                              \
        length = state->codeLength;                                                                                  \
        if constexpr (kDecoded) {                                                                                    \
            if ((pc & 3) != 0 || pc > length) {                                                                      \
                state->pc = pc;                                                                                      \
                return sp;                                                                                           \
            }                                                                                                        \
            const VMBuffer* const held = state->code;                                                                \
            ops = held->decoded != nullptr && held->decodedGeneration == FormGeneration() ? held->decoded            \
                                                                                          : DecodedOps(state->code); \
        }                                                                                                            \
        floor = state->stack + kStackReserve;                                                                        \
        base = StackBase(state);                                                                                     \
        slots[kScopeLocal] = ScopeSlots::Of(state->locals);                                                          \
        slots[kScopeGlobal] = ScopeSlots::Of(Variable.GlobalObject);                                                 \
        slots[kScopeOther] = ScopeSlots::Of(state->other);                                                           \
        slots[kScopeSelf] = ScopeSlots::Of(state->self);                                                             \
        slots[kScopeArguments] = ArgumentSlots();                                                                    \
        pump.Sync();                                                                                                 \
    } while (0)
// The next instruction, with room below sp checked (the form's last entry ends the code).
// The execution form's entries know their own offset (pc until they move it);
// ipc is set where the word loop's labels or a handler need it.
#define VM_DISPATCH()                                                                                                \
    do {                                                                                                             \
        if constexpr (!kDecoded) ipc = pc;                                                                           \
        if constexpr (kDecoded) {                                                                                    \
            op = reinterpret_cast<const VMOp*>(reinterpret_cast<const char*>(ops) + static_cast<uint32_t>(pc) * 8u); \
            goto* kOpLabels[op->kind];                                                                               \
        } else {                                                                                                     \
            word = Load<uint32_t>(code + pc);                                                                        \
            operand = code + pc + 4;                                                                                 \
            goto* kLabels[VM_WordIndex(word)];                                                                       \
        }                                                                                                            \
    } while (0)
#define VM_NEXT()                                                 \
    do {                                                          \
        if ((!kDecoded && pc >= length) || sp < floor) goto next; \
        VM_DISPATCH();                                            \
    } while (0)
// After an instruction that pushed nothing the room below sp is still enough.
#define VM_NEXT_NO_PUSH()                         \
    do {                                          \
        if (!kDecoded && pc >= length) goto next; \
        VM_DISPATCH();                            \
    } while (0)

// The plain loop. The common forms of the hottest instructions (constants, local
// and self slots, int32 and real arithmetic and comparison, branches) run inline
// with a dispatch jump of their own; everything else goes through the handler
// table with the state brought up to date. With kDecoded the loop runs the code's
// execution form (vm_decode.h): each entry found by the original offset, and an
// entry whose conditions do not hold hands its word to the word loop's labels. It
// answers with pc inside the code (and no exception pending) when the code cannot
// take the form (an entry offset off the word grid), for the word loop to go on.
template <bool kDecoded>
VM_KEEP_DISPATCH uint8_t* RunInstructions(VMExecState* state, uint8_t* sp) {
    using namespace VM;
    using namespace VM::Forms;
#define VM_OP_LABEL(kind, label) &&label,
    [[maybe_unused]] static void* const kOpLabels[kOpKindCount] = {VM_OP_KIND_LIST(VM_OP_LABEL)};
#undef VM_OP_LABEL
    // The word loop's labels by dispatch index: the handlers whose common cases
    // run inline have a label of their own, every other word goes to `slow`.
#define VM_WORD_LABEL(index)                                                                       \
    kDispatch[index] == &DoPush                                               ? &&op_push          \
    : kDispatch[index] == &DoPushLocal                                        ? &&op_push_local    \
    : kDispatch[index] == &DoPushGlobal                                       ? &&op_push_global   \
    : kDispatch[index] == &DoPushBuiltin                                      ? &&op_push_builtin  \
    : kDispatch[index] == &DoPushI                                            ? &&op_push_i        \
    : kDispatch[index] == &DoPop                                              ? &&op_pop           \
    : kDispatch[index] == &DoConv                                             ? &&op_conv          \
    : kDispatch[index] == &DoAdd || kDispatch[index] == &DoSub                ? &&op_add_sub       \
    : kDispatch[index] == &DoSet                                              ? &&op_set           \
    : kDispatch[index] == &DoBranch                                           ? &&op_branch        \
    : kDispatch[index] == &DoBranchTrue || kDispatch[index] == &DoBranchFalse ? &&op_branch_on_top \
    : kDispatch[index] == &DoCall                                             ? &&op_call          \
                                                                              : &&slow
    static void* const kLabels[32] = {VM_EVERY_DISPATCH_INDEX(VM_WORD_LABEL)};
#undef VM_WORD_LABEL
    const uint8_t* code;
    int32_t pc;
    int32_t length;
    const uint8_t* floor;  // below this the stack must grow first
    uint8_t* base;         // the current call's frame
    // The slot arrays of the scopes the fast paths reach, by FastScope (the
    // current call's locals, arguments, the global object, other and self). The
    // first VM_RELOAD writes those; the places between them stay empty. (Not
    // cleared as a whole: a run's entry would pay for clearing them all.)
    ScopeSlots slots[kScopeCount];
    static_assert(kScopeCount == 7 && kScopeGlobal + 3 == kScopeOther, "the empty places are 3 and 4");
    slots[kScopeGlobal + 1] = ScopeSlots{nullptr, 0};
    slots[kScopeGlobal + 2] = ScopeSlots{nullptr, 0};
    uint32_t word = 0;
    int32_t ipc = 0;  // the offset of the instruction the word loop or a handler runs
    const uint8_t* operand = nullptr;
    FuseStart start;   // the first push of a fused form: its number, not pushed yet
    uint64_t retLow;   // what a return hands back (its two halves) and where the
    uint64_t retHigh;  // items it releases begin
    uint8_t* retItems;
    int32_t callId;  // the builtin a call runs and its argument count
    int32_t callArgc;
    CCode* callScript;              // the script a call enters
    const VMOp* ops = nullptr;      // the execution form (kDecoded)
    static constexpr VMOp kNoOp{};  // the word loop's: it never reads one
    const VMOp* op = &kNoOp;
    BranchPump pump;  // written by each VM_RELOAD

    VM_RELOAD();
    if (VMRun.ScriptException.pending) {
        if (!VM::DeliverException(state, &sp)) return sp;
        VM_RELOAD();
    }
next:
    pump.Flush();  // the loop may end here, or grow the stack
    if constexpr (kDecoded) {
        // Script calls and returns in the execution form leave these to the state.
        code = state->codeBytes;
        length = state->codeLength;
    }
    if (pc >= length) {
        state->pc = pc;
        return sp;
    }
    if (sp < floor) {
        state->pc = pc;
        sp = VM::GrowStack(sp, state);
        if (state->aborted) return sp;
        VM_RELOAD();
    }
    VM_DISPATCH();

op_word:
    ipc = pc;  // every entry comes here before it moves pc
    if constexpr (kDecoded) {
        code = state->codeBytes;
        length = state->codeLength;
    }
    word = Load<uint32_t>(code + pc);
    operand = code + pc + 4;
    goto* kLabels[VM_WordIndex(word)];

d_end:
    goto next;

d_push_int:
    sp = PushInt32(sp, static_cast<int32_t>(op->a));
    pc = op->next;
    VM_NEXT();

d_push_real:
    sp -= kSlotBytes;
    WriteSlot(sp, op->real, KIND_REAL);
    pc = op->next;
    VM_NEXT();

d_push_slot:
    if (!PushSlot(op, slots, &sp)) goto op_word;
    pc = op->next;
    VM_NEXT();

d_pop_slot:
    if (!PopSlot(op, slots, sp, base)) goto op_word;
    sp += kSlotBytes;
    pc = op->next;
    VM_NEXT_NO_PUSH();

d_branch:
    if (pump.Due()) goto op_word;  // the handler pumps messages
    pump.Take();
    pc = op->target;
    VM_NEXT_NO_PUSH();

d_branch_cond:
    if (!BranchOnTop(sp, base, op->aux != 0, op->target, op->next, &pc, &pump)) goto op_word;
    sp += kSlotBytes;
    VM_NEXT_NO_PUSH();

d_compare_branch:
    if (pump.Due() || !CompareBranch(op, slots, &pc, &pump)) goto op_word;
    VM_NEXT_NO_PUSH();

d_compare_slot:
    if (VM_RARELY(pump.Due())) goto op_word;
    if (!CompareSlot(op, slots, &pc, &pump)) goto d_compare_branch;
    VM_NEXT_NO_PUSH();

d_compare_slots:
    if (VM_RARELY(pump.Due())) goto op_word;
    if (!ComparePlain<true>(op, slots, &pc, &pump)) goto d_compare_slot;
    VM_NEXT_NO_PUSH();

d_compare_slot_real:
    if (VM_RARELY(pump.Due())) goto op_word;
    if (!ComparePlain<false>(op, slots, &pc, &pump)) goto d_compare_slot;
    VM_NEXT_NO_PUSH();

d_arith_slot:
    if (VM_RARELY(Variable.ObjectModelEnabled)) goto op_word;
    if (!ArithSlot(op, slots, &pc, &pump)) goto d_arith_store;
    VM_NEXT_NO_PUSH();

d_arith_slots:
    if (VM_RARELY(Variable.ObjectModelEnabled)) goto op_word;
    if (!ArithPlain<true>(op, slots, &pc, &pump)) goto d_arith_slot;
    VM_NEXT_NO_PUSH();

d_arith_slot_real:
    if (VM_RARELY(Variable.ObjectModelEnabled)) goto op_word;
    if (!ArithPlain<false>(op, slots, &pc, &pump)) goto d_arith_slot;
    VM_NEXT_NO_PUSH();

d_step_slots:
    if (VM_RARELY(Variable.ObjectModelEnabled)) goto op_word;
    if (!StepPlain<true>(op, slots, &pc, &pump)) goto d_arith_slot;
    VM_NEXT_NO_PUSH();

d_step_slot_real:
    if (VM_RARELY(Variable.ObjectModelEnabled)) goto op_word;
    if ((op->flags & kFlagThenCompare) != 0 && VM_USUALLY(pump.TwoFree()) &&
        StepThenCompare(op, EntryAt(ops, op->next), slots, &pc, &pump)) {
        VM_NEXT_NO_PUSH();
    }
    if (!StepPlain<false>(op, slots, &pc, &pump)) goto d_arith_slot;
    VM_NEXT_NO_PUSH();

d_arith_store:
    if (Variable.ObjectModelEnabled || !ArithStore(op, slots, &pc, &pump)) goto op_word;
    VM_NEXT_NO_PUSH();

d_push_builtin : {
    // As op_push_builtin: a builtin variable's getter, called with no instance.
    const uint32_t index = op->a;
    if (index >= static_cast<uint32_t>(BuiltinVariable.Count) || BuiltinVariable.Table[index].getter == nullptr)
        goto op_word;
    ipc = pc;
    pc = op->next;
    const ScriptValue* argument;
    if (ArgumentReal(index, &argument)) {
        // What the getter would copy.
        sp -= kSlotBytes;
        CopySlot(sp, argument);
        VM_NEXT();
    }
    state->pc = pc;
    state->instructionPc = ipc;
    pump.Flush();
    if (!PushGetter(state, index, &sp)) goto after_slow;
    pump.Sync();  // the getter ran outside the loop
    VM_NEXT();
}

d_call:
    // A builtin or an extension function runs as op_call runs it (scripts have their
    // own entry; script_execute takes the handler).
    callId = static_cast<int32_t>(op->a);
    callArgc = static_cast<int32_t>(op->b);
    if (sp + callArgc * kSlotBytes > base) goto op_word;
    if (static_cast<uint32_t>(callId) >= static_cast<uint32_t>(Builtin.Count)) {
        if (callId < FUNCTION_ID_EXTENSION_BASE) goto op_word;
        ipc = pc;
        pc = op->next;
        goto call_extension;
    }
    ipc = pc;
    pc = op->next;
    goto call_builtin;

d_call_script:
    // A script entered here when nothing stands in the way (one the handler would
    // refuse, report or trace takes the handler). The entry keeps the callee once
    // a call found it ready; the loop takes the callee's code, frame and
    // arguments from what it has at hand.
    callScript = CachedCallee(op);
    callArgc = static_cast<int32_t>(op->b);
    if (VM_RARELY(callScript == nullptr)) {
        callScript = ResolveCallee(op);
        if (callScript == nullptr) goto op_word;
    }
    if (VM_RARELY(sp + callArgc * kSlotBytes > base || VMRun.TraceFlag)) goto op_word;
    sp = base = EnterInForm(state, op, callScript, callArgc, sp, &pc, &ops, slots);
    VM_NEXT();

d_ret_slot : {
    // push of a slot; ret: the slot's number goes back to the caller as the pushed
    // item would (the items below it are released); anything else takes the words.
    const ScopeSlots& owner = ScopeOf(slots, op->left);
    if (VM_RARELY(op->a >= owner.count || !IsNumberKind(owner.slots[op->a].Kind()))) goto op_word;
    if (VM_RARELY(reinterpret_cast<VMFrame*>(base)->caller == nullptr || sp > base)) goto op_word;
    const uint8_t* const source = reinterpret_cast<const uint8_t*>(&owner.slots[op->a]);
    retLow = Load<uint64_t>(source);
    retHigh = Load<uint64_t>(source + 8);
    retItems = sp;
    goto ret_leave;
}

d_stack_arith_ret : {
    // add, sub or mul of two reals on the stack; ret: the result goes back to the
    // caller as the pushed item would. Anything else takes the arithmetic's entry,
    // which goes on to the ret's.
    if (VM_RARELY(sp + 2 * kSlotBytes > base || reinterpret_cast<VMFrame*>(base)->caller == nullptr))
        goto d_stack_arith;
    if (VM_RARELY(Load<uint32_t>(sp + 12) != KIND_REAL || Load<uint32_t>(sp + kSlotBytes + 12) != KIND_REAL)) {
        goto d_stack_arith;
    }
    const double d = Rules::RealArith(op->aux, ReadDouble(sp + kSlotBytes), ReadDouble(sp));
    retLow = Load<uint64_t>(&d);
    retHigh = static_cast<uint64_t>(KIND_REAL) << 32;  // no flags
    retItems = sp + 2 * kSlotBytes;
    goto ret_leave;
}

d_ret:
    // The top item (of any type a value can be made of) goes back to the caller.
    // Only the entry frame of the run has no caller.
    if (VM_RARELY(reinterpret_cast<VMFrame*>(base)->caller == nullptr || sp + kSlotBytes > base)) goto op_word;
    retLow = Load<uint64_t>(sp);
    retHigh = Load<uint64_t>(sp + 8);
    retItems = sp + kSlotBytes;
ret_leave:
    sp = ReturnInForm(state, retItems, retLow, retHigh, &base, &pc, &ops, slots);
    if (VM_RARELY(ops == nullptr)) {
        state->pc = pc;
        pump.Flush();
        return sp;
    }
    VM_NEXT_NO_PUSH();  // sp only rose: the result lies where the arguments began

d_exit:
    if (state->callDepth == 0) goto op_word;
    state->instructionPc = pc;
    pump.Flush();
    sp = VM::PopFrame(sp, state);
    VM_RELOAD();  // the code, the frame, the locals, self and other changed
    VM_NEXT();

d_popz:
    if (!Popz(op, sp, base)) goto op_word;
    sp += kSlotBytes;
    pc = op->next;
    VM_NEXT_NO_PUSH();

d_dup:
    if (!Dup(&sp, base, floor)) goto op_word;
    pc = op->next;
    VM_NEXT();

d_stack_arith:
    if (!StackArith(op, &sp, base, slots)) goto op_word;
    pc = op->next;
    VM_NEXT_NO_PUSH();

d_push_arith:
    if (!ArithOnStack<true>(op, &sp, base, slots)) goto op_word;
    pc = op->next;
    VM_NEXT_NO_PUSH();

d_arith_push:
    if (!ArithPush(op, slots, &sp)) goto op_word;
    pc = op->next;
    VM_NEXT();

d_arith_push_slots:
    if (!ArithPushPlain<true>(op, slots, &sp)) goto d_arith_push;
    pc = op->next;
    VM_NEXT();

d_arith_push_slot_real:
    if (!ArithPushPlain<false>(op, slots, &sp)) goto d_arith_push;
    pc = op->next;
    VM_NEXT();

d_stack_set:
    if (!StackSet(op, &sp, base, slots)) goto op_word;
    pc = op->next;
    VM_NEXT_NO_PUSH();

d_stack_set_branch:
    if (!SetBranchOnStack<false>(op, &sp, base, slots, &pc, &pump)) goto op_word;
    VM_NEXT_NO_PUSH();

d_push_set_branch:
    if (!SetBranchOnStack<true>(op, &sp, base, slots, &pc, &pump)) goto op_word;
    VM_NEXT_NO_PUSH();

slow:
    pc = ipc + VM_InstructionBytes(word);
    state->pc = pc;
    state->instructionPc = ipc;
    pump.Flush();
    sp = kDispatch[VM_WordIndex(word)](word, sp, operand, state);
after_slow:
    if (state->aborted) return sp;
    VM_RELOAD();
    if (VMRun.ScriptException.pending) {
        if (!VM::DeliverException(state, &sp)) return sp;
        VM_RELOAD();
    }
    // A debugged run leaves for the debugging loop once a handler (a break's wait,
    // the debugger's service at the pump, a nested run) asked for a step or a pause.
    if (VM_RARELY(state->debugFast) && VM::DebugLoopWanted()) {
        state->pc = pc;
        return sp;
    }
    VM_NEXT();

op_push_i:
    pc = ipc + 4;
    sp = PushInt32(sp, VM_WordImmediate(word));
    VM_NEXT();

op_push : {
    pc = ipc + 4 + VM_OperandBytes[VM_WordType1(word)];
    const Pushed pushed = PushWord(word, operand, slots, &sp, &start);
    if (pushed == Pushed::kFuse) goto fuse;
    if (pushed == Pushed::kSlow) goto slow;
    VM_NEXT();
}

op_push_builtin : {
    // A builtin variable's getter, called with no instance.
    const uint32_t index = Load<uint32_t>(operand) & 0x0FFFFFFFu;
    if (index >= static_cast<uint32_t>(BuiltinVariable.Count) || BuiltinVariable.Table[index].getter == nullptr)
        goto slow;
    pc = ipc + 8;
    state->pc = pc;
    state->instructionPc = ipc;
    pump.Flush();
    if (!PushGetter(state, index, &sp)) goto after_slow;
    pump.Sync();  // the getter ran outside the loop
    if (IsNumberKind(SlotKind(sp))) {
        // A number (as arguments are) may start a fused form: it comes off the stack again.
        HoldForFuse(sp, SlotKind(sp), &start);
        sp += kSlotBytes;
        goto fuse;
    }
    VM_NEXT();
}

op_push_local : {
    pc = ipc + 8;
    const Pushed pushed = PushLocal(operand, slots, &sp, &start);
    if (pushed == Pushed::kFuse) goto fuse;
    if (pushed == Pushed::kSlow) goto slow;
    VM_NEXT();
}

op_push_global:
    if (!PushGlobal(operand, slots, &sp)) goto slow;
    pc = ipc + 8;
    VM_NEXT();

fuse:
    if (Fuse(code, length, slots, start, &pc, &pump)) VM_NEXT_NO_PUSH();
    // Not a fused sequence: the push alone.
    sp -= kSlotBytes;
    Store<uint64_t>(sp, start.payload);
    Store<uint64_t>(sp + 8, start.high);
    VM_NEXT();

op_pop:
    if (!PopWord(word, operand, slots, sp, base)) goto slow;
    sp += kSlotBytes;
    pc = ipc + 8;
    VM_NEXT_NO_PUSH();

op_conv:
    if (!ConvWord(word, sp, base)) goto slow;
    pc = ipc + 4;
    VM_NEXT_NO_PUSH();

op_add_sub:
    if (!AddSubWord(word, &sp, base)) goto slow;
    pc = ipc + 4;
    VM_NEXT_NO_PUSH();

op_set:
    pc = ipc + 4;
    if (!SetWord(word, code, length, &sp, base, &pc, &pump)) goto slow;
    VM_NEXT_NO_PUSH();

op_call:
    // A builtin or an extension function, called in place. Scripts and script_execute
    // take the handler.
    if (VM_WordType1(word) != VT_INT32 || (word & VM_WORD_OPERAND) == 0) goto slow;
    callId = Load<int32_t>(operand);
    callArgc = static_cast<int32_t>(word & 0xFFFFu);
    if (sp + callArgc * kSlotBytes > base) goto slow;
    if (static_cast<uint32_t>(callId) >= static_cast<uint32_t>(Builtin.Count)) {
        if (callId < FUNCTION_ID_EXTENSION_BASE) goto slow;
        pc = ipc + 8;
        goto call_extension;
    }
    pc = ipc + 8;
call_builtin:
    state->pc = pc;
    state->instructionPc = ipc;
    pump.Flush();
    sp = CallBuiltinInPlace(state, callId, callArgc, sp);
    goto after_slow;  // the builtin may have changed whatever the loop keeps
call_extension:
    state->pc = pc;
    state->instructionPc = ipc;
    pump.Flush();
    sp = CallExtensionInPlace(state, callId - FUNCTION_ID_EXTENSION_BASE, callArgc, sp);
    goto after_slow;

op_branch:
    if (pump.Due()) goto slow;  // the handler pumps messages
    pump.Take();
    pc = ipc + VM_WordBranchOffset(word) * 4;
    VM_NEXT_NO_PUSH();

op_branch_on_top:
    if (!BranchOnTop(sp, base, VM_WordIndex(word) == 23, ipc + VM_WordBranchOffset(word) * 4, ipc + 4, &pc, &pump))
        goto slow;
    sp += kSlotBytes;
    VM_NEXT_NO_PUSH();
}
#undef VM_NEXT_NO_PUSH
#undef VM_NEXT
#undef VM_DISPATCH
#undef VM_RELOAD

template <bool kDebug>
void RunLoop(VMExecState* state, ScriptValue* result) {
    uint8_t* sp = VM::StackBase(state);
    const int32_t savedArgCount = VMRun.ArgCount;
    VMRun.CurrentState = state;

    for (;;) {
        const bool aligned = (state->pc & 3) == 0 && state->pc <= state->codeLength;
        if (kDebug && (!aligned || VM::DebugLoopWanted())) {
            sp = RunInstructionsDebug(state, sp);
        } else if (kDebug) {
            // With no step or pause wanted a debugged run takes the plain loop: it
            // stops at breakpoints (break words in the code, which the execution form
            // is remade with) and serves the debugger at the branch pump.
            state->debugFast = true;
            sp = RunInstructions<true>(state, sp);
            state->debugFast = false;
        } else if (aligned) {
            sp = RunInstructions<true>(state, sp);
        } else {
            sp = RunInstructions<false>(state, sp);
        }
        if (state->aborted) {
            sp = UnwindFrames(state, sp);
            break;
        }
        // The execution form handed the rest of the code to the word loop, or a
        // debugged run changes loops.
        if (!VMRun.ScriptException.pending && state->pc < state->codeLength) continue;
        // The end of the code, or an exception another run catches: leave a call.
        if (state->callDepth > 0) {
            sp = VM::PopFrame(sp, state);
            continue;
        }
        break;
    }

    VMRun.ArgCount = savedArgCount;
    // The entry frame (the stack may have moved since the run began).
    const uint8_t* const entryFrame = VM::StackBase(state);
    if (result != nullptr && !state->aborted && sp + VM::kSlotBytes <= entryFrame && sp >= state->stack) {
        std::memcpy(static_cast<void*>(result), sp, sizeof(ScriptValue));
        sp += VM::kSlotBytes;
    }
    // Whatever else the run left on its stack is released with it.
    if (sp >= state->stack) VM::ReleaseItems(sp, entryFrame);
    // So are the entry arguments (at the top of the block, its last 16 bytes
    // unused): the run owns them, and what the code assigned to them is its own.
    uint8_t* const stackEnd = state->stack + state->stackSize;
    VM::ReleaseItems(stackEnd - VM::kSlotBytes - static_cast<int64_t>(savedArgCount) * VM::kSlotBytes,
                     stackEnd - VM::kSlotBytes);
}

}  // namespace

uint8_t* VM::Dispatch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state) {
    return kDispatch[VM_WordIndex(word)](word, sp, operand, state);
}

uint8_t* VM::EnterScript(CCode* script, int32_t argc, uint8_t* sp, VMExecState* state, ZQObjectBase* locals) {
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
    if (code->verified <= 0 && !VM_VerifyCode(script)) {
        VM::Error(state, "Bytecode of script %s was refused: %s", script->name != nullptr ? script->name : "<unknown>",
                  VM_VerifyErrorText());
        return sp;
    }
    if (VMRun.TraceFlag) LogConsole->Output("script call = %s\n", script->name != nullptr ? script->name : "");
    return PushFrame(script, code, argc, sp, state, locals);
}

void VM::ReleaseItems(uint8_t* from, const uint8_t* to) {
    for (uint8_t* at = from; at + kSlotBytes <= to; at += kSlotBytes) {
        if (SlotKind(at) == KIND_ITERATOR && Load<uint32_t>(at + 8) == kWithVisitsMark) {
            WithVisits_Release(Load<uint64_t>(at));
            WriteSlot(at, 0, KIND_UNDEFINED);
            continue;
        }
        ScriptValue_Free(ValueAt(at));
    }
}

uint8_t* VM::LeaveFrame(VMExecState* state, const uint8_t* item, int32_t returnBytes, uint8_t* leftover) {
    return LeaveCall(state, item, returnBytes, leftover);
}

uint8_t* VM::PopFrame(uint8_t* sp, VMExecState* state) {
    const ScriptValue zero = ScriptValue::Real(0.0);
    return VM::LeaveFrame(state, reinterpret_cast<const uint8_t*>(&zero), VM::kSlotBytes, sp);
}

void VM::ExecLoop(VMExecState* state, ScriptValue* result) { RunLoop<false>(state, result); }

void VM::ExecLoopDebug(VMExecState* state, ScriptValue* result, bool freeSuppliedLocals) {
    RunLoop<true>(state, result);
    VM::ReturnStackBlock(state);
    if (freeSuppliedLocals && state->localsSupplied > 0 && state->locals != nullptr) {
        VM::FreeLocals(state->locals);
        state->locals = nullptr;
    }
    VM::ReleaseOwnLocals(state);
}
