// The physics world against bare Box2D:
//   pile/velmor: 1,000 boxes dropped in columns onto a floor, bound through our
//     fixture definitions and collision categories (one object that collides with
//     itself), stepped 600 game steps by CPhysicsWorld::StepLibrary at 60 steps
//     per second in a 60-per-second room: our 32-bit contact filter decides the
//     pairs.
//   pile/box2d: the same bodies and shapes made with Box2D's own calls, stepped
//     600 times by b2World::Step(1/60, 10, 10) and ClearForces under Box2D's
//     default 16-bit filter.
//   debug/velmor: physics_world_draw_debug's work with shapes | joints | coms over
//     1,000 bodies (boxes and circles, 500 distance joints): the library's debug
//     drawing through our renderer into the immediate primitives, on the
//     recording device.
//   debug/direct: the same primitive calls (colour, line, triangle, ellipse) issued
//     straight from a list prepared beforehand.
//   water/velmor: 10,000 water particles packed in a square, one particle step of
//     our module (gravity, the grid search for neighbours, the pressure, the
//     integration; no fixtures).
//   water/plain: the same grid search and pressure arithmetic as a plain loop over
//     a struct array.
//   getdata/velmor: physics_particle_get_data's writing of 10,000 particles with
//     every part (data flags 31) into a grow buffer of alignment 1, from its
//     start, sought back after.
//   getdata/plain: the same bytes from a plain loop over a struct array into a
//     byte array.
// The program ends with the ratio lines (ours / anchor).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_distance_joint.h>

#include "core/console.h"
#include "core/static_tables.h"
#include "core/value/ibuffer.h"
#include "data/buffer/buffer.h"
#include "draw/physics/physics_debug_render.h"
#include "physics/physics_debug.h"
#include "physics/physics_fixture.h"
#include "physics/physics_guard.h"
#include "physics/physics_object.h"
#include "physics/physics_particles.h"
#include "physics/physics_world.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/vertex_batch.h"
#include "render/window/graphics_window.h"

#include "bench_ratio.h"

namespace {

// Times the physics module against bare Box2D and plain loops, with both sides of a pair fed from
// one source: BoxPlace, WaterPlace, DataParticle or the shared debug scene. The pile and water
// cases build a fresh state per iteration with the clock paused, because stepping changes it; the
// debug and data cases reuse theirs. Debug drawing needs a graphics device and an open frame, so
// main sets those up before any case runs and takes them down afterwards, freeing the debug world
// first. The case names tie the registrations to the ratio lines in main.
constexpr int32_t kColumns = 20;
constexpr int32_t kRows = 50;
// Ten simulated seconds at 60 steps per second.
constexpr int32_t kFrames = 600;
constexpr float kScale = 1.0f;       // metres per pixel: both sides place the boxes alike
constexpr float kHalf = 0.5f;        // box half extent, metres
// The top face of the floor. Y grows downward, so the floor body, with a half height of 1, is
// centred at 61.
constexpr float kFloorY = 60.0f;     // metres
// Boxes are 1 m wide, so neighbouring columns start about a quarter of a metre apart.
constexpr float kColumnGap = 1.25f;  // metres between column centres

// Where box (column, row) starts, in metres.
b2Vec2 BoxPlace(int32_t column, int32_t row) {
    // Row 0 is centred at y = 59, its underside half a metre above the floor; each further row is
    // 1.05 m higher, leaving 5 cm between boxes. The sideways shift of 0, 1 or 2 cm by row keeps
    // the columns from being perfectly straight.
    return b2Vec2(static_cast<float>(column) * kColumnGap + 0.01f * static_cast<float>(row % 3),
                  kFloorY - 1.0f - static_cast<float>(row) * 1.05f);
}

// The smallest collision graph that works here: one object, index 0, whose only pair is with
// itself. Floor and boxes are all bound with objectIndex 0, so this single pair covers every
// contact in the pile.
class OneObject final : public PhysicsObjectGraph {
public:
    int32_t PairCount() const override { return 1; }
    void Pair(int32_t, int32_t* a, int32_t* b) const override { *a = *b = 0; }
    int32_t Parent(int32_t) const override { return -1; }
    const char* Name(int32_t) const override { return "obj_box"; }
};

// Holds the physics object that BindFixture stores through the pointer it is given, and deletes
// it. Copying an Owner would make two of them delete the same object.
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
        // Created at full size because the binding hands out addresses of its elements; growing
        // the vector later would leave those pointers dangling.
        std::vector<Owner> owners(kColumns * kRows + 1);
        // Positions go in as pixels, hence the division by the scale. At kScale = 1 the numbers do
        // not change, but the conversion keeps the two piles equal for other scales.
        auto bind = [&](CPhysicsFixture* definition, Owner& owner, b2Vec2 at) {
            PhysicsBodyOwner o;
            o.instance = &owner;
            o.x = at.x / kScale;
            o.y = at.y / kScale;
            o.objectIndex = 0;
            o.physicsObject = &owner.physicsObject;
            world->BindFixture(*definition, o, graph, 0.0f, 0.0f);
        };
        // Owner 0 is the floor. It reaches from x = -28 to 52, well past the columns, which start
        // between 0 and about 24.
        bind(floor, owners[0], b2Vec2(12.0f, kFloorY + 1.0f));
        for (int32_t c = 0; c < kColumns; ++c) {
            // Boxes fill owners 1 to 1000, column by column: column 19, row 49 lands on 1 + 950 +
            // 49 = 1000, the last element.
            for (int32_t r = 0; r < kRows; ++r) bind(box, owners[1 + c * kRows + r], BoxPlace(c, r));
        }
        state.ResumeTiming();
        // The only part that is timed; building and freeing the world happen with the clock
        // stopped.
        for (int32_t frame = 0; frame < kFrames; ++frame) world->StepLibrary(60);
        state.PauseTiming();
        // Index 50 is 1 + 0 * 50 + 49, the top box of column 0 and the same one BM_PileBox2D
        // watches. Using its position keeps the simulation's result alive for the optimiser.
        benchmark::DoNotOptimize(owners[kRows].physicsObject->body->GetPosition().y);
        // The physics objects refer to bodies in the world, so they are deleted while it still
        // exists. The world follows, and the shared fixture definitions go last.
        owners.clear();
        world.reset();
        // Without this, each iteration would leave its two definitions behind for the next.
        PhysicsFixture_DeleteAll();
        state.ResumeTiming();
    }
}

void BM_PileBox2D(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Gravity is positive because y grows downward.
        auto world = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
        b2BodyDef floorDef;
        floorDef.position.Set(12.0f, kFloorY + 1.0f);
        b2PolygonShape floorShape;
        floorShape.SetAsBox(40.0f, 1.0f);
        // A b2BodyDef describes a static body unless told otherwise, so the floor stays put and
        // its density of 0 does no harm.
        world->CreateBody(&floorDef)->CreateFixture(&floorShape, 0.0f);
        b2PolygonShape boxShape;
        boxShape.SetAsBox(kHalf, kHalf);
        b2FixtureDef fixture;
        // Box2D clones the shape when a fixture is created, so one shape and one definition can
        // serve all 1,000 boxes.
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
            // The two tens are the velocity and the position iterations of the solver; changing
            // them would change the amount of work the anchor does.
            world->Step(1.0f / 60.0f, 10, 10);
            world->ClearForces();
        }
        state.PauseTiming();
        benchmark::DoNotOptimize(watched->GetPosition().y);
        world.reset();
        state.ResumeTiming();
    }
}

// A single iteration is already 600 steps of 1,000 boxes, so the count is fixed at one.
BENCHMARK(BM_PileBox2D)->Name("pile/box2d")->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);
BENCHMARK(BM_PileVelmor)->Name("pile/velmor")->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);

// ---- debug drawing ----

constexpr int32_t kDebugBodies = 1000;
// Metres per pixel: 1 m is drawn as 10 pixels, and a box of half width 0.5 m reaches 5 pixels to
// each side.
constexpr float kDebugScale = 0.1f;

// One primitive call with its colour: what our renderer issues for a library call.
struct PrimitiveCall {
    // The kind decides how p is read: a line uses the first four numbers as two end points, a
    // triangle all six as three corners, and both ellipses the first four as left, top, right and
    // bottom. Unused places are zero.
    enum Kind : uint8_t { Line, Triangle, Ellipse, EllipseOutline } kind;
    uint32_t colour;
    float p[6];
};

// Records the primitive calls our renderer would make, in order.
class CallRecorder final : public b2Draw {
public:
    std::vector<PrimitiveCall> calls;

    // The modulo closes the outline: with four corners the last line runs from corner 3 back to
    // corner 0.
    void DrawPolygon(const b2Vec2* v, int32 n, const b2Color& c) override {
        for (int32 i = 0; i < n; ++i) Line(v[i], v[(i + 1) % n], PhysicsDebug_Colour(c));
    }
    void DrawSolidPolygon(const b2Vec2* v, int32 n, const b2Color& c) override {
        // A fan around corner 0, so n corners give n - 2 triangles: a box becomes (0,1,2) and
        // (0,2,3). This covers the shape because Box2D polygons are convex; fewer than three
        // corners give nothing.
        for (int32 i = 1; i + 1 < n; ++i) {
            calls.push_back({PrimitiveCall::Triangle,
                             PhysicsDebug_Colour(c),
                             {v[0].x * f_, v[0].y * f_, v[i].x * f_, v[i].y * f_, v[i + 1].x * f_, v[i + 1].y * f_}});
        }
    }
    void DrawCircle(const b2Vec2& p, float r, const b2Color& c) override { Circle(p, r, c, true); }
    // The axis Box2D passes is left out, so a circle is one filled ellipse with no line showing
    // its rotation.
    void DrawSolidCircle(const b2Vec2& p, float r, const b2Vec2&, const b2Color& c) override { Circle(p, r, c, false); }
    void DrawSegment(const b2Vec2& a, const b2Vec2& b, const b2Color& c) override {
        Line(a, b, PhysicsDebug_Colour(c));
    }
    // Each axis is 0.4 m long, 4 pixels at this scale. The second direction, (-s, c), is the first
    // turned by a quarter.
    void DrawTransform(const b2Transform& xf) override {
        Line(xf.p, xf.p + 0.4f * b2Vec2(xf.q.c, xf.q.s), 0x0000FF);
        Line(xf.p, xf.p + 0.4f * b2Vec2(-xf.q.s, xf.q.c), 0xFF0000);
    }
    void DrawPoint(const b2Vec2& p, float size, const b2Color& c) override {
        // Only the centre is scaled; size is already in pixels. A point of size 4 at (1, 2) m
        // covers 8 to 12 across and 18 to 22 down, as two triangles sharing a diagonal.
        const float x1 = p.x * f_ - size * 0.5f, y1 = p.y * f_ - size * 0.5f, x2 = x1 + size, y2 = y1 + size;
        calls.push_back({PrimitiveCall::Triangle, PhysicsDebug_Colour(c), {x1, y1, x2, y1, x2, y2}});
        calls.push_back({PrimitiveCall::Triangle, PhysicsDebug_Colour(c), {x2, y2, x1, y2, x1, y1}});
    }

private:
    void Line(b2Vec2 a, b2Vec2 b, uint32_t colour) {
        calls.push_back({PrimitiveCall::Line, colour, {a.x * f_, a.y * f_, b.x * f_, b.y * f_, 0, 0}});
    }
    void Circle(b2Vec2 p, float r, const b2Color& c, bool outline) {
        // Turns centre and radius into the bounding box that the ellipse calls take: a radius of
        // 0.4 m gives a box 8 pixels wide.
        const float x = p.x * f_, y = p.y * f_, rr = r * f_;
        calls.push_back({outline ? PrimitiveCall::EllipseOutline : PrimitiveCall::Ellipse,
                         PhysicsDebug_Colour(c),
                         {x - rr, y - rr, x + rr, y + rr, 0, 0}});
    }
    float f_ = 1.0f / kDebugScale;
};

// The world and the calls recorded from it belong together. The debug cases only draw the world
// and never step it, so the recorded list stays a true picture of it.
struct DebugScene {
    std::unique_ptr<CPhysicsWorld> world;
    std::vector<PrimitiveCall> calls;
};

// Built on the first call and then shared by both debug cases, so its cost falls outside their
// timed loops. main also comes here, to free the world.
DebugScene& Scene() {
    static DebugScene scene = [] {
        DebugScene s;
        s.world = std::make_unique<CPhysicsWorld>(kDebugScale, 60);
        b2World* library = s.world->Library();
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.3f);
        b2CircleShape circle;
        circle.m_radius = 0.4f;
        std::vector<b2Body*> bodies;
        for (int32_t i = 0; i < kDebugBodies; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            // A grid 40 bodies wide with 2 m between centres, so no two touch: body 41 sits in
            // column 1, row 1, at (2, 2).
            def.position.Set(static_cast<float>(i % 40) * 2.0f, static_cast<float>(i / 40) * 2.0f);
            // Gives each body a different angle, up to 9.99 radians, so the corners are not all
            // aligned with the axes.
            def.angle = 0.01f * static_cast<float>(i);
            b2Body* body = PhysicsGuard_CreateBody(library, def);
            b2FixtureDef fixture;
            // Even bodies are boxes, odd ones circles. The cast gives both branches a common type;
            // pointers to the two shape classes have none by themselves.
            fixture.shape = i % 2 == 0 ? static_cast<const b2Shape*>(&box) : &circle;
            fixture.density = 1.0f;
            PhysicsGuard_CreateFixture(body, fixture, PhysicsFilter{});
            bodies.push_back(body);
        }
        // Joins 0 with 1, 2 with 3, up to 998 with 999: 500 joints. An even body is never last in
        // its row of 40, so each joint is 2 m long and horizontal.
        for (int32_t i = 0; i + 1 < kDebugBodies; i += 2) {
            b2DistanceJointDef joint;
            joint.Initialize(bodies[static_cast<size_t>(i)], bodies[static_cast<size_t>(i) + 1],
                             bodies[static_cast<size_t>(i)]->GetPosition(),
                             bodies[static_cast<size_t>(i) + 1]->GetPosition());
            PhysicsGuard_CreateJoint(library, joint);
        }
        CallRecorder recorder;
        // The flags must be the same as in BM_DebugVelmor, or the direct case would replay a
        // different picture.
        s.world->DrawDebug(&recorder, PHYSICS_DEBUG_SHAPES | PHYSICS_DEBUG_JOINTS | PHYSICS_DEBUG_COMS);
        s.calls = std::move(recorder.calls);
        return s;
    }();
    return scene;
}

void BM_DebugVelmor(benchmark::State& state) {
    DebugScene& scene = Scene();
    for (auto _ : state) {
        PhysicsDebug_DrawWorld(scene.world.get(), PHYSICS_DEBUG_SHAPES | PHYSICS_DEBUG_JOINTS | PHYSICS_DEBUG_COMS);
        // Primitives are batched, so the flush belongs to the timed work; BM_DebugDirect ends its
        // pass the same way.
        Graphics_Flush();
    }
    state.counters["calls"] = static_cast<double>(scene.calls.size());
}

void BM_DebugDirect(benchmark::State& state) {
    const std::vector<PrimitiveCall>& calls = Scene().calls;
    for (auto _ : state) {
        for (const PrimitiveCall& c : calls) {
            // Set for every call, even when the colour repeats, so the replay pays for a colour
            // change per primitive.
            Graphics_SetColour(c.colour);
            switch (c.kind) {
                case PrimitiveCall::Line:
                    Graphics_DrawLine(c.p[0], c.p[1], c.p[2], c.p[3]);
                    break;
                case PrimitiveCall::Triangle:
                    Graphics_DrawTriangle(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], false);
                    break;
                case PrimitiveCall::Ellipse:
                case PrimitiveCall::EllipseOutline:
                    // Filled and outlined ellipses share this branch; the last argument tells them
                    // apart.
                    Graphics_DrawEllipse(c.p[0], c.p[1], c.p[2], c.p[3], c.kind == PrimitiveCall::EllipseOutline);
                    break;
            }
        }
        Graphics_Flush();
    }
}

BENCHMARK(BM_DebugDirect)->Name("debug/direct")->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);
BENCHMARK(BM_DebugVelmor)->Name("debug/velmor")->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

// ---- particles ----

constexpr int32_t kWaterSide = 100;  // 100 x 100 particles
// Gives a particle diameter of 0.1 m, which is also the reach of the pressure and the edge of a
// grid cell in the plain loop.
constexpr float kWaterRadius = 0.05f;
constexpr float kWaterDt = 1.0f / 60.0f;

b2Vec2 WaterPlace(int32_t i) {
    // The spacing is a fraction of the diameter taken from the module's own constant, so both
    // sides start with the same packing. Particle 9999 is in column 99, row 99.
    const float stride = PHYSICS_PARTICLE_STRIDE * 2.0f * kWaterRadius;
    return b2Vec2(static_cast<float>(i % kWaterSide) * stride, static_cast<float>(i / kWaterSide) * stride);
}

void BM_WaterVelmor(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh system per iteration: a step moves the particles, and a second step would start
        // from a looser arrangement.
        PhysicsParticleSystem ps;
        ps.radius = kWaterRadius;
        for (int32_t i = 0; i < kWaterSide * kWaterSide; ++i) {
            PhysicsParticleDef def;
            def.position = WaterPlace(i);
            ps.Create(def);
        }
        state.ResumeTiming();
        ps.Step(nullptr, kWaterDt);
        benchmark::DoNotOptimize(ps.positions[0].x);
    }
}

struct PlainParticle {
    b2Vec2 p, v;
    // The sum of the contact weights of this particle, a measure of how crowded it is.
    float weight;
};

void BM_WaterPlain(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<PlainParticle> ps(static_cast<size_t>(kWaterSide) * kWaterSide);
        for (size_t i = 0; i < ps.size(); ++i) ps[i] = {WaterPlace(static_cast<int32_t>(i)), b2Vec2(0, 0), 0};
        state.ResumeTiming();
        // Cells are one diameter wide, so two particles closer than that are at most one cell
        // apart in each direction, and only adjacent cells need searching.
        const float d = 2.0f * kWaterRadius, inv = 1.0f / d;
        const size_t n = ps.size();
        // Cells keyed by row, then column (sign bits flipped so the keys sort as the numbers).
        auto key = [](int32_t x, int32_t y) {
            // With the sign bit flipped, -1 becomes 0x7FFFFFFF and 0 becomes 0x80000000, so
            // key(-1, y) comes right before key(0, y). The search relies on this when it looks one
            // column left of column 0.
            return (static_cast<uint64_t>(static_cast<uint32_t>(y) ^ 0x80000000u) << 32) |
                   (static_cast<uint32_t>(x) ^ 0x80000000u);
        };
        std::vector<std::pair<uint64_t, int32_t>> cells(n);
        std::vector<int32_t> cx(n), cy(n);
        for (size_t i = 0; i < n; ++i) {
            // floor and not a plain cast, which would round -0.5 up to 0 and merge the cells on
            // either side of zero.
            cx[i] = static_cast<int32_t>(std::floor(ps[i].p.x * inv));
            cy[i] = static_cast<int32_t>(std::floor(ps[i].p.y * inv));
            cells[i] = {key(cx[i], cy[i]), static_cast<int32_t>(i)};
        }
        // Orders by cell and then by particle index, so the result does not depend on how the sort
        // treats equal keys.
        std::sort(cells.begin(), cells.end());
        struct Pair {
            int32_t a, b;
            float w;
            b2Vec2 n;
        };
        // Contacts are stored because the pressure needs final weights, and those are known only
        // once all pairs have been visited.
        std::vector<Pair> pairs;
        auto visit = [&](int32_t a, int32_t b) {
            const b2Vec2 dv = ps[static_cast<size_t>(b)].p - ps[static_cast<size_t>(a)].p;
            const float r2 = b2Dot(dv, dv);
            // Compares squares so that distant pairs are dropped before the square root.
            if (r2 >= d * d) return;
            const float r = std::sqrt(r2);
            // Falls from 1 at the same spot to 0 at one diameter: at 0.075 m it is 0.25. Both
            // particles receive it, since each pair is visited once.
            const float w = 1.0f - r * inv;
            ps[static_cast<size_t>(a)].weight += w;
            ps[static_cast<size_t>(b)].weight += w;
            // The direction points from a to b. Particles at practically the same spot get a zero
            // direction instead of a division by zero.
            pairs.push_back({a, b, w, r > b2_epsilon ? (1.0f / r) * dv : b2Vec2(0, 0)});
        };
        // Its own cell and the next of the row follow each particle in the sorted
        // grid; the three cells below are one run found from a pointer that only
        // moves forward.
        size_t below = 0;
        for (size_t k = 0; k < n; ++k) {
            const int32_t a = cells[k].second;
            const int32_t x = cx[static_cast<size_t>(a)], y = cy[static_cast<size_t>(a)];
            const uint64_t rowEnd = key(x + 1, y);
            // Starting after k leaves out the particle itself and the pairs already met from the
            // other side. A particle in cell (3, 0) looks on to the end of cell (4, 0).
            for (size_t m = k + 1; m < n && cells[m].first <= rowEnd; ++m) visit(a, cells[m].second);
            // For cell (3, 0) this is the run from (2, 1) to (4, 1). The row above needs no
            // search: its particles have already looked down at this one.
            const uint64_t from = key(x - 1, y + 1), to = key(x + 1, y + 1);
            // The row below sorts after the current particle, so nothing before k can match. The
            // start of the run grows with k, which is why the pointer never has to move back.
            if (below < k) below = k;
            while (below < n && cells[below].first < from) ++below;
            for (size_t m = below; m < n && cells[m].first <= to; ++m) visit(a, cells[m].second);
        }
        // A twentieth of a diameter per step, expressed as a speed: 0.05 * 0.1 * 60 = 0.3 m/s.
        const float pressure = 0.05f * d / kWaterDt;
        for (const Pair& c : pairs) {
            PlainParticle& a = ps[static_cast<size_t>(c.a)];
            PlainParticle& b = ps[static_cast<size_t>(c.b)];
            // Each weight is capped at 5 and counts only above 1, so 0.8 adds 0, 3 adds 2 and 7
            // adds 4. Sparse particles do not push, and a dense clump pushes with 8 at most.
            const float h =
                std::max(0.0f, std::min(a.weight, 5.0f) - 1.0f) + std::max(0.0f, std::min(b.weight, 5.0f) - 1.0f);
            const b2Vec2 f = pressure * c.w * h * c.n;
            // Equal and opposite changes push the two apart and leave their total momentum as it
            // was.
            a.v -= f;
            b.v += f;
        }
        // Positions move only after every contact has been applied, so no contact sees a
        // half-updated neighbour.
        for (PlainParticle& p : ps) p.p += kWaterDt * p.v;
        benchmark::DoNotOptimize(ps[0].p.x);
    }
}

BENCHMARK(BM_WaterPlain)->Name("water/plain")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_WaterVelmor)->Name("water/velmor")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

// ---- particle data into buffers ----

constexpr int32_t kDataParticles = 10000;
constexpr float kDataScale = 0.1f;
// 4 + 8 + 8 + 4 + 4 bytes. Both buffers are sized from it, so it must change together with the
// parts written.
constexpr int32_t kDataRecord = 28;  // flags, position, velocity, colour, category

// Depends on i alone, so both sides write the same values. The colour parts keep the low 8 bits:
// particle 300 gets 44 and 37 in the first two.
PhysicsParticleDef DataParticle(int32_t i) {
    PhysicsParticleDef def;
    def.flags = static_cast<uint32_t>(i % 3);
    def.position.Set(0.01f * static_cast<float>(i), 0.02f * static_cast<float>(i % 100));
    def.velocity.Set(0.5f, -0.25f * static_cast<float>(i % 7));
    def.colour = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 3), 40, 255};
    def.userData = i % 5;
    return def;
}

void BM_GetDataVelmor(benchmark::State& state) {
    PhysicsParticleSystem ps;
    for (int32_t i = 0; i < kDataParticles; ++i) ps.Create(DataParticle(i));
    // Room for all 280,000 bytes from the start, so writing the records does not have to grow the
    // buffer.
    const int32_t index = Buffer_Create(kDataParticles * kDataRecord, BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Data(index);
    for (auto _ : state) {
        ps.WriteData(buffer, 31, 0, ps.Count(), kDataScale);
        benchmark::DoNotOptimize(buffer->GetData());
        // Makes the compiler treat the written bytes as read, so the stores of one pass cannot be
        // dropped in favour of the next.
        benchmark::ClobberMemory();
    }
    Buffer_Free(index);
}

struct PlainRecord {
    uint32_t flags;
    b2Vec2 position, velocity;
    PhysicsParticleColour colour;
    int32_t category;
};

void BM_GetDataPlain(benchmark::State& state) {
    std::vector<PlainRecord> records;
    for (int32_t i = 0; i < kDataParticles; ++i) {
        const PhysicsParticleDef def = DataParticle(i);
        records.push_back({def.flags, def.position, def.velocity, def.colour, def.userData});
    }
    // Exactly as large as the output. put does not check bounds, so seven values of 4 bytes for
    // each record must fill it and no more.
    std::vector<uint8_t> bytes(static_cast<size_t>(kDataParticles) * kDataRecord);
    for (auto _ : state) {
        uint8_t* out = bytes.data();
        // Metres to pixels, about 10. The product is taken in double and narrowed to float only
        // when stored.
        const double f = 1.0 / static_cast<double>(kDataScale);
        auto put = [&out](const auto& v) {
            // The argument's type decides how many bytes are written, so the casts at the calls
            // matter: an uncast product would be a double and take 8 bytes instead of 4.
            std::memcpy(out, &v, sizeof(v));
            out += sizeof(v);
        };
        for (const PlainRecord& r : records) {
            put(r.flags);
            put(static_cast<float>(r.position.x * f));
            put(static_cast<float>(r.position.y * f));
            put(static_cast<float>(r.velocity.x * f));
            put(static_cast<float>(r.velocity.y * f));
            // Alpha ends up in the top byte, then red, green and blue: a = 255, r = 1, g = 0, b =
            // 40 gives 0xFF010028. The widening comes before the shift because an alpha of 128 or
            // more moved up 24 bits does not fit a signed int.
            put(static_cast<uint32_t>(r.colour.a) << 24 | static_cast<uint32_t>(r.colour.r) << 16 |
                static_cast<uint32_t>(r.colour.g) << 8 | r.colour.b);
            put(r.category);
        }
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_GetDataPlain)->Name("getdata/plain")->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);
BENCHMARK(BM_GetDataVelmor)->Name("getdata/velmor")->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    StaticTables_Build();
    TErrStreamConsole quiet;
    // LogConsole points at a local of main, which lives until everything below has run.
    LogConsole = &quiet;
    // Both backends are chosen before the window and the device are created, so the run needs no
    // display and draws on the recording device.
    PlatformWindow_SetBackend(WindowBackend::Headless);
    Gpu_SetBackend(GpuBackend::Recording);
    Window_Create(800, 600, 0);
    // The frame opened here stays open for all the cases and is ended only after them. If the
    // device or the frame fails, no case is run.
    if (!GR_D3D_Init(800, 600, 0) || !Graphics_BeginFrame()) return 1;
    Graphics_SetViewArea(0, 0, 800, 600, 0);
    // The result is kept and not returned at once, so the teardown below still runs.
    const int status = bench::RunWithRatios(argc, argv,
                                            {{"pile/velmor", "pile/box2d", "(target <= 1.05)"},
                                             {"debug/velmor", "debug/direct", "(target <= 1.1)"},
                                             {"water/velmor", "water/plain", "(target <= 1.3)"},
                                             {"getdata/velmor", "getdata/plain", "(target <= 1.5)"}});
    Graphics_EndFrame(false);
    // The scene is a function-local static that would otherwise be destroyed after main returns,
    // when the static tables are already gone.
    Scene().world.reset();
    Graphics_Shutdown();
    Window_Destroy();
    StaticTables_Teardown();
    return status;
}
