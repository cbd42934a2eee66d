// A program a test starts as a child: in a process group of its own, killed when
// the test's process dies, its standard output and error in files, waited for with
// a bound, and ended with everything left in its group however the test ends.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace program_test {

struct ChildLaunch {
    // The program and its arguments; a name without a '/' is looked up on PATH.
    std::vector<std::string> command;
    // A command the program runs behind ({"prlimit", "--nofile=300:300", "--"}), or none.
    std::vector<std::string> wrapper;
    std::vector<std::string> setEnv;    // NAME=value entries, replacing the test's own
    std::vector<std::string> unsetEnv;  // names left out of the environment
    std::filesystem::path folder;       // the working folder; empty: the test's own
    std::filesystem::path out, err;     // standard output and error (one file, both the same); empty: /dev/null
    // A soft limit on the address space, in bytes (the hard limit stays).
    rlim_t addressSpace = RLIM_INFINITY;
};

struct ChildEnd {
    // The exit status, or 128 + the signal that ended it; -1 when it was still
    // running at the bound (it is then killed) or never ran.
    int status = -1;
    bool bySignal = false;  // ended by a signal of its own (not by the bound)
    double cpuSeconds = 0;  // the user and system time it used
    long peakKb = 0;        // its largest resident size
};

class ProgramChild {
public:
    ProgramChild() = default;
    ~ProgramChild() { EndGroup(); }
    ProgramChild(const ProgramChild&) = delete;
    ProgramChild& operator=(const ProgramChild&) = delete;

    // Starts the program (ending the one started before, if any): its process id,
    // or -1 when it could not be started (the test then fails, saying why).
    pid_t Start(const ChildLaunch& launch);
    // Waits for the program to end, at most `bound`; one still running then is
    // killed with its group. Once it has ended, what it left in its group runs on
    // until EndGroup.
    ChildEnd Wait(std::chrono::milliseconds bound);
    // Kills whatever is left in the group (the program too, when it still runs).
    void EndGroup();

    // The program's process id while it has not been waited for, else -1.
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;    // started, not yet reaped
    pid_t group_ = -1;  // its process group, until ended
};

}  // namespace program_test
