// Gains, fades, pitches and track positions.
#include <AL/al.h>

#include "audio/engine/audio_emitter.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_gain.h"
#include "audio_test_support.h"

namespace audio_gain_test {

using namespace audiotest;

int32_t g_roomSpeed = 60;

float SourceFloat(int32_t voiceId, ALenum parameter) {
    const CAudioVoice* voice = Audio_FindVoice(voiceId);
    ALfloat value = -1.0f;
    if (voice != nullptr) alGetSourcef(voice->Source(), parameter, &value);
    return value;
}

// Asset 0: a looping-friendly WAV of 3.2 seconds; asset 1: one second. Room speed 60.
class GainTest : public AudioEngineTest {
protected:
    void SetUp() override {
        AudioEngineTest::SetUp();
        if (HasFatalFailure()) return;
        g_roomSpeed = 60;
        Audio_SetHostHooks({[] { return g_roomSpeed; }});
        image_ = BuildSoundImage({Sound("snd_long", 101, 0), Sound("snd_one", 101, 1)},
                                 {MakeWav(44100 * 32 / 10), MakeWav(44100)});
        LoadSoundImage(image_);
        Audio_PrepareAll();
    }
    SoundImage image_;
};

TEST_F(GainTest, FadeFrameCounts) {
    struct Case {
        int32_t speed;
        int32_t milliseconds;
        int32_t frames;
    };
    const Case cases[] = {{60, 1000, 62}, {60, 10, 1}, {0, 1000, 30}};
    for (const Case& c : cases) {
        g_roomSpeed = c.speed;
        Audio_SetGain(0, 0.0f, c.milliseconds);
        EXPECT_EQ(Audio_GetAsset(0)->fadeFrames, c.frames) << c.speed << " " << c.milliseconds;
        const int32_t voice = Audio_PlaySimpleSound(1, 1, 1);
        Audio_SetGain(voice, 0.5f, c.milliseconds);
        EXPECT_EQ(Audio_FindVoice(voice)->fadeFrames, c.frames);
        EXPECT_FLOAT_EQ(Audio_FindVoice(voice)->fadeStep, -0.5f / static_cast<float>(c.frames));
    }
    // Time 0 sets at once and cancels the running fade.
    Audio_SetGain(0, 0.25f, 0);
    EXPECT_EQ(Audio_GetAsset(0)->fadeFrames, 0);
    EXPECT_FLOAT_EQ(Audio_GetGain(0), 0.25f);
}

TEST_F(GainTest, AssetFadeRunsInTheTickAndClamps) {
    g_roomSpeed = 1000;  // one frame a millisecond
    Audio_SetGain(0, 0.0f, 3);
    for (int i = 0; i < 3; ++i) Audio_Tick();
    EXPECT_FLOAT_EQ(Audio_GetGain(0), 0.0f);
    EXPECT_EQ(Audio_GetAsset(0)->fadeFrames, 0);
    // A step that overshoots is held at the end of the range.
    Audio_GetAsset(0)->gain = 0.9f;
    Audio_GetAsset(0)->fadeStep = 0.3f;
    Audio_GetAsset(0)->fadeFrames = 2;
    Audio_Tick();
    Audio_Tick();
    EXPECT_FLOAT_EQ(Audio_GetGain(0), 1.0f);
    // A fade on a stream id runs like any asset fade.
    Audio.Streams.SetLength(1);
    Audio.Streams[0] = new CAudioAsset();
    Audio_SetGain(300000, 0.5f, 2);
    Audio_Tick();
    EXPECT_FLOAT_EQ(Audio.Streams[0]->gain, 0.75f);
    Audio_Tick();
    EXPECT_FLOAT_EQ(Audio.Streams[0]->gain, 0.5f);
}

TEST_F(GainTest, TheSourceGainIsTheProductOfVoiceAssetAndEmitter) {
    const int32_t voice = Audio_PlaySimpleSound(1, 1, 1);
    Audio_SetGain(1, 2.0f, 0);  // stored as given
    EXPECT_FLOAT_EQ(Audio_GetGain(1), 2.0f);
    EXPECT_FLOAT_EQ(SourceFloat(voice, AL_GAIN), 2.0f);
    Audio_SetGain(voice, 0.25f, 0);
    EXPECT_FLOAT_EQ(Audio_GetGain(voice), 0.25f);
    EXPECT_FLOAT_EQ(SourceFloat(voice, AL_GAIN), 0.5f);
    // A voice fade moves one step a tick and reaches the source each tick.
    g_roomSpeed = 1000;
    Audio_SetGain(voice, 0.75f, 2);
    Audio_Tick();
    EXPECT_FLOAT_EQ(Audio_GetGain(voice), 0.5f);
    EXPECT_FLOAT_EQ(SourceFloat(voice, AL_GAIN), 1.0f);
    // On an emitter its gain is a factor too.
    const int32_t emitter = Audio_CreateEmitter();
    Audio_EmitterAt(emitter)->gain = 0.5f;
    Audio_SetGain(1, 1.0f, 0);
    const int32_t onEmitter = Audio_PlaySound(emitter, 1, 1, 1);
    Audio_SetGain(onEmitter, 0.5f, 0);
    EXPECT_FLOAT_EQ(SourceFloat(onEmitter, AL_GAIN), 0.25f);
    // Group gains set every asset of the group.
    Audio_SetGroupGain(0, 0.1f, 0);
    EXPECT_FLOAT_EQ(Audio_GetGain(0), 0.1f);
    EXPECT_FLOAT_EQ(Audio_GetGain(1), 0.1f);
    EXPECT_FLOAT_EQ(Audio_GetGain(12), 0.0f);
    EXPECT_FLOAT_EQ(Audio_GetGain(499999), 0.0f);
}

TEST_F(GainTest, PitchClampsAndReachesTheSources) {
    const struct {
        float asked;
        float stored;
    } cases[] = {{0.0f, 0.0039f}, {1000.0f, 256.0f}, {-3.0f, 0.0039f}, {1.5f, 1.5f}};
    for (const auto& c : cases) {
        Audio_SetPitch(0, c.asked);
        EXPECT_FLOAT_EQ(Audio_GetPitch(0), c.stored) << c.asked;
    }
    const int32_t voice = Audio_PlaySimpleSound(0, 1, 1);
    EXPECT_FLOAT_EQ(SourceFloat(voice, AL_PITCH), 1.5f);
    Audio_SetPitch(0, 2.0f);
    EXPECT_FLOAT_EQ(SourceFloat(voice, AL_PITCH), 2.0f);
    // A voice id sets only that voice, without the asset's factor.
    Audio_SetPitch(voice, 0.5f);
    EXPECT_FLOAT_EQ(Audio_GetPitch(voice), 0.5f);
    EXPECT_FLOAT_EQ(SourceFloat(voice, AL_PITCH), 0.5f);
    EXPECT_FLOAT_EQ(Audio_GetPitch(0), 2.0f);
    EXPECT_FLOAT_EQ(Audio_GetPitch(77), 1.0f);
    // On an emitter: asset pitch x emitter pitch.
    const int32_t emitter = Audio_CreateEmitter();
    Audio_EmitterAt(emitter)->pitch = 2.0f;
    const int32_t onEmitter = Audio_PlaySound(emitter, 1, 1, 1);
    Audio_SetPitch(1, 1.5f);
    EXPECT_FLOAT_EQ(SourceFloat(onEmitter, AL_PITCH), 3.0f);
}

TEST_F(GainTest, StartOffsetRules) {
    EXPECT_NEAR(Audio_GetLength(0), 3.2f, 1e-4);
    Audio_SetTrackPosition(0, 5.0f);  // past the end: nothing changes
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), 0.0f);
    Audio_SetTrackPosition(0, 1.5f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), 1.5f);
    const int32_t voice = Audio_PlaySimpleSound(0, 1, 0);
    EXPECT_NEAR(Audio_GetTrackPos(voice), 1.5f, 0.05f);  // starts 1.5 s in
    Audio_SetTrackPosition(0, -2.0f);                    // negative: from the start
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), 0.0f);
    // A playing voice is sought directly.
    Audio_SetTrackPosition(voice, 2.5f);
    EXPECT_NEAR(Audio_GetTrackPos(voice), 2.5f, 0.05f);
    // Queues refuse; unknown ids answer 0.
    LogCapture log;
    Audio_SetTrackPosition(200000, 1.0f);
    EXPECT_NE(log.Text().find("not supported on sound queues"), std::string::npos);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(200000), 0.0f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(499999), 0.0f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(-5), 0.0f);
}

TEST(StreamPositionTest, Arithmetic) {
    // A stereo stream at 44100 Hz that recycled 30 blocks of 64 KB: 491520 samples.
    const float position = 491520.0f / 44100.0f;
    EXPECT_NEAR(Audio_StreamPosition(30, 0, 44100, 2, 0.0f, 20.0f, true), position, 1e-4);
    EXPECT_NEAR(Audio_StreamPosition(30, 0, 44100, 2, 0.0f, 10.0f, true), position - 10.0f, 1e-4);
    EXPECT_FLOAT_EQ(Audio_StreamPosition(30, 0, 44100, 2, 0.0f, 10.0f, false), 10.0f);
    // Mono blocks hold twice the samples; the sample offset and the channel's start add on.
    EXPECT_NEAR(Audio_StreamPosition(1, 4410, 44100, 1, 0.5f, 100.0f, false), 32768.0f / 44100.0f + 0.1f + 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(Audio_StreamPosition(3, 0, 0, 2, 0.0f, 10.0f, false), 0.0f);
}

}  // namespace audio_gain_test
