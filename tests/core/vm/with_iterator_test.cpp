// With-blocks for compiled code: visit orders, selectors and the restored self and
// other, over the interpreter tests' fake instance world.
#include "core/vm/with_iterator.h"

#include "vm_test_support.h"

namespace {

using vmtest::TestInstance;

class WithIteratorTest : public vmtest::VmTest {
protected:
    // The main instance (v0 = 9), then instances of object 1 numbered 1..n in v0.
    void SetUpInstances(int n) {
        main_ = AddInstance(100001, 0).AsInstance();
        *Slot(world_.instances.back(), 0) = ScriptValue::Real(9);
        for (int i = 1; i <= n; ++i) *Slot(AddInstance(100001 + i, 1), 0) = ScriptValue::Real(i);
        marker_ = AddInstance(200000, 2).AsInstance();  // other before the block
    }
    int Number(CInstance* instance) const {
        const TestInstance* t = world_.Of(instance);
        return t != nullptr ? static_cast<int>(t->object->slots[0].real) : -1;
    }
    // The block as compiled code runs it: the visited instances' numbers as digits,
    // each with the number of other during the pass.
    struct Visit {
        int32_t count;
        std::string selves;
        std::string others;
    };
    Visit Walk(int32_t selector) {
        CInstance* self = main_;
        CInstance* other = marker_;
        WithIterator it;
        Visit visit{WithIterator_Begin(&it, &self, &other, selector), "", ""};
        if (visit.count > 0) {
            do {
                visit.selves += std::to_string(Number(self));
                visit.others += std::to_string(Number(other));
            } while (WithIterator_Next(&it, &self));
        }
        WithIterator_End(&it, &self, &other);
        EXPECT_EQ(self, main_);
        EXPECT_EQ(other, marker_);
        return visit;
    }

    CInstance* main_ = nullptr;
    CInstance* marker_ = nullptr;
};

TEST_F(WithIteratorTest, VisitsFromTheLastGatheredToTheFirst) {
    SetUpInstances(3);
    *Slot(world_.instances.back(), 0) = ScriptValue::Real(7);
    struct Case {
        std::string deactivate;  // numbers of the instances of object 1 to deactivate
        int32_t count;
        const char* selves;
    };
    // Unlike pushenv, two instances are visited last first as well.
    const Case cases[] = {{"", 3, "321"}, {"2", 2, "31"}, {"23", 1, "1"}};
    for (const Case& c : cases) {
        for (TestInstance& t : world_.instances) {
            t.deactivated =
                t.objectIndex == 1 && c.deactivate.find(std::to_string(Number(t.AsInstance()))) != std::string::npos;
        }
        const Visit visit = Walk(1);
        EXPECT_EQ(visit.count, c.count) << c.deactivate;
        EXPECT_EQ(visit.selves, c.selves) << c.deactivate;
        EXPECT_EQ(visit.others, std::string(static_cast<size_t>(c.count), '9')) << c.deactivate;
    }
}

TEST_F(WithIteratorTest, Selectors) {
    SetUpInstances(2);
    world_.instances[2].destroyed = true;  // instance 2 of object 1
    struct Case {
        int32_t selector;
        int32_t count;
        const char* selves;
        const char* others;
    };
    const Case cases[] = {
        {-1, 1, "9", "9"},                         // self: other becomes self
        {-6, 1, "9", "9"},     {-2, 1, "7", "9"},  // other: the two exchanged
        {-3, 3, "719", "999"},                     // every live instance of the room, destroyed ones skipped
        {-4, -1, "", ""},                          // noone, global and local run nothing
        {-5, -1, "", ""},      {-7, -1, "", ""},  {-8, 0, "", ""},  // any other negative selector
        {100002, 1, "1", "9"},                                      // an instance by id
        {100003, 0, "", ""},                                        // destroyed
        {100077, 0, "", ""},                                        // missing
        {2, 1, "7", "9"},      {3, 0, "", ""},                      // an object without instances
    };
    *Slot(world_.instances.back(), 0) = ScriptValue::Real(7);
    for (const Case& c : cases) {
        const Visit visit = Walk(c.selector);
        EXPECT_EQ(visit.count, c.count) << c.selector;
        EXPECT_EQ(visit.selves, c.selves) << c.selector;
        EXPECT_EQ(visit.others, c.others) << c.selector;
    }
    Instance_SetWorld(nullptr);
    EXPECT_EQ(Walk(-3).count, 0);
    EXPECT_EQ(Walk(-1).count, 1);
}

TEST_F(WithIteratorTest, AnInstanceDestroyedInsideTheBlockIsStillVisited) {
    SetUpInstances(3);
    CInstance* self = main_;
    CInstance* other = marker_;
    WithIterator it;
    std::string selves;
    ASSERT_EQ(WithIterator_Begin(&it, &self, &other, 1), 3);
    do {
        selves += std::to_string(Number(self));
        for (TestInstance& t : world_.instances) t.destroyed = t.objectIndex == 1;  // the block destroys them all
    } while (WithIterator_Next(&it, &self));
    WithIterator_End(&it, &self, &other);
    EXPECT_EQ(selves, "321");
}

TEST_F(WithIteratorTest, SharedListAddUnique) {
    SetUpInstances(1);
    EXPECT_FALSE(WithList_AddUnique(main_));
    EXPECT_TRUE(WithList_AddUnique(main_));
    EXPECT_FALSE(WithList_AddUnique(marker_));
    // A with-block empties the list before gathering.
    EXPECT_EQ(Walk(1).selves, "1");
}

}  // namespace
