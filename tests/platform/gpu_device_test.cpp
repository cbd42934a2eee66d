// The device layer on both backends: the OpenGL one renders for real on SDL's
// offscreen driver (Mesa), the recording one in memory. Expected pixels are worked
// out here from the layer's conventions (row 0 on top, pixel centres on whole
// coordinates, clears inside the viewport).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/window/window.h"

namespace gpu_device_test {

// Pixels are compared as whole ARGB words, so alpha must come back as 0xFF too. Red and blue are
// each other's value with the R and B bytes exchanged, so a read-back in the wrong channel order
// turns one into the other and fails the compare.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;

// Only the back buffer's size is set; the other fields stay as GpuPresentParams constructs them.
GpuPresentParams Params(uint32_t width, uint32_t height) {
    GpuPresentParams p;
    p.backBufferWidth = width;
    p.backBufferHeight = height;
    return p;
}

// Every pixel of a render target or the back buffer, read back as ARGB words.
std::vector<uint32_t> ReadBack(GpuDevice* device, GpuSurface* target) {
    // Targets refuse LockRect (see RefusesBadCalls), so the pixels go through a system memory
    // surface of the same size and are locked there. The checks are EXPECT because gtest's ASSERT
    // can only be used in a function that returns void.
    GpuSurface* copy = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(target->Width(), target->Height(), GpuFormat::A8R8G8B8,
                                                  GpuPool::SystemMem, &copy),
              GpuResult::Ok);
    // The empty vector is the sign of failure. Callers that index the result should check its size
    // first.
    if (copy == nullptr) return {};
    EXPECT_EQ(device->GetRenderTargetData(target, copy), GpuResult::Ok);
    std::vector<uint32_t> pixels(static_cast<size_t>(target->Width()) * target->Height());
    GpuLockedRect locked;
    EXPECT_EQ(copy->LockRect(&locked, nullptr, kGpuLockReadOnly), GpuResult::Ok);
    // Rows are copied one by one because the locked rows lie locked.pitch bytes apart, which may
    // be more than width * 4, while the vector's rows are packed.
    for (uint32_t y = 0; y < target->Height(); ++y)
        std::memcpy(&pixels[y * target->Width()], static_cast<uint8_t*>(locked.bits) + y * locked.pitch,
                    target->Width() * 4);
    copy->UnlockRect();
    copy->Release();
    return pixels;
}

// GetBackBuffer hands out a reference, which is given back as soon as the pixels are copied, so
// callers own nothing but the vector.
std::vector<uint32_t> ReadBackBuffer(GpuDevice* device) {
    GpuSurface* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(&back), GpuResult::Ok);
    std::vector<uint32_t> pixels = ReadBack(device, back);
    back->Release();
    return pixels;
}

// An empty vector gives 0, the same answer as a perfect match. That is why the tests check the
// size next to this count when a failed read-back must not pass.
size_t CountNot(const std::vector<uint32_t>& pixels, uint32_t value) {
    size_t n = 0;
    for (uint32_t p : pixels) n += p != value ? 1 : 0;
    return n;
}

// Each TEST_P runs once per backend, with a fresh window, system and device made in that order and
// taken down in reverse. GlDrawTest builds on the same set-up.
class GpuDeviceTest : public ::testing::TestWithParam<GpuBackend> {
protected:
    // A failed ASSERT here skips the test body, but gtest still calls TearDown, which therefore
    // has to cope with whatever was not created yet. The window comes first because the OpenGL
    // system needs one.
    void SetUp() override {
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        PlatformWindowParams params;
        params.width = 640;
        params.height = 480;
        params.hidden = true;
        ASSERT_TRUE(PlatformWindow_Create(params, "gpu test")) << PlatformWindow_LastError();
        std::string failure;
        // Both functions return a raw pointer that system_ takes over. Only the OpenGL one reports
        // a reason, which the next check prints when it gave null.
        system_.reset(GetParam() == GpuBackend::OpenGL ? Gpu_CreateOpenGLSystem(&failure)
                                                       : Gpu_CreateRecordingSystem());
        ASSERT_NE(system_, nullptr) << failure;
        // The back buffer has the window's size, 640 x 480. Tests that need another size call
        // Reset.
        ASSERT_EQ(system_->CreateDevice(0, kGpuCreateHardwareVertexProcessing, Params(640, 480), &device_),
                  GpuResult::Ok);
    }
    // Release must return 0: a test that leaves a reference on the device fails here, not in its
    // own body. The device goes before the system that made it, and the window last.
    void TearDown() override {
        if (device_ != nullptr) {
            EXPECT_EQ(device_->Release(), 0u);
        }
        system_.reset();
        PlatformWindow_Destroy();
    }

    std::unique_ptr<GpuSystem> system_;
    // Holds the one reference the fixture owns. It stays null until CreateDevice succeeds, which
    // is what TearDown tests for.
    GpuDevice* device_ = nullptr;
};

TEST_P(GpuDeviceTest, ClearsEveryPixelOfTheBackBuffer) {
    ASSERT_EQ(device_->BeginScene(), GpuResult::Ok);
    // A count of 0 with no rectangles clears the whole viewport, which on a new device has to be
    // the whole back buffer for the count below to be 0.
    ASSERT_EQ(device_->Clear(0, nullptr, kGpuClearTarget | kGpuClearZBuffer | kGpuClearStencil, kRed, 1.0f, 0),
              GpuResult::Ok);
    // Read before EndScene and Present, so the pixels must already be there in the middle of a
    // scene.
    std::vector<uint32_t> pixels = ReadBackBuffer(device_);
    ASSERT_EQ(pixels.size(), 640u * 480u);
    EXPECT_EQ(CountNot(pixels, kRed), 0u);
    EXPECT_EQ(device_->EndScene(), GpuResult::Ok);
    EXPECT_EQ(device_->Present(), GpuResult::Ok);
}

// The copy halves both sides, 100 x 60 to 50 x 30. With one colour all over, linear filtering must
// give that same colour in each pixel, so the test shows that the whole level is written and not
// how the filter weighs its samples.
TEST_P(GpuDeviceTest, StretchesATargetIntoATexture) {
    GpuSurface* target = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(100, 60, GpuFormat::A8R8G8B8, 0, false, &target), GpuResult::Ok);
    GpuTexture* texture = nullptr;
    // Made as a render target because its level is the destination of the stretch and is then read
    // through GetRenderTargetData.
    ASSERT_EQ(device_->CreateTexture(50, 30, 1, kGpuUsageRenderTarget, GpuFormat::A8R8G8B8, GpuPool::Default, &texture),
              GpuResult::Ok);
    ASSERT_EQ(device_->SetRenderTarget(0, target), GpuResult::Ok);
    ASSERT_EQ(device_->Clear(0, nullptr, kGpuClearTarget, kBlue, 1.0f, 0), GpuResult::Ok);
    GpuSurface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), GpuResult::Ok);
    ASSERT_EQ(device_->StretchRect(target, nullptr, level, nullptr, GpuFilter::Linear), GpuResult::Ok);
    std::vector<uint32_t> pixels = ReadBack(device_, level);
    ASSERT_EQ(pixels.size(), 50u * 30u);
    EXPECT_EQ(CountNot(pixels, kBlue), 0u);
    // The level, the texture and the target each came with a reference of their own, so each is
    // released separately. The target is still bound as target 0 here; only the test's reference
    // goes.
    level->Release();
    texture->Release();
    target->Release();
}

// A clear of one rectangle and a one-to-one copy of another touch those pixels
// and no others.
TEST_P(GpuDeviceTest, ClearsAndCopiesOnlyTheRectanglesAsked) {
    GpuSurface* source = nullptr;
    GpuSurface* dest = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(40, 30, GpuFormat::A8R8G8B8, 0, false, &source), GpuResult::Ok);
    ASSERT_EQ(device_->CreateRenderTarget(40, 30, GpuFormat::A8R8G8B8, 0, false, &dest), GpuResult::Ok);
    // Both surfaces start blue all over, so a red pixel outside the expected rectangle, or a pixel
    // never written, shows up in the loop below.
    ASSERT_EQ(device_->SetRenderTarget(0, dest), GpuResult::Ok);
    ASSERT_EQ(device_->Clear(0, nullptr, kGpuClearTarget, kBlue, 1.0f, 0), GpuResult::Ok);
    ASSERT_EQ(device_->SetRenderTarget(0, source), GpuResult::Ok);
    ASSERT_EQ(device_->Clear(0, nullptr, kGpuClearTarget, kBlue, 1.0f, 0), GpuResult::Ok);
    const GpuRect red{3, 2, 13, 9};  // 10 x 7
    ASSERT_EQ(device_->Clear(1, &red, kGpuClearTarget, kRed, 1.0f, 0), GpuResult::Ok);
    // Both rectangles are 20 x 12, so nothing is scaled and each pixel moves by (17, 15). The red
    // block lies wholly inside the source rectangle, with blue around it that is copied too.
    const GpuRect from{0, 0, 20, 12};
    const GpuRect to{17, 15, 37, 27};
    ASSERT_EQ(device_->StretchRect(source, &from, dest, &to, GpuFilter::Point), GpuResult::Ok);
    GpuSurface* back = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(&back), GpuResult::Ok);
    // Puts the back buffer in place again, so source and dest are read back while neither is the
    // current target.
    ASSERT_EQ(device_->SetRenderTarget(0, back), GpuResult::Ok);
    back->Release();

    std::vector<uint32_t> src = ReadBack(device_, source);
    std::vector<uint32_t> dst = ReadBack(device_, dest);
    ASSERT_EQ(src.size(), 40u * 30u);
    ASSERT_EQ(dst.size(), 40u * 30u);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            // Right and bottom are exclusive: the rectangle {3, 2, 13, 9} covers x 3..12 and y
            // 2..8.
            bool inRed = x >= 3 && x < 13 && y >= 2 && y < 9;
            EXPECT_EQ(src[y * 40 + x], inRed ? kRed : kBlue) << "source " << x << "," << y;
            // The same block moved by (17, 15): x 20..29, y 17..23.
            bool copiedRed = x >= 17 + 3 && x < 17 + 13 && y >= 15 + 2 && y < 15 + 9;
            EXPECT_EQ(dst[y * 40 + x], copiedRed ? kRed : kBlue) << "dest " << x << "," << y;
        }
    }
    source->Release();
    dest->Release();
}

// The states and the viewport are first moved away from their defaults, so the checks after Reset
// can only pass if Reset put them back.
TEST_P(GpuDeviceTest, ResetGivesTheNewBackBufferSizeAndDefaultStates) {
    device_->SetRenderState(GpuRenderState::AlphaBlendEnable, 1);
    device_->SetSamplerState(3, GpuSamplerState::MagFilter, 2);
    GpuViewport small{1, 2, 3, 4, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(small), GpuResult::Ok);
    // Only the width changes, so the back buffer no longer has the window's size of 640 x 480.
    ASSERT_EQ(device_->Reset(Params(800, 480)), GpuResult::Ok);
    EXPECT_EQ(device_->GetRenderState(GpuRenderState::AlphaBlendEnable), 0u);
    EXPECT_EQ(device_->GetSamplerState(3, GpuSamplerState::MagFilter), 1u);
    GpuViewport v;
    device_->GetViewport(&v);
    EXPECT_EQ(v.width, 800u);
    EXPECT_EQ(v.height, 480u);
    // This shows the viewport at work and not just its reported numbers: had the 3 x 4 one
    // survived, 12 pixels would be red and CountNot would give 384000 - 12 = 383988.
    ASSERT_EQ(device_->Clear(0, nullptr, kGpuClearTarget, kRed, 1.0f, 0), GpuResult::Ok);
    std::vector<uint32_t> pixels = ReadBackBuffer(device_);
    EXPECT_EQ(pixels.size(), 800u * 480u);
    EXPECT_EQ(CountNot(pixels, kRed), 0u);
}

// Each byte gets its own position as its value, y * 32 + x, from 0 to 127. All 128 differ, so a
// shifted row or a wrong offset can't go unseen.
TEST_P(GpuDeviceTest, TextureBytesRoundTripThroughLockAndUnlock) {
    GpuTexture* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 4, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, &texture), GpuResult::Ok);
    GpuLockedRect locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), GpuResult::Ok);
    for (int y = 0; y < 4; ++y) {
        // 32 bytes are one row: 8 texels of 4 bytes. The step between rows is the pitch, which may
        // be larger.
        for (int x = 0; x < 32; ++x)
            static_cast<uint8_t*>(locked.bits)[y * locked.pitch + x] = static_cast<uint8_t>(y * 32 + x);
    }
    ASSERT_EQ(texture->UnlockRect(0), GpuResult::Ok);
    EXPECT_EQ(texture->UnlockRect(0), GpuResult::InvalidCall);  // not locked
    // Two texels by two rows. With a rectangle, bits points at its top left texel, so byte 0 is
    // the level's row 1, byte 2 * 4 = 8, holding 1 * 32 + 8 = 40. The last byte compared holds 2 *
    // 32 + 8 + 7 = 79.
    GpuRect part{2, 1, 4, 3};
    ASSERT_EQ(texture->LockRect(0, &locked, &part, kGpuLockReadOnly), GpuResult::Ok);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(static_cast<uint8_t*>(locked.bits)[y * locked.pitch + x], (y + 1) * 32 + 8 + x);
    }
    ASSERT_EQ(texture->UnlockRect(0), GpuResult::Ok);
    // The right edge, 9, is past the width of 8. The lock is refused as a whole, not cut to the
    // part that fits.
    GpuRect outside{6, 0, 9, 1};
    EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), GpuResult::InvalidCall);
    texture->Release();
}

TEST_P(GpuDeviceTest, ClearStaysInsideTheViewportAndIgnoresWriteMasks) {
    GpuSurface* target = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(16, 16, GpuFormat::A8R8G8B8, 0, false, &target), GpuResult::Ok);
    ASSERT_EQ(device_->SetRenderTarget(0, target), GpuResult::Ok);
    ASSERT_EQ(device_->Clear(0, nullptr, kGpuClearTarget, kBlue, 1.0f, 0), GpuResult::Ok);
    // Turns off colour writes for draws. It stays off through both red clears, which must write
    // all the same.
    device_->SetRenderState(GpuRenderState::ColorWriteEnable, 0);
    ASSERT_EQ(device_->SetViewport(GpuViewport{4, 2, 8, 6, 0.0f, 1.0f}), GpuResult::Ok);
    ASSERT_EQ(device_->Clear(0, nullptr, kGpuClearTarget, kRed, 1.0f, 0), GpuResult::Ok);
    GpuRect rect{0, 0, 6, 16};  // cut by the viewport to x 4..5
    // The viewport now covers rows 10..15 at full width, so of the rectangle only x 0..5, y 10..15
    // is cleared.
    ASSERT_EQ(device_->SetViewport(GpuViewport{0, 10, 16, 6, 0.0f, 1.0f}), GpuResult::Ok);
    ASSERT_EQ(device_->Clear(1, &rect, kGpuClearTarget, kRed, 1.0f, 0), GpuResult::Ok);
    std::vector<uint32_t> pixels = ReadBack(device_, target);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The first clear had no rectangle and filled its viewport {4, 2, 8, 6}. The last two
            // numbers are width and height, which gives x 4..11, y 2..7.
            bool first = x >= 4 && x < 12 && y >= 2 && y < 8;
            bool second = x < 6 && y >= 10;
            EXPECT_EQ(pixels[y * 16 + x], first || second ? kRed : kBlue) << x << "," << y;
        }
    }
    // Setting target 0 makes the viewport the whole target.
    ASSERT_EQ(device_->SetRenderTarget(0, target), GpuResult::Ok);
    // The target was bound already, and setting it again must still replace the viewport {0, 10,
    // 16, 6} left from above.
    GpuViewport v;
    device_->GetViewport(&v);
    EXPECT_EQ(v.x, 0u);
    EXPECT_EQ(v.y, 0u);
    EXPECT_EQ(v.width, 16u);
    EXPECT_EQ(v.height, 16u);
    target->Release();
}

TEST_P(GpuDeviceTest, CountsReferencesAndFreesAtZero) {
    // Compared as a difference, since the device may hold resources of its own before the test
    // makes any.
    size_t live = device_->LiveResources();
    GpuTexture* texture = nullptr;
    // A level count of 0 asks for the full chain down to 1 x 1: 4, 2, 1, so three levels. The
    // chain counts as one live resource.
    ASSERT_EQ(device_->CreateTexture(4, 4, 0, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, &texture), GpuResult::Ok);
    EXPECT_EQ(texture->LevelCount(), 3u);
    EXPECT_EQ(device_->LiveResources(), live + 1);
    GpuSurface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(2, &level), GpuResult::Ok);
    EXPECT_EQ(level->Width(), 1u);
    device_->SetTexture(0, texture);
    // Release returns what is left. Creation, the level and the binding make 3, so 2 remain, and
    // the texture outlives the test's own reference.
    EXPECT_EQ(texture->Release(), 2u);  // the level and the binding hold it
    device_->SetTexture(0, nullptr);
    // A level shares its texture's count. Unbinding left 1, so this release brings it to 0 and
    // frees the texture with its levels; neither pointer may be used afterwards.
    EXPECT_EQ(level->Release(), 0u);
    EXPECT_EQ(device_->LiveResources(), live);
}

TEST_P(GpuDeviceTest, AnswersDeviceNotResetOnceWhenAsked) {
    EXPECT_EQ(device_->TestCooperativeLevel(), GpuResult::Ok);
    // The answer is used up by the first call that reports it; no Reset is needed to get back to
    // Ok.
    device_->AnswerNotResetOnce();
    EXPECT_EQ(device_->TestCooperativeLevel(), GpuResult::DeviceNotReset);
    EXPECT_EQ(device_->TestCooperativeLevel(), GpuResult::Ok);
}

TEST_P(GpuDeviceTest, RefusesBadCalls) {
    GpuSurface* surface = nullptr;
    EXPECT_EQ(device_->CreateRenderTarget(0, 10, GpuFormat::A8R8G8B8, 0, false, &surface), GpuResult::InvalidCall);
    // The 4 stands where the other tests pass 0. The answer is NotAvailable, kept apart from the
    // InvalidCall that a width of 0 gets.
    EXPECT_EQ(device_->CreateRenderTarget(10, 10, GpuFormat::A8R8G8B8, 4, false, &surface), GpuResult::NotAvailable);
    EXPECT_EQ(device_->SetRenderTarget(0, nullptr), GpuResult::InvalidCall);
    // 600 + 100 = 700 is past the 640 wide target, and the viewport is refused, not cut.
    EXPECT_EQ(device_->SetViewport(GpuViewport{600, 0, 100, 10, 0.0f, 1.0f}), GpuResult::InvalidCall);
    EXPECT_EQ(device_->DrawPrimitive(GpuPrimitive::TriangleList, 0, 1), GpuResult::InvalidCall);  // no stream
    // No BeginScene came before, so there is no scene to end.
    EXPECT_EQ(device_->EndScene(), GpuResult::InvalidCall);
    GpuSurface* back = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(&back), GpuResult::Ok);
    GpuLockedRect locked;
    EXPECT_EQ(back->LockRect(&locked, nullptr, 0), GpuResult::InvalidCall);  // targets are not lockable
    back->Release();
}

// One frame of calls; both backends log the same lines for it.
void OneFrame(GpuDevice* device) {
    // Results are not checked here, since the log comparison does that. This call must stay first,
    // because the log test expects it as the first line.
    device->TestCooperativeLevel();
    device->BeginScene();
    GpuTexture* texture = nullptr;
    device->CreateTexture(16, 16, 1, kGpuUsageRenderTarget, GpuFormat::A8R8G8B8, GpuPool::Default, &texture);
    GpuSurface* level = nullptr;
    texture->GetSurfaceLevel(0, &level);
    device->SetRenderTarget(0, level);
    device->Clear(0, nullptr, kGpuClearTarget, kBlue, 1.0f, 0);
    GpuSurface* back = nullptr;
    device->GetBackBuffer(&back);
    // The texture stops being the target before it is bound for sampling below, so the draw never
    // reads from the surface it writes.
    device->SetRenderTarget(0, back);
    device->SetRenderState(GpuRenderState::AlphaBlendEnable, 1);
    device->SetSamplerState(0, GpuSamplerState::MinFilter, 2);
    device->SetTexture(0, texture);
    device->SetFVF(kGpuFvfXyzRhw | kGpuFvfDiffuse | kGpuFvfTex1);
    // The fields must follow the order the FVF implies: position with rhw, colour, then one pair
    // of texture coordinates. That is 16 + 4 + 8 = 28 bytes, passed as the stride.
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    } const quad[4] = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0},
                       {16, 0, 0, 1, 0xFFFFFFFFu, 1, 0},
                       {0, 16, 0, 1, 0xFFFFFFFFu, 0, 1},
                       {16, 16, 0, 1, 0xFFFFFFFFu, 1, 1}};
    device->DrawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, quad, sizeof(Vertex));
    device->SetTexture(0, nullptr);
    device->EndScene();
    device->Present();
    // The releases come after Present, which the log test expects as the last line, so they must
    // not add lines of their own.
    level->Release();
    back->Release();
    texture->Release();
}

TEST_P(GpuDeviceTest, LogsOneFrameTheSameOnEveryBackend) {
    GpuCallLog log;
    device_->SetCallLog(&log);
    OneFrame(device_);
    // The log is a local that dies before TearDown releases the device, so the device has to let
    // go of it here.
    device_->SetCallLog(nullptr);

    // A second, recording device supplies the expected lines, so no list has to be kept in the
    // test. It lives beside the fixture's device, and its log outlives it because of the Release
    // below.
    std::unique_ptr<GpuSystem> recording(Gpu_CreateRecordingSystem());
    GpuDevice* other = nullptr;
    ASSERT_EQ(recording->CreateDevice(0, kGpuCreateHardwareVertexProcessing, Params(640, 480), &other), GpuResult::Ok);
    GpuCallLog expected;
    other->SetCallLog(&expected);
    OneFrame(other);
    other->Release();
    // Two empty logs would be equal, so the length is checked before the comparison.
    ASSERT_GT(expected.Lines().size(), 10u);
    EXPECT_EQ(log.Lines(), expected.Lines());
    EXPECT_EQ(expected.Lines().front(), "TestCooperativeLevel() = ok");
    EXPECT_EQ(expected.Lines().back(), "Present()");
}

INSTANTIATE_TEST_SUITE_P(Backends, GpuDeviceTest, ::testing::Values(GpuBackend::OpenGL, GpuBackend::Recording),
                         [](const ::testing::TestParamInfo<GpuBackend>& info) {
                             return info.param == GpuBackend::OpenGL ? "OpenGL" : "Recording";
                         });

// Drawing on the OpenGL backend: the half-pixel rule and the orientation of rows.
class GlDrawTest : public GpuDeviceTest {
protected:
    // A size x size target, bound alone, with lighting and culling off.
    GpuSurface* Target(uint32_t size) {
        // The caller owns the reference and must check for null, as only EXPECT can be used in a
        // function that returns a value.
        GpuSurface* target = nullptr;
        EXPECT_EQ(device_->CreateRenderTarget(size, size, GpuFormat::A8R8G8B8, 0, false, &target), GpuResult::Ok);
        device_->SetRenderTarget(0, target);
        device_->SetDepthStencilSurface(nullptr);
        device_->SetRenderState(GpuRenderState::Lighting, 0);
        device_->SetRenderState(GpuRenderState::CullMode, 1);
        return target;
    }
};

// Matches the FVF that the draw helpers set, 28 bytes a vertex. A change to the fields needs the
// same change there.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// The corners run top left, top right, bottom left, bottom right, as a strip of two triangles
// needs, and the texture coordinates span 0 to 1 across the quad. A failed ASSERT here ends only
// this helper; the test goes on.
void DrawQuad(GpuDevice* device, float x0, float y0, float x1, float y1, uint32_t colour) {
    ScreenVertex quad[4] = {{x0, y0, 0, 1, colour, 0, 0},
                            {x1, y0, 0, 1, colour, 1, 0},
                            {x0, y1, 0, 1, colour, 0, 1},
                            {x1, y1, 0, 1, colour, 1, 1}};
    device->SetFVF(kGpuFvfXyzRhw | kGpuFvfDiffuse | kGpuFvfTex1);
    ASSERT_EQ(device->DrawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, quad, sizeof(ScreenVertex)), GpuResult::Ok);
}

TEST_P(GlDrawTest, PixelCentresLieOnWholeCoordinates) {
    GpuSurface* target = Target(16);
    ASSERT_NE(target, nullptr);
    device_->Clear(0, nullptr, kGpuClearTarget, 0xFF000000u, 1.0f, 0);
    // A pixel is covered when its centre (x, y) lies inside, left and top edges included.
    DrawQuad(device_, 0.5f, 0.5f, 10.5f, 10.5f, kRed);
    // Here the edges fall on pixel centres: x = 12 and y = 0 are covered, x = 16 and y = 2 are
    // not, which leaves x 12..15, y 0..1.
    DrawQuad(device_, 12.0f, 0.0f, 16.0f, 2.0f, kBlue);  // the top rows, right
    std::vector<uint32_t> pixels = ReadBack(device_, target);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint32_t expected = 0xFF000000u;
            // Centres 1 to 10 lie between 0.5 and 10.5 while 0 and 11 do not, so the quad covers
            // 10 x 10 pixels.
            if (x >= 1 && x <= 10 && y >= 1 && y <= 10) expected = kRed;
            if (x >= 12 && y < 2) expected = kBlue;
            EXPECT_EQ(pixels[y * 16 + x], expected) << x << "," << y;
        }
    }
    target->Release();
}

// No filter is set, so the test relies on the sampler states a new device starts with. The quad's
// white vertex colour leaves the texels unchanged.
TEST_P(GlDrawTest, TexelsDrawOneToOneWithPointFiltering) {
    GpuTexture* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, &texture), GpuResult::Ok);
    GpuLockedRect locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), GpuResult::Ok);
    uint32_t texels[16];
    for (int i = 0; i < 16; ++i) {
        // Red rises by 16 a texel, so all sixteen differ, and each part fits its byte (red at most
        // 240, green at least 15, blue at most 200). Texel 5 has red 80, green 175 and blue 200:
        // 0xFF50AFC8.
        texels[i] = 0xFF000000u | static_cast<uint32_t>(i * 16) << 16 | static_cast<uint32_t>(255 - i * 16) << 8 |
                    static_cast<uint32_t>((i % 3) * 100);
        std::memcpy(static_cast<uint8_t*>(locked.bits) + (i / 4) * locked.pitch + (i % 4) * 4, &texels[i], 4);
    }
    texture->UnlockRect(0);
    GpuSurface* target = Target(4);
    ASSERT_NE(target, nullptr);
    device_->SetTexture(0, texture);
    // Texel centres on pixel centres: the quad from -0.5 to 3.5 draws the texture 1:1.
    DrawQuad(device_, -0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu);
    std::vector<uint32_t> pixels = ReadBack(device_, target);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], texels[i]) << i;
    device_->SetTexture(0, nullptr);
    texture->Release();
    target->Release();
}

// Cull modes name the winding seen on the target (row 0 on top): 3 culls
// counter-clockwise triangles, 2 clockwise ones, 1 none.
TEST_P(GlDrawTest, CullingFollowsTheWindingOnTheTarget) {
    GpuSurface* target = Target(16);
    ASSERT_NE(target, nullptr);
    device_->SetFVF(kGpuFvfXyzRhw | kGpuFvfDiffuse | kGpuFvfTex1);
    // (0, 0) -> (16, 0) -> (0, 16): clockwise on the target; the reverse order is not.
    ScreenVertex clockwise[3] = {{0, 0, 0, 1, kRed, 0, 0}, {16, 0, 0, 1, kRed, 0, 0}, {0, 16, 0, 1, kRed, 0, 0}};
    // The same three corners with the last two exchanged: the same area, wound the other way.
    ScreenVertex counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
    struct Case {
        uint32_t cull;
        bool clockwiseDrawn, counterDrawn;
    } const cases[] = {{1, true, true}, {2, false, true}, {3, true, false}};
    for (const Case& c : cases) {
        device_->SetRenderState(GpuRenderState::CullMode, c.cull);
        for (int order = 0; order < 2; ++order) {
            // Cleared before each draw, so red left by an earlier triangle can't pass for this
            // one.
            device_->Clear(0, nullptr, kGpuClearTarget, 0xFF000000u, 1.0f, 0);
            device_->DrawPrimitiveUP(GpuPrimitive::TriangleList, 1, order == 0 ? clockwise : counter,
                                     sizeof(ScreenVertex));
            // Pixel (1, 1) is well inside the triangle, whose long edge runs where x + y = 16, so
            // edge rules play no part.
            bool drawn = ReadBack(device_, target)[1 * 16 + 1] == kRed;
            EXPECT_EQ(drawn, order == 0 ? c.clockwiseDrawn : c.counterDrawn) << "cull " << c.cull << " order " << order;
        }
    }
    target->Release();
}

// A quad over the whole of a size x size target at depth z in one colour.
void DrawDepthQuad(GpuDevice* device, uint32_t size, float z, uint32_t colour) {
    // From 0 to size, the left and top edges count and the right and bottom ones don't, so exactly
    // the pixels 0..size-1 are covered.
    const auto s = static_cast<float>(size);
    ScreenVertex quad[4] = {
        {0, 0, z, 1, colour, 0, 0}, {s, 0, z, 1, colour, 0, 0}, {0, s, z, 1, colour, 0, 0}, {s, s, z, 1, colour, 0, 0}};
    device->SetFVF(kGpuFvfXyzRhw | kGpuFvfDiffuse | kGpuFvfTex1);
    ASSERT_EQ(device->DrawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, quad, sizeof(ScreenVertex)), GpuResult::Ok);
}

// Depth clears of the whole surface reach the draws that test depth, in the order
// the clears were made: between them draws that do not test depth (which write none,
// as on Direct3D), a clear of part of the surface, and a change of target.
TEST_P(GlDrawTest, DepthClearsReachTheDrawsThatTestDepth) {
    constexpr uint32_t kSide = 16;
    constexpr uint32_t kGreen = 0xFF00FF00u;
    constexpr uint32_t kLess = 2;
    GpuSurface* target = Target(kSide);
    ASSERT_NE(target, nullptr);
    GpuSurface* depth = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilSurface(kSide, kSide, GpuFormat::D24S8, 0, &depth), GpuResult::Ok);
    // Target() unbinds the depth surface, so this has to come after it.
    device_->SetDepthStencilSurface(depth);
    device_->SetRenderState(GpuRenderState::ZFunc, kLess);
    device_->SetRenderState(GpuRenderState::ZWriteEnable, 1);

    // Cleared to 0.5 while nothing tests depth; a draw without the test writes none.
    ASSERT_EQ(device_->Clear(0, nullptr, kGpuClearTarget | kGpuClearZBuffer | kGpuClearStencil, 0xFF000000u, 0.5f, 0),
              GpuResult::Ok);
    device_->SetRenderState(GpuRenderState::ZEnable, 0);
    // Had this draw written its 0.1, the blue quad at 0.3 would fail the depth test and the target
    // would not turn blue.
    DrawDepthQuad(device_, kSide, 0.1f, kGreen);
    device_->SetRenderState(GpuRenderState::ZEnable, 1);
    DrawDepthQuad(device_, kSide, 0.7f, kRed);   // behind 0.5: not drawn
    DrawDepthQuad(device_, kSide, 0.3f, kBlue);  // in front: drawn, and writes 0.3
    EXPECT_EQ(CountNot(ReadBack(device_, target), kBlue), 0u);

    // The whole surface to 1, then its left half to 0: 0.5 passes on the right only.
    // Another target in between leaves the depth surface's clears as they were.
    GpuSurface* other = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(kSide, kSide, GpuFormat::A8R8G8B8, 0, false, &other), GpuResult::Ok);
    ASSERT_EQ(device_->Clear(0, nullptr, kGpuClearTarget | kGpuClearZBuffer, 0xFF000000u, 1.0f, 0), GpuResult::Ok);
    device_->SetRenderTarget(0, other);
    device_->SetDepthStencilSurface(nullptr);
    // With no depth surface bound this must leave `depth` alone. A 0.2 stored there would make the
    // red quad at 0.5 fail on the right half.
    DrawDepthQuad(device_, kSide, 0.2f, kGreen);
    device_->SetRenderTarget(0, target);
    device_->SetDepthStencilSurface(depth);
    const GpuRect left{0, 0, static_cast<int32_t>(kSide / 2), static_cast<int32_t>(kSide)};
    // Only depth is cleared, so the colour stays black. On the left 0.5 < 0 fails; on the right
    // 0.5 < 1 passes, giving red at x 8..15.
    ASSERT_EQ(device_->Clear(1, &left, kGpuClearZBuffer, 0, 0.0f, 0), GpuResult::Ok);
    DrawDepthQuad(device_, kSide, 0.5f, kRed);
    std::vector<uint32_t> pixels = ReadBack(device_, target);
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x)
            EXPECT_EQ(pixels[y * kSide + x], x < kSide / 2 ? 0xFF000000u : kRed) << x << "," << y;
    }
    device_->SetDepthStencilSurface(nullptr);
    depth->Release();
    other->Release();
    target->Release();
}

// Runs only the tests declared for GlDrawTest, not those of its base class again. A fixed name
// will do while there is one value; gtest needs a different name for each.
INSTANTIATE_TEST_SUITE_P(OpenGL, GlDrawTest, ::testing::Values(GpuBackend::OpenGL),
                         [](const ::testing::TestParamInfo<GpuBackend>&) { return "OpenGL"; });

// A plain TEST without the fixture, so no window is created, and the fixtures' TearDown has
// destroyed theirs. The backend choice stays set afterwards, but the tests above create their
// systems by name and don't depend on it.
TEST(GpuSystem, FallsBackToTheRecordingDeviceWithoutAWindow) {
    Gpu_SetBackend(GpuBackend::OpenGL);
    std::string reason;
    std::unique_ptr<GpuSystem> system(Gpu_CreateSystem(&reason));
    // Falling back is not a failure: the caller gets a working system, and the reason string tells
    // why it is not the one asked for.
    ASSERT_NE(system, nullptr);
    EXPECT_STREQ(system->Name(), "recording");
    EXPECT_EQ(reason, "no window for OpenGL");
    EXPECT_GE(system->AdapterCount(), 1u);
    GpuDisplayMode mode;
    EXPECT_EQ(system->GetAdapterDisplayMode(0, &mode), GpuResult::Ok);
    EXPECT_GT(mode.width, 0u);
    EXPECT_EQ(mode.bitsPerPixel, 32u);
}

}  // namespace gpu_device_test
