/*
 * Records the contacts Box2D reports during a step, grouped by fixture pair, for events that run
 * afterwards. The listener passes contacts to Add, which finds the pair's record through a hash
 * table or makes a new one. Begin must come before recording, and Pop belongs after it: a new pair
 * added after a Pop would overwrite the popped record. Table slots carry a generation stamp, so
 * Begin can empty the table without touching it.
 */
#include "physics/physics_contacts.h"

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_shape.h>

#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"

namespace {

constexpr int32_t kRecordGrowth = 10;
// Must be a power of two, since Find wraps with size - 1; doubling keeps it so.
constexpr size_t kFirstSlots = 64;

// The two multipliers differ, so the order of the pair matters and callers pass the lower address
// first. The shift folds high bits into the low ones, which are those the table's mask keeps.
uint32_t PairHash(const b2Fixture* low, const b2Fixture* high) {
    const auto a = reinterpret_cast<uintptr_t>(low);
    const auto b = reinterpret_cast<uintptr_t>(high);
    uint64_t h =
        (static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull) ^ (static_cast<uint64_t>(b) * 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 29;
    return static_cast<uint32_t>(h);
}

}  // namespace

void PhysicsContactManifold::World(b2WorldManifold* out) const {
    // Uses the transforms saved with the contact, so the points stay where they were even if the
    // bodies have moved since.
    out->Initialize(&manifold, transformA, radiusA, transformB, radiusB);
}

void PhysicsContactRecord::AddManifold(const PhysicsContactManifold& manifold) {
    if (manifoldCount >= PHYSICS_MAX_MANIFOLDS) {
        LogConsole->Output("WARNING: Too many manifolds in collision\n");
        return;
    }
    manifolds[manifoldCount++] = manifold;
}

int32_t PhysicsContactRecord::PointCount() const {
    int32_t total = 0;
    for (int32_t i = 0; i < manifoldCount; ++i) total += manifolds[i].manifold.pointCount;
    return total;
}

// With manifolds of 2, 1 and 2 points, n = 3 passes over the first two (before = 3) and gives
// point 0 of the third.
bool PhysicsContactRecord::Point(int32_t n, b2Vec2* point, b2Vec2* normal) const {
    if (n < 0) return false;
    int32_t before = 0;
    for (int32_t i = 0; i < manifoldCount; ++i) {
        const int32_t points = manifolds[i].manifold.pointCount;
        if (n < before + points) {
            b2WorldManifold world;
            manifolds[i].World(&world);
            *point = world.points[n - before];
            *normal = world.normal;
            return true;
        }
        before += points;
    }
    return false;
}

PhysicsContactStack::PhysicsContactStack() {
    capacity_ = kRecordGrowth;
    records_ = static_cast<PhysicsContactRecord*>(MEM_ALLOC_CLEAR(sizeof(PhysicsContactRecord) * kRecordGrowth));
    // Stamp 0 differs from the first generation, 1, so every slot starts out free.
    slots_.assign(kFirstSlots, Slot{nullptr, nullptr, 0, -1});
}

PhysicsContactStack::~PhysicsContactStack() { MEM_FREE(records_); }

void PhysicsContactStack::Begin() {
    count_ = 0;
    touched_ = 0;
    slotsUsed_ = 0;
    if (++generation_ == 0) {
        // The stamps wrapped: every slot is made free by hand once.
        for (Slot& slot : slots_) slot.generation = 0;
        generation_ = 1;
    }
}

void PhysicsContactStack::GrowSlots() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, Slot{nullptr, nullptr, 0, -1});
    slotsUsed_ = 0;
    for (const Slot& slot : old) {
        // Slots of earlier steps are dropped here; Find claims new cells for the rest and counts
        // them in slotsUsed_ again.
        if (slot.generation != generation_) continue;
        *Find(slot.low, slot.high) = slot.record;
    }
}

// The record index cell of the pair (low, high), claimed when the pair is new (-1).
int32_t* PhysicsContactStack::Find(const b2Fixture* low, const b2Fixture* high) {
    // Probes slot by slot from the hash. The search ends because Add keeps at least half the table
    // free. The returned cell is valid only until the table grows.
    const size_t mask = slots_.size() - 1;
    for (size_t i = PairHash(low, high) & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.generation != generation_) {
            slot = Slot{low, high, generation_, -1};
            ++slotsUsed_;
            return &slot.record;
        }
        if (slot.low == low && slot.high == high) return &slot.record;
    }
}

void PhysicsContactStack::Add(b2Contact* contact) {
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    PhysicsContactManifold m;
    // Copied because the contact's manifold belongs to Box2D, which updates it as the simulation
    // goes on.
    m.manifold = *contact->GetManifold();
    m.transformA = a->GetBody()->GetTransform();
    m.transformB = b->GetBody()->GetTransform();
    m.radiusA = a->GetShape()->m_radius;
    m.radiusB = b->GetShape()->m_radius;

    // Done before Find, as growing would leave its cell dangling. With 64 slots, 32 used pass (33
    // * 2 = 66 > 64) and the table doubles to 128.
    if (static_cast<size_t>(slotsUsed_ + 1) * 2 > slots_.size()) GrowSlots();
    const b2Fixture* low = a < b ? a : b;
    const b2Fixture* high = a < b ? b : a;
    int32_t* cell = Find(low, high);
    if (*cell >= 0) {
        records_[*cell].AddManifold(m);
        return;
    }
    if (count_ == capacity_) {
        const int32_t grown = capacity_ + kRecordGrowth;
        // The block may move, so record pointers taken earlier do not survive an Add that grows
        // it.
        records_ = static_cast<PhysicsContactRecord*>(
            MEM_REALLOC(records_, sizeof(PhysicsContactRecord) * static_cast<size_t>(grown)));
        capacity_ = grown;
    }
    PhysicsContactRecord& record = records_[count_];
    // The memory may hold an older record, so each field is set; manifolds from manifoldCount on
    // are stale and must not be read.
    record.manifoldCount = 1;
    record.fixtureA = a;
    record.fixtureB = b;
    record.manifolds[0] = m;
    *cell = count_++;
    touched_ = count_;
}

PhysicsContactRecord* PhysicsContactStack::Pop() {
    if (count_ == 0) return nullptr;
    return &records_[--count_];
}

void PhysicsContactStack::ForgetFixture(const b2Fixture* fixture) {
    // Runs to touched_, not count_, to reach popped records as well; after EndDispatch there is
    // nothing to visit.
    for (int32_t i = 0; i < touched_; ++i) {
        PhysicsContactRecord& record = records_[i];
        if (record.fixtureA == fixture) record.fixtureA = nullptr;
        if (record.fixtureB == fixture) record.fixtureB = nullptr;
    }
}

// One sensor fixture is enough. Box2D computes no contact points for sensors, so these records
// have a point count of 0.
void CRunnerContactListener::BeginContact(b2Contact* contact) {
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) stack_->Add(contact);
}

// Called for each solve, so several library steps within one recording add several manifolds to
// the same pair's record.
void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) { stack_->Add(contact); }
