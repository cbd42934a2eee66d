// The operands of the plain loop's inline forms: the scopes' slot arrays, the
// classes of numbers the inline arithmetic takes, the sources and stores of the
// fused entries, and the arithmetic and comparisons as the handlers compute them.
// Shared by the entries (vm_forms.h) and the loop (vm_exec.cpp) only.
#pragma once

#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/safe_math.h"
#include "core/vm/vm_buffer.h"
#include "core/vm/vm_decode.h"
#include "core/vm/vm_internal.h"
#include "core/vm/vm_quit.h"
#include "core/vm/vm_rules.h"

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

namespace VM::Forms {
// Operand classes of the inline arithmetic (Rules::NumberClass): 0 not handled
// inline, 1 int32, 2 real.
VM_HOT int KindClass(uint32_t type, uint32_t kind) { return Rules::NumberClass(type, kind); }
VM_HOT int NumberClass(uint32_t type, const uint8_t* at) { return KindClass(type, VM::SlotKind(at)); }
VM_HOT double AsDouble(int cls, const uint8_t* at) {
    return cls == Rules::kInt32 ? static_cast<double>(VM::ReadInt32(at)) : VM::ReadDouble(at);
}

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
            const uint32_t slot =
                (VM::Load<uint32_t>(at + 4) & 0x0FFFFFFFu) - static_cast<uint32_t>(VARIABLE_ID_SLOT_BASE);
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
    return cls == Rules::kInt32 ? static_cast<double>(static_cast<int32_t>(payload)) : VM::Load<double>(&payload);
}

// The difference `set` compares of a left and right number of the given classes
// (their payloads as stack slots hold them).
VM_HOT double Difference(int leftClass, uint64_t left, int rightClass, uint64_t right) {
    return leftClass == Rules::kInt32 && rightClass == Rules::kInt32
               ? Rules::Int32Difference(static_cast<int32_t>(left), static_cast<int32_t>(right))
               : PayloadDouble(leftClass, left) - PayloadDouble(rightClass, right);
}

// The outcome of `set` of comparison `kind` on a left and right number of the given classes.
VM_HOT int32_t CompareNumbers(uint32_t kind, int leftClass, uint64_t left, int rightClass, uint64_t right) {
    return Rules::Holds(VM_CompareHolds(kind), Difference(leftClass, left, rightClass, right));
}

// The running call's arguments as the slots of kScopeArguments.
VM_HOT ScopeSlots ArgumentSlots() {
    return VMRun.Args != nullptr ? ScopeSlots{VMRun.Args, static_cast<uint32_t>(VMRun.ArgCount)}
                                 : ScopeSlots{nullptr, 0};
}

// The real a builtin variable that answers a script argument (`index`) gives: the
// argument itself, as its getter copies it; false when the variable is no longer
// such a reader, the call has no such argument or it holds no real.
VM_HOT bool ArgumentReal(uint32_t index, const ScriptValue** out) {
    // Entries past the count are never marked (the table is cleared with its count).
    const int32_t n = BuiltinVariable.Table[index].argument;
    if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(VMRun.ArgCount) || VMRun.Args == nullptr) return false;
    *out = &VMRun.Args[n];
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
    const ScopeSlots& owner = scopes[VM::SourceScopeOf(source)];
    if (value >= owner.count) return false;
    const ScriptValue& slot = owner.slots[value];
    const int cls = Rules::NumberClass(type, slot.Kind());
    if (cls == Rules::kNotNumber) return false;
    *isInt = cls == Rules::kInt32;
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
    if ((op->right & VM::kSourceSlot) != 0)
        return SlotNumber(op->right, op->b, op->types & 0xFu, slots, right, rightInt);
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
    const int32_t stored = Rules::StoredKind(second, *kind);
    if (stored < 0) return false;
    if (static_cast<uint32_t>(stored) != *kind) {  // an int32 stored as a real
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
    if (leftClass == Rules::kInt32 && rightClass == Rules::kInt32) {
        const int32_t r = Rules::Int32Arith(arith, static_cast<int32_t>(left), static_cast<int32_t>(right));
        *result = static_cast<uint64_t>(static_cast<int64_t>(r));
        return KIND_INT32;
    }
    const double d = Rules::RealArith(arith, PayloadDouble(leftClass, left), PayloadDouble(rightClass, right));
    *result = VM::Load<uint64_t>(&d);
    return KIND_REAL;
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
    return Rules::Holds(op->takenMask, Difference(leftClass, left, rightClass, right));
}

// The scope of a slot source or of a store, found by its byte alone: both hold
// the FastScope in bits 4-6, and a scope's place in `slots` is its FastScope
// times 16, the byte's own bits.
static_assert(sizeof(ScopeSlots) == 16, "a scope's place is its FastScope times 16");
VM_HOT const ScopeSlots& ScopeOf(const ScopeSlots* slots, uint8_t sourceOrStore) {
    return slots[(sourceOrStore & 0x70u) / sizeof(ScopeSlots)];
}

// The offset a compare-branch entry goes on to for the difference `d` of its two
// numbers (as reals). Were the epsilon NaN, no comparison would hold, as for
// unordered numbers.
VM_HOT int32_t CompareTarget(const VMOp* op, double d) {
    return Rules::Holds(op->takenMask, d) ? op->target : op->next;
}

// Whether a store entry's target slot takes a real in its payload alone: it holds
// a real with no flags, or it is a global's real (a global keeps its flags).
VM_HOT bool PlainRealTarget(const VMOp* op, const ScriptValue* target) {
    static_assert(KIND_REAL == 0, "a real with no flags has a zero second half");
    const uint64_t high = VM::Load<uint64_t>(reinterpret_cast<const uint8_t*>(target) + 8);
    return VM_USUALLY(high == 0) || ((high >> 32) == KIND_REAL && (op->store >> 4) == kScopeGlobal);
}

// The execution form's entry at `offset` (on its word grid).
VM_HOT const VMOp* EntryAt(const VMOp* ops, int32_t offset) {
    return reinterpret_cast<const VMOp*>(reinterpret_cast<const char*>(ops) + static_cast<uint32_t>(offset) * 8u);
}

// The plain loops' branch count and count-down to the branch that pumps
// messages. Every 4096th branch of VMRun.BranchCount goes to the branch handler,
// which pumps (and serves a debugger), and once a quit came every branch does.
// While the loop runs its own entries it counts down `left`, the branches it may
// still take itself before the handler's, in a register; it writes the count
// back (Flush: the count read at the last Sync plus the branches taken since)
// before anything outside the loop runs (a handler, a builtin, a getter, a
// frame's release, the loop's end) and reads both again (Sync) once such code
// ran: only such code pumps, requests a quit or runs other scripts. So a branch
// the loop takes costs a count-down and one test of the quit signal, which a
// signal handler sets at any time.
struct BranchPump {
    uint32_t left;
    uint32_t syncedCount;  // VMRun.BranchCount at the last Sync
    uint32_t syncedLeft;   // and `left` then
    VM_HOT void Sync() {
        syncedCount = VMRun.BranchCount;
        left = syncedLeft = VMRun.QuitRequested ? 0u : 0xFFFu - (syncedCount & 0xFFFu);
    }
    VM_HOT void Flush() const { VMRun.BranchCount = syncedCount + (syncedLeft - left); }
    // Whether the next branch is one the handler must take.
    VM_HOT bool Due() const { return left == 0 || VM_RARELY(PlatformEvents_QuitSignalCaught != 0); }
    // A branch the loop takes itself (Due was false).
    VM_HOT void Take() { --left; }
    // Whether the loop may take the next two branches itself: a quit signal that
    // comes between them is one that comes after them, as nothing between them
    // ends a run.
    VM_HOT bool TwoFree() const { return left >= 2 && VM_USUALLY(PlatformEvents_QuitSignalCaught == 0); }
};

// Where an add/sub + pop entry goes on: the `b` that follows it (its target is the
// entry's `next`) is taken here, unless it is one that pumps messages (every
// 4096th, and every one once a quit came).
VM_HOT int32_t AfterStore(const VMOp* op, int32_t ipc, BranchPump* pump) {  // ipc: the entry's offset
    const uint32_t words = op->flags >> VM::kFlagBranchShift;
    if (words == 0) return op->next;
    if (VM_RARELY(pump->Due())) return ipc + static_cast<int32_t>(words) * 4;
    pump->Take();
    return op->next;
}

}  // namespace VM::Forms
