// The step stages' event walks (EventWalk) share the bookkeeping around their runs:
// every run must still see exactly what a run of its own would see (its current
// event, the nesting depth one below the caller's, the relative flag cleared, its
// trace line), and the caller gets its own current event, depth and flag back.
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "event_test_support.h"
#include "runner/events/action_relative.h"
#include "runner/events/event_dispatch.h"
#include "runner/events/event_trace.h"
#include "support/temp_path.h"

namespace {

using eventtest::EventWorld;
using eventtest::RoutineCall;
using eventtest::TestCode;

// What a run saw besides the call record.
struct Seen {
    int32_t depth;
    bool relative;
};

class EventWalkTest : public EventWorld {
protected:
    void TearDown() override {
        Actions.argument_relative = false;
        EventWorld::TearDown();
    }
};

TEST_F(EventWalkTest, EachRunSeesItsOwnEventAndTheCallerGetsItsOwnBack) {
    CObject* parent = NewObject();
    CObject* child = NewObject(parent->index);
    SetEvent(parent, EVENT_STEP, EVENT_STEP_NORMAL, 1);
    ObjectLists_Build();
    Place(100001, child->index);
    Place(100002, child->index);
    Place(100003, child->index);
    std::vector<Seen> seen;
    TestCode::actions[1] = [&](CInstance*, CInstance*) {
        seen.push_back({Event_Depth(), Actions.argument_relative});
        Actions.argument_relative = true;  // as a relative action would leave it
    };
    CurrentEvent.event_object = 77;
    CurrentEvent.event_type = 5;
    CurrentEvent.event_number = 9;
    Actions.argument_relative = true;

    DispatchStepEvents(EVENT_STEP_NORMAL);

    ASSERT_EQ(TestCode::calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const RoutineCall& c = TestCode::calls[i];
        EXPECT_EQ(c.self, 100001 + static_cast<int32_t>(i));
        EXPECT_EQ(c.other, c.self);
        EXPECT_EQ(c.eventObject, parent->index) << i;  // found in the parent's table
        EXPECT_EQ(c.eventType, EVENT_STEP) << i;
        EXPECT_EQ(c.eventNumber, EVENT_STEP_NORMAL) << i;
        EXPECT_EQ(seen[i].depth, 1) << i;
        EXPECT_FALSE(seen[i].relative) << i;  // cleared again after the run before
    }
    EXPECT_EQ(CurrentEvent.event_object, 77);
    EXPECT_EQ(CurrentEvent.event_type, 5);
    EXPECT_EQ(CurrentEvent.event_number, 9);
    EXPECT_EQ(Event_Depth(), 0);
    EXPECT_TRUE(Actions.argument_relative);
}

TEST_F(EventWalkTest, AWalkRunFromAnEventRunsOneLevelDeeperAndTheOuterWalkGoesOnWithItsOwnEvent) {
    CObject* o = NewObject();
    SetEvent(o, EVENT_STEP, EVENT_STEP_NORMAL, 1);
    SetEvent(o, EVENT_STEP, EVENT_STEP_BEGIN, 2);
    SetEvent(o, EVENT_ALARM, 0, 3);
    ObjectLists_Build();
    CInstance* a = Place(100001, o->index);
    CInstance* b = Place(100002, o->index);
    a->SetAlarm(0, 1);
    std::vector<int32_t> depths;
    for (int32_t r : {1, 2, 3}) {
        TestCode::actions[r] = [&, r](CInstance* self, CInstance*) {
            depths.push_back(Event_Depth());
            // The first instance's Step runs a Begin Step walk, whose first run an alarm walk.
            if (r == 1 && self == a) DispatchStepEvents(EVENT_STEP_BEGIN);
            if (r == 2 && self == a) DispatchAlarmEvents();
        };
    }

    DispatchStepEvents(EVENT_STEP_NORMAL);

    struct Expected {
        int32_t routine, self, type, number, depth;
    };
    const std::vector<Expected> expected = {
        {1, a->id, EVENT_STEP, EVENT_STEP_NORMAL, 1},
        {2, a->id, EVENT_STEP, EVENT_STEP_BEGIN, 2},
        {3, a->id, EVENT_ALARM, 0, 3},
        {2, b->id, EVENT_STEP, EVENT_STEP_BEGIN, 2},
        {1, b->id, EVENT_STEP, EVENT_STEP_NORMAL, 1},
    };
    ASSERT_EQ(TestCode::calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const RoutineCall& c = TestCode::calls[i];
        EXPECT_EQ(c.routine, expected[i].routine) << i;
        EXPECT_EQ(c.self, expected[i].self) << i;
        EXPECT_EQ(c.eventType, expected[i].type) << i;
        EXPECT_EQ(c.eventNumber, expected[i].number) << i;
        EXPECT_EQ(depths[i], expected[i].depth) << i;
    }
    EXPECT_EQ(Event_Depth(), 0);
}

// A walk started from an event nested `depth` deep: its runs take the last level
// there is, or are refused with the recursion error when there is none left.
TEST_F(EventWalkTest, AWalkAtTheNestingLimitRunsAtTheLastLevelOrIsRefused) {
    struct Case {
        int32_t depth;
        bool runs;
    };
    CObject* o = NewObject();
    SetEvent(o, EVENT_OTHER, 10, 5);
    SetEvent(o, EVENT_STEP, EVENT_STEP_NORMAL, 1);
    ObjectLists_Build();
    CInstance* a = Place(100001, o->index);
    Place(100002, o->index);
    for (const Case& k : {Case{EVENT_MAX_DEPTH - 1, true}, Case{EVENT_MAX_DEPTH, false}}) {
        SCOPED_TRACE(k.depth);
        ErrorCapture errors;
        std::vector<int32_t> stepDepths;
        int32_t typeAfterWalk = -1;
        TestCode::actions[5] = [&](CInstance* self, CInstance*) {
            if (Event_Depth() < k.depth) {
                PerformEvent(self, self, o->index, EVENT_OTHER, 10);
                return;
            }
            DispatchStepEvents(EVENT_STEP_NORMAL);
            typeAfterWalk = CurrentEvent.event_type;
        };
        TestCode::actions[1] = [&](CInstance*, CInstance*) { stepDepths.push_back(Event_Depth()); };

        PerformEvent(a, a, o->index, EVENT_OTHER, 10);

        EXPECT_EQ(typeAfterWalk, EVENT_OTHER);
        EXPECT_EQ(Event_Depth(), 0);
        if (k.runs) {
            EXPECT_EQ(stepDepths, (std::vector<int32_t>{EVENT_MAX_DEPTH, EVENT_MAX_DEPTH}));
            EXPECT_EQ(errors.Text(), "");
        } else {
            EXPECT_TRUE(stepDepths.empty());
            EXPECT_NE(errors.Text().find("PerformEvent recursion depth failure"), std::string::npos) << errors.Text();
        }
    }
}

TEST_F(EventWalkTest, EachRunWritesItsTraceLine) {
    const std::string path = ProcessTempPath("event_walk_trace.txt");
    CObject* parent = NewObject();
    CObject* child = NewObject(parent->index);
    CObject* own = NewObject();
    SetEvent(parent, EVENT_STEP, EVENT_STEP_END, 1);
    SetEvent(own, EVENT_STEP, EVENT_STEP_END, 2);
    ObjectLists_Build();
    Place(100001, child->index);
    Place(100002, own->index);
    Place(100003, child->index);
    ASSERT_TRUE(EventTrace_Open(path.c_str()));
    DispatchStepEvents(EVENT_STEP_END);
    EventTrace_Close();
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string p = std::to_string(parent->index);
    const std::string w = std::to_string(own->index);
    EXPECT_EQ(text, "0 " + p + " 3 2 100001 100001\n0 " + p + " 3 2 100003 100003\n0 " + w + " 3 2 100002 100002\n");
    EXPECT_EQ(TestCode::calls.size(), 3u);
    std::remove(path.c_str());
}

// The runs after the first of one object go straight to its routine: a room
// change or a trace that a run starts still reaches every run after it.
TEST_F(EventWalkTest, ARoomChangeOrTraceStartedByARunReachesTheRunsAfterIt) {
    const std::string path = ProcessTempPath("event_walk_started_trace.txt");
    struct Case {
        const char* name;
        std::function<void()> start;
        std::vector<int32_t> ran;
        std::string trace;
    };
    CObject* o = NewObject();
    SetEvent(o, EVENT_STEP, EVENT_STEP_NORMAL, 1);
    ObjectLists_Build();
    Place(100001, o->index);
    Place(100002, o->index);
    Place(100003, o->index);
    const std::string line = " " + std::to_string(o->index) + " 3 0 ";
    const std::vector<Case> cases = {
        {"room change", [] { Run_RequestRoom(0); }, {100001, 100002}, ""},
        {"game end", [] { Run_RequestEndGame(); }, {100001, 100002}, ""},
        {"trace",
         [&] { ASSERT_TRUE(EventTrace_Open(path.c_str())); },
         {100001, 100002, 100003},
         "0" + line + "100003 100003\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestCode::calls.clear();
        // The first run makes the look-up; the second, called straight, starts it.
        TestCode::actions[1] = [&](CInstance* self, CInstance*) {
            if (self->id == 100002) k.start();
        };
        DispatchStepEvents(EVENT_STEP_NORMAL);
        EventTrace_Close();
        Run_ClearPendingRoom();
        std::vector<int32_t> ran;
        for (const RoutineCall& c : TestCode::calls) ran.push_back(c.self);
        EXPECT_EQ(ran, k.ran);
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, k.trace);
        std::remove(path.c_str());
    }
}

}  // namespace
