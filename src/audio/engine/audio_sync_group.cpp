#include "audio/engine/audio_sync_group.h"

#include <AL/al.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_group.h"
#include "audio/assets/audio_stream.h"
#include "audio/engine/audio_engine.h"
#include "core/console.h"
#include "core/containers.h"
#include "core/memory_manager.h"

namespace {

constexpr int32_t kTableGrowth = 8;
constexpr int32_t kDefaultCapacity = 32;
constexpr int32_t kTrackPlay = 1;  // the command of a newly added track

cARRAY_CLASS<COggSyncGroup> g_syncGroups;
int32_t g_debugGroup = -1;

int32_t TakeSlot() {
    for (int32_t i = 0; i < g_syncGroups.Length(); ++i) {
        if (g_syncGroups[i] == nullptr) return i;
    }
    const int32_t slot = g_syncGroups.Length();
    g_syncGroups.SetLength(slot + kTableGrowth);
    return slot;
}

// Tracks per group: the channels of one streaming worker.
int32_t TrackCapacity() {
    const int32_t workers = g_OggAudio.WorkerCount();
    const int32_t channels = g_OggAudio.ChannelTotal();
    return workers > 0 && channels >= workers ? channels / workers : kDefaultCapacity;
}

}  // namespace

// ---- Mixing ----------------------------------------------------------------------------------

void Ogg_MixInto(int16_t* mix, const int16_t* samples, int32_t byteCount, float startGain, float endGain) {
    const int32_t n = byteCount / 2;
    for (int32_t i = 0; i < n; ++i) {
        const float gain = startGain + (static_cast<float>(i) / static_cast<float>(n)) * (endGain - startGain);
        double value = static_cast<double>(gain) * samples[i] + mix[i];
        value = value > 32767.0 ? 32767.0 : (value < -32767.0 ? -32767.0 : value);
        mix[i] = static_cast<int16_t>(value);  // truncated toward 0
    }
}

// ---- The group -------------------------------------------------------------------------------

void* COggSyncGroup::operator new(size_t size) { return MEM_ALLOC_CLEAR(size); }
void COggSyncGroup::operator delete(void* block) { MEM_FREE(block); }

COggSyncGroup::~COggSyncGroup() { Teardown(); }

bool COggSyncGroup::Create(int32_t groupIndex, int32_t capacity) {
    capacity_ = capacity;
    tracks_ = new SyncTrack[static_cast<size_t>(capacity)];
    text_[0] = '\0';
    hasText_ = false;
    quit_ = false;
    groupIndex_ = groupIndex;
    mix_ = static_cast<int16_t*>(MEM_ALLOC_CLEAR(2 * kHalfBytes));
    alGenSources(1, &source_);
    alSourcef(source_, AL_GAIN, 0.0f);
    alGenBuffers(2, buffers_);
    currentHalf_ = 0;
    created_ = true;
    return true;
}

int32_t COggSyncGroup::AddTrack(CAudioAsset* asset, bool loop, float startOffset, uint32_t userValue) {
    if (trackCount_ >= capacity_) {
        LogConsole->Output("Too many sounds added to sync group, not adding this one.\n");
        return -1;
    }
    const int32_t index = trackCount_++;
    CMutexLock hold(lock_);
    SyncTrack& track = tracks_[index];
    track.command = kTrackPlay | (loop ? 0x2 : 0) | (startOffset > 0.0f ? 0x4 : 0);
    track.userValue = userValue;
    track.startOffset = startOffset;
    track.pendingAsset = asset;
    track.inUse = true;
    track.buffersPlayed = 0;
    return index;
}

void COggSyncGroup::Start() {
    if (trackCount_ <= 0) return;
    CMutexLock hold(lock_);
    startRequest_ = true;
    playing_ = true;
}

void COggSyncGroup::Stop() {
    CMutexLock hold(lock_);
    stopRequest_ = true;
    playing_ = false;
}

void COggSyncGroup::Pause() {
    CMutexLock hold(lock_);
    pauseRequest_ = true;
}

void COggSyncGroup::Resume() {
    CMutexLock hold(lock_);
    resumeRequest_ = true;
}

void COggSyncGroup::Log(const char* format, ...) {
    CMutexLock hold(lock_);
    const size_t used = std::strlen(text_);
    if (used + 1 >= sizeof text_) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text_ + used, sizeof text_ - used, format, args);
    va_end(args);
    hasText_ = true;
}

void COggSyncGroup::Shutdown() {
    if (!created_) return;
    {
        CMutexLock hold(lock_);
        quit_ = true;
        if (hasText_) LogConsole->Output("%s", text_);
        text_[0] = '\0';
        hasText_ = false;
    }
    Teardown();
}

void COggSyncGroup::Teardown() {
    if (!created_) return;
    delete[] tracks_;
    tracks_ = nullptr;
    if (source_ != 0) {
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
        alDeleteSources(1, &source_);
    }
    alDeleteBuffers(2, buffers_);
    alGetError();  // names never made (no context) are no error of the caller's
    source_ = 0;
    buffers_[0] = buffers_[1] = 0;
    MEM_FREE(mix_);
    mix_ = nullptr;
    created_ = false;
}

// ---- The table and the engine's operations ----------------------------------------------------

COggSyncGroup* Audio_GetSyncGroup(int32_t id) {
    return id >= 0 && id < g_syncGroups.Length() ? g_syncGroups[id] : nullptr;
}

int32_t Audio_SyncGroupTableLength() { return g_syncGroups.Length(); }

int32_t Audio_CreateSyncGroup(bool loop) {
    const int32_t id = TakeSlot();
    auto* group = new COggSyncGroup();
    group->SetLoop(loop);
    g_syncGroups[id] = group;
    group->Create(id, TrackCapacity());
    Audio_CheckALError("Audio_CreateSyncGroup");
    return id;
}

void Audio_DestroySyncGroup(int32_t id) {
    COggSyncGroup* group = Audio_GetSyncGroup(id);
    if (group == nullptr) return;
    group->Shutdown();
    delete group;
    g_syncGroups[id] = nullptr;
}

int32_t Audio_PlayInSyncGroup(int32_t id, int32_t soundId) {
    if (!Audio_Running()) return -1;
    CAudioAsset* asset = Audio_GetAsset(soundId);
    if (asset == nullptr) {
        LogConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return -1;
    }
    if (!asset->PlaysThroughStream()) {
        LogConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!g_AudioGroups.IsLoaded(asset->group)) {
        const char* name = Audio_GetName(soundId);
        LogConsole->Output("%s: Audio Group %d is not loaded\n", name != nullptr ? name : "<undefined>",
                           asset->group);
        return -1;
    }
    if (asset->streamed) {
        Audio_ResolveStreamPath(asset);
        if (asset->resolvedPath == nullptr) return -1;
    }
    COggSyncGroup* group = Audio_GetSyncGroup(id);
    if (group == nullptr) return -1;
    return group->AddTrack(asset, false, 0.0f, 1);
}

void Audio_PlaySyncGroup(int32_t id) {
    if (COggSyncGroup* group = Audio_GetSyncGroup(id)) group->Start();
}

void Audio_StopSyncGroup(int32_t id) {
    if (COggSyncGroup* group = Audio_GetSyncGroup(id)) group->Stop();
}

void Audio_PauseSyncGroup(int32_t id) {
    if (COggSyncGroup* group = Audio_GetSyncGroup(id)) group->Pause();
}

void Audio_ResumeSyncGroup(int32_t id) {
    if (COggSyncGroup* group = Audio_GetSyncGroup(id)) group->Resume();
}

bool Audio_IsSyncGroupPlaying(int32_t id) {
    if (!Audio_Running()) return false;
    const COggSyncGroup* group = Audio_GetSyncGroup(id);
    return group != nullptr && group->Playing();
}

float Audio_GetSyncGroupTrackPos(int32_t id) {
    const COggSyncGroup* group = Audio_GetSyncGroup(id);
    if (group == nullptr) return -1.0f;
    int32_t rate = 44100;
    if (group->TrackCount() > 0) {
        const SyncTrack& first = group->Track(0);
        CAudioAsset* asset = first.asset != nullptr ? first.asset : first.pendingAsset;
        if (asset != nullptr) {
            if (asset->rate <= 0) g_OggAudio.ProbeStream(asset);
            rate = asset->rate;
        }
    }
    if (rate <= 0) return -1.0f;
    ALint offset = 0;
    if (group->Source() != 0) alGetSourcei(group->Source(), AL_SAMPLE_OFFSET, &offset);
    return static_cast<float>(static_cast<double>(offset + group->PlayedPosition()) / rate);
}

void Audio_DestroySyncGroups() {
    for (int32_t id = 0; id < g_syncGroups.Length(); ++id) Audio_DestroySyncGroup(id);
    g_syncGroups.SetLength(0);
}

void Audio_SetSyncDebugGroup(int32_t id) { g_debugGroup = id; }
int32_t Audio_SyncDebugGroup() { return g_debugGroup; }
