// Fixture definitions: ids, defaults, shapes and the point rules of polygons and
// chains, with their messages.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "physics/physics_fixture.h"
#include "support/error_capture.h"

namespace {

// Each test leaves the global table of definitions empty. The tests that expect a first id of 1
// rely on this, so a new test here should not keep definitions beyond its end.
class FixtureTest : public ::testing::Test {
protected:
    void TearDown() override { PhysicsFixture_DeleteAll(); }
    ErrorCapture errors_;
};

TEST_F(FixtureTest, IdsCountFromOneAndAreNeverReused) {
    CPhysicsFixture* first = PhysicsFixture_Create();
    EXPECT_EQ(first->id, 1);
    EXPECT_EQ(PhysicsFixture_Create()->id, 2);
    EXPECT_TRUE(PhysicsFixture_Delete(2));
    EXPECT_FALSE(PhysicsFixture_Delete(2));
    EXPECT_EQ(PhysicsFixture_Find(2), nullptr);
    // Id 2 is free again but the next one is 3, so an old id kept by a program cannot come to mean
    // a different definition.
    EXPECT_EQ(PhysicsFixture_Create()->id, 3);
    // The pointer from the first Create is still good after later creates and deletes, so the
    // table must not move its definitions.
    EXPECT_EQ(PhysicsFixture_Find(1), first);
}

TEST_F(FixtureTest, NewDefinitionHasTheDefaults) {
    const CPhysicsFixture* f = PhysicsFixture_Create();
    EXPECT_EQ(f->def.shape, nullptr);
    // Friction 0.2, category 1 and mask 0xFFFF are Box2D's own defaults as well.
    EXPECT_FLOAT_EQ(f->def.friction, 0.2f);
    EXPECT_EQ(f->def.restitution, 0.0f);
    EXPECT_EQ(f->def.density, 0.0f);
    EXPECT_FALSE(f->def.isSensor);
    EXPECT_EQ(f->categoryBits, 1u);
    EXPECT_EQ(f->maskBits, 0xFFFFu);
    EXPECT_EQ(f->def.filter.groupIndex, 0);
    EXPECT_TRUE(f->awake);
    EXPECT_FALSE(f->kinematic);
    EXPECT_EQ(f->linearDamping, 0.0f);
    EXPECT_EQ(f->angularDamping, 0.0f);
}

// Points in screen coordinates (y down): clockwise on the screen is accepted.
TEST_F(FixtureTest, PolygonPointsMustStayConvexAndClockwise) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> points;
        std::vector<bool> answers;
        bool convexityMessage;
    };
    // Two points have no corner, so the answers can turn false only from the third on. With y
    // down, a clockwise corner has a positive cross product: the square's first gives 10 * 10 =
    // 100, the anticlockwise one -100, the collinear one 0. In the concave case the corner at (10,
    // 10) still gives 20, but closing the shape at (8, 2) gives 4 - 64 = -60, so the closing edges
    // must be checked too.
    const Case cases[] = {
        {"square clockwise", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {true, true, true, true}, false},
        {"anticlockwise", {{0, 0}, {0, 10}, {10, 10}}, {true, true, false}, true},
        {"collinear", {{0, 0}, {5, 0}, {10, 0}}, {true, true, false}, true},
        {"concave", {{0, 0}, {10, 0}, {10, 10}, {8, 2}}, {true, true, true, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetPolygonShape();
        for (size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_EQ(f->AddPoint(c.points[i].first, c.points[i].second), c.answers[i]) << "point " << i;
        }
        EXPECT_EQ(f->pointCount, static_cast<int32_t>(c.points.size()));  // a failing point stays
        const std::string expected =
            "ERROR: The polygon shape for fixture " + std::to_string(f->id) + " is concave or ordered anti-clockwise";
        const std::string text = errors_.Take();
        EXPECT_EQ(text.find(expected) != std::string::npos, c.convexityMessage) << text;
        // A polygon holding a refused point is never handed to the library.
        EXPECT_EQ(f->FinaliseShape("obj"), !c.convexityMessage);
    }
}

TEST_F(FixtureTest, NinthPolygonPointIsRefused) {
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetPolygonShape();
    // An octagon, clockwise on the screen.
    const float xs[] = {3, 7, 10, 10, 7, 3, 0, 0};
    const float ys[] = {0, 0, 3, 7, 10, 10, 7, 3};
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(f->AddPoint(xs[i], ys[i])) << i;
    // A polygon is full at 8 points. The ninth is turned away without a message and is not stored,
    // unlike a point that breaks convexity, so the octagon still finalises.
    EXPECT_FALSE(f->AddPoint(5, 5));
    EXPECT_EQ(f->pointCount, 8);
    EXPECT_EQ(errors_.Take(), "");
    EXPECT_TRUE(f->FinaliseShape("obj"));
}

TEST_F(FixtureTest, ChainCapacityGrowsByHalf) {
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetChainShape(false);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 20; ++i) {
        // The y value alternates between 0 and 1, and no two neighbouring points are equal.
        ASSERT_TRUE(f->AddPoint(static_cast<float>(i), static_cast<float>(i % 2)));
        if (capacities.empty() || capacities.back() != f->pointCapacity) capacities.push_back(f->pointCapacity);
    }
    // Each time the array is full it grows by half: 8 + 4 = 12, 12 + 6 = 18, 18 + 9 = 27, which is
    // enough for 20 points.
    EXPECT_EQ(capacities, (std::vector<int32_t>{8, 12, 18, 27}));
    EXPECT_EQ(f->ChainEdgeCount(), 19);
    // Setting the shape again starts from no points. An open chain of 20 points has 19 edges,
    // while 3 points in a loop have 3.
    f->SetChainShape(true);
    for (int i = 0; i < 3; ++i) f->AddPoint(static_cast<float>(i), static_cast<float>(i * i));
    EXPECT_EQ(f->ChainEdgeCount(), 3);  // the loop closes
}

TEST_F(FixtureTest, ShapesReplaceEachOtherAndOnlyPolygonsAndChainsTakePoints) {
    CPhysicsFixture* f = PhysicsFixture_Create();
    EXPECT_FALSE(f->AddPoint(1, 1));  // no shape
    f->SetCircleShape(2.0f);
    EXPECT_EQ(f->kind, PhysicsShapeKind::Circle);
    EXPECT_FALSE(f->AddPoint(1, 1));
    f->SetEdgeShape(0, 0, 4, 0);
    // An edge stores its two ends as points but accepts no more.
    EXPECT_EQ(f->pointCount, 2);
    EXPECT_FALSE(f->AddPoint(1, 1));
    f->SetPolygonShape();
    EXPECT_EQ(f->pointCount, 0);  // the edge's points are dropped
    // The polygon's room for 8 points is set aside at once, before the first AddPoint.
    EXPECT_EQ(f->pointCapacity, 8);
    f->SetBoxShape(1, 2);
    EXPECT_EQ(f->kind, PhysicsShapeKind::Box);
    EXPECT_TRUE(f->FinaliseShape("obj"));
    EXPECT_EQ(errors_.Take(), "");
}

TEST_F(FixtureTest, TooFewPolygonPointsAtBindingIsFatal) {
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetPolygonShape();
    f->AddPoint(0, 0);
    f->AddPoint(1, 0);
    // Two points pass AddPoint, since more could follow; the count is judged only when the shape
    // is finalised. The argument is the object name that appears in the message.
    EXPECT_FALSE(f->FinaliseShape("obj_wall"));
    EXPECT_NE(errors_.Take().find("Too few vertices in polygon shape fixture for obj_wall"), std::string::npos);
}

}  // namespace
