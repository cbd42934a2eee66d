// The vertex batch on the offscreen software rasteriser (Mesa llvmpipe):
// - 10,000 textured 32x32 quads of one texture into an 800x480 target through the
//   batch, against SDL_Renderer (its OpenGL driver, batching on) drawing the same
//   quads in its own window in the same run (target: within 1.25x);
// - 10,000 small quads with the texture changing every k = 1, 10, 100 quads, through
//   the batch, against a bare OpenGL loop of the same draws (the frame's vertices
//   uploaded in one piece, then a texture bind and a draw per run; target: within
//   2x a flush).
// - a screen_save-style read-back of the drawn 800x480 frame into memory
//   (Graphics_ReadBackBuffer) against a bare glReadPixels of the same size (target:
//   within 1.3x).
// Every frame ends by reading the whole target back, on every side, so the time
// includes the rasterising. Draw calls are reported (exactly 10,000 / k).
// The ratios compare the main thread's CPU time on both sides: the wall time is
// mostly the rasteriser's own threads, which do the same work for either side and
// swing with the machine's load (the CPU time of each case is in its table row).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bare_gl.h"
#include "bench_ratio.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "draw_bench_support.h"
#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/texture.h"
#include "render/window/graphics_window.h"
#include "sdl_renderer_anchor.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr int kQuads = 10000;

struct Place {
    float x, y;
};

// The same quad places for every side.
std::vector<Place> Places(int size) {
    std::vector<Place> places(kQuads);
    for (int i = 0; i < kQuads; ++i)
        places[i] =
            Place{static_cast<float>((i * 37) % (kWidth - size)), static_cast<float>((i * 53) % (kHeight - size))};
    return places;
}

std::vector<uint32_t> Checker(uint32_t a, uint32_t b) {
    std::vector<uint32_t> pixels(32 * 32);
    for (int i = 0; i < 32 * 32; ++i) pixels[i] = ((i / 32 + i % 32) / 4) % 2 == 0 ? a : b;
    return pixels;
}

// ---- the runner's side ----

struct Ours {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    CTextureM* textures[2] = {};
    GpuSurface* readBack = nullptr;
    GpuSurface* back = nullptr;

    bool Start() {
        static TErrStreamConsole quiet;
        LogConsole = &quiet;
        Window_Create(kWidth, kHeight, 0);
        if (!GR_D3D_Init(kWidth, kHeight, 0)) return false;
        window = SDL_GL_GetCurrentWindow();
        context = SDL_GL_GetCurrentContext();
        std::vector<uint32_t> a = Checker(0xFFFF8040u, 0xFF2040FFu), b = Checker(0xFF40FF40u, 0xFFFFFFFFu);
        textures[0] = TextureM_Create(32, 32, false, 6);
        textures[1] = TextureM_Create(32, 32, false, 6);
        if (textures[0] == nullptr || textures[1] == nullptr) return false;
        TextureM_Fill(textures[0], 0, 32, 32, a.data());
        TextureM_Fill(textures[1], 0, 32, 32, b.data());
        GpuDevice* device = Graphics_Device();
        device->GetBackBuffer(&back);
        return device->CreateOffscreenPlainSurface(kWidth, kHeight, GpuFormat::A8R8G8B8, GpuPool::SystemMem,
                                                   &readBack) == GpuResult::Ok;
    }

    void Frame(const std::vector<Place>& places, float size, int runLength) {
        SDL_GL_MakeCurrent(window, context);
        Graphics_BeginFrame();
        Graphics_ClearScreen(0, 1.0f, 0, 7);
        for (int i = 0; i < kQuads; ++i) {
            CTextureM* texture = textures[(i / runLength) % 2];
            auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, texture, sizeof(Vertex24), 6));
            float x = places[i].x, y = places[i].y;
            v[0] = Vertex24{x, y, 0, 0xFFFFFFFFu, 0, 0};
            v[1] = Vertex24{x + size, y, 0, 0xFFFFFFFFu, 1, 0};
            v[2] = Vertex24{x + size, y + size, 0, 0xFFFFFFFFu, 1, 1};
            v[3] = v[2];
            v[4] = Vertex24{x, y + size, 0, 0xFFFFFFFFu, 0, 1};
            v[5] = v[0];
        }
        Graphics_Flush();
        Graphics_Device()->GetRenderTargetData(back, readBack);
        Graphics_EndFrame(false);
    }
};

Ours g_ours;

// ---- SDL_Renderer ----

struct SdlSide : SdlRendererAnchor {
    SDL_Texture* texture = nullptr;

    bool Start() {
        if (!SdlRendererAnchor::Start(kWidth, kHeight)) return false;
        texture = MakeTexture(Checker(0xFFFF8040u, 0xFF2040FFu), 32, 32);
        return texture != nullptr;
    }

    void Frame(const std::vector<Place>& places, int size) {
        SdlRendererAnchor::Frame([&] {
            for (int i = 0; i < kQuads; ++i) {
                SDL_Rect rect{static_cast<int>(places[i].x), static_cast<int>(places[i].y), size, size};
                SDL_RenderCopy(renderer, texture, nullptr, &rect);
            }
        });
    }
};

SdlSide g_sdl;

// ---- a bare OpenGL loop ----

struct BareGl {
// clang-format off
#define BENCH_GL(X)                  \
    X(glGenBuffers)                  \
    X(glBindBuffer)                  \
    X(glBufferData)                  \
    X(glBufferSubData)               \
    X(glGenVertexArrays)             \
    X(glBindVertexArray)             \
    X(glVertexAttribPointer)         \
    X(glEnableVertexAttribArray)     \
    X(glGetUniformLocation)          \
    X(glUniform1i)                   \
    X(glGenTextures)                 \
    X(glBindTexture)                 \
    X(glTexImage2D)                  \
    X(glTexParameteri)               \
    X(glClearColor)                  \
    X(glClear)                       \
    X(glDrawArrays)                  \
    X(glReadPixels)                  \
    X(glActiveTexture)
    // clang-format on
    BENCH_GL(BENCH_GL_MEMBER)

    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint textures[2] = {};
    GLuint buffer = 0;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight);
    std::vector<Vertex24> run;
    static constexpr GLsizeiptr kBytes = 4 << 20;

    bool Start() {
        if (!bench::OpenBareGl(window, context)) return false;
        BENCH_GL(BENCH_GL_LOAD)
        const char* vs =
            "#version 330 core\nin vec3 p; in vec4 c; in vec2 t; out vec4 vc; out vec2 vt;\n"
            "void main() { gl_Position = vec4(p.x / 400.0 - 1.0, 1.0 - p.y / 240.0, 0.0, 1.0);"
            " vc = c; vt = t; }\n";
        const char* fs =
            "#version 330 core\nin vec4 vc; in vec2 vt; uniform sampler2D s; out vec4 o;\n"
            "void main() { o = texture(s, vt) * vc; }\n";
        const GLuint program = bench::LinkBareProgram(vs, fs, {"p", "c", "t"});
        glUniform1i(glGetUniformLocation(program, "s"), 0);
        GLuint vao = 0;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, kBytes, nullptr, GL_STREAM_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(16));
        for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
        glGenTextures(2, textures);
        std::vector<uint32_t> checkers[2] = {Checker(0xFFFF8040u, 0xFF2040FFu), Checker(0xFF40FF40u, 0xFFFFFFFFu)};
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                         checkers[i].data());
        }
        bench::BindBareTarget(kWidth, kHeight);
        glActiveTexture(GL_TEXTURE0);
        return true;
    }

    void ReadBack() { glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data()); }

    // The frame's vertices go up in one piece; then a bind and a draw per run.
    void Frame(const std::vector<Place>& places, float size, int runLength) {
        SDL_GL_MakeCurrent(window, context);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        run.clear();
        for (int i = 0; i < kQuads; ++i) {
            float x = places[i].x, y = places[i].y;
            Vertex24 a{x, y, 0, 0xFFFFFFFFu, 0, 0}, b{x + size, y, 0, 0xFFFFFFFFu, 1, 0};
            Vertex24 c{x + size, y + size, 0, 0xFFFFFFFFu, 1, 1}, d{x, y + size, 0, 0xFFFFFFFFu, 0, 1};
            run.insert(run.end(), {a, b, c, c, d, a});
        }
        glBufferData(GL_ARRAY_BUFFER, kBytes, nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(run.size() * sizeof(Vertex24)), run.data());
        for (int first = 0; first < kQuads; first += runLength) {
            glBindTexture(GL_TEXTURE_2D, textures[(first / runLength) % 2]);
            glDrawArrays(GL_TRIANGLES, first * 6, std::min(runLength, kQuads - first) * 6);
        }
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    }
};

BareGl g_gl;

void Start() { bench::StartSidesOnce(g_ours, g_sdl, g_gl); }

void BM_Ours_Quads32(benchmark::State& state) {
    Start();
    std::vector<Place> places = Places(32);
    VertexBatch_ResetCounters();
    int64_t frames = 0;
    for (auto _ : state) {
        g_ours.Frame(places, 32, kQuads);
        ++frames;
    }
    state.counters["draws_per_frame"] =
        static_cast<double>(VertexBatch_Stats().drawCalls) / static_cast<double>(frames);
}
BENCHMARK(BM_Ours_Quads32)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Apply(bench::Repeated);

void BM_SdlRenderer_Quads32(benchmark::State& state) {
    Start();
    std::vector<Place> places = Places(32);
    for (auto _ : state) g_sdl.Frame(places, 32);
}
BENCHMARK(BM_SdlRenderer_Quads32)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Apply(bench::Repeated);

// Small quads, so that the flushes rather than the pixels take the time.
template <int K>
void BM_Ours_Flush(benchmark::State& state) {
    Start();
    std::vector<Place> places = Places(4);
    VertexBatch_ResetCounters();
    int64_t frames = 0;
    for (auto _ : state) {
        g_ours.Frame(places, 4, K);
        ++frames;
    }
    state.counters["draws_per_frame"] =
        static_cast<double>(VertexBatch_Stats().drawCalls) / static_cast<double>(frames);
}
BENCHMARK_TEMPLATE(BM_Ours_Flush, 1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Apply(bench::Repeated);
BENCHMARK_TEMPLATE(BM_Ours_Flush, 10)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Apply(bench::Repeated);
BENCHMARK_TEMPLATE(BM_Ours_Flush, 100)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Apply(bench::Repeated);

template <int K>
void BM_BareGl_Flush(benchmark::State& state) {
    Start();
    std::vector<Place> places = Places(4);
    for (auto _ : state) g_gl.Frame(places, 4, K);
    state.counters["draws_per_frame"] = (kQuads + K - 1) / K;
}
BENCHMARK_TEMPLATE(BM_BareGl_Flush, 1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Apply(bench::Repeated);
BENCHMARK_TEMPLATE(BM_BareGl_Flush, 10)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Apply(bench::Repeated);
BENCHMARK_TEMPLATE(BM_BareGl_Flush, 100)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Apply(bench::Repeated);

// The frame drawn once; then only its read-back is timed.
void BM_Ours_ReadBack800x480(benchmark::State& state) {
    Start();
    std::vector<Place> places = Places(32);
    g_ours.Frame(places, 32, kQuads);
    SDL_GL_MakeCurrent(g_ours.window, g_ours.context);
    Graphics_BeginFrame();
    for (auto _ : state) {
        int32_t w = kWidth, h = kHeight;
        uint32_t* pixels = Graphics_ReadBackBuffer(kWidth, kHeight, 0, 0, &w, &h);
        if (pixels == nullptr) state.SkipWithError("no read-back");
        benchmark::DoNotOptimize(pixels);
        MEM_FREE(pixels);
    }
    Graphics_EndFrame(false);
}
BENCHMARK(BM_Ours_ReadBack800x480)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Apply(bench::Repeated);

void BM_BareGl_ReadPixels800x480(benchmark::State& state) {
    Start();
    std::vector<Place> places = Places(32);
    g_gl.Frame(places, 32, kQuads);
    SDL_GL_MakeCurrent(g_gl.window, g_gl.context);
    for (auto _ : state) {
        g_gl.ReadBack();
        benchmark::DoNotOptimize(g_gl.pixels.data());
    }
}
BENCHMARK(BM_BareGl_ReadPixels800x480)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"BM_Ours_Quads32", "BM_SdlRenderer_Quads32", "(target <= 1.25)", false, true},
         {"BM_Ours_Flush<1>", "BM_BareGl_Flush<1>", "(k = 1, per flush, target <= 2)", false, true},
         {"BM_Ours_Flush<10>", "BM_BareGl_Flush<10>", "(k = 10, per flush, target <= 2)", false, true},
         {"BM_Ours_Flush<100>", "BM_BareGl_Flush<100>", "(k = 100, per flush, target <= 2)", false, true},
         {"BM_Ours_ReadBack800x480", "BM_BareGl_ReadPixels800x480", "(target <= 1.3)", false, true}});
}
