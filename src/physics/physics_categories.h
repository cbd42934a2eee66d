// Collision categories: bodies collide only with bodies whose objects share a
// collision event with theirs. Each object that takes part gets one of 32
// categories (one bit); each category's mask holds the bits of the categories it
// must meet. Children that only inherit their parent's collision events share the
// parent's category. The library's own filter is 16-bit, so our contact filter
// reads the 32-bit bits from each fixture's filter record.
#pragma once

#include <box2d/b2_world_callbacks.h>

#include <cstdint>

constexpr int32_t PHYSICS_CATEGORY_COUNT = 32;

// What category assignment needs of the game's objects.
class PhysicsObjectGraph {
public:
    virtual ~PhysicsObjectGraph() = default;
    // The collision pairs: each unordered pair {a, b} of objects where one has a
    // collision event for the other, listed once.
    virtual int32_t PairCount() const = 0;
    virtual void Pair(int32_t index, int32_t* a, int32_t* b) const = 0;
    // The object's parent when it names an existing object, else -1.
    virtual int32_t Parent(int32_t object) const = 0;
    virtual const char* Name(int32_t object) const = 0;
};

struct PhysicsCategorySlot {
    int32_t object = -1;  // -1: free
    uint32_t bit = 0;
    uint32_t mask = 0;
};

class PhysicsCategories {
public:
    PhysicsCategories() { Clear(); }

    // Every slot free.
    void Clear();
    // The slot of the object's category owner, linked with its partners' slots;
    // -1 when the object has no partner or no slot is left (reported).
    int32_t Assign(const PhysicsObjectGraph& graph, int32_t object);
    // The highest ancestor reached through parents with exactly `partners`
    // collision pairs.
    int32_t FindOwner(const PhysicsObjectGraph& graph, int32_t object, int32_t partners) const;
    // The object's slot, taking the lowest free one when it has none; -1 with the
    // error when all are taken.
    int32_t Get(const PhysicsObjectGraph& graph, int32_t object);

    const PhysicsCategorySlot& Slot(int32_t slot) const { return slots_[slot]; }
    // The slots whose masks grew since the last TakeChanged (bit per slot).
    uint32_t TakeChanged() {
        const uint32_t changed = changed_;
        changed_ = 0;
        return changed;
    }

private:
    void Link(int32_t slot, int32_t partnerSlot);

    PhysicsCategorySlot slots_[PHYSICS_CATEGORY_COUNT];
    int32_t used_ = 0;  // slots taken: always the first ones
    uint32_t changed_ = 0;
};

// Box2D's rule over the 32-bit filter records: fixtures of one non-zero group
// collide when the group is positive and never when it is negative; otherwise each
// fixture's mask must hold the other's category.
class PhysicsContactFilter final : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};
