// The runtime's tagged allocator: every block of the runner's own data carries a
// 16-byte guarded header, the bytes in use are counted, and a failed allocation
// ends the process instead of returning null.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

struct MemoryBlockHeader {
    int32_t size;        // usable bytes of the block
    uint32_t guard1;     // 0xDEADC0DE
    uint32_t guard2;     // 0xBAADB00B
    uint32_t alignWord;  // 0 for our blocks; top bit set marks an offset block
};
static_assert(sizeof(MemoryBlockHeader) == 16, "the block header is 16 bytes");

// The allocation-failure handler: the folder named by ExitFolder_Set removed,
// message box unless headless, the line on standard output, exit status -1.
[[noreturn]] void FatalOutOfMemory(int64_t size);
// Makes FatalOutOfMemory the handler of failed `new` as well.
void OutOfMemory_Install();

namespace MemoryManager {

constexpr uint32_t kGuard1 = 0xDEADC0DEu;
constexpr uint32_t kGuard2 = 0xBAADB00Bu;
// The largest block: the header records the size in 32 bits.
constexpr size_t kMaxBlockSize = 0x7FFFFFFF;

namespace detail {
// The counters are kept per thread, so counting costs no locked instruction: each
// thread adds to its own pair (a relaxed load and store, which only that thread
// writes), and a reader sums every thread's pair. A block freed on another thread
// than the one that allocated it makes that thread's pair go negative; the sums
// stay right.
struct ThreadCounters {
    std::atomic<int64_t> bytes;
    std::atomic<int64_t> blocks;
    ThreadCounters* next;  // the list of live threads' pairs
    int32_t state;         // 0 not listed yet, 1 listed, 2 the thread is ending
};
// Each thread's own pair, for the process's life: the counts are the process's.
extern constinit thread_local ThreadCounters threadCounters;
// The first count of a thread lists its pair; counts after the thread's exit
// clean-up go to the shared total.
void CountSlow(int64_t bytes, int64_t blocks);
inline void Count(int64_t bytes, int64_t blocks) {
    ThreadCounters& c = threadCounters;
    if (c.state != 1) [[unlikely]] {
        CountSlow(bytes, blocks);
        return;
    }
    c.bytes.store(c.bytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    c.blocks.store(c.blocks.load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
}
// Frees an address without guards of its own (an offset block, or a block that
// came from the run-time heap directly).
void FreeUnguarded(void* address);
}  // namespace detail

// size 0 answers null. The file and line name the request; they are not stored.
// Allocation and free are inline: each is one run-time heap call plus the header.
inline void* Alloc(size_t size, const char* /*file*/, int /*line*/, bool clear) {
    if (size == 0) return nullptr;
    // A size too large for the header's size field is a failed allocation, never
    // a wrapped size.
    if (size > kMaxBlockSize) FatalOutOfMemory(static_cast<int64_t>(size));
    void* raw =
        clear ? std::calloc(1, size + sizeof(MemoryBlockHeader)) : std::malloc(size + sizeof(MemoryBlockHeader));
    if (raw == nullptr) FatalOutOfMemory(static_cast<int64_t>(size));
    auto* h = static_cast<MemoryBlockHeader*>(raw);
    *h = {static_cast<int32_t>(size), kGuard1, kGuard2, 0};
    detail::Count(static_cast<int64_t>(size), 1);
    return h + 1;
}

// As Alloc, but a failure answers null instead of ending the process (for callers
// that have an answer of their own to a block they cannot get, such as a decoder).
inline void* TryAlloc(size_t size, const char* /*file*/, int /*line*/) {
    if (size == 0 || size > kMaxBlockSize) return nullptr;
    void* raw = std::malloc(size + sizeof(MemoryBlockHeader));
    if (raw == nullptr) return nullptr;
    auto* h = static_cast<MemoryBlockHeader*>(raw);
    *h = {static_cast<int32_t>(size), kGuard1, kGuard2, 0};
    detail::Count(static_cast<int64_t>(size), 1);
    return h + 1;
}

// As TryAlloc, with the block zero-filled.
inline void* TryAllocClear(size_t size, const char* /*file*/, int /*line*/) {
    if (size == 0 || size > kMaxBlockSize) return nullptr;
    void* raw = std::calloc(1, size + sizeof(MemoryBlockHeader));
    if (raw == nullptr) return nullptr;
    auto* h = static_cast<MemoryBlockHeader*>(raw);
    *h = {static_cast<int32_t>(size), kGuard1, kGuard2, 0};
    detail::Count(static_cast<int64_t>(size), 1);
    return h + 1;
}

inline void Free(void* address) {
    if (address == nullptr) return;
    auto* h = static_cast<MemoryBlockHeader*>(address) - 1;
    if (h->guard1 != kGuard1 || h->guard2 != kGuard2) {
        detail::FreeUnguarded(address);
        return;
    }
    detail::Count(-static_cast<int64_t>(static_cast<uint32_t>(h->size)), -1);
    std::free(h);
}

// Blocks never shrink; growth is zero-filled. A foreign address stops the process.
void* ReAlloc(void* address, size_t size, const char* file, int line);
// As ReAlloc, but the grown part is left uncleared (for callers that write what
// comes into use themselves): the heap may extend the block where it lies.
void* ReAllocUncleared(void* address, size_t size, const char* file, int line);
// As ReAllocUncleared, but a block the heap cannot grow answers null and stays as
// it was (a foreign address answers null too); null grows as TryAlloc.
void* TryReAllocUncleared(void* address, size_t size, const char* file, int line);
void ReAllocInPlace(void** address, size_t size, const char* file, int line);
bool IsManaged(const void* address);
// Size recorded in a managed block's header (0 for null).
size_t GetSize(const void* address);

// Totals over every thread (a block counts where it was allocated and freed, so
// with workers running the totals are a snapshot).
int64_t BytesInUse();
int64_t BlocksInUse();
// Logs "Total memory used = ..." on the log console.
void DumpTotal();

}  // namespace MemoryManager

#define MEM_ALLOC(size) MemoryManager::Alloc((size), __FILE__, __LINE__, false)
#define MEM_ALLOC_CLEAR(size) MemoryManager::Alloc((size), __FILE__, __LINE__, true)
#define MEM_REALLOC(p, size) MemoryManager::ReAlloc((p), (size), __FILE__, __LINE__)
#define MEM_REALLOC_UNCLEARED(p, size) MemoryManager::ReAllocUncleared((p), (size), __FILE__, __LINE__)
#define MEM_TRY_REALLOC_UNCLEARED(p, size) MemoryManager::TryReAllocUncleared((p), (size), __FILE__, __LINE__)
#define MEM_FREE(p) MemoryManager::Free(p)

// Tagged short forms of the value code and the interpreter.
#define Code_Alloc(size) MemoryManager::Alloc((size), __FILE__, __LINE__, false)
#define Code_ReAlloc(p, size) MemoryManager::ReAlloc((p), (size), __FILE__, __LINE__)
#define Code_FreeMemory(p) MemoryManager::Free(p)
#define VM_FreeMemory(p) MemoryManager::Free(p)
