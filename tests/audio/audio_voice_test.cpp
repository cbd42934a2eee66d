// Voices on the null back end: finding and stealing voices, the plays, stops,
// pause and resume, the queries and the channel count.
#include <AL/al.h>

#include <chrono>
#include <thread>

#include "audio/engine/audio_emitter.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_gain.h"
#include "audio_test_support.h"

namespace audio_voice_test {

using namespace audiotest;

ALint StateOf(int32_t voiceId) {
    const CAudioVoice* voice = Audio_FindVoice(voiceId);
    ALint state = 0;
    if (voice != nullptr) alGetSourcei(voice->Source(), AL_SOURCE_STATE, &state);
    return state;
}

// Two prepared WAV assets: 0 one second long, 1 ten milliseconds long.
class VoiceTest : public AudioEngineTest {
protected:
    void SetUp() override {
        AudioEngineTest::SetUp();
        if (HasFatalFailure()) return;
        image_ =
            BuildSoundImage({Sound("snd_long", 101, 0), Sound("snd_blip", 101, 1)}, {MakeWav(44100), MakeWav(441)});
        LoadSoundImage(image_);
        Audio_PrepareAll();
    }
    SoundImage image_;
};

TEST_F(VoiceTest, TenPlaysGiveTenConsecutiveIds) {
    const int32_t first = Audio_NextVoiceId();
    EXPECT_GT(first, 400000);
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(Audio_PlaySimpleSound(0, 1, 0), first + i);
    EXPECT_EQ(Audio_NextVoiceId(), first + 10);
    // The end of a game stops every voice hard; the numbers go on.
    Audio_StopAll(true);
    EXPECT_FALSE(Audio_IsPlaying(0));
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1, 0), first + 10);
}

TEST_F(VoiceTest, VoicesTakeSourcesInOrderAndPlay) {
    const int32_t a = Audio_PlaySimpleSound(0, 1, 1);
    const int32_t b = Audio_PlaySimpleSound(0, 1, 1);
    ASSERT_NE(Audio_FindVoice(a), nullptr);
    EXPECT_EQ(Audio_FindVoice(a)->sourceIndex, 0);
    EXPECT_EQ(Audio_FindVoice(b)->sourceIndex, 1);
    EXPECT_EQ(StateOf(a), AL_PLAYING);
    EXPECT_TRUE(Audio_IsPlaying(a));
    EXPECT_TRUE(Audio_IsPlaying(0));
    EXPECT_FALSE(Audio_IsPlaying(1));
    EXPECT_TRUE(Audio_Exists(a));
    EXPECT_STREQ(Audio_GetName(a), "snd_long");
    ALint relative = 0, looping = 0;
    alGetSourcei(Audio_FindVoice(a)->Source(), AL_SOURCE_RELATIVE, &relative);
    alGetSourcei(Audio_FindVoice(a)->Source(), AL_LOOPING, &looping);
    EXPECT_EQ(relative, AL_TRUE);
    EXPECT_EQ(looping, AL_TRUE);
    ALfloat maxDistance = 0;
    alGetSourcef(Audio_FindVoice(a)->Source(), AL_MAX_DISTANCE, &maxDistance);
    EXPECT_FLOAT_EQ(maxDistance, 100000.0f);
}

TEST_F(VoiceTest, PlayFailureAnswers) {
    LogCapture log;
    EXPECT_EQ(Audio_PlaySimpleSound(7, 1, 0), 0);
    EXPECT_EQ(Audio_PlaySoundAt(7, 0, 0, 0, 100, 1000, 1, 0, 1), 0);
    EXPECT_NE(log.Text().find("Error: no sound exists for soundid 7\n"), std::string::npos);
    // A sound of a group that is not loaded.
    Audio_GetAsset(1)->group = 1;
    EXPECT_EQ(Audio_PlaySimpleSound(1, 1, 0), -1);
    EXPECT_EQ(Audio_PlaySoundAt(1, 0, 0, 0, 100, 1000, 1, 0, 1), 0);
    EXPECT_NE(log.Text().find("snd_blip: Audio Group 1 is not loaded\n"), std::string::npos) << log.Text();
    // Emitters: outside the table quietly, an inactive one with a message.
    const int32_t emitter = Audio_CreateEmitter();
    const std::string before = log.Text();
    EXPECT_EQ(Audio_PlaySound(Audio_EmitterSlotCount(), 0, 0, 1), -1);
    EXPECT_EQ(Audio_PlaySound(-1, 0, 0, 1), -1);
    EXPECT_EQ(log.Text(), before);
    Audio_EmitterAt(emitter)->active = false;
    EXPECT_EQ(Audio_PlaySound(emitter, 0, 0, 1), -1);
    EXPECT_NE(
        log.Text().find("Audio_PlaySound Attempting to play sound on inactive emitter " + std::to_string(emitter)),
        std::string::npos);
    Audio_EmitterAt(emitter)->active = true;
    EXPECT_EQ(Audio_PlaySound(emitter, 9, 0, 1), 0);
    // An asset without a buffer still answers an id, but its voice never starts.
    Audio_GetAsset(1)->group = 0;
    Audio_GetAsset(1)->alBuffer = 0;
    const int32_t silent = Audio_PlaySimpleSound(1, 1, 0);
    EXPECT_GT(silent, 400000);
    EXPECT_FALSE(Audio_IsPlaying(silent));
    EXPECT_EQ(Audio_FindVoice(silent), nullptr);
}

TEST_F(VoiceTest, PlayAtAPositionAndOnAnEmitter) {
    const int32_t at = Audio_PlaySoundAt(0, 10, 20, 30, 50, 500, 2, 0, 1);
    ASSERT_NE(Audio_FindVoice(at), nullptr);
    const ALuint source = Audio_FindVoice(at)->Source();
    ALfloat position[3] = {}, reference = 0, maxDistance = 0, rolloff = 0;
    ALint relative = 1;
    alGetSourcefv(source, AL_POSITION, position);
    alGetSourcef(source, AL_REFERENCE_DISTANCE, &reference);
    alGetSourcef(source, AL_MAX_DISTANCE, &maxDistance);
    alGetSourcef(source, AL_ROLLOFF_FACTOR, &rolloff);
    alGetSourcei(source, AL_SOURCE_RELATIVE, &relative);
    EXPECT_FLOAT_EQ(position[2], 30.0f);
    EXPECT_FLOAT_EQ(reference, 50.0f);
    EXPECT_FLOAT_EQ(maxDistance, 500.0f);
    EXPECT_FLOAT_EQ(rolloff, 2.0f);
    EXPECT_EQ(relative, AL_FALSE);

    const int32_t emitterIndex = Audio_CreateEmitter();
    CAudioEmitter* emitter = Audio_EmitterAt(emitterIndex);
    emitter->gain = 0.5f;
    emitter->pitch = 2.0f;
    emitter->x = 7.0f;
    Audio_GetAsset(0)->pitch = 1.5f;
    const int32_t on = Audio_PlaySound(emitterIndex, 0, 1, 1);
    CAudioVoice* voice = Audio_FindVoice(on);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->emitter, emitter);
    ALfloat pitch = 0, gain = 0;
    alGetSourcef(voice->Source(), AL_PITCH, &pitch);
    alGetSourcef(voice->Source(), AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(pitch, 3.0f);
    EXPECT_FLOAT_EQ(gain, 0.5f);
    // The tick moves the voice with its emitter.
    emitter->x = 8.0f;
    Audio_Tick();
    alGetSourcefv(voice->Source(), AL_POSITION, position);
    EXPECT_FLOAT_EQ(position[0], 8.0f);
    // A hard stop releases the voice and takes it off its emitter.
    voice->Stop(true);
    EXPECT_EQ(voice->emitter, nullptr);
    EXPECT_EQ(emitter->voices[0], nullptr);
}

TEST_F(VoiceTest, SoftStopSilencesAtOnceAndStopsOneTickLater) {
    const int32_t id = Audio_PlaySimpleSound(0, 3, 1);
    CAudioVoice* voice = Audio_FindVoice(id);
    ASSERT_NE(voice, nullptr);
    Audio_Stop(id);
    EXPECT_EQ(voice->softStopCountdown, 1);
    EXPECT_FLOAT_EQ(voice->priority, kAudioSoftStopPriority);
    ALfloat gain = 1;
    alGetSourcef(voice->Source(), AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.0f);
    // The voice id is gone at once; the asset still plays, silent, until the tick.
    EXPECT_FALSE(Audio_IsPlaying(id));
    EXPECT_EQ(Audio_FindVoice(id), nullptr);
    EXPECT_TRUE(Audio_IsPlaying(0));
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(id), 0.0f);
    Audio_Tick();
    EXPECT_FALSE(voice->active);
    EXPECT_FALSE(Audio_IsPlaying(0));
    ALint state = 0;
    alGetSourcei(voice->Source(), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
}

TEST_F(VoiceTest, StealRules) {
    // Every voice busy at priority 5.
    for (int32_t i = 0; i < Audio_VoiceLimit(); ++i) ASSERT_GT(Audio_PlaySimpleSound(0, 5, 1), 0) << i;
    EXPECT_EQ(Audio.Voices.Length(), 128);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 5, 1), -1);  // equal priority steals nothing
    const int32_t stolen = Audio_PlaySimpleSound(0, 6, 1);
    ASSERT_GT(stolen, 0);
    EXPECT_EQ(Audio_FindVoice(stolen)->sourceIndex, 0);  // the first voice of the lowest priority
    // A soft-stopped voice goes first, even before lower priorities.
    Audio.Voices[5]->priority = 1.0f;
    Audio_Stop(Audio.Voices[9]->voiceId);
    const int32_t next = Audio_PlaySimpleSound(0, 2, 1);
    ASSERT_GT(next, 0);
    EXPECT_EQ(Audio_FindVoice(next)->sourceIndex, 9);
    // A streamed voice is stolen only by a streamed sound.
    for (CAudioVoice* voice : Audio.Voices) {
        voice->streamed = true;
        voice->priority = 0.0f;
    }
    EXPECT_EQ(Audio_PlaySimpleSound(0, 100, 1), -1);
}

TEST_F(VoiceTest, AFinishedSoundFreesItsVoiceWhenAPlayWalksPastIt) {
    const int32_t blip = Audio_PlaySimpleSound(1, 1, 0);
    CAudioVoice* voice = Audio_FindVoice(blip);
    ASSERT_NE(voice, nullptr);
    // The mixer plays it on its own thread in real time: a generous bound, as a loaded
    // machine may leave that thread waiting a while.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (StateOf(blip) != AL_STOPPED && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(StateOf(blip), AL_STOPPED);
    // Still active, but no longer playing.
    EXPECT_TRUE(voice->active);
    EXPECT_FALSE(Audio_IsPlaying(blip));
    EXPECT_FALSE(Audio_Exists(blip));
    const int32_t next = Audio_PlaySimpleSound(0, 1, 0);
    EXPECT_EQ(Audio_FindVoice(next), voice);  // reused, not a second voice
    EXPECT_EQ(Audio.Voices.Length(), 1);
}

TEST_F(VoiceTest, PauseAndResume) {
    const int32_t a = Audio_PlaySimpleSound(0, 1, 1);
    const int32_t b = Audio_PlaySimpleSound(0, 1, 1);
    Audio_Pause(a);
    EXPECT_TRUE(Audio_IsPaused(a));
    EXPECT_FALSE(Audio_IsPaused(b));
    EXPECT_TRUE(Audio_IsPlaying(a));  // paused counts as playing
    EXPECT_TRUE(Audio_IsPaused(0));
    Audio_Resume(a);
    EXPECT_FALSE(Audio_IsPaused(a));
    Audio_Pause(0);  // an asset id: all of its voices
    EXPECT_TRUE(Audio_IsPaused(a) && Audio_IsPaused(b));
    Audio_ResumeAll();
    EXPECT_FALSE(Audio_IsPaused(a) || Audio_IsPaused(b));
    Audio_PauseAll();
    EXPECT_TRUE(Audio_IsPaused(b));
}

TEST_F(VoiceTest, StopGroupAndStopOnAnAsset) {
    const int32_t a = Audio_PlaySimpleSound(0, 1, 1);
    const int32_t b = Audio_PlaySimpleSound(1, 1, 1);
    Audio_StopGroup(0);
    EXPECT_EQ(Audio_FindVoice(a), nullptr);
    EXPECT_EQ(Audio_FindVoice(b), nullptr);
    const int32_t c = Audio_PlaySimpleSound(0, 1, 1);
    const int32_t d = Audio_PlaySimpleSound(1, 1, 1);
    Audio_Stop(0);
    EXPECT_EQ(Audio_FindVoice(c), nullptr);
    EXPECT_NE(Audio_FindVoice(d), nullptr);
}

TEST_F(VoiceTest, ChannelCount) {
    Audio_PlaySimpleSound(0, 1, 1);
    LogCapture log;
    Audio_SetChannelCount(1);
    EXPECT_EQ(Audio_SourceCount(), 2);
    EXPECT_EQ(Audio_VoiceLimit(), 2);
    EXPECT_EQ(Audio.Voices.Length(), 0);
    EXPECT_NE(log.Text().find("Audio setting channel count to 2\n"), std::string::npos);
    const uint32_t source = Audio_Source(0);
    Audio_SetChannelCount(2);  // the same count: nothing
    EXPECT_EQ(Audio_Source(0), source);
    Audio_PlaySimpleSound(0, 1, 1);
    Audio_PlaySimpleSound(0, 1, 1);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1, 1), -1);
    Audio_SetChannelCount(16);
    EXPECT_EQ(Audio_SourceCount(), 16);
    EXPECT_TRUE(alIsSource(Audio_Source(15)));
}

}  // namespace audio_voice_test
