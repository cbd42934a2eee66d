// d3d_draw_ellipsoid with 128 steps (64 rings, 16,512 vertices) called through the
// builtin table with script values for arguments, on the recording device (the
// vertices are built, staged and copied into the batch; nothing is rasterised),
// against a plain loop computing the same vertices from the same sine tables into an
// array (target: within 1.5x).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "core/console.h"
#include "core/value/value.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/d3d/d3d_builtins.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/vertex_batch.h"
#include "render/window/graphics_window.h"

namespace {

// Times one ellipsoid draw made through the builtin table against a loop that computes the
// vertices directly. Start() brings up a headless window and the recording device once, before the
// builtin is looked up and called. Both sides use kSteps and the same corners, so a change to the
// shape must be made in both benchmarks. main() prints the ratio of the two.
constexpr int kSteps = 128;

// Searches the table by name and ends the program if there is no match, so callers get an entry of
// the table and need no null test.
BuiltinFunction Builtin(const char* name) {
    for (int32_t i = 0; i < kD3DFunctionCount; ++i)
        if (std::strcmp(kD3DFunctions[i].name, name) == 0) return kD3DFunctions[i].function;
    std::fprintf(stderr, "no builtin %s\n", name);
    std::exit(1);
}

// Does its work once and returns early on later calls. The backends are chosen before the window
// and device are created. The console is static because LogConsole still points to it after the
// function returns, and the frame begun here stays open for the draws that follow.
void Start() {
    static bool ready = false;
    if (ready) return;
    static TErrStreamConsole quiet;
    LogConsole = &quiet;
    PlatformWindow_SetBackend(WindowBackend::Headless);
    Gpu_SetBackend(GpuBackend::Recording);
    Window_Create(640, 480, 0);
    if (!GR_D3D_Init(640, 480, 0) || !Graphics_BeginFrame()) {
        std::fprintf(stderr, "the recording device did not start\n");
        std::exit(1);
    }
    ready = true;
}

void BM_Ours_Ellipsoid(benchmark::State& state) {
    Start();
    const BuiltinFunction ellipsoid = Builtin("d3d_draw_ellipsoid");
    ScriptValue args[10];
    // The first six values are the two opposite corners, the same as x1 to z2 in the plain loop;
    // the two 1s match its h and v, and the last is the step count.
    const double values[10] = {-50, -40, -30, 50, 40, 30, -1, 1, 1, kSteps};
    for (int k = 0; k < 10; ++k) args[k] = ScriptValue::Real(values[k]);
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        ellipsoid(result, nullptr, nullptr, 10, args);
    }
}
BENCHMARK(BM_Ours_Ellipsoid)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Apply(bench::Repeated);

// The same rim and ring tables and the same vertices, written straight into an array.
void BM_PlainLoop_Ellipsoid(benchmark::State& state) {
    // (129 / 2) * 2 * 129 = 64 * 2 * 129 = 16,512 entries, exactly as many as the loops write. The
    // writes through out[n++] are unchecked, so this size must follow any change to the loops.
    std::vector<Vertex36> out(static_cast<size_t>((kSteps + 1) / 2) * 2 * (kSteps + 1));
    const float x1 = -50, y1 = -40, z1 = -30, x2 = 50, y2 = 40, z2 = 30, h = 1, v = 1;
    const uint32_t colour = 0xFF000000u;
    for (auto _ : state) {
        // Rebuilt in each iteration, so the table's cost is timed. The extra entry closes the rim:
        // i = 128 is a full turn, back at the angle of i = 0.
        float cosines[kSteps + 1], sines[kSteps + 1];
        for (int i = 0; i <= kSteps; ++i) {
            const float a = static_cast<float>(i) * 2.0f * 3.1415927f / static_cast<float>(kSteps);
            cosines[i] = std::cos(a);
            sines[i] = std::sin(a);
        }
        const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, cz = (z1 + z2) / 2;
        const float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, rz = (z2 - z1) / 2;
        const int rings = (kSteps + 1) / 2;
        size_t n = 0;
        for (int k = 0; k < rings; ++k) {
            // Ring k spans the angles from k * pi / 64 to (k + 1) * pi / 64. Ring 0 starts at a
            // pole, where the sine is 0 and the cosine 1, giving z = 30.
            const float p0 = static_cast<float>(k) * 3.1415927f / static_cast<float>(rings);
            const float p1 = static_cast<float>(k + 1) * 3.1415927f / static_cast<float>(rings);
            const float s0 = std::sin(p0), c0 = std::cos(p0), s1 = std::sin(p1), c1 = std::cos(p1);
            const float v0 = static_cast<float>(k) * v / static_cast<float>(rings);
            const float v1 = static_cast<float>(k + 1) * v / static_cast<float>(rings);
            for (int i = 0; i <= kSteps; ++i) {
                const float u = static_cast<float>(i) * h / static_cast<float>(kSteps);
                const float ca = cosines[i], sa = sines[i];
                // Writes one vertex on each edge of the ring per step, sharing u. For k = 32 and i
                // = 0 the angle is pi / 2, so the first is at about (50, 0, 0) with u = 0 and v0 =
                // 0.5. The normal is the unit-sphere direction, not scaled by the radii.
                out[n++] =
                    Vertex36{ca * s0 * rx + cx, sa * s0 * ry + cy, c0 * rz + cz, ca * s0, sa * s0, c0, colour, u, v0};
                out[n++] =
                    Vertex36{ca * s1 * rx + cx, sa * s1 * ry + cy, c1 * rz + cz, ca * s1, sa * s1, c1, colour, u, v1};
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainLoop_Ellipsoid)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv, {{"BM_Ours_Ellipsoid", "BM_PlainLoop_Ellipsoid", "(target <= 1.5)"}});
}
