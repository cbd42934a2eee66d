// Sprite and background drawing on the offscreen software rasteriser (Mesa
// llvmpipe), each against SDL_Renderer (its OpenGL driver, batching on) drawing the
// same quads from the same pixels in its own window in the same run:
// - a 16x16 game-data background tiled over an 800x480 view (50 x 30 = 1,500 tiles)
//   through CBackground::DrawTiled (the entry tiled emitter), against 1,500
//   SDL_RenderCopy calls (target: within 1.25x);
// - N = 10,000 frames of a 32x32 game-data sprite from one page, through
//   CSprite::DrawSimple against SDL_RenderCopy, and through CSprite::Draw rotated
//   and scaled against SDL_RenderCopyEx (target: within 1.25x, both forms).
// Every frame ends by reading the whole target back, on both sides, so the time
// includes the rasterising.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_ratio.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "draw_bench_support.h"
#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "sdl_renderer_anchor.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr int kSprites = 10000;
constexpr int kPage = 64;  // the page: the 32x32 sprite frame at (0, 0), the 16x16 background at (32, 0)

struct Place {
    float x, y, scale, angle;
};

// The same places for every side: inside the target, so neither side culls.
std::vector<Place> Places() {
    std::vector<Place> places(kSprites);
    for (int i = 0; i < kSprites; ++i)
        places[i] =
            Place{static_cast<float>(24 + (i * 37) % (kWidth - 48)), static_cast<float>(24 + (i * 53) % (kHeight - 48)),
                  0.75f + static_cast<float>(i % 4) * 0.125f, static_cast<float>((i * 7) % 360)};
    return places;
}

std::vector<uint32_t> PagePixels() { return bench::CheckerPagePixels(kPage); }

// ---- the runner's side ----

struct Ours : bench::RunnerFrame {
    std::vector<uint8_t> spriteRecord, backgroundRecord;
    CSprite* sprite = nullptr;
    CBackground background;

    bool Start() {
        if (!Open(kWidth, kHeight)) return false;
        std::vector<uint32_t> pixels = PagePixels();
        const int32_t page = GR_Texture_CreateFromData(kPage, kPage, pixels.data(), pixels.size() * 4);
        if (page < 0) return false;
        spriteRecord = bench::EntryRecord(0, 0, 32, 32, page);
        backgroundRecord = bench::EntryRecord(32, 0, 16, 16, page);

        sprite = bench::MakeSprite32(spriteRecord);
        sprite->xOrigin = sprite->yOrigin = 16;
        sprite->ComputeBoundingRadius();

        background.entry = backgroundRecord.data();
        background.width = background.height = 16;

        return true;
    }
};

Ours g_ours;

// ---- SDL_Renderer ----

struct SdlSide : SdlRendererAnchor {
    SDL_Texture* page = nullptr;

    bool Start() {
        if (!SdlRendererAnchor::Start(kWidth, kHeight)) return false;
        page = MakeTexture(PagePixels(), kPage, kPage);
        return page != nullptr;
    }
};

SdlSide g_sdl;

void Start() { bench::StartSidesOnce(g_ours, g_sdl); }

// Triangles per frame on our side, as the batch counted them.
void CountQuads(benchmark::State& state, int64_t frames) {
    state.counters["quads_per_frame"] =
        static_cast<double>(VertexBatch_Stats().triangles) / 2.0 / static_cast<double>(frames);
}

void BM_Ours_BackgroundTiled(benchmark::State& state) {
    Start();
    VertexBatch_ResetCounters();
    int64_t frames = 0;
    for (auto _ : state) {
        g_ours.Frame(
            [] { g_ours.background.DrawTiled(0, 0, 1, 1, true, true, 0, 0, kWidth, kHeight, 0xFFFFFFu, 1.0f); });
        ++frames;
    }
    CountQuads(state, frames);
}
BENCHMARK(BM_Ours_BackgroundTiled)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

void BM_SdlRenderer_BackgroundTiled(benchmark::State& state) {
    Start();
    for (auto _ : state) {
        g_sdl.Frame([] {
            const SDL_Rect source{32, 0, 16, 16};
            for (int y = 0; y < kHeight; y += 16)
                for (int x = 0; x < kWidth; x += 16) {
                    const SDL_Rect rect{x, y, 16, 16};
                    SDL_RenderCopy(g_sdl.renderer, g_sdl.page, &source, &rect);
                }
        });
    }
}
BENCHMARK(BM_SdlRenderer_BackgroundTiled)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

void BM_Ours_SpriteDrawSimple(benchmark::State& state) {
    Start();
    const std::vector<Place> places = Places();
    VertexBatch_ResetCounters();
    int64_t frames = 0;
    for (auto _ : state) {
        g_ours.Frame([&] {
            for (const Place& p : places) g_ours.sprite->DrawSimple(0, p.x, p.y);
        });
        ++frames;
    }
    CountQuads(state, frames);
}
BENCHMARK(BM_Ours_SpriteDrawSimple)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

void BM_SdlRenderer_Copy(benchmark::State& state) {
    Start();
    const std::vector<Place> places = Places();
    for (auto _ : state) {
        g_sdl.Frame([&] {
            const SDL_Rect source{0, 0, 32, 32};
            for (const Place& p : places) {
                const SDL_Rect rect{static_cast<int>(p.x) - 16, static_cast<int>(p.y) - 16, 32, 32};
                SDL_RenderCopy(g_sdl.renderer, g_sdl.page, &source, &rect);
            }
        });
    }
}
BENCHMARK(BM_SdlRenderer_Copy)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

void BM_Ours_SpriteDraw(benchmark::State& state) {
    Start();
    const std::vector<Place> places = Places();
    VertexBatch_ResetCounters();
    int64_t frames = 0;
    for (auto _ : state) {
        g_ours.Frame([&] {
            for (const Place& p : places) g_ours.sprite->Draw(0, p.x, p.y, p.scale, p.scale, p.angle, 0xFFFFFFu, 1.0f);
        });
        ++frames;
    }
    CountQuads(state, frames);
}
BENCHMARK(BM_Ours_SpriteDraw)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

// SDL turns clockwise; the angle is negated so both sides cover the same pixels.
void BM_SdlRenderer_CopyEx(benchmark::State& state) {
    Start();
    const std::vector<Place> places = Places();
    for (auto _ : state) {
        g_sdl.Frame([&] {
            const SDL_Rect source{0, 0, 32, 32};
            for (const Place& p : places) {
                const float size = 32.0f * p.scale;
                const SDL_FRect rect{p.x - size / 2, p.y - size / 2, size, size};
                SDL_RenderCopyExF(g_sdl.renderer, g_sdl.page, &source, &rect, -p.angle, nullptr, SDL_FLIP_NONE);
            }
        });
    }
}
BENCHMARK(BM_SdlRenderer_CopyEx)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"BM_Ours_BackgroundTiled", "BM_SdlRenderer_BackgroundTiled", "(1,500 tiles, target <= 1.25)"},
         {"BM_Ours_SpriteDrawSimple", "BM_SdlRenderer_Copy", "(N = 10,000, target <= 1.25)"},
         {"BM_Ours_SpriteDraw", "BM_SdlRenderer_CopyEx", "(N = 10,000, target <= 1.25)"}});
}
