#include "runner/world/instance/instance_list.h"

#include <cmath>
#include <cstring>

#include "core/memory_manager.h"

#include "core/registry/instance_world.h"
#include "core/static_tables.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/room/room.h"

namespace {

using IdNode = HashNode<CInstance>;

// The id index: for each id in the id hash its first node (the one Find answers)
// and how many nodes have the id. The hash keeps its fixed 512 buckets, whose
// walk order the game relies on, so with thousands of instances its chains are
// long; the index finds a node in constant time instead. Nodes of one key lie in
// one bucket in insertion order, so the next first node of an id is the next one
// of the id along the bucket. Every change of the id hash goes through this
// file and keeps the index in step.
struct IdIndexTraits {
    // Fibonacci hashing spreads consecutive ids over the table.
    static uint32_t Hash(int32_t id) { return static_cast<uint32_t>(id) * 0x9E3779B1u; }
    static int32_t KeyOf(const IdNode* node) { return node->key; }
    static IdNode* Next(const IdNode* node) { return node->next; }
};
// The instances of the current room by id, and the id index kept in step with it.
struct InstanceIds {
    Hash<CInstance> hash;
    FirstNodeIndex<int32_t, IdNode, IdIndexTraits> index;
};
constinit InstanceIds g_ids;

void IdFree() { g_ids.index.Free(); }

// Deletes the id's first node from the hash; false when the id has none.
bool IdHashDelete(int32_t id) {
    IdNode* node = g_ids.index.TakeFirst(id);
    if (node == nullptr) return false;
    g_ids.hash.DeleteNode(node, DeleteMode::Keep);
    return true;
}

void BuildInstanceIdTable() {
    if (!g_ids.hash.IsCreated()) g_ids.hash.Create(INSTANCE_ID_HASH_BUCKETS);
    InstanceWorld_Install();
}

// The instances themselves are deleted by the shut-down (DeleteAllInstances),
// before the objects they name are.
void TeardownInstanceIdTable() {
    Instance_SetWorld(nullptr);
    g_ids.hash.Destroy(DeleteMode::Keep);
    IdFree();
}

}  // namespace

const Hash<CInstance>& Instance_IdHash() { return g_ids.hash; }

VELMOR_STATIC_TABLE(StaticTableOrder::InstanceIdTable, "instance ids", BuildInstanceIdTable, TeardownInstanceIdTable);

// ---- The order array -------------------------------------------------------------

template <>
CInstance* ListOrder<CInstance>::Next(const CInstance* link) {
    return link->next;
}
template <>
CInstance* ListOrder<CInstance>::InstanceOf(const CInstance* link) {
    return const_cast<CInstance*>(link);
}
template <>
void ListOrder<CInstance>::Placed(CInstance* link, int32_t index) {
    link->listPosition = index;
}
template <>
void ListOrder<SLinkedListNode<CInstance>>::Placed(SLinkedListNode<CInstance>*, int32_t) {}
template <>
SLinkedListNode<CInstance>* ListOrder<SLinkedListNode<CInstance>>::Next(const SLinkedListNode<CInstance>* link) {
    return link->next;
}
template <>
CInstance* ListOrder<SLinkedListNode<CInstance>>::InstanceOf(const SLinkedListNode<CInstance>* link) {
    return link->value;
}

template <typename Link>
ListOrder<Link>::~ListOrder() {
    MEM_FREE(entries_);
}

template <typename Link>
void ListOrder<Link>::Push(Link* link) {
    if (length_ == capacity_) {
        capacity_ = capacity_ < 16 ? 16 : capacity_ * 2;
        entries_ = static_cast<Entry*>(MEM_REALLOC(entries_, static_cast<size_t>(capacity_) * sizeof(Entry)));
    }
    Placed(link, length_);
    entries_[length_++] = Entry{link, InstanceOf(link)};
}

template <>
int32_t ListOrder<CInstance>::Resync(const Entry* old, int32_t oldLength, int32_t at, const CInstance* link) {
    const int32_t was = link->listPosition;
    return was >= 0 && was < oldLength && old[was].link == link ? was + 1 : at;
}
template <>
int32_t ListOrder<SLinkedListNode<CInstance>>::Resync(const Entry* old, int32_t oldLength, int32_t at,
                                                      const SLinkedListNode<CInstance>* link) {
    // An object's list only grows at its end and loses nodes: its links keep their
    // order, a few removed ones between them.
    constexpr int32_t kLookAhead = 8;
    for (int32_t i = at; i < oldLength && i < at + kLookAhead; ++i) {
        if (old[i].link == link) return i + 1;
    }
    return at;
}
template <>
void ListOrder<CInstance>::Hint(const CInstance* link) {
    // The walk reads the links' line and writes the position into the walk line.
    instance_walk::FetchLines<instance_walk::kWalkLine | instance_walk::kBoxLine>(link);
}
template <>
void ListOrder<SLinkedListNode<CInstance>>::Hint(const SLinkedListNode<CInstance>* link) {
    __builtin_prefetch(link);
}

template <typename Link>
void ListOrder<Link>::Rebuild(Link* first, int32_t count) {
    // The walk along the links waits for each link in turn. The array as it was
    // (the links in the order of an earlier walk, a few since inserted or removed)
    // tells which links the walk will most likely meet next, so those some places
    // ahead are asked for before the walk reaches them: hints only, as an old entry
    // may name a link since freed, which the processor may fetch but nothing reads.
    constexpr int32_t kAhead = 16;
    Entry* const old = entries_;
    const int32_t oldLength = old != nullptr ? length_ : 0;
    capacity_ = count > 16 ? count : 16;
    entries_ = static_cast<Entry*>(MEM_ALLOC(static_cast<size_t>(capacity_) * sizeof(Entry)));
    length_ = 0;
    int32_t at = 0;  // where the walk stands in the old array
    for (Link* link = first; link != nullptr; link = Next(link)) {
        at = Resync(old, oldLength, at, link);
        if (at + kAhead < oldLength) Hint(old[at + kAhead].link);
        Push(link);
    }
    MEM_FREE(old);
    removed_.Clear();
    madeFor_ = count;
    valid_ = true;
    // A walk in progress (this is a nested one) must not read the array again.
    ++changes_;
}

template <typename Link>
void ListOrder<Link>::Appended(bool wasConsistent, Link* link, int32_t count) {
    ++changes_;
    if (!wasConsistent) {
        Dropped();
        return;
    }
    Push(link);
    madeFor_ = count;
}

template <typename Link>
void ListOrder<Link>::Removed(bool wasConsistent, bool wasLast, Link* link, int32_t count) {
    ++changes_;
    if (!wasConsistent) {
        Dropped();
        return;
    }
    if (wasLast && removed_.Empty() && length_ > 0) {
        --length_;
    } else {
        removed_.Push(link);
    }
    madeFor_ = count;
}

template <typename Link>
void ListOrder<Link>::Dropped() {
    ++changes_;
    valid_ = false;
    removed_.Clear();
}

template <typename Link>
void ListOrder<Link>::Refresh(Link* first, int32_t count) {
    if (Consistent(count) && !removed_.Empty()) {
        Compact();
    } else {
        Rebuild(first, count);
    }
}

template <typename Link>
void ListOrder<Link>::Compact() {
    // The removed links as a multiset (open addressing): an address can come back
    // as a new link once its link was freed, and the array holds its occurrences
    // in the order they were linked, so each removal takes the earliest one left.
    struct Slot {
        const Link* link;
        int32_t count;
    };
    uint32_t capacity = 16;
    while (capacity < static_cast<uint32_t>(removed_.Count()) * 2) capacity *= 2;
    auto* slots = static_cast<Slot*>(MEM_ALLOC_CLEAR(static_cast<size_t>(capacity) * sizeof(Slot)));
    const auto home = [capacity](const Link* link) {
        const uint64_t bits = reinterpret_cast<uintptr_t>(link) >> 4;
        return static_cast<uint32_t>(bits * 0x9E3779B97F4A7C15ull >> 32) & (capacity - 1);
    };
    for (const Link* link : removed_) {
        uint32_t i = home(link);
        while (slots[i].link != nullptr && slots[i].link != link) i = (i + 1) & (capacity - 1);
        slots[i].link = link;
        ++slots[i].count;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < length_; ++i) {
        const Link* link = entries_[i].link;
        uint32_t at = home(link);
        while (slots[at].link != nullptr && slots[at].link != link) at = (at + 1) & (capacity - 1);
        if (slots[at].link == link && slots[at].count > 0) {
            --slots[at].count;
            continue;
        }
        if (kept != i) {
            entries_[kept] = entries_[i];
            Placed(entries_[kept].link, kept);
        }
        ++kept;
    }
    MEM_FREE(slots);
    length_ = kept;
    removed_.Clear();
    // A walk in progress (this is a nested one) must not read the array again.
    ++changes_;
}

template class ListOrder<CInstance>;
template class ListOrder<SLinkedListNode<CInstance>>;

// ---- Object instance lists ---------------------------------------------------------

void ObjectInstanceList::Add(CInstance* instance) {
    ++changes_;
    const bool current = order_.Consistent(list_.Count());
    Node* node = list_.Add(instance);
    index_.Added(node);
    order_.Appended(current, node, list_.Count());
}

bool ObjectInstanceList::Remove(CInstance* instance) {
    ++changes_;
    Node* node = index_.TakeFirst(instance);
    if (node == nullptr) return false;
    const bool current = order_.Consistent(list_.Count());
    const bool wasLast = node == list_.Last();
    list_.RemoveNode(node);
    order_.Removed(current, wasLast, node, list_.Count());
    return true;
}

void ObjectInstanceList::Clear() {
    ++changes_;
    list_.Clear();
    index_.Free();
    order_.Dropped();
}

// ---- Room instance lists -----------------------------------------------------------

CInstanceList::~CInstanceList() { MEM_FREE(runs_); }

bool CInstanceList::Holds(const CInstance* instance) const {
    const int32_t at = instance->listPosition;
    return at >= 0 && at < order_.Length() && order_.InstanceAt(at) == instance;
}

int32_t CInstanceList::FirstRunAbove(float depth) const {
    int32_t low = 0;
    int32_t high = runCount_;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (runs_[mid].depth > depth) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return low;
}

bool CInstanceList::IndexUsable() {
    if (count <= 0) {
        runCount_ = 0;
        indexed_ = 0;
        unordered_ = false;
    } else if (!unordered_ && indexed_ != count) {
        runCount_ = 0;
        unordered_ = true;
    }
    return !unordered_;
}

void CInstanceList::InsertByDepth(CInstance* instance) {
    const bool ordered = order_.Consistent(count);
    const bool indexed = IndexUsable();
    ++count;
    const float depth = instance->depth;
    instance->sortedDepth = depth;

    int32_t above = 0;
    CInstance* at = nullptr;
    if (indexed) {
        above = FirstRunAbove(depth);
        if (above < runCount_) at = runs_[above].head;
    } else {
        at = first;
        while (at != nullptr && !(at->sortedDepth > depth)) at = at->next;
    }
    instance->next = at;
    instance->previous = at != nullptr ? at->previous : last;
    if (instance->previous != nullptr) {
        instance->previous->next = instance;
    } else {
        first = instance;
    }
    if (at != nullptr) {
        at->previous = instance;
    } else {
        last = instance;
    }
    if (at == nullptr) {
        order_.Appended(ordered, instance, count);
    } else {
        order_.Dropped();
    }

    if (!indexed) return;
    ++indexed_;
    if (std::isnan(depth)) return;  // in no run
    if (above > 0 && runs_[above - 1].depth == depth) {
        ++runs_[above - 1].count;
        return;
    }
    if (runCount_ == runCapacity_) {
        runCapacity_ = runCapacity_ == 0 ? 16 : runCapacity_ * 2;
        runs_ = static_cast<DepthRun*>(MEM_REALLOC(runs_, static_cast<size_t>(runCapacity_) * sizeof(DepthRun)));
    }
    std::memmove(&runs_[above + 1], &runs_[above], static_cast<size_t>(runCount_ - above) * sizeof(DepthRun));
    runs_[above] = DepthRun{depth, 1, instance};
    ++runCount_;
}

void CInstanceList::Append(CInstance* instance) {
    const bool ordered = order_.Consistent(count);
    // An instance appended to a non-empty list may break the depth order.
    if (IndexUsable() && count > 0) {
        runCount_ = 0;
        unordered_ = true;
    }
    instance->next = nullptr;
    instance->previous = last;
    if (last != nullptr) {
        last->next = instance;
    } else {
        first = instance;
    }
    last = instance;
    ++count;
    order_.Appended(ordered, instance, count);
    if (!unordered_) {
        // Alone in the list: indexed as if inserted by its sorted depth.
        ++indexed_;
        if (!std::isnan(instance->sortedDepth)) {
            if (runCapacity_ == 0) {
                runCapacity_ = 16;
                runs_ =
                    static_cast<DepthRun*>(MEM_REALLOC(runs_, static_cast<size_t>(runCapacity_) * sizeof(DepthRun)));
            }
            runs_[0] = DepthRun{instance->sortedDepth, 1, instance};
            runCount_ = 1;
        }
    }
}

void CInstanceList::Remove(CInstance* instance) {
    const bool ordered = order_.Consistent(count);
    const bool wasLast = instance == last;
    if (IndexUsable()) {
        --indexed_;
        const float depth = instance->sortedDepth;
        const int32_t above = FirstRunAbove(depth);
        if (above > 0 && runs_[above - 1].depth == depth) {
            DepthRun& run = runs_[above - 1];
            if (--run.count == 0) {
                std::memmove(&runs_[above - 1], &runs_[above],
                             static_cast<size_t>(runCount_ - above) * sizeof(DepthRun));
                --runCount_;
            } else if (run.head == instance) {
                // The run's next instance: only instances of a NaN depth can lie between.
                CInstance* next = instance->next;
                while (next != nullptr && !(next->sortedDepth == depth)) next = next->next;
                run.head = next;
            }
        }
    }

    if (instance->previous != nullptr) {
        instance->previous->next = instance->next;
    } else if (first == instance) {
        first = instance->next;
    }
    if (instance->next != nullptr) {
        instance->next->previous = instance->previous;
    } else if (last == instance) {
        last = instance->previous;
    }
    --count;
    order_.Removed(ordered, wasLast, instance, count);
}

CInstance* Instance_Find(int32_t id) {
    if (!Instance_IsValidId(id)) return nullptr;
    const auto* entry = g_ids.index.Lookup(id);
    return entry != nullptr ? entry->first->value : nullptr;
}

void Instance_AddToIdHash(CInstance* instance) {
    // What Instance_Find can never answer stays out of the table: its owner alone frees it.
    if (instance->id < 0) return;
    if (!g_ids.hash.IsCreated()) g_ids.hash.Create(INSTANCE_ID_HASH_BUCKETS);
    g_ids.index.Added(g_ids.hash.Insert(instance->id, instance));
}

void Instance_RemoveFromIdHash(int32_t id) { IdHashDelete(id); }

namespace {

// Unlinks from a list every instance the id hash holds (the ones about to be deleted).
void ForgetHashedInstances(CInstanceList& list) {
    CInstance* next = nullptr;
    for (CInstance* instance = list.first; instance != nullptr; instance = next) {
        next = instance->next;
        if (Instance_Find(instance->id) == instance) list.Remove(instance);
    }
}

}  // namespace

void DeleteAllInstances() {
    if (!g_ids.hash.IsCreated()) return;
    // The current room deletes the instances of its lists when it ends; those
    // deleted here leave its lists first, so nothing is deleted twice.
    if (RunVars.Room != nullptr) {
        ForgetHashedInstances(RunVars.Room->activeInstances);
        ForgetHashedInstances(RunVars.Room->deactivatedInstances);
    }
    HashIterator<CInstance> it;
    // Each deletion changes the table, so the walk restarts from the first entry.
    // An instance entered twice under its id loses every entry before it is
    // deleted, so it is deleted once.
    while (CInstance* instance = g_ids.hash.First(&it)) {
        const int32_t id = it.Key();
        while (Instance_Find(id) == instance) IdHashDelete(id);
        delete instance;
    }
    g_ids.hash.Clear(DeleteMode::Delete);
    IdFree();
}
