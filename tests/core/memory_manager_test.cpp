#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "platform/dialog/message_box.h"
#include "support/memory_limit.h"

namespace {

// Runs body in a child process whose standard output is captured; answers the
// child's exit status and what it printed.
struct ChildResult {
    int exitStatus = -1;
    std::string output;
};

ChildResult RunInChild(const std::function<void()>& body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        body();
        std::fflush(stdout);
        std::_Exit(0);
    }
    close(fds[1]);
    ChildResult result;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    return result;
}

const MemoryBlockHeader* HeaderOf(const void* p) { return static_cast<const MemoryBlockHeader*>(p) - 1; }

}  // namespace

TEST(MemoryManager, ZeroSizeAllocAnswersNullAndCountsNothing) {
    int64_t bytes = MemoryManager::BytesInUse();
    int64_t blocks = MemoryManager::BlocksInUse();
    EXPECT_EQ(MEM_ALLOC(0), nullptr);
    EXPECT_EQ(MEM_ALLOC_CLEAR(0), nullptr);
    EXPECT_EQ(MEM_REALLOC(nullptr, 0), nullptr);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

TEST(MemoryManager, BlockCarriesGuardedHeaderAndIsCounted) {
    int64_t bytes = MemoryManager::BytesInUse();
    int64_t blocks = MemoryManager::BlocksInUse();
    void* p = MEM_ALLOC(40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    const MemoryBlockHeader* h = HeaderOf(p);
    EXPECT_EQ(h->size, 40);
    EXPECT_EQ(h->guard1, 0xDEADC0DEu);
    EXPECT_EQ(h->guard2, 0xBAADB00Bu);
    EXPECT_EQ(h->alignWord, 0u);
    EXPECT_TRUE(MemoryManager::IsManaged(p));
    EXPECT_EQ(MemoryManager::GetSize(p), 40u);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes + 40);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks + 1);
    MEM_FREE(p);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

TEST(MemoryManager, ClearedAllocIsZero) {
    auto* p = static_cast<unsigned char*>(MEM_ALLOC_CLEAR(300));
    for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0) << i;
    MEM_FREE(p);
}

TEST(MemoryManager, FreeOfNullDoesNothing) {
    int64_t bytes = MemoryManager::BytesInUse();
    MEM_FREE(nullptr);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
}

TEST(MemoryManager, GrowthKeepsContentAndZeroFillsAndBlocksNeverShrink) {
    int64_t bytes = MemoryManager::BytesInUse();
    auto* p = static_cast<unsigned char*>(MEM_ALLOC(10));
    for (int i = 0; i < 10; ++i) p[i] = static_cast<unsigned char>(0xA0 + i);
    auto* q = static_cast<unsigned char*>(MEM_REALLOC(p, 30));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(q[i], 0xA0 + i) << i;
    for (int i = 10; i < 30; ++i) EXPECT_EQ(q[i], 0) << i;
    EXPECT_EQ(MemoryManager::GetSize(q), 30u);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes + 30);

    // Smaller and zero sizes answer the same block with its 30 bytes.
    EXPECT_EQ(MEM_REALLOC(q, 5), q);
    EXPECT_EQ(MEM_REALLOC(q, 0), q);
    EXPECT_EQ(MemoryManager::GetSize(q), 30u);

    void* r = q;
    MemoryManager::ReAllocInPlace(&r, 4000, __FILE__, __LINE__);
    EXPECT_EQ(MemoryManager::GetSize(r), 4000u);
    EXPECT_EQ(static_cast<unsigned char*>(r)[9], 0xA9);
    EXPECT_EQ(static_cast<unsigned char*>(r)[3999], 0);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes + 4000);
    MEM_FREE(r);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
}

// The uncleared growth keeps the content, the count and the header as ReAlloc
// does; only the grown part is left as the heap gives it.
TEST(MemoryManager, UnclearedGrowthKeepsContentAndCounts) {
    const int64_t bytes = MemoryManager::BytesInUse();
    const int64_t blocks = MemoryManager::BlocksInUse();
    auto* p = static_cast<unsigned char*>(MEM_REALLOC_UNCLEARED(nullptr, 16));
    ASSERT_TRUE(MemoryManager::IsManaged(p));
    for (int i = 0; i < 16; ++i) p[i] = static_cast<unsigned char>(0xB0 + i);
    EXPECT_EQ(MEM_REALLOC_UNCLEARED(p, 8), p);  // smaller: the same block, its size kept
    EXPECT_EQ(MemoryManager::GetSize(p), 16u);
    // Through sizes the heap serves from its bins and from mapped pages alike.
    for (const size_t size : {size_t{40}, size_t{5000}, size_t{300000}, size_t{2000000}}) {
        p = static_cast<unsigned char*>(MEM_REALLOC_UNCLEARED(p, size));
        ASSERT_TRUE(MemoryManager::IsManaged(p)) << size;
        EXPECT_EQ(MemoryManager::GetSize(p), size);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(p[i], 0xB0 + i) << size << " " << i;
        p[size - 1] = 0x5A;
        EXPECT_EQ(MemoryManager::BytesInUse(), bytes + static_cast<int64_t>(size));
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks + 1);
    }
    EXPECT_EQ(MEM_REALLOC_UNCLEARED(p, 0), p);
    MEM_FREE(p);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

// A growth that may fail answers null and leaves the block as it was (content,
// size and counts) when the size is past the header's field or the heap has no
// room; otherwise it grows as the uncleared growth does.
TEST(MemoryManager, TryGrowthFailsSoftAndKeepsTheBlock) {
    const int64_t bytes = MemoryManager::BytesInUse();
    const int64_t blocks = MemoryManager::BlocksInUse();
    auto* p = static_cast<unsigned char*>(MEM_TRY_REALLOC_UNCLEARED(nullptr, 16));
    ASSERT_TRUE(MemoryManager::IsManaged(p));
    std::memset(p, 0xC3, 16);
    p = static_cast<unsigned char*>(MEM_TRY_REALLOC_UNCLEARED(p, 300000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemoryManager::GetSize(p), 300000u);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes + 300000);
    EXPECT_EQ(MEM_TRY_REALLOC_UNCLEARED(p, size_t{MemoryManager::kMaxBlockSize} + 1), nullptr);
    {
        AddressSpaceLimit limit(int64_t{64} << 20);
        if (limit.Applied()) {
            EXPECT_EQ(MEM_TRY_REALLOC_UNCLEARED(p, size_t{1} << 30), nullptr);
        }
    }
    EXPECT_EQ(MemoryManager::GetSize(p), 300000u);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(p[i], 0xC3) << i;
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes + 300000);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks + 1);
    std::vector<char> foreign(64, 0);
    EXPECT_EQ(MEM_TRY_REALLOC_UNCLEARED(foreign.data() + 32, 64), nullptr);
    MEM_FREE(p);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

TEST(MemoryManager, ReAllocOfNullIsAClearedAlloc) {
    auto* p = static_cast<unsigned char*>(MEM_REALLOC(nullptr, 64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
    EXPECT_TRUE(MemoryManager::IsManaged(p));
    MEM_FREE(p);
}

TEST(MemoryManager, DumpTotalReturnsToFormerValue) {
    auto path = std::filesystem::temp_directory_path() / ("velmor_mm_dump_" + std::to_string(getpid()) + ".txt");
    std::filesystem::remove(path);
    Console_SetDebugOutputFile(path.c_str());
    MemoryManager::DumpTotal();
    void* p = MEM_ALLOC(1000);
    MemoryManager::DumpTotal();
    MEM_FREE(p);
    MemoryManager::DumpTotal();
    Console_SetDebugOutputFile("");

    std::ifstream in(path);
    std::string before, during, after;
    std::getline(in, before);
    std::getline(in, during);
    std::getline(in, after);
    std::filesystem::remove(path);
    EXPECT_EQ(before, after);
    EXPECT_NE(before, during);
    // The line carries the total once in decimal and once in hexadecimal.
    long long dec = 0;
    unsigned long long hex = 0;
    ASSERT_EQ(std::sscanf(during.c_str(), "Total memory used = %lld(0x%llx) bytes", &dec, &hex), 2) << during;
    EXPECT_EQ(static_cast<unsigned long long>(dec), hex);
    long long decBefore = 0;
    ASSERT_EQ(std::sscanf(before.c_str(), "Total memory used = %lld(", &decBefore), 1);
    EXPECT_EQ(dec - decBefore, 1000);
}

// An offset block lies inside a real block: no guards of its own, its alignment
// word's top bit set and its low bits the distance back to the real block.
TEST(MemoryManager, OffsetBlocksAreRecognisedAndNeverFreedOrMoved) {
    struct Case {
        uint32_t distance;
        bool managed;
    };
    const Case cases[] = {{32, true}, {4096, true}, {8176, true}, {8192, false}, {9000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        auto* base = static_cast<unsigned char*>(MEM_ALLOC_CLEAR(12000));
        unsigned char* inner = base + c.distance;
        uint32_t word = 0x80000000u | c.distance;
        std::memcpy(inner - 4, &word, 4);
        EXPECT_EQ(MemoryManager::IsManaged(inner), c.managed);
        if (c.managed) {
            int64_t bytes = MemoryManager::BytesInUse();
            MEM_FREE(inner);
            EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
            EXPECT_EQ(MEM_REALLOC(inner, 100000), inner);
        }
        MEM_FREE(base);
    }
}

// Threads allocate and free at once, blocks cross threads, and threads end: the
// totals still come back to where they started.
TEST(MemoryManager, CountsFromManyThreadsAddUp) {
    const int64_t bytes = MemoryManager::BytesInUse();
    const int64_t blocks = MemoryManager::BlocksInUse();
    constexpr int kThreads = 8;
    constexpr int kBlocks = 2000;
    std::vector<std::vector<void*>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &kept] {
            for (int i = 0; i < kBlocks; ++i) {
                void* p = MEM_ALLOC(16 + i % 64);
                if (i % 2 == 0) {
                    MEM_FREE(p);
                } else {
                    kept[t].push_back(p);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Every thread has ended: what it kept is still counted.
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks + kThreads * kBlocks / 2);
    EXPECT_GT(MemoryManager::BytesInUse(), bytes);
    // Freed here, on another thread than the one that made them.
    for (auto& list : kept)
        for (void* p : list) MEM_FREE(p);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
}

TEST(MemoryManager, IsManagedRejectsNullAndForeignAddresses) {
    EXPECT_FALSE(MemoryManager::IsManaged(nullptr));
    alignas(16) unsigned char local[64] = {};
    EXPECT_FALSE(MemoryManager::IsManaged(local + 32));
    // A block that has been freed is not taken for a live one through a copy of
    // its header.
    MemoryBlockHeader copy{8, 0xDEADC0DEu, 0xBAADB00Bu, 0};
    std::memcpy(local + 16, &copy, sizeof copy);
    EXPECT_TRUE(MemoryManager::IsManaged(local + 32));
}

TEST(MemoryManagerDeathTest, ReAllocOfForeignAddressStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            alignas(16) unsigned char local[64] = {};
            MEM_REALLOC(local + 32, 200);
        },
        "not a managed block");
}

// A request too large for the header's 32-bit size field is an out-of-memory
// error: "Out of Memory allocating N bytes" on standard output, exit status -1.
TEST(MemoryManager, RequestTooLargeForHeaderEndsTheProcessHeadless) {
    struct Case {
        const char* name;
        std::function<void()> request;
        const char* expected;
    };
    const Case cases[] = {
        {"alloc", [] { MEM_ALLOC(static_cast<size_t>(INT32_MAX) + 1); }, "Out of Memory allocating 2147483648 bytes\n"},
        {"alloc clear", [] { MEM_ALLOC_CLEAR(size_t{3} << 30); }, "Out of Memory allocating 3221225472 bytes\n"},
        {"realloc growth",
         [] {
             void* p = MEM_ALLOC(16);
             MEM_REALLOC(p, size_t{1} << 32);
         },
         "Out of Memory allocating 4294967296 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildResult r = RunInChild([&] {
            RunFlags.HeadlessNoDialogs = true;
            c.request();
            std::printf("returned\n");
        });
        EXPECT_EQ(r.exitStatus, 255);
        EXPECT_EQ(r.output, c.expected);
    }
}

TEST(MemoryManager, OutOfMemoryShowsTheFatalBoxUnlessHeadless) {
    ChildResult r = RunInChild([] {
        RunFlags.HeadlessNoDialogs = false;
        MessageBox_SetResponder([](const std::string& title, const std::string& text, const std::vector<std::string>&) {
            std::printf("box [%s] [%s]\n", title.c_str(), text.c_str());
            return 0;
        });
        MEM_ALLOC(size_t{1} << 31);
    });
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.output, "box [Fatal Memory Error] [Out of Memory!]\nOut of Memory allocating 2147483648 bytes\n");
}

TEST(MemoryManager, OutOfMemoryInstallSetsTheNewHandler) {
    std::new_handler previous = std::get_new_handler();
    OutOfMemory_Install();
    EXPECT_NE(std::get_new_handler(), nullptr);
    std::set_new_handler(previous);
}
