// A run's entry from outside the interpreter: VM::Exec, VM::RunCode (the code
// table's interpreter) and event code (VM_RunEventCode). Event code that begins
// with slot updates and tests runs those without a run state (the stackless run
// below); the rest of any run goes through the loops of vm_exec.cpp.
#include <cstring>

#include "core/code/code.h"
#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/profiler.h"
#include "core/value/object_base.h"
#include "core/vm/vm_forms.h"

namespace {

// Gives a run or a script call its locals: those the caller supplies (the caller
// keeps them), else a new object of `count` slots when `make` (freed when the run or
// call ends). With the object model, slot 0 holds the scope.
VM_HOT void SetUpLocals(VMExecState* state, ZQObjectBase* supplied, bool make, int32_t count, ZQObjectBase* scope) {
    if (supplied != nullptr) {
        state->locals = supplied;
        state->localsSupplied = 1;
    } else {
        state->locals = make ? VM::AllocLocals(count) : nullptr;
        state->localsSupplied = 0;
    }
    if (Variable.ObjectModelEnabled && state->locals != nullptr && state->locals->slotCount > 0) {
        ScriptValue* slot = &state->locals->slots[0];
        ScriptValue_Free(slot);
        slot->obj = scope;
        slot->flags = PROP_ENUMERABLE | PROP_WRITABLE;
        slot->kind = KIND_OBJECT;
    }
}

// A run refused before it starts (runs nested too deep, an argument list past the
// stack limit): the stack-overflow box names its code.
[[gnu::cold, gnu::noinline]] void RefuseRun(CCode* code) {
    VMExecState state;
    state.codeObject = code;
    VM::StackOverflow(&state);
}

[[gnu::cold, gnu::noinline]] void AnnounceRun(CCode* code, VMBuffer* buffer) {
    if (VMRun.TraceFlag) LogConsole->Output("script = %s\n", code->name != nullptr ? code->name : "");
    if (VMRun.DisassembleFlag) VM_Disassemble(code->name, buffer, LogConsole);
}

// One run of `code`: VM::Exec, and (inlined with no locals, arguments or scope,
// which folds their cases away) the way event code and other plain code runs.
// The run begins at `startPc` when that is not negative (a run taken over from
// RunPlain, verified already), else at the code's entry.
VM_HOT void ExecRun(CCode* code, CInstance* self, CInstance* other, ScriptValue* result, ZQObjectBase* locals,
                    int32_t argc, ScriptValue* args, int32_t flags, ZQObjectBase* scope, int32_t startPc = -1) {
    if (code == nullptr || code->bytecode == nullptr) return;
    VMBuffer* buffer = code->bytecode;
    if (VM_RARELY(buffer->verified <= 0) && !VM_VerifyCode(code)) return;  // checked once, on the first run
    if (argc < 0) argc = 0;

    if (VM_RARELY(VMRun.ExecDepth >= VM_EXEC_DEPTH_LIMIT)) {
        RefuseRun(code);
        return;
    }
    if (VM_RARELY(VMRun.TraceFlag || VMRun.DisassembleFlag)) AnnounceRun(code, buffer);

    // The arguments sit at the top of the block (its last 16 bytes unused), the
    // entry frame below them; a long argument list gets a larger first block.
    const int64_t needed =
        16 + static_cast<int64_t>(argc) * VM::kSlotBytes + static_cast<int64_t>(sizeof(VMFrame)) + VM_STACK_BLOCK;
    const int64_t size =
        needed <= VM_STACK_BLOCK * 2 ? VM_STACK_BLOCK : (needed + VM_STACK_BLOCK - 1) / VM_STACK_BLOCK * VM_STACK_BLOCK;
    if (VM_RARELY(size > VM_STACK_LIMIT)) {
        RefuseRun(code);
        return;
    }
    // Every field written once, in place of clearing the state and writing most
    // of it again.
    VMExecState* const previous = VMRun.CurrentState;
    VMExecState state(previous, VM::TakeStackBlock(size), static_cast<int32_t>(size), self, other, code, buffer,
                      buffer->code, startPc >= 0 ? startPc : code->sharedBodyOffset, buffer->length);

    uint8_t* const argBase = state.stack + size - 16 - static_cast<int64_t>(argc) * VM::kSlotBytes;
    std::memset(argBase, 0, static_cast<size_t>(16 + static_cast<int64_t>(argc) * VM::kSlotBytes));  // a kept block
    if (argc > 0 && args != nullptr)
        std::memcpy(argBase, static_cast<const void*>(args), static_cast<size_t>(argc) * VM::kSlotBytes);
    const int32_t savedArgCount = VMRun.ArgCount;
    ScriptValue* const savedArgs = VMRun.Args;
    const BuiltinNameKeeper keepBuiltinName;  // a builtin that started this run names itself again after it
    VMRun.ArgCount = argc;
    VMRun.Args = VM::ValueAt(argBase);
    VMFrame* const entry = reinterpret_cast<VMFrame*>(argBase - sizeof(VMFrame));
    std::memset(static_cast<void*>(entry), 0, sizeof *entry);
    state.frame = entry;

    if (previous != nullptr) previous->inner = &state;
    VMRun.CurrentState = &state;
    ++VMRun.ExecDepth;

    // Code without local slots (an event's few lines, most often) gets no locals
    // object once the game's slot counts are known (the verifier then refuses a
    // local slot it does not have), as a script call of such code does. The
    // object model keeps its scope in a locals slot, so it always gets one.
    const int32_t ownSlots = code->localsCount;
    const int32_t localSlots =
        ownSlots > VM::Internal.InstalledTables.localSlotCount ? ownSlots : VM::Internal.InstalledTables.localSlotCount;
    const bool makeLocals =
        localSlots > 0 || Variable.ObjectModelEnabled || !VM::Internal.InstalledTables.slotCountsKnown;
    SetUpLocals(&state, locals, makeLocals, localSlots, scope);
    ZQObjectBase* const savedHead = VMRun.ScopeChainHead;
    // Self heads the chain while the run lasts; its link outward is undone when
    // the run ends (self outlives the run, the chain it linked to may not). A self
    // already on the chain keeps its link: linking it again would make a loop.
    ZQObjectBase* linked = nullptr;
    ZQObjectBase* linkedOuter = nullptr;
    if ((flags & 1) != 0 && self != nullptr) {
        ZQObjectBase* selfObject = Variable_ObjectOf(self);
        ZQObjectBase* scope = savedHead;
        while (scope != nullptr && scope != selfObject) scope = scope->outerScope;
        if (scope == nullptr) {
            linked = selfObject;
            linkedOuter = selfObject->outerScope;
            selfObject->outerScope = savedHead;
        }
        VMRun.ScopeChainHead = selfObject;
    }

    if (VM_RARELY(VM::DebuggerLinked())) {
        VM::ExecLoopDebug(&state, result, false);
    } else {
        VM::ExecLoop(&state, result);
        VM::ReturnStackBlock(&state);
        VM::ReleaseOwnLocals(&state);
    }

    --VMRun.ExecDepth;
    if (VM_RARELY(VM::Internal.TryHooksLive != 0)) ScriptException_DropTryHooks(&state, -1);
    if (previous != nullptr) previous->inner = nullptr;
    VMRun.CurrentState = previous;
    VMRun.ArgCount = savedArgCount;
    VMRun.Args = savedArgs;
    if (linked != nullptr) linked->outerScope = linkedOuter;
    VMRun.ScopeChainHead = savedHead;
    VM::ReleaseOwnLocals(&state);
}

// The entries a run without a stack takes: those that push nothing, call nothing
// and read only slots and constants (their common cases; anything else hands the
// entry to a full run).
#define VM_STACKLESS_ROW(kind, label)                                                                           \
    (VM::kind == VM::kOpEnd || VM::kind == VM::kOpBranch || VM::kind == VM::kOpCompareBranch ||                 \
     VM::kind == VM::kOpCompareSlot || VM::kind == VM::kOpCompareSlots || VM::kind == VM::kOpCompareSlotReal || \
     VM::kind == VM::kOpArithSlot || VM::kind == VM::kOpArithSlots || VM::kind == VM::kOpArithSlotReal ||       \
     VM::kind == VM::kOpStepSlots || VM::kind == VM::kOpStepSlotReal || VM::kind == VM::kOpArithStore),
constexpr bool kStackless[VM::kOpKindCount] = {VM_OP_KIND_LIST(VM_STACKLESS_ROW)};
#undef VM_STACKLESS_ROW

// The scopes of a run without a stack: the locals', the arguments' and the two
// unused places stay empty; each run writes the global object's, other's and
// self's. RunPlain calls nothing while it reads them, and RunSlotEntries takes
// its own copy, so no two runs share them at once.
VM::Forms::ScopeSlots g_plainScopes[VM::kScopeCount];

// The rest of a run whose first entries ran without a stack, from `pc` on.
[[gnu::noinline]] void ContinueRun(CCode* code, CInstance* self, CInstance* other, ScriptValue* result, int32_t pc) {
    ExecRun(code, self, other, result, nullptr, 0, nullptr, 0, nullptr, pc);
}

// Event code and other plain code often is a few slot updates and tests (a
// counter stepped, a timer counted down and tested): entries that need no value
// stack, frame, locals or run state. Such entries run without a run state (`ops`
// the code's current execution form, `at` on its word grid), each exactly as the
// plain loop runs it, with self's, other's and the global object's slots
// (g_plainScopes), until the code ends or an entry comes that needs more (another
// kind, a case its short path does not take, a branch that pumps messages): a
// full run goes on from that entry with nothing on its stack, as it would have
// been there. Nothing such entries do is seen by anything that needs the run
// state: they call no code and raise no error.
//
// RunSlotEntries takes every such entry; RunPlain before it only their short
// paths, with no call but at its end (so it keeps its state in registers), and
// hands it any entry the short path does not take.
[[gnu::noinline]] void RunSlotEntries(CCode* code, const VM::VMOp* ops, CInstance* self, CInstance* other,
                                      ScriptValue* result, int32_t at) {
    using namespace VM;
    using namespace VM::Forms;
    // Its own copy: a value an entry here releases may run anything.
    ScopeSlots slots[kScopeCount];
    std::memcpy(static_cast<void*>(slots), g_plainScopes, sizeof slots);
    BranchPump pump;
    pump.Sync();
    for (;;) {
        const VMOp* const op = VM::Forms::EntryAt(ops, at);
        // Each case falls back as the plain loop's label does: to a more general
        // entry of the same instruction, or (hand_over) to the word loop.
        switch (op->kind) {
            case kOpEnd:
                pump.Flush();
                return;
            case kOpBranch:
                if (VM_RARELY(pump.Due())) goto hand_over;
                pump.Take();
                at = op->target;
                continue;
            case kOpCompareSlots:
                if (VM_RARELY(pump.Due())) goto hand_over;
                if (ComparePlain<true>(op, slots, &at, &pump)) continue;
                goto compare_slot;
            case kOpCompareSlotReal:
                if (VM_RARELY(pump.Due())) goto hand_over;
                if (ComparePlain<false>(op, slots, &at, &pump)) continue;
                goto compare_slot;
            case kOpCompareSlot:
                if (VM_RARELY(pump.Due())) goto hand_over;
            compare_slot:
                if (CompareSlot(op, slots, &at, &pump)) continue;
                [[fallthrough]];
            case kOpCompareBranch:
                if (pump.Due() || !CompareBranch(op, slots, &at, &pump)) goto hand_over;
                continue;
            case kOpStepSlotReal:
                if (StepPlain<false>(op, slots, &at, &pump)) continue;
                goto arith_slot;
            case kOpStepSlots:
                if (StepPlain<true>(op, slots, &at, &pump)) continue;
                goto arith_slot;
            case kOpArithSlotReal:
                if (ArithPlain<false>(op, slots, &at, &pump)) continue;
                goto arith_slot;
            case kOpArithSlots:
                if (ArithPlain<true>(op, slots, &at, &pump)) continue;
                [[fallthrough]];
            case kOpArithSlot:
            arith_slot:
                if (ArithSlot(op, slots, &at, &pump)) continue;
                [[fallthrough]];
            case kOpArithStore:
                if (!ArithStore(op, slots, &at, &pump)) goto hand_over;
                continue;
            default:
                goto hand_over;
        }
    }
hand_over:
    pump.Flush();
    ContinueRun(code, self, other, result, at);
}

VM_HOT void RunPlain(CCode* code, const VM::VMOp* ops, CInstance* self, CInstance* other, ScriptValue* result) {
    using namespace VM;
    using namespace VM::Forms;
    int32_t at = code->sharedBodyOffset;
    if (!kStackless[VM::Forms::EntryAt(ops, at)->kind]) {
        ContinueRun(code, self, other, result, at);
        return;
    }
    // No locals object and no arguments: an entry that reads them hands over.
    ScopeSlots* const slots = g_plainScopes;
    slots[kScopeGlobal] = ScopeSlots::Of(Variable.GlobalObject);
    const ScopeSlots own = ScopeSlots::Of(self);
    slots[kScopeSelf] = own;
    slots[kScopeOther] = other == self ? own : ScopeSlots::Of(other);
    BranchPump pump;
    pump.Sync();
    for (;;) {
        const VMOp* const op = VM::Forms::EntryAt(ops, at);
        switch (op->kind) {
            case kOpEnd:
                pump.Flush();
                return;
            case kOpBranch:
                if (VM_RARELY(pump.Due())) break;
                pump.Take();
                at = op->target;
                continue;
            case kOpCompareSlots:
                if (VM_RARELY(pump.Due()) || !ComparePlain<true>(op, slots, &at, &pump)) break;
                continue;
            case kOpCompareSlotReal:
                if (VM_RARELY(pump.Due()) || !ComparePlain<false>(op, slots, &at, &pump)) break;
                continue;
            case kOpStepSlotReal:
                if (!StepPlain<false>(op, slots, &at, &pump)) break;
                continue;
            case kOpStepSlots:
                if (!StepPlain<true>(op, slots, &at, &pump)) break;
                continue;
            case kOpArithSlotReal:
                if (!ArithPlain<false>(op, slots, &at, &pump)) break;
                continue;
            case kOpArithSlots:
                if (!ArithPlain<true>(op, slots, &at, &pump)) break;
                continue;
            default:
                break;
        }
        // A short path not taken changed nothing: the entry runs again in full.
        pump.Flush();
        RunSlotEntries(code, ops, self, other, result, at);
        return;
    }
}

// The code's execution form, made now when it is missing or stale.
VM_HOT const VM::VMOp* CurrentOps(VMBuffer* buffer) {
    const VM::VMOp* const ops = buffer->decoded;
    if (VM_USUALLY(ops != nullptr && buffer->decodedGeneration == VM::FormGeneration())) return ops;
    return VM::DecodedOps(buffer);
}

// A run that begins without a run state (RunPlain) when its entry lies on the
// word grid of the execution form.
VM_HOT void EnterPlain(CCode* code, VMBuffer* buffer, CInstance* self, CInstance* other, ScriptValue* result) {
    const int32_t at = code->sharedBodyOffset;
    if (VM_RARELY((at & 3) != 0 || at > buffer->length)) {
        ContinueRun(code, self, other, result, at);
        return;
    }
    RunPlain(code, CurrentOps(buffer), self, other, result);
}

// Whether a run may begin without a run state: nothing would watch or refuse it
// (a trace, a listing, the debugger, runs nested too deep), the object model is
// off (its scope chain and slot forms) and no exception is pending (delivered at
// a run's start).
VM_HOT bool PlainRunAllowed() {
    return !Variable.ObjectModelEnabled && !VMRun.ScriptException.pending && VMRun.ExecDepth < VM_EXEC_DEPTH_LIMIT &&
           !VMRun.TraceFlag && !VMRun.DisassembleFlag && !VM::DebuggerLinked();
}

}  // namespace

void VM::Exec(CCode* code, CInstance* self, CInstance* other, ScriptValue* result, ZQObjectBase* locals, int32_t argc,
              ScriptValue* args, int32_t flags, ZQObjectBase* scope) {
    ExecRun(code, self, other, result, locals, argc, args, flags, scope);
}

void VM::RunCode(CCode* code, CInstance* self, CInstance* other, ScriptValue* result, int32_t flags) {
    // Code that begins with entries needing no stack runs them without a run
    // state, unless anything would watch or refuse the run (PlainRunAllowed) or
    // self is made the head of the scope chain.
    VMBuffer* const buffer = code != nullptr ? code->bytecode : nullptr;
    if (buffer != nullptr && VM_USUALLY(buffer->verified > 0) && flags == 0 && PlainRunAllowed()) [[likely]] {
        EnterPlain(code, buffer, self, other, result);
        return;
    }
    ExecRun(code, self, other, result, nullptr, 0, nullptr, flags, nullptr);
}

bool VM_RunsEventCode(const CCode* code) {
    return code != nullptr && (code->kind == 1 || code->kind == 2) && code->compiledEntry == nullptr &&
           code->bytecode != nullptr && code->bytecode->length > 0 && Code_Interpreter() == &VM::RunCode;
}

void VM_RunEventCode(CCode* code, CInstance* self) {
    RuntimeError.Pending = false;
    VMBuffer* const buffer = code->bytecode;
    if (VM_USUALLY(buffer->verified > 0) && !Profiler_Active && PlainRunAllowed()) [[likely]] {
        EnterPlain(code, buffer, self, self, nullptr);
        return;
    }
    // Everything else (the code's first run, a profiled run, a run with anything
    // watching) as Code_Execute makes it.
    Code_Execute(self, self, code, nullptr, 0);
}
