// The game's sound scripts, the music manager and the word wrap in this process, on
// the game's data with audio on OpenAL Soft's null back end: what the audio engine
// holds after each call (asset gains, voices, track positions), and the draw font
// and text the wrap leaves. The game starts in its first room; a tick is the audio
// engine's tick and the music manager's Step (no other object moves), and the sound
// plays in real time, so waits are on the engine's answers with a generous bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_group.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_gain.h"
#include "audio/engine/audio_voice.h"
#include "audio/sound.h"
#include "core/code/code.h"
#include "core/registry/builtin_table.h"
#include "core/registry/variable_access.h"
#include "core/save_area.h"
#include "core/static_tables.h"
#include "core/timing.h"
#include "draw/font/text.h"
#include "game_assets.h"
#include "platform/dialog/message_box.h"
#include "platform/time/clock.h"
#include "qsl.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"
#include "runner/builtin_families.h"
#include "runner/loader/game_data.h"
#include "runner/run_state.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/runner_reset.h"
#include "runner/variables/builtin_variables.h"
#include "runner/world/instance/instance.h"
#include "runner_setup.h"
#include "support/log_capture.h"
#include "support/render/real_device.h"
#include "support/temp_save_area.h"

void qsl_Object_obj_manager_audio_Step(CInstance* self, CInstance* other);
ScriptValue* qsl_Script_scr_debug_print_matrix(CInstance* self, CInstance* other, ScriptValue* result, int32_t argc,
                                               ScriptValue** argv);

namespace shared_scripts_tests {

namespace snd = game::snd;
namespace obj = game::obj;
namespace gv = qsl::gv;
namespace iv = qsl::iv;
namespace scr = qsl::scr;
using qsl::Value;

// Calls made as a routine of the game makes them: builtins and scripts through the
// layer, with the global object's holder as self.
struct Caller : qsl::ScriptFrame {
    explicit Caller(Value& scratch)
        : ScriptFrame(Variable_InstanceOf(Variable.GlobalObject), Variable_InstanceOf(Variable.GlobalObject), 0,
                      nullptr, scratch) {}
    template <class... A>
    Value Script(qsl::ScriptFn script, const A&... args) {
        return call(script, args...);
    }
    template <class... A>
    Value Builtin(const qsl::Builtin& builtin, const A&... args) {
        return call(builtin, args...);
    }
    void SetGlobal(const qsl::GameVar& v, const Value& value) { global[v] = value; }
    Value Manager(const qsl::GameVar& v) { return qsl::get(obj::manager_audio, v); }
    // The first instance of an object, or null.
    CInstance* First(int32_t object) {
        for (auto _ : with(object)) return self.get();
        return nullptr;
    }
};

class GameInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        Clock_SetSource(&clock_);
        Timing_Init();
        ASSERT_TRUE(PrepareRunnerForGame());
        ResetRunState();
        // The game's folder (its audio group and music files) is the data's; its save
        // files go to the test's own save area.
        gameFolder_ = LoadSave_GetGameFolder();
        LoadSave_SetGameFolder(VELMOR_GAME_DATA_DIR);
        const std::string path = (std::filesystem::path(VELMOR_GAME_DATA_DIR) / "data.win").string();
        LogCapture log;
        const bool loaded = ReadGameImage(path) && PrepareAssets();
        ASSERT_TRUE(loaded) << GameData_LastError() << "\n" << log.Text();
        RunGame();
        started_ = true;
    }
    void TearDown() override {
        if (started_) EndGame();
        ReleaseLoadedGame();
        LoadSave_SetGameFolder(gameFolder_.c_str());
    }

    // One frame of the virtual clock (the sound is mixed as far as the clock moved),
    // the audio engine's tick, then the music manager's Step.
    void Tick() {
        clock_.SleepMicroseconds(1000000 / 60);
        Sound_Tick();
        if (manager_ != nullptr) qsl_Object_obj_manager_audio_Step(manager_, manager_);
    }
    // Ticks until `done` answers true; false when 20 s of real time pass first.
    template <class Done>
    bool TicksUntil(Done done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            Tick();
            if (done()) return true;
        }
        return false;
    }

    // The music manager: the one the game manager made at start-up, else one made
    // here as it makes it.
    void FindManager() {
        manager_ = caller_.First(obj::manager_audio);
        if (manager_ == nullptr) {
            caller_.Builtin(qsl::fn::instance_create, 0, 0, obj::manager_audio);
            manager_ = caller_.First(obj::manager_audio);
        }
        ASSERT_NE(manager_, nullptr);
        ASSERT_EQ(caller_.Manager(iv::bgm_index).Number(), -4.0);
        // The settings, as the save data's start-up leaves them.
        caller_.SetGlobal(gv::volume_music, 10);
        caller_.SetGlobal(gv::volume_sfx, 10);
    }
    int32_t CurrentTrack() { return static_cast<int32_t>(caller_.Manager(iv::bgm_sound).Number()); }

    // Moves a playing track and ticks until its position reads from the mark on.
    ::testing::AssertionResult Seek(int32_t voice, float seconds) {
        Audio_SetTrackPosition(voice, seconds);
        if (TicksUntil([&] { return Audio_GetTrackPos(voice) >= seconds; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the track stays at " << Audio_GetTrackPos(voice);
    }

    TempSaveArea saveArea_{"Quasivex"};
    std::string gameFolder_;
    VirtualClock clock_;
    bool started_ = false;
    CInstance* manager_ = nullptr;
    Value scratch_;
    Caller caller_{scratch_};
};

// ---- Effects, voices and the settings -----------------------------------------------

TEST_F(GameInProcess, EffectsAndVoicesPlayAtTheSoundSettingSetOnTheirAsset) {
    // The effects' group, loaded as the game manager loads it at start-up.
    if (!Audio.Groups.IsLoaded(game::agrp::sound)) Audio.Groups.Load(game::agrp::sound);
    ASSERT_TRUE(TicksUntil([] { return Audio.Groups.IsLoaded(game::agrp::sound); }));
    FindManager();

    struct Row {
        const char* what;
        qsl::ScriptFn script;
        int32_t sound;
        float priority;
        bool loop;
    } const rows[] = {
        {"effect", scr::audio_sfx_play, snd::sfx_boss_appear, 0.0f, false},
        {"looping effect", scr::audio_sfx_play_loop, snd::sfx_results_count, 0.0f, true},
        {"voice clip", scr::audio_vfx_play, snd::vfx_gs_warning, 100.0f, false},
    };
    // No scr_audio_update_volume between a change of the setting and the play.
    for (const Row& row : rows) {
        for (int volume : {0, 10, 4}) {
            SCOPED_TRACE(std::string(row.what) + " at " + std::to_string(volume));
            caller_.SetGlobal(gv::volume_sfx, volume);
            const int32_t id = static_cast<int32_t>(caller_.Script(row.script, row.sound).Number());
            const CAudioVoice* voice = Audio_FindVoice(id);
            ASSERT_NE(voice, nullptr) << id;
            EXPECT_EQ(voice->assetId, row.sound);
            EXPECT_FLOAT_EQ(Audio_GetGain(row.sound), volume * 0.1f);
            EXPECT_EQ(voice->priority, row.priority);
            EXPECT_EQ(voice->loop, row.loop);
            // Stopped through the instance.
            caller_.Script(row.script.code == scr::audio_vfx_play.code ? scr::audio_vfx_stop : scr::audio_sfx_stop, id);
            EXPECT_FALSE(Audio_IsPlaying(id));
        }
    }
    // Stopped through the sound: every instance of it.
    caller_.SetGlobal(gv::volume_sfx, 5);
    const int32_t first = static_cast<int32_t>(caller_.Script(scr::audio_sfx_play_loop, snd::sfx_boss_appear).Number());
    const int32_t second =
        static_cast<int32_t>(caller_.Script(scr::audio_sfx_play_loop, snd::sfx_boss_appear).Number());
    ASSERT_TRUE(Audio_IsPlaying(first) && Audio_IsPlaying(second));
    caller_.Script(scr::audio_sfx_stop, snd::sfx_boss_appear);
    EXPECT_FALSE(Audio_IsPlaying(first) || Audio_IsPlaying(second));

    // The settings applied: the effects' group takes the sound setting, the music's
    // assets keep theirs.
    const float musicGain = Audio_GetGain(snd::bgm_title);
    for (int volume : {3, 0, 10}) {
        SCOPED_TRACE(volume);
        caller_.SetGlobal(gv::volume_sfx, volume);
        caller_.SetGlobal(gv::volume_music, 6);
        caller_.Script(scr::audio_update_volume);
        int32_t groupAssets = 0;
        for (int32_t i = 0; i < snd::COUNT; ++i) {
            const CAudioAsset* asset = Audio_GetAsset(i);
            ASSERT_NE(asset, nullptr) << i;
            if (asset->group != game::agrp::sound) continue;
            ++groupAssets;
            EXPECT_FLOAT_EQ(Audio_GetGain(i), volume * 0.1f) << i;
        }
        EXPECT_EQ(groupAssets, 133);
        EXPECT_FLOAT_EQ(Audio_GetGain(snd::bgm_title), musicGain);
    }
}

// ---- Music ---------------------------------------------------------------------------

TEST_F(GameInProcess, ALoopedTrackGoesBackToItsLoopPointFourFramesBeforeItsEnd) {
    FindManager();
    caller_.SetGlobal(gv::volume_music, 10);
    caller_.Script(scr::audio_bgm_play, snd::bgm_title, 0, 1);
    const int32_t voice = CurrentTrack();
    ASSERT_TRUE(Audio_IsPlaying(voice)) << voice;
    const CAudioVoice* playing = Audio_FindVoice(voice);
    ASSERT_NE(playing, nullptr);
    EXPECT_FALSE(playing->loop);  // the engine never loops music
    EXPECT_EQ(playing->priority, 100.0f);
    EXPECT_NEAR(caller_.Manager(iv::bgm_length).Number(), 9.0 - 4.0 / 60.0, 1e-6);
    EXPECT_NEAR(caller_.Manager(iv::bgm_loop_point).Number(), 4.273, 1e-9);

    // Played on from 8.7 s: the manager's Step sends it back once it reads 9 - 1/15 s
    // or more, so it never reaches its end.
    ASSERT_TRUE(Seek(voice, 8.7f));
    float highest = 0.0f;
    float back = -1.0f;
    ASSERT_TRUE(TicksUntil([&] {
        const float at = Audio_GetTrackPos(voice);
        if (at < 8.0f) {
            back = at;
            return true;
        }
        highest = std::max(highest, at);
        return false;
    })) << "still at "
        << Audio_GetTrackPos(voice);
    // Each tick plays one frame: the last reading before the jump lies within the
    // frame before the end point.
    const float endPoint = 9.0f - 4.0f / 60.0f;
    EXPECT_GE(highest, endPoint - 1.0f / 60.0f - 1e-3f);
    EXPECT_LT(highest, endPoint);
    // The first reading after the jump: the loop point, plus what the stream's
    // position still counts of the buffer that was playing (up to a quarter second).
    EXPECT_GE(back, 4.27f);
    EXPECT_LT(back, 4.6f);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    EXPECT_EQ(CurrentTrack(), voice);
}

TEST_F(GameInProcess, ATrackPlayedWithoutLoopEndsByItself) {
    FindManager();
    caller_.Script(scr::audio_bgm_play, snd::bgm_title, 0, 1);
    caller_.Script(scr::audio_bgm_play, snd::bgm_menu, 0, 0);
    const int32_t voice = CurrentTrack();
    ASSERT_TRUE(Audio_IsPlaying(voice));
    EXPECT_EQ(caller_.Manager(iv::bgm_loop).Number(), 0.0);
    // The looped track's end point stays, unused.
    EXPECT_NEAR(caller_.Manager(iv::bgm_length).Number(), 9.0 - 4.0 / 60.0, 1e-6);

    ASSERT_TRUE(Seek(voice, 8.7f));
    float lowest = 9.0f;
    EXPECT_TRUE(TicksUntil([&] {
        if (!Audio_IsPlaying(voice)) return true;
        lowest = std::min(lowest, Audio_GetTrackPos(voice));
        return false;
    }));
    EXPECT_GE(lowest, 8.7f);  // never sent back
}

TEST_F(GameInProcess, TheCurrentTrackGoesOnUnlessRestartedWhichStartsItFromTheBeginning) {
    FindManager();
    caller_.Script(scr::audio_bgm_play, snd::bgm_stage_2, 0, 1);
    const int32_t voice = CurrentTrack();
    ASSERT_TRUE(Seek(voice, 6.0f));

    EXPECT_EQ(caller_.Script(scr::audio_bgm_play, snd::bgm_stage_2, 0, 1).Number(), 0.0);
    EXPECT_EQ(CurrentTrack(), voice);
    EXPECT_GE(Audio_GetTrackPos(voice), 6.0f);

    caller_.Script(scr::audio_bgm_play, snd::bgm_stage_2, 1, 1);
    const int32_t again = CurrentTrack();
    EXPECT_NE(again, voice);
    EXPECT_FALSE(Audio_IsPlaying(voice));
    ASSERT_TRUE(Audio_IsPlaying(again));
    EXPECT_LT(Audio_GetTrackPos(again), 0.5f);
    EXPECT_NEAR(caller_.Manager(iv::bgm_loop_point).Number(), 6.932, 1e-9);
}

// ---- Screen shake --------------------------------------------------------------------------

TEST_F(GameInProcess, AShakeRequestIsLeftOnTheGameManager) {
    CInstance* gameManager = caller_.First(obj::manager_game);  // placed in the first room
    ASSERT_NE(gameManager, nullptr);
    caller_.Script(scr::utils_screen_shake, 3, 0.5);
    EXPECT_EQ(qsl::get(obj::manager_game, iv::magnitude).Number(), 3.0);
    EXPECT_EQ(qsl::get(obj::manager_game, iv::duration).Number(), 0.5);
    EXPECT_EQ(qsl::get(obj::manager_game, iv::shake_screen).Number(), 1.0);
    EXPECT_EQ(gameManager->alarm[1], 30);  // half a second at 60 steps
}

// ---- Grid dump -------------------------------------------------------------------------------

// A routine's frame on one instance.
struct OnInstance : qsl::ScriptFrame {
    OnInstance(CInstance* instance, Value& scratch) : ScriptFrame(instance, instance, 0, nullptr, scratch) {}
};

TEST_F(GameInProcess, TheGridDumpPrintsTheTopRowFirstInOneMessage) {
    CInstance* holder = caller_.First(obj::manager_game);
    ASSERT_NE(holder, nullptr);
    Value scratch;
    OnInstance on(holder, scratch);
    on.self[iv::enemy_matrix_x] = 3;
    on.self[iv::enemy_matrix_y] = 2;
    for (int32_t i = 0; i < 6; ++i) on.self[iv::enemy_matrix][i] = i;
    TErrStreamConsole messages;
    tagIConsole* const saved = MessageConsole;
    MessageConsole = &messages;
    qsl_Script_scr_debug_print_matrix(holder, holder, scratch.raw(), 0, nullptr);
    MessageConsole = saved;
    EXPECT_STREQ(messages.Text(), "3 4 5 #0 1 2 #\n");
}

// ---- Word wrap -------------------------------------------------------------------------

TEST_F(GameInProcess, TheWrapBreaksBetweenWordsAtTheWidthAndLeavesTheFontSet) {
    // The radio's sprite font, made as the game manager makes it.
    const game::SpriteFont& radio = game::SPRITE_FONTS[2];
    ASSERT_STREQ(radio.global, "bmf_radio_message");
    const int32_t font = static_cast<int32_t>(
        caller_.Builtin(qsl::fn::font_add_sprite_ext, radio.sprite, radio.map, radio.proportional, radio.separation)
            .Number());
    ASSERT_GE(font, 0);
    auto width = [&](const char* text) {
        caller_.Builtin(qsl::fn::draw_set_font, font);
        return caller_.Builtin(qsl::fn::string_width, text).Number();
    };
    ASSERT_LT(width("AB"), width("AB CD"));

    struct Case {
        const char* text;
        double width;
        const char* expected;
    } const cases[] = {
        {"AB CD EF", width("AB CD"), "AB CD #EF"},
        {"AB CD EF", width("AB"), "AB #CD #EF"},
        {"AB CD EF", width("AB CD EF"), "AB CD EF"},
        {"ABCDEFGHIJ", 1, "ABCDEFGHIJ"},                             // no space: unchanged
        {"AB ABCDEFGHIJ CD", width("AB CD"), "AB #ABCDEFGHIJ #CD"},  // too wide: a line of its own
        {"AB  CD", width("AB  CD"), "AB  CD"},                       // two spaces: an empty word between
        {"AB CD", 0, "AB #CD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        caller_.Builtin(qsl::fn::draw_set_font, -1);
        const Value wrapped = caller_.Script(scr::utils_text_to_multiline, c.text, c.width, font);
        ASSERT_EQ(wrapped.raw()->Kind(), KIND_STRING);
        EXPECT_STREQ(ScriptValue_GetString(wrapped.raw()), c.expected) << c.width;
        EXPECT_EQ(Draw_GetFont(), font);
    }
}

}  // namespace shared_scripts_tests
