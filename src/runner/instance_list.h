// A room's instance list (one for the active instances, one for the deactivated
// ones): doubly linked through the instances' own next and previous fields, in
// ascending depth, instances of equal depth in the order they were inserted. And
// the instance id hash: every instance of the current room by id, active or
// deactivated.
//
// The per-step walks go through ForEach, which reads the instances from an array
// kept in the list's order instead of following the links: the loads of one
// instance no longer wait for the one before, so a walk over thousands of
// instances runs at memory bandwidth rather than memory latency.
#pragma once

#include <cstdint>

#include "core/containers.h"

class CInstance;

class CInstanceList {
public:
    constexpr CInstanceList() = default;
    ~CInstanceList();
    CInstanceList(const CInstanceList&) = delete;
    CInstanceList& operator=(const CInstanceList&) = delete;

    // Links the instance in before the first instance whose sorted depth is greater
    // than its depth (at the end when there is none); its sorted depth becomes its
    // depth. Equal depths keep insertion order.
    void InsertByDepth(CInstance* instance);
    // Links the instance in at the end whatever its depth (the deactivated list's
    // order); its sorted depth is left as it is.
    void Append(CInstance* instance);
    // Unlinks the instance (first and last fixed when it was at an end). The
    // instance's own links are left as they were, so a walk standing on it can go on.
    void Remove(CInstance* instance);

    // Calls visit(instance), which answers whether to go on, for each instance in
    // list order, exactly as a walk along the links that takes the next instance
    // before each visit: the visit may mark, unlink or re-sort the instance it is
    // given, and instances linked in after it are met. Until a visit changes the
    // list the instances come from the order array; after that the walk follows the
    // links from the next instance.
    template <typename Visit>
    void ForEach(Visit visit);

    CInstance* first = nullptr;
    CInstance* last = nullptr;
    int32_t count = 0;

private:
    // While every instance of the list came through InsertByDepth, the list is in
    // ascending sorted depth (instances of a NaN depth, which compares with nothing,
    // aside), and an index of its runs of equal depth finds an insertion point by
    // binary search: the first instance deeper than a new one is the head of the
    // first run deeper than it. One run per distinct depth, ascending: its first
    // instance and how many instances have that depth.
    //
    // Once an instance arrives any other way (Append, or links set by hand, seen
    // as a count the index does not account for) the index is dropped and
    // insertions walk from the first instance, until the list is empty again.
    struct DepthRun {
        float depth;
        int32_t count;
        CInstance* head;
    };
    // The index of the first run whose depth is greater than `depth` (runCount_ when none).
    int32_t FirstRunAbove(float depth) const;
    // Drops the index when the list holds instances it does not account for, and
    // starts a fresh one when the list is empty; answers whether it is in use.
    bool IndexUsable();

    // The order array: the instances in link order while orderValid_ and the list's
    // count is the one it was made for (links set by hand change the count and so
    // are noticed). Insertions at the end and removals of the last instance keep it;
    // any other change drops it until the next walk rebuilds it. changes_ counts
    // every change of the links (and rebuild), so a walk notices a change made by a
    // visit.
    bool OrderCurrent() const { return orderValid_ && orderCount_ == count; }
    // After a change of the links: the instance now last is appended to the array
    // when it was current before (`ordered`), else the array is dropped.
    void OrderAppended(bool ordered, CInstance* instance);
    // The order array, rebuilt from the links when dropped; its length in *length.
    CInstance* const* Order(int32_t* length);
    static CInstance* LinkAfter(const CInstance* instance);

    CInstance** order_ = nullptr;
    int32_t orderLength_ = 0;
    int32_t orderCapacity_ = 0;
    int32_t orderCount_ = 0;  // the list's count the array was made for
    bool orderValid_ = false;
    uint32_t changes_ = 0;

    DepthRun* runs_ = nullptr;
    int32_t runCount_ = 0;
    int32_t runCapacity_ = 0;
    int32_t indexed_ = 0;     // instances of the list the index accounts for
    bool unordered_ = false;  // the index is dropped
};

template <typename Visit>
void CInstanceList::ForEach(Visit visit) {
    int32_t length = 0;
    CInstance* const* order = Order(&length);
    const uint32_t changes = changes_;
    CInstance* next = nullptr;
    for (int32_t i = 0; i < length; ++i) {
        // Taken before the visit: a visit that changes the list may move the array.
        next = i + 1 < length ? order[i + 1] : nullptr;
        if (!visit(order[i])) return;
        if (changes_ != changes) break;
    }
    for (CInstance* instance = next; instance != nullptr; instance = next) {
        next = LinkAfter(instance);
        if (!visit(instance)) return;
    }
}

constexpr int32_t INSTANCE_ID_HASH_BUCKETS = 512;

// Instance id -> instance for the current room.
extern Hash<CInstance> Instance_IdHash;

// The instance of the id, or null.
CInstance* Instance_Find(int32_t id);
// Enters an instance under its id (creates the hash on first use).
void Instance_AddToIdHash(CInstance* instance);
// Removes the id's entry; the instance itself is left alone.
void Instance_RemoveFromIdHash(int32_t id);

// Installs the runner's instance world (core/instance_world.h) for the variable
// access; done when the static tables are built.
void InstanceWorld_Install();

// Shut-down: removes every entry of the id hash, deleting its instance, then
// clears the hash, deleting whatever is left. The deleted instances leave the
// current room's lists first, so the room does not delete them again.
void DeleteAllInstances();
