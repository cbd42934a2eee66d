// CDS_List: the ds_list container, an array of runtime values.
//
// values[0] to values[count - 1] are the list. Slots from count up to the
// capacity hold no element: a real 0 when never used or vacated by Delete,
// undefined after Clear; they become visible again only through Set past the end,
// and they travel with Copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/value/value.h"

class CDS_List {
public:
    CDS_List() = default;
    // Clear (nested containers included), then free the values.
    ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* object);

    // Appends a copy. When full the capacity grows by max(16, capacity / 8). A real
    // into a free slot (the common case) is copied here; the rest goes out of line.
    void Add(const ScriptValue* value) {
        if ((value->kind & KIND_MASK) == KIND_REAL && AppendInPlace(value)) [[likely]] {
            return;
        }
        AddSlow(value);
    }
    // Appends a copy of a real (any nesting mark kept) when there is a free slot;
    // false, and nothing done, when the list is full. The caller has checked the
    // kind.
    bool AppendInPlace(const ScriptValue* real) {
        if (count_ >= capacity_) [[unlikely]] {
            return false;
        }
        values_[count_++] = *real;
        return true;
    }
    // Inserts a copy before index; 0 <= index <= count, else nothing.
    void Insert(int32_t index, const ScriptValue* value);
    // Stores a copy at index (index >= 0), extending the list to index + 1 when it
    // is shorter. `previous`, when given, receives a copy of what the slot held.
    void Set(int32_t index, const ScriptValue* value, ScriptValue* previous = nullptr);
    // Overwrites an element with a copy; 0 <= index < count, else nothing.
    void Replace(int32_t index, const ScriptValue* value);
    // Removes an element; 0 <= index < count, else nothing. A nested container that
    // the element names survives.
    void Delete(int32_t index);
    // Destroys the nested containers of marked elements, releases every element;
    // count 0, the capacity stays.
    void Clear();

    // The element at index; null outside 0 to count - 1.
    ScriptValue* GetItem(int32_t index) const {
        return static_cast<uint32_t>(index) < static_cast<uint32_t>(count_) ? &values_[index] : nullptr;
    }
    // values[0] to values[count - 1]; the caller checks its index against Size().
    ScriptValue* Items() const { return values_; }
    int32_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }
    int32_t Capacity() const { return capacity_; }

    // The first index whose element compares equal (CompareValues within the ds
    // precision); -1 when none does.
    int32_t FindIndex(const ScriptValue* value) const;
    // Stable insertion-sort order: ascending keeps equal elements in their order,
    // descending reverses them. Values move as raw 16-byte blocks.
    void Sort(bool ascending);
    // count * 8 random swaps (Random_IRandom).
    void Shuffle();
    // Becomes a copy of the source, count, capacity and the slots past the count
    // included; marks are kept (a shallow copy). A null source clears the list.
    void Copy(const CDS_List* source);

    // The text form: identifier 301, the count, then each element's value record
    // (data/ds/ds_text_form.h), as uppercase hex. A MemoryManager block the caller
    // frees. Nesting marks are not carried.
    char* Write() const;
    // Rebuilds the list from a text form (legacy value records when legacy is set):
    // Clear (nested containers included), then count = capacity = the count read.
    // False, and the list as it was, when the text is not a list's or does not
    // hold what it says.
    bool Read(const char* text, bool legacy);

    // True while Clear runs (nested-container destruction skips this list).
    bool IsClearing() const { return clearing_; }

private:
    friend struct DS_NestedWalk;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    ScriptValue* values_ = nullptr;  // capacity_ slots; slots past the capacity are zero
    bool clearing_ = false;

    // Raises the capacity to n slots; new slots read as real 0.
    void GrowTo(int64_t n);
    // Add for every value and every count.
    void AddSlow(const ScriptValue* value);
};

// ds_list_destroy: deletes the list and frees its entry. A free entry inside the
// table is accepted silently; an index outside it reports the index error. The
// entry stays filled while the list is destroyed, so a mark inside it that leads
// back to it is seen as a cycle.
void DS_ListDestroy(int32_t index);
