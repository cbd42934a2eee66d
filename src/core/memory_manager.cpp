#include "core/memory_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/console.h"
#include "core/run_flags.h"
#include "platform/dialog/message_box.h"

namespace MemoryManager::detail {
int64_t bytesInUse = 0;
int64_t blocksInUse = 0;
}  // namespace MemoryManager::detail

namespace {

using MemoryManager::detail::blocksInUse;
using MemoryManager::detail::bytesInUse;
using MemoryManager::kMaxBlockSize;

constexpr uint32_t kOffsetBit = 0x80000000u;
constexpr uint32_t kMaxOffset = 8192;

MemoryBlockHeader* HeaderOf(const void* address) {
    return reinterpret_cast<MemoryBlockHeader*>(const_cast<char*>(static_cast<const char*>(address)) -
                                                sizeof(MemoryBlockHeader));
}

bool HasGuards(const MemoryBlockHeader* h) {
    return h->guard1 == MemoryManager::kGuard1 && h->guard2 == MemoryManager::kGuard2;
}

// An offset block: no guards of its own, but an alignment word whose top bit is
// set and whose low bits give the distance back to a guarded block.
bool IsOffsetBlock(const void* address) {
    const MemoryBlockHeader* h = HeaderOf(address);
    if ((h->alignWord & kOffsetBit) == 0) return false;
    uint32_t distance = h->alignWord & ~kOffsetBit;
    if (distance >= kMaxOffset) return false;
    return HasGuards(HeaderOf(static_cast<const char*>(address) - distance));
}

// Writes the header of a fresh heap allocation and counts the block.
void* Adopt(void* raw, size_t size) {
    auto* h = static_cast<MemoryBlockHeader*>(raw);
    h->size = static_cast<int32_t>(size);
    h->guard1 = MemoryManager::kGuard1;
    h->guard2 = MemoryManager::kGuard2;
    h->alignWord = 0;
    bytesInUse += static_cast<int64_t>(size);
    ++blocksInUse;
    return h + 1;
}

}  // namespace

namespace MemoryManager {

void detail::FreeUnguarded(void* address) {
    if (IsOffsetBlock(address)) return;
    std::free(address);  // came from the run-time heap directly
}

void* ReAlloc(void* address, size_t size, const char* file, int line) {
    if (address == nullptr) return size == 0 ? nullptr : Alloc(size, file, line, true);
    MemoryBlockHeader* h = HeaderOf(address);
    if (!HasGuards(h)) {
        if (IsOffsetBlock(address)) return address;
        std::fprintf(stderr, "MemoryManager::ReAlloc: %p is not a managed block (%s:%d)\n", address,
                     file ? file : "?", line);
        std::abort();
    }
    size_t old = static_cast<uint32_t>(h->size);
    if (old >= size) return address;
    if (size > kMaxBlockSize) FatalOutOfMemory(static_cast<int64_t>(size));
    // Grow the whole allocation (header included) in one heap call; the content is
    // kept and the grown part zero-filled, as a fresh zeroed block would be.
    bytesInUse -= static_cast<int64_t>(old);
    --blocksInUse;
    void* raw = std::realloc(h, size + sizeof(MemoryBlockHeader));
    if (raw == nullptr) FatalOutOfMemory(static_cast<int64_t>(size));
    void* grown = Adopt(raw, size);
    std::memset(static_cast<char*>(grown) + old, 0, size - old);
    return grown;
}

void ReAllocInPlace(void** address, size_t size, const char* file, int line) {
    *address = ReAlloc(*address, size, file, line);
}

bool IsManaged(const void* address) {
    if (address == nullptr) return false;
    return HasGuards(HeaderOf(address)) || IsOffsetBlock(address);
}

size_t GetSize(const void* address) {
    if (address == nullptr) return 0;
    const MemoryBlockHeader* h = HeaderOf(address);
    return HasGuards(h) ? static_cast<uint32_t>(h->size) : 0;
}

int64_t BytesInUse() { return bytesInUse; }
int64_t BlocksInUse() { return blocksInUse; }

void DumpTotal() {
    LogConsole->Output("Total memory used = %d(0x%08lx) bytes\n", static_cast<int>(bytesInUse),
                       static_cast<unsigned long>(bytesInUse));
}

}  // namespace MemoryManager

void FatalOutOfMemory(int64_t size) {
    if (!Run_HeadlessNoDialogs) MessageBox_Show("Fatal Memory Error", "Out of Memory!", MessageBoxKind::Error);
    std::printf("Out of Memory allocating %lld bytes\n", static_cast<long long>(size));
    std::fflush(stdout);
    std::_Exit(-1);
}

namespace {
void NewHandler() { FatalOutOfMemory(-1); }
}  // namespace

void OutOfMemory_Install() { std::set_new_handler(NewHandler); }
