// The drawing builtins on the offscreen software rasteriser (Mesa llvmpipe): a frame
// of 10,000 filled rectangles, each after draw_set_colour, called through the
// builtin table with script values for arguments, into an 800x480 frame, against
// SDL_Renderer (its OpenGL driver, batching on) drawing the same rectangles with
// SDL_SetRenderDrawColor and SDL_RenderFillRect in its own window in the same run
// (target: within 1.3x of its frame time). Every frame ends by reading the whole
// target back, on both sides, so the time includes the rasterising.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "core/console.h"
#include "core/value/value.h"
#include "draw/drawing_builtins.h"
#include "draw_bench_support.h"
#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/vertex_batch.h"
#include "render/window/graphics_window.h"
#include "sdl_renderer_anchor.h"

namespace {

// Builds one deterministic list of coloured rectangles and times two renderers drawing it, so that
// both do the same work. Both benchmarks go through Start before their timed loop, then hand the
// list to the Frame of g_ours or g_sdl. The two sides live in one process with separate windows,
// so our side selects its own GL context at the start of each frame. main pairs the two timings by
// benchmark name.
constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr int kRectangles = 10000;
constexpr int kSize = 24;

struct Rectangle {
    int x, y;
    uint32_t colour;  // BGR
};

std::vector<Rectangle> Rectangles() {
    std::vector<Rectangle> out(kRectangles);
    for (int i = 0; i < kRectangles; ++i) {
        // The unsigned product wraps at 32 bits. Its multiplier is odd, so the low 24 bits differ
        // for each rectangle and no two share a colour: i = 1 gives 0x3779B1.
        const uint32_t c = static_cast<uint32_t>(i) * 2654435761u;
        // The moduli, 776 and 456, keep each square wholly inside the frame, so nothing is
        // clipped. For i = 100, x is 3700 % 776 = 596 and y is 5300 % 456 = 284.
        out[i] = Rectangle{(i * 37) % (kWidth - kSize), (i * 53) % (kHeight - kSize), c & 0xFFFFFFu};
    }
    return out;
}

// A linear search by name, done during Start and so outside the timed loop. An unknown name ends
// the process, so callers need no null check.
BuiltinFunction Builtin(const char* name) {
    for (int32_t i = 0; i < kDrawingFunctionCount; ++i)
        if (std::strcmp(kDrawingFunctions[i].name, name) == 0) return kDrawingFunctions[i].function;
    std::fprintf(stderr, "no builtin %s\n", name);
    std::exit(1);
}

// ---- the runner's side ----

struct Ours {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GpuSurface* readBack = nullptr;
    GpuSurface* back = nullptr;
    BuiltinFunction setColour = nullptr;
    BuiltinFunction rectangle = nullptr;

    bool Start() {
        // Static because LogConsole keeps pointing at it after Start returns.
        static TErrStreamConsole quiet;
        LogConsole = &quiet;
        Window_Create(kWidth, kHeight, 0);
        if (!GR_D3D_Init(kWidth, kHeight, 0)) return false;
        // Taken right after our device is set up, while its window and context are still the
        // current ones.
        window = SDL_GL_GetCurrentWindow();
        context = SDL_GL_GetCurrentContext();
        setColour = Builtin("draw_set_colour");
        rectangle = Builtin("draw_rectangle");
        GpuDevice* device = Graphics_Device();
        device->GetBackBuffer(&back);
        return device->CreateOffscreenPlainSurface(kWidth, kHeight, GpuFormat::A8R8G8B8, GpuPool::SystemMem,
                                                   &readBack) == GpuResult::Ok;
    }

    void Frame(const std::vector<Rectangle>& rectangles) {
        // GL calls go to whichever context is current, and the SDL side may have left its own
        // selected.
        SDL_GL_MakeCurrent(window, context);
        Graphics_BeginFrame();
        Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
        ScriptValue result = ScriptValue::Undefined();
        ScriptValue args[5];
        for (const Rectangle& r : rectangles) {
            args[0] = ScriptValue::Real(r.colour);
            setColour(result, nullptr, nullptr, 1, args);
            args[0] = ScriptValue::Real(r.x);
            args[1] = ScriptValue::Real(r.y);
            // The far corner is the last covered pixel: x = 596 gives 619, which is 24 columns,
            // the same as the SDL_Rect width.
            args[2] = ScriptValue::Real(r.x + kSize - 1);
            args[3] = ScriptValue::Real(r.y + kSize - 1);
            args[4] = ScriptValue::Real(0);
            rectangle(result, nullptr, nullptr, 5, args);
        }
        // Batched rectangles must be submitted before the target is read back.
        Graphics_Flush();
        Graphics_Device()->GetRenderTargetData(back, readBack);
        Graphics_EndFrame(false);
    }
};

Ours g_ours;

// ---- SDL_Renderer ----

struct SdlSide : SdlRendererAnchor {
    bool Start() { return SdlRendererAnchor::Start(kWidth, kHeight); }

    void Frame(const std::vector<Rectangle>& rectangles) {
        // The qualified name is needed, since a plain Frame would find this method instead of the
        // base's.
        SdlRendererAnchor::Frame([&] {
            for (const Rectangle& r : rectangles) {
                // Red is the lowest byte: 0x3779B1 unpacks to 177, 121, 55.
                SDL_SetRenderDrawColor(renderer, r.colour & 0xFF, (r.colour >> 8) & 0xFF, (r.colour >> 16) & 0xFF, 255);
                const SDL_Rect rect{r.x, r.y, kSize, kSize};
                SDL_RenderFillRect(renderer, &rect);
            }
        });
    }
};

SdlSide g_sdl;

void Start() { bench::StartSidesOnce(g_ours, g_sdl); }

void BM_Ours_Rectangles(benchmark::State& state) {
    Start();
    const std::vector<Rectangle> rectangles = Rectangles();
    // Reset on every call, after Start, so the draw calls counted belong to the same frames as the
    // local counter.
    VertexBatch_ResetCounters();
    int64_t frames = 0;
    for (auto _ : state) {
        g_ours.Frame(rectangles);
        ++frames;
    }
    state.counters["draws_per_frame"] =
        static_cast<double>(VertexBatch_Stats().drawCalls) / static_cast<double>(frames);
}
BENCHMARK(BM_Ours_Rectangles)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Apply(bench::Repeated);

void BM_SdlRenderer_Rectangles(benchmark::State& state) {
    Start();
    const std::vector<Rectangle> rectangles = Rectangles();
    for (auto _ : state) g_sdl.Frame(rectangles);
}
BENCHMARK(BM_SdlRenderer_Rectangles)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    // These strings must match the registered function names.
    return bench::RunWithRatios(argc, argv, {{"BM_Ours_Rectangles", "BM_SdlRenderer_Rectangles", "(target <= 1.3)"}});
}
