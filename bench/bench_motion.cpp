// The motion planning grid and the free-place test against plain code:
//   motion/mp_grid_path: the route corner to corner over an empty 1000 x 1000 grid
//     with diagonal moves, written into a path, against a plain breadth-first
//     search over a 10^6-cell array with the same eight moves (target: within 2x).
//   motion/place_free: place_free at a free place among 1,000 solid instances
//     (every one is tested), against 1,000 plain box tests (target: within 3x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/static_tables.h"
#include "draw/sprite/sprite.h"
#include "runner/commands/motion_commands.h"
#include "runner/commands/motion_grid.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "runner/world/path.h"
#include "runner/world/room/room.h"

#include "bench_ratio.h"

namespace {

constexpr int32_t kSide = 1000;
// The walls stand in 1000 / 40 = 25 rows. A spacing of 32 with walls 16 wide leaves gaps of 16,
// just enough for a caller of the same size.
constexpr int32_t kWalls = 1000;
constexpr int32_t kWallsPerRow = 40;
constexpr int32_t kSpacing = 32;
constexpr int32_t kWallSize = 16;

// ---- mp_grid_path ----

void BM_GridPathOurs(benchmark::State& state) {
    Path_Reset();
    CPath* path = Path_Get(Path_AddNew());
    CGrid* grid = MPGrid_Get(MPGrid_Create(0, 0, kSide, kSide, 1, 1));
    for (auto _ : state) {
        // Cells are 1 x 1 from the origin, so coordinates equal cell numbers and the route runs
        // from cell (0, 0) to cell (999, 999).
        const bool found = grid->ComputePath(path, 0, 0, kSide - 1, kSide - 1, true);
        benchmark::DoNotOptimize(found);
    }
    // The straight diagonal passes through 1,000 cells, one point for each, so another count means
    // a different route was timed. The count has to be read before Path_FreeAll.
    if (path->GetPointCount() != kSide) state.SkipWithError("unexpected route");
    MPGrid_FreeAll();
    Path_FreeAll();
}

// Breadth-first from one corner to the other over a row-major array: the eight
// moves, a diagonal only past two open orthogonal cells; distances cleared per run.
int32_t PlainBfs(std::vector<int32_t>& distance, std::vector<int32_t>& queue) {
    std::fill(distance.begin(), distance.end(), 0);
    const int32_t goal = kSide * kSide - 1;
    size_t read = 0, write = 0;
    distance[0] = 1;
    queue[write++] = 0;
    while (read < write) {
        const int32_t cell = queue[read++];
        if (cell == goal) return distance[cell];
        const int32_t x = cell % kSide;
        const int32_t y = cell / kSide;
        const int32_t next = distance[cell] + 1;
        // The edge tests come first, so no index leaves the array or wraps into the neighbouring
        // row. All four flags are read before any visit marks a cell: from cell 0, right and down
        // are both open, and cell 1001 is still reached diagonally after cells 1 and 1000 have
        // been marked.
        const bool left = x > 0 && distance[cell - 1] == 0;
        const bool right = x < kSide - 1 && distance[cell + 1] == 0;
        const bool up = y > 0 && distance[cell - kSide] == 0;
        const bool down = y < kSide - 1 && distance[cell + kSide] == 0;
        const auto visit = [&](bool open, int32_t to) {
            if (open && distance[to] == 0) {
                distance[to] = next;
                queue[write++] = to;
            }
        };
        visit(left, cell - 1);
        visit(right, cell + 1);
        visit(up, cell - kSide);
        visit(down, cell + kSide);
        visit(left && down, cell - 1 + kSide);
        visit(left && up, cell - 1 - kSide);
        visit(right && down, cell + 1 + kSide);
        visit(right && up, cell + 1 - kSide);
    }
    return 0;
}

void BM_GridPathPlain(benchmark::State& state) {
    // Allocated once outside the timed loop; each search only clears the distances.
    std::vector<int32_t> distance(static_cast<size_t>(kSide) * kSide);
    std::vector<int32_t> queue(static_cast<size_t>(kSide) * kSide);
    for (auto _ : state) benchmark::DoNotOptimize(PlainBfs(distance, queue));
}

// ---- place_free ----

struct Walls {
    CRoom* room = nullptr;
    CInstance* caller = nullptr;
    int32_t sprite = -1;

    // Sets up one object and one 16 x 16 sprite shared by the walls and the caller, whose box
    // edges are inclusive (right and bottom are 15).
    Walls() {
        Object_Init();
        const int32_t object = Object_AddNew();
        sprite = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(sprite);
        s->frameCount = 1;
        s->width = s->height = kWallSize;
        s->bboxRight = s->bboxBottom = kWallSize - 1;
        room = new CRoom;
        Room_SetCurrent(room);
        for (int32_t i = 0; i < kWalls; ++i) {
            // Fills row by row: wall 41 is in column 1 of row 1, at (32, 32), and the last, wall
            // 999, is at (1248, 768).
            CInstance* wall = room->CreateInstance(static_cast<float>(i % kWallsPerRow * kSpacing),
                                                   static_cast<float>(i / kWallsPerRow * kSpacing), object);
            wall->SetSpriteIndex(sprite);
            wall->solid = true;
        }
        caller = room->CreateInstance(0.0f, 0.0f, object);
        caller->SetSpriteIndex(sprite);
    }
    // The current room is cleared before it is deleted, so it never points at a freed room, and
    // the room goes before the object and sprite tables its instances refer to.
    ~Walls() {
        Room_SetCurrent(nullptr);
        delete room;
        Object_Free();
        Sprite_ResetTable();
    }
};

void BM_PlaceFreeOurs(benchmark::State& state) {
    Walls walls;
    // Between the walls: every one of them is tested.
    const auto at = static_cast<float>(kWallSize);
    // At (16, 16) the caller covers 16..31 on both axes, while the nearest walls cover 0..15 and
    // 32..47, so no hit ends the search early.
    for (auto _ : state) benchmark::DoNotOptimize(Command_PlaceFree(walls.caller, at, at));
    // Checks both answers: at (8, 8) the caller covers 8..23 and overlaps the wall at the origin,
    // so a test that finds every place free fails as well.
    if (!Command_PlaceFree(walls.caller, at, at) || Command_PlaceFree(walls.caller, 8.0f, 8.0f)) {
        state.SkipWithError("unexpected answer");
    }
}

struct PlainBox {
    int32_t left, top, right, bottom;
    bool solid;
};

// Edges are inclusive, so boxes sharing a single pixel row or column overlap; 0..15 and 16..31 do
// not. The first solid hit ends the loop, and an empty list is free.
bool PlainFree(const std::vector<PlainBox>& boxes, const PlainBox& me) {
    for (const PlainBox& b : boxes) {
        if (b.solid && b.left <= me.right && me.left <= b.right && b.top <= me.bottom && me.top <= b.bottom) {
            return false;
        }
    }
    return true;
}

void BM_PlaceFreePlain(benchmark::State& state) {
    std::vector<PlainBox> boxes;
    for (int32_t i = 0; i < kWalls; ++i) {
        const int32_t x = i % kWallsPerRow * kSpacing;
        const int32_t y = i / kWallsPerRow * kSpacing;
        boxes.push_back(PlainBox{x, y, x + kWallSize - 1, y + kWallSize - 1, true});
    }
    // The same box as the caller's at (16, 16), so this loop also runs through all 1,000 walls.
    const PlainBox me{kWallSize, kWallSize, 2 * kWallSize - 1, 2 * kWallSize - 1, true};
    for (auto _ : state) {
        // Lets the array escape, so the compiler cannot work out the answer once and reuse it for
        // each iteration.
        benchmark::DoNotOptimize(boxes.data());
        benchmark::DoNotOptimize(PlainFree(boxes, me));
    }
}

BENCHMARK(BM_GridPathPlain)->Name("motion/mp_grid_path_plain_bfs")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_GridPathOurs)->Name("motion/mp_grid_path")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlaceFreePlain)->Name("motion/place_free_plain_boxes")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlaceFreeOurs)->Name("motion/place_free")->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // The tables are built before any benchmark runs, since the benchmarks create instances.
    StaticTables_Build();
    return bench::RunWithRatios(argc, argv,
                                {{"motion/mp_grid_path", "motion/mp_grid_path_plain_bfs", "(target <= 2)"},
                                 {"motion/place_free", "motion/place_free_plain_boxes", "(target <= 3)"}});
}
