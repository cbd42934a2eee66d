/*
 * Gives the debugger 64-bit handles for runtime things and resolves them when they come back.
 * Bytecode references are computed from the code index and need no storage, while arrays, objects
 * and pointers go through one registry that maps both ways. Each newly registered array gains a
 * reference, which clearing the registry gives back.
 */
#include "runner/debug/debug_refs.h"

#include <unordered_map>

#include "core/code/code.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm_buffer.h"

namespace {

struct Registry {
    std::unordered_map<const void*, uint64_t> handles;  // thing -> handle
    std::unordered_map<uint64_t, void*> things;         // handle -> thing
    uint64_t serial = 0;
};
Registry g_registry;

constexpr uint64_t kSerialMask = (uint64_t{1} << DEBUG_REF_KIND_SHIFT) - 1;

// Reports through added whether a new handle was made, so that DebugRef_Array takes one reference
// per handle. An address known under another kind gets a fresh handle, and the old handle stays in
// things.
uint64_t Register(uint64_t kind, void* thing, bool* added) {
    *added = false;
    if (thing == nullptr) return 0;
    auto found = g_registry.handles.find(thing);
    if (found != g_registry.handles.end() && (found->second >> DEBUG_REF_KIND_SHIFT) == kind) return found->second;
    const uint64_t handle = (kind << DEBUG_REF_KIND_SHIFT) | (++g_registry.serial & kSerialMask);
    g_registry.handles[thing] = handle;
    g_registry.things[handle] = thing;
    *added = true;
    return handle;
}

void* Thing(uint64_t reference, uint64_t kind) {
    if ((reference >> DEBUG_REF_KIND_SHIFT) != kind) return nullptr;
    auto found = g_registry.things.find(reference);
    return found != g_registry.things.end() ? found->second : nullptr;
}

}  // namespace

uint64_t DebugRef_Bytecode(const CCode* code) {
    if (code == nullptr || code->bytecode == nullptr || code->bytecode->code == nullptr) return 0;
    if (code->index < 0 || code->index >= 0xFFFFFF) return 0;
    // The added 1 keeps the index field nonzero: index 5 gives 0x0100000600000000, whose low 32
    // bits are free for an offset.
    return (DEBUG_REF_BYTECODE << DEBUG_REF_KIND_SHIFT) | (static_cast<uint64_t>(code->index) + 1) << 32;
}

CCode* DebugRef_FindBytecode(uint64_t reference, uint32_t* offset) {
    if ((reference >> DEBUG_REF_KIND_SHIFT) != DEBUG_REF_BYTECODE) return nullptr;
    const uint64_t indexPlusOne = (reference >> 32) & 0xFFFFFFull;
    if (indexPlusOne == 0) return nullptr;
    const auto index = static_cast<int32_t>(indexPlusOne - 1);
    const auto at = static_cast<uint32_t>(reference);
    for (CCode* code = Code_ListHead(); code != nullptr; code = code->next) {
        if (code->index != index || code->bytecode == nullptr || code->bytecode->code == nullptr) continue;
        // Offset 0 names the block itself, so it passes even when the length is 0.
        if (static_cast<int64_t>(at) >= code->bytecode->length && at != 0) return nullptr;
        if (offset != nullptr) *offset = at;
        return code;
    }
    return nullptr;
}

uint64_t DebugRef_Array(SharedArray* array) {
    bool added = false;
    const uint64_t handle = Register(DEBUG_REF_ARRAY, array, &added);
    if (added) ++array->refCount;  // held until the debugger leaves
    return handle;
}

uint64_t DebugRef_Object(ZQObjectBase* object) {
    bool added = false;
    return Register(DEBUG_REF_OBJECT, object, &added);
}

uint64_t DebugRef_Pointer(const void* pointer) {
    bool added = false;
    return Register(DEBUG_REF_POINTER, const_cast<void*>(pointer), &added);
}

SharedArray* DebugRef_FindArray(uint64_t reference) {
    return static_cast<SharedArray*>(Thing(reference, DEBUG_REF_ARRAY));
}

ZQObjectBase* DebugRef_FindObject(uint64_t reference) {
    auto* object = static_cast<ZQObjectBase*>(Thing(reference, DEBUG_REF_OBJECT));
    if (object == nullptr) return nullptr;
    // Alive only while the global object table still holds it where it was.
    for (int32_t i = 0; i < Object_Table.used; ++i) {
        // Only addresses are compared, so an object that has been freed is not dereferenced here.
        if (Object_Table.entries[i] == object) return object;
    }
    return nullptr;
}

void DebugRef_Clear() {
    // Walks things rather than handles, because an address registered again under another kind
    // keeps its older entry only here.
    for (const auto& [handle, thing] : g_registry.things) {
        if ((handle >> DEBUG_REF_KIND_SHIFT) == DEBUG_REF_ARRAY)
            SharedArray_Release(static_cast<SharedArray*>(thing), nullptr);
    }
    g_registry.handles.clear();
    g_registry.things.clear();
}

// Clearing alone keeps the serial running, so later handles differ from earlier ones; replacing
// the registry makes the next serial 1.
void DebugRef_Reset() {
    DebugRef_Clear();
    g_registry = Registry{};
}
