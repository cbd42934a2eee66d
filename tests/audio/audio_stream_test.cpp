// Streamed Ogg playback on the null back end: which worker and channel a source
// streams through, the commands of one frame (play with pause, stop or seek), the
// end of a sound, files that do not open or decode, and streams made from a file
// name.
#include <AL/al.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "audio/assets/audio_stream.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_gain.h"
#include "audio_test_support.h"
#include "core/save_area.h"
#include "support/temp_save_area.h"

namespace audio_stream_test {

using namespace audiotest;
namespace fs = std::filesystem;

ALint SourceStateOf(int32_t voiceId) {
    const CAudioVoice* voice = Audio_FindVoice(voiceId);
    ALint state = 0;
    if (voice != nullptr) alGetSourcei(voice->Source(), AL_SOURCE_STATE, &state);
    return state;
}

// Frames (a tick every 5 ms) until `done` holds; false after `seconds`.
bool RunUntil(const std::function<bool()>& done, double seconds = 5.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Sound_Tick();
    }
    return true;
}

// Waits for the workers' passes to take what the main thread posted.
void LetWorkersRun() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

dataimage::SoundDesc Streamed(const std::string& name, const std::string& file) {
    dataimage::SoundDesc s = Sound(name, kSoundKindStreamed, -1);
    s.fileName = file;
    return s;
}

// The engine, a game folder with the fixtures under names of their own, and sounds:
// 0 "mus_tone" (1 s file), 1 "mus_long" (20 s file), 2 "mus_bad" (not Ogg),
// 3 "mus_empty" (no samples), 4 "mus_3ch" (three channels), 5 "mus_missing" (no
// file), 6 "snd_ogg" (1 s, compressed in memory).
class StreamTest : public AudioEngineTest {
protected:
    void SetUp() override {
        AudioEngineTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_FALSE(area_.Root().empty());
        game_ = area_.Root() / "game";
        fs::create_directories(game_);
        LoadSave_SetGameFolder(game_.c_str());
        Write("Tone.ogg", ReadFixture("tone_mono.ogg"));
        Write("long.ogg", ReadFixture("tone_20s.ogg"));
        Write("bad.ogg", std::vector<uint8_t>(4000, 0x5A));
        Write("empty.ogg", ReadFixture("empty.ogg"));
        Write("three.ogg", ReadFixture("tone_3ch.ogg"));
        dataimage::SoundDesc compressed = Sound("snd_ogg", kSoundKindCompressed, 0);
        image_ = BuildSoundImage({Streamed("mus_tone", "Tone.ogg"), Streamed("mus_long", "long.ogg"),
                                  Streamed("mus_bad", "bad.ogg"), Streamed("mus_empty", "empty.ogg"),
                                  Streamed("mus_3ch", "three.ogg"), Streamed("mus_missing", "none.ogg"), compressed},
                                 {ReadFixture("tone_stereo.ogg")});
        LoadSoundImage(image_);
        Audio_PrepareAll();
    }
    void TearDown() override {
        AudioEngineTest::TearDown();
        LoadSave_SetGameFolder(nullptr);
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(game_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The voice's channel.
    static SOggChannel* ChannelOf(int32_t voiceId) {
        const CAudioVoice* voice = Audio_FindVoice(voiceId);
        return voice != nullptr ? Audio.Ogg.FindChannel(voice->sourceIndex) : nullptr;
    }
    // The voice was released (its sound ended and the tick saw it).
    static bool Released(int32_t voiceId) { return Audio_FindVoice(voiceId) == nullptr; }

    TempSaveArea area_{"StreamTest"};
    fs::path game_;
    SoundImage image_;
};

TEST_F(StreamTest, SourcesMapOntoWorkersAndChannels) {
    EXPECT_EQ(Audio.Ogg.WorkerCount(), 4);
    EXPECT_EQ(Audio.Ogg.ChannelTotal(), 128);
    EXPECT_EQ(Audio.Ogg.FindChannel(5), nullptr);  // no worker before its first use
    const std::pair<int32_t, std::pair<int32_t, int32_t>> cases[] = {{0, {0, 0}}, {5, {1, 1}}, {127, {3, 31}}};
    for (auto [source, expected] : cases) {
        int32_t channel = -1;
        COggThread* worker = Audio.Ogg.GetThread(source, &channel);
        ASSERT_NE(worker, nullptr) << source;
        EXPECT_EQ(worker, Audio.Ogg.Worker(expected.first)) << source;
        EXPECT_EQ(channel, expected.second) << source;
        EXPECT_EQ(worker->ChannelCount(), 32);
        SOggChannel* found = Audio.Ogg.FindChannel(source);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->sourceIndex, source);
        EXPECT_EQ(found->source, Audio_Source(source));
    }
    EXPECT_EQ(Audio.Ogg.GetThread(128, nullptr), nullptr);
}

TEST_F(StreamTest, AFilePlaysToItsEndAndItsVoiceIsReleased) {
    for (int32_t sound : {0, 6}) {  // from a file, and from memory
        const int32_t voice = Audio_PlaySimpleSound(sound, 1, 0);
        ASSERT_GT(voice, 400000) << sound;
        EXPECT_TRUE(Audio_IsPlaying(voice));
        ASSERT_TRUE(RunUntil([&] { return SourceStateOf(voice) == AL_PLAYING; })) << sound;
        EXPECT_TRUE(Audio_IsPlaying(voice));
        // One second of sound: still playing halfway, then drained and released.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Sound_Tick();
        EXPECT_TRUE(Audio_IsPlaying(voice)) << sound;
        EXPECT_TRUE(RunUntil([&] { return Released(voice); }, 5.0)) << sound;
        EXPECT_FALSE(Audio_IsPlaying(sound));
    }
}

TEST_F(StreamTest, PlayAndPauseInOneFrameStartsPausedAndResumesFromTheStart) {
    const int32_t voice = Audio_PlaySimpleSound(1, 1, 0);
    Audio_Pause(voice);
    ASSERT_TRUE(RunUntil([&] { return SourceStateOf(voice) == AL_PAUSED; }));
    LetWorkersRun();
    Sound_Tick();
    EXPECT_EQ(SourceStateOf(voice), AL_PAUSED);
    EXPECT_LT(Audio_GetTrackPos(voice), 0.05f);
    Audio_Resume(voice);
    EXPECT_EQ(SourceStateOf(voice), AL_PLAYING);
    EXPECT_LT(Audio_GetTrackPos(voice), 0.2f);
}

TEST_F(StreamTest, PlayAndStopInOneFrameSoundsNothingAndReleasesTheVoice) {
    const int32_t voice = Audio_PlaySimpleSound(1, 1, 0);
    CAudioVoice* record = Audio_FindVoice(voice);
    ASSERT_NE(record, nullptr);
    record->Stop(true);
    EXPECT_TRUE(record->active);  // until the worker has handled the stop
    ASSERT_TRUE(RunUntil([&] { return !record->active; }));
    ALint state = 0, queued = -1;
    alGetSourcei(record->Source(), AL_SOURCE_STATE, &state);
    alGetSourcei(record->Source(), AL_BUFFERS_QUEUED, &queued);
    EXPECT_NE(state, AL_PLAYING);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(Audio.Ogg.FindChannel(record->sourceIndex)->buffersPlayed.load(), 0);
}

TEST_F(StreamTest, PlayAndSeekInOneFrameStartsThereAndCountsFromThere) {
    const int32_t voice = Audio_PlaySimpleSound(1, 1, 0);
    Audio_SetTrackPosition(voice, 12.5f);
    ASSERT_TRUE(RunUntil([&] { return SourceStateOf(voice) == AL_PLAYING; }));
    const float at = Audio_GetTrackPos(voice);
    EXPECT_GE(at, 12.5f);
    EXPECT_LT(at, 12.9f);
    // A seek while playing moves it again.
    Audio_SetTrackPosition(voice, 3.0f);
    ASSERT_TRUE(RunUntil([&] { return Audio_GetTrackPos(voice) < 4.0f; }));
    EXPECT_GE(Audio_GetTrackPos(voice), 3.0f);
}

TEST_F(StreamTest, StreamsThatCannotPlayEndTheirVoiceWithTheWorkersLine) {
    struct Case {
        int32_t sound;
        bool loop;
        const char* line;
    };
    const Case cases[] = {
        {2, false, "ov_open error "},
        {3, false, nullptr},  // nothing to play
        {3, true, nullptr},   // and looping it does not spin
        {4, false, "has 3 channels: only mono and stereo are streamed"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const int32_t voice = Audio_PlaySimpleSound(c.sound, 1, c.loop ? 1 : 0);
        ASSERT_GT(voice, 400000) << c.sound;
        const int32_t source = Audio_FindVoice(voice)->sourceIndex;
        EXPECT_TRUE(RunUntil([&] { return Released(voice); }, 2.0)) << c.sound;
        if (c.line != nullptr) {
            const std::string prefix = "(" + std::to_string(source % 4) + "): ";
            EXPECT_NE(log.Text().find(prefix), std::string::npos) << log.Text();
            EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
        }
    }
    // A file that is not there: the voice never starts.
    LogCapture log;
    EXPECT_FALSE(Audio_IsPlaying(Audio_PlaySimpleSound(5, 1, 0)));
    EXPECT_NE(log.Text().find("COggAudio::PlaySound- could not find audio file for sound none.ogg\n"),
              std::string::npos);
}

TEST_F(StreamTest, ALoopingStreamWrapsItsTrackPosition) {
    const int32_t voice = Audio_PlaySimpleSound(0, 1, 1);
    ASSERT_TRUE(RunUntil([&] { return SourceStateOf(voice) == AL_PLAYING; }));
    float last = 0.0f;
    bool wrapped = false;
    ASSERT_TRUE(RunUntil(
        [&] {
            const float now = Audio_GetTrackPos(voice);
            wrapped |= now + 0.5f < last;
            last = now;
            return wrapped;
        },
        4.0));
    EXPECT_TRUE(Audio_IsPlaying(voice));
    EXPECT_LT(last, 1.0f);
}

TEST_F(StreamTest, StreamsFromFileNames) {
    fs::create_directories(area_.Save());
    { std::ofstream(area_.Save() / "Saved.ogg", std::ios::binary) << "x"; }
    Write("Saved.ogg", ReadFixture("tone_mono.ogg"));
    LogCapture log;
    const int32_t fromSave = Audio_CreateStream("Saved.ogg");
    EXPECT_EQ(fromSave, 300000);
    EXPECT_NE(log.Text().find("create stream 300000\n"), std::string::npos);
    const CAudioAsset* asset = Audio_GetAsset(fromSave);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(fs::path(asset->resolvedPath), area_.Save() / "Saved.ogg");  // the save area's copy
    EXPECT_TRUE(asset->streamed);
    const int32_t fromGame = Audio_CreateStream("Tone.ogg");
    EXPECT_EQ(fromGame, 300001);
    EXPECT_EQ(fs::path(Audio_GetAsset(fromGame)->resolvedPath), game_ / "Tone.ogg");
    EXPECT_EQ(Audio_CreateStream("nothing.ogg"), -1);
    EXPECT_NE(log.Text().find("audio_create_stream : could not file file 'nothing.ogg'\n"), std::string::npos);

    // It plays like any streamed sound; destroying it stops its voice.
    const int32_t voice = Audio_PlaySimpleSound(fromGame, 1, 1);
    ASSERT_TRUE(RunUntil([&] { return SourceStateOf(voice) == AL_PLAYING; }));
    const struct {
        int32_t id;
        int32_t answer;
    } destroys[] = {{299999, -1}, {fromGame, 1}, {fromGame, -1}, {300005, -1}, {400000, -1}};
    for (auto d : destroys) EXPECT_EQ(Audio_DestroyStream(d.id), d.answer) << d.id;
    EXPECT_NE(log.Text().find("audio_destroy_stream : Invalid stream id: 299999\n"), std::string::npos);
    EXPECT_TRUE(RunUntil([&] { return Released(voice); }));
    // The emptied slot is taken again.
    EXPECT_EQ(Audio_CreateStream("Tone.ogg"), 300001);
}

}  // namespace audio_stream_test
