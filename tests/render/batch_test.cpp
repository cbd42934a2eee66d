// The vertex batch: one draw per run of like requests and a flush wherever a
// request differs, through each vertex-buffer method; and the render-state cache
// and its setters.
#include <gtest/gtest.h>

#include <cstring>

#include "render/debug/debug_overlay.h"
#include "render/texture/texture.h"
#include "render_fixture.h"

namespace batch_test {

using render_test::kSize;
using render_test::TargetFixture;

// Requests six vertices from the batch and writes a square as two triangles that share a diagonal:
// top left, top right, bottom right, then bottom right, bottom left, top left. The memory belongs
// to the batch, so it is filled here, before another request or a flush can draw it.
void TexturedQuad(CTextureM* texture, float x, float y, float size, uint32_t colour) {
    auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, texture, sizeof(Vertex24), 6));
    const float xs[6] = {x, x + size, x + size, x + size, x, x};
    const float ys[6] = {y, y, y + size, y + size, y + size, y};
    const float us[6] = {0, 1, 1, 1, 0, 0};
    const float vs[6] = {0, 0, 1, 1, 1, 0};
    for (int i = 0; i < 6; ++i) v[i] = Vertex24{xs[i], ys[i], 0.0f, colour, us[i], vs[i]};
}

// Makes a 4 by 4 texture with its 16 pixels in one colour. The caller owns it and must hand it to
// TextureM_Free.
CTextureM* SolidTexture(uint32_t argb) {
    CTextureM* texture = TextureM_Create(4, 4, false, 6);
    std::vector<uint32_t> pixels(16, argb);
    EXPECT_TRUE(TextureM_Fill(texture, 0, 4, 4, pixels.data()));
    return texture;
}

// Runs each test once per vertex-buffer method, with the parameter as the method number: 0 is the
// single buffer, 1 the pool and 2 the memory store.
class BatchTest : public TargetFixture, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override { Start(GetParam()); }

    // This is a running total, so the tests take it before and after their requests and compare
    // the difference.
    int64_t Draws() { return VertexBatch_Stats().drawCalls; }
};

TEST_P(BatchTest, OneTextureDrawsOnceAlternatingTexturesDrawEveryQuad) {
    CTextureM* red = SolidTexture(0xFFFF0000u);
    CTextureM* blue = SolidTexture(0xFF0000FFu);
    ASSERT_NE(red, nullptr);
    // Draws whatever the setup left pending, so that it is not counted with the quads below.
    Graphics_Flush();
    int64_t before = Draws();
    int64_t deviceBefore = device_->DrawCalls();
    // The quads share texture, type and stride, so they form one run. They need 1000 * 6 * 24 =
    // 144,000 bytes, which fits the starting store of 294,912, so no split comes from lack of
    // room.
    for (int i = 0; i < 1000; ++i) TexturedQuad(red, static_cast<float>(i % 16), 0, 1, 0xFFFFFFFFu);
    Graphics_Flush();
    EXPECT_EQ(Draws() - before, 1);
    EXPECT_EQ(device_->DrawCalls() - deviceBefore, 1);

    before = Draws();
    // Each quad has another texture than the one before it, so nothing can be joined. The last
    // index, 999, is odd and therefore blue.
    for (int i = 0; i < 1000; ++i) TexturedQuad(i % 2 == 0 ? red : blue, 0, 0, 16, 0xFFFFFFFFu);
    Graphics_Flush();
    EXPECT_EQ(Draws() - before, 1000);
    // The last quad drawn was blue, over the whole target.
    std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
    EXPECT_EQ(pixels[kSize * kSize - 1], 0xFF0000FFu);
    TextureM_Free(red);
    TextureM_Free(blue);
}

TEST_P(BatchTest, ARenderStateChangeBetweenRequestsSplitsTheBatch) {
    Graphics_Flush();
    int64_t before = Draws();
    Graphics_DrawRectangle(0, 0, 3, 3, false);
    Graphics_DrawRectangle(4, 4, 7, 7, false);
    Graphics_Flush();
    EXPECT_EQ(Draws() - before, 1);

    before = Draws();
    Graphics_DrawRectangle(0, 0, 3, 3, false);
    // The first rectangle is still waiting and must be drawn with the old blend mode, so the
    // changed state forces it out before the second one joins.
    Graphics_SetBlendMode(1);
    Graphics_DrawRectangle(4, 4, 7, 7, false);
    Graphics_SetBlendMode(0);
    Graphics_Flush();
    EXPECT_EQ(Draws() - before, 2);

    // A state set and set back before the next request leaves nothing pending.
    before = Draws();
    Graphics_DrawRectangle(0, 0, 3, 3, false);
    Graphics_SetBlendMode(1);
    Graphics_SetBlendMode(0);
    Graphics_DrawRectangle(4, 4, 7, 7, false);
    Graphics_Flush();
    EXPECT_EQ(Draws() - before, 1);
}

TEST_P(BatchTest, StripsFansAndLineStripsNeverExtend) {
    // Lists hold separate primitives, so two requests can be joined into one draw. Joining two
    // strips or fans would add triangles or lines between the end of one and the start of the
    // next, so each needs its own draw.
    struct Case {
        int32_t type;
        int64_t draws;
    } const cases[] = {{PRIM_TRIANGLELIST, 1},  {PRIM_LINELIST, 1},    {PRIM_POINTLIST, 1},
                       {PRIM_TRIANGLESTRIP, 2}, {PRIM_TRIANGLEFAN, 2}, {PRIM_LINESTRIP, 2}};
    for (const Case& c : cases) {
        Graphics_Flush();
        int64_t before = Draws();
        for (int k = 0; k < 2; ++k) {
            // Six vertices make whole triangles, lines and points alike, so the same count serves
            // each type.
            auto* v = static_cast<Vertex16*>(Graphics_AllocVerts(c.type, nullptr, sizeof(Vertex16), 6));
            for (int i = 0; i < 6; ++i)
                v[i] = Vertex16{static_cast<float>(i), static_cast<float>(i % 2), 0, 0xFFFFFFFFu};
        }
        Graphics_Flush();
        EXPECT_EQ(Draws() - before, c.draws) << "type " << c.type;
    }
}

TEST_P(BatchTest, TypeStrideAndTextureChangesFlush) {
    CTextureM* texture = SolidTexture(0xFFFFFFFFu);
    Graphics_Flush();
    int64_t before = Draws();
    Graphics_AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 3);
    Graphics_AllocVerts(PRIM_LINELIST, nullptr, 16, 2);  // type
    Graphics_AllocVerts(PRIM_LINELIST, nullptr, 24, 2);  // stride
    Graphics_AllocVerts(PRIM_LINELIST, texture, 24, 2);  // texture
    Graphics_AllocVerts(PRIM_LINELIST, texture, 24, 2);  // extends
    Graphics_Flush();
    // The four draws are the triangles, the lines with stride 16, the untextured lines with stride
    // 24, and the two textured requests together.
    EXPECT_EQ(Draws() - before, 4);
    TextureM_Free(texture);
}

TEST_P(BatchTest, TrimGivesBackTheLastVertices) {
    Graphics_Flush();
    auto* first = static_cast<uint8_t*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 6));
    // Three of the six vertices go back, so the next request must start 3 * 16 = 48 bytes after
    // the first, right behind the three that were kept.
    Graphics_TrimBatch(3);
    auto* second = static_cast<uint8_t*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 3));
    EXPECT_EQ(second, first + 3 * 16);
    Graphics_Flush();
}

TEST_P(BatchTest, ABigRequestGrowsItsStoreToTheNextDoublingThatHoldsIt) {
    Graphics_Flush();
    // 294,912 / 16 is 18,432 vertices, and 10 more make 18,442. Cutting that to whole triangles
    // leaves 18,441, or 295,056 bytes, just over the starting size, so one doubling to 589,824 is
    // enough.
    int32_t n = 294912 / 16 + 10;  // more than the starting 294,912 bytes
    auto* v = static_cast<Vertex16*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, n - n % 3));
    // Writing each vertex also touches the part of the store beyond its starting size.
    for (int i = 0; i < n - n % 3; ++i) v[i] = Vertex16{0, 0, 0, 0};
    Graphics_Flush();
    VertexBatchStats stats = VertexBatch_Stats();
    // Only these two methods report a single store that grows, so nothing more is checked for the
    // pool.
    if (GetParam() == 0) {
        EXPECT_EQ(stats.singleCapacity, 2 * 294912);
    }
    if (GetParam() == 2) {
        EXPECT_EQ(stats.memoryCapacity, 2 * 294912);
    }
}

// A frame bigger than the single buffer splits at its end once; the buffer then
// grows, and the next frame of the same quads is one draw.
TEST_P(BatchTest, AFrameOfTenThousandQuadsIsOneDrawOnceTheStoreHasGrown) {
    CTextureM* texture = SolidTexture(0xFFFFFFFFu);
    int64_t draws[2] = {};
    for (int frame = 0; frame < 2; ++frame) {
        Graphics_Flush();
        int64_t before = Draws();
        // One frame needs 10000 * 6 * 24 = 1,440,000 bytes, almost five times the starting store.
        for (int i = 0; i < 10000; ++i) TexturedQuad(texture, static_cast<float>(i % 16), 0, 1, 0xFFFFFFFFu);
        Graphics_Flush();
        draws[frame] = Draws() - before;
        Graphics_EndFrame(false);
        ASSERT_TRUE(Graphics_BeginFrame());
    }
    if (GetParam() == 0) {
        EXPECT_GT(draws[0], 1);
    }
    // The pool is still split on the second frame. Its 60,000 vertices are divided by 16,384 and
    // rounded up, which gives 4 draws.
    EXPECT_EQ(draws[1], GetParam() == 1 ? (10000 * 6 + 16383) / 16384 : 1);
    TextureM_Free(texture);
}

// The store grown for a burst (one frame of 10,000 quads) keeps its size while
// frames need it and goes back to its starting size after a run of frames that need
// far less; it is made again as the next request asks.
TEST_P(BatchTest, AStoreGrownForABurstShrinksAfterARunOfSmallFrames) {
    if (GetParam() == 1) GTEST_SKIP() << "the pool has no single store";
    const bool memory = GetParam() == 2;
    auto capacity = [memory] {
        const VertexBatchStats s = VertexBatch_Stats();
        return memory ? s.memoryCapacity : s.singleCapacity;
    };
    CTextureM* texture = SolidTexture(0xFFFFFFFFu);
    // Draws into the frame that is already open, ends it and opens the next one, so calls can
    // follow each other directly. A failed assertion in here leaves only the lambda.
    auto frame = [texture](int quads) {
        for (int i = 0; i < quads; ++i) TexturedQuad(texture, static_cast<float>(i % 16), 0, 1, 0xFFFFFFFFu);
        Graphics_Flush();
        Graphics_EndFrame(false);
        ASSERT_TRUE(Graphics_BeginFrame());
    };
    frame(10000);
    const int32_t grown = capacity();
    ASSERT_GT(grown, 294912);
    frame(10000);  // a frame that needs it resets the count
    // The condition i + 1 < limit runs one small frame fewer than the limit. The store must still
    // have its grown size then, and the single frame after the check completes the run.
    for (int i = 0; i + 1 < VERTEX_BATCH_SHRINK_FRAMES; ++i) frame(1);
    EXPECT_EQ(capacity(), grown);
    frame(1);
    EXPECT_EQ(capacity(), 294912);
    const int64_t before = Draws();
    // After shrinking, the store has to be made anew for this request, and the quad must still
    // come out as one draw.
    frame(1);
    EXPECT_EQ(Draws() - before, 1);
    TextureM_Free(texture);
}

INSTANTIATE_TEST_SUITE_P(Methods, BatchTest, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return info.param == 0   ? std::string("SingleBuffer")
                                    : info.param == 1 ? std::string("Pool")
                                                      : std::string("Memory");
                         });

// The single buffer runs front to back: a request that does not fit restarts it
// with a discard lock; the others add to it without one.
TEST(SingleBuffer, RestartsWithADiscardLockWhenARequestDoesNotFit) {
    PlatformWindow_SetBackend(WindowBackend::Headless);
    // The recording backend lets the test read the device calls back as lines of text.
    Gpu_SetBackend(GpuBackend::Recording);
    TErrStreamConsole log;
    tagIConsole* saved = LogConsole;
    LogConsole = &log;
    Window_Create(64, 64, 0);
    ASSERT_TRUE(GR_D3D_Init(64, 64, 0));
    ASSERT_TRUE(Graphics_BeginFrame());
    GpuCallLog calls;
    Graphics_Device()->SetCallLog(&calls);
    // A third of the buffer is 6,144 points, or 98,304 bytes. Three requests fill the buffer
    // exactly, so the fourth finds no room and starts again at the front.
    int32_t third = 294912 / 3 / 16;
    for (int i = 0; i < 4; ++i) {
        Graphics_AllocVerts(PRIM_POINTLIST, nullptr, 16, third);
        // Flushing after each request keeps the four from joining, so each one sets its own
        // stream.
        Graphics_Flush();
    }
    // Detached before the lines are read, so the frame's end and the shutdown add nothing to a log
    // that lives only in this test.
    Graphics_Device()->SetCallLog(nullptr);
    std::vector<std::string> streams;
    for (const std::string& line : calls.Lines())
        if (line.rfind("SetStreamSource", 0) == 0) streams.push_back(line);
    ASSERT_EQ(streams.size(), 4u);
    // Offsets 0, a third, two thirds, then 0 again.
    EXPECT_NE(streams[0].find(", 0, 16)"), std::string::npos) << streams[0];
    // A line ends with the byte offset and the stride, so the second request must show 98304 and
    // 16.
    EXPECT_NE(streams[1].find(std::to_string(third * 16) + ", 16)"), std::string::npos) << streams[1];
    EXPECT_NE(streams[3].find(", 0, 16)"), std::string::npos) << streams[3];
    Graphics_EndFrame(false);
    Graphics_Shutdown();
    Window_Destroy();
    PlatformWindow_SetBackend(WindowBackend::Sdl);
    Gpu_SetBackend(GpuBackend::OpenGL);
    // LogConsole pointed at a local object until here, so the saved console must be back before
    // that object goes away.
    LogConsole = saved;
}

// Pooled buffers rest four frames after the frame that used them.
TEST(Pool, ABufferUsedInFrameFIsNotChosenBeforeFrameFPlusFive) {
    PlatformWindow_SetBackend(WindowBackend::Headless);
    Gpu_SetBackend(GpuBackend::Recording);
    TErrStreamConsole log;
    tagIConsole* saved = LogConsole;
    LogConsole = &log;
    GraphicsDeviceOptions options;
    options.vertexBufferMethod = 1;
    // Set before the device is started, so that it comes up with the pool.
    Graphics_SetDeviceOptions(options);
    const uint32_t overlay = Debug_OverlayFlags();
    Debug_SetOverlayFlags(0);  // only this test's draws take buffers
    Window_Create(64, 64, 0);
    ASSERT_TRUE(GR_D3D_Init(64, 64, 0));
    std::vector<const GpuVertexBuffer*> used;
    for (int frame = 0; frame < 7; ++frame) {
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 3);
        Graphics_Flush();
        // Read after the flush, which binds the buffer, and before the frame ends.
        used.push_back(Graphics_Device()->State().stream);
        Graphics_EndFrame(false);
    }
    // Frames 0..4 each need a buffer of their own; frame 5 takes frame 0's again.
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b) EXPECT_NE(used[a], used[b]) << a << " " << b;
    EXPECT_EQ(used[5], used[0]);
    // Seven frames were drawn with five buffers, so frame 6 also took a rested one and no sixth
    // was made.
    EXPECT_EQ(VertexBatch_Stats().buffers, 5);
    Debug_SetOverlayFlags(overlay);
    Graphics_Shutdown();
    Window_Destroy();
    // The options are global, so the defaults go back for the tests that follow.
    Graphics_SetDeviceOptions(GraphicsDeviceOptions{});
    PlatformWindow_SetBackend(WindowBackend::Sdl);
    Gpu_SetBackend(GpuBackend::OpenGL);
    LogConsole = saved;
}

// ---- the render-state cache and setters (no drawing needed) ----

class StateTest : public TargetFixture {};

TEST_F(StateTest, SettingAStateAndBackSendsNothing) {
    Graphics_Flush();
    ASSERT_EQ(RenderStateCache::DirtyMask(), 0u);
    // State 6 starts at 5, the source factor of blend mode 0. Writing 2 marks it as changed, and
    // writing 5 again removes the mark because the value equals what the device already has.
    RenderStateCache::SetRenderState(6, 2);
    EXPECT_NE(RenderStateCache::DirtyMask(), 0u);
    RenderStateCache::SetRenderState(6, 5);
    EXPECT_EQ(RenderStateCache::DirtyMask(), 0u);
    GpuCallLog calls;
    device_->SetCallLog(&calls);
    Graphics_Flush();
    device_->SetCallLog(nullptr);
    EXPECT_TRUE(calls.Lines().empty());
}

TEST_F(StateTest, OutOfRangeReadsAreZeroAndTheColourMaskKeepsFourBits) {
    EXPECT_EQ(RenderStateCache::GetRenderState(33), 0u);
    // The tests below use slot 7 and sampler state 3, so slot 8 and state 4 are the first values
    // past them. Such a read gives 0.
    EXPECT_EQ(RenderStateCache::GetSamplerState(8, 0), 0u);
    EXPECT_EQ(RenderStateCache::GetSamplerState(0, 4), 0u);
    // The low four bits of 0x1F3 are 0011, so the device must receive 3.
    RenderStateCache::SetRenderState(24, 0x1F3);
    Graphics_Flush();
    EXPECT_EQ(device_->GetRenderState(GpuRenderState::ColorWriteEnable), 3u);
    RenderStateCache::SetRenderState(24, 15);
}

TEST_F(StateTest, DepthIsZeroOutside3DModeAndClampedInIt) {
    // The same 20000 gives 0 outside 3D mode and 16000 inside it, and -20000 gives -16000, so the
    // limit is the same on both sides.
    Graphics_SetDepth(20000);
    EXPECT_EQ(Graphics_Globals.depth, 0.0f);
    Graphics_Set3DMode(true);
    Graphics_SetDepth(20000);
    EXPECT_EQ(Graphics_Globals.depth, 16000.0f);
    Graphics_SetDepth(-20000);
    EXPECT_EQ(Graphics_Globals.depth, -16000.0f);
    Graphics_Set3DMode(false);
}

TEST_F(StateTest, BlendModesSetTheirFactors) {
    struct Case {
        int32_t mode;
        uint32_t source, dest;
    } const cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {7, 5, 6}, {-1, 5, 6}};
    for (const Case& c : cases) {
        Graphics_SetBlendMode(c.mode);
        EXPECT_EQ(RenderStateCache::GetRenderState(6), c.source) << c.mode;
        EXPECT_EQ(RenderStateCache::GetRenderState(7), c.dest) << c.mode;
    }
    Graphics_SetBlendMode(0);
}

TEST_F(StateTest, FogNeedsTableOrVertexFogFromTheDevice) {
    // The capabilities are read-only to callers. The cast lets the test stand in for a device
    // without fog and then for one with vertex fog only, and the saved value goes back at the end.
    GpuCaps& caps = const_cast<GpuCaps&>(device_->Caps());
    uint32_t raster = caps.rasterCaps;
    caps.rasterCaps = 0;
    Graphics_SetFog(true, 0xFFFFFF, 0, 100);
    EXPECT_FALSE(Graphics_Globals.fogEnable);
    EXPECT_EQ(RenderStateCache::GetRenderState(13), 0u);
    caps.rasterCaps = kGpuRasterCapsFogVertex;
    Graphics_SetFog(true, 0x0000FF, 0, 100);
    EXPECT_TRUE(Graphics_Globals.fogEnable);
    EXPECT_EQ(RenderStateCache::GetRenderState(23), 3u);
    EXPECT_EQ(RenderStateCache::GetRenderState(20), 1u);
    // The script colour 0x0000FF has red in its low byte. For the device red moves to the third
    // byte and the top byte becomes 0xFF.
    EXPECT_EQ(RenderStateCache::GetRenderState(15), 0xFFFF0000u);  // red as ARGB
    caps.rasterCaps = raster;
    Graphics_SetFog(false, 0, 0, 0);
    EXPECT_EQ(RenderStateCache::GetRenderState(13), 0u);
}

TEST_F(StateTest, InterpolationAndRepeatDriveTheSamplerSlots) {
    Graphics_SetInterpolation(false);
    EXPECT_FALSE(Graphics_GetInterpolation());
    // The setter without a slot is checked through slot 7, and the Ext form changes the one slot
    // it names. In the cache, 1 stands for interpolation off and 0 for on.
    EXPECT_EQ(RenderStateCache::GetSamplerState(7, 0), 1u);
    Graphics_SetInterpolationExt(3, true);
    EXPECT_EQ(RenderStateCache::GetSamplerState(3, 1), 0u);
    // Slot numbers end at 7, so this call must have no effect.
    Graphics_SetInterpolationExt(8, true);  // ignored
    Graphics_SetRepeat(true);
    EXPECT_TRUE(Graphics_GetRepeat());
    EXPECT_EQ(RenderStateCache::GetSamplerState(5, 2), 0u);
    Graphics_SetRepeatExt(5, false);
    EXPECT_EQ(RenderStateCache::GetSamplerState(5, 3), 1u);
    Graphics_Flush();
    // The cache and the device use different codes: the cached 1 for no repeat arrives as 3. The
    // cached value reaches the device with the flush, so it is read from there only afterwards.
    EXPECT_EQ(device_->GetSamplerState(5, GpuSamplerState::AddressV), 3u);   // clamp
    EXPECT_EQ(device_->GetSamplerState(7, GpuSamplerState::MagFilter), 1u);  // point
}

}  // namespace batch_test
