// The debugger's commands that the runner serves: breakpoints (9), steps (6) and
// buffer blocks (16). Commands not served here answer false, and the link logs them.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/code/code.h"
#include "core/code/line_table.h"
#include "core/value/ibuffer.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "core/vm/vm_opcodes.h"
#include "data/buffer/buffer.h"
#include "net/debugger_wire.h"
#include "runner/debug/debug_link.h"
#include "runner/debug/debug_refs.h"

namespace {

// The debugger's table holds one entry fewer than the interpreter's.
constexpr int32_t kBreakpointLimit = 255;
constexpr int32_t kBufferBlock = 1024;
constexpr int32_t kStep = 6;
constexpr int32_t kBreakpoints = 9;
constexpr int32_t kBuffers = 16;

// The instruction starts of each bytecode block, decoded once per request.
std::unordered_map<const uint8_t*, std::vector<bool>> g_starts;

uint32_t CodeWord(const uint8_t* at) {
    uint32_t word;
    std::memcpy(&word, at, 4);
    if (word != VM_BREAKPOINT_WORD) return word;
    for (const VMBreakpoint& entry : VM_Breakpoints)
        if (entry.position == at) return entry.savedWord;
    return word;
}

const std::vector<bool>& InstructionStarts(const VMBuffer* block) {
    auto found = g_starts.find(block->code);
    if (found != g_starts.end()) return found->second;
    std::vector<bool> starts(static_cast<size_t>(block->length), false);
    for (int32_t pc = 0; pc + 4 <= block->length;) {
        starts[static_cast<size_t>(pc)] = true;
        pc += VM_InstructionBytes(CodeWord(block->code + pc));
    }
    return g_starts[block->code] = std::move(starts);
}

// The instruction word a position names, or null when it is not the start of an
// instruction of a live bytecode block.
uint8_t* InstructionAt(uint64_t position) {
    uint32_t offset = 0;
    const CCode* code = DebugRef_FindBytecode(position, &offset);
    if (code == nullptr) return nullptr;
    const VMBuffer* block = code->bytecode;
    if (static_cast<int64_t>(offset) + 4 > block->length) return nullptr;
    if (!InstructionStarts(block)[offset]) return nullptr;
    return block->code + offset;
}

int32_t FilledBreakpoints() {
    int32_t n = 0;
    for (const VMBreakpoint& entry : VM_Breakpoints) n += entry.position != nullptr ? 1 : 0;
    return n;
}

void SetBreakpoints(DebugRequest& request) {
    g_starts.clear();
    const int32_t n = request.Count(request.S32(), 12);
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t position = request.U64();
        const bool set = request.U32() != 0;
        uint8_t* at = InstructionAt(position);
        if (at == nullptr) continue;
        if (!set) {
            VM_BreakpointRemove(at);
            continue;
        }
        bool present = false;
        for (const VMBreakpoint& entry : VM_Breakpoints) present = present || entry.position == at;
        if (!present && FilledBreakpoints() < kBreakpointLimit) VM_BreakpointAdd(at);
    }
}

void SetStep(int32_t mode) {
    const VMExecState* state = VM_CurrentState;
    if (state != nullptr && state->codeObject != nullptr) {
        const CCode* code = state->codeObject;
        VM_Step.sourceText = code->sourceText;
        VM_Step.line = Source_GetLine(LineTable_Find(code->lineTable, state->instructionPc), code->sourceText);
        VM_Step.callDepth = state->callDepth;
    } else {
        VM_Step.sourceText = nullptr;
        VM_Step.line = -1;
        VM_Step.callDepth = 0;
    }
    DebuggerPaused = false;
    VM_Step.mode = mode;
}

void WriteBuffers(DebugRequest& request, DebugReply& reply) {
    const int32_t n = request.Count(request.S32(), 8);
    reply.U32(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t index = request.S32();
        const uint32_t blockNumber = request.U32();
        reply.U32(static_cast<uint32_t>(index));
        IBuffer* buffer = Buffer_Data(index);
        if (buffer == nullptr) {
            reply.U32(0xFFFFFFFFu);
            continue;
        }
        const int64_t size = buffer->size;
        int64_t offset = int64_t{blockNumber} * kBufferBlock;
        if (offset >= size) offset = size > 0 ? (size - 1) / kBufferBlock * kBufferBlock : 0;
        int64_t length = size - offset;
        if (length > kBufferBlock) length = kBufferBlock;
        if (length < 0) length = 0;
        reply.U32(static_cast<uint32_t>(size));
        reply.U32(static_cast<uint32_t>(buffer->type));
        reply.U32(static_cast<uint32_t>(buffer->alignment));
        reply.U32(static_cast<uint32_t>(buffer->position));
        reply.U32(static_cast<uint32_t>(offset));
        reply.U32(static_cast<uint32_t>(length));
        reply.Raw(buffer->GetData() + offset, static_cast<size_t>(length));
    }
}

}  // namespace

bool DebugLink_Command(int32_t command, DebugRequest& request, DebugReply* reply) {
    switch (command) {
        case kStep:
            if (reply != nullptr) return false;
            SetStep(request.S32());
            return true;
        case kBreakpoints:
            if (reply != nullptr) return false;
            SetBreakpoints(request);
            return true;
        case kBuffers:
            if (reply == nullptr) return false;
            WriteBuffers(request, *reply);
            return true;
        default:
            return false;
    }
}
