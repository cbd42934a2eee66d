// The shader probe: a game's shader sources compiled first in short-lived child
// processes of the running program, each on an OpenGL context of its own made the
// way the game made its own (the same SDL video driver, hidden window), under a
// memory limit and a CPU-time limit. A driver whose compiler takes gigabytes or
// crashes on a source takes a child down, not the game.
//
// The child is the running program's own image (opened when the program starts,
// started through that open file, so a program file deleted or replaced since
// changes nothing), with kGpuShaderProbeSwitch as its first argument: a program's
// main hands its arguments to GpuShaderProbe_RunIfChild before it does anything
// else. Each child runs in a process group of its own, ended as a group, and dies
// with the thread that started it.
//
// The protocol: the child answers one ready byte once its context exists, then
// reads (vertex length, fragment length, translate flag, the two sources) and
// answers '1' (compiles and links) or '0', the failing stage ('v' or 'f'), a length
// and the compiler's message. A child that passes its CPU time answers 'C', one
// whose compile crashes (its memory limit, mostly) 'M', before it ends.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/gpu.h"

constexpr const char* kGpuShaderProbeSwitch = "--velmor-shader-probe";

enum class GpuProbeVerdict : int8_t {
    Unknown = 0,   // not probed: no probe could run, the budget was spent or a quit came
    Compiles = 1,  // compiled and linked in the child
    Fails = 2,     // refused by the compiler (the stage and message are kept)
    Overran = 3,   // the child passed its CPU time or crashed on it (out of memory, mostly)
    Held = 4,      // twice ended from outside (a signal it did not raise, the wall-clock bound)
};

// The limits. A source's time is the child's CPU time (a loaded machine or a stopped
// child does not make an honest compile overrun); the wall-clock bounds only end a
// child that waits or is stopped, and what they end is not a verdict to keep. The
// wall-clock times leave out the time the probing thread itself was stopped (a
// Ctrl+Z, a debugger): a pause of the whole program costs no source its verdict.
struct GpuProbeLimits {
    int64_t memoryBytes = int64_t{192} << 20;  // a child's data segment (heap and private maps)
    int32_t cpuSeconds = 1;                    // CPU time for one program (whole seconds)
    int32_t shaderMs = 20000;                  // wall-clock time for one program
    int32_t startMs = 20000;                   // for a child's context to exist
    int32_t budgetMs = 4000;                   // wall-clock time for the whole probe
    bool beyondBudget = false;                 // past the budget the probe goes on (the listener is told)
    int32_t children = 0;                      // side by side at most (0: the processors this process may use)
};

// One source's outcome; a Fails verdict carries the compiler's stage and message.
struct GpuProbeResult {
    GpuProbeVerdict verdict = GpuProbeVerdict::Unknown;
    GpuShaderStage stage = GpuShaderStage::None;
    std::string error;
};

struct GpuProbeOutcome {
    std::vector<GpuProbeResult> results;  // one per source, in order
    std::string cannotRun;                // why no probe could run at all ("" when one did)
    bool budgetSpent = false;             // sources were left when the budget ran out
    bool quit = false;                    // the listener asked to stop
    int64_t pausedMs = 0;                 // time the probing thread was stopped, left out of the bounds
};

// What the caller hears while the probe runs, on the probing thread.
class GpuProbeListener {
public:
    virtual ~GpuProbeListener() = default;
    // Called at least every 50 ms; false stops the probe.
    virtual bool KeepGoing() { return true; }
    // A source's verdict, as soon as it is reached (never Unknown).
    virtual void Verdict(size_t source, const GpuProbeResult& result) {
        (void)source;
        (void)result;
    }
    // Once, when the budget has passed with sources left.
    virtual void BudgetSpent() {}
};

// A program's main calls this first, with its own arguments. In the child (argv[1]
// is the switch) it runs the probe and answers true with the exit status in
// *status. Otherwise it answers false at once and, when these are the arguments the
// process was started with, opens the running image for the probes to start from.
bool GpuShaderProbe_RunIfChild(int argc, const char* const* argv, int* status);

// The program file a child is started from, opened now (a test's program, which
// starts another); null closes it. Without one, GpuShaderProbe_Run cannot run.
void GpuShaderProbe_SetProgram(const char* path);
bool GpuShaderProbe_HasProgram();

// What a verdict holds for: the driver's renderer and version texts and the build
// of the running program, one line each.
std::string GpuShaderProbe_DriverKey();

// Probes each (vertex, fragment) pair, compiled as translated or not, side by side
// in up to limits.children children, within limits.budgetMs (past it too with
// limits.beyondBudget, until every source has its verdict). `listener` (may be
// null) hears each verdict as it comes and can stop the probe. A child that dies
// or overruns on one source is ended and another goes on.
GpuProbeOutcome GpuShaderProbe_Run(const std::vector<std::pair<std::string, std::string>>& sources, bool translate,
                                   const GpuProbeLimits& limits = GpuProbeLimits{},
                                   GpuProbeListener* listener = nullptr);
