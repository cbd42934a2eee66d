/*
 * Exercises the pointer containers (hash, list, linked list and the array family) and the registry
 * that builds and tears down static tables. Containers store pointers, and a delete mode or the
 * array type decides what happens to a value when its entry goes. Ownership is checked in two
 * ways: a static counter of destructor runs, and the memory manager's byte total before and after.
 * Both are process-wide, so a test resets the counter or notes the total right before the step it
 * measures. The registry test records its callbacks in a global log and compares their order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/containers.h"
#include "core/memory_manager.h"
#include "core/static_tables.h"

namespace {

// Counts destructor runs; the derived type checks that deletion goes through the
// virtual destructor.
struct Tracked {
    static int destroyed;
    // A derived object runs this destructor as well, so deleting one TrackedDerived raises both
    // counters.
    virtual ~Tracked() { ++destroyed; }
    int id = 0;
};
int Tracked::destroyed = 0;

struct TrackedDerived : Tracked {
    static int derivedDestroyed;
    ~TrackedDerived() override { ++derivedDestroyed; }
};
int TrackedDerived::derivedDestroyed = 0;

// A Tracked object in a MemoryManager block (for the free and destroy-free modes).
Tracked* NewManagedTracked() { return new (MEM_ALLOC(sizeof(Tracked))) Tracked(); }

// Lists the keys in iteration order. A null value ends the walk just as the end of the table does,
// so the tables passed in must hold non-null pointers.
std::vector<int32_t> Walk(const Hash<int>& table) {
    std::vector<int32_t> keys;
    HashIterator<int> it;
    for (int* v = table.First(&it); v != nullptr; v = it.Advance()) keys.push_back(it.Key());
    return keys;
}

}  // namespace

// --- Hash -------------------------------------------------------------------

TEST(Hash, DuplicateKeysAreKeptFindAndDeleteTakeTheFirstInserted) {
    Hash<int> table(64);
    int a = 1, b = 2;
    table.Insert(7, &a);
    table.Insert(7, &b);
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(table.Find(7), &a);
    // Removing the first entry for 7 uncovers the second one; deleting by key takes out one entry,
    // not all duplicates.
    EXPECT_TRUE(table.Delete(7, DeleteMode::Keep));
    EXPECT_EQ(table.Find(7), &b);
    EXPECT_TRUE(table.Delete(7, DeleteMode::Keep));
    EXPECT_EQ(table.Find(7), nullptr);
    EXPECT_FALSE(table.Delete(7, DeleteMode::Keep));
    EXPECT_EQ(table.Count(), 0);
}

TEST(Hash, KeysSharingABucketChainInInsertionOrder) {
    Hash<int> table(512);
    int v[4] = {};
    // 5, 5 + 512 and 5 - 512 share bucket 5; -1 lives in bucket 511.
    table.Insert(5, &v[0]);
    table.Insert(5 + 512, &v[1]);
    // The key is -507, whose low nine bits in two's complement are 5, so negative keys need no
    // special case when the bucket is picked.
    table.Insert(5 - 512, &v[2]);
    table.Insert(-1, &v[3]);
    const HashBucket<int>& bucket = table.Bucket(5);
    ASSERT_NE(bucket.head, nullptr);
    EXPECT_EQ(bucket.head->key, 5);
    EXPECT_EQ(bucket.head->next->key, 517);
    EXPECT_EQ(bucket.tail->key, -507);
    EXPECT_EQ(bucket.tail->prev->key, 517);
    EXPECT_EQ(table.Bucket(511).head->key, -1);
    EXPECT_EQ(table.Find(517), &v[1]);
    EXPECT_EQ(table.Find(-507), &v[2]);
    EXPECT_EQ(table.Find(-1), &v[3]);
    // 1029 is 5 + 1024 and falls into bucket 5 too, so Find has to compare keys and cannot answer
    // from the bucket alone.
    EXPECT_EQ(table.Find(1029), nullptr);
}

TEST(Hash, DeleteRelinksHeadMiddleAndTail) {
    struct Case {
        const char* name;
        int32_t deleted;
        std::vector<int32_t> left;
    };
    const Case cases[] = {
        {"head", 3, {19, 35}},
        {"middle", 19, {3, 35}},
        {"tail", 35, {3, 19}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hash<int> table(16);
        int v = 0;
        // With 16 buckets the low four bits choose the bucket, and 3, 19 and 35 all give 3.
        for (int32_t k : {3, 19, 35}) table.Insert(k, &v);  // one bucket
        ASSERT_TRUE(table.Delete(c.deleted, DeleteMode::Keep));
        EXPECT_EQ(Walk(table), c.left);
        // The remaining chain is sound both ways.
        const HashBucket<int>& bucket = table.Bucket(3);
        EXPECT_EQ(bucket.head->prev, nullptr);
        EXPECT_EQ(bucket.tail->next, nullptr);
        // Two nodes remain in each case, so head and tail must be direct neighbours in both
        // directions.
        EXPECT_EQ(bucket.head->next, bucket.tail);
        EXPECT_EQ(bucket.tail->prev, bucket.head);
        // 51 also maps to bucket 3. If the delete had left the tail on the removed node, this
        // entry would hang off a dead node and the walk would miss it.
        table.Insert(51, &v);  // appended after the remaining tail
        EXPECT_EQ(Walk(table).back(), 51);
    }
}

TEST(Hash, IterationWalksBucketsInOrderEachFromItsHead) {
    Hash<int> table(8);
    int v = 0;
    for (int32_t k : {12, 3, 4, 11, 20, 7}) table.Insert(k, &v);
    // Buckets: 3 -> {3, 11}, 4 -> {12, 4, 20}, 7 -> {7}.
    EXPECT_EQ(Walk(table), (std::vector<int32_t>{3, 11, 12, 4, 20, 7}));

    HashIterator<int> it;
    table.First(&it);
    while (it.Advance() != nullptr) {
    }
    // Bucket -1 with a null node marks a finished iterator, and advancing it again must stay null
    // rather than start over.
    EXPECT_EQ(it.bucket, -1);
    EXPECT_EQ(it.node, nullptr);
    EXPECT_EQ(it.Advance(), nullptr);
}

TEST(Hash, EmptyOrUncreatedTableEndsIterationAtOnce) {
    Hash<int> empty(512);
    HashIterator<int> it;
    EXPECT_EQ(empty.First(&it), nullptr);
    EXPECT_EQ(it.bucket, -1);
    EXPECT_EQ(it.node, nullptr);

    // A table built without a size has no buckets until Create is called, so each operation has to
    // handle that before it picks a bucket.
    Hash<int> uncreated;
    EXPECT_EQ(uncreated.First(&it), nullptr);
    EXPECT_EQ(it.bucket, -1);
    EXPECT_EQ(uncreated.Find(1), nullptr);
    EXPECT_FALSE(uncreated.Delete(1, DeleteMode::Keep));
    EXPECT_EQ(uncreated.BucketCount(), 0);
}

TEST(Hash, BucketCountIsAPowerOfTwo) {
    // Pairs of the size asked for and the size made: 100 is rounded up to 128, while zero and
    // negative sizes become a single bucket.
    const std::pair<int32_t, int32_t> cases[] = {{512, 512}, {100, 128}, {1, 1}, {0, 1}, {-4, 1}, {1024, 1024}};
    for (auto [asked, made] : cases) {
        Hash<int> table(asked);
        EXPECT_EQ(table.BucketCount(), made) << asked;
        // The mask picks the bucket from the key's low bits, which reaches all buckets only for a
        // power of two: 128 buckets give mask 127, one bucket gives mask 0.
        EXPECT_EQ(table.Mask(), made - 1) << asked;
    }
}

TEST(Hash, DeleteModesDisposeOfValues) {
    struct Case {
        DeleteMode mode;
        bool managed;     // the value lives in a MemoryManager block
        int destructors;  // destructor runs expected
        bool freed;       // the value's block is freed
    };
    // Delete mode is paired with an object from plain new, which the memory manager's total does
    // not include; that is why "freed" is false there although the object is gone. Free releases
    // the block without running a destructor, DestroyFree does both.
    const Case cases[] = {
        {DeleteMode::Keep, true, 0, false},
        {DeleteMode::Delete, false, 1, false},
        {DeleteMode::Free, true, 0, true},
        {DeleteMode::DestroyFree, true, 1, true},
    };
    for (const Case& c : cases) {
        // Removing by key and clearing the whole table must treat the value alike, so each mode
        // runs through both.
        for (bool viaClear : {false, true}) {
            SCOPED_TRACE(static_cast<int>(c.mode) * 10 + viaClear);
            Tracked* value = c.managed ? NewManagedTracked() : new Tracked();
            Hash<Tracked> table(4);
            table.Insert(1, value);
            // Taken after the insert, so the total already holds the node, whose release has to
            // show up as a difference.
            int64_t bytes = MemoryManager::BytesInUse();
            Tracked::destroyed = 0;
            if (viaClear) {
                table.Clear(c.mode);
            } else {
                EXPECT_TRUE(table.Delete(1, c.mode));
            }
            EXPECT_EQ(table.Count(), 0);
            EXPECT_EQ(Tracked::destroyed, c.destructors);
            // The node is always freed; the value's block only when the mode frees it.
            int64_t nodeBytes = static_cast<int64_t>(sizeof(HashNode<Tracked>));
            int64_t valueBytes = c.freed ? static_cast<int64_t>(sizeof(Tracked)) : 0;
            EXPECT_EQ(MemoryManager::BytesInUse(), bytes - nodeBytes - valueBytes);
            // Keep leaves the value with the caller. It was constructed inside a managed block, so
            // the destructor is called by hand before the block is given back.
            if (c.mode == DeleteMode::Keep) {
                value->~Tracked();
                MEM_FREE(value);
            }
        }
    }
}

TEST(Hash, DeleteModeDeleteUsesTheVirtualDestructor) {
    Hash<Tracked> table(4);
    // The table knows its values only as Tracked, so the derived counter moves only if deletion
    // goes through the virtual destructor.
    table.Insert(1, new TrackedDerived());
    table.Insert(2, new TrackedDerived());
    TrackedDerived::derivedDestroyed = 0;
    table.Clear(DeleteMode::Delete);
    EXPECT_EQ(TrackedDerived::derivedDestroyed, 2);
}

TEST(Hash, ClearEmptiesEveryBucketAndDestroyFreesTheBuckets) {
    int64_t bytes = MemoryManager::BytesInUse();
    {
        Hash<int> table;
        table.Create(32);
        int v = 0;
        // A hundred consecutive keys over 32 buckets put three or four nodes into each, so Clear
        // has a chain to free in every bucket.
        for (int32_t k = -50; k < 50; ++k) table.Insert(k, &v);
        EXPECT_EQ(table.Count(), 100);
        table.Clear(DeleteMode::Keep);
        EXPECT_EQ(table.Count(), 0);
        for (int32_t b = 0; b < 32; ++b) {
            EXPECT_EQ(table.Bucket(b).head, nullptr);
            EXPECT_EQ(table.Bucket(b).tail, nullptr);
        }
        EXPECT_TRUE(Walk(table).empty());
        // Gives Destroy a node to release along with the buckets; the table was empty after Clear.
        table.Insert(3, &v);
        table.Destroy(DeleteMode::Keep);
        EXPECT_FALSE(table.IsCreated());
        table.Create(8);  // a destroyed table can be created again
        table.Insert(3, &v);
        EXPECT_EQ(table.Find(3), &v);
    }
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
}

TEST(Hash, UntypedValuesAreFreedByEveryDisposingMode) {
    // A void pointer has no destructor to run, so all three modes come down to freeing the block.
    for (DeleteMode mode : {DeleteMode::Delete, DeleteMode::Free, DeleteMode::DestroyFree}) {
        int64_t bytes = MemoryManager::BytesInUse();
        Hash<void> table(2);
        table.Insert(0, MEM_ALLOC(24));
        table.Clear(mode);
        // The table is still in scope at the comparison below, so its buckets have to be released
        // here for the totals to match.
        table.Destroy(DeleteMode::Keep);
        EXPECT_EQ(MemoryManager::BytesInUse(), bytes) << static_cast<int>(mode);
    }
}

TEST(Hash, RandomInsertsAndDeletesMatchAModelOfPerKeyQueues) {
    // Model: for each key, its values in insertion order (Find answers the front,
    // Delete removes the front).
    std::map<int32_t, std::deque<int*>> model;
    // Sized once and never grown, so the addresses stay valid, and each insert stores a different
    // pointer that tells duplicates of one key apart.
    std::vector<int> values(4000);
    Hash<int> table(16);
    uint32_t x = 99;
    // The comma operator steps x first and then answers its bits 8 to 23. The fixed seed makes
    // each run repeat the same sequence, so a reported step number can be reproduced.
    auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xFFFF; };
    for (int step = 0; step < 4000; ++step) {
        // Keys run from -48 to 48. These 97 keys share 16 buckets, so chains mix different keys
        // with duplicates.
        int32_t key = static_cast<int32_t>(next() % 97) - 48;  // negative keys too
        // About two of three steps insert, so the table grows overall while deletes still hit both
        // present and absent keys.
        if (next() % 3 != 0) {
            table.Insert(key, &values[step]);
            model[key].push_back(&values[step]);
        } else {
            // Indexing the map creates an empty queue for an unseen key, so absence is judged by
            // emptiness; the final comparison skips such queues for the same reason.
            bool present = !model[key].empty();
            ASSERT_EQ(table.Delete(key, DeleteMode::Keep), present) << step;
            if (present) model[key].pop_front();
        }
        int32_t probe = static_cast<int32_t>(next() % 97) - 48;
        int* expected = model[probe].empty() ? nullptr : model[probe].front();
        ASSERT_EQ(table.Find(probe), expected) << step;
    }
    size_t total = 0;
    for (const auto& [key, queue] : model) total += queue.size();
    EXPECT_EQ(static_cast<size_t>(table.Count()), total);
    // The walk visits every node once, each key's nodes in insertion order.
    std::map<int32_t, std::deque<int*>> walked;
    HashIterator<int> it;
    for (int* v = table.First(&it); v != nullptr; v = it.Advance()) walked[it.Key()].push_back(v);
    for (auto& [key, queue] : model) {
        if (queue.empty()) continue;
        EXPECT_EQ(walked[key], queue) << key;
    }
    // The pointers lead into the vector above, so the values must be kept.
    table.Clear(DeleteMode::Keep);
}

// --- List -------------------------------------------------------------------

TEST(List, AddUniqueOnAFullListDoublesFirstAndAnswersTheOldIndex) {
    List<int> list;
    int items[40] = {};
    for (int i = 0; i < 32; ++i) EXPECT_EQ(list.Add(&items[i]), i);
    EXPECT_EQ(list.Capacity(), 32);
    // The capacity doubles from 32 to 64 although the pointer is already present: room is made
    // before the search, so even a call that adds nothing can move the list's storage.
    EXPECT_EQ(list.AddUnique(&items[7]), 7);
    EXPECT_EQ(list.Capacity(), 64);
    EXPECT_EQ(list.Count(), 32);
    EXPECT_EQ(list.AddUnique(&items[32]), 32);
    EXPECT_EQ(list.AddUnique(&items[32]), 32);
    EXPECT_EQ(list.Count(), 33);
    for (int i = 0; i < 33; ++i) EXPECT_EQ(list[i], &items[i]);
}

TEST(List, RemoveAtKeepsOrderAndReleaseZeroesEverything) {
    List<int> list;
    int a = 0, b = 0, c = 0;
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    list.RemoveAt(0);
    list.RemoveAt(5);  // out of range: nothing
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], &b);
    EXPECT_EQ(list[1], &c);
    // IndexOf answers -1 for a pointer that is no longer held; the entries behind the removed one
    // have moved down by one.
    EXPECT_EQ(list.IndexOf(&a), -1);
    list.Release();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
    EXPECT_EQ(list.begin(), nullptr);
    // After Release the list starts over as a new one would, with its first block again holding 32
    // entries.
    EXPECT_EQ(list.AddUnique(&a), 0);  // usable again
    EXPECT_EQ(list.Capacity(), 32);
}

// --- SLinkedList ------------------------------------------------------------

namespace {
std::vector<int> Values(const SLinkedList<Tracked>& list) {
    std::vector<int> out;
    for (auto* n = list.First(); n != nullptr; n = n->next) out.push_back(n->value->id);
    std::vector<int> back;
    // The backward walk puts each value at the front, so sound links give the same order as the
    // forward walk; a wrong prev pointer shows up as a difference.
    for (auto* n = list.Last(); n != nullptr; n = n->prev) back.insert(back.begin(), n->value->id);
    EXPECT_EQ(out, back) << "links disagree";
    EXPECT_EQ(static_cast<int>(out.size()), list.Count());
    return out;
}
}  // namespace

TEST(SLinkedList, LinksStaySoundThroughInsertAndRemove) {
    Tracked t[5];
    for (int i = 0; i < 5; ++i) t[i].id = i;
    SLinkedList<Tracked> list;
    list.Add(&t[1]);
    list.Add(&t[3]);
    list.InsertBefore(list.First(), &t[0]);
    list.InsertBefore(list.Find(&t[3]), &t[2]);
    // A null position means "before the end", so the element is appended.
    list.InsertBefore(nullptr, &t[4]);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 4}));
    // The three removals take the head, the tail and then a middle node, each of which relinks
    // differently; removing the same element again answers false.
    EXPECT_TRUE(list.Remove(&t[0]));
    EXPECT_TRUE(list.Remove(&t[4]));
    EXPECT_TRUE(list.Remove(&t[2]));
    EXPECT_FALSE(list.Remove(&t[2]));
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    // One element may sit in two lists.
    SLinkedList<Tracked> other;
    other.Add(&t[3]);
    EXPECT_EQ(Values(other), (std::vector<int>{3}));
    Tracked::destroyed = 0;
    list.Clear();
    other.Clear();
    // These elements live on the stack, so a list without a stated mode must only drop its nodes;
    // disposing of the values would free memory that was never allocated.
    EXPECT_EQ(Tracked::destroyed, 0);  // Keep mode
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
}

namespace {
// Fills a list of mode M with three values, empties it by Clear or by its
// destructor, and checks what happened to the values.
template <DeleteMode M>
void CheckListDisposal(int expectedDestructors, bool expectedFreed) {
    for (bool byDestructor : {false, true}) {
        SCOPED_TRACE(static_cast<int>(M) * 10 + byDestructor);
        // Delete mode needs an object from plain new, the other modes one inside a managed block,
        // because each has to match the way the value is released.
        constexpr bool managed = M != DeleteMode::Delete;
        Tracked* items[3];
        for (Tracked*& item : items) item = managed ? NewManagedTracked() : new Tracked();
        // Taken with the values allocated but before the list exists. The nodes come and go within
        // the inner scope, so any difference afterwards belongs to the values.
        int64_t bytes = MemoryManager::BytesInUse();
        Tracked::destroyed = 0;
        {
            SLinkedList<Tracked, M> list;
            for (Tracked* item : items) list.Add(item);
            if (!byDestructor) {
                list.Clear();
                EXPECT_EQ(list.Count(), 0);
            }
        }
        EXPECT_EQ(Tracked::destroyed, expectedDestructors);
        int64_t freed = expectedFreed ? 3 * static_cast<int64_t>(sizeof(Tracked)) : 0;
        EXPECT_EQ(MemoryManager::BytesInUse(), bytes - freed);
        // Only in this mode do the values still exist, so the test destroys and frees them itself.
        if (M == DeleteMode::Keep) {
            for (Tracked* item : items) {
                item->~Tracked();
                MEM_FREE(item);
            }
        }
    }
}
}  // namespace

TEST(SLinkedList, ClearAndDestructionUseTheListsDeleteMode) {
    // Each call states the destructor runs expected for three values and whether their managed
    // blocks are released.
    CheckListDisposal<DeleteMode::Keep>(0, false);
    CheckListDisposal<DeleteMode::Delete>(3, false);
    CheckListDisposal<DeleteMode::Free>(0, true);
    CheckListDisposal<DeleteMode::DestroyFree>(3, true);
}

// Tables that only keep their values work with a type that is never completed
// here (as an object's instance lists do with the instance type).
struct NeverDefined;
// That this compiles is the main check: creating, filling and destroying both containers must not
// need the size or the destructor of the value type.
struct HolderOfIncomplete {
    Hash<NeverDefined> table{8};
    SLinkedList<NeverDefined> list;
};

TEST(Containers, KeepingTablesNeedNoCompleteValueType) {
    int64_t bytes = MemoryManager::BytesInUse();
    {
        HolderOfIncomplete holder;
        // The address serves only as a distinct non-null pointer; it is stored and compared, never
        // followed.
        auto* fake = reinterpret_cast<NeverDefined*>(&holder);
        holder.table.Insert(1, fake);
        holder.list.Add(fake);
        EXPECT_EQ(holder.table.Find(1), fake);
        EXPECT_EQ(holder.list.First()->value, fake);
    }
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
}

// --- The array family ---------------------------------------------------------

TEST(ArrayFamily, GrowthZeroFillsShrinkOnlyLowersTheLength) {
    struct Record {
        int32_t a;
        double b;
    };
    cARRAY_STRUCTURE<Record> records;
    records.SetLength(3);
    ASSERT_EQ(records.Length(), 3);
    for (const Record& r : records) {
        EXPECT_EQ(r.a, 0);
        EXPECT_EQ(r.b, 0.0);
    }
    records[2] = {7, 2.5};
    // Remembered to show that neither setting the same length nor shrinking moves the entries; the
    // pointer changes to null only at length 0.
    Record* block = records.Items();
    records.SetLength(3);  // same length: nothing
    EXPECT_EQ(records.Items(), block);
    records.SetLength(1);
    EXPECT_EQ(records.Length(), 1);
    EXPECT_EQ(records.Items(), block);  // the block is not reduced
    records.SetLength(3);               // growing again brings back zeroes, not old records
    EXPECT_EQ(records[2].a, 0);
    records.SetLength(-5);  // taken as 0
    EXPECT_EQ(records.Length(), 0);
    EXPECT_EQ(records.Items(), nullptr);
}

TEST(ArrayFamily, LengthZeroDisposesByMember) {
    Tracked::destroyed = 0;
    {
        cARRAY_CLASS<Tracked> owned;
        owned.SetLength(4);
        owned[0] = new Tracked();
        owned[2] = new TrackedDerived();  // entries 1 and 3 stay null
        // Shrinking makes this entry unreachable without deleting it, so the pointer has to be
        // saved first or the object would leak.
        Tracked* dropped = owned[2];
        owned.SetLength(1);  // a shrink disposes of nothing: the owner does
        EXPECT_EQ(Tracked::destroyed, 0);
        delete dropped;
        Tracked::destroyed = 0;
        TrackedDerived::derivedDestroyed = 0;
        owned.SetLength(3);
        // The old pointer was dropped by the shrink and has since been deleted. The regrown entry
        // must be null, or setting the length to 0 would delete that object twice.
        EXPECT_EQ(owned[2], nullptr);
        owned[2] = new TrackedDerived();
        owned.SetLength(0);
        // Entries 0 and 2 are deleted and entry 1 is null. The derived object counts here as well,
        // which gives 2 in total and 1 derived.
        EXPECT_EQ(Tracked::destroyed, 2);
        EXPECT_EQ(TrackedDerived::derivedDestroyed, 1);
        EXPECT_EQ(owned.Length(), 0);
        EXPECT_EQ(owned.Items(), nullptr);
        // The destructor disposes of what is left.
        owned.SetLength(1);
        owned[0] = new Tracked();
    }
    // The two from SetLength(0) plus the one left for the array's destructor make 3.
    EXPECT_EQ(Tracked::destroyed, 3);
}

TEST(ArrayFamily, NoDeleteArrayDeletesNothingItsEntriesPointTo) {
    Tracked a, b;
    Tracked::destroyed = 0;
    {
        cARRAY_CLASS_NO_DELETE<Tracked> borrowed;
        borrowed.SetLength(2);
        borrowed[0] = &a;
        borrowed[1] = &b;
        // Covers the explicit emptying; the entry set afterwards covers the destructor. Both
        // objects are locals, so deleting either one would be an error.
        borrowed.SetLength(0);
        EXPECT_EQ(borrowed.Length(), 0);
        borrowed.SetLength(1);
        borrowed[0] = &a;
    }
    EXPECT_EQ(Tracked::destroyed, 0);
}

TEST(ArrayFamily, MemoryArrayFreesManagedBlocksOnly) {
    int64_t bytes = MemoryManager::BytesInUse();
    alignas(16) char local[64] = {};
    {
        cARRAY_MEMORY<char*> names;
        names.SetLength(4);
        names[0] = static_cast<char*>(MEM_ALLOC(10));
        // Points into the middle of a stack array, so the container has to find out whether an
        // address is a managed block before it frees it. Entry 2 stays null and must be passed
        // over too.
        names[1] = local + 32;  // not a managed block: left alone
        names[3] = static_cast<char*>(MEM_ALLOC(20));
        names.SetLength(0);
        EXPECT_EQ(names.Items(), nullptr);
        EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
        names.SetLength(2);
        // Left in place on purpose, so that the destructor has a block to free.
        names[1] = static_cast<char*>(MEM_ALLOC(30));
    }
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
}

// --- Static tables ------------------------------------------------------------

namespace {
// The build and teardown callbacks capture nothing, so they need a global to record their order.
std::vector<std::string> g_tableLog;
}

TEST(StaticTables, BuildInOrderAndTearDownInReverse) {
    // Starts from the torn-down state, since registering while the tables are built would run the
    // build callbacks at once.
    StaticTables_Teardown();
    g_tableLog.clear();
    StaticTables_Register(
        StaticTableOrder::RoomTable, "test room a", [] { g_tableLog.push_back("+14a"); },
        [] { g_tableLog.push_back("-14a"); });
    StaticTables_Register(
        StaticTableOrder::SurfaceTable, "test surfaces", [] { g_tableLog.push_back("+2"); },
        [] { g_tableLog.push_back("-2"); });
    // Has no teardown callback, so "-14b" appears in none of the expected logs and the null must
    // be tolerated.
    StaticTables_Register(
        StaticTableOrder::RoomTable, "test room b", [] { g_tableLog.push_back("+14b"); }, nullptr);
    StaticTables_Register(
        StaticTableOrder::InstanceSlotFlags, "test slots", [] { g_tableLog.push_back("+1"); },
        [] { g_tableLog.push_back("-1"); });
    EXPECT_TRUE(g_tableLog.empty());
    StaticTables_Build();
    EXPECT_TRUE(StaticTables_IsBuilt());
    StaticTables_Build();  // idempotent
    // The order value decides first and the order of registration breaks ties: slots (1) run first
    // though registered last, and room a precedes room b.
    EXPECT_EQ(g_tableLog, (std::vector<std::string>{"+1", "+2", "+14a", "+14b"}));

    // The random seed table (13) is among the registered ones.
    EXPECT_EQ(Random_GetSeed(), 0);
    EXPECT_EQ(Random_StateWord(0), 38u);

    // A table registered after the build is built at once and torn down first.
    StaticTables_Register(
        StaticTableOrder::InstanceSlotFlags, "test late", [] { g_tableLog.push_back("+late"); },
        [] { g_tableLog.push_back("-late"); });
    // Drops the "+late" entry written by the registration itself, leaving the log to the teardown.
    g_tableLog.clear();
    StaticTables_Teardown();
    StaticTables_Teardown();  // idempotent
    EXPECT_FALSE(StaticTables_IsBuilt());
    // Teardown reverses the order in which the tables were really built, so the late table goes
    // first although its order value is the lowest.
    EXPECT_EQ(g_tableLog, (std::vector<std::string>{"-late", "-14a", "-2", "-1"}));

    // The tables can be built again.
    g_tableLog.clear();
    StaticTables_Build();
    // Registrations survive a teardown. On this rebuild the late table takes its sorted place,
    // right after the other one with order 1.
    EXPECT_EQ(g_tableLog, (std::vector<std::string>{"+1", "+late", "+2", "+14a", "+14b"}));
    // Leaves the tables torn down, so the next build starts afresh; the callbacks registered here
    // would then run again and write to the global log.
    StaticTables_Teardown();
}
