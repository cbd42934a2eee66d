// The index table of one container kind: scripts name containers by small integer
// indexes, and the table maps an index to the container object it owns.
//
// A new container takes the lowest free entry, else the next index; the entry
// array grows 16 entries at a time (by half its size once past 32), zero-filled,
// and never shrinks. An index is
// live when it lies below the high-water mark and its entry is not null.
//
// The table is not synchronised: every allocation, store and removal happens on
// the main thread. A worker that builds a container (an HTTP reply's header map,
// say) keeps it private and the main thread enters it at delivery.
#pragma once

#include <cassert>
#include <cstdint>

#include "core/memory_manager.h"

template <typename T>
class DS_IndexTable {
public:
    constexpr DS_IndexTable() = default;
    // A table whose memo (below) is read: `standIn` is what the memo holds while it
    // remembers nothing.
    constexpr explicit DS_IndexTable(T* standIn) : memoObject_(standIn), standIn_(standIn) {}
    DS_IndexTable(const DS_IndexTable&) = delete;
    DS_IndexTable& operator=(const DS_IndexTable&) = delete;
    // The tables live for the whole run: the entry array is freed only by Restart
    // on an empty table, so the containers a game leaves behind stay reachable
    // until the process ends.
    ~DS_IndexTable() = default;

    // The lowest free index, else the high-water mark (which then grows by one).
    // The entry stays null, and is answered again, until Store fills it.
    int32_t Allocate() {
        for (int32_t i = firstFree_; i < count_; ++i) {
            if (entries_[i] == nullptr) {
                firstFree_ = i;
                return i;
            }
        }
        if (count_ >= capacity_) {
            // 16 entries at a time while the table is small, then by half its size,
            // so a million containers cost a linear number of entry moves.
            const int64_t step = capacity_ / 2 > kGrowth ? capacity_ / 2 : kGrowth;
            const auto grown = static_cast<int32_t>(count_ + step <= INT32_MAX ? count_ + step : INT32_MAX);
            entries_ = static_cast<T**>(MEM_REALLOC(entries_, static_cast<size_t>(grown) * sizeof(T*)));
            capacity_ = grown;
        }
        firstFree_ = count_;
        return count_++;
    }

    // Puts an object into an entry handed out by Allocate.
    void Store(int32_t index, T* object) {
        assert(index >= 0 && index < count_ && entries_[index] == nullptr);
        entries_[index] = object;
    }

    // Allocate and Store in one step; answers the index.
    int32_t Add(T* object) {
        const int32_t index = Allocate();
        entries_[index] = object;
        return index;
    }

    bool InRange(int32_t index) const { return static_cast<uint32_t>(index) < static_cast<uint32_t>(count_); }
    bool IsLive(int32_t index) const { return InRange(index) && entries_[index] != nullptr; }
    // The object at a live index; null for every other index.
    T* Get(int32_t index) const { return IsLive(index) ? entries_[index] : nullptr; }

    // Empties a live entry and hands its object to the caller; null (and no change)
    // for an index that is not live.
    T* Take(int32_t index) {
        if (!IsLive(index)) return nullptr;
        T* object = entries_[index];
        entries_[index] = nullptr;
        Forget();
        if (index < firstFree_) firstFree_ = index;
        return object;
    }

    // A memo for a caller that looks the same container up call after call
    // (compiled code's direct list entries, keyed by the bits of the index
    // argument). Remembers(key): Memo() is the object last remembered under `key`,
    // or the table's stand-in once forgotten (never null in a table that has one).
    // Whatever empties an entry forgets the memo, so it never names a container
    // that is gone; Remember only live objects, under the bits of a real that names
    // them. Forgotten, the memo's key is the bits of a NaN (all ones), which names
    // no entry: only a caller handed that very NaN meets the stand-in.
    bool Remembers(uint64_t key) const { return key == memoKey_; }
    T* Memo() const { return memoObject_; }
    void Remember(uint64_t key, T* object) {
        memoKey_ = key;
        memoObject_ = object;
    }
    void Forget() {
        memoKey_ = kForgottenKey;
        memoObject_ = standIn_;
    }
    T* StandIn() const { return standIn_; }

    // A table that holds no container made as new: the entry array freed and
    // indexes handed out from 0 again. Not for a table with a live entry (its
    // container would be lost); answers false and changes nothing then.
    bool Restart() {
        for (int32_t i = 0; i < count_; ++i) {
            if (entries_[i] != nullptr) return false;
        }
        MEM_FREE(entries_);
        entries_ = nullptr;
        capacity_ = count_ = firstFree_ = 0;
        Forget();
        return true;
    }

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    // Every entry below Count(), free ones as null.
    T* const* Entries() const { return entries_; }

private:
    static constexpr int32_t kGrowth = 16;
    static constexpr uint64_t kForgottenKey = ~uint64_t{0};

    T** entries_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    // No entry below this index is free: the allocation scan starts here.
    int32_t firstFree_ = 0;
    uint64_t memoKey_ = kForgottenKey;
    T* memoObject_ = nullptr;
    T* standIn_ = nullptr;
};
