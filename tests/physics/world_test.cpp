// The world's library steps per game step, gravity and what a copy keeps.
#include <gtest/gtest.h>

#include <vector>

#include "physics/physics_fixture.h"
#include "physics/physics_guard.h"
#include "physics/physics_world.h"
#include "physics_test_support.h"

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

}  // namespace
