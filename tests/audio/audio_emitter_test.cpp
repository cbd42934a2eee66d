// Emitters, the listener, listener masks and the distance model on the null back
// end: OpenAL's values are read back from the sources and the listener.
#include <AL/al.h>

#include <cmath>

#include "audio/engine/audio_emitter.h"
#include "audio_map_support.h"
#include "audio_test_support.h"

namespace audio_emitter_test {

using namespace audiotest;

// Values set through the emitter, listener and master-gain calls must show up in the engine's
// getters, in OpenAL, or in both. The tests share one fixture: it starts the engine, empties the
// emitter table and loads two assets, and the tests then create emitters and voices and read the
// results back. Pitch, falloff and gain are expected on the source at once, while positions are
// read from OpenAL only after Audio_Tick has run. The listener mask, the distance model and the
// emitter table are shared engine state, so set-up or the test itself puts them back to known
// values.
ALfloat SourceFloat(const CAudioVoice* voice, ALenum parameter) {
    ALfloat value = -1;
    alGetSourcef(voice->Source(), parameter, &value);
    return value;
}

// Two prepared WAV assets (one second, ten milliseconds) and an empty emitter table.
class EmitterTest : public AudioEngineTest {
protected:
    void SetUp() override {
        AudioEngineTest::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so without this
        // check the steps below would run on an engine that may not have started.
        if (HasFatalFailure()) return;
        // The tests count on the first emitter being index 0 and on the first block of slots being
        // eight long, so the table must start empty.
        Audio_FreeEmitters();
        Audio_SetListenerMask(1);
        image_ =
            BuildSoundImage({Sound("snd_long", 101, 0), Sound("snd_blip", 101, 1)}, {MakeWav(44100), MakeWav(441)});
        LoadSoundImage(image_);
        Audio_PrepareAll();
    }
    void TearDown() override {
        // One test leaves the mask at 0x80000004. New emitters and voices take their mask from the
        // listener's, so a leftover would change what they start with.
        Audio_SetListenerMask(1);
        AudioEngineTest::TearDown();
    }
    SoundImage image_;
};

TEST_F(EmitterTest, TheTableGrowsByEightAndAFreedEmitterComesBackWithItsDefaults) {
    EXPECT_EQ(Audio_CreateEmitter(), 0);
    EXPECT_EQ(Audio_EmitterSlotCount(), 8);
    for (int32_t i = 1; i < 8; ++i) EXPECT_EQ(Audio_CreateEmitter(), i);
    // Indexes 0 to 7 fill the first block, so the ninth emitter adds another: 8 + 8 = 16 slots.
    EXPECT_EQ(Audio_CreateEmitter(), 8);
    EXPECT_EQ(Audio_EmitterSlotCount(), 16);

    // These values all differ from the defaults, so anything left over in the slot would show when
    // it is used again.
    Audio_SetEmitterPosition(3, 1, 2, 3);
    Audio_SetEmitterVelocity(3, 4, 5, 6);
    Audio_SetEmitterFalloff(3, 10, 20, 3);
    Audio_SetEmitterGain(3, 0.25);
    Audio_SetEmitterPitch(3, 2);
    Audio_SetEmitterListenerMask(3, 6);
    EXPECT_FLOAT_EQ(Audio_GetEmitterPosition(3).y, 2.0f);
    EXPECT_FLOAT_EQ(Audio_GetEmitterVelocity(3).z, 6.0f);
    EXPECT_EQ(Audio_GetEmitterListenerMask(3), 6u);

    Audio_FreeEmitter(3);
    EXPECT_FALSE(Audio_EmitterExists(3));
    EXPECT_TRUE(Audio_EmitterExists(4));
    // The new emitter must take the listener's mask of this moment, neither a fixed 1 nor the 6
    // its slot held before. The top bit also shows that the mask keeps all 32 bits.
    Audio_SetListenerMask(0x80000004u);
    // Slots 9 to 15 are free as well; the lowest free index wins.
    EXPECT_EQ(Audio_CreateEmitter(), 3);
    EXPECT_TRUE(Audio_EmitterExists(3));
    const CAudioEmitter* e = Audio_EmitterAt(3);
    EXPECT_EQ(Audio_GetEmitterPosition(3).x, 0.0f);
    EXPECT_EQ(Audio_GetEmitterVelocity(3).x, 0.0f);
    EXPECT_EQ(e->referenceDistance, 100.0f);
    EXPECT_EQ(e->maxDistance, 100000.0f);
    EXPECT_EQ(e->falloffFactor, 1.0f);
    EXPECT_EQ(Audio_GetEmitterGain(3), 1.0f);
    EXPECT_EQ(Audio_GetEmitterPitch(3), 1.0f);
    EXPECT_EQ(Audio_GetEmitterListenerMask(3), 0x80000004u);
    EXPECT_EQ(e->voiceCount, 0);
}

TEST_F(EmitterTest, RefusedValuesAndIndexesAnswerTheDefaults) {
    const int32_t e = Audio_CreateEmitter();
    Audio_SetEmitterGain(e, 0.5);
    Audio_SetEmitterPitch(e, 0.75);
    // NaN fails every ordered comparison, so a plain "less than zero" test would let it through.
    // Both refused values must leave the earlier 0.5 and 0.75 in place.
    for (double bad : {-0.5, std::nan("")}) {
        Audio_SetEmitterGain(e, bad);
        Audio_SetEmitterPitch(e, bad);
    }
    EXPECT_EQ(Audio_GetEmitterGain(e), 0.5f);
    EXPECT_EQ(Audio_GetEmitterPitch(e), 0.75f);

    // One emitter makes a table of eight slots, so -1 and 8 lie just past its two ends, and the
    // other two are extreme values.
    for (int32_t outside : {-1, 8, 1 << 30, INT32_MIN}) {
        SCOPED_TRACE(outside);
        Audio_SetEmitterPosition(outside, 1, 1, 1);
        Audio_SetEmitterGain(outside, 0.5);
        Audio_FreeEmitter(outside);
        EXPECT_FALSE(Audio_EmitterExists(outside));
        // The gain for a missing emitter is 0, unlike the 1 of a fresh one, whereas pitch and mask
        // answer 1.
        EXPECT_EQ(Audio_GetEmitterGain(outside), 0.0f);
        EXPECT_EQ(Audio_GetEmitterPitch(outside), 1.0f);
        EXPECT_EQ(Audio_GetEmitterListenerMask(outside), 1u);
        EXPECT_EQ(Audio_GetEmitterPosition(outside).x, 0.0f);
    }
    // With the old system every operation is off and creation answers -1.
    Audio_SetNewSystem(false);
    EXPECT_EQ(Audio_CreateEmitter(), -1);
    // The emitter still held 0.5 a moment ago; the 0 comes from the switch alone.
    EXPECT_EQ(Audio_GetEmitterGain(e), 0.0f);
    Audio_SetNewSystem(true);
}

TEST_F(EmitterTest, PitchAndFalloffReachTheVoicesOnTheEmitter) {
    const int32_t e = Audio_CreateEmitter();
    Audio_GetAsset(0)->pitch = 1.5f;
    // Both voices go on the same emitter and take entries 0 and 1 of its voice list, which the
    // last check relies on.
    CAudioVoice* playing = Audio_FindVoice(Audio_PlaySound(e, 0, 1, 1));
    CAudioVoice* stopped = Audio_FindVoice(Audio_PlaySound(e, 0, 1, 1));
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(stopped, nullptr);
    alSourceStop(stopped->Source());  // ended by itself: still in the list until the tick

    Audio_SetEmitterPitch(e, 2);
    // Asset pitch times emitter pitch: 1.5 x 2 = 3.
    EXPECT_FLOAT_EQ(SourceFloat(playing, AL_PITCH), 3.0f);

    Audio_SetEmitterFalloff(e, 25, 250, 4);
    EXPECT_FLOAT_EQ(SourceFloat(playing, AL_REFERENCE_DISTANCE), 25.0f);
    EXPECT_FLOAT_EQ(SourceFloat(playing, AL_MAX_DISTANCE), 250.0f);
    EXPECT_FLOAT_EQ(SourceFloat(playing, AL_ROLLOFF_FACTOR), 4.0f);
    // A source that has ended is passed over, so it keeps the default falloff it started with.
    EXPECT_FLOAT_EQ(SourceFloat(stopped, AL_REFERENCE_DISTANCE), 100.0f);
    EXPECT_FLOAT_EQ(SourceFloat(stopped, AL_MAX_DISTANCE), 100000.0f);

    // The tick sends the position to the playing voice and lets the ended one go.
    Audio_SetEmitterPosition(e, 5, 6, 7);
    Audio_Tick();
    ALfloat position[3] = {};
    alGetSourcefv(playing->Source(), AL_POSITION, position);
    EXPECT_FLOAT_EQ(position[1], 6.0f);
    EXPECT_FALSE(stopped->active);
    EXPECT_EQ(stopped->emitter, nullptr);
    // The entry of a released voice is set to null in its place in the list.
    EXPECT_EQ(Audio_EmitterAt(e)->voices[1], nullptr);
}

// The gain drops to 0 at once, but the voice stays in a soft stop and is released, with its
// emitter link cleared, within three ticks. The mask of 12 shows that a voice takes its emitter's
// mask and not the listener's 1.
TEST_F(EmitterTest, FreeingAnEmitterSoftStopsItsVoices) {
    const int32_t e = Audio_CreateEmitter();
    Audio_SetEmitterListenerMask(e, 12);
    const int32_t id = Audio_PlaySound(e, 0, 1, 1);
    CAudioVoice* voice = Audio_FindVoice(id);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(Audio_GetVoiceListenerMask(id), 12u);
    Audio_FreeEmitter(e);
    EXPECT_TRUE(voice->SoftStopping());
    EXPECT_FLOAT_EQ(SourceFloat(voice, AL_GAIN), 0.0f);
    for (int i = 0; i < 3; ++i) Audio_Tick();
    EXPECT_FALSE(voice->active);
    EXPECT_EQ(voice->emitter, nullptr);
}

TEST_F(EmitterTest, VoiceListenerMasks) {
    const int32_t id = Audio_PlaySimpleSound(0, 1, 1);
    EXPECT_EQ(Audio_GetVoiceListenerMask(id), 1u);
    Audio_SetVoiceListenerMask(id, 0x80000001u);
    EXPECT_EQ(Audio_GetVoiceListenerMask(id), 0x80000001u);
    // None of these is a live voice: setting a mask on them does nothing, and reading one answers
    // 1.
    for (int32_t other : {0, 399999, id + 1000}) {
        SCOPED_TRACE(other);
        Audio_SetVoiceListenerMask(other, 9);
        EXPECT_EQ(Audio_GetVoiceListenerMask(other), 1u);
    }
    EXPECT_EQ(Audio_GetListenerMask(), 1u);
}

TEST_F(EmitterTest, OnlyListenerZeroExistsAndTheTickAppliesIt) {
    Audio_SetListenerPosition(0, 1, 2, 3);
    Audio_SetListenerVelocity(0, 4, 5, 6);
    Audio_SetListenerOrientation(0, 0, 0, -1, 0, 1, 0);
    // Calls for any listener but 0 must be ignored, so no 9 may turn up in the values read below.
    Audio_SetListenerPosition(1, 9, 9, 9);
    Audio_SetListenerVelocity(-1, 9, 9, 9);
    Audio_SetListenerOrientation(1, 9, 9, 9, 9, 9, 9);
    Audio_Tick();
    ALfloat position[3] = {}, velocity[3] = {}, orientation[6] = {};
    alGetListenerfv(AL_POSITION, position);
    alGetListenerfv(AL_VELOCITY, velocity);
    alGetListenerfv(AL_ORIENTATION, orientation);
    EXPECT_FLOAT_EQ(position[2], 3.0f);
    EXPECT_FLOAT_EQ(velocity[0], 4.0f);
    EXPECT_FLOAT_EQ(orientation[2], -1.0f);
    EXPECT_FLOAT_EQ(orientation[4], 1.0f);

    const int32_t data = Audio_GetListenerData(0);
    // Four vectors of three components make twelve keys. The caller owns the returned map and has
    // to destroy it.
    EXPECT_EQ(MapSize(data), 12);
    const struct {
        const char* key;
        double value;
    } expected[] = {{"x", 1},        {"y", 2},        {"z", 3},         {"vx", 4},   {"vy", 5},   {"vz", 6},
                    {"lookat_x", 0}, {"lookat_y", 0}, {"lookat_z", -1}, {"up_x", 0}, {"up_y", 1}, {"up_z", 0}};
    for (const auto& row : expected) EXPECT_EQ(MapReal(data, row.key), row.value) << row.key;
    DS_MapDestroy(data);
    EXPECT_EQ(Audio_GetListenerData(1), -1);

    const int32_t info = Audio_GetListenerInfo(0);
    EXPECT_EQ(MapText(info, "name"), "default");
    EXPECT_EQ(MapReal(info, "mask"), 1.0);
    EXPECT_EQ(MapReal(info, "index"), 0.0);
    DS_MapDestroy(info);
    EXPECT_EQ(Audio_GetListenerInfo(1), -1);
    EXPECT_EQ(Audio_GetListenerCount(), 1);
}

TEST_F(EmitterTest, MasterGain) {
    // The rows run in order and build on each other: listener 1 leaves the 0.5 of the row before,
    // -2 is held at 0, and 2 is stored without an upper limit. NaN follows the 2, so the 0 proves
    // that it is stored as 0 and not skipped.
    const struct {
        int32_t listener;
        double gain;
        float stored;
    } rows[] = {{0, 0.5, 0.5f}, {1, 0.9, 0.5f}, {0, -2, 0.0f}, {0, 2, 2.0f}, {0, std::nan(""), 0.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.gain);
        Audio_SetMasterGain(row.listener, row.gain);
        EXPECT_EQ(Audio_GetMasterGain(0), row.stored);
        ALfloat gain = -1;
        alGetListenerf(AL_GAIN, &gain);
        EXPECT_FLOAT_EQ(gain, row.stored);
    }
    EXPECT_EQ(Audio_GetMasterGain(1), 0.0f);
    Audio_SetMasterGain(0, 1);
}

TEST_F(EmitterTest, FalloffModels) {
    // The position in this table is the engine's model number, so 0 is AL_NONE and 6 the clamped
    // exponent model.
    const ALenum models[] = {AL_NONE,
                             AL_INVERSE_DISTANCE,
                             AL_INVERSE_DISTANCE_CLAMPED,
                             AL_LINEAR_DISTANCE,
                             AL_LINEAR_DISTANCE_CLAMPED,
                             AL_EXPONENT_DISTANCE,
                             AL_EXPONENT_DISTANCE_CLAMPED};
    for (int32_t model = 0; model < 7; ++model) {
        Audio_SetFalloffModel(model);
        EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), models[model]) << model;
    }
    LogCapture log;
    Audio_SetFalloffModel(7);
    Audio_SetFalloffModel(-1);
    // An unknown number logs a line and leaves the last valid model, 6, in force.
    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_EXPONENT_DISTANCE_CLAMPED);
    EXPECT_EQ(log.Text(),
              "Attempting to set audio falloff to unknown model\n"
              "Attempting to set audio falloff to unknown model\n");
    // Model 1 is AL_INVERSE_DISTANCE, the one the engine starts with.
    Audio_SetFalloffModel(1);
}

}  // namespace audio_emitter_test
