// Frame pacing of the runner's loop against a plain absolute-deadline sleeper.
//   runner: 600 frames of RunFrame at room speed 60 (no room) on the real clock,
//           with a headless window, so each frame is the loop's own pacing: the
//           coarse sleep, the fine wait in short slices for the last SleepMargin ms,
//           an empty step;
//   anchor: 600 turns of clock_nanosleep(TIMER_ABSTIME) to deadlines 1/60 s apart.
// For each: the mean frame period (time between step starts) against 1/60 s, the
// worst lateness of a step past its slot, and the CPU time of the process per
// frame. Targets for the runner: at most 5% of a core, the mean within 0.1% of
// the period, the 99th percentile of lateness within 1 ms on an idle machine.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/run_flags.h"
#include "core/timing.h"
#include "platform/time/clock.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"
#include "runner/session/frame_loop.h"

namespace {

constexpr int kFrames = 600;
constexpr double kPeriod = 1000000.0 / 60.0;

struct PacingResult {
    double meanPeriod = 0;   // microseconds
    double worstLate = 0;    // microseconds past the slot
    double p99Late = 0;      // the 99th percentile of that
    double cpuPerFrame = 0;  // microseconds of process CPU time
};

double Percentile99(std::vector<double> values) {
    if (values.empty()) return 0;
    size_t k = values.size() * 99 / 100;
    if (k >= values.size()) k = values.size() - 1;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

PacingResult g_runner;
PacingResult g_anchor;

int64_t CpuMicroseconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void Report(benchmark::State& state, const PacingResult& r) {
    state.counters["mean_period_us"] = r.meanPeriod;
    state.counters["period_error_pct"] = (r.meanPeriod - kPeriod) / kPeriod * 100.0;
    state.counters["worst_late_us"] = r.worstLate;
    state.counters["p99_late_us"] = r.p99Late;
    state.counters["cpu_per_frame_us"] = r.cpuPerFrame;
}

void BM_RunnerFrames(benchmark::State& state) {
    PlatformWindow_SetBackend(WindowBackend::Headless);
    Clock_SetSource(nullptr);
    Timing_Init();
    Window_Create(640, 480, 0);
    GR_D3D_Init(640, 480, 0);
    for (auto _ : state) {
        std::vector<int64_t> starts;
        starts.reserve(kFrames);
        std::vector<double> lateness;
        lateness.reserve(kFrames);
        double worstLate = 0;
        RunFlags.Running = true;
        EnterMainLoop();
        int64_t cpu0 = CpuMicroseconds();
        for (int i = 0; i < kFrames; ++i) {
            RunFrame();
            starts.push_back(RunVars.LastStepTime);
            lateness.push_back(static_cast<double>(RunVars.LastStepTime - RunVars.LastFrameTime));
            worstLate = std::max(worstLate, lateness.back());
        }
        int64_t cpu1 = CpuMicroseconds();
        RunFlags.Running = false;
        g_runner.meanPeriod = static_cast<double>(starts.back() - starts.front()) / (kFrames - 1);
        g_runner.worstLate = worstLate;
        g_runner.p99Late = Percentile99(lateness);
        g_runner.cpuPerFrame = static_cast<double>(cpu1 - cpu0) / kFrames;
        state.SetIterationTime(static_cast<double>(starts.back() - starts.front()) / 1e6);
    }
    Report(state, g_runner);
    Graphics_Shutdown();
    Window_Destroy();
}

void BM_AnchorAbsoluteSleep(benchmark::State& state) {
    for (auto _ : state) {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        int64_t base = static_cast<int64_t>(deadline.tv_sec) * 1000000 + deadline.tv_nsec / 1000;
        std::vector<int64_t> starts;
        starts.reserve(kFrames);
        std::vector<double> lateness;
        lateness.reserve(kFrames);
        double worstLate = 0;
        int64_t cpu0 = CpuMicroseconds();
        for (int i = 1; i <= kFrames; ++i) {
            int64_t due = base + static_cast<int64_t>(i * kPeriod);
            timespec ts{static_cast<time_t>(due / 1000000), static_cast<long>((due % 1000000) * 1000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
            int64_t now = Clock_Monotonic().NowMicroseconds();
            starts.push_back(now);
            lateness.push_back(static_cast<double>(now - due));
            worstLate = std::max(worstLate, lateness.back());
        }
        int64_t cpu1 = CpuMicroseconds();
        g_anchor.meanPeriod = static_cast<double>(starts.back() - starts.front()) / (kFrames - 1);
        g_anchor.worstLate = worstLate;
        g_anchor.p99Late = Percentile99(lateness);
        g_anchor.cpuPerFrame = static_cast<double>(cpu1 - cpu0) / kFrames;
        state.SetIterationTime(static_cast<double>(starts.back() - starts.front()) / 1e6);
    }
    Report(state, g_anchor);
}

BENCHMARK(BM_RunnerFrames)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorAbsoluteSleep)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintLine(const char* name, const PacingResult& r) {
    std::printf(
        "%s: mean period %.1f us (1/60 s = %.1f us, error %+.3f%%), 99th percentile %.0f us and worst "
        "%.0f us past the slot, CPU %.0f us per frame (%.1f%% of a core)\n",
        name, r.meanPeriod, kPeriod, (r.meanPeriod - kPeriod) / kPeriod * 100.0, r.p99Late, r.worstLate, r.cpuPerFrame,
        r.cpuPerFrame / kPeriod * 100.0);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_runner.meanPeriod > 0 && g_anchor.meanPeriod > 0) {
        PrintLine("runner", g_runner);
        PrintLine("anchor", g_anchor);
        double error = (g_runner.meanPeriod - kPeriod) / kPeriod * 100.0;
        double core = g_runner.cpuPerFrame / kPeriod * 100.0;
        std::printf(
            "ratio CPU runner / anchor = %.2f; runner targets: CPU <= 5%% of a core %s, |period error| <= "
            "0.1%% %s, 99th percentile <= 1000 us %s\n",
            g_anchor.cpuPerFrame > 0 ? g_runner.cpuPerFrame / g_anchor.cpuPerFrame : 0.0,
            core <= 5.0 ? "met" : "MISSED", error <= 0.1 && error >= -0.1 ? "met" : "MISSED",
            g_runner.p99Late <= 1000 ? "met" : "MISSED");
    }
    return 0;
}
