// The scenario harness's share of a headless step of a room shaped like the title
// screen (four instances of four objects, each with a compiled Step event that does
// nothing, as the game's routines do while they are stubs):
//   harness/step: 60 DoAStep calls (one second of the room; the anchor);
//   harness/step_probed: the same 60 steps and then the probe's canonical text and
//     its FNV-1a hash, as quasivex_test does with a probe every 60 steps.
// The program ends with the ratio line (target <= 1.05) and, where quasivex_test is
// built, the wall time of one minute of the title room played by it offscreen
// (scenarios/title_minute.json, probes every 60 steps; target under 10 s), and beside
// it, played the same way, one minute of stage 4 and one of stage 6 from the start of
// rm_game with all six stages cleared (scenarios/stage_4_minute.json and
// stage_6_minute.json, seed 7): the longest formations, stage 6's with its fish.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/code/code.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "harness.h"
#include "runner/events/event.h"
#include "runner/session/frame_loop.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/room/room.h"

namespace {

constexpr int32_t kProbeEvery = 60;

void NothingRoutine(CInstance*, CInstance*) {}

const CompiledRoutineEntry kRoutines[] = {{"qsl_Object_title_Step_0", &NothingRoutine}};

struct TitleRoom {
    CRoom* room = nullptr;

    TitleRoom() {
        CodeGameSource source;
        source.routine = [](int32_t index) -> const CompiledRoutineEntry* {
            return index == 0 ? &kRoutines[0] : nullptr;
        };
        Code_SetGameSource(source);
        Code_CompiledMode = true;
        Object_Init();
        const char* const names[] = {"obj_title_controller", "obj_title_credits", "obj_title_planet", "obj_title_logo"};
        const float places[][2] = {{0, 0}, {192, 224}, {0, 240}, {192, 48}};
        int32_t objects[4];
        for (int32_t i = 0; i < 4; ++i) {
            CObject* object = Object_Get(Object_AddNew());
            Object_SetName(object, names[i]);
            CEvent* step = object->EventSlot(EVENT_STEP, EVENT_STEP_NORMAL);
            step->code = new CCode(0, false);
            step->name = "";
            objects[i] = object->index;
        }
        ObjectLists_Build();
        room = new CRoom;
        room->width = 400;
        room->height = 240;
        room->speed = 60;
        Room_SetCurrent(room);
        for (int32_t i = 0; i < 4; ++i) room->CreateInstance(places[i][0], places[i][1], objects[i]);
        Run_ClearPendingRoom();
    }
    ~TitleRoom() {
        Room_SetCurrent(nullptr);
        delete room;
        ObjectLists_FreeAll();
        Object_Free();
        Code_SetGameSource(CodeGameSource{});
    }
};

TitleRoom& TheRoom() {
    static TitleRoom room;
    return room;
}

void BM_Step(benchmark::State& state) {
    TheRoom();
    for (auto _ : state) {
        for (int32_t i = 0; i < kProbeEvery; ++i) DoAStep();
        benchmark::ClobberMemory();
    }
}

void BM_StepProbed(benchmark::State& state) {
    TheRoom();
    int64_t step = 0;
    uint64_t hashes = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kProbeEvery; ++i) DoAStep();
        step += kProbeEvery;
        hashes += harness::Harness_Hash(harness::Harness_ProbeText(step));
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(hashes);
}

BENCHMARK(BM_Step)->Name("harness/step")->Apply(bench::Repeated);
BENCHMARK(BM_StepProbed)->Name("harness/step_probed")->Apply(bench::Repeated);

#ifdef VELMOR_QUASIVEX_TEST
// quasivex_test playing a minute, as many times as the cases repeat (at most 3): the
// median and least wall times, start-up included. "-window": every frame is drawn in
// the offscreen window, as a player's would be (a scenario that saves no frame would
// otherwise run without one).
void Minute(const char* label, const char* scenario, const char* target) {
    const std::string command = std::string("'") + VELMOR_QUASIVEX_TEST +
                                "' -window -scenario '" VELMOR_SCENARIOS_DIR "/" + scenario + "' > /dev/null 2>&1";
    std::vector<double> seconds;
    const int runs = std::min(bench::Repetitions(), 3);
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (status != 0) {
            std::printf("%s: quasivex_test failed (status %d)\n", label, status);
            return;
        }
        seconds.push_back(took.count());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%s: %.2f s wall (least %.2f s, %d runs)%s\n", label, seconds[seconds.size() / 2], seconds.front(),
                runs, target);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    StaticTables_Build();
    const int status = bench::RunWithRatios(argc, argv, {{"harness/step_probed", "harness/step", "(target <= 1.05)"}});
    StaticTables_Teardown();
#ifdef VELMOR_QUASIVEX_TEST
    if (status == 0) {
        Minute("title minute", "title_minute.json", " (target < 10 s)");
        Minute("stage 4 minute, six cleared", "stage_4_minute.json", "");
        Minute("stage 6 minute, six cleared", "stage_6_minute.json", "");
    }
#endif
    return status;
}
