// An index beside a list whose nodes carry a key: for each key in the list, its
// first node (in list order) and how many nodes hold it, so finding or removing
// the first node of a key costs constant time instead of a walk. Open addressing
// with linear probing over a power-of-two table at most half full; erasing shifts
// the following entries back, so there are no tombstones. The table is freed
// whenever it empties.
//
// `Traits` supplies: `static uint32_t Hash(Key)`, `static Key KeyOf(const Node*)`
// and `static Node* Next(const Node*)` (the node after one in list order).
#pragma once

#include <cstdint>

#include "core/memory_manager.h"

template <typename Key, typename Node, typename Traits>
class FirstNodeIndex {
public:
    struct Entry {
        Key key;
        int32_t nodes;  // 0: the entry is free
        Node* first;
    };

    constexpr FirstNodeIndex() = default;
    ~FirstNodeIndex() { Free(); }
    FirstNodeIndex(const FirstNodeIndex&) = delete;
    FirstNodeIndex& operator=(const FirstNodeIndex&) = delete;

    // The key's entry, or null when no node holds it.
    Entry* Lookup(Key key) const {
        if (count_ == 0) return nullptr;
        for (uint32_t i = Home(key);; i = (i + 1) & (capacity_ - 1)) {
            Entry& entry = entries_[i];
            if (entry.nodes == 0) return nullptr;
            if (entry.key == key) return &entry;
        }
    }

    // A node was appended after every node of its key (a key already present
    // keeps its first node).
    void Added(Node* node) {
        const Key key = Traits::KeyOf(node);
        if (Entry* entry = Lookup(key)) {
            ++entry->nodes;
            return;
        }
        if ((count_ + 1) * 2 > capacity_) Grow();
        Place(Entry{key, 1, node});
        ++count_;
    }

    // The key's first node is about to leave the list: the entry moves on to the
    // key's next node (found by walking on from it: nodes of one key that come
    // after the first are only met when a key sits in the list more than once),
    // or goes. Answers the node that leaves, or null when no node holds the key.
    Node* TakeFirst(Key key) {
        Entry* entry = Lookup(key);
        if (entry == nullptr) return nullptr;
        Node* node = entry->first;
        if (--entry->nodes == 0) {
            Erase(entry);
        } else {
            Node* following = Traits::Next(node);
            while (!(Traits::KeyOf(following) == key)) following = Traits::Next(following);
            entry->first = following;
        }
        return node;
    }

    void Free() {
        MEM_FREE(entries_);
        entries_ = nullptr;
        capacity_ = 0;
        count_ = 0;
    }

private:
    uint32_t Home(Key key) const { return Traits::Hash(key) & (capacity_ - 1); }

    void Place(const Entry& entry) {
        uint32_t i = Home(entry.key);
        while (entries_[i].nodes != 0) i = (i + 1) & (capacity_ - 1);
        entries_[i] = entry;
    }

    void Grow() {
        Entry* old = entries_;
        const uint32_t oldCapacity = capacity_;
        capacity_ = oldCapacity == 0 ? 16 : oldCapacity * 2;
        entries_ = static_cast<Entry*>(MEM_ALLOC_CLEAR(static_cast<size_t>(capacity_) * sizeof(Entry)));
        for (uint32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].nodes != 0) Place(old[i]);
        }
        MEM_FREE(old);
    }

    // Removes the entry, shifting back the entries of the probe run after it.
    void Erase(Entry* entry) {
        const uint32_t mask = capacity_ - 1;
        uint32_t hole = static_cast<uint32_t>(entry - entries_);
        for (uint32_t i = (hole + 1) & mask; entries_[i].nodes != 0; i = (i + 1) & mask) {
            // An entry may move into the hole when the hole lies on its probe path
            // (cyclically from its home up to where it sits).
            const uint32_t home = Home(entries_[i].key);
            if (((i - home) & mask) >= ((i - hole) & mask)) {
                entries_[hole] = entries_[i];
                hole = i;
            }
        }
        entries_[hole].nodes = 0;
        if (--count_ == 0) Free();
    }

    Entry* entries_ = nullptr;
    uint32_t capacity_ = 0;  // a power of two, or 0 while the table is not allocated
    uint32_t count_ = 0;
};
