// Timelines: the TMLN reader, the table, moment look-ups and editing, moments
// that run scripts, and the timeline stage of the step (speeds above, at and below
// zero, a moment that moves the position, looping, the room-change gate).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/code/current_event.h"
#include "data_image_objects.h"
#include "event_test_support.h"

namespace timeline_test {
namespace {

using namespace dataimage;
using eventtest::EventWorld;
using eventtest::kScriptSum;
using eventtest::RoutineCall;
using eventtest::TestCode;

// Each test drives one or more placed instances through the timeline stage and reads back which
// moments ran. SetUp loads a fresh image per test, Runner places an instance already running on
// one of its timelines, and Step advances the stage once. Distinct routines per moment let a test
// hang an action on one of them, while the moment's time arrives as the event number.
class TimelineTest : public EventWorld {
protected:
    // Timelines: 0 "tl_main" moments 0 (routine 1) and 10 (routine 2); 1 empty slot;
    // 2 "tl_steps" moments 2..9 (routine 3); 3 "tl_back" moments 5 (routine 4) and
    // 10 (routine 5). Script 0 "scr_sum".
    void SetUp() override {
        EventWorld::SetUp();
        GameImageDesc d = ImageWithCode(TestCode::kRoutines);
        d.customChunks.push_back(ScriptChunk({ScriptDesc{"scr_sum", kScriptSum}}));
        TimelineDesc steps{"tl_steps", {}};
        // All eight moments share routine 3, so tests on this timeline tell the runs apart by
        // event number, and one action set on routine 3 reacts to whichever moment comes first.
        for (int32_t t = 2; t <= 9; ++t) steps.moments.push_back({t, 3});
        // The nullopt entry still takes up index 1, so `steps` is timeline 2 and "tl_back" is
        // timeline 3.
        d.customChunks.push_back(TimelineChunk({TimelineDesc{"tl_main", {{0, 1}, {10, 2}}}, std::nullopt, steps,
                                                TimelineDesc{"tl_back", {{5, 4}, {10, 5}}}}));
        image_ = BuildGameImage(d);
        ASSERT_TRUE(LoadCompiled(image_)) << GameData_LastError();
        ASSERT_TRUE(Script_Prepare());
        ASSERT_TRUE(TimeLine_Prepare());
        object_ = NewObject();
    }

    // The instance starts out running, with the given values written straight into its fields;
    // timelinePositionPrevious is left alone, so a test that depends on it must set it. A timeline
    // index of -1 or of an empty slot is accepted here.
    CInstance* Runner(int32_t timeline, float position, float speed, bool loop = false) {
        // The id grows with the number of active instances, so several runners in one test get
        // different ids: 100001, then 100002.
        CInstance* instance = Place(100001 + static_cast<int32_t>(room_->activeInstances.count), object_->index);
        instance->timelineIndex = timeline;
        instance->timelinePosition = position;
        instance->timelineSpeed = speed;
        instance->timelineRunning = true;
        instance->timelineLoop = loop;
        return instance;
    }
    // The moments' times (event numbers) run by the next step.
    static std::vector<int32_t> Step() {
        // Calls left from an earlier step would otherwise be counted again. After the step the
        // records stay in place, so a test can look at them in full.
        TestCode::calls.clear();
        UpdateTimelines();
        std::vector<int32_t> times;
        for (const RoutineCall& call : TestCode::calls) times.push_back(call.eventNumber);
        return times;
    }

    // Timeline names are read from the image bytes, so the buffer has to outlive the loaded data;
    // as a fixture member it lasts until after TearDown.
    std::vector<uint8_t> image_;
    CObject* object_ = nullptr;
};

using Times = std::vector<int32_t>;

TEST_F(TimelineTest, TheTableIsReadWithNamesInTheImage) {
    EXPECT_EQ(TimeLine_Count(), 4);
    EXPECT_TRUE(TimeLine_Exists(0));
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_FALSE(TimeLine_Exists(4));
    EXPECT_STREQ(TimeLine_Name(3), "tl_back");
    EXPECT_STREQ(TimeLine_Name(1), "<undefined>");
    EXPECT_EQ(TimeLine_Find("tl_steps"), 2);
    // Look-up by name is case sensitive, and -1 means not found.
    EXPECT_EQ(TimeLine_Find("TL_STEPS"), -1);
    EXPECT_EQ(TimeLine_Data(1), nullptr);
    const CTimeLine* main = TimeLine_Data(0);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->GetMomentCount(), 2);
    EXPECT_EQ(main->GetMomentTime(1), 10);
    // An index outside the moments is tolerated: the time reads as 0, which is also a valid time,
    // so callers must check the count to tell the two apart.
    EXPECT_EQ(main->GetMomentTime(2), 0);
    EXPECT_EQ(main->GetMomentEvent(-1), 0u);
    EXPECT_FALSE(TimelineEntry_IsScript(main->GetMomentEvent(0)));
    EXPECT_EQ(TimelineEntry_Event(main->GetMomentEvent(0))->code->index, 1);
    EXPECT_STREQ(Event_TimelineName(3), "tl_back");
}

// The two look-ups bound a range of moment indices. With nothing at or after t the first is the
// count (2 here), and with nothing at or before t the last is -1. A span between moments gives
// first > last: from 5.000001 to 9.999 it is 1 and 0, so a loop over it runs nothing.
TEST_F(TimelineTest, MomentLookUpsCompareInDoublePrecision) {
    const CTimeLine* back = TimeLine_Data(3);  // moments 5 and 10
    struct Row {
        double t;
        int32_t first;
        int32_t last;
    };
    const Row rows[] = {{-1.0, 0, -1}, {5.0, 0, 0}, {5.000001, 1, 0}, {9.999, 1, 0}, {10.0, 1, 1}, {10.5, 2, 1}};
    for (const Row& row : rows) {
        EXPECT_EQ(back->FirstMomentAtOrAfter(row.t), row.first) << row.t;
        EXPECT_EQ(back->LastMomentAtOrBefore(row.t), row.last) << row.t;
    }
    EXPECT_EQ(back->FindMoment(10), 1);
    EXPECT_EQ(back->FindMoment(7), -1);
}

// A forward step covers the old position up to, but not including, the new one. Step 1 covers 0 to
// 1 and runs moment 0; step 10 covers 9 to 10 and leaves moment 10 out; step 11 covers 10 to 11
// and runs it.
TEST_F(TimelineTest, MomentsAtZeroAndTenRunInTheFirstAndEleventhStep) {
    Runner(0, 0.0f, 1.0f);
    std::vector<std::pair<int32_t, int32_t>> runs;  // (step, time)
    for (int32_t step = 1; step <= 12; ++step) {
        for (int32_t time : Step()) runs.emplace_back(step, time);
    }
    EXPECT_EQ(runs, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {11, 10}}));
}

TEST_F(TimelineTest, AMomentRunsAsATimelineEventForTheInstance) {
    CInstance* instance = Runner(0, 0.0f, 1.0f);
    CurrentEvent.event_object = 42;
    Step();
    ASSERT_EQ(TestCode::calls.size(), 1u);
    const RoutineCall& call = TestCode::calls[0];
    EXPECT_EQ(call.routine, 1);
    EXPECT_EQ(call.self, instance->id);
    EXPECT_EQ(call.other, instance->id);
    // For a moment the event object holds the timeline's index and the event number its time; both
    // are 0 here.
    EXPECT_EQ(call.eventObject, 0);
    EXPECT_EQ(call.eventType, kEventTypeTimelineMoment);
    EXPECT_EQ(call.eventNumber, 0);
    // The stage puts the caller's current event back once the moment has run.
    EXPECT_EQ(CurrentEvent.event_object, 42);
}

TEST_F(TimelineTest, AMomentThatMovesThePositionKeepsItThatStep) {
    CInstance* instance = Runner(0, 10.0f, 1.0f);
    // The position set by the moment wins over the advance to 11, while the previous position
    // still records where the step began. The next step then covers 5 to 6, which holds no moment.
    TestCode::actions[2] = [](CInstance* self, CInstance*) { self->timelinePosition = 5.0f; };
    EXPECT_EQ(Step(), (Times{10}));
    EXPECT_FLOAT_EQ(instance->timelinePosition, 5.0f);
    EXPECT_FLOAT_EQ(instance->timelinePositionPrevious, 10.0f);
    EXPECT_EQ(Step(), (Times{}));
    EXPECT_FLOAT_EQ(instance->timelinePosition, 6.0f);
}

TEST_F(TimelineTest, LoopingGoesBackToZeroAndRunsTheFirstMomentNextStep) {
    CInstance* instance = Runner(0, 10.0f, 1.0f, true);
    EXPECT_EQ(Step(), (Times{10}));
    // The step reaches 11, past the last moment at 10, and wraps to exactly 0; the surplus is
    // dropped. Moment 0 waits for the next step, which covers 0 to 1.
    EXPECT_FLOAT_EQ(instance->timelinePosition, 0.0f);
    EXPECT_EQ(Step(), (Times{0}));
    EXPECT_FLOAT_EQ(instance->timelinePosition, 1.0f);

    // Without looping the position goes on past the end and nothing more runs.
    CInstance* once = Runner(0, 10.0f, 1.0f, false);
    // Step gathers the calls of all instances, so the looping one is stopped to leave only the
    // runs of `once`.
    instance->timelineRunning = false;
    EXPECT_EQ(Step(), (Times{10}));
    EXPECT_FLOAT_EQ(once->timelinePosition, 11.0f);
    EXPECT_EQ(Step(), (Times{}));
}

TEST_F(TimelineTest, AtSpeedZeroMomentsBetweenThePreviousAndASetPositionRun) {
    CInstance* instance = Runner(2, 3.0f, 0.0f);
    // At speed zero the span runs from the previous position to the current one. Making them equal
    // gives an empty span for the first step.
    instance->timelinePositionPrevious = 3.0f;
    EXPECT_EQ(Step(), (Times{}));
    instance->timelinePosition = 8.0f;  // the game moves it
    // The start is included and the end is not: 3 runs, 8 does not. The step also brings the
    // previous position up to 8, so the next one finds nothing to run.
    EXPECT_EQ(Step(), (Times{3, 4, 5, 6, 7}));
    EXPECT_FLOAT_EQ(instance->timelinePosition, 8.0f);
    EXPECT_EQ(Step(), (Times{}));
}

// Going down, the starting position is included: 12 to 8 runs moment 10, 8 to 4 runs moment 5, and
// 4 to 0 runs nothing.
TEST_F(TimelineTest, ANegativeSpeedRunsMomentsDownward) {
    CInstance* instance = Runner(3, 12.0f, -4.0f);
    EXPECT_EQ(Step(), (Times{10}));
    EXPECT_FLOAT_EQ(instance->timelinePosition, 8.0f);
    EXPECT_EQ(Step(), (Times{5}));
    EXPECT_FLOAT_EQ(instance->timelinePosition, 4.0f);
    EXPECT_EQ(Step(), (Times{}));

    // Looping backwards: below 0 the position becomes the last moment's time.
    instance->timelineLoop = true;
    instance->timelinePosition = 2.0f;
    EXPECT_EQ(Step(), (Times{}));
    // 2 - 4 gives -2, below zero, so the position becomes 10, the time of the last moment. That
    // moment runs in the next step, when the span starts on it.
    EXPECT_FLOAT_EQ(instance->timelinePosition, 10.0f);
    EXPECT_EQ(Step(), (Times{10}));
}

// Fractional positions neither skip nor repeat a moment: the first step covers 0 to 5.5 and the
// second 5.5 to 11.
TEST_F(TimelineTest, AFastSpeedRunsEveryPassedMomentInOrder) {
    Runner(2, 0.0f, 5.5f);
    EXPECT_EQ(Step(), (Times{2, 3, 4, 5}));
    EXPECT_EQ(Step(), (Times{6, 7, 8, 9}));
}

TEST_F(TimelineTest, OnlyRunningTimelinesOfLiveInstancesCreatedBeforeTheStageAdvance) {
    CInstance* stopped = Runner(0, 0.0f, 1.0f);
    stopped->timelineRunning = false;
    CInstance* gone = Runner(0, 0.0f, 1.0f);
    gone->MarkForDeletion();
    CInstance* none = Runner(-1, 0.0f, 1.0f);
    CInstance* missing = Runner(1, 0.0f, 1.0f);  // an empty slot
    CInstance* late = Runner(0, 0.0f, 1.0f);
    // A serial above the current EventSerial marks the instance as created after the stage began.
    late->creationSerial = RunVars.EventSerial + 1;
    EXPECT_EQ(Step(), (Times{}));
    EXPECT_FLOAT_EQ(stopped->timelinePosition, 0.0f);
    EXPECT_FLOAT_EQ(gone->timelinePosition, 0.0f);
    EXPECT_FLOAT_EQ(none->timelinePosition, 0.0f);
    EXPECT_FLOAT_EQ(missing->timelinePosition, 0.0f);
    EXPECT_FLOAT_EQ(late->timelinePosition, 0.0f);
}

TEST_F(TimelineTest, NoMomentRunsWhileARoomChangeIsPending) {
    CInstance* instance = Runner(0, 0.0f, 1.0f);
    Run_RequestRoom(2);
    EXPECT_EQ(Step(), (Times{}));
    Run_ClearPendingRoom();
    // The position advances even though the moment was held back, so moment 0 is passed over and
    // does not run once the request is cleared.
    EXPECT_FLOAT_EQ(instance->timelinePosition, 1.0f);
}

TEST_F(TimelineTest, ScriptMomentsRunTheScriptWithoutArguments) {
    const int32_t index = TimeLine_AddNew();
    // A new timeline is appended after the last slot; the empty slot 1 is not reused. Its
    // generated name carries the index.
    EXPECT_EQ(index, 4);
    EXPECT_STREQ(TimeLine_Name(index), "__newtimeline4");
    CTimeLine* timeline = TimeLine_Data(index);
    // The first argument is the moment's time, the second a script index: script 0 at time 3.
    timeline->InsertMoment(3, 0);
    CInstance* instance = Runner(index, 3.0f, 1.0f);
    Step();
    ASSERT_EQ(TestCode::calls.size(), 1u);
    EXPECT_EQ(TestCode::calls[0].routine, kScriptSum);
    EXPECT_EQ(TestCode::calls[0].self, instance->id);
    EXPECT_EQ(TestCode::calls[0].eventObject, index);
    EXPECT_EQ(TestCode::calls[0].eventType, kEventTypeTimelineMoment);
    EXPECT_EQ(TestCode::calls[0].eventNumber, 3);
    ASSERT_EQ(TestCode::scriptArguments.size(), 1u);
    EXPECT_TRUE(TestCode::scriptArguments[0].empty());
}

TEST_F(TimelineTest, EditingMomentsKeepsTheTimesAscending) {
    CTimeLine* main = TimeLine_Data(0);  // moments 0 and 10
    main->InsertMoment(5, 0);
    main->InsertMoment(-2, 0);
    main->InsertMoment(20, 0);
    main->InsertMoment(10, 0);  // after the existing 10
    std::vector<int32_t> times;
    for (int32_t i = 0; i < main->GetMomentCount(); ++i) times.push_back(main->GetMomentTime(i));
    EXPECT_EQ(times, (std::vector<int32_t>{-2, 0, 5, 10, 10, 20}));
    EXPECT_TRUE(TimelineEntry_IsScript(main->GetMomentEvent(4)));
    EXPECT_FALSE(TimelineEntry_IsScript(main->GetMomentEvent(3)));

    // Adding a script to an existing moment replaces what it runs (its event is freed).
    main->SetMomentScript(0, 7);
    // SetMomentScript picks the moment by time, not index: time 0 sits at index 1, behind the
    // moment at -2.
    EXPECT_EQ(main->GetMomentEvent(1), TimelineEntry_FromScript(7));
    EXPECT_EQ(TimelineEntry_Script(main->GetMomentEvent(1)), 7);

    // Clearing a moment shortens the timeline by one.
    main->ClearMoment(5);
    EXPECT_EQ(main->GetMomentCount(), 5);
    EXPECT_EQ(main->FindMoment(5), -1);
    main->ClearMoment(6);  // no such moment
    EXPECT_EQ(main->GetMomentCount(), 5);
    main->Clear();
    EXPECT_EQ(main->GetMomentCount(), 0);
}

TEST_F(TimelineTest, DeletingMovesLaterTimelinesDown) {
    const int32_t made = TimeLine_AddNew();
    EXPECT_FALSE(TimeLine_Delete(1));  // empty slot
    EXPECT_FALSE(TimeLine_Delete(99));
    EXPECT_TRUE(TimeLine_Delete(0));
    // One timeline added and one deleted leaves four. The empty slot moves down with the rest, to
    // index 0, so "tl_steps" goes from 2 to 1 and "tl_back" from 3 to 2.
    EXPECT_EQ(TimeLine_Count(), made);
    EXPECT_STREQ(TimeLine_Name(1), "tl_steps");
    EXPECT_STREQ(TimeLine_Name(made - 1), "__newtimeline4");
    EXPECT_TRUE(TimeLine_Delete(made - 1));  // its owned name is freed (checked at tear-down)
    EXPECT_EQ(TimeLine_Find("tl_back"), 2);
}

TEST_F(TimelineTest, AMomentThatDeletesItsTimelineEndsTheWalkSafely) {
    CInstance* instance = Runner(2, 0.0f, 10.0f);  // would pass moments 2..9
    // The first moment passed, at time 2, deletes the timeline being walked. The moments from 3 to
    // 9 must not run, yet the position still makes its full advance to 10.
    TestCode::actions[3] = [](CInstance*, CInstance*) { TimeLine_Delete(2); };
    Step();
    EXPECT_EQ(TestCode::calls.size(), 1u);
    EXPECT_FLOAT_EQ(instance->timelinePosition, 10.0f);
}

TEST_F(TimelineTest, DamagedTimelineChunksAreRefusedWhole) {
    GameImageDesc d = ImageWithCode(4);
    // The second timeline's moment names routine 9, but the image is built with 4. The good
    // timeline listed before it must not remain either, hence the count of 0.
    d.customChunks.push_back(TimelineChunk({TimelineDesc{"tl_ok", {{0, 1}}}, TimelineDesc{"tl_bad", {{0, 9}}}}));
    std::vector<uint8_t> image = BuildGameImage(d);
    // SetUp has already loaded an image, so that data is released before the damaged one is
    // loaded.
    GameData_Free();
    ASSERT_TRUE(Code_Load(image.data(), static_cast<uint32_t>(image.size())));
    TestCode::Install();
    EXPECT_FALSE(GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_NE(std::string(GameData_LastError()).find("TMLN"), std::string::npos) << GameData_LastError();
    EXPECT_EQ(TimeLine_Count(), 0);

    // A moment count that runs past the image.
    std::vector<uint8_t> image2 = BuildGameImage(d);
    const int64_t chunk = FindChunk(image2, "TMLN");
    const uint32_t record = ReadU32(image2, static_cast<size_t>(chunk) + 12);
    WriteU32(image2, record + 4, 0x10000000u);
    GameData_Free();
    ASSERT_TRUE(Code_Load(image2.data(), static_cast<uint32_t>(image2.size())));
    TestCode::Install();
    EXPECT_FALSE(GameData_ProcessChunks(image2.data(), static_cast<uint32_t>(image2.size())));
    EXPECT_EQ(TimeLine_Count(), 0);
}

}  // namespace
}  // namespace timeline_test
