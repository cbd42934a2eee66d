// CDS_Queue: the ds_queue container, first in first out. values[head] to
// values[tail - 1] are the queue; slots before head still hold the values already
// dequeued until a compaction moves later values over them or Clear releases them,
// and the text form carries every slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/value/value.h"

class CDS_Queue {
public:
    CDS_Queue() = default;
    // Clear, then free the array.
    ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* object);

    // Appends a copy at the tail; the array grows to tail + 16 slots when full.
    void Enqueue(const ScriptValue* value);
    // The head slot, then head + 1; null when empty. Once the dequeued part is
    // beyond 16 slots and half the used part, the queue moves down to slot 0 (the
    // answered slot lies past the new tail and keeps its value).
    ScriptValue* Dequeue();
    // The first and last values, or null when empty.
    ScriptValue* Head() const { return head_ < tail_ ? &values_[head_] : nullptr; }
    ScriptValue* Tail() const { return head_ < tail_ ? &values_[tail_ - 1] : nullptr; }
    int32_t Size() const { return tail_ - head_; }
    bool Empty() const { return head_ == tail_; }
    int32_t HeadIndex() const { return head_; }
    int32_t TailIndex() const { return tail_; }
    int32_t Slots() const { return slots_; }
    // Slot i (0 to slots - 1, dequeued and unused slots included), or null.
    const ScriptValue* GetSlot(int32_t i) const { return i >= 0 && i < slots_ ? &values_[i] : nullptr; }

    // head = tail = 0, every slot released, slots 0 (the block stays for reuse).
    void Clear();
    // Becomes a copy of the source: head, tail, slots and every slot. A null source
    // clears.
    void Copy(const CDS_Queue* source);

    // The text form: identifier 201, tail, head, slots, then every slot from 0.
    char* Write() const;
    // Rebuilds the queue; tail is clamped to 0..slots and head to 0..tail. False,
    // and no change, when the text is not a queue's or does not hold its slots.
    bool Read(const char* text, bool legacy);

private:
    int32_t tail_ = 0;
    int32_t head_ = 0;
    int32_t slots_ = 0;
    int32_t blockSlots_ = 0;  // slots the block holds (slots_ may be less after Clear)
    ScriptValue* values_ = nullptr;
};

// Native queue helpers of the platform services: each behaves as its builtin,
// the missing-queue error ("Data structure with index does not exist.") included.

// A new queue; answers its index.
int32_t DS_QueueCreate();

// One entry for DS_QueueEnqueue: the text when given, else the real.
struct DsQueueEntry {
    double real;
    const char* text;
};
// Enqueues the entries in order; a text is stored as a string holding its own
// copy. Nothing for a negative index or a count below 1.
void DS_QueueEnqueue(int32_t queue, int32_t count, const DsQueueEntry* entries);
// Dequeues into the result (released first; undefined when the queue is empty or
// missing). Nothing for a negative index.
void DS_QueueDequeue(int32_t queue, ScriptValue* result);
// The queue's size; 0 for a negative index or a missing queue.
int32_t DS_QueueSize(int32_t queue);
// Clears the queue. Nothing for a negative index.
void DS_QueueClear(int32_t queue);
