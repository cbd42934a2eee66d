// CDS_Stack: the ds_stack container, last in first out. values[0] is the bottom,
// values[count - 1] the top; the array grows 16 slots at a time. A popped slot
// keeps its value until a later push overwrites it or Clear releases it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/value/value.h"

class CDS_Stack {
public:
    CDS_Stack() = default;
    // Clear.
    ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* object);

    // Pushes a copy.
    void Push(const ScriptValue* value);
    // The top slot, then count - 1; null when empty. The slot is the stack's: copy
    // it before the next push.
    ScriptValue* Pop();
    // The top slot, or null.
    ScriptValue* Top() const { return count_ > 0 ? &values_[count_ - 1] : nullptr; }
    int32_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }
    int32_t Capacity() const { return capacity_; }
    // The value at a depth from the bottom (0 to count - 1), or null.
    const ScriptValue* GetItem(int32_t index) const { return index >= 0 && index < count_ ? &values_[index] : nullptr; }

    // Releases every slot, frees the array; count and capacity 0.
    void Clear();
    // Becomes a copy of the source, the slots past the count included; a null
    // source clears.
    void Copy(const CDS_Stack* source);

    // The text form: identifier 101, the count, then the values from the bottom.
    char* Write() const;
    // Rebuilds the stack (capacity = count); false, and no change, when the text is
    // not a stack's or does not hold what it says.
    bool Read(const char* text, bool legacy);

private:
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    ScriptValue* values_ = nullptr;  // capacity_ slots

    void Release();
};
