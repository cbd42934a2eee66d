// The instance id hash under many instances and repeated ids: Instance_Find and
// the removal by id answer what a search of the hash's buckets answers (the first
// instance entered under the id), whatever the order of entries and removals,
// and the hash's own walk order is untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/containers.h"
#include "core/memory_manager.h"
#include "core/static_tables.h"
#include "core/value/object_base.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"

namespace {

class InstanceIdTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        // Pools an earlier test filled are freed before the blocks are counted.
        CVariableList::FreePool();
        ObjectPool_Free();
        blocksAtStart_ = MemoryManager::BlocksInUse();
        Instances.SlotCount = 1;
    }
    void TearDown() override {
        // Entries left behind are removed so the hash is empty for the next test.
        for (const auto& instance : instances_) {
            while (Instance_Find(instance->id) != nullptr) Instance_RemoveFromIdHash(instance->id);
        }
        EXPECT_EQ(Instance_IdHash().Count(), 0);
        instances_.clear();
        Instances.SlotCount = 0;
        CVariableList::FreePool();
        ObjectPool_Free();
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocksAtStart_) << "blocks leaked";
    }

    CInstance* Make(int32_t id) {
        instances_.push_back(std::make_unique<CInstance>(0.0f, 0.0f, id, -1, false));
        return instances_.back().get();
    }

    // What a search of the id's bucket finds: the first node entered with the id.
    static CInstance* Searched(int32_t id) {
        const HashBucket<CInstance>& bucket = Instance_IdHash().Bucket(id & Instance_IdHash().Mask());
        for (const HashNode<CInstance>* node = bucket.head; node != nullptr; node = node->next) {
            if (node->key == id) return node->value;
        }
        return nullptr;
    }

    std::vector<std::unique_ptr<CInstance>> instances_;
    int64_t blocksAtStart_ = 0;
};

TEST_F(InstanceIdTest, FindAndRemoveAgreeWithTheBucketsThroughGrowthAndRemoval) {
    // 5,000 ids, consecutive and spread, entered in a shuffled order; some twice.
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 4000; ++i) ids.push_back(100001 + i);
    for (int32_t i = 0; i < 1000; ++i) ids.push_back(2000003 + i * 613);
    uint32_t seed = 12345;
    auto random = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (size_t i = ids.size() - 1; i > 0; --i) std::swap(ids[i], ids[random(static_cast<uint32_t>(i + 1))]);
    for (const int32_t id : ids) Instance_AddToIdHash(Make(id));
    for (size_t i = 0; i < ids.size(); i += 7) Instance_AddToIdHash(Make(ids[i]));  // a second instance, same id
    ASSERT_EQ(Instance_IdHash().Count(), static_cast<int32_t>(instances_.size()));

    for (const int32_t id : ids) ASSERT_EQ(Instance_Find(id), Searched(id)) << id;
    EXPECT_EQ(Instance_Find(55), nullptr);

    // A negative id is a selector, never an instance: an instance carrying one is not
    // entered, so the table holds nothing its look-up cannot answer (and the game's end
    // never deletes what the instance's owner deletes).
    for (const int32_t selector : {-1, -3, INT32_MIN}) {
        Instance_AddToIdHash(Make(selector));
        EXPECT_EQ(Instance_Find(selector), nullptr);
        EXPECT_EQ(Instance_IdHash().Count(), static_cast<int32_t>(instances_.size()) - 1);
        instances_.pop_back();
    }

    // Remove by id in another shuffled order, checking a sample after each round.
    std::vector<int32_t> order = ids;
    for (size_t i = order.size() - 1; i > 0; --i) std::swap(order[i], order[random(static_cast<uint32_t>(i + 1))]);
    for (size_t k = 0; k < order.size(); ++k) {
        const int32_t id = order[k];
        CInstance* before = Instance_Find(id);
        ASSERT_NE(before, nullptr);
        Instance_RemoveFromIdHash(id);
        // A repeated id now answers its second instance; the first is gone.
        CInstance* after = Instance_Find(id);
        EXPECT_NE(after, before);
        EXPECT_EQ(after, Searched(id));
        if (k % 97 == 0) {
            for (size_t j = k + 1; j < order.size(); ++j) ASSERT_EQ(Instance_Find(order[j]), Searched(order[j]));
        }
    }
    for (const int32_t id : ids) {
        EXPECT_EQ(Instance_Find(id), Searched(id));
        Instance_RemoveFromIdHash(id);
    }
    EXPECT_EQ(Instance_IdHash().Count(), 0);
    for (const int32_t id : ids) ASSERT_EQ(Instance_Find(id), nullptr);
}

TEST_F(InstanceIdTest, RepeatedIdsAreRemovedInTheOrderEntered) {
    CInstance* a = Make(100001);
    CInstance* b = Make(100001);
    CInstance* c = Make(100001 + INSTANCE_ID_HASH_BUCKETS);  // the same bucket, another id
    Instance_AddToIdHash(a);
    Instance_AddToIdHash(c);
    Instance_AddToIdHash(b);
    EXPECT_EQ(Instance_Find(100001), a);
    Instance_RemoveFromIdHash(100001);
    EXPECT_EQ(Instance_Find(100001), b);
    EXPECT_EQ(Instance_Find(c->id), c);
    Instance_RemoveFromIdHash(100001);
    EXPECT_EQ(Instance_Find(100001), nullptr);
    Instance_RemoveFromIdHash(100001);  // nothing left: nothing happens
    EXPECT_EQ(Instance_IdHash().Count(), 1);
    EXPECT_EQ(Instance_Find(c->id), c);
}

TEST_F(InstanceIdTest, DeleteAllInstancesEmptiesTheIndexToo) {
    for (int32_t i = 0; i < 300; ++i) Instance_AddToIdHash(new CInstance(0.0f, 0.0f, 100001 + i, -1, false));
    DeleteAllInstances();
    EXPECT_EQ(Instance_IdHash().Count(), 0);
    EXPECT_EQ(Instance_Find(100001), nullptr);
    EXPECT_EQ(Instance_Find(100300), nullptr);
}

}  // namespace
