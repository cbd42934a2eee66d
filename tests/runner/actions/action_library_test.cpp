// The drag-and-drop actions: their registration against a list written by hand,
// and the actions run through the builtin table on instances of a running room.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/common.h"
#include "core/registry/builtin_registry.h"
#include "core/timing.h"
#include "room_test_support.h"
#include "runner/actions/action_functions.h"
#include "runner/builtin_families.h"
#include "runner/commands/instance_commands.h"
#include "runner/events/action_relative.h"
#include "runner/run_state.h"
#include "runner/session/startup.h"
#include "script_value_makers.h"
#include "support/error_capture.h"
#include "support/registry/family_rows.h"

namespace {

using roomtest::RoomWorld;
using roomtest::Routines;

struct ExpectedAction {
    const char* name;
    int32_t count;  // -1: any number
};
// Compared with the registered family position by position, so the order counts as well as the
// names and argument counts. A new action belongs at the place where it is registered, and the
// size in the static_assert has to change with it. Spellings such as color and colour are separate
// rows.
const ExpectedAction kExpectedActions[] = {
    {"action_path_old", -1},
    {"action_set_sprite", 2},
    {"action_draw_font", -1},
    {"action_draw_font_old", -1},
    {"action_fill_color", -1},
    {"action_fill_colour", -1},
    {"action_line_color", -1},
    {"action_line_colour", -1},
    {"action_highscore", -1},
    {"action_set_relative", 1},
    {"action_move", 2},
    {"action_set_motion", 2},
    {"action_set_hspeed", 1},
    {"action_set_vspeed", 1},
    {"action_set_gravity", 2},
    {"action_set_friction", 1},
    {"action_move_point", 3},
    {"action_move_to", 2},
    {"action_move_start", 0},
    {"action_move_random", 2},
    {"action_snap", 2},
    {"action_wrap", 1},
    {"action_reverse_xdir", 0},
    {"action_reverse_ydir", 0},
    {"action_move_contact", 3},
    {"action_bounce", 2},
    {"action_path", 4},
    {"action_path_end", 0},
    {"action_path_position", 1},
    {"action_path_speed", 1},
    {"action_linear_step", 4},
    {"action_potential_step", 4},
    {"action_kill_object", 0},
    {"action_create_object", 3},
    {"action_create_object_motion", 5},
    {"action_create_object_random", 6},
    {"action_change_object", 2},
    {"action_kill_position", 2},
    {"action_sprite_set", 3},
    {"action_sprite_transform", 4},
    {"action_sprite_color", 2},
    {"action_sprite_colour", 2},
    {"action_sound", 2},
    {"action_end_sound", 1},
    {"action_if_sound", 1},
    {"action_another_room", 1},
    {"action_current_room", 0},
    {"action_previous_room", 0},
    {"action_next_room", 0},
    {"action_if_previous_room", 0},
    {"action_if_next_room", 0},
    {"action_set_alarm", 2},
    {"action_sleep", 2},
    {"action_set_timeline", 2},
    {"action_set_timeline_position", 1},
    {"action_set_timeline_speed", 1},
    {"action_timeline_set", 4},
    {"action_timeline_start", 0},
    {"action_timeline_pause", 0},
    {"action_timeline_stop", 0},
    {"action_message", 1},
    {"action_show_info", 0},
    {"action_show_video", 3},
    {"action_end_game", 0},
    {"action_restart_game", 0},
    {"action_save_game", 1},
    {"action_load_game", 1},
    {"action_replace_sprite", 3},
    {"action_replace_sound", 2},
    {"action_replace_background", 2},
    {"action_if_empty", 3},
    {"action_if_collision", 3},
    {"action_if", 1},
    {"action_if_number", 3},
    {"action_if_object", 3},
    {"action_if_question", 1},
    {"action_if_dice", 1},
    {"action_if_mouse", 1},
    {"action_if_aligned", 2},
    {"action_execute_script", 6},
    {"action_inherited", 0},
    {"action_if_variable", 3},
    {"action_draw_variable", 3},
    {"action_set_score", 1},
    {"action_if_score", 2},
    {"action_draw_score", 3},
    {"action_highscore_show", 11},
    {"action_highscore_clear", 0},
    {"action_set_life", 1},
    {"action_if_life", 2},
    {"action_draw_life", 3},
    {"action_draw_life_images", 3},
    {"action_set_health", 1},
    {"action_if_health", 2},
    {"action_draw_health", 6},
    {"action_set_caption", 6},
    {"action_partsyst_create", 1},
    {"action_partsyst_destroy", 0},
    {"action_partsyst_clear", 0},
    {"action_parttype_create_old", 6},
    {"action_parttype_create", 6},
    {"action_parttype_color", 6},
    {"action_parttype_colour", 6},
    {"action_parttype_life", 3},
    {"action_parttype_speed", 6},
    {"action_parttype_gravity", 3},
    {"action_parttype_secondary", 5},
    {"action_partemit_create", 6},
    {"action_partemit_destroy", 1},
    {"action_partemit_burst", 3},
    {"action_partemit_stream", 3},
    {"action_cd_play", 2},
    {"action_cd_stop", 0},
    {"action_cd_pause", 0},
    {"action_cd_resume", 0},
    {"action_cd_present", 0},
    {"action_cd_playing", 0},
    {"action_set_cursor", 2},
    {"action_webpage", 1},
    {"action_draw_sprite", 4},
    {"action_draw_background", 4},
    {"action_draw_text", 3},
    {"action_draw_text_transformed", 6},
    {"action_draw_rectangle", 5},
    {"action_draw_gradient_hor", 6},
    {"action_draw_gradient_vert", 6},
    {"action_draw_ellipse", 5},
    {"action_draw_ellipse_gradient", 6},
    {"action_draw_line", 4},
    {"action_draw_arrow", 5},
    {"action_color", 1},
    {"action_colour", 1},
    {"action_font", 2},
    {"action_fullscreen", 1},
    {"action_snapshot", 1},
    {"action_effect", 6},
};

TEST(ActionFunctions, RegisterTheFamilyInItsOrderWithItsArgumentCounts) {
    Runner_InstallBuiltinFamilies();
    InitQSLFunctions();
    static_assert(std::size(kExpectedActions) == 136);
    const int32_t first = ExpectFamilyRows(BuiltinFamily::Action, kExpectedActions);
    ASSERT_GE(first, 0);
    // The eight old names share one routine that does nothing.
    const BuiltinFunction noOp = Builtin_Entry(first)->function;
    // Row 1, action_set_sprite, is left out: it takes two arguments and is not one of the old
    // names. Row 0 gave noOp itself, which makes eight.
    for (int32_t i : {2, 3, 4, 5, 6, 7, 8}) EXPECT_EQ(Builtin_Entry(first + i)->function, noOp) << i;
    // Registration starts the particle state empty.
    EXPECT_EQ(Action_ParticleSystem(), -1);
    // Runs from -1 to ACTION_PARTICLE_SLOTS inclusive, one number past each end, so that empty
    // slots and numbers that name no slot are both seen to answer -1.
    for (int32_t k = -1; k <= ACTION_PARTICLE_SLOTS; ++k) {
        EXPECT_EQ(Action_ParticleType(k), -1);
        EXPECT_EQ(Action_ParticleEmitter(k), -1);
    }
    Builtin_FreeTable();
}

// ---- A running room ---------------------------------------------------------------

constexpr int32_t kParent = 0;
// The object constants are positions in the chunk that SetUp builds from parent, child and solid,
// so the order there must match them.
constexpr int32_t kChild = 1;
constexpr int32_t kSolid = 2;
// Routine numbers: the events in the image point at them, and Routines::Selves and
// Routines::actions are looked up by them.
constexpr int32_t kCreateRoutine = 0;
constexpr int32_t kChildCreateRoutine = 1;
constexpr int32_t kNoMoreLivesRoutine = 2;
constexpr int32_t kStepRoutine = 3;
constexpr int32_t kNoMoreHealthRoutine = 4;
// Event numbers under EVENT_OTHER, not routine numbers: SetUp ties 6 to routine 2 and 9 to routine
// 4.
constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;

using valuemakers::Real;
using valuemakers::Text;

// Runs a game with three instances in its first room: the parent object at 100, 50, its child at
// 200, 100 and a solid object at 300, 200. The positions and counts expected by the tests rest on
// these places. Routines records which instance ran which event and lets a test hook its own code
// into one.
class ActionsTest : public RoomWorld {
protected:
    void SetUp() override {
        Error_SetLastText(nullptr);
        RoomWorld::SetUp();
        dataimage::GameImageDesc d = Image();
        d.header.roomOrder = {0, 1};
        d.header.lastInstanceId = 100003;
        dataimage::ObjectDesc parent;
        parent.name = "obj_parent";
        parent.events[EVENT_CREATE] = {Event(0, kCreateRoutine)};
        parent.events[EVENT_OTHER] = {Event(kOtherNoMoreLives, kNoMoreLivesRoutine),
                                      Event(kOtherNoMoreHealth, kNoMoreHealthRoutine)};
        parent.events[EVENT_STEP] = {Event(0, kStepRoutine)};
        dataimage::ObjectDesc child;
        child.name = "obj_child";
        child.parent = kParent;
        // The child has its own Create and takes the other events from the parent. A step or a
        // no-more-lives event therefore runs for two instances, while the parent's Create reaches
        // the child through action_inherited.
        child.events[EVENT_CREATE] = {Event(0, kChildCreateRoutine)};
        dataimage::ObjectDesc solid;
        solid.name = "obj_solid";
        solid.solid = true;
        d.customChunks.push_back(dataimage::ObjectChunk({parent, child, solid}, d.header.version));
        dataimage::RoomDesc first;
        first.name = "rm_first";
        first.width = 320;
        first.height = 240;
        first.instances = {Placed(kParent, 100001, -1, 100, 50), Placed(kChild, 100002, -1, 200, 100),
                           Placed(kSolid, 100003, -1, 300, 200)};
        dataimage::RoomDesc second;
        second.name = "rm_second";
        d.customChunks.push_back(dataimage::RoomChunk({first, second}));
        ASSERT_TRUE(Load(d)) << GameData_LastError();
        InitActionFunctions();
        // A 16 x 16 sprite whose whole image is the box, origin at its corner.
        sprite_ = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(sprite_);
        s->frameCount = 1;
        s->width = s->height = 16;
        s->bboxRight = s->bboxBottom = 15;
        s->precise = false;
        Start(0);
        // Start has already run the Create events of the placed instances; they are dropped so
        // that a test counts its own runs alone.
        Routines::runs.clear();
        for (CInstance* i = RunVars.Room->activeInstances.first; i != nullptr; i = i->next) i->SetSpriteIndex(sprite_);
        Actions.argument_relative = false;
        RunVars.score = 0;
        RunVars.lives = 3;
        RunVars.health = 100.0;
    }
    void TearDown() override {
        Actions.argument_relative = false;
        Builtin_FreeTable();
        Error_SetLastText(nullptr);
        RoomWorld::TearDown();
    }
    static CInstance* Find(int32_t id) { return Instance_Find(id); }

    // Calls the action through the builtin table; the arguments are released after.
    static ScriptValue Act(const char* name, CInstance* self, std::initializer_list<ScriptValue> arguments = {}) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        std::vector<ScriptValue> args(arguments);
        ScriptValue result = ScriptValue::Undefined();
        Builtin_CallByIndex(id, result, self, self, static_cast<int32_t>(args.size()), args.data());
        for (ScriptValue& v : args) ScriptValue_Free(&v);
        return result;
    }
    static double ActReal(const char* name, CInstance* self, std::initializer_list<ScriptValue> arguments = {}) {
        ScriptValue r = Act(name, self, arguments);
        // -999 stands for a result that is no number. The tests expect 0 or 1, so an action that
        // answers nothing cannot pass for either.
        const double d = r.IsNumber() ? ScriptValue_NumberOf(&r) : -999.0;
        ScriptValue_Free(&r);
        return d;
    }

    int32_t sprite_ = -1;
};

TEST_F(ActionsTest, MoveByMask) {
    CInstance* self = Find(100001);
    struct Case {
        const char* what;
        const char* mask;
        bool relative;
        float speedBefore;
        float speed;
        float direction;
    };
    // The mask has nine characters, row by row from the bottom: index 1 is down, 4 the centre, 5
    // right and 7 up. No mask here sets more than one of them, so the expected direction is
    // certain.
    const Case cases[] = {
        {"the centre stops", "000010000", false, 3.0f, 0.0f, 0.0f},
        {"no choice changes nothing, not even the speed", "000000000", false, 3.0f, 3.0f, 90.0f},
        {"right", "000001000", false, 3.0f, 4.0f, 0.0f},
        {"relative speed is added", "000001000", true, 3.0f, 6.0f, 0.0f},
        {"the bottom row is down", "010000000", false, 0.0f, 4.0f, 270.0f},
        {"the top row is up", "000000010", false, 0.0f, 4.0f, 90.0f},
    };
    for (const Case& c : cases) {
        self->SetDirection(90.0f);
        self->SetSpeed(c.speedBefore);
        Actions.argument_relative = c.relative;
        // The relative amount is 3 and the plain one 4: a speed of 3 becomes 3 + 3 = 6 when added
        // to, but 4 when replaced.
        Act("action_move", self, {Text(c.mask), Real(c.relative ? 3.0 : 4.0)});
        EXPECT_FLOAT_EQ(self->speed, c.speed) << c.what;
        EXPECT_FLOAT_EQ(self->direction, c.direction) << c.what;
    }
    Actions.argument_relative = false;

    ErrorCapture errors;
    self->SetSpeed(3.0f);
    // Eight characters instead of nine, then a number instead of a text: both are refused with the
    // same message, and the speed stays at 3.
    Act("action_move", self, {Text("00001000"), Real(4.0)});
    Act("action_move", self, {Real(1.0), Real(4.0)});
    EXPECT_FLOAT_EQ(self->speed, 3.0f);
    const std::string text = errors.Text();
    const std::string message = "Wrong argument to action_move().";
    const size_t first = text.find(message);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find(message, first + 1), std::string::npos) << "once for each call";
}

TEST_F(ActionsTest, RelativeAmountsAddToTheCurrentValues) {
    CInstance* self = Find(100001);
    self->SetSpeed(3.0f);
    Actions.argument_relative = true;
    Act("action_move", self, {Text("000001000"), Real(2.0)});
    EXPECT_FLOAT_EQ(self->speed, 5.0f);

    // An alarm that is off takes the value as it is.
    self->SetAlarm(0, -1);
    // The steps come first, then the alarm's number. The alarm holds -1 here, so a plain sum would
    // give 9; the expected 10 shows that the -1 is not added.
    Act("action_set_alarm", self, {Real(10), Real(0)});
    EXPECT_EQ(self->GetAlarm(0), 10);
    self->SetAlarm(0, 5);
    Act("action_set_alarm", self, {Real(10), Real(0)});
    EXPECT_EQ(self->GetAlarm(0), 15);
    self->SetAlarm(1, 2147483000);
    // 2147483000 + 10000 would pass the largest 32-bit integer, 2147483647, so the alarm is held
    // at that value.
    Act("action_set_alarm", self, {Real(10000), Real(1)});
    EXPECT_EQ(self->GetAlarm(1), 2147483647) << "no overflow";

    Act("action_move_to", self, {Real(10), Real(-5)});
    EXPECT_FLOAT_EQ(self->x, 110.0f);
    EXPECT_FLOAT_EQ(self->y, 45.0f);
    self->hSpeed = 1.0f;
    Act("action_set_hspeed", self, {Real(2)});
    EXPECT_FLOAT_EQ(self->hSpeed, 3.0f);
    RunVars.score = 4;
    Act("action_set_score", self, {Real(3)});
    EXPECT_EQ(RunVars.score, 7);

    Actions.argument_relative = false;
    // The same amounts with the flag off replace the values: the alarm goes from 15 to 10 rather
    // than 25, and the position becomes 10, -5.
    Act("action_set_alarm", self, {Real(10), Real(0)});
    EXPECT_EQ(self->GetAlarm(0), 10);
    Act("action_move_to", self, {Real(10), Real(-5)});
    EXPECT_FLOAT_EQ(self->x, 10.0f);
    EXPECT_FLOAT_EQ(self->y, -5.0f);
}

// Arguments that are not plain reals (bytecode integers, texts) take the same
// relative sums; a call short of arguments changes nothing.
TEST_F(ActionsTest, MoveToAndSetAlarmTakeEveryNumberKind) {
    CInstance* self = Find(100001);
    self->SetPosition(100.0f, 50.0f);
    self->SetAlarm(2, 5);
    Actions.argument_relative = true;
    ScriptValue steps = ScriptValue::Undefined();
    ScriptValue_NewString(&steps, "10");
    // The text "10" counts as 10, so the alarm goes from 5 to 15. Act releases steps with the
    // other arguments, so the test must not release it again.
    Act("action_set_alarm", self, {steps, ScriptValue::Int32(2)});
    EXPECT_EQ(self->GetAlarm(2), 15);
    Act("action_move_to", self, {ScriptValue::Int32(10), ScriptValue::Int64(-5)});
    EXPECT_FLOAT_EQ(self->x, 110.0f);
    EXPECT_FLOAT_EQ(self->y, 45.0f);
    // Both calls lack their second argument. If the first were applied alone, x would move on to
    // 120; the alarm and x have to stay at 15 and 110.
    Act("action_set_alarm", self, {Real(10)});
    Act("action_move_to", self, {Real(10)});
    EXPECT_EQ(self->GetAlarm(2), 15);
    EXPECT_FLOAT_EQ(self->x, 110.0f);
    Actions.argument_relative = false;
}

TEST_F(ActionsTest, DiceAndItsLargeArguments) {
    CInstance* self = Find(100001);
    Random_Seed(1234);
    int32_t ones = 0;
    for (int32_t i = 0; i < 1000; ++i) ones += ActReal("action_if_dice", self, {Real(1)}) == 1.0 ? 1 : 0;
    EXPECT_EQ(ones, 1000);
    // Two sides: 1 with probability 1001/2000; 10,000 throws land within about
    // four standard deviations (50) of 5005.
    Random_Seed(42);
    int32_t hits = 0;
    for (int32_t i = 0; i < 10000; ++i) hits += ActReal("action_if_dice", self, {Real(2)}) == 1.0 ? 1 : 0;
    EXPECT_NEAR(hits, 5005, 200);
    // Sides beyond what the generator takes still answer.
    for (double sides : {1e12, 1e300}) {
        // Which of the two answers comes out is left open; what counts is that 1e300, far beyond
        // the range of a 64-bit integer, still gives 0 or 1.
        const double r = ActReal("action_if_dice", self, {Real(sides)});
        EXPECT_TRUE(r == 0.0 || r == 1.0);
    }
}

TEST_F(ActionsTest, IfVariableComparesExactlyAndOnlyLikeKinds) {
    CInstance* self = Find(100001);
    {
        ErrorCapture errors;
        // A number and a text are not converted to each other: 1 and "1" answer 0 and raise the
        // error.
        EXPECT_EQ(ActReal("action_if_variable", self, {Real(1), Text("1"), Real(0)}), 0.0);
        EXPECT_NE(errors.Text().find("Cannot compare arguments."), std::string::npos);
    }
    struct Case {
        const char* what;
        // Act releases a and b, so a case serves for one call and must not be run twice.
        ScriptValue a, b;
        int32_t operation;
        double expected;
    };
    // The operation numbers are 0 equal, 1 smaller, 2 larger, 3 smaller or equal, 4 larger or
    // equal. As doubles, 0.1 + 0.2 gives 0.30000000000000004, so a comparison with a tolerance
    // would fail the first row. The byte 0xC3 is 195 and beats z, which is 122; read as a signed
    // char it would be -61 and lose.
    const Case cases[] = {
        {"0.1 + 0.2 is not 0.3", Real(0.1 + 0.2), Real(0.3), 0, 0.0},
        {"equal reals", Real(2), Real(2), 0, 1.0},
        {"smaller", Real(1), Real(2), 1, 1.0},
        {"larger", Real(1), Real(2), 2, 0.0},
        {"smaller or equal", Real(2), Real(2), 3, 1.0},
        {"larger or equal", Real(1), Real(2), 4, 0.0},
        {"texts by bytes", Text("abc"), Text("abd"), 1, 1.0},
        {"unsigned bytes", Text("\xC3\xA9"), Text("z"), 2, 1.0},
        {"equal texts", Text("same"), Text("same"), 0, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActReal("action_if_variable", self, {c.a, c.b, Real(c.operation)}), c.expected) << c.what;
    }
}

TEST_F(ActionsTest, IfEmptyAndIfCollisionTestDifferentSets) {
    CInstance* self = Find(100001);
    // The child (not solid) is at 200, 100; the solid instance at 300, 200.
    struct Case {
        const char* name;
        float x, y;
        int32_t objects;
        double expected;
    };
    // The last argument works in opposite senses. For action_if_empty, 0 looks at solid instances
    // and 1 at any instance; for action_if_collision, 0 looks at any instance and 1 at solid ones.
    // At the child's place, 200, 100, both actions therefore answer 1 for 0 and 0 for 1.
    const Case cases[] = {
        {"action_if_empty", 200, 100, 0, 1.0},      // no solid instance there
        {"action_if_empty", 200, 100, 1, 0.0},      // but an instance
        {"action_if_collision", 200, 100, 0, 1.0},  // any instance there
        {"action_if_collision", 200, 100, 1, 0.0},  // no solid one
        {"action_if_empty", 300, 200, 0, 0.0},     {"action_if_collision", 300, 200, 1, 1.0},
        {"action_if_empty", 10, 10, 1, 1.0},       {"action_if_collision", 10, 10, 0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActReal(c.name, self, {Real(c.x), Real(c.y), Real(c.objects)}), c.expected)
            << c.name << " " << c.x << "," << c.y << " objects " << c.objects;
    }
    // Relative: self's position is added.
    Actions.argument_relative = true;
    // 100 + 100 and 50 + 50 give 200, 100, where the child is. Taken as absolute, 100, 50 would
    // hold nothing but self.
    EXPECT_EQ(ActReal("action_if_collision", self, {Real(100), Real(50), Real(0)}), 1.0);
    Actions.argument_relative = false;
}

TEST_F(ActionsTest, LivesAndHealthRunTheirEventsOnlyWhenCrossingZero) {
    CInstance* self = Find(100001);
    // From 1 to 0 is a crossing: the value was above zero and no longer is.
    RunVars.lives = 1;
    Act("action_set_life", self, {Real(0)});
    // Every instance of the parent (with its child) runs the event once.
    EXPECT_EQ(Routines::Selves(kNoMoreLivesRoutine).size(), 2u);
    Routines::runs.clear();
    // From 0 to -1 is no crossing, so no event runs, although the new value is stored.
    Act("action_set_life", self, {Real(-1)});
    EXPECT_TRUE(Routines::Selves(kNoMoreLivesRoutine).empty());
    EXPECT_EQ(RunVars.lives, -1);
    EXPECT_EQ(ActReal("action_if_life", self, {Real(0), Real(1)}), 1.0);

    RunVars.health = 10.0;
    Actions.argument_relative = true;
    // The sum counts for the crossing, not the argument: 10 - 10 = 0.
    Act("action_set_health", self, {Real(-10)});
    Actions.argument_relative = false;
    EXPECT_EQ(RunVars.health, 0.0);
    EXPECT_EQ(Routines::Selves(kNoMoreHealthRoutine).size(), 2u);
    EXPECT_EQ(ActReal("action_if_health", self, {Real(0), Real(0)}), 1.0);
}

TEST_F(ActionsTest, CreateObjectForms) {
    CInstance* self = Find(100001);
    // Only the third object exists: it is always the one created.
    for (int32_t i = 0; i < 8; ++i) {
        Routines::runs.clear();
        const int32_t before = RunVars.Room->activeInstances.count;
        // Four object numbers, then the position. 70, 71 and 72 name no object. A choice that did
        // not skip them would hit kChild about one time in four, so eight good rounds in a row
        // show that they are skipped.
        Act("action_create_object_random", self, {Real(70), Real(71), Real(kChild), Real(72), Real(5), Real(6)});
        ASSERT_EQ(RunVars.Room->activeInstances.count, before + 1);
        EXPECT_EQ(Routines::Selves(kChildCreateRoutine).size(), 1u);
    }
    // None exists: nothing happens, and nothing is reported.
    {
        ErrorCapture errors;
        const int32_t before = RunVars.Room->activeInstances.count;
        Act("action_create_object_random", self, {Real(70), Real(71), Real(-1), Real(72), Real(5), Real(6)});
        EXPECT_EQ(RunVars.Room->activeInstances.count, before);
        EXPECT_EQ(errors.Text(), "");
        // The plain form does report an object that does not exist, unlike the random form above.
        Act("action_create_object", self, {Real(77), Real(0), Real(0)});
        EXPECT_NE(errors.Text().find("Creating instance for non-existing object: 77"), std::string::npos);
    }
    // The motion form sets speed and direction before the Create event.
    float speedSeen = -1.0f;
    float directionSeen = -1.0f;
    // Runs inside the new instance's Create event and copies what it sees there. Reading the
    // instance after the call could not tell whether the speed was set before or after the event.
    Routines::actions[kChildCreateRoutine] = [&](CInstance* created, CInstance*) {
        speedSeen = created->speed;
        directionSeen = created->direction;
    };
    Actions.argument_relative = true;
    // The offset 5, 6 is added to self's 100, 50 and gives 105, 56; the speed 4 and the direction
    // 90 follow it.
    Act("action_create_object_motion", self, {Real(kChild), Real(5), Real(6), Real(4), Real(90)});
    Actions.argument_relative = false;
    EXPECT_FLOAT_EQ(speedSeen, 4.0f);
    EXPECT_FLOAT_EQ(directionSeen, 90.0f);
    CInstance* last = nullptr;
    for (CInstance* i = RunVars.Room->activeInstances.first; i != nullptr; i = i->next) last = i;
    ASSERT_NE(last, nullptr);
    EXPECT_FLOAT_EQ(last->x, 105.0f);
    EXPECT_FLOAT_EQ(last->y, 56.0f);
    EXPECT_TRUE(last->created);
}

TEST_F(ActionsTest, InheritedRunsTheParentsEvent) {
    // The child's Create event calls action_inherited: the parent's Create runs too.
    Routines::actions[kChildCreateRoutine] = [](CInstance* self, CInstance* other) {
        int32_t id = -1;
        ASSERT_TRUE(Function_Find("action_inherited", &id));
        ScriptValue result = ScriptValue::Undefined();
        // Passes on the event's own self and other, because the parent's event has to run on the
        // same instance. There are no arguments, so a null pointer goes with the count 0.
        Builtin_CallByIndex(id, result, self, other, 0, nullptr);
    };
    const int32_t id = Command_InstanceCreate(0, 0, kChild);
    EXPECT_EQ(Routines::Selves(kChildCreateRoutine), std::vector<int32_t>{id});
    EXPECT_EQ(Routines::Selves(kCreateRoutine), std::vector<int32_t>{id});
}

TEST_F(ActionsTest, RelativeSetInOneEventIsOffInTheNext) {
    std::vector<bool> seen;
    // The flag is read before it is set, so seen shows what the event before left behind. If the
    // flag outlived an event, the second instance would already find it on in the first frame.
    Routines::actions[kStepRoutine] = [&](CInstance* self, CInstance*) {
        seen.push_back(Actions.argument_relative);
        Act("action_set_relative", self, {Real(1)});
        EXPECT_TRUE(Actions.argument_relative);
    };
    Frames(2);
    // Two instances (the parent and its child) in each of two steps.
    ASSERT_EQ(seen.size(), 4u);
    for (bool on : seen) EXPECT_FALSE(on);
    EXPECT_FALSE(Actions.argument_relative);
}

TEST_F(ActionsTest, MoveRandomKeepsTheBoxInTheRoom) {
    // The box lies 8 pixels right of the origin: the origin may go 8 pixels left
    // of the room.
    const int32_t offset = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(offset);
    s->frameCount = 1;
    s->width = s->height = 24;
    s->bboxLeft = s->bboxTop = 8;
    s->bboxRight = s->bboxBottom = 23;
    s->precise = false;
    CInstance* self = Find(100001);
    self->SetSpriteIndex(offset);
    Find(100003)->SetPosition(-1000, -1000);  // nothing solid in the way
    Random_Seed(7);
    // Shows that the room left of the origin is really used: a range beginning at 0 would keep
    // within the limits too, but give no negative x.
    bool negative = false;
    for (int32_t i = 0; i < 200; ++i) {
        Act("action_move_random", self, {Real(0), Real(0)});
        // With box sides at 8 and 23, x = -8 puts the left side at 0, and x below 320 - 23 = 297
        // keeps the right side, x + 23, below 320. The height works the same way with 240.
        EXPECT_GE(self->x, -8.0f);
        EXPECT_LT(self->x, 320.0f - 23.0f);
        EXPECT_GE(self->y, -8.0f);
        EXPECT_LT(self->y, 240.0f - 23.0f);
        negative = negative || self->x < 0.0f;
    }
    EXPECT_TRUE(negative);
    // Snapped down to the grid.
    Act("action_move_random", self, {Real(32), Real(16)});
    EXPECT_EQ(static_cast<int32_t>(self->x) % 32, 0);
    EXPECT_EQ(static_cast<int32_t>(self->y) % 16, 0);
    // A box exactly as wide and tall as the room has one place.
    s->bboxLeft = s->bboxTop = 0;
    // 0 to 319 and 0 to 239 are inclusive and fill 320 x 240, so 0 is the one value left for x and
    // y.
    s->bboxRight = 319;
    s->bboxBottom = 239;
    // The sprite was changed in place, without a call on the instance. The flag marks the box it
    // holds as out of date, so that the action works with the new sides and not the earlier
    // 16-pixel box.
    self->bboxDirty = true;
    Act("action_move_random", self, {Real(0), Real(0)});
    EXPECT_FLOAT_EQ(self->x, 0.0f);
    EXPECT_FLOAT_EQ(self->y, 0.0f);
}

TEST_F(ActionsTest, SleepTakesAnyNumberOfMilliseconds) {
    CInstance* self = Find(100001);
    const int64_t before = Timing_GetMicroseconds();
    // A negative time has to return without trouble; the limit below counts the 2 milliseconds
    // alone, which are 2000 microseconds. There is no upper limit, since a sleep may last longer
    // than asked.
    Act("action_sleep", self, {Real(-5), Real(0)});
    Act("action_sleep", self, {Real(2), Real(0)});
    EXPECT_GE(Timing_GetMicroseconds() - before, 2000);
}

TEST_F(ActionsTest, MotionAndSpriteSettings) {
    CInstance* self = Find(100001);
    // Direction first, then speed: 2 towards 180 is an hSpeed of -2. Reversing it gives 2, the
    // value that the last check of this test relies on.
    Act("action_set_motion", self, {Real(180), Real(2)});
    EXPECT_FLOAT_EQ(self->hSpeed, -2.0f);
    Act("action_reverse_xdir", self);
    EXPECT_FLOAT_EQ(self->hSpeed, 2.0f);
    Act("action_set_gravity", self, {Real(270), Real(0.5)});
    EXPECT_FLOAT_EQ(self->gravity, 0.5f);
    EXPECT_FLOAT_EQ(self->gravityDirection, 270.0f);
    // The last argument, 3, mirrors both ways: scales of 2 and 3 are stored as -2 and -3, while
    // the angle stays at 45.
    Act("action_sprite_transform", self, {Real(2), Real(3), Real(45), Real(3)});
    EXPECT_FLOAT_EQ(self->imageXScale, -2.0f);
    EXPECT_FLOAT_EQ(self->imageYScale, -3.0f);
    EXPECT_FLOAT_EQ(self->imageAngle, 45.0f);
    Act("action_sprite_set", self, {Real(sprite_), Real(-1), Real(0.5)});
    EXPECT_FLOAT_EQ(self->imageSpeed, 0.5f);
    // The third argument, 0, leaves the timeline running at once, and the fourth, 1, makes it
    // loop.
    Act("action_timeline_set", self, {Real(3), Real(7), Real(0), Real(1)});
    EXPECT_EQ(self->timelineIndex, 3);
    EXPECT_FLOAT_EQ(self->timelinePosition, 7.0f);
    EXPECT_TRUE(self->timelineRunning);
    EXPECT_TRUE(self->timelineLoop);
    // Stopping also rewinds: the position goes from 7 to 0.
    Act("action_timeline_stop", self);
    EXPECT_FALSE(self->timelineRunning);
    EXPECT_FLOAT_EQ(self->timelinePosition, 0.0f);
    // Fewer arguments than the action reads: nothing happens.
    Act("action_set_motion", self, {Real(0)});
    EXPECT_FLOAT_EQ(self->hSpeed, 2.0f);
}

TEST_F(ActionsTest, RoomsAndCaption) {
    CInstance* self = Find(100001);
    EXPECT_EQ(ActReal("action_if_previous_room", self), 0.0);
    EXPECT_EQ(ActReal("action_if_next_room", self), 1.0);
    // Three pairs of a show flag and a caption, for score, lives and health in that order.
    Act("action_set_caption", self, {Real(1), Text("Points: "), Real(0), Text("L"), Real(1), Text("H")});
    EXPECT_TRUE(RunVars.CaptionChanged);
    EXPECT_TRUE(RunVars.show_score);
    EXPECT_FALSE(RunVars.show_lives);
    ASSERT_NE(RunVars.caption_score, nullptr);
    EXPECT_STREQ(RunVars.caption_score->text, "Points: ");
    RunVars.score = 7;
    // An operation of 0.4 counts as 0, equal, and 7 equals 7. The next two compare 7 with 8:
    // smaller holds, larger does not.
    EXPECT_EQ(ActReal("action_if_score", self, {Real(7), Real(0.4)}), 1.0);
    EXPECT_EQ(ActReal("action_if_score", self, {Real(8), Real(1)}), 1.0);
    EXPECT_EQ(ActReal("action_if_score", self, {Real(8), Real(2)}), 0.0);
    // The captions are shared strings held by the global RunVars, which outlives this test. They
    // are released and set to null together, so that nothing later finds a pointer to a released
    // text.
    for (SharedString** caption : {&RunVars.caption_score, &RunVars.caption_lives, &RunVars.caption_health}) {
        SharedString_Release(*caption);
        *caption = nullptr;
    }
}

}  // namespace
