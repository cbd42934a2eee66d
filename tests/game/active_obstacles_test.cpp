// The active obstacles (saw, flamethrower, laser) and their hazards (the flame, the
// laser's beam) on quasivex_test in rm_game, stage 1 with the seeded save. Each run
// empties the whole grid, keeps the field still (the opening banner starts no scrolling)
// and builds its cases by hand, each obstacle stored in a cell of its own. Three runs,
// played once for the suite:
// - the cycle run: saws (one watched through a whole cycle and its next thrust, one
//   never in the view, one leaving past the bottom, one whose knife reaches the ship)
//   and flamethrowers facing 0, 90, 180 and 270 through a burst and the next wait;
// - the laser run: lasers set off by shots (facing 0, 180, 90; one above the view)
//   and by the ship on its line, shots on lasers in every state;
// - the hazard run: flames and beams made by hand over the ship (with fire and laser
//   immunity on and off, through the blinking after a hit), over rocks and aliens.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "stage_scenario.h"

namespace active_obstacles_tests {

using namespace stage_scenario;
// Field(probe, object, x, y, field) beside this file's plan Field(): one overload set.
using stage_scenario::Field;

const char* const kVariables =
    "\"id\", \"o_state\", \"o_life\", \"o_speed\", \"alien_state\", \"active\", \"offset\", \"state\", \"attack\", "
    "\"parent\", \"num_shots\", \"image_angle\", \"image_xscale\", \"image_speed\", \"direction\", \"speed\", "
    "\"ship_shield\", \"ship_feature\", \"message_type\", \"laser\"";

std::string Num(double v) { return std::to_string(v); }

// A run's steps: creations (stored in a grid cell when one is given), sets, script
// calls and probes, by step.
class Plan {
public:
    Plan& Create(int step, const std::string& name, const std::string& object, double x, double y, int i = -1,
                 int j = -1) {
        creates_[step].push_back("{\"object\": \"" + object + "\", \"x\": " + Num(x) + ", \"y\": " + Num(y) +
                                 ", \"name\": \"" + name + "\"}");
        if (i >= 0)
            Call(step, "scr_ingame_matrix_add_object", "",
                 std::to_string(i) + ", " + std::to_string(j) + ", \"@" + name + "\"");
        return *this;
    }
    Plan& Set(int step, const std::string& self, const std::string& variable, double value) {
        steps_.Set(step, self, variable, Num(value));
        return *this;
    }
    Plan& Call(int step, const std::string& script, const std::string& self = "", const std::string& args = "") {
        steps_.Call(step, script, self, args);
        return *this;
    }
    // A ship's power-1 shot standing still at (x, y).
    Plan& Shot(int step, double x, double y) {
        return Call(step, "scr_ingame_bullet_create", "",
                    Num(x) + ", " + Num(y) + ", \"#obj_projectile_ship_1\", 90, 0, 1");
    }
    Plan& Ship(int step, double x, double y) { return Set(step, "obj_player", "x", x).Set(step, "obj_player", "y", y); }
    Plan& Probes(int from, int to) {
        for (int s = from; s <= to; ++s) steps_.Probe(s);
        return *this;
    }
    // The steps' list, without its brackets (as stage_scenario::Play takes it).
    std::string Json() const {
        scenario_run::Steps steps = steps_;
        for (const auto& [step, list] : creates_) {
            std::string members;
            for (const std::string& c : list) members += (members.empty() ? "" : ", ") + c;
            steps.Raw(step, "\"create\": [" + members + "]");
        }
        const std::string json = steps.Json();
        return json.substr(1, json.size() - 2);
    }

private:
    scenario_run::Steps steps_;
    std::map<int, std::vector<std::string>> creates_;
};

// Every run: the grid emptied and the banner's end script (the start of the scrolling)
// taken away at step 2; the ship 1 with no feature, 9 shields and a short blinking
// after a hit (10 steps).
Plan Field() {
    Plan plan;
    for (int j = 0; j < 80; ++j)
        for (int i = 0; i < 8; ++i)
            plan.Call(2, "scr_ingame_matrix_remove_object", "", std::to_string(i) + ", " + std::to_string(j) + ", 1");
    plan.Set(2, "obj_controller_text_game_state", "label_script", -4);
    plan.Set(2, "obj_player", "ship_feature", 0)
        .Set(2, "obj_player", "ship_blink_duration", 10)
        .Set(2, "obj_player", "ship_shield", 9);
    return plan;
}

double Alarm0(const Probe& p, const std::string& object, double x, double y) {
    json_object* o = At(p, object, x, y);
    return o == nullptr ? NAN : Probe::Element(o, "alarms", 0);
}
// The knives of the saw `saw` (an id), by facing.
std::map<int, json_object*> Knives(const Probe& p, double saw) {
    std::map<int, json_object*> out;
    for (json_object* k : p.Instances("obj_misc_saw_knife")) {
        if (Probe::Number(k, "parent") == saw) out[static_cast<int>(Probe::Number(k, "image_angle"))] = k;
    }
    return out;
}
// How many voices of `sound` started in the step before probe `next`: they have played
// one step (a voice that has ended stays listed at 0).
int Started(const Probe& next, const std::string& sound) {
    int n = 0;
    for (json_object* v : next.Voices()) {
        if (Probe::Text(v, "sound") == sound && std::fabs(Probe::Number(v, "position") - 1.0 / 60) < 1e-6) ++n;
    }
    return n;
}
double Shield(const Probe& p) { return p.Number("obj_player", "ship_shield"); }
std::string Errors(const ScenarioRun& run) {
    std::string out;
    for (const std::string& line : run.program) {
        if (line.find("ERROR") != std::string::npos && line.find("obj_controller_radio") == std::string::npos)
            out += line + "\n";
    }
    return out;
}

// The cycle run.
constexpr double kSawX = 260, kSawY = 40;             // watched through its cycle
constexpr double kKnifeSawX = 140, kKnifeSawY = 200;  // its right knife reaches the ship
constexpr double kShipX = 164, kShipY = 200;
constexpr int kSawA = 3;  // the saw's first Step with y > 0 (the step it is made)
struct Thrower {
    int facing;
    double x, y;
};
const Thrower kThrowers[] = {{0, 140, 100}, {90, 200, 100}, {180, 260, 100}, {270, 240, 150}};
constexpr int kCycleEnd = kSawA + 425;

// The laser run.
struct LaserCase {
    const char* name;
    int facing;
    double x, y;
    double length, beam_x, beam_y;
};
// L0 scrolls at 0.5, so its beam lies half a pixel above it (placed before its move).
const LaserCase kLasers[] = {
    {"l0", 0, 249, 60, 23, 256, -0.5}, {"l180", 180, 149, 80, 21, 142, 0}, {"l90", 90, 270, 40, 240, 270, -7}};
constexpr int kShotAt = 4, kFireAt = kShotAt + 30, kHideAt = kFireAt + 60;
constexpr double kLineLaserX = 270, kLineY = 200;  // faces 180 toward the ship at (200, 200)
constexpr int kShipOnLine = 6;
constexpr int kLaserEnd = 100;

// The hazard run: the ship's visits to the hazards.
constexpr double kParkX = 200, kParkY = 215;
constexpr double kFlameX = 250, kFlameY = 200;
constexpr double kBeamShipX = 150, kShownY = 150, kHiddenY = 170;
constexpr int kOthersAt = 20;
constexpr int kHazardEnd = 122;

class ActiveObstacles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (cycle_ != nullptr) return;
        std::vector<std::future<void>> runs;
        runs.push_back(std::async(std::launch::async, [] { cycle_ = new StageRun(PlayCycle()); }));
        runs.push_back(std::async(std::launch::async, [] { laser_ = new StageRun(PlayLaser()); }));
        runs.push_back(std::async(std::launch::async, [] { hazard_ = new StageRun(PlayHazards()); }));
        for (auto& r : runs) r.get();
    }
    static void TearDownTestSuite() {
        delete cycle_;
        delete laser_;
        delete hazard_;
        cycle_ = laser_ = hazard_ = nullptr;
    }

    static StageRun PlayCycle() {
        Plan plan = Field();
        plan.Create(kSawA, "saw", "obj_obstacle_saw", kSawX, kSawY, 0, 1)
            .Create(kSawA, "above", "obj_obstacle_saw", 150, -20, 2, 1)
            .Create(kSawA, "knifesaw", "obj_obstacle_saw", kKnifeSawX, kKnifeSawY, 4, 1)
            .Create(kSawA, "leaving", "obj_obstacle_saw", 200, 250, 6, 1)
            .Set(kSawA, "@leaving", "o_speed", 1)
            .Create(kSawA, "fabove", "obj_obstacle_flamethrower", 180, -20, 0, 5)
            .Ship(kSawA, kShipX, kShipY);
        int i = 0;
        for (const Thrower& t : kThrowers) {
            const std::string name = "f" + std::to_string(t.facing);
            plan.Create(kSawA, name, "obj_obstacle_flamethrower", t.x, t.y, 2 * i++, 3)
                .Set(kSawA, "@" + name, "image_angle", t.facing);
        }
        // Shots on the saw and on a flamethrower.
        plan.Shot(4, kSawX, kSawY).Shot(4, 140, 100);
        plan.Probes(kSawA, 12).Probes(kSawA + 179, kSawA + 255).Probes(230, 372).Probes(kSawA + 419, kCycleEnd);
        return Play("active_cycle", 1, 1, kVariables, "", plan.Json(), kCycleEnd);
    }

    static StageRun PlayLaser() {
        Plan plan = Field();
        int j = 1;
        for (const LaserCase& l : kLasers) {
            plan.Create(3, l.name, "obj_obstacle_laser", l.x, l.y, 0, j)
                .Set(3, std::string("@") + l.name, "image_angle", l.facing)
                .Shot(kShotAt, l.x, l.y);
            j += 2;
        }
        plan.Set(3, "@l0", "o_speed", 0.5);
        // Above the view: one shot, one with the ship on its line.
        plan.Create(3, "shotabove", "obj_obstacle_laser", 180, -2, 2, 1).Shot(kShotAt, 180, -2);
        plan.Create(3, "lineabove", "obj_obstacle_laser", 200, -4, 2, 3).Set(3, "@lineabove", "image_angle", 270);
        // The ship (immune to the beam) comes onto the line of a laser facing it.
        plan.Create(3, "line", "obj_obstacle_laser", kLineLaserX, kLineY, 4, 1)
            .Set(3, "@line", "image_angle", 180)
            .Set(3, "obj_player", "ship_feature", 8)
            .Ship(3, 200, kLineY + 15)
            .Ship(kShipOnLine, 200, kLineY);
        // Shots on the charging and the firing laser.
        plan.Shot(10, 249, 63).Shot(40, 249, 79);
        plan.Probes(3, kLaserEnd);
        return Play("active_laser", 1, 1, kVariables, "", plan.Json(), kLaserEnd);
    }

    static StageRun PlayHazards() {
        Plan plan = Field();
        // A shown beam and a hidden one where the ship goes, 40 pixels long.
        plan.Create(3, "shown", "obj_misc_laser_beam", kBeamShipX - 20, kShownY)
            .Create(3, "hidden", "obj_misc_laser_beam", kBeamShipX - 20, kHiddenY)
            .Set(3, "@shown", "image_xscale", 40)
            .Set(3, "@hidden", "image_xscale", 40)
            .Set(3, "@hidden", "visible", 0)
            .Ship(3, kParkX, kParkY);
        // Fire (immune), the shown beam (immune), the hidden beam (not immune): nothing.
        plan.Create(5, "fa", "obj_misc_fire", 240, 180).Set(5, "obj_player", "ship_feature", 7).Ship(5, 240, 180);
        plan.Set(8, "obj_player", "ship_feature", 8).Ship(8, kBeamShipX, kShownY);
        plan.Set(11, "obj_player", "ship_feature", 0).Ship(11, kBeamShipX, kHiddenY);
        // A flame with no immunity, kept on through the blinking; a flame with laser
        // immunity; the shown beam, kept on; the shown beam with fire immunity.
        plan.Create(14, "fb", "obj_misc_fire", kFlameX, kFlameY).Ship(14, kFlameX, kFlameY).Ship(36, kParkX, kParkY);
        plan.Create(56, "fc", "obj_misc_fire", kFlameX, kFlameY)
            .Set(56, "obj_player", "ship_feature", 8)
            .Ship(56, kFlameX, kFlameY)
            .Ship(57, kParkX, kParkY);
        plan.Set(78, "obj_player", "ship_feature", 0).Ship(78, kBeamShipX, kShownY).Ship(99, kParkX, kParkY);
        plan.Set(120, "obj_player", "ship_feature", 7).Ship(120, kBeamShipX, kShownY);

        // Beams and flames on rocks and aliens (no two cells side by side, no two aliens
        // of one colour): the shown beam over a rock, an idle, a crystallized and an
        // exploding alien; the hidden beam over a rock and an idle alien; flames over an
        // idle and a crystallized alien.
        plan.Create(3, "rock", "obj_obstacle_rock", 250, 60, 0, 5)
            .Create(3, "idle", "obj_alien_2", 150, 40, 2, 5)
            .Create(3, "crystal", "obj_alien_4", 170, 40, 4, 5)
            .Create(3, "exploding", "obj_alien_1", 190, 40, 6, 5)
            .Create(3, "hrock", "obj_obstacle_rock", 250, 80, 0, 7)
            .Create(3, "hidle", "obj_alien_3", 150, 80, 2, 7)
            .Create(3, "fidle", "obj_alien_5", 150, 120, 2, 9)
            .Create(3, "fcrystal", "obj_alien_6", 190, 120, 4, 9)
            .Set(3, "@crystal", "alien_state", 4)
            .Set(3, "@fcrystal", "alien_state", 4);
        plan.Call(kOthersAt - 1, "scr_ingame_alien_explode", "@exploding");
        plan.Create(kOthersAt, "brock", "obj_misc_laser_beam", 230, 60)
            .Create(kOthersAt, "baliens", "obj_misc_laser_beam", 140, 40)
            .Create(kOthersAt, "bhidden", "obj_misc_laser_beam", 140, 80)
            .Create(kOthersAt, "fire1", "obj_misc_fire", 150, 120)
            .Create(kOthersAt, "fire2", "obj_misc_fire", 190, 120)
            .Set(kOthersAt, "@brock", "image_xscale", 40)
            .Set(kOthersAt, "@baliens", "image_xscale", 60)
            .Set(kOthersAt, "@bhidden", "image_xscale", 120)
            .Set(kOthersAt, "@bhidden", "visible", 0);
        plan.Probes(3, kHazardEnd);
        return Play("active_hazards", 1, 1, kVariables, "", plan.Json(), kHazardEnd);
    }

    static void Ran(const StageRun* run, int end) {
        ASSERT_EQ(run->run.status, 0) << run->run.Log();
        ASSERT_TRUE(run->At(end).Valid()) << run->run.Log();
    }
    static const Probe& C(int step) { return cycle_->At(step); }
    static const Probe& L(int step) { return laser_->At(step); }
    static const Probe& H(int step) { return hazard_->At(step); }

    static StageRun* cycle_;
    static StageRun* laser_;
    static StageRun* hazard_;
};
StageRun* ActiveObstacles::cycle_ = nullptr;
StageRun* ActiveObstacles::laser_ = nullptr;
StageRun* ActiveObstacles::hazard_ = nullptr;

// The saw wakes in its first Step in the view; from the next one it waits 180 steps,
// thrusts its knives out a pixel a step to 12 with its sound, holds them a second, and
// pulls them back, the next wait starting in the very Step its knives are called back
// (a 240-step cycle). A saw that never entered the view stays at rest.
TEST_F(ActiveObstacles, SawThrustsItsKnivesEveryFourSecondsOnceInTheView) {
    ASSERT_NO_FATAL_FAILURE(Ran(cycle_, kCycleEnd));
    json_object* saw = At(C(kSawA), "obj_obstacle_saw", kSawX, kSawY);
    ASSERT_NE(saw, nullptr);
    const double id = Probe::Number(saw, "id");
    EXPECT_EQ(Probe::Number(saw, "active"), 1);
    EXPECT_EQ(Probe::Number(saw, "o_state"), 1);
    EXPECT_EQ(Field(C(kSawA + 1), "obj_obstacle_saw", kSawX, kSawY, "o_state"), 6);
    EXPECT_EQ(Alarm0(C(kSawA + 1), "obj_obstacle_saw", kSawX, kSawY), 180);

    const struct {
        int after;  // steps after A
        double offset, state, attack, saw_state;
    } rows[] = {{180, 0, 0, 0, 6},  {181, 1, 0, 1, 7}, {191, 11, 0, 1, 7}, {192, 12, 1, 1, 7}, {240, 12, 1, 1, 7},
                {241, 11, 1, 0, 6}, {251, 1, 1, 0, 6}, {252, 0, 0, 0, 6},  {420, 0, 0, 0, 6},  {421, 1, 0, 1, 7}};
    for (const auto& r : rows) {
        SCOPED_TRACE("A+" + std::to_string(r.after));
        const Probe& p = C(kSawA + r.after);
        EXPECT_EQ(Field(p, "obj_obstacle_saw", kSawX, kSawY, "o_state"), r.saw_state);
        const auto knives = Knives(p, id);
        ASSERT_EQ(knives.size(), 4u);
        for (const auto& [facing, knife] : knives) {
            SCOPED_TRACE(facing);
            EXPECT_EQ(Probe::Number(knife, "offset"), r.offset);
            EXPECT_EQ(Probe::Number(knife, "state"), r.state);
            EXPECT_EQ(Probe::Number(knife, "attack"), r.attack);
        }
    }
    for (int after : {181, 421}) {
        // Both saws made at A sound together.
        EXPECT_EQ(Started(C(kSawA + after + 1), "snd_sfx_obstacle_saw_knife"), 2) << after;
        EXPECT_EQ(Started(C(kSawA + after), "snd_sfx_obstacle_saw_knife"), 0) << after;
        EXPECT_EQ(Alarm0(C(kSawA + after), "obj_obstacle_saw", kSawX, kSawY), 60) << after;
    }
    EXPECT_EQ(Alarm0(C(kSawA + 241), "obj_obstacle_saw", kSawX, kSawY), 180);

    // Each knife sits on the saw, 7 pixels behind its centre, and slides out along its
    // facing (the blade points along it from the knife's origin).
    const struct {
        int facing;
        double dx, dy;  // the way out
    } facings[] = {{0, 1, 0}, {90, 0, -1}, {180, -1, 0}, {270, 0, 1}};
    for (int after : {180, 186, 192}) {
        const auto knives = Knives(C(kSawA + after), id);
        const double offset = after - 180;
        for (const auto& f : facings) {
            SCOPED_TRACE(std::to_string(f.facing) + " A+" + std::to_string(after));
            ASSERT_EQ(knives.count(f.facing), 1u);
            EXPECT_EQ(Probe::Number(knives.at(f.facing), "x"), kSawX + f.dx * (offset - 7));
            EXPECT_EQ(Probe::Number(knives.at(f.facing), "y"), kSawY + f.dy * (offset - 7));
            EXPECT_EQ(Probe::Number(knives.at(f.facing), "direction"), f.facing);
        }
    }

    // Never below the top of the view: no cycle for the saw, nor for a flamethrower.
    EXPECT_EQ(Field(C(kCycleEnd), "obj_obstacle_saw", 150, -20, "active"), 0);
    EXPECT_EQ(Field(C(kCycleEnd), "obj_obstacle_saw", 150, -20, "o_state"), 1);
    EXPECT_EQ(Alarm0(C(kCycleEnd), "obj_obstacle_saw", 150, -20), -1);
    EXPECT_EQ(Field(C(kCycleEnd), "obj_obstacle_flamethrower", 180, -20, "o_state"), 1);
    for (int s : {kSawA, 300, kCycleEnd})
        for (const auto& [facing, k] : Knives(C(s), Probe::Number(At(C(s), "obj_obstacle_saw", 150, -20), "id")))
            EXPECT_EQ(Probe::Number(k, "offset"), 0) << s;
}

// The knives stay on a scrolling saw, and destroy themselves in their first Step after
// it has left the grid past the bottom of the play field.
TEST_F(ActiveObstacles, KnivesGoWithTheirSaw) {
    ASSERT_NO_FATAL_FAILURE(Ran(cycle_, kCycleEnd));
    // Made at y 250, falling 1 a step from its first Step: 256 after step 8, gone at 9.
    json_object* saw = At(C(8), "obj_obstacle_saw", 200, 256);
    ASSERT_NE(saw, nullptr);
    const double id = Probe::Number(saw, "id");
    for (int s = kSawA; s <= 8; ++s) {
        const auto knives = Knives(C(s), id);
        ASSERT_EQ(knives.size(), 4u) << s;
        const double y = 250 + (s - kSawA + 1);
        EXPECT_EQ(Probe::Number(knives.at(0), "y"), y) << s;
        EXPECT_EQ(Probe::Number(knives.at(90), "y"), y + 7) << s;
        EXPECT_EQ(Probe::Number(knives.at(270), "y"), y - 7) << s;
    }
    // The knives step after their saw: they go in the very step it leaves.
    EXPECT_EQ(ById(C(9), id), nullptr);
    for (int s = 9; s <= 12; ++s) EXPECT_TRUE(Knives(C(s), id).empty()) << s;
    EXPECT_EQ(C(9).Instances("obj_misc_saw_knife").size(), C(8).Instances("obj_misc_saw_knife").size() - 4);
}

// The saw's right knife reaches the ship 24 pixels to its right once 8 pixels out: it
// costs one shield, nothing while the ship flashes and blinks, and again in the step
// the blinking ends, for as long as the knife is out; nothing once it is back in.
TEST_F(ActiveObstacles, KnifeHurtsTheShipInEveryStepOfContact) {
    ASSERT_NO_FATAL_FAILURE(Ran(cycle_, kCycleEnd));
    json_object* saw = At(C(kSawA + 180), "obj_obstacle_saw", kKnifeSawX, kKnifeSawY);
    ASSERT_NE(saw, nullptr);
    const double id = Probe::Number(saw, "id");
    // The blade's right edge (15 pixels right of the knife's origin, 7 left of the
    // saw's centre at rest) meets the ship's left edge (8 left of its centre).
    const double reach = (kShipX - 8) - (kKnifeSawX - 7 + 15);
    std::vector<int> hits;
    for (int s = kSawA + 180; s <= kSawA + 255; ++s) {
        const double drop = Shield(C(s - 1)) - Shield(C(s));
        ASSERT_GE(drop, 0) << s;
        ASSERT_LE(drop, 1) << s;
        if (drop == 1) hits.push_back(s);
    }
    ASSERT_GE(hits.size(), 2u);
    EXPECT_EQ(Probe::Number(Knives(C(hits[0]), id).at(0), "offset"), reach);
    EXPECT_EQ(Probe::Number(Knives(C(hits[0] - 1), id).at(0), "offset"), reach - 1);
    for (size_t k = 1; k < hits.size(); ++k) {
        SCOPED_TRACE(hits[k]);
        const Probe& before = C(hits[k] - 1);
        EXPECT_EQ(before.Number("obj_player", "state"), 3);
        EXPECT_EQ(Probe::Element(before.Instances("obj_player").at(0), "alarms", 0), 1);
        EXPECT_GE(Probe::Number(Knives(C(hits[k]), id).at(0), "offset"), reach);
    }
    for (int s = hits.back() + 1; s <= kSawA + 255; ++s) {
        if (C(s).Number("obj_player", "state") == 1) {
            EXPECT_LT(Probe::Number(Knives(C(s), id).at(0), "offset"), reach) << s;
        }
    }
}

struct Flame {
    int born = 0, last = 0;
    double depth = 0, direction = 0, speed = 0;
    std::map<int, std::pair<double, double>> at;  // by step
};
// The flames seen in the cycle run's probes from step 230 on, by id.
std::map<double, Flame> Flames(const StageRun& run) {
    std::map<double, Flame> out;
    for (int s = 230; s <= 372; ++s) {
        for (json_object* f : run.At(s).Instances("obj_misc_fire")) {
            Flame& flame = out[Probe::Number(f, "id")];
            if (flame.born == 0) {
                flame.born = s;
                flame.depth = Probe::Number(f, "depth");
                flame.direction = Probe::Number(f, "direction");
                flame.speed = Probe::Number(f, "speed");
            }
            flame.last = s;
            flame.at[s] = {Probe::Number(f, "x"), Probe::Number(f, "y")};
        }
    }
    return out;
}

// Each flamethrower, 180 steps after entering the view, opens (5 frames at 0.1); fully
// open it roars and sends the first of exactly 10 flames 8 steps later (the 9-step
// alarm is set at the end of the animation, before the alarms count down in that same
// step), then one every 9 steps, drawn front to back (depth -10 to -1). Each flame is made 6 pixels out along
// the facing and moves 1 pixel a step along it (so 7 out at the end of its first step)
// for 28 steps. After the tenth it closes, playing its opening backward, and the step
// it is closed it waits again with a full burst.
TEST_F(ActiveObstacles, FlamethrowerBurstsTenFlamesAlongItsFacing) {
    ASSERT_NO_FATAL_FAILURE(Ran(cycle_, kCycleEnd));
    const std::map<double, Flame> flames = Flames(*cycle_);
    int opened = 0;
    for (const Thrower& t : kThrowers) {
        SCOPED_TRACE(t.facing);
        EXPECT_EQ(Field(C(kSawA), "obj_obstacle_flamethrower", t.x, t.y, "o_state"), 6);
        EXPECT_EQ(Alarm0(C(kSawA), "obj_obstacle_flamethrower", t.x, t.y), 180);
        EXPECT_EQ(Field(C(kSawA), "obj_obstacle_flamethrower", t.x, t.y, "num_shots"), 10);
        EXPECT_EQ(Field(C(kSawA + 179), "obj_obstacle_flamethrower", t.x, t.y, "o_state"), 6);
        json_object* opening = At(C(kSawA + 180), "obj_obstacle_flamethrower", t.x, t.y);
        ASSERT_NE(opening, nullptr);
        EXPECT_EQ(Probe::Number(opening, "o_state"), 5);
        EXPECT_EQ(Probe::Text(opening, "sprite"), "spr_obstacle_flamethrower_active");
        EXPECT_FLOAT_EQ(Probe::Number(opening, "image_speed"), 0.1);

        int open = 0;
        for (int s = 230; s <= 372 && open == 0; ++s)
            if (Field(C(s), "obj_obstacle_flamethrower", t.x, t.y, "o_state") == 7) open = s;
        ASSERT_GT(open, 230);
        EXPECT_EQ(Field(C(open - 1), "obj_obstacle_flamethrower", t.x, t.y, "o_state"), 5);
        if (opened == 0) opened = open;
        EXPECT_EQ(open, opened);  // all four opened together

        const double ux = std::round(std::cos(t.facing * M_PI / 180)),
                     uy = -std::round(std::sin(t.facing * M_PI / 180));
        std::vector<const Flame*> burst;
        for (const auto& [id, f] : flames) {
            const auto [x, y] = f.at.begin()->second;
            if (std::fabs(x - (t.x + 7 * ux)) < 0.01 && std::fabs(y - (t.y + 7 * uy)) < 0.01) burst.push_back(&f);
        }
        ASSERT_EQ(burst.size(), 10u);
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE(k);
            const Flame& f = *burst[k];
            EXPECT_EQ(f.born, open + 8 + 9 * k);
            EXPECT_EQ(f.depth, -(10 - k));
            EXPECT_EQ(f.direction, t.facing);
            EXPECT_EQ(f.speed, 1);
            EXPECT_EQ(f.last, f.born + 27);
            for (const auto& [s, pos] : f.at) {
                const double out = 7 + (s - f.born);
                EXPECT_NEAR(pos.first, t.x + out * ux, 1e-6) << s;
                EXPECT_NEAR(pos.second, t.y + out * uy, 1e-6) << s;
            }
        }
        const int tenth = open + 90;
        EXPECT_EQ(Field(C(tenth), "obj_obstacle_flamethrower", t.x, t.y, "o_state"), 8);
        EXPECT_FLOAT_EQ(Field(C(tenth), "obj_obstacle_flamethrower", t.x, t.y, "image_speed"), -0.1);
        EXPECT_EQ(Field(C(tenth), "obj_obstacle_flamethrower", t.x, t.y, "num_shots"), 0);
        int closed = 0;
        for (int s = tenth + 1; s <= 372 && closed == 0; ++s)
            if (Field(C(s), "obj_obstacle_flamethrower", t.x, t.y, "o_state") != 8) closed = s;
        ASSERT_GT(closed, 0);
        json_object* waiting = At(C(closed), "obj_obstacle_flamethrower", t.x, t.y);
        EXPECT_EQ(Probe::Number(waiting, "o_state"), 6);
        EXPECT_EQ(Probe::Element(waiting, "alarms", 0), 180);
        EXPECT_EQ(Probe::Number(waiting, "num_shots"), 10);
        EXPECT_EQ(Probe::Text(waiting, "sprite"), "spr_obstacle_flamethrower_normal");
        EXPECT_EQ(Probe::Number(waiting, "image_speed"), 0);
    }
    EXPECT_EQ(Started(C(opened + 1), "snd_sfx_obstacle_flamethrower"), 4);
    EXPECT_EQ(Started(C(opened), "snd_sfx_obstacle_flamethrower"), 0);
    EXPECT_EQ(flames.size(), 40u);
}

// A shot on a saw or a flamethrower is spent in the step it hits and changes nothing.
TEST_F(ActiveObstacles, ShotsAreSpentOnSawsAndFlamethrowers) {
    ASSERT_NO_FATAL_FAILURE(Ran(cycle_, kCycleEnd));
    EXPECT_TRUE(C(4).Instances("obj_projectile_ship_1").empty());
    EXPECT_EQ(Field(C(4), "obj_obstacle_saw", kSawX, kSawY, "o_state"), 6);
    EXPECT_EQ(Alarm0(C(4), "obj_obstacle_saw", kSawX, kSawY), 180);
    EXPECT_EQ(Field(C(4), "obj_obstacle_flamethrower", 140, 100, "o_state"), 6);
    EXPECT_EQ(Alarm0(C(4), "obj_obstacle_flamethrower", 140, 100), 179);
    EXPECT_EQ(Errors(cycle_->run), "");
}

// Set off by a shot at step 4, each laser charges 30 steps, then shows its beam for 60:
// up 240 pixels, or sideways to a pixel inside the play field's edge (120 to 280),
// starting 7 pixels from its centre on the facing and laid along it; the beam follows
// a scrolling laser a step behind. Then the beam is hidden, the laser rests and the
// pilot remarks on it.
TEST_F(ActiveObstacles, LaserBeamReachesThePlayFieldsEdge) {
    ASSERT_NO_FATAL_FAILURE(Ran(laser_, kLaserEnd));
    for (const LaserCase& c : kLasers) {
        SCOPED_TRACE(c.name);
        json_object* first = At(L(kShotAt), "obj_obstacle_laser", c.x, c.y, 2);
        ASSERT_NE(first, nullptr);
        const double id = Probe::Number(first, "id"), beam = Probe::Number(first, "laser");
        EXPECT_EQ(Probe::Number(first, "o_state"), 6);
        EXPECT_EQ(Probe::Text(first, "sprite"), "spr_obstacle_laser_charge");
        EXPECT_EQ(Probe::Element(first, "alarms", 0), 30);
        for (int s = kShotAt; s <= kLaserEnd; ++s) {
            SCOPED_TRACE(s);
            json_object* l = ById(L(s), id);
            json_object* b = ById(L(s), beam);
            ASSERT_NE(l, nullptr);
            ASSERT_NE(b, nullptr);
            const bool shown = s >= kFireAt && s < kHideAt;
            EXPECT_EQ(Probe::Number(b, "visible"), shown ? 1 : 0);
            EXPECT_EQ(Probe::Number(l, "o_state"), s < kFireAt ? 6 : shown ? 5 : 1);
            if (!shown) continue;
            EXPECT_EQ(Probe::Number(b, "image_xscale"), c.length);
            EXPECT_EQ(Probe::Number(b, "image_angle"), c.facing);
            EXPECT_FLOAT_EQ(Probe::Number(b, "image_speed"), 0.3);
            EXPECT_EQ(Probe::Number(b, "x"), c.beam_x);
            EXPECT_EQ(Probe::Number(b, "y"), Probe::Number(l, "y") + c.beam_y);
            EXPECT_EQ(Probe::Text(l, "sprite"), "spr_obstacle_laser_active");
        }
        json_object* rest = ById(L(kHideAt), id);
        EXPECT_EQ(Probe::Text(rest, "sprite"), "spr_obstacle_laser_normal");
        EXPECT_EQ(Probe::Number(rest, "image_speed"), 0);
    }
    // With the one above the view.
    EXPECT_EQ(Started(L(kFireAt + 1), "snd_sfx_obstacle_laser"), 4);
    EXPECT_EQ(Started(L(kFireAt), "snd_sfx_obstacle_laser"), 0);
    EXPECT_NE(L(kHideAt - 1).Number("obj_controller_radio", "message_type"), 9);
    EXPECT_EQ(L(kHideAt).Number("obj_controller_radio", "message_type"), 9);
    EXPECT_EQ(Errors(laser_->run), "");
}

// The ship on a watching laser's line sets it off: the beam shows 30 steps later for
// 60 steps (harmless to a ship immune to it), and with the ship still on the line the
// laser charges again at once, in the step its beam goes out (its alarm comes before
// its Step).
TEST_F(ActiveObstacles, LaserFiresAtTheShipOnItsLine) {
    ASSERT_NO_FATAL_FAILURE(Ran(laser_, kLaserEnd));
    json_object* line = At(L(kShipOnLine), "obj_obstacle_laser", kLineLaserX, kLineY);
    ASSERT_NE(line, nullptr);
    const double id = Probe::Number(line, "id"), beam = Probe::Number(line, "laser");
    EXPECT_EQ(Probe::Number(ById(L(kShipOnLine - 1), id), "o_state"), 1);
    EXPECT_EQ(Probe::Number(line, "o_state"), 6);
    EXPECT_FLOAT_EQ(Probe::Number(line, "image_speed"), 0.2);
    for (int s = kShipOnLine; s <= kLaserEnd; ++s) {
        SCOPED_TRACE(s);
        const bool shown = s >= kShipOnLine + 30 && s < kShipOnLine + 90;
        EXPECT_EQ(Probe::Number(ById(L(s), beam), "visible"), shown ? 1 : 0);
        if (shown) {
            EXPECT_EQ(Probe::Number(ById(L(s), beam), "image_xscale"), kLineLaserX - 8 - 120);
            EXPECT_EQ(Probe::Number(ById(L(s), beam), "x"), kLineLaserX - 7);
        }
        EXPECT_EQ(Shield(L(s)), Shield(L(3)));
    }
    EXPECT_EQ(Probe::Number(ById(L(kShipOnLine + 90), id), "o_state"), 6);
    EXPECT_EQ(Probe::Element(ById(L(kShipOnLine + 90), id), "alarms", 0), 30);
}

// A shot sets off a watching laser even above the view; shots on a charging or a
// firing laser are spent and change nothing. A laser above the view never looks along
// its line.
TEST_F(ActiveObstacles, ShotsOnLasersAreSpentInEveryState) {
    ASSERT_NO_FATAL_FAILURE(Ran(laser_, kLaserEnd));
    EXPECT_TRUE(L(kShotAt).Instances("obj_projectile_ship_1").empty());
    json_object* above = At(L(kShotAt), "obj_obstacle_laser", 180, -2);
    ASSERT_NE(above, nullptr);
    EXPECT_EQ(Probe::Number(above, "o_state"), 6);
    EXPECT_EQ(Field(L(kFireAt), "obj_obstacle_laser", 180, -2, "o_state"), 5);
    json_object* l0 = At(L(3), "obj_obstacle_laser", 249, 60, 2);
    ASSERT_NE(l0, nullptr);
    const double id = Probe::Number(l0, "id");
    for (int s : {10, 40}) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(L(s).Instances("obj_projectile_ship_1").empty());
        json_object* before = ById(L(s - 1), id);
        json_object* after = ById(L(s), id);
        ASSERT_NE(before, nullptr);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(Probe::Number(after, "o_state"), Probe::Number(before, "o_state"));
        EXPECT_EQ(Probe::Element(after, "alarms", 0), Probe::Element(before, "alarms", 0) - 1);
    }
    for (int s = 3; s <= kLaserEnd; ++s) EXPECT_EQ(Field(L(s), "obj_obstacle_laser", 200, -4, "o_state"), 1) << s;
}

// The ship's visits: a flame or the shown beam costs one shield, none with the hazard's
// own immunity (7 fire, 8 laser), and neither immunity protects against the other
// hazard; the hidden beam does nothing.
TEST_F(ActiveObstacles, HazardsHurtTheShipUnlessItIsImmuneToThem) {
    ASSERT_NO_FATAL_FAILURE(Ran(hazard_, kHazardEnd));
    const struct {
        int step;
        const char* hazard;
        int feature;
        int cost;
    } rows[] = {{5, "flame", 7, 0},  {8, "shown beam", 8, 0},  {11, "hidden beam", 0, 0}, {14, "flame", 0, 1},
                {56, "flame", 8, 1}, {78, "shown beam", 0, 1}, {120, "shown beam", 7, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.step) + " " + r.hazard + " feature " + std::to_string(r.feature));
        EXPECT_EQ(H(r.step - 1).Number("obj_player", "state"), 1);
        EXPECT_EQ(H(r.step).Number("obj_player", "ship_feature"), r.feature);
        EXPECT_EQ(Shield(H(r.step - 1)) - Shield(H(r.step)), r.cost);
        if (r.cost == 0) {
            EXPECT_EQ(Shield(H(r.step + 2)), Shield(H(r.step - 1)));
            EXPECT_EQ(H(r.step + 2).Number("obj_player", "state"), 1);
        } else {
            EXPECT_EQ(H(r.step).Number("obj_player", "state"), 2);
        }
    }
}

// Kept on a flame or the shown beam, the ship takes nothing while it flashes and
// blinks, and is hurt again in the step its blinking ends.
TEST_F(ActiveObstacles, BlinkingShipIsHurtAgainOnlyWhenItsBlinkingEnds) {
    ASSERT_NO_FATAL_FAILURE(Ran(hazard_, kHazardEnd));
    for (const auto& [from, to] : {std::pair{14, 36}, std::pair{78, 99}}) {
        SCOPED_TRACE(from);
        int again = 0;
        for (int s = from + 1; s < to && again == 0; ++s) {
            const double drop = Shield(H(s - 1)) - Shield(H(s));
            if (drop != 0) again = s;
            EXPECT_TRUE(drop == 0 || drop == 1) << s;
            if (drop == 0) {
                EXPECT_NE(H(s).Number("obj_player", "state"), 1) << s;
            }
        }
        ASSERT_GT(again, 0);
        EXPECT_EQ(H(again - 1).Number("obj_player", "state"), 3);
        EXPECT_EQ(Probe::Element(H(again - 1).Instances("obj_player").at(0), "alarms", 0), 1);
        // A 10-step flash (2 frames at 0.2), then the 10 steps of blinking, the first
        // counted in the step the flash ends (its alarm is set at the animation's end,
        // before the alarms count down).
        EXPECT_EQ(again - from, 19);
    }
}

// The shown beam takes 9 points a step off a rock (10 life: broken in its second step
// of contact) and explodes an idle alien, but leaves crystallized and exploding aliens
// as they are; the hidden beam touches nothing. A flame explodes an idle alien and
// leaves a crystallized one.
TEST_F(ActiveObstacles, BeamAndFireOnRocksAndAliens) {
    ASSERT_NO_FATAL_FAILURE(Ran(hazard_, kHazardEnd));
    const int s = kOthersAt;
    EXPECT_EQ(Field(H(s - 1), "obj_obstacle_rock", 250, 60, "o_life"), 10);
    EXPECT_EQ(Field(H(s), "obj_obstacle_rock", 250, 60, "o_life"), 1);
    EXPECT_EQ(Field(H(s), "obj_obstacle_rock", 250, 60, "o_state"), 2);
    EXPECT_EQ(Field(H(s + 1), "obj_obstacle_rock", 250, 60, "o_state"), 3);
    EXPECT_EQ(Field(H(s - 1), "obj_alien_2", 150, 40, "alien_state"), 1);
    EXPECT_EQ(Field(H(s), "obj_alien_2", 150, 40, "alien_state"), 2);
    EXPECT_EQ(Field(H(s - 1), "obj_alien_5", 150, 120, "alien_state"), 1);
    EXPECT_EQ(Field(H(s), "obj_alien_5", 150, 120, "alien_state"), 2);
    // The exploding alien's animation runs on, not restarted.
    EXPECT_EQ(Field(H(s - 1), "obj_alien_1", 190, 40, "alien_state"), 2);
    EXPECT_EQ(Field(H(s), "obj_alien_1", 190, 40, "image_index"),
              Field(H(s - 1), "obj_alien_1", 190, 40, "image_index") + 0.5);
    for (int t = s; t <= s + 10; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(Field(H(t), "obj_alien_4", 170, 40, "alien_state"), 4);
        EXPECT_EQ(Field(H(t), "obj_alien_6", 190, 120, "alien_state"), 4);
        EXPECT_EQ(Field(H(t), "obj_obstacle_rock", 250, 80, "o_life"), 10);
        EXPECT_EQ(Field(H(t), "obj_obstacle_rock", 250, 80, "o_state"), 1);
        EXPECT_EQ(Field(H(t), "obj_alien_3", 150, 80, "alien_state"), 1);
    }
    EXPECT_EQ(Errors(hazard_->run), "");
}

}  // namespace active_obstacles_tests

#endif  // VELMOR_QUASIVEX_TEST
