// A walk's shared event look-up (EventLookup): the instances of one object share
// one parent-chain look-up, yet each instance runs what PerformInstanceEvent would
// run for it at that moment, when its object differs from the list's (a queued
// change of object) or when an event is given to an object during the walk.
#include <vector>

#include "event_test_support.h"
#include "runner/events/event_dispatch.h"

namespace {

using eventtest::EventWorld;
using eventtest::RoutineCall;
using eventtest::TestCode;

class EventLookupTest : public EventWorld {
protected:
    // (routine, self) of every call, in order.
    static std::vector<std::pair<int32_t, int32_t>> Runs() {
        std::vector<std::pair<int32_t, int32_t>> runs;
        for (const RoutineCall& c : TestCode::calls) runs.emplace_back(c.routine, c.self);
        return runs;
    }
};

TEST_F(EventLookupTest, AnInstanceWhoseObjectChangedMidWalkRunsItsNewObjectsEvent) {
    CObject* parent = NewObject();
    CObject* child = NewObject(parent->index);
    CObject* other = NewObject();
    SetEvent(parent, EVENT_STEP, EVENT_STEP_NORMAL, 1);
    SetEvent(other, EVENT_STEP, EVENT_STEP_NORMAL, 3);
    ObjectLists_Build();
    CInstance* a = Place(100001, child->index);
    CInstance* b = Place(100002, child->index);
    CInstance* c = Place(100003, child->index);
    // The first run changes the third instance's object; it stays in the child's
    // list until the stage ends, but runs the other object's event.
    TestCode::actions[1] = [c](CInstance* self, CInstance*) {
        if (self->id == 100001) c->QueueObjectChange(2);
    };
    DispatchStepEvents(EVENT_STEP_NORMAL);
    using R = std::pair<int32_t, int32_t>;
    EXPECT_EQ(Runs(), (std::vector<R>{{1, a->id}, {1, b->id}, {3, c->id}}));
    ClearPendingChanges();
}

TEST_F(EventLookupTest, AnEventGivenDuringTheWalkRunsForTheInstancesAfter) {
    CObject* parent = NewObject();
    CObject* child = NewObject(parent->index);
    SetEvent(parent, EVENT_STEP, EVENT_STEP_NORMAL, 1);
    ObjectLists_Build();
    CInstance* a = Place(100001, child->index);
    CInstance* b = Place(100002, child->index);
    CInstance* c = Place(100003, child->index);
    TestCode::actions[1] = [child](CInstance* self, CInstance*) {
        if (self->id == 100002) SetEvent(child, EVENT_STEP, EVENT_STEP_NORMAL, 2);
    };
    DispatchStepEvents(EVENT_STEP_NORMAL);
    using R = std::pair<int32_t, int32_t>;
    EXPECT_EQ(Runs(), (std::vector<R>{{1, a->id}, {1, b->id}, {2, c->id}}));
    EXPECT_EQ(TestCode::calls.back().eventObject, child->index);
}

TEST_F(EventLookupTest, EachObjectOfTheListRunsItsOwnFoundEvent) {
    CObject* parent = NewObject();
    CObject* child = NewObject(parent->index);
    CObject* own = NewObject(parent->index);
    SetEvent(parent, EVENT_STEP, EVENT_STEP_NORMAL, 1);
    SetEvent(own, EVENT_STEP, EVENT_STEP_NORMAL, 2);
    ObjectLists_Build();
    CInstance* p = Place(100001, parent->index);
    CInstance* c1 = Place(100002, child->index);
    CInstance* o = Place(100003, own->index);
    CInstance* c2 = Place(100004, child->index);
    DispatchStepEvents(EVENT_STEP_NORMAL);
    using R = std::pair<int32_t, int32_t>;
    // Objects in index order, each object's instances in the order they joined.
    EXPECT_EQ(Runs(), (std::vector<R>{{1, p->id}, {1, c1->id}, {1, c2->id}, {2, o->id}}));
    EXPECT_EQ(TestCode::calls[1].eventObject, parent->index);  // found in the parent's table
    EXPECT_EQ(TestCode::calls[3].eventObject, own->index);
}

}  // namespace
