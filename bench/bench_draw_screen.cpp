// A room's frame through the runner's frame drawing (RoomDrawing_Frame) on the
// offscreen software rasteriser (Mesa llvmpipe): 2,000 instances (a 32x32 sprite of
// one page, drawn by default) over 500 16x16 tiles, through two views (each showing the whole 800x480 room in half
// of the window) into the application surface, which is then copied into the
// 800x480 back buffer. Against SDL_Renderer (its OpenGL driver, batching on)
// drawing the same quads into one target texture per view and those two into the
// window's target in the same run (target: within 1.3x). Every frame ends by
// reading the whole back buffer (or target) back, on both sides.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_ratio.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "draw/draw_screen.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "draw_bench_support.h"
#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/surface.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "runner/run_state.h"
#include "runner/session/room_drawing.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/room/room.h"
#include "sdl_renderer_anchor.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr int kInstances = 2000;
constexpr int kTiles = 500;
constexpr int kPage = 64;  // the 32x32 sprite frame at (0, 0), the 16x16 tile source at (32, 0)

struct Point {
    float x, y;
};

// Inside the room, so neither side culls.
std::vector<Point> InstancePlaces() {
    std::vector<Point> places(kInstances);
    for (int i = 0; i < kInstances; ++i)
        places[i] = Point{static_cast<float>((i * 37) % (kWidth - 32)), static_cast<float>((i * 53) % (kHeight - 32))};
    return places;
}
// A 25 x 20 block of tiles at the room's top left.
std::vector<Point> TilePlaces() {
    std::vector<Point> places(kTiles);
    for (int i = 0; i < kTiles; ++i)
        places[i] = Point{static_cast<float>(i % 25 * 16), static_cast<float>(i / 25 * 16)};
    return places;
}

std::vector<uint32_t> PagePixels() { return bench::CheckerPagePixels(kPage); }

// ---- the runner's side: the frame of a room of the runner's ----

struct Ours : bench::RunnerFrame {
    std::vector<uint8_t> spriteRecord, tileRecord;
    CRoom* room = nullptr;

    bool Start() {
        if (!Open(kWidth, kHeight)) return false;
        std::vector<uint32_t> pixels = PagePixels();
        const int32_t page = GR_Texture_CreateFromData(kPage, kPage, pixels.data(), pixels.size() * 4);
        if (page < 0) return false;
        spriteRecord = bench::EntryRecord(0, 0, 32, 32, page);
        tileRecord = bench::EntryRecord(32, 0, 16, 16, page);
        bench::MakeSprite32(spriteRecord);  // sprite 0
        Background_AddEmpty();              // background 0: the tiles' source
        CBackground* tiles = Background_Data(0);
        if (tiles == nullptr) return false;
        tiles->entry = tileRecord.data();
        tiles->width = tiles->height = 16;

        // Two views of the whole room, side by side in the window; instances with
        // no Draw event of their own (drawn by default) over deeper tiles.
        Object_Init();
        const int32_t object = Object_AddNew();
        ObjectLists_Build();
        room = new CRoom;
        room->width = kWidth;
        room->height = kHeight;
        room->showColour = true;
        room->viewsEnabled = true;
        for (int v = 0; v < 2; ++v) {
            RoomView& view = room->views[v];
            view.visible = true;
            view.viewX = 0;
            view.viewY = 0;
            view.viewWidth = kWidth;
            view.viewHeight = kHeight;
            view.portX = v * kWidth / 2;
            view.portY = 0;
            view.portWidth = kWidth / 2;
            view.portHeight = kHeight;
            view.followObject = -1;
        }
        Room_SetCurrent(room);
        for (const Point& p : TilePlaces()) {
            RoomTile tile{};
            tile.x = p.x;
            tile.y = p.y;
            tile.background = 0;
            tile.sourceLeft = 0;
            tile.sourceTop = 0;
            tile.width = tile.height = 16;
            tile.depth = 1000.0f;
            tile.xScale = tile.yScale = 1.0f;
            tile.blend = 0xFFFFFFu;
            tile.alpha = 1.0f;
            tile.visible = true;
            room->AddTile(tile);
        }
        for (const Point& p : InstancePlaces()) room->CreateInstance(p.x, p.y, object)->SetSpriteIndex(0);
        Run_ClearPendingRoom();
        Draw_SetApplicationSurfaceSize(kWidth, kHeight);
        return true;
    }

    void Frame() {
        SDL_GL_MakeCurrent(window, context);
        Graphics_BeginFrame();
        RoomDrawing_Frame();
        Graphics_Flush();
        Graphics_Device()->GetRenderTargetData(back, readBack);
        Graphics_EndFrame(false);
    }
};

Ours g_ours;

// ---- SDL_Renderer: a target per view, both copied into the window's target ----

struct SdlSide : SdlRendererAnchor {
    SDL_Texture* page = nullptr;
    SDL_Texture* views[2] = {};
    std::vector<Point> instances = InstancePlaces();
    std::vector<Point> tilePlaces = TilePlaces();

    bool Start() {
        if (!SdlRendererAnchor::Start(kWidth, kHeight)) return false;
        page = MakeTexture(PagePixels(), kPage, kPage);
        for (SDL_Texture*& view : views) {
            view = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kWidth, kHeight);
            if (view == nullptr) return false;
        }
        return page != nullptr;
    }

    void DrawRoom() {
        const SDL_Rect tileSource{32, 0, 16, 16}, spriteSource{0, 0, 32, 32};
        for (const Point& p : tilePlaces) {
            const SDL_Rect rect{static_cast<int>(p.x), static_cast<int>(p.y), 16, 16};
            SDL_RenderCopy(renderer, page, &tileSource, &rect);
        }
        for (const Point& p : instances) {
            const SDL_Rect rect{static_cast<int>(p.x), static_cast<int>(p.y), 32, 32};
            SDL_RenderCopy(renderer, page, &spriteSource, &rect);
        }
    }

    void Frame() {
        for (SDL_Texture* view : views) {
            SDL_SetRenderTarget(renderer, view);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            DrawRoom();
        }
        SdlRendererAnchor::Frame([&] {
            for (int v = 0; v < 2; ++v) {
                const SDL_Rect port{v * kWidth / 2, 0, kWidth / 2, kHeight};
                SDL_RenderCopy(renderer, views[v], nullptr, &port);
            }
        });
    }
};

SdlSide g_sdl;

void Start() { bench::StartSidesOnce(g_ours, g_sdl); }

void BM_Ours_DrawScreen(benchmark::State& state) {
    Start();
    VertexBatch_ResetCounters();
    int64_t frames = 0;
    for (auto _ : state) {
        g_ours.Frame();
        ++frames;
    }
    state.counters["quads_per_frame"] =
        static_cast<double>(VertexBatch_Stats().triangles) / 2.0 / static_cast<double>(frames);
}
BENCHMARK(BM_Ours_DrawScreen)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

void BM_SdlRenderer_TwoViews(benchmark::State& state) {
    Start();
    for (auto _ : state) g_sdl.Frame();
}
BENCHMARK(BM_SdlRenderer_TwoViews)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv, {{"BM_Ours_DrawScreen", "BM_SdlRenderer_TwoViews", "(2,000 instances, 500 tiles, target <= 1.3)"}});
}
