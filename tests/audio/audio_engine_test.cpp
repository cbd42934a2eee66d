// Start-up, the tick and shut-down of the engine, on OpenAL Soft's null back end.
#include <AL/al.h>
#include <AL/alc.h>

#include "audio/assets/audio_stream.h"
#include "audio/engine/audio_emitter.h"
#include "audio/engine/audio_engine.h"
#include "audio/legacy/sound_hardware.h"
#include "audio_test_support.h"

namespace audio_engine_test {

using namespace audiotest;

TEST_F(AudioEngineTest, ThePoolHas128SourcesAndTheVoiceLimitFollows) {
    ASSERT_NE(alcGetCurrentContext(), nullptr);
    EXPECT_TRUE(Audio_IsNewSystem());
    EXPECT_EQ(Audio_SourceCount(), 128);
    EXPECT_EQ(Audio_VoiceLimit(), 128);
    for (int32_t i = 0; i < Audio_SourceCount(); ++i) EXPECT_TRUE(alIsSource(Audio_Source(i))) << i;
    EXPECT_EQ(Audio_Source(128), 0u);
    EXPECT_EQ(Audio_Source(-1), 0u);
    // Four streaming workers share the pool: 32 channels each.
    EXPECT_EQ(Audio.Ogg.WorkerCount(), 4);
    EXPECT_EQ(Audio.Ogg.ChannelTotal(), 128);
    ALint model = 0;
    model = alGetInteger(AL_DISTANCE_MODEL);
    EXPECT_EQ(model, AL_INVERSE_DISTANCE);
    // The listener sits at the origin looking along +z with +y up.
    ASSERT_NE(Audio_Listener(), nullptr);
    EXPECT_FLOAT_EQ(Audio_Listener()->lookAt[2], 1.0f);
    EXPECT_FLOAT_EQ(Audio_Listener()->up[1], 1.0f);
}

// The sources of the current context (OpenAL Soft numbers them from 1 up and hands
// freed numbers out again).
int32_t LiveSources() {
    int32_t n = 0;
    for (ALuint id = 1; id <= 4096; ++id) n += alIsSource(id) ? 1 : 0;
    return n;
}

// A start that follows one without a shut-down between (as after a run whose engine
// was switched off before it ended) makes the pool of 128 again, not one more.
TEST_F(AudioEngineTest, EveryStartMakesAPoolOf128Sources) {
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        Audio_Init(Sound_Hardware());
        EXPECT_EQ(Audio_SourceCount(), 128);
        EXPECT_EQ(Audio_VoiceLimit(), 128);
        EXPECT_EQ(LiveSources(), 128);
    }
}

TEST_F(AudioEngineTest, ShutDownFreesThePoolAndTheTables) {
    const SoundImage image = BuildSoundImage({Sound("snd_a", 101, 0)}, {MakeWav(441)});
    LoadSoundImage(image);
    Audio_PrepareAll();
    ASSERT_GT(Audio_PlaySimpleSound(0, 1, 1), 0);
    const uint32_t firstSource = Audio_Source(0);
    Sound_Quit();
    EXPECT_EQ(alcGetCurrentContext(), nullptr);  // the device is closed
    EXPECT_EQ(Audio_Source(0), 0u);
    EXPECT_EQ(Audio_GetAssetCount(), 0);
    EXPECT_EQ(Audio.Voices.Length(), 0);
    (void)firstSource;
    // A second start makes a fresh pool of the default size.
    Sound_Start();
    EXPECT_EQ(Audio_SourceCount(), 128);
    EXPECT_EQ(Audio_VoiceLimit(), 128);
}

// A start after a run that moved the listener and changed the master gain gives the
// listener every value of a fresh start, the gain on OpenAL's listener too.
TEST_F(AudioEngineTest, AStartResetsTheWholeListener) {
    Audio_SetListenerPosition(0, 1, 2, 3);
    Audio_SetListenerVelocity(0, 4, 5, 6);
    Audio_SetListenerOrientation(0, 1, 0, 0, 0, 0, 1);
    Audio_SetMasterGain(0, 0.25);
    Sound_Quit();
    Sound_Start();
    const CAudioListener* listener = Audio_Listener();
    ASSERT_NE(listener, nullptr);
    const CAudioListener fresh;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(listener->position[i], fresh.position[i]) << i;
        EXPECT_EQ(listener->velocity[i], 0.0f) << i;
        EXPECT_EQ(listener->lookAt[i], fresh.lookAt[i]) << i;
        EXPECT_EQ(listener->up[i], fresh.up[i]) << i;
    }
    EXPECT_EQ(Audio_GetMasterGain(0), 1.0f);
    ALfloat gain = -1.0f;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_EQ(gain, 1.0f);
}

TEST_F(AudioEngineTest, PendingErrorsAreLoggedWithTheTickStep) {
    LogCapture log;
    alSourcef(0xDEAD, AL_GAIN, 1.0f);  // a source that does not exist
    Sound_Tick();
    EXPECT_NE(log.Text().find("OpenAL error: 40961 (SoundHardware::Tick)"), std::string::npos) << log.Text();
    // Inside the engine's tick the listener is the first to meet a pending error.
    alSourcef(0xDEAD, AL_GAIN, 1.0f);
    Audio_Tick();
    EXPECT_NE(log.Text().find("Error setting listener position 40961\n"), std::string::npos) << log.Text();
    alGetError();
    Audio_CheckALError(nullptr);
    alSourcef(0xDEAD, AL_GAIN, 1.0f);
    Audio_CheckALError(nullptr);
    EXPECT_NE(log.Text().find("OpenAL error: 40961\n"), std::string::npos);
}

// An error that comes back from the same place frame after frame is logged once; the
// frame after one without it, one line gives how often it came again. Shut-down closes the rest.
TEST_F(AudioEngineTest, AnErrorRepeatedOnFollowingTicksIsLoggedOnceWithItsCount) {
    LogCapture log;
    auto countOf = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.Text().find(text); at != std::string::npos; at = log.Text().find(text, at + 1)) ++n;
        return n;
    };
    for (int frame = 0; frame < 5; ++frame) {
        alSourcef(0xDEAD, AL_GAIN, 1.0f);
        Sound_Tick();
    }
    EXPECT_EQ(countOf("OpenAL error: 40961 (SoundHardware::Tick)\n"), 1u) << log.Text();
    EXPECT_EQ(countOf("repeated"), 0u) << log.Text();
    // A whole frame without it: the next frame closes it.
    Sound_Tick();
    Sound_Tick();
    EXPECT_EQ(countOf("OpenAL error: 40961 (SoundHardware::Tick) repeated 4 more times\n"), 1u) << log.Text();
    // Another error from the same place is logged at once; a repeat still open at
    // shut-down is closed there.
    alSourcei(0xDEAD, AL_LOOPING, 7);
    Audio_CheckALError("place");
    alGetError();
    alSourcef(Audio_Source(0), AL_GAIN, -1.0f);
    Audio_CheckALError("place");
    alSourcef(Audio_Source(0), AL_GAIN, -1.0f);
    Audio_CheckALError("place");
    EXPECT_EQ(countOf("OpenAL error: 40961 (place)\n"), 1u) << log.Text();
    EXPECT_EQ(countOf("OpenAL error: 40963 (place)\n"), 1u) << log.Text();
    Sound_Quit();
    EXPECT_EQ(countOf("OpenAL error: 40963 (place) repeated 1 more time\n"), 1u) << log.Text();
    EXPECT_EQ(countOf("repeated"), 2u) << log.Text();
}

TEST(AudioSwitchesTest, NoAudioOpensNoDeviceAndTurnsTheEngineOff) {
    Audio_SetNoAudio(true);
    Audio_SetNewSystem(true);
    Sound_Start();
    EXPECT_FALSE(Audio_IsNewSystem());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(Sound_Hardware()->Initialised());
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1, 0), -1);
    Sound_Tick();  // nothing to do
    Sound_Quit();
    Audio_SetNoAudio(false);
}

TEST(AudioSwitchesTest, TheLegacySystemMakesNoSourcesButOpensTheDevice) {
    Audio_SetNoAudio(false);
    Audio_SetNewSystem(false);
    Sound_Start();
    EXPECT_NE(alcGetCurrentContext(), nullptr);
    EXPECT_EQ(Audio_Source(0), 0u);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1, 0), -1);
    LogCapture log;
    alSourcef(0xDEAD, AL_GAIN, 1.0f);
    Audio_Tick();  // returns at once: the error stays pending for the legacy tick
    EXPECT_EQ(log.Text(), "");
    Sound_Tick();
    EXPECT_NE(log.Text().find("(SoundHardware::Tick)"), std::string::npos) << log.Text();
    Sound_Quit();
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

TEST(AudioTickTest, TheGroupTickRunsFirst) {
    const char* const expected[] = {"CAudioGroupSet::Tick",
                                    "CAudioListener::Apply",
                                    "Audio_Tick Start",
                                    "COggAudio::Update",
                                    "asset fades",
                                    "voices",
                                    "emitters",
                                    "recording",
                                    "play queues",
                                    "Audio_Tick End"};
    ASSERT_EQ(Audio_TickStepCount(), static_cast<int32_t>(std::size(expected)));
    for (int32_t i = 0; i < Audio_TickStepCount(); ++i) EXPECT_STREQ(Audio_TickStepName(i), expected[i]) << i;
}

TEST(AudioFramesTest, MillisecondsBecomeFramesOfTheCurrentRoom) {
    struct Case {
        int32_t speed;
        int32_t milliseconds;
        int32_t frames;
    };
    const Case cases[] = {
        {60, 1000, 62}, {60, 10, 1},  {60, 16, 1}, {60, 33, 2}, {0, 1000, 30},  // no room: 30 steps a second
        {30, 1000, 30}, {2000, 5, 5}, {60, 1, 1},
    };
    static int32_t speed = 0;
    Audio_SetHostHooks({[] { return speed; }});
    for (const Case& c : cases) {
        speed = c.speed;
        EXPECT_EQ(Audio_FramesFromMilliseconds(c.milliseconds), c.frames) << c.speed << " " << c.milliseconds;
    }
    Audio_SetHostHooks({});
    EXPECT_EQ(Audio_FramesFromMilliseconds(1000), 30);
}

}  // namespace audio_engine_test
