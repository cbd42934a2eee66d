// Runs an outside interpreter (Lua 5.4, LuaJIT) once per iteration. The command
// prints the seconds its own timed part took, which become the iteration's time
// (the benchmark is registered with UseManualTime).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace bench {

inline void RunTimedCommand(benchmark::State& state, const std::string& command, const char* interpreter) {
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = -1;
        if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
        if (pipe != nullptr) pclose(pipe);
        if (seconds < 0) {
            state.SkipWithError((std::string(interpreter) + " did not run").c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
}

}  // namespace bench
