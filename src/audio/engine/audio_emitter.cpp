/*
 * Keeps a table of emitters and one listener, and passes their settings on to OpenAL. Positions
 * and velocities are only stored by their setters; Audio_UpdateEmitters and CAudioListener::Apply
 * send them later, while falloff, pitch and master gain go out at once. Emitters and voices point
 * at each other without owning each other, so code that drops one side of a link has to look after
 * the other. A freed emitter stays in its slot, inactive and still readable, until
 * Audio_CreateEmitter resets it for a new user.
 */
#include "audio/engine/audio_emitter.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstring>

#include "audio/assets/audio_asset.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_voice.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "data/ds/ds_map.h"

namespace {

// The module's state: the emitters by index (a slot is reused once inactive) and the
// listener mask the listener functions read. Audio_FreeEmitters puts it back to its
// start.
struct EmitterTable {
    cARRAY_CLASS<CAudioEmitter> emitters;
    uint32_t listenerMask = 1;
};
// Constant initialisation means the table is usable before any static constructor has run.
constinit EmitterTable g_emitters;

// The one listener, made when the engine starts; Audio_Init gives it a fresh start.
CAudioListener g_listenerObject;
// Null tells the functions below that no listener has been made yet; they then do nothing or
// answer default values.
CAudioListener* g_listener = nullptr;  // &g_listenerObject once made

constexpr int32_t kEmitterTableGrowth = 8;

}  // namespace

// Emitters live in memory manager blocks, so operator delete has to hand them back with MEM_FREE.
// The block arrives zeroed, and the field initialisers then run over it.
void* CAudioEmitter::operator new(size_t size) { return MEM_ALLOC_CLEAR(size); }
void CAudioEmitter::operator delete(void* block) { MEM_FREE(block); }

// The table is emptied by the process's static teardown, perhaps after the voices:
// the list is freed without touching them.
CAudioEmitter::~CAudioEmitter() { MEM_FREE(voices); }

// The voices are unlinked first, so none still points here when the slot gets a new user. The
// list's block and capacity are kept for reuse. The listener mask is the current global one, which
// need not be the 1 of the field initialiser.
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

// Takes the first slot that is empty or holds an inactive voice, and appends only when there is
// none, so the list grows with the number of voices active at once rather than with every sound
// played.
void CAudioEmitter::AddVoice(CAudioVoice* voice) {
    voice->emitter = this;
    voice->listenerMask = listenerMask;
    for (int32_t i = 0; i < voiceCount; ++i) {
        if (voices[i] == nullptr || !voices[i]->active) {
            // The displaced voice loses its reference only if it still points here, since it may
            // have joined another emitter. The incoming voice is excepted: it can be the very one
            // in this slot, and its reference was set just above.
            if (voices[i] != nullptr && voices[i] != voice && voices[i]->emitter == this) voices[i]->emitter = nullptr;
            voices[i] = voice;
            return;
        }
    }
    // Capacity goes 0, 4, 8, 16: the fifth voice that finds no reusable slot doubles 4 to 8.
    if (voiceCount == voiceCapacity) {
        voiceCapacity = voiceCapacity == 0 ? 4 : voiceCapacity * 2;
        voices =
            static_cast<CAudioVoice**>(MEM_REALLOC(voices, sizeof(CAudioVoice*) * static_cast<size_t>(voiceCapacity)));
    }
    voices[voiceCount++] = voice;
}

void CAudioEmitter::RemoveVoice(CAudioVoice* voice) {
    for (int32_t i = 0; i < voiceCount; ++i) {
        if (voices[i] == voice) {
            // Leaves a hole instead of closing the gap, so the other voices keep their indices and
            // voiceCount is unchanged. Every loop over the list therefore has to expect null
            // slots; AddVoice fills them again.
            voices[i] = nullptr;
            voice->emitter = nullptr;
            return;
        }
    }
}

void CAudioEmitter::ClearVoices() {
    for (int32_t i = 0; i < voiceCount; ++i) {
        // A voice that has since joined another emitter keeps its new reference; only links that
        // still lead here are cut.
        if (voices[i] != nullptr && voices[i]->emitter == this) voices[i]->emitter = nullptr;
        voices[i] = nullptr;
    }
    // The block and its capacity stay allocated, so the next AddVoice need not allocate again.
    voiceCount = 0;
}

// The lowest inactive slot wins, so indices are reused soon after being freed. With 8 slots all
// active, the new index is 8 and the table grows to 16.
int32_t Audio_CreateEmitter() {
    if (!Audio_IsNewSystem()) return -1;
    int32_t index = -1;
    for (int32_t i = 0; i < g_emitters.emitters.Length(); ++i) {
        // Growing the table fills only one of the new slots; the rest get their emitter here, when
        // the search reaches them. A new emitter is inactive, so the next test picks it at once.
        if (g_emitters.emitters[i] == nullptr) g_emitters.emitters[i] = new CAudioEmitter();
        if (!g_emitters.emitters[i]->active) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        index = g_emitters.emitters.Length();
        g_emitters.emitters.SetLength(index + kEmitterTableGrowth);
        g_emitters.emitters[index] = new CAudioEmitter();
    }
    CAudioEmitter* emitter = g_emitters.emitters[index];
    // Reset has to come before the flag is set, because it clears active. It also cuts the links
    // to voices left over from the slot's former user.
    emitter->Reset();
    emitter->active = true;
    return index;
}

CAudioEmitter* Audio_GetActiveEmitter(int32_t index) {
    if (index < 0 || index >= g_emitters.emitters.Length()) return nullptr;
    CAudioEmitter* emitter = g_emitters.emitters[index];
    return emitter != nullptr && emitter->active ? emitter : nullptr;
}

// Each voice takes one of two paths: a playing one receives the emitter's position and velocity,
// and one that has ended is unlinked so its slot can be reused. Inactive emitters are skipped, so
// their voices get neither.
void Audio_UpdateEmitters() {
    // The positions of every emitter's voices reach the mixer together, in one update.
    static const LPALDEFERUPDATESSOFT defer =
        reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT"));
    // Both entry points are looked up on the first call and kept for the rest of the process.
    static const LPALPROCESSUPDATESSOFT process =
        reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT"));
    // Both functions are needed: deferring without a way to process would hold the updates back.
    const bool deferred = defer != nullptr && process != nullptr;
    if (deferred) defer();
    for (CAudioEmitter* emitter : g_emitters.emitters) {
        if (emitter == nullptr || !emitter->active) continue;
        const int32_t count = emitter->voiceCount;
        // One error check for the emitter's voices: a pending error is logged once.
        bool sent = false;
        for (int32_t i = 0; i < count; ++i) {
            CAudioVoice* voice = emitter->voices[i];
            if (voice == nullptr) continue;
            if (Audio_VoiceIsPlaying(voice)) {
                const ALuint source = voice->Source();
                alSource3f(source, AL_POSITION, emitter->x, emitter->y, emitter->z);
                alSource3f(source, AL_VELOCITY, emitter->vx, emitter->vy, emitter->vz);
                sent = true;
                continue;
            }
            // The stop state is cleared along with the active flag, so no countdown from this
            // sound remains on the voice object.
            voice->active = false;
            voice->softStopCountdown = 0;
            voice->hardStopped = false;
            voice->emitter = nullptr;
            // Nulling the slot rather than removing it keeps the loop's indices and count valid.
            emitter->voices[i] = nullptr;
        }
        if (sent && alGetError() != AL_NO_ERROR) LogConsole->Output("Error updating emitter\n");
    }
    // Has to be reached whenever defer() was called, so the loop above must not return early;
    // otherwise the source changes stay pending.
    if (deferred) process();
}

void Audio_ClearEmitterVoices() {
    for (CAudioEmitter* emitter : g_emitters.emitters) {
        // Inactive emitters are included, since a freed one can still list voices.
        if (emitter != nullptr) emitter->ClearVoices();
    }
}

void Audio_FreeEmitters() {
    // Has to come before the table is emptied: the emitter's destructor does not touch its voices,
    // which would be left pointing at freed memory.
    Audio_ClearEmitterVoices();
    g_emitters.emitters.SetLength(0);
    g_emitters.listenerMask = 1;
}

int32_t Audio_EmitterSlotCount() { return g_emitters.emitters.Length(); }

CAudioEmitter* Audio_EmitterAt(int32_t index) {
    // Makes no test for the new audio system or for active, unlike ValidEmitter and
    // Audio_GetActiveEmitter.
    return index >= 0 && index < g_emitters.emitters.Length() ? g_emitters.emitters[index] : nullptr;
}

// ---- Emitter operations ----------------------------------------------------------------------

namespace {

// The emitter of a valid index (inside the table, slot filled), or null; null too
// with the new audio system off.
CAudioEmitter* ValidEmitter(int32_t index) {
    if (!Audio_IsNewSystem() || index < 0 || index >= g_emitters.emitters.Length()) return nullptr;
    return g_emitters.emitters[index];
}

// A voice the emitter's pitch and stop reach: active, not soft-stopping, on a source.
bool Reachable(const CAudioVoice* voice) {
    return voice != nullptr && voice->active && !voice->SoftStopping() && voice->Source() != 0;
}

// Gains and pitches from scripts: a negative value or not a number is refused.
bool UsableFactor(double value) { return !std::isnan(value) && value >= 0.0; }

}  // namespace

void Audio_FreeEmitter(int32_t index) {
    CAudioEmitter* emitter = ValidEmitter(index);
    if (emitter == nullptr) return;
    for (int32_t i = 0; i < emitter->voiceCount; ++i) {
        CAudioVoice* voice = emitter->voices[i];
        // Voices that are already soft-stopping fail Reachable and so are not stopped a second
        // time.
        if (Reachable(voice)) Audio_Stop(voice->voiceId);
    }
    // The voice list is left as it is; the links are cut when Audio_CreateEmitter resets the slot
    // or when all lists are cleared.
    emitter->active = false;
}

bool Audio_EmitterExists(int32_t index) {
    if (Audio_NoAudio()) return false;
    const CAudioEmitter* emitter = ValidEmitter(index);
    return emitter != nullptr && emitter->active;
}

// Coordinates are narrowed to the floats OpenAL takes, so large whole numbers lose precision:
// 16777217 is stored as 16777216.
void Audio_SetEmitterPosition(int32_t index, double x, double y, double z) {
    if (CAudioEmitter* emitter = ValidEmitter(index)) {
        emitter->x = static_cast<float>(x);
        emitter->y = static_cast<float>(y);
        emitter->z = static_cast<float>(z);
    }
}

void Audio_SetEmitterVelocity(int32_t index, double x, double y, double z) {
    if (CAudioEmitter* emitter = ValidEmitter(index)) {
        emitter->vx = static_cast<float>(x);
        emitter->vy = static_cast<float>(y);
        emitter->vz = static_cast<float>(z);
    }
}

AudioVector3 Audio_GetEmitterPosition(int32_t index) {
    const CAudioEmitter* emitter = ValidEmitter(index);
    // An index that is not valid answers the zero vector, which reads the same as an emitter at
    // the origin; Audio_EmitterExists tells them apart.
    return emitter != nullptr ? AudioVector3{emitter->x, emitter->y, emitter->z} : AudioVector3{};
}

AudioVector3 Audio_GetEmitterVelocity(int32_t index) {
    const CAudioEmitter* emitter = ValidEmitter(index);
    return emitter != nullptr ? AudioVector3{emitter->vx, emitter->vy, emitter->vz} : AudioVector3{};
}

void Audio_SetEmitterFalloff(int32_t index, double referenceDistance, double maxDistance, double factor) {
    CAudioEmitter* emitter = ValidEmitter(index);
    if (emitter == nullptr) return;
    // Stored before the loop, so the values are kept even when no voice is playing.
    emitter->referenceDistance = static_cast<float>(referenceDistance);
    emitter->maxDistance = static_cast<float>(maxDistance);
    emitter->falloffFactor = static_cast<float>(factor);
    for (int32_t i = 0; i < emitter->voiceCount; ++i) {
        const CAudioVoice* voice = emitter->voices[i];
        if (!Audio_VoiceIsPlaying(voice)) continue;
        const ALuint source = voice->Source();
        alSourcef(source, AL_MAX_DISTANCE, emitter->maxDistance);
        alSourcef(source, AL_REFERENCE_DISTANCE, emitter->referenceDistance);
        alSourcef(source, AL_ROLLOFF_FACTOR, emitter->falloffFactor);
        // The error is read once per voice, after its three calls, so several refused voices log
        // several lines.
        if (alGetError() != AL_NO_ERROR) LogConsole->Output("Error updating emitter\n");
    }
}

void Audio_SetEmitterGain(int32_t index, double gain) {
    if (Audio_NoAudio() || !UsableFactor(gain)) return;
    if (CAudioEmitter* emitter = ValidEmitter(index)) emitter->gain = static_cast<float>(gain);
}

// Unlike position, pitch is not left to Audio_UpdateEmitters: it is stored and then sent to each
// reachable voice here.
void Audio_SetEmitterPitch(int32_t index, double pitch) {
    if (Audio_NoAudio() || !UsableFactor(pitch)) return;
    CAudioEmitter* emitter = ValidEmitter(index);
    if (emitter == nullptr) return;
    emitter->pitch = static_cast<float>(pitch);
    for (int32_t i = 0; i < emitter->voiceCount; ++i) {
        const CAudioVoice* voice = emitter->voices[i];
        if (!Reachable(voice)) continue;
        const CAudioAsset* asset = Audio_GetAsset(voice->assetId);
        // Without its asset the base pitch is unknown, so the voice keeps the pitch it has.
        if (asset == nullptr) continue;
        // Computed from the asset's pitch each time, so repeated calls replace one another and do
        // not add up: asset 1.5 with emitter 2.0 gives 3.0, however often it is set.
        alSourcef(voice->Source(), AL_PITCH, asset->pitch * emitter->pitch);
    }
}

float Audio_GetEmitterGain(int32_t index) {
    const CAudioEmitter* emitter = ValidEmitter(index);
    return emitter != nullptr ? emitter->gain : 0.0f;
}

float Audio_GetEmitterPitch(int32_t index) {
    const CAudioEmitter* emitter = ValidEmitter(index);
    return emitter != nullptr ? emitter->pitch : 1.0f;
}

uint32_t Audio_GetEmitterListenerMask(int32_t index) {
    const CAudioEmitter* emitter = ValidEmitter(index);
    return emitter != nullptr ? emitter->listenerMask : 1u;
}

void Audio_SetEmitterListenerMask(int32_t index, uint32_t mask) {
    // Voices already on the emitter keep their mask; AddVoice copies the emitter's mask only at
    // the moment a voice joins.
    if (CAudioEmitter* emitter = ValidEmitter(index)) emitter->listenerMask = mask;
}

// ---- Listener masks and the distance model -----------------------------------------------------

uint32_t Audio_ListenerMask() { return g_emitters.listenerMask; }
uint32_t Audio_GetListenerMask() { return g_emitters.listenerMask; }
// Existing emitters keep the mask they copied; the new one reaches an emitter when Reset runs on
// it.
void Audio_SetListenerMask(uint32_t mask) { g_emitters.listenerMask = mask; }

uint32_t Audio_GetVoiceListenerMask(int32_t voiceId) {
    if (!Audio_Running() || !Audio_IsVoiceId(voiceId)) return 1u;
    const CAudioVoice* voice = Audio_FindVoice(voiceId);
    // A number can pass as a voice id while no voice carries it, hence the second test after the
    // lookup.
    return voice != nullptr ? voice->listenerMask : 1u;
}

void Audio_SetVoiceListenerMask(int32_t voiceId, uint32_t mask) {
    if (!Audio_Running() || !Audio_IsVoiceId(voiceId)) return;
    if (CAudioVoice* voice = Audio_FindVoice(voiceId)) voice->listenerMask = mask;
}

void Audio_SetFalloffModel(int32_t model) {
    if (Audio_NoAudio()) return;
    // The position in this table is the model number callers pass, so 2 selects the clamped
    // inverse model. Reordering or inserting an entry would change the meaning of existing
    // numbers.
    static constexpr ALenum kModels[] = {
        AL_NONE,
        AL_INVERSE_DISTANCE,
        AL_INVERSE_DISTANCE_CLAMPED,
        AL_LINEAR_DISTANCE,
        AL_LINEAR_DISTANCE_CLAMPED,
        AL_EXPONENT_DISTANCE,
        AL_EXPONENT_DISTANCE_CLAMPED,
    };
    // The bound comes from the table's own size: with 7 entries, 6 is the last number accepted.
    if (model < 0 || model >= static_cast<int32_t>(sizeof kModels / sizeof kModels[0])) {
        LogConsole->Output("Attempting to set audio falloff to unknown model\n");
        return;
    }
    // The distance model belongs to the OpenAL context, so the change affects its sources as a
    // whole, not one emitter.
    alDistanceModel(kModels[model]);
}

// ---- The listener ----------------------------------------------------------------------------

void CAudioListener::Apply() const {
    // Listener calls need a current context to act on, so without one the stored values simply
    // wait for a later call.
    if (alcGetCurrentContext() == nullptr) return;
    alListenerfv(AL_POSITION, position);
    // Reading the error after each call tells which setting was refused. OpenAL holds an error
    // until it is read, so this first check can also pick up one raised before Apply was called.
    if (ALenum error = alGetError(); error != AL_NO_ERROR) {
        LogConsole->Output("Error setting listener position %d\n", error);
    }
    alListenerfv(AL_VELOCITY, velocity);
    if (ALenum error = alGetError(); error != AL_NO_ERROR) {
        LogConsole->Output("Error setting listener velocity %d\n", error);
    }
    // OpenAL takes both vectors in one array, the viewing direction first and then up; the
    // defaults give 0, 0, 1, 0, 1, 0.
    float orientation[6];
    std::memcpy(orientation, lookAt, sizeof lookAt);
    std::memcpy(orientation + 3, up, sizeof up);
    alListenerfv(AL_ORIENTATION, orientation);
    if (ALenum error = alGetError(); error != AL_NO_ERROR) {
        LogConsole->Output("Error setting listener orientation %d\n", error);
    }
}

// Stored for GetGain and sent at once, because Apply does not send the gain. There is no context
// test here, so callers have to see to that themselves.
void CAudioListener::SetGain(float value) {
    gain = value;
    alListenerf(AL_GAIN, value);
}

CAudioListener* Audio_Listener() { return g_listener; }

// Hands out the same object on every call and leaves its fields alone; Audio_Init is what puts
// them back to their defaults.
CAudioListener* Audio_CreateListener() {
    g_listener = &g_listenerObject;
    return g_listener;
}

// ---- Listener operations -----------------------------------------------------------------------

namespace {

// Listener 0 when it has been made; null for any other index.
CAudioListener* ListenerAt(int32_t index) { return index == 0 ? g_listener : nullptr; }

}  // namespace

void Audio_SetListenerPosition(int32_t index, double x, double y, double z) {
    if (CAudioListener* listener = ListenerAt(index)) {
        listener->position[0] = static_cast<float>(x);
        listener->position[1] = static_cast<float>(y);
        listener->position[2] = static_cast<float>(z);
    }
}

void Audio_SetListenerVelocity(int32_t index, double x, double y, double z) {
    if (CAudioListener* listener = ListenerAt(index)) {
        listener->velocity[0] = static_cast<float>(x);
        listener->velocity[1] = static_cast<float>(y);
        listener->velocity[2] = static_cast<float>(z);
    }
}

// The vectors are stored as given: OpenAL does not need them normalised, but they must not be
// parallel, or the orientation is undefined.
void Audio_SetListenerOrientation(int32_t index, double lookAtX, double lookAtY, double lookAtZ, double upX, double upY,
                                  double upZ) {
    if (CAudioListener* listener = ListenerAt(index)) {
        listener->lookAt[0] = static_cast<float>(lookAtX);
        listener->lookAt[1] = static_cast<float>(lookAtY);
        listener->lookAt[2] = static_cast<float>(lookAtZ);
        listener->up[0] = static_cast<float>(upX);
        listener->up[1] = static_cast<float>(upY);
        listener->up[2] = static_cast<float>(upZ);
    }
}

int32_t Audio_GetListenerData(int32_t index) {
    if (index != 0) return -1;
    // Before start-up (or without audio) the listener reads as made.
    const CAudioListener defaults;
    const CAudioListener& l = g_listener != nullptr ? *g_listener : defaults;
    // The map is a snapshot of the stored values, which may be ahead of what Apply last sent to
    // OpenAL.
    return CreateDsMap({
        {"x", l.position[0], nullptr},
        {"y", l.position[1], nullptr},
        {"z", l.position[2], nullptr},
        {"vx", l.velocity[0], nullptr},
        {"vy", l.velocity[1], nullptr},
        {"vz", l.velocity[2], nullptr},
        {"lookat_x", l.lookAt[0], nullptr},
        {"lookat_y", l.lookAt[1], nullptr},
        {"lookat_z", l.lookAt[2], nullptr},
        {"up_x", l.up[0], nullptr},
        {"up_y", l.up[1], nullptr},
        {"up_z", l.up[2], nullptr},
    });
}

// An unusable gain silences the output here, where the emitter setters would ignore it: -0.5 sets
// 0.
void Audio_SetMasterGain(int32_t index, double gain) {
    if (!Audio_Running()) return;
    CAudioListener* listener = ListenerAt(index);
    if (listener == nullptr) return;
    // Not a number reads as no gain, as a negative one does: OpenAL refuses both.
    listener->SetGain(std::isnan(gain) || gain < 0.0 ? 0.0f : static_cast<float>(gain));
}

float Audio_GetMasterGain(int32_t index) {
    if (index != 0) return 0.0f;
    // Before the listener is made this answers 1, the gain it will start with.
    return g_listener != nullptr ? g_listener->GetGain() : 1.0f;
}

int32_t Audio_GetListenerInfo(int32_t index) {
    if (index != 0) return -1;
    // The three values are constants and do not depend on the listener's state.
    return CreateDsMap({{"name", 0.0, "default"}, {"mask", 1.0, nullptr}, {"index", 0.0, nullptr}});
}

// Agrees with ListenerAt, which accepts index 0 alone; a loop from 0 up to this count visits just
// that one.
int32_t Audio_GetListenerCount() { return 1; }
