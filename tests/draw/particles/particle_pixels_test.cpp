// Shape particles drawn for real (Mesa under the offscreen driver), point sampled,
// against a reference blended here pixel by pixel from the shape pictures decoded
// with libpng: a square in the normal blend mode and a disk added on top of it.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "draw/layers/particles.h"
#include "draw/particles/particle_draw.h"
#include "draw/particles/particle_engine.h"
#include "draw/particles/particle_shapes.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/pixel_transfers.h"
#include "render/window/graphics_window.h"
#include "support/render/real_device.h"

namespace particle_pixels_test {

constexpr int32_t kWidth = 160, kHeight = 96;
constexpr uint32_t kClear = 0xFF305030u;  // the same read as RGB or BGR

// Shape k's picture as 64 x 64 words 0xAARRGGBB.
std::vector<uint32_t> ShapeTexels(int32_t k) {
    // The simplified libpng interface needs the structure zeroed and its version set before the
    // first read.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    const ParticleShapeBlob& blob = kParticleShapeBlobs[k];
    std::vector<uint32_t> texels;
    // A picture that cannot be read gives an empty vector, which the size checks in the test turn
    // into a failure.
    if (png_image_begin_read_from_memory(&image, kParticleShapePng + blob.offset, blob.size) == 0) return texels;
    // Bytes in the order blue, green, red, alpha read as 0xAARRGGBB words on a little-endian
    // machine.
    image.format = PNG_FORMAT_BGRA;
    texels.resize(static_cast<size_t>(image.width) * image.height);
    // A row stride of 0 means tightly packed rows, which matches the buffer of width times height
    // words.
    if (png_image_finish_read(&image, nullptr, texels.data(), 0, nullptr) == 0) texels.clear();
    return texels;
}

// Takes one 8-bit channel out of a word and scales it to the range 0 to 1.
double Channel(uint32_t word, int shift) { return ((word >> shift) & 0xFF) / 255.0; }

class ParticlePixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = LogConsole;
        LogConsole = &console_;
        // The device and an open frame come before the viewport, the view area and the textures.
        // The view has the size of the window, so one unit is one pixel.
        ASSERT_TRUE(OpenRealDevice(kWidth, kHeight));
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
        Particle_Init();
        Graphics_SetEmbeddedImages(Particle_ProgramImageTable());
        Particle_CreateTextures();
    }
    void TearDown() override {
        // Goes backwards through SetUp: particles while the device still exists, then the frame,
        // the device and the window. The console is restored last, before console_ is destroyed.
        Particle_Shutdown();
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        LogConsole = saved_;
    }
    TErrStreamConsole console_;
    tagIConsole* saved_ = nullptr;
};

TEST_F(ParticlePixelTest, NormalAndAdditiveShapesEqualTheirBlendedPictures) {
    const std::vector<uint32_t> square = ShapeTexels(2), disk = ShapeTexels(1);
    // Fatal, because the blending loop below indexes 64 x 64 texels without further checks.
    ASSERT_EQ(square.size(), 64u * 64u);
    ASSERT_EQ(disk.size(), 64u * 64u);

    const int32_t ps = ParticleSystem_Create(), normal = ParticleType_Create(), added = ParticleType_Create();
    ParticleType_SetShape(normal, 2);
    ParticleType_SetColour1(normal, 0x40C0FF);  // BGR: red FF, green C0, blue 40
    ParticleType_SetAlpha1(normal, 0.6f);
    ParticleType_SetShape(added, 1);
    ParticleType_SetColour1(added, 0xFF2010);  // red 10, green 20, blue FF
    ParticleType_SetAlpha1(added, 0.8f);
    ParticleType_SetBlend(added, true);
    ParticleSystem_CreateParticles(ps, 50.4f, 40.9f, normal, 1);  // drawn on (50, 40)
    ParticleSystem_CreateParticles(ps, 90.0f, 50.0f, added, 1);
    // This square overlaps the first square and the disk, so the order of drawing matters, and its
    // two leftmost columns fall outside the window.
    ParticleSystem_CreateParticles(ps, 30.0f, 60.0f, normal, 1);  // back to normal after the disk

    // With interpolation off each pixel takes exactly one texel, which lets the reference look
    // texels up directly.
    Graphics_SetInterpolation(false);
    Graphics_ClearScreen(kClear, 1.0f, 0, 7);
    ParticleSystem_Draw(ps);
    // Batched quads have to reach the device before the back buffer is read.
    Graphics_Flush();
    // Drawing the system must leave the interpolation setting as it was.
    EXPECT_FALSE(Graphics_GetInterpolation());
    int32_t w = kWidth, h = kHeight;
    uint32_t* pixels = Graphics_ReadBackBuffer(kWidth, kHeight, 0, 0, &w, &h);
    ASSERT_TRUE(pixels != nullptr && w == kWidth && h == kHeight);

    struct Drawn {
        int32_t cx, cy;
        const std::vector<uint32_t>* texels;
        uint32_t colour;  // ARGB
        bool additive;
    };
    // The type colours rewritten from BGR to ARGB with the alpha in front: 0.6 x 255 = 153 = 0x99
    // and 0.8 x 255 = 204 = 0xCC. The entries follow the drawing order, since normal blending
    // depends on it.
    const Drawn drawn[] = {{50, 40, &square, 0x99FFC040u, false},
                           {90, 50, &disk, 0xCC1020FFu, true},
                           {30, 60, &square, 0x99FFC040u, false}};
    int bad = 0;
    std::string report;
    for (int32_t j = 0; j < kHeight; ++j) {
        for (int32_t i = 0; i < kWidth; ++i) {
            double rgb[3] = {Channel(kClear, 16), Channel(kClear, 8), Channel(kClear, 0)};
            for (const Drawn& d : drawn) {
                // The quad starts 32 pixels left of and above its centre: for (50, 40), pixel (18,
                // 8) reads texel (0, 0).
                const int32_t tx = i - (d.cx - 32), ty = j - (d.cy - 32);
                if (tx < 0 || ty < 0 || tx >= 64 || ty >= 64) continue;
                const uint32_t texel = (*d.texels)[static_cast<size_t>(ty * 64 + tx)];
                const double a = Channel(texel, 24) * Channel(d.colour, 24);
                for (int c = 0; c < 3; ++c) {
                    const int shift = 16 - 8 * c;
                    const double s = Channel(texel, shift) * Channel(d.colour, shift);
                    // Additive results are capped at 1 as on the device. In normal mode an opaque
                    // white texel with alpha 0.6 turns the clear red 0x30 into 0.6 + 0.188 x 0.4 =
                    // 0.675, that is 172.
                    rgb[c] = d.additive ? std::min(1.0, rgb[c] + s * a) : s * a + rgb[c] * (1 - a);
                }
            }
            const uint32_t got = pixels[j * kWidth + i];
            for (int c = 0; c < 3; ++c) {
                const long want = std::lround(rgb[c] * 255.0);
                const long have = static_cast<long>((got >> (16 - 8 * c)) & 0xFF);
                // The device rounds to 8 bits after each quad while the reference rounds once at
                // the end, so a difference of up to 2 is accepted.
                if (std::labs(want - have) > 2) {
                    // The report stops after eight entries, but the count goes on. The break below
                    // leaves the channel loop, so bad counts pixels, not channels.
                    if (++bad <= 8) {
                        char line[96];
                        std::snprintf(line, sizeof line, "(%d, %d) channel %d: got %ld want %ld\n", i, j, c, have,
                                      want);
                        report += line;
                    }
                    break;
                }
            }
        }
    }
    EXPECT_EQ(bad, 0) << report;
    // The caller owns the pixels read back and releases them here.
    MEM_FREE(pixels);
}

}  // namespace particle_pixels_test
