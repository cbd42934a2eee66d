/*
 * Holds the numbers for how loud, how fast and from where sounds play, and sends them to the
 * OpenAL sources. An id of 400000 or more is looked up as a voice; other ids lead to an asset,
 * whose changes are passed on to the voices playing it. A timed gain change sends nothing itself:
 * it stores a step and a frame count, and for assets Audio_UpdateAssetFades advances them.
 * Positions come from the source's own offset for sounds held whole and from the streaming
 * channel's counters for streamed ones.
 */
#include "audio/engine/audio_gain.h"

#include <AL/al.h>

#include <cmath>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_stream.h"
#include "audio/engine/audio_emitter.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_voice.h"
#include "core/console.h"

namespace {

constexpr float kPitchMin = 0.0039f;
constexpr float kPitchMax = 256.0f;
// Audio_StreamPosition counts every played stream buffer as exactly this many bytes, so the figure
// must equal what the streaming side puts in one.
constexpr int32_t kStreamBlockBytes = 65536;

float Clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

// One frame of a fade. The frame count ends it, not the target, so rounding in the step can leave
// the gain a hair off the target.
template <typename Gain>
void AdvanceFade(Gain& gain, float step, int32_t& frames) {
    if (frames <= 0) return;
    gain = Clamp01(gain + step);
    --frames;
}

// Only the stored gain moves here; a source hears it when ApplyGain next runs for its voice. Empty
// slots are null and skipped.
void FadeTable(const cARRAY_CLASS<CAudioAsset>& table) {
    for (CAudioAsset* asset : table) {
        if (asset != nullptr) AdvanceFade(asset->gain, asset->fadeStep, asset->fadeFrames);
    }
}

}  // namespace

// ---- Voices ---------------------------------------------------------------------------------

void CAudioVoice::SetGain(float target, int32_t milliseconds) {
    if (Audio_NoAudio()) return;
    if (milliseconds != 0) {
        const int32_t frames = Audio_FramesFromMilliseconds(milliseconds);
        // The step starts from the present gain, so a new fade takes over smoothly from a running
        // one. From 1.0 to 0.25 over 1000 ms at room speed 30: 1000 div 33 gives 30 frames and a
        // step of -0.025.
        fadeStep = (target - gain) / static_cast<float>(frames);
        fadeFrames = frames;
        return;
    }
    // A running fade counts as a change even when the gain happens to equal the target at this
    // moment; without that test the fade would carry on past it.
    if (target != gain || fadeFrames > 0) {
        gain = target;
        fadeFrames = 0;
        ApplyGain();
    }
}

// Voices that are inactive, soft-stopping or without a source are left alone, so callers need not
// test first. A missing asset counts as 1. Voice 0.5, asset 0.8 and emitter 0.5 send 0.2.
void CAudioVoice::ApplyGain() const {
    if (!active || SoftStopping() || sourceIndex < 0) return;
    const CAudioAsset* asset = Audio_GetAsset(assetId);
    double value = static_cast<double>(gain) * (asset != nullptr ? asset->gain.load() : 1.0);
    if (emitter != nullptr) value *= emitter->gain;
    alSourcef(Source(), AL_GAIN, static_cast<float>(value));
}

// ---- Gains -----------------------------------------------------------------------------------

namespace {

// Both entries' work once the switches allow it.
[[gnu::always_inline]] inline void SetGainRunning(int32_t id, float gain, int32_t milliseconds) {
    if (Audio_IsVoiceId(id)) {
        if (CAudioVoice* voice = Audio_FindVoice(id)) voice->SetGain(gain, milliseconds);
        return;
    }
    CAudioAsset* asset = Audio_GetAsset(id);
    if (asset == nullptr) return;
    if (milliseconds != 0) {
        const int32_t frames = Audio_FramesFromMilliseconds(milliseconds);
        asset->fadeStep = (gain - asset->gain) / static_cast<float>(frames);
        asset->fadeFrames = frames;
        return;
    }
    if (gain != asset->gain || asset->fadeFrames > 0) {
        asset->gain = gain;
        asset->fadeFrames = 0;
        Audio_ApplyAssetGain(id);
    }
}

}  // namespace

void Audio_SetGain(int32_t id, float gain, int32_t milliseconds) {
    if (!Audio_Running()) return;
    SetGainRunning(id, gain, milliseconds);
}

void Audio_SetGainPastGate(int32_t id, float gain, int32_t milliseconds) {
    if (!Audio_IsNewSystem()) return;
    SetGainRunning(id, gain, milliseconds);
}

void Audio_ApplyAssetGain(int32_t assetId) {
    for (const CAudioVoice* voice : Audio.Voices) {
        if (voice != nullptr && voice->assetId == assetId) voice->ApplyGain();
    }
}

float Audio_GetGain(int32_t id) {
    if (!Audio_IsNewSystem()) return 0.0f;
    if (Audio_IsVoiceId(id)) {
        const CAudioVoice* voice = Audio_FindVoice(id);
        return voice != nullptr ? voice->gain : 0.0f;
    }
    const CAudioAsset* asset = Audio_GetAsset(id);
    return asset != nullptr ? asset->gain.load() : 0.0f;
}

void Audio_SetGroupGain(int32_t group, float gain, int32_t milliseconds) {
    for (int32_t i = 0; i < Audio.Assets.Length(); ++i) {
        const CAudioAsset* asset = Audio.Assets[i];
        if (asset != nullptr && asset->group == group) Audio_SetGain(i, gain, milliseconds);
    }
}

void Audio_UpdateAssetFades() {
    FadeTable(Audio.Assets);
    FadeTable(Audio.BufferSounds);
    FadeTable(Audio.Queues);
    FadeTable(Audio.Streams);
}

// ---- Pitch -----------------------------------------------------------------------------------

void Audio_SetPitch(int32_t id, float pitch) {
    if (!Audio_Running()) return;
    // NaN fails both comparisons of the clamp and would reach the source unchanged.
    if (std::isnan(pitch)) return;
    pitch = pitch < kPitchMin ? kPitchMin : (pitch > kPitchMax ? kPitchMax : pitch);
    if (!Audio_IsVoiceId(id)) {
        if (CAudioAsset* asset = Audio_GetAsset(id)) asset->pitch = pitch;
        for (const CAudioVoice* voice : Audio.Voices) {
            if (voice == nullptr || voice->assetId != id || !voice->active || voice->SoftStopping()) continue;
            const float factor = voice->emitter != nullptr ? voice->emitter->pitch : 1.0f;
            alSourcef(voice->Source(), AL_PITCH, pitch * factor);
        }
        return;
    }
    CAudioVoice* voice = Audio_FindVoice(id);
    if (voice == nullptr) return;
    voice->pitch = pitch;
    if (voice->sourceIndex >= 0) alSourcef(voice->Source(), AL_PITCH, pitch);
}

float Audio_GetPitch(int32_t id) {
    if (!Audio_IsNewSystem()) return 1.0f;
    if (Audio_IsVoiceId(id)) {
        const CAudioVoice* voice = Audio_FindVoice(id);
        return voice != nullptr ? voice->pitch : 1.0f;
    }
    const CAudioAsset* asset = Audio_GetAsset(id);
    return asset != nullptr ? asset->pitch : 1.0f;
}

// ---- Track position ----------------------------------------------------------------------------

void Audio_SetTrackPosition(int32_t id, float seconds) {
    if (!(seconds > 0.0f)) seconds = 0.0f;  // negative and NaN positions start at the beginning
    if (Audio_IsVoiceId(id)) {
        CAudioVoice* voice = Audio_FindVoice(id);
        if (voice == nullptr) return;
        const CAudioAsset* asset = Audio_GetAsset(voice->assetId);
        // A streamed source holds only the buffers queued at the moment, so AL_SEC_OFFSET could
        // not reach the rest of the sound; the streaming code has to seek.
        if (asset != nullptr && asset->PlaysThroughStream()) {
            Audio.Ogg.SeekSound(voice->sourceIndex, seconds);
        } else if (Audio_VoiceIsPlaying(voice)) {
            alSourcef(voice->Source(), AL_SEC_OFFSET, seconds);
            Audio_CheckALError("Set track position failed");
        }
        return;
    }
    if (Audio_IsQueueId(id)) {
        LogConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    CAudioAsset* asset = Audio_GetAsset(id);
    if (asset == nullptr) return;
    // A position at or past the end is ignored and the earlier offset stays: for a 2 second sound
    // 1.9 is taken, 2.0 is not.
    if (seconds < Audio_GetLength(id)) asset->startOffset = seconds;
}

float Audio_StreamPosition(int32_t buffersPlayed, int32_t sampleOffset, int32_t rate, int32_t channels,
                           float channelStartOffset, float length, bool loop) {
    if (rate <= 0 || channels <= 0) return 0.0f;
    // Samples are 16-bit, so a stereo block holds 65536 / 4 = 16384. Five blocks and offset 6280
    // make 88200 samples, 2.0 s at 44100 Hz; a channel started at 1.5 s gives 3.5. With length 3.0
    // a loop answers 0.5, otherwise 3.0. The count is 64-bit so that long runs do not overflow.
    const int64_t samplesPerBlock = kStreamBlockBytes / (static_cast<int64_t>(channels) * 2);
    const int64_t samples = static_cast<int64_t>(buffersPlayed) * samplesPerBlock + sampleOffset;
    float position = static_cast<float>(static_cast<double>(samples) / rate) + channelStartOffset;
    if (position > length) {
        if (loop && length > 0.0f) return std::fmod(position, length);
        return length;
    }
    return position;
}

float Audio_GetTrackPos(int32_t id) {
    const CAudioVoice* voice = nullptr;
    if (Audio_IsVoiceId(id)) {
        voice = Audio_FindVoice(id);
    } else if (Audio_IsQueueId(id)) {
        voice = Audio_FindQueueVoice(id);
    } else if (id >= 0) {
        const CAudioAsset* asset = Audio_GetAsset(id);
        return asset != nullptr ? asset->startOffset : 0.0f;
    }
    if (voice == nullptr) return 0.0f;
    CAudioAsset* asset = Audio_GetAsset(voice->assetId);
    if (asset == nullptr) return 0.0f;
    if (!asset->PlaysThroughStream()) {
        ALfloat seconds = 0.0f;
        alGetSourcef(voice->Source(), AL_SEC_OFFSET, &seconds);
        return seconds;
    }
    if (voice->hardStopped) return 0.0f;
    // The rate divides the sample count later, so a stream whose rate is unknown is probed first;
    // if it stays unknown the answer is 0.
    if (asset->rate <= 0) Audio.Ogg.ProbeStream(asset);
    ALint sampleOffset = 0;
    alGetSourcei(voice->Source(), AL_SAMPLE_OFFSET, &sampleOffset);
    Audio_CheckALError("Audio_GetTrackPos");
    // AL_SAMPLE_OFFSET counts only from the start of the buffers still queued; the channel's
    // buffersPlayed supplies what was played before them.
    const SOggChannel* channel = Audio.Ogg.FindChannel(voice->sourceIndex);
    if (channel == nullptr || asset->rate <= 0) return 0.0f;
    return Audio_StreamPosition(channel->buffersPlayed, sampleOffset, asset->rate, asset->channels,
                                channel->startOffset, asset->length, voice->loop);
}
