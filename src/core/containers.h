// The runtime's own containers: Hash (integer keys, fixed power-of-two bucket
// count), List (pointer list), SLinkedList (doubly linked list of pointers) and the
// array family cARRAY_STRUCTURE / cARRAY_CLASS / cARRAY_CLASS_NO_DELETE /
// cARRAY_MEMORY. All of their memory comes from MemoryManager.
//
// Every container has a constant-evaluable default constructor so that a global
// table can be declared constinit and built later by its static-table entry
// (core/static_tables.h) instead of by a global constructor.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/memory_manager.h"

// What Hash::Delete, Hash::Clear and SLinkedList::Clear do with a value.
enum class DeleteMode : int32_t {
    Keep = 0,         // leave the value alone
    Delete = 1,       // delete the object (through its virtual destructor if it has one)
    Free = 2,         // free the value's MemoryManager block
    DestroyFree = 3,  // run the destructor in place, then free its MemoryManager block
};

namespace containers_detail {

template <typename T>
void Dispose(T* value, DeleteMode mode) {
    if (value == nullptr) return;
    if constexpr (std::is_void_v<T>) {
        // An untyped value has no destructor: every disposing mode frees its block.
        if (mode != DeleteMode::Keep) MEM_FREE(value);
    } else {
        switch (mode) {
            case DeleteMode::Keep:
                break;
            case DeleteMode::Delete:
                delete value;
                break;
            case DeleteMode::Free:
                MEM_FREE(value);
                break;
            case DeleteMode::DestroyFree:
                value->~T();
                MEM_FREE(value);
                break;
        }
    }
}

// Size in bytes of count elements of elementSize, in 64 bits; MemoryManager
// turns a size too large for a block into an out-of-memory error.
constexpr size_t Bytes(int64_t count, size_t elementSize) { return static_cast<size_t>(count) * elementSize; }

}  // namespace containers_detail

// ---------------------------------------------------------------------------
// Hash

template <typename T>
struct HashNode {
    HashNode* prev;
    HashNode* next;
    int32_t key;
    T* value;
};

template <typename T>
struct HashBucket {
    HashNode<T>* head;
    HashNode<T>* tail;
};

template <typename T>
class Hash;

// Walks a Hash bucket by bucket, each bucket from its head.
template <typename T>
struct HashIterator {
    int32_t bucket = -1;          // -1 once the walk has ended
    HashNode<T>* node = nullptr;  // current node
    const Hash<T>* table = nullptr;

    // From the current bucket index upward, the first bucket with a head becomes
    // current and its value is answered; past the last bucket the walk ends.
    T* NextBucket();
    // The next node of the walk; null at the end.
    T* Advance();
    int32_t Key() const { return node ? node->key : 0; }
    T* Value() const { return node ? node->value : nullptr; }
};

// Integer-keyed chained hash. The bucket count is fixed at creation (a power of
// two; another count is rounded up) and never changes: a key lives in bucket
// key & mask, new nodes go to the tail of their bucket, duplicate keys are kept.
template <typename T>
class Hash {
public:
    constexpr Hash() = default;
    explicit Hash(int32_t bucketCount) { Create(bucketCount); }
    // Frees the nodes and the bucket block; values are left alone (owners that own
    // their values clear the table with their delete mode first). Needs no complete
    // value type, so a table of a forward-declared type can be a member.
    ~Hash() { Release<false>(DeleteMode::Keep); }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    // Allocates the zero-filled bucket block. For a table declared without a count.
    void Create(int32_t bucketCount);
    // Clears with the given mode and frees the bucket block; the table can be
    // created again.
    void Destroy(DeleteMode mode);
    bool IsCreated() const { return buckets_ != nullptr; }

    HashNode<T>* Insert(int32_t key, T* value);
    // The value of the first node inserted with the key; null when there is none.
    T* Find(int32_t key) const;
    HashNode<T>* FindNode(int32_t key) const;
    // Unlinks the first node inserted with the key and disposes of its value;
    // false when no node has the key.
    bool Delete(int32_t key, DeleteMode mode);
    // Unlinks a node of this table and disposes of its value.
    void DeleteNode(HashNode<T>* node, DeleteMode mode);
    // Disposes of every value, last bucket first, and frees every node.
    void Clear(DeleteMode mode);

    // Starts a walk: the first value, or null for an empty table.
    T* First(HashIterator<T>* it) const;

    int32_t Count() const { return count_; }
    int32_t Mask() const { return mask_; }
    int32_t BucketCount() const { return buckets_ ? mask_ + 1 : 0; }
    const HashBucket<T>& Bucket(int32_t index) const { return buckets_[index]; }

private:
    HashBucket<T>* buckets_ = nullptr;
    int32_t mask_ = 0;
    int32_t count_ = 0;

    void Unlink(HashBucket<T>& bucket, HashNode<T>* node);
    // kDispose false frees the nodes only and instantiates no disposal of values.
    template <bool kDispose>
    void ClearNodes(DeleteMode mode);
    template <bool kDispose>
    void Release(DeleteMode mode);
};

template <typename T>
void Hash<T>::Create(int32_t bucketCount) {
    assert(buckets_ == nullptr);
    uint32_t n = 1;
    while (n < static_cast<uint32_t>(bucketCount > 0 ? bucketCount : 1) && n < 0x40000000u) n <<= 1;
    buckets_ = static_cast<HashBucket<T>*>(MEM_ALLOC_CLEAR(containers_detail::Bytes(n, sizeof(HashBucket<T>))));
    mask_ = static_cast<int32_t>(n - 1);
    count_ = 0;
}

template <typename T>
template <bool kDispose>
void Hash<T>::Release(DeleteMode mode) {
    if (buckets_ == nullptr) return;
    ClearNodes<kDispose>(mode);
    MEM_FREE(buckets_);
    buckets_ = nullptr;
    mask_ = 0;
    count_ = 0;
}

template <typename T>
void Hash<T>::Destroy(DeleteMode mode) {
    Release<true>(mode);
}

template <typename T>
HashNode<T>* Hash<T>::Insert(int32_t key, T* value) {
    assert(buckets_ != nullptr && "Hash::Insert on a table that was not created");
    auto* node = static_cast<HashNode<T>*>(MEM_ALLOC(sizeof(HashNode<T>)));
    HashBucket<T>& bucket = buckets_[key & mask_];
    new (node) HashNode<T>{bucket.tail, nullptr, key, value};
    if (bucket.tail != nullptr) {
        bucket.tail->next = node;
    } else {
        bucket.head = node;
    }
    bucket.tail = node;
    ++count_;
    return node;
}

template <typename T>
HashNode<T>* Hash<T>::FindNode(int32_t key) const {
    if (buckets_ == nullptr) return nullptr;
    for (HashNode<T>* n = buckets_[key & mask_].head; n != nullptr; n = n->next) {
        if (n->key == key) return n;
    }
    return nullptr;
}

template <typename T>
T* Hash<T>::Find(int32_t key) const {
    HashNode<T>* n = FindNode(key);
    return n ? n->value : nullptr;
}

template <typename T>
void Hash<T>::Unlink(HashBucket<T>& bucket, HashNode<T>* node) {
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        bucket.head = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        bucket.tail = node->prev;
    }
}

template <typename T>
bool Hash<T>::Delete(int32_t key, DeleteMode mode) {
    HashNode<T>* node = FindNode(key);
    if (node == nullptr) return false;
    DeleteNode(node, mode);
    return true;
}

template <typename T>
void Hash<T>::DeleteNode(HashNode<T>* node, DeleteMode mode) {
    Unlink(buckets_[node->key & mask_], node);
    T* value = node->value;
    MEM_FREE(node);
    --count_;
    containers_detail::Dispose(value, mode);
}

template <typename T>
void Hash<T>::Clear(DeleteMode mode) {
    ClearNodes<true>(mode);
}

template <typename T>
template <bool kDispose>
void Hash<T>::ClearNodes(DeleteMode mode) {
    if (buckets_ == nullptr) return;
    for (int32_t i = mask_; i >= 0; --i) {
        HashNode<T>* node = buckets_[i].head;
        buckets_[i].head = nullptr;
        buckets_[i].tail = nullptr;
        while (node != nullptr) {
            HashNode<T>* next = node->next;
            T* value = node->value;
            MEM_FREE(node);
            --count_;
            if constexpr (kDispose) containers_detail::Dispose(value, mode);
            node = next;
        }
    }
}

template <typename T>
T* Hash<T>::First(HashIterator<T>* it) const {
    it->table = this;
    it->bucket = 0;
    it->node = nullptr;
    return it->NextBucket();
}

template <typename T>
T* HashIterator<T>::NextBucket() {
    if (table != nullptr && table->IsCreated() && bucket >= 0) {
        for (; bucket <= table->Mask(); ++bucket) {
            HashNode<T>* head = table->Bucket(bucket).head;
            if (head != nullptr) {
                node = head;
                return head->value;
            }
        }
    }
    bucket = -1;
    node = nullptr;
    return nullptr;
}

template <typename T>
T* HashIterator<T>::Advance() {
    if (node == nullptr) return nullptr;
    node = node->next;
    if (node != nullptr) return node->value;
    ++bucket;
    return NextBucket();
}

// ---------------------------------------------------------------------------
// List

// A list of pointers: {items, capacity (32 at creation, doubling), count}. The
// items block is allocated on first use.
template <typename T>
class List {
public:
    constexpr List() = default;
    ~List() { Release(); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // Appends; answers the new index.
    int32_t Add(T* item);
    // When the list is full its capacity doubles first (even when the item turns
    // out to be present); answers the index of an equal pointer, else appends.
    int32_t AddUnique(T* item);
    int32_t IndexOf(const T* item) const;
    // Removes the entry at index, keeping the order of the rest.
    void RemoveAt(int32_t index);
    // Forgets every entry; the items block stays.
    void Clear() { count_ = 0; }
    // Frees the items block; every field becomes 0.
    void Release();

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    T* operator[](int32_t index) const {
        assert(index >= 0 && index < count_);
        return items_[index];
    }
    T** begin() const { return items_; }
    T** end() const { return items_ + count_; }

private:
    T** items_ = nullptr;
    int32_t capacity_ = 32;
    int32_t count_ = 0;

    void Grow();
    void EnsureItems();
};

template <typename T>
void List<T>::EnsureItems() {
    if (items_ == nullptr) {
        if (capacity_ <= 0) capacity_ = 32;
        items_ = static_cast<T**>(MEM_ALLOC_CLEAR(containers_detail::Bytes(capacity_, sizeof(T*))));
    }
}

template <typename T>
void List<T>::Grow() {
    int64_t grown = capacity_ > 0 ? static_cast<int64_t>(capacity_) * 2 : 32;
    items_ = static_cast<T**>(MEM_REALLOC(items_, containers_detail::Bytes(grown, sizeof(T*))));
    capacity_ = static_cast<int32_t>(grown);
}

template <typename T>
int32_t List<T>::Add(T* item) {
    if (count_ == capacity_) Grow();
    EnsureItems();
    items_[count_] = item;
    return count_++;
}

template <typename T>
int32_t List<T>::AddUnique(T* item) {
    if (count_ == capacity_) Grow();
    EnsureItems();
    int32_t found = IndexOf(item);
    if (found >= 0) return found;
    items_[count_] = item;
    return count_++;
}

template <typename T>
int32_t List<T>::IndexOf(const T* item) const {
    for (int32_t i = 0; i < count_; ++i) {
        if (items_[i] == item) return i;
    }
    return -1;
}

template <typename T>
void List<T>::RemoveAt(int32_t index) {
    if (index < 0 || index >= count_) return;
    for (int32_t i = index + 1; i < count_; ++i) items_[i - 1] = items_[i];
    items_[--count_] = nullptr;
}

template <typename T>
void List<T>::Release() {
    MEM_FREE(items_);
    items_ = nullptr;
    capacity_ = 0;
    count_ = 0;
}

// ---------------------------------------------------------------------------
// SLinkedList

template <typename T>
struct SLinkedListNode {
    SLinkedListNode* prev;
    SLinkedListNode* next;
    T* value;
};

// A doubly linked list of pointers {head, tail, count} with the delete mode of
// its values as part of its type. Its link nodes are its own (so one element can
// sit in several lists); the values are disposed of by the delete mode when the
// list is cleared or destroyed. A list that keeps its values needs no complete
// value type.
template <typename T, DeleteMode Mode = DeleteMode::Keep>
class SLinkedList {
public:
    using Node = SLinkedListNode<T>;
    static constexpr DeleteMode kDeleteMode = Mode;

    constexpr SLinkedList() = default;
    ~SLinkedList() { Clear(); }
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    Node* Add(T* value);                         // at the tail
    Node* InsertBefore(Node* before, T* value);  // null: at the tail
    // Unlinks and frees the node; the value is not disposed of.
    void RemoveNode(Node* node);
    // Removes the first node holding value; false when there is none.
    bool Remove(T* value);
    Node* Find(const T* value) const;
    // Disposes of every value by the list's delete mode and empties the list.
    void Clear();

    Node* First() const { return head_; }
    Node* Last() const { return tail_; }
    int32_t Count() const { return count_; }

private:
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    int32_t count_ = 0;
};

template <typename T, DeleteMode Mode>
typename SLinkedList<T, Mode>::Node* SLinkedList<T, Mode>::Add(T* value) {
    return InsertBefore(nullptr, value);
}

template <typename T, DeleteMode Mode>
typename SLinkedList<T, Mode>::Node* SLinkedList<T, Mode>::InsertBefore(Node* before, T* value) {
    auto* node = static_cast<Node*>(MEM_ALLOC(sizeof(Node)));
    if (before == nullptr) {
        new (node) Node{tail_, nullptr, value};
        if (tail_ != nullptr) {
            tail_->next = node;
        } else {
            head_ = node;
        }
        tail_ = node;
    } else {
        new (node) Node{before->prev, before, value};
        if (before->prev != nullptr) {
            before->prev->next = node;
        } else {
            head_ = node;
        }
        before->prev = node;
    }
    ++count_;
    return node;
}

template <typename T, DeleteMode Mode>
void SLinkedList<T, Mode>::RemoveNode(Node* node) {
    if (node == nullptr) return;
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        head_ = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        tail_ = node->prev;
    }
    MEM_FREE(node);
    --count_;
}

template <typename T, DeleteMode Mode>
typename SLinkedList<T, Mode>::Node* SLinkedList<T, Mode>::Find(const T* value) const {
    for (Node* n = head_; n != nullptr; n = n->next) {
        if (n->value == value) return n;
    }
    return nullptr;
}

template <typename T, DeleteMode Mode>
bool SLinkedList<T, Mode>::Remove(T* value) {
    Node* n = Find(value);
    if (n == nullptr) return false;
    RemoveNode(n);
    return true;
}

template <typename T, DeleteMode Mode>
void SLinkedList<T, Mode>::Clear() {
    Node* node = head_;
    head_ = nullptr;
    tail_ = nullptr;
    count_ = 0;
    while (node != nullptr) {
        Node* next = node->next;
        T* value = node->value;
        MEM_FREE(node);
        if constexpr (Mode != DeleteMode::Keep) containers_detail::Dispose(value, Mode);
        node = next;
    }
}

// ---------------------------------------------------------------------------
// The array family: {length, items}. SetLength with a non-zero length resizes the
// items block (growth is zero-filled; a shrink only lowers the length, keeps the
// block and disposes of nothing: owners dispose of dropped elements themselves). The members differ in what a length of
// 0 does with the elements before the block is freed.

template <typename E, typename Derived>
class cARRAY_BASE {
public:
    constexpr cARRAY_BASE() = default;
    cARRAY_BASE(const cARRAY_BASE&) = delete;
    cARRAY_BASE& operator=(const cARRAY_BASE&) = delete;

    // A negative length is taken as 0.
    void SetLength(int32_t length) {
        if (length < 0) length = 0;
        if (length == length_) return;
        if (length == 0) {
            static_cast<Derived*>(this)->DisposeElements();
            MEM_FREE(items_);
            items_ = nullptr;
            length_ = 0;
            return;
        }
        items_ = static_cast<E*>(MEM_REALLOC(items_, containers_detail::Bytes(length, sizeof(E))));
        // MemoryManager zero-fills what a block grows by; entries dropped by an
        // earlier shrink are still in the block and are zeroed here, so growth
        // never brings back old elements.
        if (length > length_)
            std::memset(static_cast<void*>(items_ + length_), 0, containers_detail::Bytes(length - length_, sizeof(E)));
        length_ = length;
    }

    int32_t Length() const { return length_; }
    E* Items() const { return items_; }
    E& operator[](int32_t index) const {
        assert(index >= 0 && index < length_);
        return items_[index];
    }
    E* begin() const { return items_; }
    E* end() const { return items_ + length_; }

protected:
    ~cARRAY_BASE() = default;
    int32_t length_ = 0;
    E* items_ = nullptr;
};

// Plain records: a length of 0 just frees the block.
template <typename T>
class cARRAY_STRUCTURE : public cARRAY_BASE<T, cARRAY_STRUCTURE<T>> {
    static_assert(std::is_trivially_copyable_v<T>, "cARRAY_STRUCTURE holds plain records");
    friend class cARRAY_BASE<T, cARRAY_STRUCTURE<T>>;

public:
    constexpr cARRAY_STRUCTURE() = default;
    ~cARRAY_STRUCTURE() { this->SetLength(0); }

private:
    void DisposeElements() {}
};

// Owned objects: a length of 0 deletes every non-null element and clears its
// entry. Owners that delete an element themselves null its entry.
template <typename T>
class cARRAY_CLASS : public cARRAY_BASE<T*, cARRAY_CLASS<T>> {
    friend class cARRAY_BASE<T*, cARRAY_CLASS<T>>;

public:
    constexpr cARRAY_CLASS() = default;
    ~cARRAY_CLASS() { this->SetLength(0); }

private:
    void DisposeElements() {
        for (int32_t i = 0; i < this->length_; ++i) {
            T* item = this->items_[i];
            this->items_[i] = nullptr;
            delete item;
        }
    }
};

// Borrowed pointers: a length of 0 clears every entry and deletes nothing.
template <typename T>
class cARRAY_CLASS_NO_DELETE : public cARRAY_BASE<T*, cARRAY_CLASS_NO_DELETE<T>> {
    friend class cARRAY_BASE<T*, cARRAY_CLASS_NO_DELETE<T>>;

public:
    constexpr cARRAY_CLASS_NO_DELETE() = default;
    ~cARRAY_CLASS_NO_DELETE() { this->SetLength(0); }

private:
    void DisposeElements() {
        for (int32_t i = 0; i < this->length_; ++i) this->items_[i] = nullptr;
    }
};

// MemoryManager blocks (T is a pointer type, e.g. char*): a length of 0 frees
// every element that MemoryManager recognises and clears every entry.
template <typename T>
class cARRAY_MEMORY : public cARRAY_BASE<T, cARRAY_MEMORY<T>> {
    static_assert(std::is_pointer_v<T>, "cARRAY_MEMORY holds MemoryManager block pointers");
    friend class cARRAY_BASE<T, cARRAY_MEMORY<T>>;

public:
    constexpr cARRAY_MEMORY() = default;
    ~cARRAY_MEMORY() { this->SetLength(0); }

private:
    void DisposeElements() {
        for (int32_t i = 0; i < this->length_; ++i) {
            T item = this->items_[i];
            this->items_[i] = nullptr;
            if (MemoryManager::IsManaged(item)) MEM_FREE(const_cast<void*>(static_cast<const void*>(item)));
        }
    }
};

// ---------------------------------------------------------------------------
// A growable array of plain values in one MemoryManager block, for the queues,
// collections and tables that are appended to and emptied: an append into a full
// block doubles it (from 16 entries), Clear keeps the block, Release frees it.
template <typename T>
class GrowableArray {
    static_assert(std::is_trivially_copyable_v<T>, "GrowableArray holds plain values");

public:
    constexpr GrowableArray() = default;
    ~GrowableArray() { Release(); }
    GrowableArray(const GrowableArray&) = delete;
    GrowableArray& operator=(const GrowableArray&) = delete;

    void Push(const T& value) {
        if (count_ == capacity_) Grow();
        items_[count_++] = value;
    }
    // Whether an equal value is present.
    bool Contains(const T& value) const {
        for (int32_t i = 0; i < count_; ++i)
            if (items_[i] == value) return true;
        return false;
    }
    // Removes every entry equal to `value`, keeping the order of the rest.
    void RemoveAll(const T& value) {
        int32_t kept = 0;
        for (int32_t i = 0; i < count_; ++i)
            if (!(items_[i] == value)) items_[kept++] = items_[i];
        count_ = kept;
    }
    // Removes the last entry (there is one).
    void Pop() {
        assert(count_ > 0);
        --count_;
    }
    // Forgets every entry; the block stays for the next appends.
    void Clear() { count_ = 0; }
    // Frees the block.
    void Release() {
        MEM_FREE(items_);
        items_ = nullptr;
        count_ = 0;
        capacity_ = 0;
    }

    int32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    T* Items() const { return items_; }
    T& operator[](int32_t index) const {
        assert(index >= 0 && index < count_);
        return items_[index];
    }
    T* begin() const { return items_; }
    T* end() const { return items_ + count_; }

private:
    void Grow() {
        const int32_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
        items_ = static_cast<T*>(MEM_REALLOC(items_, containers_detail::Bytes(capacity, sizeof(T))));
        capacity_ = capacity;
    }

    T* items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};
