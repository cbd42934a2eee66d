// Instance bodies and contacts as the runner drives them, against bare Box2D:
//   settle/velmor/N: N dynamic boxes dropped into a static container (a floor and
//     two walls), each box an instance whose object has an empty collision event
//     with itself, so every touching pair raises two events; 120 game steps of
//     Physics_StepWorld at 60 steps per second in a 60-per-second room: the
//     previous positions, the library step, the write-back to the instances and
//     the contact records with their events.
//   settle/box2d/N: the same bodies made with Box2D's own calls, stepped 120 times
//     by b2World::Step(1/60, 10, 10) and ClearForces, each body's position copied
//     into an array after each step.
//   create/velmor: 2,000 instances given bodies through physics_fixture_bind
//     (a box definition bound to self); create/box2d: 2,000 CreateBody +
//     CreateFixture calls with the same shapes.
// The program ends with the ratio lines (ours / anchor).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/code/code.h"
#include "core/registry/builtin_registry.h"
#include "core/static_tables.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "runner/builtin_families.h"
#include "runner/events/event.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/physics/physics_builtins.h"
#include "runner/world/physics/room_physics.h"
#include "runner/world/room/room.h"

#include "bench_ratio.h"

namespace {

// At one step per 1/60 second, 120 frames simulate two seconds. Both settle cases read this
// constant, so their step counts can't drift apart.
constexpr int32_t kFrames = 120;
constexpr int32_t kCreated = 2000;
// Positions in this benchmark are written in metres and divided by this to get instance pixels:
// 2.0 m becomes 20 pixels.
constexpr float kScale = 0.1f;  // metres per pixel
constexpr float kHalf = 0.4f;   // box half extent, metres

// Counts across all iterations and is not reset, so it shows that events ran but is not a per-run
// figure.
int64_t g_events = 0;
void CollisionRoutine(CInstance*, CInstance*) { ++g_events; }
// Has static lifetime because the routine lookup hands out a pointer into it.
const CompiledRoutineEntry kRoutines[] = {{"qsl_Object_obj_box_Collision_obj_box", &CollisionRoutine}};

// Where box i of n starts, metres: columns 20 wide inside the container.
b2Vec2 BoxPlace(int32_t i) {
    // Fills rows of 40 from the bottom up. Gravity is +10 in y, so a smaller y is higher. Box 41
    // is column 1 of row 1, at (2.9, 59.15). Boxes are 0.8 m wide, which leaves gaps of 0.1 m
    // sideways and 0.05 m between rows, so no two boxes overlap at the start.
    return b2Vec2(2.0f + static_cast<float>(i % 40) * 0.9f, 60.0f - static_cast<float>(i / 40) * 0.85f);
}

// Sets up the global runner state one benchmark iteration needs and takes it down again. Because
// that state is global, only one Room may be alive at a time.
struct Room {
    std::unique_ptr<CRoom> room;
    int32_t box = -1;
    int32_t wall = -1;

    // Objects and their events come first, then the object lists, then the room with its world.
    // Instances are placed only after this has finished.
    Room() {
        CodeGameSource source;
        // Both events below are made with code index 0, the one index this lookup answers. Any
        // other index gets null.
        source.routine = [](int32_t index) -> const CompiledRoutineEntry* {
            return index == 0 ? &kRoutines[0] : nullptr;
        };
        Code_SetGameSource(source);
        Code_CompiledMode = true;
        Object_Init();
        CObject* b = Object_Get(Object_AddNew());
        // The slot is keyed by the box's own index, so in a box-to-box contact both sides have an
        // event to run.
        CEvent* event = b->EventSlot(EVENT_COLLISION, b->index);
        event->code = new CCode(0, false);
        event->name = "";
        CObject* w = Object_Get(Object_AddNew());
        // The wall holds the event for wall and box contacts; the box object gets none of its own
        // for walls.
        CEvent* wallEvent = w->EventSlot(EVENT_COLLISION, b->index);
        wallEvent->code = new CCode(0, false);
        wallEvent->name = "";
        Object_BindParents();
        ObjectLists_Build();
        box = b->index;
        wall = w->index;
        room = std::make_unique<CRoom>();
        room->speed = 60;
        // The bind call is later given just a fixture and an instance, with no room, so the room
        // is made current before any body is created.
        RunVars.Room = room.get();
        // The gravity matches the b2Vec2(0, 10) of the bare Box2D worlds, and the scale must equal
        // the one Place divides by.
        room->physicsWorld = Physics_CreateWorld(kScale, 60, 0.0f, 10.0f);
        room->hasPhysicsWorld = true;
        room->pixelsToMetres = kScale;
    }
    // Clears the global pointer before the room is freed, so it does not dangle. The room goes
    // before the object table its instances index into, and the shared fixture definitions go last
    // among the physics data.
    ~Room() {
        RunVars.Room = nullptr;
        room.reset();
        Object_Free();
        PhysicsFixture_DeleteAll();
        Code_SetGameSource(CodeGameSource{});
    }
    // Takes metres and stores pixels: (2.9, 59.15) becomes (29, 591.5). The new instance is handed
    // to the room's active list, and callers keep only a borrowed pointer.
    CInstance* Place(int32_t id, int32_t object, b2Vec2 metres) {
        auto* instance = new CInstance(metres.x / kScale, metres.y / kScale, id, object, true);
        room->activeInstances.InsertByDepth(instance);
        return instance;
    }
};

// Sizes are half extents in metres. The caller does not free the result; ~Room clears all
// definitions at once, so one definition can be bound to many instances.
CPhysicsFixture* BoxDefinition(float hx, float hy, float density) {
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetBoxShape(hx, hy);
    f->def.density = density;
    return f;
}

// The floor's top is at y = 63 and the inner wall faces are at x = 0.5 and x = 37.5. The ids start
// at 200001 to stay clear of the boxes, which count up from 100001. Keep these numbers equal to
// the fixed() calls in BM_SettleBox2D, or the ratio compares different scenes.
void BuildContainer(Room& r) {
    CPhysicsFixture* floor = BoxDefinition(20.0f, 1.0f, 0.0f);
    CPhysicsFixture* side = BoxDefinition(1.0f, 40.0f, 0.0f);
    Physics_BindFixtureToInstance(floor, r.Place(200001, r.wall, b2Vec2(19.0f, 64.0f)), 0.0f, 0.0f);
    Physics_BindFixtureToInstance(side, r.Place(200002, r.wall, b2Vec2(-0.5f, 30.0f)), 0.0f, 0.0f);
    Physics_BindFixtureToInstance(side, r.Place(200003, r.wall, b2Vec2(38.5f, 30.0f)), 0.0f, 0.0f);
}

// Times only the stepping loop. The inner block makes ~Room run while the timer is paused.
void BM_SettleVelmor(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            Room r;
            BuildContainer(r);
            CPhysicsFixture* box = BoxDefinition(kHalf, kHalf, 1.0f);
            for (int32_t i = 0; i < n; ++i)
                Physics_BindFixtureToInstance(box, r.Place(100001 + i, r.box, BoxPlace(i)), 0.0f, 0.0f);
            state.ResumeTiming();
            for (int32_t frame = 0; frame < kFrames; ++frame) Physics_StepWorld(r.room->physicsWorld, 60, false);
            state.PauseTiming();
            benchmark::DoNotOptimize(g_events);
        }
        // The timer must be running again here, because the next pass pauses it and the library
        // stops it when the loop ends.
        state.ResumeTiming();
    }
}

void BM_SettleBox2D(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
        // A b2BodyDef is static unless told otherwise, so no type is set. CreateFixture clones the
        // shape, so the local one may go out of scope.
        auto fixed = [&](b2Vec2 at, float hx, float hy) {
            b2BodyDef def;
            def.position = at;
            b2PolygonShape shape;
            shape.SetAsBox(hx, hy);
            world->CreateBody(&def)->CreateFixture(&shape, 0.0f);
        };
        fixed(b2Vec2(19.0f, 64.0f), 20.0f, 1.0f);
        fixed(b2Vec2(-0.5f, 30.0f), 1.0f, 40.0f);
        fixed(b2Vec2(38.5f, 30.0f), 1.0f, 40.0f);
        b2PolygonShape boxShape;
        boxShape.SetAsBox(kHalf, kHalf);
        std::vector<b2Body*> bodies;
        for (int32_t i = 0; i < n; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position = BoxPlace(i);
            b2Body* body = world->CreateBody(&def);
            body->CreateFixture(&boxShape, 1.0f);
            bodies.push_back(body);
        }
        // Sized before timing starts, so the copy loop does not allocate.
        std::vector<b2Vec2> positions(bodies.size());
        state.ResumeTiming();
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            world->Step(1.0f / 60.0f, 10, 10);
            world->ClearForces();
            // Stands in for the runner's write-back of positions to its instances.
            for (size_t i = 0; i < bodies.size(); ++i) positions[i] = bodies[i]->GetPosition();
        }
        state.PauseTiming();
        benchmark::DoNotOptimize(positions.data());
        world.reset();
        state.ResumeTiming();
    }
}

// Instances are allocated and placed before the clock starts, so the timed loop holds nothing but
// the binds. There is no container and no step.
void BM_CreateVelmor(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            Room r;
            CPhysicsFixture* box = BoxDefinition(kHalf, kHalf, 1.0f);
            std::vector<CInstance*> instances;
            for (int32_t i = 0; i < kCreated; ++i) instances.push_back(r.Place(100001 + i, r.box, BoxPlace(i)));
            state.ResumeTiming();
            for (CInstance* instance : instances) Physics_BindFixtureToInstance(box, instance, 0.0f, 0.0f);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

void BM_CreateBox2D(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
        b2PolygonShape boxShape;
        boxShape.SetAsBox(kHalf, kHalf);
        state.ResumeTiming();
        // The definitions are filled inside the timed loop, as a direct user of Box2D would do for
        // each body.
        for (int32_t i = 0; i < kCreated; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position = BoxPlace(i);
            b2FixtureDef fixture;
            fixture.shape = &boxShape;
            fixture.density = 1.0f;
            world->CreateBody(&def)->CreateFixture(&fixture);
        }
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}

// One name per size: the ratio lines pair cases by name.
BENCHMARK(BM_SettleBox2D)
    ->Name("settle/box2d/1000")
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Apply(bench::Repeated);
BENCHMARK(BM_SettleVelmor)
    ->Name("settle/velmor/1000")
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Apply(bench::Repeated);
BENCHMARK(BM_SettleBox2D)
    ->Name("settle/box2d/4000")
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Apply(bench::Repeated);
BENCHMARK(BM_SettleVelmor)
    ->Name("settle/velmor/4000")
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Apply(bench::Repeated);
// Five iterations make 10,000 bodies per repetition, in a fresh world each time.
BENCHMARK(BM_CreateBox2D)->Name("create/box2d")->Unit(benchmark::kMillisecond)->Iterations(5)->Apply(bench::Repeated);
BENCHMARK(BM_CreateVelmor)->Name("create/velmor")->Unit(benchmark::kMillisecond)->Iterations(5)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    StaticTables_Build();
    const int status = bench::RunWithRatios(argc, argv,
                                            {{"settle/velmor/1000", "settle/box2d/1000", "(target <= 1.1)"},
                                             {"settle/velmor/4000", "settle/box2d/4000", "(target <= 1.1)"},
                                             {"create/velmor", "create/box2d", "(target <= 1.5)"}});
    StaticTables_Teardown();
    return status;
}
