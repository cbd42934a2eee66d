// An object's instance list with its index beside it: removing an instance finds
// its first node in constant time and leaves every other node in its order,
// whatever sequence of additions and removals came before (an instance may sit in
// a list more than once).
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <vector>

#include "runner/world/instance/instance_list.h"

namespace {

// Distinct addresses for the list to hold; the list never reads an instance.
struct alignas(16) Slot {
    char bytes[16];
};

std::vector<CInstance*> Walk(ObjectInstanceList& list) {
    std::vector<CInstance*> seen;
    list.ForEach([&](CInstance* instance) {
        seen.push_back(instance);
        return true;
    });
    return seen;
}

std::vector<CInstance*> Links(const ObjectInstanceList& list) {
    std::vector<CInstance*> seen;
    for (auto* node = list.First(); node != nullptr; node = node->next) seen.push_back(node->value);
    return seen;
}

TEST(ObjectInstanceList, RemovalsKeepTheOrderOfEverythingElse) {
    std::vector<Slot> slots(64);
    auto instance = [&](size_t i) { return reinterpret_cast<CInstance*>(&slots[i]); };
    std::mt19937 random(20261214);
    for (int round = 0; round < 20; ++round) {
        ObjectInstanceList list;
        std::list<CInstance*> model;
        for (int step = 0; step < 2000; ++step) {
            CInstance* which = instance(random() % (round < 10 ? slots.size() : 8));  // later rounds: many repeats
            if (random() % 3 != 0) {
                list.Add(which);
                model.push_back(which);
            } else {
                const auto found = std::find(model.begin(), model.end(), which);
                EXPECT_EQ(list.Remove(which), found != model.end());
                if (found != model.end()) model.erase(found);
            }
            if (step % 97 == 0) {
                // The walk reads the order array, the links are the list itself.
                const std::vector<CInstance*> expected(model.begin(), model.end());
                ASSERT_EQ(Walk(list), expected);
                ASSERT_EQ(Links(list), expected);
                ASSERT_EQ(list.Count(), static_cast<int32_t>(expected.size()));
            }
        }
        // Everything removed again, last added first.
        while (!model.empty()) {
            EXPECT_TRUE(list.Remove(model.back()));
            model.erase(std::find(model.begin(), model.end(), model.back()));
        }
        EXPECT_EQ(list.Count(), 0);
        EXPECT_FALSE(list.Remove(instance(0)));
        list.Clear();
    }
}

TEST(ObjectInstanceList, AnInstanceHeldTwiceLosesItsFirstNodeFirst) {
    Slot slots[3];
    CInstance* a = reinterpret_cast<CInstance*>(&slots[0]);
    CInstance* b = reinterpret_cast<CInstance*>(&slots[1]);
    CInstance* c = reinterpret_cast<CInstance*>(&slots[2]);
    ObjectInstanceList list;
    for (CInstance* i : {a, b, a, c, a}) list.Add(i);
    EXPECT_TRUE(list.Remove(a));
    EXPECT_EQ(Links(list), (std::vector<CInstance*>{b, a, c, a}));
    EXPECT_TRUE(list.Remove(a));
    EXPECT_EQ(Links(list), (std::vector<CInstance*>{b, c, a}));
    list.Add(a);
    EXPECT_TRUE(list.Remove(a));
    EXPECT_EQ(Links(list), (std::vector<CInstance*>{b, c, a}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    list.Add(c);  // usable after a clear
    EXPECT_EQ(Walk(list), (std::vector<CInstance*>{c}));
    EXPECT_TRUE(list.Remove(c));
}

}  // namespace
