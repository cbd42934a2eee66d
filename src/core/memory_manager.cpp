#include "core/memory_manager.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "core/console.h"
#include "core/exit_folder.h"
#include "core/run_flags.h"
#include "core/soft_memory.h"
#include "platform/dialog/message_box.h"

namespace MemoryManager::detail {
constinit thread_local ThreadCounters threadCounters{};
}  // namespace MemoryManager::detail

namespace {

using MemoryManager::detail::ThreadCounters;

// The live threads' pairs, and what ended threads (and counts made during a
// thread's exit clean-up) left behind. The lock is a plain constant-initialised
// mutex: it is taken once per thread start and end and by readers.
std::mutex g_countersLock;
ThreadCounters* g_liveCounters = nullptr;  // under g_countersLock
std::atomic<int64_t> g_endedBytes{0};
std::atomic<int64_t> g_endedBlocks{0};

// Takes the thread's pair off the list when the thread ends.
struct CountersUnlister {
    ~CountersUnlister() {
        ThreadCounters& c = MemoryManager::detail::threadCounters;
        std::lock_guard<std::mutex> lock(g_countersLock);
        for (ThreadCounters** at = &g_liveCounters; *at != nullptr; at = &(*at)->next) {
            if (*at == &c) {
                *at = c.next;
                break;
            }
        }
        g_endedBytes.fetch_add(c.bytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
        g_endedBlocks.fetch_add(c.blocks.load(std::memory_order_relaxed), std::memory_order_relaxed);
        c.bytes.store(0, std::memory_order_relaxed);
        c.blocks.store(0, std::memory_order_relaxed);
        c.state = 2;
    }
};

}  // namespace

void MemoryManager::detail::CountSlow(int64_t bytes, int64_t blocks) {
    ThreadCounters& c = threadCounters;
    if (c.state == 0) {
        static thread_local CountersUnlister unlister;  // its destructor runs at thread exit
        (void)unlister;
        std::lock_guard<std::mutex> lock(g_countersLock);
        c.next = g_liveCounters;
        g_liveCounters = &c;
        c.state = 1;
    }
    if (c.state == 1) {
        Count(bytes, blocks);
        return;
    }
    g_endedBytes.fetch_add(bytes, std::memory_order_relaxed);
    g_endedBlocks.fetch_add(blocks, std::memory_order_relaxed);
}

namespace {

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
    MemoryManager::detail::Count(static_cast<int64_t>(size), 1);
    return h + 1;
}

}  // namespace

namespace MemoryManager {

void detail::FreeUnguarded(void* address) {
    if (IsOffsetBlock(address)) return;
    std::free(address);  // came from the run-time heap directly
}

namespace {
// Grows a managed block in one heap call (header included), the content kept and
// the grown part zero-filled when `clear` says so, as a fresh zeroed block would be.
template <bool clear>
[[gnu::always_inline]] inline void* Grow(void* address, size_t size, const char* file, int line) {
    if (address == nullptr) return size == 0 ? nullptr : Alloc(size, file, line, clear);
    MemoryBlockHeader* h = HeaderOf(address);
    if (!HasGuards(h)) {
        if (IsOffsetBlock(address)) return address;
        std::fprintf(stderr, "MemoryManager::ReAlloc: %p is not a managed block (%s:%d)\n", address, file ? file : "?",
                     line);
        std::abort();
    }
    size_t old = static_cast<uint32_t>(h->size);
    if (old >= size) return address;
    if (size > kMaxBlockSize) FatalOutOfMemory(static_cast<int64_t>(size));
    detail::Count(-static_cast<int64_t>(old), -1);
    void* raw = std::realloc(h, size + sizeof(MemoryBlockHeader));
    if (raw == nullptr) FatalOutOfMemory(static_cast<int64_t>(size));
    void* grown = Adopt(raw, size);
    if constexpr (clear) std::memset(static_cast<char*>(grown) + old, 0, size - old);
    return grown;
}
}  // namespace

void* ReAlloc(void* address, size_t size, const char* file, int line) { return Grow<true>(address, size, file, line); }

void* ReAllocUncleared(void* address, size_t size, const char* file, int line) {
    return Grow<false>(address, size, file, line);
}

void* TryReAllocUncleared(void* address, size_t size, const char* file, int line) {
    if (address == nullptr) return TryAlloc(size, file, line);
    MemoryBlockHeader* h = HeaderOf(address);
    if (!HasGuards(h)) return nullptr;
    const size_t old = static_cast<uint32_t>(h->size);
    if (old >= size) return address;
    if (size > kMaxBlockSize) return nullptr;
    // The block is unchanged (and still counted) when the heap cannot grow it.
    void* raw = std::realloc(h, size + sizeof(MemoryBlockHeader));
    if (raw == nullptr) return nullptr;
    detail::Count(-static_cast<int64_t>(old), -1);
    return Adopt(raw, size);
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

namespace {
int64_t Sum(std::atomic<int64_t> ThreadCounters::*field, const std::atomic<int64_t>& ended) {
    std::lock_guard<std::mutex> lock(g_countersLock);
    int64_t total = ended.load(std::memory_order_relaxed);
    for (const ThreadCounters* c = g_liveCounters; c != nullptr; c = c->next)
        total += (c->*field).load(std::memory_order_relaxed);
    return total;
}
}  // namespace

int64_t BytesInUse() { return Sum(&ThreadCounters::bytes, g_endedBytes); }
int64_t BlocksInUse() { return Sum(&ThreadCounters::blocks, g_endedBlocks); }

void DumpTotal() {
    const int64_t bytes = BytesInUse();
    LogConsole->Output("Total memory used = %d(0x%08lx) bytes\n", static_cast<int>(bytes),
                       static_cast<unsigned long>(bytes));
}

}  // namespace MemoryManager

namespace {
constinit thread_local int32_t t_softDepth = 0;
}  // namespace

void FatalOutOfMemory(int64_t size) {
    // A caller that answers a failure itself is told by the exception.
    if (t_softDepth > 0) throw std::bad_alloc();
    // The exit handlers do not run on this end: the run's temporary folder goes first,
    // without allocating, before anything that may need memory.
    ExitFolder_Remove();
    if (!RunFlags.HeadlessNoDialogs) MessageBox_Show("Fatal Memory Error", "Out of Memory!", MessageBoxKind::Error);
    std::printf("Out of Memory allocating %lld bytes\n", static_cast<long long>(size));
    std::fflush(stdout);
    std::_Exit(-1);
}

namespace {
void NewHandler() { FatalOutOfMemory(-1); }
}  // namespace

SoftMemoryFailures::SoftMemoryFailures(size_t headroom) : headroom_(headroom) {
    ++t_softDepth;
    if (headroom_ == 0) return;
    void* reserved = mmap(nullptr, headroom_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    reserved_ = reserved != MAP_FAILED ? reserved : nullptr;
}

SoftMemoryFailures::~SoftMemoryFailures() {
    if (reserved_ != nullptr) munmap(reserved_, headroom_);
    --t_softDepth;
}
bool SoftMemoryFailures::Active() { return t_softDepth > 0; }

void OutOfMemory_Install() { std::set_new_handler(NewHandler); }
