/*
 * Runs a room's Box2D world through the PhysicsGuard calls: binds fixture definitions to bodies,
 * steps the library and the particles together, and reads the contact whose events are running.
 * BindFixture stores the owner's instance pointer as the body's user data, and the contact getters
 * later match on that pointer. StepLibrary marks the overlap count as out of date, and OverlapsFit
 * counts again when a bind needs it. Each fixture carries a copy of its category slot's bits,
 * which RefilterAll renews after the masks change. Joints go before the bodies they hold.
 */
#include "physics/physics_world.h"

#include <box2d/b2_body.h>
#include <box2d/b2_edge_shape.h>

#include <cmath>
#include <cstdio>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"

CPhysicsWorld::CPhysicsWorld(float worldScale, int32_t speed) : scale(worldScale), updateSpeed(speed) {
    Init(0.0f, 10.0f);
}

CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& source)
    : scale(source.scale), updateSpeed(source.updateSpeed), iterations(source.iterations) {
    const b2Vec2 gravity = source.Gravity();
    Init(gravity.x, gravity.y);
}

// Shared by both constructors. The world is handed the addresses of members of this object, and
// the particles get `this`, so the object must stay where it is for as long as the library world
// lives.
void CPhysicsWorld::Init(float gravityX, float gravityY) {
    world_ = PhysicsGuard_CreateWorld(gravityX, gravityY);
    PhysicsGuard_SetContactFilter(world_, &filter_);
    PhysicsGuard_SetContactListener(world_, &listener_);
    PhysicsGuard_SetDestructionListener(world_, &destruction_);
    paused = false;
    currentContact = nullptr;
    categories.Clear();
    // When the particle system removes a group by itself, the slot holding its id is freed here;
    // otherwise the slot would stay taken by a group that is gone. The lambda captures nothing so
    // that it converts to the plain function pointer, and the world travels as the context.
    particles.SetGroupRemovedCallback(
        [](void* world, int32_t id) { static_cast<CPhysicsWorld*>(world)->particleSlots.Forget(id); }, this);
}

// The joints go while the library world still exists, then the hooks are detached, so that
// destroying the world cannot call into members of an object that is being torn down.
CPhysicsWorld::~CPhysicsWorld() {
    DestroyAllJoints();
    PhysicsGuard_SetContactListener(world_, nullptr);
    PhysicsGuard_SetDestructionListener(world_, nullptr);
    PhysicsGuard_SetContactFilter(world_, nullptr);
    PhysicsGuard_DestroyWorld(world_);
}

void CPhysicsWorld::SetGravity(float x, float y) {
    if (!PhysicsGuard_SetGravity(world_, x, y)) return;
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* body = world_->GetBodyList(); body != nullptr; body = body->GetNext()) {
        // Box2D does not move sleeping bodies, so without this a body at rest would ignore the new
        // gravity until something touched it. Zero gravity starts no motion, so it returns before
        // the loop.
        if (body->GetType() == b2_dynamicBody && !body->IsAwake()) PhysicsGuard_Wake(body);
    }
}

void CPhysicsWorld::SetUpdateSpeed(int32_t speed) {
    updateSpeed = speed;
    // Only the upper end is held. Zero or a negative speed is stored as given, and at a positive
    // room speed StepLibrary then takes no steps.
    if (speed <= PHYSICS_MAX_UPDATE_SPEED) return;
    updateSpeed = PHYSICS_MAX_UPDATE_SPEED;
    if (LogConsole != nullptr)
        LogConsole->Output("physics_world_update_speed: %d steps a second is more than %d; %d is used\n", speed,
                           PHYSICS_MAX_UPDATE_SPEED, PHYSICS_MAX_UPDATE_SPEED);
}

void CPhysicsWorld::SetIterations(int32_t count) {
    iterations = count;
    if (count <= PHYSICS_MAX_ITERATIONS) return;
    iterations = PHYSICS_MAX_ITERATIONS;
    if (LogConsole != nullptr)
        LogConsole->Output("physics_world_update_iterations: %d iterations are more than %d; %d are used\n", count,
                           PHYSICS_MAX_ITERATIONS, PHYSICS_MAX_ITERATIONS);
}

void CPhysicsWorld::StepLibrary(int32_t roomSpeed) {
    // The fields are the game's; a value past a maximum that did not come through
    // the setters (the room's speed) is held to it here too.
    const int32_t speedTaken = updateSpeed < PHYSICS_MAX_UPDATE_SPEED ? updateSpeed : PHYSICS_MAX_UPDATE_SPEED;
    const int32_t iterationsTaken = iterations < PHYSICS_MAX_ITERATIONS ? iterations : PHYSICS_MAX_ITERATIONS;
    const auto speed = static_cast<double>(static_cast<float>(speedTaken));
    const auto dt = static_cast<float>(1.0 / speed);
    // The library steps that fit in one game step. At update speed 100 and room speed 30 this is
    // 3.33: three steps of 0.01 s and one of about 0.0033 s, together 1/30 s. At 60 and 120 it is
    // 0.5: a single half step.
    const auto remaining = static_cast<float>(speed / static_cast<double>(static_cast<float>(roomSpeed)));
    contacts.Begin();
    currentContact = nullptr;
    // Bodies move in the steps below, so a count made earlier no longer holds. The estimate itself
    // is kept, and the next bind tries it first.
    overlapCounted_ = false;
    // Whole steps while more than one is left, then the fraction: counted in an
    // integer, since subtracting 1 from a large float may leave it unchanged.
    const int64_t steps = remaining > 0.0f ? static_cast<int64_t>(std::ceil(static_cast<double>(remaining))) : 0;
    for (int64_t k = 0; k < steps; ++k) {
        const float left = remaining - static_cast<float>(k);
        const float step = left > 1.0f ? dt : left * dt;
        // The particles advance by the same time as the library, and only when the guard reports
        // the step as taken.
        if (PhysicsGuard_Step(world_, step, iterationsTaken, iterationsTaken)) particles.Step(world_, step);
    }
    PhysicsGuard_ClearForces(world_);
}

// Tries the running estimate first and counts the real pairs only when that would pass the budget.
// With the estimate 10 under the budget and `more` 30, a recount that finds 50 under lets the bind
// through and leaves 20. A true answer has already added `more`, so ask once for each fixture
// about to be made.
bool CPhysicsWorld::OverlapsFit(int64_t more) {
    if (overlapEstimate_ + more <= PHYSICS_OVERLAP_BUDGET) {
        overlapEstimate_ += more;
        return true;
    }
    // At most one count between two steps: after it, further binds over the budget are refused at
    // once instead of each walking the world again.
    if (!overlapCounted_) {
        overlapEstimate_ = PhysicsGuard_OverlapPairs(world_, PHYSICS_OVERLAP_BUDGET + 1);
        overlapCounted_ = true;
    }
    if (overlapEstimate_ + more > PHYSICS_OVERLAP_BUDGET) return false;
    overlapEstimate_ += more;
    return true;
}

// Nothing is created here; the boxes are placed at the body's transform and tested against the
// world. A chain is measured edge by edge because each edge becomes a fixture of its own, and one
// box around the whole chain would also count whatever lies in its hollow.
int64_t CPhysicsWorld::OverlapsOfDefinition(const CPhysicsFixture& definition, const b2Body* body) const {
    constexpr int64_t kLimit = PHYSICS_OVERLAP_BUDGET + 1;
    const b2Transform& transform = body->GetTransform();
    int64_t overlaps = 0;
    if (definition.kind == PhysicsShapeKind::Chain) {
        b2EdgeShape edge;
        for (int32_t i = 0; i < definition.ChainEdgeCount() && overlaps < kLimit; ++i) {
            b2Vec2 a;
            b2Vec2 b;
            definition.ChainEdge(i, &a, &b);
            edge.SetTwoSided(a, b);
            b2AABB box;
            edge.ComputeAABB(&box, transform, 0);
            // Each edge gets only what is left of the limit. The sum needs to be exact only up to
            // one past the budget, since anything above is refused alike.
            overlaps += PhysicsGuard_OverlapsOf(world_, box, kLimit - overlaps);
        }
        return overlaps;
    }
    b2AABB box;
    definition.def.shape->ComputeAABB(&box, transform, 0);
    return PhysicsGuard_OverlapsOf(world_, box, kLimit);
}

// Box2D calls this for a joint that goes because a body it is attached to is destroyed; the
// joint's record must not keep a pointer to it.
void CPhysicsWorld::DestructionListener::SayGoodbye(b2Joint* joint) { PhysicsJoint_Forget(joint); }

bool CPhysicsWorld::DeleteJoint(int32_t id) { return PhysicsJoint_Delete(id); }

void CPhysicsWorld::DestroyBody(CPhysicsObject* object) {
    if (object == nullptr || object->body == nullptr) return;
    // Must precede the body: Box2D destroys the attached joints along with it, and deleting them
    // afterwards would use freed joints.
    DeleteJointsOf(object->body);
    PhysicsGuard_DestroyBody(world_, object->body);
    // A second call for the same record finds null and returns.
    object->body = nullptr;
}

// The instance may be on either side of the contact. A record that has lost one of its fixtures
// counts as no record.
const PhysicsContactRecord* CPhysicsWorld::RecordOf(const void* instance) const {
    const PhysicsContactRecord* r = currentContact;
    if (r == nullptr || r->fixtureA == nullptr || r->fixtureB == nullptr || instance == nullptr) return nullptr;
    const auto key = reinterpret_cast<uintptr_t>(instance);
    if (r->fixtureA->GetBody()->GetUserData().pointer != key && r->fixtureB->GetBody()->GetUserData().pointer != key)
        return nullptr;
    return r;
}

int32_t CPhysicsWorld::GetCollisionPointCount(const void* instance) const {
    const PhysicsContactRecord* r = RecordOf(instance);
    return r != nullptr ? r->PointCount() : 0;
}

bool CPhysicsWorld::GetCollisionPoint(const void* instance, int32_t n, float* x, float* y) const {
    const PhysicsContactRecord* r = RecordOf(instance);
    b2Vec2 point;
    b2Vec2 normal;
    if (r == nullptr || !r->Point(n, &point, &normal)) return false;
    // Dividing by the scale turns metres into pixels: at scale 0.1 a point at 5 reads 50. On false
    // the outputs are left untouched.
    const float f = 1.0f / scale;
    *x = point.x * f;
    *y = point.y * f;
    return true;
}

// A direction, so the scale is not applied. It is the same for both instances of the contact, not
// turned toward the one asking.
bool CPhysicsWorld::GetCollisionNormal(const void* instance, int32_t n, float* x, float* y) const {
    const PhysicsContactRecord* r = RecordOf(instance);
    b2Vec2 point;
    b2Vec2 normal;
    if (r == nullptr || !r->Point(n, &point, &normal)) return false;
    *x = normal.x;
    *y = normal.y;
    return true;
}

PhysicsFilter CPhysicsWorld::FilterOfSlot(int32_t slot, int16_t groupIndex) const {
    PhysicsFilter filter;
    filter.groupIndex = groupIndex;
    // A slot out of range gives empty bits and slot -1, which RefilterAll passes over; the group
    // index is kept.
    if (slot < 0 || slot >= PHYSICS_CATEGORY_COUNT) {
        filter.categoryBits = 0;
        filter.maskBits = 0;
        filter.slot = -1;
        return filter;
    }
    filter.categoryBits = categories.Slot(slot).bit;
    filter.maskBits = categories.Slot(slot).mask;
    filter.slot = static_cast<int8_t>(slot);
    return filter;
}

void CPhysicsWorld::RefilterAll() {
    const uint32_t changed = categories.TakeChanged();
    if (changed == 0) return;
    for (b2Body* body = world_->GetBodyList(); body != nullptr; body = body->GetNext()) {
        for (b2Fixture* fixture = body->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext()) {
            const PhysicsFilter* record = PhysicsGuard_Filter(fixture);
            // `changed` holds one bit per slot, so slot 3 is tested with 8. The negative slot is
            // ruled out first because shifting by it is undefined.
            if (record == nullptr || record->slot < 0 || (changed & (1u << record->slot)) == 0) continue;
            PhysicsGuard_Refilter(fixture, FilterOfSlot(record->slot, record->groupIndex));
        }
    }
}

void CPhysicsWorld::RotateOffset(float theta, float x, float y, float* outX, float* outY) {
    // Gives exact zeros whatever theta is; the products below would turn a theta that is not
    // finite into NaN.
    if (x == 0.0f && y == 0.0f) {
        *outX = 0.0f;
        *outY = 0.0f;
        return;
    }
    const auto c = static_cast<float>(std::cos(theta));
    const auto s = static_cast<float>(std::sin(theta));
    *outX = x * c - y * s;
    *outY = y * c + x * s;
}

// Finishes the shape, takes the category slot, then either adds to the owner's body or makes one.
// Every refusal returns -1 before a fixture index is taken, so a failed bind leaves no gap in the
// numbering.
int32_t CPhysicsWorld::BindFixture(CPhysicsFixture& definition, const PhysicsBodyOwner& owner,
                                   const PhysicsObjectGraph& graph, float offsetX, float offsetY) {
    const bool finished = definition.FinaliseShape(owner.objectName);
    if (definition.def.shape == nullptr) {
        char text[1024];
        std::snprintf(text, sizeof text, "No fixture shape data present for %s\n", owner.objectName);
        Error_Show(text, true);
        return -1;
    }
    if (!finished) return -1;
    const int32_t slot = categories.Assign(graph, owner.objectIndex);
    const PhysicsFilter filter = FilterOfSlot(slot, definition.def.filter.groupIndex);
    // One fixture, or the edges of a chain.
    b2Fixture* single = nullptr;
    // `create` fills one of the two: `single` for an ordinary shape, `made` for a chain. `map`
    // then files whichever is set.
    GrowableArray<b2Fixture*> made;
    auto create = [&](b2Body* body) {
        char text[320];
        // Chains skip the mass test because edge shapes have no area and add no mass.
        if (definition.kind != PhysicsShapeKind::Chain && !PhysicsGuard_MassUsableWith(body, definition.def)) {
            std::snprintf(text, sizeof text,
                          "physics_fixture_bind: the fixture (density %g) would leave the body of %s a mass or "
                          "rotational inertia that is not a positive finite number; it is not bound",
                          static_cast<double>(definition.def.density), owner.objectName);
            ReportRuntimeError(text, false);
            return false;
        }
        const int64_t overlaps = OverlapsOfDefinition(definition, body);
        // Comes after the mass test because a true answer already charges the overlaps to the
        // budget.
        if (!OverlapsFit(overlaps)) {
            std::snprintf(text, sizeof text,
                          "physics_fixture_bind: the fixture of %s would overlap %lld others where the world already "
                          "holds about %lld overlapping pairs (at most %lld); it is not bound",
                          owner.objectName, static_cast<long long>(overlaps), static_cast<long long>(overlapEstimate_),
                          static_cast<long long>(PHYSICS_OVERLAP_BUDGET));
            ReportRuntimeError(text, false);
            return false;
        }
        if (definition.kind == PhysicsShapeKind::Chain) return Physics_CreateFixtures(body, definition, filter, &made);
        single = PhysicsGuard_CreateFixture(body, definition.def, filter);
        return single != nullptr;
    };
    auto map = [&](CPhysicsObject* object, int32_t index) {
        if (single != nullptr) object->MapFixture(index, single);
        // All edges of a chain share one index, so the game handles the chain as a single fixture.
        for (b2Fixture* fixture : made) object->MapFixture(index, fixture);
    };

    // The body exists already: its type, damping, position and offset come from the first binding,
    // and those of this definition are not applied.
    if (CPhysicsObject* object = *owner.physicsObject; object != nullptr) {
        if (!create(object->body)) return -1;
        const int32_t index = object->NextFixtureIndex();
        map(object, index);
        return index;
    }

    b2BodyDef body;
    // A positive density wins over the kinematic flag.
    if (definition.def.density > 0.0f) {
        body.type = b2_dynamicBody;
    } else {
        body.type = definition.kinematic ? b2_kinematicBody : b2_staticBody;
    }
    body.angle = -owner.imageAngle * PHYSICS_PI / 180.0f;
    float rx = 0.0f;
    float ry = 0.0f;
    RotateOffset(body.angle, offsetX, offsetY, &rx, &ry);
    // Owner at (100, 50), image angle 90, offset (10, 0), scale 0.1: the body angle is -pi/2, the
    // turned offset (0, -10), and the body lands at (10, 6) metres.
    body.position.Set((owner.x - rx) * scale, (owner.y - ry) * scale);
    body.linearDamping = definition.linearDamping;
    body.angularDamping = definition.angularDamping;
    body.allowSleep = true;
    body.awake = definition.awake;
    body.userData.pointer = reinterpret_cast<uintptr_t>(owner.instance);
    b2Body* created = PhysicsGuard_CreateBody(world_, body);
    if (created == nullptr) return -1;
    if (!create(created)) {
        // The body was made only for this fixture. The owner's record pointer is still null, so a
        // later bind starts afresh.
        PhysicsGuard_DestroyBody(world_, created);
        return -1;
    }
    auto* object = new CPhysicsObject(this, created, slot, offsetX, offsetY);
    *owner.physicsObject = object;
    const int32_t index = object->NextFixtureIndex();
    map(object, index);
    // Assigning the slot may have changed the masks of other slots, whose fixtures still hold the
    // old bits.
    RefilterAll();
    return index;
}

bool Physics_CreateFixtures(b2Body* body, const CPhysicsFixture& definition, const PhysicsFilter& filter,
                            GrowableArray<b2Fixture*>* made) {
    if (definition.kind != PhysicsShapeKind::Chain) {
        b2Fixture* fixture = PhysicsGuard_CreateFixture(body, definition.def, filter);
        if (fixture == nullptr) return false;
        made->Push(fixture);
        return true;
    }
    const int32_t edges = definition.ChainEdgeCount();
    if (edges == 0) return false;
    // One edge shape serves every segment, since Box2D clones the shape into each fixture it
    // makes. The copied definition lets the shape pointer be swapped without touching the
    // caller's.
    b2EdgeShape edge;
    b2FixtureDef def = definition.def;
    def.shape = &edge;
    // Marks where this call's edges begin. If `made` came with 2 entries and the third edge is
    // refused, the two edges added go and the 2 entries stay.
    const int32_t first = made->Count();
    for (int32_t i = 0; i < edges; ++i) {
        b2Vec2 a;
        b2Vec2 b;
        definition.ChainEdge(i, &a, &b);
        b2Fixture* fixture =
            PhysicsGuard_SetEdge(&edge, a, b) ? PhysicsGuard_CreateFixture(body, def, filter) : nullptr;
        if (fixture == nullptr) {
            // One refused segment refuses the chain: the edges made go again.
            while (made->Count() > first) {
                b2Fixture* last = (*made)[made->Count() - 1];
                PhysicsGuard_DestroyFixture(body, last);
                // Shrinks the array, which is what ends the loop; the pointer is only compared
                // here, as its fixture is already gone.
                made->RemoveAll(last);
            }
            return false;
        }
        made->Push(fixture);
    }
    return true;
}
