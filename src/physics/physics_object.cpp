#include "physics/physics_object.h"

namespace {
constexpr int32_t kFixtureBuckets = 16;
}  // namespace

CPhysicsObject::CPhysicsObject(CPhysicsWorld* owner, b2Body* libraryBody, int32_t slot, float ox, float oy)
    : world(owner),
      body(libraryBody),
      offsetX(ox),
      offsetY(oy),
      previousX(libraryBody != nullptr ? libraryBody->GetPosition().x : 0.0f),
      previousY(libraryBody != nullptr ? libraryBody->GetPosition().y : 0.0f),
      categorySlot(slot),
      fixtures(kFixtureBuckets) {}

CPhysicsObject::~CPhysicsObject() { fixtures.Clear(DeleteMode::Keep); }

void CPhysicsObject::MapFixture(int32_t index, b2Fixture* fixture) {
    for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        if (f == fixture) {
            fixtures.Insert(index, fixture);
            return;
        }
    }
}
