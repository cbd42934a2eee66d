// Shared by the drawing benchmarks: the headless software-GL environment, the
// runner's side of a frame (window, device, back buffer and a read-back surface),
// a texture page with its entry records, and the 32x32 sprite drawn from it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "draw/sprite/sprite.h"
#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"

namespace bench {

// SDL's offscreen driver over Mesa's software rasteriser with two threads, unless
// the environment says otherwise.
inline void UseOffscreenSoftwareGl() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("LP_NUM_THREADS", "2", 0);
}

// Once per program: the offscreen software GL, then every side given (each with a
// Start() answering whether it could start). A side that cannot start ends the
// benchmark with SDL's reason.
template <class... Sides>
void StartSidesOnce(Sides&... sides) {
    static bool ready = false;
    if (ready) return;
    UseOffscreenSoftwareGl();
    if (!(sides.Start() && ...)) {
        std::fprintf(stderr, "graphics not available: %s\n", SDL_GetError());
        std::exit(1);
    }
    ready = true;
}

// A square page's pixels (ARGB): a checker with a translucent corner in each 32x32 image.
inline std::vector<uint32_t> CheckerPagePixels(int side) {
    std::vector<uint32_t> pixels(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pixels[static_cast<size_t>(y) * side + x] = (((x / 4) + (y / 4)) % 2 == 0 ? 0xFFFF8040u : 0xFF2040FFu) &
                                                        ((x % 32 < 4 && y < 4) ? 0x80FFFFFFu : 0xFFFFFFFFu);
    return pixels;
}

// A 22-byte entry record: the stored image at (x, y) of w x h, untrimmed, on `page` (a texture id).
inline std::vector<uint8_t> EntryRecord(int x, int y, int w, int h, int page) {
    const int fields[11] = {x, y, w, h, 0, 0, w, h, w, h, page};
    std::vector<uint8_t> r(22);
    for (int k = 0; k < 11; ++k) {
        r[2 * k] = static_cast<uint8_t>(fields[k] & 0xFF);
        r[2 * k + 1] = static_cast<uint8_t>((fields[k] >> 8) & 0xFF);
    }
    return r;
}

// The runner's window and device, quiet, with the back buffer and a system-memory
// surface each frame is read back into.
struct RunnerFrame {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GpuSurface* readBack = nullptr;
    GpuSurface* back = nullptr;
    int width = 0;
    int height = 0;

    bool Open(int frameWidth, int frameHeight) {
        width = frameWidth;
        height = frameHeight;
        static TErrStreamConsole quiet;
        LogConsole = &quiet;
        Window_Create(width, height, 0);
        if (!GR_D3D_Init(width, height, 0)) return false;
        window = SDL_GL_GetCurrentWindow();
        context = SDL_GL_GetCurrentContext();
        GpuDevice* device = Graphics_Device();
        device->GetBackBuffer(&back);
        return device->CreateOffscreenPlainSurface(width, height, GpuFormat::A8R8G8B8, GpuPool::SystemMem, &readBack) ==
               GpuResult::Ok;
    }

    // One frame: the view over the whole frame cleared to black, `draw`, then the
    // batch flushed and the frame read back.
    template <typename Draw>
    void Frame(Draw draw) {
        SDL_GL_MakeCurrent(window, context);
        Graphics_BeginFrame();
        Graphics_SetViewArea(0, 0, width, height, 0);
        Graphics_ClearScreen(0, 1.0f, 0, 7);
        draw();
        Graphics_Flush();
        Graphics_Device()->GetRenderTargetData(back, readBack);
        Graphics_EndFrame(false);
    }
};

// A new one-frame 32x32 sprite (the only one in a fresh table) over `record`.
inline CSprite* MakeSprite32(const std::vector<uint8_t>& record) {
    Sprite_ResetTable();
    CSprite* sprite = Sprite_Data(Sprite_AddEmpty());
    sprite->width = sprite->height = 32;
    sprite->bboxRight = sprite->bboxBottom = 31;
    sprite->frameCount = 1;
    sprite->ComputeBoundingRadius();
    sprite->frameEntries = static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(sizeof(uint8_t*)));
    sprite->frameEntries[0] = record.data();
    return sprite;
}

// Keeps the vertices of the draws made while it watches the batch, for an anchor
// to draw the same. `Vertex` is the batch's vertex form: Vertex24 carries texture
// coordinates, Vertex16 none (they come out as 0, 0).
template <typename Vertex>
class BatchCapture : public VertexBatchWatcher {
public:
    std::vector<SDL_Vertex> vertices;
    void Settle() override {
        if (pending_ == nullptr) return;
        for (int32_t i = 0; i < count_; ++i) {
            Vertex v;
            std::memcpy(&v, pending_ + static_cast<size_t>(i) * static_cast<size_t>(stride_), sizeof v);
            const SDL_Color colour{static_cast<uint8_t>(v.colour >> 16), static_cast<uint8_t>(v.colour >> 8),
                                   static_cast<uint8_t>(v.colour), static_cast<uint8_t>(v.colour >> 24)};
            SDL_FPoint uv{0, 0};
            if constexpr (requires { v.u; }) uv = SDL_FPoint{v.u, v.v};
            vertices.push_back(SDL_Vertex{SDL_FPoint{v.x, v.y}, colour, uv});
        }
        pending_ = nullptr;
    }
    void Reserved(int32_t, CTextureM*, int32_t stride, int32_t n, const void* first) override {
        Settle();
        pending_ = static_cast<const uint8_t*>(first);
        stride_ = stride;
        count_ = n;
    }
    void Trimmed(int32_t) override {}

private:
    const uint8_t* pending_ = nullptr;
    int32_t stride_ = static_cast<int32_t>(sizeof(Vertex));
    int32_t count_ = 0;
};

}  // namespace bench
