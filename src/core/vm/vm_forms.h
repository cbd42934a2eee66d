// The execution form's entries (vm_decode.h) as steps the plain loop inlines:
// each reads its operands, checks that its common case holds and runs it, and
// answers false when it does not, for the loop to hand the instruction on (to a
// more general entry or to the word loop); also the word loop's inline forms.
// Included by the loop (vm_exec.cpp) only.
#pragma once

#include "core/profiler.h"
#include "core/registry/builtin_registry.h"
#include "core/vm/vm_operands.h"
#include "core/vm/vm_quit.h"

namespace VM::Forms {

// Whether the next branch taken is one whose handler pumps messages (every
// 4096th, and every one once a quit came; the entries leave it to the
// handler).

// kOpPushSlot: the number in the slot pushed.
VM_HOT bool PushSlot(const VMOp* op, const ScopeSlots* slots, uint8_t** sp) {
    const ScopeSlots& owner = slots[SourceScopeOf(op->left)];
    if (VM_RARELY(op->a >= owner.count)) return false;
    const ScriptValue* source = &owner.slots[op->a];
    if (VM_RARELY(!IsNumberKind(source->Kind()))) return false;
    *sp -= kSlotBytes;
    CopySlot(*sp, source);
    return true;
}

// A pop of second type `second` of the top item into `target` (the loop drops the
// item): a global keeps its flags word (keepFlags; one never set before takes
// the general path). False when the general path must decide.
VM_HOT bool StorePopped(ScriptValue* target, bool keepFlags, uint32_t second, const uint8_t* sp) {
    if (target == nullptr || target->Kind() == KIND_ARRAY) return false;
    if (keepFlags && target->Kind() == KIND_UNSET) return false;
    const uint32_t flags = target->flags;
    if (second == VT_VALUE) {
        // An array's owner record points at the stack slot; with-block records never leave the stack.
        if (SlotKind(sp) == KIND_ARRAY || SlotKind(sp) == KIND_ITERATOR) return false;
        if (ScriptValue_HoldsRecord(target->kind)) ScriptValue_Free(target);
        CopySlot(target, sp);  // the stack item's reference moves into the slot
    } else {
        if (Rules::StoredKind(second, SlotKind(sp)) != KIND_REAL) return false;
        const double d = second == VT_INT32 ? static_cast<double>(ReadInt32(sp)) : ReadDouble(sp);
        if (ScriptValue_HoldsRecord(target->kind)) ScriptValue_Free(target);
        WriteSlot(reinterpret_cast<uint8_t*>(target), Load<uint64_t>(&d), KIND_REAL);
    }
    if (keepFlags) target->flags = flags;
    return true;
}

// kOpPopSlot: the top item stored as op_pop stores it.
VM_HOT bool PopSlot(const VMOp* op, const ScopeSlots* slots, const uint8_t* sp, const uint8_t* base) {
    if (Variable.ObjectModelEnabled || sp + kSlotBytes > base) return false;
    return StorePopped(StoreSlot(op, slots), (op->store >> 4) == kScopeGlobal, op->store & 0xFu, sp);
}

// bt (ifTrue) or bf of an int32 on top (the loop drops it): *pc becomes `taken`
// or `next`. False when the top item is no int32 or the branch pumps messages.
VM_HOT bool BranchOnTop(const uint8_t* sp, const uint8_t* base, bool ifTrue, int32_t taken, int32_t next, int32_t* pc,
                        BranchPump* pump) {
    if (pump->Due() || sp + kSlotBytes > base || SlotKind(sp) != KIND_INT32) return false;
    pump->Take();
    *pc = (ReadInt32(sp) != 0) == ifTrue ? taken : next;
    return true;
}

// kOpCompareBranch (push L; push R; set; bt/bf): nothing touches the stack.
VM_HOT bool CompareBranch(const VMOp* op, const ScopeSlots* slots, int32_t* pc, BranchPump* pump) {
    uint64_t left;
    uint64_t right;
    int leftClass;
    int rightClass;
    if (!FusedOperands(op, slots, &left, &leftClass, &right, &rightClass)) return false;
    pump->Take();
    *pc = Decide(op, leftClass, left, rightClass, right) ? op->target : op->next;
    return true;
}

// kOpCompareSlot, a slot and a slot or constant: the difference of two int32
// numbers is exact as a real too, so every pair is compared as reals.
VM_HOT bool CompareSlot(const VMOp* op, const ScopeSlots* slots, int32_t* pc, BranchPump* pump) {
    double left;
    double right;
    if (VM_RARELY((op->flags & kFlagPlain) == 0 || !RealPair(op, slots, &left, &right))) {
        bool leftInt;
        bool rightInt;
        if (!SlotFirstOperands(op, slots, &left, &leftInt, &right, &rightInt)) return false;
    }
    pump->Take();
    *pc = CompareTarget(op, left - right);
    return true;
}

// The two reals of a plain slot-first entry: its slot's and the second slot's
// (kSecondSlot) or the constant; false unless each slot lies inside its scope and
// holds a real with no flags (KIND_REAL is 0).
template <bool kSecondSlot>
VM_HOT bool PlainReals(const VMOp* op, const ScopeSlots* slots, double* left, double* right) {
    const ScopeSlots& first = ScopeOf(slots, op->left);
    if constexpr (kSecondSlot) {
        const ScopeSlots& second = ScopeOf(slots, op->right);
        if (VM_RARELY(op->a >= first.count || op->b >= second.count)) return false;
        const ScriptValue& l = first.slots[op->a];
        const ScriptValue& r = second.slots[op->b];
        if (VM_RARELY((l.kind | r.kind) != KIND_REAL)) return false;
        *left = l.real;
        *right = r.real;
    } else {
        if (VM_RARELY(op->a >= first.count || first.slots[op->a].kind != KIND_REAL)) return false;
        *left = first.slots[op->a].real;
        *right = Load<double>(&op->real);
    }
    return true;
}

// kOpCompareSlots (kSecondSlot) and kOpCompareSlotReal: a slot that holds a real
// against a second slot's real or a constant.
template <bool kSecondSlot>
VM_HOT bool ComparePlain(const VMOp* op, const ScopeSlots* slots, int32_t* pc, BranchPump* pump) {
    double left;
    double right;
    if (!PlainReals<kSecondSlot>(op, slots, &left, &right)) return false;
    pump->Take();
    *pc = CompareTarget(op, left - right);
    return true;
}

// kOpArithSlot: a slot and a slot or constant added or subtracted into a slot;
// *pc is the entry's offset, and where it goes on.
VM_HOT bool ArithSlot(const VMOp* op, const ScopeSlots* slots, int32_t* pc, BranchPump* pump) {
    double left;
    double right;
    if (VM_USUALLY((op->flags & kFlagPlain) != 0 && RealPair(op, slots, &left, &right))) {
        // Two reals into a slot that holds a real: the general path's outcome.
        // A real with no flags (or a global's real, which keeps its flags) takes
        // the new number in its payload alone.
        ScriptValue* target = StoreSlot(op, slots);
        if (VM_USUALLY(target != nullptr)) {
            if (VM_USUALLY(PlainRealTarget(op, target))) {
                Store<double>(target, Rules::RealAddSub(op->aux != kArithSub, left, right));
                *pc = AfterStore(op, *pc, pump);
                return true;
            }
        }
    }
    bool leftInt;
    bool rightInt;
    if (!SlotFirstOperands(op, slots, &left, &leftInt, &right, &rightInt)) return false;
    ScriptValue* target = StoreSlot(op, slots);
    if (target == nullptr) return false;
    const uint32_t targetKind = target->Kind();
    if (targetKind == KIND_ARRAY || ScriptValue_HoldsRecord(targetKind)) return false;
    const bool keepFlags = (op->store >> 4) == kScopeGlobal;
    if (keepFlags && targetKind == KIND_UNSET) return false;
    uint64_t payload;
    uint32_t kind;
    if (leftInt && rightInt) {
        // Both are int32 numbers, exact as reals.
        const int32_t sum =
            Rules::Int32AddSub(op->aux == kArithAdd, static_cast<int32_t>(left), static_cast<int32_t>(right));
        payload = static_cast<uint64_t>(static_cast<int64_t>(sum));
        kind = KIND_INT32;
    } else {
        const double d = Rules::RealAddSub(op->aux != kArithSub, left, right);
        payload = Load<uint64_t>(&d);
        kind = KIND_REAL;
    }
    if (!StoreForm(op->store & 0xFu, &payload, &kind)) return false;
    const uint32_t flags = target->flags;
    WriteSlot(reinterpret_cast<uint8_t*>(target), payload, kind);
    if (keepFlags) target->flags = flags;
    *pc = AfterStore(op, *pc, pump);
    return true;
}

// kOpArithSlots (kSecondSlot) and kOpArithSlotReal: a slot that holds a real and
// a second slot's real or a constant, into a slot that holds one (as ArithSlot's
// first path).
template <bool kSecondSlot>
VM_HOT bool ArithPlain(const VMOp* op, const ScopeSlots* slots, int32_t* pc, BranchPump* pump) {
    double left;
    double right;
    if (!PlainReals<kSecondSlot>(op, slots, &left, &right)) return false;
    const ScopeSlots& into = ScopeOf(slots, op->store);
    if (VM_RARELY(static_cast<uint32_t>(op->target) >= into.count)) return false;
    ScriptValue* const target = &into.slots[op->target];
    if (VM_RARELY(!PlainRealTarget(op, target))) return false;
    Store<double>(target, Rules::RealAddSub(op->aux != kArithSub, left, right));
    *pc = AfterStore(op, *pc, pump);
    return true;
}

// kOpStepSlots (kSecondSlot) and kOpStepSlotReal: a slot that holds a real plus or
// minus a second slot's real or a constant, into itself (the target's test takes
// its kind).
template <bool kSecondSlot>
VM_HOT bool StepPlain(const VMOp* op, const ScopeSlots* slots, int32_t* pc, BranchPump* pump) {
    const ScopeSlots& first = ScopeOf(slots, op->left);
    double right;
    if constexpr (kSecondSlot) {
        const ScopeSlots& second = ScopeOf(slots, op->right);
        if (VM_RARELY(op->a >= first.count || op->b >= second.count)) return false;
        if (VM_RARELY(second.slots[op->b].kind != KIND_REAL)) return false;
        right = second.slots[op->b].real;
    } else {
        if (VM_RARELY(op->a >= first.count)) return false;
        right = Load<double>(&op->real);
    }
    ScriptValue* const target = &first.slots[op->a];
    if (VM_RARELY(!PlainRealTarget(op, target))) return false;
    // A step up is the common one (a loop's counter): it runs straight on.
    Store<double>(target, Rules::RealStep(op->aux != kArithSub, target->real, right));
    *pc = AfterStore(op, *pc, pump);
    return true;
}

// A loop's step by a constant (kOpStepSlotReal) with its jump back and the
// loop's test (kFlagThenCompare: the kOpCompareSlots or kOpCompareSlotReal entry
// `test` at the step's `next`), when the loop takes both branches itself (the
// caller checked BranchPump::TwoFree): the test runs on the stepped number as
// its entry would run it on the slot. False, with nothing changed, when the step
// or the test needs more than this.
VM_HOT bool StepThenCompare(const VMOp* op, const VMOp* test, const ScopeSlots* slots, int32_t* pc, BranchPump* pump) {
    const ScopeSlots& first = ScopeOf(slots, op->left);
    if (VM_RARELY(op->a >= first.count)) return false;
    const double right = Load<double>(&op->real);
    ScriptValue* const target = &first.slots[op->a];
    if (VM_RARELY(!PlainRealTarget(op, target))) return false;
    // The test's second number: a constant, or a slot that holds a real (checked
    // before the store, read after it: it may be the stepped slot itself).
    const ScriptValue* limit = nullptr;
    if (test->kind == kOpCompareSlots) {
        const ScopeSlots& owner = ScopeOf(slots, test->right);
        if (VM_RARELY(test->b >= owner.count || owner.slots[test->b].kind != KIND_REAL)) return false;
        limit = &owner.slots[test->b];
    }
    const double stepped = Rules::RealStep(op->aux != kArithSub, target->real, right);
    Store<double>(target, stepped);
    const double bound = limit != nullptr ? limit->real : Load<double>(&test->real);
    pump->Take();
    pump->Take();
    *pc = CompareTarget(test, stepped - bound);
    return true;
}

// The sum or difference (`add`) of two numbers of the given classes stored into
// `target` as a pop of second type `second` stores it (a global keeps its flags:
// keepFlags): int32 wraps, anything else is a real. False when the general path
// must decide.
VM_HOT bool StoreSum(ScriptValue* target, bool keepFlags, uint32_t second, bool add, int leftClass, uint64_t left,
                     int rightClass, uint64_t right) {
    if (target == nullptr || target->Kind() == KIND_ARRAY) return false;
    if (keepFlags && target->Kind() == KIND_UNSET) return false;
    uint64_t payload;
    uint32_t kind;
    if (leftClass == Rules::kInt32 && rightClass == Rules::kInt32) {
        const int32_t sum = Rules::Int32AddSub(add, static_cast<int32_t>(left), static_cast<int32_t>(right));
        payload = static_cast<uint64_t>(static_cast<int64_t>(sum));
        kind = KIND_INT32;
    } else {
        const double d = Rules::RealAddSub(add, PayloadDouble(leftClass, left), PayloadDouble(rightClass, right));
        payload = Load<uint64_t>(&d);
        kind = KIND_REAL;
    }
    if (!StoreForm(second, &payload, &kind)) return false;
    const uint32_t flags = target->flags;
    if (ScriptValue_HoldsRecord(target->kind)) ScriptValue_Free(target);
    WriteSlot(reinterpret_cast<uint8_t*>(target), payload, kind);
    if (keepFlags) target->flags = flags;
    return true;
}

// kOpArithStore: push L; push R; add/sub; pop into a slot.
VM_HOT bool ArithStore(const VMOp* op, const ScopeSlots* slots, int32_t* pc, BranchPump* pump) {
    uint64_t left;
    uint64_t right;
    int leftClass;
    int rightClass;
    if (!FusedOperands(op, slots, &left, &leftClass, &right, &rightClass)) return false;
    if (!StoreSum(StoreSlot(op, slots), (op->store >> 4) == kScopeGlobal, op->store & 0xFu, op->aux == kArithAdd,
                  leftClass, left, rightClass, right)) {
        return false;
    }
    *pc = AfterStore(op, *pc, pump);
    return true;
}

// kOpPopz: as DoPopNull (an unset value is a reference error there); the loop drops the item.
VM_HOT bool Popz(const VMOp* op, uint8_t* sp, const uint8_t* base) {
    if (sp + kSlotBytes > base) return false;
    const uint32_t kindWord = Load<uint32_t>(sp + 12);
    if (op->types == VT_VALUE && (kindWord & KIND_MASK) == KIND_UNSET) return false;
    if (ScriptValue_HoldsRecord(kindWord)) ScriptValue_Free(ValueAt(sp));
    return true;
}

// kOpDup: as DoDup of one item, with the room it makes for itself already there.
VM_HOT bool Dup(uint8_t** sp, const uint8_t* base, const uint8_t* floor) {
    uint8_t* const top = *sp;
    if (top + kSlotBytes > base || top - kSlotBytes < floor) return false;
    uint8_t* const copy = top - kSlotBytes;
    CopySlot(copy, top);
    if (ScriptValue_HoldsRecord(Load<uint32_t>(top + 12))) ScriptValue_CopyNew(ValueAt(copy), ValueAt(top));
    *sp = copy;
    return true;
}

// The numbers of an entry whose left operand is an item on the stack (their
// classes and payloads): with kSourceRight the right one is the entry's source R
// and the left one on top, else the right one is on top and the left one below
// it. False unless both are numbers the entry's type nibbles take.
template <bool kSourceRight>
VM_HOT bool LeftOnStack(const VMOp* op, const uint8_t* sp, const uint8_t* base, const ScopeSlots* slots, int* leftClass,
                        uint64_t* left, int* rightClass, uint64_t* right) {
    if constexpr (kSourceRight) {
        if (!TopAndSource(op, sp, base, slots, leftClass, rightClass, right)) return false;
        *left = Load<uint64_t>(sp);
    } else {
        if (!StackPair(op, sp, base, leftClass, rightClass)) return false;
        *left = Load<uint64_t>(sp + kSlotBytes);
        *right = Load<uint64_t>(sp);
    }
    return true;
}

// The bytes of the items such an entry takes off the stack.
template <bool kSourceRight>
inline constexpr int32_t kStackOperandBytes = kSourceRight ? kSlotBytes : 2 * kSlotBytes;

// kOpPushArith (kSourceRight: push R; add/sub/mul) and kOpStackArith (add, sub or
// mul of the two top items), as the handlers compute them: the result in the
// left item's place.
template <bool kSourceRight>
VM_HOT bool ArithOnStack(const VMOp* op, uint8_t** sp, const uint8_t* base, const ScopeSlots* slots) {
    int leftClass;
    int rightClass;
    uint64_t left;
    uint64_t right;
    if (!LeftOnStack<kSourceRight>(op, *sp, base, slots, &leftClass, &left, &rightClass, &right)) return false;
    uint8_t* const result = *sp + kStackOperandBytes<kSourceRight> - kSlotBytes;
    uint64_t payload;
    const uint32_t kind = Arith(op->aux, leftClass, left, rightClass, right, &payload);
    WriteSlot(result, payload, kind);
    *sp = result;
    return true;
}

// kOpStackArith with its short path for two reals, the common case of expressions.
VM_HOT bool StackArith(const VMOp* op, uint8_t** sp, const uint8_t* base, const ScopeSlots* slots) {
    uint8_t* const top = *sp;
    if (VM_USUALLY((op->flags & kFlagPlain) != 0 && top + 2 * kSlotBytes <= base) &&
        Load<uint32_t>(top + 12) == KIND_REAL && Load<uint32_t>(top + kSlotBytes + 12) == KIND_REAL) {
        const double d = Rules::RealArith(op->aux, ReadDouble(top + kSlotBytes), ReadDouble(top));
        *sp = top + kSlotBytes;
        WriteSlot(*sp, Load<uint64_t>(&d), KIND_REAL);
        return true;
    }
    return ArithOnStack<false>(op, sp, base, slots);
}

// kOpArithPush (push L; push R; add/sub/mul): the result pushed.
VM_HOT bool ArithPush(const VMOp* op, const ScopeSlots* slots, uint8_t** sp) {
    if (VM_USUALLY((op->flags & kFlagPlain) != 0)) {
        double l;
        double r;
        if (VM_USUALLY(RealPair(op, slots, &l, &r))) {
            const double d = Rules::RealArith(op->aux, l, r);
            *sp -= kSlotBytes;
            WriteSlot(*sp, Load<uint64_t>(&d), KIND_REAL);
            return true;
        }
    }
    uint64_t left;
    uint64_t right;
    int leftClass;
    int rightClass;
    if (!FusedOperands(op, slots, &left, &leftClass, &right, &rightClass)) return false;
    uint64_t result;
    const uint32_t kind = Arith(op->aux, leftClass, left, rightClass, right, &result);
    *sp -= kSlotBytes;
    WriteSlot(*sp, result, kind);
    return true;
}

// kOpArithPushSlots (kSecondSlot) and kOpArithPushSlotReal: a slot that holds a
// real and a second slot's real or a constant, the result pushed.
template <bool kSecondSlot>
VM_HOT bool ArithPushPlain(const VMOp* op, const ScopeSlots* slots, uint8_t** sp) {
    double left;
    double right;
    if (!PlainReals<kSecondSlot>(op, slots, &left, &right)) return false;
    const double d = Rules::RealArith(op->aux, left, right);
    *sp -= kSlotBytes;
    WriteSlot(*sp, Load<uint64_t>(&d), KIND_REAL);
    return true;
}

// kOpStackSet: the comparison of the two top items, its outcome in their place.
VM_HOT bool StackSet(const VMOp* op, uint8_t** sp, const uint8_t* base, const ScopeSlots* slots) {
    int leftClass;
    int rightClass;
    uint64_t left;
    uint64_t right;
    if (!LeftOnStack<false>(op, *sp, base, slots, &leftClass, &left, &rightClass, &right)) return false;
    const bool holds = Decide(op, leftClass, left, rightClass, right);
    *sp += kSlotBytes;
    WriteSlot(*sp, holds ? 1u : 0u, KIND_INT32);
    return true;
}

// kOpPushSetBranch (kSourceRight: push R; set; bt/bf, the item on top against R)
// and kOpStackSetBranch (set; bt/bf on the two top items): the outcome never goes
// through the stack.
template <bool kSourceRight>
VM_HOT bool SetBranchOnStack(const VMOp* op, uint8_t** sp, const uint8_t* base, const ScopeSlots* slots, int32_t* pc,
                             BranchPump* pump) {
    int leftClass;
    int rightClass;
    uint64_t left;
    uint64_t right;
    if (pump->Due() || !LeftOnStack<kSourceRight>(op, *sp, base, slots, &leftClass, &left, &rightClass, &right)) {
        return false;
    }
    pump->Take();
    const bool taken = Decide(op, leftClass, left, rightClass, right);
    *sp += kStackOperandBytes<kSourceRight>;
    *pc = taken ? op->target : op->next;
    return true;
}

// ---------------------------------------------------------------------------
// The word loop's inline forms// ---------------------------------------------------------------------------
// The word loop's inline forms

// A push of a number that may start a fused sequence: the slot it would push, not
// pushed yet.
struct FuseStart {
    uint32_t kind;
    uint64_t payload;  // the slot's halves: payload, and flags and kind
    uint64_t high;
};

VM_HOT void HoldForFuse(const void* slot, uint32_t kind, FuseStart* fuse) {
    fuse->kind = kind;
    fuse->payload = Load<uint64_t>(slot);
    fuse->high = Load<uint64_t>(static_cast<const uint8_t*>(slot) + 8);
}

// What a push did: pushed its item, kept a number for the fused sequences, or
// left the instruction to the handler.
enum class Pushed { kItem, kFuse, kSlow };

// The copy of a slot a push makes (a record gains a reference).
VM_HOT void PushCopy(uint8_t** sp, const ScriptValue* source) {
    *sp -= kSlotBytes;
    if (ScriptValue_HoldsRecord(source->kind)) {
        ScriptValue_CopyNew(ValueAt(*sp), source);
    } else {
        CopySlot(*sp, source);
    }
}

// push of a constant or a fast slot.
VM_HOT Pushed PushWord(uint32_t word, const uint8_t* operand, const ScopeSlots* slots, uint8_t** sp, FuseStart* fuse) {
    if ((word & VM_WORD_OPERAND) == 0) return Pushed::kSlow;
    const uint32_t type = VM_WordType1(word);
    if (type == VT_INT32) {
        *sp = PushInt32(*sp, Load<int32_t>(operand));
        return Pushed::kItem;
    }
    if (type == VT_DOUBLE) {
        *sp = PushDouble(*sp, Load<double>(operand));
        return Pushed::kItem;
    }
    if (type != VT_VALUE) return Pushed::kSlow;
    uint32_t scope;
    const ScriptValue* source = FastSlot(word, Load<uint32_t>(operand), slots, &scope);
    if (source == nullptr) return Pushed::kSlow;
    const uint32_t kind = source->Kind();
    if (kind == KIND_UNSET || kind == KIND_ARRAY) return Pushed::kSlow;
    if (IsNumberKind(kind)) {
        HoldForFuse(source, kind, fuse);
        return Pushed::kFuse;
    }
    PushCopy(sp, source);
    return Pushed::kItem;
}

// push.l of a local.
VM_HOT Pushed PushLocal(const uint8_t* operand, const ScopeSlots* slots, uint8_t** sp, FuseStart* fuse) {
    const uint32_t slot = (Load<uint32_t>(operand) & 0x0FFFFFFFu) - static_cast<uint32_t>(VARIABLE_ID_SLOT_BASE);
    ScriptValue* const localSlots = slots[kScopeLocal].slots;
    if (slot >= slots[kScopeLocal].count || localSlots[slot].Kind() == KIND_UNSET) return Pushed::kSlow;
    if (IsNumberKind(localSlots[slot].Kind())) {
        HoldForFuse(&localSlots[slot], localSlots[slot].Kind(), fuse);
        return Pushed::kFuse;
    }
    PushCopy(sp, &localSlots[slot]);
    return Pushed::kItem;
}

// push.g of a global.
VM_HOT bool PushGlobal(const uint8_t* operand, const ScopeSlots* slots, uint8_t** sp) {
    const ScopeSlots& global = slots[kScopeGlobal];
    const uint32_t slot = (Load<uint32_t>(operand) & 0x0FFFFFFFu) - static_cast<uint32_t>(VARIABLE_ID_SLOT_BASE);
    if (slot >= global.count) return false;
    const ScriptValue* source = &global.slots[slot];
    if (source->Kind() == KIND_UNSET) return false;
    PushCopy(sp, source);
    return true;
}

// A push of a number (`fuse`; *pc is past it) that starts one of the common
// sequences runs them as one step:
//   push A; push B; set; bt/bf       (every loop and `if`)
//   push A; push B; add/sub; pop X   (counters and sums)
// where B is a constant or a number in a fast slot and X a fast slot. Only
// sequences that cannot fail are taken, so no error, line or stop can fall inside
// one; a breakpoint patched over any of their words leaves them apart. False when
// the push stands alone.
VM_HOT bool Fuse(const uint8_t* code, int32_t length, const ScopeSlots* slots, const FuseStart& fuse, int32_t* pc,
                 BranchPump* pump) {
    FusedPush right;
    if (*pc + 4 > length || !ReadFusedPush(code + *pc, slots, &right)) return false;
    const int32_t at3 = *pc + right.bytes;
    if (at3 + 8 > length) return false;  // the third word and the fourth
    const uint32_t word3 = Load<uint32_t>(code + at3);
    const uint32_t word4 = Load<uint32_t>(code + at3 + 4);
    const int rightClass = KindClass(VM_WordType1(word3), right.kind);
    const int leftClass = KindClass(VM_WordType2(word3), fuse.kind);
    if (rightClass == 0 || leftClass == 0) return false;
    const uint8_t op3 = VM_WordOpcode(word3);
    if (op3 == OP_SET) {
        const uint32_t compare = Rules::PlainCompareOf(word3);
        if (compare == 0 || !Rules::IsConditionalBranch(word4) || pump->Due()) return false;
        const int32_t outcome = CompareNumbers(compare, leftClass, fuse.payload, rightClass, right.payload);
        pump->Take();
        const int32_t at4 = at3 + 4;
        const bool taken = (outcome != 0) == (VM_WordOpcode(word4) == OP_BT);
        *pc = taken ? at4 + VM_WordBranchOffset(word4) * 4 : at4 + 4;
        return true;
    }
    if ((op3 != OP_ADD && op3 != OP_SUB) || (word3 & 0x0F00u) != 0) return false;
    // The pop: as op_pop takes it.
    const uint32_t first = VM_WordType1(word4);
    if (VM_WordOpcode(word4) != OP_POP || (first != VT_VALUE && first != VT_INT32) || Variable.ObjectModelEnabled)
        return false;
    if (at3 + 12 > length) return false;
    uint32_t scope;
    ScriptValue* target = FastSlot(word4, Load<uint32_t>(code + at3 + 8), slots, &scope);
    if (!StoreSum(target, scope == kScopeGlobal, VM_WordType2(word4), op3 == OP_ADD, leftClass, fuse.payload,
                  rightClass, right.payload)) {
        return false;
    }
    *pc = at3 + 12;
    return true;
}

// pop: a store of a number or a value into a local, global, self or other slot
// (the loop drops the item).
VM_HOT bool PopWord(uint32_t word, const uint8_t* operand, const ScopeSlots* slots, const uint8_t* sp,
                    const uint8_t* base) {
    const uint32_t first = VM_WordType1(word);
    const uint32_t second = VM_WordType2(word);
    if ((word & VM_WORD_OPERAND) == 0 || (first != VT_VALUE && first != VT_INT32) || Variable.ObjectModelEnabled)
        return false;
    if (!Rules::PlainStore(second)) return false;
    if (sp + kSlotBytes > base) return false;
    uint32_t scope;
    ScriptValue* target = FastSlot(word, Load<uint32_t>(operand), slots, &scope);
    return StorePopped(target, scope == kScopeGlobal, second, sp);
}

// conv between int32, real and value numbers, in place.
VM_HOT bool ConvWord(uint32_t word, uint8_t* sp, const uint8_t* base) {
    const uint32_t from = VM_WordType1(word);
    const uint32_t to = VM_WordType2(word);
    if ((word & 0x0F00u) != 0 || sp + kSlotBytes > base) return false;
    const uint32_t kind = SlotKind(sp);
    if (from == VT_VALUE && to == VT_INT32) {
        if (kind == KIND_REAL) {
            WriteSlot(sp, static_cast<uint64_t>(static_cast<int64_t>(Safe_DoubleToInt32(ReadDouble(sp)))), KIND_INT32);
            return true;
        }
        return kind == KIND_INT32;
    }
    if (from == VT_INT32 && to == VT_VALUE && kind == KIND_INT32) {
        const double d = ReadInt32(sp);
        WriteSlot(sp, Load<uint64_t>(&d), KIND_REAL);
        return true;
    }
    return from == VT_DOUBLE && to == VT_VALUE && kind == KIND_REAL;  // already a real value
}

// add or sub of two numbers on the stack.
VM_HOT bool AddSubWord(uint32_t word, uint8_t** sp, const uint8_t* base) {
    uint8_t* const top = *sp;
    if ((word & 0x0F00u) != 0 || top + 2 * kSlotBytes > base) return false;
    const int right = NumberClass(VM_WordType1(word), top);
    const int left = NumberClass(VM_WordType2(word), top + kSlotBytes);
    if (right == 0 || left == 0) return false;
    const bool add = VM_WordIndex(word) == VM_WordIndex(uint32_t{OP_ADD} << 24);
    uint8_t* const result = top + kSlotBytes;
    if (right == Rules::kInt32 && left == Rules::kInt32) {
        const int32_t sum = Rules::Int32AddSub(add, ReadInt32(result), ReadInt32(top));
        WriteSlot(result, static_cast<uint64_t>(static_cast<int64_t>(sum)), KIND_INT32);
    } else {
        const double d = Rules::RealAddSub(add, AsDouble(left, result), AsDouble(right, top));
        WriteSlot(result, Load<uint64_t>(&d), KIND_REAL);
    }
    *sp = result;
    return true;
}

// set of two numbers on the stack. A comparison feeding a conditional branch, as
// every loop and `if` has, takes the branch here: its outcome never goes through
// the stack. *pc: the word's offset past it, and where the loop goes on.
VM_HOT bool SetWord(uint32_t word, const uint8_t* code, int32_t length, uint8_t** sp, const uint8_t* base, int32_t* pc,
                    BranchPump* pump) {
    const uint32_t kind = (word >> 8) & 0xFu;
    uint8_t* top = *sp;
    if (kind < CMP_LT || kind > CMP_GT || top + 2 * kSlotBytes > base) return false;
    const int right = NumberClass(VM_WordType1(word), top);
    const int left = NumberClass(VM_WordType2(word), top + kSlotBytes);
    if (right == 0 || left == 0) return false;
    const double d = right == Rules::kInt32 && left == Rules::kInt32
                         ? Rules::Int32Difference(ReadInt32(top + kSlotBytes), ReadInt32(top))
                         : AsDouble(left, top + kSlotBytes) - AsDouble(right, top);
    const int32_t outcome = Rules::Holds(VM_CompareHolds(kind), d);
    top += 2 * kSlotBytes;
    const int32_t at = *pc;
    if (at + 4 <= length && !pump->Due()) {
        const uint32_t next = Load<uint32_t>(code + at);
        if (Rules::IsConditionalBranch(next)) {
            pump->Take();
            const bool taken = (outcome != 0) == (VM_WordOpcode(next) == OP_BT);
            *pc = taken ? at + VM_WordBranchOffset(next) * 4 : at + 4;
            *sp = top;
            return true;
        }
    }
    *sp = PushInt32(top, outcome);
    return true;
}

// A builtin variable's getter, called with no instance into a new item; false
// when it ended the run or threw.
VM_HOT bool PushGetter(VMExecState* state, uint32_t index, uint8_t** sp) {
    *sp = PushDouble(*sp, 0.0);
    BuiltinVariable.Table[index].getter(nullptr, ARRAY_INDEX_NONE, ValueAt(*sp));
    return !state->aborted && !VMRun.ScriptException.pending;
}

// A builtin called straight from the table with its arguments where they lie on
// the stack (sp), its result made in place in the free slot below them; answers
// the stack pointer after it. A pending exception leaves the arguments to the run.
VM_HOT uint8_t* CallBuiltinInPlace(VMExecState* state, int32_t id, int32_t argc, uint8_t* sp) {
    uint8_t* const resultAt = sp - kSlotBytes;
    WriteSlot(resultAt, 0, KIND_REAL);
    const bool profiling = Profiler_Active;
    if (VM_RARELY(profiling)) Profiler::BeginMarker(PROFILER_BUILTIN, id);
    Builtin_CallByIndex(id, *ValueAt(resultAt), state->self, state->other, argc, ValueAt(sp));
    if (VM_RARELY(profiling) && Profiler_Active) Profiler::EndMarker();
    VMRun.CurrentState = state;
    if (VMRun.ScriptException.pending) {
        ScriptValue_Free(ValueAt(resultAt));
        return sp;
    }
    for (int32_t i = 0; i < argc; ++i) ScriptValue_Free(ValueAt(sp + i * kSlotBytes));
    if (argc <= 0) return resultAt;
    sp += (argc - 1) * kSlotBytes;
    CopySlot(sp, resultAt);
    return sp;
}

// An extension function (by extension id) called as a builtin is, its result made
// in place in the free slot below its arguments; the function sets the result (the
// real 0 when it does not).
VM_HOT uint8_t* CallExtensionInPlace(VMExecState* state, int32_t index, int32_t argc, uint8_t* sp) {
    uint8_t* const resultAt = sp - kSlotBytes;
    WriteSlot(resultAt, 0, KIND_REAL);
    if (Services().extensionCall != nullptr) Services().extensionCall(index, argc, ValueAt(sp), ValueAt(resultAt));
    VMRun.CurrentState = state;
    for (int32_t i = 0; i < argc; ++i) ScriptValue_Free(ValueAt(sp + i * kSlotBytes));
    if (argc <= 0) return resultAt;
    sp += (argc - 1) * kSlotBytes;
    CopySlot(sp, resultAt);
    return sp;
}

}  // namespace VM::Forms
