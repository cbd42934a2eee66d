// MemoryManager against the C library's heap, on the same request patterns:
//   mixed: a ring of live blocks of 8..512 bytes, each step freeing the oldest and
//          allocating a new one;
//   growth: a block grown step by step from 16 bytes to 64 KB, then freed.
//           MemoryManager::ReAlloc zero-fills what a block grows by, so the heap
//           side does the same (realloc, then zero the new part) for the ratio;
//           bare realloc is measured too and its ratio printed for information.
// Each pair runs side by side; the program ends with one ratio line per pattern
// (MemoryManager time / heap time; the target is at most 1.15).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"

#include "bench_ratio.h"

namespace {

constexpr int kRing = 1024;
constexpr int kSizes = 4096;

// A fixed pseudo-random sequence of request sizes in 8..512 bytes.
const std::vector<size_t>& MixedSizes() {
    static const std::vector<size_t> sizes = [] {
        std::vector<size_t> s(kSizes);
        uint32_t x = 12345;
        for (size_t& v : s) {
            x = x * 1664525u + 1013904223u;
            v = 8 + (x >> 8) % 505;
        }
        return s;
    }();
    return sizes;
}

struct HeapApi {
    static void* Alloc(size_t n) { return std::malloc(n); }
    static void Free(void* p) { std::free(p); }
    static void* Grow(void* p, size_t old, size_t n) {
        p = std::realloc(p, n);
        std::memset(static_cast<char*>(p) + old, 0, n - old);
        return p;
    }
};

struct BareReallocApi : HeapApi {
    static void* Grow(void* p, size_t /*old*/, size_t n) { return std::realloc(p, n); }
};

struct ManagerApi {
    static void* Alloc(size_t n) { return MEM_ALLOC(n); }
    static void Free(void* p) { MEM_FREE(p); }
    static void* Grow(void* p, size_t /*old*/, size_t n) { return MEM_REALLOC(p, n); }
};

template <typename Api>
void BM_Mixed(benchmark::State& state) {
    const std::vector<size_t>& sizes = MixedSizes();
    void* ring[kRing] = {};
    for (int i = 0; i < kRing; ++i) {
        ring[i] = Api::Alloc(sizes[i]);
        static_cast<char*>(ring[i])[0] = 1;
    }
    size_t step = 0;
    for (auto _ : state) {
        int slot = static_cast<int>(step % kRing);
        Api::Free(ring[slot]);
        void* p = Api::Alloc(sizes[step % kSizes]);
        static_cast<char*>(p)[0] = 1;
        ring[slot] = p;
        benchmark::DoNotOptimize(p);
        ++step;
    }
    for (void* p : ring) Api::Free(p);
    state.SetItemsProcessed(state.iterations());
}

template <typename Api>
void BM_Growth(benchmark::State& state) {
    for (auto _ : state) {
        size_t size = 16;
        void* p = Api::Alloc(size);
        std::memset(p, 1, size);
        while (size < 64 * 1024) {
            size_t old = size;
            size += 16 + (size >> 4);
            p = Api::Grow(p, old, size);
            static_cast<char*>(p)[size - 1] = 1;
        }
        benchmark::DoNotOptimize(p);
        Api::Free(p);
    }
}

// Repeated, and compared by the median of the repetitions, so that a burst of
// load on the machine does not decide the ratio.
BENCHMARK(BM_Mixed<HeapApi>)->Name("mixed/heap")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Mixed<ManagerApi>)->Name("mixed/MemoryManager")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Growth<HeapApi>)->Name("growth/heap")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Growth<ManagerApi>)->Name("growth/MemoryManager")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Growth<BareReallocApi>)->Name("growth-bare/heap")->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"mixed/MemoryManager", "mixed/heap", "(target <= 1.15)"},
                                 {"growth/MemoryManager", "growth/heap", "(target <= 1.15)"},
                                 {"growth/MemoryManager", "growth-bare/heap", "(information: no zero-fill)"}});
}
