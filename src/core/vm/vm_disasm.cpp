// The bytecode disassembler: one console line per instruction with its offset,
// its bytes, its mnemonic with type suffixes and its operand.
#include <array>
#include <cstring>

#include "core/console.h"
#include "core/format.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "core/vm/vm_buffer.h"
#include "core/vm/vm_internal.h"

namespace {

// Turns a row of VM_OPCODE_LIST into an assignment to the array called `table` in the enclosing
// scope. Only the byte and the name are used, the other columns are dropped.
#define VM_NAME_ROW(byte, index, name, handler, shape, id) table[byte] = name;
constexpr std::array<const char*, 256> MakeNames() {
    std::array<const char*, 256> table{};
    // Filled before the rows are applied, so a byte without a row prints as "unknown" and no entry
    // stays null for strlen to read.
    for (const char*& name : table) name = "unknown";
    VM_OPCODE_LIST(VM_NAME_ROW)
    return table;
}
#undef VM_NAME_ROW
constexpr std::array<const char*, 256> kNames = MakeNames();

// Columns count characters from the start of the line: the mnemonic starts at 36 and the operand
// at 46, unless the text before has already run past.
constexpr int32_t kBytesColumn = 36;
constexpr int32_t kOperandColumn = 46;

// A line being built in a fixed buffer.
struct Line {
    char text[512];
    size_t length = 0;
    void Append(const char* s) {
        const size_t n = std::strlen(s);
        // One byte is held back for the terminator. Text that does not fit is cut, so a long
        // string operand cannot run past the buffer.
        const size_t room = sizeof text - 1 - length;
        const size_t take = n < room ? n : room;
        std::memcpy(text + length, s, take);
        length += take;
        text[length] = '\0';
    }
    // `column` is the caller's own count, not `length`, and moves along with the spaces. A column
    // already at or past `to` gets no space.
    void Pad(int32_t* column, int32_t to) {
        while (*column < to) {
            Append(" ");
            ++*column;
        }
    }
};

}  // namespace

const char* VM_OpcodeName(uint8_t opcode) { return kNames[opcode]; }

const char* VM_TypeName(uint32_t type) {
    // Types 8 to 14 have no suffix and give an empty string, as does anything above 15.
    static constexpr const char* kTypes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                               "",   "",   "",   "",   "",   "",   "",   ".e"};
    return type < 16 ? kTypes[type] : "";
}

// Returns the offset of the next instruction, or `length` when there is nothing more to decode. A
// null console prints nothing, but the offset is still worked out, so the call can also be used to
// step through code.
int32_t VM_DisassembleInstruction(const char* scriptName, const uint8_t* code, int32_t length, int32_t offset,
                                  tagIConsole* console) {
    if (code == nullptr || offset < 0 || offset >= length) return length;
    Line line;
    char piece[160];
    Format_Bounded(piece, sizeof piece, "%08x : ", static_cast<unsigned>(offset));
    line.Append(piece);

    if (length - offset < 4) {
        // A partial word at the end of damaged code.
        for (int32_t i = offset; i < length; ++i) {
            Format_Bounded(piece, sizeof piece, "%02x", code[i]);
            line.Append(piece);
        }
        line.Append("\n");
        if (console != nullptr) console->Output("%s", line.text);
        return length;
    }
    // An instruction under a breakpoint shows as itself.
    const uint32_t word = VM::OriginalWord(code + offset);
    const uint8_t opcode = VM_WordOpcode(word);
    const int32_t size = VM_InstructionBytes(word);
    // An instruction whose operand runs past the end shows only the bytes that exist, and its
    // operand is not read.
    const bool complete = size <= length - offset;
    const int32_t shown = complete ? size : length - offset;

    // The offset prefix takes 11 characters: eight hex digits and " : ". A 12-byte instruction
    // then reaches 11 + 24 = 35 and gets one space of padding.
    int32_t column = 11;
    for (int32_t i = 0; i < shown; ++i) {
        Format_Bounded(piece, sizeof piece, "%02x", code[offset + i]);
        line.Append(piece);
        column += 2;
    }
    line.Pad(&column, kBytesColumn);

    const char* name = VM_OpcodeName(opcode);
    line.Append(name);
    column += static_cast<int32_t>(std::strlen(name));
    // Bit 0x20 marks a branch, which takes no type suffix. Among the rest, bit 0x80 means one type
    // and its absence two.
    const bool branchForm = (opcode & 0x20) != 0;
    if ((opcode & 0x80) != 0 && !branchForm) {
        line.Append(VM_TypeName(VM_WordType1(word)));
        column += 2;
    } else if ((opcode & 0x80) == 0 && !branchForm) {
        line.Append(VM_TypeName(VM_WordType1(word)));
        line.Append(VM_TypeName(VM_WordType2(word)));
        column += 4;
    }
    line.Pad(&column, kOperandColumn);

    if ((word & VM_WORD_OPERAND) != 0 && complete) {
        const uint8_t* operand = code + offset + 4;
        switch (VM_WordType1(word)) {
            case VT_DOUBLE:
                Format_Bounded(piece, sizeof piece, "%f", VM::Load<double>(operand));
                break;
            case VT_FLOAT:
                Format_Bounded(piece, sizeof piece, "%f", static_cast<double>(VM::Load<float>(operand)));
                break;
            case VT_INT32: {
                const int32_t value = VM::Load<int32_t>(operand);
                const BuiltinFunctionEntry* entry = Builtin_Entry(value);
                // Only a call shows a function name. Other int32 operands, script ids and ids
                // without an entry print as numbers.
                if (opcode == OP_CALL && value < FUNCTION_ID_SCRIPT_BASE && entry != nullptr) {
                    Format_Bounded(piece, sizeof piece, "%s", entry->name);
                } else {
                    Format_Bounded(piece, sizeof piece, "%d", value);
                }
                break;
            }
            case VT_INT64:
                Format_Bounded(piece, sizeof piece, "%lld", static_cast<long long>(VM::Load<int64_t>(operand)));
                break;
            case VT_BOOL:
                // A bool operand is read as a whole int32, and only exactly 1 prints as true.
                Format_Bounded(piece, sizeof piece, "%s", VM::Load<int32_t>(operand) == 1 ? "true" : "false");
                break;
            case VT_VALUE: {
                const uint32_t reference = VM::Load<uint32_t>(operand);
                // Without bit 0x20000000 no name is looked up. Bit 0x40000000 shifts the selector
                // by VARIABLE_ID_SLOT_BASE, and the low 28 bits are the index: 0x60000005 gives
                // index 5 with a shifted selector.
                if ((reference & 0x20000000u) != 0) {
                    int32_t selector = VM_WordImmediate(word);
                    if ((reference & 0x40000000u) != 0) selector += VARIABLE_ID_SLOT_BASE;
                    Format_Bounded(
                        piece, sizeof piece, "$%s$",
                        Variable_GetName(scriptName, selector, static_cast<int32_t>(reference & 0x0FFFFFFFu)));
                } else {
                    Format_Bounded(piece, sizeof piece, "%s", "$unknown$");
                }
                break;
            }
            case VT_STRING:
            case VT_DEBUG_STRING: {
                const int32_t index = VM::Load<int32_t>(operand);
                const char* text = nullptr;
                if (VM_WordType1(word) == VT_STRING) {
                    const VMGameTables& tables = VM_GameTables();
                    if (tables.stringText != nullptr && index >= 0 && index < tables.stringCount)
                        text = tables.stringText(index);
                } else {
                    const VMDebuggerHooks& debugger = VM::Debugger();
                    if (debugger.debugStringText != nullptr && index >= 0 && index < debugger.debugStringCount) {
                        text = debugger.debugStringText(index);
                    }
                }
                // The text goes straight into the line because it may be longer than `piece`,
                // which is left with just the closing quote for the shared Append after the
                // switch.
                line.Append("\"");
                line.Append(text != nullptr ? text : "");
                piece[0] = '"';
                piece[1] = '\0';
                break;
            }
            case VT_IMMEDIATE:
                Format_Bounded(piece, sizeof piece, "%d", VM_WordImmediate(word));
                break;
            default:
                // `piece` still holds the hex of the last byte printed above and would be appended
                // as an operand if not emptied.
                piece[0] = '\0';
                break;
        }
        line.Append(piece);
    } else if (branchForm) {
        // Branch offsets count words from the branch itself: at 0x10, an offset of -2 gives 0x10 -
        // 8 = 0x00000008.
        Format_Bounded(piece, sizeof piece, "0x%08x", static_cast<unsigned>(offset + VM_WordBranchOffset(word) * 4));
        line.Append(piece);
    }
    line.Append("\n");
    // Passed as an argument, not as the format, so a percent sign in a string operand prints as it
    // is.
    if (console != nullptr) console->Output("%s", line.text);
    return complete ? offset + size : length;
}

void VM_Disassemble(const char* scriptName, const VMBuffer* code, tagIConsole* console) {
    if (code == nullptr) return;
    // The loop has no step of its own: it advances by the returned offset, and a cut-off
    // instruction returns the length, which ends it.
    for (int32_t offset = 0; offset < code->length;) {
        offset = VM_DisassembleInstruction(scriptName, code->code, code->length, offset, console);
    }
}
