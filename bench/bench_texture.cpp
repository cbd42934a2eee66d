// Texture-page entries into the vertex batch: 100,000 turned, scaled quads through
// GR_Texture_DrawEntryExt on the recording device (the batch, its reservations and
// flushes included, no rasterising), against a plain loop computing the same six
// vertices of each quad into a preallocated array.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_ratio.h"
#include "core/console.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/colour.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture_draw.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"

namespace {

// Times the engine's drawing of a rotated, scaled page entry against the same corner arithmetic
// written inline. main creates the device and a page, then fills g_entry and g_texel, which the
// plain loop reads, so that setup must come before the benchmarks run. Both cases draw the list
// that Quads builds before timing starts, and both report items per quad.
constexpr int kQuads = 100000;

// A trimmed 28 x 30 image of a 32 x 32 frame on a 256 x 256 page.
TexturePageEntry g_entry;
// main replaces this with the page's own texel width. One value serves both u and v because the
// page is square.
float g_texel = 1.0f / 256.0f;

struct Quad {
    float x, y, scale, angle;
};

std::vector<Quad> Quads() {
    std::vector<Quad> quads(kQuads);
    for (int i = 0; i < kQuads; ++i) {
        quads[static_cast<size_t>(i)] =
            Quad{static_cast<float>(i % 800), static_cast<float>((i / 800) % 480),
                 1.25f + static_cast<float>(i % 7) * 0.25f, 0.01f + static_cast<float>(i % 628) * 0.01f};
    }
    return quads;
}

void BM_Ours_DrawEntryExt(benchmark::State& state) {
    const std::vector<Quad> quads = Quads();
    for (auto _ : state) {
        for (const Quad& q : quads) {
            // The origin 16, 16 is the centre of the 32 x 32 frame, so each quad turns about its
            // middle.
            GR_Texture_DrawEntryExt(&g_entry, 16, 16, q.x, q.y, q.scale, q.scale, q.angle, 0xFFFFFF, 1.0f);
        }
        Graphics_Flush();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_Ours_DrawEntryExt)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

void BM_Plain_SixVertices(benchmark::State& state) {
    const std::vector<Quad> quads = Quads();
    std::vector<Vertex24> out(static_cast<size_t>(kQuads) * 6);
    const TexturePageEntry& e = g_entry;
    for (auto _ : state) {
        Vertex24* v = out.data();
        for (const Quad& q : quads) {
            // Computed for every quad, since the engine call also receives colour and alpha each
            // time.
            const uint32_t colour = Graphics_ColourToARGB(0xFFFFFF, static_cast<uint32_t>(Graphics_AlphaToByte(1.0f)));
            // Corner offsets from the origin, scaled before turning. At scale 1.25, left is (2 -
            // 16) * 1.25 = -17.5 and top is (1 - 16) * 1.25 = -18.75; adding the scaled size gives
            // right 17.5 and bottom 18.75.
            const double left = (e.xOffset - 16.0) * q.scale, top = (e.yOffset - 16.0) * q.scale;
            const double right = left + e.targetWidth * static_cast<double>(q.scale);
            const double bottom = top + e.targetHeight * static_cast<double>(q.scale);
            const double c = std::cos(static_cast<double>(q.angle)), s = std::sin(static_cast<double>(q.angle));
            const double dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
            // For this entry u runs from 64 / 256 = 0.25 to 92 / 256 = 0.359375.
            const float u0 = static_cast<float>(e.x) * g_texel, u1 = static_cast<float>(e.x + e.sourceWidth) * g_texel;
            const float v0 = static_cast<float>(e.y) * g_texel, v1 = static_cast<float>(e.y + e.sourceHeight) * g_texel;
            const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
            static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
            for (int i = 0; i < 6; ++i) {
                const int k = kOrder[i];
                // Turns the offset about q.x, q.y. A positive angle moves a corner on the right
                // towards smaller y: after a quarter turn, offset (1, 0) becomes (0, -1).
                v[i] = Vertex24{static_cast<float>(q.x + dx[k] * c + dy[k] * s),
                                static_cast<float>(q.y - dx[k] * s + dy[k] * c),
                                0.0f,
                                colour,
                                us[k],
                                vs[k]};
            }
            v += 6;
        }
        // Marks the vertices as used, so the optimizer cannot drop the writes.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_Plain_SixVertices)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    TErrStreamConsole quiet;
    LogConsole = &quiet;
    PlatformWindow_SetBackend(WindowBackend::Headless);
    Gpu_SetBackend(GpuBackend::Recording);
    Window_Create(800, 480, 0);
    if (!GR_D3D_Init(800, 480, 0) || !Graphics_BeginFrame()) return 1;
    const int32_t page = GR_Texture_Create(256, 256, false);
    g_texel = GR_Texture_Entry(page)->texelWidth;
    // Source and target sizes are both 28 x 30, so the entry adds no scaling of its own; the
    // offset 2, 1 places the trimmed image in its frame.
    g_entry = TexturePageEntry{64, 32, 28, 30, 2, 1, 28, 30, 32, 32, static_cast<int16_t>(page)};
    const int result = bench::RunWithRatios(
        argc, argv, {{"BM_Ours_DrawEntryExt", "BM_Plain_SixVertices", "(100,000 quads, target <= 1.5)"}});
    Graphics_EndFrame(false);
    Graphics_Shutdown();
    Window_Destroy();
    return result;
}
