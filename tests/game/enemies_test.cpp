// The free-moving enemies on quasivex_test in rm_game of stage 4 (whose formation has
// none of its own), made with "create" and placed with "set": entering the view,
// leaving it, shots and deaths, the metroid's crawl and attack, the larva's attack,
// flight and push-out, the bulb's attacks, the imp's sway, the fish's charge and ring,
// and which states hurt the ship on contact. Seven short runs played once for the
// suite; all but the long one end before the formation starts moving.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "stage_scenario.h"

namespace enemies_tests {

using namespace stage_scenario;
using probe_json::Probe;
using scenario_run::Steps;

const char* const kVariables =
    "\"id\", \"state\", \"life\", \"active\", \"spd\", \"move_speed_x\", \"move_speed_y\", \"move_speed_x_inc\", "
    "\"is_moving\", \"waiting\", \"allow_shoot\", \"ship_shield\", \"direction\", \"speed\"";
const char* const kGlobals = "\"stat_enemies_destroyed\", \"stat_hits_taken\"";

// A save with all six stages cleared.
std::string SixCleared() {
    std::string ini;
    for (int s = 1; s <= 6; ++s) ini += "[STAGE" + std::to_string(s) + "]\\r\\ncleared=\\\"1.000000\\\"\\r\\n";
    return "[{\"name\": \"qra.sci\", \"ini\": \"" + ini + "\"}]";
}

double Alarm0(json_object* o) { return Probe::Element(o, "alarms", 0); }
std::string Sprite(json_object* o) { return o == nullptr ? "<gone>" : Probe::Text(o, "sprite"); }
std::string N(double v) { return std::to_string(v); }

// Instances of `object` within `within` of (x, y).
std::vector<json_object*> NearAll(const Probe& p, const std::string& object, double x, double y, double within) {
    std::vector<json_object*> out;
    for (json_object* o : p.Instances(object)) {
        if (std::hypot(Num(o, "x") - x, Num(o, "y") - y) <= within) out.push_back(o);
    }
    return out;
}
// The ids of every instance of `object` in a probe.
std::set<double> Ids(const Probe& p, const std::string& object) {
    std::set<double> out;
    for (json_object* o : p.Instances(object)) out.insert(Num(o, "id"));
    return out;
}

// One run: its creations by name (object and place), its sets, probes at every step.
// Each enemy is found in a probe by the id it had in its creation step, where it
// stands where it was made (the first Step only activates it).
class Run {
public:
    Run& Make(int step, const std::string& name, const std::string& object, double x, double y) {
        creates_[step].push_back("{\"object\": \"" + object + "\", \"x\": " + N(x) + ", \"y\": " + N(y) +
                                 ", \"name\": \"" + name + "\"}");
        made_[name] = {step, object, x, y};
        return *this;
    }
    // A ship's shot of `power` made at a named instance.
    Run& Shoot(int step, const std::string& at, int power, const std::string& name) {
        creates_[step].push_back("{\"object\": \"obj_projectile_ship_1\", \"at\": \"@" + at + "\", \"name\": \"" +
                                 name + "\"}");
        steps_.Set(step, "@" + name, "damage_power", std::to_string(power));
        return *this;
    }
    Run& Set(int step, const std::string& self, const std::string& variable, const std::string& value) {
        steps_.Set(step, self, variable, value);
        return *this;
    }
    Run& Ship(int step, double x, double y) {
        steps_.Set(step, "obj_player", "x", N(x)).Set(step, "obj_player", "y", N(y));
        return *this;
    }
    StageRun Play(const std::string& tag, int end, const std::string& save = "[]") {
        for (const auto& [step, list] : creates_) {
            std::string joined;
            for (const std::string& c : list) joined += (joined.empty() ? "" : ", ") + c;
            steps_.Raw(step, "\"create\": [" + joined + "]");
        }
        for (int i = 1; i <= end; ++i) steps_.Probe(i);
        const std::string json = steps_.Json();
        StageRun run = stage_scenario::Play(tag, 4, 1, kVariables, kGlobals, json.substr(1, json.size() - 2), end,
                                            "rm_game", "", "", "", save);
        for (const auto& [name, m] : made_) {
            const Probe& p = run.At(m.step);
            for (json_object* o : p.Instances(m.object)) {
                // Placed enemies with `spd` set have scrolled once already (and a
                // metroid may have left a grid object).
                if (std::fabs(Num(o, "x") - m.x) < 1e-3 && std::fabs(Num(o, "y") - m.y) <= 2 + 1e-3)
                    ids_[name] = Num(o, "id");
            }
        }
        return run;
    }
    std::map<std::string, double> ids_;

private:
    struct Made {
        int step;
        std::string object;
        double x, y;
    };
    Steps steps_;
    std::map<int, std::vector<std::string>> creates_;
    std::map<std::string, Made> made_;
};

struct Played {
    StageRun run;
    std::map<std::string, double> ids;
    // The named instance in the probe after `step`, or null once it is gone. The
    // probe is parsed for each call: keep the result only while `p` lives.
    json_object* In(const Probe& p, const std::string& name) const {
        const double id = ids.at(name);
        for (json_object* o : p.Instances()) {
            if (Num(o, "id") == id) return o;
        }
        return nullptr;
    }
    double Var(int step, const std::string& name, const std::string& field) const {
        const Probe& p = run.At(step);
        json_object* o = In(p, name);
        return o == nullptr ? NAN : Num(o, field);
    }
    std::string SpriteAt(int step, const std::string& name) const {
        const Probe& p = run.At(step);
        return Sprite(In(p, name));
    }
    bool Gone(int step, const std::string& name) const {
        const Probe& p = run.At(step);
        return In(p, name) == nullptr;
    }
    double Global(int step, const std::string& name) const { return run.At(step).Global(name); }
};

Played Finish(Run& r, const std::string& tag, int end, const std::string& save = "[]") {
    Played out;
    out.run = r.Play(tag, end, save);
    out.ids = r.ids_;
    return out;
}

constexpr double kParkX = 140, kParkY = 224;  // the ship, out of every enemy's reach

// ---- The runs ----------------------------------------------------------------

// Entering and leaving the view (no stage cleared): enemies above it scroll at 1 a
// step and turn active as y passes 0; others leave at the bottom or the top. An imp
// sways for the rest of the run.
constexpr int kEdgesEnd = 90;
Played PlayEdges() {
    Run r;
    // y -2.5 at 1 a step: -1.5 after the creation step, then -0.5, then 0.5 in step 4.
    r.Make(2, "ai", "obj_enemy_imp", 150, -2.5).Make(2, "ab", "obj_enemy_bulb", 175, -2.5);
    r.Make(2, "al", "obj_enemy_larvae", 200, -2.5).Make(2, "af", "obj_enemy_fish", 225, -2.5);
    // A metroid above the view, touching the formation's first row.
    r.Make(2, "am", "obj_enemy_metroid", 118, -2.5);
    for (const char* n : {"@ai", "@ab", "@al", "@af", "@am"}) r.Set(2, n, "spd", "1");
    // Leaving: at the bottom (1 a step), and a climbing larva at the top.
    r.Make(2, "lm", "obj_enemy_metroid", 160, 250).Make(2, "lb", "obj_enemy_bulb", 190, 253);
    r.Make(2, "lf", "obj_enemy_fish", 220, 253).Make(2, "li", "obj_enemy_imp", 250, 250);
    r.Make(2, "ll", "obj_enemy_larvae", 260, 5);
    for (const char* n : {"@lm", "@lb", "@lf", "@li"}) r.Set(2, n, "spd", "1");
    r.Set(3, "@ll", "y", "-15").Set(3, "@ll", "move_speed_y", "-1");
    // The swaying imp, high in the view.
    r.Make(2, "si", "obj_enemy_imp", 200, 40);
    r.Set(2, "obj_player", "can_be_damaged", "0").Ship(2, kParkX, kParkY);
    return Finish(r, "enemies_edges", kEdgesEnd);
}

// Power-5 shots on the four killable kinds with no stage cleared (life 5), then a
// power-1 shot on each dying one.
constexpr int kKill = 5, kPass = 7, kHitsEnd = 30;
const char* const kKillable[] = {"m", "l", "b", "i"};
Played PlayHits(const std::string& tag, const std::string& save, const std::vector<int>& shots, int end) {
    Run r;
    r.Make(2, "m", "obj_enemy_metroid", 150, 60).Make(2, "l", "obj_enemy_larvae", 180, 60);
    r.Make(2, "b", "obj_enemy_bulb", 210, 60).Make(2, "i", "obj_enemy_imp", 250, 60);
    // Kept still: the imp's sway and the metroid's crawl would carry them off the shots.
    r.Set(2, "@m", "move_speed_y", "0").Set(2, "@i", "move_speed_y", "0").Set(2, "@i", "move_speed_x_inc", "0");
    r.Set(2, "obj_player", "can_be_damaged", "0").Ship(2, kParkX, kParkY);
    int k = 0;
    for (int step : shots) {
        for (const char* e : kKillable) r.Shoot(step, e, 5, std::string("s") + e + std::to_string(k));
        ++k;
    }
    if (shots.size() == 1) {
        for (const char* e : kKillable) r.Shoot(kPass, e, 1, std::string("p") + e);
    }
    return Finish(r, tag, end, save);
}

// The metroid: contact attacks (m1, then m2 with feature 1), a landing on a rock, a
// sideways crawl into a rock, and both sides of the column.
constexpr int kContact = 5, kFeature = 140, kMetroidEnd = 210;
constexpr double kM1X = 170, kM1Y = 100, kM2X = 230, kM2Y = 100;
Played PlayMetroid() {
    Run r;
    r.Make(2, "m1", "obj_enemy_metroid", kM1X, kM1Y).Make(2, "m2", "obj_enemy_metroid", kM2X, kM2Y);
    r.Set(2, "@m1", "move_speed_y", "0").Set(2, "@m2", "move_speed_y", "0");
    // Landing: 48 steps down onto the rock.
    r.Make(2, "m3", "obj_enemy_metroid", 140, 40).Make(2, "r3", "obj_obstacle_rock", 140, 80);
    // Crawling right into a rock.
    r.Make(2, "m5", "obj_enemy_metroid", 190, 180).Make(2, "r5", "obj_obstacle_rock", 220, 180);
    r.Set(2, "@m5", "move_speed_x", "1").Set(2, "@m5", "move_speed_y", "0");
    // Past either side.
    r.Make(2, "m4", "obj_enemy_metroid", 275, 150).Make(2, "m6", "obj_enemy_metroid", 121, 200);
    r.Set(2, "obj_player", "ship_shield", "50").Set(2, "obj_player", "ship_feature", "0");
    r.Set(2, "obj_player", "can_be_damaged", "0").Ship(2, kParkX, kParkY);
    // The ship sits on m1, hurtable at every step, then on m2 with feature 1.
    for (int s = kContact; s < kMetroidEnd; ++s) {
        r.Set(s, "obj_player", "state", "1").Set(s, "obj_player", "can_be_damaged", "1");
    }
    r.Ship(kContact, kM1X, kM1Y);
    r.Set(kFeature, "obj_player", "ship_feature", "1").Ship(kFeature, kM2X, kM2Y);
    return Finish(r, "enemies_metroid", kMetroidEnd);
}

// The long run: the larva's attack, flight and cool-down, its push-outs; the bulb's
// first attack and a bulb hit mid-attack. The formation starts moving near step 215.
constexpr int kBelow = 3, kFlee = 36, kLongEnd = 350;
constexpr double kL1X = 170, kL1Y = 120, kL2X = 240, kL2Y = 200;
Played PlayLong() {
    Run r;
    r.Make(2, "l1", "obj_enemy_larvae", kL1X, kL1Y).Make(2, "l2", "obj_enemy_larvae", kL2X, kL2Y);
    // A climbing larva under a rock; one crawling into a rock above and one to its right
    // in the same step.
    r.Make(2, "l3", "obj_enemy_larvae", 150, 200).Make(2, "r3", "obj_obstacle_rock", 150, 170);
    r.Set(2, "@l3", "is_moving", "1").Set(2, "@l3", "move_speed_y", "-1");
    r.Make(2, "l5", "obj_enemy_larvae", 200, 150).Make(2, "ra", "obj_obstacle_rock", 200, 134.2);
    r.Make(2, "rb", "obj_obstacle_rock", 216.2, 150);
    r.Set(2, "@l5", "is_moving", "1").Set(2, "@l5", "move_speed_x", "1").Set(2, "@l5", "move_speed_y", "-1");
    r.Make(2, "b1", "obj_enemy_bulb", 140, 60).Make(2, "b2", "obj_enemy_bulb", 260, 60);
    r.Set(3, "@b2", "alarm[0]", "1");
    r.Shoot(10, "b2", 1, "hb");
    r.Set(2, "obj_player", "can_be_damaged", "0").Ship(2, kParkX, kParkY);
    // Below l1, 2 px across and 50 px down; then beside l2, 24 px away.
    r.Ship(kBelow, kL1X + 2, kL1Y + 50).Ship(kFlee, 264, kL2Y);
    return Finish(r, "enemies_long", kLongEnd);
}

// Contact: the ship, hurtable, on one enemy in a given state every other step.
struct ContactCase {
    const char* name;
    const char* object;
    int state;
    bool hurts;
};
const ContactCase kContacts[] = {
    {"l1", "obj_enemy_larvae", 1, true},  {"l7", "obj_enemy_larvae", 7, true}, {"l6", "obj_enemy_larvae", 6, false},
    {"l2", "obj_enemy_larvae", 2, false}, {"b1", "obj_enemy_bulb", 1, true},   {"b7", "obj_enemy_bulb", 7, true},
    {"b6", "obj_enemy_bulb", 6, false},   {"b2", "obj_enemy_bulb", 2, false},  {"i1", "obj_enemy_imp", 1, true},
    {"i6", "obj_enemy_imp", 6, true},     {"i2", "obj_enemy_imp", 2, true},    {"f6", "obj_enemy_fish", 6, false},
    {"f7", "obj_enemy_fish", 7, false},
};
constexpr int kFirstContact = 4;
int ContactStep(size_t i) { return kFirstContact + 2 * static_cast<int>(i); }
double ContactX(size_t i) { return 140 + 30 * static_cast<double>(i % 5); }
double ContactY(size_t i) { return 40 + 50 * static_cast<double>(i / 5); }
Played PlayContact() {
    Run r;
    for (size_t i = 0; i < std::size(kContacts); ++i) {
        const ContactCase& c = kContacts[i];
        const std::string at = std::string("@") + c.name;
        r.Make(2, c.name, c.object, ContactX(i), ContactY(i)).Set(2, at, "state", std::to_string(c.state));
        if (std::string(c.object) == "obj_enemy_imp") {
            r.Set(2, at, "move_speed_y", "0").Set(2, at, "move_speed_x_inc", "0");
        }
        const int s = ContactStep(i);
        r.Set(s, "obj_player", "state", "1").Set(s, "obj_player", "can_be_damaged", "1");
        r.Ship(s, ContactX(i), ContactY(i));
        r.Set(s + 1, "obj_player", "can_be_damaged", "0").Ship(s + 1, kParkX, kParkY);
    }
    r.Set(2, "obj_player", "can_be_damaged", "0").Set(2, "obj_player", "ship_shield", "50").Ship(2, kParkX, kParkY);
    return Finish(r, "enemies_contact", ContactStep(std::size(kContacts)) + 1);
}

// The fish: a shot (then shots in states 6 and 7), the ship within 48 px, a shown
// beam (and a hidden one that does nothing), and the ship touching a fish still above
// the view.
constexpr int kFishStart = 5, kFishEnd = 110;
constexpr double kShotX = 140, kNearX = 250, kBeamX = 190, kHiddenX = 220, kFishY = 100;
constexpr double kTouchX = 200, kTouchY = -3;
Played PlayFish() {
    Run r;
    r.Make(2, "fs", "obj_enemy_fish", kShotX, kFishY).Make(2, "fn", "obj_enemy_fish", kNearX, 60);
    r.Make(2, "fb", "obj_enemy_fish", kBeamX, kFishY).Make(2, "fh", "obj_enemy_fish", kHiddenX, kFishY);
    r.Make(2, "ft", "obj_enemy_fish", kTouchX, kTouchY);
    r.Set(2, "obj_player", "can_be_damaged", "0").Set(2, "obj_player", "ship_shield", "50").Ship(2, kParkX, kParkY);
    r.Shoot(kFishStart, "fs", 5, "s1").Shoot(kFishStart + 3, "fs", 5, "s2").Shoot(kFishStart + 15, "fs", 5, "s3");
    // A beam 16 px wide over each of two fish: shown over one, hidden over the other (a
    // beam's own events are another part's; here it only stands).
    r.Make(kFishStart, "beam", "obj_misc_laser_beam", kBeamX - 8, kFishY);
    r.Make(kFishStart, "hidden", "obj_misc_laser_beam", kHiddenX - 8, kFishY);
    for (const char* b : {"@beam", "@hidden"}) r.Set(kFishStart, b, "image_xscale", "16");
    r.Set(kFishStart, "@beam", "visible", "1").Set(kFishStart, "@hidden", "visible", "0");
    // The ship 40 px above one fish for a step, then hurtable on the fish above the view
    // for two steps (the second in its state 6).
    r.Ship(kFishStart, kNearX, 20).Ship(kFishStart + 1, kParkX, kParkY);
    for (int s : {kFishStart + 2, kFishStart + 3}) {
        r.Set(s, "obj_player", "state", "1").Set(s, "obj_player", "can_be_damaged", "1").Ship(s, kTouchX, 8);
    }
    r.Set(kFishStart + 4, "obj_player", "can_be_damaged", "0").Ship(kFishStart + 4, kParkX, kParkY);
    return Finish(r, "enemies_fish", kFishEnd);
}

class Enemies : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<std::future<void>> runs;
        runs.push_back(std::async(std::launch::async, [] { edges_ = new Played(PlayEdges()); }));
        runs.push_back(std::async(std::launch::async,
                                  [] { hits_ = new Played(PlayHits("enemies_hits", "[]", {kKill}, kHitsEnd)); }));
        runs.push_back(std::async(std::launch::async, [] {
            tough_ = new Played(PlayHits("enemies_tough", SixCleared(), {5, 25, 45}, 65));
        }));
        runs.push_back(std::async(std::launch::async, [] { metroid_ = new Played(PlayMetroid()); }));
        runs.push_back(std::async(std::launch::async, [] { long_ = new Played(PlayLong()); }));
        runs.push_back(std::async(std::launch::async, [] { contact_ = new Played(PlayContact()); }));
        runs.push_back(std::async(std::launch::async, [] { fish_ = new Played(PlayFish()); }));
        for (auto& r : runs) r.get();
    }
    static void TearDownTestSuite() {
        for (Played* p : {edges_, hits_, tough_, metroid_, long_, contact_, fish_}) delete p;
    }
    static void Ok(const Played& p) { ASSERT_EQ(p.run.run.status, 0) << p.run.run.Log(); }

    static Played* edges_;
    static Played* hits_;
    static Played* tough_;
    static Played* metroid_;
    static Played* long_;
    static Played* contact_;
    static Played* fish_;
};
Played* Enemies::edges_ = nullptr;
Played* Enemies::hits_ = nullptr;
Played* Enemies::tough_ = nullptr;
Played* Enemies::metroid_ = nullptr;
Played* Enemies::long_ = nullptr;
Played* Enemies::contact_ = nullptr;
Played* Enemies::fish_ = nullptr;

// ---- The tests ---------------------------------------------------------------

TEST_F(Enemies, AboveTheViewOnlyScrollsAndTheFirstStepInViewOnlyActivates) {
    const Played& p = *edges_;
    Ok(p);
    for (const char* e : {"ai", "ab", "al", "af"}) {
        ASSERT_EQ(p.ids.count(e), 1u) << e;
        // Steps 2 and 3 at -1.5 and -0.5: inactive, only scrolled; nothing armed.
        for (int s : {2, 3}) {
            EXPECT_EQ(p.Var(s, e, "active"), 0) << e << " step " << s;
            EXPECT_DOUBLE_EQ(p.Var(s, e, "y"), -2.5 + (s - 1)) << e << " step " << s;
        }
        // Step 4 at 0.5: active, not moved by itself.
        EXPECT_EQ(p.Var(4, e, "active"), 1) << e;
        EXPECT_DOUBLE_EQ(p.Var(4, e, "y"), 0.5) << e;
        EXPECT_DOUBLE_EQ(p.Var(4, e, "x"), p.Var(2, e, "x")) << e;
        EXPECT_EQ(p.Var(4, e, "state"), 1) << e;
    }
    const Probe& s3 = p.run.At(3);
    const Probe& s4 = p.run.At(4);
    // The bulb arms its first attack as it turns active, not before.
    EXPECT_EQ(Alarm0(p.In(s3, "ab")), -1);
    EXPECT_GE(Alarm0(p.In(s4, "ab")), 60);
    EXPECT_LE(Alarm0(p.In(s4, "ab")), 180);
    EXPECT_EQ(Num(p.In(s4, "ab"), "allow_shoot"), 0);
    // From the next step the kinds' own rules run: the imp sinks by its own speed, the
    // metroid (left of the column) is put back on the limit.
    const double sink = p.Var(4, "ai", "move_speed_y");
    EXPECT_GE(sink, 0.2);
    EXPECT_LE(sink, 0.5);
    EXPECT_NEAR(p.Var(5, "ai", "y"), 0.5 + 1 + sink, 1e-6);
    // An inactive metroid still leaves a grid object and turns: pushed down by 1 and
    // sideways, yet it stays put until the step after its activation, then it is put
    // back on the column's limit.
    EXPECT_EQ(p.Var(2, "am", "active"), 0);
    EXPECT_DOUBLE_EQ(p.Var(2, "am", "y"), -0.5);
    EXPECT_EQ(std::fabs(p.Var(2, "am", "move_speed_x")), 1);
    EXPECT_EQ(p.Var(2, "am", "move_speed_y"), 0);
    EXPECT_EQ(p.Var(3, "am", "active"), 1);
    EXPECT_DOUBLE_EQ(p.Var(3, "am", "y"), 0.5);
    EXPECT_DOUBLE_EQ(p.Var(3, "am", "x"), 118);
    EXPECT_DOUBLE_EQ(p.Var(4, "am", "x"), 128);
    EXPECT_DOUBLE_EQ(p.Var(5, "al", "y"), 1.5);
}

TEST_F(Enemies, LeavingTheViewRemovesUncounted) {
    const Played& p = *edges_;
    Ok(p);
    // At 1 a step from 250 / 253: the metroid (+0.5 of its own) and the imp go at or
    // past 256; the bulb and the fish at 256. The larva climbs to -16.
    struct Gone {
        const char* name;
        int step;
    };
    for (const Gone& g : {Gone{"lm", 6}, Gone{"lb", 4}, Gone{"lf", 4}, Gone{"ll", 4}}) {
        EXPECT_FALSE(p.Gone(g.step - 1, g.name)) << g.name;
        EXPECT_TRUE(p.Gone(g.step, g.name)) << g.name;
        EXPECT_EQ(NewVoices(p.run.At(g.step), "snd_sfx_minion_explosion"), 0) << g.name;
    }
    int impGone = 0;
    for (int s = 3; s <= 10 && impGone == 0; ++s) {
        if (p.Gone(s, "li")) impGone = s;
    }
    ASSERT_NE(impGone, 0);
    EXPECT_GE(p.Var(impGone - 1, "li", "y") + 1 + p.Var(impGone - 1, "li", "move_speed_y"), 256);
    for (int s = 1; s <= kEdgesEnd; ++s) {
        EXPECT_EQ(p.Global(s, "stat_enemies_destroyed"), 0) << s;
        EXPECT_TRUE(p.run.At(s).Instances("obj_afx_minion_explosion").empty()) << s;
    }
}

TEST_F(Enemies, ImpSwaysBetweenMinusTwoAndTwoByATenth) {
    const Played& p = *edges_;
    Ok(p);
    double low = 0, high = 0;
    int turns = 0;
    for (int s = 4; s <= kEdgesEnd; ++s) {
        const double v = p.Var(s, "si", "move_speed_x"), before = p.Var(s - 1, "si", "move_speed_x");
        EXPECT_NEAR(std::fabs(v - before), 0.1, 1e-6) << "step " << s;
        EXPECT_LE(std::fabs(v), 2 + 1e-9) << "step " << s;
        // Its position moves by the speed of the step before, plus its sink.
        EXPECT_NEAR(p.Var(s, "si", "x") - p.Var(s - 1, "si", "x"), before, 1e-4) << "step " << s;
        low = std::min(low, v);
        high = std::max(high, v);
        if (p.Var(s, "si", "move_speed_x_inc") != p.Var(s - 1, "si", "move_speed_x_inc")) ++turns;
    }
    EXPECT_NEAR(low, -2, 1e-6);
    EXPECT_NEAR(high, 2, 1e-6);
    EXPECT_GE(turns, 2);
}

TEST_F(Enemies, OneStrongShotKillsAtOnceAndCountsWhenTheHitAnimationEnds) {
    const Played& p = *hits_;
    Ok(p);
    const Probe& k = p.run.At(kKill);
    for (const char* e : kKillable) {
        json_object* o = p.In(k, e);
        ASSERT_NE(o, nullptr) << e;
        EXPECT_EQ(Num(o, "state"), 2) << e;
        EXPECT_LE(Num(o, "life"), 0) << e;
        EXPECT_NE(Sprite(o).find("_hit"), std::string::npos) << e;
        if (std::string(e) != "b") {
            EXPECT_EQ(Num(o, "move_speed_x"), 0) << e;
            EXPECT_EQ(Num(o, "move_speed_y"), 0) << e;
        }
        EXPECT_EQ(NearAll(k, "obj_afx_minion_explosion", Num(o, "x"), Num(o, "y"), 0.5).size(), 1u) << e;
        // The shot is spent with its impact.
        EXPECT_TRUE(NearAll(k, "obj_projectile_ship_1", Num(o, "x"), Num(o, "y"), 1).empty()) << e;
        EXPECT_EQ(NearAll(k, "obj_afx_projectile_impact", Num(o, "x"), Num(o, "y"), 1).size(), 1u) << e;
    }
    EXPECT_EQ(NewVoices(k, "snd_sfx_minion_explosion"), 4);
    // The 2-frame hit animation at 0.15 ends 14 steps later: counted then, not before.
    for (const char* e : kKillable) {
        EXPECT_FALSE(p.Gone(kKill + 13, e)) << e;
        EXPECT_TRUE(p.Gone(kKill + 14, e)) << e;
    }
    EXPECT_EQ(p.Global(kKill + 13, "stat_enemies_destroyed"), 0);
    EXPECT_EQ(p.Global(kKill + 14, "stat_enemies_destroyed"), 4);
}

TEST_F(Enemies, ShotsFlyThroughADyingEnemy) {
    const Played& p = *hits_;
    Ok(p);
    for (int s = kPass; s <= kPass + 3; ++s) {
        const Probe& probe = p.run.At(s);
        for (const char* e : kKillable) {
            json_object* o = p.In(probe, e);
            ASSERT_NE(o, nullptr) << e;
            EXPECT_EQ(Num(o, "state"), 2) << e;
            EXPECT_LE(Num(o, "life"), 0) << e;  // not lowered by the pass shot
            EXPECT_EQ(Num(o, "life"), p.Var(kKill, e, "life")) << e;
        }
        // Every pass shot lives on; no impact after the kill's.
        EXPECT_EQ(probe.Instances("obj_projectile_ship_1").size(), 4u) << "step " << s;
    }
    EXPECT_EQ(p.Global(kKill + 14, "stat_enemies_destroyed"), 4);
}

TEST_F(Enemies, SixStagesClearedTakeTwoFlashesAndDieAtTheThirdShot) {
    const Played& p = *tough_;
    Ok(p);
    for (const char* e : kKillable) {
        EXPECT_EQ(p.Var(4, e, "life"), 11) << e;
        // Two flashes, each back to state 1 when its animation ends.
        for (int hit : {5, 25}) {
            EXPECT_EQ(p.Var(hit, e, "state"), 6) << e << " hit " << hit;
            EXPECT_NE(p.SpriteAt(hit, e).find("_hit"), std::string::npos) << e;
            EXPECT_EQ(p.Var(hit + 13, e, "state"), 6) << e << " hit " << hit;
            EXPECT_EQ(p.Var(hit + 14, e, "state"), 1) << e << " hit " << hit;
            EXPECT_NE(p.SpriteAt(hit + 14, e).find("_idle"), std::string::npos) << e;
        }
        EXPECT_EQ(p.Var(25, e, "life"), 1) << e;
        EXPECT_EQ(p.Var(45, e, "state"), 2) << e;
        EXPECT_TRUE(p.Gone(59, e)) << e;
    }
    EXPECT_EQ(p.Global(58, "stat_enemies_destroyed"), 0);
    EXPECT_EQ(p.Global(59, "stat_enemies_destroyed"), 4);
    EXPECT_TRUE(p.run.At(25).Instances("obj_afx_minion_explosion").empty());
}

TEST_F(Enemies, MetroidAttacksOnContactOnceAShieldWithSparksThenAgain) {
    const Played& p = *metroid_;
    Ok(p);
    // Attack starts on m1 while the ship sits on it: its sprite restarts. The end of an
    // attack (8 frames at 0.15: 54 steps) and the next one fall in the same step, the
    // contact going on.
    std::vector<int> starts;
    for (int s = kContact; s < kFeature; ++s) {
        const Probe& probe = p.run.At(s);
        json_object* m = p.In(probe, "m1");
        ASSERT_NE(m, nullptr) << s;
        if (s > kContact) {
            EXPECT_EQ(Num(m, "state"), 7) << s;
        }
        if (Sprite(m) == "spr_enemy_metroid_attack" && Num(m, "image_index") == 0) starts.push_back(s);
    }
    EXPECT_EQ(p.Var(kContact - 1, "m1", "state"), 1);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0], kContact);
    EXPECT_EQ(starts[1] - starts[0], 54);
    EXPECT_EQ(starts[2] - starts[1], 54);
    // One shield point per attack, though the ship is hurtable at every step.
    for (int s = kContact; s < kFeature; ++s) {
        const double hits = p.Global(s, "stat_hits_taken") - p.Global(s - 1, "stat_hits_taken");
        const bool start = std::find(starts.begin(), starts.end(), s) != starts.end();
        EXPECT_EQ(hits, start ? 1 : 0) << "step " << s;
        if (start) {
            EXPECT_EQ(NewVoices(p.run.At(s), "snd_sfx_enemy_metroid_attack"), 1) << "step " << s;
        }
    }
    // Sparks: one with each attack, then one whenever the 3-6 step timer runs out.
    std::set<double> seen = Ids(p.run.At(kContact - 1), "obj_afx_electricity");
    std::vector<int> sparks;
    for (int s = kContact; s < starts[1]; ++s) {
        const Probe& probe = p.run.At(s);
        for (json_object* o : probe.Instances("obj_afx_electricity")) {
            if (seen.insert(Num(o, "id")).second) {
                sparks.push_back(s);
                EXPECT_NEAR(Num(o, "x"), kM1X, 1e-6);
                EXPECT_NEAR(Num(o, "y"), kM1Y, 1e-6);
            }
        }
    }
    ASSERT_GE(sparks.size(), 8u);
    EXPECT_EQ(sparks[0], kContact);
    // The timer runs 3 to 6 steps; the alarm that reaches 0 stays 0 until the next
    // step lowers it to -1, so the Step sees it run out one step after it fires.
    std::set<int> gaps;
    for (size_t i = 1; i < sparks.size(); ++i) {
        EXPECT_GE(sparks[i] - sparks[i - 1], 3 + 1) << "spark " << i;
        EXPECT_LE(sparks[i] - sparks[i - 1], 6 + 1) << "spark " << i;
        gaps.insert(sparks[i] - sparks[i - 1]);
    }
    EXPECT_GE(gaps.size(), 2u);  // drawn, not fixed
    EXPECT_EQ(p.SpriteAt(starts[0] + 1, "m1"), "spr_enemy_metroid_attack");
}

TEST_F(Enemies, MetroidWithFeatureOneAttacksAndSparksWithoutDamage) {
    const Played& p = *metroid_;
    Ok(p);
    EXPECT_EQ(p.Var(kFeature, "m2", "state"), 7);
    EXPECT_EQ(p.Var(kFeature - 1, "m2", "state"), 1);
    EXPECT_EQ(NewVoices(p.run.At(kFeature), "snd_sfx_enemy_metroid_attack"), 1);
    EXPECT_EQ(NearAll(p.run.At(kFeature), "obj_afx_electricity", kM2X, kM2Y, 0.5).size(), 1u);
    int later = 0;
    for (int s = kFeature + 3; s <= kFeature + 8; ++s) {
        later += static_cast<int>(NearAll(p.run.At(s), "obj_afx_electricity", kM2X, kM2Y, 0.5).size());
    }
    EXPECT_GE(later, 1);
    for (int s = kFeature; s < kMetroidEnd; ++s) {
        EXPECT_EQ(p.Global(s, "stat_hits_taken"), p.Global(kFeature - 1, "stat_hits_taken")) << "step " << s;
    }
}

TEST_F(Enemies, MetroidTurnsOnGridObjectsAndAtTheSides) {
    const Played& p = *metroid_;
    Ok(p);
    // Landing on the rock: pushed up out of it, then sideways.
    int landed = 0;
    for (int s = 3; s <= 80 && landed == 0; ++s) {
        if (p.Var(s, "m3", "move_speed_y") == 0) landed = s;
    }
    ASSERT_NE(landed, 0);
    EXPECT_EQ(std::fabs(p.Var(landed, "m3", "move_speed_x")), 1);
    EXPECT_LT(p.Var(landed, "m3", "y"), p.Var(landed - 1, "m3", "y") + 0.5);
    EXPECT_DOUBLE_EQ(p.Var(landed, "m3", "x"), 140);
    EXPECT_DOUBLE_EQ(p.Var(landed + 2, "m3", "y"), p.Var(landed, "m3", "y"));
    // Crawling into a rock from the side: pushed back, then up or down.
    int met = 0;
    for (int s = 3; s <= 80 && met == 0; ++s) {
        if (p.Var(s, "m5", "move_speed_x") == 0) met = s;
    }
    ASSERT_NE(met, 0);
    EXPECT_EQ(std::fabs(p.Var(met, "m5", "move_speed_y")), 1);
    EXPECT_LT(p.Var(met, "m5", "x"), p.Var(met - 1, "m5", "x") + 0.5);
    EXPECT_DOUBLE_EQ(p.Var(met, "m5", "y"), 180);
    // Past a side: put back on the limit, then up or down.
    for (const char* e : {"m4", "m6"}) {
        EXPECT_DOUBLE_EQ(p.Var(3, e, "x"), std::string(e) == "m4" ? 272 : 128) << e;
        EXPECT_EQ(p.Var(3, e, "move_speed_x"), 0) << e;
        EXPECT_EQ(std::fabs(p.Var(3, e, "move_speed_y")), 1) << e;
        EXPECT_NEAR(std::fabs(p.Var(4, e, "y") - p.Var(3, e, "y")), 0.5, 1e-9) << e;
    }
}

TEST_F(Enemies, LarvaAttacksTheShipBelowBeforeFleeingAndShootsOnceStraightDown) {
    const Played& p = *long_;
    Ok(p);
    EXPECT_EQ(p.Var(kBelow, "l1", "state"), 7);
    EXPECT_EQ(p.Var(kBelow, "l1", "is_moving"), 0);
    EXPECT_EQ(p.Var(kBelow, "l1", "waiting"), 0);
    EXPECT_EQ(p.Var(kBelow, "l1", "move_speed_y"), 0);
    EXPECT_EQ(p.SpriteAt(kBelow, "l1"), "spr_enemy_larvae_attack_p1");
    int shot = 0;
    for (int s = kBelow; s < kFlee && shot == 0; ++s) {
        if (!p.run.At(s).Instances("obj_bullet_enemy_larvae").empty()) shot = s;
    }
    ASSERT_NE(shot, 0);
    // The 4-frame first part at 0.15: 27 steps.
    EXPECT_EQ(shot, kBelow + 27);
    const Probe& b = p.run.At(shot);
    ASSERT_EQ(b.Instances("obj_bullet_enemy_larvae").size(), 1u);
    json_object* bullet = b.Instances("obj_bullet_enemy_larvae")[0];
    EXPECT_EQ(Num(bullet, "direction"), 270);
    EXPECT_EQ(Num(bullet, "speed"), 1);
    EXPECT_NEAR(Num(bullet, "x"), kL1X, 1e-6);
    EXPECT_NEAR(Num(bullet, "y"), kL1Y + 4 + 1, 1e-6);  // made at y + 4, then one step of motion
    EXPECT_EQ(NewVoices(b, "snd_sfx_minion_shoot"), 1);
    EXPECT_EQ(p.SpriteAt(shot, "l1"), "spr_enemy_larvae_attack_p2");
}

TEST_F(Enemies, LarvaFleesClimbingAndRestsFromFleeingForFiveSeconds) {
    const Played& p = *long_;
    Ok(p);
    EXPECT_EQ(p.Var(kFlee - 1, "l2", "waiting"), 0);
    EXPECT_EQ(p.Var(kFlee, "l2", "move_speed_y"), -1);
    EXPECT_EQ(p.Var(kFlee, "l2", "is_moving"), 1);
    EXPECT_EQ(p.Var(kFlee, "l2", "waiting"), 1);
    EXPECT_EQ(p.Var(kFlee, "l2", "state"), 1);
    EXPECT_EQ(Alarm0(p.In(p.run.At(kFlee), "l2")), 300);
    EXPECT_EQ(p.SpriteAt(kFlee + 1, "l2"), "spr_enemy_larvae_move");
    // The cool-down runs down untouched while the ship stays within 64 px.
    for (int s = kFlee + 1; s < kFlee + 300; ++s) {
        const Probe& probe = p.run.At(s);
        json_object* l = p.In(probe, "l2");
        ASSERT_NE(l, nullptr) << s;
        EXPECT_EQ(Alarm0(l), 300 - (s - kFlee)) << "step " << s;
        EXPECT_EQ(Num(l, "waiting"), 1) << "step " << s;
    }
    EXPECT_LT(std::hypot(p.Var(kFlee + 60, "l2", "x") - 264, p.Var(kFlee + 60, "l2", "y") - kL2Y), 64);
    // Its end: free to flee again, still climbing.
    EXPECT_EQ(p.Var(kFlee + 300, "l2", "waiting"), 0);
    for (int s = kFlee + 300; s <= kLongEnd; ++s) {
        EXPECT_EQ(p.Var(s, "l2", "move_speed_y"), -1) << s;
        EXPECT_EQ(p.Var(s, "l2", "is_moving"), 1) << s;
    }
    EXPECT_LT(p.Var(kLongEnd, "l2", "y"), p.Var(kFlee + 300, "l2", "y"));
}

TEST_F(Enemies, TravellingLarvaTurnsOnGridObjectsAndStandsWhenPushedBothWays) {
    const Played& p = *long_;
    Ok(p);
    // Climbing into a rock: pushed down out of it, then sideways, still travelling.
    int turned = 0;
    for (int s = 3; s <= 100 && turned == 0; ++s) {
        if (p.Var(s, "l3", "move_speed_y") == 0) turned = s;
    }
    ASSERT_NE(turned, 0);
    EXPECT_EQ(std::fabs(p.Var(turned, "l3", "move_speed_x")), 1);
    EXPECT_EQ(p.Var(turned, "l3", "is_moving"), 1);
    EXPECT_GT(p.Var(turned, "l3", "y"), p.Var(turned - 1, "l3", "y") - 0.5);
    // Into a rock above and one beside in the same step: standing.
    EXPECT_EQ(p.Var(4, "l5", "move_speed_x"), 0);
    EXPECT_EQ(p.Var(4, "l5", "move_speed_y"), 0);
    EXPECT_EQ(p.Var(4, "l5", "is_moving"), 0);
    EXPECT_EQ(p.SpriteAt(5, "l5"), "spr_enemy_larvae_idle");
    EXPECT_DOUBLE_EQ(p.Var(60, "l5", "x"), p.Var(5, "l5", "x"));
}

TEST_F(Enemies, BulbAttacksAfterOneToThreeSecondsAimsAndNeverAgainAfterAHitMidAttack) {
    const Played& p = *long_;
    Ok(p);
    const double armed = Alarm0(p.In(p.run.At(2), "b1"));
    EXPECT_GE(armed, 60);
    EXPECT_LE(armed, 180);
    int attack = 0;
    for (int s = 3; s <= kLongEnd && attack == 0; ++s) {
        if (p.Var(s, "b1", "state") == 7) attack = s;
    }
    ASSERT_NE(attack, 0);
    EXPECT_EQ(attack, 2 + static_cast<int>(armed));
    // The 6-frame first part at 0.15 (40 steps), then one bullet at the ship at 1.
    const int fired = attack + 40;
    const Probe& f = p.run.At(fired);
    std::vector<json_object*> bullets = NearAll(f, "obj_bullet_enemy_bulb", 140, 60, 4);
    ASSERT_EQ(bullets.size(), 1u);
    EXPECT_EQ(Num(bullets[0], "speed"), 1);
    const double sx = f.Number("obj_player", "x"), sy = f.Number("obj_player", "y");
    const double aim = std::fmod(std::atan2(-(sy - 60), sx - 140) * 180 / M_PI + 360, 360);
    EXPECT_NEAR(Num(bullets[0], "direction"), aim, 1e-3);
    EXPECT_TRUE(NearAll(p.run.At(fired - 1), "obj_bullet_enemy_bulb", 140, 60, 4).empty());
    // b2 attacks at step 3, is hit at 10 and never attacks again.
    EXPECT_EQ(p.Var(3, "b2", "state"), 7);
    EXPECT_EQ(p.Var(10, "b2", "state"), 6);
    EXPECT_EQ(p.Var(10, "b2", "life"), 4);
    for (int s = 24; s <= kLongEnd; ++s) {
        const Probe& probe = p.run.At(s);
        json_object* b = p.In(probe, "b2");
        ASSERT_NE(b, nullptr) << s;
        EXPECT_EQ(Num(b, "state"), 1) << s;
        EXPECT_EQ(Num(b, "allow_shoot"), 0) << s;
        EXPECT_EQ(Alarm0(b), -1) << s;
    }
}

TEST_F(Enemies, ContactHurtsOnlyInTheKindsStates) {
    const Played& p = *contact_;
    Ok(p);
    for (size_t i = 0; i < std::size(kContacts); ++i) {
        const ContactCase& c = kContacts[i];
        const int s = ContactStep(i);
        const double hits = p.Global(s, "stat_hits_taken") - p.Global(s - 1, "stat_hits_taken");
        EXPECT_EQ(hits, c.hurts ? 1 : 0) << c.object << " in state " << c.state;
        EXPECT_EQ(p.Var(s, c.name, "state"), c.state) << c.name;
    }
}

TEST_F(Enemies, FishChargesAtTheShipAShotTheShownBeamOrContactThenRingsEightBullets) {
    const Played& p = *fish_;
    Ok(p);
    // Shot: impact and stun; shots in states 6 and 7 make their impact only.
    const Probe& shot = p.run.At(kFishStart);
    EXPECT_EQ(Num(p.In(shot, "fs"), "state"), 6);
    EXPECT_EQ(Sprite(p.In(shot, "fs")), "spr_enemy_fish_hit");
    EXPECT_EQ(NearAll(shot, "obj_afx_projectile_impact", kShotX, kFishY, 1).size(), 1u);
    EXPECT_TRUE(NearAll(shot, "obj_projectile_ship_1", kShotX, kFishY, 1).empty());
    EXPECT_EQ(Num(p.In(shot, "fs"), "life"), 5);
    for (int s : {kFishStart + 3, kFishStart + 15}) {
        const Probe& later = p.run.At(s);
        EXPECT_TRUE(NearAll(later, "obj_projectile_ship_1", kShotX, kFishY, 1).empty()) << s;
        EXPECT_EQ(NewVoices(later, "snd_sfx_player_shoot_impact"), 1) << s;
        EXPECT_EQ(Num(p.In(later, "fs"), "state"), p.Var(s - 1, "fs", "state")) << s;
    }
    EXPECT_EQ(p.Var(kFishStart + 3, "fs", "state"), 6);
    EXPECT_EQ(p.Var(kFishStart + 15, "fs", "state"), 7);
    // The ship within 48 px: charging at once.
    EXPECT_EQ(p.Var(kFishStart, "fn", "state"), 7);
    EXPECT_EQ(NearAll(p.run.At(kFishStart), "obj_afx_enemy_fish_charge", kNearX, 60, 0.5).size(), 1u);
    // The shown beam stuns; the hidden one does nothing.
    EXPECT_EQ(p.Var(kFishStart, "fb", "state"), 6);
    for (int s = kFishStart; s <= kFishEnd; ++s) EXPECT_EQ(p.Var(s, "fh", "state"), 1) << s;
    // Contact (a fish still above the view): stunned with one shield point; the second
    // step of contact in state 6 costs nothing.
    EXPECT_EQ(p.Var(kFishStart + 2, "ft", "state"), 6);
    EXPECT_EQ(p.Global(kFishStart + 2, "stat_hits_taken") - p.Global(kFishStart + 1, "stat_hits_taken"), 1);
    EXPECT_EQ(p.Global(kFishStart + 3, "stat_hits_taken"), p.Global(kFishStart + 2, "stat_hits_taken"));
    // Each charges, then explodes into eight bullets at 0 to 315 at 1.5, counted.
    int first = kFishEnd;
    for (const char* f : {"fs", "fn", "fb", "ft"}) {
        int charged = 0, gone = 0;
        for (int s = kFishStart; s <= kFishEnd; ++s) {
            if (charged == 0 && p.Var(s, f, "state") == 7) charged = s;
            if (gone == 0 && p.Gone(s, f)) gone = s;
        }
        ASSERT_NE(charged, 0) << f;
        ASSERT_NE(gone, 0) << f;
        first = std::min(first, gone);
        EXPECT_EQ(p.SpriteAt(charged, f), "spr_enemy_fish_exploding") << f;
        EXPECT_GE(NewVoices(p.run.At(charged), "snd_sfx_enemy_fish_attack"), 1) << f;
        // 10 frames at 0.15.
        EXPECT_EQ(gone - charged, 67) << f;
        const double x = p.Var(gone - 1, f, "x"), y = p.Var(gone - 1, f, "y");
        const Probe& ring = p.run.At(gone);
        EXPECT_EQ(NearAll(ring, "obj_afx_minion_explosion", x, y, 0.5).size(), 1u) << f;
        EXPECT_GE(NewVoices(ring, "snd_sfx_obstacle_mine_explosion"), 1) << f;
        // The ring of the fish above the view is cut by the view's top.
        if (std::string(f) == "ft") continue;
        std::vector<double> dirs;
        for (json_object* b : ring.Instances("obj_bullet_enemy_bulb")) {
            if (std::hypot(Num(b, "x") - x, Num(b, "y") - y) < 2) {
                dirs.push_back(Num(b, "direction"));
                EXPECT_EQ(Num(b, "speed"), 1.5) << f;
            }
        }
        EXPECT_EQ(dirs, (std::vector<double>{0, 45, 90, 135, 180, 225, 270, 315})) << f;
    }
    EXPECT_EQ(p.Global(first - 1, "stat_enemies_destroyed"), 0);
    EXPECT_EQ(p.Global(kFishEnd, "stat_enemies_destroyed"), 4);
}

}  // namespace enemies_tests

#endif  // VELMOR_QUASIVEX_TEST
