// The streaming side of the engine. Streamed sounds (Ogg files of their own) and
// compressed ones (Ogg bytes in memory) are decoded while they play, in 64 KB blocks,
// into two OpenAL buffers kept queued on the voice's source.
//
// `COggAudio` owns four workers (`COggThread`), each with a fixed set of channels
// (`SOggChannel`), one per source of the pool: source s streams through worker s mod
// 4, channel s div 4. The main thread never decodes: it posts commands (play, stop,
// seek, start paused) into a channel under the worker's lock "OggMutex"; the worker
// takes them every 16 ms, opens and positions the stream, refills the buffers as
// OpenAL plays them and clears the channel's "in use" when the sound has ended. The
// tick then releases the voice. When the device mixes on the runner's clock (a run
// on a virtual clock) the workers have no thread: the tick runs their passes. The lock only guards copying commands and
// flags, never decoding or OpenAL calls.
//
// Streams made at run time from a file name (`Audio_CreateStream`) are assets of
// the stream table, ids 300000 + slot.
#pragma once

#include <atomic>
#include <cstdint>

class CAudioAsset;
class CMutex;
class CThread;
class COggThread;
struct OggDecoder;

// Bytes of one of a channel's two blocks.
constexpr int32_t kOggBlockBytes = 65536;

// Command bits of a channel.
constexpr uint8_t kOggPlay = 0x01;
constexpr uint8_t kOggLoop = 0x02;
constexpr uint8_t kOggPaused = 0x04;
constexpr uint8_t kOggStop = 0x08;
constexpr uint8_t kOggSeek = 0x10;

// One channel of a worker, or one track of a sync group (no source; its block is
// the decode area the group mixes from). The worker owns the decoder, the block,
// the buffers and the state; the main thread reads the source's state and offsets,
// and the atomics below for track positions.
struct SOggChannel {
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kPlaying = 1;
    static constexpr int32_t kLooping = 2;
    static constexpr int32_t kDraining = 3;

    // The decoder and the two-half block (and, for a channel with a source, its two
    // buffers); released by FreeDecodeArea.
    void AllocateDecodeArea(bool withBuffers);
    void FreeDecodeArea();

    // Worker side.
    bool Start(bool loop, int32_t milliseconds);
    bool Seek(int32_t milliseconds);
    void Update(bool loop);
    // Decodes up to one block into `buffer`; the bytes written (0: nothing, or an error).
    int32_t Fill(uint32_t buffer, bool loop);
    // Decodes up to one block into the current half, looping through the start when
    // `loop` is on (a stream that gives nothing right after its rewind ends there);
    // the bytes decoded, 0 at the end or on a read error. The half is not switched.
    int32_t Decode(bool loop);
    void Stop();
    // Opens the asset's decoder: a streamed asset from its resolved path, any other
    // from its compressed bytes. False (logged, nothing open) when it cannot.
    bool Open();
    bool OpenFile(const char* path);
    bool OpenMemory();
    // On the open decoder: its length in samples (negative: unknown), a seek to a
    // sample (only when the decoder is not there already), a seek in milliseconds,
    // and closing it (the state is the caller's).
    int64_t PcmTotal();
    void PcmSeekTo(int64_t sample);
    void TimeSeek(int32_t milliseconds);
    void Close();
    // Clears in use under the lock, unless a new play was posted meanwhile.
    void EndUse();
    // One line into the owner's text (the worker's or the sync group's).
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    COggThread* owner = nullptr;
    CMutex* lock = nullptr;                         // the owner's "OggMutex"
    void (*logLine)(void*, const char*) = nullptr;  // where Log writes
    void* logContext = nullptr;
    OggDecoder* decoder = nullptr;
    int32_t rate = 0;  // of the open stream
    int32_t channels = 0;
    char* block = nullptr;  // two halves of kOggBlockBytes
    int32_t currentHalf = 0;
    uint32_t buffers[2] = {0, 0};
    uint32_t source = 0;
    int32_t sourceIndex = 0;
    CAudioAsset* asset = nullptr;
    int32_t state = kIdle;
    bool buffersAllocated = false;
    int32_t seekMilliseconds = 0;
    float lastGain = 1.0f;
    std::atomic<int64_t> totalSamples{0};  // of the open stream (sync group tracks; read by the debug page)

    // Shared, under the worker's lock.
    bool inUse = false;
    uint8_t command = 0;
    CAudioAsset* pendingAsset = nullptr;
    uint32_t userValue = 0;

    // Written by the worker (and reset by a play), read by the main thread without the lock.
    std::atomic<int32_t> buffersPlayed{0};  // blocks recycled since the start or the last seek
    std::atomic<float> startOffset{0.0f};   // seconds where the play started or the seek went
    std::atomic<int32_t> restarts{0};       // times the source ran dry and was played again
};

// How a worker's passes went since it started.
struct OggPassStats {
    int64_t passes = 0;
    int64_t worstMicroseconds = 0;
    int64_t p99Microseconds = 0;  // in steps of 100
    int32_t restarts = 0;         // sources that ran dry and were played again
};

class COggThread {
public:
    // Channel c plays on source `worker` + c * `stride` of the pool; generates the
    // buffers, allocates the blocks and starts the thread. On failure ("Error %d
    // creating ogg thread") everything is torn down again.
    void Create(int32_t worker, int32_t stride, int32_t count);
    void Play(int32_t channel, CAudioAsset* asset, bool loop, float offset, uint32_t userValue);
    void Stop(int32_t channel);
    void Seek(int32_t channel, float seconds);
    void SetPausePending(int32_t channel, bool on);
    // Whether the channel is in use, read under the lock.
    bool InUse(int32_t channel);
    // Worker side: one line into the worker's text (written by the next tick).
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Main thread: "(%d): " and the worker's collected text to the log.
    void FlushMessages();
    // Worker side at its end: every open stream stopped and its channel freed.
    void StopAll();
    // The passes so far (read under the lock).
    OggPassStats Stats();
    // Asks the thread to end, waits for it and frees everything.
    void Shutdown();
    void Teardown();
    // The worker's loop.
    static int Proc(CThread* thread);
    // One pass on the calling thread, for a worker made without a thread (the
    // device mixes on the runner's clock: COggAudio::Update runs it every tick);
    // nothing for a worker with its thread.
    void Pass();

    bool Created() const { return created_; }
    int32_t ChannelCount() const { return channelCount_; }
    SOggChannel* Channel(int32_t index) { return index >= 0 && index < channelCount_ ? &channels_[index] : nullptr; }
    CMutex* Lock() { return lock_; }

private:
    // Moves the posted commands into the snapshot (under the lock).
    void TakeCommands();
    void PassOnce();

    char text_[2048] = "";
    bool hasText_ = false;
    bool quit_ = false;
    bool created_ = false;
    SOggChannel* channels_ = nullptr;
    int32_t channelCount_ = 0;
    int32_t workerIndex_ = 0;
    uint8_t* snapshot_ = nullptr;
    CMutex* lock_ = nullptr;
    CThread* thread_ = nullptr;
    // Pass durations, recorded under the lock as the next pass starts.
    static constexpr int32_t kPassSteps = 256;  // of 100 microseconds; the last holds longer ones
    uint32_t passSteps_[kPassSteps] = {};
    int64_t passes_ = 0;
    int64_t worstPass_ = 0;
};

class COggAudio {
public:
    // `workers` workers, each with room for ceil(sources / workers) channels; none
    // is started before its first use.
    void Init(int32_t workers, int32_t sources);
    // Ends every worker (and frees the streams destroyed while they played).
    void Shutdown();
    // Step 4 of the tick: writes the workers' text and releases every streamed voice
    // whose channel ended.
    void Update();
    // The worker of a source (made on first use; null when it cannot be) and the
    // channel index through `channel`.
    COggThread* GetThread(int32_t source, int32_t* channel);
    // Channel index, or -1 when the sound does not start.
    int32_t PlaySound(int32_t source, CAudioAsset* asset, bool loop, float startOffset, uint32_t userValue,
                      int32_t syncGroup);
    void StopSound(int32_t source);
    void SeekSound(int32_t source, float seconds);
    void PauseSound(int32_t source);
    void ResumeSound(int32_t source);
    // The channel of a source, or null when its worker does not exist.
    SOggChannel* FindChannel(int32_t source, int32_t syncGroup = -1);
    // Resolves a streamed asset's file in the game folder once, then `Ogg_ProbeFile`.
    void ProbeStream(CAudioAsset* asset);
    // Frees an asset no voice can reach any more once no channel still plays it.
    void Retire(CAudioAsset* asset);

    int32_t WorkerCount() const { return workerCount_; }
    int32_t ChannelTotal() const { return channelTotal_; }
    COggThread* Worker(int32_t index) { return index >= 0 && index < workerCount_ ? &workers_[index] : nullptr; }

private:
    void FreeRetired(bool all);

    COggThread* workers_ = nullptr;
    int32_t workerCount_ = 0;
    int32_t channelTotal_ = 0;
    CAudioAsset** retired_ = nullptr;
    int32_t retiredCount_ = 0;
};

// The engine's streaming is `Audio.Ogg` (audio/engine/audio_engine.h).

// Takes every buffer off an OpenAL source (a stopped source has them all processed).
void Audio_UnqueueAll(uint32_t source);

// Maps a streamed asset's file name into the game folder and keeps the path when the
// file exists (nothing when it already has one).
void Audio_ResolveStreamPath(CAudioAsset* asset);

// audio_create_stream: a stream asset for a file of the save area (preferred) or the
// game folder; 300000 + slot, or -1 ("audio_create_stream : could not file file").
int32_t Audio_CreateStream(const char* name);
// audio_destroy_stream: hard-stops the stream's voices and frees it; 1, or -1 for an
// id that names no stream.
int32_t Audio_DestroyStream(int32_t id);
