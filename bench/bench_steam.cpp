// Steam's per-step pump and its builtins with Steam off, each beside its anchor:
//   tick: Steam_Tick with the test double dispatching 1,000 queued screenshot
//     callbacks to the runner's callback object, against a plain loop calling
//     Run of the same kind of callback object over the same 1,000 records
//     (target <= 1.2);
//   off builtin: steam_is_user_logged_on with Steam off through
//     Builtin_CallByIndex, against an empty builtin through the same call
//     (target <= 1.1).
// The queueing of the records happens with the timing paused on both sides.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "services/steam/steam.h"
#include "steam_double/steam_double_control.h"

namespace {

constexpr int kCallbacks = 1000;

bool g_flag = false;
void OnScreenshot(const ScreenshotRequested_t&) { g_flag = true; }

void BM_TickOurs(benchmark::State& state) {
    TErrStreamConsole quiet;
    tagIConsole* saved = LogConsole;
    LogConsole = &quiet;
    SteamDoubleControl control;
    if (!control.Open(VELMOR_STEAM_DOUBLE)) {
        state.SkipWithError("the Steam test double does not load");
        return;
    }
    control.Reset();
    control.SetAppId(480);
    ::setenv(STEAM_LIBRARY_VARIABLE, VELMOR_STEAM_DOUBLE, 1);
    Steam_Configure(-1, "/nonexistent/velmor");  // negative: no app id file
    Steam_Init();
    Steam_Tick();  // the statistics arrive
    const ScreenshotRequested_t record{};
    for (auto _ : state) {
        state.PauseTiming();
        control.ClearCallLog();
        for (int i = 0; i < kCallbacks; ++i) control.Post(record);
        state.ResumeTiming();
        Steam_Tick();
    }
    Steam_Shutdown();
    ::unsetenv(STEAM_LIBRARY_VARIABLE);
    control.Close();
    LogConsole = saved;
    state.SetItemsProcessed(state.iterations() * kCallbacks);
}

void BM_TickPlain(benchmark::State& state) {
    SteamCallback<ScreenshotRequested_t> callback(OnScreenshot);
    CCallbackBase* base = &callback;
    std::vector<ScreenshotRequested_t> records;
    for (auto _ : state) {
        state.PauseTiming();
        records.assign(kCallbacks, ScreenshotRequested_t{});
        state.ResumeTiming();
        for (ScreenshotRequested_t& record : records) base->Run(&record);
        benchmark::DoNotOptimize(g_flag);
    }
    state.SetItemsProcessed(state.iterations() * kCallbacks);
}

void EmptyBuiltin(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {}

// The index of the steam builtin and of an empty one, registered once.
void Register(int32_t* steam, int32_t* empty) {
    static int32_t steamIndex = -1;
    static int32_t emptyIndex = -1;
    if (steamIndex < 0) {
        TErrStreamConsole quiet;
        tagIConsole* saved = LogConsole;
        LogConsole = &quiet;
        Steam_Configure(0, "");
        InitSteamFunctions();
        Function_Add("bench_empty", EmptyBuiltin, 0);
        Function_Find("steam_is_user_logged_on", &steamIndex);
        Function_Find("bench_empty", &emptyIndex);
        LogConsole = saved;
    }
    *steam = steamIndex;
    *empty = emptyIndex;
}

void CallLoop(benchmark::State& state, bool steam) {
    int32_t steamIndex = -1;
    int32_t emptyIndex = -1;
    Register(&steamIndex, &emptyIndex);
    const int32_t index = steam ? steamIndex : emptyIndex;
    ScriptValue result = ScriptValue::Undefined();
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            result = ScriptValue::Undefined();
            Builtin_CallByIndex(index, result, nullptr, nullptr, 0, nullptr);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
void BM_OffOurs(benchmark::State& state) { CallLoop(state, true); }
void BM_OffEmpty(benchmark::State& state) { CallLoop(state, false); }

BENCHMARK(BM_TickOurs)->Name("tick/ours")->Apply(bench::Repeated);
BENCHMARK(BM_TickPlain)->Name("tick/plain")->Apply(bench::Repeated);
BENCHMARK(BM_OffOurs)->Name("off-builtin/ours")->Apply(bench::Repeated);
BENCHMARK(BM_OffEmpty)->Name("off-builtin/empty")->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"tick/ours", "tick/plain", "(target <= 1.2)"},
                                 {"off-builtin/ours", "off-builtin/empty", "(target <= 1.1)"}});
}
