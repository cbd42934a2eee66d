// The OpenGL system: the context's entry points loaded and checked (version, clip
// control, extensions), the adapters' caps, and the device of gpu_gl.cpp made on it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/gpu/gpu_gl_functions.h"
#include "platform/gpu/gpu_gl_program.h"
#include "platform/gpu/gpu_gl_shader.h"
#include "platform/gpu/gpu_gl_states.h"
#include "platform/gpu/gpu_gl_system.h"
#include "platform/gpu/gpu_gl_vertex_buffer.h"
#include "platform/gpu/gpu_internal.h"
#include "platform/window/window.h"

GlFunctions gl;

namespace {

char g_renderer[256] = "";
char g_version[256] = "";

bool LoadFunctions(std::string* failure) {
    const char* missing = nullptr;
#define VELMOR_GL_LOAD(name)                                                             \
    gl.name = reinterpret_cast<decltype(gl.name)>(PlatformWindow_GetProcAddress(#name)); \
    if (gl.name == nullptr && missing == nullptr) missing = #name;
    VELMOR_GL_FUNCTIONS(VELMOR_GL_LOAD)
#undef VELMOR_GL_LOAD
    if (missing != nullptr) {
        *failure = std::string("OpenGL function missing: ") + missing;
        return false;
    }
    return true;
}

class GlSystem final : public GpuDisplaySystem {
public:
    // `probe` is the device program the start-up check built: the first device
    // takes it over instead of compiling it again.
    explicit GlSystem(GlFixedProgram& probe) { probe_.Adopt(probe); }
    ~GlSystem() override { probe_.Destroy(); }

    const char* Name() const override { return "OpenGL"; }

protected:
    GpuDevice* NewDevice(const GpuCaps& caps, std::string* failure) override {
        return GlDevice_Create(caps, probe_, failure);
    }
    GpuCaps BaseCaps() override {
        GpuCaps caps;
        GLint size = 0, buffers = 0;
        gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        gl.glGetIntegerv(GL_MAX_DRAW_BUFFERS, &buffers);
        caps.maxTextureWidth = caps.maxTextureHeight = static_cast<uint32_t>(std::max(size, 64));
        caps.numSimultaneousRTs = static_cast<uint32_t>(std::clamp(buffers, 1, 4));
        caps.vertexShaderVersion = 0xFFFE0300u;
        caps.pixelShaderVersion = 0xFFFF0300u;
        caps.rasterCaps = kGpuRasterCapsFogTable | kGpuRasterCapsFogVertex;
        caps.maxStreams = 16;
        caps.textureDxt5 = GlStates_TextureDxt5;
        return caps;
    }
    const char* DriverName() override { return g_version; }
    const char* AdapterDescription() override { return g_renderer; }

private:
    GlFixedProgram probe_;
};

// A software rasteriser (Mesa's llvmpipe) takes the memory of a frame's scene from
// the process heap: a copy of the fragment state for every draw that changes the
// texture (some 32 KiB each), freed when the scene has been drawn. With the C
// library's default, the heap's free top goes back to the system at every such
// free and every page of the next frame's scene faults in again, which made each
// such draw cost ten times its work, depending only on where earlier allocations
// lay. The heap therefore keeps up to 128 MiB free at its top for the next frame,
// and blocks below 32 MiB (the largest the library's own adaptive rule would
// reach) come from the heap rather than from fresh mappings, as fixing the one
// switches that rule off (unless the user tuned the allocator in the environment).
void KeepHeapTopForFrames() {
#if defined(__GLIBC__)
    static bool done = false;
    if (done) return;
    done = true;
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (std::getenv("MALLOC_TRIM_THRESHOLD_") != nullptr ||
        (tunables != nullptr && std::strstr(tunables, "trim_threshold") != nullptr))
        return;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

}  // namespace

const char* GlSystem_Renderer() { return g_renderer; }

const char* GlSystem_Version() { return g_version; }

bool Gpu_LoadOpenGLFunctions(std::string* failure) {
    if (!PlatformWindow_Exists() || !PlatformWindow_CreateContext(false) ||
        PlatformWindow_GetProcAddress("glGetString") == nullptr) {
        *failure = "no OpenGL context";
        return false;
    }
    return LoadFunctions(failure);
}

GpuSystem* Gpu_CreateOpenGLSystem(std::string* failure) {
    std::string reason;
    if (!PlatformWindow_Exists()) {
        reason = "no window for OpenGL";
    } else if (!PlatformWindow_CreateContext(false) || PlatformWindow_GetProcAddress("glGetString") == nullptr) {
        reason = PlatformWindow_LastError()[0] != '\0' ? PlatformWindow_LastError() : "no OpenGL context";
    } else if (LoadFunctions(&reason)) {
        GLint major = 0, minor = 0;
        gl.glGetIntegerv(GL_MAJOR_VERSION, &major);
        gl.glGetIntegerv(GL_MINOR_VERSION, &minor);
        const char* renderer = reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER));
        const char* version = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
        std::snprintf(g_renderer, sizeof g_renderer, "%s", renderer != nullptr ? renderer : "OpenGL");
        std::snprintf(g_version, sizeof g_version, "OpenGL %s", version != nullptr ? version : "");
        if (major * 10 + minor < 33)
            reason = "OpenGL " + std::to_string(major) + "." + std::to_string(minor) + " is older than 3.3";
    }
    // glClipControl resolves as a name on any driver; it is usable from 4.5 or with
    // the extension (LoadFunctions fails when the name does not resolve at all).
    if (reason.empty()) {
        GLint major = 0, minor = 0;
        gl.glGetIntegerv(GL_MAJOR_VERSION, &major);
        gl.glGetIntegerv(GL_MINOR_VERSION, &minor);
        bool clipControl = major * 10 + minor >= 45;
        GLint extensions = 0;
        gl.glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
        for (GLint i = 0; i < extensions && !clipControl; ++i) {
            const char* name = reinterpret_cast<const char*>(gl.glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            clipControl = name != nullptr && std::strcmp(name, "GL_ARB_clip_control") == 0;
        }
        if (!clipControl) reason = "OpenGL without clip control (4.5 or ARB_clip_control)";
        bool bufferStorage = major * 10 + minor >= 44;
        for (GLint i = 0; i < extensions && !bufferStorage; ++i) {
            const char* name = reinterpret_cast<const char*>(gl.glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            bufferStorage = name != nullptr && std::strcmp(name, "GL_ARB_buffer_storage") == 0;
        }
        GlStates_TextureDxt5 = false;
        for (GLint i = 0; i < extensions && !GlStates_TextureDxt5; ++i) {
            const char* name = reinterpret_cast<const char*>(gl.glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            GlStates_TextureDxt5 = name != nullptr && std::strcmp(name, "GL_EXT_texture_compression_s3tc") == 0;
        }
        GlBuffers_Storage =
            bufferStorage ? reinterpret_cast<GlBufferStorageFunction>(PlatformWindow_GetProcAddress("glBufferStorage"))
                          : nullptr;
    }
    // A driver that refuses the device's program is no OpenGL device either.
    GlFixedProgram program;
    if (reason.empty() && !program.Build(&reason)) program.Destroy();
    if (!reason.empty()) {
        if (failure != nullptr) *failure = reason;
        return nullptr;
    }
    KeepHeapTopForFrames();
    return new GlSystem(program);
}
