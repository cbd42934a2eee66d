// The physics world against bare Box2D:
//   pile/velmor: 1,000 boxes dropped in columns onto a floor, bound through our
//     fixture definitions and collision categories (one object that collides with
//     itself), stepped 600 game steps by CPhysicsWorld::StepLibrary at 60 steps
//     per second in a 60-per-second room: our 32-bit contact filter decides the
//     pairs.
//   pile/box2d: the same bodies and shapes made with Box2D's own calls, stepped
//     600 times by b2World::Step(1/60, 10, 10) and ClearForces under Box2D's
//     default 16-bit filter.
// The program ends with the ratio line (ours / anchor).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/static_tables.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"

#include "bench_ratio.h"

namespace {

constexpr int32_t kColumns = 20;
constexpr int32_t kRows = 50;
constexpr int32_t kFrames = 600;
constexpr float kScale = 1.0f;       // metres per pixel: both sides place the boxes alike
constexpr float kHalf = 0.5f;        // box half extent, metres
constexpr float kFloorY = 60.0f;     // metres
constexpr float kColumnGap = 1.25f;  // metres between column centres

// Where box (column, row) starts, in metres.
b2Vec2 BoxPlace(int32_t column, int32_t row) {
    return b2Vec2(static_cast<float>(column) * kColumnGap + 0.01f * static_cast<float>(row % 3),
                  kFloorY - 1.0f - static_cast<float>(row) * 1.05f);
}

class OneObject final : public PhysicsObjectGraph {
public:
    int32_t PairCount() const override { return 1; }
    void Pair(int32_t, int32_t* a, int32_t* b) const override { *a = *b = 0; }
    int32_t Parent(int32_t) const override { return -1; }
    const char* Name(int32_t) const override { return "obj_box"; }
};

struct Owner {
    CPhysicsObject* physicsObject = nullptr;
    ~Owner() { delete physicsObject; }
};

void BM_PileVelmor(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<CPhysicsWorld>(kScale, 60);
        const OneObject graph;
        CPhysicsFixture* floor = PhysicsFixture_Create();
        floor->SetBoxShape(40.0f, 1.0f);
        CPhysicsFixture* box = PhysicsFixture_Create();
        box->SetBoxShape(kHalf, kHalf);
        box->def.density = 1.0f;
        std::vector<Owner> owners(kColumns * kRows + 1);
        auto bind = [&](CPhysicsFixture* definition, Owner& owner, b2Vec2 at) {
            PhysicsBodyOwner o;
            o.instance = &owner;
            o.x = at.x / kScale;
            o.y = at.y / kScale;
            o.objectIndex = 0;
            o.physicsObject = &owner.physicsObject;
            world->BindFixture(*definition, o, graph, 0.0f, 0.0f);
        };
        bind(floor, owners[0], b2Vec2(12.0f, kFloorY + 1.0f));
        for (int32_t c = 0; c < kColumns; ++c) {
            for (int32_t r = 0; r < kRows; ++r) bind(box, owners[1 + c * kRows + r], BoxPlace(c, r));
        }
        state.ResumeTiming();
        for (int32_t frame = 0; frame < kFrames; ++frame) world->StepLibrary(60);
        state.PauseTiming();
        benchmark::DoNotOptimize(owners[kRows].physicsObject->body->GetPosition().y);
        owners.clear();
        world.reset();
        PhysicsFixture_DeleteAll();
        state.ResumeTiming();
    }
}

void BM_PileBox2D(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
        b2BodyDef floorDef;
        floorDef.position.Set(12.0f, kFloorY + 1.0f);
        b2PolygonShape floorShape;
        floorShape.SetAsBox(40.0f, 1.0f);
        world->CreateBody(&floorDef)->CreateFixture(&floorShape, 0.0f);
        b2PolygonShape boxShape;
        boxShape.SetAsBox(kHalf, kHalf);
        b2FixtureDef fixture;
        fixture.shape = &boxShape;
        fixture.density = 1.0f;
        b2Body* watched = nullptr;
        for (int32_t c = 0; c < kColumns; ++c) {
            for (int32_t r = 0; r < kRows; ++r) {
                b2BodyDef def;
                def.type = b2_dynamicBody;
                def.position = BoxPlace(c, r);
                b2Body* body = world->CreateBody(&def);
                body->CreateFixture(&fixture);
                if (c == 0 && r == kRows - 1) watched = body;
            }
        }
        state.ResumeTiming();
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            world->Step(1.0f / 60.0f, 10, 10);
            world->ClearForces();
        }
        state.PauseTiming();
        benchmark::DoNotOptimize(watched->GetPosition().y);
        world.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_PileBox2D)->Name("pile/box2d")->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);
BENCHMARK(BM_PileVelmor)->Name("pile/velmor")->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    StaticTables_Build();
    const int status = bench::RunWithRatios(argc, argv, {{"pile/velmor", "pile/box2d", "(target <= 1.05)"}});
    StaticTables_Teardown();
    return status;
}
