// References the debugger holds: 64-bit handles, never addresses. A bytecode block
// is named by its code index (kind byte 0x01 at the top, index + 1 above bit 32), and
// a position in it is the block's reference plus the byte offset of an instruction.
// Every reference that comes back is looked up among the live code objects.
#pragma once

#include <cstdint>

class CCode;

constexpr uint64_t DEBUG_REF_KIND_SHIFT = 56;
constexpr uint64_t DEBUG_REF_BYTECODE = 0x01;

// The reference of a code object's bytecode block, or 0 for one without bytecode
// (a compiled routine, a constant).
uint64_t DebugRef_Bytecode(const CCode* code);
// The live code object a bytecode reference or position names, with the byte offset
// inside its block (0 for the block itself); null when it names nothing alive or the
// offset lies outside the block.
CCode* DebugRef_FindBytecode(uint64_t reference, uint32_t* offset);
