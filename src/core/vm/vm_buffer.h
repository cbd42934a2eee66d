// A block of bytecode, or a line table, as code objects hold it.
#pragma once

#include <cstdint>

namespace VM {
struct VMOp;
}

class VMBuffer {
public:
    VMBuffer() = default;
    // A view of bytes owned elsewhere (the game data image or the debug file);
    // `ownsCode` is left clear so the bytes outlive nothing.
    VMBuffer(uint8_t* codeBytes, int32_t lengthBytes) : length(lengthBytes), code(codeBytes) {}
    virtual ~VMBuffer();

    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    int32_t length = 0;       // bytes of bytecode
    int32_t locals = 0;       // locals word of the code record (new format)
    int32_t arguments = 0;    // arguments word of the code record (new format)
    uint8_t* code = nullptr;  // the first instruction word
    // Set when `code` is a MemoryManager block of this buffer; the destructor frees it.
    bool ownsCode = false;
    // The interpreter's verification of these bytes: 0 not yet checked, 1 passed,
    // -1 refused (never run).
    int8_t verified = 0;
    // The object model's look at these bytes: -1 not yet looked at, 0 no
    // instruction can reach a call's arguments object (local slot 0) or close
    // over the call's locals, 1 one may.
    int8_t argumentsObjectUse = -1;
    // The interpreter's execution form of these bytes (core/vm/vm_decode.h), made
    // when they first run; its entry count and the patch generation it was made at.
    VM::VMOp* decoded = nullptr;
    int32_t decodedCount = 0;
    uint32_t decodedGeneration = 0;
};
