// Tiny scenes on a 16 x 16 target against images the test computes itself: pixel
// centre coverage, the blend formulas, the alpha test, culling, linear fog, one
// directional light and the stencil test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "render/texture/texture.h"
#include "render_fixture.h"

namespace scene_test {

using render_test::kSize;
using render_test::Mismatches;
using render_test::RefColour;
using render_test::RefImage;
using render_test::TargetFixture;

// Puts one piece of pipeline state in place, draws simple geometry and checks pixels against
// values worked out by formula. Where depth, normals or texture coordinates matter, a test writes
// vertices straight into the memory Graphics_AllocVerts returns. Factor and Blend model the
// blending for the reference image, and Quad16 fills the target for the vertex fog, flat shading
// and depth tests. Pixels() flushes the batch, so it has to be called before the state under test
// is put back. Vertex and pixel colours are ARGB, those given to the Graphics_ setters BGR.
class SceneTest : public TargetFixture {};

// Compares all 256 pixels with no tolerance and none marked unsure, so the inclusive far corner
// (12, 11) is pinned to the pixel.
TEST_F(SceneTest, AFilledRectangleCoversExactlyItsPixels) {
    Clear(0xFF000000u);
    Graphics_SetColour(0x0000FF);  // red
    Graphics_DrawRectangle(3, 2, 12, 11, false);
    std::vector<uint32_t> pixels = Pixels();
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            bool inside = x >= 3 && x <= 12 && y >= 2 && y <= 11;
            EXPECT_EQ(pixels[y * kSize + x], inside ? 0xFFFF0000u : 0xFF000000u) << x << "," << y;
        }
    }
}

// Direct3D's blend factors (the numbers of the render state) applied to one channel.
double Factor(uint32_t factor, const RefColour& s, const RefColour& d, double sc, double dc) {
    // sc and dc are the source and destination values of the channel being worked out, so for the
    // alpha channel factors 3 and 9 give the alphas. Unlisted numbers count as one.
    switch (factor) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 3:
            return sc;
        case 4:
            return 1 - sc;
        case 5:
            return s.a;
        case 6:
            return 1 - s.a;
        case 7:
            return d.a;
        case 8:
            return 1 - d.a;
        case 9:
            return dc;
        case 10:
            return 1 - dc;
        default:
            return 1;
    }
}

// The same factors serve alpha and colour. The sum may pass 1; ToArgb clamps it afterwards. In the
// "normal" case red is 32 x 144/255 + 64 x 111/255 = 46.
RefColour Blend(uint32_t sf, uint32_t df, const RefColour& d, const RefColour& s) {
    auto channel = [&](double sc, double dc) { return sc * Factor(sf, s, d, sc, dc) + dc * Factor(df, s, d, sc, dc); };
    return RefColour{channel(s.a, d.a), channel(s.r, d.r), channel(s.g, d.g), channel(s.b, d.b)};
}

TEST_F(SceneTest, EveryBlendModeFollowsItsFormula) {
    const uint32_t dest = 0xC0408020u, source = 0x9020C0F0u;  // ARGB
    struct Case {
        const char* name;
        int32_t mode;  // -1: the factors below through the extended setter
        uint32_t sf, df;
    } const cases[] = {
        {"normal", 0, 5, 6},
        {"add", 1, 5, 2},
        {"max", 2, 5, 4},
        {"subtract", 3, 1, 4},
        {"ext one/one", -1, 2, 2},
        {"ext dest colour/zero", -1, 9, 1},
        {"ext inv dest alpha", -1, 8, 7},
        {"ext src colour/inv src colour", -1, 3, 4},
    };
    for (const Case& c : cases) {
        Clear(dest);
        if (c.mode >= 0) {
            Graphics_SetBlendMode(c.mode);
        } else {
            Graphics_SetBlendModeExt(static_cast<int32_t>(c.sf), static_cast<int32_t>(c.df));
        }
        Graphics_SetColour(ToBgr(source) & 0xFFFFFF);
        // Alpha is cut to a whole byte, not rounded, so a product a hair below 144 would become
        // 143. The extra 0.001 is about a quarter of a step and keeps it at 144.
        Graphics_SetAlpha(static_cast<float>(source >> 24) / 255.0f + 0.001f);
        Graphics_DrawRectangle(2, 2, 13, 13, false);
        RefImage want(dest);
        // The inclusive corner 13 becomes the edge 14. Centres on the shared diagonal are marked
        // unsure, so no compared pixel is blended by both triangles.
        want.Quad(2, 2, 14, 14, source,
                  [&](const RefColour& d, const RefColour& s) { return Blend(c.sf, c.df, d, s); });
        std::string report;
        EXPECT_EQ(Mismatches(Pixels(), want, 1, &report), 0) << c.name << "\n" << report;
    }
    Graphics_SetBlendMode(0);
}

TEST_F(SceneTest, AlphaTestAtOneTwentyEightPassesAboveAndStopsAtIt) {
    Graphics_SetAlphaTest(true);
    Graphics_SetAlphaTestRef(128);
    Graphics_SetBlendModeExt(2, 1);  // one, zero: what passes is written as it is
    for (uint32_t alpha : {127u, 128u, 129u}) {
        Clear(0xFF000000u);
        Graphics_SetColour(0xFFFFFF);
        // Aims half a step above the wanted value, so cutting to a byte gives exactly 127, 128 or
        // 129.
        Graphics_SetAlpha((static_cast<float>(alpha) + 0.5f) / 255.0f);
        Graphics_DrawRectangle(0, 0, 15, 15, false);
        uint32_t pixel = Pixels()[5 * kSize + 5];
        // The test passes on strictly greater: at 128 the cleared black stays, at 129 the pixel is
        // written with its own alpha as 0x81FFFFFF.
        EXPECT_EQ(pixel, alpha > 128 ? (alpha << 24 | 0xFFFFFFu) : 0xFF000000u) << alpha;
    }
    Graphics_SetAlphaTest(false);
    Graphics_SetBlendMode(0);
}

TEST_F(SceneTest, CullingKeepsTheScreenClockwiseTriangle) {
    Graphics_SetCulling(true);
    Graphics_SetColour(0x00FF00);
    // Both orders cover the same area, pixel (2, 2) included, so the winding alone decides whether
    // green or the cleared black is read.
    for (int order = 0; order < 2; ++order) {
        Clear(0xFF000000u);
        if (order == 0) {
            Graphics_DrawTriangle(0, 0, 16, 0, 0, 16, false);  // clockwise with rows running down
        } else {
            Graphics_DrawTriangle(0, 0, 0, 16, 16, 0, false);
        }
        EXPECT_EQ(Pixels()[2 * kSize + 2], order == 0 ? 0xFF00FF00u : 0xFF000000u) << order;
    }
    Graphics_SetCulling(false);
}

// Linear fog under the 2D view: a vertex at z lies 16000 + z in front of the eye.
TEST_F(SceneTest, LinearFogAtKnownDepths) {
    Clear(0xFF000000u);
    Graphics_SetFog(true, 0xFF0000 /* blue */, 15000, 17000);
    const float depths[3] = {-500.0f, 0.0f, 500.0f};
    const uint32_t colour = 0xFFF0A000u;  // ARGB
    for (int i = 0; i < 3; ++i) {
        auto* v = static_cast<Vertex16*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 6));
        float x1 = static_cast<float>(i * 5), x2 = x1 + 5;
        const float xs[6] = {x1, x2, x2, x2, x1, x1}, ys[6] = {0, 0, 16, 16, 16, 0};
        for (int k = 0; k < 6; ++k) v[k] = Vertex16{xs[k], ys[k], depths[i], colour};
    }
    std::vector<uint32_t> pixels = Pixels();
    Graphics_SetFog(false, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        // A factor of 1 keeps the vertex colour and 0 gives pure fog. At z -500 the distance is
        // 15500 and f 0.75, so red is 240 x 0.75 = 180 and blue 255 x 0.25 = 64.
        double f = (17000.0 - (16000.0 + depths[i])) / 2000.0;
        RefColour c = render_test::FromArgb(colour), fog{1, 0, 0, 1};
        uint32_t want = render_test::ToArgb(
            RefColour{1, c.r * f + fog.r * (1 - f), c.g * f + fog.g * (1 - f), c.b * f + fog.b * (1 - f)});
        // Samples the middle column of each five-wide strip: 2, 7 and 12.
        uint32_t got = pixels[8 * kSize + i * 5 + 2];
        EXPECT_TRUE(render_test::Near(got, want, 2)) << i << ": got " << std::hex << got << " want " << want;
    }
}

// One directional light on a face turned to the eye: ambient + diffuse x N.L.
TEST_F(SceneTest, OneDirectionalLightWithinTwoLevels) {
    Clear(0xFF000000u);
    GpuLight light;
    light.type = GpuLightType::Directional;
    // This is the way the light travels, so N.L is the negated dot product with the normal. The
    // vector has length 1.
    const float direction[3] = {0.0f, 0.6f, 0.8f};  // N.L = 0.8 for the normal (0, 0, -1)
    std::memcpy(light.direction, direction, sizeof direction);
    const float white[4] = {1, 1, 1, 0};
    std::memcpy(light.diffuse, white, sizeof white);
    GpuMaterial material;
    const float one[4] = {1, 1, 1, 1};
    std::memcpy(material.ambient, one, sizeof one);
    std::memcpy(material.diffuse, one, sizeof one);
    device_->SetLight(0, light);
    device_->LightEnable(0, true);
    device_->SetMaterial(material);
    device_->SetRenderState(GpuRenderState::Ambient, 0xFF202020u);
    Graphics_SetLighting(true);
    const uint32_t colour = 0xFFC86432u;  // 200, 100, 50
    auto* v = static_cast<Vertex36*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, nullptr, 36, 6));
    const float xs[6] = {0, 16, 16, 16, 0, 0}, ys[6] = {0, 0, 16, 16, 16, 0};
    for (int k = 0; k < 6; ++k) v[k] = Vertex36{xs[k], ys[k], 0, 0, 0, -1, colour, 0, 0};
    std::vector<uint32_t> pixels = Pixels();
    Graphics_SetLighting(false);
    device_->LightEnable(0, false);
    // The ambient 0x20 is added whole, while the vertex colour scales just the diffuse part: 200
    // gives 32 + 160 = 192, 100 gives 112 and 50 gives 72.
    auto lit = [](double c) { return std::min(1.0, 32.0 / 255.0 + c / 255.0 * 0.8); };
    uint32_t want = render_test::ToArgb(RefColour{1, lit(200), lit(100), lit(50)});
    EXPECT_TRUE(render_test::Near(pixels[8 * kSize + 8], want, 2))
        << std::hex << pixels[8 * kSize + 8] << " want " << want;
}

TEST_F(SceneTest, StencilIncrementThenEqual) {
    Clear(0xFF000000u);
    // Two overlapping squares raise the stencil: 1 where one lies, 2 where both do.
    RenderStateCache::SetRenderState(25, 1);  // stencil on
    RenderStateCache::SetRenderState(29, 8);  // always
    RenderStateCache::SetRenderState(28, 4);  // pass: increment (saturating)
    // With colour writes off, the two squares change the stencil but leave the screen black.
    Graphics_SetColourWriteEnable(false, false, false, false);
    Graphics_DrawRectangle(0, 0, 9, 9, false);
    Graphics_DrawRectangle(5, 5, 14, 14, false);
    Graphics_SetColourWriteEnable(true, true, true, true);
    // The test does not flush between the two stages, so it relies on the queued squares being
    // drawn under the states they were queued with.
    RenderStateCache::SetRenderState(28, 1);  // keep
    RenderStateCache::SetRenderState(29, 3);  // equal
    RenderStateCache::SetRenderState(30, 1);  // to 1
    Graphics_SetColour(0x00FF00);
    Graphics_DrawRectangle(0, 0, 15, 15, false);
    std::vector<uint32_t> pixels = Pixels();
    RenderStateCache::SetRenderState(25, 0);
    RenderStateCache::SetRenderState(29, 8);
    RenderStateCache::SetRenderState(30, 0);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Counts the squares over the pixel: (2, 2) has 1 and turns green, (7, 7) has 2 and
            // (15, 15) none, so both stay black.
            int count = (x <= 9 && y <= 9 ? 1 : 0) + (x >= 5 && x <= 14 && y >= 5 && y <= 14 ? 1 : 0);
            EXPECT_EQ(pixels[y * kSize + x], count == 1 ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
        }
    }
}

// A quad of 16-byte vertices over the target at depth z in one colour per corner.
void Quad16(float z, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    // Corners run clockwise from the top left. The second triangle starts at the lower right
    // corner, so its first vertex carries c2, which the flat shading test depends on.
    auto* v = static_cast<Vertex16*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 6));
    v[0] = Vertex16{0, 0, z, c0};
    v[1] = Vertex16{16, 0, z, c1};
    v[2] = Vertex16{16, 16, z, c2};
    v[3] = v[2];
    v[4] = Vertex16{0, 16, z, c3};
    v[5] = v[0];
}

TEST_F(SceneTest, VertexFogOnADeviceWithoutTableFog) {
    // Edits the device's own capabilities so that the fog setup finds vertex fog alone. The saved
    // mask has to be put back once the fog is off.
    GpuCaps& caps = const_cast<GpuCaps&>(device_->Caps());
    uint32_t raster = caps.rasterCaps;
    caps.rasterCaps = kGpuRasterCapsFogVertex;
    Clear(0xFF000000u);
    // Vertex fog runs over the eye distance (range fog); the 2D view's eye is 16000
    // away. Fog start and end stay distances under a projection that is not the
    // orthographic one of the 2D view.
    ProjectionDepthRange range = Graphics_DepthRange();
    range.orthographic = false;
    Graphics_SetDepthRange(range);
    Graphics_SetFog(true, 0x00FF00, 15000, 17000);
    // Restored before the quad is drawn, so Graphics_SetFog is the one drawing call that runs with
    // the flag cleared.
    range.orthographic = true;
    Graphics_SetDepthRange(range);
    Quad16(0, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u);
    std::vector<uint32_t> pixels = Pixels();
    Graphics_SetFog(false, 0, 0, 0);
    caps.rasterCaps = raster;
    // Half way: (17000 - 16000) / 2000 of red, the rest green.
    EXPECT_TRUE(render_test::Near(pixels[8 * kSize + 8], 0xFF808000u, 2)) << std::hex << pixels[8 * kSize + 8];
}

TEST_F(SceneTest, FlatShadingTakesTheFirstVertexColour) {
    Clear(0xFF000000u);
    Graphics_SetShading(false);
    // Green and white begin neither triangle, so they must not show up anywhere off the diagonal.
    Quad16(0, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu);
    std::vector<uint32_t> pixels = Pixels();
    Graphics_SetShading(true);
    // The first triangle starts at (0, 0) in red, the second at (16, 16) in blue.
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            if (x == y) continue;  // on the diagonal
            EXPECT_EQ(pixels[y * kSize + x], y < x ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
        }
    }
}

TEST_F(SceneTest, DepthTestKeepsTheNearerSurface) {
    Clear(0xFF000000u);
    RenderStateCache::SetRenderState(1, 1);  // z on, less or equal
    Quad16(0, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u);
    Quad16(100, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u);  // farther: hidden
    std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(pixels[8 * kSize + 8], 0xFFFF0000u);
    // The depth buffer is not cleared after the read-back, so this quad is still tested against
    // the depth the red one left.
    Quad16(-100, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu);  // nearer: drawn
    pixels = Pixels();
    RenderStateCache::SetRenderState(1, 0);
    EXPECT_EQ(pixels[8 * kSize + 8], 0xFF0000FFu);
}

TEST_F(SceneTest, TextureBlendingModulatesOrSelectsTheTexture) {
    CTextureM* texture = TextureM_Create(4, 4, false, 6);
    // The texels are all equal, so neither filtering nor the exact texture coordinates affect the
    // result.
    std::vector<uint32_t> texels(16, 0xFF80C040u);
    ASSERT_TRUE(TextureM_Fill(texture, 0, 4, 4, texels.data()));
    for (bool blending : {true, false}) {
        Clear(0xFF000000u);
        Graphics_SetTextureBlending(blending);
        auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, texture, 24, 6));
        const float xs[6] = {0, 16, 16, 16, 0, 0}, ys[6] = {0, 0, 16, 16, 16, 0};
        for (int k = 0; k < 6; ++k) v[k] = Vertex24{xs[k], ys[k], 0, 0xFF808080u, xs[k] / 16, ys[k] / 16};
        // Reading back also draws the batch, so no queued vertices still need the texture when it
        // is freed after the loop.
        uint32_t pixel = Pixels()[8 * kSize + 8];
        // Modulated: each channel x 128/255.
        uint32_t want = blending ? 0xFF406020u : 0xFF80C040u;
        // Modulated green is 192 x 128/255 = 96, or 0x60. With blending off the grey vertex colour
        // has no effect.
        EXPECT_TRUE(render_test::Near(pixel, want, 1)) << blending << " " << std::hex << pixel;
    }
    Graphics_SetTextureBlending(true);
    TextureM_Free(texture);
}

// A point light straight in front of the face: no angle, attenuation 1 / (1 + d / 2000).
TEST_F(SceneTest, PointLightAttenuatesWithDistance) {
    Clear(0xFF000000u);
    GpuLight light;
    light.type = GpuLightType::Point;
    const float position[3] = {8, 8, -2000};  // 2000 in front of the face at z 0
    std::memcpy(light.position, position, sizeof position);
    const float white[4] = {1, 1, 1, 0};
    std::memcpy(light.diffuse, white, sizeof white);
    light.range = 100000;
    light.attenuation0 = 1;
    light.attenuation1 = 1.0f / 2000.0f;
    GpuMaterial material;
    device_->SetLight(1, light);
    device_->LightEnable(1, true);
    device_->SetMaterial(material);
    device_->SetRenderState(GpuRenderState::Ambient, 0);
    Graphics_SetLighting(true);
    auto* v = static_cast<Vertex36*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, nullptr, 36, 6));
    const float xs[6] = {0, 16, 16, 16, 0, 0}, ys[6] = {0, 0, 16, 16, 16, 0};
    // At a distance of 2000 the attenuation is 1 / (1 + 1) = 0.5. The corners lie about 11 off the
    // light's axis, which changes distance and angle too little to matter.
    for (int k = 0; k < 6; ++k) v[k] = Vertex36{xs[k], ys[k], 0, 0, 0, -1, 0xFFFFFFFFu, 0, 0};
    std::vector<uint32_t> pixels = Pixels();
    Graphics_SetLighting(false);
    device_->LightEnable(1, false);
    // At the middle: N.L ~ 1, d ~ 2000, so about 255 / 2.
    EXPECT_TRUE(render_test::Near(pixels[8 * kSize + 8], 0xFF808080u, 2)) << std::hex << pixels[8 * kSize + 8];
}

}  // namespace scene_test
