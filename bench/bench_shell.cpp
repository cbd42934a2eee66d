// Starting programs and asking through a dialog program, beside the bare system
// calls doing the same: Program_Execute of /bin/true with wait against
// posix_spawnp + waitpid, and a text query answered by a stand-in dialog program
// (echo named "zenity" on PATH) against posix_spawnp + reading its output.
// Wall time: the work is mostly the child's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "data/file/file_system.h"
#include "input/dialogs/dialogs.h"

// Four benchmarks form two pairs, an engine call beside a loop of bare system calls, and main
// passes the pairs by name to the ratio runner. Both dialog benchmarks go through StandInFolder,
// which makes its folder once and puts it first on PATH for the rest of the process. main calls it
// again to learn which folder to delete once the runs are over.
extern char** environ;

namespace {

void BM_ProgramExecute(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Program_Execute("/bin/true", nullptr, nullptr, true));
}

void BM_SpawnWait(benchmark::State& state) {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        // posix_spawnp returns an error number instead of setting errno; only on 0 is there a
        // child to wait for.
        if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            benchmark::DoNotOptimize(status);
        }
    }
}

// A folder on PATH whose "zenity" is echo: it answers with its own arguments.
std::string StandInFolder() {
    // The static runs the lambda on the first call only, so PATH gains one entry however often the
    // benchmarks are entered.
    static std::string folder = [] {
        // mkdtemp writes the chosen name over the six X characters, so this must be a writable
        // array.
        char pattern[] = "/tmp/velmor_bench_tool_XXXXXX";
        std::string made = ::mkdtemp(pattern);
        const std::string echo = ::access("/bin/echo", X_OK) == 0 ? "/bin/echo" : "/usr/bin/echo";
        ::symlink(echo.c_str(), (made + "/zenity").c_str());
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (made + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
        return made;
    }();
    return folder;
}

void BM_DialogRoundTrip(benchmark::State& state) {
    // Called ahead of the loop so that making the folder and changing PATH are not timed.
    StandInFolder();
    std::string answer;
    for (auto _ : state) {
        Dialog_InputQuery("Caption", "Your name?", "default", &answer);
        benchmark::DoNotOptimize(answer.data());
    }
}

void BM_SpawnRead(benchmark::State& state) {
    // A path with a slash in it makes posix_spawnp skip the PATH search.
    const std::string tool = StandInFolder() + "/zenity";
    std::vector<std::string> args{tool, "--title=Caption", "--entry", "--text=Your name?", "--entry-text=default"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here on.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string out;
    for (auto _ : state) {
        int fds[2];
        // With O_CLOEXEC the child loses both pipe ends at exec and keeps only the copy on
        // descriptor 1. The parent closes its own write end before reading, or read would never
        // report the end.
        if (::pipe2(fds, O_CLOEXEC) != 0) continue;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        pid_t pid = 0;
        const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out.clear();
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
        ::close(fds[0]);
        int status = 0;
        // Reaped after the output is drained: a child blocked on a full pipe would never exit.
        if (failed == 0) ::waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_ProgramExecute)
    ->Name("execute_true/velmor")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::Repeated);
BENCHMARK(BM_SpawnWait)
    ->Name("execute_true/spawn_waitpid")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::Repeated);
BENCHMARK(BM_DialogRoundTrip)
    ->Name("dialog_round_trip/velmor")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::Repeated);
BENCHMARK(BM_SpawnRead)
    ->Name("dialog_round_trip/spawn_read")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    const int result =
        bench::RunWithRatios(argc, argv,
                             {{"execute_true/velmor", "execute_true/spawn_waitpid", "(target <= 1.2)"},
                              {"dialog_round_trip/velmor", "dialog_round_trip/spawn_read", "(target <= 1.2)"}});
    // If a filter skipped the dialog benchmarks, this call creates the folder and then deletes it.
    // The exit code stays that of the benchmarks.
    std::system(("rm -rf '" + StandInFolder() + "'").c_str());
    return result;
}
