// Shared by the benchmark programs. Each runs our code and its anchor (the plain
// C++ doing the same work, or another interpreter) side by side, repeats each case,
// and closes with one line per pair:
//   ratio OURS / ANCHOR = R NOTE; least L (cv ours X%, anchor Y%)
// R is the ratio of the medians of the repetitions, L the ratio of the least times
// (the least disturbed run of each side), and the coefficients of variation say
// how far the repetitions of each side spread: a figure whose cv runs to tens of
// percent was measured on a busy machine and means little.
//
// The repetitions of all cases run in a random interleaved order (Google
// Benchmark's --benchmark_enable_random_interleaving, on unless the command line
// says otherwise), so a burst of load on the shared machine falls on our side and
// the anchor alike rather than on whichever case happened to run then.
//
// Cases register their repetitions through bench::Repeated:
//   BENCHMARK(BM_X)->Name("x/velmor")->Apply(bench::Repeated);
// which repeats them 5 times (VELMOR_BENCH_REPETITIONS overrides it, e.g. 1 for
// tools/bench_instructions.sh), shows the aggregates only (a file asked for with
// --benchmark_out gets every repetition) and adds the least time ("min") to them.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench {

// The least of the repetitions' times.
inline double Least(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// The repetitions per case: VELMOR_BENCH_REPETITIONS when set to a positive
// number, else 5.
inline int Repetitions() {
    const char* text = std::getenv("VELMOR_BENCH_REPETITIONS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 5;
}

inline void Repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(Repetitions())->DisplayAggregatesOnly(true)->ComputeStatistics("min", &Least);
}

// For a case whose iterations prepare their work untimed (queue records, free the
// last answer) and time a stretch of a few microseconds: registered with
// UseManualTime, it times the stretch itself with the monotonic clock (read
// without entering the kernel):
//   for (auto _ : state) {
//       { bench::Untimed untimed(state); ...prepare... }
//       const bench::Stopwatch watch;
//       ...the timed work...
//       watch.Stop(state);
//   }
// On the clock the preparation pauses nothing: PauseTiming and ResumeTiming read
// the thread's CPU clock through a system call, whose cost rivals such a stretch,
// swings with the machine's load and leaves the translation caches cold for the
// stretch that follows. Under tools/bench_instructions.sh (which sets
// VELMOR_BENCH_COUNTING) Untimed does pause the timer, so that the instructions
// counted are the timed stretch's.
inline bool Counting() {
    static const bool counting = std::getenv("VELMOR_BENCH_COUNTING") != nullptr;
    return counting;
}

class Untimed {
public:
    explicit Untimed(benchmark::State& state) : state_(Counting() ? &state : nullptr) {
        if (state_ != nullptr) state_->PauseTiming();
    }
    ~Untimed() {
        if (state_ != nullptr) state_->ResumeTiming();
    }
    Untimed(const Untimed&) = delete;
    Untimed& operator=(const Untimed&) = delete;

private:
    benchmark::State* state_;
};

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    void Stop(benchmark::State& state) const {
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
    }

private:
    std::chrono::steady_clock::time_point start_;
};

struct RatioPair {
    std::string ours;
    std::string anchor;
    std::string note;  // e.g. "(target <= 2)"; may be empty
    // Compare our CPU time with the anchor's time: for anchors that are other
    // programs timing their own CPU (os.clock), so that waiting for a processor
    // on a loaded machine counts on neither side.
    bool oursCpu = false;
    // Compare CPU time on both sides: the time of the thread that runs the case
    // (for cases whose wall time is mostly other threads', such as a software
    // rasteriser's, which load the machine alike on both sides).
    bool bothCpu = false;
};

// Prints as usual and keeps each case's median, least time and spread.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // In colour on a terminal only, so that output kept in a file reads plainly.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    struct Figures {
        double median = -1;
        double least = -1;  // -1 when the case was registered without the "min" statistic
        double cv = -1;     // the coefficient of variation, a fraction
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            const double real = run.GetAdjustedRealTime();
            const double cpu = run.GetAdjustedCPUTime();
            if (run.run_type != Run::RT_Aggregate) {
                // A case run once: its one time is its median and its least. Single
                // repetitions of a repeated case are left to the aggregates.
                if (run.repetitions > 1) continue;
                real_[name] = Figures{real, real, -1};
                cpu_[name] = Figures{cpu, cpu, -1};
            } else if (run.aggregate_name == "median") {
                real_[name].median = real;
                cpu_[name].median = cpu;
            } else if (run.aggregate_name == "min") {
                real_[name].least = real;
                cpu_[name].least = cpu;
            } else if (run.aggregate_name == "cv") {
                // The cv aggregate carries the fraction in the time fields.
                real_[name].cv = run.real_accumulated_time;
                cpu_[name].cv = run.cpu_accumulated_time;
            }
        }
    }

    // The case's median time, or a negative number when it did not run (filtered out).
    double Time(const std::string& name) const { return Find(real_, name).median; }
    double CpuTime(const std::string& name) const { return Find(cpu_, name).median; }
    Figures RealFigures(const std::string& name) const { return Find(real_, name); }
    Figures CpuFigures(const std::string& name) const { return Find(cpu_, name); }

    void PrintRatios(std::initializer_list<RatioPair> pairs) const {
        for (const RatioPair& pair : pairs) {
            const bool oursCpu = pair.oursCpu || pair.bothCpu;
            const Figures ours = oursCpu ? CpuFigures(pair.ours) : RealFigures(pair.ours);
            const Figures anchor = pair.bothCpu ? CpuFigures(pair.anchor) : RealFigures(pair.anchor);
            if (ours.median < 0 || anchor.median <= 0) continue;
            std::printf("ratio %s%s / %s%s = %.3f%s%s", pair.ours.c_str(), oursCpu ? " (CPU)" : "", pair.anchor.c_str(),
                        pair.bothCpu ? " (CPU)" : "", ours.median / anchor.median, pair.note.empty() ? "" : " ",
                        pair.note.c_str());
            if (ours.least > 0 && anchor.least > 0) std::printf("; least %.3f", ours.least / anchor.least);
            if (ours.cv >= 0 && anchor.cv >= 0) {
                std::printf(" (cv ours %.0f%%, anchor %.0f%%)", 100 * ours.cv, 100 * anchor.cv);
            }
            std::printf("\n");
        }
    }

private:
    static Figures Find(const std::map<std::string, Figures>& figures, const std::string& name) {
        auto it = figures.find(name);
        return it == figures.end() ? Figures{} : it->second;
    }

    std::map<std::string, Figures> real_;
    std::map<std::string, Figures> cpu_;
};

// Runs every benchmark of the program with a RatioReporter, prints the ratios and
// then whatever `after` adds. Answers the process's exit status.
inline int RunWithRatios(int argc, char** argv, std::initializer_list<RatioPair> pairs,
                         void (*after)(const RatioReporter&) = nullptr) {
    // Interleave the repetitions unless the command line chooses; a flag given
    // there comes later and wins.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(pairs);
    if (after != nullptr) after(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
