// The builtin variables against a running room: what a write stores, what a read
// answers and the side effects (events, the depth re-sort, the bounding box, the
// room change, errors), through the table entries as the variable access calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/registry/variable_registry.h"
#include "core/value/value.h"
#include "input/io.h"
#include "platform/time/clock.h"
#include "room_test_support.h"
#include "runner/run_state.h"
#include "runner/session/startup.h"
#include "runner/variables/builtin_variables.h"
#include "stdlib/date_builtins.h"
#include "support/error_capture.h"

namespace {

using roomtest::CodeRun;
using roomtest::RoomWorld;
using roomtest::Routines;

// Both instances that SetUp places are made from this index, the position of obj_a in the object
// chunk, which has no other entry.
constexpr int32_t kObject = 0;
constexpr int32_t kNoMoreLives = 0;   // routine of Other 6
constexpr int32_t kNoMoreHealth = 1;  // routine of Other 9

// The fixture loads a game of two rooms, starts the first and leaves a_ and b_ on its two
// instances. Tests reach a variable by name through Get, Real, Text and Set, which call the table
// entry directly, so what the getter or setter does is seen without running script code.
class VariablesWorldTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        InitBuiltinVariables();
        InitCaptions();
        dataimage::GameImageDesc d = Image();
        // rm_a is room 0 and rm_b room 1, which is what room_first and room_last are later
        // expected to answer.
        d.header.roomOrder = {0, 1};
        dataimage::ObjectDesc object;
        object.name = "obj_a";
        object.events[EVENT_OTHER] = {Event(6, kNoMoreLives), Event(9, kNoMoreHealth)};
        d.customChunks.push_back(dataimage::ObjectChunk({object}, d.header.version));
        dataimage::RoomDesc room;
        room.name = "rm_a";
        room.speed = 30;
        // The first instance stands at (10, 20) and the second at (50, 60). The box checks later
        // build on the y of 20, which no row of the write table changes.
        room.instances = {Placed(kObject, 100001, -1, 10, 20), Placed(kObject, 100002, -1, 50, 60)};
        dataimage::RoomDesc second;
        second.name = "rm_b";
        d.customChunks.push_back(dataimage::RoomChunk({room, second}));
        // A failed load ends SetUp here and googletest skips the test body, so a_ and b_ are not
        // used while still null.
        ASSERT_TRUE(Load(d)) << GameData_LastError();
        // A 16 x 16 sprite with its whole image as the box, origin (4, 2).
        sprite_ = Sprite_AddEmpty();
        // The index has to be 0 because the image_xscale row selects the sprite again with a
        // literal 0.
        ASSERT_EQ(sprite_, 0);
        CSprite* s = Sprite_Data(sprite_);
        s->frameCount = 3;
        s->width = s->height = 16;
        // The right and bottom edges are inclusive, so a width of 16 gives 15.
        s->bboxRight = s->bboxBottom = 15;
        s->xOrigin = 4;
        s->yOrigin = 2;
        Start(0);
        // Drops the runs recorded up to now, since the lives test starts by expecting an empty
        // list.
        Routines::runs.clear();
        a_ = RunVars.Room->activeInstances.first;
        b_ = a_->next;
        // The sprite is created after the load, so it is assigned by hand, and a_ alone gets it.
        a_->SetSpriteIndex(sprite_);
    }
    void TearDown() override {
        // The wall clock, the time zone choice and the input state outlive a test, so they are put
        // back here, where it happens even after a failed assertion.
        Clock_ReleaseWallClock();
        Date_SetLocalTime(true);
        IO_Clear();
        BuiltinVariable_FreeAll();
        // The loop goes through the addresses of the three fields so that each one is overwritten
        // with what the release returns and does not keep the old pointer.
        for (SharedString** caption : {&RunVars.caption_score, &RunVars.caption_lives, &RunVars.caption_health}) {
            *caption = SharedString_Release(*caption);
        }
        Error_SetLastText(nullptr);
        RoomWorld::TearDown();
    }

    static int32_t Id(const char* name) {
        const int32_t id = BuiltinVariable_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }
    // A read as the variable access makes it; the value is unset when the getter
    // could not answer.
    static ScriptValue Get(CInstance* self, const char* name, int32_t index = ARRAY_INDEX_NONE) {
        ScriptValue out = ScriptValue::Unset();
        // The getter's own result is dropped. A refusal shows as a value that is still unset,
        // which Real reports as a wrong kind; tests of the refusal itself call the entry directly.
        BuiltinVariable.Table[Id(name)].getter(self, index, &out);
        return out;
    }
    static double Real(CInstance* self, const char* name, int32_t index = ARRAY_INDEX_NONE) {
        ScriptValue out = Get(self, name, index);
        EXPECT_EQ(out.Kind(), KIND_REAL) << name;
        return out.real;
    }
    // The characters are copied into a std::string before the value is freed. A value that is not
    // a string gives a readable placeholder, so the comparison fails with a message instead of
    // building a string from null.
    static std::string Text(const char* name) {
        ScriptValue out = Get(nullptr, name);
        std::string text = ScriptValue_GetString(&out) != nullptr ? ScriptValue_GetString(&out) : "<not a string>";
        ScriptValue_Free(&out);
        return text;
    }
    // Set takes over the caller's reference: the value is freed after the setter has run, so a
    // caller that passes a string must not free it again. The result is the setter's own answer,
    // which may be true even for a value it ignores.
    static bool Set(CInstance* self, const char* name, ScriptValue value, int32_t index = ARRAY_INDEX_NONE) {
        const BuiltinVariableEntry& entry = BuiltinVariable.Table[Id(name)];
        EXPECT_TRUE(entry.settable) << name;
        const bool ok = entry.setter(self, index, &value);
        ScriptValue_Free(&value);
        return ok;
    }
    static bool Set(CInstance* self, const char* name, double value, int32_t index = ARRAY_INDEX_NONE) {
        return Set(self, name, ScriptValue::Real(value), index);
    }

    int32_t sprite_ = -1;
    CInstance* a_ = nullptr;
    CInstance* b_ = nullptr;
};

// One row: a write of `value` to variable[index], then the check of the field, the
// value read back and the side effect.
struct WriteCase {
    const char* name;
    int32_t index;
    double value;
    std::function<void(CInstance* a, CInstance* b)> check;
};

// The rows run in order on the same instance and some need the state an earlier one left: speed
// needs the direction of 90, and image_xscale has to undo sprite 99. Moving or removing a row can
// therefore break a later one.
TEST_F(VariablesWorldTest, WritesStoreReadAndActAsTheTableSays) {
    // Some rows write values outside the range. Alarm index 12 lands in alarm 0, a path_position
    // of 1.5 is held at 1, and 1e10, which does not fit an int32_t, is stored as INT32_MIN.
    const std::vector<WriteCase> cases = {
        {"alarm", 12, 5.0, [](CInstance* a, CInstance*) { EXPECT_EQ(a->alarm[0], 5); }},
        {"alarm", 3, 2.5, [](CInstance* a, CInstance*) { EXPECT_EQ(a->alarm[3], 2); }},  // halves to even
        {"solid", ARRAY_INDEX_NONE, -1.0, [](CInstance* a, CInstance*) { EXPECT_TRUE(a->solid); }},
        {"solid", ARRAY_INDEX_NONE, 0.4, [](CInstance* a, CInstance*) { EXPECT_FALSE(a->solid); }},
        {"visible", ARRAY_INDEX_NONE, 0.0, [](CInstance* a, CInstance*) { EXPECT_FALSE(a->visible); }},
        {"timeline_running", ARRAY_INDEX_NONE, 0.5,
         [](CInstance* a, CInstance*) {
             // Rounded half to even, 0.5 is 0 and so means off, while 1.5 in the next row becomes
             // 2 and means on.
             EXPECT_FALSE(a->timelineRunning);
             EXPECT_EQ(Real(a, "timeline_running"), 0.0);
         }},
        {"timeline_running", ARRAY_INDEX_NONE, 1.5, [](CInstance* a, CInstance*) { EXPECT_TRUE(a->timelineRunning); }},
        {"image_single", ARRAY_INDEX_NONE, -1.0,
         [](CInstance* a, CInstance*) {
             EXPECT_EQ(a->imageIndex, 1.0f);  // kept
             EXPECT_EQ(a->imageSpeed, 1.0f);
             // In these two rows the read depends on the speed: -1 while the image plays at speed
             // 1, and the frame index once the speed is 0.
             EXPECT_EQ(Real(a, "image_single"), -1.0);
         }},
        {"image_single", ARRAY_INDEX_NONE, 2.0,
         [](CInstance* a, CInstance*) {
             EXPECT_EQ(a->imageIndex, 2.0f);
             EXPECT_EQ(a->imageSpeed, 0.0f);
             EXPECT_EQ(Real(a, "image_single"), 2.0);
         }},
        {"x", ARRAY_INDEX_NONE, 20.0,
         [](CInstance* a, CInstance*) {
             // The box is read right after the move: sprite origin 4, so 16..31.
             EXPECT_EQ(Real(a, "bbox_left"), 16.0);
             // The left edge is 20 - 4 = 16 and the right edge 16 + 15 = 31. The top comes from
             // the unchanged y: 20 - 2 = 18.
             EXPECT_EQ(Real(a, "bbox_right"), 31.0);
             EXPECT_EQ(Real(a, "bbox_top"), 18.0);
         }},
        {"direction", ARRAY_INDEX_NONE, 450.0, [](CInstance* a, CInstance*) { EXPECT_EQ(Real(a, "direction"), 90.0); }},
        {"speed", ARRAY_INDEX_NONE, 3.0,
         [](CInstance* a, CInstance*) {
             // Direction 90 points up and y grows downwards, so a speed of 3 becomes a vertical
             // speed of -3.
             EXPECT_EQ(a->vSpeed, -3.0f);  // direction 90 from the row before
             // The comparison is exact, so the tiny remainder that a floating-point cosine of 90
             // degrees leaves must not reach hspeed.
             EXPECT_EQ(Real(a, "hspeed"), 0.0);
         }},
        {"path_position", ARRAY_INDEX_NONE, 1.5, [](CInstance* a, CInstance*) { EXPECT_EQ(a->pathPosition, 1.0f); }},
        {"image_blend", ARRAY_INDEX_NONE, 255.0, [](CInstance* a, CInstance*) { EXPECT_EQ(a->imageBlend, 255u); }},
        {"sprite_index", ARRAY_INDEX_NONE, 99.0,
         [](CInstance* a, CInstance*) {
             EXPECT_EQ(a->spriteIndex, 99);  // no check: no frames, image index back to 0
             EXPECT_EQ(Real(a, "image_number"), 0.0);
             EXPECT_EQ(Real(a, "sprite_width"), 0.0);
         }},
        {"image_xscale", ARRAY_INDEX_NONE, 2.0,
         [](CInstance* a, CInstance*) {
             // The row before left sprite 99, which has no size. With sprite 0 back, the x scale
             // of 2 gives a width of 16 * 2 = 32 and an x offset of 4 * 2 = 8, while the y offset
             // stays 2 because the y scale was not written.
             a->SetSpriteIndex(0);
             EXPECT_EQ(Real(a, "sprite_width"), 32.0);
             EXPECT_EQ(Real(a, "sprite_xoffset"), 8.0);
             EXPECT_EQ(Real(a, "sprite_yoffset"), 2.0);
         }},
        {"path_endaction", ARRAY_INDEX_NONE, 1e10,
         [](CInstance* a, CInstance*) { EXPECT_EQ(a->pathEndAction, INT32_MIN); }},
    };
    // Set on the field directly, so the image_single row that writes -1 has a frame other than 0
    // to preserve.
    a_->imageIndex = 1.0f;
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
        EXPECT_TRUE(Set(a_, c.name, c.value, c.index));
        c.check(a_, b_);
    }
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_NONE);
}

TEST_F(VariablesWorldTest, ADepthChangeResortsAfterTheStageAndTheSameDepthQueuesNothing) {
    // The next write tests an unchanged depth only if the instance really starts at 0.
    ASSERT_EQ(a_->depth, 0.0f);
    EXPECT_TRUE(Set(a_, "depth", 0.0));
    EXPECT_EQ(RunVars.DepthChanges.Count(), 0);
    EXPECT_TRUE(Set(a_, "depth", 5.0));
    // The instance is already queued from the write of 5, so this one just replaces the depth, and
    // the re-sort will use 6.
    EXPECT_TRUE(Set(a_, "depth", 6.0));
    EXPECT_EQ(RunVars.DepthChanges.Count(), 1);  // queued once
    EXPECT_EQ(Real(a_, "depth"), 6.0);
    // Still first until the pending changes are applied after the stage.
    EXPECT_EQ(RunVars.Room->activeInstances.first, a_);
    ApplyPendingChanges();
    // The list runs from the smallest depth to the largest: b_ at 0 now comes before a_ at 6.
    EXPECT_EQ(RunVars.Room->activeInstances.first, b_);
    EXPECT_EQ(RunVars.Room->activeInstances.last, a_);
    EXPECT_EQ(RunVars.DepthChanges.Count(), 0);
    // After the re-sort a new change queues the instance again.
    EXPECT_TRUE(Set(a_, "depth", -1.0));
    EXPECT_TRUE(Set(b_, "depth", 9.0));
    EXPECT_TRUE(Set(a_, "depth", -2.0));
    // Three writes but two instances: the second change of a_ finds it queued already. With depths
    // of -2 and 9, a_ then returns to the front.
    EXPECT_EQ(RunVars.DepthChanges.Count(), 2);
    ApplyPendingChanges();
    EXPECT_EQ(RunVars.Room->activeInstances.first, a_);
    EXPECT_EQ(RunVars.Room->activeInstances.last, b_);
}

TEST_F(VariablesWorldTest, LivesAndHealthRaiseTheirEventsOnlyWhenTheyRunOut) {
    EXPECT_TRUE(Set(nullptr, "lives", 1.0));
    EXPECT_TRUE(Routines::runs.empty());
    EXPECT_TRUE(Set(nullptr, "lives", 0.0));
    // Once, for every instance of the room.
    EXPECT_EQ(Routines::Selves(kNoMoreLives), (std::vector<int32_t>{a_->id, b_->id}));
    EXPECT_TRUE(Set(nullptr, "lives", -1.0));
    // Still the two runs from before: lives was already 0, so going to -1 does not cross from
    // above zero and raises nothing.
    EXPECT_EQ(Routines::Selves(kNoMoreLives).size(), 2u);
    EXPECT_EQ(Real(nullptr, "lives"), -1.0);

    // Health keeps its fraction, and 0.5 is still above zero, so the event waits for the write of
    // 0.
    EXPECT_TRUE(Set(nullptr, "health", 0.5));
    EXPECT_EQ(Real(nullptr, "health"), 0.5);
    EXPECT_TRUE(Set(nullptr, "health", 0.0));
    EXPECT_EQ(Routines::Selves(kNoMoreHealth), (std::vector<int32_t>{a_->id, b_->id}));
    EXPECT_TRUE(Set(nullptr, "health", 0.0));
    EXPECT_EQ(Routines::Selves(kNoMoreHealth).size(), 2u);

    EXPECT_TRUE(Set(nullptr, "score", 2.5));
    // Score is stored as a whole number, and 2.5 goes to the even neighbour 2.
    EXPECT_EQ(RunVars.score, 2);
}

TEST_F(VariablesWorldTest, RoomSpeedBelowOneIsAnErrorAndKeepsTheSpeed) {
    ErrorCapture errors;
    // 0.4 rounds to 0, which is refused: the setter answers false and the 30 from SetUp stays.
    EXPECT_FALSE(Set(nullptr, "room_speed", 0.4));
    EXPECT_NE(errors.Take().find("Trying to set the room speed to a value <= 0."), std::string::npos);
    EXPECT_EQ(Real(nullptr, "room_speed"), 30.0);
    EXPECT_TRUE(Set(nullptr, "room_speed", 59.6));
    EXPECT_EQ(RunVars.Room->speed, 60);
    // The earlier Take emptied the capture, so this shows that the valid write of 59.6, rounded to
    // 60, reported nothing.
    EXPECT_EQ(errors.Take(), "");
}

TEST_F(VariablesWorldTest, InstanceIdsByPositionAndNoOnePastTheCount) {
    EXPECT_EQ(Real(nullptr, "instance_count"), 2.0);
    EXPECT_EQ(Real(nullptr, "instance_id", 0), a_->id);
    EXPECT_EQ(Real(nullptr, "instance_id", 1), b_->id);
    // Positions 0 and 1 are taken, so 2 is the first one past the end. It answers -4 and does not
    // fall back to position 0 as backgrounds and views do.
    EXPECT_EQ(Real(nullptr, "instance_id", 2), -4.0);
    EXPECT_EQ(Real(nullptr, "instance_id", -1), -4.0);
    EXPECT_EQ(Real(nullptr, "instance_id"), -4.0);  // no index
}

TEST_F(VariablesWorldTest, BackgroundsAndViewsOutsideZeroToSevenUseZero) {
    for (const char* family : {"background_x", "view_xview", "view_angle"}) {
        SCOPED_TRACE(family);
        EXPECT_TRUE(Set(nullptr, family, 7.25, 9));
        EXPECT_EQ(Real(nullptr, family, 0), 7.25);
        EXPECT_EQ(Real(nullptr, family, -3), 7.25);
        EXPECT_TRUE(Set(nullptr, family, 1.5, 7));
        EXPECT_EQ(Real(nullptr, family, 7), 1.5);
        // Index 9 answers the value of record 0 and not the 1.5 of record 7, so an index that is
        // too high is not clamped to the last record.
        EXPECT_EQ(Real(nullptr, family, 9), 7.25);
    }
    // 7.25 and 1.5 have exact float forms, so comparing the float fields for equality is sound.
    EXPECT_EQ(RunVars.Room->backgrounds[0].x, 7.25f);
    EXPECT_EQ(RunVars.Room->views[7].viewX, 1.5f);
    EXPECT_TRUE(Set(nullptr, "view_wport", 99.5, 2));
    EXPECT_EQ(RunVars.Room->views[2].portWidth, 100);
    EXPECT_TRUE(Set(nullptr, "background_visible", 0.6, 8));
    EXPECT_TRUE(RunVars.Room->backgrounds[0].visible);
    EXPECT_TRUE(Set(nullptr, "background_colour", 255.0));
    EXPECT_EQ(Real(nullptr, "background_color"), 255.0);
    // No background asset behind the record: its size is 0.
    EXPECT_EQ(Real(nullptr, "background_width", 3), 0.0);
}

TEST_F(VariablesWorldTest, RoomGoesThroughTheRoomChangeAndTransitionsStayOff) {
    EXPECT_EQ(Real(nullptr, "room"), 0.0);
    EXPECT_EQ(Real(nullptr, "room_first"), 0.0);
    EXPECT_EQ(Real(nullptr, "room_last"), 1.0);
    EXPECT_TRUE(Set(nullptr, "transition_kind", 5.0));
    // The write is accepted but has no effect: the kind still reads 0.
    EXPECT_EQ(Real(nullptr, "transition_kind"), 0.0);
    // 0.6 rounds to room 1. The write just records the request, and the change itself happens in
    // the frame run below.
    EXPECT_TRUE(Set(nullptr, "room", 0.6));
    EXPECT_EQ(RunFlags.PendingRoom(), 1);
    Frames(1);
    EXPECT_EQ(Real(nullptr, "room"), 1.0);
    // rm_b places no instances. From here on a_ and b_ belong to the room that was left, so the
    // test no longer uses them.
    EXPECT_EQ(Real(nullptr, "instance_count"), 0.0);
}

TEST_F(VariablesWorldTest, GoingToARoomThatIsNotThereEndsTheRun) {
    ErrorCapture errors;
    // The result is left unchecked; the test rests on the reported message and the pending abort.
    Set(nullptr, "room", 7.0);
    EXPECT_NE(errors.Text().find("Unexisting room number: 7"), std::string::npos);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_ABORT);
}

TEST_F(VariablesWorldTest, ReadsWithoutAnInstanceAnswerNothingAndChangeNothing) {
    // A builtin read made with no self, or with a script object that is no instance.
    for (const char* name : {"x", "alarm", "bbox_left", "sprite_width", "phy_mass"}) {
        SCOPED_TRACE(name);
        // The 42 is a marker: if it is still there after the call, the getter refused without
        // touching the output.
        ScriptValue out = ScriptValue::Real(42.0);
        EXPECT_FALSE(BuiltinVariable.Table[Id(name)].getter(nullptr, 0, &out));
        EXPECT_EQ(out.real, 42.0);
    }
    ZQObjectBase* plain = ZQObjectBase::Alloc(4, KIND_UNSET);
    ScriptValue value = ScriptValue::Real(3.0);
    // The cast hands the setter an object with no instance fields, so it must recognise this from
    // the base object before it writes x.
    EXPECT_FALSE(BuiltinVariable.Table[Id("x")].setter(reinterpret_cast<CInstance*>(plain), ARRAY_INDEX_NONE, &value));
    ZQObjectBase::Free(plain);
    // Runner values that need no instance still answer.
    EXPECT_EQ(Real(nullptr, "webgl_enabled"), 1.0);
    EXPECT_EQ(Real(nullptr, "async_load"), -1.0);
    EXPECT_EQ(Real(nullptr, "iap_data"), -1.0);
}

TEST_F(VariablesWorldTest, PhysicsVariablesWithoutABodyFailAndLeaveTheValue) {
    ScriptValue out = ScriptValue::Real(7.0);
    // a_ is a real instance here, so the refusal comes from the missing physics body and not from
    // a missing self.
    EXPECT_FALSE(BuiltinVariable.Table[Id("phy_speed_x")].getter(a_, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.real, 7.0);
    EXPECT_FALSE(Set(a_, "phy_speed_x", 3.0));
    EXPECT_FALSE(Set(a_, "phy_rotation", 3.0));
}

TEST_F(VariablesWorldTest, CaptionsAndErrorTextKeepTheAssignedString) {
    EXPECT_EQ(Text("caption_score"), "Score: '");
    ScriptValue text = ScriptValue::Unset();
    ScriptValue_NewString(&text, "Points: ");
    EXPECT_TRUE(Set(nullptr, "caption_score", text));  // Set frees its copy
    EXPECT_EQ(Text("caption_score"), "Points: ");
    // A number assigned to a caption is turned into text, so 3.0 reads back as "3".
    EXPECT_TRUE(Set(nullptr, "caption_lives", 3.0));
    EXPECT_EQ(Text("caption_lives"), "3");
    EXPECT_TRUE(Set(nullptr, "show_score", 0.0));
    EXPECT_FALSE(RunVars.show_score);
    EXPECT_TRUE(RunVars.CaptionChanged);

    ScriptValue message = ScriptValue::Unset();
    ScriptValue_NewString(&message, "it broke");
    EXPECT_TRUE(Set(nullptr, "error_last", message));
    EXPECT_EQ(Text("error_last"), "it broke");
    EXPECT_TRUE(Set(nullptr, "error_occurred", 0.5));  // >= 0.5, not rounded
    EXPECT_TRUE(RuntimeError.Occurred);
    EXPECT_TRUE(Set(nullptr, "error_occurred", 0.49));
    EXPECT_FALSE(RuntimeError.Occurred);
}

TEST_F(VariablesWorldTest, TheDateFollowsTheFixedClockInUtcOrLocalTime) {
    // Monday 1 January 2024, 23:59:30 UTC.
    Clock_FixWallSeconds(1704153570);
    // The instant lies 30 seconds before midnight UTC, so in many time zones the local day differs
    // too, which is why the day is compared again below.
    Date_SetLocalTime(false);
    EXPECT_EQ(Real(nullptr, "current_year"), 2024.0);
    EXPECT_EQ(Real(nullptr, "current_month"), 1.0);
    EXPECT_EQ(Real(nullptr, "current_day"), 1.0);
    EXPECT_EQ(Real(nullptr, "current_weekday"), 1.0);
    EXPECT_EQ(Real(nullptr, "current_hour"), 23.0);
    EXPECT_EQ(Real(nullptr, "current_minute"), 59.0);
    EXPECT_EQ(Real(nullptr, "current_second"), 30.0);
    // Local time is the C library's for the same instant.
    Date_SetLocalTime(true);
    const std::time_t now = 1704153570;
    std::tm local{};
    // The expected values come from the machine's own time zone, so the test holds wherever it
    // runs.
    localtime_r(&now, &local);
    EXPECT_EQ(Real(nullptr, "current_hour"), local.tm_hour);
    EXPECT_EQ(Real(nullptr, "current_day"), local.tm_mday);
}

TEST_F(VariablesWorldTest, KeyboardAndMouseVariablesGoThroughTheInputState) {
    IO_OnKeyDown(65, false);
    IO_OnChar('A');
    IO_OnMouseDown(2, 5, 5);
    // Key, character and button events reach the variables through this update, so it has to come
    // before the reads.
    IO_Update();
    EXPECT_EQ(Real(nullptr, "keyboard_key"), 65.0);
    EXPECT_EQ(Real(nullptr, "keyboard_lastkey"), 65.0);
    EXPECT_EQ(Text("keyboard_lastchar"), "A");
    EXPECT_EQ(Text("keyboard_string"), "A");
    EXPECT_EQ(Real(nullptr, "mouse_button"), 2.0);
    // A value outside the range is ignored but the setter still answers true, so the read that
    // follows is the real check.
    EXPECT_TRUE(Set(nullptr, "mouse_button", 0.0));  // only 1 to 3 are taken
    EXPECT_EQ(Real(nullptr, "mouse_button"), 2.0);
    EXPECT_TRUE(Set(nullptr, "keyboard_key", 300.0));  // only 0 to 255
    EXPECT_EQ(Real(nullptr, "keyboard_key"), 65.0);
    // A long text keeps its first 1024 characters.
    ScriptValue text = ScriptValue::Unset();
    // The temporary std::string is gone after this statement, so the script value has to own a
    // copy of the characters.
    ScriptValue_NewString(&text, std::string(2000, 'z').c_str());
    EXPECT_TRUE(Set(nullptr, "keyboard_string", text));
    EXPECT_EQ(Text("keyboard_string"), std::string(1024, 'z'));
    // Assigning the last key clears the pending current key: 0 after the next step.
    EXPECT_TRUE(Set(nullptr, "keyboard_lastkey", 0.0));
    IO_Update();
    EXPECT_EQ(Real(nullptr, "keyboard_key"), 0.0);
}

}  // namespace
