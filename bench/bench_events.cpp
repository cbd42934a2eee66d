// Running events against calling the game's routine directly:
//   perform-event: the Step event of 1,000 instances of an object whose event is
//     its grandparent's (the look-up walks two parents), each run through
//     PerformEvent: the object look-up, the parent chain, the depth guard, the
//     current event set and restored, the relative flag and the code call.
//   direct: the same compiled routine called through a function pointer for the
//     same instances, as a step would if it knew each instance's routine already.
// The routine does a little work of its own (it counts per instance), so the
// ratio shows what dispatching an event costs beside a small event.
// The program ends with one ratio line (ours / anchor).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/static_tables.h"
#include "runner/events/event.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"

#include "bench_ratio.h"

namespace {

constexpr int32_t kInstances = 1000;

int64_t g_counter = 0;
void StepRoutine(CInstance* self, CInstance*) { g_counter += self->id & 7; }

const CompiledRoutineEntry kRoutines[] = {{"qsl_Object_obj_base_Step_0", &StepRoutine}};

struct World {
    int32_t leaf = -1;
    std::vector<CInstance*> instances;

    World() {
        CodeGameSource source;
        source.routine = [](int32_t index) -> const CompiledRoutineEntry* {
            return index == 0 ? &kRoutines[0] : nullptr;
        };
        Code_SetGameSource(source);
        Code_CompiledMode = true;
        Object_Init();
        CObject* base = Object_Get(Object_AddNew());
        CEvent* step = base->EventSlot(EVENT_STEP, EVENT_STEP_NORMAL);
        step->code = new CCode(0, false);
        step->name = "";
        CObject* middle = Object_Get(Object_AddNew());
        middle->parentIndex = base->index;
        CObject* child = Object_Get(Object_AddNew());
        child->parentIndex = middle->index;
        Object_BindParents();
        leaf = child->index;
        for (int32_t i = 0; i < kInstances; ++i) instances.push_back(new CInstance(0.0f, 0.0f, 100001 + i, leaf, true));
    }
    ~World() {
        for (CInstance* instance : instances) delete instance;
        Object_Free();
        Code_SetGameSource(CodeGameSource{});
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_PerformEvent(benchmark::State& state) {
    World& world = TheWorld();
    for (auto _ : state) {
        for (CInstance* instance : world.instances) {
            PerformEvent(instance, instance, world.leaf, EVENT_STEP, EVENT_STEP_NORMAL);
        }
        benchmark::DoNotOptimize(g_counter);
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_DirectCall(benchmark::State& state) {
    World& world = TheWorld();
    CompiledRoutine routine = kRoutines[0].routine;
    benchmark::DoNotOptimize(routine);
    for (auto _ : state) {
        for (CInstance* instance : world.instances) routine(instance, instance);
        benchmark::DoNotOptimize(g_counter);
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

BENCHMARK(BM_DirectCall)->Name("step/direct")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PerformEvent)->Name("step/perform-event")->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    StaticTables_Build();
    const int status = bench::RunWithRatios(argc, argv, {{"step/perform-event", "step/direct", ""}});
    StaticTables_Teardown();
    return status;
}
