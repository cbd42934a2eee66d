// Calls Box2D would abort on are refused by the guard: each case runs in a child
// process that must come back with exit code 0. In debug mode a refusal is a
// non-fatal runtime error naming the failed condition.
#include <gtest/gtest.h>

#include <box2d/b2_contact.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include "physics/physics_fixture.h"
#include "physics/physics_guard.h"
#include "physics/physics_world.h"
#include "physics_test_support.h"
#include "support/error_capture.h"

namespace {

using physicstest::TestGraph;
using physicstest::TestOwner;

// NaN makes each ordered comparison false, so a check such as x < 0 lets it through; the guard has
// to test for it in another way.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Binds the definition, steps the world a few times and leaves the process.
[[noreturn]] void BindAndStep(CPhysicsFixture* definition, TestOwner owner = {}) {
    ErrorCapture errors;  // "No fixture shape data" returns instead of ending the run
    CPhysicsWorld world(0.1f, 60);
    TestGraph graph;
    world.BindFixture(*definition, owner.Owner(), graph, 0.0f, 0.0f);
    for (int i = 0; i < 5; ++i) world.StepLibrary(60);
    // std::exit does not destroy local objects, so the owner's physics object is freed by hand. If
    // the binding was refused and the pointer is null, the delete does nothing.
    delete owner.physicsObject;
    owner.physicsObject = nullptr;
    // Reached only if neither the binding nor a step aborted, so exit code 0 is the proof the
    // parent process looks for.
    std::exit(0);
}

CPhysicsFixture* Polygon(std::initializer_list<b2Vec2> points, float density) {
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetPolygonShape();
    // The answers of AddPoint are ignored on purpose: a refused point stays in the definition,
    // which lets a bad polygon travel on to the binding.
    for (const b2Vec2& p : points) f->AddPoint(p.x, p.y);
    f->def.density = density;
    return f;
}

// Creates a body from inside the world's step, where the world is locked.
class CreateInStep final : public b2ContactListener {
public:
    // Box2D calls this in the middle of a step, with the world locked. The body must be refused
    // with null, and the nested step must return without doing anything that aborts.
    void BeginContact(b2Contact* contact) override {
        b2World* world = contact->GetFixtureA()->GetBody()->GetWorld();
        b2BodyDef def;
        created = PhysicsGuard_CreateBody(world, def) != nullptr;
        PhysicsGuard_Step(world, 1.0f / 60.0f, 8, 3);
    }
    // Starts as true so that the case also fails if the boxes do not meet and BeginContact is not
    // called.
    bool created = true;
};

TEST(PhysicsGuardTest, RefusedCallsDoNotAbort) {
    // In this style each death test starts the test program anew for its child, so a case does not
    // inherit the parent's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"collinear triangle",
         [] {
             b2PolygonShape shape;
             const b2Vec2 points[] = {{0, 0}, {1, 0}, {2, 0}};
             // Code 1 means that the guard accepted the points. The same triangle then takes the
             // longer way, through a definition and a binding.
             if (PhysicsGuard_SetPolygon(&shape, points, 3)) std::exit(1);
             BindAndStep(Polygon({{0, 0}, {1, 0}, {2, 0}}, 1.0f));
         }},
        {"points closer than the weld distance",
         [] {
             b2PolygonShape shape;
             // Box2D merges points closer than half its linear slop, 0.0025. These lie at most
             // about 0.0014 apart, so a single point remains where three are needed.
             const b2Vec2 points[] = {{0, 0}, {0.001f, 0}, {0.001f, 0.001f}};
             if (PhysicsGuard_SetPolygon(&shape, points, 3)) std::exit(1);
             std::exit(0);
         }},
        {"zero-area box with density",
         [] {
             CPhysicsFixture* f = PhysicsFixture_Create();
             f->SetBoxShape(0.0f, 1.0f);
             f->def.density = 1.0f;
             BindAndStep(f);
         }},
        {"tiny box with density",
         [] {
             CPhysicsFixture* f = PhysicsFixture_Create();
             // Both sides are positive, but their product is about 1e-40, below the normal range
             // of a float. Testing the sides alone would not catch it.
             f->SetBoxShape(1e-20f, 1e-20f);
             f->def.density = 1.0f;
             BindAndStep(f);
         }},
        {"NaN position",
         [] {
             CPhysicsFixture* f = PhysicsFixture_Create();
             f->SetBoxShape(1.0f, 1.0f);
             f->def.density = 1.0f;
             TestOwner owner;
             // The NaN reaches the body through the owner's position; the shape itself is good.
             owner.x = kNaN;
             BindAndStep(f, owner);
         }},
        {"negative damping",
         [] {
             CPhysicsFixture* f = PhysicsFixture_Create();
             f->SetCircleShape(1.0f);
             f->def.density = 1.0f;
             f->linearDamping = -1.0f;
             f->angularDamping = -2.0f;
             BindAndStep(f);
         }},
        {"negative density",
         [] {
             CPhysicsFixture* f = PhysicsFixture_Create();
             f->SetCircleShape(1.0f);
             f->def.density = -1.0f;
             BindAndStep(f);
         }},
        {"equal chain points",
         [] {
             CPhysicsFixture* f = PhysicsFixture_Create();
             f->SetChainShape(false);
             f->AddPoint(0, 0);
             // Two equal neighbours make a segment of length 0, which Box2D refuses in a chain.
             f->AddPoint(0, 0);
             f->AddPoint(1, 1);
             BindAndStep(f);
         }},
        {"closing segment of a loop of equal ends",
         [] {
             CPhysicsFixture* f = PhysicsFixture_Create();
             f->SetChainShape(true);
             // The neighbours in the list all differ; the last point equals the first, so only the
             // segment that closes the loop has no length.
             for (const b2Vec2& p : {b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(1, 1), b2Vec2(0, 0)}) f->AddPoint(p.x, p.y);
             BindAndStep(f);
         }},
        {"NaN gravity and edge",
         [] {
             CPhysicsWorld world(0.1f, 60);
             world.SetGravity(kNaN, 1.0f);
             CPhysicsFixture* f = PhysicsFixture_Create();
             f->SetEdgeShape(0, 0, kNaN, 1);
             f->SetEdgeShape(0, 0, 0, 0);
             f->SetCircleShape(-1.0f);
             // After a NaN edge, an edge of length 0 and a negative radius, the definition must
             // still hold no shape.
             if (f->def.shape != nullptr) std::exit(1);
             world.StepLibrary(60);
             std::exit(0);
         }},
        {"a body made while the world steps",
         [] {
             CPhysicsWorld world(0.1f, 60);
             CreateInStep listener;
             PhysicsGuard_SetContactListener(world.Library(), &listener);
             TestGraph graph;
             // Both owners keep the default object index 0, so the pair 0, 0 is what lets them
             // collide and brings the listener into play.
             graph.pairs = {{0, 0}};
             TestOwner a;
             TestOwner b;
             b.x = 5.0f;
             CPhysicsFixture* f = PhysicsFixture_Create();
             f->SetBoxShape(1.0f, 1.0f);
             f->def.density = 1.0f;
             world.BindFixture(*f, a.Owner(), graph, 0.0f, 0.0f);
             world.BindFixture(*f, b.Owner(), graph, 0.0f, 0.0f);
             world.StepLibrary(60);
             // The world is still alive here, so it must let go of the listener, which is a local
             // object.
             PhysicsGuard_SetContactListener(world.Library(), nullptr);
             std::exit(listener.created ? 1 : 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case runs in a child process and the parent compares its exit code. The empty
        // pattern accepts whatever the child printed.
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(0), "");
    }
}

TEST(PhysicsGuardTest, RefusalIsReportedOnlyInDebugMode) {
    ErrorCapture errors;
    b2PolygonShape shape;
    const b2Vec2 points[] = {{0, 0}, {1, 0}, {2, 0}};
    // The same refusal is made twice: without the handler it returns false and stays silent, with
    // it the failed condition is reported too. The answer itself must not depend on debug mode.
    EXPECT_FALSE(PhysicsGuard_SetPolygon(&shape, points, 3));
    EXPECT_EQ(errors.Take(), "");
    Physics_InstallAssertHandler();
    EXPECT_FALSE(PhysicsGuard_SetPolygon(&shape, points, 3));
    Physics_RemoveAssertHandler();
    EXPECT_NE(errors.Take().find("hull count >= 3 "), std::string::npos);
}

}  // namespace
