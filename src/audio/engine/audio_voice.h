// Voices: one playing instance of a sound on one source of the pool (voice i plays
// on source i for its whole life). Finding a voice for a new sound (free and
// finished voices, growth up to the limit, stealing by priority), the three ways to
// play, starting on a source or a streaming channel, soft and hard stops, pause and
// resume, the queries, the per-tick update and the channel count.
//
// Voice ids count from 400001 and are never reused, not even across a restart of
// the game.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/containers.h"

class CAudioAsset;
class CAudioEmitter;

// The priority of a voice in its soft stop: the first to be stolen.
constexpr float kAudioSoftStopPriority = -1000000000.0f;

class CAudioVoice {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Soft (silenced at once, hard-stopped one tick later) or hard.
    void Stop(bool hard);
    // Frees the voice for reuse: inactive, no countdown, off its emitter, no buffer.
    void Release();
    void Pause() { SetPaused(true); }
    void Resume() { SetPaused(false); }
    void SetPaused(bool pause);
    bool IsPaused() const;
    // Sets the voice gain now (time 0) or fades to it over `milliseconds`.
    void SetGain(float gain, int32_t milliseconds);
    // Sends voice gain x asset gain x emitter gain to the source.
    void ApplyGain() const;
    bool SoftStopping() const { return softStopCountdown != 0; }
    uint32_t Source() const;

    bool loop = false;
    bool active = false;
    int32_t softStopCountdown = 0;  // 0 none, 1 asked, 2 hard stop issued
    bool streamed = false;
    bool hardStopped = false;
    int32_t sourceIndex = -1;
    int32_t voiceId = 0;
    int32_t assetId = 0;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    float fadeStep = 0.0f;
    int32_t fadeFrames = 0;
    uint32_t listenerMask = 1;
    CAudioEmitter* emitter = nullptr;
};

// Null-safe forms of the voice queries.
bool Audio_VoiceIsPlaying(const CAudioVoice* voice);
bool Audio_VoiceIsPaused(const CAudioVoice* voice);

// The voices are `Audio.Voices` (audio/engine/audio_engine.h).
// The id the next voice receives (starts at 400001).
int32_t Audio_NextVoiceId();
// Hands out that id (a voice made outside the three plays, such as a play queue's).
int32_t Audio_TakeVoiceId();

CAudioVoice* Audio_AllocVoice(int32_t soundId, float priority);
bool Audio_StartVoice(CAudioAsset* asset, CAudioVoice* voice);

// The plays answer the new voice's id; -1 when audio is off or no voice can be had;
// 0 for a sound id that names no asset. A sound of a group that is not loaded
// answers -1 from the simple play and 0 from the other two.
int32_t Audio_PlaySimpleSound(int32_t soundId, double priority, int32_t loop);
int32_t Audio_PlaySoundAt(int32_t soundId, double x, double y, double z, double referenceDistance, double maxDistance,
                          double factor, int32_t loop, double priority);
int32_t Audio_PlaySound(int32_t emitter, int32_t soundId, int32_t loop, double priority);

void Audio_Stop(int32_t id);
void Audio_StopAll(bool hard);
void Audio_StopGroup(int32_t group);
void Audio_Pause(int32_t id);
void Audio_Resume(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();

// The active voice with that id that is not in its soft stop, or null.
CAudioVoice* Audio_FindVoice(int32_t voiceId);
// The first voice playing the play queue, active or not, not in its soft stop.
CAudioVoice* Audio_FindQueueVoice(int32_t queueId);
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);

// Rebuilds the pool and the voice list with `count` sources (at least 2).
void Audio_SetChannelCount(int32_t count);

// Step 6 of the tick: soft-stop countdowns, gain fades, gains sent to OpenAL.
void Audio_UpdateVoices();
// Deletes every voice (shut-down, channel count change).
void Audio_FreeVoices();
// The next voice takes the first id again. Voice ids keep counting while the
// process runs the same game, across a new start of the engine too; only a chained
// game, which starts as a new process would, counts from the start again.
void Audio_ResetVoiceIds();
