#include "render/shader/shader_probe.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/console.h"
#include "data/digest.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_shader_probe.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/shader/shader.h"

namespace {

bool g_on = false;  // the process's: set by the program's entry

// The log, or a console that drops what it is given.
class Silent final : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};
tagIConsole* Log() {
    static Silent silent;
    return LogConsole != nullptr ? LogConsole : &silent;
}

// Bumped when what a verdict file holds changes, so older files are not read.
constexpr const char* kVerdictForm = "velmor shader probe 2\n";
// A verdict file holds its key, the verdict line and at most the compiler's message.
constexpr size_t kVerdictExtra = (size_t{64} << 10) + 256;

// The cache folder, opened without following a link past the user's cache base and
// checked: the player's own, writable by no one else. -1 without one; *refusal says
// why a folder that exists is not used.
int OpenCacheFolder(std::string* path, std::string* refusal) {
    std::string base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
        base = cache;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.cache";
    } else {
        return -1;
    }
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *path = base;
    for (const char* name : {"velmor", "shader-probe"}) {
        if (folder < 0) return -1;
        *path += std::string("/") + name;
        if (::mkdirat(folder, name, 0700) != 0 && errno != EEXIST) {
            ::close(folder);
            return -1;
        }
        const int next = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = next;
        struct stat status {};
        if (folder < 0) {
            *refusal = errno == ELOOP || errno == ENOTDIR ? "it is a link or not a folder" : std::strerror(errno);
        } else if (::fstat(folder, &status) != 0 || status.st_uid != ::geteuid()) {
            *refusal = "it belongs to another user";
        } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            *refusal = "others may write to it";
        } else {
            continue;
        }
        if (folder >= 0) ::close(folder);
        return -1;
    }
    return folder;
}

// What a verdict holds for, whole: the driver, the runner's build, the dialect and
// both sources (lengths first, so no source can pass for another part).
std::string KeyText(const std::string& driver, bool translate, const char* vertex, const char* fragment) {
    std::string key = kVerdictForm + driver + (translate ? "dialect translated\n" : "dialect es\n");
    key += "vertex " + std::to_string(std::strlen(vertex)) + "\n" + vertex + "\n";
    key += "fragment " + std::to_string(std::strlen(fragment)) + "\n" + fragment + "\n";
    return key;
}

std::string FileName(const std::string& key) {
    char hex[MD5_HEX_LENGTH + 1];
    MD5_Hex(key.data(), key.size(), hex);
    return hex;
}

// The verdict of the file `name` when it is a plain file holding exactly this key
// and a verdict; Unknown for anything else (a link, another key, damage).
GpuProbeResult ReadVerdict(int folder, const std::string& name, const std::string& key) {
    GpuProbeResult result;
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return result;
    struct stat status {};
    std::string text;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<size_t>(status.st_size) <= key.size() + kVerdictExtra) {
        text.resize(static_cast<size_t>(status.st_size));
        size_t at = 0;
        while (at < text.size()) {
            const ssize_t n = ::read(fd, text.data() + at, text.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        text.resize(at);
    }
    ::close(fd);
    if (text.size() < key.size() || text.compare(0, key.size(), key) != 0) return result;
    const std::string rest = text.substr(key.size());
    if (rest == "verdict compiles\n") {
        result.verdict = GpuProbeVerdict::Compiles;
    } else if (rest == "verdict overran\n") {
        result.verdict = GpuProbeVerdict::Overran;
    } else {
        for (const char* stage : {"vertex", "fragment"}) {
            const std::string head = std::string("verdict fails ") + stage + " ";
            if (rest.compare(0, head.size(), head) != 0) continue;
            const size_t newline = rest.find('\n', head.size());
            if (newline == std::string::npos) break;
            const std::string digits = rest.substr(head.size(), newline - head.size());
            if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
                break;
            const size_t length = std::stoul(digits);
            if (rest.size() != newline + 1 + length + 1 || rest.back() != '\n') break;
            result.verdict = GpuProbeVerdict::Fails;
            result.stage = stage[0] == 'f' ? GpuShaderStage::Fragment : GpuShaderStage::Vertex;
            result.error = rest.substr(newline + 1, length);
        }
    }
    return result;
}

// Written whole into a new file of an unguessable name (created, never opened when
// something is there, a link included), then renamed over the entry: a reader sees
// the old file or the new one, and a link planted at either name is not followed.
void WriteVerdict(int folder, const std::string& name, const std::string& key, const GpuProbeResult& result) {
    std::string text = key;
    switch (result.verdict) {
        case GpuProbeVerdict::Compiles:
            text += "verdict compiles\n";
            break;
        case GpuProbeVerdict::Overran:
            text += "verdict overran\n";
            break;
        case GpuProbeVerdict::Fails:
            text += std::string("verdict fails ") +
                    (result.stage == GpuShaderStage::Fragment ? "fragment " : "vertex ") +
                    std::to_string(result.error.size()) + "\n" + result.error + "\n";
            break;
        default:
            return;
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint64_t random = 0;
        if (::getrandom(&random, sizeof random, 0) != sizeof random) return;
        char part[64];
        std::snprintf(part, sizeof part, ".part-%016llx", static_cast<unsigned long long>(random));
        const int fd = ::openat(folder, part, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return;
        }
        size_t at = 0;
        while (at < text.size()) {
            const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        const bool written = ::close(fd) == 0 && at == text.size();
        if (!written || ::renameat(folder, part, folder, name.c_str()) != 0) ::unlinkat(folder, part, 0);
        return;
    }
}

bool Probed(const CShader* shader) {
    const char* vertex = shader->sources[SHADER_SOURCE_GLSL_ES_VERTEX];
    const char* fragment = shader->sources[SHADER_SOURCE_GLSL_ES_FRAGMENT];
    // What ShaderM_Compile refuses before the driver sees it is not probed either.
    return vertex != nullptr && vertex[0] != 0 && fragment != nullptr && fragment[0] != 0 &&
           std::strlen(vertex) <= SHADER_SOURCE_MAX_BYTES && std::strlen(fragment) <= SHADER_SOURCE_MAX_BYTES;
}

// The window is serviced while the probe waits; a quit (a signal, the window
// closed) stops the probe, and the run then ends as it would.
bool KeepServing() {
    if (PlatformEvents_QuitSignal() != 0) return false;
    if (!PlatformWindow_Exists() || PlatformEvents_Pump()) return true;
    if (PlatformEvents_QuitSignal() == 0) PlatformEvents_PostQuit();
    return false;
}

// Not compiled, not failed either: setting it draws as with no shader.
void NotReady(CShader* shader, std::string why, bool probing) {
    shader->notReady = std::move(why);
    shader->probing = probing;
}

// A verdict reached now or read from the cache, applied to its shader on the
// game's thread. A shader found to compile is left for ShaderM_Compile.
void Apply(CShader* shader, const GpuProbeResult& result) {
    shader->probing = false;
    switch (result.verdict) {
        case GpuProbeVerdict::Compiles:
            shader->notReady.clear();
            break;
        case GpuProbeVerdict::Fails:
            // The compiler's own message, as the game's compile would give it.
            shader->notReady.clear();
            ShaderM_ReportCompileError(shader, result.stage == GpuShaderStage::Fragment, result.error);
            break;
        case GpuProbeVerdict::Overran:
            NotReady(shader, "its compile ran out of memory or time in a probe", false);
            Log()->Output("Shader \"%s\" not compiled: its compile ran out of memory or time in a probe\n",
                          shader->NameForMessage());
            break;
        case GpuProbeVerdict::Held:
            NotReady(shader, "its probe was ended from outside twice", false);
            Log()->Output("Shader \"%s\" not compiled this run: its probe was ended from outside twice\n",
                          shader->NameForMessage());
            break;
        case GpuProbeVerdict::Unknown:
            break;
    }
}

// The sources the cache had no verdict for, probed on a thread of their own: the
// start waits for them up to the probe's budget, and what is left is judged while
// the game runs, each verdict taken on the game's thread at the start of a frame.
struct ProbeJob {
    // Set before the thread starts; then only read.
    std::vector<std::pair<std::string, std::string>> sources;
    std::vector<std::string> keys, names;
    std::vector<CShader*> shaders;  // touched on the game's thread only
    bool translate = false;
    int folder = -1;  // the cache folder, or -1

    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by `mutex`.
    std::vector<std::pair<size_t, GpuProbeResult>> arrived;
    size_t reached = 0;
    bool budgetSpent = false;
    bool done = false;
    GpuProbeOutcome outcome;  // once done

    CThread thread;
    size_t left = 0;  // game's thread: sources not yet applied

    ~ProbeJob() {
        thread.Stop();
        if (folder >= 0) ::close(folder);
    }
};

class JobListener final : public GpuProbeListener {
public:
    JobListener(ProbeJob* job, CThread* thread) : job_(job), thread_(thread) {}

    bool KeepGoing() override { return thread_ != nullptr ? !thread_->StopRequested() : KeepServing(); }

    void Verdict(size_t source, const GpuProbeResult& result) override {
        // Only what the child reached itself is kept: a held source is probed again at
        // the next start.
        if (job_->folder >= 0 && result.verdict != GpuProbeVerdict::Held)
            WriteVerdict(job_->folder, job_->names[source], job_->keys[source], result);
        {
            std::lock_guard<std::mutex> lock(job_->mutex);
            job_->arrived.emplace_back(source, result);
            ++job_->reached;
        }
        job_->changed.notify_all();
    }

    void BudgetSpent() override {
        {
            std::lock_guard<std::mutex> lock(job_->mutex);
            job_->budgetSpent = true;
        }
        job_->changed.notify_all();
    }

private:
    ProbeJob* job_;
    CThread* thread_;  // null: the probe runs on the game's thread
};

// Runs the probe; on its own thread it goes on past the start's budget.
void RunJob(ProbeJob* job, CThread* thread) {
    GpuProbeLimits limits;
    limits.beyondBudget = thread != nullptr;
    JobListener listener(job, thread);
    GpuProbeOutcome outcome = GpuShaderProbe_Run(job->sources, job->translate, limits, &listener);
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->outcome = std::move(outcome);
        job->done = true;
    }
    job->changed.notify_all();
}

int ProbeThread(CThread* thread) {
    RunJob(static_cast<ProbeJob*>(thread->UserData()), thread);
    return 0;
}

// Starts the job's thread with every signal blocked in it, so the game's thread
// keeps receiving them. False when no thread could be had.
bool StartThread(ProbeJob* job) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    const bool started = job->thread.Start(&ProbeThread, job);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

// The probe still judging shaders while the game runs; null when none is.
std::unique_ptr<ProbeJob> g_job;

// Why a probe that ended left shaders without a verdict.
std::string WhyEnded(const GpuProbeOutcome& outcome) {
    if (!outcome.cannotRun.empty()) return "no probe can run: " + outcome.cannotRun;
    if (outcome.quit) return "the probe was stopped by a quit";
    if (outcome.budgetSpent) return "the probe ran out of its time for this start";
    return "the probe ended early";
}

// What one taking of verdicts did.
struct Taken {
    long judged = 0;     // verdicts applied
    long compiled = 0;   // of them, shaders now compiled
    long unjudged = 0;   // shaders the ended probe left without a verdict
    bool ended = false;  // the probe has ended: nothing more comes
};

// Applies what arrived since the last call; when the probe has ended, marks what it
// left without a verdict.
Taken TakeArrived(ProbeJob* job) {
    Taken taken;
    std::vector<std::pair<size_t, GpuProbeResult>> arrived;
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        arrived.swap(job->arrived);
        taken.ended = job->done;
    }
    for (auto& [source, result] : arrived) {
        CShader* shader = job->shaders[source];
        if (shader == nullptr) continue;
        job->shaders[source] = nullptr;
        --job->left;
        ++taken.judged;
        Apply(shader, result);
        if (result.verdict != GpuProbeVerdict::Compiles || !ShaderM_Compile(shader)) continue;
        ++taken.compiled;
        Shader_Refresh(shader);
    }
    if (!taken.ended) return taken;
    const GpuProbeOutcome& outcome = job->outcome;
    const std::string why = WhyEnded(outcome);
    for (CShader*& shader : job->shaders) {
        if (shader == nullptr) continue;
        NotReady(shader, why, false);
        shader = nullptr;
        ++taken.unjudged;
    }
    job->left = 0;
    return taken;
}

}  // namespace

void ShaderProbe_SetOn(bool on) { g_on = on; }

void ShaderProbe_Screen(const std::vector<CShader*>& shaders) {
    ShaderProbe_Stop();
    GpuDevice* device = Graphics_Device();
    GpuSystem* system = Graphics_System();
    if (!g_on || device == nullptr || system == nullptr || std::strcmp(system->Name(), "OpenGL") != 0) return;
    auto job = std::make_unique<ProbeJob>();
    std::string folderPath, refusal;
    job->folder = OpenCacheFolder(&folderPath, &refusal);
    if (!refusal.empty())
        Log()->Output("Shader probe: the cache folder %s is not used (%s): every shader is probed at each start\n",
                      folderPath.c_str(), refusal.c_str());
    job->translate = Gpu_ShaderSourcesTranslated();
    const std::string driver = GpuShaderProbe_DriverKey();
    for (CShader* shader : shaders) {
        if (shader == nullptr || !Probed(shader)) continue;
        const char* vertex = shader->sources[SHADER_SOURCE_GLSL_ES_VERTEX];
        const char* fragment = shader->sources[SHADER_SOURCE_GLSL_ES_FRAGMENT];
        std::string key = KeyText(driver, job->translate, vertex, fragment);
        std::string name = FileName(key);
        const GpuProbeResult cached = job->folder >= 0 ? ReadVerdict(job->folder, name, key) : GpuProbeResult{};
        if (cached.verdict != GpuProbeVerdict::Unknown) {
            Apply(shader, cached);
            continue;
        }
        // Until its verdict comes the shader is drawn without.
        NotReady(shader, "its probe has not finished", true);
        job->sources.emplace_back(vertex, fragment);
        job->keys.push_back(std::move(key));
        job->names.push_back(std::move(name));
        job->shaders.push_back(shader);
    }
    job->left = job->shaders.size();
    if (job->left == 0) return;

    // The start waits for the verdicts up to the budget, servicing the window.
    if (!StartThread(job.get())) {
        Log()->Output(
            "Shader probe: no thread to probe beside the game (%s): what is not probed at the start is not "
            "compiled this run\n",
            std::strerror(job->thread.LastError()));
        RunJob(job.get(), nullptr);
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(job->mutex);
            if (job->done || job->budgetSpent || job->reached == job->sources.size()) break;
            job->changed.wait_for(lock, std::chrono::milliseconds(50));
            if (job->done || job->budgetSpent || job->reached == job->sources.size()) break;
        }
        if (!KeepServing()) {
            // The run ends: so does the probe, its children with it.
            if (!job->thread.Stop()) {
                (void)job.release();  // a thread that did not stop in time still reads it
                return;
            }
            break;
        }
    }
    const Taken taken = TakeArrived(job.get());
    const GpuProbeOutcome& outcome = job->outcome;
    if (taken.unjudged > 0 && !outcome.cannotRun.empty()) {
        Log()->Output("Shader probe: no probe can run (%s): %ld shaders not compiled; the game is drawn without them\n",
                      outcome.cannotRun.c_str(), taken.unjudged);
    } else if (taken.unjudged > 0) {
        Log()->Output("Shader probe: %s: %ld shaders not probed nor compiled this run\n", WhyEnded(outcome).c_str(),
                      taken.unjudged);
    } else if (job->left > 0) {
        Log()->Output(
            "Shader probe: out of its time for this start: %zu shaders are probed on while the game runs, "
            "drawn without until each is compiled\n",
            job->left);
    }
    // A probe whose thread is still ending is let go at a later frame.
    if (!taken.ended) g_job = std::move(job);
}

void ShaderProbe_TakeVerdicts() {
    if (g_job == nullptr) return;
    const Taken taken = TakeArrived(g_job.get());
    if (taken.judged > 0)
        Log()->Output("Shader probe: %ld more shaders judged while the game runs, %ld of them compiled\n", taken.judged,
                      taken.compiled);
    if (taken.unjudged > 0)
        Log()->Output("Shader probe: %s: %ld shaders not compiled this run\n", WhyEnded(g_job->outcome).c_str(),
                      taken.unjudged);
    if (taken.ended) g_job.reset();
}

void ShaderProbe_Stop() {
    if (g_job == nullptr) return;
    if (!g_job->thread.Stop()) {
        // A thread that did not stop in time still reads the job: it is left to it.
        (void)g_job.release();
        return;
    }
    g_job.reset();
}
