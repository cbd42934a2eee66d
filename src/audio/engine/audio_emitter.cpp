#include "audio/engine/audio_emitter.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstring>

#include "audio/assets/audio_asset.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_voice.h"
#include "core/console.h"
#include "core/memory_manager.h"

constinit cARRAY_CLASS<CAudioEmitter> g_AudioEmitters;

namespace {

uint32_t g_listenerMask = 1;
CAudioListener g_listenerObject;
CAudioListener* g_listener = nullptr;  // &g_listenerObject once made

constexpr int32_t kEmitterTableGrowth = 8;

}  // namespace

void* CAudioEmitter::operator new(size_t size) { return MEM_ALLOC_CLEAR(size); }
void CAudioEmitter::operator delete(void* block) { MEM_FREE(block); }

// The table is emptied by the process's static teardown, perhaps after the voices:
// the list is freed without touching them.
CAudioEmitter::~CAudioEmitter() { MEM_FREE(voices); }

void CAudioEmitter::Reset() {
    ClearVoices();
    x = y = z = 0.0f;
    vx = vy = vz = 0.0f;
    active = false;
    referenceDistance = 100.0f;
    maxDistance = 100000.0f;
    falloffFactor = 1.0f;
    gain = 1.0f;
    pitch = 1.0f;
    listenerMask = Audio_ListenerMask();
}

void CAudioEmitter::AddVoice(CAudioVoice* voice) {
    voice->emitter = this;
    voice->listenerMask = listenerMask;
    for (int32_t i = 0; i < voiceCount; ++i) {
        if (voices[i] == nullptr || !voices[i]->active) {
            if (voices[i] != nullptr && voices[i] != voice && voices[i]->emitter == this) voices[i]->emitter = nullptr;
            voices[i] = voice;
            return;
        }
    }
    if (voiceCount == voiceCapacity) {
        voiceCapacity = voiceCapacity == 0 ? 4 : voiceCapacity * 2;
        voices = static_cast<CAudioVoice**>(MEM_REALLOC(voices, sizeof(CAudioVoice*) * static_cast<size_t>(voiceCapacity)));
    }
    voices[voiceCount++] = voice;
}

void CAudioEmitter::RemoveVoice(CAudioVoice* voice) {
    for (int32_t i = 0; i < voiceCount; ++i) {
        if (voices[i] == voice) {
            voices[i] = nullptr;
            voice->emitter = nullptr;
            return;
        }
    }
}

void CAudioEmitter::ClearVoices() {
    for (int32_t i = 0; i < voiceCount; ++i) {
        if (voices[i] != nullptr && voices[i]->emitter == this) voices[i]->emitter = nullptr;
        voices[i] = nullptr;
    }
    voiceCount = 0;
}

int32_t Audio_CreateEmitter() {
    if (!Audio_IsNewSystem()) return -1;
    int32_t index = -1;
    for (int32_t i = 0; i < g_AudioEmitters.Length(); ++i) {
        if (g_AudioEmitters[i] == nullptr) g_AudioEmitters[i] = new CAudioEmitter();
        if (!g_AudioEmitters[i]->active) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        index = g_AudioEmitters.Length();
        g_AudioEmitters.SetLength(index + kEmitterTableGrowth);
        g_AudioEmitters[index] = new CAudioEmitter();
    }
    CAudioEmitter* emitter = g_AudioEmitters[index];
    emitter->Reset();
    emitter->active = true;
    return index;
}

CAudioEmitter* Audio_GetActiveEmitter(int32_t index) {
    if (index < 0 || index >= g_AudioEmitters.Length()) return nullptr;
    CAudioEmitter* emitter = g_AudioEmitters[index];
    return emitter != nullptr && emitter->active ? emitter : nullptr;
}

void Audio_UpdateEmitters() {
    for (CAudioEmitter* emitter : g_AudioEmitters) {
        if (emitter == nullptr || !emitter->active) continue;
        const int32_t count = emitter->voiceCount;
        for (int32_t i = 0; i < count; ++i) {
            CAudioVoice* voice = emitter->voices[i];
            if (voice == nullptr) continue;
            if (Audio_VoiceIsPlaying(voice)) {
                const ALuint source = voice->Source();
                alSource3f(source, AL_POSITION, emitter->x, emitter->y, emitter->z);
                alSource3f(source, AL_VELOCITY, emitter->vx, emitter->vy, emitter->vz);
                if (alGetError() != AL_NO_ERROR) LogConsole->Output("Error updating emitter\n");
                continue;
            }
            voice->active = false;
            voice->softStopCountdown = 0;
            voice->hardStopped = false;
            voice->emitter = nullptr;
            emitter->voices[i] = nullptr;
        }
    }
}

void Audio_ClearEmitterVoices() {
    for (CAudioEmitter* emitter : g_AudioEmitters) {
        if (emitter != nullptr) emitter->ClearVoices();
    }
}

uint32_t Audio_ListenerMask() { return g_listenerMask; }

// ---- The listener ----------------------------------------------------------------------------

void CAudioListener::Apply() const {
    if (alcGetCurrentContext() == nullptr) return;
    alListenerfv(AL_POSITION, position);
    if (ALenum error = alGetError(); error != AL_NO_ERROR) {
        LogConsole->Output("Error setting listener position %d\n", error);
    }
    alListenerfv(AL_VELOCITY, velocity);
    if (ALenum error = alGetError(); error != AL_NO_ERROR) {
        LogConsole->Output("Error setting listener velocity %d\n", error);
    }
    float orientation[6];
    std::memcpy(orientation, lookAt, sizeof lookAt);
    std::memcpy(orientation + 3, up, sizeof up);
    alListenerfv(AL_ORIENTATION, orientation);
    if (ALenum error = alGetError(); error != AL_NO_ERROR) {
        LogConsole->Output("Error setting listener orientation %d\n", error);
    }
}

void CAudioListener::SetGain(float value) {
    gain = value;
    alListenerf(AL_GAIN, value);
}

CAudioListener* Audio_Listener() { return g_listener; }

CAudioListener* Audio_CreateListener() {
    g_listener = &g_listenerObject;
    return g_listener;
}
