// A 16 x 16 render target (with a depth-stencil surface) on the runner's device,
// drawn through the batch for real (OpenGL, offscreen on Mesa) under the 2D view of
// the target, and read back as ARGB words; plus a CPU reference of the
// rasterisation rules the expectations are computed with; and a frame open on the
// recording device for the tests that check what reaches the batch.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/device/render_state_cache.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/window/graphics_window.h"
#include "support/render/real_device.h"

namespace render_test {

constexpr int kSize = 16;

// A render target's pixels after drawing what is batched, read through a system
// memory copy.
inline std::vector<uint32_t> ReadTarget(GpuDevice* device, GpuSurface* target, int width, int height) {
    Graphics_Flush();
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    GpuSurface* copy = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, GpuFormat::A8R8G8B8, GpuPool::SystemMem, &copy),
              GpuResult::Ok);
    if (copy == nullptr) return pixels;
    EXPECT_EQ(device->GetRenderTargetData(target, copy), GpuResult::Ok);
    std::memcpy(pixels.data(), copy->Pixels(), pixels.size() * 4);
    copy->Release();
    return pixels;
}

// A 100 x 100 frame open on the recording device (no window, no GPU): what the
// batch receives is logged, not drawn.
class RecordingFrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = LogConsole;
        LogConsole = &log_;
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Gpu_SetBackend(GpuBackend::Recording);
        Window_Create(100, 100, 0);
        ASSERT_TRUE(GR_D3D_Init(100, 100, 0));
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_SetViewArea(0, 0, 100, 100, 0);
        Graphics_ResetPrimitives();
    }
    void TearDown() override {
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Gpu_SetBackend(GpuBackend::OpenGL);
        LogConsole = saved_;
    }
    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
};

class TargetFixture : public ::testing::Test {
protected:
    void SetUp() override { Start(0); }

    // Opens the real device with vertex-buffer method `method` and draws into a
    // square target of `side` pixels with a depth surface of its own.
    void Start(int32_t method, int side = kSize) {
        side_ = side;
        saved_ = LogConsole;
        LogConsole = &log_;
        GraphicsDeviceOptions options;
        options.vertexBufferMethod = method;
        Graphics_SetDeviceOptions(options);
        ASSERT_TRUE(OpenRealDevice(64, 64));
        device_ = Graphics_Device();
        ASSERT_TRUE(Graphics_BeginFrame());
        ASSERT_EQ(device_->CreateRenderTarget(side, side, GpuFormat::A8R8G8B8, 0, false, &target_), GpuResult::Ok);
        ASSERT_EQ(device_->CreateDepthStencilSurface(side, side, GpuFormat::D24S8, 0, &depth_), GpuResult::Ok);
        device_->GetRenderTarget(0, &back_);
        device_->GetDepthStencilSurface(&backDepth_);
        device_->SetRenderTarget(0, target_);
        device_->SetDepthStencilSurface(depth_);
        Graphics_SetViewport(0, 0, side, side);
        Graphics_SetViewArea(0, 0, side, side, 0);
        Graphics_ResetPrimitives();
    }

    void TearDown() override {
        if (device_ != nullptr) {
            Graphics_Flush();
            device_->SetRenderTarget(0, back_);
            device_->SetDepthStencilSurface(backDepth_);
            for (GpuSurface* s : {target_, depth_, back_, backDepth_})
                if (s != nullptr) s->Release();
            Graphics_EndFrame(false);
        }
        Graphics_Shutdown();
        Window_Destroy();
        Graphics_SetDeviceOptions(GraphicsDeviceOptions{});
        if (saved_ != nullptr) LogConsole = saved_;
    }

    void Clear(uint32_t argb) { Graphics_ClearScreen(ToBgr(argb), 1.0f, 0, 7); }

    // The target's pixels after drawing what is batched.
    std::vector<uint32_t> Pixels() { return ReadTarget(device_, target_, side_, side_); }

    // BGR with alpha on top, from ARGB.
    static uint32_t ToBgr(uint32_t argb) {
        return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
    }

    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
    GpuDevice* device_ = nullptr;
    GpuSurface* target_ = nullptr;
    GpuSurface* depth_ = nullptr;
    GpuSurface* back_ = nullptr;
    GpuSurface* backDepth_ = nullptr;
    int side_ = kSize;
};

// ---- the CPU reference ----

struct RefColour {
    double a = 0, r = 0, g = 0, b = 0;  // 0..1
};

inline RefColour FromArgb(uint32_t c) {
    return RefColour{static_cast<double>(c >> 24) / 255.0, static_cast<double>((c >> 16) & 0xFF) / 255.0,
                     static_cast<double>((c >> 8) & 0xFF) / 255.0, static_cast<double>(c & 0xFF) / 255.0};
}

inline uint32_t ToArgb(const RefColour& c) {
    auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// Whether two ARGB words differ by at most `tolerance` in every channel.
inline bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(x - y) > tolerance) return false;
    }
    return true;
}

struct RefVertex {
    double x, y;
    uint32_t colour;
};

// Pixels of a 16 x 16 image and what the reference knows about each: a pixel whose
// centre lies within `kAmbiguous` of a triangle edge may go either way on real
// hardware and is left out of the comparison.
struct RefImage {
    static constexpr double kAmbiguous = 1.0 / 64.0;
    uint32_t pixels[kSize * kSize] = {};
    bool unsure[kSize * kSize] = {};

    explicit RefImage(uint32_t fill) { std::fill(std::begin(pixels), std::end(pixels), fill); }

    // A triangle in vertex space (the 2D view puts pixel (i, j)'s centre at
    // (i + 0.5, j + 0.5)), Gouraud colours, drawn with `blend` (dest, src) -> result.
    template <typename Blend>
    void Triangle(const RefVertex& a, const RefVertex& b, const RefVertex& c, Blend blend) {
        double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (area == 0.0) return;
        for (int j = 0; j < kSize; ++j) {
            for (int i = 0; i < kSize; ++i) {
                double px = i + 0.5, py = j + 0.5;
                double w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                double w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                double w2 = 1.0 - w0 - w1;
                auto distance = [&](const RefVertex& p, const RefVertex& q) {
                    double ex = q.x - p.x, ey = q.y - p.y;
                    return std::fabs((px - p.x) * ey - (py - p.y) * ex) / std::sqrt(ex * ex + ey * ey);
                };
                double nearest = std::min({distance(a, b), distance(b, c), distance(c, a)});
                bool inside = w0 >= 0 && w1 >= 0 && w2 >= 0;
                if (nearest < kAmbiguous) {
                    unsure[j * kSize + i] = true;
                    continue;
                }
                if (!inside) continue;
                RefColour ca = FromArgb(a.colour), cb = FromArgb(b.colour), cc = FromArgb(c.colour);
                RefColour src{w0 * ca.a + w1 * cb.a + w2 * cc.a, w0 * ca.r + w1 * cb.r + w2 * cc.r,
                              w0 * ca.g + w1 * cb.g + w2 * cc.g, w0 * ca.b + w1 * cb.b + w2 * cc.b};
                pixels[j * kSize + i] = ToArgb(blend(FromArgb(pixels[j * kSize + i]), src));
            }
        }
    }
    template <typename Blend>
    void Quad(double x1, double y1, double x2, double y2, uint32_t colour, Blend blend) {
        Triangle({x1, y1, colour}, {x2, y1, colour}, {x2, y2, colour}, blend);
        Triangle({x2, y2, colour}, {x1, y2, colour}, {x1, y1, colour}, blend);
    }
};

// Normal alpha blending: src x alpha + dest x (1 - alpha), alpha likewise.
inline RefColour BlendNormal(const RefColour& d, const RefColour& s) {
    return RefColour{s.a * s.a + d.a * (1 - s.a), s.r * s.a + d.r * (1 - s.a), s.g * s.a + d.g * (1 - s.a),
                     s.b * s.a + d.b * (1 - s.a)};
}

// Pixels that differ from the reference by more than `tolerance` (unsure ones skipped).
inline int Mismatches(const std::vector<uint32_t>& got, const RefImage& want, int tolerance, std::string* report) {
    int bad = 0;
    for (int k = 0; k < kSize * kSize; ++k) {
        if (want.unsure[k] || Near(got[k], want.pixels[k], tolerance)) continue;
        if (++bad <= 8 && report != nullptr) {
            char line[96];
            std::snprintf(line, sizeof line, "(%d, %d): got %08X want %08X\n", k % kSize, k / kSize, got[k],
                          want.pixels[k]);
            *report += line;
        }
    }
    return bad;
}

}  // namespace render_test
