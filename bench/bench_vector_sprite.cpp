// A vector sprite frame of 20,000 triangles (2,000 squares of two fill triangles and
// four anti-aliased fringe edges, two triangles each) drawn into an 800x480 back
// buffer through CSprite::DrawVectorFrame, against SDL_RenderGeometry drawing the
// same triangles with the same vertex colours in the same run (target: within 1.3x).
// Every frame ends by reading the whole target back, on both sides.
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../tests/draw/vector_block_writer.h"
#include "bench_ratio.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_vector.h"
#include "draw_bench_support.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "sdl_renderer_anchor.h"

namespace vb = vectorblock;

namespace {

// Builds a grid of squares as one vector sprite block, loads it into a sprite and times its
// drawing. The setup frame is drawn with a watcher attached, and the vertices it captures become
// the SDL side's input. The SDL benchmark therefore depends on our side having started, and both
// benchmarks go through the same start before their loops.
constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr int kColumns = 50, kRows = 40;  // 2,000 squares

std::vector<uint8_t> Block() {
    vb::Block b;
    vb::Shape shape;
    vb::Fill fill;
    fill.colour = vb::Rgba{200, 120, 40, 255};
    shape.fills = {fill};
    vb::Strip s;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            // Positions are in twentieths of a pixel, like the bounds below: column 1 starts at (4
            // + 16) * 20 = 400, which is pixel 20, and a side of 160 is 8 pixels. The last row
            // ends at 472 + 8 = 480, exactly the target's height.
            const float x = static_cast<float>(4 + c * 16) * 20, y = static_cast<float>(4 + r * 12) * 20;
            // Points are stored as separate x and y floats, so half the size is the next point's
            // index. It has to be read before this square's points are appended; the second square
            // gets 4.
            const auto base = static_cast<uint32_t>(s.fillPoints.size() / 2);
            s.fillPoints.insert(s.fillPoints.end(), {x, y, x + 160, y, x + 160, y + 160, x, y + 160});
            s.fillTriangles.insert(s.fillTriangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
            s.fillEdges.insert(s.fillEdges.end(),
                               {base, base + 1, base + 1, base + 2, base + 2, base + 3, base + 3, base});
            s.fillDirs.insert(s.fillDirs.end(), {-0.7f, -0.7f, 0.7f, -0.7f, 0.7f, 0.7f, -0.7f, 0.7f});
        }
    }
    shape.strips = {s};
    b.shapes = {shape};
    b.bounds[1] = kWidth * 20;
    b.bounds[3] = kHeight * 20;
    vb::Frame f;
    f.objects = {vb::Object{}};
    b.frames = {f};
    return vb::Write(b);
}

struct Ours : bench::RunnerFrame {
    CSprite* sprite = nullptr;
    std::vector<SDL_Vertex> triangles;

    bool Start() {
        if (!Open(kWidth, kHeight)) return false;
        Sprite_ResetTable();
        sprite = Sprite_Data(Sprite_AddEmpty());
        const std::vector<uint8_t> block = Block();
        if (!sprite->LoadVector(block.data(), block.size(), 0, 0)) return false;
        sprite->kind = SPRITE_KIND_VECTOR;
        Graphics_SetVectorAntialias(true);
        bench::BatchCapture<Vertex16> capture;
        VertexBatch_SetWatcher(&capture);
        Frame([this] { Draw(); });
        capture.Settle();
        // The capture is a local, so the watcher is detached before it goes out of scope; the
        // timed frames then run unwatched.
        VertexBatch_SetWatcher(nullptr);
        triangles = std::move(capture.vertices);
        // 2,000 squares * (2 fill + 8 fringe triangles) * 3 vertices = 60,000. Any other count
        // fails the start.
        return triangles.size() == 60000;
    }
    void Draw() const { sprite->DrawVectorFrame(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f); }
};

Ours g_ours;
SdlRendererAnchor g_sdl;

struct SdlSide {
    bool Start() { return g_sdl.Start(kWidth, kHeight); }
};
SdlSide g_sdlSide;

void Start() { bench::StartSidesOnce(g_ours, g_sdlSide); }

void BM_Ours_VectorFrame(benchmark::State& state) {
    Start();
    // Drops what the setup frame counted, so the average below covers this benchmark's frames
    // alone.
    VertexBatch_ResetCounters();
    int64_t frames = 0;
    for (auto _ : state) {
        g_ours.Frame([] { g_ours.Draw(); });
        ++frames;
    }
    state.counters["triangles_per_frame"] =
        static_cast<double>(VertexBatch_Stats().triangles) / static_cast<double>(frames > 0 ? frames : 1);
}
BENCHMARK(BM_Ours_VectorFrame)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

void BM_SdlRenderer_Geometry(benchmark::State& state) {
    Start();
    for (auto _ : state) {
        g_sdl.Frame([] {
            // Without an index list, each three consecutive vertices make a triangle, so the count
            // passed is vertices, not triangles.
            SDL_RenderGeometry(g_sdl.renderer, nullptr, g_ours.triangles.data(),
                               static_cast<int>(g_ours.triangles.size()), nullptr, 0);
        });
    }
}
BENCHMARK(BM_SdlRenderer_Geometry)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv, {{"BM_Ours_VectorFrame", "BM_SdlRenderer_Geometry", "(20,000 triangles, target <= 1.3)"}});
}
