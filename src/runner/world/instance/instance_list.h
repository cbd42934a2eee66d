// A room's instance list (one for the active instances, one for the deactivated
// ones): doubly linked through the instances' own next and previous fields, in
// ascending depth, instances of equal depth in the order they were inserted. And
// the instance id hash: every instance of the current room by id, active or
// deactivated.
//
// Also an object's instance list (ObjectInstanceList: nodes of a linked list).
//
// The per-step walks go through ForEach, which reads the instances from an array
// kept in the list's order (ListOrder) instead of following the links: the loads
// of one instance no longer wait for the one before, so a walk over thousands of
// instances runs at memory bandwidth rather than memory latency.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "runner/world/instance/node_index.h"

class CInstance;

// The order array of a linked list of instances: each link (an instance linked
// through its own fields, or a list node) with its instance, in link order. The
// list tells it of every change; it stays current while the list only grows or
// shrinks at its end, and is otherwise dropped until the next walk rebuilds it.
// It is also dropped when the list's count is not the one it was made for, which
// notices links set by hand. The array of a room's list (instances linked
// through their own fields) also writes each instance's index in it into the
// instance (CInstance::listPosition), so that a walk can find an instance's place.
template <typename Link>
class ListOrder {
public:
    constexpr ListOrder() = default;
    ~ListOrder();
    ListOrder(const ListOrder&) = delete;
    ListOrder& operator=(const ListOrder&) = delete;

    // Whether the array matches the list of `count` links.
    bool Current(int32_t count) const { return valid_ && removed_.Empty() && madeFor_ == count; }
    // Before a change: whether the array, less the links removed since it was
    // current (which the next walk takes out of it in one pass, without following
    // any link), is the list of `count` links.
    bool Consistent(int32_t count) const { return valid_ && madeFor_ == count; }
    // After linking `link` in at the end, the list now of `count` links; wasConsistent
    // is Consistent before the change.
    void Appended(bool wasConsistent, Link* link, int32_t count);
    // After unlinking `link` (wasLast: it was the list's last), the list now of `count`.
    void Removed(bool wasConsistent, bool wasLast, Link* link, int32_t count);
    // After any other change of the links.
    void Dropped();
    // Counts every change and rebuild.
    uint32_t Changes() const { return changes_; }
    // Rebuilds the array when it is not current for the list from `first` of `count` links.
    void MakeCurrent(Link* first, int32_t count) {
        if (!Current(count)) Refresh(first, count);
    }
    // The instance at index i of the array (0 <= i < Length()).
    CInstance* InstanceAt(int32_t i) const { return entries_[i].instance; }
    // The instance at index i when the array has one there, else null, current or
    // not: a hint for fetching ahead (the instance may be gone; nothing may read it).
    const CInstance* HintAt(int32_t i) const { return i >= 0 && i < length_ ? entries_[i].instance : nullptr; }
    int32_t Length() const { return length_; }

    // Calls visit(instance), which answers whether to go on, for the instance of
    // each link from `first` (the list has `count` links), exactly as a walk along
    // the links that takes the next link before each visit: the visit may mark,
    // unlink or re-sort the instance it is given, and links added after it are
    // met. Until a visit changes the list the links come from the array; after
    // that the walk follows the links from the next one.
    //
    // While it reads the array the walk asks the processor for instances ahead of
    // the one it visits: the cache lines of each instance in `kLines` (a mask of
    // line numbers; see CInstance for what each holds), and a little nearer, once
    // those lines are in, whatever `ahead(instance)` asks for (the event walks:
    // the instance's slots, which the routines read). The walks of thousands of
    // instances then wait for memory once per batch, not once per instance.
    template <uint32_t kLines, typename Visit, typename Ahead>
    void ForEach(Link* first, int32_t count, Visit visit, Ahead ahead);
    // The same for visits that never change the list (and always go on): the
    // instances straight from the array. (A visit may also unlink the instance it
    // is given: the walk keeps reading the array it started with, whose block
    // only a rebuild frees, and the others keep their order.)
    template <uint32_t kLines, typename Visit>
    void ForEachFixed(Link* first, int32_t count, Visit visit);

private:
    struct Entry {
        Link* link;
        CInstance* instance;
    };
    static Link* Next(const Link* link);
    static CInstance* InstanceOf(const Link* link);
    // Tells the link its index in the array (a room list's instance keeps it).
    static void Placed(Link* link, int32_t index);
    // For the rebuild: where the walk that reached `link` stands in the old array
    // (`at` when the link is not found there), and the fetch of a link's lines.
    static int32_t Resync(const Entry* old, int32_t oldLength, int32_t at, const Link* link);
    static void Hint(const Link* link);
    // Makes the array current: takes the removed links out of it when that is
    // all that happened since it was, else rebuilds it from the links.
    void Refresh(Link* first, int32_t count);
    void Rebuild(Link* first, int32_t count);
    void Compact();
    void Push(Link* link);

    Entry* entries_ = nullptr;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
    // The links unlinked since the array was current, still in it.
    GrowableArray<Link*> removed_;
    int32_t madeFor_ = 0;   // the list's count the array was made for
    bool valid_ = true;     // an empty array for an empty list
    uint32_t changes_ = 0;  // every change and rebuild, so a walk notices one made by a visit
};

namespace instance_walk {
// The instance lines each walk reads (CInstance lays its fields out by line).
constexpr uint32_t kHeaderLine = 1u << 0;  // the script object's header, an event run's admission
constexpr uint32_t kWalkLine = 1u << 1;    // what the animation and motion walks read
constexpr uint32_t kBoxLine = 1u << 2;     // the bounding box, id, links
constexpr uint32_t kEventLines = kHeaderLine;
// How many instances ahead the walk fetches an instance's lines, and how many
// it hands to the walk's own hint (which may read those lines).
constexpr int32_t kLinesAhead = 12;
constexpr int32_t kHintAhead = 6;

// No further hint.
struct NoAhead {
    void operator()(const CInstance*) const {}
};

template <uint32_t kLines>
inline void FetchLines(const void* instance) {
    const char* bytes = static_cast<const char*>(instance);
    if constexpr ((kLines & 1u) != 0) __builtin_prefetch(bytes);
    if constexpr ((kLines & 2u) != 0) __builtin_prefetch(bytes + 64);
    if constexpr ((kLines & 4u) != 0) __builtin_prefetch(bytes + 128);
}
}  // namespace instance_walk

template <typename Link>
template <uint32_t kLines, typename Visit, typename Ahead>
void ListOrder<Link>::ForEach(Link* first, int32_t count, Visit visit, Ahead ahead) {
    if (!Current(count)) Refresh(first, count);
    const Entry* entries = entries_;
    const int32_t length = length_;
    const uint32_t changes = changes_;
    Link* next = nullptr;
    int32_t i = 0;
    bool changed = false;
    // While a whole distance of instances lies ahead, with no checks of the ends.
    for (const int32_t farEnd = length - instance_walk::kLinesAhead; i < farEnd; ++i) {
        // Before the visit, while the array is current: every instance in it is
        // linked, so alive (the lines it asks for are only hints in any case).
        instance_walk::FetchLines<kLines>(entries[i + instance_walk::kLinesAhead].instance);
        ahead(entries[i + instance_walk::kHintAhead].instance);
        // Taken before the visit: a visit that changes the list may move the array.
        next = entries[i + 1].link;
        if (!visit(entries[i].instance)) return;
        if (changes_ != changes) {
            changed = true;
            break;
        }
    }
    for (; !changed && i < length; ++i) {
        if (i + instance_walk::kHintAhead < length) ahead(entries[i + instance_walk::kHintAhead].instance);
        next = i + 1 < length ? entries[i + 1].link : nullptr;
        if (!visit(entries[i].instance)) return;
        if (changes_ != changes) break;
    }
    for (Link* link = next; link != nullptr; link = next) {
        next = Next(link);
        if (!visit(InstanceOf(link))) return;
    }
}

template <typename Link>
template <uint32_t kLines, typename Visit>
void ListOrder<Link>::ForEachFixed(Link* first, int32_t count, Visit visit) {
    if (!Current(count)) Refresh(first, count);
    const Entry* entries = entries_;
    const int32_t length = length_;
    int32_t i = 0;
    for (const int32_t farEnd = length - instance_walk::kLinesAhead; i < farEnd; ++i) {
        instance_walk::FetchLines<kLines>(entries[i + instance_walk::kLinesAhead].instance);
        visit(entries[i].instance);
    }
    for (; i < length; ++i) visit(entries[i].instance);
}

template <>
CInstance* ListOrder<CInstance>::Next(const CInstance* link);
template <>
CInstance* ListOrder<CInstance>::InstanceOf(const CInstance* link);
template <>
void ListOrder<CInstance>::Placed(CInstance* link, int32_t index);
template <>
int32_t ListOrder<CInstance>::Resync(const Entry* old, int32_t oldLength, int32_t at, const CInstance* link);
template <>
int32_t ListOrder<SLinkedListNode<CInstance>>::Resync(const Entry* old, int32_t oldLength, int32_t at,
                                                      const SLinkedListNode<CInstance>* link);
template <>
void ListOrder<CInstance>::Hint(const CInstance* link);
template <>
void ListOrder<SLinkedListNode<CInstance>>::Hint(const SLinkedListNode<CInstance>* link);
template <>
void ListOrder<SLinkedListNode<CInstance>>::Placed(SLinkedListNode<CInstance>* link, int32_t index);
template <>
SLinkedListNode<CInstance>* ListOrder<SLinkedListNode<CInstance>>::Next(const SLinkedListNode<CInstance>* link);
template <>
CInstance* ListOrder<SLinkedListNode<CInstance>>::InstanceOf(const SLinkedListNode<CInstance>* link);
extern template class ListOrder<CInstance>;
extern template class ListOrder<SLinkedListNode<CInstance>>;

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
    // list order (ListOrder::ForEach), fetching the instance lines of `kLines` ahead.
    template <uint32_t kLines = instance_walk::kWalkLine, typename Visit>
    void ForEach(Visit visit) {
        order_.template ForEach<kLines>(first, count, visit, instance_walk::NoAhead{});
    }

    // ForEach for visits that never change the list (no event or code runs in them).
    template <uint32_t kLines = instance_walk::kWalkLine, typename Visit>
    void ForEachFixed(Visit visit) {
        order_.template ForEachFixed<kLines>(first, count, visit);
    }

    // ForEachFixed for visits that may unlink (and delete) the instance they are
    // given, and change nothing else (no event or code runs in them): the others
    // keep their order, so the walk reads on from the array it started with.
    template <uint32_t kLines = instance_walk::kWalkLine, typename Visit>
    void ForEachRemoving(Visit visit) {
        order_.template ForEachFixed<kLines>(first, count, visit);
    }

    // Counts every change of the list's order (and each rebuild of its order array).
    uint32_t OrderChanges() const { return order_.Changes(); }

    // Makes the order array current (rebuilt when the list changed since it was
    // made): then OrderAt(i) is the i-th instance from first, and an instance of
    // the list is the one at its listPosition (Holds). A walk that notes
    // OrderChanges may trust both until the count moves.
    void MakeOrderCurrent() { order_.MakeCurrent(first, count); }
    CInstance* OrderAt(int32_t i) const { return order_.InstanceAt(i); }
    // With the order array current: whether the instance is in this list (the
    // instance at its listPosition).
    bool Holds(const CInstance* instance) const;
    // The instance the order array has at index i, current or not (null past its
    // end): only ever a hint of what to fetch (it may be gone).
    const CInstance* OrderHint(int32_t i) const { return order_.HintAt(i); }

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

    ListOrder<CInstance> order_;

    DepthRun* runs_ = nullptr;
    int32_t runCount_ = 0;
    int32_t runCapacity_ = 0;
    int32_t indexed_ = 0;     // instances of the list the index accounts for
    bool unordered_ = false;  // the index is dropped
};

// An object's list of instances (its own, or with its descendants'): a linked
// list whose nodes callers may walk, with the order array the per-step walks read.
class ObjectInstanceList {
public:
    using Node = SLinkedListNode<CInstance>;

    constexpr ObjectInstanceList() = default;
    ObjectInstanceList(const ObjectInstanceList&) = delete;
    ObjectInstanceList& operator=(const ObjectInstanceList&) = delete;

    // At the end.
    void Add(CInstance* instance);
    // Removes the first node holding the instance; false when there is none.
    // Constant time: an index beside the list knows each instance's first node.
    bool Remove(CInstance* instance);
    void Clear();

    // Counts every Add, Remove and Clear of any object's list: a walk that chose
    // instances by their objects' lists notices that the lists moved under it.
    static uint32_t Changes() { return changes_; }

    Node* First() const { return list_.First(); }
    Node* Last() const { return list_.Last(); }
    int32_t Count() const { return list_.Count(); }

    // Calls visit(instance), which answers whether to go on, for each instance in
    // list order (ListOrder::ForEach). The event walks go over these lists: the
    // walk fetches the lines an event run reads ahead, and hands `ahead` what else
    // the walk's visits will read.
    template <typename Visit, typename Ahead = instance_walk::NoAhead>
    void ForEach(Visit visit, Ahead ahead = {}) {
        order_.template ForEach<instance_walk::kEventLines>(list_.First(), list_.Count(), visit, ahead);
    }

private:
    struct IndexTraits {
        static uint32_t Hash(const CInstance* instance) {
            // Blocks are 16-byte aligned: the low bits carry nothing.
            const uint64_t bits = reinterpret_cast<uintptr_t>(instance) >> 4;
            return static_cast<uint32_t>(bits * 0x9E3779B97F4A7C15ull >> 32);
        }
        static const CInstance* KeyOf(const Node* node) { return node->value; }
        static Node* Next(const Node* node) { return node->next; }
    };

    SLinkedList<CInstance> list_;
    ListOrder<Node> order_;
    FirstNodeIndex<const CInstance*, Node, IndexTraits> index_;
    static inline uint32_t changes_ = 0;
};

constexpr int32_t INSTANCE_ID_HASH_BUCKETS = 512;

// Instance id -> instance for the current room (kept by this module).
const Hash<CInstance>& Instance_IdHash();

// Whether a number can be an instance's id: negative numbers are the selectors
// (self, other, all, noone ...), never an instance.
inline bool Instance_IsValidId(int32_t id) { return id >= 0; }
// The instance of the id, or null (always null for a number that is no id).
CInstance* Instance_Find(int32_t id);
// Enters an instance under its id (creates the hash on first use); an instance with a
// negative id, which Instance_Find never answers, is not entered.
void Instance_AddToIdHash(CInstance* instance);
// Removes the id's entry; the instance itself is left alone.
void Instance_RemoveFromIdHash(int32_t id);

// Installs the runner's instance world (core/registry/instance_world.h) for the variable
// access; done when the static tables are built.
void InstanceWorld_Install();

// Shut-down: removes every entry of the id hash, deleting its instance, then
// clears the hash, deleting whatever is left. The deleted instances leave the
// current room's lists first, so the room does not delete them again.
void DeleteAllInstances();
