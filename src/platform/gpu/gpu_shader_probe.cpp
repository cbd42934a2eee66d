#include "platform/gpu/gpu_shader_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_gl_shader.h"
#include "platform/window/window.h"

extern char** environ;

namespace {

std::string g_program;

// No source the runner compiles is larger (shader sources are refused past a few
// hundred kilobytes before they get here); a child reading a larger length stops.
constexpr uint32_t kLargestSource = 16u << 20;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool ReadAll(int fd, void* out, size_t length) {
    auto* bytes = static_cast<uint8_t*>(out);
    while (length > 0) {
        const ssize_t n = ::read(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

uint32_t Word(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void PutWord(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}

// CPU seconds this process has used, rounded up.
rlim_t CpuSecondsUsed() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
}

int ChildMain(int64_t memoryBytes, int32_t cpuSeconds) {
    if (memoryBytes > 0) {
        rlimit data{static_cast<rlim_t>(memoryBytes), static_cast<rlim_t>(memoryBytes)};
        ::setrlimit(RLIMIT_DATA, &data);
    }
    // A child that dies leaves no core file behind.
    rlimit core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // Nothing is drawn here: a software rasteriser's threads would only take memory.
    ::setenv("LP_NUM_THREADS", "0", 1);
    PlatformWindow_SetBackend(WindowBackend::Sdl);
    PlatformWindowParams params;
    params.width = 16;
    params.height = 16;
    params.hidden = true;
    std::string failure;
    if (!PlatformWindow_Create(params, "shader probe") || !Gpu_LoadOpenGLFunctions(&failure)) return 2;
    if (!WriteAll(1, "R", 1)) return 2;
    for (;;) {
        uint8_t header[9];
        if (!ReadAll(0, header, sizeof header)) return 0;
        const uint32_t vertexLength = Word(header), fragmentLength = Word(header + 4);
        if (vertexLength > kLargestSource || fragmentLength > kLargestSource) return 2;
        std::string vertex(vertexLength, '\0'), fragment(fragmentLength, '\0');
        if (!ReadAll(0, vertex.data(), vertexLength) || !ReadAll(0, fragment.data(), fragmentLength)) return 2;
        // Each program gets its CPU seconds from now: past them the kernel ends the child.
        if (cpuSeconds > 0) {
            rlimit cpu{};
            ::getrlimit(RLIMIT_CPU, &cpu);
            const rlim_t soft = CpuSecondsUsed() + static_cast<rlim_t>(cpuSeconds);
            cpu.rlim_cur = cpu.rlim_max == RLIM_INFINITY || soft < cpu.rlim_max ? soft : cpu.rlim_max;
            ::setrlimit(RLIMIT_CPU, &cpu);
        }
        const bool compiles = GlShader_Check(vertex.c_str(), fragment.c_str(), header[8] != 0);
        if (!WriteAll(1, compiles ? "1" : "0", 1)) return 2;
    }
}

// One running child and the parent's end of its socket.
struct Child {
    pid_t pid = -1;
    int fd = -1;
};

Child Spawn(const GpuProbeLimits& limits) {
    Child child;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Default signal handling and mask in the child, whatever the game's are.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = g_program, flag = kGpuShaderProbeSwitch, memory = std::to_string(limits.memoryBytes),
                cpu = std::to_string(limits.cpuSeconds);
    char* argv[] = {program.data(), flag.data(), memory.data(), cpu.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        return child;
    }
    child.pid = pid;
    child.fd = ends[0];
    return child;
}

void End(Child* child) {
    if (child->fd >= 0) ::close(child->fd);
    if (child->pid > 0) {
        ::kill(child->pid, SIGKILL);
        while (::waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    *child = Child{};
}

// One byte from the child within `ms`; -1 when it ended or the time passed.
int ReadByte(int fd, int32_t ms) {
    const int64_t end = NowMs() + ms;
    for (;;) {
        const int64_t left = end - NowMs();
        if (left <= 0) return -1;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        uint8_t byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        return n == 1 ? byte : -1;
    }
}

// The whole request, within `ms`; false when the child is gone or the time passed.
bool SendRequest(int fd, const std::string& request, int32_t ms) {
    const int64_t end = NowMs() + ms;
    size_t at = 0;
    while (at < request.size()) {
        const int64_t left = end - NowMs();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        const ssize_t n = ::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool GpuShaderProbe_RunIfChild(int argc, const char* const* argv, int* status) {
    if (argc < 2 || argv[1] == nullptr || std::strcmp(argv[1], kGpuShaderProbeSwitch) != 0) return false;
    const int64_t memory = argc > 2 ? std::strtoll(argv[2], nullptr, 10) : 0;
    const auto cpu = static_cast<int32_t>(argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0);
    *status = ChildMain(memory, cpu);
    return true;
}

void GpuShaderProbe_SetProgram(const char* path) { g_program = path != nullptr ? path : ""; }

const char* GpuShaderProbe_Program() { return g_program.c_str(); }

std::vector<GpuProbeVerdict> GpuShaderProbe_Run(const std::vector<std::pair<std::string, std::string>>& sources,
                                                bool translate, const GpuProbeLimits& limits) {
    std::vector<GpuProbeVerdict> verdicts(sources.size(), GpuProbeVerdict::Unknown);
    if (g_program.empty()) return verdicts;
    size_t next = 0;
    while (next < sources.size()) {
        Child child = Spawn(limits);
        if (child.pid <= 0) break;
        if (ReadByte(child.fd, limits.startMs) != 'R') {
            // No context in the child: nothing is known, the game compiles as it would.
            End(&child);
            break;
        }
        for (; next < sources.size(); ++next) {
            const auto& [vertex, fragment] = sources[next];
            std::string request;
            PutWord(&request, static_cast<uint32_t>(vertex.size()));
            PutWord(&request, static_cast<uint32_t>(fragment.size()));
            request.push_back(translate ? 1 : 0);
            request += vertex;
            request += fragment;
            const int answer =
                SendRequest(child.fd, request, limits.shaderMs) ? ReadByte(child.fd, limits.shaderMs) : -1;
            if (answer == '1' || answer == '0') {
                verdicts[next] = answer == '1' ? GpuProbeVerdict::Compiles : GpuProbeVerdict::Fails;
                continue;
            }
            verdicts[next++] = GpuProbeVerdict::Overran;
            break;
        }
        End(&child);
    }
    return verdicts;
}
