// A posed skeleton of 200 region attachments (32x32, turned and spread over the
// target, one atlas page) drawn into an 800x480 back buffer through
// CSkeletonSprite::Draw, against SDL_RenderGeometry drawing the same quads (the
// vertices our side put in the batch, with the same texture and colours) in the same
// run (target: within 1.3x of its frame time). Every frame ends by reading the whole
// target back, on both sides.
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/skeleton_scramble.h"
#include "draw_bench_support.h"
#include "platform/skeleton/skeleton_kit.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/vertex_batch.h"
#include "sdl_renderer_anchor.h"
#include "support/render/image_fixtures.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr int kRegions = 200;
constexpr int kPage = 64;  // the region: the page's 32x32 image at (0, 0)

// 200 slots on the root, each showing its own region attachment of the one atlas
// region, placed 20 across and 10 down about the skeleton's origin and turned.
std::string Json() {
    std::string slots, skin;
    for (int i = 0; i < kRegions; ++i) {
        const std::string n = std::to_string(i);
        const int x = -380 + (i % 20) * 40, y = -200 + (i / 20) * 44;
        slots += std::string(i > 0 ? "," : "") + "{\"name\": \"s" + n + "\", \"bone\": \"root\", \"attachment\": \"a" +
                 n + "\"}";
        skin += std::string(i > 0 ? "," : "") + "\"s" + n + "\": {\"a" + n +
                "\": {\"name\": \"tile\", \"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) +
                ", \"rotation\": " + std::to_string((i * 29) % 360) + ", \"width\": 32, \"height\": 32}}";
    }
    return "{\"bones\": [{\"name\": \"root\"}], \"slots\": [" + slots + "], \"skins\": {\"default\": {" + skin + "}}}";
}

std::string Atlas() {
    return "\npage.png\nsize: 64,64\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n"
           "tile\n  rotate: false\n  xy: 0, 0\n  size: 32, 32\n  orig: 32, 32\n  offset: 0, 0\n  index: -1\n";
}

std::vector<uint8_t> PagePng(const std::vector<uint32_t>& argb) {
    image_fixtures::PngDesc d;
    d.width = d.height = kPage;
    d.colourType = PNG_COLOR_TYPE_RGBA;
    for (uint32_t c : argb) {
        d.rows.insert(d.rows.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                     static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 24)});
    }
    return image_fixtures::EncodePng(d);
}

struct Ours : bench::RunnerFrame {
    CSkeletonSprite sprite;
    CSkeletonInstance* state = nullptr;
    std::vector<SDL_Vertex> triangles;

    bool Start() {
        if (!Open(kWidth, kHeight)) return false;
        const std::string json = Json(), atlas = Atlas();
        const std::vector<uint8_t> png = PagePng(bench::CheckerPagePixels(kPage));
        std::vector<uint8_t> record(json.begin(), json.end());
        Skeleton_Scramble(record.data(), record.size());
        std::vector<uint8_t> text(atlas.begin(), atlas.end());
        Skeleton_Scramble(text.data(), text.size());
        record.insert(record.end(), text.begin(), text.end());
        record.insert(record.end(), png.begin(), png.end());
        if (!sprite.LoadFromChunk(record.data(), static_cast<uint32_t>(json.size()),
                                  static_cast<uint32_t>(atlas.size()), static_cast<uint32_t>(png.size()), kPage, kPage))
            return false;
        state = new CSkeletonInstance(&sprite);
        state->Update(0, kWidth / 2.0f, kHeight / 2.0f, 1, 1, 0, nullptr);
        bench::BatchCapture<Vertex24> capture;
        VertexBatch_SetWatcher(&capture);
        Frame([this] { Draw(); });
        capture.Settle();
        VertexBatch_SetWatcher(nullptr);
        triangles = std::move(capture.vertices);
        return triangles.size() == static_cast<size_t>(kRegions) * 6;
    }
    void Draw() const { state->Draw(0xFFFFFFu, 1.0f); }
};

Ours g_ours;

struct SdlSide : SdlRendererAnchor {
    SDL_Texture* page = nullptr;
    bool Start() {
        if (!SdlRendererAnchor::Start(kWidth, kHeight)) return false;
        page = MakeTexture(bench::CheckerPagePixels(kPage), kPage, kPage);
        return page != nullptr;
    }
};
SdlSide g_sdl;

void Start() { bench::StartSidesOnce(g_ours, g_sdl); }

void BM_Ours_SkeletonRegions(benchmark::State& state) {
    Start();
    VertexBatch_ResetCounters();
    int64_t frames = 0;
    for (auto _ : state) {
        g_ours.Frame([] { g_ours.Draw(); });
        ++frames;
    }
    state.counters["quads_per_frame"] =
        static_cast<double>(VertexBatch_Stats().triangles) / 2.0 / static_cast<double>(frames > 0 ? frames : 1);
}
BENCHMARK(BM_Ours_SkeletonRegions)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

void BM_SdlRenderer_Geometry(benchmark::State& state) {
    Start();
    for (auto _ : state) {
        g_sdl.Frame([] {
            SDL_RenderGeometry(g_sdl.renderer, g_sdl.page, g_ours.triangles.data(),
                               static_cast<int>(g_ours.triangles.size()), nullptr, 0);
        });
    }
}
BENCHMARK(BM_SdlRenderer_Geometry)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv, {{"BM_Ours_SkeletonRegions", "BM_SdlRenderer_Geometry", "(200 regions, target <= 1.3)"}});
}
