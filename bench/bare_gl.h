// The bare OpenGL side of the drawing benchmarks' anchors: a hidden window with an
// OpenGL 3.3 core context of its own, a program linked from two sources, and a
// colour texture the anchor draws into and reads back. Each anchor lists the entry
// points it calls as members:
//   #define BENCH_GL(X) X(glDrawArrays) X(glReadPixels) ...
//   struct BareGl { BENCH_GL(BENCH_GL_MEMBER) ... };
// and loads them with BENCH_GL(BENCH_GL_LOAD) once its context is current.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <SDL.h>
#include <SDL_opengl.h>

#include <initializer_list>
#include <utility>

#define BENCH_GL_MEMBER(name) decltype(&::name) name = nullptr;
#define BENCH_GL_LOAD(name) name = reinterpret_cast<decltype(name)>(SDL_GL_GetProcAddress(#name));

namespace bench {

template <typename Function>
Function GlEntry(const char* name) {
    return reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
}

// Opens the hidden window and its context (current afterwards); false when either
// cannot be made.
inline bool OpenBareGl(SDL_Window*& window, SDL_GLContext& context) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    window = SDL_CreateWindow("gl", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr) return false;
    context = SDL_GL_CreateContext(window);
    return context != nullptr;
}

// Links a program from a vertex and a fragment source, binding the attributes in
// the order named (the first to location 0), and makes it current.
inline GLuint LinkBareProgram(const char* vertex, const char* fragment, std::initializer_list<const char*> attributes) {
    const auto createProgram = GlEntry<decltype(&::glCreateProgram)>("glCreateProgram");
    const auto createShader = GlEntry<decltype(&::glCreateShader)>("glCreateShader");
    const auto shaderSource = GlEntry<decltype(&::glShaderSource)>("glShaderSource");
    const auto compileShader = GlEntry<decltype(&::glCompileShader)>("glCompileShader");
    const auto attachShader = GlEntry<decltype(&::glAttachShader)>("glAttachShader");
    const auto bindAttribLocation = GlEntry<decltype(&::glBindAttribLocation)>("glBindAttribLocation");
    const auto linkProgram = GlEntry<decltype(&::glLinkProgram)>("glLinkProgram");
    const auto useProgram = GlEntry<decltype(&::glUseProgram)>("glUseProgram");
    const GLuint program = createProgram();
    for (auto [kind, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
        const GLuint shader = createShader(kind);
        shaderSource(shader, 1, &source, nullptr);
        compileShader(shader);
        attachShader(program, shader);
    }
    GLuint location = 0;
    for (const char* name : attributes) bindAttribLocation(program, location++, name);
    linkProgram(program);
    useProgram(program);
    return program;
}

// Draws from now on into a new width x height colour texture, the viewport covering
// it, with alpha blending on.
inline void BindBareTarget(int width, int height) {
    const auto genTextures = GlEntry<decltype(&::glGenTextures)>("glGenTextures");
    const auto bindTexture = GlEntry<decltype(&::glBindTexture)>("glBindTexture");
    const auto texImage2D = GlEntry<decltype(&::glTexImage2D)>("glTexImage2D");
    const auto genFramebuffers = GlEntry<decltype(&::glGenFramebuffers)>("glGenFramebuffers");
    const auto bindFramebuffer = GlEntry<decltype(&::glBindFramebuffer)>("glBindFramebuffer");
    const auto framebufferTexture2D = GlEntry<decltype(&::glFramebufferTexture2D)>("glFramebufferTexture2D");
    const auto viewport = GlEntry<decltype(&::glViewport)>("glViewport");
    const auto enable = GlEntry<decltype(&::glEnable)>("glEnable");
    const auto blendFunc = GlEntry<decltype(&::glBlendFunc)>("glBlendFunc");
    GLuint colour = 0, framebuffer = 0;
    genTextures(1, &colour);
    bindTexture(GL_TEXTURE_2D, colour);
    texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    genFramebuffers(1, &framebuffer);
    bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    viewport(0, 0, width, height);
    enable(GL_BLEND);
    blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace bench
