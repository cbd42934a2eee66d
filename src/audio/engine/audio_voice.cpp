/*
 * Plays sounds on a list of voices, each tied for good to the OpenAL source of its own index. A
 * play looks up the asset, gets a voice from Audio_AllocVoice, stamps it with a fresh id, sets up
 * the source and lets Audio_StartVoice start the source or a streaming channel. A soft stop only
 * silences the voice; Audio_UpdateVoices must then run each tick to turn it into a hard stop and
 * to send the gains. Most calls take either a voice id, which names one play, or an asset id,
 * which covers all voices of that sound.
 */
#include "audio/engine/audio_voice.h"

#include <AL/al.h>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_group.h"
#include "audio/assets/audio_stream.h"
#include "audio/engine/audio_emitter.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_queue.h"
#include "audio/engine/audio_sync_group.h"
#include "core/console.h"
#include "core/memory_manager.h"

namespace {

// Each play takes a new number, so an id kept from an earlier play stops matching once its voice
// is reused.
int32_t g_nextVoiceId = kAudioVoiceBase + 1;

// Source 0 reads as AL_INITIAL without asking OpenAL, so callers see it as neither playing nor
// paused.
ALint SourceState(ALuint source) {
    ALint state = AL_INITIAL;
    if (source != 0) alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// Logs a pending OpenAL error with a message that takes the error code or nothing.
void LogPending(const char* message) {
    // alGetError also clears the error it returns. Calls placed before a step therefore remove
    // what earlier code left behind, and the call after it reports that step alone.
    if (alGetError() != AL_NO_ERROR) LogConsole->Output("%s", message);
}

// The format must hold exactly one conversion for an int, which receives the id.
void LogPendingWithId(const char* format, int32_t id) {
    if (alGetError() != AL_NO_ERROR) LogConsole->Output(format, id);
}

// Fills a voice for a new play: the next id and the common defaults.
void TakeVoice(CAudioVoice* voice, int32_t soundId, int32_t loop, double priority) {
    voice->voiceId = g_nextVoiceId++;
    voice->assetId = soundId;
    voice->gain = 1.0f;
    // Ends a fade left over from the voice's previous sound, which Audio_UpdateVoices would
    // otherwise carry on into the new one.
    voice->fadeFrames = 0;
    voice->loop = loop > 0;
    voice->priority = static_cast<float>(priority);
}

// The group check shared by the plays: logs and answers false when the asset's group
// is not loaded.
bool GroupLoaded(const CAudioAsset* asset, int32_t soundId) {
    if (Audio.Groups.IsLoaded(asset->group)) return true;
    const char* name = Audio_GetName(soundId);
    LogConsole->Output("%s: Audio Group %d is not loaded\n", name != nullptr ? name : "<undefined>", asset->group);
    return false;
}

// Calls `action` for every voice whose asset id is `id` (an asset) or the one voice
// a voice id names.
template <typename Action>
void ForVoicesOf(int32_t id, Action action) {
    // A voice id reaches at most one voice, and Audio_FindVoice passes over inactive and
    // soft-stopping ones. The asset loop below makes no such test, so the action itself must cope
    // with voices in those states.
    if (Audio_IsVoiceId(id)) {
        if (CAudioVoice* voice = Audio_FindVoice(id)) action(voice);
        return;
    }
    for (CAudioVoice* voice : Audio.Voices) {
        if (voice != nullptr && voice->assetId == id) action(voice);
    }
}

}  // namespace

// The block arrives zeroed; the member initialisers then set the defaults that are not zero, such
// as sourceIndex at -1.
void* CAudioVoice::operator new(size_t size) { return MEM_ALLOC_CLEAR(size); }
void CAudioVoice::operator delete(void* block) { MEM_FREE(block); }

int32_t Audio_NextVoiceId() { return g_nextVoiceId; }
int32_t Audio_TakeVoiceId() { return g_nextVoiceId++; }

uint32_t CAudioVoice::Source() const { return Audio_Source(sourceIndex); }

// A paused voice counts as playing. One that plays through a stream is judged by its active flag
// alone, without asking for the state of its source.
bool Audio_VoiceIsPlaying(const CAudioVoice* voice) {
    if (voice == nullptr || !voice->active) return false;
    const CAudioAsset* asset = Audio_GetAsset(voice->assetId);
    if (asset == nullptr) return false;
    if (asset->PlaysThroughStream()) return true;
    const ALint state = SourceState(voice->Source());
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool Audio_VoiceIsPaused(const CAudioVoice* voice) { return voice != nullptr && voice->IsPaused(); }

bool CAudioVoice::IsPaused() const { return active && SourceState(Source()) == AL_PAUSED; }

// ---- Finding a voice -------------------------------------------------------------------------

CAudioVoice* Audio_AllocVoice(int32_t soundId, float priority) {
    // Tries in order: the voice a play queue already has, a voice that can be reused, a new voice
    // while the limit allows, and last a voice of lower priority. The answer is null when all four
    // fail.
    if (Audio_NoAudio()) return nullptr;
    const CAudioAsset* asset = Audio_GetAsset(soundId);
    const bool newStreamed = asset != nullptr && asset->PlaysThroughStream();
    // A queue keeps to one voice, because its buffers are queued on that voice's source.
    if (Audio_IsQueueId(soundId)) {
        if (CAudioVoice* voice = Audio_FindQueueVoice(soundId)) return voice;
    }
    for (CAudioVoice* voice : Audio.Voices) {
        if (voice == nullptr) continue;
        // A queue's voice may be inactive and still have buffers waiting on its source. Handing it
        // to another sound would lose them, so it is passed over until the queue is empty.
        if (Audio_IsQueueId(voice->assetId)) {
            ALint queued = 0;
            if (voice->Source() != 0) alGetSourcei(voice->Source(), AL_BUFFERS_QUEUED, &queued);
            if (queued > 0) continue;
        }
        if (!voice->active) return voice;
        if (!voice->streamed) {
            const ALint state = SourceState(voice->Source());
            // A sound that runs to its end leaves its voice marked active. It is noticed here, and
            // Release takes the voice off its emitter and detaches the buffer before the new sound
            // moves in.
            if (state == AL_STOPPED || state == AL_INITIAL) {
                voice->Release();
                return voice;
            }
            continue;
        }
        // A hard stop does not release a streamed voice, so hardStopped is what marks it as
        // reusable, and only for another streamed sound. The countdown must be back at 0 too, or
        // Audio_UpdateVoices would go on with the old stop during the new sound.
        if (voice->hardStopped && newStreamed && voice->softStopCountdown == 0) {
            if (voice->emitter != nullptr) voice->emitter->RemoveVoice(voice);
            return voice;
        }
    }
    if (Audio.Voices.Length() < Audio_VoiceLimit()) {
        auto* voice = new CAudioVoice();
        voice->listenerMask = Audio_ListenerMask();
        // Read before the list grows, so it is the index of the new entry: with 5 voices the new
        // one gets index 5 and source 5, and the list becomes 6 long.
        voice->sourceIndex = Audio.Voices.Length();
        Audio.Voices.SetLength(Audio.Voices.Length() + 1);
        Audio.Voices[voice->sourceIndex] = voice;
        return voice;
    }
    // Steal the first voice of the lowest priority below the new sound's.
    CAudioVoice* victim = nullptr;
    // Starting from the new sound's priority with a strict comparison protects voices of equal
    // priority. For a new sound of 10 and voices of 10, 4, 7 and 4, the second voice is taken; if
    // none lies below 10, nothing is stolen and the answer is null.
    float lowest = priority;
    for (CAudioVoice* voice : Audio.Voices) {
        // A streamed voice gives way only to a streamed sound, while a streamed sound may take
        // either sort.
        if (voice == nullptr || (voice->streamed && !newStreamed)) continue;
        if (voice->priority < lowest) {
            lowest = voice->priority;
            victim = voice;
        }
    }
    if (victim != nullptr) victim->Stop(true);
    return victim;
}

// Starts the voice in one of three ways by the kind of asset. The voice's loop flag and listener
// mask must be set before the call, and on failure its state flags stay as they were.
bool Audio_StartVoice(CAudioAsset* asset, CAudioVoice* voice) {
    if (Audio_NoAudio() || asset == nullptr || voice == nullptr) return false;
    const ALuint source = voice->Source();
    bool started;
    // A queue's buffers are already on the source, so nothing is attached here.
    if (asset->isQueue) {
        alSourcePlay(source);
        started = true;
    } else if (asset->PlaysThroughStream()) {
        if (asset->streamed) Audio_ResolveStreamPath(asset);
        started = Audio.Ogg.PlaySound(voice->sourceIndex, asset, voice->loop, asset->startOffset, voice->listenerMask,
                                      -1) != -1;
    } else {
        // Without a loaded buffer the start fails before the source is touched.
        if (asset->alBuffer == kAudioNoBuffer || asset->alBuffer == 0) return false;
        alSourcei(source, AL_BUFFER, static_cast<ALint>(asset->alBuffer));
        LogPending("Error setting sample buffer\n");
        alSourcei(source, AL_LOOPING, voice->loop ? AL_TRUE : AL_FALSE);
        // On a source that is not playing, OpenAL keeps the offset and applies it at the next
        // alSourcePlay, so it has to be set first. A looping sound skips the offset part only on
        // its first pass.
        if (asset->startOffset > 0.0f) {
            alSourcef(source, AL_SEC_OFFSET, asset->startOffset);
            Audio_CheckALError("set track position offset failed");
        }
        alSourcePlay(source);
        started = true;
    }
    if (started) {
        // Audio_AllocVoice reads these flags to decide on reuse; a hardStopped left true would
        // offer a streamed voice to the next sound while this one plays.
        voice->hardStopped = false;
        voice->streamed = asset->PlaysThroughStream();
        voice->active = true;
    }
    return started;
}

// ---- Playing ---------------------------------------------------------------------------------

int32_t Audio_PlaySimpleSound(int32_t soundId, double priority, int32_t loop) {
    if (!Audio_Running()) return -1;
    CAudioAsset* asset = Audio_GetAsset(soundId);
    if (asset == nullptr) {
        LogConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return 0;
    }
    if (!GroupLoaded(asset, soundId)) return -1;
    CAudioVoice* voice = Audio_AllocVoice(soundId, static_cast<float>(priority));
    if (voice == nullptr) return -1;
    // Audio_AllocVoice answers the queue's own voice even while it plays. Leaving before TakeVoice
    // keeps the id under which that play is known.
    if (Audio_IsQueueId(soundId) && SourceState(voice->Source()) == AL_PLAYING) return -1;
    LogPendingWithId("Error before playing sample %d\n", soundId);
    TakeVoice(voice, soundId, loop, priority);
    voice->listenerMask = Audio_ListenerMask();
    const ALuint source = voice->Source();
    alSourcef(source, AL_MAX_DISTANCE, kAudioSimpleMaxDistance);
    alSourcef(source, AL_GAIN, asset->gain);
    alSourcef(source, AL_PITCH, asset->pitch);
    // A position of zero relative to the listener keeps the sound on the listener wherever it
    // moves. Position and velocity are written each time because the source may still hold those
    // of an earlier positioned sound.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    Audio_StartVoice(asset, voice);
    LogPendingWithId("Error playing simple sound %d\n", soundId);
    // The id comes back whether or not the start succeeded. If the voice stayed inactive,
    // Audio_FindVoice does not find it by this id.
    return voice->voiceId;
}

int32_t Audio_PlaySoundAt(int32_t soundId, double x, double y, double z, double referenceDistance, double maxDistance,
                          double factor, int32_t loop, double priority) {
    if (!Audio_Running()) return -1;
    CAudioAsset* asset = Audio_GetAsset(soundId);
    if (asset == nullptr) {
        LogConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return 0;
    }
    if (!GroupLoaded(asset, soundId)) return 0;
    CAudioVoice* voice = Audio_AllocVoice(soundId, static_cast<float>(priority));
    if (voice == nullptr) return -1;
    TakeVoice(voice, soundId, loop, priority);
    LogPending("Error prior to playing sample\n");
    const ALuint source = voice->Source();
    // The position is taken in world coordinates and belongs to no emitter, so the voice's gain
    // later depends only on the voice and the asset.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSourcef(source, AL_GAIN, asset->gain);
    alSourcef(source, AL_PITCH, asset->pitch);
    LogPending("Error setting sample buffer\n");
    alSourcef(source, AL_MAX_DISTANCE, static_cast<float>(maxDistance));
    LogPending("Error playing sample\n");
    alSourcef(source, AL_REFERENCE_DISTANCE, static_cast<float>(referenceDistance));
    alSourcef(source, AL_ROLLOFF_FACTOR, static_cast<float>(factor));
    alSource3f(source, AL_POSITION, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    LogPending("Error updating sample position\n");
    Audio_StartVoice(asset, voice);
    return voice->voiceId;
}

int32_t Audio_PlaySound(int32_t emitterIndex, int32_t soundId, int32_t loop, double priority) {
    if (!Audio_Running()) return -1;
    LogPendingWithId("Error prior to playing sample 2 %d\n", soundId);
    // The emitter is checked before the sound, so a bad or inactive emitter gives -1 even when the
    // sound id names no asset either.
    if (emitterIndex < 0 || emitterIndex >= Audio_EmitterSlotCount()) return -1;
    CAudioEmitter* emitter = Audio_GetActiveEmitter(emitterIndex);
    if (emitter == nullptr) {
        LogConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitterIndex);
        return -1;
    }
    CAudioAsset* asset = Audio_GetAsset(soundId);
    if (asset == nullptr) {
        LogConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return 0;
    }
    if (!GroupLoaded(asset, soundId)) return 0;
    CAudioVoice* voice = Audio_AllocVoice(soundId, static_cast<float>(priority));
    if (voice == nullptr) return -1;
    TakeVoice(voice, soundId, loop, priority);
    // Links voice and emitter; Release undoes this with RemoveVoice.
    emitter->AddVoice(voice);
    LogPendingWithId("Error prior to playing sample %d\n", soundId);
    const ALuint source = voice->Source();
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSourcef(source, AL_MAX_DISTANCE, emitter->maxDistance);
    // TakeVoice has just set the voice gain to 1, so this equals the product Audio_UpdateVoices
    // sends later: an asset at 0.5 on an emitter at 0.8 gives 0.4 from the first moment.
    alSourcef(source, AL_GAIN, asset->gain * emitter->gain);
    alSourcef(source, AL_PITCH, emitter->pitch * asset->pitch);
    alSourcef(source, AL_REFERENCE_DISTANCE, emitter->referenceDistance);
    alSourcef(source, AL_ROLLOFF_FACTOR, emitter->falloffFactor);
    // Copied once at the start; Audio_UpdateVoices sends only gains and does not follow the
    // emitter's position.
    alSource3f(source, AL_POSITION, emitter->x, emitter->y, emitter->z);
    alSource3f(source, AL_VELOCITY, emitter->vx, emitter->vy, emitter->vz);
    Audio_StartVoice(asset, voice);
    LogPendingWithId("Error playing sample %d\n", soundId);
    return voice->voiceId;
}

// ---- Stopping ----------------------------------------------------------------------------------

void CAudioVoice::Stop(bool hard) {
    if (Audio_NoAudio()) return;
    // An inactive voice has nothing to stop, except that a queue's voice may still hold buffers
    // which Release must give back.
    if (!active && !Audio_IsQueueId(assetId)) return;
    if (!hard) {
        // Asking again during a soft stop changes nothing, so repeated calls cannot put off the
        // hard stop.
        if (softStopCountdown == 0) {
            softStopCountdown = 1;
            gain = 0.0f;
            priority = kAudioSoftStopPriority;
            alSourcef(Source(), AL_GAIN, 0.0f);
        }
        return;
    }
    hardStopped = true;
    const CAudioAsset* asset = Audio_GetAsset(assetId);
    // The streamed path ends without Release: this function leaves the voice marked active, and
    // hardStopped lets Audio_AllocVoice reclaim it.
    if (asset != nullptr && asset->PlaysThroughStream()) {
        Audio.Ogg.StopSound(sourceIndex);
        return;
    }
    // The source must be stopped before Release, since OpenAL refuses to change the buffer of a
    // playing or paused source.
    alSourceStop(Source());
    if (ALenum error = alGetError(); error != AL_NO_ERROR) {
        LogConsole->Output("Error stopping sound %d error code %d\n", assetId, error);
    }
    Release();
}

void CAudioVoice::Release() {
    active = false;
    softStopCountdown = 0;
    hardStopped = false;
    if (emitter != nullptr) {
        emitter->RemoveVoice(this);
        emitter = nullptr;
    }
    // Buffers queued on a source that never started count as played only once it
    // has run: started and stopped at once (silenced first), so that every buffer
    // the detach below lets go of gives back its buffer sound.
    const ALuint source = Source();
    ALint queued = 0;
    if (source != 0 && Audio_IsQueueId(assetId)) alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    if (queued > 0 && SourceState(source) == AL_INITIAL) {
        alSourcef(source, AL_GAIN, 0.0f);
        alSourcePlay(source);
        alSourceStop(source);
    }
    // Has to come before the detach: once AL_BUFFER is 0, the source no longer knows which buffers
    // were queued on it.
    Audio_ReleaseQueueBuffers(this, assetId, true);
    alSourcei(source, AL_BUFFER, 0);
}

void Audio_Stop(int32_t id) {
    if (!Audio_Running()) return;
    if (Audio_IsVoiceId(id)) {
        if (CAudioVoice* voice = Audio_FindVoice(id)) voice->Stop(false);
        return;
    }
    // Soft-stops each voice of the asset. A hard-stopped streamed voice keeps its asset id until
    // it is reused, hence the extra test.
    for (CAudioVoice* voice : Audio.Voices) {
        if (voice != nullptr && voice->assetId == id && !voice->hardStopped) voice->Stop(false);
    }
}

void Audio_StopAll(bool hard) {
    if (!Audio_Running()) return;
    for (CAudioVoice* voice : Audio.Voices) {
        // Inactive voices are passed on too, because Stop still has work to do for those of a
        // queue.
        if (voice != nullptr) voice->Stop(hard);
    }
}

void Audio_StopGroup(int32_t group) {
    if (!Audio_Running()) return;
    for (CAudioVoice* voice : Audio.Voices) {
        if (voice == nullptr || !voice->active) continue;
        const CAudioAsset* asset = Audio_GetAsset(voice->assetId);
        if (asset != nullptr && asset->group == group) voice->Stop(false);
    }
}

// ---- Pause and resume ----------------------------------------------------------------------------

// Pauses (or resumes) a voice: a streamed one through its channel, any other when its
// source is playing (or paused).
void CAudioVoice::SetPaused(bool pause) {
    if (Audio_NoAudio() || !active) return;
    const CAudioAsset* asset = Audio_GetAsset(assetId);
    if (asset == nullptr) return;
    if (asset->PlaysThroughStream()) {
        if (pause) {
            Audio.Ogg.PauseSound(sourceIndex);
        } else {
            Audio.Ogg.ResumeSound(sourceIndex);
        }
        return;
    }
    // Resuming goes through alSourcePlay, which would start a stopped source again from the
    // beginning; only a source that is really paused may get there.
    if (SourceState(Source()) != (pause ? AL_PLAYING : AL_PAUSED)) return;
    if (pause) {
        alSourcePause(Source());
    } else {
        alSourcePlay(Source());
    }
    if (ALenum error = alGetError(); error != AL_NO_ERROR) {
        LogConsole->Output(pause ? "Error pausing sound %d error code %d\n" : "Error resuming sound %d error code %d\n",
                           assetId, error);
    }
}

void Audio_Pause(int32_t id) {
    if (!Audio_Running()) return;
    ForVoicesOf(id, [](CAudioVoice* voice) { voice->Pause(); });
}

void Audio_Resume(int32_t id) {
    if (!Audio_Running()) return;
    ForVoicesOf(id, [](CAudioVoice* voice) { voice->Resume(); });
}

void Audio_PauseAll() {
    if (!Audio_Running()) return;
    for (CAudioVoice* voice : Audio.Voices) {
        if (voice != nullptr && voice->active) voice->Pause();
    }
}

void Audio_ResumeAll() {
    if (!Audio_Running()) return;
    for (CAudioVoice* voice : Audio.Voices) {
        // Nothing records who paused a voice, so this also resumes those paused singly through
        // Audio_Pause.
        if (voice != nullptr && voice->active) voice->Resume();
    }
}

// ---- Queries ---------------------------------------------------------------------------------------

CAudioVoice* Audio_FindVoice(int32_t voiceId) {
    // An id stops matching as soon as the soft stop begins, so to its holder the sound has ended
    // although the hard stop comes a tick later.
    for (CAudioVoice* voice : Audio.Voices) {
        if (voice != nullptr && voice->active && voice->softStopCountdown == 0 && voice->voiceId == voiceId) {
            return voice;
        }
    }
    return nullptr;
}

CAudioVoice* Audio_FindQueueVoice(int32_t queueId) {
    // Inactive voices count here, since a queue may have buffers waiting on a voice that has not
    // started.
    for (CAudioVoice* voice : Audio.Voices) {
        if (voice != nullptr && voice->softStopCountdown == 0 && voice->assetId == queueId) return voice;
    }
    return nullptr;
}

bool Audio_IsPlaying(int32_t id) {
    if (!Audio_Running()) return false;
    if (Audio_IsVoiceId(id)) return Audio_VoiceIsPlaying(Audio_FindVoice(id));
    for (const CAudioVoice* voice : Audio.Voices) {
        // Unlike a lookup by voice id, this still answers true for a voice in its soft stop while
        // its source runs.
        if (voice != nullptr && voice->assetId == id && Audio_VoiceIsPlaying(voice)) return true;
    }
    return false;
}

bool Audio_IsPaused(int32_t id) {
    if (!Audio_Running()) return false;
    if (Audio_IsVoiceId(id)) return Audio_VoiceIsPaused(Audio_FindVoice(id));
    for (const CAudioVoice* voice : Audio.Voices) {
        if (voice != nullptr && voice->assetId == id && voice->IsPaused()) return true;
    }
    return false;
}

// ---- Channels and the tick ---------------------------------------------------------------------------

void Audio_SetChannelCount(int32_t count) {
    if (!Audio_IsNewSystem()) return;
    if (count < 2) count = 2;
    // Compared after the raise to 2, so asking for 1 channel when there are 2 leaves everything
    // running.
    if (count == Audio_SourceCount()) return;
    LogConsole->Output("Audio setting channel count to %d\n", count);
    // The stop needs the voices and sources still in place, so it comes before the teardown below.
    Audio_StopAll(true);
    Audio_DestroySyncGroups();  // first: a group's worker may still read a stream the workers retired
    Audio.Ogg.Shutdown();
    // Emitters and queues hold pointers to voices; both are cleared before Audio_FreeVoices so
    // that none of them outlives its voice.
    Audio_ClearEmitterVoices();
    for (CAudioAsset* queue : Audio.Queues) {
        if (queue != nullptr) queue->queueVoice = nullptr;
    }
    Audio_FreeSources();
    Audio_FreeVoices();
    // The voice list is left empty; Audio_AllocVoice fills it again from index 0 as sounds are
    // played.
    Audio_CreateSources(count);
}

void Audio_UpdateVoices() {
    for (CAudioVoice* voice : Audio.Voices) {
        if (voice == nullptr || !voice->active) continue;
        // A soft stop sets 1; the next tick makes it 2 and stops hard. Release then resets the
        // countdown, but a streamed voice that stays active goes to 3 one tick later and back to
        // 0. Skipping the rest keeps a stopping voice silent, as no gain is sent for it.
        if (voice->softStopCountdown != 0) {
            ++voice->softStopCountdown;
            if (voice->softStopCountdown > 2) {
                voice->softStopCountdown = 0;
            } else if (voice->softStopCountdown == 2) {
                voice->Stop(true);
            }
            continue;
        }
        if (voice->fadeFrames > 0) {
            // One step per tick, held within 0 to 1: from 1.0 with a step of -0.25 over 4 frames
            // the gain goes 0.75, 0.5, 0.25, 0.
            float gain = voice->gain + voice->fadeStep;
            voice->gain = gain < 0.0f ? 0.0f : (gain > 1.0f ? 1.0f : gain);
            --voice->fadeFrames;
        }
        if (voice->sourceIndex >= 0) {
            const CAudioAsset* asset = Audio_GetAsset(voice->assetId);
            // An asset that can no longer be found counts as gain 1, so the voice and emitter
            // gains still apply.
            double gain = static_cast<double>(voice->gain) * (asset != nullptr ? asset->gain.load() : 1.0);
            if (voice->emitter != nullptr) gain *= voice->emitter->gain;
            alSourcef(voice->Source(), AL_GAIN, static_cast<float>(gain));
        }
    }
}

// Pointers to voices held elsewhere must be cleared first, as Audio_SetChannelCount does.
void Audio_FreeVoices() { Audio.Voices.SetLength(0); }

void Audio_ResetVoiceIds() { g_nextVoiceId = kAudioVoiceBase + 1; }
