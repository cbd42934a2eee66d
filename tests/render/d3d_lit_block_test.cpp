// A block in perspective under a directional light and the ambient light, drawn for
// real (OpenGL, offscreen on Mesa) through the d3d builtins, against a CPU
// reference that projects the block's twelve triangles with the device's matrices,
// keeps the nearest face at each pixel and lights it with the fixed-function
// equation: ambient + vertex colour x light colour x max(N.L, 0), clamped.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/value/value.h"
#include "render/d3d/d3d_builtins.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/shader/shader.h"
#include "render_fixture.h"

namespace {

constexpr int kSide = 48;

void Call(const char* name, std::initializer_list<double> values = {}) {
    std::vector<ScriptValue> args;
    for (double v : values) args.push_back(ScriptValue::Real(v));
    ScriptValue result = ScriptValue::Undefined();
    for (int32_t i = 0; i < kD3DFunctionCount; ++i) {
        if (std::strcmp(kD3DFunctions[i].name, name) != 0) continue;
        kD3DFunctions[i].function(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return;
    }
    ADD_FAILURE() << name << " is not registered";
}

struct V3 {
    double x, y, z;
};
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

class D3DLitBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = LogConsole;
        LogConsole = &log_;
        ASSERT_TRUE(OpenRealDevice(64, 64));
        device_ = Graphics_Device();
        ASSERT_TRUE(Graphics_BeginFrame());
        ASSERT_EQ(device_->CreateRenderTarget(kSide, kSide, GpuFormat::A8R8G8B8, 0, false, &target_), GpuResult::Ok);
        ASSERT_EQ(device_->CreateDepthStencilSurface(kSide, kSide, GpuFormat::D24S8, 0, &depth_), GpuResult::Ok);
        device_->GetRenderTarget(0, &back_);
        device_->GetDepthStencilSurface(&backDepth_);
        device_->SetRenderTarget(0, target_);
        device_->SetDepthStencilSurface(depth_);
        Graphics_SetViewport(0, 0, kSide, kSide);
        Graphics_ResetPrimitives();
    }
    void TearDown() override {
        Call("d3d_set_lighting", {0});
        Call("d3d_end");
        Graphics_Lighting = ShaderLightingBlock{};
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
        LogConsole = saved_;
    }

    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
    GpuDevice* device_ = nullptr;
    GpuSurface* target_ = nullptr;
    GpuSurface* depth_ = nullptr;
    GpuSurface* back_ = nullptr;
    GpuSurface* backDepth_ = nullptr;
};

TEST_F(D3DLitBlockTest, MatchesTheCpuReference) {
    Graphics_ClearScreen(0, 1.0f, 0, 7);
    Call("d3d_start");
    Call("d3d_set_projection_ext", {-24, -36, 28, 0, 0, 0, 0, 0, 1, 60, 1, 1, 1000});
    const uint32_t ambient = 0x303030, light = 0x20C0FF;  // BGR: light red 255, green 192, blue 32
    const V3 direction{1, 2, -3};
    Graphics_SetColour(0xFFFFFF);  // white: the vertices take it with bit 0 cleared
    Call("d3d_light_define_ambient", {static_cast<double>(ambient)});
    Call("d3d_light_define_direction", {0, direction.x, direction.y, direction.z, static_cast<double>(light)});
    Call("d3d_light_enable", {0, 1});
    Call("d3d_set_lighting", {1});
    Call("d3d_draw_block", {-10, -12, -8, 10, 12, 8, -1, 1, 1});
    const std::vector<uint32_t> got = render_test::ReadTarget(device_, target_, kSide, kSide);

    // The reference. Matrices as the device holds them; pixel (i, j) samples the
    // point (i, j + 1/64) of Direct3D's screen (centres on whole coordinates, the
    // renderer's edge rule moving the sample 1/64 pixel down).
    float view[16], projection[16], world[16], wv[16], wvp[16];
    Graphics_GetMatrix(MATRIX_VIEW, view);
    Graphics_GetMatrix(MATRIX_PROJECTION, projection);
    Graphics_GetMatrix(MATRIX_WORLD, world);
    Matrix_Multiply(wv, world, view);
    Matrix_Multiply(wvp, wv, projection);
    struct Screen {
        double x, y, z;
    };
    auto project = [&](V3 p) {
        double c[4];
        for (int k = 0; k < 4; ++k) c[k] = p.x * wvp[k] + p.y * wvp[4 + k] + p.z * wvp[8 + k] + wvp[12 + k];
        return Screen{(c[0] / c[3] + 1) * kSide / 2, (1 - c[1] / c[3]) * kSide / 2, c[2] / c[3]};
    };
    const double x1 = -10, y1 = -12, z1 = -8, x2 = 10, y2 = 12, z2 = 8;
    struct Face {
        V3 normal;
        std::array<V3, 4> corners;
    };
    const Face faces[] = {
        {{0, 0, -1}, {{{x1, y1, z1}, {x2, y1, z1}, {x2, y2, z1}, {x1, y2, z1}}}},
        {{0, 0, 1}, {{{x1, y1, z2}, {x2, y1, z2}, {x2, y2, z2}, {x1, y2, z2}}}},
        {{0, -1, 0}, {{{x1, y1, z1}, {x2, y1, z1}, {x2, y1, z2}, {x1, y1, z2}}}},
        {{0, 1, 0}, {{{x1, y2, z1}, {x2, y2, z1}, {x2, y2, z2}, {x1, y2, z2}}}},
        {{-1, 0, 0}, {{{x1, y1, z1}, {x1, y2, z1}, {x1, y2, z2}, {x1, y1, z2}}}},
        {{1, 0, 0}, {{{x2, y1, z1}, {x2, y2, z1}, {x2, y2, z2}, {x2, y1, z2}}}},
    };
    const double len = std::sqrt(Dot(direction, direction));
    const V3 toLight{-direction.x / len, -direction.y / len, -direction.z / len};
    const double lightRgb[3] = {(light & 0xFF) / 255.0, ((light >> 8) & 0xFF) / 255.0, (light >> 16) / 255.0};
    const double ambientRgb[3] = {(ambient & 0xFF) / 255.0, ((ambient >> 8) & 0xFF) / 255.0, (ambient >> 16) / 255.0};
    const double vertex[3] = {1.0, 1.0, 254 / 255.0};  // white with bit 0 cleared (ARGB)

    std::vector<double> nearest(kSide * kSide, 2.0);
    std::vector<uint32_t> want(kSide * kSide, 0xFF000000u);
    std::vector<bool> unsure(kSide * kSide, false);
    for (const Face& f : faces) {
        const double lambert = std::max(0.0, Dot(f.normal, toLight));
        uint32_t colour = 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
            const double c = std::clamp(ambientRgb[k] + vertex[k] * lightRgb[k] * lambert, 0.0, 1.0);
            colour |= static_cast<uint32_t>(std::lround(c * 255)) << (16 - 8 * k);
        }
        for (const auto& tri : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
            const Screen a = project(f.corners[tri[0]]), b = project(f.corners[tri[1]]), c = project(f.corners[tri[2]]);
            const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            if (area == 0) continue;
            for (int j = 0; j < kSide; ++j) {
                for (int i = 0; i < kSide; ++i) {
                    const double px = i, py = j + 1.0 / 64;
                    const double w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                    const double w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                    const double w2 = 1 - w0 - w1;
                    auto distance = [&](const Screen& p, const Screen& q) {
                        const double ex = q.x - p.x, ey = q.y - p.y;
                        return std::fabs((px - p.x) * ey - (py - p.y) * ex) / std::sqrt(ex * ex + ey * ey);
                    };
                    const size_t at = static_cast<size_t>(j * kSide + i);
                    if (std::min({distance(a, b), distance(b, c), distance(c, a)}) < 0.01) unsure[at] = true;
                    if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                    const double z = w0 * a.z + w1 * b.z + w2 * c.z;
                    if (z > nearest[at]) continue;
                    nearest[at] = z;
                    want[at] = colour;
                }
            }
        }
    }
    int bad = 0, covered = 0;
    std::string report;
    for (size_t k = 0; k < want.size(); ++k) {
        if (want[k] != 0xFF000000u) ++covered;
        if (unsure[k] || render_test::Near(got[k] | 0xFF000000u, want[k], 2)) continue;
        if (++bad <= 8) {
            char line[96];
            std::snprintf(line, sizeof line, "(%zu, %zu): got %08X want %08X\n", k % kSide, k / kSide, got[k], want[k]);
            report += line;
        }
    }
    EXPECT_GT(covered, kSide * kSide / 8);  // the block fills a good part of the frame
    EXPECT_EQ(bad, 0) << report;
}

}  // namespace
