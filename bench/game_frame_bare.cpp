// bench_game_frame's bare side: a bare SDL + OpenGL 3.3 program drawing what one
// frame of the title screen asks of the graphics, at the sizes the runner's side had:
//   --bare LAYOUT FRAMES CAPTURE
//   1. the room's sprites into a target of the application surface's size: the
//      target cleared to the room's colour, then every sprite vertex of the captured
//      frame as one textured batch (one texture of the size of the page they read
//      most), alpha-blended and alpha-tested as the game sets them;
//   2. with the screen shader, one quad over a second target of the same size through
//      the game's own shader texts (its GLSL ES vertex and fragment programs) with the
//      uniforms the game's Post-Draw sets;
//   3. the stretched draw of that target (or of the first, without the shader) into
//      the window, at the captured place and size;
//   4. with the shader, the overlay picture tiled over the whole window;
//   5. the present.
// Vertices go to the driver every frame, as a game streams its batch. kBareSettleFrames
// frames run first, then FRAMES frames are timed by the thread's CPU time.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bare_gl.h"
#include "game_frame.h"

namespace game_frame {
namespace {

#define BENCH_GL(X)              \
    X(glGenTextures)             \
    X(glBindTexture)             \
    X(glTexImage2D)              \
    X(glTexParameteri)           \
    X(glGenFramebuffers)         \
    X(glBindFramebuffer)         \
    X(glFramebufferTexture2D)    \
    X(glViewport)                \
    X(glEnable)                  \
    X(glBlendFunc)               \
    X(glClearColor)              \
    X(glClear)                   \
    X(glGenBuffers)              \
    X(glBindBuffer)              \
    X(glBufferData)              \
    X(glBufferSubData)           \
    X(glGenVertexArrays)         \
    X(glBindVertexArray)         \
    X(glEnableVertexAttribArray) \
    X(glVertexAttribPointer)     \
    X(glUseProgram)              \
    X(glGetUniformLocation)      \
    X(glUniform1i)               \
    X(glUniform1f)               \
    X(glUniform2f)               \
    X(glUniformMatrix4fv)        \
    X(glDrawArrays)              \
    X(glActiveTexture)           \
    X(glGetProgramiv)            \
    X(glGetShaderiv)             \
    X(glGetAttachedShaders)      \
    X(glGetShaderInfoLog)        \
    X(glGetProgramInfoLog)

struct Gl {
    BENCH_GL(BENCH_GL_MEMBER)
    void Load() { BENCH_GL(BENCH_GL_LOAD) }
};

const char* const kSpriteVertex = R"(#version 330 core
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 2) in vec2 in_TextureCoord;
out vec2 v_uv;
out vec4 v_colour;
void main() {
    gl_Position = vec4(in_Position, 1.0);
    v_uv = in_TextureCoord;
    v_colour = in_Colour;
}
)";

// The texture times the vertex colour; pixels of no alpha are discarded (the game's
// alpha test, reference 0).
const char* const kSpriteFragment = R"(#version 330 core
in vec2 v_uv;
in vec4 v_colour;
out vec4 colour;
uniform sampler2D page;
void main() {
    colour = texture(page, v_uv) * v_colour;
    if (colour.a <= 0.0) discard;
}
)";

struct Vertex {
    float x, y, z;
    uint32_t colour;  // ARGB, read as BGRA bytes
    float u, v;
};

void Quad(std::vector<Vertex>& out, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
    const uint32_t white = 0xFFFFFFFFu;
    const Vertex a{x0, y0, 0, white, u0, v0}, b{x1, y0, 0, white, u1, v0}, c{x1, y1, 0, white, u1, v1},
        d{x0, y1, 0, white, u0, v1};
    out.insert(out.end(), {a, b, c, a, c, d});
}

// A w x h texture of checkered pixels with transparent corners; `nearest` or linear.
GLuint MakeTexture(const Gl& gl, int w, int h, bool nearest, bool withPixels) {
    std::vector<uint32_t> pixels;
    if (withPixels) {
        pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                    ((x % 32 < 3 && y % 32 < 3) ? 0x00000000u : 0xFF000000u) |
                    (((x / 4 + y / 4) % 2) != 0 ? 0x204080u : 0xF0C020u);
    }
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    withPixels ? pixels.data() : nullptr);
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return texture;
}

GLuint MakeTarget(const Gl& gl, GLuint texture) {
    GLuint framebuffer = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return framebuffer;
}

// The game's GLSL ES texts as they are, given a version line when they have none.
std::string EsText(const std::string& source) {
    return source.rfind("#version", 0) == 0 ? source : "#version 100\n" + source;
}

bool Linked(const Gl& gl, GLuint program) {
    GLint ok = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != 0) return true;
    char text[2048] = "";
    gl.glGetProgramInfoLog(program, sizeof text, nullptr, text);
    std::fprintf(stderr, "bench_game_frame: program not linked: %s\n", text);
    return false;
}

}  // namespace

int RunBare(int argc, char** argv) {
    if (argc < 3) return 2;
    const int frames = std::atoi(argv[1]);
    Capture capture;
    if (!ReadCapture(argv[2], &capture) || capture.windowWidth <= 0 || capture.surfaceWidth <= 0) {
        std::fprintf(stderr, "bench_game_frame: no capture in %s\n", argv[2]);
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("bare", 0, 0, capture.windowWidth, capture.windowHeight, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        std::fprintf(stderr, "bench_game_frame: %s\n", SDL_GetError());
        return 2;
    }
    SDL_GL_SetSwapInterval(0);
    Gl gl;
    gl.Load();

    const int W = capture.windowWidth, H = capture.windowHeight;
    const int AW = capture.surfaceWidth, AH = capture.surfaceHeight;
    const GLuint page = MakeTexture(gl, std::max(1, capture.pageWidth), std::max(1, capture.pageHeight), true, true);
    const GLuint appTexture = MakeTexture(gl, AW, AH, true, false);
    const GLuint appTarget = MakeTarget(gl, appTexture);
    const GLuint shaderTexture = MakeTexture(gl, AW, AH, true, false);
    const GLuint shaderTarget = MakeTarget(gl, shaderTexture);
    // The overlay picture (bg_crt_final) is 480 x 270.
    const int OW = 480, OH = 270;
    const GLuint overlay = MakeTexture(gl, OW, OH, true, true);

    const GLuint sprite = bench::LinkBareProgram(kSpriteVertex, kSpriteFragment, {"in_Position"});
    if (!Linked(gl, sprite)) return 2;
    gl.glUniform1i(gl.glGetUniformLocation(sprite, "page"), 0);
    GLuint screen = 0;
    GLint blurResolution = -1, blurAmount = -1, threshold = -1;
    if (capture.shader) {
        const std::string vertex = EsText(capture.vertexSource), fragment = EsText(capture.fragmentSource);
        screen =
            bench::LinkBareProgram(vertex.c_str(), fragment.c_str(), {"in_Position", "in_Colour", "in_TextureCoord"});
        if (!Linked(gl, screen)) return 2;
        // Positions arrive in clip space: the world-view-projection is the identity.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (int i = 0; i < 5; ++i) {
            const std::string name = "qx_Matrices[" + std::to_string(i) + "]";
            gl.glUniformMatrix4fv(gl.glGetUniformLocation(screen, name.c_str()), 1, GL_FALSE, identity);
        }
        gl.glUniform1i(gl.glGetUniformLocation(screen, "qx_BaseTexture"), 0);
        blurResolution = gl.glGetUniformLocation(screen, "u_blur_resolution");
        blurAmount = gl.glGetUniformLocation(screen, "u_blur_amount");
        threshold = gl.glGetUniformLocation(screen, "u_hicontrast_threshold");
    }

    // The frame's vertices: the room's as captured, then the quads of the passes.
    std::vector<Vertex> vertices;
    for (const CapturedVertex& v : capture.room) vertices.push_back(Vertex{v.x, v.y, 0, v.colour, v.u, v.v});
    const auto roomCount = static_cast<GLsizei>(vertices.size());
    const auto shaderFirst = static_cast<GLint>(vertices.size());
    Quad(vertices, -1, -1, 1, 1, 0, 0, 1, 1);
    const auto stretchedFirst = static_cast<GLint>(vertices.size());
    if (capture.stretched.size() >= 6) {
        float x0 = 1, y0 = 1, x1 = -1, y1 = -1;
        for (const CapturedVertex& v : capture.stretched) {
            x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
        }
        Quad(vertices, x0, y0, x1, y1, 0, 0, 1, 1);
    } else {
        Quad(vertices, -1, -1, 1, 1, 0, 0, 1, 1);
    }
    // The overlay's tiles from the window's corner over all of it.
    const auto overlayFirst = static_cast<GLint>(vertices.size());
    for (int y = 0; y < H; y += OH) {
        for (int x = 0; x < W; x += OW) {
            const auto ndc = [](int at, int size) {
                return 2.0f * static_cast<float>(at) / static_cast<float>(size) - 1.0f;
            };
            Quad(vertices, ndc(x, W), ndc(y, H), ndc(x + OW, W), ndc(y + OH, H), 0, 0, 1, 1);
        }
    }
    const auto overlayCount = static_cast<GLsizei>(vertices.size()) - overlayFirst;

    GLuint vertexArray = 0, buffer = 0;
    gl.glGenVertexArrays(1, &vertexArray);
    gl.glBindVertexArray(vertexArray);
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const auto bytes = static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex));
    gl.glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    gl.glEnableVertexAttribArray(0);
    gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
    gl.glEnableVertexAttribArray(1);
    gl.glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
    gl.glEnableVertexAttribArray(2);
    gl.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glActiveTexture(GL_TEXTURE0);

    auto frame = [&] {
        gl.glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
        gl.glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices.data());
        // 1. The room into the application surface.
        gl.glBindFramebuffer(GL_FRAMEBUFFER, appTarget);
        gl.glViewport(0, 0, AW, AH);
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glUseProgram(sprite);
        gl.glBindTexture(GL_TEXTURE_2D, page);
        gl.glDrawArrays(GL_TRIANGLES, 0, roomCount);
        GLuint shown = appTexture;
        // 2. The screen shader's pass.
        if (capture.shader) {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, shaderTarget);
            gl.glUseProgram(screen);
            gl.glUniform2f(blurResolution, static_cast<float>(AW), static_cast<float>(AH));
            gl.glUniform1f(blurAmount, 0.9f);
            gl.glUniform1f(threshold, 0.27f);
            gl.glBindTexture(GL_TEXTURE_2D, appTexture);
            gl.glDrawArrays(GL_TRIANGLES, shaderFirst, 6);
            shown = shaderTexture;
        }
        // 3. The stretched picture into the window.
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.glViewport(0, 0, W, H);
        gl.glUseProgram(sprite);
        gl.glBindTexture(GL_TEXTURE_2D, shown);
        gl.glDrawArrays(GL_TRIANGLES, stretchedFirst, 6);
        // 4. The overlay over the window.
        if (capture.shader) {
            gl.glBindTexture(GL_TEXTURE_2D, overlay);
            gl.glDrawArrays(GL_TRIANGLES, overlayFirst, overlayCount);
        }
        // 5. The present.
        SDL_GL_SwapWindow(window);
    };
    for (int i = 0; i < kBareSettleFrames; ++i) frame();
    std::vector<double> times;
    double last = ThreadSeconds();
    for (int i = 0; i < frames; ++i) {
        frame();
        const double now = ThreadSeconds();
        times.push_back(now - last);
        last = now;
    }
    PrintFrameLine(times);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

}  // namespace game_frame
