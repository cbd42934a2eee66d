/*
 * Plays Ogg sounds piecewise: workers own channels, and each channel keeps one OpenAL source
 * supplied from two buffers. The game side only posts commands under a worker's lock; a pass
 * copies them with TakeCommands, then PassOnce opens, seeks, refills or stops the channels without
 * holding it. The way back is the inUse flag, set when a play is posted and cleared when the sound
 * ends, on which COggAudio::Update releases the voice. Passes run on the worker's thread, or
 * inside Update when the device is mixed on the runner's clock. Stream assets that are destroyed
 * go through a retired list, because a channel may still be reading them.
 */
#include "audio/assets/audio_stream.h"

#include <AL/al.h>
#include <tremor/ivorbisfile.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_ogg.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_sync_group.h"
#include "audio/engine/audio_voice.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/value_string.h"
#include "platform/thread/thread.h"
#include "platform/time/clock.h"

// The decoder of a channel and the memory source of a compressed asset.
struct OggDecoder {
    OggVorbis_File file;
    OggMemorySource memory;
};

namespace {

// The period from the start of one threaded pass to the start of the next, as long as the pass
// itself takes less.
constexpr int32_t kPassMilliseconds = 16;

ov_callbacks MemoryCallbacks() {
    ov_callbacks callbacks;
    callbacks.read_func = &OggMem_Read;
    callbacks.seek_func = [](void* source, ogg_int64_t offset, int whence) {
        return OggMem_Seek(source, static_cast<int64_t>(offset), whence);
    };
    callbacks.close_func = &OggMem_Close;
    callbacks.tell_func = &OggMem_Tell;
    return callbacks;
}

// Source 0 answers AL_INITIAL, which callers treat as neither playing, paused nor stopped.
ALint SourceState(ALuint source) {
    ALint state = AL_INITIAL;
    if (source != 0) alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// Serves both as a channel's log function and as the thread's sink, so lines from either end up in
// the worker's text.
void WorkerLogLine(void* context, const char* line) { static_cast<COggThread*>(context)->Log("%s", line); }

}  // namespace

// ---- A channel (worker side) ------------------------------------------------------------------

void SOggChannel::AllocateDecodeArea(bool withBuffers) {
    // The flag set here records that the channel generated the buffer names itself; FreeDecodeArea
    // deletes them only then.
    if (withBuffers) {
        Audio_CheckALError("SOggChannel before alGenBuffers");
        alGenBuffers(2, buffers);
        Audio_CheckALError("SOggChannel alGenBuffers");
        buffersAllocated = true;
    }
    // Two halves of one block, chosen by currentHalf, give each fill its own decode space.
    block = static_cast<char*>(MEM_ALLOC(2 * static_cast<size_t>(kOggBlockBytes)));
    decoder = new OggDecoder();
}

// Stop comes first because it still needs the decoder and the queue that are taken apart below.
void SOggChannel::FreeDecodeArea() {
    if (state != kIdle) Stop();
    if (buffersAllocated) {
        // OpenAL will not delete a buffer that is still attached to a source.
        if (source != 0) alSourcei(source, AL_BUFFER, 0);
        alDeleteBuffers(2, buffers);
        alGetError();
        buffersAllocated = false;
    }
    MEM_FREE(block);
    block = nullptr;
    delete decoder;
    decoder = nullptr;
}

void SOggChannel::Log(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (logLine != nullptr) logLine(logContext, line);
}

// Takes the lock itself. If the flag were cleared in spite of a newly posted play, Update would
// release the voice before its sound had started.
void SOggChannel::EndUse() {
    CMutexLock hold(*lock);
    // A play posted after this pass took its commands keeps the channel for its voice.
    if ((command & kOggPlay) == 0) inUse = false;
}

bool SOggChannel::OpenFile(const char* path) {
    FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) {
        Log("Could not open Ogg file %s\n", path != nullptr ? path : "");
        return false;
    }
    const int result = ov_open(f, &decoder->file, nullptr, 0);
    if (result < 0) {
        // The decoder takes over the file only when ov_open succeeds; from then on ov_clear closes
        // it.
        std::fclose(f);
        Log("ov_open error %d\n", result);
        return false;
    }
    return true;
}

bool SOggChannel::OpenMemory() {
    // The source sits in the decoder object because Tremor reads through it until ov_clear. The
    // bytes stay the asset's, so the asset must outlive the open stream.
    decoder->memory = OggMemorySource{asset->compressedData, asset->compressedSize, 0};
    const int result = ov_open_callbacks(&decoder->memory, &decoder->file, nullptr, 0, MemoryCallbacks());
    if (result < 0) {
        Log("ov_open_callbacks error %d\n", result);
        return false;
    }
    return true;
}

// Leaves nothing open when it answers false, so Start can give up without closing. On success rate
// and channels are stored for Fill, which uploads with them.
bool SOggChannel::Open() {
    if (asset == nullptr) return false;
    const bool opened = asset->streamed ? OpenFile(asset->resolvedPath) : OpenMemory();
    if (!opened) return false;
    const vorbis_info* info = ov_info(&decoder->file, -1);
    if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate <= 0) {
        Log("Ogg stream %s has %d channels: only mono and stereo are streamed\n",
            asset->fileName != nullptr ? asset->fileName : "", info != nullptr ? info->channels : 0);
        ov_clear(&decoder->file);
        return false;
    }
    rate = static_cast<int32_t>(info->rate);
    channels = info->channels;
    return true;
}

int64_t SOggChannel::PcmTotal() { return ov_pcm_total(&decoder->file, -1); }

// A seek has to search the stream and decode again, so it is skipped when the decoder already
// stands at the sample.
void SOggChannel::PcmSeekTo(int64_t sample) {
    if (ov_pcm_tell(&decoder->file) != sample) ov_pcm_seek(&decoder->file, sample);
}

// Tremor takes whole milliseconds here, unlike libvorbisfile, which takes seconds as a double.
void SOggChannel::TimeSeek(int32_t milliseconds) { ov_time_seek(&decoder->file, milliseconds); }

// Closes the decoder only; unlike Stop it leaves the state, the source and its queue alone.
void SOggChannel::Close() { ov_clear(&decoder->file); }

// Expects an idle channel; PassOnce stops an earlier sound first. Each failure goes through
// EndUse, so the voice waiting on the channel is released.
bool SOggChannel::Start(bool loop, int32_t milliseconds) {
    if (asset == nullptr || source == 0 || !Open()) {
        EndUse();
        return false;
    }
    // The state must leave kIdle before the first fill: Stop does nothing on an idle channel and
    // would leave the stream open if that fill fails.
    state = loop ? kLooping : kPlaying;
    buffersPlayed.store(0);
    alGetError();
    // A source with a buffer attached directly does not accept queued ones, so it is detached
    // first.
    alSourcei(source, AL_BUFFER, 0);
    if (ALenum error = alGetError(); error != AL_NO_ERROR) Log("AL Error %x detaching buffer\n", error);
    // Looping is done by Decode. With the source's own looping on, queued buffers would not become
    // processed and nothing would be refilled.
    alSourcei(source, AL_LOOPING, AL_FALSE);
    if (ALenum error = alGetError(); error != AL_NO_ERROR) Log("AL Error %x set looping to false\n", error);
    if (milliseconds > 0) ov_time_seek(&decoder->file, milliseconds);
    currentHalf = 0;
    if (Fill(buffers[0], loop) == 0) {
        Stop();
        EndUse();
        return false;
    }
    // A sound that ends within the first half gives nothing here, and only one buffer is queued.
    const bool second = Fill(buffers[1], loop) > 0;
    alSourceQueueBuffers(source, second ? 2 : 1, buffers);
    alSourcePlay(source);
    return true;
}

// Decodes into the current half and uploads it. A result of 0 means the buffer got no new data and
// must not be queued.
int32_t SOggChannel::Fill(uint32_t buffer, bool loop) {
    const int32_t filled = Decode(loop);
    if (filled > 0) {
        alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16,
                     block + currentHalf * kOggBlockBytes, filled, rate);
    }
    // Flips between 0 and 1, so the next fill uses the other half. OpenAL copied the samples,
    // which leaves this half free for reuse.
    currentHalf ^= 1;
    return filled;
}

// Returns less than a full half at the end of a stream that does not loop or when rewinding fails.
// A read error returns 0 and drops what this call had decoded, which callers handle like the end.
int32_t SOggChannel::Decode(bool loop) {
    char* half = block + currentHalf * kOggBlockBytes;
    int32_t filled = 0;
    bool rewound = false;  // at the start again, nothing read since
    while (filled < kOggBlockBytes) {
        int bitstream = 0;
        const long got = ov_read(&decoder->file, half + filled, kOggBlockBytes - filled, &bitstream);
        if (got > 0) {
            filled += static_cast<int32_t>(got);
            rewound = false;
        } else if (got < 0) {
            Log("ov_read error: %d\n", static_cast<int>(got));
            return 0;
        } else {
            // The end: a looping stream goes on from its start, unless the start
            // gives nothing either (then it drains rather than spin).
            if (!loop || rewound) break;
            // The rewind happens inside a half, so loops join without a gap. If a half held 8000
            // bytes and the sound 3000, it would take two whole plays and the first 2000 bytes of
            // a third.
            if (const int error = ov_raw_seek(&decoder->file, 0); error != 0) {
                Log("ov_raw_seek error %d\n", error);
                break;
            }
            rewound = true;
        }
    }
    return filled;
}

// Runs in every pass while the channel is not idle. Once a fill gives nothing the state becomes
// kDraining: buffers still queued play out, returned ones are not queued again, and the stop that
// follows ends the use.
void SOggChannel::Update(bool loop) {
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        // Counts the buffers played since the last start or seek.
        buffersPlayed.fetch_add(1);
        if (state == kDraining || Fill(buffer, loop) == 0) {
            state = kDraining;
        } else {
            alSourceQueueBuffers(source, 1, &buffer);
        }
    }
    // A stopped source has two meanings, told apart by the state: the sound has drained, or the
    // queue ran empty too early. A paused source is neither and stays as it is.
    if (SourceState(source) == AL_STOPPED) {
        if (state == kDraining) {
            Stop();
            EndUse();
        } else {
            alSourcePlay(source);  // it ran dry before this pass refilled it
            // Relaxed order is enough for a bare count that no other data depends on.
            restarts.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

// Replaces the whole queue, since the buffers in it hold samples from the old place. An idle
// channel answers false.
bool SOggChannel::Seek(int32_t milliseconds) {
    if (state == kIdle) return false;
    // Remembered now because the stop and the new play below would lose the pause.
    const bool paused = SourceState(source) == AL_PAUSED;
    alSourceStop(source);
    Audio_UnqueueAll(source);
    buffersPlayed.store(0);
    ov_time_seek(&decoder->file, milliseconds);
    currentHalf = 0;
    const bool loop = state == kLooping;
    // A draining channel had reached the end, but the new position may have data ahead, so it
    // plays on, without looping.
    if (state == kDraining) state = kPlaying;
    if (Fill(buffers[0], loop) == 0) {
        Stop();
        EndUse();
        return false;
    }
    const bool second = Fill(buffers[1], loop) > 0;
    alSourceQueueBuffers(source, second ? 2 : 1, buffers);
    alSourcePlay(source);
    alSourcei(source, AL_SAMPLE_OFFSET, 0);
    if (paused) alSourcePause(source);
    return true;
}

// Does nothing when idle, which keeps ov_clear from running on a stream that is not open. inUse is
// left to the caller: a channel about to start another sound must keep it.
void SOggChannel::Stop() {
    if (state == kIdle) return;
    alSourceStop(source);
    Audio_UnqueueAll(source);
    ov_clear(&decoder->file);  // closes the file of a file stream too
    state = kIdle;
    buffersPlayed.store(0);
}

// ---- A worker ------------------------------------------------------------------------------------

void COggThread::Create(int32_t worker, int32_t stride, int32_t count) {
    // Later calls do nothing until Teardown has cleared the flag.
    if (created_) return;
    channelCount_ = count;
    channels_ = new SOggChannel[static_cast<size_t>(count)];
    text_[0] = '\0';
    hasText_ = false;
    quit_ = false;
    workerIndex_ = worker;
    for (int32_t c = 0; c < count; ++c) {
        SOggChannel& channel = channels_[c];
        channel.owner = this;
        // Sources are dealt out in turn: with a stride of 4, worker 1 gets sources 1, 5, 9 and so
        // on. GetThread reverses this with a remainder and a division, so the two must change
        // together.
        channel.sourceIndex = worker + c * stride;
        channel.source = Audio_Source(channel.sourceIndex);
        channel.logLine = &WorkerLogLine;
        channel.logContext = this;
        channel.AllocateDecodeArea(true);
    }
    snapshot_ = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(count > 0 ? count : 1)));
    lock_ = new CMutex("OggMutex");
    // The channels need the lock before the thread starts, since EndUse takes it from within a
    // pass.
    for (int32_t c = 0; c < count; ++c) channels_[c].lock = lock_;
    // A device mixed on the runner's clock: the tick runs the passes (Pass), so a
    // stream starts and refills at the same point of the mix in every run.
    if (Audio_MixedOnRunClock()) {
        created_ = true;
        return;
    }
    thread_ = new CThread();
    if (thread_->Start(&COggThread::Proc, this)) {
        created_ = true;
        return;
    }
    LogConsole->Output("Error %d creating ogg thread\n", thread_->LastError());
    // created_ is still false here, so GetThread answers null and a later request tries again from
    // the beginning.
    Teardown();
}

void COggThread::Play(int32_t channel, CAudioAsset* asset, bool loop, float offset, uint32_t userValue) {
    SOggChannel* ch = Channel(channel);
    if (!created_ || ch == nullptr) return;
    CMutexLock lock(*lock_);
    // Assigned, not combined: a new play replaces whatever was posted and not yet taken, including
    // a stop.
    ch->command = loop ? (kOggPlay | kOggLoop) : kOggPlay;
    if (offset > 0.0f) {
        ch->command |= kOggSeek;
        ch->startOffset.store(offset);
    } else {
        ch->startOffset.store(0.0f);
    }
    ch->userValue = userValue;
    // The worker moves this to `asset` when it takes the command, so the asset in use does not
    // change in the middle of a pass.
    ch->pendingAsset = asset;
    // Set at posting time; otherwise Update could find the channel unused and release the voice
    // before a pass has seen the play.
    ch->inUse = true;
    ch->buffersPlayed.store(0);
}

void COggThread::Stop(int32_t channel) {
    SOggChannel* ch = Channel(channel);
    if (!created_ || ch == nullptr) return;
    CMutexLock lock(*lock_);
    // Drops a play that was not yet taken. PassOnce still ends the use, so the voice does not wait
    // for a sound that will not start.
    ch->command = kOggStop;
}

void COggThread::Seek(int32_t channel, float seconds) {
    SOggChannel* ch = Channel(channel);
    if (!created_ || ch == nullptr) return;
    CMutexLock lock(*lock_);
    // Combined with what is waiting, so a seek posted right after a play becomes that play's start
    // offset.
    ch->command |= kOggSeek;
    ch->startOffset.store(seconds);
}

void COggThread::SetPausePending(int32_t channel, bool on) {
    SOggChannel* ch = Channel(channel);
    if (!created_ || ch == nullptr) return;
    CMutexLock lock(*lock_);
    // Only a play still waiting can carry the pause; once a pass has taken it, this call changes
    // nothing.
    if ((ch->command & kOggPlay) == 0) return;
    if (on) {
        ch->command |= kOggPaused;
    } else {
        ch->command &= static_cast<uint8_t>(~kOggPaused);
    }
}

bool COggThread::InUse(int32_t channel) {
    SOggChannel* ch = Channel(channel);
    if (!created_ || ch == nullptr) return false;
    CMutexLock lock(*lock_);
    return ch->inUse;
}

void COggThread::Log(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    CMutexLock lock(*lock_);
    hasText_ = true;
    const size_t used = std::strlen(text_);
    // One byte is kept for the terminator. Text that does not fit is cut until FlushMessages
    // empties the area.
    const size_t room = sizeof text_ - 1 - used;
    const size_t length = std::strlen(line);
    std::memcpy(text_ + used, line, length < room ? length : room);
    text_[used + (length < room ? length : room)] = '\0';
}

// Copies the text under the lock and writes it after releasing it, so a slow console does not hold
// up the worker. The lines of one batch share a single prefix.
void COggThread::FlushMessages() {
    if (!created_) return;
    char text[sizeof text_];
    {
        CMutexLock lock(*lock_);
        if (!hasText_) return;
        std::memcpy(text, text_, sizeof text);
        text_[0] = '\0';
        hasText_ = false;
    }
    LogConsole->Output("(%d): %s", workerIndex_, text);
}

// The final stop: unlike EndUse it clears inUse even when a play is waiting. It runs on the
// worker's thread, or in Shutdown when there is none.
void COggThread::StopAll() {
    for (int32_t c = 0; c < channelCount_; ++c) {
        SOggChannel& channel = channels_[c];
        if (channel.state != SOggChannel::kIdle) channel.Stop();
        CMutexLock lock(*lock_);
        channel.inUse = false;
    }
}

// Works on the snapshot without the lock, so posting a command does not wait for decoding.
void COggThread::PassOnce() {
    for (int32_t c = 0; c < channelCount_; ++c) {
        SOggChannel& channel = channels_[c];
        const uint8_t k = snapshot_[c];
        if (k == 0 && channel.state == SOggChannel::kIdle) continue;
        // A stop, even with a seek posted after it, ends the sound.
        const bool stop = (k & kOggStop) != 0 && (k & kOggPlay) == 0;
        // The old sound ends before a new one starts, without EndUse, because for a play inUse
        // already belongs to the new voice.
        if (((k & kOggPlay) != 0 || stop) && channel.state != SOggChannel::kIdle) channel.Stop();
        if (stop) {
            channel.EndUse();
        } else if ((k & kOggPlay) != 0) {
            channel.Start((k & kOggLoop) != 0, (k & kOggSeek) != 0 ? channel.seekMilliseconds : 0);
            // Start has already set the source playing, so the pause follows at once, and Update
            // then finds a paused source.
            if ((k & kOggPaused) != 0 && channel.state != SOggChannel::kIdle) alSourcePause(channel.source);
        } else if ((k & kOggSeek) != 0) {
            channel.Seek(channel.seekMilliseconds);
        }
        if (channel.state != SOggChannel::kIdle) channel.Update(channel.state == SOggChannel::kLooping);
    }
}

// The caller holds the lock. Clearing the command makes each post act once and lets EndUse
// recognise a play that arrives during the pass.
void COggThread::TakeCommands() {
    for (int32_t c = 0; c < channelCount_; ++c) {
        SOggChannel& channel = channels_[c];
        snapshot_[c] = channel.command;
        if ((channel.command & kOggPlay) != 0) channel.asset = channel.pendingAsset;
        // An offset of 1.25 seconds becomes 1250; the value is used only together with kOggSeek.
        channel.seekMilliseconds = static_cast<int32_t>(channel.startOffset.load() * 1000.0f);
        channel.command = 0;
    }
}

// Does nothing for a worker with a thread. The lock is released before PassOnce, because EndUse
// and Log take it themselves.
void COggThread::Pass() {
    if (!created_ || thread_ != nullptr) return;
    {
        CMutexLock lock(*lock_);
        TakeCommands();
    }
    PassOnce();
}

int COggThread::Proc(CThread* thread) {
    auto* self = static_cast<COggThread*>(thread->UserData());
    // Lines that decoding helpers write on this thread now go to this worker's text instead of
    // straight to the console.
    Audio_SetThreadLogSink(&WorkerLogLine, self);
    TimeSource& clock = Clock_Monotonic();  // real time: the worker keeps pace with the mixer
    int64_t lastPass = -1;
    for (;;) {
        const int64_t t0 = clock.NowMicroseconds();
        bool quit;
        {
            CMutexLock lock(*self->lock_);
            if (lastPass >= 0) {
                // Steps are 100 microseconds wide: a pass of 250 counts in step 2, and anything
                // beyond the table in the last step. The previous pass is recorded here to share
                // the lock taken for the commands.
                const int64_t step = lastPass / 100;
                ++self->passSteps_[step < kPassSteps ? step : kPassSteps - 1];
                ++self->passes_;
                if (lastPass > self->worstPass_) self->worstPass_ = lastPass;
            }
            quit = self->quit_;
            self->TakeCommands();
        }
        // Commands taken together with the quit flag are not run; StopAll ends the channels
        // instead.
        if (quit) break;
        self->PassOnce();
        lastPass = clock.NowMicroseconds() - t0;
        const int64_t elapsed = lastPass / 1000;
        // A pass of 5 ms is followed by a sleep of 11; one of 16 or more goes straight on.
        if (kPassMilliseconds - elapsed > 0) Thread_Sleep(static_cast<uint32_t>(kPassMilliseconds - elapsed));
    }
    self->StopAll();
    Audio_SetThreadLogSink(nullptr, nullptr);
    return 0;
}

OggPassStats COggThread::Stats() {
    OggPassStats stats;
    if (!created_) return stats;
    for (int32_t c = 0; c < channelCount_; ++c) stats.restarts += channels_[c].restarts.load(std::memory_order_relaxed);
    CMutexLock lock(*lock_);
    stats.passes = passes_;
    stats.worstMicroseconds = worstPass_;
    int64_t seen = 0;
    for (int32_t step = 0; step < kPassSteps; ++step) {
        seen += passSteps_[step];
        // Finds the first step that covers 99 percent of the passes, in whole numbers: of 1000
        // passes, 990 must lie in it or below.
        if (seen * 100 >= passes_ * 99) {
            // Reports the upper edge of the step, so step 2 gives 300. The last step has no upper
            // edge, so the worst pass stands in.
            stats.p99Microseconds = step == kPassSteps - 1 ? worstPass_ : (step + 1) * 100;
            break;
        }
    }
    return stats;
}

void COggThread::Shutdown() {
    if (!created_) return;
    if (thread_ == nullptr) {  // passes run by the tick
        StopAll();
        FlushMessages();
        Teardown();
        return;
    }
    {
        CMutexLock lock(*lock_);
        quit_ = true;
    }
    thread_->WaitForExit();
    // The thread has ended, so its last lines are complete; they must be written before Teardown
    // deletes the lock.
    FlushMessages();
    Teardown();
}

// Must not run while the thread does. The lock goes after the channels that point to it. Create
// also uses this to undo a failed start.
void COggThread::Teardown() {
    for (int32_t c = 0; c < channelCount_; ++c) channels_[c].FreeDecodeArea();
    delete[] channels_;
    channels_ = nullptr;
    channelCount_ = 0;
    MEM_FREE(snapshot_);
    snapshot_ = nullptr;
    delete thread_;
    thread_ = nullptr;
    delete lock_;
    lock_ = nullptr;
    created_ = false;
}

// ---- The workers -----------------------------------------------------------------------------------

void COggAudio::Init(int32_t workers, int32_t sources) {
    Shutdown();
    if (workers < 1) workers = 1;
    if (sources < 0) sources = 0;
    workerCount_ = workers;
    // Rounded up so that all workers have the same number of channels: 10 sources on 4 workers
    // give 4 * (13 / 4) = 12, three each.
    channelTotal_ = workers * ((sources + workers - 1) / workers);
    workers_ = new COggThread[static_cast<size_t>(workers)];
}

void COggAudio::Shutdown() {
    for (int32_t w = 0; w < workerCount_; ++w) workers_[w].Shutdown();
    delete[] workers_;
    workers_ = nullptr;
    workerCount_ = 0;
    channelTotal_ = 0;
    // Comes after the workers are gone, when no channel can still be reading a retired asset.
    FreeRetired(true);
}

// With 4 workers, source 9 is channel 2 of worker 1. A worker is created on the first request for
// it; null means a source out of range or a worker that could not start.
COggThread* COggAudio::GetThread(int32_t source, int32_t* channel) {
    if (workers_ == nullptr || source < 0) return nullptr;
    const int32_t perWorker = channelTotal_ / workerCount_;
    const int32_t w = source % workerCount_;
    const int32_t c = source / workerCount_;
    if (c >= perWorker) return nullptr;
    COggThread* worker = &workers_[w];
    if (!worker->Created()) worker->Create(w, workerCount_, perWorker);
    if (!worker->Created()) return nullptr;
    if (channel != nullptr) *channel = c;
    return worker;
}

// Only posts the play, so a file that fails to open shows up later, when the channel's use ends.
// The result is the channel within the worker, not the source, or AddTrack's answer for a sync
// group.
int32_t COggAudio::PlaySound(int32_t source, CAudioAsset* asset, bool loop, float startOffset, uint32_t userValue,
                             int32_t syncGroup) {
    if (asset == nullptr) return -1;
    if (asset->streamed && asset->resolvedPath == nullptr) {
        LogConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                           asset->fileName != nullptr ? asset->fileName : "");
        return -1;
    }
    if (syncGroup != -1) {  // a track of a sync group, which decodes on a worker of its own
        COggSyncGroup* group = Audio_GetSyncGroup(syncGroup);
        return group != nullptr ? group->AddTrack(asset, loop, startOffset, userValue) : -1;
    }
    int32_t channel = 0;
    COggThread* worker = GetThread(source, &channel);
    if (worker == nullptr) return -1;
    worker->Play(channel, asset, loop, startOffset, userValue);
    return channel;
}

void COggAudio::StopSound(int32_t source) {
    int32_t channel = 0;
    if (COggThread* worker = GetThread(source, &channel)) worker->Stop(channel);
}

void COggAudio::SeekSound(int32_t source, float seconds) {
    int32_t channel = 0;
    if (COggThread* worker = GetThread(source, &channel)) worker->Seek(channel, seconds);
}

// A playing source is paused directly. In other states its play may still be waiting for a pass,
// so the pause is attached to that command.
void COggAudio::PauseSound(int32_t source) {
    const ALint state = SourceState(Audio_Source(source));
    if (state == AL_PLAYING) {
        alSourcePause(Audio_Source(source));
        return;
    }
    if (state == AL_PAUSED) return;
    int32_t channel = 0;
    if (COggThread* worker = GetThread(source, &channel)) worker->SetPausePending(channel, true);
}

// The counterpart of PauseSound: a paused source continues where it stood, and otherwise a pause
// still attached to a waiting play is removed.
void COggAudio::ResumeSound(int32_t source) {
    const ALint state = SourceState(Audio_Source(source));
    if (state == AL_PAUSED) {
        alSourcePlay(Audio_Source(source));
        return;
    }
    if (state == AL_PLAYING) return;
    int32_t channel = 0;
    if (COggThread* worker = GetThread(source, &channel)) worker->SetPausePending(channel, false);
}

// Unlike GetThread this does not create a worker, so asking about a source starts no thread.
SOggChannel* COggAudio::FindChannel(int32_t source, int32_t syncGroup) {
    if (syncGroup != -1 || workers_ == nullptr || source < 0) return nullptr;
    COggThread* worker = &workers_[source % workerCount_];
    return worker->Created() ? worker->Channel(source / workerCount_) : nullptr;
}

void COggAudio::Update() {
    for (int32_t w = 0; w < workerCount_; ++w) {
        COggThread& worker = workers_[w];
        if (!worker.Created()) continue;
        // Runs before the voices are checked, so a sound that ends in this pass releases its voice
        // in the same tick.
        worker.Pass();
        worker.FlushMessages();
        for (int32_t c = 0; c < worker.ChannelCount(); ++c) {
            const int32_t index = worker.Channel(c)->sourceIndex;
            // Source indices grow with the channel number, so the rest of this worker's channels
            // lie outside too.
            if (index >= Audio.Voices.Length()) break;
            CAudioVoice* voice = Audio.Voices[index];
            if (voice == nullptr || !voice->active || !voice->streamed) continue;
            if (!worker.InUse(c)) voice->Release();
        }
    }
    FreeRetired(false);
}

void COggAudio::ProbeStream(CAudioAsset* asset) {
    if (asset == nullptr) return;
    Audio_ResolveStreamPath(asset);
    Ogg_ProbeFile(asset);
}

// Takes ownership: the asset may be deleted before this returns, so the caller must no longer
// refer to it.
void COggAudio::Retire(CAudioAsset* asset) {
    if (asset == nullptr) return;
    retired_ = static_cast<CAudioAsset**>(
        MEM_REALLOC(retired_, sizeof(CAudioAsset*) * static_cast<size_t>(retiredCount_ + 1)));
    retired_[retiredCount_++] = asset;
    FreeRetired(false);
}

// Packs the list in place: of A, B and C with only B playing, A and C are deleted and B moves to
// the front. With `all` set nothing is checked, which requires that the workers have ended.
void COggAudio::FreeRetired(bool all) {
    int32_t kept = 0;
    for (int32_t i = 0; i < retiredCount_; ++i) {
        CAudioAsset* asset = retired_[i];
        bool playing = false;
        for (int32_t w = 0; !all && !playing && w < workerCount_; ++w) {
            COggThread& worker = workers_[w];
            if (!worker.Created()) continue;
            CMutexLock lock(*worker.Lock());
            for (int32_t c = 0; c < worker.ChannelCount() && !playing; ++c) {
                const SOggChannel* channel = worker.Channel(c);
                // Both pointers count, as a posted play may not have been taken yet. They keep
                // their values after a sound ends, so they matter only while inUse is set.
                playing = channel->inUse && (channel->asset == asset || channel->pendingAsset == asset);
            }
        }
        playing = playing || (!all && Audio_SyncGroupsUse(asset));
        if (playing) {
            retired_[kept++] = asset;
        } else {
            delete asset;
        }
    }
    retiredCount_ = kept;
    if (retiredCount_ == 0) {
        MEM_FREE(retired_);
        retired_ = nullptr;
    }
}

// ---- Streams ----------------------------------------------------------------------------------------

void Audio_ResolveStreamPath(CAudioAsset* asset) {
    // The path stays null when the file is missing, so a later call looks again; PlaySound refuses
    // a streamed asset without one.
    if (!asset->streamed || asset->resolvedPath != nullptr || asset->fileName == nullptr) return;
    char path[1024];
    LoadSave_MapGamePath(path, sizeof path, asset->fileName);
    if (path[0] != '\0' && LoadSave_GameFileExists(asset->fileName)) asset->resolvedPath = String_Dup(path);
}

int32_t Audio_CreateStream(const char* name) {
    if (name == nullptr) name = "";
    char path[2048];
    // A file in the save area takes precedence over a game file of the same name.
    if (LoadSave_SaveFileExists(name)) {
        LoadSave_MapSavePath(path, sizeof path, name);
    } else if (LoadSave_GameFileExists(name)) {
        LoadSave_MapGamePath(path, sizeof path, name);
    } else {
        LogConsole->Output("audio_create_stream : could not file file '%s'\n", name);
        return -1;
    }
    // Takes the lowest free slot, so the id of a destroyed stream can be given out again.
    int32_t slot = 0;
    while (slot < Audio.Streams.Length() && Audio.Streams[slot] != nullptr) ++slot;
    if (slot == Audio.Streams.Length()) Audio.Streams.SetLength(slot + 1);
    auto* asset = new CAudioAsset();
    asset->alBuffer = 0;
    // The file is not opened here, so channels and length are only starting values.
    asset->channels = 1;
    asset->length = 0.0f;
    asset->streamed = true;
    asset->compressed = true;
    asset->fileName = String_Dup(path);
    asset->resolvedPath = String_Dup(path);
    asset->group = 0;
    Audio.Streams[slot] = asset;
    const int32_t id = kAudioStreamBase + slot;
    LogConsole->Output("create stream %d\n", id);
    return id;
}

int32_t Audio_DestroyStream(int32_t id) {
    if (!Audio_IsStreamId(id)) {
        LogConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    const int32_t slot = id - kAudioStreamBase;
    if (slot >= Audio.Streams.Length() || Audio.Streams[slot] == nullptr) return -1;
    // Voices find their sound by id, and the id may be reused, so they are stopped before the slot
    // is emptied.
    for (CAudioVoice* voice : Audio.Voices) {
        if (voice != nullptr && voice->active && voice->assetId == id) voice->Stop(true);
    }
    CAudioAsset* asset = Audio.Streams[slot];
    Audio.Streams[slot] = nullptr;
    // A worker may still be opening it: it is freed once no channel plays it.
    Audio.Ogg.Retire(asset);
    return 1;
}

// Expects a stopped source: only processed buffers can be unqueued, and stopping marks the whole
// queue as processed. The buffers are not deleted, so their owner can fill them again.
void Audio_UnqueueAll(uint32_t source) {
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    while (queued-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
    }
    alGetError();
}
