#include "runner/debug/debug_refs.h"

#include "core/code/code.h"
#include "core/vm/vm_buffer.h"

uint64_t DebugRef_Bytecode(const CCode* code) {
    if (code == nullptr || code->bytecode == nullptr || code->bytecode->code == nullptr) return 0;
    if (code->index < 0 || code->index >= 0xFFFFFF) return 0;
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
        if (static_cast<int64_t>(at) >= code->bytecode->length && at != 0) return nullptr;
        if (offset != nullptr) *offset = at;
        return code;
    }
    return nullptr;
}
