#include "audio/engine/audio_engine.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstring>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_group.h"
#include "audio/assets/audio_stream.h"
#include "audio/engine/audio_emitter.h"
#include "audio/engine/audio_gain.h"
#include "audio/engine/audio_queue.h"
#include "audio/engine/audio_recording.h"
#include "audio/engine/audio_sync_group.h"
#include "audio/engine/audio_voice.h"
#include "core/console.h"
#include "core/memory_manager.h"

namespace {

// The OpenAL sources every voice plays on, and the voice limit they set.
struct SourcePool {
    ALuint* sources = nullptr;
    int32_t count = kAudioDefaultSourceCount;
    int32_t voiceLimit = kAudioDefaultSourceCount - 1;
};
constinit SourcePool g_pool;
AudioHostHooks g_hostHooks;

constexpr int32_t kStreamWorkers = 4;

}  // namespace

constinit AudioState Audio;

void Audio_SetNoAudio(bool on) { Audio.NoAudio = on; }
void Audio_SetNewSystem(bool on) { Audio.NewSystem = on; }
void Audio_SetMixedOnRunClock(bool on) { Audio.MixedOnRunClock = on; }

int32_t Audio_SourceCount() { return g_pool.count; }

uint32_t Audio_Source(int32_t index) {
    if (g_pool.sources == nullptr || index < 0 || index >= g_pool.count) return 0;
    return g_pool.sources[index];
}

int32_t Audio_VoiceLimit() { return g_pool.voiceLimit; }

void Audio_CreateSources(int32_t count) {
    if (count < 1) count = 1;
    g_pool.count = count;
    g_pool.sources = static_cast<ALuint*>(MEM_ALLOC_CLEAR(sizeof(ALuint) * static_cast<size_t>(count)));
    alGetError();
    alGenSources(count, g_pool.sources);
    if (ALenum error = alGetError(); error != AL_NO_ERROR) {
        LogConsole->Output("Error creating audio sources %d\n", error);
    }
    Audio.Ogg.Init(kStreamWorkers, count);
    g_pool.voiceLimit = count;
    Audio_CheckALError("Audio_CreateSources");
}

void Audio_FreeSources() {
    if (g_pool.sources == nullptr) return;
    for (int32_t i = 0; i < g_pool.count; ++i) {
        if (g_pool.sources[i] != 0 && alIsSource(g_pool.sources[i])) alSourcei(g_pool.sources[i], AL_BUFFER, 0);
    }
    alDeleteSources(g_pool.count, g_pool.sources);
    alGetError();  // sources that were never made (no context) are no error of the caller's
    MEM_FREE(g_pool.sources);
    g_pool.sources = nullptr;
}

void Audio_Init(SoundHardware*) {
    if (Audio.NoAudio) {
        Audio.NewSystem = false;
        return;
    }
    if (!Audio.NewSystem) return;
    CAudioListener* listener = Audio_Listener();
    if (listener == nullptr) listener = Audio_CreateListener();
    // Every field as a fresh start has it (a game run before may have moved the
    // listener or changed the master gain); the gain reaches OpenAL at once.
    *listener = CAudioListener{};
    listener->SetGain(listener->gain);
    // Always the default pool: a start after one whose shut-down left the voice limit
    // at the pool's size (the engine switched off before the end) must not make one
    // source more each time.
    Audio_FreeSources();
    Audio_CreateSources(kAudioDefaultSourceCount);
    alDistanceModel(AL_INVERSE_DISTANCE);
    Audio_CheckALError("Audio_Init");
}

namespace {

struct TickStep {
    const char* name;
    void (*run)();
};

// The tick's steps in order: finished group loads are reported before any voice of
// the frame is updated.
const TickStep kTickSteps[] = {
    {"CAudioGroupSet::Tick", [] { Audio.Groups.Tick(); }},
    {"CAudioListener::Apply",
     [] {
         if (const CAudioListener* listener = Audio_Listener()) listener->Apply();
     }},
    {"Audio_Tick Start", [] { Audio_CheckALError("Audio_Tick Start"); }},
    {"COggAudio::Update", [] { Audio.Ogg.Update(); }},
    {"asset fades", &Audio_UpdateAssetFades},
    {"voices", &Audio_UpdateVoices},
    {"emitters", &Audio_UpdateEmitters},
    {"recording", &Audio_UpdateRecording},
    {"play queues", &Audio_UpdateQueues},
    {"Audio_Tick End", [] { Audio_CheckALError("Audio_Tick End"); }},
};

}  // namespace

void Audio_Tick() {
    if (!Audio_Running()) return;
    for (const TickStep& step : kTickSteps) step.run();
}

int32_t Audio_TickStepCount() { return static_cast<int32_t>(sizeof kTickSteps / sizeof kTickSteps[0]); }

const char* Audio_TickStepName(int32_t index) {
    return index >= 0 && index < Audio_TickStepCount() ? kTickSteps[index].name : nullptr;
}

void Audio_Quit() {
    if (!Audio_Running()) return;
    Audio_StopAll(true);
    Audio_DestroySyncGroups();  // first: a group's worker may still read a stream the workers retired
    Audio.Ogg.Shutdown();
    Audio.Groups.Free();
    Audio_ClearEmitterVoices();
    Audio_FreeRecorders();
    Audio_FreeSources();
    Audio_FreeAssets();
    Audio_FreeVoices();
    g_pool = SourcePool{};  // the default pool's size and voice limit (the sources are freed)
}

namespace {

// An error logged from one place, and how often it came again since.
struct ErrorRepeat {
    const char* context;  // the caller's text (literals: compared by content)
    ALenum error;
    uint64_t lastTick;
    int32_t repeats;
};

constexpr int32_t kErrorRepeatSlots = 16;
// The errors logged lately, whose repeats are counted rather than logged.
struct ErrorRepeats {
    ErrorRepeat repeats[kErrorRepeatSlots] = {};
    int32_t count = 0;
    uint64_t tick = 0;  // Audio_NoteErrorTick's count
};
constinit ErrorRepeats g_errors;

bool SamePlace(const char* a, const char* b) {
    if (a == b) return true;
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

void LogError(ALenum error, const char* context) {
    if (context != nullptr) {
        LogConsole->Output("OpenAL error: %d (%s)\n", error, context);
    } else {
        LogConsole->Output("OpenAL error: %d\n", error);
    }
}

void CloseRepeat(int32_t index) {
    const ErrorRepeat& r = g_errors.repeats[index];
    if (r.repeats > 0) {
        LogConsole->Output("OpenAL error: %d (%s) repeated %d more time%s\n", r.error,
                           r.context != nullptr ? r.context : "", r.repeats, r.repeats == 1 ? "" : "s");
    }
    g_errors.repeats[index] = g_errors.repeats[--g_errors.count];
}

}  // namespace

void Audio_CheckALError(const char* context) {
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR) return;
    for (int32_t i = 0; i < g_errors.count; ++i) {
        ErrorRepeat& r = g_errors.repeats[i];
        if (!SamePlace(r.context, context)) continue;
        if (r.error == error && r.lastTick + 1 >= g_errors.tick) {
            ++r.repeats;
            r.lastTick = g_errors.tick;
            return;
        }
        CloseRepeat(i);
        break;
    }
    LogError(error, context);
    if (g_errors.count == kErrorRepeatSlots) CloseRepeat(0);
    g_errors.repeats[g_errors.count++] = ErrorRepeat{context, error, g_errors.tick, 0};
}

void Audio_NoteErrorTick() {
    ++g_errors.tick;
    for (int32_t i = g_errors.count - 1; i >= 0; --i) {
        if (g_errors.repeats[i].lastTick + 1 < g_errors.tick) CloseRepeat(i);
    }
}

void Audio_FlushALErrorRepeats() {
    while (g_errors.count > 0) CloseRepeat(g_errors.count - 1);
}

void Audio_SetHostHooks(const AudioHostHooks& hooks) { g_hostHooks = hooks; }
const AudioHostHooks& Audio_HostHooks() { return g_hostHooks; }

int32_t Audio_FramesFromMilliseconds(int32_t milliseconds) {
    int32_t speed = g_hostHooks.roomSpeed != nullptr ? g_hostHooks.roomSpeed() : 0;
    if (speed <= 0) speed = 30;
    int32_t frameLength = 1000 / speed;
    if (frameLength < 1) frameLength = 1;
    int32_t frames = milliseconds / frameLength;
    return frames < 1 ? 1 : frames;
}
