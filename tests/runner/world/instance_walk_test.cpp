// The walks of the room lists (CInstanceList::ForEach) and of an object's instance
// list (ObjectInstanceList::ForEach): they read an order array while the list is
// unchanged, yet must meet exactly the instances a walk along the links meets when
// that walk takes the next link before each visit, whatever the visits do to the
// list. Each case runs the same visits over two identical lists, one walked by
// ForEach and one along the links, and compares what they met.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/memory_manager.h"
#include "core/static_tables.h"
#include "core/value/object_base.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"

namespace {

// What a visit does to the list it walks, given the list, the instance visited
// and a maker of new instances.
using Action = std::function<void(CInstanceList&, CInstance*, const std::function<CInstance*(float)>&)>;

struct World {
    CInstanceList list;
    std::vector<std::unique_ptr<CInstance>> owned;
    int32_t nextId = 1000;

    CInstance* Make(float depth) {
        owned.push_back(std::make_unique<CInstance>(0.0f, 0.0f, nextId++, -1, false));
        owned.back()->depth = depth;
        return owned.back().get();
    }
    CInstance* ById(int32_t id) {
        for (auto& instance : owned) {
            if (instance->id == id) return instance.get();
        }
        return nullptr;
    }
    // Ten instances at depths 0, 0, 10, 10, ... 40, 40: ids 1000..1009.
    World() {
        for (int32_t i = 0; i < 10; ++i) list.InsertByDepth(Make(static_cast<float>(i / 2 * 10)));
    }
    ~World() {
        while (CInstance* instance = list.first) list.Remove(instance);
    }
};

struct Case {
    const char* name;
    int32_t atId;  // the visit of this instance acts (the first time it is met)
    Action action;
    int32_t stopAtId = -1;  // the visit of this instance answers false
};

std::vector<int32_t> RunWalk(const Case& c, bool byOrder) {
    World world;
    std::vector<int32_t> met;
    bool acted = false;
    auto make = [&world](float depth) { return world.Make(depth); };
    auto visit = [&](CInstance* instance) {
        met.push_back(instance->id);
        if (instance->id == c.atId && !acted) {
            acted = true;
            c.action(world.list, instance, make);
        }
        return instance->id != c.stopAtId;
    };
    if (byOrder) {
        world.list.ForEach(visit);
    } else {
        CInstance* next = nullptr;
        for (CInstance* instance = world.list.first; instance != nullptr; instance = next) {
            next = instance->next;
            if (!visit(instance)) break;
        }
    }
    return met;
}

class InstanceWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        // The pools an earlier test filled are emptied before counting, as TearDown empties them.
        CVariableList::FreePool();
        ObjectPool_Free();
        blocksAtStart_ = MemoryManager::BlocksInUse();
        Instances.SlotCount = 2;
    }
    void TearDown() override {
        Instances.SlotCount = 0;
        CVariableList::FreePool();
        ObjectPool_Free();
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocksAtStart_) << "blocks leaked";
    }
    int64_t blocksAtStart_ = 0;
};

TEST_F(InstanceWalkTest, MeetsWhatALinkWalkMeets) {
    const Case cases[] = {
        {"nothing changes", 1000, [](CInstanceList&, CInstance*, auto&) {}},
        {"insert at the end", 1003, [](CInstanceList& l, CInstance*, auto& make) { l.InsertByDepth(make(99.0f)); }},
        {"insert just after the visited one", 1002,
         [](CInstanceList& l, CInstance*, auto& make) { l.InsertByDepth(make(10.0f)); }},
        {"insert further on", 1002, [](CInstanceList& l, CInstance*, auto& make) { l.InsertByDepth(make(30.0f)); }},
        {"insert before the visited one", 1006,
         [](CInstanceList& l, CInstance*, auto& make) { l.InsertByDepth(make(-5.0f)); }},
        {"insert at the end while visiting the last", 1009,
         [](CInstanceList& l, CInstance*, auto& make) { l.InsertByDepth(make(99.0f)); }},
        {"unlink the visited one", 1004, [](CInstanceList& l, CInstance* self, auto&) { l.Remove(self); }},
        {"unlink the next one", 1004, [](CInstanceList& l, CInstance* self, auto&) { l.Remove(self->next); }},
        {"unlink one further on", 1004,
         [](CInstanceList& l, CInstance* self, auto&) { l.Remove(self->next->next->next); }},
        {"unlink the last", 1001, [](CInstanceList& l, CInstance*, auto&) { l.Remove(l.last); }},
        {"re-sort the visited one deeper", 1001,
         [](CInstanceList& l, CInstance* self, auto&) {
             l.Remove(self);
             self->depth = 35.0f;
             l.InsertByDepth(self);
         }},
        {"re-sort the visited one to the end", 1001,
         [](CInstanceList& l, CInstance* self, auto&) {
             l.Remove(self);
             self->depth = 50.0f;
             l.InsertByDepth(self);
         }},
        {"append whatever its depth", 1005, [](CInstanceList& l, CInstance*, auto& make) { l.Append(make(-50.0f)); }},
        {"a nested walk", 1003,
         [](CInstanceList& l, CInstance*, auto& make) {
             l.InsertByDepth(make(5.0f));  // drops the array: the nested walk rebuilds it
             int32_t n = 0;
             l.ForEach([&n](CInstance*) { return ++n < 100; });
             EXPECT_EQ(n, 11);
         }},
        {"stop early", 1000, [](CInstanceList&, CInstance*, auto&) {}, 1004},
        {"stop after a change", 1002, [](CInstanceList& l, CInstance*, auto& make) { l.InsertByDepth(make(99.0f)); },
         1005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> linked = RunWalk(c, false);
        EXPECT_EQ(RunWalk(c, true), linked);
    }
}

TEST_F(InstanceWalkTest, FollowsTheListAcrossChangesBetweenWalks) {
    World world;
    auto walkIds = [&world] {
        std::vector<int32_t> ids;
        world.list.ForEach([&ids](CInstance* instance) {
            ids.push_back(instance->id);
            return true;
        });
        return ids;
    };
    auto linkIds = [&world] {
        std::vector<int32_t> ids;
        for (CInstance* i = world.list.first; i != nullptr; i = i->next) ids.push_back(i->id);
        return ids;
    };
    // The walk for visits that change nothing meets the same.
    auto fixedIds = [&world] {
        std::vector<int32_t> ids;
        world.list.ForEachFixed([&ids](CInstance* instance) { ids.push_back(instance->id); });
        return ids;
    };
    auto expectSame = [&] {
        const std::vector<int32_t> linked = linkIds();
        EXPECT_EQ(walkIds(), linked);
        EXPECT_EQ(fixedIds(), linked);
    };
    // More instances than a walk fetches ahead.
    for (int32_t i = 0; i < 20; ++i) world.list.InsertByDepth(world.Make(50.0f + static_cast<float>(i)));
    expectSame();
    world.list.InsertByDepth(world.Make(100.0f));  // at the end: the array keeps up
    expectSame();
    world.list.Remove(world.list.last);  // the last: the array keeps up
    expectSame();
    world.list.Remove(world.ById(1004));  // in the middle: rebuilt
    expectSame();
    world.list.InsertByDepth(world.Make(15.0f));
    expectSame();

    // Links set by hand, counted: noticed by the count.
    CInstance* extra = world.Make(-1.0f);
    extra->previous = world.list.last;
    extra->next = nullptr;
    world.list.last->next = extra;
    world.list.last = extra;
    ++world.list.count;
    expectSame();

    while (world.list.first != nullptr) world.list.Remove(world.list.first);
    EXPECT_TRUE(walkIds().empty());
    EXPECT_TRUE(fixedIds().empty());
    world.list.InsertByDepth(world.Make(1.0f));
    expectSame();
}

// An object's instance list: instances join at the end and leave from anywhere.
struct ObjectWorld {
    ObjectInstanceList list;
    std::vector<std::unique_ptr<CInstance>> owned;
    int32_t nextId = 1000;

    CInstance* Make() {
        owned.push_back(std::make_unique<CInstance>(0.0f, 0.0f, nextId++, -1, false));
        return owned.back().get();
    }
    ObjectWorld() {
        for (int32_t i = 0; i < 8; ++i) list.Add(Make());  // ids 1000..1007
    }
};

using ObjectAction = std::function<void(ObjectWorld&, CInstance*)>;

struct ObjectCase {
    const char* name;
    int32_t atId;
    ObjectAction action;
    int32_t stopAtId = -1;
};

std::vector<int32_t> RunObjectWalk(const ObjectCase& c, bool byOrder) {
    ObjectWorld world;
    std::vector<int32_t> met;
    bool acted = false;
    auto visit = [&](CInstance* instance) {
        met.push_back(instance->id);
        if (instance->id == c.atId && !acted) {
            acted = true;
            c.action(world, instance);
        }
        return instance->id != c.stopAtId;
    };
    if (byOrder) {
        world.list.ForEach(visit);
    } else {
        ObjectInstanceList::Node* next = nullptr;
        for (ObjectInstanceList::Node* node = world.list.First(); node != nullptr; node = next) {
            next = node->next;
            if (!visit(node->value)) break;
        }
    }
    // And a walk after the changes meets the list in its order.
    std::vector<int32_t> after;
    world.list.ForEach([&after](CInstance* instance) {
        after.push_back(instance->id);
        return true;
    });
    std::vector<int32_t> linked;
    for (ObjectInstanceList::Node* node = world.list.First(); node != nullptr; node = node->next) {
        linked.push_back(node->value->id);
    }
    EXPECT_EQ(after, linked);
    return met;
}

TEST_F(InstanceWalkTest, AnObjectListWalkMeetsWhatANodeWalkMeets) {
    const ObjectCase cases[] = {
        {"nothing changes", 1000, [](ObjectWorld&, CInstance*) {}},
        {"add while visiting the middle", 1003, [](ObjectWorld& w, CInstance*) { w.list.Add(w.Make()); }},
        {"add while visiting the last", 1007, [](ObjectWorld& w, CInstance*) { w.list.Add(w.Make()); }},
        {"remove the visited one", 1002, [](ObjectWorld& w, CInstance* self) { w.list.Remove(self); }},
        {"remove the last", 1002, [](ObjectWorld& w, CInstance*) { w.list.Remove(w.list.Last()->value); }},
        {"remove an earlier one", 1005, [](ObjectWorld& w, CInstance*) { w.list.Remove(w.list.First()->value); }},
        {"a nested walk", 1001,
         [](ObjectWorld& w, CInstance*) {
             w.list.Add(w.Make());
             int32_t n = 0;
             w.list.ForEach([&n](CInstance*) { return ++n < 100; });
             EXPECT_EQ(n, 9);
         }},
        {"stop early", 1000, [](ObjectWorld&, CInstance*) {}, 1003},
    };
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunObjectWalk(c, true), RunObjectWalk(c, false));
    }
}

TEST_F(InstanceWalkTest, AnObjectListWalkFollowsClearAndRefill) {
    ObjectWorld world;
    world.list.Clear();
    int32_t n = 0;
    world.list.ForEach([&n](CInstance*) { return ++n > 0; });
    EXPECT_EQ(n, 0);
    CInstance* a = world.Make();
    CInstance* b = world.Make();
    world.list.Add(a);
    world.list.Add(b);
    std::vector<CInstance*> met;
    world.list.ForEach([&met](CInstance* instance) {
        met.push_back(instance);
        return true;
    });
    EXPECT_EQ(met, (std::vector<CInstance*>{a, b}));
    EXPECT_FALSE(world.list.Remove(world.Make()));
}

}  // namespace
