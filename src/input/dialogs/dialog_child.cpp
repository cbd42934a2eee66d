// The dialog helper program (dialog_child.h).
#include "input/dialogs/dialog_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

constexpr size_t kOutputLimit = 64 * 1024;  // more than any answer; the rest is dropped
constexpr int kStopGraceSlices = 20;        // 20 x 10 ms after SIGTERM before SIGKILL

}  // namespace

DialogChild::~DialogChild() { Stop(); }

bool DialogChild::Start(const std::vector<std::string>& argv) {
    Stop();
    output_.clear();
    exited_ = finished_ = false;
    exitStatus_ = -1;
    if (argv.empty() || argv[0].empty()) return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed != 0) {
        ::close(fds[0]);
        return false;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    pid_ = pid;
    fd_ = fds[0];
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // readable once it ends; -1 on older kernels
    return true;
}

void DialogChild::ClosePipe() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void DialogChild::ReadAvailable() {
    char buffer[4096];
    while (fd_ >= 0) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            const size_t room = kOutputLimit - std::min(kOutputLimit, output_.size());
            output_.append(buffer, std::min(room, static_cast<size_t>(n)));
        } else if (n == 0) {
            ClosePipe();  // every writer has closed it
        } else if (errno != EINTR) {
            break;  // EAGAIN: nothing more for now
        }
    }
}

bool DialogChild::Poll() {
    if (finished_) return true;
    if (pid_ <= 0) return false;
    ReadAvailable();
    if (!exited_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exited_ = true;
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        } else if (done < 0 && errno != EINTR) {
            exited_ = true;  // not our child any more
        }
    }
    if (exited_) {
        // A program it started may keep the pipe open: take what is there and stop.
        ReadAvailable();
        ClosePipe();
        ClosePidFd();
        pid_ = -1;
        finished_ = true;
    }
    return finished_;
}

bool DialogChild::WaitSlice(int milliseconds) {
    if (Poll()) return true;
    pollfd watched[2];
    nfds_t count = 0;
    if (fd_ >= 0) watched[count++] = pollfd{fd_, POLLIN, 0};
    if (pidFd_ >= 0) watched[count++] = pollfd{pidFd_, POLLIN, 0};
    if (count > 0) {
        ::poll(watched, count, milliseconds);  // output, the pipe's end or the child's end wakes it
    } else {
        ::poll(nullptr, 0, 1);  // the pipe has closed and there is no pidfd: look again shortly
    }
    return Poll();
}

void DialogChild::ClosePidFd() {
    if (pidFd_ >= 0) ::close(pidFd_);
    pidFd_ = -1;
}

void DialogChild::Stop() {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        bool gone = false;
        for (int i = 0; i < kStopGraceSlices && !gone; ++i) {
            gone = ::waitpid(pid_, &status, WNOHANG) != 0;
            if (!gone) ::poll(nullptr, 0, 10);
        }
        if (!gone) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ClosePipe();
    ClosePidFd();
    pid_ = -1;
    exited_ = false;
}
