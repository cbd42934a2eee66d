// The pilot radio, the stage banners and the boss warning on quasivex_test, in rm_game
// with the stage controller: the radio's states from a message taken up to the box
// closed, the voice and subtitle, forced and dropped messages, the hint lock-up, the
// stop, the clip pools and subtitles, the box in a saved frame; the banner's timeline
// and its two-line text; the stage flow's start; the warning's pass in a cleared and
// an uncleared stage and its wait for the ship.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game_assets.h"
#include "game_image_art.h"
#include "stage_scenario.h"
#include "support/temp_path.h"

namespace radio_banner_tests {

using namespace stage_scenario;

const char* const kRadio = "obj_controller_radio";
const char* const kBanner = "obj_controller_text_game_state";
// The opening banner's end script dropped, so that its radio message does not come.
const std::string kQuietOpening = Set(kBanner, "label_script", "-4");
const std::string kRadioVariables =
    "\"state\", \"active\", \"message_type\", \"vfx_id\", \"text\", \"image_speed\", \"label_state\", "
    "\"label_text\", \"label_script\", \"can_be_damaged\", \"warning_speed\", \"bgm_index\", \"script\"";

// The subtitles of the clips by index (the group's lengths are 0.5 s + 0.01 s x index).
const std::map<std::string, int> kSubtitleClips = {
    {"WHAT! HOW MANY?", 55},
    {"UGH, I NEED A NEW JOB...", 56},
    {"HOLY CRAP, THAT'S A LOT OF THEM!", 57},
    {"HMPH... THAT'S ALL? I'VE SEEN MORE CROWDED STREETS ON EARTH.", 58},
    {"ANOTHER DAY, ANOTHER ALIEN ARMY TO KILL.", 59},
    {"ALIENS, OBSTACLES AND A LITTLE SPACESHIP... STORY OF MY LIFE.", 60},
    {"THERE'S GOTTA BE A BETTER WAY TO MAKE A LIVING...", 61},
    {"COMMAND, I'M ENGAGING THE TARGETS.", 62},
};

std::string Radio(const Probe& p, const char* field) { return p.Text(kRadio, field); }
double RadioNumber(const Probe& p, const char* field) { return p.Number(kRadio, field); }
double RadioAlarm(const Probe& p, size_t alarm) { return Probe::Element(p.Instances(kRadio)[0], "alarms", alarm); }

// The steps at which a voice of `sound` starts (position 0, then a frame on).
std::vector<int> Starts(const StageRun& s, const std::string& sound, int from, int to) {
    std::vector<int> out;
    const auto position = [&](int step) {
        double at = -1;
        for (json_object* voice : s.At(step).Voices()) {
            if (Probe::Text(voice, "sound") == sound) at = std::max(at, Probe::Number(voice, "position"));
        }
        return at;
    };
    for (int step = from; step < to; ++step) {
        if (position(step) == 0 && std::fabs(position(step + 1) - 1.0 / 60.0) < 1e-6) out.push_back(step);
    }
    return out;
}

// The objects whose events reported drawing a sprite that does not exist, each with
// how many reports ("" when none did).
std::string MissingSpriteErrors(const StageRun& s) {
    std::map<std::string, int> reports;
    std::string object = "?";
    for (const std::string& line : s.run.program) {
        if (line.rfind("for object ", 0) == 0) object = line.substr(11);
        if (line.find("non-existing sprite") != std::string::npos) ++reports[object];
    }
    std::string out;
    for (const auto& [name, count] : reports) out += name + " " + std::to_string(count) + "; ";
    return out;
}

// ---- The radio ------------------------------------------------------------------------------

// A forced mission-start message with a 0.5 s delay: active in the next step, the box
// opening 30 steps later, the talk with the drawn clip's subtitle for 60 x its length,
// the noise as the box opens and as the pilot goes, back to idle, and its end script
// (one results screen made) run once. With the voice off: no voice, the same subtitle
// time.
TEST(PilotRadio, AMessageOpensTalksForItsClipAndClosesRunningItsScriptOnce) {
    for (int voice : {1, 0}) {
        SCOPED_TRACE(voice);
        const StageRun s = Play(
            "radio" + std::to_string(voice), 4, 1, kRadioVariables, "",
            Step(1, "\"set\": [" + kQuietOpening + "]") + "," +
                Step(2, "\"calls\": [" +
                            Call("scr_ingame_radio_start", "1, 0.5, 1, \"#scr_ingame_control_show_results\"") + "]") +
                "," + ProbeEvery(3, 230),
            230, "rm_game", "", ", \"pilot_enabled\": " + std::to_string(voice));
        ASSERT_EQ(s.run.status, 0) << s.run.Log();
        ASSERT_TRUE(s.At(230).Valid()) << s.run.Log();
        EXPECT_EQ(RadioNumber(s.At(1), "active"), 0);
        EXPECT_EQ(RadioNumber(s.At(2), "active"), 1);
        EXPECT_EQ(RadioNumber(s.At(2), "state"), 2);
        EXPECT_EQ(RadioNumber(s.At(31), "state"), 2);
        EXPECT_EQ(RadioNumber(s.At(32), "state"), 4);
        EXPECT_EQ(Radio(s.At(32), "sprite"), "spr_radio_appear");
        EXPECT_NEAR(RadioNumber(s.At(32), "image_speed"), 0.3, 1e-6);

        int talk = 0, idle = 0;
        for (int step = 33; step <= 230; ++step) {
            if (talk == 0 && RadioNumber(s.At(step), "state") == 5) talk = step;
            if (talk != 0 && idle == 0 && RadioNumber(s.At(step), "state") == 0) idle = step;
        }
        ASSERT_GT(talk, 0);
        ASSERT_GT(idle, 0);
        const Probe& talking = s.At(talk);
        EXPECT_EQ(Radio(talking, "sprite"), "spr_radio_pilot_talk");
        EXPECT_NEAR(RadioNumber(talking, "image_speed"), 0.18, 1e-6);
        const auto clip = kSubtitleClips.find(Radio(talking, "text"));
        ASSERT_NE(clip, kSubtitleClips.end()) << Radio(talking, "text");
        const double length = 0.5 + 0.01 * clip->second;
        // Set as the talk begins, counted down once in that step.
        EXPECT_NEAR(RadioAlarm(talking, 1), 60 * length - 1, 1.0);
        const std::string clipName = "vfx_radio_mission_start_" + std::to_string(clip->second - 54);
        const std::vector<std::string> sounds = talking.Sounds();
        const bool heard = std::find(sounds.begin(), sounds.end(), clipName) != sounds.end();
        EXPECT_EQ(heard, voice == 1);
        if (voice == 1) {
            EXPECT_GE(RadioNumber(talking, "vfx_id"), 400001);
        } else {
            EXPECT_EQ(RadioNumber(talking, "vfx_id"), -4);
        }
        // The talk lasts the clip's length either way.
        int left = 0;
        for (int step = talk; step <= 230; ++step) {
            if (RadioNumber(s.At(step), "state") == 6) {
                left = step;
                break;
            }
        }
        EXPECT_NEAR(left - talk, 60 * length, 1.5);
        EXPECT_EQ(Starts(s, "vfx_radio_noise", 3, 230).size(), 2u);

        EXPECT_EQ(RadioNumber(s.At(idle), "active"), 0);
        EXPECT_EQ(Radio(s.At(idle), "sprite"), "<none>");
        EXPECT_EQ(s.At(idle - 1).Instances("obj_controller_results").size(), 0u);
        EXPECT_EQ(s.At(idle).Instances("obj_controller_results").size(), 1u);
        EXPECT_EQ(s.At(230).Instances("obj_controller_results").size(), 1u);
        // Idle before the message and after it, the radio draws nothing and reports nothing.
        EXPECT_EQ(MissingSpriteErrors(s), "");
    }
}

// Forced over unforced: taken at once with the old voice stopped; unforced over a
// message: dropped; two unforced while idle before the radio's step: the later wins;
// a delay of 0.01 waits 6 steps.
TEST(PilotRadio, ForcedMessagesReplaceUnforcedOnesWhichAreDropped) {
    const StageRun s = Play("radio_force", 4, 1, kRadioVariables, "",
                            Step(1, "\"set\": [" + kQuietOpening + "]") + "," +
                                Step(2, "\"calls\": [" + Call("scr_ingame_radio_start", "2, 0.01, 0, -4") + "," +
                                            Call("scr_ingame_radio_start", "4, 0.01, 0, -4") + "]") +
                                "," + ProbeEvery(3, 60) + "," +
                                Step(61, "\"calls\": [" + Call("scr_ingame_radio_start", "1, 0.1, 0, -4") + "]") + "," +
                                Step(62, "\"calls\": [" + Call("scr_ingame_radio_start", "10, 0.1, 1, -4") + "]") +
                                "," + ProbeEvery(63, 70),
                            70);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(70).Valid()) << s.run.Log();
    EXPECT_EQ(RadioNumber(s.At(2), "message_type"), 4);
    EXPECT_EQ(RadioNumber(s.At(7), "state"), 2);
    EXPECT_EQ(RadioNumber(s.At(8), "state"), 4);
    // Talking by step 60 (6 + about 17 + 24 steps of opening).
    ASSERT_EQ(RadioNumber(s.At(60), "state"), 5) << s.run.Log();
    const std::vector<std::string> before = s.At(60).Sounds();
    std::string old;
    for (const std::string& sound : before) {
        if (sound.rfind("vfx_radio_hit_enemy_", 0) == 0) old = sound;
    }
    ASSERT_FALSE(old.empty());
    // The unforced one is dropped: the talk goes on.
    EXPECT_EQ(RadioNumber(s.At(61), "message_type"), 4);
    EXPECT_EQ(RadioNumber(s.At(61), "state"), 5);
    // The forced one is taken at once: the voice stops, the speaking timer is off.
    const Probe& forced = s.At(62);
    EXPECT_EQ(RadioNumber(forced, "message_type"), 10);
    EXPECT_EQ(RadioNumber(forced, "state"), 2);
    EXPECT_EQ(RadioAlarm(forced, 1), -1);
    // The old voice stopped: gone, or no longer advancing.
    const auto position = [&](int step) {
        for (json_object* voice : s.At(step).Voices()) {
            if (Probe::Text(voice, "sound") == old) return Probe::Number(voice, "position");
        }
        return -1.0;
    };
    EXPECT_EQ(position(63), position(64));
    EXPECT_EQ(RadioNumber(s.At(68), "state"), 4);
}

// A second rock hint while idle stays taken up with nothing shown, so a following
// unforced message is dropped; a forced damage message shows with the hit portrait.
TEST(PilotRadio, ARepeatedHintLocksTheRadioUntilAForcedMessage) {
    const StageRun s = Play(
        "radio_hint", 4, 1, kRadioVariables, "",
        Step(1, "\"set\": [" + kQuietOpening + "]") + "," +
            Step(2, "\"calls\": [" + Call("scr_ingame_radio_start", "6, 0.1, 0, -4") + "]") + "," + ProbeEvery(3, 200) +
            "," + Step(201, "\"calls\": [" + Call("scr_ingame_radio_start", "6, 0.1, 0, -4") + "]") + "," +
            Step(202, "") + "," + Step(203, "\"calls\": [" + Call("scr_ingame_radio_start", "4, 0.1, 0, -4") + "]") +
            "," + ProbeEvery(204, 215) + "," +
            Step(216, "\"calls\": [" + Call("scr_ingame_radio_start", "10, 0.1, 1, -4") + "]") + "," +
            ProbeEvery(217, 260),
        260);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(260).Valid()) << s.run.Log();
    ASSERT_EQ(RadioNumber(s.At(200), "state"), 0) << "the first hint is over by step 200";
    for (int step = 202; step <= 215; ++step) {
        EXPECT_EQ(RadioNumber(s.At(step), "state"), 1) << step;
        EXPECT_EQ(RadioNumber(s.At(step), "active"), 1) << step;
        EXPECT_EQ(Radio(s.At(step), "sprite"), "<none>") << step;
        EXPECT_EQ(RadioNumber(s.At(step), "message_type"), 6) << step;
    }
    bool hit = false;
    for (int step = 217; step <= 260; ++step) hit = hit || Radio(s.At(step), "sprite") == "spr_radio_pilot_appear_hit";
    EXPECT_TRUE(hit);
    EXPECT_EQ(RadioNumber(s.At(217), "message_type"), 10);
    // Held by the repeated hint with no sprite, it draws nothing and reports nothing.
    EXPECT_EQ(MissingSpriteErrors(s), "");
}

// An idle radio, with no sprite from its creation on, draws nothing and reports no
// missing sprite, in the stage room and in the survival room.
TEST(PilotRadio, AnIdleRadioDrawsNothingAndReportsNoError) {
    for (const std::string room : {"rm_game", "rm_survival"}) {
        SCOPED_TRACE(room);
        const StageRun s = Play("radio_idle_" + room, 4, 1, "\"state\", \"active\"", "", Step(60, ""), 60, room);
        ASSERT_EQ(s.run.status, 0) << s.run.Log();
        ASSERT_TRUE(s.At(60).Valid()) << s.run.Log();
        EXPECT_EQ(RadioNumber(s.At(60), "state"), 0);
        EXPECT_EQ(Radio(s.At(60), "sprite"), "<none>");
        EXPECT_EQ(MissingSpriteErrors(s), "");
    }
}

// Stopped while talking: the voice stops, the subtitle stays until the speaking timer
// ends; stopped during the delay: the box still opens when the delay is up.
TEST(PilotRadio, AStopEndsTheVoiceButNotTheSubtitleOrAPendingOpening) {
    auto during = std::async(std::launch::async, [] {
        return Play("radio_stop_delay", 4, 1, kRadioVariables, "",
                    Step(1, "\"set\": [" + kQuietOpening + "]") + "," +
                        Step(2, "\"calls\": [" + Call("scr_ingame_radio_start", "1, 0.5, 1, -4") + "]") + "," +
                        Step(10, "\"calls\": [" + Call("scr_ingame_radio_stop") + "]") + "," + ProbeEvery(11, 40),
                    40);
    });
    const StageRun s = Play(
        "radio_stop_talk", 4, 1, kRadioVariables, "",
        Step(1, "\"set\": [" + kQuietOpening + "]") + "," +
            Step(2, "\"calls\": [" + Call("scr_ingame_radio_start", "1, 0.1, 1, -4") + "]") + "," + ProbeEvery(3, 70) +
            "," + Step(71, "\"calls\": [" + Call("scr_ingame_radio_stop") + "]") + "," + ProbeEvery(72, 150),
        150);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(150).Valid()) << s.run.Log();
    ASSERT_EQ(RadioNumber(s.At(70), "state"), 5) << s.run.Log();
    const std::string text = Radio(s.At(70), "text");
    const double timer = RadioAlarm(s.At(70), 1);
    ASSERT_GT(timer, 2);
    EXPECT_EQ(RadioNumber(s.At(71), "state"), 5);
    EXPECT_EQ(Radio(s.At(71), "text"), text);
    EXPECT_EQ(Radio(s.At(71), "sprite"), "spr_radio_pilot_talk");
    EXPECT_EQ(RadioNumber(s.At(71), "script"), -4);
    const int end = 70 + static_cast<int>(timer);
    EXPECT_EQ(RadioNumber(s.At(end), "state"), 5) << end;
    EXPECT_EQ(RadioNumber(s.At(end + 1), "state"), 6) << end;

    const StageRun d = during.get();
    ASSERT_EQ(d.run.status, 0) << d.run.Log();
    ASSERT_TRUE(d.At(40).Valid()) << d.run.Log();
    EXPECT_EQ(RadioNumber(d.At(10), "state"), 6);
    EXPECT_EQ(RadioNumber(d.At(32), "state"), 4);
    EXPECT_EQ(Radio(d.At(32), "sprite"), "spr_radio_appear");
}

// Subtitles of clips 6, 40 and 74; none for the noise and the announcer's warning. Each
// type draws only from its pool; types 0 and 17 give noone.
TEST(PilotRadio, ClipsComeFromTheTypesPoolAndHaveTheirSubtitles) {
    std::string calls = Call("scr_ingame_radio_get_text", "6") + "," + Call("scr_ingame_radio_get_text", "40") + "," +
                        Call("scr_ingame_radio_get_text", "74") + "," +
                        Call("scr_ingame_radio_get_text", "\"#vfx_radio_noise\"") + "," +
                        Call("scr_ingame_radio_get_text", "\"#snd_vfx_gs_warning\"");
    for (int type = 0; type <= 17; ++type) {
        for (int draw = 0; draw < 40; ++draw) calls += "," + Call("scr_ingame_radio_get_vfx", std::to_string(type));
    }
    const StageRun s = Play("radio_pools", 4, 1, "", "", Step(1, "\"calls\": [" + calls + "]", false), 1);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    EXPECT_TRUE(s.run.Logged("call scr_ingame_radio_get_text -> \"COMMAND, MISSION COMPLETE... HEADING HOME...\""));
    EXPECT_TRUE(
        s.run.Logged("call scr_ingame_radio_get_text -> \"WHAT THE...? THOSE MINES ARE ACTIVATED IF I PASS "
                     "TOO CLOSE?\""));
    EXPECT_TRUE(s.run.Logged("call scr_ingame_radio_get_text -> \"COMMAND, THE TARGET IS DOWN.\""));
    std::vector<std::string> texts, draws;
    for (const std::string& line : s.run.lines) {
        const size_t at = line.find(" -> ");
        if (line.find("call scr_ingame_radio_get_text") != std::string::npos) texts.push_back(line.substr(at + 4));
        if (line.find("call scr_ingame_radio_get_vfx") != std::string::npos) draws.push_back(line.substr(at + 4));
    }
    ASSERT_EQ(texts.size(), 5u) << s.run.Log();
    EXPECT_EQ(texts[3], "null");
    EXPECT_EQ(texts[4], "null");
    ASSERT_EQ(draws.size(), 18u * 40u) << s.run.Log();
    namespace snd = game::snd;
    const std::vector<std::pair<int, int>> pools = {
        {-4, -4},
        {snd::vfx_radio_mission_start_1, snd::vfx_radio_mission_start_8},
        {snd::vfx_radio_boss_appear_1, snd::vfx_radio_boss_appear_5},
        {snd::vfx_radio_mission_end_1, snd::vfx_radio_mission_end_12},
        {snd::vfx_radio_hit_enemy_1, snd::vfx_radio_hit_enemy_8},
        {snd::vfx_radio_hint_alien_1, snd::vfx_radio_hint_alien_3},
        {snd::vfx_radio_hint_rock_1, snd::vfx_radio_hint_rock_3},
        {snd::vfx_radio_hint_block_1, snd::vfx_radio_hint_block_3},
        {snd::vfx_radio_hint_mine_1, snd::vfx_radio_hint_mine_2},
        {snd::vfx_radio_hint_laser_1, snd::vfx_radio_hint_laser_3},
        {snd::vfx_radio_get_damage_1, snd::vfx_radio_get_damage_8},
        {snd::vfx_radio_hint_mine_3, snd::vfx_radio_hint_mine_3},
        {snd::vfx_radio_last_life_1, snd::vfx_radio_last_life_3},
        {snd::vfx_radio_get_damage_1, snd::vfx_radio_get_damage_1},
        {snd::vfx_radio_final_boss_a_1, snd::vfx_radio_final_boss_a_3},
        {snd::vfx_radio_final_boss_b, snd::vfx_radio_final_boss_b},
        {snd::vfx_radio_final_boss_c, snd::vfx_radio_final_boss_c},
        {-4, -4},
    };
    for (int type = 0; type <= 17; ++type) {
        SCOPED_TRACE(type);
        std::set<int> seen;
        for (int draw = 0; draw < 40; ++draw) {
            const int clip = std::stoi(draws[static_cast<size_t>(type * 40 + draw)]);
            EXPECT_GE(clip, pools[type].first);
            EXPECT_LE(clip, pools[type].second);
            seen.insert(clip);
        }
        // Forty draws from a pool of up to 12 reach more than one of its clips.
        if (pools[type].second > pools[type].first) {
            EXPECT_GT(seen.size(), 1u);
        }
    }
}

// A frame while the pilot talks: the half-transparent black box beside the portrait
// darkens the still star field under it; just above the box the field is as before.
TEST(PilotRadio, TheSubtitleBoxDarkensTheSceneToHalf) {
    const std::string folder = ProcessTempPath("radio_frames");
    std::filesystem::remove_all(folder);
    const StageRun s = Play("radio_frame", 4, 1, kRadioVariables, "",
                            Step(1, "\"set\": [" + kQuietOpening + "]") + "," + Step(20, "\"save_frame\": \"before\"") +
                                "," + Step(21, "\"calls\": [" + Call("scr_ingame_radio_start", "1, 0.1, 1, -4") + "]") +
                                "," + Step(80, "\"save_frame\": \"talking\""),
                            80, "rm_game", folder, ", \"shader_enabled\": 0",
                            "\"display\": {\"width\": 800, \"height\": 480, \"fullscreen\": true}, ");
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_EQ(RadioNumber(s.At(80), "state"), 5) << s.run.Log();
    const Frame before(folder, "before"), talking(folder, "talking");
    ASSERT_GT(before.width, 0);
    ASSERT_GT(talking.width, 0);
    // Under the box's top row (the text starts a row below it) two still points of the
    // star field of different colours keep at most half their contrast, and the box
    // is no opaque cover.
    const uint32_t a0 = before.At(185, 218), b0 = before.At(200, 218);
    const uint32_t a1 = talking.At(185, 218), b1 = talking.At(200, 218);
    int widest = 0;
    for (int shift : {8, 16, 0}) {
        if (std::abs(static_cast<int>((a0 >> shift) & 0xFF) - static_cast<int>((b0 >> shift) & 0xFF)) >
            std::abs(static_cast<int>((a0 >> widest) & 0xFF) - static_cast<int>((b0 >> widest) & 0xFF))) {
            widest = shift;
        }
    }
    const double was = std::abs(static_cast<int>((a0 >> widest) & 0xFF) - static_cast<int>((b0 >> widest) & 0xFF));
    const double now = std::abs(static_cast<int>((a1 >> widest) & 0xFF) - static_cast<int>((b1 >> widest) & 0xFF));
    ASSERT_GT(was, 20);  // the play field is dark, its layers still apart
    EXPECT_LE(now, was * 0.5 + 2);
    EXPECT_GE(now, was * 0.25);
    EXPECT_NE(a1, a0);
    EXPECT_EQ(talking.At(200, 217), before.At(200, 217));  // just above the box
    if (!HasFailure()) std::filesystem::remove_all(folder);
}

// ---- The banner ------------------------------------------------------------------------------

// "MISSION#ACCOMPLISHED" with no clip and the results as its script: waiting 60 steps,
// fading in over 34 (the step the alarm starts it included), held 90, rising and
// fading over 34, its script run once; a banner with noone for both runs nothing.
TEST(StageBanner, TheBannerWaitsFadesInHoldsRisesAndRunsItsScriptOnce) {
    const StageRun s = Play("banner", 4, 1, kRadioVariables, "",
                            Step(1, "\"set\": [" + kQuietOpening + "], \"calls\": [" +
                                        Call("scr_ingame_game_state_show",
                                             "\"MISSION#ACCOMPLISHED\", -4, \"#scr_ingame_control_show_results\"") +
                                        "," + Call("scr_ingame_game_state_show", "\"QUIET\", -4, -4") + "]") +
                                "," + ProbeEvery(2, 230),
                            230);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(230).Valid()) << s.run.Log();
    const auto state = [&](int step, const std::string& text) {
        for (json_object* banner : s.At(step).Instances(kBanner)) {
            if (Probe::Text(banner, "label_text") == text) return Probe::Number(banner, "label_state");
        }
        return -1.0;
    };
    for (const std::string text : {"MISSION#ACCOMPLISHED", "QUIET"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(state(59, text), 0);
        EXPECT_EQ(state(60, text), 1);
        EXPECT_EQ(state(92, text), 1);
        EXPECT_EQ(state(93, text), 2);
        EXPECT_EQ(state(182, text), 2);
        EXPECT_EQ(state(183, text), 3);
        EXPECT_EQ(state(215, text), 3);
        EXPECT_EQ(state(216, text), -1);
    }
    EXPECT_EQ(s.At(215).Instances("obj_controller_results").size(), 0u);
    EXPECT_EQ(s.At(216).Instances("obj_controller_results").size(), 1u);
    EXPECT_EQ(s.At(230).Instances("obj_controller_results").size(), 1u);
    // No clip was given: only the opening banner's clip is heard.
    for (int step = 60; step <= 62; ++step) {
        for (const std::string& sound : s.At(step).Sounds()) {
            EXPECT_TRUE(sound == "snd_bgm_stage_4" || sound == "snd_vfx_gs_mission_start") << sound;
        }
    }
}

// The two-line banner in a frame while held (the opening banner's text emptied):
// "MISSION" above "ACCOMPLISHED", both centred on x 200, the pair centred on y 88.
TEST(StageBanner, TheAccomplishedBannerIsDrawnOnTwoCentredLines) {
    const std::string folder = ProcessTempPath("banner_frames");
    std::filesystem::remove_all(folder);
    const StageRun s =
        Play("banner_frame", 4, 1, "", "",
             Step(1, "\"set\": [" + kQuietOpening + "," + Set(kBanner, "label_text", "\"\"") + "], \"calls\": [" +
                         Call("scr_ingame_game_state_show", "\"MISSION#ACCOMPLISHED\", -4, -4") + "]") +
                 "," + Step(50, "\"save_frame\": \"without\"") + "," + Step(120, "\"save_frame\": \"with\""),
             120, "rm_game", folder, ", \"shader_enabled\": 0",
             "\"display\": {\"width\": 800, \"height\": 480, \"fullscreen\": true}, ");
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    const Frame with(folder, "with");
    ASSERT_GT(with.width, 0);
    const uint32_t ink = gameimage::Art_FillColour("spr_font_game_state", 0) & 0xFFFFFFu;
    // Rows and columns of the font's colour in the middle of the view.
    std::vector<int> rows;
    std::map<int, std::pair<double, double>> spans;  // row -> leftmost, rightmost x
    for (int y = 60; y < 116; ++y) {
        for (double x = 100; x < 300; x += 0.5) {
            if (!Near(with.At(x, y), ink)) continue;
            if (spans.count(y) == 0) {
                rows.push_back(y);
                spans[y] = {x, x};
            }
            spans[y].second = x;
        }
    }
    ASSERT_FALSE(rows.empty()) << s.run.Log();
    // Two lines of 8-pixel glyphs with nothing between them: the rows above y 88 and
    // those from it.
    std::vector<std::vector<int>> bands(2);
    for (int y : rows) bands[y < 88 ? 0 : 1].push_back(y);
    ASSERT_FALSE(bands[0].empty());
    ASSERT_FALSE(bands[1].empty());
    EXPECT_NEAR((bands[0].front() + bands[1].back() + 1) / 2.0, 88, 1.0);
    double widths[2];
    for (int b = 0; b < 2; ++b) {
        double left = 400, right = 0;
        for (int y : bands[b]) {
            left = std::min(left, spans[y].first);
            right = std::max(right, spans[y].second);
        }
        EXPECT_NEAR((left + right + 0.5) / 2.0, 200, 2.0) << b;
        widths[b] = right - left;
    }
    EXPECT_LT(widths[0], widths[1]);  // "MISSION" is the shorter line
    if (!HasFailure()) std::filesystem::remove_all(folder);
}

// ---- The stage flow and the warning ------------------------------------------------------------

// After the opening banner (gone at step 216) the field moves at 0.345 with three stages
// cleared, and the radio takes the mission-start message.
TEST(StageBanner, TheOpeningBannerStartsTheFieldAndThePilot) {
    const StageRun s = Play("opening", 4, 1, kRadioVariables, "", Step(215, "") + "," + Step(216, ""), 216);
    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    ASSERT_TRUE(s.At(216).Valid()) << s.run.Log();
    EXPECT_EQ(s.At(215).Number("obj_controller_warning", "warning_speed"), 0);
    EXPECT_EQ(s.At(215).Instances(kBanner).size(), 1u);
    EXPECT_TRUE(s.At(216).Instances(kBanner).empty());
    EXPECT_NEAR(s.At(216).Number("obj_controller_warning", "warning_speed"), 0.345, 1e-9);
    EXPECT_EQ(RadioNumber(s.At(216), "message_type"), 1);
    EXPECT_EQ(RadioNumber(s.At(216), "state"), 1);
}

// The warning passing the ship at y 100: in a stage cleared before, the banner and an
// invulnerable ship and no boss; otherwise the boss 150 steps after the pass with its
// music and the animated backdrop, and the sign gone 50 steps later. While the ship is
// invisible the pass waits.
TEST(BossWarning, ThePassEndsAClearedStageOrBringsTheBoss) {
    const std::string place = Set(kBanner, "label_script", "-4") + "," + Set("obj_player", "y", "100") + "," +
                              Set("obj_controller_warning", "y", "50") + "," +
                              Set("obj_controller_warning", "warning_speed", "1");
    auto cleared = std::async(std::launch::async, [&] {
        return Play("warning_cleared", 2, 1, kRadioVariables, "",
                    Step(1, "\"set\": [" + place + "]") + "," + ProbeEvery(2, 60), 60);
    });
    auto waits = std::async(std::launch::async, [&] {
        return Play("warning_waits", 4, 1, kRadioVariables, "",
                    Step(1, "\"set\": [" + place + "," + Set("obj_player", "visible", "0") + "]") + "," +
                        ProbeEvery(2, 79) + "," + Step(80, "\"set\": [" + Set("obj_player", "visible", "1") + "]"),
                    80);
    });
    const StageRun s = Play("warning_boss", 4, 1, kRadioVariables, "\"background_index[1]\"",
                            Step(1, "\"set\": [" + place + "]") + "," + ProbeEvery(2, 260), 260);

    const StageRun c = cleared.get();
    ASSERT_EQ(c.run.status, 0) << c.run.Log();
    int pass = 0;
    for (int step = 2; step <= 60 && pass == 0; ++step) {
        if (c.At(step).Instances("obj_controller_warning").empty()) pass = step;
    }
    ASSERT_GT(pass, 0) << c.run.Log();
    EXPECT_EQ(c.At(pass).Number("obj_player", "can_be_damaged"), 0);
    bool banner = false;
    for (json_object* b : c.At(pass).Instances(kBanner))
        banner = banner || Probe::Text(b, "label_text") == "MISSION#ACCOMPLISHED";
    EXPECT_TRUE(banner);
    for (json_object* b : c.At(pass).Instances(kBanner)) {
        if (Probe::Text(b, "label_text") == "MISSION#ACCOMPLISHED") {
            EXPECT_EQ(Probe::Number(b, "label_script"), game::scr::ingame_control_win);
        }
    }
    EXPECT_TRUE(c.At(60).Instances("obj_boss_2").empty());
    EXPECT_TRUE(c.At(60).Instances("obj_screen_flash").empty());

    ASSERT_EQ(s.run.status, 0) << s.run.Log();
    pass = 0;
    for (int step = 2; step <= 260 && pass == 0; ++step) {
        if (s.At(step).Number("obj_controller_warning", "state") == 1) pass = step;
    }
    ASSERT_GT(pass, 0) << s.run.Log();
    ASSERT_LE(pass + 201, 260);
    EXPECT_EQ(s.At(pass).Instances("obj_screen_flash").size(), 1u);
    EXPECT_EQ(s.At(pass).Number("obj_ui_ingame_bosslife", "visible"), 1);
    EXPECT_EQ(s.At(pass).Global("background_index[1]"), game::bck::bck_4_bottom_l_b_1);
    EXPECT_EQ(s.At(pass + 30).Number("obj_controller_warning", "state"), 2);
    EXPECT_EQ(s.At(pass + 30).Text("obj_controller_warning", "sprite"), "spr_misc_warning");
    EXPECT_EQ(s.At(pass + 30).Number("obj_controller_warning", "visible"), 1);
    EXPECT_TRUE(s.At(pass + 149).Instances("obj_boss_4").empty());
    EXPECT_EQ(s.At(pass + 150).Instances("obj_boss_4").size(), 1u);
    EXPECT_EQ(s.At(pass + 150).Number("obj_manager_audio", "bgm_index"), game::snd::bgm_boss_battle);
    std::set<double> frames;
    for (int step = pass; step <= pass + 150; ++step) frames.insert(s.At(step).Global("background_index[1]"));
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_EQ(s.At(pass + 195).Instances("obj_controller_warning").size(), 1u);
    EXPECT_TRUE(s.At(pass + 201).Instances("obj_controller_warning").empty());

    const StageRun w = waits.get();
    ASSERT_EQ(w.run.status, 0) << w.run.Log();
    ASSERT_TRUE(w.At(79).Valid() && w.At(80).Valid()) << w.run.Log();
    EXPECT_GT(w.At(79).Number("obj_controller_warning", "y"), 100);
    EXPECT_EQ(w.At(79).Number("obj_controller_warning", "state"), 0);
    EXPECT_EQ(w.At(80).Number("obj_controller_warning", "state"), 1);
}

}  // namespace radio_banner_tests

#endif  // VELMOR_QUASIVEX_TEST
