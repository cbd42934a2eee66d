// The bytecode verifier and the upgrade of bytecode of the older layout.
//
// Bytecode arrives from game data files and, for watch expressions, from the
// debugger's peer. Before any of it runs, one pass over the code checks that every
// opcode is known, every operand lies inside the code, every branch lands on an
// instruction boundary inside the code (or at its end), string, function and
// variable ids name existing entries and type nibbles are ones the instruction
// can handle. What depends on the running game (stack depth, an instance's slot
// count) is checked as the code runs.
#include <array>
#include <cstdarg>

#include "core/code/code.h"
#include "core/code/runtime_error.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "core/vm/vm_buffer.h"
#include "core/vm/vm_decode.h"
#include "core/vm/vm_internal.h"

namespace {

// Refuses bytecode at the first rule it breaks and keeps the verdict with the buffer, so a code
// object is checked once. VM_VerifyCode hands the bytes to VM_Verify, which sets up a Checker and
// calls its Run. Run walks the code twice: first to check instructions and mark where they begin,
// then to hold branches against those marks. A table built at compile time tells CheckInstruction
// what operand an opcode takes. VM_UpgradeBytecode rewrites old opcodes in place and leaves a
// stored verdict alone, so it belongs before the first VM_VerifyCode.
struct OpcodeInfo {
    bool known;
    VMShape shape;
};

// Rows are stored under the full opcode byte, not the 5-bit dispatch index, so a byte that shares
// an index with a listed opcode but is not listed itself stays unknown.
#define VM_VERIFY_ROW(byte, index, name, handler, shape, id) table[byte] = OpcodeInfo{true, VMShape::shape};
constexpr std::array<OpcodeInfo, 256> MakeOpcodeInfo() {
    // Value-initialised, so bytes missing from VM_OPCODE_LIST keep known == false and Run refuses
    // them.
    std::array<OpcodeInfo, 256> table{};
    VM_OPCODE_LIST(VM_VERIFY_ROW)
    return table;
}
#undef VM_VERIFY_ROW
constexpr std::array<OpcodeInfo, 256> kOpcodes = MakeOpcodeInfo();

// Reason text for VM_VerifyCode. VM_Verify empties it before a fresh check, so after a check that
// passes it is an empty string.
char g_reason[512] = "";

class Checker {
public:
    // Borrows both the code and the error buffer; they must outlive the checker. A negative
    // localSlots means the number of locals is not known.
    Checker(const uint8_t* code, int32_t length, char* error, size_t capacity, int32_t localSlots)
        : code_(code), length_(length), error_(error), capacity_(capacity), localSlots_(localSlots) {}

    // Returns false in every case, so a check can end with `return Fail(...)`. The attribute
    // counts the hidden `this` as argument 1, which makes the format argument 2. Without a buffer
    // the text is dropped but the answer is the same.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (error_ != nullptr && capacity_ > 0) {
            va_list args;
            va_start(args, format);
            Format_BoundedV(error_, capacity_, format, args);
            va_end(args);
        }
        return false;
    }

    // The slot a slot id names must exist in the scope it reaches (once the
    // game's slot counts are known). `slots` -1: the scope is not checked.
    bool CheckSlot(int32_t at, int32_t id, int32_t slots, const char* scope) {
        if (!VM_GameTables().slotCountsKnown || slots < 0) return true;
        // Slot ids count up from VARIABLE_ID_SLOT_BASE: base + 3 names slot 3, which passes with 4
        // slots and is refused with 3.
        const int64_t slot = static_cast<int64_t>(id) - VARIABLE_ID_SLOT_BASE;
        if (slot >= slots) {
            return Fail("variable id %d at offset %d names %s slot %lld, which does not exist (%d slots)", id, at,
                        scope, static_cast<long long>(slot), slots);
        }
        return true;
    }

    int32_t LocalSlots() const { return localSlots_; }
    static int32_t GlobalSlots() { return VM_GameTables().globalSlotCount; }
    static int32_t InstanceSlots() { return VM_GameTables().instanceSlotCount; }

    // A variable reference operand of push or pop; `immediate` is the word's
    // 16-bit selector field.
    bool CheckReference(int32_t at, uint32_t reference, uint32_t immediate) {
        // The low 28 bits are the id, so it cannot be negative; bits 29 and 30 are flags read
        // further down.
        const int32_t id = static_cast<int32_t>(reference & 0x0FFFFFFFu);
        if (id < VARIABLE_ID_BUILTIN_LIMIT) {
            if (id >= BuiltinVariable.Count) {
                return Fail("variable id %d at offset %d names no builtin variable (%d known)", id, at,
                            BuiltinVariable.Count);
            }
            return true;
        }
        if (id < VARIABLE_ID_SLOT_BASE) {
            return Fail("variable id %d at offset %d is neither a builtin variable nor a slot", id, at);
        }
        if ((reference & 0x20000000u) == 0) {
            // The selector comes from the stack: any scope may be meant.
            int32_t widest = GlobalSlots() > InstanceSlots() ? GlobalSlots() : InstanceSlots();
            // Only the largest of the three counts is a bound that cannot refuse valid code. With
            // 10 global, 25 instance and 4 local slots, slot 24 passes and slot 25 is refused,
            // although slot 24 may still be missing from the scope picked at run time.
            if (LocalSlots() > widest) widest = LocalSlots();
            return CheckSlot(at, id, widest, "a");
        }
        // The field is signed: 0xFFFB becomes -5, the global scope, while 7 stays object index 7.
        int32_t selector = static_cast<int16_t>(immediate & 0xFFFFu);
        // A 16-bit field ends at 32767 and cannot hold an instance id, so this flag marks ids
        // stored relative to the base.
        if ((reference & 0x40000000u) != 0) selector += VARIABLE_ID_SLOT_BASE;
        switch (selector) {
            case SELECTOR_GLOBAL:
            case SELECTOR_BUILTIN:
                return CheckSlot(at, id, GlobalSlots(), "global");
            case SELECTOR_LOCAL:
                return CheckSlot(at, id, LocalSlots(), "local");
            case -8: {  // the locals slot when there are locals, else self's
                const int32_t slots = LocalSlots() > InstanceSlots() ? LocalSlots() : InstanceSlots();
                // With an unknown number of locals the slot might be a valid local, so -1 turns
                // the check off instead of testing against the instance count alone.
                return CheckSlot(at, id, LocalSlots() < 0 ? -1 : slots, "local or instance");
            }
            default:
                // The object model's selectors reach objects of their own.
                if (selector <= -9 && selector >= -14) return true;
                return CheckSlot(at, id, InstanceSlots(), "instance");
        }
    }

    // Expects that Run has already found the opcode known and the whole instruction inside the
    // code; the operand loads below depend on it. `size` counts the instruction word too.
    bool CheckInstruction(int32_t at, uint32_t word, const uint8_t* operand, int32_t size) {
        const OpcodeInfo& info = kOpcodes[VM_WordOpcode(word)];
        const uint32_t t1 = VM_WordType1(word);
        const uint32_t t2 = VM_WordType2(word);
        const bool hasOperand = (word & VM_WORD_OPERAND) != 0;
        const int32_t operandBytes = size - 4;
        switch (info.shape) {
            case VMShape::Push:
                if (!hasOperand) {
                    // A push without an operand is accepted for VT_VALUE, and for type numbers
                    // above VT_DEBUG_STRING. The other types need their constant in the code.
                    if (t1 <= VT_DEBUG_STRING && t1 != VT_VALUE) {
                        return Fail("pushv at offset %d has type %u without an operand", at, t1);
                    }
                    return true;
                }
                if (t1 == VT_VALUE) return CheckReference(at, VM::Load<uint32_t>(operand), word);
                if (t1 == VT_STRING) {
                    const int32_t index = VM::Load<int32_t>(operand);
                    const int32_t count = VM_GameTables().stringCount;
                    if (index < 0 || index >= count) {
                        return Fail("string id %d at offset %d is outside the string table (%d entries)", index, at,
                                    count);
                    }
                }
                if (t1 == VT_DEBUG_STRING) {
                    const int32_t index = VM::Load<int32_t>(operand);
                    // This table belongs to the debugger hooks, so its size is read at check time
                    // and is separate from the game's string table.
                    const int32_t count = VM::Debugger().debugStringCount;
                    if (index < 0 || index >= count) {
                        return Fail("debugger string id %d at offset %d is outside its table (%d entries)", index, at,
                                    count);
                    }
                }
                return true;
            case VMShape::VarId: {
                // The id below is loaded as 4 bytes, so an operand of another length has to be
                // refused first.
                if (operandBytes != 4)
                    return Fail("instruction at offset %d needs a 4-byte variable id, has type %u", at, t1);
                const int32_t id = static_cast<int32_t>(VM::Load<uint32_t>(operand) & 0x0FFFFFFFu);
                if (VM_WordOpcode(word) == OP_PUSH_BUILTIN) {
                    // The bound also refuses slot ids, which lie far above the builtin table.
                    if (id >= BuiltinVariable.Count) {
                        return Fail("builtin variable %d at offset %d is outside the table (%d entries)", id, at,
                                    BuiltinVariable.Count);
                    }
                } else if (id < VARIABLE_ID_SLOT_BASE) {
                    return Fail("variable id %d at offset %d is not a slot id", id, at);
                } else if (VM_WordOpcode(word) == OP_PUSH_GLOBAL) {
                    return CheckSlot(at, id, GlobalSlots(), "global");
                } else if (VM_WordOpcode(word) == OP_PUSH_LOCAL) {
                    return CheckSlot(at, id, LocalSlots(), "local");
                }
                return true;
            }
            case VMShape::Immediate:
            case VMShape::OneType:
            case VMShape::Plain:
            case VMShape::Break:
                return true;
            case VMShape::Pop:
                // With VT_IMMEDIATE as the first type, pop rearranges the stack instead of
                // storing, so t2 is the type of the items moved and there is no variable reference
                // to check.
                if (t1 == VT_IMMEDIATE) {
                    if (t2 > VT_STRING) return Fail("invalid type %u in the rotation at offset %d", t2, at);
                    return true;
                }
                if (t1 != VT_INT32 && t1 != VT_VALUE) return Fail("invalid type %u in the store at offset %d", t1, at);
                // Types above VT_STRING, up to VT_DECLARE, are accepted only when the destination
                // is a VT_VALUE. For VT_DECLARE, ReadOperand takes nothing off the stack and
                // yields undefined.
                if (t2 == VT_FLOAT || t2 > VT_DECLARE || (t2 > VT_STRING && t1 != VT_VALUE)) {
                    return Fail("invalid value type %u in the store at offset %d", t2, at);
                }
                if (hasOperand) {
                    if (operandBytes != 4) return Fail("store at offset %d has no variable reference", at);
                    return CheckReference(at, VM::Load<uint32_t>(operand), word);
                }
                return true;
            case VMShape::Dup:
                // Dup uses the whole byte as one type, so 0x05 passes and 0x15, with something in
                // the upper nibble, is refused.
                if (VM_WordTypeByte(word) > 15)
                    return Fail("invalid type %u in dup at offset %d", VM_WordTypeByte(word), at);
                return true;
            case VMShape::TwoTypes:
                if (t1 > VT_STRING || t2 > VT_STRING) return Fail("invalid types %u, %u at offset %d", t1, t2, at);
                return true;
            case VMShape::Branch:
                return true;  // targets are checked once every boundary is known
            case VMShape::Call: {
                if (!hasOperand) {
                    // A call without a function id takes its callee from the stack; DoCall
                    // recognises that form by VT_VALUE.
                    if (t1 != VT_VALUE) return Fail("call at offset %d has type %u without a function id", at, t1);
                    return true;
                }
                if (t1 != VT_INT32) return Fail("call at offset %d has type %u, not a function id", at, t1);
                const int32_t id = VM::Load<int32_t>(operand);
                const VMGameTables& tables = VM_GameTables();
                bool known;
                // Ids fall into ranges: builtins from 0, scripts from FUNCTION_ID_SCRIPT_BASE,
                // extension functions from FUNCTION_ID_EXTENSION_BASE. script_execute is tested
                // ahead of the script range because its id is not an index into the script table.
                // A negative id reaches the last branch and fails there.
                if (id >= 0 && id < FUNCTION_ID_SCRIPT_BASE) {
                    known = id < Builtin.Count;
                } else if (id == FUNCTION_ID_SCRIPT_EXECUTE) {
                    known = true;
                } else if (id >= FUNCTION_ID_SCRIPT_BASE && id < FUNCTION_ID_EXTENSION_BASE) {
                    known = id - FUNCTION_ID_SCRIPT_BASE < tables.scriptCount;
                } else {
                    known = id >= FUNCTION_ID_EXTENSION_BASE &&
                            static_cast<int64_t>(id) - FUNCTION_ID_EXTENSION_BASE < tables.extensionFunctionCount;
                }
                if (!known) return Fail("function id %d at offset %d names no function", id, at);
                return true;
            }
        }
        return true;
    }

    // Two passes are needed because a forward branch can point at code the first pass has not
    // reached. The second pass repeats the walk without length checks, which holds because it
    // starts only when the first found every instruction complete.
    bool Run(int32_t entry) {
        if (code_ == nullptr || length_ < 0) return Fail("no code");
        // An entry equal to the length is allowed: such code has nothing to run and ends at once.
        if (entry < 0 || entry > length_) return Fail("entry offset %d is outside the code (%d bytes)", entry, length_);
        // One mark per 4-byte word. The extra one keeps the allocation above zero for empty code
        // and covers a cut-off tail: 10 bytes give 3 marks.
        const int32_t words = length_ / 4 + 1;
        uint8_t* boundary = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(words)));
        bool ok = true;
        int32_t at = 0;
        while (ok && at < length_) {
            // With 10 bytes and two 4-byte instructions, `at` is 8 and 2 bytes remain, too few to
            // read another word.
            if (length_ - at < 4) {
                ok = Fail("the code ends inside the instruction at offset %d", at);
                break;
            }
            const uint32_t word = VM::OriginalWord(code_ + at);
            if (!kOpcodes[VM_WordOpcode(word)].known) {
                ok = Fail("unknown opcode 0x%02x at offset %d", VM_WordOpcode(word), at);
                break;
            }
            // Compared with the bytes left rather than as at + size, which could overflow.
            const int32_t size = VM_InstructionBytes(word);
            if (size > length_ - at) {
                ok = Fail("the operand of the instruction at offset %d runs past the end of the code", at);
                break;
            }
            // Operand words stay 0 because `at` jumps over them; that is how a branch into an
            // operand is found later.
            boundary[at / 4] = 1;
            ok = CheckInstruction(at, word, code_ + at + 4, size);
            at += size;
        }
        // The remainder test is needed as well as the mark: entry 6 divides down to word 1, which
        // may be marked, yet it lies in the middle of that word. Testing entry < length_ first
        // allows an entry at the very end.
        if (ok && entry < length_ && (boundary[entry / 4] == 0 || entry % 4 != 0))
            ok = Fail("entry offset %d is not an instruction", entry);
        // Branch targets.
        at = 0;
        while (ok && at < length_) {
            const uint32_t word = VM::OriginalWord(code_ + at);
            // The early exit of a with-block (popenv with type byte 0xF0) has no target.
            const bool leavesWith = VM_WordOpcode(word) == OP_POPENV && VM_WordTypeByte(word) == 0xF0u;
            if (kOpcodes[VM_WordOpcode(word)].shape == VMShape::Branch && !leavesWith) {
                // Branch offsets count words from the branch itself: at offset 8, a value of -2
                // gives 8 - 8 = 0. The sum is 64-bit so a large offset cannot wrap back into
                // range.
                const int64_t target = static_cast<int64_t>(at) + static_cast<int64_t>(VM_WordBranchOffset(word)) * 4;
                // A target equal to the length is valid and simply ends the code, so it is not
                // looked up in the marks.
                if (target < 0 || target > length_) {
                    ok = Fail("branch at offset %d jumps to %lld, outside the code (%d bytes)", at,
                              static_cast<long long>(target), length_);
                } else if (target < length_ && boundary[target / 4] == 0) {
                    ok = Fail("branch at offset %d jumps to %lld, inside an instruction", at,
                              static_cast<long long>(target));
                }
            }
            at += VM_InstructionBytes(word);
        }
        // Failures leave the loops through `ok` instead of returning, so the marks are freed on
        // each path.
        MEM_FREE(boundary);
        return ok;
    }

private:
    const uint8_t* code_;
    int32_t length_;
    char* error_;
    size_t capacity_;
    int32_t localSlots_;
};

}  // namespace

// For bytes that need not belong to a code object: nothing is cached or reported, and the reason
// goes to the caller's buffer, which may be null.
bool VM_Verify(const uint8_t* code, int32_t length, int32_t entry, char* error, size_t capacity, int32_t localSlots) {
    if (error != nullptr && capacity > 0) error[0] = '\0';
    Checker checker(code, length, error, capacity, localSlots);
    return checker.Run(entry);
}

const char* VM_VerifyErrorText() { return g_reason; }

bool VM_VerifyCode(CCode* code) {
    // True here means there is nothing to refuse, not that there is something to run; Exec and
    // EnterScript test for missing bytecode themselves.
    if (code == nullptr || code->bytecode == nullptr) return true;
    VMBuffer* buffer = code->bytecode;
    // 0 is unchecked, 1 accepted, -1 refused. A stored verdict is returned without looking at the
    // bytes again, so a refusal is reported once.
    if (buffer->verified != 0) return buffer->verified > 0;
    // sharedBodyOffset is where Exec and EnterScript start the program counter, so it is the entry
    // that must be an instruction.
    const bool ok = VM_Verify(buffer->code, buffer->length, code->sharedBodyOffset, g_reason, sizeof g_reason,
                              VM_CodeLocalSlots(code));
    buffer->verified = ok ? 1 : -1;
    if (!ok) {
        char text[768];
        Format_Bounded(text, sizeof text, "Bytecode of %s was refused and does not run: %s",
                       code->name != nullptr ? code->name : "<unknown>", g_reason);
        ReportRuntimeError(text, false);
    }
    return ok;
}

// Must run exactly once on a piece of code, because the result can be upgraded again by mistake:
// old index 1 becomes 5, and a second call would turn that 5 into 9.
bool VM_UpgradeBytecode(uint8_t* code, int32_t length) {
    static constexpr uint8_t kUpgrade[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                             20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
    if (code == nullptr || length < 0) return false;
    // Walk first, so damaged code is left untouched.
    for (int32_t at = 0; at < length;) {
        if (length - at < 4) return false;
        const uint32_t word = VM::Load<uint32_t>(code + at);
        const int32_t size = VM_InstructionBytes(word);
        if (size > length - at) return false;
        at += size;
    }
    for (int32_t at = 0; at < length;) {
        uint32_t word = VM::Load<uint32_t>(code + at);
        // Taken from the old word before it is rewritten, so this walk takes the same steps as the
        // one that checked the lengths.
        const int32_t size = VM_InstructionBytes(word);
        const uint32_t oldIndex = VM_WordIndex(word);
        const uint32_t newIndex = kUpgrade[oldIndex];
        // Replaces just the 5 index bits, 24 to 28; the three bits above them and the rest of the
        // word are kept.
        word = (word & ~0x1F000000u) | (newIndex << 24);
        // Old indices 17 to 22 all become 21, so the difference between them moves to bits 8 to 15
        // as 1 to 6: old index 19 gives index 21 with 3 in that byte.
        if (newIndex == 21) word = (word & ~0x0000FF00u) | ((oldIndex - 16) << 8);
        VM::Store<uint32_t>(code + at, word);
        at += size;
    }
    // Advanced after a finished rewrite; the early returns for damaged code leave the counter as
    // it was.
    ++VM::StaleFormGeneration;
    return true;
}
