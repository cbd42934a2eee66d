// The shader probe: a game's shader sources compiled first in a short-lived child
// process of the running program, on an off-screen OpenGL context of its own (SDL's
// offscreen video driver, EGL on the same driver), under a memory limit and a time
// limit. A driver whose compiler takes gigabytes or crashes on a source takes the
// child down, not the game: the game's own context is never handed that source.
//
// The child is the program itself started with kGpuShaderProbeSwitch (the program
// calls GpuShaderProbe_RunIfChild first thing). It answers one ready byte once its
// context exists, then reads (vertex length, fragment length, translate flag, the
// two sources) and answers one byte each: '1' compiles and links, '0' does not.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr const char* kGpuShaderProbeSwitch = "--velmor-shader-probe";

enum class GpuProbeVerdict : int8_t {
    Unknown = 0,   // no probe could be run (no program, no context in the child)
    Compiles = 1,  // compiled and linked in the child
    Fails = 2,     // refused by the compiler (the game's own compile reports why)
    Overran = 3,   // the child died or passed its memory or time limit on it
};

// The child's limits. Its time is CPU time (a loaded machine does not make an
// honest compile overrun); the wall-clock bounds only catch a child that waits.
struct GpuProbeLimits {
    int64_t memoryBytes = int64_t{192} << 20;  // the child's data segment (heap and private maps)
    int32_t cpuSeconds = 1;                    // CPU time for one program (whole seconds)
    int32_t shaderMs = 20000;                  // wall-clock time for one program
    int32_t startMs = 20000;                   // for the child's context to exist
};

// In the child (argv[1] is the switch): runs the probe and answers true with the
// exit status in *status. Otherwise false at once.
bool GpuShaderProbe_RunIfChild(int argc, const char* const* argv, int* status);

// The program started as the child (the running program's own file); empty or null
// turns probing off (GpuShaderProbe_Run then answers Unknown for every source).
void GpuShaderProbe_SetProgram(const char* path);
const char* GpuShaderProbe_Program();

// Probes each (vertex, fragment) pair in order, compiled as translated or not; one
// verdict each. A child that dies or overruns on one source is ended and a new one
// goes on with the next.
std::vector<GpuProbeVerdict> GpuShaderProbe_Run(const std::vector<std::pair<std::string, std::string>>& sources,
                                                bool translate, const GpuProbeLimits& limits = GpuProbeLimits{});
