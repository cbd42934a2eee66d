// The final scene of the last stage. In this process, on the game's data: what the
// two rays draw (the head, then the body stretched from the head to the ray's length)
// on the vertex log. On quasivex_test, stage 6 with a seeded save: the boss killed, the
// boss and the ship gliding into place, the pilot's lines, the rays opening and
// growing, the emeralds flying in and the ending the count decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "core/code/code.h"
#include "core/registry/builtin_table.h"
#include "core/static_tables.h"
#include "core/timing.h"
#include "game_assets.h"
#include "loaded_game.h"
#include "platform/dialog/message_box.h"
#include "platform/time/clock.h"
#include "qsl.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/vertex_batch.h"
#include "render/window/graphics_window.h"
#include "runner/builtin_families.h"
#include "runner/loader/game_data.h"
#include "runner/run_state.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/runner_reset.h"
#include "runner/variables/builtin_variables.h"
#include "runner/wiring.h"
#include "runner/world/instance/instance.h"
#include "runner/world/room/room.h"
#include "support/log_capture.h"
#include "support/render/real_device.h"
#include "support/render/vertex_log.h"

#ifdef VELMOR_QUASIVEX_TEST
#include <future>
#include <map>
#include <set>

#include "probe_json.h"
#include "scenario_run.h"
#endif

void qsl_Object_obj_green_ray_Draw(CInstance* self, CInstance* other);
void qsl_Object_obj_purple_ray_Draw(CInstance* self, CInstance* other);

namespace final_scene_tests {

namespace obj = game::obj;
namespace spr = game::spr;
namespace iv = qsl::iv;
namespace bv = qsl::bv;
namespace fn = qsl::fn;

// The bounds of one drawn quad, with its texture and its top-left texture coordinate.
struct Quad {
    float left = 0, top = 0, right = 0, bottom = 0, u = 0, v = 0;
    CTextureM* texture = nullptr;
};
std::vector<Quad> Quads(VertexLog& log) {
    std::vector<Quad> out;
    for (const LoggedReservation& r : log.Take()) {
        const std::vector<Vertex24> v = r.Vertices24();
        for (size_t q = 0; q + 6 <= v.size(); q += 6) {
            Quad quad{v[q].x, v[q].y, v[q].x, v[q].y, v[q].u, v[q].v, r.texture};
            for (size_t k = q + 1; k < q + 6; ++k) {
                quad.left = std::min(quad.left, v[k].x);
                quad.right = std::max(quad.right, v[k].x);
                quad.top = std::min(quad.top, v[k].y);
                quad.bottom = std::max(quad.bottom, v[k].y);
                quad.u = std::min(quad.u, v[k].u);
                quad.v = std::min(quad.v, v[k].v);
            }
            out.push_back(quad);
        }
    }
    return out;
}

// The game's data loaded with the program's link and started in its first room, on
// the offscreen device and a virtual clock; the rays are made in that room without
// their Create (which looks for the ship and the boss) and set up by hand.
class FinalSceneDrawing : public LoadedGameImage {
protected:
    void SetUp() override {
        Load();
        if (HasFatalFailure()) return;
        RunGame();
        ASSERT_NE(RunVars.Room, nullptr);
    }

    // A ray at (x, y) in `state` with `length`, at frame 1 of its head.
    CInstance* Ray(int32_t object, int32_t head, double x, double y, int state, double length) {
        CInstance* ray = RunVars.Room->CreateInstance(static_cast<float>(x), static_cast<float>(y), object);
        qsl::EventFrame f(ray, ray, scratch_);
        f.self[bv::sprite_index] = head;
        f.self[iv::state] = state;
        f.self[iv::ray_length] = length;
        f.self[iv::ray_length_new] = length;
        f.self[bv::image_index] = 1;
        f.self[bv::image_speed] = 0;
        return ray;
    }
    // The quad the sprite's own drawing gives at a place (the reference for a body).
    Quad Reference(CInstance* at, int32_t sprite, double x, double y, double yscale) {
        qsl::EventFrame f(at, at, scratch_);
        VertexLog log;
        f.call(fn::draw_sprite_ext, sprite, 1, x, y, 1, yscale, 0, qsl::c_white, 1);
        const std::vector<Quad> quads = Quads(log);
        return quads.empty() ? Quad{} : quads[0];
    }

    qsl::Value scratch_;
};

// The green ray's head at its place, then its body from 6 above it upward: ray_length
// 40 at (200, 184) spans y 138 to 178, 36 wide. The body is the start sprite while the
// ray opens or closes, the loop sprite while it fires.
TEST_F(FinalSceneDrawing, TheGreenRayDrawsItsHeadThenItsBodyUpward) {
    struct Case {
        int state;
        int32_t body;
    };
    for (const Case& c : {Case{1, spr::misc_green_ray_body_start}, Case{2, spr::misc_green_ray_body_loop},
                          Case{3, spr::misc_green_ray_body_start}, Case{4, spr::misc_green_ray_body_start}}) {
        SCOPED_TRACE(c.state);
        CInstance* ray = Ray(obj::green_ray, spr::misc_green_ray_head_start, 200, 184, c.state, 40);
        std::vector<Quad> quads;
        {
            VertexLog log;
            qsl_Object_obj_green_ray_Draw(ray, ray);
            quads = Quads(log);
        }
        ASSERT_EQ(quads.size(), 2u);
        // The head sprite, 36 x 16 with its origin 6 below its top, where the body ends.
        EXPECT_FLOAT_EQ(quads[0].left, 182);
        EXPECT_FLOAT_EQ(quads[0].right, 218);
        EXPECT_FLOAT_EQ(quads[0].top, 178);
        EXPECT_FLOAT_EQ(quads[0].bottom, 194);
        EXPECT_FLOAT_EQ(quads[1].left, 182);
        EXPECT_FLOAT_EQ(quads[1].right, 218);
        EXPECT_FLOAT_EQ(quads[1].top, 138);
        EXPECT_FLOAT_EQ(quads[1].bottom, 178);
        const Quad want = Reference(ray, c.body, 200, 178, 20);
        EXPECT_EQ(quads[1].texture, want.texture);
        EXPECT_FLOAT_EQ(quads[1].u, want.u);
        EXPECT_FLOAT_EQ(quads[1].v, want.v);
        RunVars.Room->DeleteInstance(ray);
    }
}

// The purple ray's body starts 10 below its place and reaches down: 96 at (200, 62)
// spans y 72 to 168; the start sprite while it opens, the loop sprite after.
TEST_F(FinalSceneDrawing, ThePurpleRayDrawsItsBodyDownward) {
    struct Case {
        int state;
        int32_t body;
    };
    for (const Case& c : {Case{1, spr::misc_purple_ray_body_start}, Case{2, spr::misc_purple_ray_body_loop}}) {
        SCOPED_TRACE(c.state);
        CInstance* ray = Ray(obj::purple_ray, spr::misc_purple_ray_head_start, 200, 62, c.state, 96);
        std::vector<Quad> quads;
        {
            VertexLog log;
            qsl_Object_obj_purple_ray_Draw(ray, ray);
            quads = Quads(log);
        }
        ASSERT_EQ(quads.size(), 2u);
        EXPECT_FLOAT_EQ(quads[0].top, 56);
        EXPECT_FLOAT_EQ(quads[0].bottom, 72);
        EXPECT_FLOAT_EQ(quads[1].left, 182);
        EXPECT_FLOAT_EQ(quads[1].right, 218);
        EXPECT_FLOAT_EQ(quads[1].top, 72);
        EXPECT_FLOAT_EQ(quads[1].bottom, 168);
        const Quad want = Reference(ray, c.body, 200, 72, 48);
        EXPECT_EQ(quads[1].texture, want.texture);
        EXPECT_FLOAT_EQ(quads[1].u, want.u);
        EXPECT_FLOAT_EQ(quads[1].v, want.v);
        RunVars.Room->DeleteInstance(ray);
    }
}

#ifdef VELMOR_QUASIVEX_TEST

using probe_json::Probe;
using scenario_run::RunScenario;
using scenario_run::ScenarioRun;
using scenario_run::Steps;

constexpr double kPi = 3.14159265358979323846;
constexpr int kNoone = -4;

// One instance of a probe, as far as the scene reads it.
struct Thing {
    bool present = false;
    double id = 0, x = 0, y = 0, depth = 0, imageIndex = 0, state = 0, aiState = 0, speed = 0, direction = 0;
    double rayLength = 0, rayTarget = 0, raySound = 0, messageType = 0, script = 0, emeralds = 0, winGame = 0;
    double control = 0;
    double pause = 0;  // alarm 1: the pause of a behaviour script
    std::string sprite, label;
};
Thing Read(json_object* i) {
    Thing t;
    t.present = true;
    t.id = Probe::Number(i, "id");
    t.x = Probe::Number(i, "x");
    t.y = Probe::Number(i, "y");
    t.depth = Probe::Number(i, "depth");
    t.imageIndex = Probe::Number(i, "image_index");
    t.state = Probe::Number(i, "state");
    t.aiState = Probe::Number(i, "ai_state");
    t.speed = Probe::Number(i, "speed");
    t.direction = Probe::Number(i, "direction");
    t.rayLength = Probe::Number(i, "ray_length");
    t.rayTarget = Probe::Number(i, "ray_length_new");
    t.raySound = Probe::Number(i, "ray_sound");
    t.messageType = Probe::Number(i, "message_type");
    t.script = Probe::Number(i, "script");
    t.emeralds = Probe::Number(i, "emeralds_count");
    t.winGame = Probe::Number(i, "win_game");
    t.control = Probe::Number(i, "control_enabled");
    json_object* alarms = nullptr;
    if (json_object_object_get_ex(i, "alarms", &alarms))
        t.pause = json_object_get_int(json_object_array_get_idx(alarms, 1));
    t.sprite = Probe::Text(i, "sprite");
    t.label = Probe::Text(i, "label_text");
    return t;
}
// What one step's probe shows of the scene.
struct Shot {
    Thing boss, ship, green, purple, radio, banner;
    std::vector<Thing> emeralds;
    std::set<std::string> objects;  // every object the probe lists
};
const char* const kObjects[] = {"obj_boss_6",
                                "obj_player",
                                "obj_green_ray",
                                "obj_purple_ray",
                                "obj_emerald",
                                "obj_controller_radio",
                                "obj_controller_text_game_state"};

// A saved game with every emerald of the first `stages` stages taken (no stage
// cleared: the stage then lays out its shortest formation).
std::string Save(int stages) {
    std::string ini;
    for (int s = 1; s <= stages; ++s) {
        ini += "[STAGE" + std::to_string(s) + "]\\r\\n";
        for (int e = 1; e <= 3; ++e) ini += "emerald_" + std::to_string(e) + "=\\\"1.000000\\\"\\r\\n";
    }
    return ini.empty() ? "[]" : "[{\"name\": \"qra.sci\", \"ini\": \"" + ini + "\"}]";
}

// One ending: the emeralds saved and picked up in this stage, and what they give.
struct Row {
    const char* tag;
    int savedStages;  // stages whose three emeralds are saved
    int stage;        // picked up in this stage (the controller's num_emeralds)
    int emeralds;     // that fly in
    double target;    // the green ray's target once all are caught
    bool win;
};
const Row kRows[] = {
    {"win", 5, 3, 18, 104, true},
    {"loss", 4, 2, 14, 88, false},
    {"saved_all", 6, 2, 18, 104, true},
    {"none", 0, 0, 0, 32, false},
};
constexpr int kRowCount = 4;

// The stage's boss made at step 2, put in its rectangle with the ship off its place at
// step 3, and killed at step 4 (life 1 and a shot made on it). The opening banner's
// script is taken away at step 1: the formation stays still above the view and the
// opening line is not spoken.
constexpr int kKill = 4;
// The loss run holds the boss on its way (speed 0) from step 20 to step 120.
constexpr int kHold = 20;
constexpr int kRelease = 120;
// The run with no emerald lowers the green ray's target below its length at step 225
// (the ray opens at 220 with the radio's placeholder clips) and restores it at 235.
constexpr int kLower = 225;
constexpr int kRestore = 235;

std::string Scenario(const Row& row) {
    Steps s;
    s.Set(1, "obj_controller_text_game_state", "label_script", "-4");
    s.Call(2, "scr_ingame_boss_create");
    s.Set(3, "obj_boss_6", "x", "180").Set(3, "obj_boss_6", "y", "30");
    s.Set(3, "obj_player", "x", "180").Set(3, "obj_player", "y", "200");
    s.Set(3, "obj_controller_game", "num_emeralds", std::to_string(row.stage));
    s.Set(kKill, "obj_boss_6", "life", "1");
    s.Raw(kKill, "\"create\": [{\"object\": \"obj_projectile_ship_1\", \"at\": \"obj_boss_6\"}]");
    if (std::string(row.tag) == "loss") {
        s.Set(kHold, "obj_boss_6", "speed", "0").Set(kRelease, "obj_boss_6", "speed", "0.5");
    }
    if (std::string(row.tag) == "none") {
        s.Set(kLower, "obj_green_ray", "ray_length_new", "20").Set(kRestore, "obj_green_ray", "ray_length_new", "32");
    }
    std::string objects;
    for (const char* o : kObjects) objects += std::string(objects.empty() ? "" : ", ") + "\"" + o + "\"";
    // Long enough for the ending's banner and the green ray's retraction.
    const int end = row.win ? 1100 : (row.emeralds > 0 ? 850 : 500);
    return "{\"seed\": 7, \"save\": " + Save(row.savedStages) +
           ", \"start\": {\"room\": \"rm_game\", \"globals\": {\"stage_id\": 6, \"ship_id\": 1}}, \"probe\": "
           "{\"every\": 1, \"objects\": [" +
           objects +
           "], \"variables\": [\"id\", \"state\", \"ai_state\", \"speed\", \"direction\", \"ray_length\", "
           "\"ray_length_new\", \"ray_sound\", \"message_type\", \"script\", \"emeralds_count\", \"win_game\", "
           "\"control_enabled\", \"label_text\"]}, \"steps\": " +
           s.Json() + ", \"end\": {\"steps\": " + std::to_string(end) + "}, \"bound\": 3600}";
}

struct SceneRun {
    ScenarioRun run;
    std::map<int, Shot> at;  // by step
    const Shot& At(int step) const {
        static const Shot none;
        const auto found = at.find(step);
        return found == at.end() ? none : found->second;
    }
    int Last() const { return at.empty() ? 0 : at.rbegin()->first; }
    // The first step from `from` at which `test` holds; -1 when none.
    template <class Test>
    int First(Test test, int from = 1) const {
        for (auto it = at.lower_bound(from); it != at.end(); ++it) {
            if (test(it->second)) return it->first;
        }
        return -1;
    }
};

SceneRun Play(const Row& row, const std::string& tag) {
    SceneRun out;
    out.run = RunScenario(Scenario(row), std::string("final_scene_") + tag);
    for (const std::string& text : out.run.probes) {
        const Probe p(text);
        if (!p.Valid()) continue;
        Shot& shot = out.at[p.Step()];
        for (json_object* i : p.Instances()) {
            const std::string object = Probe::Text(i, "object");
            shot.objects.insert(object);
            if (object == "obj_boss_6") shot.boss = Read(i);
            if (object == "obj_player") shot.ship = Read(i);
            if (object == "obj_green_ray") shot.green = Read(i);
            if (object == "obj_purple_ray") shot.purple = Read(i);
            if (object == "obj_controller_radio") shot.radio = Read(i);
            if (object == "obj_controller_text_game_state") shot.banner = Read(i);
            if (object == "obj_emerald") shot.emeralds.push_back(Read(i));
        }
    }
    return out;
}

double PointDirection(double x1, double y1, double x2, double y2) {
    double d = std::atan2(-(y2 - y1), x2 - x1) * 180 / kPi;
    return d < 0 ? d + 360 : d;
}

// The four endings, each played twice with one seed; the tests read the first of each.
class FinalScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::future<void>> runs;
            for (int r = 0; r < kRowCount; ++r) {
                runs.push_back(std::async(std::launch::async, [r, pass] {
                    runs_[pass][r] =
                        new SceneRun(Play(kRows[r], std::string(kRows[r].tag) + "_" + std::to_string(pass)));
                }));
            }
            for (auto& run : runs) run.get();
        }
    }
    static void TearDownTestSuite() {
        for (auto& pass : runs_) {
            for (SceneRun*& run : pass) {
                delete run;
                run = nullptr;
            }
        }
    }
    static const SceneRun& Run(int r) { return *runs_[0][r]; }
    static int RowOf(const char* tag) {
        for (int r = 0; r < kRowCount; ++r) {
            if (std::string(kRows[r].tag) == tag) return r;
        }
        return -1;
    }
    // The step the green ray opens (state 2), the steps emeralds appear, the step the
    // verdict's line is taken up and the step the ending starts (the line closed).
    struct Timeline {
        int made = -1, open = -1, verdict = -1, ending = -1;
        std::vector<int> emeralds;
    };
    static Timeline Times(const SceneRun& s, const Row& row) {
        Timeline t;
        t.made = s.First([](const Shot& x) { return x.green.present; });
        t.open = s.First([](const Shot& x) { return x.green.present && x.green.state == 2; });
        std::set<double> seen;
        for (const auto& [step, shot] : s.at) {
            for (const Thing& e : shot.emeralds) {
                if (seen.insert(e.id).second) t.emeralds.push_back(step);
            }
        }
        const double verdict = row.win ? 15 : 16;
        t.verdict = s.First([verdict](const Shot& x) { return x.radio.messageType == verdict; });
        t.ending = row.win ? s.First([](const Shot& x) { return x.green.present && !x.purple.present; }, t.made)
                           : s.First([](const Shot& x) { return x.ship.state == 4; });
        return t;
    }

    static SceneRun* runs_[2][kRowCount];
};
SceneRun* FinalScene::runs_[2][kRowCount] = {};

namespace scr = game::scr;

// The count decides: the saved total, plus this stage's while the saved ones are fewer
// than 18. That many emeralds fly in, one every 18 steps from 30 steps after the green
// ray opens; each caught lengthens the green ray's target by 4; the verdict comes 18
// steps after the last release (30 after the opening when none flew), and its end
// starts the win or the loss.
TEST_F(FinalScene, TheEmeraldsCountedDecideTheEnding) {
    for (int r = 0; r < kRowCount; ++r) {
        const Row& row = kRows[r];
        const SceneRun& s = Run(r);
        SCOPED_TRACE(row.tag);
        ASSERT_EQ(s.run.status, 0) << s.run.Log();
        // The probes list only the scene's objects.
        for (const auto& [step, shot] : s.at) {
            for (const std::string& object : shot.objects) {
                ASSERT_NE(
                    std::find_if(std::begin(kObjects), std::end(kObjects), [&](const char* o) { return object == o; }),
                    std::end(kObjects))
                    << object;
            }
        }
        const Timeline t = Times(s, row);
        ASSERT_GT(t.open, 0);
        const Shot& counted = s.At(t.open);
        EXPECT_EQ(counted.ship.aiState, 6);
        EXPECT_EQ(counted.ship.emeralds, row.emeralds);
        EXPECT_EQ(counted.ship.winGame, row.win ? 1 : 0);
        ASSERT_EQ(static_cast<int>(t.emeralds.size()), row.emeralds);
        for (int k = 0; k < row.emeralds; ++k) EXPECT_EQ(t.emeralds[k], t.open + 30 + 18 * k) << k;
        ASSERT_GT(t.verdict, 0);
        EXPECT_EQ(t.verdict, t.open + 30 + 18 * row.emeralds);
        EXPECT_EQ(s.At(t.verdict).radio.script,
                  row.win ? scr::ai_final_scene_player_win : scr::ai_final_scene_player_lose);
        ASSERT_GT(t.ending, t.verdict);
        // Every emerald is caught before the ending.
        EXPECT_EQ(s.At(t.ending - 1).green.rayTarget, row.target);
        EXPECT_TRUE(s.At(t.ending - 1).emeralds.empty() || row.emeralds == 0);
        const Shot& end = s.At(t.ending);
        if (row.win) {
            // The purple ray gone, the green one shooting to 240 behind the boss, the
            // boss flashing into its first death sprite, and at last the banner.
            EXPECT_FALSE(end.purple.present);
            EXPECT_EQ(end.green.rayTarget, 240);
            EXPECT_EQ(end.green.depth, end.boss.depth + 1);
            EXPECT_EQ(end.boss.sprite, "spr_boss_6_die_part_1");
            EXPECT_EQ(end.boss.speed, 0);
            const int banner = s.First([](const Shot& x) { return x.banner.label == "MISSION#ACCOMPLISHED"; });
            EXPECT_GT(banner, t.ending) << s.run.Log();
            EXPECT_EQ(s.First([](const Shot& x) { return x.banner.label == "MISSION FAILED"; }), -1);
        } else {
            // The green ray retracts, the purple one grows over the hit ship, which is
            // lost a second later: its alarm is set as the line closes, before that
            // step's alarms count, so the banner comes 59 steps on.
            EXPECT_EQ(end.green.state, 4);
            EXPECT_EQ(end.green.depth, 102);
            EXPECT_EQ(end.purple.rayTarget, 200);
            EXPECT_EQ(end.ship.sprite, "spr_ship_1_hit");
            EXPECT_EQ(end.ship.control, 0);
            EXPECT_EQ(s.At(t.ending + 52).purple.rayLength, 200);
            EXPECT_EQ(s.First([](const Shot& x) { return x.banner.label == "MISSION FAILED"; }), t.ending + 59);
            EXPECT_EQ(s.First([](const Shot& x) { return x.banner.label == "MISSION#ACCOMPLISHED"; }), -1);
            EXPECT_TRUE(s.At(t.ending + 59).boss.present);
        }
    }
}

// The boss glides to (200, 50) and the ship to (200, 192), both at 0.5 a step and
// capped by the distance left, so both stop exactly there; the boss in its idle look,
// the ship in its normal one at frame 2. The boss is killed in the pause after its
// first movement and glides all the same.
TEST_F(FinalScene, BothGlideIntoPlaceAtHalfAPixelAStep) {
    const SceneRun& s = Run(RowOf("win"));
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    struct Glider {
        const char* what;
        Thing Shot::*thing;
        double x, y;
        const char* sprite;
    };
    for (const Glider& g : {Glider{"boss", &Shot::boss, 200, 50, "spr_boss_6_idle"},
                            Glider{"ship", &Shot::ship, 200, 192, "spr_ship_1"}}) {
        SCOPED_TRACE(g.what);
        const int arrived = s.First([&](const Shot& x) { return (x.*g.thing).aiState == 2; }, kKill + 1);
        ASSERT_GT(arrived, kKill + 20);
        const Thing from = s.At(kKill).*g.thing;
        for (int step = kKill + 2; step < arrived; ++step) {
            const Thing& a = s.At(step - 1).*g.thing;
            const Thing& b = s.At(step).*g.thing;
            const double moved = std::hypot(b.x - a.x, b.y - a.y);
            // Half a pixel every step but the last, which is what is left.
            if (step < arrived - 1) {
                EXPECT_NEAR(moved, 0.5, 1e-3) << step;
            }
            EXPECT_LE(moved, 0.5 + 1e-3) << step;
            // On the straight line from where it was killed to its place.
            const double across = ((g.x - from.x) * (b.y - from.y) - (g.y - from.y) * (b.x - from.x)) /
                                  std::hypot(g.x - from.x, g.y - from.y);
            EXPECT_LT(std::fabs(across), 0.01) << step;
            EXPECT_EQ(b.sprite, g.sprite) << step;
        }
        const Thing& there = s.At(arrived).*g.thing;
        EXPECT_EQ(there.x, g.x);
        EXPECT_EQ(there.y, g.y);
        EXPECT_EQ(there.speed, 0);
        EXPECT_EQ((s.At(s.First([](const Shot& x) { return x.green.present; }) - 1).*g.thing).x, g.x);
    }
    EXPECT_EQ(s.At(kKill + 1).ship.imageIndex, 2);
    EXPECT_GT(s.At(kKill).boss.pause, 30);
}

// Held on its way (speed 0 for a hundred steps), the boss keeps the ship waiting in
// state 2 however long the ship has been in place; the pilot speaks only once the
// boss has arrived.
TEST_F(FinalScene, TheShipWaitsForTheBossHeldOnItsWay) {
    const SceneRun& s = Run(RowOf("loss"));
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    const int shipIn = s.First([](const Shot& x) { return x.ship.aiState == 2; });
    const int bossIn = s.First([](const Shot& x) { return x.boss.aiState == 2; });
    ASSERT_GT(shipIn, 0);
    ASSERT_GT(bossIn, kRelease);
    EXPECT_LT(shipIn, kHold + 40);
    EXPECT_EQ(s.At(kRelease - 1).boss.x, s.At(kHold + 1).boss.x);
    EXPECT_EQ(s.At(kRelease - 1).boss.y, s.At(kHold + 1).boss.y);
    for (int step = shipIn; step < bossIn; ++step) {
        EXPECT_EQ(s.At(step).ship.aiState, 2) << step;
        EXPECT_NE(s.At(step).radio.messageType, 14) << step;
    }
    EXPECT_EQ(s.At(bossIn).ship.aiState, 3);
    EXPECT_EQ(s.At(bossIn + 1).radio.messageType, 14);
    EXPECT_EQ(s.At(bossIn + 1).radio.script, scr::ai_final_scene_shoot_ray);
}

// The pilot's first line ends in the boss's attack look and both rays: the purple one
// at the boss (12 below, in front of it), the green one at the ship (8 above, in front
// of it). Each opens in 35 steps (7 frames at 0.2) into its loop; the green one's end
// starts the looping beam and the ship's count in that step.
TEST_F(FinalScene, EachRayOpensIn35Steps) {
    for (int r = 0; r < kRowCount; ++r) {
        const SceneRun& s = Run(r);
        SCOPED_TRACE(kRows[r].tag);
        ASSERT_EQ(s.run.status, 0) << s.run.Log();
        const int made = s.First([](const Shot& x) { return x.green.present; });
        ASSERT_GT(made, 0);
        const Shot& m = s.At(made);
        ASSERT_TRUE(m.purple.present);
        EXPECT_EQ(m.boss.sprite, "spr_boss_6_attack");
        EXPECT_EQ(m.green.x, 200);
        EXPECT_EQ(m.green.y, 184);
        EXPECT_EQ(m.green.depth, m.ship.depth - 1);
        EXPECT_EQ(m.green.raySound, kNoone);
        EXPECT_EQ(m.purple.x, 200);
        EXPECT_EQ(m.purple.y, 62);
        EXPECT_EQ(m.purple.depth, m.boss.depth - 1);
        EXPECT_EQ(m.ship.aiState, 4);
        for (int step = made; step < made + 35; ++step) {
            EXPECT_EQ(s.At(step).green.state, 1) << step;
            EXPECT_EQ(s.At(step).green.sprite, "spr_misc_green_ray_head_start") << step;
            EXPECT_EQ(s.At(step).purple.state, 1) << step;
            EXPECT_EQ(s.At(step).ship.aiState, 4) << step;
        }
        const Shot& open = s.At(made + 35);
        EXPECT_EQ(open.green.state, 2);
        EXPECT_EQ(open.green.sprite, "spr_misc_green_ray_head_loop");
        EXPECT_NE(open.green.raySound, kNoone);
        EXPECT_EQ(open.purple.state, 2);
        EXPECT_EQ(open.purple.sprite, "spr_misc_purple_ray_head_loop");
        EXPECT_EQ(open.green.rayLength, 32);
        EXPECT_EQ(open.purple.rayLength, 96);
        EXPECT_EQ(open.ship.aiState, 6);
    }
}

// A ray grows by 2 a step toward its target and never shrinks: the first emerald
// raises 32 to 36, giving 34 then 36; a target lowered below the length leaves the
// length. An emerald adds 4 once, though it touches the ship through its whole pick
// animation; the loop sprite's ends while firing change nothing.
TEST_F(FinalScene, RaysGrowTowardTheirTargetAndEachEmeraldAddsFourOnce) {
    {
        const SceneRun& s = Run(RowOf("win"));
        ASSERT_EQ(s.run.status, 0) << s.run.Log();
        const int caught = s.First([](const Shot& x) { return x.green.rayTarget == 36; });
        ASSERT_GT(caught, 0);
        EXPECT_EQ(s.At(caught).green.rayLength, 32);
        EXPECT_EQ(s.At(caught + 1).green.rayLength, 34);
        EXPECT_EQ(s.At(caught + 2).green.rayLength, 36);
        EXPECT_EQ(s.At(caught + 3).green.rayLength, 36);
    }
    {
        const SceneRun& s = Run(RowOf("none"));
        ASSERT_EQ(s.run.status, 0) << s.run.Log();
        ASSERT_EQ(s.At(kLower).green.state, 2) << "the green ray is not firing when its target is lowered";
        for (int step = kLower; step < kRestore; ++step) {
            EXPECT_EQ(s.At(step).green.rayTarget, 20) << step;
            EXPECT_EQ(s.At(step).green.rayLength, 32) << step;
        }
    }
    for (int r = 0; r < kRowCount; ++r) {
        const SceneRun& s = Run(r);
        SCOPED_TRACE(kRows[r].tag);
        const Timeline t = Times(s, kRows[r]);
        // The target is 32 and 4 for each emerald caught so far, at every step; a caught
        // emerald stays on the ship, in its pick look and still, for several steps.
        std::set<double> caught;
        std::map<double, int> touching;
        double sound = kNoone;
        for (int step = t.open; step < t.ending; ++step) {
            const Shot& x = s.At(step);
            for (const Thing& e : x.emeralds) {
                if (e.state == 2) {
                    caught.insert(e.id);
                    ++touching[e.id];
                    EXPECT_EQ(e.sprite, "spr_item_emerald_pick") << step;
                    EXPECT_EQ(e.speed, 0) << step;
                } else {
                    // Flying straight at the ship, in front of the green ray.
                    EXPECT_EQ(e.speed, 5) << step;
                    EXPECT_NEAR(e.direction, PointDirection(e.x, e.y, 200, 192), 0.01) << step;
                    EXPECT_EQ(e.depth, x.green.depth - 1) << step;
                    EXPECT_GE(e.x, 120 - 5);
                    EXPECT_LE(e.x, 280 + 5);
                }
            }
            const bool lowered = kRows[r].emeralds == 0 && step >= kLower && step < kRestore;
            if (!lowered) {
                EXPECT_EQ(x.green.rayTarget, 32 + 4 * static_cast<double>(caught.size())) << step;
            }
            // Firing: the loop's ends (every 10 steps) leave the ray, its sound and
            // the ship's count as they were.
            EXPECT_EQ(x.green.state, 2) << step;
            EXPECT_EQ(x.green.sprite, "spr_misc_green_ray_head_loop") << step;
            EXPECT_EQ(x.ship.aiState, 6) << step;
            if (step == t.open) sound = x.green.raySound;
            EXPECT_EQ(x.green.raySound, sound) << step;
        }
        EXPECT_EQ(static_cast<int>(caught.size()), kRows[r].emeralds);
        for (const auto& [id, steps] : touching) EXPECT_GT(steps, 5) << id;
        EXPECT_GT(t.ending - t.open, 25);
    }
}

// After the win: the boss's first death sprite and 3 seconds of explosions, then the
// second death sprite with its AI state at 3 from that very step; when that sprite's
// eight frames have played (45 steps at 0.18) the boss disintegrates, and when that ends the
// mission is accomplished and the green ray retracts, gone 30 steps after its closing
// starts.
TEST_F(FinalScene, AfterTheWinTheBossDisintegratesAndTheGreenRayRetracts) {
    for (const char* tag : {"win", "saved_all"}) {
        const SceneRun& s = Run(RowOf(tag));
        SCOPED_TRACE(tag);
        ASSERT_EQ(s.run.status, 0) << s.run.Log();
        const Timeline t = Times(s, kRows[RowOf(tag)]);
        ASSERT_GT(t.ending, 0);
        const int second = s.First([](const Shot& x) { return x.boss.sprite == "spr_boss_6_die_part_2"; });
        EXPECT_EQ(second, t.ending + 180);
        for (int step = t.ending; step < second; ++step) {
            EXPECT_EQ(s.At(step).boss.sprite, "spr_boss_6_die_part_1") << step;
            EXPECT_EQ(s.At(step).boss.aiState, 1) << step;
        }
        const int dust = s.First([](const Shot& x) { return x.boss.sprite == "spr_boss_6_disintegrate"; });
        EXPECT_EQ(dust, second + 45);
        for (int step = second; step < dust; ++step) {
            EXPECT_EQ(s.At(step).boss.aiState, 3) << step;
            EXPECT_EQ(s.At(step).boss.state, 5) << step;
        }
        EXPECT_EQ(s.At(dust).boss.state, 2);
        EXPECT_EQ(s.At(dust).boss.aiState, 2);
        const int gone = s.First([](const Shot& x) { return !x.boss.present; }, dust);
        ASSERT_GT(gone, dust);
        EXPECT_EQ(s.At(gone).banner.label, "MISSION#ACCOMPLISHED");
        EXPECT_EQ(s.At(gone).green.state, 4);
        EXPECT_EQ(s.At(gone).green.sprite, "spr_misc_green_ray_head_start");
        EXPECT_EQ(s.At(gone - 1).green.rayLength, 240);
        const int retracted = s.First([](const Shot& x) { return !x.green.present; }, gone);
        EXPECT_EQ(retracted, gone + 30);
        // Played backwards from its last frame.
        EXPECT_NEAR(s.At(gone + 10).green.imageIndex, 6 - 0.2 * 10, 1e-3);
    }
    // The loss's green ray retracts the same way.
    const SceneRun& s = Run(RowOf("loss"));
    const Timeline t = Times(s, kRows[RowOf("loss")]);
    EXPECT_EQ(s.First([](const Shot& x) { return !x.green.present; }, t.ending), t.ending + 30);
}

// One seed gives one run: each ending played twice gives the same probe hashes.
TEST_F(FinalScene, EachEndingPlaysTheSameTwiceWithOneSeed) {
    for (int r = 0; r < kRowCount; ++r) {
        SCOPED_TRACE(kRows[r].tag);
        const ScenarioRun& a = runs_[0][r]->run;
        const ScenarioRun& b = runs_[1][r]->run;
        ASSERT_EQ(a.status, 0) << a.Log();
        ASSERT_EQ(b.status, 0) << b.Log();
        EXPECT_GT(a.hashes.size(), 400u);
        EXPECT_EQ(a.hashes, b.hashes);
    }
}

#endif  // VELMOR_QUASIVEX_TEST

}  // namespace final_scene_tests
