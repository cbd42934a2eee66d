// Drawing user geometry on the offscreen software rasteriser (Mesa llvmpipe), each
// frame read back whole so that the time includes the rasterising:
// - a frozen vertex buffer of 100,000 small triangles (3D position, colour, texture
//   coordinate) submitted once a frame, against a bare OpenGL loop drawing the same
//   vertices from one static buffer object (target: within 1.2x of its frame time);
// - a model of 10,000 small triangles drawn 100 times a frame at different
//   positions, against a bare OpenGL loop drawing the same 36-byte vertices from one
//   static buffer object 100 times with a translation each (target: within 1.3x).
// Both sides draw each case twice before anything is timed (the rasteriser compiles
// its shaders for a layout at its first draw, and the model records its lists at
// its first draw), and each frame ends with its pixels read back and the context
// finished, on both sides alike. The rasteriser's threads do much of a frame's work,
// so the iterations a repetition runs are counted by wall time; frames are long and
// few fit in a repetition, so the cases repeat twice as often as the other programs'.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bare_gl.h"
#include "bench_ratio.h"
#include "core/console.h"
#include "platform/gpu/gpu.h"
#include "render/d3d/model3d.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/vertex_batch.h"
#include "render/shader/vertex_format.h"
#include "render/vertex/vertex_builder.h"
#include "render/window/graphics_window.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr int kTriangles = 100000;
constexpr int kModelTriangles = 10000;
constexpr int kModelDraws = 100;

// Small triangles spread over the target, 3 vertices each, colours varying.
std::vector<Vertex24> Triangles(int count) {
    std::vector<Vertex24> v;
    v.reserve(static_cast<size_t>(count) * 3);
    for (int i = 0; i < count; ++i) {
        const float x = static_cast<float>((i * 37) % (kWidth - 4)), y = static_cast<float>((i * 53) % (kHeight - 4));
        const uint32_t c = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
        v.push_back(Vertex24{x, y, 0, c, 0, 0});
        v.push_back(Vertex24{x + 3, y, 0, c, 1, 0});
        v.push_back(Vertex24{x, y + 3, 0, c, 0, 1});
    }
    return v;
}

// ---- the runner's side ----

struct Ours {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GpuSurface* readBack = nullptr;
    GpuSurface* back = nullptr;
    CVertexBuilder* frozen = nullptr;
    int32_t model = -1;
    decltype(&::glFinish) finish = nullptr;

    bool Start() {
        static TErrStreamConsole quiet;
        LogConsole = &quiet;
        Window_Create(kWidth, kHeight, 0);
        if (!GR_D3D_Init(kWidth, kHeight, 0)) return false;
        window = SDL_GL_GetCurrentWindow();
        context = SDL_GL_GetCurrentContext();
        finish = reinterpret_cast<decltype(finish)>(SDL_GL_GetProcAddress("glFinish"));
        if (finish == nullptr) return false;
        // The format: 3D position, colour, texture coordinate (24 bytes).
        auto* format = new CVertexFormat();
        format->AddElement(VERTEX_TYPE_FLOAT3, VERTEX_USAGE_POSITION, 1);
        format->AddElement(VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOUR, 2);
        format->AddElement(VERTEX_TYPE_FLOAT2, VERTEX_USAGE_TEXCOORD, 4);
        VertexFormat_Add(format);
        format->CreateDeclaration();
        const std::vector<Vertex24> v = Triangles(kTriangles);
        const auto bytes = static_cast<int32_t>(v.size() * sizeof(Vertex24));
        frozen = VertexBuilder_Find(VertexBuilder_Create(bytes));
        std::memcpy(frozen->data, v.data(), static_cast<size_t>(bytes));
        frozen->length = static_cast<uint32_t>(bytes);
        frozen->vertexCount = static_cast<int32_t>(v.size());
        frozen->SetContent(format);
        VertexBuilder_Freeze(frozen);
        model = Model3D_Create();
        const std::vector<Vertex24> m = Triangles(kModelTriangles);
        double begin[1] = {PRIM_TRIANGLELIST};
        Model3D_Add(model, MODEL_PRIMITIVE_BEGIN, begin, 1);
        for (size_t i = 0; i < m.size(); ++i) {
            // The staging array takes 1,000 vertices a primitive.
            if (i > 0 && i % 999 == 0) {
                Model3D_Add(model, MODEL_PRIMITIVE_END, nullptr, 0);
                Model3D_Add(model, MODEL_PRIMITIVE_BEGIN, begin, 1);
            }
            double xyz[3] = {m[i].x / 8, m[i].y / 8, 0};
            Model3D_Add(model, MODEL_VERTEX, xyz, 3);
        }
        Model3D_Add(model, MODEL_PRIMITIVE_END, nullptr, 0);
        GpuDevice* device = Graphics_Device();
        device->GetBackBuffer(&back);
        return device->CreateOffscreenPlainSurface(kWidth, kHeight, GpuFormat::A8R8G8B8, GpuPool::SystemMem,
                                                   &readBack) == GpuResult::Ok;
    }

    template <typename Draw>
    void Frame(Draw draw) {
        SDL_GL_MakeCurrent(window, context);
        Graphics_BeginFrame();
        Graphics_ClearScreen(0, 1.0f, 0, 7);
        draw();
        Graphics_Flush();
        Graphics_Device()->GetRenderTargetData(back, readBack);
        Graphics_EndFrame(false);
        finish();
    }
};

Ours g_ours;

// ---- a bare OpenGL loop ----

struct BareGl {
// clang-format off
#define BENCH_GL(X)                  \
    X(glGenBuffers)                  \
    X(glBindBuffer)                  \
    X(glBufferData)                  \
    X(glGenVertexArrays)             \
    X(glBindVertexArray)             \
    X(glVertexAttribPointer)         \
    X(glEnableVertexAttribArray)     \
    X(glGetUniformLocation)          \
    X(glUniform2f)                   \
    X(glClearColor)                  \
    X(glClear)                       \
    X(glDrawArrays)                  \
    X(glReadPixels)                  \
    X(glFinish)
    // clang-format on
    BENCH_GL(BENCH_GL_MEMBER)

    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint arrays[2] = {};
    GLint offset = -1;
    GLuint program = 0;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight);
    GLsizei vertices = 0, modelVertices = 0;

    bool Start() {
        if (!bench::OpenBareGl(window, context)) return false;
        BENCH_GL(BENCH_GL_LOAD)
        const char* vs =
            "#version 330 core\nin vec3 p; in vec4 c; uniform vec2 d; out vec4 vc;\n"
            "void main() { gl_Position = vec4((p.x + d.x) / 400.0 - 1.0, 1.0 - (p.y + d.y) / 240.0,"
            " 0.0, 1.0); vc = c; }\n";
        const char* fs = "#version 330 core\nin vec4 vc; out vec4 o;\nvoid main() { o = vc; }\n";
        program = bench::LinkBareProgram(vs, fs, {"p", "c"});
        offset = glGetUniformLocation(program, "d");
        glGenVertexArrays(2, arrays);
        // The frozen buffer's vertices, 24 bytes each.
        const std::vector<Vertex24> v = Triangles(kTriangles);
        vertices = static_cast<GLsizei>(v.size());
        GLuint buffers[2] = {};
        glGenBuffers(2, buffers);
        glBindVertexArray(arrays[0]);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(Vertex24)), v.data(), GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        // The model's vertices, 36 bytes each.
        std::vector<Vertex36> m;
        for (const Vertex24& t : Triangles(kModelTriangles))
            m.push_back(Vertex36{t.x / 8, t.y / 8, 0, 0, 0, 0, 0xFFFFFFFEu, 0, 0});
        modelVertices = static_cast<GLsizei>(m.size());
        glBindVertexArray(arrays[1]);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.size() * sizeof(Vertex36)), m.data(), GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 36, nullptr);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 36, reinterpret_cast<void*>(24));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        bench::BindBareTarget(kWidth, kHeight);
        return true;
    }

    template <typename Draw>
    void Frame(Draw draw) {
        SDL_GL_MakeCurrent(window, context);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        draw();
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        glFinish();
    }
};

BareGl g_gl;

float ModelX(int k) { return static_cast<float>((k * 67) % 700); }
float ModelY(int k) { return static_cast<float>((k * 41) % 420); }

// The four frames.
void OursFrozen() {
    g_ours.Frame([] { VertexBuilder_Submit(g_ours.frozen, PRIM_TRIANGLELIST, -1); });
}

void BareGlFrozen() {
    g_gl.Frame([] {
        g_gl.glBindVertexArray(g_gl.arrays[0]);
        g_gl.glUniform2f(g_gl.offset, 0, 0);
        g_gl.glDrawArrays(GL_TRIANGLES, 0, g_gl.vertices);
    });
}

void OursModel() {
    g_ours.Frame([] {
        for (int k = 0; k < kModelDraws; ++k) Model3D_Draw(g_ours.model, ModelX(k), ModelY(k), 0, -1);
    });
}

void BareGlModel() {
    g_gl.Frame([] {
        g_gl.glBindVertexArray(g_gl.arrays[1]);
        for (int k = 0; k < kModelDraws; ++k) {
            g_gl.glUniform2f(g_gl.offset, ModelX(k), ModelY(k));
            g_gl.glDrawArrays(GL_TRIANGLES, 0, g_gl.modelVertices);
        }
    });
}

void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || !g_gl.Start() || !g_ours.Start()) {
        std::fprintf(stderr, "the sides did not start: %s\n", SDL_GetError());
        std::exit(1);
    }
    for (int i = 0; i < 2; ++i) {
        OursFrozen();
        BareGlFrozen();
        OursModel();
        BareGlModel();
    }
}

// Twice the usual repetitions (VELMOR_BENCH_REPETITIONS, when set, says how many).
void Repeated(benchmark::internal::Benchmark* b) {
    bench::Repeated(b);
    if (std::getenv("VELMOR_BENCH_REPETITIONS") == nullptr) b->Repetitions(2 * bench::Repetitions());
}

void BM_Ours_Frozen(benchmark::State& state) {
    Start();
    for (auto _ : state) OursFrozen();
}
BENCHMARK(BM_Ours_Frozen)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Apply(Repeated);

void BM_BareGl_Frozen(benchmark::State& state) {
    Start();
    for (auto _ : state) BareGlFrozen();
}
BENCHMARK(BM_BareGl_Frozen)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Apply(Repeated);

void BM_Ours_Model(benchmark::State& state) {
    Start();
    for (auto _ : state) OursModel();
}
BENCHMARK(BM_Ours_Model)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Apply(Repeated);

void BM_BareGl_Model(benchmark::State& state) {
    Start();
    for (auto _ : state) BareGlModel();
}
BENCHMARK(BM_BareGl_Model)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Apply(Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"BM_Ours_Frozen", "BM_BareGl_Frozen", "(target <= 1.2)"},
                                 {"BM_Ours_Model", "BM_BareGl_Model", "(target <= 1.3)"}});
}
