#include "physics/physics_guard.h"

#include <box2d/b2_broad_phase.h>
#include <box2d/b2_contact_manager.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/code/runtime_error.h"

namespace {

bool g_handlerInstalled = false;
const char* g_detail = "";
PhysicsStepObserver g_stepObserver = nullptr;

// Skips a call: reports its failed condition in debug mode and answers false.
bool Refuse(const char* condition) {
    Physics_AssertHandler(false, condition);
    return false;
}

bool Finite(float v) { return std::isfinite(v); }
bool Finite(b2Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

bool Unlocked(const b2World* world) { return world != nullptr && !world->IsLocked(); }

// The area the library gives a polygon (triangles fanned from the first corner).
float PolygonArea(const b2Vec2* vertices, int32_t count) {
    float area = 0.0f;
    const b2Vec2 s = vertices[0];
    for (int32_t i = 1; i + 1 < count; ++i) area += 0.5f * b2Cross(vertices[i] - s, vertices[i + 1] - s);
    return area;
}

// The library refuses an area at or below its epsilon; twice that leaves room for
// rounding differences between the two sums.
constexpr float kMinArea = 2.0f * b2_epsilon;

// The corners of the convex hull of points, as the library finds them: points
// closer than half the linear slop are one, collinear points are no corner.
int32_t HullCorners(const b2Vec2* points, int32_t count, b2Vec2* hull) {
    b2Vec2 unique[b2_maxPolygonVertices];
    int32_t n = 0;
    constexpr float kWeld = 0.5f * b2_linearSlop;
    for (int32_t i = 0; i < count; ++i) {
        bool kept = true;
        for (int32_t j = 0; j < n; ++j) {
            if (b2DistanceSquared(points[i], unique[j]) < kWeld * kWeld) {
                kept = false;
                break;
            }
        }
        if (kept) unique[n++] = points[i];
    }
    if (n < 3) return n;

    int32_t start = 0;
    for (int32_t i = 1; i < n; ++i) {
        if (unique[i].x > unique[start].x || (unique[i].x == unique[start].x && unique[i].y < unique[start].y))
            start = i;
    }
    int32_t corners = 0;
    int32_t current = start;
    for (int32_t guard = 0; guard <= n; ++guard) {
        hull[corners++] = unique[current];
        int32_t next = 0;
        for (int32_t j = 1; j < n; ++j) {
            if (next == current) {
                next = j;
                continue;
            }
            const b2Vec2 r = unique[next] - unique[current];
            const b2Vec2 v = unique[j] - unique[current];
            const float c = b2Cross(r, v);
            if (c < 0.0f || (c == 0.0f && v.LengthSquared() > r.LengthSquared())) next = j;
        }
        current = next;
        if (current == start || corners == b2_maxPolygonVertices) break;
    }
    return corners;
}

// Whether the body's mass data stay usable with one more fixture (def), one
// fixture less (`removed`) or one fixture of another density (`changed`): summed
// in single precision as the library sums them, the mass and its inverse finite
// and, for a body that turns, the rotational inertia about the centre above zero
// with a finite inverse. A density so small that the inverse mass overflows (1e-40)
// would otherwise give a centre and an inertia that are not numbers, on which the
// library's own check ends the process.
bool MassStaysUsable(const b2Body* body, const b2FixtureDef* def, const b2Fixture* removed = nullptr,
                     const b2Fixture* changed = nullptr, float changedDensity = 0.0f, bool asIfRotating = false) {
    if (body->GetType() != b2_dynamicBody) return true;
    // The first fixture of a body alone, a polygon (its area already checked) or a
    // circle with a radius, turns about its own centre: no margin for rounding.
    bool single = false;
    if (def != nullptr && body->GetFixtureList() == nullptr) {
        const b2Shape::Type type = def->shape->GetType();
        single = type == b2Shape::e_polygon || (type == b2Shape::e_circle && def->shape->m_radius > 0.0f);
    }
    float mass = 0.0f;
    float inertia = 0.0f;
    b2Vec2 centre(0.0f, 0.0f);
    auto add = [&](const b2Shape* shape, float density) {
        if (density == 0.0f) return;
        b2MassData data;
        shape->ComputeMass(&data, density);
        mass += data.mass;
        centre += data.mass * data.center;
        inertia += data.I;
    };
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        if (f == removed) continue;
        add(f->GetShape(), f == changed ? changedDensity : f->GetDensity());
    }
    if (def != nullptr) add(def->shape, def->density);
    if (!Finite(mass) || !Finite(centre) || !Finite(inertia) || mass < 0.0f) return false;
    if (mass == 0.0f) return true;  // the library gives such a body a mass of 1
    const float inverse = 1.0f / mass;
    if (!Finite(inverse)) return false;
    centre *= inverse;
    if (!Finite(centre)) return false;
    if (inertia <= 0.0f || (body->IsFixedRotation() && !asIfRotating)) return true;
    const float aboutCentre = inertia - mass * b2Dot(centre, centre);
    return aboutCentre > (single ? 0.0f : inertia * 1e-6f) && Finite(1.0f / aboutCentre);
}

bool ShapeIsUsable(const b2Shape* shape, float density) {
    switch (shape->GetType()) {
        case b2Shape::e_circle: {
            const auto* circle = static_cast<const b2CircleShape*>(shape);
            if (!Finite(circle->m_radius) || circle->m_radius < 0.0f || !Finite(circle->m_p))
                return Refuse("b2IsValid(radius) && radius >= 0.0f");
            return true;
        }
        case b2Shape::e_edge: {
            const auto* edge = static_cast<const b2EdgeShape*>(shape);
            if (!Finite(edge->m_vertex1) || !Finite(edge->m_vertex2)) return Refuse("b2IsValid(vertex)");
            if (b2DistanceSquared(edge->m_vertex1, edge->m_vertex2) <= b2_linearSlop * b2_linearSlop)
                return Refuse("edge length > b2_linearSlop");
            return true;
        }
        case b2Shape::e_polygon: {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            if (polygon->m_count < 3 || polygon->m_count > b2_maxPolygonVertices)
                return Refuse("3 <= count && count <= 8");
            for (int32_t i = 0; i < polygon->m_count; ++i) {
                if (!Finite(polygon->m_vertices[i])) return Refuse("b2IsValid(vertex)");
            }
            if (density > 0.0f && PolygonArea(polygon->m_vertices, polygon->m_count) <= kMinArea)
                return Refuse("area > b2_epsilon");
            return true;
        }
        default:
            return Refuse("shape is a circle, an edge or a polygon");
    }
}

// The fixtures' filter records: taken from and given back to a free list of
// blocks kept for the run, so that making and destroying fixtures does not reach
// the heap for them (the physics runs on the main thread only).
class FilterPool {
public:
    PhysicsFilter* Take(const PhysicsFilter& filter) {
        if (free_ == nullptr) Grow();
        Node* node = free_;
        free_ = node->next;
        node->filter = filter;
        return &node->filter;
    }
    void Give(PhysicsFilter* filter) {
        if (filter == nullptr) return;
        auto* node = reinterpret_cast<Node*>(filter);  // the record is the node's first member
        node->next = free_;
        free_ = node;
    }

private:
    struct Node {
        PhysicsFilter filter;
        Node* next;
    };
    static constexpr size_t kBlock = 256;
    void Grow() {
        blocks_.push_back(std::make_unique<Node[]>(kBlock));
        Node* block = blocks_.back().get();
        for (size_t i = 0; i < kBlock; ++i) {
            block[i].next = free_;
            free_ = &block[i];
        }
    }
    std::vector<std::unique_ptr<Node[]>> blocks_;
    Node* free_ = nullptr;
};

// Never destroyed: a world may go after the static objects at exit.
FilterPool& Filters() {
    static FilterPool* pool = new FilterPool();
    return *pool;
}

void FreeFilters(b2Body* body) {
    for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        Filters().Give(PhysicsGuard_Filter(f));
        f->GetUserData().pointer = 0;
    }
}

}  // namespace

void Physics_InstallAssertHandler() {
    g_handlerInstalled = true;
    g_detail = "";
}

void Physics_RemoveAssertHandler() { g_handlerInstalled = false; }

bool Physics_AssertHandlerInstalled() { return g_handlerInstalled; }

void Physics_AssertHandler(bool condition, const char* expression) {
    if (condition || !g_handlerInstalled) return;
    char text[1024];
    std::snprintf(text, sizeof text, "%s %s", expression, g_detail);
    ReportRuntimeError(text, false);
}

b2World* PhysicsGuard_CreateWorld(float gravityX, float gravityY) {
    if (!Finite(gravityX) || !Finite(gravityY)) {
        Refuse("b2IsValid(gravity)");
        gravityX = 0.0f;
        gravityY = 10.0f;
    }
    return new b2World(b2Vec2(gravityX, gravityY));
}

void PhysicsGuard_DestroyWorld(b2World* world) {
    if (world == nullptr) return;
    if (world->IsLocked()) {
        // Deleting a world from inside its own step would free what the step walks;
        // the caller is left with the world (never reached by the runner).
        Refuse("IsLocked() == false");
        return;
    }
    for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext()) FreeFilters(body);
    delete world;
}

bool PhysicsGuard_SetGravity(b2World* world, float x, float y) {
    if (world == nullptr) return false;
    if (!Finite(x) || !Finite(y)) return Refuse("b2IsValid(gravity)");
    world->SetGravity(b2Vec2(x, y));
    return true;
}

bool PhysicsGuard_Step(b2World* world, float dt, int32_t velocityIterations, int32_t positionIterations) {
    if (!Unlocked(world)) return Refuse("IsLocked() == false");
    if (!Finite(dt) || dt < 0.0f) return Refuse("b2IsValid(dt) && dt >= 0");
    if (g_stepObserver != nullptr) g_stepObserver(dt);
    world->Step(dt, velocityIterations, positionIterations);
    return true;
}

bool PhysicsGuard_ClearForces(b2World* world) {
    if (world == nullptr) return false;
    world->ClearForces();
    return true;
}

void PhysicsGuard_SetContactFilter(b2World* world, b2ContactFilter* filter) {
    if (world != nullptr) world->SetContactFilter(filter);
}

void PhysicsGuard_SetContactListener(b2World* world, b2ContactListener* listener) {
    if (world != nullptr) world->SetContactListener(listener);
}

void PhysicsGuard_SetDestructionListener(b2World* world, b2DestructionListener* listener) {
    if (world != nullptr) world->SetDestructionListener(listener);
}

void PhysicsGuard_SetStepObserver(PhysicsStepObserver observer) { g_stepObserver = observer; }

b2Body* PhysicsGuard_CreateBody(b2World* world, const b2BodyDef& def) {
    if (!Unlocked(world)) return Refuse("IsLocked() == false"), nullptr;
    if (!Finite(def.position)) return Refuse("bd->position.IsValid()"), nullptr;
    if (!Finite(def.linearVelocity)) return Refuse("bd->linearVelocity.IsValid()"), nullptr;
    if (!Finite(def.angle)) return Refuse("b2IsValid(bd->angle)"), nullptr;
    if (!Finite(def.angularVelocity)) return Refuse("b2IsValid(bd->angularVelocity)"), nullptr;
    if (!Finite(def.angularDamping) || def.angularDamping < 0.0f)
        return Refuse("b2IsValid(bd->angularDamping) && bd->angularDamping >= 0.0f"), nullptr;
    if (!Finite(def.linearDamping) || def.linearDamping < 0.0f)
        return Refuse("b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f"), nullptr;
    if (!Finite(def.gravityScale)) return Refuse("b2IsValid(bd->gravityScale)"), nullptr;
    return world->CreateBody(&def);
}

bool PhysicsGuard_DestroyBody(b2World* world, b2Body* body) {
    if (!Unlocked(world)) return Refuse("IsLocked() == false");
    if (body == nullptr || body->GetWorld() != world) return Refuse("body->GetWorld() == this");
    FreeFilters(body);
    world->DestroyBody(body);
    return true;
}

bool PhysicsGuard_Wake(b2Body* body) {
    if (body == nullptr) return false;
    body->SetAwake(true);
    return true;
}

bool PhysicsGuard_SetPosition(b2Body* body, b2Vec2 position) {
    if (body == nullptr) return false;
    if (!Unlocked(body->GetWorld())) return Refuse("m_world->IsLocked() == false");
    if (!Finite(position)) return Refuse("position.IsValid()");
    body->SetTransform(position, body->GetAngle());
    body->SetAwake(true);
    return true;
}

bool PhysicsGuard_SetTransform(b2Body* body, b2Vec2 position, float angle) {
    if (body == nullptr) return false;
    if (!Unlocked(body->GetWorld())) return Refuse("m_world->IsLocked() == false");
    if (!Finite(position) || !Finite(angle)) return Refuse("position.IsValid() && b2IsValid(angle)");
    body->SetTransform(position, angle);
    if (!body->IsAwake()) body->SetAwake(true);
    return true;
}

bool PhysicsGuard_SetType(b2Body* body, b2BodyType type) {
    if (body == nullptr) return false;
    if (!Unlocked(body->GetWorld())) return Refuse("m_world->IsLocked() == false");
    body->SetType(type);
    return true;
}

bool PhysicsGuard_SetLinearVelocity(b2Body* body, b2Vec2 velocity) {
    if (body == nullptr) return false;
    if (!Finite(velocity)) return Refuse("v.IsValid()");
    body->SetLinearVelocity(velocity);
    return true;
}

bool PhysicsGuard_SetAngularVelocity(b2Body* body, float velocity) {
    if (body == nullptr) return false;
    if (!Finite(velocity)) return Refuse("b2IsValid(w)");
    body->SetAngularVelocity(velocity);
    return true;
}

bool PhysicsGuard_SetLinearDamping(b2Body* body, float damping) {
    if (body == nullptr) return false;
    if (!Finite(damping) || damping < 0.0f) return Refuse("b2IsValid(linearDamping) && linearDamping >= 0.0f");
    body->SetLinearDamping(damping);
    return true;
}

bool PhysicsGuard_SetAngularDamping(b2Body* body, float damping) {
    if (body == nullptr) return false;
    if (!Finite(damping) || damping < 0.0f) return Refuse("b2IsValid(angularDamping) && angularDamping >= 0.0f");
    body->SetAngularDamping(damping);
    return true;
}

bool PhysicsGuard_SetEnabled(b2Body* body, bool flag) {
    if (body == nullptr) return false;
    if (!Unlocked(body->GetWorld())) return Refuse("m_world->IsLocked() == false");
    body->SetEnabled(flag);
    return true;
}

bool PhysicsGuard_SetFixedRotation(b2Body* body, bool flag) {
    if (body == nullptr) return false;
    if (!flag && body->IsFixedRotation() && !MassStaysUsable(body, nullptr, nullptr, nullptr, 0.0f, true))
        return Refuse("m_I > 0.0f");
    body->SetFixedRotation(flag);
    return true;
}

bool PhysicsGuard_ApplyForce(b2Body* body, b2Vec2 force, b2Vec2 point) {
    if (body == nullptr) return false;
    if (!Finite(force) || !Finite(point)) return Refuse("force.IsValid() && point.IsValid()");
    body->ApplyForce(force, point, true);
    return true;
}

bool PhysicsGuard_ApplyLinearImpulse(b2Body* body, b2Vec2 impulse, b2Vec2 point) {
    if (body == nullptr) return false;
    if (!Finite(impulse) || !Finite(point)) return Refuse("impulse.IsValid() && point.IsValid()");
    body->ApplyLinearImpulse(impulse, point, true);
    return true;
}

bool PhysicsGuard_ApplyTorque(b2Body* body, float torque) {
    if (body == nullptr) return false;
    if (!Finite(torque)) return Refuse("b2IsValid(torque)");
    body->ApplyTorque(torque, true);
    return true;
}

bool PhysicsGuard_ApplyAngularImpulse(b2Body* body, float impulse) {
    if (body == nullptr) return false;
    if (!Finite(impulse)) return Refuse("b2IsValid(impulse)");
    body->ApplyAngularImpulse(impulse, true);
    return true;
}

bool PhysicsGuard_SetMassData(b2Body* body, const b2MassData& data) {
    if (body == nullptr) return false;
    if (!Unlocked(body->GetWorld())) return Refuse("m_world->IsLocked() == false");
    if (!Finite(data.mass) || !Finite(data.center) || !Finite(data.I))
        return Refuse("b2IsValid(massData->mass) && massData->center.IsValid() && b2IsValid(massData->I)");
    if (data.mass <= 0.0f || !Finite(1.0f / data.mass)) return Refuse("massData->mass > 0.0f");
    if (data.I != 0.0f && !body->IsFixedRotation()) {
        const double aboutCentre =
            static_cast<double>(data.I) -
            static_cast<double>(data.mass) * static_cast<double>(b2Dot(data.center, data.center));
        // The library subtracts in single precision: a margin keeps its result above 0.
        if (!(aboutCentre > static_cast<double>(std::fabs(data.I)) * 1e-6) ||
            !Finite(1.0f / static_cast<float>(aboutCentre)))
            return Refuse("m_I > 0.0f");
    }
    body->SetMassData(&data);
    return true;
}

bool PhysicsGuard_SetFriction(b2Fixture* fixture, float friction) {
    if (fixture == nullptr) return false;
    if (!Finite(friction)) return Refuse("b2IsValid(friction)");
    fixture->SetFriction(friction);
    return true;
}

bool PhysicsGuard_SetRestitution(b2Fixture* fixture, float restitution) {
    if (fixture == nullptr) return false;
    if (!Finite(restitution)) return Refuse("b2IsValid(restitution)");
    fixture->SetRestitution(restitution);
    return true;
}

bool PhysicsGuard_SetDensity(b2Fixture* fixture, float density) {
    if (fixture == nullptr) return false;
    b2Body* body = fixture->GetBody();
    if (!Unlocked(body->GetWorld())) return Refuse("m_world->IsLocked() == false");
    if (!Finite(density) || density < 0.0f) return Refuse("b2IsValid(density) && density >= 0.0f");
    if (fixture->GetShape()->GetType() == b2Shape::e_polygon && density > 0.0f) {
        const auto* polygon = static_cast<const b2PolygonShape*>(fixture->GetShape());
        if (PolygonArea(polygon->m_vertices, polygon->m_count) <= kMinArea) return Refuse("area > b2_epsilon");
    }
    if (body->GetType() == b2_dynamicBody && !MassStaysUsable(body, nullptr, nullptr, fixture, density))
        return Refuse("m_I > 0.0f");
    fixture->SetDensity(density);
    body->ResetMassData();
    return true;
}

bool PhysicsGuard_MassUsableWith(const b2Body* body, const b2FixtureDef& def) {
    if (body == nullptr || def.shape == nullptr) return true;  // the creation refuses these
    if (def.shape->GetType() == b2Shape::e_polygon && def.density > 0.0f) {
        // A polygon the library cannot weigh is the creation's to refuse.
        const auto* polygon = static_cast<const b2PolygonShape*>(def.shape);
        if (polygon->m_count < 3 || polygon->m_count > b2_maxPolygonVertices) return true;
        for (int32_t i = 0; i < polygon->m_count; ++i) {
            if (!Finite(polygon->m_vertices[i])) return true;
        }
        if (PolygonArea(polygon->m_vertices, polygon->m_count) <= kMinArea) return true;
    }
    return MassStaysUsable(body, &def);
}

namespace {

// Counts the proxies a box overlaps, but for one fixture child's own, up to a limit.
class OverlapCounter {
public:
    OverlapCounter(const b2BroadPhase& broadPhase, const b2Fixture* fixture, int32_t child, int64_t limit)
        : broadPhase_(broadPhase), fixture_(fixture), child_(child), limit_(limit) {}
    bool QueryCallback(int32_t proxyId) {
        const auto* proxy = static_cast<const b2FixtureProxy*>(broadPhase_.GetUserData(proxyId));
        if (proxy != nullptr && proxy->fixture == fixture_ && proxy->childIndex == child_) return true;
        return ++count < limit_;
    }
    int64_t count = 0;

private:
    const b2BroadPhase& broadPhase_;
    const b2Fixture* fixture_;
    int32_t child_;
    int64_t limit_;
};

b2AABB Grown(b2AABB box) {
    const b2Vec2 margin(b2_aabbExtension, b2_aabbExtension);
    box.lowerBound -= margin;
    box.upperBound += margin;
    return box;
}

}  // namespace

int64_t PhysicsGuard_OverlapsOf(const b2World* world, const b2AABB& box, int64_t limit) {
    if (world == nullptr || limit <= 0 || !box.IsValid()) return 0;
    const b2BroadPhase& broadPhase = world->GetContactManager().m_broadPhase;
    OverlapCounter counter(broadPhase, nullptr, -1, limit);
    broadPhase.Query(&counter, Grown(box));
    return counter.count;
}

int64_t PhysicsGuard_OverlapPairs(const b2World* world, int64_t limit) {
    if (world == nullptr || limit <= 0) return 0;
    const b2BroadPhase& broadPhase = world->GetContactManager().m_broadPhase;
    // Each pair is seen from both of its fixtures.
    const int64_t seenLimit = limit > INT64_MAX / 2 ? INT64_MAX : 2 * limit;
    int64_t seen = 0;
    for (const b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
            for (int32_t child = 0; child < f->GetShape()->GetChildCount(); ++child) {
                OverlapCounter counter(broadPhase, f, child, seenLimit - seen);
                broadPhase.Query(&counter, Grown(f->GetAABB(child)));
                seen += counter.count;
                if (seen >= seenLimit) return limit;
            }
        }
    }
    return seen / 2;
}

b2Fixture* PhysicsGuard_CreateFixture(b2Body* body, const b2FixtureDef& def, const PhysicsFilter& filter) {
    if (body == nullptr) return nullptr;
    if (!Unlocked(body->GetWorld())) return Refuse("IsLocked() == false"), nullptr;
    if (def.shape == nullptr) return Refuse("def->shape != nullptr"), nullptr;
    if (!Finite(def.density) || def.density < 0.0f)
        return Refuse("b2IsValid(def->density) && def->density >= 0.0f"), nullptr;
    if (!Finite(def.friction) || !Finite(def.restitution) || !Finite(def.restitutionThreshold))
        return Refuse("b2IsValid(def->friction) && b2IsValid(def->restitution)"), nullptr;
    if (!ShapeIsUsable(def.shape, def.density)) return nullptr;
    if (!MassStaysUsable(body, &def)) return Refuse("m_I > 0.0f"), nullptr;
    PhysicsFilter* record = Filters().Take(filter);
    b2FixtureDef withFilter = def;
    withFilter.userData.pointer = reinterpret_cast<uintptr_t>(record);
    b2Fixture* made = body->CreateFixture(&withFilter);
    if (made == nullptr) Filters().Give(record);
    return made;
}

bool PhysicsGuard_DestroyFixture(b2Body* body, b2Fixture* fixture) {
    if (body == nullptr || fixture == nullptr) return false;
    if (!Unlocked(body->GetWorld())) return Refuse("IsLocked() == false");
    if (fixture->GetBody() != body) return Refuse("fixture->m_body == this");
    if (!MassStaysUsable(body, nullptr, fixture)) return Refuse("m_I > 0.0f");
    Filters().Give(PhysicsGuard_Filter(fixture));
    fixture->GetUserData().pointer = 0;
    body->DestroyFixture(fixture);
    return true;
}

bool PhysicsGuard_Refilter(b2Fixture* fixture, const PhysicsFilter& filter) {
    PhysicsFilter* record = fixture != nullptr ? PhysicsGuard_Filter(fixture) : nullptr;
    if (record == nullptr) return false;
    *record = filter;
    fixture->Refilter();
    return true;
}

b2Joint* PhysicsGuard_CreateJoint(b2World* world, const b2JointDef& def) {
    if (!Unlocked(world)) return Refuse("IsLocked() == false"), nullptr;
    if (def.bodyA == nullptr || def.bodyB == nullptr || def.bodyA->GetWorld() != world ||
        def.bodyB->GetWorld() != world)
        return Refuse("def->bodyA->GetWorld() == this && def->bodyB->GetWorld() == this"), nullptr;
    if (def.bodyA == def.bodyB) return Refuse("def->bodyA != def->bodyB"), nullptr;
    return world->CreateJoint(&def);
}

bool PhysicsGuard_DestroyJoint(b2World* world, b2Joint* joint) {
    if (!Unlocked(world)) return Refuse("IsLocked() == false");
    if (joint == nullptr || joint->GetBodyA()->GetWorld() != world) return Refuse("joint->GetWorld() == this");
    world->DestroyJoint(joint);
    return true;
}

bool PhysicsGuard_SetCircle(b2CircleShape* shape, float radius) {
    if (!Finite(radius) || radius < 0.0f) return Refuse("b2IsValid(radius) && radius >= 0.0f");
    shape->m_p.SetZero();
    shape->m_radius = radius;
    return true;
}

bool PhysicsGuard_SetBox(b2PolygonShape* shape, float halfWidth, float halfHeight) {
    if (!Finite(halfWidth) || !Finite(halfHeight) || halfWidth <= 0.0f || halfHeight <= 0.0f)
        return Refuse("hx > 0.0f && hy > 0.0f");
    shape->SetAsBox(halfWidth, halfHeight);
    return true;
}

bool PhysicsGuard_SetEdge(b2EdgeShape* shape, b2Vec2 a, b2Vec2 b) {
    if (!Finite(a) || !Finite(b)) return Refuse("b2IsValid(vertex)");
    if (b2DistanceSquared(a, b) <= b2_linearSlop * b2_linearSlop) return Refuse("edge length > b2_linearSlop");
    shape->SetTwoSided(a, b);
    return true;
}

bool PhysicsGuard_SetPolygon(b2PolygonShape* shape, const b2Vec2* points, int32_t count) {
    if (count < 3 || count > b2_maxPolygonVertices) return Refuse("3 <= count && count <= b2_maxPolygonVertices");
    for (int32_t i = 0; i < count; ++i) {
        if (!Finite(points[i])) return Refuse("b2IsValid(vertex)");
    }
    b2Vec2 hull[b2_maxPolygonVertices];
    const int32_t corners = HullCorners(points, count, hull);
    if (corners < 3) return Refuse("hull count >= 3");
    if (PolygonArea(hull, corners) <= kMinArea) return Refuse("area > b2_epsilon");
    shape->Set(points, count);
    return true;
}

bool PhysicsGuard_CheckChain(const b2Vec2* points, int32_t count, bool loop) {
    if (count < (loop ? 3 : 2)) return Refuse(loop ? "count >= 3" : "count >= 2");
    for (int32_t i = 0; i < count; ++i) {
        if (!Finite(points[i])) return Refuse("b2IsValid(vertex)");
    }
    const int32_t segments = loop ? count : count - 1;
    for (int32_t i = 0; i < segments; ++i) {
        if (b2DistanceSquared(points[i], points[(i + 1) % count]) <= b2_linearSlop * b2_linearSlop)
            return Refuse("b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop");
    }
    return true;
}
