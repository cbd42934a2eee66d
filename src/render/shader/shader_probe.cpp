#include "render/shader/shader_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/console.h"
#include "data/digest.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_shader_probe.h"
#include "render/device/graphics_device.h"
#include "render/shader/shader.h"

namespace {

// Bumped when what a verdict means changes, so older verdicts are not read.
constexpr const char* kVerdictForm = "velmor shader probe 1";

bool MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    return false;
}

std::string Key(const char* driver, bool translate, const char* vertex, const char* fragment) {
    MD5_Context md5;
    MD5_Init(&md5);
    for (const char* part : {kVerdictForm, driver, translate ? "translated" : "es", vertex, fragment})
        MD5_Update(&md5, part, std::strlen(part) + 1);  // the terminators keep the parts apart
    MD5_Final(&md5);
    char hex[MD5_HEX_LENGTH + 1];
    MD5_ToHex(&md5, hex);
    return hex;
}

GpuProbeVerdict ReadVerdict(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return GpuProbeVerdict::Unknown;
    const int c = std::fgetc(file);
    std::fclose(file);
    switch (c) {
        case '1':
            return GpuProbeVerdict::Compiles;
        case '2':
            return GpuProbeVerdict::Fails;
        case '3':
            return GpuProbeVerdict::Overran;
        default:
            return GpuProbeVerdict::Unknown;
    }
}

// Written whole under another name, then moved into place: a reader sees the old
// file or the new one, never part of one.
void WriteVerdict(const std::string& path, GpuProbeVerdict verdict) {
    const std::string part = path + "." + std::to_string(::getpid());
    FILE* file = std::fopen(part.c_str(), "wb");
    if (file == nullptr) return;
    const char c = static_cast<char>('0' + static_cast<int>(verdict));
    const bool written = std::fputc(c, file) != EOF;
    if (std::fclose(file) == 0 && written && std::rename(part.c_str(), path.c_str()) == 0) return;
    std::remove(part.c_str());
}

bool Probed(const CShader* shader) {
    const char* vertex = shader->sources[SHADER_SOURCE_GLSL_ES_VERTEX];
    const char* fragment = shader->sources[SHADER_SOURCE_GLSL_ES_FRAGMENT];
    // What ShaderM_Compile refuses before the driver sees it is not probed either.
    return vertex != nullptr && vertex[0] != 0 && fragment != nullptr && fragment[0] != 0 &&
           std::strlen(vertex) <= SHADER_SOURCE_MAX_BYTES && std::strlen(fragment) <= SHADER_SOURCE_MAX_BYTES;
}

}  // namespace

std::string ShaderProbe_CacheFolder() {
    std::string base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
        base = cache;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.cache";
        if (!MakeFolder(base)) return {};
    } else {
        return {};
    }
    const std::string folder = base + "/velmor";
    if (!MakeFolder(base) || !MakeFolder(folder) || !MakeFolder(folder + "/shader-probe")) return {};
    return folder + "/shader-probe";
}

void ShaderProbe_Screen(const std::vector<CShader*>& shaders) {
    GpuDevice* device = Graphics_Device();
    GpuSystem* system = Graphics_System();
    if (GpuShaderProbe_Program()[0] == 0 || device == nullptr || system == nullptr ||
        std::strcmp(system->Name(), "OpenGL") != 0)
        return;
    const bool translate = Gpu_ShaderSourcesTranslated();
    const std::string folder = ShaderProbe_CacheFolder();
    std::vector<CShader*> probed;
    std::vector<std::string> paths;
    std::vector<GpuProbeVerdict> verdicts;
    std::vector<std::pair<std::string, std::string>> unknown;
    std::vector<size_t> unknownAt;
    for (CShader* shader : shaders) {
        if (shader == nullptr || !Probed(shader)) continue;
        const char* vertex = shader->sources[SHADER_SOURCE_GLSL_ES_VERTEX];
        const char* fragment = shader->sources[SHADER_SOURCE_GLSL_ES_FRAGMENT];
        const std::string path =
            folder.empty() ? std::string() : folder + "/" + Key(device->Description(), translate, vertex, fragment);
        const GpuProbeVerdict known = path.empty() ? GpuProbeVerdict::Unknown : ReadVerdict(path);
        if (known == GpuProbeVerdict::Unknown) {
            unknown.emplace_back(vertex, fragment);
            unknownAt.push_back(probed.size());
        }
        probed.push_back(shader);
        paths.push_back(path);
        verdicts.push_back(known);
    }
    if (!unknown.empty()) {
        const std::vector<GpuProbeVerdict> found = GpuShaderProbe_Run(unknown, translate);
        for (size_t i = 0; i < found.size(); ++i) {
            const size_t at = unknownAt[i];
            verdicts[at] = found[i];
            if (found[i] != GpuProbeVerdict::Unknown && !paths[at].empty()) WriteVerdict(paths[at], found[i]);
        }
    }
    for (size_t i = 0; i < probed.size(); ++i) {
        if (verdicts[i] != GpuProbeVerdict::Overran) continue;
        CShader* shader = probed[i];
        shader->hasError = true;
        shader->fragmentFailed = false;
        shader->errorText = "the shader's compile ran out of memory or time in a probe: not compiled";
        if (LogConsole != nullptr)
            LogConsole->Output("Shader \"%s\" not compiled: its compile ran out of memory or time in a probe\n",
                               shader->NameForMessage());
    }
}
