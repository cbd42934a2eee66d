// A block in perspective under a directional light and the ambient light, drawn for
// real (OpenGL, offscreen on Mesa) through the d3d builtins, against the CPU
// reference of lit faces projected with the device's own matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/value/value.h"
#include "d3d_calls.h"
#include "render/d3d/d3d_builtins.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/shader/shader.h"
#include "render_fixture.h"
#include "support/render/depth_reference.h"

namespace d3d_lit_block_test {

constexpr int kSide = 48;

class D3DLitBlockTest : public render_test::TargetFixture {
protected:
    void SetUp() override { Start(0, kSide); }
    void TearDown() override {
        Call("d3d_set_lighting", {0});
        Call("d3d_end");
        Shader_Lighting() = ShaderLightingBlock{};
        TargetFixture::TearDown();
    }
};

TEST_F(D3DLitBlockTest, MatchesTheCpuReference) {
    Graphics_ClearScreen(0, 1.0f, 0, 7);
    Call("d3d_start");
    Call("d3d_set_projection_ext", {-24, -36, 28, 0, 0, 0, 0, 0, 1, 60, 1, 1, 1000});
    const uint32_t ambient = 0x303030, light = 0x20C0FF;  // BGR: light red 255, green 192, blue 32
    const depth_ref::V3 direction{1, 2, -3};
    Graphics_SetColour(0xFFFFFF);  // white: the vertices take it with bit 0 cleared
    Call("d3d_light_define_ambient", {static_cast<double>(ambient)});
    Call("d3d_light_define_direction", {0, direction.x, direction.y, direction.z, static_cast<double>(light)});
    Call("d3d_light_enable", {0, 1});
    Call("d3d_set_lighting", {1});
    Call("d3d_draw_block", {-10, -12, -8, 10, 12, 8, -1, 1, 1});
    const std::vector<uint32_t> got = Pixels();

    // The reference. Matrices as the device holds them; pixel (i, j) samples the
    // point (i, j + 1/64) of Direct3D's screen (centres on whole coordinates, the
    // renderer's edge rule moving the sample 1/64 pixel down).
    float view[16], projection[16], world[16], wv[16], wvp[16];
    Graphics_GetMatrix(MATRIX_VIEW, view);
    Graphics_GetMatrix(MATRIX_PROJECTION, projection);
    Graphics_GetMatrix(MATRIX_WORLD, world);
    Matrix_Multiply(wv, world, view);
    Matrix_Multiply(wvp, wv, projection);
    double matrix[16];
    std::copy(wvp, wvp + 16, matrix);
    depth_ref::Scene want(kSide, kSide, matrix, 0, 1.0 / 64, 0xFF000000u);
    const std::array<double, 3> vertex = {1.0, 1.0, 254 / 255.0};  // white with bit 0 cleared
    for (const depth_ref::Face& f : depth_ref::BlockFaces(-10, -12, -8, 10, 12, 8))
        want.Draw(f, depth_ref::Lit(f.normal, depth_ref::Rgb(ambient), vertex, depth_ref::Rgb(light), direction));
    std::string report;
    EXPECT_GT(want.Covered(), kSide * kSide / 8);  // the block fills a good part of the frame
    EXPECT_EQ(want.Mismatches(got, 2, &report), 0) << report;
}

}  // namespace d3d_lit_block_test
