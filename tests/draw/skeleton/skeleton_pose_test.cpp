// Posing by the frame counter: the animation's advance between two frames at room
// speed 30, a repeated frame raising Other 58 again without advancing, the x flip,
// stepped and bezier keys and a crossfade against values worked out by hand, and
// draw_skeleton_time at the duration posing as at time 0.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "draw/sprite/skeleton.h"
#include "draw/sprite/skeleton_scramble.h"
#include "platform/gpu/gpu.h"
#include "platform/skeleton/skeleton_kit.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/window/graphics_window.h"
#include "skeleton_fixture.h"
#include "support/log_capture.h"
#include "support/render/vertex_log.h"

namespace skeleton_pose_test {

namespace fx = skeleton_fixture;

int g_events = 0;
CInstance* g_lastEventInstance = nullptr;

// The hero loaded from a record (no page image: nothing here draws).
class SkeletonPoseTest : public ::testing::Test {
protected:
    void SetUp() override {
        SkeletonInstanceHooks hooks;
        hooks.animationEvent = [](CInstance* instance) {
            ++g_events;
            g_lastEventInstance = instance;
        };
        Skeleton_SetInstanceHooks(hooks);
        g_events = 0;
        Load(fx::Json());
    }
    void TearDown() override {
        Skeleton_SetInstanceHooks({});
        SkKit_SetYDown(false);
    }

    void Load(const std::string& json) {
        const std::string atlas = fx::Atlas("none.png");
        std::vector<uint8_t> bytes(json.begin(), json.end());
        Skeleton_Scramble(bytes.data(), bytes.size());
        std::vector<uint8_t> text(atlas.begin(), atlas.end());
        Skeleton_Scramble(text.data(), text.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        LogCapture log;
        sprite_ = std::make_unique<CSkeletonSprite>();
        ASSERT_TRUE(sprite_->LoadFromChunk(bytes.data(), static_cast<uint32_t>(json.size()),
                                           static_cast<uint32_t>(atlas.size()), 0, 32, 32))
            << log.Text();
    }
    static float TrackTime(const CSkeletonInstance& s, int32_t track = 0) { return s.state->Current(track)->time; }

    std::unique_ptr<CSkeletonSprite> sprite_;
};

TEST_F(SkeletonPoseTest, FramesAdvanceTheAnimationByTheirDifferenceWithinTheLoop) {
    CSkeletonInstance s(sprite_.get());
    ASSERT_EQ(s.GetAnimation(0), "wave");  // 1 s: 30 frames a loop at room speed 30
    s.Update(40, 0, 0, 1, 1, 0, nullptr);
    EXPECT_NEAR(TrackTime(s), 10.0f / 30, 1e-5f);
    s.Update(45, 0, 0, 1, 1, 0, nullptr);
    EXPECT_NEAR(TrackTime(s), 15.0f / 30, 1e-5f) << "frame 45 after 40: 5/30 s";
    // Half way through the wave the arm has turned 45 of its 90 degrees.
    EXPECT_NEAR(s.skeleton->FindBone("arm")->rotation, 135, 1e-3f);
    s.Update(29, 0, 0, 1, 1, 0, nullptr);
    const float at29 = TrackTime(s);
    s.Update(2, 0, 0, 1, 1, 0, nullptr);
    EXPECT_NEAR(TrackTime(s) - at29, 3.0f / 30, 1e-5f) << "frame 2 after 29: 3/30 s";

    // The same frame again: no advance, but Other 58 runs again for an instance.
    int dummy = 0;
    auto* instance = reinterpret_cast<CInstance*>(&dummy);
    const float before = TrackTime(s);
    s.Update(2, 0, 0, 1, 1, 0, instance);
    s.Update(2, 0, 0, 1, 1, 0, instance);
    EXPECT_EQ(TrackTime(s), before);
    EXPECT_EQ(g_events, 2);
    EXPECT_EQ(g_lastEventInstance, instance);
    s.Update(2, 0, 0, 1, 1, 0, nullptr);
    EXPECT_EQ(g_events, 2) << "no instance, no event";
}

TEST_F(SkeletonPoseTest, ANegativeXScaleFlipsTheSkeletonWhileTheRootScaleStaysPositive) {
    CSkeletonInstance s(sprite_.get());
    s.SetAnimation("walk");  // leaves the arm and the torso where the set-up put them
    s.Update(0, 100, 80, 1, 1, 0, nullptr);
    const SkSlot* torso = s.skeleton->FindSlot("torso");
    float plain[8], flipped[8];
    SkAttachment_ComputeWorldVertices(*torso->attachment, *s.skeleton, *torso, plain);
    s.Update(0, 100, 80, -1, 1, 0, nullptr);
    EXPECT_TRUE(s.skeleton->flipX);
    EXPECT_FALSE(s.skeleton->flipY);
    EXPECT_EQ(s.skeleton->RootBone()->scaleX, 1.0f);
    SkAttachment_ComputeWorldVertices(*torso->attachment, *s.skeleton, *torso, flipped);
    for (int i = 0; i < 8; i += 2) {
        EXPECT_NEAR(flipped[i] - 100, -(plain[i] - 100), 1e-3f) << i;  // mirrored about x = 100
        EXPECT_NEAR(flipped[i + 1], plain[i + 1], 1e-3f) << i;
    }
}

TEST_F(SkeletonPoseTest, SteppedBezierAndCrossfadedKeysGiveTheValuesWorkedOutByHand) {
    // walk: the body steps from x 0 to 4 at 2 s; the arm holds 0 degrees (its set-up 90).
    // ease: the arm eases from 0 to 80 over 1 s on the curve (0, 0, 0, 1), whose x is t^3
    // and y 3(1 - t)t^2 + t^3: at 0.125 s, t = 0.5 and y = 0.5.
    std::string json = fx::Json();
    const std::string walk = "\"walk\": {\n    \"bones\": {";
    json.replace(json.find(walk), walk.size(),
                 "\"ease\": {\"bones\": {\"arm\": {\"rotate\": [{\"time\": 0, \"angle\": 0, \"curve\": [0, 0, 0, 1]},"
                 " {\"time\": 1, \"angle\": 80}]}}},\n" +
                     walk + "\"arm\": {\"rotate\": [{\"time\": 0, \"angle\": 0}]}, ");
    Load(json);
    CSkeletonInstance s(sprite_.get());
    const SkBone& body = *s.skeleton->FindBone("body");
    const SkBone& arm = *s.skeleton->FindBone("arm");
    s.SetAnimation("walk");
    s.Update(15, 0, 0, 1, 1, 0, nullptr);  // 0.5 s: stepped, still 0
    EXPECT_NEAR(body.x, 10, 1e-4f);
    s.Update(45, 0, 0, 1, 1, 0, nullptr);  // 1.5 s
    EXPECT_NEAR(body.x, 10, 1e-4f);
    s.Update(60, 0, 0, 1, 1, 0, nullptr);  // 2 s wraps to 0: the first key again
    EXPECT_NEAR(body.x, 10, 1e-4f);
    EXPECT_NEAR(arm.rotation, 90, 1e-4f);

    // Bezier: the ease at 0.125 s of its 1 s (frame 3.75 does not exist: pose the
    // kit's state directly) and at 1 s.
    s.SetAnimation("ease");
    s.state->Update(0.125f);
    s.state->Apply(s.skeleton);
    EXPECT_NEAR(arm.rotation, 90 + 40, 1e-3f);
    s.state->Update(0.875f - 1e-4f);
    s.state->Apply(s.skeleton);
    EXPECT_NEAR(arm.rotation, 90 + 80, 0.05f);

    // A crossfade of 0.5 s from ease to walk: 0.25 s in, the ease (at 0.5 s + 0.25 s =
    // 0.75 s: t solves t^3 = 0.75) is weighed half against walk's 0 degrees.
    s.SetAnimation("ease");
    s.state->Update(0.5f);
    s.SetMix("ease", "walk", 0.5f);
    s.SetAnimation("walk");
    s.state->Update(0.25f);
    s.state->Apply(s.skeleton);
    const double t = std::cbrt(0.75);
    const double eased = 80 * (3 * (1 - t) * t * t + t * t * t);
    EXPECT_NEAR(arm.rotation, 90 + eased * 0.5, 1e-2);
    s.state->Update(0.25f);  // the fade is over
    s.state->Apply(s.skeleton);
    EXPECT_NEAR(arm.rotation, 90, 1e-3f);
}

// Headless (the recording device): the vertices draw_skeleton_time gives at the
// animation's duration are those of time 0, and half way they differ.
TEST_F(SkeletonPoseTest, DrawingAtTheDurationGivesThePoseOfTimeZero) {
    PlatformWindow_SetBackend(WindowBackend::Headless);
    Gpu_SetBackend(GpuBackend::Recording);
    Window_Create(200, 150, 0);
    ASSERT_TRUE(GR_D3D_Init(200, 150, 0));
    ASSERT_TRUE(Graphics_BeginFrame());
    Graphics_SetViewArea(0, 0, 200, 150, 0);
    auto drawn = [&](float time) {
        VertexLog log;
        CSkeletonInstance::DrawSkeletonTime(sprite_.get(), "wave", nullptr, time, 100, 80, 1, 1, 0, 0xFFFFFFu, 1.0f);
        std::vector<float> values;
        for (const Vertex24& v : log.TakeVertices24()) values.insert(values.end(), {v.x, v.y, v.u, v.v});
        return values;
    };
    const std::vector<float> start = drawn(0), end = drawn(1), middle = drawn(0.5f);
    Graphics_EndFrame(false);
    Graphics_Shutdown();
    Window_Destroy();
    PlatformWindow_SetBackend(WindowBackend::Sdl);
    Gpu_SetBackend(GpuBackend::OpenGL);
    ASSERT_EQ(start.size(), 6u * 4 + 3 * 4 + 3 * 4) << "the torso's quad and the two meshes' triangles";
    EXPECT_EQ(end, start);
    EXPECT_NE(middle, start);
}

}  // namespace skeleton_pose_test
