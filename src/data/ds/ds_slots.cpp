/*
 * Allocates, grows, copies and frees the containers' slot arrays, checking a slot count against
 * the largest block before turning it into bytes so that the multiplication cannot wrap.
 */
#include "data/ds/ds_slots.h"

#include "core/memory_manager.h"

ScriptValue* DS_NewSlots(int64_t n) {
    if (n <= 0) return nullptr;
    if (n > static_cast<int64_t>(MemoryManager::kMaxBlockSize / sizeof(ScriptValue))) {
        FatalOutOfMemory(n * static_cast<int64_t>(sizeof(ScriptValue)));
    }
    return static_cast<ScriptValue*>(MEM_ALLOC_CLEAR(static_cast<size_t>(n) * sizeof(ScriptValue)));
}

void DS_FreeSlots(ScriptValue* slots, int64_t n) {
    for (int64_t i = 0; i < n; ++i) ScriptValue_Free(&slots[i]);
    MEM_FREE(slots);
}

void DS_GrowSlots(ScriptValue** slots, int32_t* capacity, int64_t n) {
    if (n > static_cast<int64_t>(MemoryManager::kMaxBlockSize / sizeof(ScriptValue))) {
        FatalOutOfMemory(n * static_cast<int64_t>(sizeof(ScriptValue)));
    }
    // MEM_REALLOC zero-fills the growth: new slots read as real 0.
    *slots = static_cast<ScriptValue*>(MEM_REALLOC(*slots, static_cast<size_t>(n) * sizeof(ScriptValue)));
    *capacity = static_cast<int32_t>(n);
}

void DS_CopySlots(ScriptValue** slots, int32_t* capacity, const ScriptValue* source, int32_t sourceCapacity) {
    // Only the recorded capacity shrinks, not the block. With capacity 32 and a source of 16,
    // slots 16 to 31 remain allocated, so they are set to real 0 here for a later growth to find
    // them as new slots must read.
    for (int32_t i = sourceCapacity; i < *capacity; ++i) {
        ScriptValue_Free(&(*slots)[i]);
        (*slots)[i] = ScriptValue::Real(0.0);
    }
    if (sourceCapacity > *capacity) DS_GrowSlots(slots, capacity, sourceCapacity);
    *capacity = sourceCapacity;
    for (int32_t i = 0; i < sourceCapacity; ++i) ScriptValue_Copy(&(*slots)[i], &source[i]);
}
