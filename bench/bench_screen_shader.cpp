// The screen shader a player sees on every frame: a minute of the title room (3,600
// steps) played by quasivex_test on a 1920 x 1080 monitor in full screen, the
// picture 1200 x 720 in the middle:
//   shader/on: with the screen shader (the fresh save's setting): the picture
//     through shd_qra into the shader's surface, stretched, the CRT overlay tiled on;
//   shader/off: the same minute with the shader turned off by its key ("3") in the
//     first step (the anchor): the picture stretched as it is.
// Each case's time is the frame time: the minute's wall time less that of a run of
// 60 steps of the same scenario (start-up, the first room and the save), over the
// 3,540 frames between. The ratio and the frame times are printed against the
// 16.7 ms a frame has at 60 frames a second. (Offscreen with llvmpipe, so the times
// are the software renderer's.)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_ratio.h"

namespace {

constexpr int kMinute = 3600;
constexpr int kStart = 60;

std::string Scenario(bool shaderOn, int steps) {
    std::string json =
        "{\"seed\": 7, \"display\": {\"width\": 1920, \"height\": 1080, \"fullscreen\": true},"
        " \"start\": {\"room\": \"rm_title\"}, \"probe\": {\"every\": 0},";
    if (!shaderOn) json += " \"steps\": [{\"step\": 1, \"keys_down\": [\"3\"]}, {\"step\": 2, \"keys_up\": [\"3\"]}],";
    return json + " \"end\": {\"steps\": " + std::to_string(steps) + "}, \"bound\": " + std::to_string(steps + 100) +
           "}";
}

// The wall time of one run of the scenario, in seconds; negative when it failed.
double Play(bool shaderOn, int steps) {
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("velmor_" + std::to_string(::getpid()) + (shaderOn ? "_shader_on_" : "_shader_off_") +
                               std::to_string(steps) + ".json"))
                                 .string();
    std::ofstream(file) << Scenario(shaderOn, steps);
    const std::string command = std::string("SDL_VIDEODRIVER=offscreen '") + VELMOR_QUASIVEX_TEST + "' -scenario '" +
                                file + "' > /dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::remove(file.c_str());
    return status == 0 ? took.count() : -1.0;
}

// A repetition plays two runs of a minute or more: at most three of them.
void AtMostThree(benchmark::internal::Benchmark* b) {
    b->Repetitions(std::min(bench::Repetitions(), 3))
        ->DisplayAggregatesOnly(true)
        ->ComputeStatistics("min", &bench::Least);
}

template <bool shaderOn>
void BM_TitleMinute(benchmark::State& state) {
    for (auto _ : state) {
        const double minute = Play(shaderOn, kMinute);
        const double start = Play(shaderOn, kStart);
        if (minute < 0.0 || start < 0.0) {
            state.SkipWithError("quasivex_test failed");
            break;
        }
        state.SetIterationTime((minute - start) / (kMinute - kStart));
    }
}

BENCHMARK(BM_TitleMinute<true>)
    ->Name("shader/on")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(AtMostThree);
BENCHMARK(BM_TitleMinute<false>)
    ->Name("shader/off")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(AtMostThree);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv, {{"shader/on", "shader/off", "(frame times against 16.7 ms a frame)"}});
}
