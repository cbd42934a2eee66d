// The start of quasivex_test over a 7.2 MB protected INI save ("qra.sci": the
// game's eighteen sections and 200,000 small ones, wrapped as the game wraps it)
// against the same bytes read and joined by a plain loop:
//   save/load_7mb: quasivex_test started over the save, one step played (the game
//     manager's load reads the save, unwraps it, reads every value, joins the text
//     line by line again and saves both files), wall time;
//   save/start_small: the same start over the eighteen sections alone (the start's
//     own cost);
//   save/plain_join_7mb: the file read whole, its text unwrapped from hexadecimal
//     and joined again line by line with CR LF, in plain C++.
//   save/in_play_stall: a save made in play (the game's scr_data_save over the
//     eighteen sections, one per step, each once the files before it are on
//     disk), the frame thread's time in it (target: under a frame, 16.7 ms);
//   save/in_play_on_disk: the same saves, the time until both files are on disk
//     (written, flushed, renamed, the folder flushed);
//   save/plain_flush_10k: 10 KB written to a new file, flushed, renamed over the
//     old one and the folder flushed, in plain C++ (what one replaced file costs
//     on this disk).
// The program ends with the ratio lines; the load's own time is load_7mb's
// (target: under a second).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "sci_codec.h"

namespace {

namespace fs = std::filesystem;

// The eighteen sections of a save, every key of each.
std::string GameSections() {
    std::string text;
    auto section = [&text](const std::string& name, std::initializer_list<const char*> keys) {
        text += "[" + name + "]\r\n";
        for (const char* key : keys) text += std::string(key) + "=\"1.000000\"\r\n";
    };
    for (int i = 1; i <= 6; ++i)
        section("STAGE" + std::to_string(i), {"index", "unlocked", "cleared", "emerald_1", "emerald_2", "emerald_3",
                                              "upgrade_defense", "upgrade_attack", "upgrade_speed", "boss_time"});
    for (int i = 1; i <= 10; ++i)
        section("SHIP" + std::to_string(i),
                {"index", "unlocked", "purchased", "name", "price", "defense", "attack", "mobility", "defense_inc",
                 "attack_inc", "mobility_inc", "feature", "max_stats"});
    section("STATS", {"survival_best_time", "gems_collected", "rocks_destroyed", "mines_exploded", "enemies_destroyed",
                      "minions_destroyed", "hits_taken", "total_deaths", "emeralds", "upgrade_points", "ships",
                      "bosses_defeated"});
    section("MISC", {"total_gems", "first_play", "show_tutorial", "volume_music", "volume_sfx", "pilot_enabled",
                     "pixel_perfect", "shader", "keyboard_scheme", "gamepad_scheme", "upgrades_defense",
                     "upgrades_attack", "upgrades_speed"});
    return text;
}

std::string BigText() {
    std::string text = GameSections();
    char section[40];
    for (int i = 0; i < 200000; ++i) {
        std::snprintf(section, sizeof section, "[S%06d]\r\na=\"1\"\r\n", i);
        text += section;
    }
    return text;
}

// A run folder holding a save area with the wrapped text as qra.sci.
struct SaveRun {
    explicit SaveRun(const std::string& text) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/bench_save_XXXXXX";
        folder = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
        sci = harness::Sci_Encode(VELMOR_GAME_SAVE_KEY, text);
        fs::create_directories(fs::path(folder) / "Quasivex");
        scenario = (fs::path(folder) / "one_step.json").string();
        std::ofstream(scenario) << R"({"seed": 1, "steps": [], "end": {"steps": 1}})";
    }
    ~SaveRun() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path File() const { return fs::path(folder) / "Quasivex" / "qra.sci"; }
    void Seed() const {
        std::ofstream(File(), std::ios::binary) << sci;
        fs::remove(fs::path(folder) / "Quasivex" / "qra.dat");
    }
    // One start of quasivex_test over the folder: its wall time, or -1 on failure.
    double Start() const {
        const std::string command = "cd '" + folder + "' && '" VELMOR_QUASIVEX_TEST "' -scenario '" + scenario +
                                    "' -savedir '" + folder + "' > /dev/null 2>&1";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return status == 0 ? took.count() : -1.0;
    }
    std::string folder;
    std::string sci;
    std::string scenario;
};

void BM_Start(benchmark::State& state, bool big) {
    const SaveRun run(big ? BigText() : GameSections());
    for (auto _ : state) {
        run.Seed();
        const double seconds = run.Start();
        if (seconds < 0) {
            state.SkipWithError("quasivex_test failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// The anchor: the file's bytes read whole, the text part unwrapped, its lines joined
// again with CR LF.
void BM_PlainJoin(benchmark::State& state) {
    const SaveRun run(BigText());
    run.Seed();
    size_t joinedBytes = 0;
    for (auto _ : state) {
        std::ifstream in(run.File(), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        const std::string bytes = all.str();
        std::string key, text;
        if (!harness::Sci_Decode(bytes, &key, &text)) {
            state.SkipWithError("the save does not unwrap");
            return;
        }
        std::string joined;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find_first_of("\r\n", at);
            if (end == std::string::npos) end = text.size();
            joined += text.substr(at, end - at) + "\r\n";
            at = end;
            if (at < text.size() && text[at] == '\r') ++at;
            if (at < text.size() && text[at] == '\n') ++at;
        }
        joinedBytes = joined.size();
        benchmark::DoNotOptimize(joined.data());
    }
    if (joinedBytes == 0) state.SkipWithError("nothing joined");
}

// The save's times the timed calls of one run printed: the frame thread's, or the
// time until its files were on disk.
std::vector<double> SaveTimes(const SaveRun& run, bool onDisk) {
    const fs::path scenario = fs::path(run.folder) / "saves.json";
    const fs::path log = fs::path(run.folder) / "saves.log";
    std::string steps;
    for (int step = 1; step <= 20; ++step)
        steps += std::string(step > 1 ? ", " : "") + R"({"step": )" + std::to_string(step) +
                 R"(, "calls": [{"script": "scr_data_misc_set_value", "args": ["total_gems", )" + std::to_string(step) +
                 R"(]}, {"script": "scr_data_save", "timed": true}]})";
    std::ofstream(scenario) << R"({"seed": 1, "steps": [)" << steps << R"(], "end": {"steps": 21}})";
    const std::string command = "cd '" + run.folder + "' && '" VELMOR_QUASIVEX_TEST "' -scenario '" +
                                scenario.string() + "' -savedir '" + run.folder + "' -output '" + log.string() +
                                "' > /dev/null 2>&1";
    std::vector<double> times;
    if (std::system(command.c_str()) != 0) return times;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t took = line.find(" took ");
        const size_t after = line.find(" on disk after ");
        if (took == std::string::npos || after == std::string::npos) continue;
        times.push_back(std::strtod(line.c_str() + (onDisk ? after + 15 : took + 6), nullptr) / 1000.0);
    }
    return times;
}

void BM_SaveInPlay(benchmark::State& state, bool onDisk) {
    const SaveRun run(GameSections());
    for (auto _ : state) {
        run.Seed();
        std::vector<double> times = SaveTimes(run, onDisk);
        if (times.empty()) {
            state.SkipWithError("quasivex_test failed");
            return;
        }
        std::sort(times.begin(), times.end());
        state.SetIterationTime(times[times.size() / 2]);
        state.counters["worst_ms"] = times.back() * 1000.0;
    }
}

// The anchor: one 10 KB file replaced as the save writer replaces each file.
void BM_PlainFlush(benchmark::State& state) {
    const SaveRun run(GameSections());
    const std::string target = (fs::path(run.folder) / "Quasivex" / "plain").string();
    const std::string temp = target + ".tmp";
    const std::string bytes(10000, 'x');
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                  ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
        const int folder = ::open((fs::path(run.folder) / "Quasivex").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = ok && folder >= 0 && ::fsync(folder) == 0;
        if (folder >= 0) ::close(folder);
        if (!ok) {
            state.SkipWithError("the file could not be replaced");
            return;
        }
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_SaveInPlay, stall, false)
    ->Name("save/in_play_stall")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::Repeated);
BENCHMARK_CAPTURE(BM_SaveInPlay, on_disk, true)
    ->Name("save/in_play_on_disk")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::Repeated);
BENCHMARK(BM_PlainFlush)->Name("save/plain_flush_10k")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(BM_Start, big, true)
    ->Name("save/load_7mb")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::Repeated);
BENCHMARK_CAPTURE(BM_Start, small, false)
    ->Name("save/start_small")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::Repeated);
BENCHMARK(BM_PlainJoin)->Name("save/plain_join_7mb")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"save/load_7mb", "save/plain_join_7mb", "(the load: under 1 s)"},
         {"save/load_7mb", "save/start_small", "(the load's share of a start)"},
         {"save/in_play_stall", "save/plain_flush_10k", "(the frame's share of a save: under 16.7 ms in all)"},
         {"save/in_play_on_disk", "save/plain_flush_10k", "(a save: two files replaced)"}});
}
