// A dialog's helper program: started with posix_spawnp from an argv vector (no
// shell), its standard input from /dev/null and its standard output read through a
// non-blocking pipe; polled without blocking, or waited for in slices.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class DialogChild {
public:
    DialogChild() = default;
    ~DialogChild();  // ends a running program (Stop)
    DialogChild(const DialogChild&) = delete;
    DialogChild& operator=(const DialogChild&) = delete;

    // Starts the program argv[0] (looked up on PATH); false when it cannot start.
    bool Start(const std::vector<std::string>& argv);
    // Reads what has arrived and checks whether the program ended (waitpid
    // WNOHANG); true once it has ended and its output is read to the end.
    bool Poll();
    // Waits up to `milliseconds` for output or the end, then polls.
    bool WaitSlice(int milliseconds);
    // Ends a running program (SIGTERM, then SIGKILL when it lingers) and reaps it.
    void Stop();

    bool Running() const { return pid_ > 0; }
    bool Finished() const { return finished_; }
    // The exit status (0..255), or -1 when it did not exit normally.
    int ExitStatus() const { return exitStatus_; }
    std::string& Output() { return output_; }

private:
    void ReadAvailable();
    void ClosePipe();
    void ClosePidFd();

    pid_t pid_ = -1;
    int fd_ = -1;
    int pidFd_ = -1;  // the child's pidfd, or -1
    bool exited_ = false;
    bool finished_ = false;
    int exitStatus_ = -1;
    std::string output_;
};
