// CDS_Priority: the ds_priority container, values with priorities taken out by
// smallest or largest priority.
//
// Entry i is (values[i], priorities[i]) in no particular order: Add appends, and
// removing an entry moves the last one into its place. Selection is defined over
// that array: the smallest (largest) priority is the entry that a scan from
// position 0 keeps when it takes each later entry whose priority compares -1 (1)
// against the best so far (CompareValues within the ds precision); equal
// priorities leave the lowest position chosen. Those positions also decide the
// text form, so they are kept exactly.
//
// Speed: while every priority is a finite real, the queue keeps binary heaps over
// the positions ordered by (priority in single precision, position), built on the
// first selection of each direction and kept up to date by every change. The
// heap's first entry is the scan's answer unless another priority lies within the
// ds precision of it; then, and whenever a priority of another kind, a NaN or an
// infinity is present, selection scans. Typical selections cost O(log n).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/value/value.h"

class CDS_Priority {
public:
    CDS_Priority() = default;
    // Clear.
    ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* object);

    // Adds an entry of copies; both arrays grow by half again, at least 16 slots,
    // when full.
    void Add(const ScriptValue* value, const ScriptValue* priority);
    // The first entry (from position 0) whose value is equal takes a copy of the
    // priority; nothing when none is.
    void ChangePriority(const ScriptValue* value, const ScriptValue* priority);
    // Removes the first entry whose value is equal; nothing when none is.
    void DeleteValue(const ScriptValue* value);
    // The result becomes real 0, then, unless the queue is empty, a copy of the
    // value of the smallest (largest) priority, whose entry is removed.
    void DeleteMin(ScriptValue* result);
    void DeleteMax(ScriptValue* result);
    // The value of the smallest (largest) priority, or null when empty.
    const ScriptValue* FindMin();
    const ScriptValue* FindMax();
    // The priority of the first entry whose value is equal, or null.
    const ScriptValue* FindPriority(const ScriptValue* value) const;

    int32_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }
    // Entry i (0 to count - 1), or null.
    const ScriptValue* GetValue(int32_t i) const { return i >= 0 && i < count_ ? &values_[i] : nullptr; }
    const ScriptValue* GetPriority(int32_t i) const { return i >= 0 && i < count_ ? &priorities_[i] : nullptr; }

    // Releases both arrays entirely and frees them; count 0.
    void Clear();
    // Becomes a copy of the source (count, capacities, every slot); a null source
    // clears.
    void Copy(const CDS_Priority* source);

    // The text form: identifier 501, the count, the priorities from entry 0, then
    // the values from entry 0.
    char* Write() const;
    // Rebuilds the queue (capacities = count); false, and no change, when the text
    // is not a priority queue's or does not hold what it says.
    bool Read(const char* text, bool legacy);

private:
    // A binary heap over entry positions, each node holding its entry's priority
    // in single precision so that sifting reads only the heap.
    struct HeapNode {
        float key;
        int32_t entry;
    };
    struct SelectionHeap {
        HeapNode* nodes = nullptr;  // heap slot -> node
        int32_t* slotOf = nullptr;  // entry position -> heap slot
        int32_t capacity = 0;
        int32_t size = 0;
        bool built = false;
        bool largest = false;
        bool lastWins = false;  // among equal priorities the highest position comes first
    };

    int32_t count_ = 0;
    int32_t valueCapacity_ = 0;
    ScriptValue* values_ = nullptr;
    int32_t priorityCapacity_ = 0;
    ScriptValue* priorities_ = nullptr;

    SelectionHeap heaps_[2];  // [0] smallest first, [1] largest first
    int32_t unordered_ = 0;   // entries whose priority is not a finite real

    void Grow();
    void ReleaseArrays();
    int32_t FindValue(const ScriptValue* value) const;
    void RemoveAt(int32_t i);
    // The entry of the smallest (largest) priority; -1 when empty.
    int32_t Select(bool largest);
    int32_t Scan(bool largest) const;

    // Counting the priorities that are not finite reals.
    void Note(const ScriptValue* priority);
    void Forget(const ScriptValue* priority);
    void Recount();
    static bool NearTop(const SelectionHeap& heap, double epsilon);

    float Key(int32_t entry) const { return static_cast<float>(priorities_[entry].real); }
    static bool Before(const SelectionHeap& heap, const HeapNode& a, const HeapNode& b);
    static void SiftUp(SelectionHeap& heap, int32_t slot);
    static void SiftDown(SelectionHeap& heap, int32_t slot);
    void Build(SelectionHeap& heap, bool largest);
    void Drop(SelectionHeap& heap);
    void DropHeaps();
    void HeapReserve(SelectionHeap& heap);
    void HeapInsert(SelectionHeap& heap, int32_t entry);
    void HeapRemove(SelectionHeap& heap, int32_t entry);
    void HeapMove(SelectionHeap& heap, int32_t from, int32_t to);
    void HeapFix(SelectionHeap& heap, int32_t entry);
};
