// The OpenGL device's back buffer in both of its places: drawn straight into the
// window's framebuffer (the back buffer has the window's size) and kept in a
// texture copied onto the window at present (another size). Either way the back
// buffer reads as the layer's conventions say (row 0 on top, pixel centres on whole
// coordinates, clears inside the viewport); expected pixels are worked out here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_gl_functions.h"
#include "platform/window/window.h"

namespace gpu_window_test {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr int kWindowWidth = 64, kWindowHeight = 48;

struct Sizes {
    uint32_t width, height;  // the back buffer's; the window is kWindowWidth x kWindowHeight
    const char* name;
};

// An ARGB picture, row 0 on top.
struct Picture {
    int width, height;
    std::vector<uint32_t> pixels;
    Picture(int w, int h, uint32_t fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    void Fill(int left, int top, int right, int bottom, uint32_t colour) {
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) pixels[static_cast<size_t>(y) * width + x] = colour;
        }
    }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The first pixel where two pictures differ, or "" when they are the same.
std::string Difference(const Picture& got, const Picture& expected) {
    if (got.width != expected.width || got.height != expected.height || got.pixels.size() != expected.pixels.size())
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height);
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            if (got.At(x, y) != expected.At(x, y)) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): 0x%08X, expected 0x%08X", x, y, got.At(x, y),
                              expected.At(x, y));
                return text;
            }
        }
    }
    return "";
}

Picture ReadBack(GpuDevice* device, GpuSurface* target) {
    Picture picture(static_cast<int>(target->Width()), static_cast<int>(target->Height()), 0);
    GpuSurface* copy = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(target->Width(), target->Height(), GpuFormat::A8R8G8B8,
                                                  GpuPool::SystemMem, &copy),
              GpuResult::Ok);
    if (copy == nullptr) return picture;
    EXPECT_EQ(device->GetRenderTargetData(target, copy), GpuResult::Ok);
    for (uint32_t y = 0; y < target->Height(); ++y)
        std::memcpy(&picture.pixels[y * target->Width()], copy->Pixels() + y * copy->Pitch(), target->Width() * 4);
    copy->Release();
    return picture;
}

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

// Covers the pixels left..right-1, top..bottom-1 of the target at depth z.
void DrawRect(GpuDevice* device, int left, int top, int right, int bottom, uint32_t colour, float z = 0.0f) {
    const float x0 = static_cast<float>(left) - 0.5f, y0 = static_cast<float>(top) - 0.5f;
    const float x1 = static_cast<float>(right) - 0.5f, y1 = static_cast<float>(bottom) - 0.5f;
    ScreenVertex quad[4] = {
        {x0, y0, z, 1, colour}, {x1, y0, z, 1, colour}, {x0, y1, z, 1, colour}, {x1, y1, z, 1, colour}};
    device->SetFVF(kGpuFvfXyzRhw | kGpuFvfDiffuse);
    ASSERT_EQ(device->DrawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, quad, sizeof(ScreenVertex)), GpuResult::Ok);
}

// Clip space from corner to corner: the whole viewport.
void DrawViewport(GpuDevice* device, uint32_t colour) {
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    } const quad[4] = {{-1, 1, 0, colour}, {1, 1, 0, colour}, {-1, -1, 0, colour}, {1, -1, 0, colour}};
    device->SetFVF(kGpuFvfXyz | kGpuFvfDiffuse);
    ASSERT_EQ(device->DrawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, quad, sizeof(Vertex)), GpuResult::Ok);
}

class GpuWindowTest : public ::testing::TestWithParam<Sizes> {
protected:
    void SetUp() override {
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        PlatformWindowParams params;
        params.width = kWindowWidth;
        params.height = kWindowHeight;
        params.hidden = true;
        ASSERT_TRUE(PlatformWindow_Create(params, "gpu window test")) << PlatformWindow_LastError();
        std::string failure;
        system_.reset(Gpu_CreateOpenGLSystem(&failure));
        ASSERT_NE(system_, nullptr) << failure;
        GpuPresentParams p;
        p.backBufferWidth = GetParam().width;
        p.backBufferHeight = GetParam().height;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = GpuFormat::D24S8;
        ASSERT_EQ(system_->CreateDevice(0, kGpuCreateHardwareVertexProcessing, p, &device_), GpuResult::Ok);
        ASSERT_EQ(device_->GetBackBuffer(&back_), GpuResult::Ok);
        ASSERT_EQ(device_->GetDepthStencilSurface(&autoDepth_), GpuResult::Ok);
        device_->SetRenderState(GpuRenderState::Lighting, 0);
        device_->SetRenderState(GpuRenderState::CullMode, 1);
        device_->SetRenderState(GpuRenderState::ZEnable, 0);
    }
    void TearDown() override {
        if (back_ != nullptr) back_->Release();
        if (autoDepth_ != nullptr) autoDepth_->Release();
        if (device_ != nullptr) {
            EXPECT_EQ(device_->Release(), 0u);
        }
        system_.reset();
        PlatformWindow_Destroy();
    }

    int Width() const { return static_cast<int>(GetParam().width); }
    int Height() const { return static_cast<int>(GetParam().height); }
    bool SameSize() const { return Width() == kWindowWidth && Height() == kWindowHeight; }

    // What the window's framebuffer holds now, turned the right way up.
    static Picture Window() {
        Picture picture(kWindowWidth, kWindowHeight, 0);
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gl.glReadPixels(0, 0, kWindowWidth, kWindowHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, picture.pixels.data());
        Picture upright(kWindowWidth, kWindowHeight, 0);
        for (int y = 0; y < kWindowHeight; ++y)
            std::memcpy(&upright.pixels[static_cast<size_t>(y) * kWindowWidth],
                        &picture.pixels[static_cast<size_t>(kWindowHeight - 1 - y) * kWindowWidth], kWindowWidth * 4);
        return upright;
    }

    std::unique_ptr<GpuSystem> system_;
    GpuDevice* device_ = nullptr;
    GpuSurface* back_ = nullptr;
    GpuSurface* autoDepth_ = nullptr;
};

// Clears of a rectangle, a quad at whole pixels and a viewport away from the corner
// land where the conventions put them, read whole and in part (rows a pitch apart).
TEST_P(GpuWindowTest, ClearsDrawsAndViewportsReadBackTopRowFirst) {
    const int w = Width(), h = Height();
    Picture expected(w, h, kBlack);
    ASSERT_EQ(device_->Clear(0, nullptr, kGpuClearTarget, kBlack, 1.0f, 0), GpuResult::Ok);
    const GpuRect rects[2] = {{3, 2, 10, 5}, {w - 6, h - 4, w, h}};
    ASSERT_EQ(device_->Clear(2, rects, kGpuClearTarget, kRed, 1.0f, 0), GpuResult::Ok);
    for (const GpuRect& r : rects) expected.Fill(r.left, r.top, r.right, r.bottom, kRed);
    DrawRect(device_, 12, 1, 20, 4, kBlue);
    expected.Fill(12, 1, 20, 4, kBlue);
    GpuViewport viewport{20, 10, 9, 7, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(viewport), GpuResult::Ok);
    DrawViewport(device_, kGreen);
    expected.Fill(20, 10, 29, 17, kGreen);
    // A clear of part of the viewport's rectangle stays inside the viewport.
    const GpuRect across{25, 15, 40, 30};
    ASSERT_EQ(device_->Clear(1, &across, kGpuClearTarget, kRed, 1.0f, 0), GpuResult::Ok);
    expected.Fill(25, 15, 29, 17, kRed);
    EXPECT_EQ(Difference(ReadBack(device_, back_), expected), "");

    // Part of it, into rows wider than the rectangle.
    const GpuRect part{2, 1, 30, 18};
    const uint32_t pitch = 40 * 4;
    std::vector<uint32_t> rows(40 * 17, 0x12345678u);
    ASSERT_EQ(device_->ReadRenderTarget(back_, &part, rows.data(), pitch), GpuResult::Ok);
    for (int y = part.top; y < part.bottom; ++y) {
        for (int x = part.left; x < part.right; ++x)
            EXPECT_EQ(rows[static_cast<size_t>(y - part.top) * 40 + (x - part.left)], expected.At(x, y))
                << x << "," << y;
        EXPECT_EQ(rows[static_cast<size_t>(y - part.top) * 40 + 39], 0x12345678u) << "past the rectangle, row " << y;
    }

    // Where the sizes agree the picture is in the window already, before any present.
    if (SameSize()) {
        EXPECT_EQ(Difference(Window(), expected), "");
    }
    EXPECT_EQ(device_->Present(), GpuResult::Ok);
    // The back buffer keeps its pixels through the present.
    EXPECT_EQ(Difference(ReadBack(device_, back_), expected), "");
    if (SameSize()) {
        // The next frame draws there again.
        ASSERT_EQ(device_->SetRenderTarget(0, back_), GpuResult::Ok);
        DrawRect(device_, 0, 0, 4, 4, kGreen);
        expected.Fill(0, 0, 4, 4, kGreen);
        EXPECT_EQ(Difference(Window(), expected), "");
    }
}

// A pixel is covered when its centre (x, y) lies inside, left and top edges
// included, wherever the back buffer's rows run.
TEST_P(GpuWindowTest, PixelCentresOnEdgesAreCoveredByTopAndLeftEdges) {
    device_->Clear(0, nullptr, kGpuClearTarget, kBlack, 1.0f, 0);
    ScreenVertex quads[2][4] = {
        {{0.5f, 0.5f, 0, 1, kRed}, {10.5f, 0.5f, 0, 1, kRed}, {0.5f, 10.5f, 0, 1, kRed}, {10.5f, 10.5f, 0, 1, kRed}},
        {{12, 0, 0, 1, kBlue}, {16, 0, 0, 1, kBlue}, {12, 2, 0, 1, kBlue}, {16, 2, 0, 1, kBlue}}};
    device_->SetFVF(kGpuFvfXyzRhw | kGpuFvfDiffuse);
    for (const auto& quad : quads)
        ASSERT_EQ(device_->DrawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, quad, sizeof(ScreenVertex)), GpuResult::Ok);
    Picture expected(Width(), Height(), kBlack);
    expected.Fill(1, 1, 11, 11, kRed);
    expected.Fill(12, 0, 16, 2, kBlue);
    EXPECT_EQ(Difference(ReadBack(device_, back_), expected), "");
}

// Cull modes name the winding seen on the back buffer (row 0 on top), wherever it is.
TEST_P(GpuWindowTest, CullingFollowsTheWindingOnTheBackBuffer) {
    device_->SetFVF(kGpuFvfXyzRhw | kGpuFvfDiffuse);
    // (0, 0) -> (16, 0) -> (0, 16): clockwise on the target; the reverse order is not.
    ScreenVertex clockwise[3] = {{0, 0, 0, 1, kRed}, {16, 0, 0, 1, kRed}, {0, 16, 0, 1, kRed}};
    ScreenVertex counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
    struct Case {
        uint32_t cull;
        bool clockwiseDrawn, counterDrawn;
    } const cases[] = {{1, true, true}, {2, false, true}, {3, true, false}};
    for (const Case& c : cases) {
        device_->SetRenderState(GpuRenderState::CullMode, c.cull);
        for (int order = 0; order < 2; ++order) {
            device_->Clear(0, nullptr, kGpuClearTarget, kBlack, 1.0f, 0);
            device_->DrawPrimitiveUP(GpuPrimitive::TriangleList, 1, order == 0 ? clockwise : counter,
                                     sizeof(ScreenVertex));
            const bool drawn = ReadBack(device_, back_).At(1, 1) == kRed;
            EXPECT_EQ(drawn, order == 0 ? c.clockwiseDrawn : c.counterDrawn) << "cull " << c.cull << " order " << order;
        }
    }
}

// Copies out of the back buffer and into part of it keep rows the right way up.
TEST_P(GpuWindowTest, CopiesToAndFromTheBackBufferKeepRowOrder) {
    const int w = Width(), h = Height();
    device_->Clear(0, nullptr, kGpuClearTarget, kBlack, 1.0f, 0);
    DrawRect(device_, 0, 0, 8, 2, kRed);  // the top rows of the copied part
    DrawRect(device_, 0, 6, 8, 8, kBlue);
    GpuSurface* target = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(8, 8, GpuFormat::A8R8G8B8, 0, false, &target), GpuResult::Ok);
    const GpuRect from{0, 0, 8, 8};
    ASSERT_EQ(device_->StretchRect(back_, &from, target, nullptr, GpuFilter::Point), GpuResult::Ok);
    Picture copied(8, 8, kBlack);
    copied.Fill(0, 0, 8, 2, kRed);
    copied.Fill(0, 6, 8, 8, kBlue);
    EXPECT_EQ(Difference(ReadBack(device_, target), copied), "");

    // And back into the back buffer's lower right corner.
    const GpuRect to{w - 8, h - 8, w, h};
    ASSERT_EQ(device_->StretchRect(target, nullptr, back_, &to, GpuFilter::Point), GpuResult::Ok);
    Picture expected(w, h, kBlack);
    expected.Fill(0, 0, 8, 2, kRed);
    expected.Fill(0, 6, 8, 8, kBlue);
    expected.Fill(w - 8, h - 8, w, h - 6, kRed);
    expected.Fill(w - 8, h - 2, w, h, kBlue);
    EXPECT_EQ(Difference(ReadBack(device_, back_), expected), "");
    target->Release();
}

// The auto depth surface on the back buffer: a whole clear reaches the draws that
// test depth, a clear of part of it only its part.
TEST_P(GpuWindowTest, TheAutoDepthSurfaceTestsDrawsOnTheBackBuffer) {
    const int w = Width(), h = Height();
    constexpr uint32_t kLess = 2;
    device_->SetRenderState(GpuRenderState::ZFunc, kLess);
    device_->SetRenderState(GpuRenderState::ZWriteEnable, 1);
    ASSERT_EQ(device_->Clear(0, nullptr, kGpuClearTarget | kGpuClearZBuffer | kGpuClearStencil, kBlack, 0.5f, 0),
              GpuResult::Ok);
    device_->SetRenderState(GpuRenderState::ZEnable, 1);
    DrawRect(device_, 0, 0, w, h, kRed, 0.7f);  // behind 0.5: not drawn
    DrawRect(device_, 0, 0, w, h / 2, kBlue, 0.3f);
    const GpuRect left{0, 0, w / 2, h};
    ASSERT_EQ(device_->Clear(1, &left, kGpuClearZBuffer, 0, 0.0f, 0), GpuResult::Ok);
    DrawRect(device_, 0, 0, w, h, kGreen, 0.4f);  // passes where 0.5 is left: the lower right
    Picture expected(w, h, kBlack);
    expected.Fill(0, 0, w, h / 2, kBlue);
    expected.Fill(w / 2, h / 2, w, h, kGreen);
    EXPECT_EQ(Difference(ReadBack(device_, back_), expected), "");
}

// What the window cannot hold moves the back buffer into its texture for the rest
// of the frame, with what was drawn so far, the auto depth surface's too.
TEST_P(GpuWindowTest, AShaderThatSeesRowsDrawsAsOnATexture) {
    const int w = Width(), h = Height();
    const char* vertex = "attribute vec3 in_Position;\nvoid main() { gl_Position = vec4(in_Position, 1.0); }\n";
    const char* fragment =
        "precision mediump float;\n"
        "void main() { gl_FragColor = gl_FragCoord.y < 4.0 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 0.0, 1.0, 1.0); "
        "}\n";
    GpuShaderProgram* program = nullptr;
    GpuShaderStage stage = GpuShaderStage::None;
    std::string error;
    ASSERT_EQ(device_->CreateShaderProgram(vertex, fragment, &program, &stage, &error), GpuResult::Ok) << error;
    device_->Clear(0, nullptr, kGpuClearTarget, kBlack, 1.0f, 0);
    DrawRect(device_, w - 4, h - 4, w, h, kGreen);
    GpuViewport top{0, 0, static_cast<uint32_t>(w), 10, 0.0f, 1.0f};
    device_->SetViewport(top);
    device_->SetShaderProgram(program);
    DrawViewport(device_, kBlack);
    device_->SetShaderProgram(nullptr);
    Picture expected(w, h, kBlack);
    expected.Fill(w - 4, h - 4, w, h, kGreen);
    expected.Fill(0, 0, w, 4, kRed);
    expected.Fill(0, 4, w, 10, kBlue);
    EXPECT_EQ(Difference(ReadBack(device_, back_), expected), "");
    EXPECT_EQ(device_->Present(), GpuResult::Ok);
    // The frame presented shows all of it.
    if (SameSize()) {
        EXPECT_EQ(Difference(Window(), expected), "");
    }
    // Frames without such a shader keep the pixels, and draw in the window again.
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(device_->SetRenderTarget(0, back_), GpuResult::Ok);
        DrawRect(device_, frame * 4, 0, frame * 4 + 4, 4, kGreen);
        expected.Fill(frame * 4, 0, frame * 4 + 4, 4, kGreen);
        EXPECT_EQ(Difference(ReadBack(device_, back_), expected), "") << "frame " << frame;
        EXPECT_EQ(device_->Present(), GpuResult::Ok);
    }
    if (SameSize()) {
        DrawRect(device_, 8, 0, 12, 4, kGreen);
        expected.Fill(8, 0, 12, 4, kGreen);
        EXPECT_EQ(Difference(Window(), expected), "");
    }
    program->Release();
}

TEST_P(GpuWindowTest, TheAutoDepthSurfaceWithATextureTargetKeepsItsDepths) {
    const int w = Width(), h = Height();
    constexpr uint32_t kLess = 2;
    device_->SetRenderState(GpuRenderState::ZFunc, kLess);
    device_->SetRenderState(GpuRenderState::ZWriteEnable, 1);
    device_->SetRenderState(GpuRenderState::ZEnable, 1);
    ASSERT_EQ(device_->Clear(0, nullptr, kGpuClearTarget | kGpuClearZBuffer | kGpuClearStencil, kBlack, 1.0f, 0),
              GpuResult::Ok);
    DrawRect(device_, 0, 0, w, 8, kRed, 0.3f);  // the top rows at 0.3
    GpuSurface* target = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(static_cast<uint32_t>(w), static_cast<uint32_t>(h), GpuFormat::A8R8G8B8, 0,
                                          false, &target),
              GpuResult::Ok);
    device_->SetRenderTarget(0, target);
    device_->Clear(0, nullptr, kGpuClearTarget, kBlack, 1.0f, 0);
    DrawRect(device_, 0, 0, w, h, kBlue, 0.5f);  // behind 0.3 at the top only
    Picture onTarget(w, h, kBlack);
    onTarget.Fill(0, 8, w, h, kBlue);
    EXPECT_EQ(Difference(ReadBack(device_, target), onTarget), "");
    device_->SetRenderTarget(0, back_);
    DrawRect(device_, 0, 0, w, h, kGreen, 0.4f);  // in front of 0.5 only: below the top rows
    Picture expected(w, h, kGreen);
    expected.Fill(0, 0, w, 8, kRed);
    EXPECT_EQ(Difference(ReadBack(device_, back_), expected), "");
    target->Release();
}

INSTANTIATE_TEST_SUITE_P(BackBuffer, GpuWindowTest,
                         ::testing::Values(Sizes{kWindowWidth, kWindowHeight, "WindowSize"},
                                           Sizes{48, 40, "OtherSize"}),
                         [](const ::testing::TestParamInfo<Sizes>& info) { return std::string(info.param.name); });

}  // namespace gpu_window_test
