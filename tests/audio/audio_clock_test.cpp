// Sound on a virtual clock: the device is OpenAL Soft's loopback device, each tick
// mixes exactly the time the clock moved, and a stream's passes run in the tick, so
// positions and the ends of clips follow the clock and not the machine's speed.
// Frames here are 20 ms of clock (882 samples at 44.1 kHz).
#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/assets/audio_asset.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_gain.h"
#include "audio/engine/audio_voice.h"
#include "audio/legacy/sound_loopback.h"
#include "audio/sound.h"
#include "audio_test_support.h"
#include "platform/time/clock.h"

namespace audio_clock_test {

using namespace audiotest;

constexpr int64_t kFrameMicroseconds = 20000;
constexpr int64_t kFrameSamples = kSoundLoopbackRate * kFrameMicroseconds / 1000000;  // 882
constexpr uint32_t kClipSamples = 11025;                                              // 0.25 s

// The engine on a virtual clock with sound 0 a 0.25 s WAV clip and sound 1 one
// second of Ogg decoded while it plays.
class ClockMixedAudio : public ::testing::Test {
protected:
    void SetUp() override {
        Clock_SetSource(&clock_);
        Audio_SetNoAudio(false);
        Audio_SetNewSystem(true);
        Audio_SetHostHooks({});
        Sound_Start();
        ASSERT_NE(alcGetCurrentContext(), nullptr);
        ASSERT_TRUE(Audio_MixedOnRunClock()) << "no loopback device";
        image_ = BuildSoundImage({Sound("snd_clip", kSoundKindWav, 0), Sound("snd_ogg", kSoundKindCompressed, 1)},
                                 {MakeWav(kClipSamples), ReadFixture("tone_stereo.ogg")});
        LoadSoundImage(image_);
        Audio_PrepareAll();
    }
    void TearDown() override {
        Sound_Quit();
        Audio_FreeAssets();
        Clock_SetSource(nullptr);
    }
    // One frame: the clock moves on, then the frame's sound tick.
    void Frame() {
        clock_.SleepMicroseconds(kFrameMicroseconds);
        Sound_Tick();
    }

    VirtualClock clock_{5000000};
    SoundImage image_;
};

TEST_F(ClockMixedAudio, AClipPlaysForItsLengthInClockTime) {
    const int64_t mixed = SoundLoopback_SamplesRendered();
    const int32_t voice = Audio_PlaySimpleSound(0, 1, 0);
    ASSERT_TRUE(Audio_IsPlaying(voice));
    // 0.25 s is 12.5 frames: playing after 12, done in the 13th.
    for (int frame = 1; frame <= 12; ++frame) {
        Frame();
        SCOPED_TRACE(frame);
        ASSERT_TRUE(Audio_IsPlaying(voice));
        EXPECT_NEAR(Audio_GetTrackPos(voice), frame * 0.02, 1e-5);
    }
    Frame();
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_EQ(SoundLoopback_SamplesRendered() - mixed, 13 * kFrameSamples);
}

TEST_F(ClockMixedAudio, AStreamStartsInTheNextTickAndMovesWithTheClock) {
    const int32_t voice = Audio_PlaySimpleSound(1, 1, 0);
    ASSERT_TRUE(Audio_IsPlaying(voice));
    // The first tick's pass starts it after that tick's mix; from then on each frame
    // is 0.02 s of it, past the refill of its first block (0.37 s).
    for (int frame = 1; frame <= 45; ++frame) {
        Frame();
        SCOPED_TRACE(frame);
        ASSERT_TRUE(Audio_IsPlaying(voice));
        EXPECT_NEAR(Audio_GetTrackPos(voice), (frame - 1) * 0.02, 1e-4);
    }
    // One second of sound: over by the 52nd frame's mix, the voice released by the
    // pass and tick after it.
    int frame = 45;
    while (Audio_IsPlaying(voice) && frame < 100) {
        Frame();
        ++frame;
    }
    EXPECT_GE(frame, 51);
    EXPECT_LE(frame, 53);
}

TEST_F(ClockMixedAudio, AClockThatJumpsBackMixesNothingAndCountsOnFromThere) {
    const int32_t voice = Audio_PlaySimpleSound(0, 1, 0);
    Frame();
    const int64_t mixed = SoundLoopback_SamplesRendered();
    clock_.Set(1000000);
    Sound_Tick();
    EXPECT_EQ(SoundLoopback_SamplesRendered(), mixed);
    Frame();
    EXPECT_EQ(SoundLoopback_SamplesRendered(), mixed + kFrameSamples);
    EXPECT_NEAR(Audio_GetTrackPos(voice), 0.04, 1e-5);
}

// A run on the real clock keeps the system's device and the workers' own timers.
TEST(RealClockAudio, OpensTheDefaultDevice) {
    Clock_SetSource(nullptr);
    Audio_SetNoAudio(false);
    Audio_SetNewSystem(true);
    Audio_SetHostHooks({});
    Sound_Start();
    ASSERT_NE(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(Audio_MixedOnRunClock());
    EXPECT_FALSE(SoundLoopback_IsOpen());
    Sound_Quit();
}

}  // namespace audio_clock_test
