// The interpreter's instruction set in one list. Every table that depends on the
// opcodes (the handler dispatch table, the disassembler's names, the verifier's
// shape rules and the assembler's mnemonics) is generated from VM_OPCODE_LIST, so
// an opcode is added in exactly one place.
//
// Instruction word: opcode byte in bits 24-31, of which bits 24-28 are the
// dispatch index; bit 30 = an operand follows (its size is given by the first type
// nibble, bits 16-19); bits 31 and 29 choose the form (both clear: two types in
// bits 16-19 and 20-23; 31 set, 29 clear: one type in bits 16-19; 29 set: branch,
// signed 23-bit word offset in bits 0-22).
#pragma once

#include <cstdint>

#include "core/value/value_compare.h"

// How the verifier and the assembler read an opcode's word and operand.
enum class VMShape : uint8_t {
    Push,       // one type; with bit 30 a constant or variable reference operand
    VarId,      // an operand holding a variable id or builtin variable index
    Immediate,  // the 16-bit immediate is the constant; no operand
    Pop,        // two types; with bit 30 a variable reference operand
    Dup,        // type byte 16-23, counts in bits 0-15
    TwoTypes,   // binary operations, conv, set
    OneType,    // neg, not, ret, popz
    Branch,     // signed 23-bit word offset
    Call,       // int32 function id operand, or a function value on the stack
    Plain,      // nothing but the opcode
    Break,      // breakpoint and array-index check
};

// X(opcode byte, dispatch index, mnemonic, handler, shape, enumerator), with
// what the instruction does. This list is the one statement of each opcode:
//  - its handler (vm_stack.cpp, vm_arith.cpp, vm_call.cpp) is its general form,
//    which takes every case and reports every error;
//  - the word loop's inline forms and the execution form's entries (vm_forms.h,
//    vm_decode.h: VM_OP_KIND_LIST says which instructions each entry stands
//    for) take only the common cases and hand every other one to the handler;
//  - what both compute on numbers (which numbers a type nibble reads, add, sub
//    and mul, the comparison within the epsilon) is stated once, in vm_rules.h,
//    and both call it; the fast forms also ask it which words they may run
//    together and what a pop of a number stores.
// Rows are unique by opcode byte; several bytes may share a dispatch index.
#define VM_OPCODE_LIST(X)                                                                                            \
    /* push: a constant of the type, or (a value) a variable read through its reference */                           \
    X(0xC0, 0, "push", DoPush, Push, PUSH)                                                                           \
    X(0x80, 0, "pushv", DoPush, Push, PUSHV)                                                                         \
    /* push.l / push.g / push.b: a local, a global, a builtin variable (a getter or a script argument) */            \
    X(0xC1, 1, "push.l", DoPushLocal, VarId, PUSH_LOCAL)                                                             \
    X(0xC2, 2, "push.g", DoPushGlobal, VarId, PUSH_GLOBAL)                                                           \
    X(0xC3, 3, "push.b", DoPushBuiltin, VarId, PUSH_BUILTIN)                                                         \
    /* push.i: the word's 16-bit immediate as an int32 */                                                            \
    X(0x84, 4, "push.i", DoPushI, Immediate, PUSH_I)                                                                 \
    /* pop: the top item stored into a variable (an int32 or real as a real, a value as it is); with type 15 a */    \
    /* rotation of the top items */                                                                                  \
    X(0x45, 5, "pop", DoPop, Pop, POP)                                                                               \
    X(0x05, 5, "popv", DoPop, Pop, POPV)                                                                             \
    /* dup: copies of the top items, or (swap form) two blocks of items exchanged */                                 \
    X(0x86, 6, "dup", DoDup, Dup, DUP)                                                                               \
    /* conv: the top item converted from the first type to the second */                                             \
    X(0x07, 7, "conv", DoConv, TwoTypes, CONV)                                                                       \
    /* mul ... xor, shl, shr: the two top items (the lower one is the left operand) give one; two int32 numbers */   \
    /* give an int32 that wraps, a real among them gives a real; strings add (join) and multiply (repeat) */         \
    X(0x08, 8, "mul", DoMul, TwoTypes, MUL)                                                                          \
    X(0x09, 9, "div", DoDiv, TwoTypes, DIV)                                                                          \
    X(0x0A, 10, "rem", DoRem, TwoTypes, REM)                                                                         \
    X(0x0B, 11, "mod", DoMod, TwoTypes, MOD)                                                                         \
    X(0x0C, 12, "add", DoAdd, TwoTypes, ADD)                                                                         \
    X(0x0D, 13, "sub", DoSub, TwoTypes, SUB)                                                                         \
    X(0x0E, 14, "and", DoAnd, TwoTypes, AND)                                                                         \
    X(0x0F, 15, "or", DoOr, TwoTypes, OR)                                                                            \
    X(0x10, 16, "xor", DoXor, TwoTypes, XOR)                                                                         \
    /* neg, not: the top item negated, or its bits (a bool: its truth) inverted */                                   \
    X(0x11, 17, "neg", DoNeg, OneType, NEG)                                                                          \
    X(0x12, 18, "not", DoNot, OneType, NOT)                                                                          \
    X(0x13, 19, "shl", DoShl, TwoTypes, SHL)                                                                         \
    X(0x14, 20, "shr", DoShr, TwoTypes, SHR)                                                                         \
    /* set: the comparison (bits 8-11) of the two top items, 1 or 0 in their place; numbers compare within the */    \
    /* epsilon */                                                                                                    \
    X(0x15, 21, "set", DoSet, TwoTypes, SET)                                                                         \
    /* b, bt, bf: a jump, taken always, when the int32 on top is not 0, when it is 0 (the item is dropped); every */ \
    /* 4096th branch pumps messages, and a jump back ends the run once a quit came */                                \
    X(0xB6, 22, "b", DoBranch, Branch, B)                                                                            \
    X(0xB7, 23, "bt", DoBranchTrue, Branch, BT)                                                                      \
    X(0xB8, 24, "bf", DoBranchFalse, Branch, BF)                                                                     \
    /* call: a builtin, an extension function or a script, its arguments on top, its result in their place */        \
    X(0xD9, 25, "call", DoCall, Call, CALL)                                                                          \
    X(0x99, 25, "call", DoCall, Call, CALLV)                                                                         \
    /* pushenv, popenv: a with-block's start (self becomes each instance it names) and its next pass or end */       \
    X(0xBA, 26, "pushenv", DoPushEnv, Branch, PUSHENV)                                                               \
    X(0xBB, 27, "popenv", DoPopEnv, Branch, POPENV)                                                                  \
    /* ret: the top item goes back to the caller; exit: the call ends with no result */                              \
    X(0x9C, 28, "ret", DoRet, OneType, RET)                                                                          \
    X(0x9D, 29, "exit", DoExit, Plain, EXIT)                                                                         \
    /* popz: the top item dropped (an unset value is a reference error); break: a breakpoint or an array-index */    \
    /* check */                                                                                                      \
    X(0x9E, 30, "popz", DoPopNull, OneType, POPZ)                                                                    \
    X(0xFF, 31, "break", DoPopNull, Break, BREAK)

// Opcode bytes by name (OP_ and the list's last column), for code that builds or
// inspects instructions.
#define VM_OPCODE_ENUMERATOR(byte, index, name, handler, shape, id) OP_##id = byte,
enum VMOpcode : uint8_t { VM_OPCODE_LIST(VM_OPCODE_ENUMERATOR) };
#undef VM_OPCODE_ENUMERATOR

// Type nibbles.
enum VMType : uint8_t {
    VT_DOUBLE = 0,
    VT_FLOAT = 1,
    VT_INT32 = 2,
    VT_INT64 = 3,
    VT_BOOL = 4,
    VT_VALUE = 5,         // a variable reference in code, a full ScriptValue on the stack
    VT_STRING = 6,        // a string-table index in code, a SharedString pointer on the stack
    VT_DEBUG_STRING = 7,  // push only: an entry of the debugger's expression string table
    VT_DELETE = 8,        // pop: delete
    VT_DECLARE = 9,       // pop: declare; ReadOperand: undefined
    VT_IMMEDIATE = 15,    // the word's own 16-bit immediate
};

// Comparison kinds of `set` (bits 8-11).
enum VMCompare : uint8_t {
    CMP_LT = 1,
    CMP_LE = 2,
    CMP_EQ = 3,
    CMP_NE = 4,
    CMP_GE = 5,
    CMP_GT = 6,
};

// The orders (value_compare.h) for which comparison `kind` holds; none for a kind
// outside CMP_LT..CMP_GT.
constexpr uint8_t VM_CompareHolds(uint32_t kind) {
    constexpr uint8_t kHolds[8] = {
        0, COMPARE_HOLDS_LT, COMPARE_HOLDS_LE, COMPARE_HOLDS_EQ, COMPARE_HOLDS_NE, COMPARE_HOLDS_GE, COMPARE_HOLDS_GT,
        0};
    return kHolds[kind & 7u];
}

constexpr uint32_t VM_WORD_OPERAND = 0x40000000u;   // bit 30
constexpr uint32_t VM_WORD_ONE_TYPE = 0x80000000u;  // bit 31
constexpr uint32_t VM_WORD_BRANCH = 0x20000000u;    // bit 29

// Operand bytes in code, by type nibble.
inline constexpr uint8_t VM_OperandBytes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

// Field helpers.
constexpr uint8_t VM_WordOpcode(uint32_t word) { return static_cast<uint8_t>(word >> 24); }
constexpr uint32_t VM_WordIndex(uint32_t word) { return (word >> 24) & 0x1Fu; }
constexpr uint32_t VM_WordType1(uint32_t word) { return (word >> 16) & 0xFu; }
constexpr uint32_t VM_WordType2(uint32_t word) { return (word >> 20) & 0xFu; }
constexpr uint32_t VM_WordTypeByte(uint32_t word) { return (word >> 16) & 0xFFu; }
constexpr int32_t VM_WordImmediate(uint32_t word) { return static_cast<int16_t>(word & 0xFFFFu); }
// The signed 23-bit branch offset, in words.
constexpr int32_t VM_WordBranchOffset(uint32_t word) { return static_cast<int32_t>((word & 0x7FFFFFu) << 9) >> 9; }
// The bytes of an instruction: the word and, when bit 30 is set, its operand.
constexpr int32_t VM_InstructionBytes(uint32_t word) {
    return 4 + ((word & VM_WORD_OPERAND) != 0 ? VM_OperandBytes[VM_WordType1(word)] : 0);
}
