// The two debug-drawing builtins as games call them: the missing world, the
// flags (truncated), and an instance's own fixtures and joints drawn in the
// current draw colour, recorded under the primitives on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "event_test_support.h"
#include "physics/physics_guard.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/window/graphics_window.h"
#include "runner/builtin_families.h"
#include "support/error_capture.h"
#include "support/render/primitive_calls.h"
#include "world/physics/physics_test_support.h"

namespace {

using eventtest::EventWorld;
using physicstest::kNoWorld;
using physicstest::PhysicsCall;
using primitivetest::kEllipseOutline;
using primitivetest::kLine;

// Calls the two debug-drawing builtins and checks which primitives, in which place and colour,
// reach a recording graphics device. The fixture opens a frame on a headless window; MakeWorld
// then gives the room its physics world, and Ball adds instances with a bound circle. A drawing
// call leaves its vertices in log_, and Drawn or Lines decodes and empties that log, so each draw
// has to be read before the next one. Expected positions are in room pixels.
constexpr uint32_t kGreen = 0x00FF00;

class PhysicsDebugBuiltinTest : public EventWorld {
protected:
    // The backends are chosen before the window and the device are made on them, and a frame has
    // to be open before anything is drawn. A failed ASSERT here ends SetUp early: the test body is
    // then skipped, but TearDown still runs.
    void SetUp() override {
        EventWorld::SetUp();
        Runner_InstallBuiltinFamilies();
        InitQSLFunctions();
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Gpu_SetBackend(GpuBackend::Recording);
        Window_Create(100, 100, 0);
        ASSERT_TRUE(GR_D3D_Init(100, 100, 0));
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_SetViewArea(0, 0, 100, 100, 0);
        Graphics_ResetPrimitives();
        Graphics_SetColour(kGreen);
        crate_ = NewObject();
    }
    // The frame ends before the device shuts down, and the device before its window goes. The
    // backend choice outlives the fixture, so Sdl and OpenGL are selected for whatever test runs
    // next in the process.
    void TearDown() override {
        log_.Take();
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Gpu_SetBackend(GpuBackend::OpenGL);
        PhysicsJoint_DeleteAll();
        Builtin_FreeTable();
        EventWorld::TearDown();
    }

    // Kept out of SetUp so that a test can run in a room without a world. At 0.1 metres to the
    // pixel, 10 pixels are one metre.
    void MakeWorld() {
        room_->speed = 60;
        PhysicsCall("physics_world_create", nullptr, {0.1});
    }
    // An instance at (x, y) with a circle of radius `r` bound at the offset.
    CInstance* Ball(int32_t id, float x, float y, double r, double offsetX = 0, double offsetY = 0) {
        CInstance* instance = Place(id, crate_->index);
        instance->x = x;
        instance->y = y;
        const double fixture = PhysicsCall("physics_fixture_create", nullptr, {});
        PhysicsCall("physics_fixture_set_circle_shape", nullptr, {fixture, r});
        PhysicsCall("physics_fixture_set_density", nullptr, {fixture, 1});
        // The target -1 stands for the instance passed as self. The offset moves the body away
        // from the instance: with x = 100 and an offset of 10 the body origin lies at 90.
        EXPECT_EQ(PhysicsCall("physics_fixture_bind_ext", instance, {fixture, -1, offsetX, offsetY}), 0.0);
        return instance;
    }
    std::vector<primitivetest::Call> Drawn() { return primitivetest::Decode(log_.Take()); }
    // Empties the log just as Drawn does, so the circles it leaves out cannot be read afterwards.
    std::vector<primitivetest::Call> Lines() {
        std::vector<primitivetest::Call> lines;
        for (const auto& c : Drawn()) {
            if (c.kind == kLine) lines.push_back(c);
        }
        return lines;
    }
    // The end points are compared in the order they were drawn; the same line drawn backwards
    // fails.
    static void ExpectLine(const primitivetest::Call& c, float x1, float y1, float x2, float y2) {
        EXPECT_EQ(c.kind, kLine);
        EXPECT_EQ(c.colour, kGreen);
        EXPECT_NEAR(c.p[0], x1, 1e-3);
        EXPECT_NEAR(c.p[1], y1, 1e-3);
        EXPECT_NEAR(c.p[2], x2, 1e-3);
        EXPECT_NEAR(c.p[3], y2, 1e-3);
    }

    CObject* crate_ = nullptr;
    VertexLog log_;
    ErrorCapture errors_;
};

TEST_F(PhysicsDebugBuiltinTest, WithoutAWorldBothReportAndDrawNothing) {
    CInstance* self = Place(100001, crate_->index);
    for (const char* name : {"physics_world_draw_debug", "physics_draw_debug"}) {
        // The character at index 8 is the w of world: that builtin takes the flags, the other one
        // no argument at all.
        PhysicsCall(name, self, name[8] == 'w' ? std::vector<double>{1} : std::vector<double>{});
        EXPECT_NE(errors_.Take().find(kNoWorld), std::string::npos) << name;
    }
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(PhysicsDebugBuiltinTest, InstanceDrawsItsCircleAroundTheBodyOriginInTheDrawColour) {
    MakeWorld();
    CInstance* ball = Ball(100001, 100, 50, 5, 10, 0);
    PhysicsCall("physics_draw_debug", ball, {});
    auto calls = Drawn();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, kEllipseOutline);
    EXPECT_EQ(calls[0].colour, kGreen);
    EXPECT_NEAR(calls[0].p[0], 90, 1e-3);  // the body origin, 10 pixels from the instance
    EXPECT_NEAR(calls[0].p[1], 50, 1e-3);
    EXPECT_NEAR(calls[0].p[2], 5, 1e-3);
    // A box bound later: its outline through the body transform (the body turned by 90 degrees).
    const double box = PhysicsCall("physics_fixture_create", nullptr, {});
    PhysicsCall("physics_fixture_set_box_shape", nullptr, {box, 4, 2});
    PhysicsCall("physics_fixture_bind", ball, {box, -1});
    // Turns the body itself without a world step, so the next draw has to use the body's present
    // transform.
    ball->physicsObject->SetAngle(PHYSICS_PI / 2);
    PhysicsCall("physics_draw_debug", ball, {});
    calls = Drawn();
    ASSERT_EQ(calls.size(), 5u);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const auto& c : calls) {
        // For a circle p[2] is the radius; taken as an x it would pull minX down to 5.
        if (c.kind != kLine) continue;
        minX = std::min({minX, c.p[0], c.p[2]});
        maxX = std::max({maxX, c.p[0], c.p[2]});
        minY = std::min({minY, c.p[1], c.p[3]});
        maxY = std::max({maxY, c.p[1], c.p[3]});
    }
    EXPECT_NEAR(minX, 88, 1e-3);  // half extents 4 x 2 turned: 2 across, 4 down
    EXPECT_NEAR(maxX, 92, 1e-3);
    EXPECT_NEAR(minY, 46, 1e-3);
    EXPECT_NEAR(maxY, 54, 1e-3);
    // Self without a body: nothing, and no message.
    PhysicsCall("physics_draw_debug", Place(100002, crate_->index), {});
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(errors_.Take(), "");
}

// The first four joints are each deleted before the next is made, so that the lines counted belong
// to one joint; the ids run on from 1 to 6 all the same.
TEST_F(PhysicsDebugBuiltinTest, JointsDrawFromTheBodyThatAsks) {
    MakeWorld();
    CInstance* a = Ball(100001, 100, 60, 3);
    CInstance* b = Ball(100002, 140, 60, 3);
    ASSERT_EQ(PhysicsCall("physics_joint_revolute_create", nullptr, {100001, 100002, 120, 60, 0, 0, 0, 0, 0, 0, 0}),
              1.0);
    PhysicsCall("physics_draw_debug", a, {});
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);  // the 2-pixel cross at the anchor
    ExpectLine(lines[0], 118, 58, 122, 62);
    ExpectLine(lines[1], 118, 62, 122, 58);
    PhysicsCall("physics_joint_delete", nullptr, {1});

    // The zero local anchors put the rope ends on the body origins, (100, 60) and (140, 60); the
    // ground anchors are (100, 20) and (140, 10).
    ASSERT_EQ(PhysicsCall("physics_joint_pulley_create", nullptr, {100001, 100002, 100, 20, 140, 10, 0, 0, 0, 0, 1, 0}),
              2.0);
    PhysicsCall("physics_draw_debug", b, {});
    lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    ExpectLine(lines[0], 140, 60, 140, 10);  // b's anchor to its ground anchor
    ExpectLine(lines[1], 100, 20, 140, 10);  // ground anchor to ground anchor
    PhysicsCall("physics_draw_debug", a, {});
    lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    ExpectLine(lines[0], 100, 60, 100, 20);
    PhysicsCall("physics_joint_delete", nullptr, {2});

    ASSERT_EQ(PhysicsCall("physics_joint_distance_create", nullptr, {100001, 100002, 102, 60, 138, 60, 0}), 3.0);
    PhysicsCall("physics_draw_debug", b, {});
    lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    ExpectLine(lines[0], 102, 60, 138, 60);
    PhysicsCall("physics_joint_delete", nullptr, {3});

    ASSERT_EQ(
        PhysicsCall("physics_joint_prismatic_create", nullptr, {100001, 100002, 110, 60, 1, 0, 0, 0, 0, 0, 0, 0, 0}),
        4.0);
    PhysicsCall("physics_draw_debug", b, {});
    lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    ExpectLine(lines[0], 110, 60, 140, 60);  // anchor A to this body
    PhysicsCall("physics_joint_delete", nullptr, {4});

    // A rope and a weld draw nothing.
    ASSERT_EQ(PhysicsCall("physics_joint_rope_create", nullptr, {100001, 100002, 100, 60, 140, 60, 50, 0}), 5.0);
    ASSERT_EQ(PhysicsCall("physics_joint_weld_create", nullptr, {100001, 100002, 120, 60, 0, 0, 0, 0}), 6.0);
    PhysicsCall("physics_draw_debug", a, {});
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(errors_.Take(), "");
}

TEST_F(PhysicsDebugBuiltinTest, WorldDebugFlagsAreTruncated) {
    MakeWorld();
    Ball(100001, 50, 50, 5);
    // Rounding would show up here: 1.9 would become 2 and lose the circle, 4.9 would become 5 and
    // gain one, and -0.9 would become -1, which has all bits set. Bit 1 asks for shapes, bit 4 for
    // the centres of mass.
    const struct {
        double flags;
        size_t ellipses;
        size_t lines;
    } cases[] = {{1.9, 1, 0}, {4.9, 0, 2}, {5, 1, 2}, {-0.9, 0, 0}, {16, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        PhysicsCall("physics_world_draw_debug", nullptr, {c.flags});
        size_t ellipses = 0, lines = 0;
        for (const auto& d : Drawn()) {
            // The world draws its circles filled, while an instance's own drawing gives an
            // outline.
            ellipses += d.kind == primitivetest::kEllipseFilled ? 1 : 0;
            lines += d.kind == kLine ? 1 : 0;
        }
        EXPECT_EQ(ellipses, c.ellipses);
        EXPECT_EQ(lines, c.lines);
    }
    EXPECT_EQ(errors_.Take(), "");
}

}  // namespace
