#include "data/ds/ds_priority.h"

#include <algorithm>
#include <cmath>

#include "core/memory_manager.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_slots.h"
#include "data/ds/ds_text_form.h"

namespace {

// Below this many entries selection scans without building a heap.
constexpr int32_t kHeapThreshold = 32;

// A priority that orders like its single-precision value: a plain finite real.
// Infinities are left out because CompareValues answers 1 between two equal
// infinities (their difference is NaN), which no heap order reproduces.
inline bool IsOrdered(const ScriptValue* priority) {
    return priority->kind == KIND_REAL && std::isfinite(static_cast<float>(priority->real));
}

}  // namespace

void* CDS_Priority::operator new(size_t size) { return MEM_ALLOC(size); }
void CDS_Priority::operator delete(void* object) { MEM_FREE(object); }

CDS_Priority::~CDS_Priority() { Clear(); }

// ---------------------------------------------------------------------------
// The heap condition

void CDS_Priority::Note(const ScriptValue* priority) {
    if (IsOrdered(priority)) return;
    ++unordered_;
    DropHeaps();
}

void CDS_Priority::Forget(const ScriptValue* priority) {
    if (!IsOrdered(priority)) --unordered_;
}

void CDS_Priority::Recount() {
    unordered_ = 0;
    DropHeaps();
    for (int32_t i = 0; i < count_; ++i) Note(&priorities_[i]);
}

// Whether a priority other than the heap's first one lies within the precision of
// it. The nodes holding the first key form a subtree at the root; the nearest
// other key is the smallest (largest) child of that subtree.
bool CDS_Priority::NearTop(const SelectionHeap& heap, double epsilon) {
    constexpr int32_t kMaxEqual = 256;  // beyond this many equal keys, just scan
    const float top = heap.nodes[0].key;
    int32_t pending[kMaxEqual + 2];
    int32_t depth = 0;
    int32_t equal = 0;
    pending[depth++] = 0;
    while (depth > 0) {
        const int32_t slot = pending[--depth];
        for (int32_t child = 2 * slot + 1; child <= 2 * slot + 2 && child < heap.size; ++child) {
            const float key = heap.nodes[child].key;
            if (key != top) {
                if (epsilon > static_cast<double>(std::fabs(key - top))) return true;
            } else {
                if (++equal > kMaxEqual) return true;
                pending[depth++] = child;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The heaps

bool CDS_Priority::Before(const SelectionHeap& heap, const HeapNode& a, const HeapNode& b) {
    if (a.key != b.key) return heap.largest ? a.key > b.key : a.key < b.key;
    return heap.lastWins ? a.entry > b.entry : a.entry < b.entry;
}

void CDS_Priority::SiftUp(SelectionHeap& heap, int32_t slot) {
    const HeapNode node = heap.nodes[slot];
    while (slot > 0) {
        const int32_t parent = (slot - 1) / 2;
        if (!Before(heap, node, heap.nodes[parent])) break;
        heap.nodes[slot] = heap.nodes[parent];
        heap.slotOf[heap.nodes[slot].entry] = slot;
        slot = parent;
    }
    heap.nodes[slot] = node;
    heap.slotOf[node.entry] = slot;
}

void CDS_Priority::SiftDown(SelectionHeap& heap, int32_t slot) {
    const HeapNode node = heap.nodes[slot];
    for (;;) {
        int32_t child = 2 * slot + 1;
        if (child >= heap.size) break;
        if (child + 1 < heap.size && Before(heap, heap.nodes[child + 1], heap.nodes[child])) ++child;
        if (!Before(heap, heap.nodes[child], node)) break;
        heap.nodes[slot] = heap.nodes[child];
        heap.slotOf[heap.nodes[slot].entry] = slot;
        slot = child;
    }
    heap.nodes[slot] = node;
    heap.slotOf[node.entry] = slot;
}

void CDS_Priority::HeapReserve(SelectionHeap& heap) {
    if (heap.capacity >= valueCapacity_) return;
    const auto n = static_cast<size_t>(valueCapacity_);
    heap.nodes = static_cast<HeapNode*>(MEM_REALLOC(heap.nodes, n * sizeof(HeapNode)));
    heap.slotOf = static_cast<int32_t*>(MEM_REALLOC(heap.slotOf, n * sizeof(int32_t)));
    heap.capacity = valueCapacity_;
}

void CDS_Priority::Build(SelectionHeap& heap, bool largest) {
    HeapReserve(heap);
    heap.largest = largest;
    // CompareValues answers 1 between two equal reals when the precision is 0, so
    // a scan for the largest then keeps the last of equal priorities.
    heap.lastWins = largest && !(DS.Precision > 0.0);
    heap.size = count_;
    for (int32_t i = 0; i < count_; ++i) {
        heap.nodes[i] = HeapNode{Key(i), i};
        heap.slotOf[i] = i;
    }
    for (int32_t slot = count_ / 2 - 1; slot >= 0; --slot) SiftDown(heap, slot);
    heap.built = true;
}

void CDS_Priority::Drop(SelectionHeap& heap) {
    heap.built = false;
    heap.size = 0;
}

void CDS_Priority::DropHeaps() {
    Drop(heaps_[0]);
    Drop(heaps_[1]);
}

void CDS_Priority::HeapInsert(SelectionHeap& heap, int32_t entry) {
    HeapReserve(heap);
    const int32_t slot = heap.size++;
    heap.nodes[slot] = HeapNode{Key(entry), entry};
    heap.slotOf[entry] = slot;
    SiftUp(heap, slot);
}

void CDS_Priority::HeapRemove(SelectionHeap& heap, int32_t entry) {
    const int32_t slot = heap.slotOf[entry];
    const int32_t last = --heap.size;
    if (slot == last) return;
    heap.nodes[slot] = heap.nodes[last];
    heap.slotOf[heap.nodes[slot].entry] = slot;
    HeapFix(heap, heap.nodes[slot].entry);
}

// The entry at position `from` now lives at position `to` (with the same priority).
void CDS_Priority::HeapMove(SelectionHeap& heap, int32_t from, int32_t to) {
    const int32_t slot = heap.slotOf[from];
    heap.nodes[slot].entry = to;
    heap.slotOf[to] = slot;
    HeapFix(heap, to);
}

// Restores the order around an entry whose node changed (its key renewed here).
void CDS_Priority::HeapFix(SelectionHeap& heap, int32_t entry) {
    const int32_t slot = heap.slotOf[entry];
    heap.nodes[slot].key = Key(entry);
    SiftUp(heap, slot);
    if (heap.slotOf[entry] == slot) SiftDown(heap, slot);
}

// ---------------------------------------------------------------------------
// Selection

int32_t CDS_Priority::Scan(bool largest) const {
    const double epsilon = DS.Precision;
    const int32_t wanted = largest ? 1 : -1;
    int32_t best = 0;
    for (int32_t i = 1; i < count_; ++i) {
        if (CompareValues(&priorities_[i], &priorities_[best], epsilon) == wanted) best = i;
    }
    return best;
}

// The heap's first entry is the scan's answer unless another priority lies within
// the precision of the first key (CompareValues then stops ordering by value):
// the scan can only end on an entry whose key is the extreme one or near it, and
// among entries of the extreme key it keeps the first (the last when the
// precision is 0 and it looks for the largest). So the heap answers when no other
// key is near its first key, and the scan answers otherwise.
int32_t CDS_Priority::Select(bool largest) {
    if (count_ == 0) return -1;
    SelectionHeap& heap = heaps_[largest ? 1 : 0];
    const double epsilon = DS.Precision;
    if (unordered_ != 0 || std::isnan(epsilon) || (count_ < kHeapThreshold && !heap.built)) return Scan(largest);
    if (heap.built && heap.lastWins != (largest && !(epsilon > 0.0))) Drop(heap);
    if (!heap.built) Build(heap, largest);
    if (NearTop(heap, epsilon)) return Scan(largest);
    return heap.nodes[0].entry;
}

// ---------------------------------------------------------------------------
// Entries

void CDS_Priority::Grow() {
    // By half again (at least 16 slots), so that adding stays amortised constant.
    const int64_t grown = static_cast<int64_t>(count_) + std::max<int64_t>(16, count_ / 2);
    DS_GrowSlots(&values_, &valueCapacity_, grown);
    DS_GrowSlots(&priorities_, &priorityCapacity_, grown);
}

void CDS_Priority::Add(const ScriptValue* value, const ScriptValue* priority) {
    // Copy first: either may be one of the slots, which growth moves.
    ScriptValue valueCopy;
    ScriptValue priorityCopy;
    ScriptValue_CopyNew(&valueCopy, value);
    ScriptValue_CopyNew(&priorityCopy, priority);
    if (count_ >= valueCapacity_ || count_ >= priorityCapacity_) Grow();
    const int32_t entry = count_++;
    ScriptValue_Replace(&values_[entry], valueCopy, &valueCopy);
    ScriptValue_Replace(&priorities_[entry], priorityCopy, &priorityCopy);
    Note(&priorities_[entry]);
    for (SelectionHeap& heap : heaps_) {
        if (heap.built) HeapInsert(heap, entry);
    }
}

int32_t CDS_Priority::FindValue(const ScriptValue* value) const {
    const double epsilon = DS.Precision;
    for (int32_t i = 0; i < count_; ++i) {
        if (CompareValues(&values_[i], value, epsilon) == 0) return i;
    }
    return -1;
}

void CDS_Priority::RemoveAt(int32_t i) {
    for (SelectionHeap& heap : heaps_) {
        if (heap.built) HeapRemove(heap, i);
    }
    Forget(&priorities_[i]);
    ScriptValue_Free(&values_[i]);
    ScriptValue_Free(&priorities_[i]);
    const int32_t last = count_ - 1;
    if (i != last) {
        // The last entry moves into the gap as it is.
        values_[i] = values_[last];
        priorities_[i] = priorities_[last];
        for (SelectionHeap& heap : heaps_) {
            if (heap.built) HeapMove(heap, last, i);
        }
    }
    values_[last] = ScriptValue::Real(0.0);
    priorities_[last] = ScriptValue::Real(0.0);
    --count_;
}

void CDS_Priority::ChangePriority(const ScriptValue* value, const ScriptValue* priority) {
    const int32_t i = FindValue(value);
    if (i < 0) return;
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, priority);
    Forget(&priorities_[i]);
    ScriptValue_Replace(&priorities_[i], copy, &copy);
    Note(&priorities_[i]);
    for (SelectionHeap& heap : heaps_) {
        if (heap.built) HeapFix(heap, i);
    }
}

void CDS_Priority::DeleteValue(const ScriptValue* value) {
    const int32_t i = FindValue(value);
    if (i >= 0) RemoveAt(i);
}

void CDS_Priority::DeleteMin(ScriptValue* result) {
    ScriptValue_SetReal(result, 0.0);
    const int32_t best = Select(false);
    if (best < 0) return;
    ScriptValue_Copy(result, &values_[best]);
    RemoveAt(best);
}

void CDS_Priority::DeleteMax(ScriptValue* result) {
    ScriptValue_SetReal(result, 0.0);
    const int32_t best = Select(true);
    if (best < 0) return;
    ScriptValue_Copy(result, &values_[best]);
    RemoveAt(best);
}

const ScriptValue* CDS_Priority::FindMin() {
    const int32_t best = Select(false);
    return best >= 0 ? &values_[best] : nullptr;
}

const ScriptValue* CDS_Priority::FindMax() {
    const int32_t best = Select(true);
    return best >= 0 ? &values_[best] : nullptr;
}

const ScriptValue* CDS_Priority::FindPriority(const ScriptValue* value) const {
    const int32_t i = FindValue(value);
    return i >= 0 ? &priorities_[i] : nullptr;
}

void CDS_Priority::ReleaseArrays() {
    DS_FreeSlots(values_, valueCapacity_);
    DS_FreeSlots(priorities_, priorityCapacity_);
    values_ = nullptr;
    priorities_ = nullptr;
    valueCapacity_ = 0;
    priorityCapacity_ = 0;
    count_ = 0;
    for (SelectionHeap& heap : heaps_) {
        MEM_FREE(heap.nodes);
        MEM_FREE(heap.slotOf);
        heap = SelectionHeap{};
    }
    unordered_ = 0;
}

void CDS_Priority::Clear() { ReleaseArrays(); }

void CDS_Priority::Copy(const CDS_Priority* source) {
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    DS_CopySlots(&values_, &valueCapacity_, source->values_, source->valueCapacity_);
    DS_CopySlots(&priorities_, &priorityCapacity_, source->priorities_, source->priorityCapacity_);
    count_ = source->count_;
    Recount();
}

char* CDS_Priority::Write() const {
    CStream stream(0);
    stream.WriteInteger(DS_FORM_PRIORITY);
    stream.WriteInteger(count_);
    for (int32_t i = 0; i < count_; ++i) DS_WriteValue(&stream, &priorities_[i]);
    for (int32_t i = 0; i < count_; ++i) DS_WriteValue(&stream, &values_[i]);
    return DS_StreamToText(stream);
}

bool CDS_Priority::Read(const char* text, bool legacy) {
    DS_TextReader reader(text, DS_FORM_PRIORITY);
    int32_t count = 0;
    if (!reader.Matches() || !reader.ReadCount(&count, 2 * DS_MinRecordBytes(legacy))) return false;
    ScriptValue* priorities = DS_NewSlots(count);
    ScriptValue* values = DS_NewSlots(count);
    if (!DS_ReadValues(priorities, count, reader.Stream(), legacy)) {
        MEM_FREE(priorities);
        MEM_FREE(values);
        return false;
    }
    if (!DS_ReadValues(values, count, reader.Stream(), legacy)) {
        DS_FreeSlots(priorities, count);
        MEM_FREE(values);
        return false;
    }
    ReleaseArrays();
    values_ = values;
    priorities_ = priorities;
    valueCapacity_ = count;
    priorityCapacity_ = count;
    count_ = count;
    Recount();
    return true;
}
