// Decoding a 2048 x 2048 RGBA PNG through PNG_DecodeImage against a bare libpng
// decode of the same bytes into 4-byte pixels (target: within 1.1x).
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "core/console.h"
#include "render/image_decode.h"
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

void BM_Anchor_LibpngDecode2048(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = PngBytes();
    for (auto _ : state) {
        Reader reader{bytes.data(), bytes.size(), 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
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
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_Anchor_LibpngDecode2048)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Quiet quiet;
    LogConsole = &quiet;
    return bench::RunWithRatios(argc, argv,
                                {{"BM_Ours_DecodePng2048", "BM_Anchor_LibpngDecode2048", "(target <= 1.1)"}});
}
