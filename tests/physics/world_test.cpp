// The world's library steps per game step, gravity and what a copy keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/physics_fixture.h"
#include "physics/physics_guard.h"
#include "physics/physics_world.h"
#include "physics_test_support.h"
#include "support/error_capture.h"

namespace {

using physicstest::TestGraph;
using physicstest::TestOwner;

std::vector<float> g_steps;

class PhysicsWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_steps.clear();
        PhysicsGuard_SetStepObserver([](float dt) { g_steps.push_back(dt); });
    }
    void TearDown() override {
        PhysicsGuard_SetStepObserver(nullptr);
        PhysicsFixture_DeleteAll();
    }
};

TEST_F(PhysicsWorldTest, StepsPerFrameFollowUpdateSpeedOverRoomSpeed) {
    const struct {
        int32_t updateSpeed;
        int32_t roomSpeed;
        std::vector<float> steps;
    } cases[] = {
        {60, 60, {1.0f / 60.0f}},
        {90, 60, {1.0f / 90.0f, 0.5f * (1.0f / 90.0f)}},
        {30, 60, {0.5f * (1.0f / 30.0f)}},
        {120, 60, {1.0f / 120.0f, 1.0f / 120.0f}},
        {0, 60, {}},
        {-30, 60, {}},
    };
    for (const auto& c : cases) {
        CPhysicsWorld world(0.1f, c.updateSpeed);
        g_steps.clear();
        world.StepLibrary(c.roomSpeed);
        ASSERT_EQ(g_steps.size(), c.steps.size()) << c.updateSpeed << "/" << c.roomSpeed;
        for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_FLOAT_EQ(g_steps[i], c.steps[i]) << i;
    }
}

TEST_F(PhysicsWorldTest, GravityWakesSleepingDynamicBodiesUnlessItIsZero) {
    CPhysicsWorld world(0.1f, 60);
    TestGraph graph;
    CPhysicsFixture* box = PhysicsFixture_Create();
    box->SetBoxShape(1.0f, 1.0f);
    box->awake = false;
    TestOwner wall;  // density 0: static
    world.BindFixture(*box, wall.Owner(), graph, 0.0f, 0.0f);
    box->def.density = 1.0f;
    TestOwner crates[3];
    for (TestOwner& crate : crates) {
        crate.x = 100.0f;
        ASSERT_EQ(world.BindFixture(*box, crate.Owner(), graph, 0.0f, 0.0f), 0);
        EXPECT_FALSE(crate.physicsObject->body->IsAwake());
    }
    world.SetGravity(0.0f, 0.0f);
    for (TestOwner& crate : crates) EXPECT_FALSE(crate.physicsObject->body->IsAwake());
    world.SetGravity(0.0f, 5.0f);
    for (TestOwner& crate : crates) EXPECT_TRUE(crate.physicsObject->body->IsAwake());
    EXPECT_EQ(world.Gravity().y, 5.0f);
    EXPECT_EQ(wall.physicsObject->body->GetType(), b2_staticBody);
}

TEST_F(PhysicsWorldTest, CopyKeepsSettingsAndGravityButNoBodiesOrPause) {
    CPhysicsWorld source(0.05f, 90);
    source.iterations = 4;
    source.paused = true;
    source.SetGravity(1.0f, -2.0f);
    TestGraph graph;
    graph.pairs = {{0, 0}};
    CPhysicsFixture* ball = PhysicsFixture_Create();
    ball->SetCircleShape(1.0f);
    TestOwner owner;
    source.BindFixture(*ball, owner.Owner(), graph, 0.0f, 0.0f);

    const CPhysicsWorld copy(source);
    EXPECT_EQ(copy.scale, 0.05f);
    EXPECT_EQ(copy.updateSpeed, 90);
    EXPECT_EQ(copy.iterations, 4);
    EXPECT_FALSE(copy.paused);
    EXPECT_EQ(copy.Gravity().x, 1.0f);
    EXPECT_EQ(copy.Gravity().y, -2.0f);
    EXPECT_EQ(copy.Library()->GetBodyCount(), 0);
    EXPECT_EQ(copy.categories.Slot(0).object, -1);
}

TEST_F(PhysicsWorldTest, BodyTakesTheOwnersPlaceLessTheTurnedOffset) {
    CPhysicsWorld world(0.1f, 60);
    TestGraph graph;
    CPhysicsFixture* box = PhysicsFixture_Create();
    box->SetBoxShape(1.0f, 1.0f);
    TestOwner owner;
    owner.x = 100.0f;
    owner.y = 50.0f;
    owner.imageAngle = 90.0f;
    ASSERT_EQ(world.BindFixture(*box, owner.Owner(), graph, 10.0f, 0.0f), 0);
    b2Body* body = owner.physicsObject->body;
    EXPECT_NEAR(body->GetPosition().x, 10.0f, 1e-5f);
    EXPECT_NEAR(body->GetPosition().y, 6.0f, 1e-5f);
    EXPECT_FLOAT_EQ(body->GetAngle(), -PHYSICS_PI / 2.0f);
    EXPECT_EQ(body->GetUserData().pointer, reinterpret_cast<uintptr_t>(&owner));
    // Later bindings add fixtures to the same body under the next indices.
    EXPECT_EQ(world.BindFixture(*box, owner.Owner(), graph, 0.0f, 0.0f), 1);
    EXPECT_EQ(world.Library()->GetBodyCount(), 1);
}

TEST_F(PhysicsWorldTest, ChainIsBoundAsEdgesUnderOneIndex) {
    CPhysicsWorld world(0.1f, 60);
    TestGraph graph;
    CPhysicsFixture* chain = PhysicsFixture_Create();
    chain->SetChainShape(true);
    for (const b2Vec2& p : {b2Vec2(0, 0), b2Vec2(4, 0), b2Vec2(4, 4), b2Vec2(0, 4)}) chain->AddPoint(p.x, p.y);
    TestOwner owner;
    ASSERT_EQ(world.BindFixture(*chain, owner.Owner(), graph, 0.0f, 0.0f), 0);
    int32_t edges = 0;
    for (const b2Fixture* f = owner.physicsObject->body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        EXPECT_EQ(f->GetType(), b2Shape::e_edge);
        ++edges;
    }
    EXPECT_EQ(edges, 4);
    const PhysicsFixtureMap& mapped = owner.physicsObject->fixtures;
    ASSERT_EQ(mapped.Count(), 4);
    for (int32_t i = 0; i < mapped.Count(); ++i) EXPECT_EQ(mapped.At(i).index, 0);
}

// Update speeds and iterations past their maxima are held there (with a line), and
// the library steps of a frame are counted in whole numbers, so a world set to
// 2^31 - 1 steps a second takes 1000 / room speed steps, not an endless loop.
TEST_F(PhysicsWorldTest, UpdateSpeedAndIterationsPastTheirMaximaAreHeldThere) {
    CPhysicsWorld world(0.1f, 60);
    world.SetUpdateSpeed(2147483647);
    world.SetIterations(2147483647);
    EXPECT_EQ(world.updateSpeed, PHYSICS_MAX_UPDATE_SPEED);
    EXPECT_EQ(world.iterations, PHYSICS_MAX_ITERATIONS);
    world.SetUpdateSpeed(240);
    EXPECT_EQ(world.updateSpeed, 240);
    // A speed set straight (a room's own) is held to the maximum by the step.
    world.updateSpeed = 1000000000;
    g_steps.clear();
    world.StepLibrary(60);
    ASSERT_EQ(g_steps.size(), 17u);  // 1000 / 60: sixteen whole steps and two thirds of one
    EXPECT_FLOAT_EQ(g_steps.front(), 1.0f / 1000.0f);
    EXPECT_NEAR(g_steps.back(), (1000.0f / 60.0f - 16.0f) / 1000.0f, 1e-6f);
}

// A density so small that the body's inverse mass overflows (Box2D would end the
// process on the inertia it then computes) is refused with a runtime error: no body
// is made; a body already made keeps its fixtures.
TEST_F(PhysicsWorldTest, ABindLeavingNoFiniteMassIsRefusedWithAnError) {
    CPhysicsWorld world(0.1f, 60);
    TestGraph graph;
    CPhysicsFixture* box = PhysicsFixture_Create();
    box->SetBoxShape(1.0f, 1.0f);
    box->def.density = 1e-40f;
    CPhysicsFixture* circle = PhysicsFixture_Create();
    circle->SetCircleShape(1.0f);
    circle->def.density = 1e-40f;
    for (CPhysicsFixture* tiny : {box, circle}) {
        ErrorCapture errors;
        TestOwner owner;
        EXPECT_EQ(world.BindFixture(*tiny, owner.Owner(), graph, 0.0f, 0.0f), -1);
        EXPECT_EQ(owner.physicsObject, nullptr);
        EXPECT_NE(errors.Text().find("would leave the body of obj_test a mass or rotational inertia"),
                  std::string::npos)
            << errors.Text();
    }
    EXPECT_EQ(world.Library()->GetBodyCount(), 0);
}

// Bodies bound on one point are refused once the world's overlapping pairs would
// pass the budget: 512 boxes make 130,816 pairs, a 513th would make 131,328.
TEST_F(PhysicsWorldTest, BindsPastTheOverlapBudgetAreRefused) {
    CPhysicsWorld world(0.1f, 60);
    TestGraph graph;
    CPhysicsFixture* box = PhysicsFixture_Create();
    box->SetBoxShape(1.0f, 1.0f);
    box->def.density = 1.0f;
    std::vector<TestOwner> owners(600);
    ErrorCapture errors;
    int32_t bound = 0;
    for (TestOwner& owner : owners) bound += world.BindFixture(*box, owner.Owner(), graph, 0.0f, 0.0f) == 0 ? 1 : 0;
    EXPECT_EQ(bound, 512);
    EXPECT_EQ(PhysicsGuard_OverlapPairs(world.Library(), PHYSICS_OVERLAP_BUDGET + 1), 512 * 511 / 2);
    EXPECT_NE(errors.Text().find("overlapping pairs (at most 131072); it is not bound"), std::string::npos);
    // The world still steps.
    world.StepLibrary(60);
    EXPECT_EQ(world.Library()->GetBodyCount(), 512);
}

}  // namespace
