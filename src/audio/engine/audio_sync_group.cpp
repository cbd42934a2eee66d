/*
 * Plays several Ogg tracks as one sound: a worker thread decodes each track at a shared sample
 * position, adds the results into one block and streams the blocks through a two-buffer OpenAL
 * source. The calling side only posts requests and pending assets under the group's lock, and Pass
 * picks them up on the worker, so decoding and the source's control stay there until shutdown.
 * Starting opens the tracks and fills both buffers; from then on each buffer OpenAL hands back is
 * mixed anew and queued again. Groups live in a table whose slot index is the id callers hold.
 * Ending a group has to wait for its worker before anything is released.
 */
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
#include "platform/time/clock.h"

namespace {

constexpr int32_t kTableGrowth = 8;
// Used when the streaming workers give no usable figure: none running, or fewer channels than
// workers, where the division would yield 0 tracks.
constexpr int32_t kDefaultCapacity = 32;
constexpr int32_t kPassMilliseconds = 16;
constexpr float kAudibleGain = 0.01f;  // quieter tracks are not decoded

// Owns the groups. A null slot is free and may be handed out again, so an id is valid only until
// its group is destroyed.
cARRAY_CLASS<COggSyncGroup> g_syncGroups;
int32_t g_debugGroup = -1;

// The lowest free slot wins. With 8 groups in 8 slots it grows the table to 16 and answers 8. The
// slot counts as free until the caller stores a group in it.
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
    const int32_t workers = Audio.Ogg.WorkerCount();
    const int32_t channels = Audio.Ogg.ChannelTotal();
    // For example, 128 channels over 4 workers allow 32 tracks.
    return workers > 0 && channels >= workers ? channels / workers : kDefaultCapacity;
}

}  // namespace

// ---- Mixing ----------------------------------------------------------------------------------

void Ogg_MixInto(int16_t* mix, const int16_t* samples, int32_t byteCount, float startGain, float endGain) {
    // Counts single 16-bit values, not frames: in stereo, left and right each take a step of the
    // ramp.
    const int32_t n = byteCount / 2;
    // A steady gain (the usual block) gives the same sums without the ramp's
    // arithmetic; at 1 they are whole numbers.
    if (startGain == endGain && startGain == 1.0f) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t value = mix[i] + samples[i];
            // Clamping happens after every track, so the order of loud tracks matters: 30000 +
            // 10000 is held at 32767, and a following -10000 gives 22767 rather than 30000.
            mix[i] = static_cast<int16_t>(value > 32767 ? 32767 : (value < -32767 ? -32767 : value));
        }
        return;
    }
    if (startGain == endGain) {
        const double gain = startGain;
        for (int32_t i = 0; i < n; ++i) {
            double value = gain * samples[i] + mix[i];
            value = value > 32767.0 ? 32767.0 : (value < -32767.0 ? -32767.0 : value);
            mix[i] = static_cast<int16_t>(value);
        }
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        // The ramp stops one step short of endGain: from 0 to 1 over 4 samples the gains are 0,
        // 0.25, 0.5 and 0.75. The next block starts at that end gain, so the two join without a
        // jump.
        const float gain = startGain + (static_cast<float>(i) / static_cast<float>(n)) * (endGain - startGain);
        double value = static_cast<double>(gain) * samples[i] + mix[i];
        value = value > 32767.0 ? 32767.0 : (value < -32767.0 ? -32767.0 : value);
        mix[i] = static_cast<int16_t>(value);  // truncated toward 0
    }
}

// ---- The group -------------------------------------------------------------------------------

void* COggSyncGroup::operator new(size_t size) { return MEM_ALLOC_CLEAR(size); }
void COggSyncGroup::operator delete(void* block) { MEM_FREE(block); }

// After an explicit Shutdown this does nothing, because created_ is already false.
COggSyncGroup::~COggSyncGroup() { Shutdown(); }

// The line goes through "%s" so that a percent sign in it, from a file name for instance, is not
// read as a format.
void COggSyncGroup::LogLine(void* context, const char* line) { static_cast<COggSyncGroup*>(context)->Log("%s", line); }

// The worker is started last, when every field it reads is in place. created_ is set before that
// because Teardown returns at once without it, and a failed start would then leak the source,
// buffers and tracks.
bool COggSyncGroup::Create(int32_t groupIndex, int32_t capacity, bool startWorker) {
    capacity_ = capacity;
    tracks_ = new SOggChannel[static_cast<size_t>(capacity)];
    text_[0] = '\0';
    hasText_ = false;
    quit_ = false;
    groupIndex_ = groupIndex;
    mix_ = static_cast<int16_t*>(MEM_ALLOC_CLEAR(2 * kHalfBytes));
    alGenSources(1, &source_);
    // Silent until StartSource has queued the first two blocks and raises the gain to 1.
    alSourcef(source_, AL_GAIN, 0.0f);
    alGenBuffers(2, buffers_);
    currentHalf_ = 0;
    for (int32_t t = 0; t < capacity; ++t) {
        SOggChannel& track = tracks_[t];
        track.sourceIndex = -1;
        // All tracks share the group's lock, and their log lines go to the group's text.
        track.lock = &lock_;
        track.logLine = &COggSyncGroup::LogLine;
        track.logContext = this;
        track.AllocateDecodeArea(false);
    }
    snapshot_ = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(capacity > 0 ? capacity : 1)));
    created_ = true;
    if (!startWorker) return true;
    thread_ = new CThread();
    if (thread_->Start(&COggSyncGroup::Proc, this)) return true;
    LogConsole->Output("Error %d creating ogg thread\n", thread_->LastError());
    Teardown();
    return false;
}

// Only posts the track; the worker copies pendingAsset on its next pass. Tracks are opened in
// StartSource alone, so one added while the group plays is not heard until the next start. Indexes
// are given out in order and not reused within a group.
int32_t COggSyncGroup::AddTrack(CAudioAsset* asset, bool loop, float startOffset, uint32_t userValue) {
    if (trackCount_ >= capacity_) {
        LogConsole->Output("Too many sounds added to sync group, not adding this one.\n");
        return -1;
    }
    const int32_t index = trackCount_++;
    CMutexLock hold(lock_);
    SOggChannel& track = tracks_[index];
    track.command = kOggPlay | (loop ? kOggLoop : 0) | (startOffset > 0.0f ? kOggSeek : 0);
    track.userValue = userValue;
    track.startOffset.store(startOffset);
    track.pendingAsset = asset;
    track.inUse = true;
    track.buffersPlayed.store(0);
    return index;
}

// playing_ follows the request, not the source: it is true as soon as this returns, before the
// worker has acted. A group without tracks ignores the call and stays not playing.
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

// Leaves playing_ as it is, so a paused group still reports that it plays.
void COggSyncGroup::Pause() {
    CMutexLock hold(lock_);
    pauseRequest_ = true;
}

void COggSyncGroup::Resume() {
    CMutexLock hold(lock_);
    resumeRequest_ = true;
}

CAudioAsset* COggSyncGroup::TrackAsset(int32_t index) {
    if (index < 0 || index >= trackCount_) return nullptr;
    CMutexLock hold(lock_);
    const SOggChannel& track = tracks_[index];
    return track.asset != nullptr ? track.asset : track.pendingAsset;
}

// Both fields are checked because an asset just added is only in pendingAsset until the worker's
// next pass.
bool COggSyncGroup::Uses(const CAudioAsset* asset) {
    CMutexLock hold(lock_);
    for (int32_t t = 0; t < trackCount_; ++t) {
        if (tracks_[t].asset == asset || tracks_[t].pendingAsset == asset) return true;
    }
    return false;
}

void COggSyncGroup::Log(const char* format, ...) {
    CMutexLock hold(lock_);
    const size_t used = std::strlen(text_);
    // A full text drops further lines, and a line that only partly fits is cut by vsnprintf, which
    // keeps the terminating zero.
    if (used + 1 >= sizeof text_) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text_ + used, sizeof text_ - used, format, args);
    va_end(args);
    hasText_ = true;
}

// ---- The worker ------------------------------------------------------------------------------

int COggSyncGroup::Proc(CThread* thread) {
    auto* self = static_cast<COggSyncGroup*>(thread->UserData());
    TimeSource& clock = Clock_Monotonic();  // real time: the worker keeps pace with the mixer
    for (;;) {
        const int64_t t0 = clock.NowMicroseconds();
        if (!self->Pass()) break;
        const int64_t elapsed = (clock.NowMicroseconds() - t0) / 1000;
        // A pass of 5 ms is followed by a sleep of 11 ms, one of 16 ms or more by none. Without
        // the test a negative rest would turn into a huge unsigned sleep.
        if (kPassMilliseconds - elapsed > 0) Thread_Sleep(static_cast<uint32_t>(kPassMilliseconds - elapsed));
    }
    return 0;
}

bool COggSyncGroup::Pass() {
    bool quit, start, stop, pause, resume;
    {
        // Requests are read and cleared under one hold of the lock, so one posted a moment later
        // is kept for the next pass. The slow OpenAL and decoding work comes after the lock is
        // released.
        CMutexLock hold(lock_);
        quit = quit_;
        start = startRequest_;
        stop = stopRequest_;
        pause = pauseRequest_;
        resume = resumeRequest_;
        startRequest_ = stopRequest_ = pauseRequest_ = resumeRequest_ = false;
        for (int32_t t = 0; t < capacity_; ++t) {
            SOggChannel& track = tracks_[t];
            snapshot_[t] = track.command;
            track.asset = track.pendingAsset;
            track.seekMilliseconds = static_cast<int32_t>(track.startOffset.load() * 1000.0f);
            track.command = 0;
        }
    }
    // Quit goes before all other requests. The tracks are closed here, on the thread that decodes
    // them.
    if (quit) {
        alSourceStop(source_);
        CloseTracks();
        return false;
    }
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (start) {
        StartSource();
        // The state was read before the start, so it is set by hand; otherwise a pause posted
        // along with the start would be missed.
        state = AL_PLAYING;
    }
    if (stop) {
        // OpenAL gives back only processed buffers, and stopping the source marks all queued ones
        // as processed, so the stop has to come first.
        alSourceStop(source_);
        Audio_UnqueueAll(source_);
        // With no tracks to mix, the next pass does not take the stopped source for one that ran
        // dry and restart it.
        tracksToMix_ = 0;
    } else if (tracksToMix_ > 0 && state == AL_STOPPED) {
        // Stopped without a request: both blocks were played before the worker came round.
        Refill(true);
    } else if (state == AL_PLAYING) {
        Refill(false);
    }
    // A paused source matches neither refill branch above, so its queue and the group position
    // stand still until it is resumed.
    if (pause && state == AL_PLAYING) alSourcePause(source_);
    if (resume && state == AL_PAUSED) alSourcePlay(source_);
    return true;
}

void COggSyncGroup::StartSource() {
    // A start while the blocks are still queued takes them back first.
    alSourceStop(source_);
    // The buffers must leave the queue before they are filled below, since alBufferData fails on a
    // buffer still attached to a source.
    Audio_UnqueueAll(source_);
    std::memset(mix_, 0, 2 * kHalfBytes);
    mixPosition_.store(0, std::memory_order_relaxed);
    tracksToMix_ = 0;
    {
        CMutexLock hold(lock_);
        for (int32_t t = 0; t < capacity_; ++t) {
            // Ends as the last used index plus one: with assets in tracks 0 and 2 it is 3, and
            // OpenTracks skips the gap.
            if (tracks_[t].pendingAsset != nullptr) tracksToMix_ = t + 1;
        }
    }
    currentHalf_ = 0;
    // Besides opening the tracks, this mixes their first blocks into half 0, which is why the mix
    // was cleared and currentHalf_ set to 0 beforehand.
    OpenTracks(tracksToMix_, true, 0);
    if (channels_ == 0) {
        Log("Sync group %d: no track could be opened\n", groupIndex_);
        tracksToMix_ = 0;
        return;
    }
    // Samples per channel in a block: 65536 bytes hold 16384 stereo samples, about 0.37 s at 44100
    // Hz, or 32768 mono ones.
    blockSamples_ = kHalfBytes / (2 * channels_);
    alBufferData(buffers_[0], format_, mix_, kHalfBytes, rate_);
    // Has to move on before MixBlock, which reads the position to seek every track; otherwise the
    // second block would repeat the first.
    mixPosition_.fetch_add(blockSamples_, std::memory_order_relaxed);
    playedPosition_.store(MixPosition(), std::memory_order_relaxed);
    currentHalf_ = 1;
    MixBlock(tracksToMix_, 1, loop_);
    alBufferData(buffers_[1], format_, CurrentHalf(), kHalfBytes, rate_);
    mixPosition_.fetch_add(blockSamples_, std::memory_order_relaxed);
    alSourceQueueBuffers(source_, 2, buffers_);
    playedPosition_.store(MixPosition(), std::memory_order_relaxed);
    alSourcePlay(source_);
    alSourcef(source_, AL_GAIN, 1.0f);
    currentHalf_ = 0;
}

// Each finished buffer is refilled with the block at mixPosition_ and put at the end of the queue;
// the position is advanced only after mixing. In stereo the first refill mixes from 32768 and
// leaves 49152. alBufferData copies the samples, so the half can be overwritten later.
void COggSyncGroup::Refill(bool restart) {
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_, 1, &buffer);
        const int64_t played = MixPosition() + blockSamples_;
        playedPosition_.store(played, std::memory_order_relaxed);
        // Ogg_MixInto adds to what is there, so the old block has to be wiped first.
        std::memset(CurrentHalf(), 0, kHalfBytes);
        MixBlock(tracksToMix_, 1, loop_);
        alBufferData(buffer, format_, CurrentHalf(), kHalfBytes, rate_);
        currentHalf_ ^= 1;
        mixPosition_.store(played, std::memory_order_relaxed);
        alSourceQueueBuffers(source_, 1, &buffer);
    }
    if (restart) {
        // A source that ran dry stays stopped even with new buffers queued, so it needs another
        // play call.
        alSourcePlay(source_);
        fails_.fetch_add(1, std::memory_order_relaxed);
    }
}

void COggSyncGroup::OpenTracks(int32_t count, bool loop, int32_t milliseconds) {
    format_ = rate_ = channels_ = 0;
    for (int32_t t = 0; t < count; ++t) {
        SOggChannel& track = tracks_[t];
        if (track.asset == nullptr) continue;
        const float gain = track.asset->gain;
        // Makes the first block start at the current gain, with no ramp from an earlier run.
        track.lastGain = gain;
        // A track left open by an earlier start is closed so that it begins again from its start.
        if (track.state != SOggChannel::kIdle) CloseTrack(track);
        if (!track.Open()) continue;
        const int64_t total = track.PcmTotal();
        const char* name = track.asset->fileName != nullptr ? track.asset->fileName : "";
        // Every block places a track at the group position modulo its length: one
        // without a known length, or of another format than the group's, has no
        // place in the mix.
        if (total <= 0) {
            Log("Sync group %d: track %d (%s) has no known length and is left out\n", groupIndex_, t, name);
            track.Close();
            continue;
        }
        if (channels_ == 0) {
            channels_ = track.channels;
            rate_ = track.rate;
            format_ = channels_ == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
        } else if (track.channels != channels_ || track.rate != rate_) {
            Log("Sync group %d: track %d (%s) is %d Hz with %d channels, not %d Hz with %d, and is left out\n",
                groupIndex_, t, name, track.rate, track.channels, rate_, channels_);
            track.Close();
            continue;
        }
        track.state = loop ? SOggChannel::kLooping : SOggChannel::kPlaying;
        track.buffersPlayed.store(0);
        track.totalSamples.store(total);
        track.currentHalf = 0;
        if (gain < kAudibleGain) continue;  // decoded once it is heard
        if (milliseconds > 0) track.TimeSeek(milliseconds);
        // No data at all from the first block: the track is closed and stays out until the next
        // start.
        if (DecodeTrack(track, loop) == 0) CloseTrack(track);
    }
}

// Adds one block of every open, audible track to the current half. A track that yields nothing is
// closed and stays silent until the group is started again.
void COggSyncGroup::MixBlock(int32_t count, int32_t passes, bool loop) {
    const int64_t position = MixPosition();
    for (int32_t t = 0; t < count; ++t) {
        SOggChannel& track = tracks_[t];
        // A track that never opened, or that has ended, has nothing to give.
        if (track.state == SOggChannel::kIdle || track.asset == nullptr) continue;
        // A track of 100000 samples at group position 131072 is read from 31072. OpenTracks admits
        // only lengths above 0, so the division is defined.
        const int64_t target = position % track.totalSamples.load(std::memory_order_relaxed);
        // lastGain is left alone while a track is skipped, so once it is audible again its ramp
        // starts from the gain of its last mixed block.
        if (track.asset->gain < kAudibleGain) continue;
        for (int32_t p = 0; p < passes; ++p) {
            track.buffersPlayed.fetch_add(1);
            // Seeking for every block, rather than reading on, is what puts a track that was
            // skipped for a while back in step with the others.
            track.PcmSeekTo(target);
            if (DecodeTrack(track, loop) == 0) track.state = SOggChannel::kDraining;
        }
        if (track.state == SOggChannel::kDraining) CloseTrack(track);
    }
}

int32_t COggSyncGroup::DecodeTrack(SOggChannel& track, bool loop) {
    const int32_t bytes = track.Decode(loop);
    if (bytes > 0) {
        // Read once, so the gain the ramp ends on and the one remembered for the next block are
        // the same even if it is changed meanwhile.
        const float gain = track.asset->gain;
        Ogg_MixInto(CurrentHalf(), reinterpret_cast<const int16_t*>(track.block + track.currentHalf * kOggBlockBytes),
                    bytes, track.lastGain, gain);
        track.lastGain = gain;
        trackDecodes_.fetch_add(1, std::memory_order_relaxed);
    }
    track.currentHalf ^= 1;
    return bytes;
}

void COggSyncGroup::CloseTrack(SOggChannel& track) {
    track.Close();
    track.state = SOggChannel::kIdle;
    track.buffersPlayed.store(0);
    // AddTrack sets inUse under the same lock from the calling side.
    CMutexLock hold(lock_);
    track.inUse = false;
}

void COggSyncGroup::CloseTracks() {
    for (int32_t t = 0; t < capacity_; ++t) {
        if (tracks_[t].state != SOggChannel::kIdle) CloseTrack(tracks_[t]);
    }
}

// The order matters: ask the worker to quit, wait for it, write its text, then release. The lock
// is let go before the wait because the worker needs it to see quit_. A second call returns at
// once.
void COggSyncGroup::Shutdown() {
    if (!created_) return;
    {
        CMutexLock hold(lock_);
        quit_ = true;
    }
    if (thread_ != nullptr) thread_->WaitForExit();
    {
        CMutexLock hold(lock_);
        if (hasText_) LogConsole->Output("%s", text_);
        text_[0] = '\0';
        hasText_ = false;
    }
    Teardown();
}

// Runs only when no worker is alive: after Shutdown's wait, or when the thread failed to start.
void COggSyncGroup::Teardown() {
    if (!created_) return;
    delete thread_;
    thread_ = nullptr;
    // Finds nothing open after a worker's quit pass; it matters for a group driven through Pass by
    // its owner, where that pass may not have run.
    CloseTracks();
    for (int32_t t = 0; t < capacity_; ++t) tracks_[t].FreeDecodeArea();
    delete[] tracks_;
    tracks_ = nullptr;
    MEM_FREE(snapshot_);
    snapshot_ = nullptr;
    if (source_ != 0) {
        alSourceStop(source_);
        // Detaches the queued buffers, since OpenAL refuses to delete a buffer that a source still
        // uses.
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
    // Set before Create, which starts the worker that reads it.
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
    // Frees the id for the next group, so a caller that keeps an old id may later reach a
    // different group.
    g_syncGroups[id] = nullptr;
}

// Problems with the sound are checked and logged before the group is looked up; an id without a
// group then gives -1 with no log line.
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
    if (!Audio.Groups.IsLoaded(asset->group)) {
        const char* name = Audio_GetName(soundId);
        LogConsole->Output("%s: Audio Group %d is not loaded\n", name != nullptr ? name : "<undefined>", asset->group);
        return -1;
    }
    if (asset->streamed) Audio_ResolveStreamPath(asset);
    if (Audio_GetSyncGroup(id) == nullptr) return -1;
    return Audio.Ogg.PlaySound(-1, asset, false, 0.0f, 1, id);
}

// Like stop, pause and resume below, this silently ignores an id that names no group.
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

// The rate comes from track 0's asset, or is 44100 for a group without tracks.
float Audio_GetSyncGroupTrackPos(int32_t id) {
    COggSyncGroup* group = Audio_GetSyncGroup(id);
    if (group == nullptr) return -1.0f;
    int32_t rate = 44100;
    if (group->TrackCount() > 0) {
        CAudioAsset* asset = group->TrackAsset(0);
        if (asset != nullptr) {
            // An asset's rate may not be known yet; if it is still not positive after the probe,
            // the test below answers -1 instead of dividing by it.
            if (asset->rate <= 0) Audio.Ogg.ProbeStream(asset);
            rate = asset->rate;
        }
    }
    if (rate <= 0) return -1.0f;
    ALint offset = 0;
    if (group->Source() != 0) alGetSourcei(group->Source(), AL_SAMPLE_OFFSET, &offset);
    // Added and divided in double: a float cannot hold every whole number above 16777216, which is
    // about 380 s at 44100 Hz.
    return static_cast<float>(static_cast<double>(offset + group->PlayedPosition()) / rate);
}

void Audio_DestroySyncGroups() {
    for (int32_t id = 0; id < g_syncGroups.Length(); ++id) Audio_DestroySyncGroup(id);
    // Ids start from 0 again after this.
    g_syncGroups.SetLength(0);
}

bool Audio_SyncGroupsUse(const CAudioAsset* asset) {
    for (COggSyncGroup* group : g_syncGroups) {
        if (group != nullptr && group->Uses(asset)) return true;
    }
    return false;
}

// Stored unchecked, so the id may name no group.
void Audio_SetSyncDebugGroup(int32_t id) { g_debugGroup = id; }
int32_t Audio_SyncDebugGroup() { return g_debugGroup; }
