#include "render/shader/shader_probe.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/console.h"
#include "data/digest.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_shader_probe.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/shader/shader.h"

namespace {

bool g_on = false;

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

void NotCompiled(CShader* shader, const char* why) {
    shader->hasError = true;
    shader->fragmentFailed = false;
    shader->errorText = why;
}

}  // namespace

void ShaderProbe_SetOn(bool on) { g_on = on; }

void ShaderProbe_Screen(const std::vector<CShader*>& shaders) {
    GpuDevice* device = Graphics_Device();
    GpuSystem* system = Graphics_System();
    if (!g_on || device == nullptr || system == nullptr || std::strcmp(system->Name(), "OpenGL") != 0) return;
    std::vector<CShader*> probed;
    for (CShader* shader : shaders)
        if (shader != nullptr && Probed(shader)) probed.push_back(shader);
    if (probed.empty()) return;
    const bool translate = Gpu_ShaderSourcesTranslated();
    const std::string driver = GpuShaderProbe_DriverKey();
    std::string folderPath, refusal;
    const int folder = OpenCacheFolder(&folderPath, &refusal);
    if (!refusal.empty())
        Log()->Output("Shader probe: the cache folder %s is not used (%s): every shader is probed at each start\n",
                      folderPath.c_str(), refusal.c_str());

    std::vector<std::string> keys, names;
    std::vector<GpuProbeResult> results(probed.size());
    std::vector<std::pair<std::string, std::string>> unknown;
    std::vector<size_t> unknownAt;
    for (size_t i = 0; i < probed.size(); ++i) {
        const char* vertex = probed[i]->sources[SHADER_SOURCE_GLSL_ES_VERTEX];
        const char* fragment = probed[i]->sources[SHADER_SOURCE_GLSL_ES_FRAGMENT];
        keys.push_back(KeyText(driver, translate, vertex, fragment));
        names.push_back(FileName(keys.back()));
        if (folder >= 0) results[i] = ReadVerdict(folder, names.back(), keys.back());
        if (results[i].verdict != GpuProbeVerdict::Unknown) continue;
        unknown.emplace_back(vertex, fragment);
        unknownAt.push_back(i);
    }
    GpuProbeOutcome outcome;
    if (!unknown.empty()) {
        outcome = GpuShaderProbe_Run(unknown, translate, GpuProbeLimits{}, &KeepServing);
        for (size_t i = 0; i < unknownAt.size(); ++i) {
            const size_t at = unknownAt[i];
            results[at] = std::move(outcome.results[i]);
            // Only what the child reached itself is kept: a held or unknown source is
            // probed again at the next start.
            const GpuProbeVerdict verdict = results[at].verdict;
            if (folder >= 0 && (verdict == GpuProbeVerdict::Compiles || verdict == GpuProbeVerdict::Fails ||
                                verdict == GpuProbeVerdict::Overran))
                WriteVerdict(folder, names[at], keys[at], results[at]);
        }
    }
    if (folder >= 0) ::close(folder);

    long unprobed = 0;
    for (size_t i = 0; i < probed.size(); ++i) {
        CShader* shader = probed[i];
        GpuProbeResult& result = results[i];
        switch (result.verdict) {
            case GpuProbeVerdict::Compiles:
                break;
            case GpuProbeVerdict::Fails:
                // The compiler's own message, as the game's compile would give it.
                ShaderM_ReportCompileError(shader, result.stage == GpuShaderStage::Fragment, result.error);
                break;
            case GpuProbeVerdict::Overran:
                NotCompiled(shader, "the shader's compile ran out of memory or time in a probe: not compiled");
                Log()->Output("Shader \"%s\" not compiled: its compile ran out of memory or time in a probe\n",
                              shader->NameForMessage());
                break;
            case GpuProbeVerdict::Held:
                NotCompiled(shader, "the shader's probe was ended from outside twice: not compiled this run");
                Log()->Output("Shader \"%s\" not compiled this run: its probe was ended from outside twice\n",
                              shader->NameForMessage());
                break;
            case GpuProbeVerdict::Unknown:
                NotCompiled(shader, "the shader was not probed: not compiled this run");
                ++unprobed;
                break;
        }
    }
    if (unprobed == 0) return;
    if (!outcome.cannotRun.empty()) {
        Log()->Output("Shader probe: no probe can run (%s): %ld shaders not compiled\n", outcome.cannotRun.c_str(),
                      unprobed);
    } else if (outcome.quit) {
        Log()->Output("Shader probe: %s: %ld shaders not probed nor compiled\n", "stopped by a quit", unprobed);
    } else {
        Log()->Output("Shader probe: %s: %ld shaders not compiled this run (probed at a later start)\n",
                      "out of its time for this start", unprobed);
    }
}
