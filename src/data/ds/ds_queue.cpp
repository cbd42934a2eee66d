/*
 * Keeps a sliding window over one array of slots: Enqueue writes at tail_ and Dequeue advances
 * head_, so values stay where they are until the dequeued part is large enough to compact. The
 * sizes must stay in order, tail_ within slots_ and slots_ within blockSlots_, because Clear sets
 * slots_ to 0 but keeps the block for the next Enqueue or Copy. The native helpers at the end look
 * an index up through DS_Check and then call the same methods.
 */
#include "data/ds/ds_queue.h"

#include <algorithm>

#include "core/memory_manager.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_slots.h"
#include "data/ds/ds_text_form.h"

void* CDS_Queue::operator new(size_t size) { return MEM_ALLOC(size); }
void CDS_Queue::operator delete(void* object) { MEM_FREE(object); }

CDS_Queue::~CDS_Queue() {
    Clear();
    // Clear keeps the block, so it has to be freed separately here.
    MEM_FREE(values_);
}

void CDS_Queue::Enqueue(const ScriptValue* value) {
    // Copy first: the value may be one of the slots, which growth moves.
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, value);
    if (tail_ >= slots_) {
        // The sum is made in 64 bits so that DS_GrowSlots can test it against its limit before it
        // is narrowed. After Clear, a kept block of 16 slots or more is used again without a
        // reallocation.
        const int64_t grown = static_cast<int64_t>(tail_) + 16;
        if (grown > blockSlots_) DS_GrowSlots(&values_, &blockSlots_, grown);
        slots_ = static_cast<int32_t>(grown);
    }
    ScriptValue_Replace(&values_[tail_], copy, &copy);
    ++tail_;
}

ScriptValue* CDS_Queue::Dequeue() {
    if (head_ == tail_) return nullptr;
    const int32_t answered = head_;
    ++head_;
    if (head_ > 16 && head_ > tail_ / 2) {
        // With tail 20, the call that brings head to 17 copies slots 17 to 19 down to 0 to 2 and
        // leaves tail 3. Because head is more than half of tail, the copied range always ends
        // below the answered slot (16 here), so the returned pointer still reads the dequeued
        // value.
        for (int32_t i = 0; i < tail_ - head_; ++i) ScriptValue_Copy(&values_[i], &values_[head_ + i]);
        tail_ -= head_;
        head_ = 0;
    }
    return &values_[answered];
}

void CDS_Queue::Clear() {
    for (int32_t i = 0; i < slots_; ++i) ScriptValue_Free(&values_[i]);
    head_ = 0;
    tail_ = 0;
    slots_ = 0;
}

void CDS_Queue::Copy(const CDS_Queue* source) {
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    if (source->slots_ > blockSlots_) DS_GrowSlots(&values_, &blockSlots_, source->slots_);
    // slots_ is about to shrink to the source's count, and a later Clear would no longer reach the
    // slots past it, so they are released now.
    for (int32_t i = source->slots_; i < slots_; ++i) ScriptValue_Free(&values_[i]);
    for (int32_t i = 0; i < source->slots_; ++i) ScriptValue_Copy(&values_[i], &source->values_[i]);
    head_ = source->head_;
    tail_ = source->tail_;
    slots_ = source->slots_;
}

char* CDS_Queue::Write() const {
    CStream stream(0);
    stream.WriteInteger(DS_FORM_QUEUE);
    stream.WriteInteger(tail_);
    stream.WriteInteger(head_);
    stream.WriteInteger(slots_);
    for (int32_t i = 0; i < slots_; ++i) DS_WriteValue(&stream, &values_[i]);
    return DS_StreamToText(stream);
}

bool CDS_Queue::Read(const char* text, bool legacy) {
    DS_TextReader reader(text, DS_FORM_QUEUE);
    int32_t tail = 0;
    int32_t head = 0;
    int32_t slots = 0;
    if (!reader.Matches() || !reader.ReadField(&tail) || !reader.ReadField(&head) ||
        !reader.ReadCount(&slots, DS_MinRecordBytes(legacy))) {
        return false;
    }
    ScriptValue* values = DS_NewSlots(slots);
    if (!DS_ReadValues(values, slots, reader.Stream(), legacy)) {
        MEM_FREE(values);
        return false;
    }
    Clear();
    MEM_FREE(values_);
    values_ = values;
    blockSlots_ = slots;
    slots_ = slots;
    // The text's head and tail are only trusted inside the slots.
    tail_ = std::clamp(tail, 0, slots);
    // The bound is the tail already corrected: 4 slots with tail 9 and head 6 become tail 4 and
    // head 4, an empty queue.
    head_ = std::clamp(head, 0, tail_);
    return true;
}

// ---------------------------------------------------------------------------
// Native helpers

int32_t DS_QueueCreate() { return DS.Queues.Add(new CDS_Queue()); }

void DS_QueueEnqueue(int32_t queue, int32_t count, const DsQueueEntry* entries) {
    if (queue < 0 || count < 1) return;
    CDS_Queue* q = DS_Check(DS.Queues, queue);
    if (q == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        ScriptValue v = ScriptValue::Real(entries[i].real);
        if (entries[i].text != nullptr) ScriptValue_NewString(&v, entries[i].text);
        q->Enqueue(&v);
        // Enqueue stored its own copy, so the temporary gives up its string on every turn.
        ScriptValue_Free(&v);
    }
}

void DS_QueueDequeue(int32_t queue, ScriptValue* result) {
    if (queue < 0) return;
    ScriptValue_Free(result);
    CDS_Queue* q = DS_Check(DS.Queues, queue);
    if (q == nullptr) return;
    const ScriptValue* slot = q->Dequeue();
    if (slot != nullptr) ScriptValue_Copy(result, slot);
}

int32_t DS_QueueSize(int32_t queue) {
    if (queue < 0) return 0;
    const CDS_Queue* q = DS_Check(DS.Queues, queue);
    return q != nullptr ? q->Size() : 0;
}

void DS_QueueClear(int32_t queue) {
    if (queue < 0) return;
    CDS_Queue* q = DS_Check(DS.Queues, queue);
    if (q != nullptr) q->Clear();
}
