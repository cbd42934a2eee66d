/*
 * Hands out collision category bits to game objects and decides from them which fixtures may
 * touch. Assign counts an object's collision partners, climbs to the ancestor that can stand for
 * it, takes a slot for that owner and links it with the partners' slots. Each link sets bits in
 * both masks and notes the slots that grew in changed_, for the caller to collect. The contact
 * filter then tests categories and masks held in the fixtures' own filter records.
 */
#include "physics/physics_categories.h"

#include <cstdio>

#include "core/code/runtime_error.h"
#include "physics/physics_guard.h"

void PhysicsCategories::Clear() {
    for (PhysicsCategorySlot& slot : slots_) slot = PhysicsCategorySlot{};
    used_ = 0;
    changed_ = 0;
}

namespace {

// The partner of the object in pair i, or -1 (not in the pair, or a partner of -1).
int32_t PartnerIn(const PhysicsObjectGraph& graph, int32_t i, int32_t object) {
    int32_t a = -1;
    int32_t b = -1;
    graph.Pair(i, &a, &b);
    if (a == object) return b;
    if (b == object) return a;
    return -1;
}

}  // namespace

// With one pair {5, 8}, Assign(5) takes slot 0 (bit 1) and finds no slot for 8. Assign(8) takes
// slot 1 (bit 2) and links them: the masks become 2 and 1, and changed_ is 3.
int32_t PhysicsCategories::Assign(const PhysicsObjectGraph& graph, int32_t object) {
    const int32_t pairs = graph.PairCount();
    int32_t partners = 0;
    for (int32_t i = 0; i < pairs; ++i) {
        if (PartnerIn(graph, i, object) != -1) ++partners;
    }
    if (partners == 0) return -1;

    const int32_t owner = FindOwner(graph, object, partners);
    const int32_t slot = Get(graph, owner);
    if (slot < 0) return -1;
    // Partners without a slot are skipped: they link up when they get one.
    for (int32_t i = 0; i < pairs; ++i) {
        const int32_t partner = PartnerIn(graph, i, object);
        if (partner == -1) continue;
        for (int32_t s = 0; s < used_; ++s) {
            if (slots_[s].object == partner) Link(slot, s);
        }
    }
    return slot;
}

void PhysicsCategories::Link(int32_t slot, int32_t partnerSlot) {
    // The old masks are kept so that repeating a link marks nothing as changed. A slot linked with
    // itself gets its own bit, which lets objects of one category meet.
    const uint32_t before = slots_[slot].mask;
    const uint32_t partnerBefore = slots_[partnerSlot].mask;
    slots_[slot].mask |= slots_[partnerSlot].bit;
    slots_[partnerSlot].mask |= slots_[slot].bit;
    if (slots_[slot].mask != before) changed_ |= 1u << slot;
    if (slots_[partnerSlot].mask != partnerBefore) changed_ |= 1u << partnerSlot;
}

int32_t PhysicsCategories::FindOwner(const PhysicsObjectGraph& graph, int32_t object, int32_t partners) const {
    const int32_t pairs = graph.PairCount();
    int32_t current = object;
    // Object indices lie below 100,000, so a longer chain has a loop.
    constexpr int32_t kLongestChain = 100000;
    for (int32_t depth = 0; depth < kLongestChain; ++depth) {
        const int32_t parent = graph.Parent(current);
        if (parent < 0) break;
        // Only the number of pairs is compared, not who the partners are. With parents 7 -> 4 ->
        // 2, two pairs each for 7 and 4 and three for 2, the owner of 7 is 4.
        int32_t count = 0;
        for (int32_t i = 0; i < pairs; ++i) {
            int32_t a = -1;
            int32_t b = -1;
            graph.Pair(i, &a, &b);
            if ((a == parent && b != -1) || (b == parent && a != -1)) ++count;
        }
        if (count != partners) break;
        current = parent;
    }
    return current;
}

int32_t PhysicsCategories::Get(const PhysicsObjectGraph& graph, int32_t object) {
    // Slots are taken in order and only all freed at once: the taken ones are
    // slots 0 .. used_ - 1 and the lowest free one is used_.
    for (int32_t s = 0; s < used_; ++s) {
        if (slots_[s].object == object) return s;
    }
    if (used_ < PHYSICS_CATEGORY_COUNT) {
        const int32_t s = used_++;
        // The mask starts empty and is filled by Link. The shift is unsigned so that slot 31 gives
        // a valid bit.
        slots_[s] = PhysicsCategorySlot{object, 1u << s, 0};
        return s;
    }
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
                  "overheads where possible.",
                  graph.Name(object));
    ReportRuntimeError(text, false);
    return -1;
}

bool PhysicsContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b) {
    const PhysicsFilter* fa = PhysicsGuard_Filter(a);
    const PhysicsFilter* fb = PhysicsGuard_Filter(b);
    // Without a record for both fixtures, Box2D's own filter data decides.
    if (fa == nullptr || fb == nullptr) return b2ContactFilter::ShouldCollide(a, b);
    if (fa->groupIndex == fb->groupIndex && fa->groupIndex != 0) return fa->groupIndex > 0;
    // Both directions must agree: a mask that names the other's category is not enough if the
    // other's mask lacks the bit in return.
    return (fa->maskBits & fb->categoryBits) != 0 && (fb->maskBits & fa->categoryBits) != 0;
}
