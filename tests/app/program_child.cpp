#include "program_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace program_test {

// The helpers' own names, kept apart from the test files compiled in the same batch.
namespace program_child {

namespace fs = std::filesystem;

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The test's environment without the names the launch sets or unsets, then its entries.
std::vector<std::string> ChildEnvironment(const ChildLaunch& launch) {
    std::vector<std::string> left = launch.unsetEnv;
    for (const std::string& entry : launch.setEnv) left.push_back(NameOf(entry));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool dropped = false;
        for (const std::string& name : left) dropped = dropped || NameOf(entry) == name;
        if (!dropped) env.push_back(entry);
    }
    env.insert(env.end(), launch.setEnv.begin(), launch.setEnv.end());
    return env;
}

// The file a command name runs: itself when it holds a '/', else the first
// executable of that name on the test's PATH.
std::string ExecutableOf(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t begin = 0; begin <= folders.size();) {
        size_t end = folders.find(':', begin);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > begin ? folders.substr(begin, end - begin) : ".";
        const std::string file = folder + "/" + name;
        if (::access(file.c_str(), X_OK) == 0) return file;
        begin = end + 1;
    }
    return name;
}

// Points descriptor `fd` at `file` (written from its start), or at /dev/null.
bool Redirect(int fd, const fs::path& file) {
    const int opened =
        file.empty() ? ::open("/dev/null", O_WRONLY) : ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (opened < 0) return false;
    const bool done = ::dup2(opened, fd) == fd;
    if (opened != fd) ::close(opened);
    return done;
}

}  // namespace program_child

using program_child::ChildEnvironment;
using program_child::ExecutableOf;
using program_child::Redirect;

pid_t ProgramChild::Start(const ChildLaunch& launch) {
    EndGroup();
    std::vector<std::string> args = launch.wrapper;
    args.insert(args.end(), launch.command.begin(), launch.command.end());
    if (args.empty()) {
        ADD_FAILURE() << "no command to start";
        return -1;
    }
    std::vector<std::string> env = ChildEnvironment(launch);
    const std::string executable = ExecutableOf(args[0]);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const bool errorToOut = !launch.out.empty() && launch.err == launch.out;  // one file, one offset
    // The child reports a failure to start through this pipe; an exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return -1;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (pid == 0) {
        // Only calls that are safe between fork and exec from here on.
        ::close(report[0]);
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the test died before the line above
        int failed = 0;
        if (!launch.folder.empty() && ::chdir(launch.folder.c_str()) != 0) failed = errno;
        if (failed == 0 && !Redirect(1, launch.out)) failed = errno;
        if (failed == 0 && (errorToOut ? ::dup2(1, 2) != 2 : !Redirect(2, launch.err))) failed = errno;
        if (failed == 0 && launch.addressSpace != RLIM_INFINITY) {
            rlimit limit{};
            ::getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = launch.addressSpace;
            if (::setrlimit(RLIMIT_AS, &limit) != 0) failed = errno;
        }
        if (failed == 0) {
            ::execve(executable.c_str(), argv.data(), envp.data());
            failed = errno;
        }
        ssize_t written = ::write(report[1], &failed, sizeof failed);
        (void)written;
        ::_exit(127);
    }
    ::close(report[1]);
    // Set here too, so the group exists whichever of the two runs first.
    ::setpgid(pid, pid);
    pid_ = pid;
    group_ = pid;
    int failed = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &failed, sizeof failed);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failed)) {
        ::waitpid(pid, nullptr, 0);
        pid_ = group_ = -1;
        ADD_FAILURE() << "could not start " << args[0] << ": " << std::strerror(failed);
        return -1;
    }
    return pid;
}

ChildEnd ProgramChild::Wait(std::chrono::milliseconds bound) {
    ChildEnd end;
    if (pid_ <= 0) return end;
    const auto until = std::chrono::steady_clock::now() + bound;
    int raw = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(pid_, &raw, WNOHANG, &usage);
        if (done == pid_) break;
        if (done < 0 && errno != EINTR) {
            pid_ = -1;
            return end;
        }
        if (std::chrono::steady_clock::now() > until) {
            EndGroup();
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    end.bySignal = WIFSIGNALED(raw);
    end.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    end.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    end.peakKb = usage.ru_maxrss;
    return end;
}

void ProgramChild::EndGroup() {
    if (group_ > 0) ::kill(-group_, SIGKILL);
    group_ = -1;
    if (pid_ > 0) {
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

}  // namespace program_test
