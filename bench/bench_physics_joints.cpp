// Joints against bare Box2D:
//   destroy/velmor: 1,000 dynamic bodies in a ring, each joined to its next four
//     neighbours by revolute joints made through CPhysicsWorld (4,000 joints, plus
//     1,000 records of a second ring of distance joints: 5,000 records in the
//     table), then every body destroyed through CPhysicsWorld::DestroyBody, which
//     deletes each joint through its record first.
//   destroy/box2d: the same bodies and joints made with Box2D's own calls, then
//     b2World::DestroyBody for every body.
//   chain/velmor: a 200-link chain of boxes hung from a static post by revolute
//     joints, stepped 600 game steps by Physics_StepWorld (60 in a 60-per-second
//     room); chain/box2d: the same chain stepped by b2World::Step(1/60, 10, 10)
//     and ClearForces.
// The program ends with the ratio lines (ours / anchor).
#include <benchmark/benchmark.h>

#include <box2d/b2_distance_joint.h>
#include <box2d/b2_revolute_joint.h>

#include <memory>
#include <vector>

#include "core/static_tables.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "runner/world/physics/room_physics.h"
#include "runner/world/room/room.h"

#include "bench_ratio.h"

namespace {

// The ring joins bodies by index modulo this count.
constexpr int32_t kBodies = 1000;
// Does not count the post, so the chain has 201 bodies and 200 joints.
constexpr int32_t kLinks = 200;
constexpr int32_t kFrames = 600;
constexpr float kScale = 0.1f;

// Bodies stand on a grid, 50 to a row and 2 m apart; the ring exists only in the joints. Body 51
// is at (2, 2). The boxes are 1 m wide, so neighbours start 1 m apart.
b2Vec2 RingPlace(int32_t i) { return b2Vec2(static_cast<float>(i % 50) * 2.0f, static_cast<float>(i / 50) * 2.0f); }

struct Owner {
    CPhysicsObject* physicsObject = nullptr;
};

// Reports no colliding pairs and no parents, which lets the world bind fixtures without an object
// table. With a count of 0 there is no valid index for Pair, so it leaves its outputs untouched.
class NoPairs final : public PhysicsObjectGraph {
public:
    int32_t PairCount() const override { return 0; }
    void Pair(int32_t, int32_t*, int32_t*) const override {}
    int32_t Parent(int32_t) const override { return -1; }
    const char* Name(int32_t) const override { return "obj"; }
};

// Works on CPhysicsWorld directly, with no room or instances, so the timed part is the destruction
// of bodies and their joints alone.
void BM_DestroyVelmor(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<CPhysicsWorld>(kScale, 60);
        CPhysicsFixture* box = PhysicsFixture_Create();
        box->SetBoxShape(0.5f, 0.5f);
        box->def.density = 1.0f;
        // Sized once and not grown afterwards, because each bind is given the address of a slot
        // inside an element.
        std::vector<Owner> owners(kBodies);
        const NoPairs graph;
        for (int32_t i = 0; i < kBodies; ++i) {
            PhysicsBodyOwner o;
            o.instance = &owners[static_cast<size_t>(i)];
            o.x = RingPlace(i).x / kScale;
            o.y = RingPlace(i).y / kScale;
            // The slot's address is passed so that the bind can store the new object there; the
            // joint calls below read it back.
            o.physicsObject = &owners[static_cast<size_t>(i)].physicsObject;
            world->BindFixture(*box, o, graph, 0.0f, 0.0f);
        }
        for (int32_t i = 0; i < kBodies; ++i) {
            for (int32_t k = 1; k <= 4; ++k) {
                // Wraps at the end to close the ring: body 999 joins 0, 1, 2 and 3.
                const int32_t j = (i + k) % kBodies;
                // Even bodies get four revolute joints; odd ones get two revolute and two distance
                // joints. That makes 3,000 revolute and 1,000 distance joints, 4,000 in all.
                // BM_DestroyBox2D must use the same test.
                if (k <= 2 || i % 2 == 0) {
                    world->CreateRevoluteJoint(owners[i].physicsObject, owners[j].physicsObject,
                                               RingPlace(i).x / kScale, RingPlace(i).y / kScale, 0, 0, false, 0, 0,
                                               false, false);
                } else {
                    world->CreateDistanceJoint(owners[i].physicsObject, owners[j].physicsObject,
                                               RingPlace(i).x / kScale, RingPlace(i).y / kScale,
                                               RingPlace(j).x / kScale, RingPlace(j).y / kScale, false);
                }
            }
        }
        state.ResumeTiming();
        // Each body starts with eight joints, four to later neighbours and four from earlier ones.
        // Body 0 takes all eight with it, body 1 has seven left, a body in the middle has four,
        // and body 999 has none.
        for (Owner& owner : owners) world->DestroyBody(owner.physicsObject);
        state.PauseTiming();
        // DestroyBody leaves the wrapper object to its owner, so it is deleted here, off the
        // clock.
        for (Owner& owner : owners) delete owner.physicsObject;
        world.reset();
        PhysicsFixture_DeleteAll();
        // Joint records are cleared separately from the world, so the next iteration starts with
        // an empty table.
        PhysicsJoint_DeleteAll();
        state.ResumeTiming();
    }
}

void BM_DestroyBox2D(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // This world is not stepped, so its gravity has no effect on the result.
        auto world = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
        b2PolygonShape shape;
        shape.SetAsBox(0.5f, 0.5f);
        std::vector<b2Body*> bodies;
        for (int32_t i = 0; i < kBodies; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position = RingPlace(i);
            b2Body* body = world->CreateBody(&def);
            body->CreateFixture(&shape, 1.0f);
            bodies.push_back(body);
        }
        for (int32_t i = 0; i < kBodies; ++i) {
            for (int32_t k = 1; k <= 4; ++k) {
                const int32_t j = (i + k) % kBodies;
                if (k <= 2 || i % 2 == 0) {
                    b2RevoluteJointDef def;
                    // Initialize turns the world anchor into local anchors, so both bodies must
                    // already be at their places.
                    def.Initialize(bodies[i], bodies[j], RingPlace(i));
                    world->CreateJoint(&def);
                } else {
                    b2DistanceJointDef def;
                    def.Initialize(bodies[i], bodies[j], RingPlace(i), RingPlace(j));
                    world->CreateJoint(&def);
                }
            }
        }
        state.ResumeTiming();
        // Box2D destroys the joints attached to a body along with it, so there is no separate
        // joint loop. The pointers in the vector are dead afterwards and must not be used.
        for (b2Body* body : bodies) world->DestroyBody(body);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}

// Builds the chain through the runner's room and instances, then times the stepping alone.
void BM_ChainVelmor(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            Object_Init();
            // One object serves the post and every link. It is given no collision event, which is
            // why the Box2D chain masks its links' collisions.
            const int32_t object = Object_AddNew();
            auto room = std::make_unique<CRoom>();
            room->speed = 60;
            RunVars.Room = room.get();
            room->physicsWorld = Physics_CreateWorld(kScale, 60, 0.0f, 10.0f);
            CPhysicsWorld* world = room->physicsWorld;
            CPhysicsFixture* post = PhysicsFixture_Create();
            post->SetBoxShape(0.2f, 0.2f);
            // Only the link is given a density; the post is the fixed end the chain hangs from.
            CPhysicsFixture* link = PhysicsFixture_Create();
            link->SetBoxShape(0.25f, 0.1f);
            link->def.density = 1.0f;
            std::vector<CInstance*> chain;
            // Runs from 0 to kLinks inclusive, with index 0 as the post. Instances are 5 pixels
            // apart, which is 0.5 m, the full width of a link, so neighbours start edge to edge.
            for (int32_t i = 0; i <= kLinks; ++i) {
                auto* instance = new CInstance(static_cast<float>(i) * 5.0f, 0.0f, 100001 + i, object, true);
                room->activeInstances.InsertByDepth(instance);
                Physics_BindFixtureToInstance(i == 0 ? post : link, instance, 0.0f, 0.0f);
                if (i > 0) {
                    // chain.back() is still the previous body, because the new instance is pushed
                    // after the joint is made. The pivot lies halfway between the two: for i = 1
                    // it is at 2.5 pixels, or 0.25 m.
                    world->CreateRevoluteJoint(chain.back()->physicsObject, instance->physicsObject,
                                               static_cast<float>(i) * 5.0f - 2.5f, 0.0f, 0, 0, false, 0, 0, false,
                                               false);
                }
                chain.push_back(instance);
            }
            state.ResumeTiming();
            for (int32_t frame = 0; frame < kFrames; ++frame) Physics_StepWorld(world, 60, false);
            state.PauseTiming();
            benchmark::DoNotOptimize(chain.back()->y);
            // Clears the current room before freeing it, then empties the object, fixture and
            // joint tables for the next iteration.
            RunVars.Room = nullptr;
            room.reset();
            Object_Free();
            PhysicsFixture_DeleteAll();
            PhysicsJoint_DeleteAll();
        }
        state.ResumeTiming();
    }
}

void BM_ChainBox2D(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
        b2PolygonShape postShape;
        postShape.SetAsBox(0.2f, 0.2f);
        b2PolygonShape linkShape;
        linkShape.SetAsBox(0.25f, 0.1f);
        // Left at its defaults, this is a static body at the origin, the same place as instance 0
        // of the other chain.
        b2BodyDef postDef;
        b2Body* previous = world->CreateBody(&postDef);
        previous->CreateFixture(&postShape, 0.0f);
        for (int32_t i = 1; i <= kLinks; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(static_cast<float>(i) * 0.5f, 0.0f);
            b2Body* body = world->CreateBody(&def);
            b2FixtureDef fixture;
            fixture.shape = &linkShape;
            fixture.density = 1.0f;
            // Box2D needs both fixtures' filters to agree, so a zero mask on the links also stops
            // contacts with the post.
            fixture.filter.maskBits = 0;  // the chain's links do not collide (no collision events)
            body->CreateFixture(&fixture);
            b2RevoluteJointDef joint;
            // Same pivots as the other chain, in metres: the last link sits at x = 100 and its
            // joint at 99.75.
            joint.Initialize(previous, body, b2Vec2(static_cast<float>(i) * 0.5f - 0.25f, 0.0f));
            world->CreateJoint(&joint);
            previous = body;
        }
        state.ResumeTiming();
        // Steps only; unlike the settle benchmark's anchor, it copies no positions out.
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            world->Step(1.0f / 60.0f, 10, 10);
            world->ClearForces();
        }
        state.PauseTiming();
        benchmark::DoNotOptimize(previous->GetPosition().y);
        world.reset();
        state.ResumeTiming();
    }
}

// Each of the three iterations rebuilds the world, since destroying the bodies uses it up.
BENCHMARK(BM_DestroyBox2D)->Name("destroy/box2d")->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(bench::Repeated);
BENCHMARK(BM_DestroyVelmor)
    ->Name("destroy/velmor")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Apply(bench::Repeated);
// A single iteration already covers 600 steps, or ten simulated seconds.
BENCHMARK(BM_ChainBox2D)->Name("chain/box2d")->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);
BENCHMARK(BM_ChainVelmor)->Name("chain/velmor")->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);

}  // namespace

// Each pair lists our case first and the Box2D anchor second, spelled as registered above. The
// tables are torn down only after all cases have run.
int main(int argc, char** argv) {
    StaticTables_Build();
    const int status = bench::RunWithRatios(
        argc, argv,
        {{"destroy/velmor", "destroy/box2d", "(target <= 1.5)"}, {"chain/velmor", "chain/box2d", "(target <= 1.1)"}});
    StaticTables_Teardown();
    return status;
}
