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

// X(opcode byte, dispatch index, mnemonic, handler, shape)
// Rows are unique by opcode byte; several bytes may share a dispatch index.
#define VM_OPCODE_LIST(X)                      \
    X(0xC0, 0, "push", DoPush, Push)           \
    X(0x80, 0, "pushv", DoPush, Push)          \
    X(0xC1, 1, "push.l", DoPushLocal, VarId)   \
    X(0xC2, 2, "push.g", DoPushGlobal, VarId)  \
    X(0xC3, 3, "push.b", DoPushBuiltin, VarId) \
    X(0x84, 4, "push.i", DoPushI, Immediate)   \
    X(0x45, 5, "pop", DoPop, Pop)              \
    X(0x05, 5, "popv", DoPop, Pop)             \
    X(0x86, 6, "dup", DoDup, Dup)              \
    X(0x07, 7, "conv", DoConv, TwoTypes)       \
    X(0x08, 8, "mul", DoMul, TwoTypes)         \
    X(0x09, 9, "div", DoDiv, TwoTypes)         \
    X(0x0A, 10, "rem", DoRem, TwoTypes)        \
    X(0x0B, 11, "mod", DoMod, TwoTypes)        \
    X(0x0C, 12, "add", DoAdd, TwoTypes)        \
    X(0x0D, 13, "sub", DoSub, TwoTypes)        \
    X(0x0E, 14, "and", DoAnd, TwoTypes)        \
    X(0x0F, 15, "or", DoOr, TwoTypes)          \
    X(0x10, 16, "xor", DoXor, TwoTypes)        \
    X(0x11, 17, "neg", DoNeg, OneType)         \
    X(0x12, 18, "not", DoNot, OneType)         \
    X(0x13, 19, "shl", DoShl, TwoTypes)        \
    X(0x14, 20, "shr", DoShr, TwoTypes)        \
    X(0x15, 21, "set", DoSet, TwoTypes)        \
    X(0xB6, 22, "b", DoBranch, Branch)         \
    X(0xB7, 23, "bt", DoBranchTrue, Branch)    \
    X(0xB8, 24, "bf", DoBranchFalse, Branch)   \
    X(0xD9, 25, "call", DoCall, Call)          \
    X(0x99, 25, "call", DoCall, Call)          \
    X(0xBA, 26, "pushenv", DoPushEnv, Branch)  \
    X(0xBB, 27, "popenv", DoPopEnv, Branch)    \
    X(0x9C, 28, "ret", DoRet, OneType)         \
    X(0x9D, 29, "exit", DoExit, Plain)         \
    X(0x9E, 30, "popz", DoPopNull, OneType)    \
    X(0xFF, 31, "break", DoPopNull, Break)

// Opcode bytes by name, for code that builds or inspects instructions.
enum VMOpcode : uint8_t {
    OP_PUSH = 0xC0,
    OP_PUSHV = 0x80,
    OP_PUSH_LOCAL = 0xC1,
    OP_PUSH_GLOBAL = 0xC2,
    OP_PUSH_BUILTIN = 0xC3,
    OP_PUSH_I = 0x84,
    OP_POP = 0x45,
    OP_POPV = 0x05,
    OP_DUP = 0x86,
    OP_CONV = 0x07,
    OP_MUL = 0x08,
    OP_DIV = 0x09,
    OP_REM = 0x0A,
    OP_MOD = 0x0B,
    OP_ADD = 0x0C,
    OP_SUB = 0x0D,
    OP_AND = 0x0E,
    OP_OR = 0x0F,
    OP_XOR = 0x10,
    OP_NEG = 0x11,
    OP_NOT = 0x12,
    OP_SHL = 0x13,
    OP_SHR = 0x14,
    OP_SET = 0x15,
    OP_B = 0xB6,
    OP_BT = 0xB7,
    OP_BF = 0xB8,
    OP_CALL = 0xD9,
    OP_CALLV = 0x99,
    OP_PUSHENV = 0xBA,
    OP_POPENV = 0xBB,
    OP_RET = 0x9C,
    OP_EXIT = 0x9D,
    OP_POPZ = 0x9E,
    OP_BREAK = 0xFF,
};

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
