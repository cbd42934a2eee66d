// Sync groups: layers of one piece of music (streamed or compressed Ogg assets)
// played in lockstep on a source of the group's own, outside the pool. Every track
// is positioned from the group's common sample position modulo its own length, so
// the layers stay aligned while one of them is muted; gains ramp linearly over a
// block.
//
// The groups' records, ids, tracks, requests and answers are here. Their playback
// (the worker that decodes and mixes a block per track) runs over the streaming
// channels' decoders and is not built yet: a started group plays nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/thread/thread.h"

class CAudioAsset;

// Mixes `byteCount` bytes of 16-bit samples into `mix` from its first sample,
// ramping the samples' gain linearly from `startGain` to `endGain` over the block;
// sums are clamped to -32767 .. 32767.
void Ogg_MixInto(int16_t* mix, const int16_t* samples, int32_t byteCount, float startGain, float endGain);

// One track of a group.
struct SyncTrack {
    CAudioAsset* asset = nullptr;
    CAudioAsset* pendingAsset = nullptr;
    int32_t command = 0;
    float startOffset = 0.0f;
    int32_t state = 0;
    bool inUse = false;
    int32_t buffersPlayed = 0;
    float lastGain = 0.0f;
    int64_t totalSamples = 0;
    int32_t currentHalf = 0;
    uint32_t userValue = 0;
};

class COggSyncGroup {
public:
    static constexpr int32_t kTextSize = 2048;
    static constexpr int32_t kHalfBytes = 65536;

    COggSyncGroup() : lock_("OggMutex") {}
    ~COggSyncGroup();
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Tracks of `capacity`, the group's source (gain 0) and its two buffers.
    bool Create(int32_t groupIndex, int32_t capacity);
    // The new track's index, or -1 with a log line when the group is full.
    int32_t AddTrack(CAudioAsset* asset, bool loop, float startOffset, uint32_t userValue);
    void Start();
    void Stop();
    void Pause();
    void Resume();
    // Writes the collected text to the console and releases everything.
    void Shutdown();
    // Appends a line to the group's text (written out when the group ends).
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool Playing() const { return playing_; }
    int32_t TrackCount() const { return trackCount_; }
    int32_t Capacity() const { return capacity_; }
    const SyncTrack& Track(int32_t index) const { return tracks_[index]; }
    int32_t Fails() const { return fails_; }
    uint32_t Source() const { return source_; }
    int64_t PlayedPosition() const { return playedPosition_.load(std::memory_order_relaxed); }
    int64_t MixPosition() const { return mixPosition_; }
    bool Loops() const { return loop_; }
    void SetLoop(bool loop) { loop_ = loop; }

private:
    void Teardown();

    char text_[kTextSize] = {};
    bool hasText_ = false;
    bool quit_ = false;
    bool created_ = false;
    SyncTrack* tracks_ = nullptr;
    int32_t capacity_ = 0;
    int32_t trackCount_ = 0;
    int32_t groupIndex_ = -1;
    CMutex lock_;
    // Written by the worker, read by the main thread for the track position.
    std::atomic<int64_t> playedPosition_{0};
    int64_t mixPosition_ = 0;
    int32_t fails_ = 0;
    bool stopRequest_ = false, startRequest_ = false, pauseRequest_ = false, resumeRequest_ = false;
    bool loop_ = false;
    bool playing_ = false;
    int16_t* mix_ = nullptr;  // two halves of kHalfBytes
    uint32_t buffers_[2] = {0, 0};
    uint32_t source_ = 0;
    int32_t currentHalf_ = 0;
};

// The group an id names (negative, beyond the table or an empty slot: null).
COggSyncGroup* Audio_GetSyncGroup(int32_t id);
// The table's length (8 at the first group, grown by 8).
int32_t Audio_SyncGroupTableLength();

int32_t Audio_CreateSyncGroup(bool loop);
void Audio_DestroySyncGroup(int32_t id);
// The track index, or -1 (audio off, no such sound, a sound that is not streamed or
// compressed, its audio group not loaded, no such group, a full group).
int32_t Audio_PlayInSyncGroup(int32_t id, int32_t soundId);
void Audio_PlaySyncGroup(int32_t id);
void Audio_StopSyncGroup(int32_t id);
void Audio_PauseSyncGroup(int32_t id);
void Audio_ResumeSyncGroup(int32_t id);
bool Audio_IsSyncGroupPlaying(int32_t id);
// Seconds played (the source's offset past the queued blocks), or -1.
float Audio_GetSyncGroupTrackPos(int32_t id);
// Ends every group (shut-down, channel count change).
void Audio_DestroySyncGroups();

// The group the sync debug page shows (-1: none).
void Audio_SetSyncDebugGroup(int32_t id);
int32_t Audio_SyncDebugGroup();
