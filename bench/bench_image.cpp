// Images on their way in, on the offscreen software rasteriser (Mesa llvmpipe):
// - decoding a 2048 x 2048 RGBA PNG through PNG_DecodeImage against a bare libpng
//   decode of the same bytes into 4-byte pixels (target: within 1.1x);
// - making a texture page from the same PNG (GR_Texture_LoadPage: decoded, uploaded
//   through the device layer, freed again) against the bare decode plus a bare
//   glTexSubImage2D of the same pixels in a context of its own (target: within 1.2x
//   of their sum).
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "bare_gl.h"
#include "bench_ratio.h"
#include "core/console.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/image/image_decode.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "support/render/image_fixtures.h"

namespace {

constexpr int kSide = 2048;

const std::vector<uint8_t>& PngBytes() {
    static const std::vector<uint8_t> bytes = [] {
        image_fixtures::PngDesc desc{kSide, kSide, PNG_COLOR_TYPE_RGB_ALPHA, 8, {}, {}, {}, PNG_INTERLACE_NONE};
        desc.rows.resize(size_t(kSide) * kSide * 4);
        // Smooth gradients with some noise, like painted sprite pages.
        uint32_t seed = 12345;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                seed = seed * 1664525u + 1013904223u;
                uint8_t* p = &desc.rows[(size_t(y) * kSide + x) * 4];
                p[0] = static_cast<uint8_t>(x / 8 + (seed >> 29));
                p[1] = static_cast<uint8_t>(y / 8);
                p[2] = static_cast<uint8_t>((x + y) / 16);
                p[3] = (x / 64 + y / 64) % 3 == 0 ? 0 : 255;
            }
        return image_fixtures::EncodePng(desc);
    }();
    return bytes;
}

class Quiet final : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

void BM_Ours_DecodePng2048(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = PngBytes();
    for (auto _ : state) {
        int32_t w = 0, h = 0;
        uint8_t* px = PNG_DecodeImage(bytes.data(), bytes.size(), &w, &h, false);
        benchmark::DoNotOptimize(px);
        PNG_FreeImage();
    }
}
BENCHMARK(BM_Ours_DecodePng2048)->Unit(benchmark::kMillisecond);

struct Reader {
    const uint8_t* data;
    size_t size, pos;
};
void ReadCallback(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (n > r->size - r->pos) png_error(png, "eof");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

// The bare decode into 4-byte pixels (blue, green, red, alpha).
void BareDecode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels) {
    Reader reader{bytes.data(), bytes.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    pixels.resize(size_t(kSide) * kSide * 4);
    std::vector<png_bytep> rows(kSide);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &reader, ReadCallback);
        png_read_info(png, info);
        png_set_bgr(png);
        png_read_update_info(png, info);
        for (int i = 0; i < kSide; ++i) rows[size_t(i)] = pixels.data() + size_t(i) * kSide * 4;
        png_read_image(png, rows.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
}

void BM_Anchor_LibpngDecode2048(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = PngBytes();
    for (auto _ : state) {
        std::vector<uint8_t> pixels;
        BareDecode(bytes, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_Anchor_LibpngDecode2048)->Unit(benchmark::kMillisecond);

// ---- texture pages ----

// The runner's device on its window (made once).
bool StartDevice() {
    static const bool started = [] {
        Window_Create(64, 64, 0);
        return GR_D3D_Init(64, 64, 0);
    }();
    return started;
}

void BM_Ours_TexturePage2048(benchmark::State& state) {
    if (!StartDevice()) {
        state.SkipWithError("no device");
        return;
    }
    const std::vector<uint8_t>& bytes = PngBytes();
    for (auto _ : state) {
        int32_t id = GR_Texture_LoadPage(bytes.data(), bytes.size(), 0);
        if (GR_Texture_Get(id) == nullptr) state.SkipWithError("the page was not made");
        GR_Texture_Free(id);
    }
}
BENCHMARK(BM_Ours_TexturePage2048)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A bare OpenGL context of its own with one 2048 x 2048 texture.
struct BareGl {
    decltype(&::glGenTextures) genTextures = nullptr;
    decltype(&::glBindTexture) bindTexture = nullptr;
    decltype(&::glTexImage2D) texImage2D = nullptr;
    decltype(&::glTexSubImage2D) texSubImage2D = nullptr;
    decltype(&::glFinish) finish = nullptr;
    decltype(&::glDeleteTextures) deleteTextures = nullptr;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint texture = 0;

    bool Start() {
        if (window != nullptr) return context != nullptr;
        if (!bench::OpenBareGl(window, context)) return false;
        genTextures = reinterpret_cast<decltype(genTextures)>(SDL_GL_GetProcAddress("glGenTextures"));
        bindTexture = reinterpret_cast<decltype(bindTexture)>(SDL_GL_GetProcAddress("glBindTexture"));
        texImage2D = reinterpret_cast<decltype(texImage2D)>(SDL_GL_GetProcAddress("glTexImage2D"));
        texSubImage2D = reinterpret_cast<decltype(texSubImage2D)>(SDL_GL_GetProcAddress("glTexSubImage2D"));
        finish = reinterpret_cast<decltype(finish)>(SDL_GL_GetProcAddress("glFinish"));
        deleteTextures = reinterpret_cast<decltype(deleteTextures)>(SDL_GL_GetProcAddress("glDeleteTextures"));
        genTextures(1, &texture);
        bindTexture(GL_TEXTURE_2D, texture);
        texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        return true;
    }
};
BareGl g_gl;

// Runs `upload` (given the decoded pixels) in the bare context for each iteration,
// the runner's context current again afterwards.
template <typename Upload>
void RunBare(benchmark::State& state, Upload upload) {
    if (!StartDevice() || !g_gl.Start()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    std::vector<uint8_t> pixels;
    BareDecode(PngBytes(), pixels);
    SDL_Window* runnerWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext runnerContext = SDL_GL_GetCurrentContext();
    SDL_GL_MakeCurrent(g_gl.window, g_gl.context);
    for (auto _ : state) {
        upload(pixels.data());
        g_gl.finish();
    }
    g_gl.bindTexture(GL_TEXTURE_2D, g_gl.texture);
    SDL_GL_MakeCurrent(runnerWindow, runnerContext);
}

void BM_Anchor_TexSubImage2048(benchmark::State& state) {
    RunBare(state, [](const uint8_t* pixels) {
        g_gl.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    });
}
BENCHMARK(BM_Anchor_TexSubImage2048)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// For comparison: a new texture made, filled and deleted each time in the bare context
// (what making a page costs the driver beyond the upload).
void BM_Anchor_NewTexture2048(benchmark::State& state) {
    RunBare(state, [](const uint8_t* pixels) {
        GLuint texture = 0;
        g_gl.genTextures(1, &texture);
        g_gl.bindTexture(GL_TEXTURE_2D, texture);
        g_gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        g_gl.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
        g_gl.finish();
        g_gl.deleteTextures(1, &texture);
    });
}
BENCHMARK(BM_Anchor_NewTexture2048)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void PrintSums(const bench::RatioReporter& reporter) {
    const double ours = reporter.Time("BM_Ours_TexturePage2048");
    const double decode = reporter.Time("BM_Anchor_LibpngDecode2048");
    const double upload = reporter.Time("BM_Anchor_TexSubImage2048");
    if (ours < 0 || decode <= 0 || upload <= 0) return;
    std::printf(
        "ratio BM_Ours_TexturePage2048 / (BM_Anchor_LibpngDecode2048 + BM_Anchor_TexSubImage2048) = %.3f "
        "(target <= 1.2)\n",
        ours / (decode + upload));
    // The same with the bare texture made as well as filled, as making a page must.
    const double made = reporter.Time("BM_Anchor_NewTexture2048");
    if (made > 0)
        std::printf("ratio BM_Ours_TexturePage2048 / (BM_Anchor_LibpngDecode2048 + BM_Anchor_NewTexture2048) = %.3f\n",
                    ours / (decode + made));
}

}  // namespace

int main(int argc, char** argv) {
    Quiet quiet;
    LogConsole = &quiet;
    return bench::RunWithRatios(
        argc, argv, {{"BM_Ours_DecodePng2048", "BM_Anchor_LibpngDecode2048", "(target <= 1.1)"}}, PrintSums);
}
