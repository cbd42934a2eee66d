/*
 * Maintains depth-sorted linked lists of instances together with two caches over the links: an
 * array in link order for walks, and an array of equal-depth runs for finding insertion points.
 * Insertion, appending and removal first test whether each cache still agrees with the list's
 * count, and only then change that count, because the tests compare against it. The rest keeps the
 * table from id to instance, which is built and torn down as a static table. Shut-down joins the
 * two parts: instances found in the table leave the current room's lists before they are deleted.
 */
#include "runner/instance_list.h"

#include <cmath>
#include <cstring>

#include "core/memory_manager.h"

#include "core/instance_world.h"
#include "core/static_tables.h"
#include "runner/game_lifecycle.h"
#include "runner/instance.h"
#include "runner/room.h"

// Initialised at compile time, so it is usable before the dynamic initialisers of any translation
// unit have run.
constinit Hash<CInstance> Instance_IdHash;

namespace {

void BuildInstanceIdTable() {
    if (!Instance_IdHash.IsCreated()) Instance_IdHash.Create(INSTANCE_ID_HASH_BUCKETS);
    InstanceWorld_Install();
}

// The instances themselves are deleted by the shut-down (DeleteAllInstances),
// before the objects they name are.
void TeardownInstanceIdTable() {
    Instance_SetWorld(nullptr);
    Instance_IdHash.Destroy(DeleteMode::Keep);
}

}  // namespace

VELMOR_STATIC_TABLE(StaticTableOrder::InstanceIdTable, "instance ids", BuildInstanceIdTable, TeardownInstanceIdTable);

CInstanceList::~CInstanceList() {
    MEM_FREE(runs_);
    MEM_FREE(order_);
}

// Kept out of the header because CInstance is only forward-declared there, so the ForEach template
// cannot read the link itself.
CInstance* CInstanceList::LinkAfter(const CInstance* instance) { return instance->next; }

// Callers must work out `ordered` before changing count and call this afterwards, since the new
// count is recorded as the one the array matches. The change counter moves in either case, so a
// ForEach under way leaves the array.
void CInstanceList::OrderAppended(bool ordered, CInstance* instance) {
    ++changes_;
    if (!ordered) {
        orderValid_ = false;
        return;
    }
    if (orderLength_ == orderCapacity_) {
        orderCapacity_ = orderCapacity_ < 16 ? 16 : orderCapacity_ * 2;
        order_ = static_cast<CInstance**>(MEM_REALLOC(order_, static_cast<size_t>(orderCapacity_) * sizeof(CInstance*)));
    }
    order_[orderLength_++] = instance;
    orderCount_ = count;
}

// The returned array may move at the next append or rebuild, so it must not be held across a
// change. For an empty list it can be null with length 0.
CInstance* const* CInstanceList::Order(int32_t* length) {
    if (!orderValid_ || orderCount_ != count) {
        int32_t n = 0;
        for (CInstance* instance = first; instance != nullptr; instance = instance->next) {
            if (n == orderCapacity_) {
                orderCapacity_ = orderCapacity_ < 16 ? 16 : orderCapacity_ * 2;
                order_ = static_cast<CInstance**>(MEM_REALLOC(order_, static_cast<size_t>(orderCapacity_) * sizeof(CInstance*)));
            }
            order_[n++] = instance;
        }
        orderLength_ = n;
        orderCount_ = count;
        orderValid_ = true;
        // A walk in progress (this is a nested one) must not read the array again.
        ++changes_;
    }
    *length = orderLength_;
    return order_;
}

// With runs at depths -10, 0 and 100, a search for 0 answers 2, so a run of equal depth, if there
// is one, sits just before the answer. NaN compares false throughout and gives runCount_.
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

// Must be called before count changes: with 3 instances linked and 2 indexed, the index is
// dropped. It then stays dropped, even if the numbers agree again, until the list is seen empty.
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
    const bool ordered = OrderCurrent();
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
        // The negated comparison also steps past instances whose sorted depth is NaN, and takes a
        // new instance of NaN depth to the end.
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
    OrderAppended(ordered && at == nullptr, instance);

    if (!indexed) return;
    // Counted even for a NaN depth, which gets no run; otherwise indexed_ would fall behind count
    // and the next call would drop the index.
    ++indexed_;
    if (std::isnan(depth)) return;  // in no run
    if (above > 0 && runs_[above - 1].depth == depth) {
        // The new instance was linked behind the others of its depth, so the run's head stays.
        ++runs_[above - 1].count;
        return;
    }
    if (runCount_ == runCapacity_) {
        runCapacity_ = runCapacity_ == 0 ? 16 : runCapacity_ * 2;
        runs_ = static_cast<DepthRun*>(MEM_REALLOC(runs_, static_cast<size_t>(runCapacity_) * sizeof(DepthRun)));
    }
    // Opens a gap that keeps the runs ascending: inserting 50 among runs 0 and 100 finds above = 1
    // and yields 0, 50, 100.
    std::memmove(&runs_[above + 1], &runs_[above], static_cast<size_t>(runCount_ - above) * sizeof(DepthRun));
    runs_[above] = DepthRun{depth, 1, instance};
    ++runCount_;
}

void CInstanceList::Append(CInstance* instance) {
    const bool ordered = OrderCurrent();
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
    OrderAppended(ordered, instance);
    if (!unordered_) {
        // Alone in the list: indexed as if inserted by its sorted depth.
        ++indexed_;
        if (!std::isnan(instance->sortedDepth)) {
            // The index was just reset for the empty list, so room for one run is enough.
            if (runCapacity_ == 0) {
                runCapacity_ = 16;
                runs_ = static_cast<DepthRun*>(MEM_REALLOC(runs_, static_cast<size_t>(runCapacity_) * sizeof(DepthRun)));
            }
            runs_[0] = DepthRun{instance->sortedDepth, 1, instance};
            runCount_ = 1;
        }
    }
}

// The instance must be in this list, because count is lowered without a check.
void CInstanceList::Remove(CInstance* instance) {
    const bool ordered = OrderCurrent();
    if (IndexUsable()) {
        --indexed_;
        // The run is looked up by the depth the instance was filed under; its current depth may
        // have changed since.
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
    ++changes_;
    // Only removing the array's last entry leaves the remaining ones in place; any other removal
    // forces a rebuild at the next walk.
    if (ordered && orderLength_ > 0 && order_[orderLength_ - 1] == instance) {
        --orderLength_;
        orderCount_ = count;
    } else {
        orderValid_ = false;
    }
}

CInstance* Instance_Find(int32_t id) {
    if (!Instance_IdHash.IsCreated()) return nullptr;
    return Instance_IdHash.Find(id);
}

void Instance_AddToIdHash(CInstance* instance) {
    if (!Instance_IdHash.IsCreated()) Instance_IdHash.Create(INSTANCE_ID_HASH_BUCKETS);
    Instance_IdHash.Insert(instance->id, instance);
}

void Instance_RemoveFromIdHash(int32_t id) {
    if (Instance_IdHash.IsCreated()) Instance_IdHash.Delete(id, DeleteMode::Keep);
}

namespace {

// Unlinks from a list every instance the id hash holds (the ones about to be deleted).
void ForgetHashedInstances(CInstanceList& list) {
    CInstance* next = nullptr;
    for (CInstance* instance = list.first; instance != nullptr; instance = next) {
        next = instance->next;
        // Compares pointers, not just ids: an instance whose id is missing or leads to another
        // instance stays in the list.
        if (Instance_IdHash.Find(instance->id) == instance) list.Remove(instance);
    }
}

}  // namespace

void DeleteAllInstances() {
    if (!Instance_IdHash.IsCreated()) return;
    // The current room deletes the instances of its lists when it ends; those
    // deleted here leave its lists first, so nothing is deleted twice.
    if (Run_Room != nullptr) {
        ForgetHashedInstances(Run_Room->activeInstances);
        ForgetHashedInstances(Run_Room->deactivatedInstances);
    }
    HashIterator<CInstance> it;
    // Each deletion changes the table, so the walk restarts from the first entry.
    // An instance entered twice under its id loses every entry before it is
    // deleted, so it is deleted once.
    while (CInstance* instance = Instance_IdHash.First(&it)) {
        const int32_t id = it.Key();
        while (Instance_IdHash.Find(id) == instance) Instance_IdHash.Delete(id, DeleteMode::Keep);
        // Deleted only after its entries are gone, so the table does not keep a dangling pointer
        // to it.
        delete instance;
    }
    Instance_IdHash.Clear(DeleteMode::Delete);
}
