// The sound builtins: the table's names, argument counts, flags and gates in order,
// the gates and argument reads of the common frame, and the answers of the rows,
// called through the builtin table on OpenAL Soft's back end.
#include <AL/al.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/assets/audio_group.h"
#include "audio/audio_builtins.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_gain.h"
#include "audio/engine/audio_sync_group.h"
#include "audio/legacy/cd_audio.h"
#include "audio/legacy/legacy_sound.h"
#include "audio_map_support.h"
#include "audio_test_support.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/constants.h"
#include "core/value/value.h"
#include "data/buffer/buffer.h"
#include "services/async_requests.h"
#include "support/error_capture.h"
#include "support/log_capture.h"

namespace audio_builtins_test {

using namespace audiotest;

// The rows as the script API lists them: name, argument count, flag, gate
// ('L' legacy, 'N' no-audio, '-' none).
struct ExpectedRow {
    const char* name;
    // Compared with the row's own count and with the count registered in the builtin table.
    int32_t count;
    int32_t flag;
    char gate;
};
// Rows are compared by position, so a new builtin has to be entered here at the same place as in
// the real table. Neighbours may differ in their gate: sound_3d_set_sound_position has the legacy
// gate while the other three sound_3d rows have the no-audio gate, and audio_stop_recording has
// none although audio_start_recording does.
const ExpectedRow kExpected[] = {
    {"sound_play", 1, 0, 'L'},
    {"sound_loop", 1, 0, 'L'},
    {"sound_stop", 1, 0, 'L'},
    {"sound_stop_all", 0, 0, 'L'},
    {"sound_isplaying", 1, 0, 'L'},
    {"sound_volume", 2, 0, 'L'},
    {"sound_fade", 3, 0, 'L'},
    {"sound_pan", 2, 0, 'L'},
    {"sound_background_tempo", 1, 0, 'L'},
    {"sound_global_volume", 1, 0, 'L'},
    {"sound_set_search_directory", 1, 0, 'L'},
    {"sound_effect_set", 2, 1, 'L'},
    {"sound_effect_chorus", 8, 1, 'L'},
    {"sound_effect_compressor", 7, 1, 'L'},
    {"sound_effect_echo", 6, 1, 'L'},
    {"sound_effect_flanger", 8, 1, 'L'},
    {"sound_effect_gargle", 3, 1, 'L'},
    {"sound_effect_equalizer", 4, 1, 'L'},
    {"sound_effect_reverb", 5, 1, 'L'},
    {"sound_3d_set_sound_position", 4, 1, 'L'},
    {"sound_3d_set_sound_velocity", 4, 1, 'N'},
    {"sound_3d_set_sound_distance", 3, 1, 'N'},
    {"sound_3d_set_sound_cone", 7, 1, 'N'},
    {"cd_init", 0, 1, '-'},
    {"cd_present", 0, 1, '-'},
    {"cd_number", 0, 1, '-'},
    {"cd_playing", 0, 1, '-'},
    {"cd_paused", 0, 1, '-'},
    {"cd_track", 0, 1, '-'},
    {"cd_length", 0, 1, '-'},
    {"cd_track_length", 1, 1, '-'},
    {"cd_position", 0, 1, '-'},
    {"cd_track_position", 0, 1, '-'},
    {"cd_play", 2, 1, '-'},
    {"cd_stop", 0, 1, '-'},
    {"cd_pause", 0, 1, '-'},
    {"cd_resume", 0, 1, '-'},
    {"cd_set_position", 1, 1, '-'},
    {"cd_set_track_position", 1, 1, '-'},
    {"cd_open_door", 0, 1, '-'},
    {"cd_close_door", 0, 1, '-'},
    {"MCI_command", 1, 1, '-'},
    {"audio_listener_position", 3, 1, 'N'},
    {"audio_listener_velocity", 3, 1, 'N'},
    {"audio_listener_orientation", 6, 1, 'N'},
    {"audio_emitter_position", 4, 1, 'N'},
    {"audio_emitter_velocity", 4, 1, 'N'},
    {"audio_system", 0, 1, 'N'},
    {"audio_emitter_create", 0, 1, 'N'},
    {"audio_emitter_free", 1, 1, 'N'},
    {"audio_play_sound", 3, 1, 'N'},
    {"audio_play_sound_on", 4, 1, 'N'},
    {"audio_play_sound_at", 9, 1, 'N'},
    {"audio_falloff_set_model", 1, 1, 'N'},
    {"audio_stop_sound", 1, 1, 'N'},
    {"audio_pause_sound", 1, 1, 'N'},
    {"audio_resume_sound", 1, 1, 'N'},
    {"audio_pause_all", 0, 1, 'N'},
    {"audio_resume_all", 0, 1, 'N'},
    {"audio_is_playing", 1, 1, 'N'},
    {"audio_is_paused", 1, 1, 'N'},
    {"audio_exists", 1, 1, 'N'},
    {"audio_master_gain", 1, 1, 'N'},
    {"audio_emitter_exists", 1, 1, 'N'},
    {"audio_get_type", 1, 1, 'N'},
    {"audio_emitter_gain", 2, 1, 'N'},
    {"audio_emitter_pitch", 2, 1, 'N'},
    {"audio_emitter_falloff", 4, 1, 'N'},
    {"audio_channel_num", 1, 1, 'N'},
    {"audio_play_music", 2, 0, 'N'},
    {"audio_stop_music", 0, 1, 'N'},
    {"audio_pause_music", 0, 1, 'N'},
    {"audio_resume_music", 0, 1, 'N'},
    {"audio_music_is_playing", 0, 1, 'N'},
    {"audio_music_gain", 2, 1, 'N'},
    {"audio_sound_gain", 3, 1, 'N'},
    {"audio_sound_pitch", 2, 1, 'N'},
    {"audio_stop_all", 0, 1, 'N'},
    {"audio_sound_length", 1, 1, 'N'},
    {"audio_emitter_get_gain", 1, 1, 'N'},
    {"audio_emitter_get_pitch", 1, 1, 'N'},
    {"audio_emitter_get_x", 1, 1, 'N'},
    {"audio_emitter_get_y", 1, 1, 'N'},
    {"audio_emitter_get_z", 1, 1, 'N'},
    {"audio_emitter_get_vx", 1, 1, 'N'},
    {"audio_emitter_get_vy", 1, 1, 'N'},
    {"audio_emitter_get_vz", 1, 1, 'N'},
    {"audio_listener_set_position", 4, 1, 'N'},
    {"audio_listener_set_velocity", 4, 1, 'N'},
    {"audio_listener_set_orientation", 7, 1, 'N'},
    {"audio_listener_get_data", 1, 1, 'N'},
    {"audio_set_master_gain", 2, 1, 'N'},
    {"audio_get_master_gain", 1, 1, 'N'},
    {"audio_sound_get_gain", 1, 1, 'N'},
    {"audio_sound_get_pitch", 1, 1, 'N'},
    {"audio_get_name", 1, 1, 'N'},
    {"audio_sound_set_track_position", 2, 1, 'N'},
    {"audio_sound_get_track_position", 1, 1, 'N'},
    {"audio_group_load", 1, 0, 'N'},
    {"audio_group_unload", 1, 0, 'N'},
    {"audio_group_is_loaded", 1, 0, 'N'},
    {"audio_group_load_progress", 1, 0, 'N'},
    {"audio_group_name", 1, 0, 'N'},
    {"audio_group_stop_all", 1, 0, 'N'},
    {"audio_group_set_gain", 3, 0, 'N'},
    {"audio_create_buffer_sound", 6, 0, 'N'},
    {"audio_free_buffer_sound", 1, 0, 'N'},
    {"audio_create_play_queue", 3, 0, 'N'},
    {"audio_free_play_queue", 1, 0, 'N'},
    {"audio_queue_sound", 4, 0, 'N'},
    {"audio_start_recording", 1, 0, 'N'},
    {"audio_stop_recording", 1, 0, '-'},
    {"audio_get_recorder_count", 0, 0, 'N'},
    {"audio_get_recorder_info", 1, 0, 'N'},
    {"audio_sound_get_listener_mask", 1, 1, 'N'},
    {"audio_sound_set_listener_mask", 2, 1, 'N'},
    {"audio_emitter_get_listener_mask", 1, 1, 'N'},
    {"audio_emitter_set_listener_mask", 2, 1, 'N'},
    {"audio_get_listener_mask", 0, 1, 'N'},
    {"audio_set_listener_mask", 1, 1, 'N'},
    {"audio_get_listener_info", 1, 1, 'N'},
    {"audio_get_listener_count", 0, 1, 'N'},
    {"audio_create_sync_group", 1, 0, 'N'},
    {"audio_destroy_sync_group", 1, 0, 'N'},
    {"audio_play_in_sync_group", 4, 0, 'N'},
    {"audio_start_sync_group", 1, 0, 'N'},
    {"audio_pause_sync_group", 1, 0, 'N'},
    {"audio_resume_sync_group", 1, 0, 'N'},
    {"audio_stop_sync_group", 1, 0, 'N'},
    {"audio_sync_group_get_track_pos", 1, 0, 'N'},
    {"audio_sync_group_debug", 1, 0, 'N'},
    {"audio_sync_group_is_playing", 1, 0, 'N'},
    {"audio_create_stream", 1, 0, 'N'},
    {"audio_destroy_stream", 1, 0, 'N'},
    {"audio_debug", 1, 0, 'N'},
};

// Turns a gate into the letter used in kExpected, so that a mismatch prints as a readable
// character. Values other than the two named ones read as no gate.
char GateLetter(SoundGate gate) {
    switch (gate) {
        case SoundGate::Legacy:
            return 'L';
        case SoundGate::NoAudio:
            return 'N';
        default:
            return '-';
    }
}

// The sound family registered alone in the builtin table.
class SoundBuiltinTable {
public:
    // The table is emptied first so that the sound rows start at index 0, which lets the tests use
    // one index for kSoundBuiltins and for the registered entries.
    SoundBuiltinTable() {
        Builtin_FreeTable();
        InitSoundFunctions();
    }
    // Leaves an empty table behind. A test that needs builtins has to register them again, as the
    // constructor does.
    ~SoundBuiltinTable() {
        Builtin_FreeTable();
        Builtin_CurrentName = nullptr;
    }
};

ScriptValue R(double d) { return ScriptValue::Real(d); }
// The value starts as undefined so that it is well formed before the string is put in. It owns
// that string until ScriptValue_Free, which Call does for the arguments it is given.
ScriptValue S(const char* text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_NewString(&v, text);
    return v;
}

// Calls the builtin by name through the table; the result as the builtin left it.
struct Call {
    // Starting from undefined is what lets a test tell a builtin that wrote no result from one
    // that answered 0 or -1.
    ScriptValue result = ScriptValue::Undefined();
    // Takes the arguments by value and frees them after the call, so callers can pass R() and S()
    // values inline and need not clean up.
    Call(const char* name, std::vector<ScriptValue> args) {
        int32_t id = -1;
        // A fatal ASSERT cannot be used in a constructor, since it returns from the function, so
        // an unknown name is reported as an ordinary failure.
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        Builtin_CallByIndex(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        for (ScriptValue& a : args) ScriptValue_Free(&a);
    }
    // For a Call used within an expression this runs at the end of the full expression, after the
    // answer has been read.
    ~Call() { ScriptValue_Free(&result); }
    bool Undefined() const { return result.Kind() == KIND_UNDEFINED; }
    // Checks the kind first, so an undefined or text result fails the test even when the number
    // stored in it happens to fit.
    double Real() const {
        EXPECT_EQ(result.Kind(), KIND_REAL);
        return result.real;
    }
    // Returns a copy, because the string in the result is freed along with the Call, which is
    // often a temporary.
    std::string Text() const {
        EXPECT_EQ(result.Kind(), KIND_STRING);
        const char* text = ScriptValue_GetString(&result);
        return text != nullptr ? text : "";
    }
};

// Sets the two switches that the gates depend on for the length of a scope.
struct Switches {
    Switches(bool noAudio, bool newSystem) {
        Audio_SetNoAudio(noAudio);
        Audio_SetNewSystem(newSystem);
    }
    // Both switches go back to false and not to their earlier values, so this must not be nested
    // inside a scope that relies on another setting.
    ~Switches() {
        Audio_SetNoAudio(false);
        Audio_SetNewSystem(false);
    }
};

TEST(SoundBuiltinsTable, RowsFollowTheScriptApiInOrderAndAreRegisteredSo) {
    // The sizes are compared first, and fatally, because the loop below uses one index for both
    // arrays.
    ASSERT_EQ(kSoundBuiltinCount, static_cast<int32_t>(std::size(kExpected)));
    // Pins the number itself, so that adding or removing a row in both tables at once still has to
    // be confirmed here.
    ASSERT_EQ(kSoundBuiltinCount, 135);
    SoundBuiltinTable table;
    // Equality holds only because the fixture object registered the sound family alone.
    ASSERT_EQ(Builtin.Count, kSoundBuiltinCount);
    for (int32_t i = 0; i < kSoundBuiltinCount; ++i) {
        SCOPED_TRACE(kExpected[i].name);
        EXPECT_STREQ(kSoundBuiltins[i].name, kExpected[i].name);
        EXPECT_EQ(kSoundBuiltins[i].argumentCount, kExpected[i].count);
        EXPECT_EQ(kSoundBuiltins[i].flag, kExpected[i].flag);
        EXPECT_EQ(GateLetter(kSoundBuiltins[i].gate), kExpected[i].gate);
        const char* name = nullptr;
        // Starts from a value that none of the expected rows has, so a count left unwritten would
        // show up.
        int32_t count = -2;
        BuiltinFunction function = nullptr;
        // The rows are checked twice: above as they stand in the static table, and here as they
        // arrived in the builtin table under the same index.
        ASSERT_TRUE(Builtin_GetEntry(i, &name, &function, &count));
        EXPECT_STREQ(name, kExpected[i].name);
        EXPECT_EQ(count, kExpected[i].count);
        EXPECT_NE(function, nullptr);
    }
    // The constants that go with them.
    if (Constant.Count == 0) Constant_RegisterBuiltins();
    // Scripts pass these names as numbers, so a changed value would alter the meaning of an
    // argument: audio_3d, for instance, has to stay 2.
    const struct {
        const char* name;
        double value;
    } kConstants[] = {{"audio_falloff_none", 0},
                      {"audio_falloff_inverse_distance", 1},
                      {"audio_falloff_inverse_distance_clamped", 2},
                      {"audio_falloff_linear_distance", 3},
                      {"audio_falloff_linear_distance_clamped", 4},
                      {"audio_falloff_exponent_distance", 5},
                      {"audio_falloff_exponent_distance_clamped", 6},
                      {"audio_old_system", 0},
                      {"audio_new_system", 1},
                      {"audio_mono", 0},
                      {"audio_stereo", 1},
                      {"audio_3d", 2}};
    for (const auto& c : kConstants) {
        const ScriptValue* value = Constant_Find(c.name);
        // A missing name ends the test here, before the pointer is used on the next line.
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_EQ(value->real, c.value) << c.name;
    }
}

// Every gated row, called with arguments that would fail if read (undefined),
// returns at once while its gate is closed; the ungated rows run.
TEST(SoundBuiltinsGates, AClosedGateReadsNothingAndLeavesTheResultUndefined) {
    SoundBuiltinTable table;
    // The expected state of both gates is written out rather than computed. Either switch closes
    // the legacy gate, while the no-audio gate closes under "-noaudio" alone, so with the new
    // system by itself only the legacy rows are called.
    const struct {
        bool noAudio;
        bool newSystem;
        bool legacyClosed;
        bool noAudioClosed;
    } kCases[] = {{true, false, true, true}, {false, true, true, false}, {true, true, true, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "noaudio " << c.noAudio << " new " << c.newSystem);
        Switches on(c.noAudio, c.newSystem);
        for (int32_t i = 0; i < kSoundBuiltinCount; ++i) {
            const SoundBuiltinRow& row = kSoundBuiltins[i];
            const bool closed = (row.gate == SoundGate::Legacy && c.legacyClosed) ||
                                (row.gate == SoundGate::NoAudio && c.noAudioClosed);
            // Open rows are left out here because they would read the undefined arguments and
            // report them.
            if (!closed) continue;
            // sound_play and sound_stop read their index first (below).
            if (std::string(row.name) == "sound_play" || std::string(row.name) == "sound_stop") continue;
            SCOPED_TRACE(row.name);
            ErrorCapture errors;
            LogCapture log;
            // The count matches the row, so the only thing wrong with the call is the kind of the
            // arguments. If the builtin read one of them, an error would be captured below.
            Call call(row.name, std::vector<ScriptValue>(row.argumentCount, ScriptValue::Undefined()));
            EXPECT_TRUE(call.Undefined());
            EXPECT_EQ(errors.Text(), "");
            EXPECT_EQ(log.Text(), "");
        }
    }
}

TEST(SoundBuiltinsGates, TheCasesThatMatter) {
    SoundBuiltinTable table;
    {
        // "-noaudio": plays and queries answer nothing at all, not -1 or 0.
        Switches on(true, false);
        // One capture serves the whole block. Take empties it, so the checks that follow see only
        // what came after.
        ErrorCapture errors;
        EXPECT_TRUE(Call("audio_play_sound", {R(0), R(1), R(0)}).Undefined());
        EXPECT_TRUE(Call("audio_exists", {R(0)}).Undefined());
        // With no gate in front, it runs even under "-noaudio" and writes its answer.
        EXPECT_FALSE(Call("audio_stop_recording", {R(0)}).Undefined());  // it has no gate
        EXPECT_EQ(errors.Text(), "");
        // sound_play reads its index before its gate: undefined is fatal even here.
        Call("sound_play", {ScriptValue::Undefined()});
        EXPECT_NE(errors.Take().find("FATAL"), std::string::npos);
        Call("sound_stop", {ScriptValue::Undefined()});
        EXPECT_NE(errors.Take().find("FATAL"), std::string::npos);
        Call("sound_loop", {ScriptValue::Undefined()});
        // sound_loop checks its gate before it reads the index, so the same undefined argument
        // passes unnoticed.
        EXPECT_EQ(errors.Take(), "");
    }
    {
        // The new system: the legacy table is empty; most legacy rows stay silent,
        // the three sound_3d rows gated on "-noaudio" alone report.
        Switches on(false, true);
        // With no sounds in the table, index 0 does not exist, and a row that gets past its gate
        // has something to report.
        Sound_Clear();
        ErrorCapture errors;
        Call("sound_play", {R(0)});
        Call("sound_stop", {R(0)});
        // The index was a valid number, so reading it raised nothing, and the closed gate ended
        // the call before the missing sound was looked up.
        EXPECT_EQ(errors.Take(), "");
        for (const char* name :
             {"sound_3d_set_sound_velocity", "sound_3d_set_sound_distance", "sound_3d_set_sound_cone"}) {
            SCOPED_TRACE(name);
            // The cone takes 7 arguments and the velocity 4. The distance takes 3, so one is
            // removed on the next line.
            std::vector<ScriptValue> args(name == std::string("sound_3d_set_sound_cone") ? 7 : 4, R(0));
            if (name == std::string("sound_3d_set_sound_distance")) args.pop_back();
            Call call(name, std::move(args));
            EXPECT_TRUE(call.Undefined());
            const std::string text = errors.Take();
            // An open gate lets the call reach the lookup. The missing sound is reported as an
            // ordinary error, not a fatal one, and no result is written.
            EXPECT_NE(text.find("Sound does not exist."), std::string::npos) << text;
            EXPECT_EQ(text.find("FATAL"), std::string::npos) << text;
        }
        // A text where a number is expected is converted, not refused.
        EXPECT_EQ(Call("audio_exists", {S("12345")}).Real(), 0.0);
        // Listener 0 is there without being created, so the count is 1.
        EXPECT_EQ(Call("audio_get_listener_count", {}).Real(), 1.0);
        EXPECT_EQ(errors.Text(), "");
    }
}

// Covers rows whose answer does not depend on a loaded sound. Most of the music rows log that they
// are deprecated and leave the result undefined, but audio_music_is_playing also writes 0. The
// sync group rows answer 0 although no group was made here.
TEST(SoundBuiltinsAnswers, FixedAnswersLogLinesAndMci) {
    SoundBuiltinTable table;
    Switches on(false, true);
    ErrorCapture errors;
    const struct {
        const char* name;
        std::vector<double> args;
        const char* line;  // logged, or null
        // True when the row writes 0 as its result, false when the result stays undefined.
        bool writes;
    } kCases[] = {
        {"audio_play_music", {0, 0}, "audio_play_music :: deprecated function\n", false},
        {"audio_stop_music", {}, "audio_stop_music :: deprecated function\n", false},
        {"audio_pause_music", {}, "audio_pause_music :: deprecated function\n", false},
        {"audio_resume_music", {}, "audio_resume_music :: deprecated function\n", false},
        {"audio_music_is_playing", {}, "audio_music_is_playing :: deprecated function\n", true},
        {"audio_music_gain", {0, 0}, "audio_music_gain :: deprecated function\n", false},
        {"audio_destroy_sync_group", {0}, nullptr, true},
        {"audio_start_sync_group", {0}, nullptr, true},
        {"audio_pause_sync_group", {0}, nullptr, true},
        {"audio_resume_sync_group", {0}, nullptr, true},
        {"audio_stop_sync_group", {0}, nullptr, true},
        {"audio_sync_group_debug", {0}, nullptr, true},
        {"audio_debug", {0}, nullptr, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        std::vector<ScriptValue> args;
        for (double d : c.args) args.push_back(R(d));
        Call call(c.name, std::move(args));
        // Real() also checks that the result is a number, so the two branches tell a written 0
        // from an untouched result.
        if (c.writes)
            EXPECT_EQ(call.Real(), 0.0);
        else
            EXPECT_TRUE(call.Undefined());
        // A row without a line must log nothing at all, which is compared just as strictly.
        EXPECT_EQ(log.Text(), c.line != nullptr ? c.line : "");
    }
    LogCapture log;
    // The answer is an empty string, not undefined, so a script can go on using it as text.
    EXPECT_EQ(Call("MCI_command", {S("status cdaudio mode")}).Text(), "");
    EXPECT_EQ(log.Text(), "MCI_command: MCI is not supported\n");
    EXPECT_EQ(errors.Text(), "");
}

TEST(SoundBuiltinsAnswers, CdRowsAnswerTheDeviceWithoutADrive) {
    SoundBuiltinTable table;
    Switches on(false, false);
    // Chooses the state without a drive explicitly, so the test does not depend on the machine or
    // on a device set by another test.
    CD_SetDevice(nullptr);
    EXPECT_EQ(Call("cd_present", {}).Real(), 0.0);
    EXPECT_EQ(Call("cd_number", {}).Real(), 0.0);
    EXPECT_EQ(Call("cd_playing", {}).Real(), 0.0);
    EXPECT_EQ(Call("cd_track_length", {R(1)}).Real(), 0.0);
    // The play command writes no result, unlike the queries above, which answer 0.
    EXPECT_TRUE(Call("cd_play", {R(1), R(2)}).Undefined());
}

// The legacy rows over a table of sounds on the back end.
class LegacySoundBuiltinsTest : public AudioEngineTest {
protected:
    void SetUp() override {
        // The legacy table is global, so sounds left over from another test are removed before
        // this one is filled.
        Sound_Clear();
        AudioEngineTest::SetUp();
        // The legacy gate is closed under the new system. This comes after the base set-up so that
        // it is the setting in force when the test runs.
        Audio_SetNewSystem(false);
        if (HasFatalFailure()) return;
        dataimage::SoundDesc blip = Sound("snd_blip", 0, 0);
        blip.type = ".wav";
        blip.fileName = "snd_blip.wav";
        blip.group = 0;  // the preload word: no slot until asked
        image_ = BuildSoundImage({blip, blip}, {MakeWav(4410)});
        // Sound_Init writes its reason here when it fails, and the assertion below prints it.
        char error[256] = "";
        // The call is given the whole image with the offset and size of one part. Wave_Init below
        // gets the same bytes but the part that holds the audio data.
        ASSERT_TRUE(Sound_Init(image_.bytes.data(), static_cast<uint32_t>(image_.bytes.size()), image_.sondOffset,
                               image_.sondSize, error, sizeof error))
            << error;
        ASSERT_TRUE(Wave_Init(image_.bytes.data(), static_cast<uint32_t>(image_.bytes.size()), image_.audoOffset,
                              image_.audoSize));
    }
    void TearDown() override {
        AudioEngineTest::TearDown();
        // Emptied after the engine is down, so that no legacy sound is left for the tests that
        // follow.
        Sound_Clear();
    }
    // A member and not a local variable, so the image's bytes stay in memory for the whole test.
    SoundImage image_;
    // Built with the fixture object, before SetUp, and destroyed after TearDown, so the builtins
    // can be called at any point of the test.
    SoundBuiltinTable table_;
};

TEST_F(LegacySoundBuiltinsTest, ADeletedSoundIsSilentForIsPlayingAndReportedElsewhere) {
    ErrorCapture errors;
    // Deleting leaves the other index as it is: sound 0 keeps its number, and 1 becomes an index
    // without a sound.
    ASSERT_TRUE(Sound_Delete(1));
    EXPECT_EQ(Call("sound_isplaying", {R(1)}).Real(), 0.0);
    // Index 99 never existed. sound_isplaying treats it like the deleted sound and answers 0
    // without a report.
    EXPECT_EQ(Call("sound_isplaying", {R(99)}).Real(), 0.0);
    EXPECT_EQ(errors.Take(), "");
    const struct {
        const char* name;
        int32_t count;
    } kReporting[] = {{"sound_stop", 1}, {"sound_play", 1}, {"sound_loop", 1},       {"sound_volume", 2},
                      {"sound_fade", 3}, {"sound_pan", 2},  {"sound_effect_echo", 6}};
    for (const auto& c : kReporting) {
        SCOPED_TRACE(c.name);
        // Only the index in the first argument matters, because the missing sound is reported
        // before the remaining values could have an effect.
        std::vector<ScriptValue> args(c.count, R(0));
        args[0] = R(1);
        EXPECT_TRUE(Call(c.name, std::move(args)).Undefined());
        const std::string text = errors.Take();
        EXPECT_NE(text.find("Sound does not exist."), std::string::npos) << text;
        // The report is an ordinary error: the game may go on, and the result stays undefined.
        EXPECT_EQ(text.find("FATAL"), std::string::npos) << text;
    }
}

TEST_F(LegacySoundBuiltinsTest, PanPreparesTheSlotAndPlayVolumeAndStopReachTheSample) {
    ErrorCapture errors;
    // -1 means that no slot has been given yet. The descriptor's group word keeps the sound from
    // being loaded at the start.
    ASSERT_EQ(Sound_Data(0)->slot, -1);
    Call("sound_pan", {R(0), R(-1)});
    const int32_t slot = Sound_Data(0)->slot;
    ASSERT_GE(slot, 0);
    ASSERT_NE(Sound_Slot(slot)->sample, nullptr);  // the sample is loaded
    // Preparing the slot loads the sample but does not start it.
    EXPECT_EQ(Call("sound_isplaying", {R(0)}).Real(), 0.0);

    Call("sound_volume", {R(0), R(0.25)});
    EXPECT_EQ(Sound_Data(0)->volume, 0.25);  // stored: later plays apply it
    Call("sound_fade", {R(0), R(0.75), R(1000)});
    EXPECT_EQ(Sound_Data(0)->volume, 0.25);  // a fade does not store
    // Looping keeps the sound going until it is stopped, so the next check does not depend on how
    // fast the test runs; the sound itself is only a tenth of a second long.
    Call("sound_loop", {R(0)});
    EXPECT_EQ(Call("sound_isplaying", {R(0)}).Real(), 1.0);
    Call("sound_stop", {R(0)});
    EXPECT_EQ(Call("sound_isplaying", {R(0)}).Real(), 0.0);
    Call("sound_play", {S("0")});  // the index as a text
    EXPECT_EQ(Call("sound_isplaying", {R(0)}).Real(), 1.0);
    // Stops the sound without being given its index, while it is still playing from the call
    // above.
    Call("sound_stop_all", {});
    EXPECT_EQ(Call("sound_isplaying", {R(0)}).Real(), 0.0);
    EXPECT_EQ(errors.Text(), "");
}

// The engine rows over one WAV asset on the back end.
class EngineBuiltinsTest : public AudioEngineTest {
protected:
    void SetUp() override {
        AudioEngineTest::SetUp();
        if (HasFatalFailure()) return;
        image_ = BuildSoundImage({Sound("snd_tone", kSoundKindWav, 0)}, {MakeWav(44100)});
        LoadSoundImage(image_);
        // Done here so that the tests can ask for the length and play asset 0 right away.
        Audio_PrepareAll();
    }
    SoundImage image_;
    SoundBuiltinTable table_;
};

TEST_F(EngineBuiltinsTest, EmitterAndListenerRowsPassTheirArgumentsInOrder) {
    ErrorCapture errors;
    const double e = Call("audio_emitter_create", {}).Real();
    ASSERT_GE(e, 0.0);
    EXPECT_EQ(Call("audio_emitter_exists", {R(e)}).Real(), 1.0);
    // The values differ from one another, and the velocity is negative, so a swapped axis or a
    // position stored as velocity would show in the getters below.
    Call("audio_emitter_position", {R(e), R(1), R(2), R(3)});
    Call("audio_emitter_velocity", {R(e), R(-4), R(-5), R(-6)});
    Call("audio_emitter_gain", {R(e), R(0.5)});
    Call("audio_emitter_pitch", {R(e), R(2)});
    const struct {
        const char* getter;
        double value;
    } kReads[] = {{"audio_emitter_get_x", 1},      {"audio_emitter_get_y", 2},    {"audio_emitter_get_z", 3},
                  {"audio_emitter_get_vx", -4},    {"audio_emitter_get_vy", -5},  {"audio_emitter_get_vz", -6},
                  {"audio_emitter_get_gain", 0.5}, {"audio_emitter_get_pitch", 2}};
    for (const auto& r : kReads) EXPECT_EQ(Call(r.getter, {R(e)}).Real(), r.value) << r.getter;

    const double voice = Call("audio_play_sound_on", {R(e), R(0), R(1), R(5)}).Real();
    // Voice ids lie above 400000, so this tells a started voice from the 0 or -1 of a refusal.
    ASSERT_GT(voice, 400000.0);
    EXPECT_EQ(Call("audio_is_playing", {R(voice)}).Real(), 1.0);
    // The voice is already playing on the emitter. The new falloff has to reach its source: 10 as
    // reference distance, 20 as maximum and 3 as rolloff factor.
    Call("audio_emitter_falloff", {R(e), R(10), R(20), R(3)});
    ALfloat reference = 0, maximum = 0, rolloff = 0;
    // The values are read from the OpenAL source itself, to see that they went further than the
    // emitter's own fields.
    const ALuint source = Audio_FindVoice(static_cast<int32_t>(voice))->Source();
    alGetSourcef(source, AL_REFERENCE_DISTANCE, &reference);
    alGetSourcef(source, AL_MAX_DISTANCE, &maximum);
    alGetSourcef(source, AL_ROLLOFF_FACTOR, &rolloff);
    EXPECT_EQ(reference, 10.0f);
    EXPECT_EQ(maximum, 20.0f);
    EXPECT_EQ(rolloff, 3.0f);
    Call("audio_emitter_free", {R(e)});
    EXPECT_EQ(Call("audio_emitter_exists", {R(e)}).Real(), 0.0);

    // Listener 0 by the first forms, any listener by their twins.
    Call("audio_listener_position", {R(7), R(8), R(9)});
    // The first argument of the set forms is the listener, followed by the same values that the
    // short forms take for listener 0.
    Call("audio_listener_set_velocity", {R(0), R(1), R(2), R(3)});
    Call("audio_listener_orientation", {R(0), R(0), R(-1), R(0), R(1), R(0)});
    Call("audio_listener_set_position", {R(1), R(100), R(100), R(100)});  // no such listener
    const double map = Call("audio_listener_get_data", {R(0)}).Real();
    // Still 7 and not 100: the call for listener 1 was ignored and did not fall back to listener
    // 0.
    EXPECT_EQ(MapReal(static_cast<int32_t>(map), "x"), 7.0);
    EXPECT_EQ(MapReal(static_cast<int32_t>(map), "z"), 9.0);
    EXPECT_EQ(MapReal(static_cast<int32_t>(map), "vy"), 2.0);
    // The orientation is given as the look-at vector (0, 0, -1) followed by the up vector (0, 1,
    // 0), so -1 belongs to lookat_z and 1 to up_y.
    EXPECT_EQ(MapReal(static_cast<int32_t>(map), "lookat_z"), -1.0);
    EXPECT_EQ(MapReal(static_cast<int32_t>(map), "up_y"), 1.0);
    // A listener that does not exist gives -1 in place of a map.
    EXPECT_EQ(Call("audio_listener_get_data", {R(1)}).Real(), -1.0);
    Call("audio_master_gain", {R(0.25)});
    EXPECT_EQ(Call("audio_get_master_gain", {R(0)}).Real(), 0.25);
    Call("audio_set_master_gain", {R(0), R(-2)});
    // A negative gain is raised to 0.
    EXPECT_EQ(Call("audio_get_master_gain", {R(0)}).Real(), 0.0);
    EXPECT_EQ(Call("audio_get_listener_count", {}).Real(), 1.0);
    EXPECT_EQ(errors.Text(), "");
}

TEST_F(EngineBuiltinsTest, MasksKeepAll32Bits) {
    const double voice = Call("audio_play_sound", {R(0), R(1), R(0)}).Real();
    ASSERT_GT(voice, 400000.0);
    const double e = Call("audio_emitter_create", {}).Real();
    // 2147483648 is the top bit alone and 2147483653 is the top bit plus 5; neither fits a signed
    // 32-bit integer. 4294967295 has all 32 bits set. These would be lost or come back negative if
    // a mask passed through a signed number on its way.
    const double kMasks[] = {1, 2147483648.0, 2147483653.0, 4294967295.0, -1};
    for (double mask : kMasks) {
        SCOPED_TRACE(mask);
        // -1 is the usual way to write "all bits", and it reads back as the unsigned 4294967295.
        const double expected = mask < 0 ? 4294967295.0 : mask;
        Call("audio_sound_set_listener_mask", {R(voice), R(mask)});
        EXPECT_EQ(Call("audio_sound_get_listener_mask", {R(voice)}).Real(), expected);
        Call("audio_emitter_set_listener_mask", {R(e), R(mask)});
        EXPECT_EQ(Call("audio_emitter_get_listener_mask", {R(e)}).Real(), expected);
        Call("audio_set_listener_mask", {R(mask)});
        EXPECT_EQ(Call("audio_get_listener_mask", {}).Real(), expected);
    }
    // The global mask is not tied to a voice or an emitter, so it is put back to 1 for the tests
    // that come later.
    Call("audio_set_listener_mask", {R(1)});
}

TEST_F(EngineBuiltinsTest, PlaybackRowsAnswerTheVoiceAndItsState) {
    ErrorCapture errors;
    // 1 is the value of audio_new_system, which is in use here.
    EXPECT_EQ(Call("audio_system", {}).Real(), 1.0);
    EXPECT_EQ(Call("audio_exists", {R(0)}).Real(), 1.0);
    EXPECT_EQ(Call("audio_exists", {R(1)}).Real(), 0.0);
    EXPECT_EQ(Call("audio_get_name", {R(0)}).Text(), "snd_tone");
    // 44100 samples at 44100 Hz last one second.
    EXPECT_NEAR(Call("audio_sound_length", {R(0)}).Real(), 1.0, 1e-6);
    EXPECT_EQ(Call("audio_get_type", {R(0)}).Real(), 0.0);
    // Group 0 reads as loaded although nothing called audio_group_load for it.
    EXPECT_EQ(Call("audio_group_is_loaded", {R(0)}).Real(), 1.0);
    EXPECT_EQ(Call("audio_group_load_progress", {R(0)}).Real(), 100.0);

    const double voice = Call("audio_play_sound_at", {R(0), R(1), R(2), R(3), R(10), R(100), R(1), R(0), R(1)}).Real();
    ASSERT_GT(voice, 400000.0);
    // With a fade time of 0 the gain takes effect at once, so the next line can read it back
    // without a tick.
    Call("audio_sound_gain", {R(voice), R(0.5), R(0)});
    EXPECT_EQ(Call("audio_sound_get_gain", {R(voice)}).Real(), 0.5);
    Call("audio_sound_pitch", {R(voice), R(1.5)});
    EXPECT_EQ(Call("audio_sound_get_pitch", {R(voice)}).Real(), 1.5);
    Call("audio_pause_sound", {R(voice)});
    EXPECT_EQ(Call("audio_is_paused", {R(voice)}).Real(), 1.0);
    Call("audio_resume_sound", {R(voice)});
    // Resuming clears the paused state, and the voice counts as playing again under the same id.
    EXPECT_EQ(Call("audio_is_paused", {R(voice)}).Real(), 0.0);
    EXPECT_EQ(Call("audio_is_playing", {R(voice)}).Real(), 1.0);
    Call("audio_stop_all", {});  // soft: silent now, gone at the next tick
    Sound_Tick();
    EXPECT_EQ(Call("audio_is_playing", {R(voice)}).Real(), 0.0);
    // A missing asset gives 0 here, whereas the two stream rows below answer -1 when they fail.
    EXPECT_EQ(Call("audio_play_sound", {R(99), R(1), R(0)}).Real(), 0.0);  // no such asset
    EXPECT_EQ(Call("audio_create_stream", {S("no_such_music.ogg")}).Real(), -1.0);
    EXPECT_EQ(Call("audio_destroy_stream", {R(300000)}).Real(), -1.0);
    errors.Take();  // the missing file's report
    EXPECT_EQ(errors.Text(), "");
}

// audio_sound_gain's gate is "-noaudio" alone; with the old system it still reads its
// arguments and sets nothing.
TEST_F(EngineBuiltinsTest, SoundGainSetsNothingUnderTheOldSystemAndStillReadsItsArguments) {
    ErrorCapture errors;
    // The voice is started while the new system is still on, so that there is a playing voice to
    // aim at after the switch.
    const double voice = Call("audio_play_sound", {R(0), R(1), R(1)}).Real();
    ASSERT_GT(voice, 400000.0);
    Audio_SetNewSystem(false);
    // The first argument may be an asset or a voice. Both are tried, since their gains are kept
    // apart.
    Call("audio_sound_gain", {R(0), R(0.25), R(0)});
    Call("audio_sound_gain", {R(voice), R(0.25), R(0)});
    EXPECT_EQ(errors.Text(), "");
    // "loud" cannot be converted to a number, unlike a text such as "12345". The report shows that
    // the arguments are read even though nothing will be set. They are counted from 1, so the gain
    // is argument 2.
    Call("audio_sound_gain", {R(voice), S("loud"), R(0)});
    EXPECT_NE(errors.Take().find("audio_sound_gain argument 2 incorrect type"), std::string::npos);
    Audio_SetNewSystem(true);
    // Both gains are still 1: neither call made under the old system had an effect, at once or
    // later.
    EXPECT_EQ(Audio_GetGain(0), 1.0f);
    EXPECT_EQ(Audio_GetGain(static_cast<int32_t>(voice)), 1.0f);
    // The same kind of call now works, which shows that the switch held the earlier ones back and
    // not their arguments.
    Call("audio_sound_gain", {R(0), R(0.25), R(0)});
    Call("audio_sound_gain", {R(voice), R(0.5), R(0)});
    EXPECT_EQ(Audio_GetGain(0), 0.25f);
    // The voice answers its own gain of 0.5 and not the product with the asset's, which would be
    // 0.125.
    EXPECT_EQ(Audio_GetGain(static_cast<int32_t>(voice)), 0.5f);
}

TEST_F(EngineBuiltinsTest, BufferSoundsAndQueuesPassTheirArgumentsInOrder) {
    ErrorCapture errors;
    const int32_t buffer = Buffer_Create(8820, 0, 1);
    std::memset(Buffer_Data(buffer)->GetData(), 0, 8820);
    // buffer_s16 (4), mono; offset 0 and length 0: the whole buffer.
    const double sound = Call("audio_create_buffer_sound", {R(buffer), R(4), R(44100), R(0), R(0), R(0)}).Real();
    // Buffer sound ids start at 100000, so this is the first slot of an empty table.
    ASSERT_EQ(sound, 100000.0);
    // 8820 bytes are 4410 samples of 16 bits, which last 0.1 s at 44100 Hz.
    EXPECT_NEAR(Call("audio_sound_length", {R(sound)}).Real(), 0.1, 1e-6);
    const double voice = Call("audio_play_sound", {R(sound), R(1), R(1)}).Real();
    EXPECT_EQ(Call("audio_is_playing", {R(voice)}).Real(), 1.0);
    EXPECT_EQ(Call("audio_free_buffer_sound", {R(sound)}).Real(), 1.0);
    EXPECT_EQ(Call("audio_free_buffer_sound", {R(sound)}).Real(), 0.0);
    // Freeing the buffer sound also stopped the voice that was playing it.
    EXPECT_EQ(Call("audio_is_playing", {R(voice)}).Real(), 0.0);

    const double queue = Call("audio_create_play_queue", {R(4), R(22050), R(0)}).Real();
    // Queue ids start at 200000, clear of both the buffer sounds and the voices.
    ASSERT_EQ(queue, 200000.0);
    // Offset 4410 and length 4410 of the buffer: a quarter of the data, 0.1 s at 22050.
    const double queued = Call("audio_queue_sound", {R(queue), R(buffer), R(4410), R(4410)}).Real();
    // The answer is the queue's voice. It exists now but plays only after the next call.
    EXPECT_GT(queued, 400000.0);
    EXPECT_GT(Call("audio_play_sound", {R(queue), R(1), R(0)}).Real(), 400000.0);  // starts the queue's voice
    // audio_is_playing is asked with the queue's own id here, not with the id of its voice.
    EXPECT_EQ(Call("audio_is_playing", {R(queue)}).Real(), 1.0);
    EXPECT_EQ(Call("audio_free_play_queue", {R(queue)}).Real(), 1.0);
    EXPECT_EQ(Call("audio_free_play_queue", {R(queue)}).Real(), 0.0);
    // 7 is none of audio_mono, audio_stereo and audio_3d, so no queue is made.
    EXPECT_EQ(Call("audio_create_play_queue", {R(4), R(22050), R(7)}).Real(), -1.0);  // channels refused
    EXPECT_NE(errors.Take().find("audio_create_play_queue: channels should be"), std::string::npos);
    Sound_Tick();
    Buffer_Free(buffer);
}

// The dispatch writes the index of the event's map here, where Fire picks it up.
int32_t g_asyncLoad = -1;
std::vector<std::string> g_events;
// Turns an event into one line of text, subtype, type and group, such as "72 audiogroup_load 1",
// so a test can compare a whole delivery at once.
void Fire(int32_t subtype) {
    // An event an earlier test of the process left pending has no group.
    const double group = MapReal(g_asyncLoad, "group_id");
    // A group that is missing from the map reads as NaN, and converting NaN to an integer is
    // undefined in C++, so a dash is written instead.
    g_events.push_back(std::to_string(subtype) + " " + MapText(g_asyncLoad, "type") + " " +
                       (std::isnan(group) ? std::string("-") : std::to_string(static_cast<int>(group))));
}
// Delivers what is pending and returns a copy of the lines. Calling it before a test's own steps
// drops events left from earlier ones.
std::vector<std::string> Deliver() {
    g_events.clear();
    Async_DispatchRequests(Fire, &g_asyncLoad);
    return g_events;
}

// Under "-noaudio" nothing is loaded, yet a game waiting for its group's load event
// gets it: the group reads as loaded from its load on.
TEST(SoundBuiltinsGroups, UnderNoAudioALoadPostsItsEventAndTheGroupReadsLoaded) {
    SoundBuiltinTable table;
    // No engine is started for this test: under "-noaudio" the group rows have to work from the
    // group records alone.
    Switches on(true, false);
    // Creates the records 0 to 2, which makes 3 the first index without one.
    Audio.Groups.Create(3);
    Deliver();
    ErrorCapture errors;
    EXPECT_EQ(Call("audio_group_is_loaded", {R(1)}).Real(), 0.0);
    // The progress follows the same mark as is_loaded and jumps from 0 to 100, with no steps
    // between.
    EXPECT_EQ(Call("audio_group_load_progress", {R(1)}).Real(), 0.0);
    // Group 0 counts as loaded from the start, without a mark.
    EXPECT_EQ(Call("audio_group_is_loaded", {R(0)}).Real(), 1.0);
    EXPECT_EQ(Call("audio_group_load", {R(1)}).Real(), 1.0);
    EXPECT_EQ(Call("audio_group_load", {R(1)}).Real(), 0.0);  // loaded already: no second event
    // Group 0 has nothing to load, so the call ends at the gate and writes no result, unlike the
    // repeated load of group 1, which answers 0.
    EXPECT_TRUE(Call("audio_group_load", {R(0)}).Undefined());
    EXPECT_TRUE(Call("audio_group_load", {R(3)}).Undefined());  // no record: the gate
    EXPECT_TRUE(Call("audio_group_is_loaded", {R(7)}).Undefined());
    // There is a single event although group 1 was asked for twice, and none for groups 0 and 3.
    EXPECT_EQ(Deliver(), std::vector<std::string>{"72 audiogroup_load 1"});
    EXPECT_EQ(Call("audio_group_is_loaded", {R(1)}).Real(), 1.0);
    EXPECT_EQ(Call("audio_group_load_progress", {R(1)}).Real(), 100.0);
    // The mark belongs to one group: loading group 1 leaves group 2 unloaded.
    EXPECT_EQ(Call("audio_group_is_loaded", {R(2)}).Real(), 0.0);
    EXPECT_TRUE(Call("audio_group_unload", {R(1)}).Undefined());  // the other rows keep their gate
    EXPECT_TRUE(Call("audio_group_name", {R(1)}).Undefined());
    EXPECT_EQ(errors.Text(), "");
    // The game's end forgets the marks: the next game's load posts its event again.
    AudioBuiltins_ForgetNoAudioGroups();
    EXPECT_EQ(Call("audio_group_is_loaded", {R(1)}).Real(), 0.0);
    EXPECT_EQ(Call("audio_group_load", {R(1)}).Real(), 1.0);
    EXPECT_EQ(Deliver(), std::vector<std::string>{"72 audiogroup_load 1"});
    // The records and the marks are separate global state. Both are cleared, or a later test would
    // find group 1 loaded already.
    Audio.Groups.Free();
    AudioBuiltins_ForgetNoAudioGroups();
}

TEST_F(EngineBuiltinsTest, SyncGroupRowsTakeTheLoopFlagAsAboveZeroAndAnswerZero) {
    ErrorCapture errors;
    // The argument becomes an integer before it is compared with zero: 0.5 turns into 0 and does
    // not loop, while 2.9 stays above zero and does. Negative values do not loop either.
    const struct {
        double argument;
        bool loops;
    } kCases[] = {{0.5, false}, {1, true}, {-3, false}, {2.9, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.argument);
        const double id = Call("audio_create_sync_group", {R(c.argument)}).Real();
        ASSERT_GE(id, 0.0);
        // Fatal, because the next line reads the group through this pointer.
        ASSERT_NE(Audio_GetSyncGroup(static_cast<int32_t>(id)), nullptr);
        EXPECT_EQ(Audio_GetSyncGroup(static_cast<int32_t>(id))->Loops(), c.loops);
        // The order runs through a group's life, with the destruction last, since the checks below
        // expect the group to be gone. The group has no sounds in it, and the rows still answer 0.
        for (const char* name : {"audio_start_sync_group", "audio_pause_sync_group", "audio_resume_sync_group",
                                 "audio_stop_sync_group", "audio_destroy_sync_group"}) {
            EXPECT_EQ(Call(name, {R(id)}).Real(), 0.0) << name;
        }
        EXPECT_EQ(Audio_GetSyncGroup(static_cast<int32_t>(id)), nullptr);
        // After the destruction the two queries differ: is_playing answers 0, and the track
        // position answers -1, which is not a possible position.
        EXPECT_EQ(Call("audio_sync_group_is_playing", {R(id)}).Real(), 0.0);
        EXPECT_EQ(Call("audio_sync_group_get_track_pos", {R(id)}).Real(), -1.0);
    }
    // A WAV asset does not play in a sync group.
    const double id = Call("audio_create_sync_group", {R(0)}).Real();
    EXPECT_EQ(Call("audio_play_in_sync_group", {R(id), R(0), R(0), R(0)}).Real(), -1.0);
    // The refused sound leaves the group intact, and it is destroyed in the usual way.
    EXPECT_EQ(Call("audio_destroy_sync_group", {R(id)}).Real(), 0.0);
    EXPECT_EQ(errors.Text(), "");
}

}  // namespace audio_builtins_test
