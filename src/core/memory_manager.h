// The runtime's tagged allocator: every block of the runner's own data carries a
// 16-byte guarded header, the bytes in use are counted, and a failed allocation
// ends the process instead of returning null.
#pragma once

#include <cstddef>
#include <cstdint>

struct MemoryBlockHeader {
    int32_t size;       // usable bytes of the block
    uint32_t guard1;    // 0xDEADC0DE
    uint32_t guard2;    // 0xBAADB00B
    uint32_t alignWord; // 0 for our blocks; top bit set marks an offset block
};
static_assert(sizeof(MemoryBlockHeader) == 16, "the block header is 16 bytes");

namespace MemoryManager {

constexpr uint32_t kGuard1 = 0xDEADC0DEu;
constexpr uint32_t kGuard2 = 0xBAADB00Bu;

// size 0 answers null. The file and line name the request; they are not stored.
void* Alloc(size_t size, const char* file, int line, bool clear);
void Free(void* address);
// Blocks never shrink; growth is zero-filled. A foreign address stops the process.
void* ReAlloc(void* address, size_t size, const char* file, int line);
void ReAllocInPlace(void** address, size_t size, const char* file, int line);
bool IsManaged(const void* address);
// Size recorded in a managed block's header (0 for null).
size_t GetSize(const void* address);

int64_t BytesInUse();
int64_t BlocksInUse();
// Logs "Total memory used = ..." on the log console.
void DumpTotal();

}  // namespace MemoryManager

// The allocation-failure handler: message box unless headless, the line on
// standard output, exit status -1.
[[noreturn]] void FatalOutOfMemory(int64_t size);
// Makes FatalOutOfMemory the handler of failed `new` as well.
void OutOfMemory_Install();

#define MEM_ALLOC(size) MemoryManager::Alloc((size), __FILE__, __LINE__, false)
#define MEM_ALLOC_CLEAR(size) MemoryManager::Alloc((size), __FILE__, __LINE__, true)
#define MEM_REALLOC(p, size) MemoryManager::ReAlloc((p), (size), __FILE__, __LINE__)
#define MEM_FREE(p) MemoryManager::Free(p)

// Tagged short forms of the value code and the interpreter.
#define Code_Alloc(size) MemoryManager::Alloc((size), __FILE__, __LINE__, false)
#define Code_ReAlloc(p, size) MemoryManager::ReAlloc((p), (size), __FILE__, __LINE__)
#define Code_FreeMemory(p) MemoryManager::Free(p)
#define VM_FreeMemory(p) MemoryManager::Free(p)
