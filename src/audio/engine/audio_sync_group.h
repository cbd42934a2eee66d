// Sync groups: layers of one piece of music (streamed or compressed Ogg assets)
// played in lockstep on a source of the group's own, outside the pool. Every track
// is positioned from the group's common sample position modulo its own length, so
// the layers stay aligned while one of them is muted; gains ramp linearly over a
// block.
//
// Each group has a worker of its own: every 16 ms it takes the requests posted
// under the group's "OggMutex", and for every block OpenAL has finished it mixes
// the next 64 KB of every audible track (a track below gain 0.01 is not decoded)
// and queues it. Tracks are streaming channels without a source: the same decoder
// code, their block used as the decode area.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "audio/assets/audio_stream.h"
#include "platform/thread/thread.h"

class CAudioAsset;

// Mixes `byteCount` bytes of 16-bit samples into `mix` from its first sample,
// ramping the samples' gain linearly from `startGain` to `endGain` over the block;
// sums are clamped to -32767 .. 32767.
void Ogg_MixInto(int16_t* mix, const int16_t* samples, int32_t byteCount, float startGain, float endGain);

class COggSyncGroup {
public:
    static constexpr int32_t kTextSize = 2048;
    static constexpr int32_t kHalfBytes = 65536;

    COggSyncGroup() : lock_("OggMutex") {}
    ~COggSyncGroup();
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Tracks of `capacity`, the group's source (gain 0), its two buffers and, with
    // `startWorker`, its worker (without, the owner drives it with Pass). False,
    // with "Error %d creating ogg thread", when the worker does not start.
    bool Create(int32_t groupIndex, int32_t capacity, bool startWorker = true);
    // The new track's index, or -1 with a log line when the group is full.
    int32_t AddTrack(CAudioAsset* asset, bool loop, float startOffset, uint32_t userValue);
    void Start();
    void Stop();
    void Pause();
    void Resume();
    // Ends the worker, writes the collected text to the console and releases everything.
    void Shutdown();
    // Appends a line to the group's text (written out when the group ends).
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // One pass of the worker: takes the requests and track commands, then starts,
    // stops, refills, pauses or resumes the group's source. False once quit was asked.
    bool Pass();

    bool Playing() const { return playing_; }
    int32_t TrackCount() const { return trackCount_; }
    int32_t Capacity() const { return capacity_; }
    // A track's fields the worker writes are read by the main thread only through
    // TrackAsset (under the lock) and the atomics.
    const SOggChannel& Track(int32_t index) const { return tracks_[index]; }
    // The track's asset (the pending one until the worker took it), under the lock.
    CAudioAsset* TrackAsset(int32_t index);
    // Whether any track holds or is about to take `asset`.
    bool Uses(const CAudioAsset* asset);
    // Restarts of the source after it ran dry.
    int32_t Fails() const { return fails_.load(std::memory_order_relaxed); }
    // Tracks decoded since the group was made (blocks x audible tracks).
    int64_t TrackDecodes() const { return trackDecodes_.load(std::memory_order_relaxed); }
    uint32_t Source() const { return source_; }
    int64_t PlayedPosition() const { return playedPosition_.load(std::memory_order_relaxed); }
    int64_t MixPosition() const { return mixPosition_.load(std::memory_order_relaxed); }
    bool Loops() const { return loop_; }
    void SetLoop(bool loop) { loop_ = loop; }

private:
    static int Proc(CThread* thread);
    static void LogLine(void* context, const char* line);
    void Teardown();
    // Opens tracks 0 .. count - 1 from their start and mixes each one's first block.
    // The first track that opens sets the group's format; a track of another rate
    // or channel count, or of unknown length, stays out of the mix.
    void OpenTracks(int32_t count, bool loop, int32_t milliseconds);
    void MixBlock(int32_t count, int32_t passes, bool loop);
    int32_t DecodeTrack(SOggChannel& track, bool loop);
    void CloseTrack(SOggChannel& track);
    void CloseTracks();
    void StartSource();
    void Refill(bool restart);
    int16_t* CurrentHalf() { return mix_ + currentHalf_ * (kHalfBytes / 2); }

    char text_[kTextSize] = {};
    bool hasText_ = false;
    bool quit_ = false;
    bool created_ = false;
    SOggChannel* tracks_ = nullptr;
    int32_t capacity_ = 0;
    int32_t trackCount_ = 0;
    int32_t groupIndex_ = -1;
    uint8_t* snapshot_ = nullptr;
    CMutex lock_;
    CThread* thread_ = nullptr;
    // Written by the worker, read by the main thread for the track position.
    std::atomic<int64_t> playedPosition_{0};
    std::atomic<int64_t> mixPosition_{0};
    std::atomic<int32_t> fails_{0};
    std::atomic<int64_t> trackDecodes_{0};
    bool stopRequest_ = false, startRequest_ = false, pauseRequest_ = false, resumeRequest_ = false;
    bool loop_ = false;
    bool playing_ = false;
    int16_t* mix_ = nullptr;  // two halves of kHalfBytes
    uint32_t buffers_[2] = {0, 0};
    uint32_t source_ = 0;
    int32_t currentHalf_ = 0;
    // Worker side: the tracks mixed since the last start and the format of the blocks.
    int32_t tracksToMix_ = 0;
    int32_t format_ = 0;
    int32_t rate_ = 0;
    int32_t channels_ = 0;
    int32_t blockSamples_ = 0;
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
// Whether a track of any group holds `asset` (a retired stream waits for them).
bool Audio_SyncGroupsUse(const CAudioAsset* asset);

// The group the sync debug page shows (-1: none).
void Audio_SetSyncDebugGroup(int32_t id);
int32_t Audio_SyncDebugGroup();
