// Arrays of value slots as the sequence containers keep them: MemoryManager
// blocks whose unused slots read as real 0 (zero-filled).
#pragma once

#include <cstdint>

#include "core/value/value.h"

// A block of n slots reading as real 0 (null for n <= 0).
ScriptValue* DS_NewSlots(int64_t n);
// Releases n slots and frees the block.
void DS_FreeSlots(ScriptValue* slots, int64_t n);
// Grows the block to n slots (the new ones real 0); *capacity := n. More slots
// than one block can hold is an out-of-memory error.
void DS_GrowSlots(ScriptValue** slots, int32_t* capacity, int64_t n);
// Makes *slots a copy of the source's slots, *capacity := sourceCapacity: slots
// beyond the new capacity are released, every other slot is released and then
// receives a copy of the source's slot.
void DS_CopySlots(ScriptValue** slots, int32_t* capacity, const ScriptValue* source, int32_t sourceCapacity);
