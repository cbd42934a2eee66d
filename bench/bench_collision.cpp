// Collisions and paths against plain anchors:
//   collision/stage: DispatchCollisionEvents on a room where object A (1,000
//     instances, with a Collision event for B) and object B (1,000 instances) are
//     spread over 8000 x 8000: a million pairs, nearly all rejected on the boxes.
//   collision/plain: a million overlap tests of two arrays of 1,000 plain boxes.
//   precise/plain, precise/rotated: 1,000 pairs of instances whose 64 x 64 precise
//     masks overlap without a common solid pixel (every pixel of the overlap is
//     read), unrotated and at a turn with scale; the time per pair is reported.
//   path/position: CPath::GetPosition on a smooth path of 1,000 points.
//   path/plain: a binary search over a plain array of the same cumulative lengths
//     and the interpolation of the segment found.
// The program ends with ratio lines (ours / anchor) and the time per precise pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "core/code/code.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "draw/sprite/sprite.h"
#include "runner/events/event.h"
#include "runner/events/event_dispatch.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/path.h"
#include "runner/world/room/room.h"

#include "bench_ratio.h"

namespace {

constexpr int32_t kPerObject = 1000;
constexpr float kField = 8000.0f;

int32_t g_events = 0;
// Does nothing but count, so the time of the stage is that of finding the pairs and not of
// handling them.
void CollisionRoutine(CInstance*, CInstance*) { ++g_events; }
const CompiledRoutineEntry kRoutines[] = {{"qsl_Object_obj_a_Collision_obj_b", &CollisionRoutine}};

// A sprite of w x h with its whole frame as the box.
int32_t MakeSprite(int32_t w, int32_t h, bool precise) {
    const int32_t index = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(index);
    s->frameCount = 1;
    s->width = w;
    s->height = h;
    // The box edges are inclusive, so a sprite 16 wide has its right edge at 15.
    s->bboxRight = w - 1;
    s->bboxBottom = h - 1;
    s->precise = precise;
    return index;
}

// Masks of the two precise sprites: solid on even columns, and on odd columns.
void StripeMask(int32_t sprite, int32_t parity) {
    CSprite* s = Sprite_Data(sprite);
    s->maskCount = 1;
    s->masks = static_cast<SpriteMask*>(MEM_ALLOC_CLEAR(sizeof(SpriteMask)));
    // The mask holds one byte per pixel, row after row, with pixel (x, y) at y * width + x; a 64 x
    // 64 sprite takes 4,096 bytes. The size must agree with the allocation below it.
    s->masks[0].size = s->width * s->height;
    s->masks[0].bytes = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(s->masks[0].size)));
    for (int32_t y = 0; y < s->height; ++y) {
        // With parity 0 the columns 0, 2, 4 and so on become 1 and the others 0; with parity 1 it
        // is the reverse.
        for (int32_t x = 0; x < s->width; ++x) s->masks[0].bytes[y * s->width + x] = (x & 1) == parity;
    }
    s->masksBuilt = true;
}

struct World {
    CRoom* room = nullptr;
    std::vector<CInstance*> a, b;
    std::vector<std::pair<CInstance*, CInstance*>> precisePairs;

    World() {
        CodeGameSource source;
        source.routine = [](int32_t index) -> const CompiledRoutineEntry* {
            return index == 0 ? &kRoutines[0] : nullptr;
        };
        Code_SetGameSource(source);
        Code_CompiledMode = true;
        Object_Init();
        CObject* objectA = Object_Get(Object_AddNew());
        CObject* objectB = Object_Get(Object_AddNew());
        CObject* objectP = Object_Get(Object_AddNew());
        // The event is stored on A under B's index. It is added before ObjectLists_Build, so that
        // the lists are built with it in place.
        CEvent* hit = objectA->EventSlot(EVENT_COLLISION, objectB->index);
        // The code object carries index 0, the only index for which the source above returns a
        // routine.
        hit->code = new CCode(0, false);
        hit->name = "";
        ObjectLists_Build();
        room = new CRoom;
        room->width = static_cast<int32_t>(kField);
        room->height = static_cast<int32_t>(kField);
        Room_SetCurrent(room);
        const int32_t small = MakeSprite(16, 16, false);
        std::mt19937 random(8000);
        std::uniform_real_distribution<float> where(0.0f, kField);
        for (int32_t i = 0; i < kPerObject; ++i) {
            // With 16 x 16 boxes two instances touch when they are at most 15 apart on both axes.
            // That is about (31 / 8000) squared of the pairs, or some 15 in the million, so the
            // routine is seldom called.
            a.push_back(room->CreateInstance(std::floor(where(random)), std::floor(where(random)), objectA->index));
            b.push_back(room->CreateInstance(std::floor(where(random)), std::floor(where(random)), objectB->index));
            a.back()->SetSpriteIndex(small);
            b.back()->SetSpriteIndex(small);
        }
        const int32_t even = MakeSprite(64, 64, true);
        const int32_t odd = MakeSprite(64, 64, true);
        StripeMask(even, 0);
        StripeMask(odd, 1);
        std::uniform_int_distribution<int32_t> offset(-24, 24);
        for (int32_t i = 0; i < 1000; ++i) {
            CInstance* p = room->CreateInstance(0, 0, objectP->index);
            // Clearing the lowest bit keeps the x offset even: 23 becomes 22 and -23 becomes -24.
            // An even shift leaves the odd columns of one mask between the even columns of the
            // other, so no solid pixels meet. The y offset is free because the stripes are
            // vertical. With at most 24 pixels of shift, at least 40 x 40 pixels overlap.
            CInstance* q = room->CreateInstance(static_cast<float>(offset(random) & ~1),
                                                static_cast<float>(offset(random)), objectP->index);
            p->SetSpriteIndex(even);
            q->SetSpriteIndex(odd);
            precisePairs.emplace_back(p, q);
        }
        Run_ClearPendingRoom();
    }
    ~World() {
        // The current room is cleared first so that nothing is left pointing at the deleted one.
        // The objects and sprites are released after the room, whose instances use them.
        Room_SetCurrent(nullptr);
        delete room;
        ObjectLists_FreeAll();
        Object_Free();
        Sprite_ResetTable();
        Code_SetGameSource(CodeGameSource{});
    }
};

World& TheWorld() {
    static World world;
    return world;
}

struct PlainBox {
    int32_t left, top, right, bottom;
};

void BM_CollisionPlain(benchmark::State& state) {
    std::mt19937 random(8000);
    std::uniform_int_distribution<int32_t> where(0, static_cast<int32_t>(kField));
    std::vector<PlainBox> a(kPerObject), b(kPerObject);
    for (int32_t i = 0; i < kPerObject; ++i) {
        const int32_t ax = where(random), ay = where(random), bx = where(random), by = where(random);
        // Adding 15 to an inclusive edge gives a box 16 pixels wide, the same size as the sprites
        // in the stage case.
        a[i] = PlainBox{ax, ay, ax + 15, ay + 15};
        b[i] = PlainBox{bx, by, bx + 15, by + 15};
    }
    for (auto _ : state) {
        int32_t hits = 0;
        for (const PlainBox& p : a) {
            for (const PlainBox& q : b) {
                // The edges are inclusive, so boxes that share a single pixel column or row count
                // as a hit. The comparison adds 0 or 1 to the total.
                hits += p.left <= q.right && q.left <= p.right && p.top <= q.bottom && q.top <= p.bottom;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kPerObject * kPerObject);
}

void BM_CollisionStage(benchmark::State& state) {
    // Called only to have the world built before the timing starts; the dispatch works on the
    // current room and the tables set up there.
    TheWorld();
    for (auto _ : state) {
        DispatchCollisionEvents();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(g_events);
    // Counts pairs and not instances, a million per iteration, so the rate can be set against that
    // of the plain case.
    state.SetItemsProcessed(state.iterations() * kPerObject * kPerObject);
}

void RunPrecise(benchmark::State& state, float angle, float scale) {
    World& world = TheWorld();
    // Both precise cases share the same instances, so the angle and scale are set anew at the
    // start of each run; BM_PrecisePlain thereby undoes what a rotated run left behind. Only the
    // first of each pair is turned and stretched, and only in x.
    for (auto& [p, q] : world.precisePairs) {
        p->SetImageAngle(angle);
        p->SetImageXScale(scale);
    }
    for (auto _ : state) {
        int32_t hits = 0;
        for (auto& [p, q] : world.precisePairs) hits += p->CollisionInstance(q, true);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(world.precisePairs.size()));
}

void BM_PrecisePlain(benchmark::State& state) { RunPrecise(state, 0.0f, 1.0f); }
void BM_PreciseRotated(benchmark::State& state) { RunPrecise(state, 30.0f, 1.25f); }

CPath& SmoothPath() {
    // The path is made once and then shared, so both path cases work on the same points. It is
    // held by a pointer that is not deleted, so it lasts until the process ends.
    static CPath* path = [] {
        auto* p = new CPath();
        p->SetKind(PATH_KIND_SMOOTH);
        p->SetClosed(false);
        std::mt19937 random(1000);
        std::uniform_real_distribution<float> where(0.0f, 2000.0f);
        for (int32_t i = 0; i < 1000; ++i) p->AddPoint(where(random), where(random), 100.0f);
        return p;
    }();
    return *path;
}

std::vector<float> Fractions() {
    std::vector<float> f(4096);
    // The fixed seed makes both path cases ask for the same 4,096 positions in the same order.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> any(0.0f, 1.0f);
    for (float& v : f) v = any(random);
    return f;
}

void BM_PathPosition(benchmark::State& state) {
    const CPath& path = SmoothPath();
    const std::vector<float> fractions = Fractions();
    for (auto _ : state) {
        float sum = 0.0f;
        for (float f : fractions) sum += path.GetPosition(f).x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fractions.size()));
    state.counters["points"] = path.GetComputedCount();
}

void BM_PathPlain(benchmark::State& state) {
    const CPath& path = SmoothPath();
    const int32_t n = path.GetComputedCount();
    std::vector<float> distance(static_cast<size_t>(n)), xs(static_cast<size_t>(n));
    // Copies the computed points, not the 1,000 given ones, since the smooth path is walked along
    // those. The copying is done before the timed loop.
    for (int32_t i = 0; i < n; ++i) {
        distance[static_cast<size_t>(i)] = path.GetComputed(i).distance;
        xs[static_cast<size_t>(i)] = path.GetComputed(i).x;
    }
    const float length = path.GetLength();
    const std::vector<float> fractions = Fractions();
    for (auto _ : state) {
        float sum = 0.0f;
        for (float f : fractions) {
            const float d = length * f;
            // Leaving out the first and last entries keeps `i` between 0 and n - 2, so `i + 1` is
            // always valid. With distances 0, 10, 30 and d = 15 only the 10 is searched; the
            // result is index 2, `i` is 1 and `t` is 5 / 20 = 0.25. With d = 0 `i` is 0 and `t` is
            // 0.
            const auto it = std::upper_bound(distance.begin() + 1, distance.end() - 1, d);
            const size_t i = static_cast<size_t>(it - distance.begin()) - 1;
            const float t = (d - distance[i]) / (distance[i + 1] - distance[i]);
            sum += xs[i] + (xs[i + 1] - xs[i]) * t;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fractions.size()));
}

BENCHMARK(BM_CollisionPlain)->Name("collision/plain")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CollisionStage)->Name("collision/stage")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PrecisePlain)->Name("precise/plain")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PreciseRotated)->Name("precise/rotated")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PathPlain)->Name("path/plain")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PathPosition)->Name("path/position")->Repetitions(5)->ReportAggregatesOnly(true);

void PrintPerPair(const bench::RatioReporter& reporter) {
    for (const char* name : {"precise/plain", "precise/rotated"}) {
        const double t = reporter.Time(name);
        // The time covers one iteration over 1,000 pairs, so dividing by 1,000 gives the time of
        // one: 250,000 ns prints as 250. A case without a positive time is left out.
        if (t > 0) std::printf("%s: %.0f ns per 64 x 64 pair\n", name, t / 1000.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    StaticTables_Build();
    // PrintPerPair is passed along because the precise cases have no anchor and so appear in no
    // ratio row.
    const int status = bench::RunWithRatios(
        argc, argv,
        {{"collision/stage", "collision/plain", "(target <= 3)"}, {"path/position", "path/plain", "(target <= 2)"}},
        PrintPerPair);
    StaticTables_Teardown();
    return status;
}
