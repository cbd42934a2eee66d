// The attacks of bosses 2 to 6 on quasivex_test: each pattern runs on a boss made with
// "create" and held still (speed 0, y 60), the ship standing at (200, 200); each boss
// fires its own bullet kind or from its own place, so a bullet's origin and object name
// its pattern. Counts are fixed with "set" after the preparation. Beside it, each of
// bosses 2 to 6 is left to its cycle for a minute. The six runs are played once for the
// suite.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <string>
#include <vector>

#include "game_assets.h"
#include "stage_scenario.h"

namespace boss_patterns_tests {

using namespace stage_scenario;
using probe_json::Probe;
using scenario_run::Steps;
namespace scr = game::scr;
namespace obj = game::obj;

constexpr double kShipX = 200, kShipY = 200, kBossY = 60;
constexpr int kStart = 5;           // the patterns are set before this step's Step: it prepares
constexpr int kFirst = kStart + 1;  // the first volley
constexpr int kEnd = 225;
// Boss 6's first homing shot is turned to 330 the step after its launch, the ship
// straight below the boss; later the ship moves up to its right.
constexpr int kHomingAt330 = kFirst + 1;
constexpr int kShipMoves = kFirst + 11;
constexpr double kMovedShipX = 280, kMovedShipY = 110;

const char* const kVariables =
    "\"id\", \"ai_script\", \"ai_state\", \"ai_wait\", \"attack_count\", \"attack_state\", \"attack_delay\", "
    "\"attack_angle\", \"attack_angle_inc\", \"speed\", \"direction\", \"dir_new\", \"dir_inc\", \"spd_new\", "
    "\"spd_inc\", \"target\", \"target_x\", \"target_y\", \"rot_inc\", \"can_bounce\", \"particle_afx\", "
    "\"particle_delay\", \"image_angle\", \"limit_left\", \"limit_right\", \"sprite_index\", \"spr_attack\"";

// The steps' JSON list without its brackets, as Play takes it.
std::string Items(const Steps& s) {
    const std::string json = s.Json();
    return json.substr(1, json.size() - 2);
}

// One still boss: its name in the run, object, x, pattern, bullet, muzzle drop and the
// count it is given ("" keeps the drawn one).
struct Still {
    const char* name;
    const char* object;
    double x;
    const char* script;
    const char* bullet;
    double muzzle;
    const char* count;
};
const Still kStill[] = {
    {"a", "obj_boss_2", 200, "scr_ai_boss_2_attack_1", "obj_bullet_boss_2_1", 10, "8"},
    {"b", "obj_boss_2", 150, "scr_ai_boss_2_attack_2", "obj_bullet_boss_2_2", 10, "18"},
    {"c", "obj_boss_2", 250, "scr_ai_boss_2_attack_3", "obj_bullet_boss_2_3", 10, "3"},
    {"d", "obj_boss_3", 140, "scr_ai_boss_3_attack_1", "obj_bullet_boss_3_1", 10, "16"},
    {"e", "obj_boss_3", 180, "scr_ai_boss_3_attack_2", "obj_bullet_boss_3_2", 10, "3"},
    {"f", "obj_boss_3", 220, "scr_ai_boss_3_attack_3", "obj_bullet_boss_3_3", 10, "9"},
    {"g", "obj_boss_4", 260, "scr_ai_boss_4_attack_1", "obj_bullet_boss_4_1", 12, "20"},
    {"h", "obj_boss_4", 160, "scr_ai_boss_4_attack_2", "obj_bullet_boss_4_2", 12, "2"},
    {"i", "obj_boss_4", 240, "scr_ai_boss_4_attack_3", "obj_bullet_boss_4_3", 12, "2"},
    {"j", "obj_boss_5", 200, "scr_ai_boss_5_attack_1", "obj_bullet_boss_5_1", 12, "12"},
    {"k", "obj_boss_5", 170, "scr_ai_boss_5_attack_2", "obj_bullet_boss_5_2", 16, ""},
    {"l", "obj_boss_5", 230, "scr_ai_boss_5_attack_3", "obj_bullet_boss_5_3", 16, "4"},
    {"m", "obj_boss_6", 200, "scr_ai_boss_6_attack_1", "obj_bullet_boss_6_1", 12, "3"},
    {"n", "obj_boss_6", 150, "scr_ai_boss_6_attack_2", "obj_bullet_boss_6_2", 12, ""},
    {"o", "obj_boss_6", 250, "scr_ai_boss_6_attack_3", "obj_bullet_boss_6_2", 12, ""},
    {"p", "obj_boss_6", 180, "scr_ai_boss_6_attack_4", "obj_bullet_boss_6_3", 12, ""},
};
// Bosses whose root is called again and again: each step its state is put back to 0
// and the root called; the step after the last call the root is called in state 1.
struct Root {
    const char* name;
    const char* object;
    const char* root;
    std::vector<double> scripts;  // the root's list
};
constexpr double kRootX = 120;
constexpr double kNoScript = -4;
constexpr int kRootCalls = 60;
const Root kRoots[] = {
    {"q",
     "obj_boss_2",
     "scr_ai_boss_2",
     {scr::ai_boss_attack_shared, scr::ai_boss_2_attack_1, scr::ai_boss_2_attack_2, scr::ai_boss_2_attack_3}},
    {"r",
     "obj_boss_3",
     "scr_ai_boss_3",
     {scr::ai_boss_attack_shared, scr::ai_boss_3_attack_1, scr::ai_boss_3_attack_2, scr::ai_boss_3_attack_3}},
    {"s",
     "obj_boss_4",
     "scr_ai_boss_4",
     {scr::ai_boss_attack_shared, scr::ai_boss_4_attack_1, scr::ai_boss_4_attack_2, scr::ai_boss_4_attack_3}},
    {"t",
     "obj_boss_5",
     "scr_ai_boss_5",
     {scr::ai_boss_attack_shared, scr::ai_boss_5_attack_1, scr::ai_boss_5_attack_2, scr::ai_boss_5_attack_3}},
    {"u",
     "obj_boss_6",
     "scr_ai_boss_6",
     {scr::ai_boss_attack_shared, scr::ai_boss_6_attack_1, scr::ai_boss_6_attack_2, scr::ai_boss_6_attack_3,
      scr::ai_boss_6_attack_4}},
};

const Still& Boss(const std::string& name) {
    for (const Still& b : kStill) {
        if (name == b.name) return b;
    }
    return kStill[0];
}

// The boss of `object` standing at x, or null.
json_object* BossAt(const Probe& p, const Still& b) {
    for (json_object* i : p.Instances(b.object)) {
        if (std::fabs(Num(i, "x") - b.x) < 0.01) return i;
    }
    return nullptr;
}

// The bullets the boss made in this step: its kind, absent from the step before and
// near its muzzle, in the order of their ids (their creation).
std::vector<json_object*> NewBullets(const Probe& before, const Probe& p, const Still& b) {
    std::vector<double> old;
    for (json_object* i : before.Instances(b.bullet)) old.push_back(Num(i, "id"));
    std::vector<json_object*> out;
    for (json_object* i : p.Instances(b.bullet)) {
        if (std::find(old.begin(), old.end(), Num(i, "id")) != old.end()) continue;
        if (std::hypot(Num(i, "x") - b.x, Num(i, "y") - (kBossY + b.muzzle)) < 8) out.push_back(i);
    }
    std::sort(out.begin(), out.end(), [](json_object* l, json_object* r) { return Num(l, "id") < Num(r, "id"); });
    return out;
}

// What a cycle run's probe shows: the boss (how many, its script), the ship's state (-1
// with no ship), and whether any boss bullet is in flight.
struct CycleProbe {
    int step = 0;
    int bosses = 0;
    double script = 0;
    double shipState = -1;
    bool bullets = false;
};
struct Cycle {
    int status = -1;
    std::string log;  // the end of the harness's log and the program's errors
    std::vector<CycleProbe> probes;
};

class BossPatterns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<std::future<void>> runs;
        for (int n = 2; n <= 6; ++n) {
            runs.push_back(std::async(std::launch::async, [n] { cycles_[n - 2] = PlayCycle(n); }));
        }
        run_ = new StageRun(PlayPatterns());
        for (auto& r : runs) r.get();
    }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }

    // Stage n's boss made by the stage's creation script and left to its cycle, the ship
    // kept unhurtable; probed every 5 steps. The opening banner's end script is cleared,
    // so the formation never starts scrolling: it stays above the view, and cannot push
    // the ship past its bottom limit (which destroys the ship and stops the boss). Each
    // probe (the idle formation fills it) is read into a CycleProbe and let go at once.
    static Cycle PlayCycle(int n) {
        Steps s;
        s.Set(2, "obj_controller_text_game_state", "label_script", "-4");
        s.Call(2, "scr_ingame_boss_create");
        s.Set(2, "obj_player", "can_be_damaged", "0").Set(2, "obj_player", "damage_locked", "1");
        for (int i = 5; i <= kCycleEnd; i += 5) s.Probe(i);
        const std::string json =
            "{\"seed\": 7, \"save\": [], \"start\": {\"room\": \"rm_game\", \"globals\": "
            "{\"stage_id\": " +
            std::to_string(n) +
            ", \"ship_id\": 1}}, \"probe\": {\"every\": 0, \"variables\": [\"ai_script\", "
            "\"state\"]}, \"steps\": " +
            s.Json() + ", \"end\": {\"steps\": " + std::to_string(kCycleEnd) +
            "}, \"bound\": " + std::to_string(kCycleEnd) + "}";
        scenario_run::ScenarioRun run = scenario_run::RunScenario(json, "boss_cycle_" + std::to_string(n));
        Cycle out;
        out.status = run.status;
        for (size_t k = run.lines.size() > 8 ? run.lines.size() - 8 : 0; k < run.lines.size(); ++k)
            out.log += run.lines[k].substr(0, 300) + "\n";
        out.log += run.errors;
        std::vector<std::string>().swap(run.lines);
        const std::string boss = "obj_boss_" + std::to_string(n);
        for (std::string& text : run.probes) {
            const Probe p(text);
            std::string().swap(text);
            if (!p.Valid()) continue;
            CycleProbe c;
            c.step = p.Step();
            for (json_object* i : p.Instances()) {
                const std::string object = Probe::Text(i, "object");
                if (object == boss) {
                    ++c.bosses;
                    c.script = Num(i, "ai_script");
                } else if (object == "obj_player") {
                    c.shipState = Num(i, "state");
                } else if (object.rfind("obj_bullet_boss_", 0) == 0) {
                    c.bullets = true;
                }
            }
            out.probes.push_back(c);
        }
        return out;
    }

    static StageRun PlayPatterns() {
        Steps s;
        std::string creates;
        for (const Still& b : kStill) {
            creates += std::string(creates.empty() ? "" : ", ") + "{\"object\": \"" + b.object +
                       "\", \"x\": 0, \"y\": 0, \"name\": \"" + b.name + "\"}";
        }
        for (const Still& b : kStill) {
            const std::string self = std::string("@") + b.name;
            s.Set(2, self, "x", std::to_string(b.x))
                .Set(2, self, "y", std::to_string(kBossY))
                .Set(2, self, "speed", "0");
            s.Call(kStart, "scr_ai_function_set_script", self, std::string("\"#") + b.script + "\"");
            if (*b.count != '\0') s.Set(kFirst, self, "attack_count", b.count);
        }
        for (const Root& r : kRoots) {
            creates +=
                std::string(", {\"object\": \"") + r.object + "\", \"x\": 0, \"y\": 0, \"name\": \"" + r.name + "\"}";
            const std::string self = std::string("@") + r.name;
            s.Set(2, self, "x", std::to_string(kRootX))
                .Set(2, self, "y", std::to_string(kBossY))
                .Set(2, self, "speed", "0");
            for (int i = 0; i < kRootCalls; ++i)
                s.Set(kStart + i, self, "ai_state", "0").Call(kStart + i, r.root, self);
            const std::string idle = std::string("\"#spr_") + (r.object + 4) + "_idle\"";
            s.Set(kStart + kRootCalls, self, "sprite_index", idle).Call(kStart + kRootCalls, r.root, self);
        }
        s.Raw(2, "\"create\": [" + creates + "]");
        s.Set(2, "global", "stage_id", "7");  // no root after the movement pause
        s.Set(2, "obj_player", "x", std::to_string(kShipX))
            .Set(2, "obj_player", "y", std::to_string(kShipY))
            .Set(2, "obj_player", "can_be_damaged", "0");
        s.Set(kHomingAt330, "obj_bullet_boss_6_1", "direction", "330");
        s.Set(kShipMoves, "obj_player", "x", std::to_string(kMovedShipX))
            .Set(kShipMoves, "obj_player", "y", std::to_string(kMovedShipY));
        for (int i = kStart; i <= kEnd; ++i) s.Probe(i);
        return Play("boss_patterns", 1, 1, kVariables, "", Items(s), kEnd, "rm_game", "", "", "", "[]");
    }

    // The steps at which boss `name` fired, with the bullets of each volley.
    static std::vector<std::pair<int, std::vector<json_object*>>> Volleys(const std::string& name) {
        std::vector<std::pair<int, std::vector<json_object*>>> out;
        for (int step = kStart; step <= kEnd; ++step) {
            auto made = NewBullets(run_->At(step - 1), run_->At(step), Boss(name));
            if (!made.empty()) out.emplace_back(step, made);
        }
        return out;
    }
    static std::vector<int> Gaps(const std::vector<std::pair<int, std::vector<json_object*>>>& v) {
        std::vector<int> out;
        for (size_t k = 1; k < v.size(); ++k) out.push_back(v[k].first - v[k - 1].first);
        return out;
    }
    static json_object* BossAtStep(const std::string& name, int step) { return BossAt(run_->At(step), Boss(name)); }

    static json_object* RootBoss(const Root& r, int step) {
        for (json_object* i : run_->At(step).Instances(r.object)) {
            if (std::fabs(Num(i, "x") - kRootX) < 0.01) return i;
        }
        return nullptr;
    }

    static constexpr int kCycleEnd = 3600;
    static StageRun* run_;
    static Cycle cycles_[5];
};
StageRun* BossPatterns::run_ = nullptr;
Cycle BossPatterns::cycles_[5];

std::vector<double> Field(const std::vector<json_object*>& bullets, const std::string& field) {
    std::vector<double> out;
    for (json_object* b : bullets) out.push_back(Num(b, field));
    return out;
}
void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double tolerance = 1e-3) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "at " << k;
}

// The x where a bullet leaving (ox, oy) along `direction` meets the height y.
double AimX(double ox, double oy, double direction, double y) {
    const double r = direction * kPi / 180;
    return ox + (y - oy) / -std::sin(r) * std::cos(r);
}
double ShipY(const Probe& p) {
    const auto ships = p.Instances("obj_player");
    return ships.empty() ? kShipY : Num(ships.at(0), "y");
}
double ShipX(const Probe& p) {
    const auto ships = p.Instances("obj_player");
    return ships.empty() ? kShipX : Num(ships.at(0), "x");
}
std::vector<int> Repeat(int gap, int n) { return std::vector<int>(static_cast<size_t>(n), gap); }

// Directions of bullets that turn by `turn` a step: each is its launch direction, or that
// turned by one step when the bullet has moved already.
void ExpectLaunched(const std::vector<double>& got, const std::vector<double>& want, double turn) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        const double off = std::fabs(got[k] - want[k]);
        EXPECT_TRUE(off < 1e-4 || std::fabs(off - turn) < 1e-4) << "at " << k << ": " << got[k] << " for " << want[k];
    }
}

TEST_F(BossPatterns, TheRunPlays) { ASSERT_EQ(run_->run.status, 0) << run_->run.Log(); }

// Each root sets only the scripts of its list, every one of them comes up, and called
// in state 1 it changes nothing, not even the sprite.
TEST_F(BossPatterns, RootsChooseAmongTheirOwnList) {
    for (const Root& r : kRoots) {
        SCOPED_TRACE(r.root);
        std::vector<double> seen;
        for (int i = 0; i < kRootCalls; ++i) {
            json_object* b = RootBoss(r, kStart + i);
            ASSERT_NE(b, nullptr);
            const double script = Num(b, "ai_script");
            EXPECT_NE(std::find(r.scripts.begin(), r.scripts.end(), script), r.scripts.end()) << script;
            if (std::find(seen.begin(), seen.end(), script) == seen.end()) seen.push_back(script);
        }
        EXPECT_EQ(seen.size(), r.scripts.size());
        json_object* before = RootBoss(r, kStart + kRootCalls - 1);
        json_object* after = RootBoss(r, kStart + kRootCalls);
        EXPECT_EQ(Num(after, "ai_script"), Num(before, "ai_script"));
        EXPECT_EQ(Num(before, "sprite_index"), Num(before, "spr_attack"));
        EXPECT_NE(Num(after, "sprite_index"), Num(after, "spr_attack"));
    }
}

// Each boss left to its cycle runs only the move, its root, the shared attack and its own
// attacks, goes through every one of them, and keeps firing to the end of the run: a
// boss bullet is in flight at least every kQuiet steps from its first volley on, so no
// hand-over gets stuck. The ship outlives the run (its end would stop the boss).
TEST_F(BossPatterns, EachBossKeepsCycling) {
    constexpr int kQuiet = 180;
    for (const Root& r : kRoots) {
        SCOPED_TRACE(r.root);
        const Cycle& c = cycles_[r.object[9] - '2'];
        ASSERT_EQ(c.status, 0) << c.log;
        ASSERT_EQ(c.probes.size(), static_cast<size_t>(kCycleEnd / 5)) << c.log;
        std::vector<double> allowed = r.scripts;
        allowed.push_back(scr::ai_boss_move);
        allowed.push_back(kNoScript);
        const double roots[] = {scr::ai_boss_2, scr::ai_boss_3, scr::ai_boss_4, scr::ai_boss_5, scr::ai_boss_6};
        allowed.push_back(roots[r.object[9] - '2']);
        std::vector<double> attacks;
        int firstShot = 0, lastShot = 0, longestQuiet = 0;
        for (const CycleProbe& p : c.probes) {
            ASSERT_EQ(p.bosses, 1) << p.step;
            EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), p.script) != allowed.end())
                << p.step << " " << p.script;
            if (std::find(r.scripts.begin(), r.scripts.end(), p.script) != r.scripts.end() &&
                std::find(attacks.begin(), attacks.end(), p.script) == attacks.end()) {
                attacks.push_back(p.script);
            }
            if (p.bullets) {
                if (firstShot == 0) firstShot = p.step;
                longestQuiet = std::max(longestQuiet, p.step - std::max(lastShot, firstShot));
                lastShot = p.step;
            }
        }
        EXPECT_EQ(attacks.size(), r.scripts.size());
        EXPECT_NE(firstShot, 0);
        EXPECT_LE(longestQuiet, kQuiet);
        EXPECT_GE(lastShot, kCycleEnd - kQuiet);
        EXPECT_EQ(c.probes.back().step, kCycleEnd);
        EXPECT_NE(c.probes.back().shipState, -1);
        EXPECT_NE(c.probes.back().shipState, 4);
    }
}

// Boss 2's slow threes: 210/270/330 at 0.1 speeding by 0.1 to 5 and turning 0.5 a step
// toward the ship's bearing at firing; eight volleys 18 steps apart, then the move.
TEST_F(BossPatterns, Boss2SlowThreesBendTowardTheShip) {
    const auto v = Volleys("a");
    ASSERT_EQ(v.size(), 8u) << run_->run.Log();
    EXPECT_EQ(v.front().first, kFirst);
    EXPECT_EQ(Gaps(v), Repeat(18, 7));
    for (const auto& [step, made] : v) {
        SCOPED_TRACE(step);
        ExpectLaunched(Field(made, "direction"), {210, 270, 330}, 0.5);
        ExpectNear(Field(made, "speed"), {0.1, 0.1, 0.1}, 0.11);
        ExpectNear(Field(made, "spd_new"), {5, 5, 5});
        ExpectNear(Field(made, "spd_inc"), {0.1, 0.1, 0.1});
        const double bearing = PointDirection(200, kBossY + 10, ShipX(run_->At(step)), ShipY(run_->At(step)));
        ExpectNear(Field(made, "dir_new"), {bearing, bearing, bearing}, 0.5);
        ExpectNear(Field(made, "dir_inc"), {0.5, 0.5, 0.5});
    }
    EXPECT_EQ(Num(BossAtStep("a", v.back().first), "ai_script"), scr::ai_boss_move);
    EXPECT_EQ(Num(BossAtStep("a", v.back().first - 1), "ai_script"), scr::ai_boss_2_attack_1);
}

// Boss 2's stream: waits shortening by 0.01 s; aims at a random x of the column inset by
// 10 at the ship's height; a trail every 0.07 s.
TEST_F(BossPatterns, Boss2StreamQuickensAndAimsAcrossTheColumn) {
    const auto v = Volleys("b");
    ASSERT_EQ(v.size(), 18u);
    EXPECT_EQ(Gaps(v), (std::vector<int>{17, 17, 16, 16, 15, 14, 14, 13, 13, 12, 11, 11, 10, 10, 9, 8, 8}));
    EXPECT_NEAR(Num(BossAtStep("b", v.back().first), "attack_delay"), 0.13, 1e-9);
    json_object* boss = BossAtStep("b", kFirst);
    const double left = Num(boss, "limit_left"), right = Num(boss, "limit_right");
    for (const auto& [step, made] : v) {
        ASSERT_EQ(made.size(), 1u);
        json_object* b = made[0];
        EXPECT_NEAR(Num(b, "speed"), 3, 1e-9);
        EXPECT_GE(Num(b, "direction"), 225 - 0.51);
        EXPECT_LE(Num(b, "direction"), 315 + 0.51);
        const double x = AimX(150, kBossY + 10, Num(b, "dir_new"), ShipY(run_->At(step)));
        EXPECT_GE(x, left + 10 - 1e-6) << step;
        EXPECT_LE(x, right - 10 + 1e-6) << step;
        EXPECT_EQ(Num(b, "particle_afx"), obj::afx_bullet_particle);
        EXPECT_NEAR(Num(b, "particle_delay"), 0.07, 1e-9);
        EXPECT_NEAR(Num(b, "dir_inc"), 0.5, 1e-9);
    }
}

// Boss 2's fans: 210..330 by 30 at 2.25, turned to their direction, all turning to 270.
TEST_F(BossPatterns, Boss2FansBendDownward) {
    const auto v = Volleys("c");
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(Gaps(v), Repeat(30, 2));
    for (const auto& [step, made] : v) {
        ExpectLaunched(Field(made, "direction"), {210, 240, 270, 300, 330}, 0.5);
        ExpectNear(Field(made, "image_angle"), Field(made, "direction"), 1e-6);
        ExpectNear(Field(made, "speed"), {2.25, 2.25, 2.25, 2.25, 2.25});
        ExpectNear(Field(made, "dir_new"), {270, 270, 270, 270, 270});
        ExpectNear(Field(made, "dir_inc"), {0.5, 0.5, 0.5, 0.5, 0.5});
    }
    // The left ones turn counter-clockwise toward 270, the right ones clockwise.
    const Probe& later = run_->At(v[0].first + 4);
    for (json_object* b : v[0].second) {
        for (json_object* l : later.Instances("obj_bullet_boss_2_3")) {
            if (Num(l, "id") != Num(b, "id")) continue;
            const double d0 = Num(b, "direction"), d4 = Num(l, "direction");
            if (d0 < 269) {
                EXPECT_NEAR(d4 - d0, 2, 1e-6);
            }
            if (d0 > 271) {
                EXPECT_NEAR(d4 - d0, -2, 1e-6);
            }
        }
    }
}

// Boss 3's crossing pairs: 225 steering to the right bound and 315 to the left at the
// ship's height; 16 volleys 12 steps apart; then the shared attack prepares at once.
TEST_F(BossPatterns, Boss3CrossingPairsEndInTheSharedAttack) {
    const auto v = Volleys("d");
    ASSERT_EQ(v.size(), 16u);
    EXPECT_EQ(Gaps(v), Repeat(12, 15));
    json_object* boss = BossAtStep("d", kFirst);
    for (const auto& [step, made] : v) {
        ASSERT_EQ(made.size(), 2u);
        ExpectLaunched(Field(made, "direction"), {225, 315}, 1);
        ExpectNear(Field(made, "target_x"), {Num(boss, "limit_right"), Num(boss, "limit_left")});
        const double y = ShipY(run_->At(step));
        ExpectNear(Field(made, "target_y"), {y, y});
        ExpectNear(Field(made, "dir_inc"), {1, 1});
        ExpectNear(Field(made, "speed"), {3, 3});
    }
    const int last = v.back().first;
    EXPECT_EQ(Num(BossAtStep("d", last), "ai_script"), scr::ai_boss_attack_shared);
    json_object* next = BossAtStep("d", last + 1);
    EXPECT_EQ(Num(next, "ai_script"), scr::ai_boss_attack_shared);
    EXPECT_EQ(Num(next, "ai_state"), 1);
}

// Boss 3's fans and spinning bouncers.
TEST_F(BossPatterns, Boss3FansAndBouncers) {
    const auto fans = Volleys("e");
    ASSERT_EQ(fans.size(), 3u);
    EXPECT_EQ(Gaps(fans), Repeat(12, 2));
    for (const auto& [step, made] : fans) {
        ExpectNear(Field(made, "direction"), {226, 248, 270, 292, 314});
        ExpectNear(Field(made, "speed"), {3, 3, 3, 3, 3});
    }
    const auto bouncers = Volleys("f");
    ASSERT_EQ(bouncers.size(), 9u);
    EXPECT_EQ(Gaps(bouncers), Repeat(15, 8));
    for (size_t k = 0; k < bouncers.size(); ++k) {
        const auto& made = bouncers[k].second;
        ASSERT_EQ(made.size(), 1u);
        EXPECT_NEAR(Num(made[0], "direction"), k % 2 == 0 ? 305 : 235, 1e-6) << k;
        EXPECT_NEAR(Num(made[0], "rot_inc"), k % 2 == 0 ? -25 : 25, 1e-6) << k;
        EXPECT_NEAR(Num(made[0], "speed"), 4.5, 0.11);
        EXPECT_NEAR(Num(made[0], "spd_new"), 3, 1e-9);
        EXPECT_NEAR(Num(made[0], "spd_inc"), 0.1, 1e-9);
        EXPECT_EQ(Num(made[0], "can_bounce"), 1);
    }
    EXPECT_EQ(Num(BossAtStep("f", bouncers.back().first), "attack_state"), 9);
}

// Boss 4's mirrored streams: 270, 280 ... 310, 300 ... 230, 240 and the mirror image.
TEST_F(BossPatterns, Boss4StreamsSweepMirrored) {
    const auto v = Volleys("g");
    ASSERT_EQ(v.size(), 20u);
    EXPECT_EQ(Gaps(v), Repeat(9, 19));
    double a = 270, inc = 10;
    for (const auto& [step, made] : v) {
        SCOPED_TRACE(step);
        ExpectNear(Field(made, "direction"), {a, 540 - a});
        a += inc;
        if (a <= 230 || a >= 310) inc = -inc;
    }
    ExpectNear(Field(v[13].second, "direction"), {240, 300});
}

// Boss 4's fives onto the bottom edge and pairs speeding onto two points of it.
TEST_F(BossPatterns, Boss4SteersOntoTheBottomEdge) {
    json_object* boss = BossAtStep("h", kFirst);
    const double left = Num(boss, "limit_left"), right = Num(boss, "limit_right"), q = (right - left) / 4;
    const auto fives = Volleys("h");
    ASSERT_EQ(fives.size(), 2u);
    EXPECT_EQ(Gaps(fives), Repeat(12, 1));
    for (const auto& [step, made] : fives) {
        ExpectLaunched(Field(made, "direction"), {270, 270, 270, 270, 270}, 1);
        ExpectNear(Field(made, "speed"), {2, 2, 2, 2, 2});
        ExpectNear(Field(made, "target_x"), {left, left + q, left + 2 * q, left + 3 * q, right});
        ExpectNear(Field(made, "target_y"), {240, 240, 240, 240, 240});
        ExpectNear(Field(made, "dir_inc"), {1, 1, 1, 1, 1});
    }
    const auto pairs = Volleys("i");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(Gaps(pairs), Repeat(17, 1));
    const double third = (right - left) / 3;
    for (size_t k = 0; k < pairs.size(); ++k) {
        const auto& made = pairs[k].second;
        ExpectLaunched(Field(made, "direction"), k == 0 ? std::vector<double>{210, 330} : std::vector<double>{270, 270},
                       2);
        ExpectNear(Field(made, "target_x"), {right - third / 2, left + third / 2});
        ExpectNear(Field(made, "target_y"), {240, 240});
        ExpectNear(Field(made, "spd_new"), {2.4, 2.4});
        ExpectNear(Field(made, "spd_inc"), {0.1, 0.1});
        ExpectNear(Field(made, "dir_inc"), {2, 2});
    }
}

// Boss 5's fans of seven and six, 78 bullets in 12 volleys 16 steps apart.
TEST_F(BossPatterns, Boss5FansInterleave) {
    const auto v = Volleys("j");
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(Gaps(v), Repeat(16, 11));
    size_t total = 0;
    for (size_t k = 0; k < v.size(); ++k) {
        std::vector<double> want;
        for (int n = 0; n < (k % 2 == 0 ? 7 : 6); ++n) want.push_back((k % 2 == 0 ? 192 : 205) + 26 * n);
        ExpectNear(Field(v[k].second, "direction"), want);
        total += v[k].second.size();
    }
    EXPECT_EQ(total, 78u);
}

// Boss 5's sweep: seven shots 3 steps apart at points 20 apart at the ship's height,
// from the side drawn; then itself again or the move.
TEST_F(BossPatterns, Boss5SweepsAcrossTheColumn) {
    const auto v = Volleys("k");
    ASSERT_GE(v.size(), 7u);
    const bool fromLeft = Num(BossAtStep("k", kStart), "attack_state") == 1;
    for (size_t k = 0; k < 7; ++k) {
        ASSERT_EQ(v[k].second.size(), 1u);
        if (k > 0) {
            EXPECT_EQ(v[k].first - v[k - 1].first, 3);
        }
        const double want = fromLeft ? 130 + 20.0 * k : 290 - 20.0 * k;
        EXPECT_NEAR(AimX(170, kBossY + 16, Num(v[k].second[0], "direction"), ShipY(run_->At(v[k].first))), want, 1e-3)
            << k;
    }
    const double next = Num(BossAtStep("k", v[6].first), "ai_script");
    EXPECT_TRUE(next == scr::ai_boss_move || next == scr::ai_boss_5_attack_2) << next;
    EXPECT_EQ(Num(BossAtStep("k", v[6].first), "ai_state"), 0);
}

// Boss 5's shots 16 pixels left then right of the ship.
TEST_F(BossPatterns, Boss5ShotsFlankTheShip) {
    const auto v = Volleys("l");
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(Gaps(v), Repeat(6, 3));
    for (size_t k = 0; k < v.size(); ++k) {
        const Probe& p = run_->At(v[k].first);
        EXPECT_NEAR(Num(v[k].second.at(0), "direction"),
                    PointDirection(230, kBossY + 16, ShipX(p) + (k % 2 == 0 ? -16 : 16), ShipY(p)), 1e-4);
        EXPECT_NEAR(Num(v[k].second.at(0), "speed"), 3, 1e-9);
    }
}

// Boss 6's homing shots, its pairs spreading at the bottom edge and closing in at the
// ship's height, and its widening bouncing fan.
TEST_F(BossPatterns, Boss6Patterns) {
    const auto homing = Volleys("m");
    ASSERT_EQ(homing.size(), 3u);
    EXPECT_EQ(Gaps(homing), Repeat(14, 2));
    for (const auto& [step, made] : homing) {
        json_object* b = made.at(0);
        EXPECT_EQ(Num(b, "target"), obj::player);
        EXPECT_NEAR(Num(b, "dir_inc"), 0.7, 1e-9);
        EXPECT_NEAR(Num(b, "direction"), Num(BossAtStep("m", step), "attack_angle"), 0.71);
    }
    // The first shot, turned to 330 with the ship straight below, turns clockwise 0.7 a
    // step; once the ship has moved up to its right it turns back toward it.
    const double first = Num(homing.at(0).second.at(0), "id");
    auto direction = [&](int step) {
        for (json_object* b : run_->At(step).Instances("obj_bullet_boss_6_1")) {
            if (Num(b, "id") == first) return Num(b, "direction");
        }
        return -1.0;
    };
    for (int step = kHomingAt330; step < kShipMoves; ++step) {
        EXPECT_NEAR(direction(step), 330 - 0.7 * (step - kHomingAt330 + 1), 1e-3) << step;
    }
    for (int step = kShipMoves; step < kShipMoves + 10; ++step) {
        EXPECT_NEAR(direction(step) - direction(step - 1), 0.7, 1e-4) << step;
    }
    const auto spread = Volleys("n");
    ASSERT_EQ(spread.size(), 4u);
    EXPECT_EQ(Gaps(spread), Repeat(3, 3));
    for (size_t k = 0; k < spread.size(); ++k) {
        const auto& made = spread[k].second;
        ASSERT_EQ(made.size(), 2u);
        EXPECT_NEAR(AimX(150, kBossY + 12, Num(made[0], "direction"), 240), 200 - 20.0 * k, 1e-3);
        EXPECT_NEAR(AimX(150, kBossY + 12, Num(made[1], "direction"), 240), 200 + 20.0 * k, 1e-3);
    }
    const auto closing = Volleys("o");
    ASSERT_EQ(closing.size(), 4u);
    for (size_t k = 0; k < closing.size(); ++k) {
        const auto& made = closing[k].second;
        ASSERT_EQ(made.size(), 2u);
        const double y = ShipY(run_->At(closing[k].first));
        EXPECT_NEAR(AimX(250, kBossY + 12, Num(made[0], "direction"), y), 120 + 20.0 * k, 1e-3);
        EXPECT_NEAR(AimX(250, kBossY + 12, Num(made[1], "direction"), y), 280 - 20.0 * k, 1e-3);
    }
    const auto fan = Volleys("p");
    ASSERT_EQ(fan.size(), 5u);
    EXPECT_EQ(Gaps(fan), Repeat(3, 4));
    for (size_t k = 0; k < fan.size(); ++k) {
        const auto& made = fan[k].second;
        ExpectNear(Field(made, "direction"), {270 + 12.0 * k, 270 - 12.0 * k});
        ExpectNear(Field(made, "speed"), {5, 5}, 0.11);
        ExpectNear(Field(made, "spd_new"), {2.3, 2.3});
        ExpectNear(Field(made, "can_bounce"), {1, 1});
    }
    EXPECT_EQ(Num(BossAtStep("p", fan.back().first), "attack_angle_inc"), 60);
}

}  // namespace boss_patterns_tests

#endif  // VELMOR_QUASIVEX_TEST
