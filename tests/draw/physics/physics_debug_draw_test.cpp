// Physics debug drawing: the renderer's operations as the primitives they make
// (recorded under the primitives on the recording device: kind, coordinates in
// pixels, colour), the library's whole-world drawing through it with the debug
// flags, and one world drawn for real offscreen and read back.
#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_prismatic_joint.h>
#include <box2d/b2_pulley_joint.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_wheel_joint.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "draw/physics/physics_debug_render.h"
#include "physics/physics_debug.h"
#include "physics/physics_guard.h"
#include "physics/physics_world.h"
#include "render/render_fixture.h"
#include "support/render/primitive_calls.h"

namespace physics_debug_draw_test {

using primitivetest::Decode;
using primitivetest::kEllipseFilled;
using primitivetest::kEllipseOutline;
using primitivetest::kLine;
using primitivetest::kTriangle;

// A length in metres is divided by this to get pixels: 0.5 m gives 5 pixels, and the point (3, 4)
// gives (30, 40).
constexpr float kScale = 0.1f;  // 10 pixels a metre
// Draw colours keep red in the low byte and blue in the third one, so pure red is the smaller
// number of the two.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlue = 0xFF0000;

// Nothing is masked, so each channel must already lie in 0..255 or it would spill into its
// neighbours. Bgr(128, 230, 76) gives 0x4CE680.
uint32_t Bgr(int32_t r, int32_t g, int32_t b) {
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

// The library's shape colours as bytes (x 256, truncated, at most 255).
const uint32_t kStaticColour = Bgr(128, 230, 128);   // (0.5, 0.9, 0.5)
// 0.9 x 256 = 230.4 and 0.7 x 256 = 179.2, both truncated. Box2D gives this colour to an enabled
// dynamic body that is awake; a sleeping one is drawn in another colour.
const uint32_t kDynamicColour = Bgr(230, 179, 179);  // (0.9, 0.7, 0.7)

// The body belongs to the world's library, so the returned pointer must not be used after the
// world is destroyed.
b2Body* AddBody(CPhysicsWorld& world, b2BodyType type, b2Vec2 at, float angle = 0.0f) {
    b2BodyDef def;
    def.type = type;
    def.position = at;
    def.angle = angle;
    return PhysicsGuard_CreateBody(world.Library(), def);
}

// Box2D clones the shape into the fixture, which is why callers may pass a temporary such as
// Box(2, 0.5f). A failed ASSERT_NE returns from this helper only; the calling test carries on.
void AddShape(b2Body* body, const b2Shape& shape) {
    b2FixtureDef def;
    def.shape = &shape;
    // Only dynamic bodies take mass from their fixtures, so density matters for them alone; it
    // also decides where their centre of mass lies.
    def.density = body->GetType() == b2_dynamicBody ? 1.0f : 0.0f;
    ASSERT_NE(PhysicsGuard_CreateFixture(body, def, PhysicsFilter{}), nullptr);
}

// Box2D takes half extents: Box(2, 0.5f) is 4 x 1 metres, which is 40 x 10 pixels at this scale.
b2PolygonShape Box(float halfWidth, float halfHeight) {
    b2PolygonShape box;
    box.SetAsBox(halfWidth, halfHeight);
    return box;
}

class PhysicsDebugDrawTest : public render_test::RecordingFrameFixture {
protected:
    // Taking the log also empties it, so each call returns just what was drawn since the one
    // before. The tests rely on this when they check several operations in a row.
    std::vector<primitivetest::Call> Drawn() { return Decode(vertices_.Take()); }

    VertexLog vertices_;
    CPhysicsDebugRender renderer_{kScale};
};

TEST_F(PhysicsDebugDrawTest, LibraryColoursBecomeBytesTimes256CappedAt255) {
    // 0.3 x 256 = 76.8 truncates to 76, 0.998 x 256 = 255.5 to 255, and 1.0 would give 256, which
    // no longer fits a byte, hence the cap. Negative values and NaN must be caught before the
    // conversion, because C++ leaves the result of casting them to an unsigned type undefined.
    const struct {
        float c;
        int32_t byte;
    } cases[] = {{0.0f, 0},     {0.3f, 76},  {0.5f, 128}, {0.7f, 179}, {0.9f, 230},
                 {0.998f, 255}, {1.0f, 255}, {2.0f, 255}, {-0.5f, 0},  {std::nanf(""), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(PhysicsDebug_Colour(b2Color(c.c, 0.0f, 0.0f)), static_cast<uint32_t>(c.byte));
        // The same value in the blue channel must land 16 bits higher, which pins down the channel
        // order as well as the rounding.
        EXPECT_EQ(PhysicsDebug_Colour(b2Color(0.0f, 0.0f, c.c)), static_cast<uint32_t>(c.byte) << 16);
    }
    EXPECT_EQ(PhysicsDebug_Colour(b2Color(1.0f, 1.0f, 1.0f)), 0xFFFFFFu);  // white stays white
}

TEST_F(PhysicsDebugDrawTest, DebugFlagsSelectTheLibraryFlags) {
    // The two sets of bits are numbered differently, so flags cannot be passed straight through:
    // centres of mass are 4 here but 0x10 in Box2D, bounding boxes 8 against 4, pairs 64 against
    // 8. 16 and 32 have no library counterpart, and 128 lies outside the known bits and is
    // dropped.
    const struct {
        int32_t flags;
        uint32_t library;
    } cases[] = {{1, b2Draw::e_shapeBit},
                 {2, b2Draw::e_jointBit},
                 {4, b2Draw::e_centerOfMassBit},
                 {8, b2Draw::e_aabbBit},
                 {16, 0},
                 {32, 0},
                 {64, b2Draw::e_pairBit},
                 {127, 0x1F},
                 {128, 0},
                 {1 | 4, b2Draw::e_shapeBit | b2Draw::e_centerOfMassBit}};
    for (const auto& c : cases) EXPECT_EQ(PhysicsDebug_LibraryFlags(c.flags), c.library) << c.flags;
}

TEST_F(PhysicsDebugDrawTest, OperationsDrawInPixelsInTheLibrarysColour) {
    const b2Color colour(0.5f, 0.9f, 0.3f);
    const uint32_t bgr = Bgr(128, 230, 76);
    // The corners differ in x and y from their neighbours in turn, so a swapped axis or a missing
    // closing side shows up in the comparison below.
    const b2Vec2 square[] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
    renderer_.DrawPolygon(square, 4, colour);
    auto calls = Drawn();
    ASSERT_EQ(calls.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[i].kind, kLine);
        EXPECT_EQ(calls[i].colour, bgr);
        EXPECT_FLOAT_EQ(calls[i].p[0], square[i].x * 10);
        EXPECT_FLOAT_EQ(calls[i].p[1], square[i].y * 10);
        EXPECT_FLOAT_EQ(calls[i].p[2], square[(i + 1) % 4].x * 10);  // the last back to the first
        EXPECT_FLOAT_EQ(calls[i].p[3], square[(i + 1) % 4].y * 10);
    }

    renderer_.DrawSegment({0.5f, 0.5f}, {3, 4}, colour);
    calls = Drawn();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, kLine);
    EXPECT_FLOAT_EQ(calls[0].p[0], 5);
    EXPECT_FLOAT_EQ(calls[0].p[3], 40);

    // A decoded ellipse holds its centre in p[0] and p[1] and its two radii in p[2] and p[3], all
    // in pixels: 0.5 m becomes a radius of 5.
    renderer_.DrawCircle({2, 3}, 0.5f, colour);
    renderer_.DrawSolidCircle({4, 5}, 1.0f, {1, 0}, b2Color(1, 1, 1));
    calls = Drawn();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, kEllipseOutline);
    EXPECT_EQ(calls[0].colour, bgr);
    EXPECT_NEAR(calls[0].p[0], 20, 1e-4);
    EXPECT_NEAR(calls[0].p[1], 30, 1e-4);
    EXPECT_NEAR(calls[0].p[2], 5, 1e-4);
    EXPECT_NEAR(calls[0].p[3], 5, 1e-4);
    EXPECT_EQ(calls[1].kind, kEllipseFilled);  // the axis is not drawn
    EXPECT_EQ(calls[1].colour, 0xFFFFFFu);
    EXPECT_NEAR(calls[1].p[0], 40, 1e-4);
    EXPECT_NEAR(calls[1].p[1], 50, 1e-4);
    EXPECT_NEAR(calls[1].p[2], 10, 1e-4);
    EXPECT_NEAR(calls[1].p[3], 10, 1e-4);

    // The size of a point is already in pixels and is not divided by the scale; only its position
    // is. Half of 4 on each side of 10 gives 8..12.
    renderer_.DrawPoint({1, 1}, 4.0f, colour);  // a 4-pixel square around (10, 10)
    calls = Drawn();
    ASSERT_EQ(calls.size(), 2u);
    float low = 1e9f, high = -1e9f;
    // The x and y values can share one range because the point lies at 10 on both axes.
    for (const auto& c : calls) {
        EXPECT_EQ(c.kind, kTriangle);
        for (float v : c.p) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    EXPECT_FLOAT_EQ(low, 8);
    EXPECT_FLOAT_EQ(high, 12);
}

TEST_F(PhysicsDebugDrawTest, SolidPolygonsAreFansOfFilledTriangles) {
    const b2Vec2 five[] = {{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}};
    // Two vertices enclose no area, so the fan has no triangle and nothing may reach the log.
    renderer_.DrawSolidPolygon(five, 2, b2Color(1, 0, 0));
    EXPECT_TRUE(Drawn().empty());
    renderer_.DrawSolidPolygon(five, 5, b2Color(1, 0, 0));
    const auto calls = Drawn();
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].kind, kTriangle);
        EXPECT_EQ(calls[i].colour, kRed);
        // Triangle i joins vertex 0 with vertices i + 1 and i + 2, so n vertices give n - 2
        // triangles. For i = 2 that is (0, 0), (20, 20), (0, 20).
        const float want[] = {0, 0, five[i + 1].x * 10, five[i + 1].y * 10, five[i + 2].x * 10, five[i + 2].y * 10};
        for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(calls[i].p[k], want[k]);
    }
}

TEST_F(PhysicsDebugDrawTest, TransformsDrawARedXAxisAndABlueYAxisKeepingTheDrawAlpha) {
    // The axes bring their own colours, but the alpha set by the caller has to stay in force for
    // them.
    Graphics_SetAlpha(0.5f);
    b2Transform xf;
    // With a quarter turn the x axis is (cos, sin) = (0, 1), so the red line runs from (30, 20) to
    // (30, 24), and the y axis is (-1, 0), so the blue one ends at (26, 20).
    xf.Set({3, 2}, PHYSICS_PI / 2);  // x axis along the library's +y
    renderer_.DrawTransform(xf);
    const auto log = vertices_.Take();
    ASSERT_EQ(log.size(), 2u);
    Vertex16 v;
    // Decoded calls compare equal to plain 24-bit colours, so the alpha has to be read from the
    // raw vertex. Copying the bytes out avoids reading them through a pointer of another type.
    std::memcpy(&v, log[0].bytes.data(), sizeof v);
    EXPECT_EQ(v.colour >> 24, 127u);
    const auto calls = Decode(log);
    EXPECT_EQ(calls[0].colour, kRed);
    EXPECT_EQ(calls[1].colour, kBlue);
    EXPECT_NEAR(calls[0].p[0], 30, 1e-4);
    EXPECT_NEAR(calls[0].p[1], 20, 1e-4);
    EXPECT_NEAR(calls[0].p[2], 30, 1e-4);
    EXPECT_NEAR(calls[0].p[3], 24, 1e-4);  // 0.4 metres, 4 pixels
    EXPECT_NEAR(calls[1].p[2], 26, 1e-4);  // (-sin, cos)
    EXPECT_NEAR(calls[1].p[3], 20, 1e-4);
}

// Adds a small world to the recording fixture: a static box covering pixels 30..70 by 75..85 and a
// dynamic ball of radius 5 pixels at (50, 20). No step is taken here, so tests that do not step
// can check exact positions.
class PhysicsWorldDebugTest : public PhysicsDebugDrawTest {
protected:
    void SetUp() override {
        PhysicsDebugDrawTest::SetUp();
        world_ = std::make_unique<CPhysicsWorld>(kScale, 60);
        ground_ = AddBody(*world_, b2_staticBody, {5, 8});
        AddShape(ground_, Box(2, 0.5f));
        ball_ = AddBody(*world_, b2_dynamicBody, {5, 2});
        b2CircleShape circle;
        circle.m_radius = 0.5f;
        AddShape(ball_, circle);
    }
    void TearDown() override {
        // The world goes before the base fixture is torn down, and its bodies go with it; ground_
        // and ball_ dangle from here on.
        world_.reset();
        PhysicsDebugDrawTest::TearDown();
    }

    std::unique_ptr<CPhysicsWorld> world_;
    b2Body* ground_ = nullptr;
    b2Body* ball_ = nullptr;
};

// The world does hold two shapes, so an empty log is the result of the flags and not of an empty
// world.
TEST_F(PhysicsWorldDebugTest, FlagsWithoutALibraryFlagDrawNothing) {
    for (int32_t flags :
         {0, PHYSICS_DEBUG_OBB, PHYSICS_DEBUG_CORE_SHAPES, PHYSICS_DEBUG_OBB | PHYSICS_DEBUG_CORE_SHAPES}) {
        PhysicsDebug_DrawWorld(world_.get(), flags);
        EXPECT_TRUE(vertices_.Take().empty()) << flags;
    }
}

TEST_F(PhysicsWorldDebugTest, ShapesAndCentresOfMassDrawEachShapeAndEachBodysAxes) {
    PhysicsDebug_DrawWorld(world_.get(), PHYSICS_DEBUG_SHAPES | PHYSICS_DEBUG_COMS);
    const auto calls = Drawn();
    int32_t groundTriangles = 0, balls = 0;
    std::vector<primitivetest::Call> axes;
    for (const auto& c : calls) {
        if (c.kind == kTriangle) {
            EXPECT_EQ(c.colour, kStaticColour);
            for (int k = 0; k < 6; k += 2) {
                // The expected edge is picked by the side of the centre the coordinate lies on, so
                // the check does not depend on which corner the fan starts from.
                EXPECT_NEAR(c.p[k], c.p[k] < 50 ? 30 : 70, 1e-3);  // x 3..7 metres
                EXPECT_NEAR(c.p[k + 1], c.p[k + 1] < 80 ? 75 : 85, 1e-3);
            }
            ++groundTriangles;
        } else if (c.kind == kEllipseFilled) {
            EXPECT_EQ(c.colour, kDynamicColour);
            EXPECT_NEAR(c.p[0], 50, 1e-4);
            EXPECT_NEAR(c.p[1], 20, 1e-4);
            EXPECT_NEAR(c.p[2], 5, 1e-4);
            ++balls;
        } else {
            ASSERT_EQ(c.kind, kLine);
            axes.push_back(c);
        }
    }
    // The box has four vertices, and a fan over four vertices makes two triangles.
    EXPECT_EQ(groundTriangles, 2);
    EXPECT_EQ(balls, 1);
    // Each body: a red line 4 pixels along x, a blue one 4 pixels along y, from its centre of mass.
    ASSERT_EQ(axes.size(), 4u);
    // The lines come in pairs, the x axis of a body before its y axis. Neither body is turned, so
    // the axes run straight along +x and +y.
    for (size_t i = 0; i < 4; i += 2) {
        EXPECT_EQ(axes[i].colour, kRed);
        EXPECT_EQ(axes[i + 1].colour, kBlue);
        EXPECT_NEAR(axes[i].p[2] - axes[i].p[0], 4, 1e-4);
        EXPECT_NEAR(axes[i].p[3] - axes[i].p[1], 0, 1e-4);
        EXPECT_NEAR(axes[i + 1].p[2] - axes[i + 1].p[0], 0, 1e-4);
        EXPECT_NEAR(axes[i + 1].p[3] - axes[i + 1].p[1], 4, 1e-4);
    }
    // A static body has no mass, yet its axes are drawn too, from its position (5, 8), which is
    // (50, 80) in pixels.
    EXPECT_NE(std::find_if(axes.begin(), axes.end(), [](const auto& c) { return c.p[0] == 50 && c.p[1] == 80; }),
              axes.end());
}

TEST_F(PhysicsWorldDebugTest, TheRenderersFlagsGoBackToZeroAfterEachPass) {
    CPhysicsDebugRender renderer(kScale);
    world_->DrawDebug(&renderer, PHYSICS_DEBUG_AABB | PHYSICS_DEBUG_JOINTS);
    EXPECT_EQ(renderer.GetFlags(), 0u);
    // Bounding boxes: the outlines of the two boxes' library AABBs (4 lines each).
    const auto calls = Drawn();
    // The world has no joints, so the joint flag adds nothing to the 2 x 4 lines. Box2D draws the
    // enlarged boxes of its broad phase, so their corners lie outside the shapes themselves.
    EXPECT_EQ(calls.size(), 8u);
    for (const auto& c : calls) EXPECT_EQ(c.kind, kLine);
    // The world keeps no pointer to the renderer of a pass.
    world_->Library()->DebugDraw();
    EXPECT_TRUE(vertices_.Take().empty());
}

// The world pass walks the shapes, distance joints and centres of mass itself:
// for every flag set it makes the very vertices, in the same order, that the
// library's own debug drawing makes through the renderer, and leaves the same
// draw colour.
TEST_F(PhysicsWorldDebugTest, TheWorldPassDrawsWhatTheLibrarysOwnPassDraws) {
    b2World* library = world_->Library();
    // The turned body and the off-centre circle make the local-to-world conversion count; with
    // angle 0 and centred shapes a missing rotation would go unnoticed.
    b2Body* turned = AddBody(*world_, b2_dynamicBody, {2, 3}, 0.7f);
    b2CircleShape offsetCircle;
    offsetCircle.m_p.Set(0.5f, -0.25f);
    offsetCircle.m_radius = 0.3f;
    AddShape(turned, offsetCircle);
    const b2Vec2 five[] = {{0, 0}, {1, 0}, {1.5f, 0.8f}, {0.5f, 1.4f}, {-0.4f, 0.7f}};
    b2PolygonShape pentagon;
    pentagon.Set(five, 5);
    AddShape(turned, pentagon);  // two fixtures on one body
    b2Body* kinematic = AddBody(*world_, b2_kinematicBody, {7, 2}, -0.3f);
    AddShape(kinematic, Box(0.4f, 0.2f));
    b2Body* sleeping = AddBody(*world_, b2_dynamicBody, {1, 6});
    AddShape(sleeping, Box(0.3f, 0.3f));
    b2Body* disabled = AddBody(*world_, b2_dynamicBody, {8, 6});
    AddShape(disabled, Box(0.2f, 0.5f));
    b2Body* edges = AddBody(*world_, b2_staticBody, {0.5f, 9}, 0.2f);
    b2EdgeShape twoSided;
    // Box2D marks both ends of a two-sided edge with points and draws a one-sided edge as a bare
    // segment, so the two kinds take different branches.
    twoSided.SetTwoSided({0, 0}, {2, 0.5f});
    AddShape(edges, twoSided);
    b2EdgeShape oneSided;
    // The first and last points are ghost vertices used for smooth collision; the edge itself runs
    // from (0, 0) to (1, 1).
    oneSided.SetOneSided({-1, 0}, {0, 0}, {1, 1}, {2, 1});
    AddShape(edges, oneSided);
    const b2Vec2 path[] = {{3, 0}, {4, 0.5f}, {5, 0.2f}, {6, 1}};
    b2ChainShape chain;
    chain.CreateChain(path, 4, {2, 0}, {7, 1});
    ASSERT_NE(edges->CreateFixture(&chain, 0.0f), nullptr);  // the runner's guard makes no chains
    AddBody(*world_, b2_dynamicBody, {4, 4});                // no fixture: its centre of mass only

    b2DistanceJointDef fixedLength;
    // Initialize sets the length and both limits to the current distance between the anchors, so
    // this joint has equal limits and no limit marks are drawn.
    fixedLength.Initialize(ball_, turned, ball_->GetPosition(), turned->GetWorldPoint({0.2f, 0.1f}));
    ASSERT_NE(PhysicsGuard_CreateJoint(library, fixedLength), nullptr);
    b2DistanceJointDef limited;
    limited.Initialize(turned, kinematic, turned->GetPosition(), kinematic->GetPosition());
    // The limits must be set after Initialize, which would overwrite them. They now differ and are
    // both finite, so Box2D draws a mark for each.
    limited.minLength = 1.0f;
    limited.maxLength = 6.0f;
    ASSERT_NE(PhysicsGuard_CreateJoint(library, limited), nullptr);
    b2DistanceJointDef slack;
    slack.Initialize(ball_, sleeping, ball_->GetPosition(), sleeping->GetPosition());
    // The limits differ, but a minimum of 0 and a maximum of FLT_MAX count as no limit, so neither
    // mark is drawn.
    slack.minLength = 0.0f;
    slack.maxLength = FLT_MAX;
    ASSERT_NE(PhysicsGuard_CreateJoint(library, slack), nullptr);
    b2RevoluteJointDef revolute;
    revolute.Initialize(ground_, ball_, {5, 4});
    revolute.enableLimit = true;
    revolute.lowerAngle = -0.5f;
    revolute.upperAngle = 0.8f;
    ASSERT_NE(PhysicsGuard_CreateJoint(library, revolute), nullptr);
    b2PrismaticJointDef prismatic;
    prismatic.Initialize(ground_, kinematic, kinematic->GetPosition(), {1, 0});
    prismatic.enableLimit = true;
    prismatic.lowerTranslation = -1.0f;
    prismatic.upperTranslation = 2.0f;
    ASSERT_NE(PhysicsGuard_CreateJoint(library, prismatic), nullptr);
    b2PulleyJointDef pulley;
    pulley.Initialize(turned, sleeping, {2, 0}, {1, 0}, turned->GetPosition(), sleeping->GetPosition(), 1.5f);
    ASSERT_NE(PhysicsGuard_CreateJoint(library, pulley), nullptr);
    b2WheelJointDef wheel;
    wheel.Initialize(ground_, disabled, disabled->GetPosition(), {0, 1});
    ASSERT_NE(PhysicsGuard_CreateJoint(library, wheel), nullptr);
    // Box2D removes a disabled body from the broad phase, so it has no bounding box to draw, while
    // its shapes are still drawn in a colour of their own.
    PhysicsGuard_SetEnabled(disabled, false);
    library->Step(1.0f / 60.0f, 8, 3);  // contacts for the pairs
    // This has to follow the step: joints tie the body to awake ones, and solving them together
    // would wake it again.
    sleeping->SetAwake(false);

    // 1 to 127 covers every non-empty combination of the seven flag bits. Nothing steps the world
    // inside the loop, so both passes read the same state.
    for (int32_t flags = 1; flags < 128; ++flags) {
        SCOPED_TRACE(flags);
        Graphics_SetColour(0x123456);
        CPhysicsDebugRender libraryRenderer(kScale);
        world_->DrawDebug(&libraryRenderer, flags);
        const auto want = vertices_.Take();
        const uint32_t wantColour = Graphics_GetColour();
        // The second pass starts from the same colour as the first; otherwise the colours left
        // behind could not be compared for flags that draw nothing.
        Graphics_SetColour(0x123456);
        PhysicsDebug_DrawWorld(world_.get(), flags);
        const auto got = vertices_.Take();
        EXPECT_EQ(Graphics_GetColour(), wantColour);
        // Guards against two empty logs counting as a match: these three flags are certain to have
        // something to draw in this world.
        if ((flags & (PHYSICS_DEBUG_SHAPES | PHYSICS_DEBUG_JOINTS | PHYSICS_DEBUG_COMS)) != 0) {
            EXPECT_FALSE(got.empty());
        }
        // This must stop the test on a mismatch, because the loop below indexes both logs with the
        // same i.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].type, want[i].type);
            EXPECT_EQ(got[i].stride, want[i].stride);
            EXPECT_EQ(got[i].count, want[i].count);
            // The bytes are compared without tolerance, so positions and colours must match to the
            // last bit, and doing the arithmetic in another order is enough to fail here.
            EXPECT_TRUE(got[i].bytes == want[i].bytes);
        }
    }
}

// A static box drawn for real: its pixels take the library's static colour
// converted to bytes; the pixels around it keep the background.
class PhysicsDebugPixelsTest : public render_test::TargetFixture {};

TEST_F(PhysicsDebugPixelsTest, AStaticBoxFillsItsPixelsInTheStaticColour) {
    CPhysicsWorld world(kScale, 60);
    // The centre is at pixel 8 and the half extent is 4 pixels, so the edges fall exactly on pixel
    // boundaries and no pixel is partly covered.
    b2Body* body = AddBody(world, b2_staticBody, {0.8f, 0.8f});
    AddShape(body, Box(0.4f, 0.4f));  // pixels 4..12 each way
    Clear(0xFF000000u);
    PhysicsDebug_DrawWorld(&world, PHYSICS_DEBUG_SHAPES);
    const std::vector<uint32_t> pixels = Pixels();
    const uint32_t want = 0xFF000000u | 128u << 16 | 230u << 8 | 128u;
    for (int y = 0; y < render_test::kSize; ++y) {
        for (int x = 0; x < render_test::kSize; ++x) {
            const uint32_t got = pixels[static_cast<size_t>(y * render_test::kSize + x)];
            // The range is half open: pixel 11 has its centre at 11.5, inside the box, and pixel
            // 12 has it at 12.5, outside. That makes 8 x 8 filled pixels.
            const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
            EXPECT_TRUE(render_test::Near(got, inside ? want : 0xFF000000u, 1))
                << "(" << x << ", " << y << ") " << std::hex << got;
        }
    }
}

}  // namespace physics_debug_draw_test
