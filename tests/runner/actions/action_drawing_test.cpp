// The drawing, highscore, particle, window and effect actions on instances of a
// running room: what reaches the vertex batch, and the particle and effect
// builtins each action calls (stand-ins registered under their names record them).
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "draw/font/text.h"
#include "draw/highscore/highscore.h"
#include "draw/particles/particle_builtins.h"
#include "input/dialogs/dialogs.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/primitives.h"
#include "render/window/graphics_window.h"
#include "room_test_support.h"
#include "runner/actions/action_functions.h"
#include "runner/events/action_relative.h"
#include "runner/run_state.h"
#include "runner/session/startup.h"
#include "script_value_makers.h"
#include "support/error_capture.h"
#include "support/render/vertex_log.h"

namespace {

using roomtest::RoomWorld;

using valuemakers::Real;
using valuemakers::Text;

// One call of a stand-in builtin: its name and its arguments as numbers.
struct StandInCall {
    std::string name;
    std::vector<double> args;
    bool operator==(const StandInCall&) const = default;
};
// GoogleTest finds this operator through the type's namespace, so a failed comparison prints calls
// such as part_type_shape(1, 1) instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const StandInCall& c) {
    out << c.name << "(";
    for (size_t i = 0; i < c.args.size(); ++i) out << (i > 0 ? ", " : "") << c.args[i];
    return out << ")";
}

std::vector<StandInCall> g_calls;
int32_t g_made = 0;  // what the next *_create stand-in answers

// One routine stands behind the recorded names and tells them apart by Builtin_CurrentName.
// Arguments go through ScriptValue_NumberOf, so the log keeps numbers whatever kind of value the
// action passed.
void StandIn(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    StandInCall call{Builtin_CurrentName, {}};
    for (int32_t i = 0; i < argc; ++i) call.args.push_back(ScriptValue_NumberOf(&args[i]));
    g_calls.push_back(call);
    // Names with _create in them answer 0, then 1, then 2, whatever they make. A system, a type
    // and an emitter made in that order get different handles, so a mix-up between them shows in
    // the recorded arguments. Other names leave the result as it came.
    if (call.name.find("_create") != std::string::npos) ScriptValue_SetReal(&result, g_made++);
}

class ActionDrawingTest : public RoomWorld {
protected:
    void SetUp() override {
        Error_SetLastText(nullptr);  // an error text an earlier test left goes before counting
        RoomWorld::SetUp();
        dataimage::GameImageDesc d = Image();
        d.header.roomOrder = {0};
        d.header.lastInstanceId = 100001;
        dataimage::ObjectDesc object;
        object.name = "obj_drawn";
        d.customChunks.push_back(dataimage::ObjectChunk({object}, d.header.version));
        dataimage::RoomDesc room;
        room.name = "rm_drawn";
        room.width = 400;
        room.height = 240;
        // The one instance stands at 100, 50, the offset that the tests with relative arguments
        // expect to see added.
        room.instances = {Placed(0, 100001, -1, 100, 50)};
        d.customChunks.push_back(dataimage::RoomChunk({room}));
        ASSERT_TRUE(Load(d)) << GameData_LastError();
        InitActionFunctions();
        Start(0);
        self_ = RunVars.Room->activeInstances.first;
        ASSERT_NE(self_, nullptr);
        Actions.argument_relative = false;
        g_calls.clear();
        g_made = 0;
        // Keeps a frame open for the whole test body, so that the actions draw inside one;
        // TearDown closes it.
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_SetColour(0xFFFFFF);
    }
    // The frame ends first. The relative flag, the builtin table and the error text are global and
    // would reach the next test, so they are reset as well before the room goes.
    void TearDown() override {
        Graphics_EndFrame(false);
        Actions.argument_relative = false;
        Builtin_FreeTable();
        Error_SetLastText(nullptr);
        RoomWorld::TearDown();
    }
    static void AddStandIns(std::initializer_list<const char*> names) {
        for (const char* name : names) Function_Add(name, StandIn, -1);
    }
    // Calls an action by name with self_ as both self and other. It takes over the arguments: they
    // are released after the call, so a test must not use such a value again. A name not found is
    // a fatal failure that leaves Act but not the calling test.
    void Act(const char* name, std::initializer_list<ScriptValue> arguments = {}) {
        int32_t id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        std::vector<ScriptValue> args(arguments);
        ScriptValue result = ScriptValue::Undefined();
        Builtin_CallByIndex(id, result, self_, self_, static_cast<int32_t>(args.size()), args.data());
        for (ScriptValue& v : args) ScriptValue_Free(&v);
        ScriptValue_Free(&result);
    }
    struct Box {
        float left, top, right, bottom;
    };
    static Box BoundsOf(const std::vector<Vertex24>& vertices) {
        // Starts inside out, so that the first vertex replaces all four sides. With no vertices
        // the box stays inverted, left 1e9 and right -1e9, and the tests' comparisons fail.
        Box b{1e9f, 1e9f, -1e9f, -1e9f};
        for (const Vertex24& v : vertices) {
            b.left = std::min(b.left, v.x);
            b.top = std::min(b.top, v.y);
            b.right = std::max(b.right, v.x);
            b.bottom = std::max(b.bottom, v.y);
        }
        return b;
    }

    CInstance* self_ = nullptr;
};

TEST_F(ActionDrawingTest, RelativeCornersMoveWithSelf) {
    VertexLog log;
    Actions.argument_relative = true;
    Act("action_draw_rectangle", {Real(0), Real(0), Real(10), Real(10), Real(0)});
    std::vector<Vertex24> v = log.TakeVertices24();
    ASSERT_EQ(v.size(), 6u);
    // Filled: the far corner's pixel is included.
    Box b = BoundsOf(v);
    EXPECT_EQ(b.left, 100.0f);
    EXPECT_EQ(b.top, 50.0f);
    // 100 from self, 10 from the argument and 1 for the included pixel; downwards 50 + 10 + 1
    // gives 61.
    EXPECT_EQ(b.right, 111.0f);
    EXPECT_EQ(b.bottom, 61.0f);

    Actions.argument_relative = false;
    Act("action_draw_rectangle", {Real(0), Real(0), Real(10), Real(10), Real(0)});
    // Taking the vertices has to empty the log as well: with the first rectangle still in it, the
    // right side would be 111 here, not 11.
    b = BoundsOf(log.TakeVertices24());
    EXPECT_EQ(b.left, 0.0f);
    EXPECT_EQ(b.right, 11.0f);
}

TEST_F(ActionDrawingTest, HealthBarColourCodes) {
    VertexLog log;
    constexpr uint32_t kGreen = 0xFF00FF00u;  // ARGB
    constexpr uint32_t kYellow = 0xFFFFFF00u;
    constexpr uint32_t kBlack = 0xFF000000u;
    constexpr uint32_t kWhite = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        double health;
        int32_t back, bar;
        uint32_t firstColour;  // of the first vertex drawn
        bool drawsBar;
        uint32_t barColour;
    };
    // With back code 0 there is no back rectangle, so the first vertex belongs to the bar itself;
    // with code 1 black comes first and the bar after it. Bar code 0 follows the health: green at
    // 100, yellow at 50.
    const Case cases[] = {
        {"code 0: no back, full health green", 100, 0, 0, kGreen, true, kGreen},
        {"code 0: half health yellow", 50, 0, 0, kYellow, true, kYellow},
        {"code 1: a black back, a white bar", 100, 1, 1, kBlack, true, kWhite},
        {"code 0 at no health draws nothing", 0, 0, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        RunVars.health = c.health;
        Act("action_draw_health", {Real(0), Real(0), Real(100), Real(10), Real(c.back), Real(c.bar)});
        const std::vector<Vertex24> v = log.TakeVertices24();
        // With neither back nor bar nothing may reach the batch, and v.front() further down would
        // have no vertex to read.
        if (!c.drawsBar && c.back == 0) {
            EXPECT_TRUE(v.empty()) << c.what;
            continue;
        }
        ASSERT_FALSE(v.empty()) << c.what;
        EXPECT_EQ(v.front().colour, c.firstColour) << c.what;
        const bool barSeen =
            std::any_of(v.begin(), v.end(), [&](const Vertex24& x) { return x.colour == c.barColour; });
        EXPECT_TRUE(barSeen) << c.what;
    }
}

TEST_F(ActionDrawingTest, ScoreCaptionBreaksLinesAndLifeImagesNeedLives) {
    VertexLog log;
    RunVars.score = 7;
    Act("action_draw_score", {Real(10), Real(20), Text("Score:#")});
    const std::vector<Vertex24> drawn = log.TakeVertices24();
    ASSERT_FALSE(drawn.empty());
    // The 7 is on a second line, below the caption.
    EXPECT_GT(drawn.back().y, drawn.front().y);
    // The same text drawn directly is the reference: the # has become \r and the score 7 is
    // appended. Comparing vertices with it avoids numbers tied to the font.
    Text_Draw(10, 20, "Score:\r7", -1, -1);
    const std::vector<Vertex24> expected = log.TakeVertices24();
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i].x, expected[i].x) << i;
        EXPECT_EQ(drawn[i].y, expected[i].y) << i;
    }

    const int32_t sprite = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(sprite);
    s->frameCount = 1;
    s->width = s->height = 16;
    RunVars.lives = 0;
    Act("action_draw_life_images", {Real(0), Real(0), Real(sprite)});
    EXPECT_TRUE(log.TakeVertices24().empty());
}

TEST_F(ActionDrawingTest, HighscoreTableCentredInTheRoom) {
    VertexLog log;
    Highscore_Clear();
    Highscore_SetEntry(1, "First", 1000);
    Highscore_SetEntry(10, "Tenth", 10);
    Act("action_highscore_show",
        {Real(0), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0)});
    const std::vector<Vertex24> v = log.TakeVertices24();
    ASSERT_FALSE(v.empty());
    // A room of 400 x 240: the table lies in 100, 20 to 300, 220 (glyph quads sit
    // half a pixel up and left of their pixels).
    const Box b = BoundsOf(v);
    // The table is 200 x 200: (400 - 200) / 2 = 100 from the left and (240 - 200) / 2 = 20 from
    // the top. The upper limits on left and top and the lower one on right show that the text
    // comes close to those edges instead of lying anywhere inside.
    EXPECT_GE(b.left, 99.5f);
    EXPECT_LT(b.left, 110.0f);
    EXPECT_LE(b.right, 300.5f);
    EXPECT_GT(b.right, 290.0f);
    EXPECT_GE(b.top, 19.5f);
    EXPECT_LT(b.top, 30.0f);
    EXPECT_LE(b.bottom, 220.5f);
    Highscore_Clear();
}

TEST_F(ActionDrawingTest, ParticleActionsKeepSixteenSlots) {
    AddStandIns({"part_system_create",   "part_system_clear",  "part_system_depth",   "part_system_destroy",
                 "part_particles_clear", "part_type_create",   "part_type_shape",     "part_type_size",
                 "part_type_sprite",     "part_type_color2",   "part_type_color_mix", "part_type_alpha2",
                 "part_type_life",       "part_type_speed",    "part_type_direction", "part_type_gravity",
                 "part_type_step",       "part_type_death",    "part_emitter_create", "part_emitter_region",
                 "part_emitter_destroy", "part_emitter_burst", "part_emitter_stream"});
    // A type before any system: both are made on demand.
    Act("action_parttype_create", {Real(3), Real(1), Real(-1), Real(0.5), Real(1), Real(0)});
    // There was no system and slot 3 was empty, so the system is made first and gets 0, then the
    // type gets 1. The settings that follow go to handle 1, not to slot 3.
    const std::vector<StandInCall> made = {
        {"part_system_create", {}},
        {"part_type_create", {}},
        {"part_type_shape", {1, 1}},
        {"part_type_sprite", {1, -1, 1, 0, 0}},
        {"part_type_size", {1, 0.5, 1, 0, 0}},
    };
    EXPECT_EQ(g_calls, made);
    EXPECT_EQ(Action_ParticleSystem(), 0);
    EXPECT_EQ(Action_ParticleType(3), 1);

    // A burst on an emitter never made is an error, and again after its destroy.
    ErrorCapture errors;
    g_calls.clear();
    Act("action_partemit_burst", {Real(5), Real(3), Real(10)});
    EXPECT_TRUE(g_calls.empty());
    Act("action_partemit_create", {Real(5), Real(0), Real(0), Real(10), Real(0), Real(10)});
    EXPECT_EQ(Action_ParticleEmitter(5), 2);
    Act("action_partemit_burst", {Real(5), Real(3), Real(10)});
    Act("action_partemit_destroy", {Real(5)});
    Act("action_partemit_burst", {Real(5), Real(3), Real(10)});
    // The burst passes system 0, emitter 2, type 1 and the number 10: slots 5 and 3 are turned
    // into handles. Neither the burst before the create nor the one after the destroy adds a row.
    const std::vector<StandInCall> emitted = {
        {"part_emitter_create", {0}},
        {"part_emitter_region", {0, 2, 0, 10, 0, 10, 0, 0}},
        {"part_emitter_burst", {0, 2, 1, 10}},
        {"part_emitter_destroy", {0, 2}},
    };
    EXPECT_EQ(g_calls, emitted);
    const std::string text = errors.Text();
    const std::string message = "The particle emitter must first be created.";
    const size_t first = text.find(message);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find(message, first + 1), std::string::npos);

    // Numbers outside 0..15 name no slot: nothing is made or set for them.
    g_calls.clear();
    Act("action_parttype_life", {Real(16), Real(10), Real(20)});
    Act("action_parttype_life", {Real(-1), Real(10), Real(20)});
    Act("action_partemit_create", {Real(99), Real(0), Real(0), Real(10), Real(0), Real(10)});
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(Action_ParticleType(16), -1);
    // A secondary type never made is passed as -1.
    Act("action_parttype_secondary", {Real(3), Real(5), Real(2), Real(3), Real(4)});
    // Slot 3 is handle 1. Its step type, slot 5, is empty and becomes -1, with count 2; its death
    // type is slot 3 itself, so handle 1, with count 4.
    const std::vector<StandInCall> secondary = {{"part_type_step", {1, 2, -1}}, {"part_type_death", {1, 4, 1}}};
    EXPECT_EQ(g_calls, secondary);

    // Making the system again empties every slot.
    g_calls.clear();
    // The system made earlier is reused: it is cleared and given depth -5, and no second
    // part_system_create appears.
    Act("action_partsyst_create", {Real(-5)});
    const std::vector<StandInCall> reset = {{"part_system_clear", {0}}, {"part_system_depth", {0, -5}}};
    EXPECT_EQ(g_calls, reset);
    EXPECT_EQ(Action_ParticleType(3), -1);
    Act("action_partsyst_destroy");
    EXPECT_EQ(Action_ParticleSystem(), -1);
}

// With the particle engine's own builtins: the action system and its type and
// emitter are real, and a burst makes particles.
TEST_F(ActionDrawingTest, ParticleActionsDriveTheEngine) {
    Particle_RegisterFunctions();
    // Asks a builtin of one argument for a number, with no self or other. The lookup uses EXPECT
    // because ASSERT returns without a value, which a lambda answering a double cannot do.
    auto ask = [](const char* name, double argument) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        ScriptValue args[1] = {ScriptValue::Real(argument)};
        ScriptValue result = ScriptValue::Undefined();
        Builtin_CallByIndex(id, result, nullptr, nullptr, 1, args);
        const double answer = ScriptValue_NumberOf(&result);
        ScriptValue_Free(&result);
        return answer;
    };
    Act("action_parttype_create", {Real(3), Real(0), Real(-1), Real(1), Real(1), Real(0)});
    // Kept in a variable because the action's own handle is -1 after the destroy, while the last
    // check still has to ask the engine about the old one.
    const int32_t system = Action_ParticleSystem();
    ASSERT_NE(system, -1);
    EXPECT_EQ(ask("part_system_exists", system), 1.0);
    EXPECT_EQ(ask("part_type_exists", Action_ParticleType(3)), 1.0);
    Act("action_parttype_life", {Real(3), Real(30), Real(30)});
    Act("action_partemit_create", {Real(0), Real(0), Real(10), Real(20), Real(10), Real(20)});
    Act("action_partemit_burst", {Real(0), Real(3), Real(25)});
    EXPECT_EQ(ask("part_particles_count", system), 25.0);
    Act("action_partsyst_clear");
    EXPECT_EQ(ask("part_particles_count", system), 0.0);
    Act("action_partsyst_destroy");
    EXPECT_EQ(Action_ParticleSystem(), -1);
    EXPECT_EQ(ask("part_system_exists", system), 0.0);
}

TEST_F(ActionDrawingTest, MissingParticleBuiltinsAreReportedNotFollowed) {
    ErrorCapture errors;
    Act("action_parttype_life", {Real(0), Real(10), Real(20)});
    EXPECT_NE(errors.Text().find("Unknown function part_system_create."), std::string::npos) << errors.Text();
    EXPECT_EQ(Action_ParticleSystem(), -1);
    EXPECT_EQ(Action_ParticleType(0), -1);
}

TEST_F(ActionDrawingTest, EffectsAbsoluteAndRelative) {
    AddStandIns({"effect_create_below", "effect_create_above"});
    // The last argument picks the builtin and is not passed on: 1 calls effect_create_below, 0
    // calls effect_create_above.
    Act("action_effect", {Real(2), Real(10), Real(20), Real(1), Real(255), Real(1)});
    Actions.argument_relative = true;
    Act("action_effect", {Real(2), Real(10), Real(20), Real(1), Real(255), Real(0)});
    // Self at 100, 50 turns 10, 20 into 110, 70 in the second row; the other numbers stay as
    // given.
    const std::vector<StandInCall> expected = {{"effect_create_below", {2, 10, 20, 1, 255}},
                                               {"effect_create_above", {2, 110, 70, 1, 255}}};
    EXPECT_EQ(g_calls, expected);
}

TEST_F(ActionDrawingTest, QuestionAsksWithLineBreaksAndAnswersYesOrNo) {
    // With scripting on, the questions take the queued answers in order, first yes and then no,
    // and are recorded for the checks below.
    Dialog_UseScript(true);
    Dialog_ScriptAnswer(DialogAnswer{true, "", ""});
    Dialog_ScriptAnswer(DialogAnswer{false, "", ""});
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("action_if_question", &id));
    // Called without Act, because the answer in the result is what is tested and Act drops it.
    for (double expected : {1.0, 0.0}) {
        ScriptValue args[1] = {Text("Again?#Sure")};
        ScriptValue result = ScriptValue::Undefined();
        Builtin_CallByIndex(id, result, self_, self_, 1, args);
        EXPECT_EQ(ScriptValue_NumberOf(&result), expected);
        ScriptValue_Free(&args[0]);
    }
    const std::vector<DialogRequest>& seen = Dialog_ScriptSeen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, DialogKind::Question);
    EXPECT_EQ(seen[0].caption, "");
    // The # in the argument reaches the dialog as \r, the same line break as in the score caption.
    EXPECT_EQ(seen[0].prompt, "Again?\rSure");
    Dialog_UseScript(false);
    Dialog_Shutdown();
}

TEST_F(ActionDrawingTest, FullscreenModes) {
    // The starting state is read, not assumed: mode 0 toggles, so two calls return to it. Modes 1
    // and 2 set a state whatever came before, windowed and fullscreen.
    const bool start = Window_GetFullscreen();
    Act("action_fullscreen", {Real(0)});
    EXPECT_EQ(Window_GetFullscreen(), !start);
    Act("action_fullscreen", {Real(0)});
    EXPECT_EQ(Window_GetFullscreen(), start);
    Act("action_fullscreen", {Real(2)});
    EXPECT_TRUE(Window_GetFullscreen());
    Act("action_fullscreen", {Real(1)});
    EXPECT_FALSE(Window_GetFullscreen());
}

TEST_F(ActionDrawingTest, WebpageRefusesAnOptionAndANonText) {
    ErrorCapture errors;
    // A text with leading dashes looks like a command-line option and is refused; the next call
    // passes a number where a text is needed. Both give the same report, hence the search for a
    // second match.
    Act("action_webpage", {Text("--help")});
    Act("action_webpage", {Real(3)});
    const std::string text = errors.Text();
    const size_t first = text.find("Failed to open the webpage.");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("Failed to open the webpage.", first + 1), std::string::npos);
}

}  // namespace
