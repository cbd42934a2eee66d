// The bosses on quasivex_test: the behaviour-script machine's pauses, restarts and
// hand-overs; the boss's entry, wandering, first start of its behaviour, minions, hit
// flash, contact, stop and timed death; the attack every boss shares and boss 1's
// three attacks; the boss rush's chain of six bosses; a seeded run played twice.
// Bosses come from scr_ingame_boss_create or the rush's boss creation; attacks are
// checked on bosses made with "create" and held still (speed 0), each firing its own
// bullet kind or from its own place. A kill is life 1 plus a shot made on the boss.
// The runs are played once for the suite.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game_assets.h"
#include "stage_scenario.h"

namespace boss_tests {

using namespace stage_scenario;
using probe_json::Probe;
using scenario_run::Steps;

constexpr int kNoone = -4;

// A save with no stage cleared, and one with all six.
const char* const kFresh = "[]";
const char* const kAllCleared =
    "[{\"name\": \"qra.sci\", \"ini\": \"[STAGE1]\\r\\ncleared=\\\"1.000000\\\"\\r\\n[STAGE2]\\r\\ncleared=\\\"1."
    "000000\\\"\\r\\n[STAGE3]\\r\\ncleared=\\\"1.000000\\\"\\r\\n[STAGE4]\\r\\ncleared=\\\"1.000000\\\"\\r\\n["
    "STAGE5]\\r\\ncleared=\\\"1.000000\\\"\\r\\n[STAGE6]\\r\\ncleared=\\\"1.000000\\\"\\r\\n\"}]";

const char* const kVariables =
    "\"id\", \"life\", \"state\", \"ai_script\", \"ai_state\", \"ai_wait\", \"attack_count\", \"attack_state\", "
    "\"speed\", \"direction\", \"x_new\", \"y_new\", \"was_outside_rect\", \"stopped\", \"can_be_damaged\", "
    "\"damage_locked\", \"ship_shield\", \"spd_new\", \"spd_inc\", \"game_phase\", \"bg_state\", \"bg_speed_new\", "
    "\"label_script\", \"game_state\", \"can_damage_player\", \"boss\"";

std::string Str(json_object* o, const std::string& field) { return Probe::Text(o, field); }

// The instance of `object` standing at x (the still bosses), or null.
json_object* At(const Probe& p, const std::string& object, double x) {
    for (json_object* i : p.Instances(object)) {
        if (std::fabs(Num(i, "x") - x) < 0.01) return i;
    }
    return nullptr;
}

// The bullets of `object` within one step's flight of (ox, oy): those made there in
// this step (a step older, they are two steps' flight away).
std::vector<json_object*> NewBullets(const Probe& p, const std::string& object, double ox, double oy) {
    std::vector<json_object*> out;
    for (json_object* b : p.Instances(object)) {
        if (std::hypot(Num(b, "x") - ox, Num(b, "y") - oy) <= 1.5 * Num(b, "speed") + 1e-3) out.push_back(b);
    }
    return out;
}
std::vector<double> Directions(const std::vector<json_object*>& bullets) {
    std::vector<double> out;
    for (json_object* b : bullets) out.push_back(Num(b, "direction"));
    std::sort(out.begin(), out.end());
    return out;
}
bool SameDirections(std::vector<double> got, std::vector<double> want) {
    std::sort(want.begin(), want.end());
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::fabs(got[i] - want[i]) > 1e-3) return false;
    }
    return true;
}
std::string Show(const std::vector<double>& v) {
    std::string out;
    for (double d : v) out += std::to_string(d) + " ";
    return out;
}

// One still boss of the attack run: where it stands, what it fires and how often.
struct Still {
    const char* name;
    double x;
    const char* script;
    const char* bullet;
    int pause;  // steps between volleys
};
// The ship is put straight below boss "d".
constexpr double kShipX = 200;
constexpr double kBossY = 40;
const Still kStill[] = {
    {"a", 130, "scr_ai_boss_attack_shared", "obj_bullet_boss_shared", 6},
    {"b", 270, "scr_ai_boss_attack_shared", "obj_bullet_boss_shared", 6},  // stages_cleared 6
    {"c", 160, "scr_ai_boss_1_attack_1", "obj_bullet_boss_1_1", 12},
    {"d", kShipX, "scr_ai_boss_1_attack_2", "obj_bullet_boss_1_2", 18},
    {"e", 230, "scr_ai_boss_1_attack_3", "obj_bullet_boss_1_3", 24},
    {"f", 185, "scr_ai_boss_1_attack_1", "obj_bullet_boss_1_1", 12},  // restarted, then its count cut to 1
};
constexpr int kAttackStart = 5;  // the scripts are set before this step's Step
constexpr int kHitC = 24;        // a shot on "c" between two volleys
constexpr int kRestartF = 20;    // "f" is given its own script again while paused
constexpr int kCutF = 31;        // "f" is left one volley
constexpr int kIdleA = 200;      // "a", idle by then, is given a state, no pause and volleys
constexpr int kAttackEnd = 270;

// The story boss: created at step 2; a hit that leaves the ship blinking; the kill
// during the movement pause.
constexpr int kStoryCreate = 2;
constexpr int kStoryShipHit = 110;
constexpr int kStoryKill = 150;
constexpr int kStoryEnd = kStoryKill + 231;

// The stopped boss (all stages cleared): contact off then on, then the ship destroyed
// and a lethal shot.
constexpr int kContactBoss = 10;
constexpr int kContactOn = 15;
constexpr int kDestroy = 200;
constexpr int kLateShot = 230;
constexpr int kStopEnd = 240;

// The rush: boss n is killed 2 steps after it is made, brought into the view first.
// From the kill to the end of the second death animation: 181 steps, then its eight
// frames at 0.18 (45 steps).
constexpr int kDeath = 226;
constexpr int kRushFirst = 4;
int RushKill(int n) { return kRushFirst + (n - 1) * (kDeath + 2); }
constexpr int kRushEnd = kRushFirst + 5 * (kDeath + 2) + kDeath + 240;

// The seeded run: probes up to 600 steps after the AI starts.
const char* const kSeededVariables =
    "\"id\", \"ai_script\", \"ai_state\", \"ai_wait\", \"attack_count\", \"was_outside_rect\", \"x_new\", "
    "\"y_new\"";
constexpr int kSeededEnd = 760;

// The steps' JSON list without its brackets, as Play takes it.
std::string List(const Steps& s) {
    const std::string json = s.Json();
    return json.substr(1, json.size() - 2);
}

class Boss : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<std::future<void>> runs;
        runs.push_back(std::async(std::launch::async, [] { attacks_ = new StageRun(PlayAttacks()); }));
        runs.push_back(std::async(std::launch::async, [] { story_ = new StageRun(PlayStory()); }));
        runs.push_back(std::async(std::launch::async, [] { stop_ = new StageRun(PlayStop()); }));
        runs.push_back(std::async(std::launch::async, [] { rush_ = new StageRun(PlayRush()); }));
        for (auto& r : runs) r.get();
        // The seeded runs after the others: three at once would crowd the machine.
        std::vector<std::future<void>> seeded;
        seeded.push_back(std::async(std::launch::async, [] { seedA_ = new StageRun(PlaySeeded(7, "a")); }));
        seeded.push_back(std::async(std::launch::async, [] { seedB_ = new StageRun(PlaySeeded(7, "b")); }));
        seeded.push_back(std::async(std::launch::async, [] { seedC_ = new StageRun(PlaySeeded(8, "c")); }));
        for (auto& r : seeded) r.get();
    }
    static void TearDownTestSuite() {
        for (StageRun* run : {attacks_, story_, stop_, rush_, seedA_, seedB_, seedC_}) delete run;
    }

    static std::string Create(const std::string& object, const std::string& name) {
        return "{\"object\": \"" + object + "\", \"x\": 0, \"y\": 0, \"name\": \"" + name + "\"}";
    }
    static std::string Shot(const std::string& at) {
        return "{\"object\": \"obj_projectile_ship_1\", \"at\": \"" + at + "\"}";
    }

    // Six still bosses, each running one attack from step 5; stage 7 has no root, so
    // each ends idle after its movement pause.
    static StageRun PlayAttacks() {
        Steps s;
        std::string creates;
        for (const Still& b : kStill) creates += (creates.empty() ? "" : ", ") + Create("obj_boss_1", b.name);
        s.Raw(2, "\"create\": [" + creates + "]");
        for (const Still& b : kStill) {
            const std::string self = std::string("@") + b.name;
            s.Set(2, self, "x", std::to_string(b.x))
                .Set(2, self, "y", std::to_string(kBossY))
                .Set(2, self, "speed", "0");
            s.Call(kAttackStart, "scr_ai_function_set_script", self, std::string("\"#") + b.script + "\"");
        }
        s.Set(2, "@b", "stages_cleared", "6");
        s.Set(2, "global", "stage_id", "7");
        s.Set(2, "obj_player", "x", std::to_string(kShipX)).Set(2, "obj_player", "can_be_damaged", "0");
        s.Set(kAttackStart, "@c", "sprite_index", "\"#spr_boss_1_attack\"");
        s.Raw(kHitC, "\"create\": [" + Shot("@c") + "]");
        s.Call(kRestartF, "scr_ai_function_set_script", "@f", "\"#scr_ai_boss_1_attack_1\"");
        s.Set(kCutF, "@f", "attack_count", "1");
        s.Set(kIdleA, "@a", "ai_state", "1").Set(kIdleA, "@a", "ai_wait", "0").Set(kIdleA, "@a", "attack_count", "5");
        for (int i = 2; i <= kAttackEnd; ++i) s.Probe(i);
        return Play("boss_attacks", 1, 1, kVariables, "\"stage_id\"", List(s), kAttackEnd, "rm_game", "", "", "",
                    kFresh);
    }

    // The stage's boss on a fresh save: entry, wandering, minions; the ship hit and
    // blinking, then the kill during the movement pause and the whole death.
    static StageRun PlayStory() {
        Steps s;
        s.Call(kStoryCreate, "scr_ingame_boss_create");
        s.Set(kStoryShipHit, "obj_player", "ship_shield", "3");
        s.Call(kStoryShipHit, "scr_ingame_player_damage", "obj_player");
        s.Set(kStoryKill, "obj_boss_1", "life", "1");
        s.Raw(kStoryKill, "\"create\": [" + Shot("obj_boss_1") + "]");
        for (int i = kStoryCreate; i <= kStoryEnd; ++i) s.Probe(i);
        return Play("boss_story", 1, 1, kVariables, "", List(s), kStoryEnd, "rm_game", "", "", "", kFresh);
    }

    // All stages cleared: a second boss on the ship, harmless, then harmful; the ship
    // destroyed, which stops the stage's boss; a lethal shot after that.
    static StageRun PlayStop() {
        Steps s;
        s.Call(2, "scr_ingame_boss_create");
        s.Raw(kContactBoss, "\"create\": [" + Create("obj_boss_1", "c") + "]");
        s.Set(kContactBoss, "obj_player", "x", "200").Set(kContactBoss, "obj_player", "y", "190");
        s.Set(kContactBoss, "@c", "x", "200").Set(kContactBoss, "@c", "y", "190");
        s.Set(kContactBoss, "@c", "speed", "0").Set(kContactBoss, "@c", "can_damage_player", "0");
        s.Set(kContactBoss, "@c", "minion_id", "-4");
        s.Set(kContactOn, "@c", "can_damage_player", "1");
        s.Set(kContactOn + 1, "@c", "y", "-300");
        s.Call(kDestroy, "scr_ingame_player_destroy", "obj_player");
        s.Set(kLateShot, "obj_boss_1", "life", "1");
        s.Raw(kLateShot, "\"create\": [" + Shot("obj_boss_1") + "]");
        for (int i = 2; i <= kStopEnd; ++i) s.Probe(i);
        return Play("boss_stop", 1, 1, kVariables, "", List(s), kStopEnd, "rm_game", "", "", "", kAllCleared);
    }

    // The rush with its warning held: boss 1 made at step 2, each boss brought into
    // the view and killed, the next made by the death of the one before.
    static StageRun PlayRush() {
        Steps s;
        s.Set(1, "obj_controller_warning_survival", "warning_speed", "0");
        s.Call(2, "scr_survival_boss_create");
        for (int n = 1; n <= 6; ++n) {
            const std::string boss = "obj_boss_" + std::to_string(n);
            s.Set(RushKill(n) - 1, boss, "y", "40");
            s.Set(RushKill(n), boss, "life", "1");
            s.Raw(RushKill(n), "\"create\": [" + Shot(boss) + "]");
            for (int d : {-1, 0, 1, kDeath - 1, kDeath}) s.Probe(RushKill(n) + d);
        }
        for (int i = RushKill(6) + kDeath; i <= kRushEnd; i += 4) s.Probe(i);
        s.Probe(kRushEnd);
        return Play("boss_rush", 3, 1, kVariables, "", List(s), kRushEnd, "rm_survival", "", "", "", kFresh);
    }

    // The rush's first boss left to fight (stage_id 3: the root follows the phase).
    static StageRun PlaySeeded(int seed, const std::string& tag) {
        Steps s;
        s.Set(1, "obj_controller_warning_survival", "warning_speed", "0");
        s.Set(1, "obj_player", "can_be_damaged", "0");
        s.Call(2, "scr_survival_boss_create");
        for (int i = 2; i <= kSeededEnd; ++i) s.Probe(i);
        return Play("boss_seeded_" + tag, 3, 1, kSeededVariables, "", List(s), kSeededEnd, "rm_survival", "", "", "",
                    kFresh, seed);
    }

    static StageRun* attacks_;
    static StageRun* story_;
    static StageRun* stop_;
    static StageRun* rush_;
    static StageRun* seedA_;
    static StageRun* seedB_;
    static StageRun* seedC_;
};
StageRun* Boss::attacks_ = nullptr;
StageRun* Boss::story_ = nullptr;
StageRun* Boss::stop_ = nullptr;
StageRun* Boss::rush_ = nullptr;
StageRun* Boss::seedA_ = nullptr;
StageRun* Boss::seedB_ = nullptr;
StageRun* Boss::seedC_ = nullptr;

namespace scr = game::scr;

// The steps in [from, to] at which instances of `object` appear that the step before
// had not.
std::vector<int> Appearances(const StageRun& run, const std::string& object, int from, int to) {
    std::vector<int> out;
    std::set<double> seen;
    for (json_object* i : run.At(from - 1).Instances(object)) seen.insert(Num(i, "id"));
    for (int step = from; step <= to; ++step) {
        bool fresh = false;
        for (json_object* i : run.At(step).Instances(object)) fresh |= seen.insert(Num(i, "id")).second;
        if (fresh) out.push_back(step);
    }
    return out;
}
std::string Steps(const std::vector<int>& v) {
    std::string out;
    for (int d : v) out += std::to_string(d) + " ";
    return out;
}
bool InRect(json_object* boss) {
    const double x = Num(boss, "x"), y = Num(boss, "y");
    return x >= 152 && x <= 248 && y >= 16 && y <= 56;
}

// Pauses of 0.1 to 0.4 s between volleys last 6 to 24 steps; each attack's count is
// drawn in its range, its first volley comes in the step after its entry, and its last
// volley sets the movement script in the same call.
TEST_F(Boss, AttacksKeepTheirPausesAndHandOverAfterTheLastVolley) {
    const StageRun& r = *attacks_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    struct Range {
        const char* name;
        int low, high;
    };
    const Range ranges[] = {{"a", 9, 17}, {"b", 15, 23}, {"c", 8, 12}, {"d", 8, 12}, {"e", 8, 10}};
    for (size_t k = 0; k < 5; ++k) {
        const Still& b = kStill[k];
        SCOPED_TRACE(b.name);
        json_object* start = At(r.At(kAttackStart), "obj_boss_1", b.x);
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(Num(start, "ai_state"), 1);
        const int count = static_cast<int>(Num(start, "attack_count"));
        EXPECT_GE(count, ranges[k].low);
        EXPECT_LE(count, ranges[k].high);
        std::vector<int> volleys, want;
        for (int step = kAttackStart; step <= kAttackEnd; ++step) {
            if (!NewBullets(r.At(step), b.bullet, b.x, kBossY + 10).empty()) volleys.push_back(step);
        }
        for (int v = 0; v < count; ++v) want.push_back(kAttackStart + 1 + v * b.pause);
        EXPECT_EQ(volleys, want) << Steps(volleys);
        json_object* last = At(r.At(want.back()), "obj_boss_1", b.x);
        EXPECT_EQ(Num(last, "ai_script"), scr::ai_boss_move);
        EXPECT_EQ(Num(last, "ai_state"), 0);
        json_object* before = At(r.At(want.back() - 1), "obj_boss_1", b.x);
        EXPECT_EQ(Num(before, "ai_script"), Num(start, "ai_script"));
        // Stage 7 has no root: after its movement pause the boss runs nothing.
        EXPECT_EQ(Num(At(r.At(kAttackEnd), "obj_boss_1", b.x), "ai_script"), kNoone);
    }
}

// The running script set again starts over from its entry state in that step, while
// the pause it was in still holds its next volley; then cut to one volley, the attack
// fires it and hands over in the same call.
TEST_F(Boss, AScriptSetAgainRestartsButKeepsThePendingPause) {
    const StageRun& r = *attacks_;
    const Still& f = kStill[5];
    std::vector<int> volleys;
    std::map<int, std::vector<double>> fans;
    for (int step = kAttackStart; step <= kAttackEnd; ++step) {
        const auto made = NewBullets(r.At(step), f.bullet, f.x, kBossY + 10);
        if (!made.empty()) {
            volleys.push_back(step);
            fans[step] = Directions(made);
        }
    }
    EXPECT_EQ(volleys, (std::vector<int>{6, 18, 30, 42})) << Steps(volleys);
    json_object* restarted = At(r.At(kRestartF), "obj_boss_1", f.x);
    ASSERT_NE(restarted, nullptr);
    EXPECT_EQ(Num(restarted, "ai_script"), scr::ai_boss_1_attack_1);
    EXPECT_EQ(Num(restarted, "ai_state"), 1);
    EXPECT_EQ(Num(restarted, "attack_state"), 0);
    EXPECT_EQ(Num(restarted, "ai_wait"), 1);
    // The second volley swung right; the one after the restart swings left again.
    EXPECT_TRUE(SameDirections(fans[18], {270, 290, 310})) << Show(fans[18]);
    EXPECT_TRUE(SameDirections(fans[30], {270, 250, 230})) << Show(fans[30]);
    json_object* handed = At(r.At(42), "obj_boss_1", f.x);
    EXPECT_EQ(Num(handed, "ai_script"), scr::ai_boss_move);
    EXPECT_EQ(Num(handed, "ai_state"), 0);
    EXPECT_EQ(Num(handed, "attack_count"), 0);
}

// With no script the boss runs nothing, whatever its state, pause and count hold.
TEST_F(Boss, NothingRunsWithoutAScript) {
    const StageRun& r = *attacks_;
    ASSERT_EQ(Num(At(r.At(kIdleA - 1), "obj_boss_1", 130), "ai_script"), kNoone);
    for (int step = kIdleA; step <= kAttackEnd; ++step) {
        json_object* a = At(r.At(step), "obj_boss_1", 130);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(Num(a, "ai_state"), 1) << step;
        EXPECT_EQ(Num(a, "attack_count"), 5) << step;
        EXPECT_TRUE(NewBullets(r.At(step), "obj_bullet_boss_shared", 130, kBossY + 10).empty()) << step;
    }
}

// The shared attack: one shot a volley within 6 degrees of straight down at 2.2 with no
// stage cleared, within 42 at 3.4 with all six; its image does not turn.
TEST_F(Boss, TheSharedAttackWidensAndSpeedsUpWithStagesCleared) {
    const StageRun& r = *attacks_;
    struct Case {
        double x, spread, speed;
    };
    for (const Case& c : {Case{130, 6, 2.2}, Case{270, 42, 3.4}}) {
        SCOPED_TRACE(c.x);
        int volleys = 0;
        double low = 360, high = 0;
        for (int step = kAttackStart; step <= kAttackEnd; ++step) {
            const auto made = NewBullets(r.At(step), "obj_bullet_boss_shared", c.x, kBossY + 10);
            if (made.empty()) continue;
            ++volleys;
            ASSERT_EQ(made.size(), 1u) << step;
            const double d = Num(made[0], "direction");
            EXPECT_GE(d, 270 - c.spread - 1e-3);
            EXPECT_LE(d, 270 + c.spread + 1e-3);
            low = std::min(low, d);
            high = std::max(high, d);
            EXPECT_NEAR(Num(made[0], "speed"), c.speed, 1e-5);
        }
        EXPECT_GE(volleys, 9);
        EXPECT_GT(high - low, 0.1) << "every shot went the same way";
    }
}

// Boss 1's attacks: the fan swinging to alternate sides; threes and twos at the ship
// straight below; single shots at the ship that slow from 4 to 1 by 0.1.
TEST_F(Boss, TheFirstBossesAttacksFireTheirPatterns) {
    const StageRun& r = *attacks_;
    int volley = 0;
    for (int step = kAttackStart; step <= kAttackEnd; ++step) {
        const auto made = NewBullets(r.At(step), "obj_bullet_boss_1_1", 160, kBossY + 10);
        if (made.empty()) continue;
        const std::vector<double> want =
            volley % 2 == 0 ? std::vector<double>{270, 250, 230} : std::vector<double>{270, 290, 310};
        EXPECT_TRUE(SameDirections(Directions(made), want)) << step << ": " << Show(Directions(made));
        for (json_object* b : made) EXPECT_NEAR(Num(b, "speed"), 2, 1e-6);
        ++volley;
    }
    EXPECT_GE(volley, 8);

    volley = 0;
    for (int step = kAttackStart; step <= kAttackEnd; ++step) {
        const auto made = NewBullets(r.At(step), "obj_bullet_boss_1_2", kShipX, kBossY + 10);
        if (made.empty()) continue;
        ASSERT_EQ(r.At(step).Number("obj_player", "x"), kShipX);
        const std::vector<double> want =
            volley % 2 == 0 ? std::vector<double>{270, 290, 250} : std::vector<double>{282, 258};
        EXPECT_TRUE(SameDirections(Directions(made), want)) << step << ": " << Show(Directions(made));
        ++volley;
    }
    EXPECT_GE(volley, 8);

    volley = 0;
    for (int step = kAttackStart; step <= kAttackEnd; ++step) {
        const auto made = NewBullets(r.At(step), "obj_bullet_boss_1_3", 230, kBossY + 10);
        if (made.empty()) continue;
        ASSERT_EQ(made.size(), 1u);
        const double aim = PointDirection(230, kBossY + 1, r.At(step - 1).Number("obj_player", "x"),
                                          r.At(step - 1).Number("obj_player", "y"));
        EXPECT_NEAR(Num(made[0], "direction"), aim, 1e-3) << step;
        EXPECT_GE(Num(made[0], "speed"), 3.9 - 1e-6);
        EXPECT_EQ(Num(made[0], "spd_new"), 1);
        EXPECT_NEAR(Num(made[0], "spd_inc"), 0.1, 1e-6);
        ++volley;
    }
    EXPECT_GE(volley, 8);
}

// A hit during an attack shows the hit sprite for 6 steps, then the idle sprite, not
// the attack sprite, through the next volley.
TEST_F(Boss, AHitFlashesForSixStepsThenShowsIdle) {
    const StageRun& r = *attacks_;
    EXPECT_EQ(Str(At(r.At(kHitC - 1), "obj_boss_1", 160), "sprite"), "spr_boss_1_attack");
    for (int step = kHitC; step <= kHitC + 7; ++step) {
        json_object* c = At(r.At(step), "obj_boss_1", 160);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(Str(c, "sprite"), step < kHitC + 6 ? "spr_boss_1_idle_hit" : "spr_boss_1_idle") << step;
        EXPECT_EQ(Num(c, "life"), 119);
    }
    EXPECT_FALSE(NewBullets(r.At(kHitC + 6), "obj_bullet_boss_1_1", 160, kBossY + 10).empty());
}

// The first step whose probe shows the boss running a script.
int AiStart(const StageRun& r, int from, int to, const std::string& object) {
    for (int step = from; step <= to; ++step) {
        const double script = r.At(step).Number(object, "ai_script");
        if (!std::isnan(script) && script != kNoone) return step;
    }
    return -1;
}

// Life 120 with no stage cleared; the boss starts at (200, -32) heading down at 0.55;
// its behaviour starts in the first step it is inside its rectangle.
TEST_F(Boss, EntersFromAboveAndStartsItsBehaviourOnFirstEntry) {
    const StageRun& r = *story_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    json_object* first = r.At(kStoryCreate).Instances("obj_boss_1").at(0);
    EXPECT_EQ(Num(first, "life"), 120);
    EXPECT_NEAR(Num(first, "speed"), 0.55, 1e-6);
    // One step of motion from the start.
    EXPECT_NEAR(std::hypot(Num(first, "x") - 200, Num(first, "y") + 32), 0.55, 1e-3);
    EXPECT_NEAR(Num(first, "x"), 200, 0.02);
    EXPECT_EQ(Num(first, "ai_script"), kNoone);
    const int start = AiStart(r, kStoryCreate, kStoryKill, "obj_boss_1");
    ASSERT_GT(start, kStoryCreate + 2);
    // The Step tests where the boss stood after the step before.
    EXPECT_TRUE(InRect(r.At(start - 1).Instances("obj_boss_1").at(0)));
    EXPECT_FALSE(InRect(r.At(start - 2).Instances("obj_boss_1").at(0)));
    json_object* boss = r.At(start).Instances("obj_boss_1").at(0);
    EXPECT_EQ(Num(boss, "ai_script"), scr::ai_boss_move);
    EXPECT_EQ(Num(boss, "ai_state"), 1);
    EXPECT_EQ(Num(boss, "ai_wait"), 1);
    EXPECT_EQ(Str(boss, "sprite"), "spr_boss_1_idle");
    // The movement pause: 0.5 to 1.4 s with no stage cleared.
    const double pause = Probe::Element(boss, "alarms", 1);
    EXPECT_GE(pause, 30);
    EXPECT_LE(pause, 84);
}

// The death: at the killing step (in the movement pause) state 2 and the ship locked
// unhurtable; the next step the first death sprite and a halt; small explosions every 3
// to 12 steps; the second death sprite 181 steps after the kill; the banner, the big
// explosion and the boss's end when it has run. The ship, blinking at the kill, stays
// unhurtable after its blink ends.
TEST_F(Boss, DiesInATimedSequenceThatEndsTheStage) {
    const StageRun& r = *story_;
    const int t = kStoryKill;
    json_object* before = r.At(t - 1).Instances("obj_boss_1").at(0);
    ASSERT_EQ(Num(before, "ai_wait"), 1) << "the kill is meant to land in a pause";
    ASSERT_EQ(r.At(t - 1).Number("obj_player", "state"), 3) << "the ship is meant to be blinking";

    json_object* killed = r.At(t).Instances("obj_boss_1").at(0);
    EXPECT_EQ(Num(killed, "state"), 2);
    EXPECT_EQ(Num(killed, "ai_script"), scr::ai_boss_die);
    EXPECT_EQ(Num(killed, "can_damage_player"), 0);
    EXPECT_EQ(Probe::Element(killed, "alarms", 3), -1);
    EXPECT_EQ(r.At(t).Number("obj_player", "can_be_damaged"), 0);

    json_object* halted = r.At(t + 1).Instances("obj_boss_1").at(0);
    EXPECT_EQ(Str(halted, "sprite"), "spr_boss_1_die_part_1");
    EXPECT_EQ(Num(halted, "speed"), 0);
    EXPECT_EQ(Probe::Element(halted, "alarms", 1), 180);
    EXPECT_EQ(Probe::Element(halted, "alarms", 0), -1);

    const std::vector<int> blasts = Appearances(r, "obj_afx_alien_explosion", t + 1, t + kDeath - 1);
    ASSERT_GE(blasts.size(), 15u) << Steps(blasts);
    EXPECT_EQ(blasts.front(), t + 2);
    for (size_t i = 1; i < blasts.size(); ++i) {
        EXPECT_GE(blasts[i] - blasts[i - 1], 3) << Steps(blasts);
        EXPECT_LE(blasts[i] - blasts[i - 1], 12) << Steps(blasts);
    }
    EXPECT_LE(blasts.back(), t + 180);

    EXPECT_EQ(Str(r.At(t + 180).Instances("obj_boss_1").at(0), "sprite"), "spr_boss_1_die_part_1");
    json_object* second = r.At(t + 181).Instances("obj_boss_1").at(0);
    EXPECT_EQ(Str(second, "sprite"), "spr_boss_1_die_part_2");
    EXPECT_EQ(Num(second, "ai_state"), 2);
    EXPECT_EQ(Probe::Element(second, "alarms", 2), -1);
    EXPECT_EQ(Num(second, "x"), Num(halted, "x"));
    EXPECT_EQ(Num(second, "y"), Num(halted, "y"));

    EXPECT_EQ(r.At(t + kDeath - 1).Instances("obj_boss_1").size(), 1u);
    EXPECT_EQ(r.At(t + kDeath - 1).Instances("obj_controller_text_game_state").size(), 0u);
    const Probe& end = r.At(t + kDeath);
    EXPECT_TRUE(end.Instances("obj_boss_1").empty());
    ASSERT_EQ(end.Instances("obj_controller_text_game_state").size(), 1u);
    EXPECT_EQ(end.Number("obj_controller_text_game_state", "label_script"), scr::ingame_control_win);
    EXPECT_EQ(end.Instances("obj_afx_boss_explosion").size(), 1u);
    EXPECT_EQ(end.Number("obj_player", "boss"), kNoone);

    bool blinkEnded = false;
    for (int step = t; step <= kStoryEnd; ++step) {
        EXPECT_EQ(r.At(step).Number("obj_player", "can_be_damaged"), 0) << step;
        blinkEnded |= r.At(step).Number("obj_player", "state") == 1;
    }
    EXPECT_TRUE(blinkEnded);
}

// All stages cleared: life 840. Contact hurts the ship only while the boss may; the
// ship's destruction stops the boss, which then only wanders; a lethal shot after that
// leaves the boss alive and is not spent.
TEST_F(Boss, StopsWithTheShipAndHurtsOnlyWhileAllowed) {
    const StageRun& r = *stop_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    json_object* created = r.At(2).Instances("obj_boss_1").at(0);
    const double id = Num(created, "id");
    EXPECT_EQ(Num(created, "life"), 840);
    EXPECT_NEAR(Num(created, "speed"), 0.85, 1e-6);

    const double shield = r.At(kContactBoss - 1).Number("obj_player", "ship_shield");
    for (int step = kContactBoss; step < kContactOn; ++step) {
        EXPECT_EQ(r.At(step).Number("obj_player", "state"), 1) << step;
        EXPECT_EQ(r.At(step).Number("obj_player", "ship_shield"), shield) << step;
    }
    EXPECT_EQ(r.At(kContactOn).Number("obj_player", "state"), 2);
    EXPECT_EQ(r.At(kContactOn).Number("obj_player", "ship_shield"), shield - 1);

    ASSERT_NE(Num(ById(r.At(kDestroy - 1), id), "ai_script"), kNoone) << "the boss is meant to be fighting";
    json_object* stopped = ById(r.At(kDestroy), id);
    ASSERT_NE(stopped, nullptr);
    EXPECT_EQ(Num(stopped, "stopped"), 1);
    EXPECT_EQ(Num(stopped, "ai_script"), kNoone);
    EXPECT_EQ(Str(stopped, "sprite"), "spr_boss_1_idle");
    for (size_t a = 0; a < 4; ++a) EXPECT_EQ(Probe::Element(stopped, "alarms", a), -1) << a;
    for (const char* object : {"obj_bullet_boss_shared", "obj_bullet_boss_1_1", "obj_bullet_boss_1_2",
                               "obj_bullet_boss_1_3", "obj_minion_shell"}) {
        EXPECT_TRUE(Appearances(r, object, kDestroy + 1, kStopEnd).empty()) << object;
    }
    json_object* later = ById(r.At(kLateShot - 1), id);
    EXPECT_NE(Num(later, "x"), Num(stopped, "x"));
    EXPECT_NEAR(Num(later, "speed"), 0.85, 1e-6);

    json_object* shot = ById(r.At(kLateShot), id);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(Num(shot, "state"), 1);
    EXPECT_LE(Num(shot, "life"), 0);
    EXPECT_EQ(r.At(kLateShot).Instances("obj_projectile_ship_1").size(), 1u);
    EXPECT_EQ(r.At(kLateShot + 1).Instances("obj_projectile_ship_1").size(), 1u);
    EXPECT_NE(ById(r.At(kStopEnd), id), nullptr);
}

// The rush: life 250; each beaten boss brings the next with the phase and the backdrop
// moved on; the ship is made unhurtable only by the sixth kill; after the sixth the
// backdrop slows, the banner comes and then the run is won.
TEST_F(Boss, TheRushBringsItsSixBossesInTurn) {
    const StageRun& r = *rush_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        const std::string boss = "obj_boss_" + std::to_string(n);
        const int t = RushKill(n);
        EXPECT_EQ(r.At(t - 1).Number(boss, "life"), 250);
        EXPECT_EQ(r.At(t - 1).Number("obj_controller_game_survival", "game_phase"), n);
        EXPECT_EQ(r.At(t - 1).Number("obj_controller_backgrounds_survival", "bg_state"), n);
        EXPECT_EQ(r.At(t).Number(boss, "state"), 2);
        EXPECT_EQ(r.At(t).Number("obj_player", "can_be_damaged"), n == 6 ? 0 : 1);
        EXPECT_EQ(r.At(t).Number("obj_player", "damage_locked"), n == 6 ? 1 : 0);
        EXPECT_EQ(r.At(t + kDeath - 1).Instances(boss).size(), 1u);
        const Probe& after = r.At(t + kDeath);
        EXPECT_TRUE(after.Instances(boss).empty());
        EXPECT_EQ(after.Instances("obj_afx_boss_explosion").size(), 1u);
        if (n < 6) {
            const std::string next = "obj_boss_" + std::to_string(n + 1);
            EXPECT_EQ(after.Instances(next).size(), 1u);
            EXPECT_EQ(after.Number("obj_controller_game_survival", "game_phase"), n + 1);
            EXPECT_EQ(after.Number("obj_controller_backgrounds_survival", "bg_state"), n + 1);
            EXPECT_EQ(after.Number("obj_player", "boss"), after.Number(next, "id"));
            EXPECT_TRUE(after.Instances("obj_controller_text_game_state").empty());
        } else {
            EXPECT_EQ(after.Number("obj_controller_backgrounds_survival", "bg_speed_new"), 0.5);
            EXPECT_EQ(after.Number("obj_controller_text_game_state", "label_script"), scr::survival_win);
            EXPECT_EQ(after.Number("obj_player", "boss"), kNoone);
            EXPECT_EQ(after.Number("obj_controller_game_survival", "game_state"), 1);
        }
    }
    EXPECT_EQ(r.At(kRushEnd).Number("obj_controller_game_survival", "game_state"), 2);
}

// A boss left to fight: movement, root, attack, movement again. The root follows the
// rush's phase (stage_id is 3), shows the attack sprite and picks one of boss 1's four
// attacks, whose first volley comes 3 steps after the movement pause; every attack
// ends in the movement script. A target inside the rectangle is kept until the boss
// leaves; coming back does not start the behaviour again. Minions come 30 to 90 steps
// apart. One seed gives one run; another seed another.
TEST_F(Boss, FightsInCyclesAndOneSeedGivesOneRun) {
    const StageRun& r = *seedA_;
    ASSERT_EQ(r.run.status, 0) << r.run.Log();
    const int start = AiStart(r, 2, kSeededEnd, "obj_boss_1");
    ASSERT_GT(start, 0);
    const std::set<double> attacks = {scr::ai_boss_attack_shared, scr::ai_boss_1_attack_1, scr::ai_boss_1_attack_2,
                                      scr::ai_boss_1_attack_3};
    int roots = 0, reentries = 0, leaves = 0;
    for (int step = start; step <= kSeededEnd; ++step) {
        json_object* now = r.At(step).Instances("obj_boss_1").at(0);
        json_object* was = r.At(step - 1).Instances("obj_boss_1").at(0);
        const double script = Num(now, "ai_script"), before = Num(was, "ai_script");
        EXPECT_NE(script, kNoone) << step;
        if (script == scr::ai_boss_1 && before != scr::ai_boss_1 && step + 3 <= kSeededEnd) {
            ++roots;
            EXPECT_EQ(before, scr::ai_boss_move) << step;
            EXPECT_EQ(Num(was, "ai_wait"), 1) << step;
            json_object* chosen = r.At(step + 1).Instances("obj_boss_1").at(0);
            EXPECT_EQ(attacks.count(Num(chosen, "ai_script")), 1u) << step;
            EXPECT_EQ(Str(chosen, "sprite"), "spr_boss_1_attack") << step;
            const double count = r.At(step + 2).Number("obj_boss_1", "attack_count");
            EXPECT_EQ(r.At(step + 3).Number("obj_boss_1", "attack_count"), count - 1) << step;
        }
        if (attacks.count(before) == 1 && script != before) {
            EXPECT_EQ(script, scr::ai_boss_move) << step;
            EXPECT_EQ(Num(now, "attack_count"), 0) << step;
        }
        // Circling: the target stays while the boss is inside; leaving picks another.
        if (Num(was, "was_outside_rect") == 0 && Num(now, "was_outside_rect") == 0) {
            EXPECT_EQ(Num(now, "x_new"), Num(was, "x_new")) << step;
            EXPECT_EQ(Num(now, "y_new"), Num(was, "y_new")) << step;
        }
        if (Num(was, "was_outside_rect") == 0 && Num(now, "was_outside_rect") == 1) {
            ++leaves;
            EXPECT_NE(Num(now, "x_new"), Num(was, "x_new")) << step;
        }
        // Back inside: the script goes on as it was.
        if (Num(was, "was_outside_rect") == 1 && Num(now, "was_outside_rect") == 0) {
            ++reentries;
            if (script == scr::ai_boss_move && before != scr::ai_boss_move) {
                EXPECT_EQ(Num(now, "attack_count"), 0) << step;
            }
            if (script == before) {
                EXPECT_GE(Num(now, "ai_state"), Num(was, "ai_state")) << step;
            }
        }
    }
    EXPECT_GE(roots, 3);
    EXPECT_GE(leaves, 1);
    EXPECT_GE(reentries, 1);

    const std::vector<int> minions = Appearances(r, "obj_minion_shell", 3, kSeededEnd);
    ASSERT_GE(minions.size(), 6u) << Steps(minions);
    EXPECT_GE(minions.front() - 2, 30);
    EXPECT_LE(minions.front() - 2, 90);
    for (size_t i = 1; i < minions.size(); ++i) {
        EXPECT_GE(minions[i] - minions[i - 1], 30) << Steps(minions);
        EXPECT_LE(minions[i] - minions[i - 1], 90) << Steps(minions);
    }

    const auto hash = [](const StageRun& run, int step) {
        const std::string head = "step " + std::to_string(step) + " ";
        for (const std::string& line : run.run.hashes) {
            if (line.compare(0, head.size(), head) == 0) return line;
        }
        return std::string("<none>");
    };
    const int at = start + 600;
    ASSERT_LE(at, kSeededEnd);
    ASSERT_NE(hash(r, at), "<none>");
    EXPECT_EQ(hash(r, at), hash(*seedB_, at));
    EXPECT_NE(hash(r, at), hash(*seedC_, at));
}

}  // namespace boss_tests

#endif  // VELMOR_QUASIVEX_TEST
