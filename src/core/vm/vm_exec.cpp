// The interpreter's runs: VM::Exec, the dispatch loop, stack growth, frames,
// errors, script exceptions and the interpreter's hooks into code objects and the
// runtime error report.
#include <array>
#include <cstdarg>
#include <cstdlib>

#include "core/code/code.h"
#include "core/console.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/value/builtin_args.h"
#include "core/value/object_base.h"
#include "core/run_flags.h"
#include "core/code/runtime_error.h"
#include "core/value/safe_math.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/vm/vm_buffer.h"
#include "core/vm/vm_decode.h"
#include "core/vm/vm_internal.h"
#include "platform/dialog/message_box.h"

VMExecState* VM_CurrentState = nullptr;
int32_t VM_ArgCount = 0;
ScriptValue* VM_Args = nullptr;
uint32_t VM_BranchCount = 0;
bool VM_TraceFlag = false;
bool VM_DisassembleFlag = false;
ScriptExceptionState Script_Exception;
ZQObjectBase* ScopeChainHead = nullptr;

// The loop's helpers are inlined whatever the size of the loop (a call would
// cost more than most of them do).
#if defined(__GNUC__)
#define VM_HOT inline __attribute__((always_inline))
#else
#define VM_HOT inline
#endif
// The rare way out of an entry (to the general path): laid out of the way, so
// the common path runs straight on.
#if defined(__GNUC__)
#define VM_RARELY(condition) __builtin_expect(!!(condition), 0)
#define VM_USUALLY(condition) __builtin_expect(!!(condition), 1)
#else
#define VM_RARELY(condition) (condition)
#define VM_USUALLY(condition) (condition)
#endif

namespace {

VMGameTables g_tables;
VMServiceHooks g_services;
VMDebuggerHooks g_debugger;
ScriptThrowHook g_throwHook = nullptr;
int32_t g_execDepth = 0;
char g_lastError[1024] = "";

#define VM_TABLE_ROW(byte, index, name, handler, shape) table[index] = &VM::handler;
constexpr std::array<VMHandler, 32> MakeDispatchTable() {
    std::array<VMHandler, 32> table{};
    VM_OPCODE_LIST(VM_TABLE_ROW)
    return table;
}
#undef VM_TABLE_ROW
constexpr std::array<VMHandler, 32> kDispatch = MakeDispatchTable();

// The innermost run's position, for the runtime error report.
bool ReportCurrent(ErrorCodePosition* out) {
    const VMExecState* state = VM_CurrentState;
    if (state == nullptr) return false;
    out->codeName = VM::CodeName(state);
    out->lineTable = VM::CodeLineTable(state);
    out->sourceText = VM::CodeSourceText(state);
    out->pc = state->instructionPc;
    return true;
}

int32_t ReportFrameCount() { return VM_CurrentState != nullptr ? VM_CurrentState->callDepth : 0; }

bool ReportFrame(int32_t index, ErrorCodePosition* out) {
    const VMExecState* state = VM_CurrentState;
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

void RunCode(CCode* code, CInstance* self, CInstance* other, ScriptValue* result, int32_t flags) {
    VM::Exec(code, self, other, result, nullptr, 0, nullptr, flags, nullptr);
}

void DefaultThrow(const char* message, bool /*typeError*/) {
    ScriptValue value = ScriptValue::Undefined();
    ScriptValue_SetString(&value, message);
    ScriptException_Throw(&value);
    ScriptValue_Free(&value);
}

// Frees what a run leaves behind when it ends early: every script frame above the
// entry (their locals and arguments).
uint8_t* UnwindFrames(VMExecState* state, uint8_t* sp) {
    while (state->callDepth > 0) sp = VM::PopFrame(sp, state);
    return sp;
}

// Hands a pending script exception to this run when it set up the catch and the
// catch lies in the current call: the thrown value is pushed at the saved
// position. False when the calls have to be left first.
bool TryDeliver(VMExecState* state, uint8_t** sp) {
    const ScriptExceptionState& ex = Script_Exception;
    if (ex.catchState != state) return false;
    uint8_t* catchAt = VM::FromEnd(state, ex.catchDistance);
    if (catchAt > VM::StackBase(state) || catchAt - VM::kSlotBytes < state->stack) return false;
    *sp = catchAt - VM::kSlotBytes;
    std::memcpy(*sp, ex.thrown, sizeof ex.thrown);
    std::memset(Script_Exception.thrown, 0, sizeof Script_Exception.thrown);
    Script_Exception.pending = false;
    return true;
}

// The debugging loop's instructions: every one through the handler table, with
// the debugger's service and step checks.
uint8_t* RunInstructionsDebug(VMExecState* state, uint8_t* sp) {
    while (state->pc < state->codeLength && !state->aborted) {
        if (Script_Exception.pending && !TryDeliver(state, &sp)) return sp;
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
        VM_CurrentState = state;
        sp = kDispatch[VM_WordIndex(word)](word, sp, at + 4, state);
        VM_CurrentState = state;
    }
    return sp;
}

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
    if (ObjectModel_Enabled && state->locals != nullptr && state->locals->slotCount > 0) {
        ScriptValue* slot = &state->locals->slots[0];
        ScriptValue_Free(slot);
        slot->obj = scope;
        slot->flags = PROP_ENUMERABLE | PROP_WRITABLE;
        slot->kind = KIND_OBJECT;
    }
}

// Frees the locals the run or call made itself.
VM_HOT void ReleaseOwnLocals(VMExecState* state) {
    if (state->localsSupplied != 0 || state->locals == nullptr) return;
    VM::FreeLocals(state->locals);
    state->locals = nullptr;
}

// The locals of a call of `script`: new-format code knows its own local count,
// and code without locals (and without the object model's scope slot) needs no
// object; older code gets the game's count. With the object model, slot 0 holds
// the (absent) scope.
VM_HOT ZQObjectBase* CallLocals(const CCode* script) {
    ZQObjectBase* locals;
    if (Variable_IsNewFormat()) {
        if (VM_USUALLY(script->localsCount == 0 && !ObjectModel_Enabled)) return nullptr;
        locals = VM::AllocLocals(script->localsCount);
    } else {
        locals = VM::AllocLocals(g_tables.localSlotCount);
    }
    if (ObjectModel_Enabled && locals->slotCount > 0) {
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
    frame->argCount = VM_ArgCount;
    return frame;
}

// Makes the frame of a call of `script` (its bytecode `code` checked) with the
// argc arguments at sp, and enters the script; answers the callee's sp.
VM_HOT uint8_t* PushFrame(CCode* script, VMBuffer* code, int32_t argc, uint8_t* sp, VMExecState* state) {
    VMFrame* const frame = WriteFrame(state, sp, state->pc);
    VM_Args = VM::ValueAt(sp);
    VM_ArgCount = argc;
    state->pc = script->sharedBodyOffset;
    SetCurrentCode(state, script, code);
    state->frame = frame;
    state->locals = CallLocals(script);
    ++state->callDepth;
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
    const int32_t argc = VM_ArgCount;
    uint8_t* const args = reinterpret_cast<uint8_t*>(frame) + sizeof(VMFrame);

    --state->callDepth;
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
    VM_Args = ArgumentsAbove(previous);
    VM_ArgCount = callerArgCount;

    // The result may lie over the frame record: it goes there last.
    uint8_t* const sp = args + argc * VM::kSlotBytes - returnBytes;
    if (returnBytes > 0) {
        VM::Store<uint64_t>(sp, low);
        VM::Store<uint64_t>(sp + 8, high);
    }
    return sp;
}

// Operand classes of the inline arithmetic, by type nibble and what the slot
// holds: 0 not handled inline, 1 int32, 2 real. A typed operand must hold its
// own kind. Two bits per kind (the kinds below 16) for each type nibble.
constexpr uint32_t ClassBits(uint32_t type) {
    if (type == VT_INT32) return 1u << (KIND_INT32 * 2);
    if (type == VT_DOUBLE) return 2u << (KIND_REAL * 2);
    if (type == VT_VALUE) return (1u << (KIND_INT32 * 2)) | (2u << (KIND_REAL * 2)) | (2u << (KIND_BOOL * 2));
    return 0;
}
inline constexpr uint32_t kClassBits[16] = {ClassBits(0),  ClassBits(1),  ClassBits(2),  ClassBits(3),
                                            ClassBits(4),  ClassBits(5),  ClassBits(6),  ClassBits(7),
                                            ClassBits(8),  ClassBits(9),  ClassBits(10), ClassBits(11),
                                            ClassBits(12), ClassBits(13), ClassBits(14), ClassBits(15)};
VM_HOT int KindClass(uint32_t type, uint32_t kind) {
    return kind < 16 ? static_cast<int>((kClassBits[type & 15u] >> (kind * 2)) & 3u) : 0;
}
VM_HOT int NumberClass(uint32_t type, const uint8_t* at) { return KindClass(type, VM::SlotKind(at)); }
VM_HOT double AsDouble(int cls, const uint8_t* at) {
    return cls == 1 ? static_cast<double>(VM::ReadInt32(at)) : VM::ReadDouble(at);
}

// The objects the fast variable accesses reach, by selector: index
// selector - SELECTOR_LOCAL (local -7 .. self -1); null where the general path
// decides (builtin, noone, all, and a scope that is absent).
using VM::kScopeArguments;
using VM::kScopeCount;
using VM::kScopeGlobal;
using VM::kScopeLocal;
using VM::kScopeOther;
using VM::kScopeSelf;
using VM::VMOp;

// The slots of a scope the execution form reads: none when the scope is absent.
// Kept from one reload of the loop to the next, as nothing the form runs inline
// moves or resizes a slot array.
struct ScopeSlots {
    ScriptValue* slots;
    uint32_t count;
    static ScopeSlots Of(ZQObjectBase* owner) {
        if (owner == nullptr || owner->slots == nullptr) return {nullptr, 0};
        return {owner->slots, static_cast<uint32_t>(owner->slotCount)};
    }
    static ScopeSlots Of(CInstance* instance) { return Of(Variable_ObjectOf(instance)); }
};

// The slot a fast variable access reads or writes: a local, global, self or
// other slot named by an immediate selector, without an array index; null when
// the general path must decide. `scope` receives the selector's FastScope.
VM_HOT ScriptValue* FastSlot(uint32_t word, uint32_t reference, const ScopeSlots* scopes, uint32_t* scope) {
    if ((reference & 0xE0000000u) != 0xA0000000u) return nullptr;  // no index, immediate selector
    const uint32_t which = static_cast<uint32_t>(VM_WordImmediate(word) - SELECTOR_LOCAL);
    // The builtin selector's place holds the arguments: the general path decides.
    if (which >= kScopeCount || which == kScopeArguments) return nullptr;
    const ScopeSlots& owner = scopes[which];
    const uint32_t slot = (reference & 0x0FFFFFFFu) - static_cast<uint32_t>(VARIABLE_ID_SLOT_BASE);
    if (slot >= owner.count) return nullptr;
    *scope = which;
    return &owner.slots[slot];
}

// One push a fused form reads as an operand: a constant (push.i, push of an
// int32 or a double) or a number in a fast slot (push.l, push with a selector).
struct FusedPush {
    int32_t bytes;     // of the instruction
    uint32_t kind;     // KIND_INT32, KIND_REAL or KIND_BOOL
    uint64_t payload;  // as the stack slot would hold it
};

VM_HOT bool IsNumberKind(uint32_t kind) { return kind == KIND_INT32 || kind == KIND_REAL || kind == KIND_BOOL; }

// Reads the push at `at` (a whole instruction: the caller checked its word lies
// inside the code, and verified code holds whole instructions). False when it is
// not one the fused forms take.
VM_HOT bool ReadFusedPush(const uint8_t* at, const ScopeSlots* scopes, FusedPush* out) {
    const uint32_t word = VM::Load<uint32_t>(at);
    const ScriptValue* source = nullptr;
    switch (VM_WordOpcode(word)) {
        case OP_PUSH_I:
            *out = {4, KIND_INT32, static_cast<uint64_t>(static_cast<int64_t>(VM_WordImmediate(word)))};
            return true;
        case OP_PUSH: {
            if ((word & VM_WORD_OPERAND) == 0) return false;
            const uint32_t type = VM_WordType1(word);
            if (type == VT_INT32) {
                *out = {8, KIND_INT32, static_cast<uint64_t>(static_cast<int64_t>(VM::Load<int32_t>(at + 4)))};
                return true;
            }
            if (type == VT_DOUBLE) {
                *out = {12, KIND_REAL, VM::Load<uint64_t>(at + 4)};
                return true;
            }
            if (type != VT_VALUE) return false;
            uint32_t scope;
            source = FastSlot(word, VM::Load<uint32_t>(at + 4), scopes, &scope);
            break;
        }
        case OP_PUSH_LOCAL: {
            const ScopeSlots& locals = scopes[kScopeLocal];
            const uint32_t slot = (VM::Load<uint32_t>(at + 4) & 0x0FFFFFFFu) - static_cast<uint32_t>(VARIABLE_ID_SLOT_BASE);
            if (slot >= locals.count) return false;
            source = &locals.slots[slot];
            break;
        }
        default:
            return false;
    }
    if (source == nullptr || !IsNumberKind(source->Kind())) return false;
    *out = {8, source->Kind(), static_cast<uint64_t>(source->v64)};
    return true;
}

VM_HOT double PayloadDouble(int cls, uint64_t payload) {
    return cls == 1 ? static_cast<double>(static_cast<int32_t>(payload)) : VM::Load<double>(&payload);
}

// The outcome of `set` of comparison `kind` on a left and right number of the given classes.
VM_HOT int32_t CompareNumbers(uint32_t kind, int leftClass, uint64_t left, int rightClass, uint64_t right) {
    const double d = leftClass == 1 && rightClass == 1
                         ? static_cast<double>(static_cast<int64_t>(static_cast<int32_t>(left)) -
                                               static_cast<int32_t>(right))
                         : PayloadDouble(leftClass, left) - PayloadDouble(rightClass, right);
    const double e = Math_Epsilon;
    switch (kind) {
        case CMP_LT: return d < -e;
        case CMP_LE: return d <= e;
        case CMP_EQ: return -e <= d && d <= e;
        case CMP_NE: return d < -e || d > e;
        case CMP_GE: return d >= -e;
        default: return d > e;
    }
}

// The running call's arguments as the slots of kScopeArguments.
VM_HOT ScopeSlots ArgumentSlots() {
    return VM_Args != nullptr ? ScopeSlots{VM_Args, static_cast<uint32_t>(VM_ArgCount)} : ScopeSlots{nullptr, 0};
}

// The real a builtin variable that answers a script argument (`index`) gives: the
// argument itself, as its getter copies it; false when the variable is no longer
// such a reader, the call has no such argument or it holds no real.
VM_HOT bool ArgumentReal(uint32_t index, const ScriptValue** out) {
    // Entries past the count are never marked (the table is cleared with its count).
    const int32_t n = BuiltinVariable_Table[index].argument;
    if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(VM_ArgCount) || VM_Args == nullptr) return false;
    *out = &VM_Args[n];
    return (*out)->Kind() == KIND_REAL;
}

// The number a source of a fused entry gives (its kind and payload); false when
// its slot is absent or holds no number.
VM_HOT bool FetchSource(uint8_t source, uint32_t value, uint64_t real, const ScopeSlots* scopes, uint32_t* kind,
                        uint64_t* payload) {
    if ((source & VM::kSourceSlot) != 0) {
        const ScopeSlots& owner = scopes[VM::SourceScopeOf(source)];
        if (value >= owner.count) return false;
        const ScriptValue& slot = owner.slots[value];
        *kind = slot.Kind();
        *payload = static_cast<uint64_t>(slot.v64);
        return IsNumberKind(*kind);
    }
    if (source == VM::kSourceInt) {
        *kind = KIND_INT32;
        *payload = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
    } else {
        *kind = KIND_REAL;
        *payload = real;
    }
    return true;
}

// The number in the slot of a slot source whose push is read through type nibble
// `type` (as a real, and whether it is an int32); false when the slot is absent or
// holds what the type does not take as a number.
VM_HOT bool SlotNumber(uint8_t source, uint32_t value, uint32_t type, const ScopeSlots* scopes, double* out,
                       bool* isInt) {
    // Kinds each type nibble takes: int32; real; real, int32 and bool.
    static constexpr uint32_t kTaken[16] = {1u << KIND_REAL, 0, 1u << KIND_INT32, 0, 0,
                                            (1u << KIND_REAL) | (1u << KIND_INT32) | (1u << KIND_BOOL)};
    const ScopeSlots& owner = scopes[VM::SourceScopeOf(source)];
    if (value >= owner.count) return false;
    const ScriptValue& slot = owner.slots[value];
    const uint32_t kind = slot.Kind();
    if (kind == KIND_REAL && type != VT_INT32) {
        *isInt = false;
        *out = slot.real;
        return true;
    }
    if (kind >= 32 || ((kTaken[type] >> kind) & 1u) == 0) return false;
    *isInt = kind == KIND_INT32;
    *out = *isInt ? static_cast<double>(slot.v32) : slot.real;
    return true;
}

// The two numbers of a fused entry and their classes (KindClass); false when a
// source gives none or one its type nibble does not take.
VM_HOT bool FusedOperands(const VMOp* op, const ScopeSlots* slots, uint64_t* left, int* leftClass, uint64_t* right,
                          int* rightClass) {
    uint32_t leftKind;
    uint32_t rightKind;
    if (!FetchSource(op->left, op->a, op->real, slots, &leftKind, left) ||
        !FetchSource(op->right, op->b, op->real, slots, &rightKind, right)) {
        return false;
    }
    *rightClass = KindClass(op->types & 0xFu, rightKind);
    *leftClass = KindClass(op->types >> 4, leftKind);
    return *rightClass != 0 && *leftClass != 0;
}

// The two numbers of a slot-first entry as reals, and whether each is an int32;
// false when a slot gives none its type nibble takes.
VM_HOT bool SlotFirstOperands(const VMOp* op, const ScopeSlots* slots, double* left, bool* leftInt, double* right,
                              bool* rightInt) {
    if (!SlotNumber(op->left, op->a, op->types >> 4, slots, left, leftInt)) return false;
    if ((op->right & VM::kSourceSlot) != 0) return SlotNumber(op->right, op->b, op->types & 0xFu, slots, right, rightInt);
    *right = VM::Load<double>(&op->real);
    *rightInt = op->right == VM::kSourceInt;
    return true;
}

// The two operands of a plain slot-first entry when both are reals (the common
// case of loops): the slot's, and the second slot's or the constant.
// A slot's whole kind word is compared: one whose holder bits are set (see
// KIND_MASK) takes the longer way, which reads the kind alone.
VM_HOT bool RealPair(const VMOp* op, const ScopeSlots* slots, double* left, double* right) {
    const ScopeSlots& owner = slots[VM::SourceScopeOf(op->left)];
    if (VM_RARELY(op->a >= owner.count || owner.slots[op->a].kind != KIND_REAL)) return false;
    *left = owner.slots[op->a].real;
    if ((op->right & VM::kSourceSlot) == 0) {
        *right = VM::Load<double>(&op->real);
        return true;
    }
    const ScopeSlots& second = slots[VM::SourceScopeOf(op->right)];
    if (VM_RARELY(op->b >= second.count || second.slots[op->b].kind != KIND_REAL)) return false;
    *right = second.slots[op->b].real;
    return true;
}

// The slot a fused or single store entry writes; null when its scope is absent or
// the slot lies beyond it.
VM_HOT ScriptValue* StoreSlot(const VMOp* op, const ScopeSlots* scopes) {
    const ScopeSlots& owner = scopes[op->store >> 4];
    const uint32_t slot = static_cast<uint32_t>(op->target);
    return slot < owner.count ? &owner.slots[slot] : nullptr;
}

// The value `second` (a pop's second type) stores of an int32 or real result
// (payload and kind, both updated); false when the general path must decide.
VM_HOT bool StoreForm(uint32_t second, uint64_t* payload, uint32_t* kind) {
    if (second == VT_VALUE) return true;
    if (second != VT_DOUBLE && second != VT_INT32) return false;
    if (*kind != (second == VT_INT32 ? KIND_INT32 : KIND_REAL)) return false;
    if (*kind == KIND_INT32) {
        const double d = static_cast<double>(static_cast<int32_t>(*payload));
        *payload = VM::Load<uint64_t>(&d);
        *kind = KIND_REAL;
    }
    return true;
}

// add, sub or mul (kArith*) of a number of class `leftClass` and one of class
// `rightClass` (their payloads as stack slots hold them), as the handlers compute
// it: int32 wraps, anything else is a real. Answers the result's kind.
VM_HOT uint32_t Arith(uint8_t arith, int leftClass, uint64_t left, int rightClass, uint64_t right, uint64_t* result) {
    if (leftClass == 1 && rightClass == 1) {
        const uint32_t a = static_cast<uint32_t>(left);
        const uint32_t b = static_cast<uint32_t>(right);
        const uint32_t r = arith == VM::kArithAdd ? a + b : arith == VM::kArithSub ? a - b : a * b;
        *result = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r)));
        return KIND_INT32;
    }
    const double a = PayloadDouble(leftClass, left);
    const double b = PayloadDouble(rightClass, right);
    const double d = arith == VM::kArithAdd ? a + b : arith == VM::kArithSub ? a - b : a * b;
    *result = VM::Load<uint64_t>(&d);
    return KIND_REAL;
}

// Arith with the left number in the stack slot at `left`, the result in its place.
VM_HOT void ArithInPlace(uint8_t arith, int leftClass, uint8_t* left, int rightClass, uint64_t right) {
    uint64_t result;
    const uint32_t kind = Arith(arith, leftClass, VM::Load<uint64_t>(left), rightClass, right, &result);
    VM::WriteSlot(left, result, kind);
}

// The classes of the two numbers on top of the stack an entry reads through its
// type nibbles (sp: the right one); false unless both are numbers it takes and
// lie in the current call's items.
VM_HOT bool StackPair(const VMOp* op, const uint8_t* sp, const uint8_t* base, int* left, int* right) {
    if (sp + 2 * VM::kSlotBytes > base) return false;
    *right = NumberClass(op->types & 0xFu, sp);
    *left = NumberClass(op->types >> 4, sp + VM::kSlotBytes);
    return *right != 0 && *left != 0;
}

// The class of the number on top (the left operand) and the number the entry's
// source R gives (its class and payload); false unless both are numbers it takes.
VM_HOT bool TopAndSource(const VMOp* op, const uint8_t* sp, const uint8_t* base, const ScopeSlots* slots, int* left,
                         int* rightClass, uint64_t* right) {
    if (sp + VM::kSlotBytes > base) return false;
    *left = NumberClass(op->types >> 4, sp);
    uint32_t rightKind;
    if (*left == 0 || !FetchSource(op->right, op->b, op->real, slots, &rightKind, right)) return false;
    *rightClass = KindClass(op->types & 0xFu, rightKind);
    return *rightClass != 0;
}

// Whether a compare-branch entry's branch is taken (or a kOpStackSet's comparison
// holds) for the two numbers of the given classes.
VM_HOT bool Decide(const VMOp* op, int leftClass, uint64_t left, int rightClass, uint64_t right) {
    const double e = Math_Epsilon;
    if (!(e >= 0.0)) {
        return (CompareNumbers(op->aux, leftClass, left, rightClass, right) != 0) == ((op->flags & VM::kFlagBranchIfTrue) != 0);
    }
    const double d = leftClass == 1 && rightClass == 1
                         ? static_cast<double>(static_cast<int64_t>(static_cast<int32_t>(left)) -
                                               static_cast<int32_t>(right))
                         : PayloadDouble(leftClass, left) - PayloadDouble(rightClass, right);
    const int order = d < -e ? 0 : d > e ? 2 : d == d ? 1 : 3;
    return ((op->takenMask >> order) & 1u) != 0;
}

// The scope of a slot source or of a store, found by its byte alone: both hold
// the FastScope in bits 4-6, and a scope's place in `slots` is its FastScope
// times 16, the byte's own bits.
static_assert(sizeof(ScopeSlots) == 16, "a scope's place is its FastScope times 16");
VM_HOT const ScopeSlots& ScopeOf(const ScopeSlots* slots, uint8_t sourceOrStore) {
    return slots[(sourceOrStore & 0x70u) / sizeof(ScopeSlots)];
}

// The offset a compare-branch entry goes on to for the difference `d` of its two
// numbers (as reals). The epsilon is never negative (math_set_epsilon keeps it in
// [0, 1)); were it NaN, no comparison would hold, as for unordered numbers.
VM_HOT int32_t CompareTarget(const VMOp* op, double d) {
    const double e = Math_Epsilon;
    const int order = d < -e ? 0 : d > e ? 2 : d <= e ? 1 : 3;
    return ((op->takenMask >> order) & 1u) != 0 ? op->target : op->next;
}

// add, sub or mul (kArith*) of two reals.
VM_HOT double RealArith(uint8_t arith, double left, double right) {
    return arith == VM::kArithAdd ? left + right : arith == VM::kArithSub ? left - right : left * right;
}

// Whether a store entry's target slot takes a real in its payload alone: it holds
// a real with no flags, or it is a global's real (a global keeps its flags).
VM_HOT bool PlainRealTarget(const VMOp* op, const ScriptValue* target) {
    static_assert(KIND_REAL == 0, "a real with no flags has a zero second half");
    const uint64_t high = VM::Load<uint64_t>(reinterpret_cast<const uint8_t*>(target) + 8);
    return VM_USUALLY(high == 0) || ((high >> 32) == KIND_REAL && (op->store >> 4) == kScopeGlobal);
}

// Where an add/sub + pop entry goes on: the `b` that follows it (its target is the
// entry's `next`) is taken here, unless it is the one that pumps messages.
VM_HOT int32_t AfterStore(const VMOp* op, int32_t ipc) {  // ipc: the entry's offset
    const uint32_t words = op->flags >> VM::kFlagBranchShift;
    if (words == 0) return op->next;
    if (VM_RARELY(((VM_BranchCount + 1) & 0xFFFu) == 0)) return ipc + static_cast<int32_t>(words) * 4;
    ++VM_BranchCount;
    return op->next;
}

// GCC merges the replicated dispatch jumps into one unless told not to.
#if defined(__GNUC__) && !defined(__clang__)
#define VM_KEEP_DISPATCH __attribute__((optimize("no-crossjumping", "no-gcse")))
#else
#define VM_KEEP_DISPATCH
#endif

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
    [[maybe_unused]] static void* const kOpLabels[kOpKindCount] = {
        &&op_word,         &&d_end,         &&d_push_int,       &&d_push_real,         &&d_push_slot,
        &&d_pop_slot,      &&d_branch,      &&d_branch_cond,    &&d_compare_branch,    &&d_arith_store,
        &&d_compare_slot,  &&d_arith_slot,  &&d_push_builtin,   &&d_call,              &&d_ret,
        &&d_exit,          &&d_popz,        &&d_dup,            &&d_stack_arith,       &&d_stack_set,
        &&d_stack_set_branch, &&d_push_arith, &&d_push_set_branch, &&d_arith_push,  &&d_call_script,
        &&d_compare_slots, &&d_compare_slot_real, &&d_arith_slots, &&d_arith_slot_real,
        &&d_step_slots,    &&d_step_slot_real, &&d_arith_push_slots, &&d_arith_push_slot_real,
        &&d_ret_slot,      &&d_stack_arith_ret,
    };
    static void* const kLabels[32] = {
        &&op_push, &&op_push_local, &&op_push_global, &&op_push_builtin, &&op_push_i, &&op_pop,  &&slow,      &&op_conv,
        &&slow,    &&slow,          &&slow,   &&slow,   &&op_add,    &&op_sub,  &&slow,      &&slow,
        &&slow,    &&slow,          &&slow,   &&slow,   &&slow,      &&op_set,  &&op_branch, &&op_branch_true,
        &&op_branch_false, &&op_call, &&slow, &&slow,   &&slow,      &&slow,    &&slow,      &&slow,
    };
    const uint8_t* code;
    int32_t pc;
    int32_t length;
    const uint8_t* floor;  // below this the stack must grow first
    uint8_t* base;         // the current call's frame
    // The slot arrays of the scopes the fast paths reach, by FastScope (the
    // current call's locals, arguments, the global object, other and self).
    ScopeSlots slots[kScopeCount] = {};
    uint32_t word = 0;
    int32_t ipc = 0;       // the offset of the instruction the word loop or a handler runs
    const uint8_t* operand = nullptr;
    uint32_t fuseKind;     // the first push of a fused form: its number, not pushed yet
    uint64_t fusePayload;  // the slot's halves: payload, and flags and kind
    uint64_t fuseHigh;
    uint64_t retLow;       // what a return hands back (its two halves) and where the
    uint64_t retHigh;      // items it releases begin
    uint8_t* retItems;
    int32_t callId;        // the builtin a call runs and its argument count
    int32_t callArgc;
    CCode* callScript;     // the script a call enters
    const VMOp* ops = nullptr;  // the execution form (kDecoded)
    static constexpr VMOp kNoOp{};  // the word loop's: it never reads one
    const VMOp* op = &kNoOp;

#define VM_RELOAD()                                                    \
    do {                                                               \
        code = state->codeBytes;                                       \
        pc = state->pc;                                                \
        length = state->codeLength;                                    \
        if constexpr (kDecoded) {                                      \
            if ((pc & 3) != 0 || pc > length) {                        \
                state->pc = pc;                                        \
                return sp;                                             \
            }                                                          \
            const VMBuffer* const held = state->code;                  \
            ops = held->decoded != nullptr && held->decodedGeneration == FormGeneration() \
                      ? held->decoded                                  \
                      : DecodedOps(state->code);                       \
        }                                                              \
        floor = state->stack + kStackReserve;                          \
        base = StackBase(state);                                       \
        slots[kScopeLocal] = ScopeSlots::Of(state->locals);            \
        slots[kScopeGlobal] = ScopeSlots::Of(Variable_GlobalObject);   \
        slots[kScopeOther] = ScopeSlots::Of(state->other);             \
        slots[kScopeSelf] = ScopeSlots::Of(state->self);               \
        slots[kScopeArguments] = ArgumentSlots();                      \
    } while (0)
// After a script call entered or left in the execution form: the code, the frame
// and the locals changed; the global object and the stack block did not.
#define VM_RELOAD_CALL()                                               \
    do {                                                               \
        code = state->codeBytes;                                       \
        pc = state->pc;                                                \
        length = state->codeLength;                                    \
        if ((pc & 3) != 0 || pc > length) {                            \
            state->pc = pc;                                            \
            return sp;                                                 \
        }                                                              \
        const VMBuffer* const held = state->code;                      \
        ops = held->decoded != nullptr && held->decodedGeneration == FormGeneration() \
                  ? held->decoded                                      \
                  : DecodedOps(state->code);                           \
        base = StackBase(state);                                       \
        slots[kScopeLocal] = ScopeSlots::Of(state->locals);            \
        slots[kScopeArguments] = ArgumentSlots();                      \
    } while (0)
// After a return: self and other too (the frame may have restored others).
#define VM_RELOAD_RETURN()                                             \
    do {                                                               \
        VM_RELOAD_CALL();                                              \
        slots[kScopeOther] = ScopeSlots::Of(state->other);             \
        slots[kScopeSelf] = ScopeSlots::Of(state->self);               \
    } while (0)
// The next instruction, with room below sp checked (the form's last entry ends the code).
// The execution form's entries know their own offset (pc until they move it);
// ipc is set where the word loop's labels or a handler need it.
#define VM_DISPATCH()                                                  \
    do {                                                               \
        if constexpr (!kDecoded) ipc = pc;                             \
        if constexpr (kDecoded) {                                      \
            op = reinterpret_cast<const VMOp*>(reinterpret_cast<const char*>(ops) + static_cast<uint32_t>(pc) * 8u); \
            goto* kOpLabels[op->kind];                                 \
        } else {                                                       \
            word = Load<uint32_t>(code + pc);                          \
            operand = code + pc + 4;                                   \
            goto* kLabels[VM_WordIndex(word)];                         \
        }                                                              \
    } while (0)
#define VM_NEXT()                                                      \
    do {                                                               \
        if ((!kDecoded && pc >= length) || sp < floor) goto next;      \
        VM_DISPATCH();                                                 \
    } while (0)
// After an instruction that pushed nothing the room below sp is still enough.
#define VM_NEXT_NO_PUSH()                                              \
    do {                                                               \
        if (!kDecoded && pc >= length) goto next;                      \
        VM_DISPATCH();                                                 \
    } while (0)

    VM_RELOAD();
    if (Script_Exception.pending) {
        if (!TryDeliver(state, &sp)) return sp;
    }
next:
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

d_push_slot: {
    const ScopeSlots& owner = slots[VM::SourceScopeOf(op->left)];
    if (VM_RARELY(op->a >= owner.count)) goto op_word;
    const ScriptValue* source = &owner.slots[op->a];
    if (VM_RARELY(!IsNumberKind(source->Kind()))) goto op_word;
    sp -= kSlotBytes;
    CopySlot(sp, source);
    pc = op->next;
    VM_NEXT();
}

d_pop_slot: {
    // As op_pop stores.
    if (ObjectModel_Enabled || sp + kSlotBytes > base) goto op_word;
    ScriptValue* target = StoreSlot(op, slots);
    if (target == nullptr || target->Kind() == KIND_ARRAY) goto op_word;
    const bool keepFlags = (op->store >> 4) == kScopeGlobal;
    if (keepFlags && target->Kind() == KIND_UNSET) goto op_word;
    const uint32_t second = op->store & 0xFu;
    const uint32_t flags = target->flags;
    if (second == VT_VALUE) {
        if (SlotKind(sp) == KIND_ARRAY || SlotKind(sp) == KIND_ITERATOR) goto op_word;
        if (ScriptValue_HoldsRecord(target->kind)) ScriptValue_Free(target);
        CopySlot(target, sp);
    } else {
        if (SlotKind(sp) != (second == VT_INT32 ? KIND_INT32 : KIND_REAL)) goto op_word;
        const double d = second == VT_INT32 ? static_cast<double>(ReadInt32(sp)) : ReadDouble(sp);
        if (ScriptValue_HoldsRecord(target->kind)) ScriptValue_Free(target);
        WriteSlot(reinterpret_cast<uint8_t*>(target), Load<uint64_t>(&d), KIND_REAL);
    }
    if (keepFlags) target->flags = flags;
    sp += kSlotBytes;
    pc = op->next;
    VM_NEXT_NO_PUSH();
}

d_branch:
    if (((VM_BranchCount + 1) & 0xFFFu) == 0) goto op_word;  // the handler pumps messages
    ++VM_BranchCount;
    pc = op->target;
    VM_NEXT_NO_PUSH();

d_branch_cond: {
    if (((VM_BranchCount + 1) & 0xFFFu) == 0 || sp + kSlotBytes > base || SlotKind(sp) != KIND_INT32) goto op_word;
    ++VM_BranchCount;
    const bool taken = (ReadInt32(sp) != 0) == (op->aux != 0);
    sp += kSlotBytes;
    pc = taken ? op->target : op->next;
    VM_NEXT_NO_PUSH();
}

d_compare_branch: {
    // push L; push R; set; bt/bf: nothing touches the stack.
    if (((VM_BranchCount + 1) & 0xFFFu) == 0) goto op_word;
    uint64_t left;
    uint64_t right;
    int leftClass;
    int rightClass;
    if (!FusedOperands(op, slots, &left, &leftClass, &right, &rightClass)) goto op_word;
    ++VM_BranchCount;
    pc = Decide(op, leftClass, left, rightClass, right) ? op->target : op->next;
    VM_NEXT_NO_PUSH();
}

d_compare_slot: {
    // kOpCompareBranch of a slot and a slot or constant: the difference of two
    // int32 numbers is exact as a real too, so every pair is compared as reals.
    if (VM_RARELY(((VM_BranchCount + 1) & 0xFFFu) == 0)) goto op_word;
    double left;
    double right;
    if (VM_RARELY((op->flags & kFlagPlain) == 0 || !RealPair(op, slots, &left, &right))) {
        bool leftInt;
        bool rightInt;
        if (!SlotFirstOperands(op, slots, &left, &leftInt, &right, &rightInt)) goto d_compare_branch;
    }
    ++VM_BranchCount;
    pc = CompareTarget(op, left - right);
    VM_NEXT_NO_PUSH();
}

d_compare_slots: {
    // Two slots that hold reals (with no flags: KIND_REAL is 0); anything else
    // takes the general entry.
    if (VM_RARELY(((VM_BranchCount + 1) & 0xFFFu) == 0)) goto op_word;
    const ScopeSlots& first = ScopeOf(slots, op->left);
    const ScopeSlots& second = ScopeOf(slots, op->right);
    if (VM_RARELY(op->a >= first.count || op->b >= second.count)) goto d_compare_slot;
    const ScriptValue& left = first.slots[op->a];
    const ScriptValue& right = second.slots[op->b];
    if (VM_RARELY((left.kind | right.kind) != KIND_REAL)) goto d_compare_slot;
    ++VM_BranchCount;
    pc = CompareTarget(op, left.real - right.real);
    VM_NEXT_NO_PUSH();
}

d_compare_slot_real: {
    // A slot that holds a real against a constant.
    if (VM_RARELY(((VM_BranchCount + 1) & 0xFFFu) == 0)) goto op_word;
    const ScopeSlots& first = ScopeOf(slots, op->left);
    if (VM_RARELY(op->a >= first.count || first.slots[op->a].kind != KIND_REAL)) goto d_compare_slot;
    ++VM_BranchCount;
    pc = CompareTarget(op, first.slots[op->a].real - Load<double>(&op->real));
    VM_NEXT_NO_PUSH();
}

d_arith_slot: {
    // kOpArithStore of a slot and a slot or constant.
    if (VM_RARELY(ObjectModel_Enabled)) goto op_word;
    double left;
    double right;
    if (VM_USUALLY((op->flags & kFlagPlain) != 0 && RealPair(op, slots, &left, &right))) {
        // Two reals into a slot that holds a real: the general path's outcome.
        // A real with no flags (or a global's real, which keeps its flags) takes
        // the new number in its payload alone.
        ScriptValue* target = StoreSlot(op, slots);
        if (VM_USUALLY(target != nullptr)) {
            if (VM_USUALLY(PlainRealTarget(op, target))) {
                const double d = op->aux != 0 ? left + right : left - right;
                Store<double>(target, d);
                pc = AfterStore(op, pc);
                VM_NEXT_NO_PUSH();
            }
        }
    }
    bool leftInt;
    bool rightInt;
    if (!SlotFirstOperands(op, slots, &left, &leftInt, &right, &rightInt)) goto d_arith_store;
    ScriptValue* target = StoreSlot(op, slots);
    if (target == nullptr) goto op_word;
    const uint32_t targetKind = target->Kind();
    if (targetKind == KIND_ARRAY || ScriptValue_HoldsRecord(targetKind)) goto d_arith_store;
    const bool keepFlags = (op->store >> 4) == kScopeGlobal;
    if (keepFlags && targetKind == KIND_UNSET) goto op_word;
    uint64_t payload;
    uint32_t kind;
    if (leftInt && rightInt) {
        // Both are int32 numbers, exact as reals.
        const uint32_t a = static_cast<uint32_t>(static_cast<int32_t>(left));
        const uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(right));
        payload = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(op->aux != 0 ? a + b : a - b)));
        kind = KIND_INT32;
    } else {
        const double d = op->aux != 0 ? left + right : left - right;
        payload = Load<uint64_t>(&d);
        kind = KIND_REAL;
    }
    if (!StoreForm(op->store & 0xFu, &payload, &kind)) goto d_arith_store;
    const uint32_t flags = target->flags;
    WriteSlot(reinterpret_cast<uint8_t*>(target), payload, kind);
    if (keepFlags) target->flags = flags;
    pc = AfterStore(op, pc);
    VM_NEXT_NO_PUSH();
}

d_arith_slots: {
    // Two slots that hold reals into a slot that holds one (as d_arith_slot's
    // first path); anything else takes the general entry.
    if (VM_RARELY(ObjectModel_Enabled)) goto op_word;
    const ScopeSlots& first = ScopeOf(slots, op->left);
    const ScopeSlots& second = ScopeOf(slots, op->right);
    const ScopeSlots& into = ScopeOf(slots, op->store);
    if (VM_RARELY(op->a >= first.count || op->b >= second.count || static_cast<uint32_t>(op->target) >= into.count)) {
        goto d_arith_slot;
    }
    const ScriptValue& left = first.slots[op->a];
    const ScriptValue& right = second.slots[op->b];
    if (VM_RARELY((left.kind | right.kind) != KIND_REAL)) goto d_arith_slot;
    ScriptValue* const target = &into.slots[op->target];
    if (VM_RARELY(!PlainRealTarget(op, target))) goto d_arith_slot;
    Store<double>(target, op->aux != 0 ? left.real + right.real : left.real - right.real);
    pc = AfterStore(op, pc);
    VM_NEXT_NO_PUSH();
}

d_arith_slot_real: {
    // A slot that holds a real and a constant, into a slot that holds a real.
    if (VM_RARELY(ObjectModel_Enabled)) goto op_word;
    const ScopeSlots& first = ScopeOf(slots, op->left);
    const ScopeSlots& into = ScopeOf(slots, op->store);
    if (VM_RARELY(op->a >= first.count || static_cast<uint32_t>(op->target) >= into.count)) goto d_arith_slot;
    const ScriptValue& left = first.slots[op->a];
    if (VM_RARELY(left.kind != KIND_REAL)) goto d_arith_slot;
    ScriptValue* const target = &into.slots[op->target];
    if (VM_RARELY(!PlainRealTarget(op, target))) goto d_arith_slot;
    const double right = Load<double>(&op->real);
    Store<double>(target, op->aux != 0 ? left.real + right : left.real - right);
    pc = AfterStore(op, pc);
    VM_NEXT_NO_PUSH();
}

d_step_slots: {
    // A slot that holds a real plus or minus another's, into the first (the
    // target's test takes the first's kind as well).
    if (VM_RARELY(ObjectModel_Enabled)) goto op_word;
    const ScopeSlots& first = ScopeOf(slots, op->left);
    const ScopeSlots& second = ScopeOf(slots, op->right);
    if (VM_RARELY(op->a >= first.count || op->b >= second.count)) goto d_arith_slot;
    ScriptValue* const target = &first.slots[op->a];
    const ScriptValue& right = second.slots[op->b];
    if (VM_RARELY(right.kind != KIND_REAL || !PlainRealTarget(op, target))) goto d_arith_slot;
    Store<double>(target, op->aux != 0 ? target->real + right.real : target->real - right.real);
    pc = AfterStore(op, pc);
    VM_NEXT_NO_PUSH();
}

d_step_slot_real: {
    // A slot that holds a real plus or minus a constant, into itself.
    if (VM_RARELY(ObjectModel_Enabled)) goto op_word;
    const ScopeSlots& first = ScopeOf(slots, op->left);
    if (VM_RARELY(op->a >= first.count)) goto d_arith_slot;
    ScriptValue* const target = &first.slots[op->a];
    if (VM_RARELY(!PlainRealTarget(op, target))) goto d_arith_slot;
    const double right = Load<double>(&op->real);
    Store<double>(target, op->aux != 0 ? target->real + right : target->real - right);
    pc = AfterStore(op, pc);
    VM_NEXT_NO_PUSH();
}

d_arith_store: {
    // push L; push R; add/sub; pop into a slot.
    if (ObjectModel_Enabled) goto op_word;
    uint64_t left;
    uint64_t right;
    int leftClass;
    int rightClass;
    if (!FusedOperands(op, slots, &left, &leftClass, &right, &rightClass)) goto op_word;
    ScriptValue* target = StoreSlot(op, slots);
    if (target == nullptr || target->Kind() == KIND_ARRAY) goto op_word;
    const bool keepFlags = (op->store >> 4) == kScopeGlobal;
    if (keepFlags && target->Kind() == KIND_UNSET) goto op_word;
    uint64_t payload;
    uint32_t kind;
    if (leftClass == 1 && rightClass == 1) {
        const uint32_t a = static_cast<uint32_t>(left);
        const uint32_t b = static_cast<uint32_t>(right);
        payload = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(op->aux != 0 ? a + b : a - b)));
        kind = KIND_INT32;
    } else {
        const double a = PayloadDouble(leftClass, left);
        const double b = PayloadDouble(rightClass, right);
        const double d = op->aux != 0 ? a + b : a - b;
        payload = Load<uint64_t>(&d);
        kind = KIND_REAL;
    }
    if (!StoreForm(op->store & 0xFu, &payload, &kind)) goto op_word;
    const uint32_t flags = target->flags;
    if (ScriptValue_HoldsRecord(target->kind)) ScriptValue_Free(target);
    WriteSlot(reinterpret_cast<uint8_t*>(target), payload, kind);
    if (keepFlags) target->flags = flags;
    pc = AfterStore(op, pc);
    VM_NEXT_NO_PUSH();
}

d_push_builtin: {
    // As op_push_builtin: a builtin variable's getter, called with no instance.
    const uint32_t index = op->a;
    if (index >= static_cast<uint32_t>(BuiltinVariable_Count) || BuiltinVariable_Table[index].getter == nullptr) goto op_word;
    ipc = pc;
    pc = op->next;
    const ScriptValue* argument;
    if (ArgumentReal(index, &argument)) {
        // What the getter would copy.
        sp -= kSlotBytes;
        CopySlot(sp, argument);
        VM_NEXT();
    }
    sp = PushDouble(sp, 0.0);
    state->pc = pc;
    state->instructionPc = ipc;
    BuiltinVariable_Table[index].getter(nullptr, ARRAY_INDEX_NONE, ValueAt(sp));
    if (state->aborted || Script_Exception.pending) goto after_slow;
    VM_NEXT();
}

d_call: {
    // A builtin runs as op_call runs it (scripts have their own entry; script_execute
    // and extensions take the handler).
    callId = static_cast<int32_t>(op->a);
    callArgc = static_cast<int32_t>(op->b);
    if (sp + callArgc * kSlotBytes > base || static_cast<uint32_t>(callId) >= static_cast<uint32_t>(Builtin_Count)) {
        goto op_word;
    }
    ipc = pc;
    pc = op->next;
    goto call_builtin;
}

d_call_script: {
    // A script entered here when nothing stands in the way (one the handler would
    // refuse, report or trace takes the handler). The entry keeps the callee once
    // a call found it ready; the loop takes the callee's code, frame and
    // arguments from what it has at hand.
    callScript = CachedCallee(op);
    callArgc = static_cast<int32_t>(op->b);
    if (VM_RARELY(callScript == nullptr)) goto call_resolve;
call_enter: {
    if (VM_RARELY(sp + callArgc * kSlotBytes > base || VM_TraceFlag)) goto op_word;
    VMBuffer* const callee = callScript->bytecode;
    const VMOp* calleeOps = callee->decoded;
    if (VM_RARELY(calleeOps == nullptr || callee->decodedGeneration != FormGeneration())) calleeOps = DecodedOps(callee);
    VMFrame* const frame = WriteFrame(state, sp, op->next);
    ScriptValue* const arguments = ValueAt(sp);
    VM_Args = arguments;
    VM_ArgCount = callArgc;
    SetCurrentCode(state, callScript, callee);
    state->frame = frame;
    ++state->callDepth;
    ZQObjectBase* const locals = CallLocals(callScript);
    state->locals = locals;
    pc = callScript->sharedBodyOffset;  // on the word grid: checked when the entry took the callee
    ops = calleeOps;
    sp = base = reinterpret_cast<uint8_t*>(frame);
    slots[kScopeLocal] = ScopeSlots::Of(locals);
    slots[kScopeArguments] = ScopeSlots{arguments, static_cast<uint32_t>(callArgc)};
    VM_NEXT();
}
}

call_resolve: {
    // The first call through this entry (or the first since the form was made):
    // a script that can be entered here is kept in the entry.
    const VMServiceHooks& services = Services();
    CCode* const script = services.scriptCode != nullptr ? services.scriptCode(static_cast<int32_t>(op->a)) : nullptr;
    if (script == nullptr || script->compiledEntry != nullptr) goto op_word;
    const VMBuffer* const callee = script->bytecode;
    if (callee == nullptr || callee->length <= 0 || callee->verified <= 0) goto op_word;
    const int32_t entry = script->sharedBodyOffset;
    if ((entry & 3) != 0 || entry > callee->length) goto op_word;
    CacheCallee(op, script);
    callScript = script;
    goto call_enter;
}

d_ret_slot: {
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

d_stack_arith_ret: {
    // add, sub or mul of two reals on the stack; ret: the result goes back to the
    // caller as the pushed item would. Anything else takes the arithmetic's entry,
    // which goes on to the ret's.
    if (VM_RARELY(sp + 2 * kSlotBytes > base || reinterpret_cast<VMFrame*>(base)->caller == nullptr)) goto d_stack_arith;
    if (VM_RARELY(Load<uint32_t>(sp + 12) != KIND_REAL || Load<uint32_t>(sp + kSlotBytes + 12) != KIND_REAL)) {
        goto d_stack_arith;
    }
    const double d = RealArith(op->aux, ReadDouble(sp + kSlotBytes), ReadDouble(sp));
    retLow = Load<uint64_t>(&d);
    retHigh = static_cast<uint64_t>(KIND_REAL) << 32;  // no flags
    retItems = sp + 2 * kSlotBytes;
    goto ret_leave;
}

d_ret: {
    // The top item (of any type a value can be made of) goes back to the caller,
    // as LeaveCall does it, with the loop's own copies of the state. Only the
    // entry frame of the run has no caller.
    if (VM_RARELY(reinterpret_cast<VMFrame*>(base)->caller == nullptr || sp + kSlotBytes > base)) goto op_word;
    retLow = Load<uint64_t>(sp);
    retHigh = Load<uint64_t>(sp + 8);
    retItems = sp + kSlotBytes;
ret_leave:
    VMFrame* const frame = reinterpret_cast<VMFrame*>(base);
    CCode* const caller = frame->caller;
    uint64_t low = retLow;
    uint64_t high = retHigh;
#if defined(__GNUC__)
    __asm__("" : "+r"(low), "+r"(high));  // two 8-byte loads, as the slot was written
#endif
    if (VM_RARELY(retItems < base)) ReleaseItems(retItems, base);
    uint8_t* const args = base + sizeof(VMFrame);
    uint8_t* const argsEnd = args + static_cast<uint32_t>(VM_ArgCount) * kSlotBytes;
    --state->callDepth;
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
    pc = frame->returnPc;
    VMFrame* const previous = frame->previous;  // never null above the entry frame
    const int32_t callerArgCount = frame->argCount;
    state->frame = previous;
    // The argument slots are not read again: only records need releasing.
    for (uint8_t* at = args; at < argsEnd; at += kSlotBytes) {
        if (VM_RARELY(ScriptValue_HoldsRecord(Load<uint32_t>(at + 12)))) ScriptValue_Free(ValueAt(at));
    }
    ScriptValue* const callerArgs = ValueAt(reinterpret_cast<uint8_t*>(previous) + sizeof(VMFrame));
    VM_Args = callerArgs;
    VM_ArgCount = callerArgCount;
    // The result may lie over the frame record: it goes there last.
    sp = argsEnd - kSlotBytes;
    Store<uint64_t>(sp, low);
    Store<uint64_t>(sp + 8, high);
    if (VM_RARELY((pc & 3) != 0 || pc > held->length)) {
        // A caller that runs in the word loop.
        state->pc = pc;
        return sp;
    }
    ops = held->decoded != nullptr && held->decodedGeneration == FormGeneration() ? held->decoded : DecodedOps(held);
    base = reinterpret_cast<uint8_t*>(previous);
    slots[kScopeLocal] = ScopeSlots::Of(locals);
    slots[kScopeArguments] = ScopeSlots{callerArgs, static_cast<uint32_t>(callerArgCount)};
    VM_NEXT_NO_PUSH();  // sp only rose: the result lies where the arguments began
}

d_exit:
    if (state->callDepth == 0) goto op_word;
    state->instructionPc = pc;
    sp = VM::PopFrame(sp, state);
    VM_RELOAD_RETURN();
    VM_NEXT();

d_popz: {
    // As DoPopNull: an unset value is a reference error there.
    if (sp + kSlotBytes > base) goto op_word;
    const uint32_t kindWord = Load<uint32_t>(sp + 12);
    if (op->types == VT_VALUE && (kindWord & KIND_MASK) == KIND_UNSET) goto op_word;
    if (ScriptValue_HoldsRecord(kindWord)) ScriptValue_Free(ValueAt(sp));
    sp += kSlotBytes;
    pc = op->next;
    VM_NEXT_NO_PUSH();
}

d_dup: {
    // As DoDup of one item, with the room it makes for itself already there.
    if (sp + kSlotBytes > base || sp - kSlotBytes < floor) goto op_word;
    uint8_t* const copy = sp - kSlotBytes;
    CopySlot(copy, sp);
    if (ScriptValue_HoldsRecord(Load<uint32_t>(sp + 12))) ScriptValue_CopyNew(ValueAt(copy), ValueAt(sp));
    sp = copy;
    pc = op->next;
    VM_NEXT();
}

d_stack_arith: {
    // add, sub or mul of two numbers on the stack: as the handlers compute them.
    if (VM_USUALLY((op->flags & kFlagPlain) != 0 && sp + 2 * kSlotBytes <= base) &&
        Load<uint32_t>(sp + 12) == KIND_REAL && Load<uint32_t>(sp + kSlotBytes + 12) == KIND_REAL) {
        // Two reals, the common case of expressions.
        const double l = ReadDouble(sp + kSlotBytes);
        const double r = ReadDouble(sp);
        const double d = op->aux == kArithAdd ? l + r : op->aux == kArithSub ? l - r : l * r;
        sp += kSlotBytes;
        WriteSlot(sp, Load<uint64_t>(&d), KIND_REAL);
        pc = op->next;
        VM_NEXT_NO_PUSH();
    }
    int left;
    int right;
    if (!StackPair(op, sp, base, &left, &right)) goto op_word;
    uint8_t* const result = sp + kSlotBytes;
    ArithInPlace(op->aux, left, result, right, Load<uint64_t>(sp));
    sp = result;
    pc = op->next;
    VM_NEXT_NO_PUSH();
}

d_push_arith: {
    // push R; add/sub/mul: the item on top and R, the result in the item's place.
    int left;
    int rightClass;
    uint64_t right;
    if (!TopAndSource(op, sp, base, slots, &left, &rightClass, &right)) goto op_word;
    ArithInPlace(op->aux, left, sp, rightClass, right);
    pc = op->next;
    VM_NEXT_NO_PUSH();
}

d_arith_push: {
    // push L; push R; add/sub/mul: the result pushed.
    if (VM_USUALLY((op->flags & kFlagPlain) != 0)) {
        double l;
        double r;
        if (VM_USUALLY(RealPair(op, slots, &l, &r))) {
            const double d = op->aux == kArithAdd ? l + r : op->aux == kArithSub ? l - r : l * r;
            sp -= kSlotBytes;
            WriteSlot(sp, Load<uint64_t>(&d), KIND_REAL);
            pc = op->next;
            VM_NEXT();
        }
    }
    uint64_t left;
    uint64_t right;
    int leftClass;
    int rightClass;
    if (!FusedOperands(op, slots, &left, &leftClass, &right, &rightClass)) goto op_word;
    uint64_t result;
    const uint32_t kind = Arith(op->aux, leftClass, left, rightClass, right, &result);
    sp -= kSlotBytes;
    WriteSlot(sp, result, kind);
    pc = op->next;
    VM_NEXT();
}

d_arith_push_slots: {
    // Two slots that hold reals (with no flags); anything else takes the general entry.
    const ScopeSlots& first = ScopeOf(slots, op->left);
    const ScopeSlots& second = ScopeOf(slots, op->right);
    if (VM_RARELY(op->a >= first.count || op->b >= second.count)) goto d_arith_push;
    const ScriptValue& left = first.slots[op->a];
    const ScriptValue& right = second.slots[op->b];
    if (VM_RARELY((left.kind | right.kind) != KIND_REAL)) goto d_arith_push;
    const double d = RealArith(op->aux, left.real, right.real);
    sp -= kSlotBytes;
    WriteSlot(sp, Load<uint64_t>(&d), KIND_REAL);
    pc = op->next;
    VM_NEXT();
}

d_arith_push_slot_real: {
    // A slot that holds a real and a constant.
    const ScopeSlots& first = ScopeOf(slots, op->left);
    if (VM_RARELY(op->a >= first.count || first.slots[op->a].kind != KIND_REAL)) goto d_arith_push;
    const double d = RealArith(op->aux, first.slots[op->a].real, Load<double>(&op->real));
    sp -= kSlotBytes;
    WriteSlot(sp, Load<uint64_t>(&d), KIND_REAL);
    pc = op->next;
    VM_NEXT();
}

d_stack_set: {
    int left;
    int right;
    if (!StackPair(op, sp, base, &left, &right)) goto op_word;
    const bool holds = Decide(op, left, Load<uint64_t>(sp + kSlotBytes), right, Load<uint64_t>(sp));
    sp += kSlotBytes;
    WriteSlot(sp, holds ? 1u : 0u, KIND_INT32);
    pc = op->next;
    VM_NEXT_NO_PUSH();
}

d_stack_set_branch: {
    // set; bt/bf: the outcome never goes through the stack.
    int left;
    int right;
    if (((VM_BranchCount + 1) & 0xFFFu) == 0 || !StackPair(op, sp, base, &left, &right)) goto op_word;
    ++VM_BranchCount;
    const bool taken = Decide(op, left, Load<uint64_t>(sp + kSlotBytes), right, Load<uint64_t>(sp));
    sp += 2 * kSlotBytes;
    pc = taken ? op->target : op->next;
    VM_NEXT_NO_PUSH();
}

d_push_set_branch: {
    // push R; set; bt/bf: the item on top against R.
    int left;
    int rightClass;
    uint64_t right;
    if (((VM_BranchCount + 1) & 0xFFFu) == 0 || !TopAndSource(op, sp, base, slots, &left, &rightClass, &right)) goto op_word;
    ++VM_BranchCount;
    const bool taken = Decide(op, left, Load<uint64_t>(sp), rightClass, right);
    sp += kSlotBytes;
    pc = taken ? op->target : op->next;
    VM_NEXT_NO_PUSH();
}

slow:
    pc = ipc + VM_InstructionBytes(word);
    state->pc = pc;
    state->instructionPc = ipc;
    sp = kDispatch[VM_WordIndex(word)](word, sp, operand, state);
after_slow:
    if (state->aborted) return sp;
    VM_RELOAD();
    if (Script_Exception.pending) {
        if (!TryDeliver(state, &sp)) return sp;
        VM_RELOAD();
    }
    VM_NEXT();

op_push_i:
    pc = ipc + 4;
    sp = PushInt32(sp, VM_WordImmediate(word));
    VM_NEXT();

op_push: {
    const uint32_t type = VM_WordType1(word);
    if ((word & VM_WORD_OPERAND) == 0) goto slow;
    pc = ipc + 4 + VM_OperandBytes[type];
    if (type == VT_INT32) {
        sp = PushInt32(sp, Load<int32_t>(operand));
        VM_NEXT();
    }
    if (type == VT_DOUBLE) {
        sp = PushDouble(sp, Load<double>(operand));
        VM_NEXT();
    }
    if (type != VT_VALUE) goto slow;
    uint32_t scope;
    const ScriptValue* source = FastSlot(word, Load<uint32_t>(operand), slots, &scope);
    if (source == nullptr) goto slow;
    const uint32_t kind = source->Kind();
    if (kind == KIND_UNSET || kind == KIND_ARRAY) goto slow;
    if (IsNumberKind(kind)) {
        fuseKind = kind;
        fusePayload = Load<uint64_t>(source);
        fuseHigh = Load<uint64_t>(reinterpret_cast<const uint8_t*>(source) + 8);
        goto fuse;
    }
    sp -= kSlotBytes;
    if (ScriptValue_HoldsRecord(kind)) {
        ScriptValue_CopyNew(ValueAt(sp), source);
    } else {
        CopySlot(sp, source);
    }
    VM_NEXT();
}

op_push_builtin: {
    // A builtin variable's getter, called with no instance.
    const uint32_t index = Load<uint32_t>(operand) & 0x0FFFFFFFu;
    if (index >= static_cast<uint32_t>(BuiltinVariable_Count) || BuiltinVariable_Table[index].getter == nullptr) goto slow;
    pc = ipc + 8;
    sp = PushDouble(sp, 0.0);
    state->pc = pc;
    state->instructionPc = ipc;
    BuiltinVariable_Table[index].getter(nullptr, ARRAY_INDEX_NONE, ValueAt(sp));
    if (state->aborted || Script_Exception.pending) goto after_slow;
    if (IsNumberKind(SlotKind(sp))) {
        // A number (as arguments are) may start a fused form: it comes off the stack again.
        fuseKind = SlotKind(sp);
        fusePayload = Load<uint64_t>(sp);
        fuseHigh = Load<uint64_t>(sp + 8);
        sp += kSlotBytes;
        goto fuse;
    }
    VM_NEXT();
}

op_push_local: {
    const uint32_t slot = (Load<uint32_t>(operand) & 0x0FFFFFFFu) - static_cast<uint32_t>(VARIABLE_ID_SLOT_BASE);
    ScriptValue* const localSlots = slots[kScopeLocal].slots;
    if (slot >= slots[kScopeLocal].count || localSlots[slot].Kind() == KIND_UNSET) goto slow;
    pc = ipc + 8;
    if (IsNumberKind(localSlots[slot].Kind())) {
        fuseKind = localSlots[slot].Kind();
        fusePayload = Load<uint64_t>(&localSlots[slot]);
        fuseHigh = Load<uint64_t>(reinterpret_cast<const uint8_t*>(&localSlots[slot]) + 8);
        goto fuse;
    }
    sp -= kSlotBytes;
    if (ScriptValue_HoldsRecord(localSlots[slot].kind)) {
        ScriptValue_CopyNew(ValueAt(sp), &localSlots[slot]);
    } else {
        CopySlot(sp, &localSlots[slot]);
    }
    VM_NEXT();
}

op_push_global: {
    const ScopeSlots& global = slots[kScopeGlobal];
    const uint32_t slot = (Load<uint32_t>(operand) & 0x0FFFFFFFu) - static_cast<uint32_t>(VARIABLE_ID_SLOT_BASE);
    if (slot >= global.count) goto slow;
    const ScriptValue* source = &global.slots[slot];
    if (source->Kind() == KIND_UNSET) goto slow;
    pc = ipc + 8;
    sp -= kSlotBytes;
    if (ScriptValue_HoldsRecord(source->kind)) {
        ScriptValue_CopyNew(ValueAt(sp), source);
    } else {
        CopySlot(sp, source);
    }
    VM_NEXT();
}

fuse: {
    // A push of a number (fuseKind, fusePayload; pc is past it) that starts one of
    // the common sequences runs them as one step:
    //   push A; push B; set; bt/bf       (every loop and `if`)
    //   push A; push B; add/sub; pop X   (counters and sums)
    // where B is a constant or a number in a fast slot and X a fast slot. Only
    // sequences that cannot fail are taken, so no error, line or stop can fall
    // inside one; a breakpoint patched over any of their words leaves them apart.
    FusedPush right;
    if (pc + 4 > length || !ReadFusedPush(code + pc, slots, &right)) goto fuse_none;
    const int32_t at3 = pc + right.bytes;
    if (at3 + 8 > length) goto fuse_none;  // the third word and the fourth
    const uint32_t word3 = Load<uint32_t>(code + at3);
    const uint32_t word4 = Load<uint32_t>(code + at3 + 4);
    const int rightClass = KindClass(VM_WordType1(word3), right.kind);
    const int leftClass = KindClass(VM_WordType2(word3), fuseKind);
    if (rightClass == 0 || leftClass == 0) goto fuse_none;
    const uint8_t op3 = VM_WordOpcode(word3);
    if (op3 == OP_SET) {
        const uint32_t compare = (word3 >> 8) & 0xFu;
        if (compare < CMP_LT || compare > CMP_GT) goto fuse_none;
        if ((VM_WordOpcode(word4) != OP_BT && VM_WordOpcode(word4) != OP_BF) || ((VM_BranchCount + 1) & 0xFFFu) == 0) {
            goto fuse_none;
        }
        const int32_t outcome = CompareNumbers(compare, leftClass, fusePayload, rightClass, right.payload);
        ++VM_BranchCount;
        const int32_t at4 = at3 + 4;
        const bool taken = (outcome != 0) == (VM_WordOpcode(word4) == OP_BT);
        pc = taken ? at4 + VM_WordBranchOffset(word4) * 4 : at4 + 4;
        VM_NEXT_NO_PUSH();
    }
    if ((op3 != OP_ADD && op3 != OP_SUB) || (word3 & 0x0F00u) != 0) goto fuse_none;
    {
        // The pop: as op_pop takes it.
        const uint32_t first = VM_WordType1(word4);
        const uint32_t second = VM_WordType2(word4);
        if (VM_WordOpcode(word4) != OP_POP || (first != VT_VALUE && first != VT_INT32) || ObjectModel_Enabled) {
            goto fuse_none;
        }
        if (at3 + 12 > length) goto fuse_none;
        uint32_t scope;
        ScriptValue* target = FastSlot(word4, Load<uint32_t>(code + at3 + 8), slots, &scope);
        if (target == nullptr || target->Kind() == KIND_ARRAY) goto fuse_none;
        const bool keepFlags = scope == kScopeGlobal;
        if (keepFlags && target->Kind() == KIND_UNSET) goto fuse_none;
        const bool add = op3 == OP_ADD;
        uint64_t payload;
        uint32_t kind;
        if (leftClass == 1 && rightClass == 1) {
            const uint32_t a = static_cast<uint32_t>(fusePayload);
            const uint32_t b = static_cast<uint32_t>(right.payload);
            payload = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(add ? a + b : a - b)));
            kind = KIND_INT32;
        } else {
            const double a = PayloadDouble(leftClass, fusePayload);
            const double b = PayloadDouble(rightClass, right.payload);
            const double d = add ? a + b : a - b;
            payload = Load<uint64_t>(&d);
            kind = KIND_REAL;
        }
        if (!StoreForm(second, &payload, &kind)) goto fuse_none;
        const uint32_t flags = target->flags;
        if (ScriptValue_HoldsRecord(target->kind)) ScriptValue_Free(target);
        WriteSlot(reinterpret_cast<uint8_t*>(target), payload, kind);
        if (keepFlags) target->flags = flags;
        pc = at3 + 12;
        VM_NEXT_NO_PUSH();
    }
}
fuse_none:
    // Not a fused sequence: the push alone.
    sp -= kSlotBytes;
    Store<uint64_t>(sp, fusePayload);
    Store<uint64_t>(sp + 8, fuseHigh);
    VM_NEXT();

op_pop: {
    // A store of a number or a value into a local, global, self or other slot.
    const uint32_t first = VM_WordType1(word);
    const uint32_t second = VM_WordType2(word);
    if ((word & VM_WORD_OPERAND) == 0 || (first != VT_VALUE && first != VT_INT32) || ObjectModel_Enabled) goto slow;
    if (second != VT_DOUBLE && second != VT_INT32 && second != VT_VALUE) goto slow;
    if (sp + kSlotBytes > base) goto slow;
    uint32_t scope;
    ScriptValue* target = FastSlot(word, Load<uint32_t>(operand), slots, &scope);
    if (target == nullptr || target->Kind() == KIND_ARRAY) goto slow;
    // A global keeps its flags word (one never set before takes the general path).
    const bool keepFlags = scope == kScopeGlobal;
    if (keepFlags && target->Kind() == KIND_UNSET) goto slow;
    const uint32_t flags = target->flags;
    if (second == VT_VALUE) {
        // An array's owner record points at the stack slot; with-block records never leave the stack.
        if (SlotKind(sp) == KIND_ARRAY || SlotKind(sp) == KIND_ITERATOR) goto slow;
        if (ScriptValue_HoldsRecord(target->kind)) ScriptValue_Free(target);
        CopySlot(target, sp);  // the stack item's reference moves into the slot
    } else {
        if (SlotKind(sp) != (second == VT_INT32 ? KIND_INT32 : KIND_REAL)) goto slow;
        const double d = second == VT_INT32 ? static_cast<double>(ReadInt32(sp)) : ReadDouble(sp);
        if (ScriptValue_HoldsRecord(target->kind)) ScriptValue_Free(target);
        WriteSlot(reinterpret_cast<uint8_t*>(target), Load<uint64_t>(&d), KIND_REAL);
    }
    if (keepFlags) target->flags = flags;
    sp += kSlotBytes;
    pc = ipc + 8;
    VM_NEXT_NO_PUSH();
}

op_conv: {
    const uint32_t from = VM_WordType1(word);
    const uint32_t to = VM_WordType2(word);
    if ((word & 0x0F00u) != 0 || sp + kSlotBytes > base) goto slow;
    const uint32_t kind = SlotKind(sp);
    pc = ipc + 4;
    if (from == VT_VALUE && to == VT_INT32) {
        if (kind == KIND_REAL) {
            WriteSlot(sp, static_cast<uint64_t>(static_cast<int64_t>(Safe_DoubleToInt32(ReadDouble(sp)))), KIND_INT32);
            VM_NEXT_NO_PUSH();
        }
        if (kind == KIND_INT32) VM_NEXT_NO_PUSH();
        goto slow;
    }
    if (from == VT_INT32 && to == VT_VALUE && kind == KIND_INT32) {
        const double d = ReadInt32(sp);
        WriteSlot(sp, Load<uint64_t>(&d), KIND_REAL);
        VM_NEXT_NO_PUSH();
    }
    if (from == VT_DOUBLE && to == VT_VALUE && kind == KIND_REAL) VM_NEXT_NO_PUSH();  // already a real value
    goto slow;
}

op_add:
op_sub: {
    if ((word & 0x0F00u) != 0 || sp + 2 * kSlotBytes > base) goto slow;
    const int right = NumberClass(VM_WordType1(word), sp);
    const int left = NumberClass(VM_WordType2(word), sp + kSlotBytes);
    if (right == 0 || left == 0) goto slow;
    const bool add = VM_WordIndex(word) == 12;
    pc = ipc + 4;
    uint8_t* const result = sp + kSlotBytes;
    if (right == 1 && left == 1) {
        const uint32_t a = static_cast<uint32_t>(ReadInt32(result));
        const uint32_t b = static_cast<uint32_t>(ReadInt32(sp));
        WriteSlot(result, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(add ? a + b : a - b))), KIND_INT32);
    } else {
        const double a = AsDouble(left, result);
        const double b = AsDouble(right, sp);
        const double d = add ? a + b : a - b;
        WriteSlot(result, Load<uint64_t>(&d), KIND_REAL);
    }
    sp = result;
    VM_NEXT_NO_PUSH();
}

op_set: {
    const uint32_t kind = (word >> 8) & 0xFu;
    if (kind < CMP_LT || kind > CMP_GT || sp + 2 * kSlotBytes > base) goto slow;
    const int right = NumberClass(VM_WordType1(word), sp);
    const int left = NumberClass(VM_WordType2(word), sp + kSlotBytes);
    if (right == 0 || left == 0) goto slow;
    const double d = right == 1 && left == 1
                         ? static_cast<double>(static_cast<int64_t>(ReadInt32(sp + kSlotBytes)) - ReadInt32(sp))
                         : AsDouble(left, sp + kSlotBytes) - AsDouble(right, sp);
    const double e = Math_Epsilon;
    pc = ipc + 4;
    int32_t outcome;
    switch (kind) {
        case CMP_LT: outcome = d < -e; break;
        case CMP_LE: outcome = d <= e; break;
        case CMP_EQ: outcome = -e <= d && d <= e; break;
        case CMP_NE: outcome = d < -e || d > e; break;
        case CMP_GE: outcome = d >= -e; break;
        default: outcome = d > e; break;
    }
    sp += 2 * kSlotBytes;
    // A comparison feeding a conditional branch, as every loop and `if` has: the
    // branch is taken here and its outcome never goes through the stack.
    if (pc + 4 <= length && ((VM_BranchCount + 1) & 0xFFFu) != 0) {
        const uint32_t next = Load<uint32_t>(code + pc);
        const uint32_t nextIndex = VM_WordIndex(next);
        if (VM_WordOpcode(next) == OP_BT || VM_WordOpcode(next) == OP_BF) {
            ++VM_BranchCount;
            const bool taken = (outcome != 0) == (nextIndex == 23);
            pc = taken ? pc + VM_WordBranchOffset(next) * 4 : pc + 4;
            VM_NEXT_NO_PUSH();
        }
    }
    sp = PushInt32(sp, outcome);
    VM_NEXT_NO_PUSH();
}

op_call: {
    // A builtin: called straight from the table with its arguments where they lie
    // on the stack, its result made in place in the free slot below them. Scripts,
    // script_execute and extensions take the handler.
    if (VM_WordType1(word) != VT_INT32 || (word & VM_WORD_OPERAND) == 0) goto slow;
    callId = Load<int32_t>(operand);
    callArgc = static_cast<int32_t>(word & 0xFFFFu);
    if (static_cast<uint32_t>(callId) >= static_cast<uint32_t>(Builtin_Count) || sp + callArgc * kSlotBytes > base) goto slow;
    pc = ipc + 8;
}
call_builtin: {
    state->pc = pc;
    state->instructionPc = ipc;
    uint8_t* const resultAt = sp - kSlotBytes;
    WriteSlot(resultAt, 0, KIND_REAL);
    Builtin_CallByIndex(callId, *ValueAt(resultAt), state->self, state->other, callArgc, ValueAt(sp));
    VM_CurrentState = state;
    if (Script_Exception.pending) {
        ScriptValue_Free(ValueAt(resultAt));
        goto after_slow;
    }
    for (int32_t i = 0; i < callArgc; ++i) ScriptValue_Free(ValueAt(sp + i * kSlotBytes));
    if (callArgc > 0) {
        sp += (callArgc - 1) * kSlotBytes;
        CopySlot(sp, resultAt);
    } else {
        sp = resultAt;
    }
    goto after_slow;  // the builtin may have changed whatever the loop keeps
}

op_branch:
    if (((VM_BranchCount + 1) & 0xFFFu) == 0) goto slow;  // the handler pumps messages
    ++VM_BranchCount;
    pc = ipc + VM_WordBranchOffset(word) * 4;
    VM_NEXT_NO_PUSH();

op_branch_true:
op_branch_false: {
    if (((VM_BranchCount + 1) & 0xFFFu) == 0 || sp + kSlotBytes > base || SlotKind(sp) != KIND_INT32) goto slow;
    ++VM_BranchCount;
    const bool taken = (ReadInt32(sp) != 0) == (VM_WordIndex(word) == 23);
    sp += kSlotBytes;
    pc = taken ? ipc + VM_WordBranchOffset(word) * 4 : ipc + 4;
    VM_NEXT_NO_PUSH();
}
#undef VM_NEXT_NO_PUSH
#undef VM_NEXT
#undef VM_DISPATCH
#undef VM_RELOAD_RETURN
#undef VM_RELOAD_CALL
#undef VM_RELOAD
}

template <bool kDebug>
void RunLoop(VMExecState* state, ScriptValue* result) {
    uint8_t* sp = VM::StackBase(state);
    const int32_t savedArgCount = VM_ArgCount;
    VM_CurrentState = state;

    for (;;) {
        if (kDebug) {
            sp = RunInstructionsDebug(state, sp);
        } else if ((state->pc & 3) == 0 && state->pc <= state->codeLength) {
            sp = RunInstructions<true>(state, sp);
        } else {
            sp = RunInstructions<false>(state, sp);
        }
        if (state->aborted) {
            sp = UnwindFrames(state, sp);
            break;
        }
        // The execution form handed the rest of the code to the word loop.
        if (!kDebug && !Script_Exception.pending && state->pc < state->codeLength) continue;
        // The end of the code, or an exception another run catches: leave a call.
        if (state->callDepth > 0) {
            sp = VM::PopFrame(sp, state);
            continue;
        }
        break;
    }

    VM_ArgCount = savedArgCount;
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

// ---------------------------------------------------------------------------
// Installation

void VM_SetGameTables(const VMGameTables& tables) {
    g_tables = tables;
    VM_ScriptsChanged();
}

void VM_ReleaseGame() {
    g_tables = VMGameTables{};
    VM_ScriptsChanged();
    VM::FreeLocalsCache();
}

int32_t VM_CodeLocalSlots(const CCode* code) {
    const int32_t own = code != nullptr ? code->localsCount : 0;
    return own > g_tables.localSlotCount ? own : g_tables.localSlotCount;
}
const VMGameTables& VM_GameTables() { return g_tables; }
void VM_SetServiceHooks(const VMServiceHooks& hooks) {
    g_services = hooks;
    VM_ScriptsChanged();
}
void VM_SetDebuggerHooks(const VMDebuggerHooks& hooks) { g_debugger = hooks; }
const char* VM_LastErrorText() { return g_lastError; }
void VM_ClearLastError() { g_lastError[0] = '\0'; }

uint8_t* VM::Dispatch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state) {
    return kDispatch[VM_WordIndex(word)](word, sp, operand, state);
}

const VMServiceHooks& VM::Services() { return g_services; }
const VMServiceHooks& VM_ServiceHooks() { return g_services; }
const VMDebuggerHooks& VM_DebuggerHooks() { return g_debugger; }
const VMDebuggerHooks& VM::Debugger() { return g_debugger; }
bool VM::DebuggerConnected() { return g_debugger.connected != nullptr && g_debugger.connected(); }

void VM_Init() {
    VM_ClearBreakpoints();
    VM_DebugInstructionCounter = 0;
    VM_InitWithList();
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
ScriptThrowHook ScriptException_ThrowHook() { return g_throwHook; }
void ScriptException_ThrowText(const char* message) { DefaultThrow(message, false); }

void ScriptException_Throw(const ScriptValue* value) {
    ScriptException_Clear();
    ScriptValue copy = ScriptValue::Undefined();
    ScriptValue_CopyNew(&copy, value);
    std::memcpy(Script_Exception.thrown, &copy, sizeof copy);
    Script_Exception.pending = true;
}

void ScriptException_Clear() {
    ScriptValue held;
    std::memcpy(static_cast<void*>(&held), Script_Exception.thrown, sizeof held);
    if (Script_Exception.pending) ScriptValue_Free(&held);
    std::memset(Script_Exception.thrown, 0, sizeof Script_Exception.thrown);
    Script_Exception.pending = false;
}

void JS_ThrowReferenceError(const char* message) { (g_throwHook != nullptr ? g_throwHook : DefaultThrow)(message, false); }
void JS_ThrowTypeError(const char* message) { (g_throwHook != nullptr ? g_throwHook : DefaultThrow)(message, true); }

// ---------------------------------------------------------------------------
// Runs

// Locals objects of finished calls, kept for the next call: a script call makes
// and frees one every time. A kept object has released slots, no properties and
// is out of the global object table until it is handed out again.
namespace {
// Stack blocks of the first size that finished runs leave, kept for the next run
// (every event of every instance is a run). A kept block is not cleared: a run
// reads only items it pushed, its frames and its arguments, which it writes first.
constexpr int32_t kStackCacheSize = 8;
uint8_t* g_stackCache[kStackCacheSize];
int32_t g_stacksCached = 0;

uint8_t* TakeStackBlock(int64_t size) {
    if (size == VM_STACK_BLOCK && g_stacksCached > 0) return g_stackCache[--g_stacksCached];
    return static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(size)));
}

void ReturnStackBlock(VMExecState* state) {
    if (state->stackSize == VM_STACK_BLOCK && g_stacksCached < kStackCacheSize) {
        g_stackCache[g_stacksCached++] = state->stack;
    } else {
        MEM_FREE(state->stack);
    }
    state->stack = nullptr;
}

constexpr int32_t kLocalsCacheSize = 64;
ZQObjectBase* g_localsCache[kLocalsCacheSize];
int32_t g_localsCached = 0;

}  // namespace

ZQObjectBase* VM::AllocLocals(int32_t count) {
    if (count < 0) count = 0;
    if (g_localsCached > 0) {
        ZQObjectBase* locals = g_localsCache[--g_localsCached];
        if (locals->slotCapacity < count) {
            locals->slots = static_cast<ScriptValue*>(MEM_REALLOC(locals->slots, static_cast<size_t>(count) * sizeof(ScriptValue)));
            locals->slotCapacity = count;
        }
        locals->slotCount = count;
        for (int32_t i = 0; i < count; ++i) locals->slots[i] = ScriptValue::Unset();
        ObjectTable_Add(locals);
        return locals;
    }
    ZQObjectBase* locals = ZQObjectBase::Alloc(count, KIND_UNSET);
    locals->outerScope = nullptr;
    return locals;
}

void VM::FreeLocals(ZQObjectBase* locals) {
    if (locals == nullptr) return;
    if (g_localsCached == kLocalsCacheSize || locals->type != OBJECT_TYPE_PLAIN || locals->properties.Count() != 0 ||
        locals->slots == nullptr) {
        ZQObjectBase::Free(locals);
        return;
    }
    for (int32_t i = 0; i < locals->slotCount; ++i) ScriptValue_Free(&locals->slots[i]);
    locals->outerScope = nullptr;
    ObjectTable_Remove(locals);
    g_localsCache[g_localsCached++] = locals;
}

void VM::FreeLocalsCache() {
    while (g_stacksCached > 0) MEM_FREE(g_stackCache[--g_stacksCached]);
    while (g_localsCached > 0) delete g_localsCache[--g_localsCached];
}

int32_t VM::StackSize(int32_t type) { return type >= 0 && type < 16 ? VM::kStackBytes[type] : 0; }
int32_t VM::OperandSize(int32_t type) { return type >= 0 && type < 16 ? VM_OperandBytes[type] : 0; }

uint8_t* VM::ReadOperand(ScriptValue* out, int32_t type, uint8_t* sp) {
    switch (type) {
        case VT_DOUBLE:
        case VT_FLOAT:
            *out = ScriptValue::Real(VM::ReadDouble(sp));
            return sp + VM::kSlotBytes;
        case VT_INT32:
            *out = ScriptValue::Real(VM::ReadInt32(sp));
            return sp + VM::kSlotBytes;
        case VT_INT64:
            *out = ScriptValue::Real(static_cast<double>(VM::ReadInt64(sp)));
            return sp + VM::kSlotBytes;
        case VT_BOOL:
            *out = ScriptValue::Bool(VM::ReadInt32(sp) != 0);
            return sp + VM::kSlotBytes;
        case VT_VALUE:
            std::memcpy(static_cast<void*>(out), sp, sizeof *out);
            return sp + VM::kSlotBytes;
        case VT_STRING:
            *out = ScriptValue::Undefined();
            out->str = VM::ReadString(sp);
            out->kind = KIND_STRING;
            return sp + VM::kSlotBytes;
        case VT_DECLARE:
            *out = ScriptValue::Undefined();
            return sp;
        default:
            return sp;
    }
}

void VM::StackOverflow(VMExecState* state) {
    const char* name = state != nullptr && VM::CodeName(state) != nullptr ? VM::CodeName(state) : "";
    LogConsole->Output("Stack overflow... in %s\n", name);
    MessageBox_Show("Stack overflow...", name, MessageBoxKind::Error);
    if (state != nullptr) {
        state->aborted = true;
        state->pc = state->codeLength;
    }
}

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
    if (Error_WatchEvaluation) {
        Error_Pending = true;
        return;
    }
    ReportRuntimeError(g_lastError, true);
    if (Run_Chained) {
        if (g_services.gameEnd != nullptr) {
            g_services.gameEnd();
        } else {
            Run_RequestEndGame();
        }
        return;
    }
    std::exit(-1);
}

uint8_t* VM::GrowStack(uint8_t* sp, VMExecState* state) {
    // The block doubles (by at least 16384 bytes), so deep recursion copies the stack
    // a logarithmic number of times rather than once per 16384 bytes.
    const int64_t oldSize = state->stackSize;
    const int64_t growth = oldSize > VM_STACK_BLOCK ? oldSize : VM_STACK_BLOCK;
    const int64_t newSize = oldSize + growth;
    if (newSize > VM_STACK_LIMIT) {
        VM::StackOverflow(state);
        return sp;
    }
    uint8_t* const oldBlock = state->stack;
    uint8_t* const newBlock = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(newSize)));
    std::memcpy(newBlock + growth, oldBlock, static_cast<size_t>(oldSize));
    const ptrdiff_t shift = (newBlock - oldBlock) + growth;
    // The run's own argument pointer lies in the block; one of an outer run does not.
    const bool argsInBlock = reinterpret_cast<uint8_t*>(VM_Args) >= oldBlock &&
                             reinterpret_cast<uint8_t*>(VM_Args) < oldBlock + state->stackSize;
    const auto moved = [&](auto* at) {
        using Pointer = decltype(at);
        const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(at);
        const bool inBlock = bytes >= oldBlock && bytes < oldBlock + oldSize;
        return inBlock ? reinterpret_cast<Pointer>(reinterpret_cast<uint8_t*>(at) + shift) : at;
    };
    // Every frame of the run lies in the block: their links move with it.
    if (state->frame != nullptr) state->frame = moved(state->frame);
    for (VMFrame* frame = state->frame; frame != nullptr; frame = frame->previous) {
        frame->previous = frame->previous != nullptr ? moved(frame->previous) : nullptr;
    }
    MEM_FREE(oldBlock);
    state->stack = newBlock;
    state->stackSize = static_cast<int32_t>(newSize);
    if (argsInBlock) VM_Args = reinterpret_cast<ScriptValue*>(reinterpret_cast<uint8_t*>(VM_Args) + shift);
    return sp + shift;
}

uint8_t* VM::EnterScript(CCode* script, int32_t argc, uint8_t* sp, VMExecState* state) {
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
    if (VM_TraceFlag) LogConsole->Output("script call = %s\n", script->name != nullptr ? script->name : "");
    return PushFrame(script, code, argc, sp, state);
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

void VM::ExecLoop(VMExecState* state, ScriptValue* result) {
    RunLoop<false>(state, result);
    ReturnStackBlock(state);
    ReleaseOwnLocals(state);
}

void VM::ExecLoopDebug(VMExecState* state, ScriptValue* result, bool freeSuppliedLocals) {
    RunLoop<true>(state, result);
    ReturnStackBlock(state);
    if (freeSuppliedLocals && state->localsSupplied > 0 && state->locals != nullptr) {
        VM::FreeLocals(state->locals);
        state->locals = nullptr;
    }
    ReleaseOwnLocals(state);
}

void VM::Exec(CCode* code, CInstance* self, CInstance* other, ScriptValue* result, ZQObjectBase* locals, int32_t argc,
              ScriptValue* args, int32_t flags, ZQObjectBase* scope) {
    if (code == nullptr || code->bytecode == nullptr) return;
    if (!VM_VerifyCode(code)) return;
    VMBuffer* buffer = code->bytecode;
    if (argc < 0) argc = 0;

    VMExecState state;
    if (g_execDepth >= VM_EXEC_DEPTH_LIMIT) {
        state.codeObject = code;
        VM::StackOverflow(&state);
        return;
    }
    if (VM_TraceFlag) LogConsole->Output("script = %s\n", code->name != nullptr ? code->name : "");
    if (VM_DisassembleFlag) VM_Disassemble(code->name, buffer, LogConsole);

    // The arguments sit at the top of the block (its last 16 bytes unused), the
    // entry frame below them; a long argument list gets a larger first block.
    const int64_t needed = 16 + static_cast<int64_t>(argc) * VM::kSlotBytes + static_cast<int64_t>(sizeof(VMFrame)) +
                           VM_STACK_BLOCK;
    const int64_t size = needed <= VM_STACK_BLOCK * 2 ? VM_STACK_BLOCK : (needed + VM_STACK_BLOCK - 1) / VM_STACK_BLOCK * VM_STACK_BLOCK;
    if (size > VM_STACK_LIMIT) {
        state.codeObject = code;
        VM::StackOverflow(&state);
        return;
    }
    state.stack = TakeStackBlock(size);
    state.stackSize = static_cast<int32_t>(size);
    state.self = self;
    state.other = other;
    state.codeBytes = buffer->code;
    state.code = buffer;
    state.codeObject = code;
    state.pc = code->sharedBodyOffset;
    state.callDepth = 0;
    state.codeLength = buffer->length;

    uint8_t* const argBase = state.stack + size - 16 - static_cast<int64_t>(argc) * VM::kSlotBytes;
    std::memset(argBase, 0, static_cast<size_t>(16 + static_cast<int64_t>(argc) * VM::kSlotBytes));  // a kept block
    if (argc > 0 && args != nullptr) std::memcpy(argBase, static_cast<const void*>(args), static_cast<size_t>(argc) * VM::kSlotBytes);
    const int32_t savedArgCount = VM_ArgCount;
    ScriptValue* const savedArgs = VM_Args;
    VM_ArgCount = argc;
    VM_Args = VM::ValueAt(argBase);
    VMFrame* const entry = reinterpret_cast<VMFrame*>(argBase - sizeof(VMFrame));
    std::memset(static_cast<void*>(entry), 0, sizeof *entry);
    state.frame = entry;

    VMExecState* const previous = VM_CurrentState;
    if (previous != nullptr) previous->inner = &state;
    state.previous = previous;
    VM_CurrentState = &state;
    ++g_execDepth;

    SetUpLocals(&state, locals, true, VM_CodeLocalSlots(code), scope);
    ZQObjectBase* const savedHead = ScopeChainHead;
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
        ScopeChainHead = selfObject;
    }

    if (VM::DebuggerConnected()) {
        VM::ExecLoopDebug(&state, result, false);
    } else {
        VM::ExecLoop(&state, result);
    }

    --g_execDepth;
    if (previous != nullptr) previous->inner = nullptr;
    VM_CurrentState = previous;
    VM_ArgCount = savedArgCount;
    VM_Args = savedArgs;
    if (linked != nullptr) linked->outerScope = linkedOuter;
    ScopeChainHead = savedHead;
    ReleaseOwnLocals(&state);
}
