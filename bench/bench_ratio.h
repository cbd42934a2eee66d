// Shared by the benchmark programs. Each runs our code and its anchor (the plain
// C++ doing the same work) side by side, repeats each case, and closes with one
// line per pair: "ratio OURS / ANCHOR = R NOTE", from the median of the repetitions
// so that passing load on the machine does not decide the ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>

namespace bench {

struct RatioPair {
    std::string ours;
    std::string anchor;
    std::string note;  // e.g. "(target <= 2)"; may be empty
    // Compare our CPU time with the anchor's time: for anchors that are other
    // programs timing their own CPU (os.clock), so that waiting for a processor
    // on a loaded machine counts on neither side.
    bool oursCpu = false;
};

// Prints as usual and keeps each case's median time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            times_[run.run_name.function_name] = run.GetAdjustedRealTime();
            cpuTimes_[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
    }

    // The case's time, or a negative number when it did not run (filtered out).
    double Time(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? -1.0 : it->second;
    }
    double CpuTime(const std::string& name) const {
        auto it = cpuTimes_.find(name);
        return it == cpuTimes_.end() ? -1.0 : it->second;
    }

    void PrintRatios(std::initializer_list<RatioPair> pairs) const {
        for (const RatioPair& pair : pairs) {
            const double ours = pair.oursCpu ? CpuTime(pair.ours) : Time(pair.ours);
            const double anchor = Time(pair.anchor);
            if (ours < 0 || anchor <= 0) continue;
            std::printf("ratio %s%s / %s = %.3f%s%s\n", pair.ours.c_str(), pair.oursCpu ? " (CPU)" : "",
                        pair.anchor.c_str(), ours / anchor, pair.note.empty() ? "" : " ", pair.note.c_str());
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> cpuTimes_;
};

// Runs every benchmark of the program with a RatioReporter, prints the ratios and
// then whatever `after` adds. Answers the process's exit status.
inline int RunWithRatios(int argc, char** argv, std::initializer_list<RatioPair> pairs,
                         void (*after)(const RatioReporter&) = nullptr) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(pairs);
    if (after != nullptr) after(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
