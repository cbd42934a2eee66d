/*
 * Keeps a growable array whose top is at count_ - 1; Pop only lowers count_, so capacity_, not
 * count_, bounds the slots that may still hold a value.
 */
#include "data/ds/ds_stack.h"

#include "core/memory_manager.h"
#include "data/ds/ds_slots.h"
#include "data/ds/ds_text_form.h"

void* CDS_Stack::operator new(size_t size) { return MEM_ALLOC(size); }
void CDS_Stack::operator delete(void* object) { MEM_FREE(object); }

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const ScriptValue* value) {
    // Copy first: the value may be one of the slots, which growth moves.
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, value);
    if (count_ >= capacity_) DS_GrowSlots(&values_, &capacity_, static_cast<int64_t>(count_) + 16);
    ScriptValue_Replace(&values_[count_], copy, &copy);
    ++count_;
}

ScriptValue* CDS_Stack::Pop() {
    if (count_ == 0) return nullptr;
    --count_;
    return &values_[count_];
}

void CDS_Stack::Release() {
    // Popped slots still hold their values: every slot is released.
    DS_FreeSlots(values_, capacity_);
    values_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

void CDS_Stack::Clear() { Release(); }

void CDS_Stack::Copy(const CDS_Stack* source) {
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    // The whole capacity is copied, not just the live values, so popped slots match the source
    // too.
    DS_CopySlots(&values_, &capacity_, source->values_, source->capacity_);
    count_ = source->count_;
}

char* CDS_Stack::Write() const { return DS_WriteSequence(DS_FORM_STACK, values_, count_); }

bool CDS_Stack::Read(const char* text, bool legacy) {
    ScriptValue* values = nullptr;
    int32_t count = 0;
    if (!DS_ReadSequence(text, DS_FORM_STACK, legacy, &values, &count)) return false;
    // Must come before the assignment below, which would otherwise lose the old block, and after
    // the read, which may still fail.
    Release();
    values_ = values;
    count_ = count;
    // No spare slots are kept: after reading 3 values, the next Push grows the array to 19.
    capacity_ = count;
    return true;
}
