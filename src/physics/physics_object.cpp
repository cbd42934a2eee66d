/*
 * Changes one instance's Box2D body and keeps the map from fixture indices to the library's
 * fixtures. Changes to the body go through the PhysicsGuard calls, apart from waking it, while
 * reads ask the body or fixture directly. Forces, impulses and torques act on dynamic bodies only,
 * and both velocity setters finish by waking the body. One index can stand for several fixtures,
 * so the fixture setters and removal cover every match, while the getters answer from the first.
 */
#include "physics/physics_object.h"

#include <box2d/b2_collision.h>
#include <box2d/b2_shape.h>

#include <cmath>

#include "physics/physics_guard.h"
#include "physics/physics_world.h"

namespace {

// An awake body is left alone because SetAwake(true) would also restart the library's sleep timer.
void WakeIfAsleep(b2Body* body) {
    if (!body->IsAwake()) body->SetAwake(true);
}

bool IsDynamic(const b2Body* body) { return body->GetType() == b2_dynamicBody; }
}  // namespace

CPhysicsObject::CPhysicsObject(CPhysicsWorld* owner, b2Body* libraryBody, int32_t slot, float ox, float oy)
    : world(owner),
      body(libraryBody),
      offsetX(ox),
      offsetY(oy),
      previousX(libraryBody != nullptr ? libraryBody->GetPosition().x : 0.0f),
      previousY(libraryBody != nullptr ? libraryBody->GetPosition().y : 0.0f),
      categorySlot(slot) {}

CPhysicsObject::~CPhysicsObject() = default;

// Entry 0 lives in first_ and entry i in rest_[i - 1], so removing entry 0 moves the front of
// rest_ into its place. With indices 0, 1, 1, removing 1 erases rest_[0] and leaves 0, 1. An
// unknown index changes nothing.
void PhysicsFixtureMap::RemoveFirst(int32_t index) {
    for (int32_t i = 0; i < count_; ++i) {
        if (At(i).index != index) continue;
        if (i > 0) {
            rest_.erase(rest_.begin() + (i - 1));
        } else if (!rest_.empty()) {
            first_ = rest_.front();
            rest_.erase(rest_.begin());
        }
        --count_;
        return;
    }
}

// Only a pointer found in this body's own fixture list is mapped, so a null pointer or another
// body's fixture adds no entry.
void CPhysicsObject::MapFixture(int32_t index, b2Fixture* fixture) {
    for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        if (f == fixture) {
            fixtures.Add(index, fixture);
            return;
        }
    }
}

void CPhysicsObject::SetPosition(float x, float y) { PhysicsGuard_SetTransform(body, b2Vec2(x, y), body->GetAngle()); }

void CPhysicsObject::SetAngle(float radians) { PhysicsGuard_SetTransform(body, body->GetPosition(), radians); }

void CPhysicsObject::SetLinearVelocity(float vx, float vy) {
    if (vx * vx + vy * vy > 0.0f && body->GetType() == b2_staticBody) PhysicsGuard_SetType(body, b2_kinematicBody);
    // The type is read again because the guard may have refused the change to kinematic.
    if (body->GetType() != b2_staticBody) PhysicsGuard_SetLinearVelocity(body, b2Vec2(vx, vy));
    WakeIfAsleep(body);
}

void CPhysicsObject::SetAngularVelocity(float radiansPerSecond) {
    if (body->GetType() != b2_staticBody) PhysicsGuard_SetAngularVelocity(body, radiansPerSecond);
    WakeIfAsleep(body);
}

void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy) {
    if (IsDynamic(body)) PhysicsGuard_ApplyForce(body, b2Vec2(fx, fy), b2Vec2(px, py));
}

void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy) {
    if (IsDynamic(body)) PhysicsGuard_ApplyLinearImpulse(body, b2Vec2(ix, iy), b2Vec2(px, py));
}

void CPhysicsObject::ApplyLocalForce(float lx, float ly, float fx, float fy) {
    if (!IsDynamic(body)) return;
    // The force is only rotated into world axes; the point is rotated and also moved by the body's
    // position.
    PhysicsGuard_ApplyForce(body, body->GetWorldVector(b2Vec2(fx, fy)), body->GetWorldPoint(b2Vec2(lx, ly)));
}

void CPhysicsObject::ApplyLocalImpulse(float lx, float ly, float ix, float iy) {
    if (!IsDynamic(body)) return;
    PhysicsGuard_ApplyLinearImpulse(body, body->GetWorldVector(b2Vec2(ix, iy)), body->GetWorldPoint(b2Vec2(lx, ly)));
}

void CPhysicsObject::ApplyTorque(float torque) {
    if (IsDynamic(body)) PhysicsGuard_ApplyTorque(body, torque);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse) {
    if (IsDynamic(body)) PhysicsGuard_ApplyAngularImpulse(body, impulse);
}

void CPhysicsObject::SetMassProperties(float mass, float centreX, float centreY, float inertia) {
    b2MassData data;
    data.mass = mass;
    data.center.Set(centreX, centreY);
    data.I = inertia;
    PhysicsGuard_SetMassData(body, data);
}

float CPhysicsObject::GetFriction(int32_t index) const {
    const b2Fixture* f = Fixture(index);
    return f != nullptr ? f->GetFriction() : 0.0f;
}

float CPhysicsObject::GetDensity(int32_t index) const {
    const b2Fixture* f = Fixture(index);
    return f != nullptr ? f->GetDensity() : 0.0f;
}

float CPhysicsObject::GetRestitution(int32_t index) const {
    const b2Fixture* f = Fixture(index);
    return f != nullptr ? f->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetFriction(int32_t index, float value) {
    for (int32_t i = 0; i < fixtures.Count(); ++i) {
        if (fixtures.At(i).index == index) PhysicsGuard_SetFriction(fixtures.At(i).fixture, value);
    }
}

void CPhysicsObject::SetRestitution(int32_t index, float value) {
    for (int32_t i = 0; i < fixtures.Count(); ++i) {
        if (fixtures.At(i).index == index) PhysicsGuard_SetRestitution(fixtures.At(i).fixture, value);
    }
}

void CPhysicsObject::SetDensity(int32_t index, float value) {
    for (int32_t i = 0; i < fixtures.Count(); ++i) {
        if (fixtures.At(i).index == index) PhysicsGuard_SetDensity(fixtures.At(i).fixture, value);
    }
}

bool CPhysicsObject::RemoveFixture(int32_t index) {
    if (Fixture(index) == nullptr) return false;
    // Each turn removes one fixture of the index, so a chain of three edges takes three turns. The
    // map entry goes only after the library has destroyed the fixture; a refusal returns at once,
    // with that entry still mapped.
    while (b2Fixture* fixture = Fixture(index)) {
        // The world must drop the fixture while the pointer is still valid.
        if (world != nullptr) world->ForgetFixture(fixture);
        if (!PhysicsGuard_DestroyFixture(body, fixture)) return false;
        fixtures.RemoveFirst(index);
    }
    return true;
}

bool Physics_TestOverlap(const b2Body* body, const b2Transform& transform, const b2Body* other) {
    // A transform that is not finite counts as no overlap and never reaches the library's distance
    // routine.
    if (!std::isfinite(transform.p.x) || !std::isfinite(transform.p.y) || !std::isfinite(transform.q.s) ||
        !std::isfinite(transform.q.c))
        return false;
    const b2Transform& otherTransform = other->GetTransform();
    for (const b2Fixture* a = body->GetFixtureList(); a != nullptr; a = a->GetNext()) {
        for (const b2Fixture* b = other->GetFixtureList(); b != nullptr; b = b->GetNext()) {
            if (b2TestOverlap(a->GetShape(), 0, b->GetShape(), 0, transform, otherTransform)) return true;
        }
    }
    return false;
}
