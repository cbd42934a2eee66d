// Contacts as collision events: while the library steps a world, its contact
// listener collects every touching fixture pair into a stack of records (one per
// pair, one manifold per callback, up to 8); after the steps the runner pops the
// records, last first, and runs both instances' collision events with the record
// current, so that the contact points and normals can be read.
#pragma once

#include <box2d/b2_collision.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_math.h>
#include <box2d/b2_world_callbacks.h>

#include <cstdint>
#include <vector>

class CPhysicsWorld;

constexpr int32_t PHYSICS_MAX_MANIFOLDS = 8;

// One recorded contact callback: the library's manifold with what turns it into
// world points (both bodies' transforms and shape radii at that moment).
struct PhysicsContactManifold {
    b2Manifold manifold;
    b2Transform transformA;
    b2Transform transformB;
    float radiusA;
    float radiusB;

    // The world normal and the manifold's world points (metres).
    void World(b2WorldManifold* out) const;
};

struct PhysicsContactRecord {
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr;  // null once the fixture is gone
    b2Fixture* fixtureB = nullptr;
    PhysicsContactManifold manifolds[PHYSICS_MAX_MANIFOLDS];

    // Keeps the manifold; a ninth is dropped with
    // "WARNING: Too many manifolds in collision\n" on the console.
    void AddManifold(const PhysicsContactManifold& manifold);
    // The sum of the manifolds' point counts.
    int32_t PointCount() const;
    // Point n (metres) over the manifolds in order, and the normal of the manifold
    // that holds it; false when n is not below the point count.
    bool Point(int32_t n, b2Vec2* point, b2Vec2* normal) const;
};

// The records of one game step, with a look-up from the unordered fixture pair to
// its record (cleared when the next step starts recording).
class PhysicsContactStack {
public:
    PhysicsContactStack();
    ~PhysicsContactStack();
    PhysicsContactStack(const PhysicsContactStack&) = delete;
    PhysicsContactStack& operator=(const PhysicsContactStack&) = delete;

    // Empties the stack and the pair look-up (before the library steps).
    void Begin();
    // Adds the contact's manifold to its pair's record, making the record first.
    void Add(b2Contact* contact);
    // The last record in use, taken off the stack (its contents stay valid until the
    // next Begin); null when none is left.
    PhysicsContactRecord* Pop();
    // Every record of the step being dispatched (popped ones too: the current one
    // may still be running its events) that names the fixture forgets it.
    void ForgetFixture(const b2Fixture* fixture);
    // The dispatch is over: later fixture deletions need not look at the records.
    void EndDispatch() { touched_ = 0; }
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    PhysicsContactRecord* At(int32_t index) { return &records_[index]; }

private:
    struct Slot {
        const b2Fixture* low;
        const b2Fixture* high;
        uint32_t generation;
        int32_t record;
    };
    int32_t* Find(const b2Fixture* a, const b2Fixture* b);
    void GrowSlots();

    PhysicsContactRecord* records_ = nullptr;  // MemoryManager block
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    int32_t touched_ = 0;  // records written since Begin (popped ones included)
    std::vector<Slot> slots_;
    uint32_t generation_ = 1;
    int32_t slotsUsed_ = 0;
};

// Reports contacts to the world's stack: sensors when they begin to touch (they
// are never solved), everything else after each solve.
class CRunnerContactListener final : public b2ContactListener {
public:
    explicit CRunnerContactListener(PhysicsContactStack* stack) : stack_(stack) {}
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

private:
    PhysicsContactStack* stack_;
};
