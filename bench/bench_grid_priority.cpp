// Grids and priority queues against plain C++ doing the same work:
//   grid region sum over a 1000 x 1000 grid of reals (GetSum of the whole grid,
//     which walks column by column and adds in that order) against the same loop
//     over a std::vector<double> of 1000 x 1000;
//   grid sort of the 1000 rows by one column (Sort) against a stable sort of the
//     row numbers of a std::vector<double> by the same column and a copy of the
//     rows into their new places;
//   priority queue: 100,000 adds of real priorities, then 100,000 delete-mins
//     (CDS_Priority) against std::priority_queue<double> (push, then top and pop).
// The program ends with one ratio line per pair (our time / anchor time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <queue>
#include <vector>

#include "core/value/value.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_priority.h"

#include "bench_ratio.h"

namespace {

constexpr int32_t kSide = 1000;
constexpr int32_t kItems = 100000;

// A fixed pseudo-random sequence of reals in [0, 1000).
std::vector<double> Reals(int32_t n, uint32_t seed) {
    std::vector<double> out(static_cast<size_t>(n));
    uint32_t x = seed;
    for (double& d : out) {
        x = x * 1664525u + 1013904223u;
        d = (x >> 8) * (1000.0 / 16777216.0);
    }
    return out;
}

const std::vector<double>& Cells() {
    static const std::vector<double> cells = Reals(kSide * kSide, 99);
    return cells;
}

CDS_Grid* MakeGrid() {
    auto* grid = new CDS_Grid(kSide, kSide);
    const std::vector<double>& cells = Cells();
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x)
            *grid->Cell(x, y) = ScriptValue::Real(cells[x + static_cast<size_t>(y) * kSide]);
    }
    return grid;
}

void BM_GridSum(benchmark::State& state) {
    CDS_Grid* grid = MakeGrid();
    ScriptValue result = ScriptValue::Real(0);
    for (auto _ : state) {
        grid->GetSum(0, 0, kSide - 1, kSide - 1, &result);
        benchmark::DoNotOptimize(result.real);
    }
    delete grid;
}

void BM_VectorSum(benchmark::State& state) {
    const std::vector<double>& cells = Cells();
    for (auto _ : state) {
        double total = 0.0;
        for (int32_t x = 0; x < kSide; ++x) {
            for (int32_t y = 0; y < kSide; ++y) total += cells[x + static_cast<size_t>(y) * kSide];
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_GridSort(benchmark::State& state) {
    CDS_Grid* grid = MakeGrid();
    CDS_Grid* pristine = MakeGrid();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(grid->Cell(0, 0), pristine->Cell(0, 0), sizeof(ScriptValue) * kSide * kSide);
        state.ResumeTiming();
        grid->Sort(0, true);
        benchmark::DoNotOptimize(grid->Cell(0, 0)->real);
    }
    delete grid;
    delete pristine;
}

void BM_VectorSort(benchmark::State& state) {
    std::vector<double> cells = Cells();
    std::vector<double> sorted(cells.size());
    std::vector<int32_t> rows(kSide);
    for (auto _ : state) {
        std::iota(rows.begin(), rows.end(), 0);
        std::stable_sort(rows.begin(), rows.end(), [&cells](int32_t a, int32_t b) {
            return cells[static_cast<size_t>(a) * kSide] < cells[static_cast<size_t>(b) * kSide];
        });
        for (int32_t y = 0; y < kSide; ++y) {
            std::memcpy(&sorted[static_cast<size_t>(y) * kSide], &cells[static_cast<size_t>(rows[y]) * kSide],
                        sizeof(double) * kSide);
        }
        benchmark::DoNotOptimize(sorted.data());
    }
}

const std::vector<double>& Priorities() {
    static const std::vector<double> p = Reals(kItems, 7);
    return p;
}

void BM_PriorityQueue(benchmark::State& state) {
    const std::vector<double>& priorities = Priorities();
    for (auto _ : state) {
        CDS_Priority queue;
        for (int32_t i = 0; i < kItems; ++i) {
            const ScriptValue value = ScriptValue::Real(i);
            const ScriptValue priority = ScriptValue::Real(priorities[i]);
            queue.Add(&value, &priority);
        }
        ScriptValue out = ScriptValue::Real(0);
        double total = 0.0;
        for (int32_t i = 0; i < kItems; ++i) {
            queue.DeleteMin(&out);
            total += out.real;
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_StdPriorityQueue(benchmark::State& state) {
    const std::vector<double>& priorities = Priorities();
    for (auto _ : state) {
        std::priority_queue<std::pair<double, int32_t>, std::vector<std::pair<double, int32_t>>, std::greater<>> queue;
        for (int32_t i = 0; i < kItems; ++i) queue.emplace(priorities[i], i);
        double total = 0.0;
        for (int32_t i = 0; i < kItems; ++i) {
            total += queue.top().second;
            queue.pop();
        }
        benchmark::DoNotOptimize(total);
    }
}

#define GRID_BENCH(fn, name) \
    BENCHMARK(fn)->Name(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)

GRID_BENCH(BM_GridSum, "grid-sum/CDS_Grid");
GRID_BENCH(BM_VectorSum, "grid-sum/vector");
GRID_BENCH(BM_GridSort, "grid-sort/CDS_Grid");
GRID_BENCH(BM_VectorSort, "grid-sort/vector");
GRID_BENCH(BM_PriorityQueue, "priority/CDS_Priority");
GRID_BENCH(BM_StdPriorityQueue, "priority/std::priority_queue");

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {
                                    {"grid-sum/CDS_Grid", "grid-sum/vector", "(target <= 2)"},
                                    {"grid-sort/CDS_Grid", "grid-sort/vector", "(target <= 2)"},
                                    {"priority/CDS_Priority", "priority/std::priority_queue", "(reported)"},
                                });
}
