// An instance's body record: the library body (whose user data is the instance),
// the world that holds it, the bind offset, the position before the last step, the
// collision category slot of the instance's object when the body was made, and the
// body's fixtures by index (indices count from 0 in binding order and are never
// reused; a chain's edges share one index).
//
// The operations skip, through the guard, what the library would refuse (values
// that are not finite, a locked world, mass data it cannot take).
#pragma once

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>

#include <cstdint>
#include <vector>

class CPhysicsWorld;

// A body's fixture indices and their fixtures (a chain's index maps to each of
// its edges), in the order mapped. The first entry is held in place: most bodies
// have one fixture.
class PhysicsFixtureMap {
public:
    struct Entry {
        int32_t index;
        b2Fixture* fixture;
    };

    void Add(int32_t index, b2Fixture* fixture) {
        if (count_ == 0) {
            first_ = {index, fixture};
        } else {
            rest_.push_back({index, fixture});
        }
        ++count_;
    }
    int32_t Count() const { return count_; }
    const Entry& At(int32_t i) const { return i == 0 ? first_ : rest_[static_cast<size_t>(i - 1)]; }
    // The first fixture of the index; null when none.
    b2Fixture* Find(int32_t index) const {
        for (int32_t i = 0; i < count_; ++i) {
            if (At(i).index == index) return At(i).fixture;
        }
        return nullptr;
    }
    // Removes the first entry of the index.
    void RemoveFirst(int32_t index);

private:
    Entry first_{-1, nullptr};
    std::vector<Entry> rest_;
    int32_t count_ = 0;
};

class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t categorySlot, float offsetX, float offsetY);
    // Frees the record only; the body goes through CPhysicsWorld::DestroyBody.
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    // Takes the next fixture index (the counter advances in any case).
    int32_t NextFixtureIndex() { return fixtureCounter++; }
    // Maps the index to a fixture of this body (several for a chain).
    void MapFixture(int32_t index, b2Fixture* fixture);
    // The first fixture of the index; null when it is unknown or removed.
    b2Fixture* Fixture(int32_t index) const { return fixtures.Find(index); }

    // Position in metres, keeping the angle; angle in radians (as the library
    // keeps it), keeping the position. Both wake the body.
    void SetPosition(float x, float y);
    void SetAngle(float radians);
    // A non-zero velocity makes a static body kinematic first; the body is woken.
    void SetLinearVelocity(float vx, float vy);
    // Radians per second; static bodies keep theirs. The body is woken.
    void SetAngularVelocity(float radiansPerSecond);
    // Dynamic bodies only (others are left alone): world point and vector, or the
    // point and vector in the body's own frame.
    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float lx, float ly, float fx, float fy);
    void ApplyLocalImpulse(float lx, float ly, float ix, float iy);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    // Mass, local centre (metres) and rotational inertia about the origin.
    void SetMassProperties(float mass, float centreX, float centreY, float inertia);

    // The fixture's value; 0 for an index that is unknown or maps to no fixture.
    float GetFriction(int32_t index) const;
    float GetDensity(int32_t index) const;
    float GetRestitution(int32_t index) const;
    // Stores the value in the fixture (density also recomputes the body's mass);
    // an unknown index does nothing.
    void SetFriction(int32_t index, float value);
    void SetDensity(int32_t index, float value);
    void SetRestitution(int32_t index, float value);
    // Destroys the fixture (all edges of a chain) of the index: false when the
    // index is unknown or already removed.
    bool RemoveFixture(int32_t index);

    CPhysicsWorld* world;
    b2Body* body;
    float offsetX;  // pixels
    float offsetY;
    float previousX;  // metres
    float previousY;
    int32_t categorySlot;
    int32_t fixtureCounter = 0;
    PhysicsFixtureMap fixtures;
};

// Whether any fixture of `body` placed at `transform` overlaps any fixture of
// `other` where it is (child 0 of each shape).
bool Physics_TestOverlap(const b2Body* body, const b2Transform& transform, const b2Body* other);
