// The plain loop's execution form: each instruction word's entry made once from
// the bytes at its offset (see vm_decode.h).
#include "core/vm/vm_decode.h"

#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "core/vm/vm_buffer.h"
#include "core/vm/vm_internal.h"

namespace VM {

uint32_t StaleFormGeneration = 1;

namespace {

using Rules::ArithOf;
using Rules::IsConditionalBranch;
using Rules::PlainCompareOf;
using Rules::ReturnsValue;
using Rules::TakesReal;

// One push a fused form reads as an operand.
struct Source {
    int32_t bytes;  // of the instruction
    uint8_t source;
    uint32_t value;
    uint64_t real;
};

// The scope of an immediate selector the loop reaches directly, or -1.
int32_t ScopeOfSelector(int32_t selector) {
    const int32_t which = selector - SELECTOR_LOCAL;
    return which == kScopeLocal || which == kScopeGlobal || which == kScopeOther || which == kScopeSelf ? which : -1;
}

uint32_t SlotOf(uint32_t reference) { return (reference & 0x0FFFFFFFu) - static_cast<uint32_t>(VARIABLE_ID_SLOT_BASE); }

// The slot a general variable reference with an immediate selector and no array
// index names (through `scope` and `slot`); false when the reference is another form.
bool FastReference(uint32_t word, uint32_t reference, int32_t* scope, uint32_t* slot) {
    if ((reference & 0xE0000000u) != 0xA0000000u) return false;  // no index, immediate selector
    *scope = ScopeOfSelector(VM_WordImmediate(word));
    *slot = SlotOf(reference);
    return *scope >= 0;
}

// Reads the push at `at` as a source: a constant (push.i, push of an int32 or a
// double) or a slot (push.l, push.g, push with a selector). False for any other
// instruction, and for one that does not lie whole inside the code.
bool ReadSource(const uint8_t* code, int32_t length, int32_t at, Source* out) {
    if (at < 0 || at + 4 > length) return false;
    const uint32_t word = Load<uint32_t>(code + at);
    const int32_t bytes = VM_InstructionBytes(word);
    if (at + bytes > length) return false;
    out->bytes = bytes;
    out->real = 0;
    switch (VM_WordOpcode(word)) {
        case OP_PUSH_I:
            out->source = kSourceInt;
            out->value = static_cast<uint32_t>(VM_WordImmediate(word));
            return true;
        case OP_PUSH: {
            if ((word & VM_WORD_OPERAND) == 0) return false;
            const uint32_t type = VM_WordType1(word);
            if (type == VT_INT32) {
                out->source = kSourceInt;
                out->value = Load<uint32_t>(code + at + 4);
                return true;
            }
            if (type == VT_DOUBLE) {
                out->source = kSourceReal;
                out->value = 0;
                out->real = Load<uint64_t>(code + at + 4);
                return true;
            }
            if (type != VT_VALUE) return false;
            int32_t scope;
            if (!FastReference(word, Load<uint32_t>(code + at + 4), &scope, &out->value)) return false;
            out->source = SlotSource(static_cast<uint32_t>(scope));
            return true;
        }
        case OP_PUSH_BUILTIN: {
            // A builtin variable that answers a script argument: that argument's
            // slot (the form is remade when the table changes).
            if (bytes != 8) return false;
            const uint32_t index = Load<uint32_t>(code + at + 4) & 0x0FFFFFFFu;
            if (index >= static_cast<uint32_t>(BuiltinVariable.Count) || BuiltinVariable.Table[index].argument < 0 ||
                BuiltinVariable.Table[index].getter == nullptr) {
                return false;
            }
            out->source = SlotSource(kScopeArguments);
            out->value = static_cast<uint32_t>(BuiltinVariable.Table[index].argument);
            return true;
        }
        case OP_PUSH_LOCAL:
        case OP_PUSH_GLOBAL:
            if (bytes != 8) return false;
            out->source = SlotSource(VM_WordOpcode(word) == OP_PUSH_LOCAL ? kScopeLocal : kScopeGlobal);
            out->value = SlotOf(Load<uint32_t>(code + at + 4));
            return true;
        default:
            return false;
    }
}

// The pop at `at` as the loop stores fast: into a local, global, self or other
// slot, of a value or a number.
bool ReadStore(const uint8_t* code, int32_t length, int32_t at, VMOp* op) {
    if (at < 0 || at + 8 > length) return false;
    const uint32_t word = Load<uint32_t>(code + at);
    if (VM_WordOpcode(word) != OP_POP || VM_InstructionBytes(word) != 8) return false;
    const uint32_t first = VM_WordType1(word);
    const uint32_t second = VM_WordType2(word);
    if (first != VT_VALUE && first != VT_INT32) return false;
    if (!Rules::PlainStore(second)) return false;
    int32_t scope;
    uint32_t slot;
    if (!FastReference(word, Load<uint32_t>(code + at + 4), &scope, &slot)) return false;
    op->store = static_cast<uint8_t>(second | (static_cast<uint32_t>(scope) << 4));
    op->target = static_cast<int32_t>(slot);
    op->next = at + 8;
    return true;
}

// The slot-first forms: the first push reads a slot, the second a slot or a
// constant its type nibble takes (the constant is kept as a real too).
bool SlotFirst(const Source& left, const Source& right, uint32_t rightType, VMOp* op) {
    if ((left.source & kSourceSlot) == 0) return false;
    if ((right.source & kSourceSlot) != 0) return true;
    if (right.source == kSourceInt) {
        if (rightType != VT_INT32 && rightType != VT_VALUE) return false;
        const double d = static_cast<int32_t>(right.value);
        op->real = Load<uint64_t>(&d);
        return true;
    }
    return right.source == kSourceReal && (rightType == VT_DOUBLE || rightType == VT_VALUE);
}

// A slot-first entry whose slots are read as they are when they hold reals: the
// first push's type takes a real, and so does the second's when it reads a slot
// (a constant was checked against its type already).
bool PlainPair(const VMOp& op, uint32_t word) {
    return TakesReal(VM_WordType2(word)) && ((op.right & kSourceSlot) == 0 || TakesReal(VM_WordType1(word)));
}

// The comparison of a set and the bt/bf (`branch`, at offset `at`) that follows it.
void SetCompareBranch(VMOp* op, uint32_t compare, uint32_t branch, int32_t at) {
    const bool ifTrue = VM_WordOpcode(branch) == OP_BT;
    const uint8_t holds = VM_CompareHolds(compare);
    op->aux = static_cast<uint8_t>(compare);
    if (ifTrue) op->flags |= kFlagBranchIfTrue;
    // No comparison holds for unordered numbers.
    op->takenMask = ifTrue ? holds : static_cast<uint8_t>(~holds & 15u);
    op->next = at + 4;
    op->target = at + VM_WordBranchOffset(branch) * 4;
}

void SetSources(VMOp* op, const Source& left, const Source& right) {
    op->left = left.source;
    op->a = left.value;
    op->right = right.source;
    op->b = right.value;
    op->real = left.source == kSourceReal ? left.real : right.real;
}

// A push of a slot (`op`) that a ret of a type a value can be made of follows:
// the two become one entry.
void ReturnedSlot(const uint8_t* code, int32_t length, VMOp* op) {
    if (op->next + 4 > length) return;
    const uint32_t word = Load<uint32_t>(code + op->next);
    if (!ReturnsValue(word)) return;
    op->kind = kOpRetSlot;
    op->types = static_cast<uint8_t>(VM_WordTypeByte(word));
}

// The entry of the word at `at`.
VMOp DecodeAt(const uint8_t* code, int32_t length, int32_t at) {
    VMOp op{};
    op.kind = kOpWord;
    op.next = at;
    if (at + 4 > length) return op;
    const uint32_t word = Load<uint32_t>(code + at);
    const uint8_t opcode = VM_WordOpcode(word);

    // push L; push R; then set + bt/bf, or add/sub + pop.
    Source left;
    Source right;
    if (ReadSource(code, length, at, &left) && ReadSource(code, length, at + left.bytes, &right) &&
        !(left.source == kSourceReal && right.source == kSourceReal)) {
        const int32_t at3 = at + left.bytes + right.bytes;
        if (at3 + 8 <= length) {
            const uint32_t word3 = Load<uint32_t>(code + at3);
            const uint32_t word4 = Load<uint32_t>(code + at3 + 4);
            const uint8_t op3 = VM_WordOpcode(word3);
            const uint32_t compare = PlainCompareOf(word3);
            if (compare != 0 && IsConditionalBranch(word4)) {
                op.kind = kOpCompareBranch;
                op.types = static_cast<uint8_t>(VM_WordTypeByte(word3));
                SetCompareBranch(&op, compare, word4, at3 + 4);
                SetSources(&op, left, right);
                if (SlotFirst(left, right, VM_WordType1(word3), &op)) {
                    op.kind = kOpCompareSlot;
                    if (PlainPair(op, word3)) {
                        op.flags |= kFlagPlain;
                        op.kind = (right.source & kSourceSlot) != 0 ? kOpCompareSlots : kOpCompareSlotReal;
                    }
                }
                return op;
            }
            if ((op3 == OP_ADD || op3 == OP_SUB) && (word3 & 0x0F00u) == 0 && ReadStore(code, length, at3 + 4, &op)) {
                op.kind = kOpArithStore;
                op.aux = op3 == OP_ADD ? kArithAdd : kArithSub;
                op.types = static_cast<uint8_t>(VM_WordTypeByte(word3));
                SetSources(&op, left, right);
                if (SlotFirst(left, right, VM_WordType1(word3), &op)) {
                    op.kind = kOpArithSlot;
                    if (PlainPair(op, word3) && TakesReal(op.store & 0xFu)) {
                        op.flags |= kFlagPlain;
                        op.kind = (right.source & kSourceSlot) != 0 ? kOpArithSlots : kOpArithSlotReal;
                        if (op.left == SlotSource(op.store >> 4) && op.a == static_cast<uint32_t>(op.target)) {
                            op.kind = op.kind == kOpArithSlots ? kOpStepSlots : kOpStepSlotReal;
                        }
                    }
                }
                // A loop's step ends with the jump back to its test: `next` becomes
                // the b's target, the b's own offset is kept in the flags.
                if (op.next + 4 <= length && VM_WordOpcode(Load<uint32_t>(code + op.next)) == OP_B) {
                    const uint32_t words = static_cast<uint32_t>(op.next - at) / 4;
                    op.flags = static_cast<uint8_t>(op.flags | (words << kFlagBranchShift));
                    op.next += VM_WordBranchOffset(Load<uint32_t>(code + op.next)) * 4;
                }
                return op;
            }
        }
        if (at3 + 4 <= length) {
            const int8_t arith = ArithOf(Load<uint32_t>(code + at3));
            if (arith >= 0) {
                op.kind = kOpArithPush;
                op.aux = static_cast<uint8_t>(arith);
                op.types = static_cast<uint8_t>(VM_WordTypeByte(Load<uint32_t>(code + at3)));
                op.next = at3 + 4;
                SetSources(&op, left, right);
                if (SlotFirst(left, right, VM_WordType1(Load<uint32_t>(code + at3)), &op) &&
                    PlainPair(op, Load<uint32_t>(code + at3))) {
                    op.flags |= kFlagPlain;
                    op.kind = (right.source & kSourceSlot) != 0 ? kOpArithPushSlots : kOpArithPushSlotReal;
                }
                return op;
            }
        }
    }

    // push R; then set + bt/bf, or add/sub/mul: the left operand is the item on top.
    if (ReadSource(code, length, at, &right) && at + right.bytes + 4 <= length) {
        const int32_t at2 = at + right.bytes;
        const uint32_t word2 = Load<uint32_t>(code + at2);
        const uint32_t compare = PlainCompareOf(word2);
        op.right = right.source;
        op.b = right.value;
        op.real = right.real;
        op.types = static_cast<uint8_t>(VM_WordTypeByte(word2));
        if (compare != 0 && at2 + 8 <= length) {
            const uint32_t word3 = Load<uint32_t>(code + at2 + 4);
            if (IsConditionalBranch(word3)) {
                SetCompareBranch(&op, compare, word3, at2 + 4);
                op.kind = kOpPushSetBranch;
                return op;
            }
        }
        const int8_t arith = ArithOf(word2);
        if (arith >= 0) {
            op.kind = kOpPushArith;
            op.aux = static_cast<uint8_t>(arith);
            op.next = at2 + 4;
            return op;
        }
        op = VMOp{};
        op.kind = kOpWord;
        op.next = at;
    }

    switch (opcode) {
        case OP_PUSH_I:
        case OP_PUSH:
        case OP_PUSH_LOCAL:
        case OP_PUSH_GLOBAL:
            if (!ReadSource(code, length, at, &left)) return op;
            op.next = at + left.bytes;
            op.a = left.value;
            op.real = left.real;
            op.left = left.source;
            op.kind = left.source == kSourceInt ? kOpPushInt : left.source == kSourceReal ? kOpPushReal : kOpPushSlot;
            if (op.kind == kOpPushSlot) ReturnedSlot(code, length, &op);
            return op;
        case OP_POP:
            if (ReadStore(code, length, at, &op)) op.kind = kOpPopSlot;
            return op;
        case OP_B:
            op.kind = kOpBranch;
            op.target = at + VM_WordBranchOffset(word) * 4;
            return op;
        case OP_BT:
        case OP_BF:
            op.kind = kOpBranchCond;
            op.aux = opcode == OP_BT ? 1 : 0;
            op.next = at + 4;
            op.target = at + VM_WordBranchOffset(word) * 4;
            return op;
        case OP_PUSH_BUILTIN:
            if (VM_InstructionBytes(word) != 8 || at + 8 > length) return op;
            if (ReadSource(code, length, at, &left)) {
                // An argument's slot.
                op.kind = kOpPushSlot;
                op.left = left.source;
                op.a = left.value;
                op.next = at + 8;
                ReturnedSlot(code, length, &op);
                return op;
            }
            op.kind = kOpPushBuiltin;
            op.a = Load<uint32_t>(code + at + 4) & 0x0FFFFFFFu;
            op.next = at + 8;
            return op;
        case OP_CALL:
            if (VM_WordType1(word) != VT_INT32 || VM_InstructionBytes(word) != 8 || at + 8 > length) return op;
            op.kind = kOpCall;
            op.a = Load<uint32_t>(code + at + 4);
            if (op.a >= static_cast<uint32_t>(FUNCTION_ID_SCRIPT_BASE) &&
                op.a < static_cast<uint32_t>(FUNCTION_ID_SCRIPT_EXECUTE)) {
                op.kind = kOpCallScript;
                op.a -= static_cast<uint32_t>(FUNCTION_ID_SCRIPT_BASE);
            }
            op.b = word & 0xFFFFu;
            op.next = at + 8;
            return op;
        case OP_RET:
            if (!ReturnsValue(word)) return op;
            op.kind = kOpRet;
            op.types = static_cast<uint8_t>(VM_WordTypeByte(word));
            op.next = at + 4;
            return op;
        case OP_EXIT:
            op.kind = kOpExit;
            op.next = at + 4;
            return op;
        case OP_POPZ:
            if (VM_WordType1(word) > VT_STRING) return op;
            op.kind = kOpPopz;
            op.types = static_cast<uint8_t>(VM_WordType1(word));
            op.next = at + 4;
            return op;
        case OP_DUP:
            // One item, not the swap form.
            if ((word & 0xFFFFu) != 0 || VM_WordTypeByte(word) > VT_STRING) return op;
            op.kind = kOpDup;
            op.types = static_cast<uint8_t>(VM_WordTypeByte(word));
            op.next = at + 4;
            return op;
        case OP_SET: {
            const uint32_t compare = PlainCompareOf(word);
            if (compare == 0) return op;
            op.types = static_cast<uint8_t>(VM_WordTypeByte(word));
            if (at + 8 <= length) {
                const uint32_t next = Load<uint32_t>(code + at + 4);
                if (IsConditionalBranch(next)) {
                    SetCompareBranch(&op, compare, next, at + 4);
                    op.kind = kOpStackSetBranch;
                    return op;
                }
            }
            op.kind = kOpStackSet;
            op.aux = static_cast<uint8_t>(compare);
            op.takenMask = VM_CompareHolds(compare);
            op.flags |= kFlagBranchIfTrue;
            op.next = at + 4;
            return op;
        }
        default: {
            const int8_t arith = ArithOf(word);
            if (arith < 0) return op;
            op.kind = kOpStackArith;
            op.aux = static_cast<uint8_t>(arith);
            op.types = static_cast<uint8_t>(VM_WordTypeByte(word));
            if (TakesReal(VM_WordType1(word)) && TakesReal(VM_WordType2(word))) op.flags |= kFlagPlain;
            op.next = at + 4;
            // Followed by a ret of a type a value can be made of: the result goes
            // back to the caller.
            if ((op.flags & kFlagPlain) != 0 && at + 8 <= length) {
                if (ReturnsValue(Load<uint32_t>(code + at + 4))) op.kind = kOpStackArithRet;
            }
            return op;
        }
    }
}

// A loop's step by a constant (kOpStepSlotReal) followed by the `b` back to the
// loop's test, when that test is a kOpCompareSlots or kOpCompareSlotReal entry
// whose first slot is the one the step stores: kFlagThenCompare.
void MarkStepThenCompare(const VMOp* ops, int32_t count, VMOp* op) {
    if (op->kind != kOpStepSlotReal || (op->flags >> kFlagBranchShift) == 0) return;
    if (op->next < 0 || (op->next & 3) != 0 || op->next / 4 >= count) return;
    const VMOp& test = ops[op->next / 4];
    if ((test.kind == kOpCompareSlots || test.kind == kOpCompareSlotReal) && test.left == op->left && test.a == op->a) {
        op->flags |= kFlagThenCompare;
    }
}

}  // namespace

void CacheCallee(const VMOp* op, CCode* script) {
    // The form's own memory (the loop reads it through const pointers).
    const_cast<VMOp*>(op)->real = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(script));
}

const VMOp* DecodedOps(VMBuffer* code) {
    const uint32_t generation = FormGeneration();
    if (code->decoded != nullptr && code->decodedGeneration == generation) return code->decoded;
    const int32_t length = code->length > 0 ? code->length : 0;
    const int32_t count = length / 4 + 1;
    if (code->decoded != nullptr && code->decodedCount != count) VM_FreeDecoded(code);
    if (code->decoded == nullptr) {
        code->decoded = static_cast<VMOp*>(MEM_ALLOC(static_cast<size_t>(count) * sizeof(VMOp)));
        code->decodedCount = count;
    }
    for (int32_t i = 0; i + 1 < count; ++i) code->decoded[i] = DecodeAt(code->code, length, i * 4);
    for (int32_t i = 0; i + 1 < count; ++i) MarkStepThenCompare(code->decoded, count, &code->decoded[i]);
    VMOp end{};
    end.kind = kOpEnd;
    code->decoded[count - 1] = end;
    code->decodedGeneration = generation;
    return code->decoded;
}

}  // namespace VM

void VM_ScriptsChanged() { ++VM::StaleFormGeneration; }

void VM_FreeDecoded(VMBuffer* code) {
    if (code->decoded != nullptr) MEM_FREE(code->decoded);
    code->decoded = nullptr;
    code->decodedCount = 0;
}
