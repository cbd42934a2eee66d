/*
 * Plays sound fed piece by piece: a queue is an asset with no data of its own, and the pieces,
 * made as buffer sounds, are strung onto the source of a single voice. Audio_QueueBufferSound
 * takes that voice and adds pieces without starting it; Audio_UpdateQueues takes off what has been
 * played, frees it and tells the game. The queue's voice pointer is only a loan, since the voice
 * may pass to another sound, so it is read through QueueVoice.
 */
#include "audio/engine/audio_queue.h"

#include <AL/al.h>

#include "audio/assets/audio_asset.h"
#include "audio/engine/audio_buffer_sound.h"
#include "audio/engine/audio_emitter.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_voice.h"
#include "core/code/runtime_error.h"
#include "core/console.h"
#include "data/ds/ds_map.h"
#include "services/async_requests.h"

namespace {

constexpr int32_t kMinRate = 1000;
constexpr int32_t kMaxRate = 48000;
constexpr float kQueuePriority = 10.0f;

// The subtraction is done in 64 bits so that a very negative id cannot overflow; a freed queue
// answers null like an unknown one.
CAudioAsset* QueueOf(int32_t queueId) {
    const int64_t slot = static_cast<int64_t>(queueId) - kAudioQueueBase;
    if (slot < 0 || slot >= Audio.Queues.Length()) return nullptr;
    return Audio.Queues[static_cast<int32_t>(slot)];
}

// The queue's voice while it still plays the queue (a voice the queue lost to
// another sound is forgotten).
CAudioVoice* QueueVoice(CAudioAsset* queue, int32_t queueId) {
    if (queue->queueVoice != nullptr && queue->queueVoice->assetId != queueId) queue->queueVoice = nullptr;
    return queue->queueVoice;
}

// alGetError also clears the error, which may stem from an earlier OpenAL call and not just the
// latest.
void LogPending(const char* message) {
    if (alGetError() != AL_NO_ERROR) LogConsole->Output("%s", message);
}

// Unqueues `count` played buffers of the voice's source: each frees its buffer
// sound and, for a queue's voice, posts its playback event.
void GiveBack(CAudioVoice* voice, int32_t queueId, int32_t count, bool shutdown) {
    const ALuint source = voice->Source();
    for (int32_t i = 0; i < count; ++i) {
        ALuint alBuffer = 0;
        // The buffer has to leave the source before its sound is freed, as OpenAL does not delete
        // a buffer that is still queued. After an error the loop ends and posts no event for the
        // rest.
        alSourceUnqueueBuffers(source, 1, &alBuffer);
        if (alGetError() != AL_NO_ERROR) break;
        int32_t gameBuffer = -1;
        const int32_t slot = Audio_FindBufferSoundSlot(alBuffer);
        if (slot >= 0) {
            // Read before the free below, which ends the buffer sound's entry. The event carries
            // -1 when no slot matches.
            gameBuffer = Audio.BufferSounds[slot]->sourceBuffer;
            Audio_FreeBufferSound(kAudioBufferSoundBase + slot);
        }
        if (!Audio_IsQueueId(voice->assetId)) continue;
        const int32_t map = CreateDsMap({{"queue_id", static_cast<double>(queueId), nullptr},
                                         {"buffer_id", static_cast<double>(gameBuffer), nullptr},
                                         {"queue_shutdown", shutdown ? 1.0 : 0.0, nullptr}});
        Async_PostMapEvent(map, kAudioPlaybackEvent);
    }
}

int32_t Processed(const CAudioVoice* voice) {
    ALint processed = 0;
    if (voice->Source() != 0) alGetSourcei(voice->Source(), AL_BUFFERS_PROCESSED, &processed);
    return processed;
}

}  // namespace

int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels) {
    if (channels != kAudioMono && channels != kAudioStereo && channels != kAudio3d) {
        ReportRuntimeError("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    // Rates out of range are moved to the nearest bound rather than refused: 500 becomes 1000
    // here, and 96000 becomes 48000 further down.
    if (rate < kMinRate) rate = kMinRate;
    if (format != kAudioFormatU8 && format != kAudioFormatS16) {
        ReportRuntimeError("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    // The first empty slot is used again, so a freed queue's id can come back for a new queue.
    int32_t slot = 0;
    while (slot < Audio.Queues.Length() && Audio.Queues[slot] != nullptr) ++slot;
    if (slot == Audio.Queues.Length()) Audio.Queues.SetLength(slot + 1);
    auto* queue = new CAudioAsset();
    Audio.Queues[slot] = queue;
    queue->alBuffer = 0;
    queue->channels = 1;
    queue->length = 0.0f;
    queue->rate = rate > kMaxRate ? kMaxRate : rate;
    queue->queueFormat = format;
    queue->queueChannels = channels;
    queue->isQueue = true;
    const int32_t id = kAudioQueueBase + slot;
    LogConsole->Output("create queue %d\n", id);
    return id;
}

int32_t Audio_QueueBufferSound(int32_t queueId, int32_t buffer, int32_t offset, int32_t length) {
    if (!Audio_Running()) return -1;
    CAudioAsset* queue = QueueOf(queueId);
    if (queue == nullptr) {
        LogConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
        return -1;
    }
    // OpenAL wants one format for all buffers queued on a source, so each piece takes the queue's
    // format, rate and layout.
    const int32_t soundId =
        Audio_CreateBufferSound(buffer, queue->queueFormat, queue->rate, offset, length, queue->queueChannels);
    const CAudioAsset* sound = Audio_GetAsset(soundId);
    if (sound == nullptr || !(soundId >= kAudioBufferSoundBase && soundId < kAudioQueueBase)) {
        LogConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
        return -1;
    }
    CAudioVoice* voice = QueueVoice(queue, queueId);
    if (voice == nullptr) {
        voice = Audio_AllocVoice(queueId, kQueuePriority);
        if (voice == nullptr) {
            // Nothing will ever play it: the buffer it holds is let go at once.
            Audio_FreeBufferSound(soundId);
            return -1;
        }
        // The voice may have served another sound, so its settings are made afresh. assetId is
        // what ties it to the queue: QueueVoice and Audio_UpdateQueues both go by it.
        voice->voiceId = Audio_TakeVoiceId();
        voice->assetId = queueId;
        voice->gain = 1.0f;
        voice->fadeFrames = 0;
        voice->listenerMask = Audio_ListenerMask();
        voice->loop = false;
        voice->priority = kQueuePriority;
        const ALuint source = voice->Source();
        alSourcef(source, AL_MAX_DISTANCE, kAudioSimpleMaxDistance);
        alSourcef(source, AL_GAIN, queue->gain);
        alSourcef(source, AL_PITCH, queue->pitch);
        // Placed relative to the listener at distance zero, the queue sounds the same wherever the
        // listener stands.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        queue->queueVoice = voice;
    }
    if (sound->alBuffer != kAudioNoBuffer && sound->alBuffer != 0) {
        const ALuint alBuffer = sound->alBuffer;
        alSourceQueueBuffers(voice->Source(), 1, &alBuffer);
        LogPending("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
        // A looping source does not report its buffers as processed, so none would be given back.
        alSourcei(voice->Source(), AL_LOOPING, AL_FALSE);
    }
    LogPending("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
    return voice->voiceId;
}

int32_t Audio_FreePlayQueue(int32_t queueId) {
    CAudioAsset* queue = QueueOf(queueId);
    if (queue == nullptr) return 0;
    if (CAudioVoice* voice = QueueVoice(queue, queueId)) {
        // Played and stopped at once: every queued buffer counts as processed.
        alSourcePlay(voice->Source());
        alSourceStop(voice->Source());
        // Must come before Stop and the delete: GiveBack still needs the voice's source, and its
        // assetId to decide on the events.
        GiveBack(voice, queueId, Processed(voice), true);
        voice->Stop(true);
    }
    delete queue;
    Audio.Queues[queueId - kAudioQueueBase] = nullptr;
    return 1;
}

void Audio_ReleaseQueueBuffers(CAudioVoice* voice, int32_t queueId, bool shutdown) {
    if (voice == nullptr) return;
    const int32_t processed = Processed(voice);
    if (processed > 0) GiveBack(voice, queueId, processed, shutdown);
}

void Audio_UpdateQueues() {
    for (int32_t i = 0; i < Audio.Queues.Length(); ++i) {
        if (Audio.Queues[i] == nullptr) continue;
        const int32_t queueId = kAudioQueueBase + i;
        for (CAudioVoice* voice : Audio.Voices) {
            // A voice in its soft stop is passed over. One voice serves a queue, so the search
            // ends at the first match.
            if (voice != nullptr && voice->softStopCountdown == 0 && voice->assetId == queueId) {
                Audio_ReleaseQueueBuffers(voice, queueId, false);
                break;
            }
        }
    }
}
