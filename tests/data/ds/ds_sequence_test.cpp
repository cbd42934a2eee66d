/*
 * Tests a stack, a queue and a priority queue of script values. Stack and queue are driven by
 * hand, with their capacity and index figures checked at the points where storage grows or is
 * compacted. The priority queue is compared with a plain scan that defines which entry must be
 * chosen, under several precisions and mixtures of priorities. The comparison precision is shared
 * state set through DS_SetPrecision, so the order of those calls matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "ds_test_support.h"

namespace ds_sequence_test {

using StackTest = DsTest;
using QueueTest = DsTest;
using PriorityTest = DsTest;

ScriptValue R(double d) { return ScriptValue::Real(d); }

// Checks last-in, first-out order along with the growth of the storage, copying and clearing. Pop
// and Top on an empty stack give null.
TEST_F(StackTest, PushPopTop) {
    CDS_Stack s;
    EXPECT_EQ(s.Pop(), nullptr);
    EXPECT_EQ(s.Top(), nullptr);
    for (double d : {1.0, 2.0, 3.0}) {
        const ScriptValue v = R(d);
        s.Push(&v);
    }
    EXPECT_EQ(s.Capacity(), 16);
    EXPECT_EQ(s.Pop()->real, 3.0);
    EXPECT_EQ(s.Pop()->real, 2.0);
    EXPECT_EQ(s.Top()->real, 1.0);
    EXPECT_EQ(s.Size(), 1);
    for (int i = 0; i < 20; ++i) {
        // The wrapper ends with each pass, while the stack goes on to return the text later, so
        // the stack cannot rely on it.
        const Val v(std::to_string(i).c_str());
        s.Push(v.get());
    }
    EXPECT_EQ(s.Capacity(), 32);  // count + 16 when full
    // The argument points into the stack's own storage and must be read correctly while the stack
    // is being changed.
    s.Push(s.Top());              // a value of the stack itself
    EXPECT_EQ(TextOf(s.Top()), "19");
    CDS_Stack copy;
    copy.Copy(&s);
    EXPECT_EQ(copy.Size(), s.Size());
    EXPECT_EQ(copy.Capacity(), s.Capacity());
    // Popping from the copy leaves the original as it was, since both have their own entries.
    EXPECT_EQ(TextOf(copy.Pop()), "19");
    copy.Copy(nullptr);
    EXPECT_TRUE(copy.Empty());
    s.Clear();
    // Clearing a stack gives up its capacity too.
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_TRUE(s.Empty());
}

// Dequeuing only advances the head index; once the head passes half of the tail index, the
// remaining entries are moved to the front.
TEST_F(QueueTest, EnqueueDequeueAndCompaction) {
    CDS_Queue q;
    EXPECT_EQ(q.Dequeue(), nullptr);
    EXPECT_EQ(q.Head(), nullptr);
    EXPECT_EQ(q.Tail(), nullptr);
    const ScriptValue one = R(1);
    q.Enqueue(&one);
    // With a single entry, both ends are the same slot.
    EXPECT_EQ(q.Head(), q.Tail());
    EXPECT_EQ(q.Dequeue()->real, 1.0);
    q.Clear();
    for (int i = 0; i < 40; ++i) {
        const ScriptValue v = R(i);
        q.Enqueue(&v);
    }
    for (int i = 0; i < 25; ++i) {
        const ScriptValue* v = q.Dequeue();
        ASSERT_NE(v, nullptr);
        // Read after Dequeue has returned, so the value must still be intact when that very call
        // compacted the storage, as it does for 20.
        EXPECT_EQ(v->real, i);
        if (i == 16) {
            EXPECT_EQ(q.HeadIndex(), 17);  // 17 is not above 40 / 2
            EXPECT_EQ(q.TailIndex(), 40);
        }
        if (i == 20) {
            EXPECT_EQ(q.HeadIndex(), 0);  // 21 > 20: compacted
            EXPECT_EQ(q.TailIndex(), 19);
        }
    }
    // After compaction 19 entries were left. Four more were taken, which moves the head to 4, not
    // above 19 / 2, so no second compaction follows.
    EXPECT_EQ(q.Size(), 15);
    EXPECT_EQ(q.Head()->real, 25.0);
    EXPECT_EQ(q.Tail()->real, 39.0);
    CDS_Queue copy;
    copy.Copy(&q);
    // A copy keeps the indices and slots as they are, without packing the entries; the loop below
    // also compares slots that have already been dequeued.
    EXPECT_EQ(copy.HeadIndex(), q.HeadIndex());
    EXPECT_EQ(copy.TailIndex(), q.TailIndex());
    EXPECT_EQ(copy.Slots(), q.Slots());
    for (int32_t i = 0; i < q.Slots(); ++i) EXPECT_EQ(copy.GetSlot(i)->real, q.GetSlot(i)->real) << i;
    q.Clear();
    EXPECT_EQ(q.Slots(), 0);
    EXPECT_TRUE(q.Empty());
    q.Enqueue(&one);  // the kept block is reused
    EXPECT_EQ(q.Slots(), 16);
}

// Goes through the functions that take an index. An entry with a null text stands for its number,
// otherwise for its text.
TEST_F(QueueTest, NativeHelpers) {
    DsErrorCapture errors;
    const int32_t index = DS_QueueCreate();
    std::string text = "reply";
    const DsQueueEntry entries[] = {{4.0, nullptr}, {0.0, text.c_str()}};
    DS_QueueEnqueue(index, 2, entries);
    text = "changed";  // the queue holds its own copy
    EXPECT_EQ(DS_QueueSize(index), 2);
    Val out;
    DS_QueueDequeue(index, out.get());
    EXPECT_EQ(out.v.real, 4.0);
    DS_QueueDequeue(index, out.get());
    EXPECT_EQ(out.v.kind, KIND_STRING);
    EXPECT_EQ(TextOf(out.get()), "reply");
    // Dequeuing from an empty queue overwrites the output with undefined and, as checked below,
    // reports no error.
    DS_QueueDequeue(index, out.get());
    EXPECT_EQ(out.v.kind, KIND_UNDEFINED);
    DS_QueueEnqueue(index, 1, entries);
    DS_QueueClear(index);
    EXPECT_EQ(DS_QueueSize(index), 0);
    EXPECT_EQ(errors.Take(), "");
    // The index -1 is accepted quietly and counts as an empty queue, whereas an unknown index
    // further on gives 0 and reports an error.
    EXPECT_EQ(DS_QueueSize(-1), 0);
    DS_QueueEnqueue(-1, 1, entries);
    EXPECT_EQ(errors.Take(), "");
    EXPECT_EQ(DS_QueueSize(index + 50), 0);
    EXPECT_THAT(errors.Take(), testing::HasSubstr(DS_ERROR_NO_INDEX));
    // Take hands the object over, so it is deleted here.
    delete DS.Queues.Take(index);
}

// The selection as defined: a scan from position 0 that takes each later entry
// comparing -1 (smallest) or 1 (largest) against the best so far.
int32_t ReferenceSelect(const CDS_Priority& p, bool largest) {
    // The queue must not be empty, since position 0 is returned without a look at the size. An
    // entry that compares equal does not replace the best, so the lowest position wins.
    int32_t best = 0;
    for (int32_t i = 1; i < p.Size(); ++i) {
        if (CompareValues(p.GetPriority(i), p.GetPriority(best), DS.Precision) == (largest ? 1 : -1)) best = i;
    }
    return best;
}

// Among equal priorities the entry at the lowest position is chosen, and a deletion changes
// positions, so the order of later choices depends on it.
TEST_F(PriorityTest, SelectionTakesTheLowestPositionAmongEquals) {
    CDS_Priority p;
    Val out;
    // Deleting from an empty queue yields the real 0, while FindMin on it yields null.
    p.DeleteMax(out.get());
    EXPECT_EQ(out.v.kind, KIND_REAL);
    EXPECT_EQ(out.v.real, 0.0);
    EXPECT_EQ(p.FindMin(), nullptr);
    const Val a("a");
    const Val b("b");
    const Val c("c");
    const ScriptValue five = R(5);
    const ScriptValue one = R(1);
    p.Add(a.get(), &five);
    p.Add(b.get(), &one);
    p.Add(c.get(), &one);
    // The entries b and c tie at priority 1 in positions 1 and 2, so b goes first.
    p.DeleteMin(out.get());
    EXPECT_EQ(TextOf(out.get()), "b");
    EXPECT_EQ(TextOf(p.GetValue(1)), "c");  // the last entry moved into the gap
    p.DeleteMin(out.get());
    EXPECT_EQ(TextOf(out.get()), "c");
    EXPECT_EQ(TextOf(p.FindMax()), "a");
    EXPECT_EQ(p.Size(), 1);
}

// Looks entries up by value, where numbers count as equal if they lie within the current
// precision; near is 1e-9 away from the stored 2.0.
TEST_F(PriorityTest, ValuesAreFoundWithinThePrecision) {
    CDS_Priority p;
    const ScriptValue v = R(2.0);
    const ScriptValue prio = R(7.0);
    p.Add(&v, &prio);
    const ScriptValue near = R(2.000000001);
    ASSERT_NE(p.FindPriority(&near), nullptr);
    EXPECT_EQ(p.FindPriority(&near)->real, 7.0);
    DS_SetPrecision(0);
    // At precision 0 not even the identical number matches.
    EXPECT_EQ(p.FindPriority(&v), nullptr);
    // A precision above 0 is needed again, or the changes below would not find their entry.
    DS_SetPrecision(1e-8);
    const ScriptValue newPrio = R(-1);
    p.ChangePriority(&v, &newPrio);
    EXPECT_EQ(p.FindPriority(&v)->real, -1.0);
    const ScriptValue other = R(3);
    p.ChangePriority(&other, &prio);  // missing: nothing
    p.DeleteValue(&other);
    EXPECT_EQ(p.Size(), 1);
    p.DeleteValue(&v);
    EXPECT_TRUE(p.Empty());
}

// Random operations on large queues: every selection equals the defining scan,
// with and without the heap condition (precision 0, ordinary, large, tiny
// priorities, strings and NaN among the priorities).
TEST_F(PriorityTest, SelectionMatchesTheScanUnderEveryCondition) {
    struct Mode {
        const char* name;
        double precision;
        int kinds;  // 0 integers, 1 reals with ties, 2 tiny reals, 3 mixed kinds, 4 near neighbours
    };
    const Mode modes[] = {
        {"integers", 1e-8, 0},        {"precision 0", 0.0, 0},      {"ties", 1e-8, 1},
        {"large precision", 0.5, 1},  {"tiny priorities", 1e-8, 2}, {"mixed kinds", 1e-8, 3},
        {"near neighbours", 1e-8, 4},
    };
    for (const Mode& mode : modes) {
        DS_SetPrecision(mode.precision);
        // Seeded anew in each mode, so a failure can be repeated without the modes before it.
        std::mt19937 random(7);
        CDS_Priority p;
        // Numbers the values in order of addition, so each value identifies one entry even when
        // priorities tie.
        int serial = 0;
        auto priority = [&](Val& out) {
            switch (mode.kinds) {
                case 0:
                    out.v = R(static_cast<double>(random() % 1000));
                    break;
                case 1:
                    // Quarter steps from 0 to 4.75 give many exact ties. At precision 0.5,
                    // neighbouring steps also fall within it, so closeness does not carry over:
                    // 1.0 is near 1.25, but 1.75 is not near 1.0.
                    out.v = R(static_cast<double>(random() % 20) / 4.0);
                    break;
                case 2:
                    // The largest is 4.9e-9, so all of these lie within the precision of one
                    // another.
                    out.v = R(static_cast<double>(random() % 50) * 1e-10);
                    break;
                // Neighbouring floats near 0.1 lie about 7.5e-9 apart: within the precision.
                case 4:
                    // The added 0, 4e-9 or 8e-9 stays below the precision, while different
                    // thousandths are clearly apart.
                    out.v = R(static_cast<double>(random() % 200) / 1000.0 + static_cast<double>(random() % 3) * 4e-9);
                    break;
                default:
                    switch (random() % 5) {
                        case 0:
                            ScriptValue_NewString(out.get(), (random() % 2) != 0 ? "x" : "y");
                            break;
                        case 1:
                            out.v = R(std::nan(""));
                            break;
                        case 2:
                            out.v = R(INFINITY);
                            break;
                        default:
                            out.v = R(static_cast<double>(random() % 30));
                            break;
                    }
            }
        };
        for (int step = 0; step < 3000; ++step) {
            const uint32_t op = random() % 10;
            // Below 40 entries each step adds, so the queue is never empty when the scan or a
            // deletion needs an entry.
            if (op < 5 || p.Size() < 40) {
                Val prio;
                priority(prio);
                const ScriptValue value = R(serial++);
                p.Add(&value, prio.get());
            } else if (op < 7) {
                const bool largest = op == 6;
                // Worked out before the deletion, which removes the entry and may move another
                // into its place.
                const int32_t expected = ReferenceSelect(p, largest);
                const double expectedValue = p.GetValue(expected)->real;
                Val out;
                if (largest)
                    p.DeleteMax(out.get());
                else
                    p.DeleteMin(out.get());
                ASSERT_EQ(out.v.real, expectedValue) << mode.name << " step " << step;
            } else if (op == 7) {
                // The range includes numbers already deleted and the next one not yet used, so a
                // missing target is tried as well.
                const ScriptValue target = R(static_cast<double>(random() % (serial + 1)));
                Val prio;
                priority(prio);
                p.ChangePriority(&target, prio.get());
            } else if (op == 8) {
                const ScriptValue target = R(static_cast<double>(random() % (serial + 1)));
                p.DeleteValue(&target);
            } else {
                // Compares addresses, not numbers, so the chosen position itself must agree with
                // the scan.
                ASSERT_EQ(p.FindMin(), p.GetValue(ReferenceSelect(p, false))) << mode.name << " step " << step;
                ASSERT_EQ(p.FindMax(), p.GetValue(ReferenceSelect(p, true))) << mode.name << " step " << step;
            }
        }
        // The precision changes under a built heap.
        DS_SetPrecision(mode.precision > 0 ? 0.0 : 1e-8);
        ASSERT_EQ(p.FindMax(), p.GetValue(ReferenceSelect(p, true))) << mode.name;
        ASSERT_EQ(p.FindMin(), p.GetValue(ReferenceSelect(p, false))) << mode.name;
        CDS_Priority copy;
        copy.Copy(&p);
        ASSERT_EQ(copy.Size(), p.Size());
        // The copy has its own storage, so values are compared here instead of addresses.
        ASSERT_EQ(copy.FindMin()->real, p.FindMin()->real) << mode.name;
    }
}

}  // namespace ds_sequence_test
