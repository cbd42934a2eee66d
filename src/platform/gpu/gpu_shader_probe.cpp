#include "platform/gpu/gpu_shader_probe.h"

#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/gpu/gpu_gl_shader.h"
#include "platform/gpu/gpu_gl_system.h"
#include "platform/window/window.h"

extern char** environ;

// A sanitizer's run-time maps terabytes of shadow memory: a data-segment limit would
// keep its child from starting at all, so there the child has its CPU limit only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMOR_PROBE_NO_MEMORY_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMOR_PROBE_NO_MEMORY_LIMIT 1
#endif
#endif

namespace {

int g_program = -1;  // the program image children are started from

// Set in a child's environment: a child never starts probes of its own.
constexpr const char* kChildMark = "VELMOR_SHADER_PROBE_CHILD=1";

// No source the runner compiles is larger (shader sources are refused past a few
// hundred kilobytes before they get here); a child reading a larger length stops.
constexpr uint32_t kLargestSource = 16u << 20;
// The longest compiler message a child sends back.
constexpr uint32_t kLongestMessage = 64u << 10;
// How often the caller's service runs while the probe waits.
constexpr int64_t kServiceMs = 50;
// A source a child has spent this long on brings another child in.
constexpr int64_t kRampMs = 100;
// A turn of the probe's loop that took this much longer than its wait means the
// probing thread was stopped (or not run at all) meanwhile: that time is not the
// probe's.
constexpr int64_t kPauseMs = 250;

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

// Whether these are the arguments this process was started with.
bool IsOwnCommandLine(int argc, const char* const* argv) {
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string line;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || line.size() > (size_t{8} << 20)) break;
        line.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    std::string expected;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr) return false;
        expected += argv[i];
        expected.push_back('\0');
    }
    return argc > 0 && line == expected;
}

// ---- the child ----

// A fault or a CPU-time signal the child raised itself ends it with the verdict on
// its socket; the same signal sent by another process ends it as that signal would.
void OnOwnFault(int signal, siginfo_t* info, void*) {
    const bool own = signal == SIGXCPU ? info->si_code == SI_KERNEL : info->si_code > 0 || info->si_pid == ::getpid();
    if (own) {
        const char verdict = signal == SIGXCPU ? 'C' : 'M';
        (void)!::write(1, &verdict, 1);
        ::_exit(3);
    }
    ::raise(signal);  // the handler was reset: the default action ends the child
}

// CPU seconds this process has used, rounded up.
rlim_t CpuSecondsUsed() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
}

// A video driver's name as SDL gives them; anything else is not passed on.
bool IsDriverName(const char* name) {
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > 32) return false;
    for (const char* c = name; *c != '\0'; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_' || *c == '-')) return false;
    return true;
}

int ChildMain(int64_t memoryBytes, int32_t cpuSeconds, pid_t parent, const char* driver) {
    // The child ends with the thread that started it, whatever ends that.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) return 2;
#if !defined(VELMOR_PROBE_NO_MEMORY_LIMIT)
    if (memoryBytes > 0) {
        rlimit data{static_cast<rlim_t>(memoryBytes), static_cast<rlim_t>(memoryBytes)};
        ::setrlimit(RLIMIT_DATA, &data);
    }
#else
    (void)memoryBytes;
#endif
    // A child that dies leaves no core file behind.
    rlimit core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
    // Its faults are reported on a stack of their own (a compiler that recursed too
    // deep has none left).
    static char faultStack[64 * 1024];
    stack_t alternate{};
    alternate.ss_sp = faultStack;
    alternate.ss_size = sizeof faultStack;
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &OnOwnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGXCPU, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(signal, &action, nullptr);
    // The context is made as the game made its own: where the game can draw, a child
    // can probe. Without the game's driver, SDL's offscreen one (EGL).
    ::setenv("SDL_VIDEODRIVER", IsDriverName(driver) ? driver : "offscreen", 1);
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
        // Each program gets its CPU seconds from now: past them the kernel signals the child.
        if (cpuSeconds > 0) {
            rlimit cpu{};
            ::getrlimit(RLIMIT_CPU, &cpu);
            const rlim_t soft = CpuSecondsUsed() + static_cast<rlim_t>(cpuSeconds);
            cpu.rlim_cur = cpu.rlim_max == RLIM_INFINITY || soft < cpu.rlim_max ? soft : cpu.rlim_max;
            ::setrlimit(RLIMIT_CPU, &cpu);
        }
        GpuShaderStage stage = GpuShaderStage::None;
        std::string error;
        std::string answer;
        if (GlShader_Check(vertex.c_str(), fragment.c_str(), header[8] != 0, &stage, &error)) {
            answer = "1";
        } else {
            error.resize(std::min<size_t>(error.size(), kLongestMessage));
            answer = stage == GpuShaderStage::Fragment ? "0f" : "0v";
            PutWord(&answer, static_cast<uint32_t>(error.size()));
            answer += error;
        }
        if (!WriteAll(1, answer.data(), answer.size())) return 2;
    }
}

// ---- the parent ----

// One child: its process (the leader of its group), the parent's end of its
// socket, what it is doing, the request still to send and the answer so far.
struct Slot {
    enum class State { Starting, Idle, Busy };
    pid_t pid = -1;
    int fd = -1;
    State state = State::Starting;
    int64_t since = 0;  // when the state began
    size_t source = 0;  // the source a busy child has
    std::string out;
    size_t sent = 0;
    std::string in;
    bool ended = false;  // its socket closed
};

// Starts a child into *slot: 0, or the error that kept it from starting.
int Spawn(const GpuProbeLimits& limits, Slot* slot) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A group of its own, default signal handling and no mask, whatever the game's are.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // The open image, through its descriptor: the file's path may name another file by now.
    const std::string program = "/proc/self/fd/" + std::to_string(g_program);
    std::string name = "velmor-shader-probe", flag = kGpuShaderProbeSwitch, memory = std::to_string(limits.memoryBytes),
                cpu = std::to_string(limits.cpuSeconds), parent = std::to_string(::getpid());
    const char* video = PlatformWindow_VideoDriver();
    std::string driver = IsDriverName(video) ? video : "offscreen";
    char* argv[] = {name.data(), flag.data(), memory.data(), cpu.data(), parent.data(), driver.data(), nullptr};
    std::vector<char*> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, "VELMOR_SHADER_PROBE_CHILD=", 26) != 0) env.push_back(*e);
    std::string mark = kChildMark;
    env.push_back(mark.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        return error;
    }
    *slot = Slot{};
    slot->pid = pid;
    slot->fd = ends[0];
    slot->since = NowMs();
    return 0;
}

// Ends the child and everything it started, and reaps it.
void End(Slot* slot) {
    if (slot->fd >= 0) ::close(slot->fd);
    if (slot->pid > 0) {
        ::kill(-slot->pid, SIGKILL);
        ::kill(slot->pid, SIGKILL);
        while (::waitpid(slot->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    slot->fd = -1;
    slot->pid = -1;
}

int Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

// Takes what the child answered: true when `slot->in` held a whole answer (then
// *result is set and the answer taken off).
bool TakeAnswer(Slot* slot, GpuProbeResult* result) {
    std::string& in = slot->in;
    if (in.empty()) return false;
    switch (in[0]) {
        case '1':
            result->verdict = GpuProbeVerdict::Compiles;
            in.erase(0, 1);
            return true;
        case 'C':
        case 'M':
            result->verdict = GpuProbeVerdict::Overran;
            in.erase(0, 1);
            return true;
        case '0': {
            if (in.size() < 6) return false;
            const uint32_t length = Word(reinterpret_cast<const uint8_t*>(in.data() + 2));
            if (length > kLongestMessage) {
                slot->ended = true;  // not this protocol: the child is ended
                return false;
            }
            if (in.size() < 6 + size_t{length}) return false;
            result->verdict = GpuProbeVerdict::Fails;
            result->stage = in[1] == 'f' ? GpuShaderStage::Fragment : GpuShaderStage::Vertex;
            result->error = in.substr(6, length);
            in.erase(0, 6 + size_t{length});
            return true;
        }
        default:
            slot->ended = true;
            return false;
    }
}

// The build of the running program: its linker's build identifier, else what the
// program file's status says.
std::string BuildIdentity() {
    std::string id;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) -> int {
            // The first object is the program itself.
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                if (header.p_type != PT_NOTE) continue;
                const auto* at = reinterpret_cast<const uint8_t*>(info->dlpi_addr + header.p_vaddr);
                const uint8_t* end = at + header.p_memsz;
                while (at + sizeof(ElfW(Nhdr)) <= end) {
                    ElfW(Nhdr) note;
                    std::memcpy(&note, at, sizeof note);
                    const uint8_t* name = at + sizeof note;
                    const uint8_t* desc = name + ((note.n_namesz + 3) & ~3u);
                    const uint8_t* next = desc + ((note.n_descsz + 3) & ~3u);
                    if (next > end) break;
                    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                        static const char kHex[] = "0123456789abcdef";
                        auto* text = static_cast<std::string*>(out);
                        for (uint32_t b = 0; b < note.n_descsz; ++b) {
                            text->push_back(kHex[desc[b] >> 4]);
                            text->push_back(kHex[desc[b] & 15]);
                        }
                        return 1;
                    }
                    at = next;
                }
            }
            return 1;
        },
        &id);
    if (!id.empty()) return "build-id " + id;
    struct stat status {};
    if (::stat("/proc/self/exe", &status) != 0) return "unknown build";
    return "file " + std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

std::string OneLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

}  // namespace

bool GpuShaderProbe_RunIfChild(int argc, const char* const* argv, int* status) {
    if (argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], kGpuShaderProbeSwitch) == 0) {
        const int64_t memory = argc > 2 ? std::strtoll(argv[2], nullptr, 10) : 0;
        const auto cpu = static_cast<int32_t>(argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0);
        const auto parent = static_cast<pid_t>(argc > 4 ? std::strtol(argv[4], nullptr, 10) : 0);
        *status = ChildMain(memory, cpu, parent, argc > 5 ? argv[5] : nullptr);
        return true;
    }
    // Only a main that saw the process's own arguments can have routed the child here.
    if (g_program < 0 && IsOwnCommandLine(argc, argv)) g_program = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    return false;
}

void GpuShaderProbe_SetProgram(const char* path) {
    if (g_program >= 0) ::close(g_program);
    g_program = path != nullptr && path[0] != '\0' ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
}

bool GpuShaderProbe_HasProgram() { return g_program >= 0; }

std::string GpuShaderProbe_DriverKey() {
    static const std::string build = BuildIdentity();
    return "renderer " + OneLine(GlSystem_Renderer()) + "\ndriver " + OneLine(GlSystem_Version()) + "\nrunner " +
           build + "\n";
}

GpuProbeOutcome GpuShaderProbe_Run(const std::vector<std::pair<std::string, std::string>>& sources, bool translate,
                                   const GpuProbeLimits& limits, GpuProbeListener* listener) {
    GpuProbeOutcome outcome;
    outcome.results.resize(sources.size());
    if (sources.empty()) return outcome;
    if (const char* mark = std::getenv("VELMOR_SHADER_PROBE_CHILD"); mark != nullptr && mark[0] != '\0') {
        outcome.cannotRun = "this process is a probe's child";
        return outcome;
    }
    if (g_program < 0) {
        outcome.cannotRun = "the program's own image was not opened at its start";
        return outcome;
    }
    const size_t most =
        std::min(sources.size(), static_cast<size_t>(limits.children > 0 ? limits.children : Processors()));
    std::deque<size_t> queue;
    for (size_t i = 0; i < sources.size(); ++i) queue.push_back(i);
    std::vector<int> endings(sources.size(), 0);
    std::vector<Slot> slots;
    const int64_t began = NowMs();
    int64_t deadline = began + limits.budgetMs;
    int64_t serviced = began, last = began;
    bool anyReady = false;
    int startFailures = 0;

    // The time now; a reading that comes much later than `expected` ms after the last
    // one means this thread was stopped meanwhile, and every bound moves on by as much.
    auto clock = [&](int64_t expected) {
        const int64_t now = NowMs();
        if (const int64_t paused = now - last - expected; paused > kPauseMs) {
            outcome.pausedMs += paused;
            deadline += paused;
            for (Slot& slot : slots) slot.since += paused;
        }
        last = now;
        return now;
    };
    auto reached = [&](size_t source, GpuProbeResult result) {
        outcome.results[source] = std::move(result);
        if (listener != nullptr) listener->Verdict(source, outcome.results[source]);
    };
    // A source whose child was ended from outside goes round once more, then is held.
    auto endedFromOutside = [&](size_t source) {
        if (++endings[source] < 2) {
            queue.push_front(source);
        } else {
            GpuProbeResult held;
            held.verdict = GpuProbeVerdict::Held;
            reached(source, std::move(held));
        }
    };

    for (;;) {
        const bool busy =
            std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return s.state == Slot::State::Busy; });
        if (queue.empty() && !busy) break;
        int64_t now = clock(0);
        if (now >= deadline && !outcome.budgetSpent) {
            outcome.budgetSpent = true;
            if (listener != nullptr) listener->BudgetSpent();
            if (!limits.beyondBudget) break;
        }
        if (listener != nullptr && now - serviced >= kServiceMs) {
            serviced = now;
            if (!listener->KeepGoing()) {
                outcome.quit = true;
                break;
            }
        }
        // Another child when none is free or starting and every busy one has been on
        // its source a while.
        const bool slow = std::all_of(slots.begin(), slots.end(), [now](const Slot& s) {
            return s.state == Slot::State::Busy && now - s.since >= kRampMs;
        });
        if (!queue.empty() && slow && slots.size() < most) {
            Slot slot;
            if (const int error = Spawn(limits, &slot); error == 0) {
                slots.push_back(std::move(slot));
            } else if (slots.empty()) {
                outcome.cannotRun = std::string("its child could not be started: ") + std::strerror(error);
                break;
            }
        }
        for (Slot& slot : slots) {
            if (slot.state != Slot::State::Idle || queue.empty()) continue;
            const size_t source = queue.front();
            queue.pop_front();
            const auto& [vertex, fragment] = sources[source];
            slot.out.clear();
            PutWord(&slot.out, static_cast<uint32_t>(vertex.size()));
            PutWord(&slot.out, static_cast<uint32_t>(fragment.size()));
            slot.out.push_back(translate ? 1 : 0);
            slot.out += vertex;
            slot.out += fragment;
            slot.sent = 0;
            slot.state = Slot::State::Busy;
            slot.source = source;
            slot.since = now;
        }
        // Wait for an answer, room to send, the next service or a bound.
        int64_t wait = outcome.budgetSpent ? kServiceMs : std::min(kServiceMs, deadline - now);
        std::vector<pollfd> polls;
        for (const Slot& slot : slots) {
            const int32_t bound = slot.state == Slot::State::Starting ? limits.startMs : limits.shaderMs;
            if (slot.state != Slot::State::Idle) wait = std::min(wait, std::max<int64_t>(0, slot.since + bound - now));
            const short events = static_cast<short>(POLLIN | (slot.sent < slot.out.size() ? POLLOUT : 0));
            polls.push_back(pollfd{slot.fd, events, 0});
        }
        wait = std::max<int64_t>(wait, 0);
        if (::poll(polls.data(), polls.size(), static_cast<int>(wait)) < 0 && errno != EINTR) break;
        now = clock(wait);
        for (size_t i = 0; i < slots.size(); ++i) {
            Slot& slot = slots[i];
            if ((polls[i].revents & POLLOUT) != 0 && slot.sent < slot.out.size()) {
                const ssize_t n = ::send(slot.fd, slot.out.data() + slot.sent, slot.out.size() - slot.sent,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    slot.sent += static_cast<size_t>(n);
                } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                    slot.ended = true;
                }
            }
            if ((polls[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char chunk[4096];
                const ssize_t n = ::recv(slot.fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n > 0) {
                    slot.in.append(chunk, static_cast<size_t>(n));
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    slot.ended = true;
                }
            }
            if (slot.state == Slot::State::Starting && !slot.in.empty()) {
                if (slot.in[0] == 'R') {
                    slot.in.erase(0, 1);
                    slot.state = Slot::State::Idle;
                    slot.since = now;
                    anyReady = true;
                } else {
                    slot.ended = true;
                }
            }
            GpuProbeResult result;
            if (slot.state == Slot::State::Busy && TakeAnswer(&slot, &result)) {
                const bool childEnds = result.verdict == GpuProbeVerdict::Overran;
                reached(slot.source, std::move(result));
                slot.state = Slot::State::Idle;
                slot.since = now;
                slot.out.clear();
                slot.sent = 0;
                if (childEnds) slot.ended = true;
                if (!slot.ended) continue;
            }
            const int32_t bound = slot.state == Slot::State::Starting ? limits.startMs : limits.shaderMs;
            const bool overdue = slot.state != Slot::State::Idle && now - slot.since >= bound;
            if (!slot.ended && !overdue) continue;
            if (slot.state == Slot::State::Starting) ++startFailures;
            if (slot.state == Slot::State::Busy) endedFromOutside(slot.source);
            End(&slot);
        }
        slots.erase(std::remove_if(slots.begin(), slots.end(), [](const Slot& s) { return s.pid < 0; }), slots.end());
        if (!anyReady && startFailures >= 2) {
            outcome.cannotRun = "its child could not make an OpenGL context";
            break;
        }
    }
    for (Slot& slot : slots) End(&slot);
    return outcome;
}
