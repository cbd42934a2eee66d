// References the debugger holds: 64-bit handles, never addresses. A bytecode block
// is named by its code index (kind byte 0x01 at the top, index + 1 above bit 32), and
// a position in it is the block's reference plus the byte offset of an instruction.
// Arrays, objects and pointers named in value records get a kind byte (0x03 array,
// 0x04 object, 0x05 pointer) and a serial. Every reference that comes back is
// looked up: bytecode among the live code objects, an object in the global object
// table, an array among those handed out (the registry holds a reference on each
// until the debugger leaves, so a handle never names freed memory).
#pragma once

#include <cstdint>

class CCode;
struct SharedArray;
struct ZQObjectBase;

constexpr uint64_t DEBUG_REF_KIND_SHIFT = 56;
constexpr uint64_t DEBUG_REF_BYTECODE = 0x01;
constexpr uint64_t DEBUG_REF_STRINGS = 0x02;
constexpr uint64_t DEBUG_REF_ARRAY = 0x03;
constexpr uint64_t DEBUG_REF_OBJECT = 0x04;
constexpr uint64_t DEBUG_REF_POINTER = 0x05;

// The reference of a code object's bytecode block, or 0 for one without bytecode
// (a compiled routine, a constant).
uint64_t DebugRef_Bytecode(const CCode* code);
// The live code object a bytecode reference or position names, with the byte offset
// inside its block (0 for the block itself); null when it names nothing alive or the
// offset lies outside the block.
CCode* DebugRef_FindBytecode(uint64_t reference, uint32_t* offset);

// The handle of an array, object or pointer (0 for null); the same thing keeps its
// handle while it is registered.
uint64_t DebugRef_Array(SharedArray* array);
uint64_t DebugRef_Object(ZQObjectBase* object);
uint64_t DebugRef_Pointer(const void* pointer);
// The array or live object a handle names, or null.
SharedArray* DebugRef_FindArray(uint64_t reference);
ZQObjectBase* DebugRef_FindObject(uint64_t reference);
// Forgets every handle and drops the references held on arrays (the debugger left).
void DebugRef_Clear();
// DebugRef_Clear, and the handles numbered from the first again (the end of a game).
void DebugRef_Reset();
