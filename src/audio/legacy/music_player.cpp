/*
 * Plays one MP3 at a time by streaming decoded blocks through an OpenAL source. The MCI functions
 * keep the current player, its number and its volume; starting a music opens the decoder, fills
 * and queues two buffers, and then hands decoding to a worker thread. That worker swaps played
 * buffers for fresh ones until the file runs out or it is told to quit. The main thread talks to
 * it through the locked quit flag and two atomics, so the worker has to be joined before its
 * decoder, source and buffers are released.
 */
#include "audio/legacy/music_player.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <mpg123.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "platform/thread/thread.h"
#include "platform/time/clock.h"

// ---- The decoder ----------------------------------------------------------------------------

namespace {

mpg123_handle* Handle(void* handle) { return static_cast<mpg123_handle*>(handle); }

// The static local runs mpg123_init once, on the first call, and a failure is remembered as well,
// so later opens fail without another try.
bool LibraryReady() {
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

}  // namespace

CMusicDecoder::CMusicDecoder() = default;
CMusicDecoder::~CMusicDecoder() { Close(); }

bool CMusicDecoder::Open(const char* path, const char** why) {
    Close();
    *why = "";
    if (!LibraryReady()) {
        *why = "the MP3 decoder could not start";
        return false;
    }
    int error = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    if (h == nullptr) {
        *why = mpg123_plain_strerror(error);
        return false;
    }
    // Stored before the remaining steps, so that Close or the destructor releases the handle when
    // one of the returns below fails.
    handle_ = h;
    // 16-bit samples at whatever rate and channel count the file has.
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Empties the list of accepted output formats; the loop below then adds back only 16-bit mono
    // and stereo at each rate the library supports.
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(h, path) != MPG123_OK) {
        *why = mpg123_strerror(h);
        return false;
    }
    if (const int result = mpg123_getformat(h, &rate, &channels, &encoding); result != MPG123_OK) {
        *why = result == MPG123_ERR ? mpg123_strerror(h) : mpg123_plain_strerror(result);
        if (result == MPG123_DONE || result == MPG123_NEED_MORE) *why = "no MP3 frames in the file";
        return false;
    }
    // The player relies on this: it picks between mono and stereo 16-bit OpenAL formats only and
    // passes the rate straight to alBufferData.
    if (rate <= 0 || channels < 1 || channels > 2 || encoding != MPG123_ENC_SIGNED_16) {
        *why = "an unsupported sample format";
        return false;
    }
    rate_ = static_cast<int32_t>(rate);
    channels_ = channels;
    return true;
}

// Keeps reading until the block is full, the file ends or decoding fails. A looping file with
// 10000 bytes left fills those, rewinds, and puts its first 22768 bytes in the same 32768-byte
// block, so the loop has no gap.
int32_t CMusicDecoder::Read(char* out, int32_t bytes, bool loop) {
    mpg123_handle* h = Handle(handle_);
    if (h == nullptr) return 0;
    int32_t filled = 0;
    bool rewound = false;
    while (filled < bytes) {
        size_t got = 0;
        const int result =
            mpg123_read(h, reinterpret_cast<unsigned char*>(out + filled), static_cast<size_t>(bytes - filled), &got);
        // Counted before the result is looked at, because the call that reports the end or an
        // error can still deliver bytes.
        filled += static_cast<int32_t>(got);
        if (got > 0) rewound = false;
        if (result == MPG123_OK || result == MPG123_NEW_FORMAT) continue;
        // A second end with no bytes since the rewind stops here; otherwise a looping file without
        // audio would spin forever.
        if (result != MPG123_DONE || !loop || rewound) break;
        if (mpg123_seek(h, 0, SEEK_SET) < 0) break;
        rewound = true;
    }
    return filled;
}

void CMusicDecoder::Close() {
    if (handle_ == nullptr) return;
    mpg123_close(Handle(handle_));
    mpg123_delete(Handle(handle_));
    handle_ = nullptr;
    rate_ = channels_ = 0;
}

// ---- The player -----------------------------------------------------------------------------

namespace {

// At 44100 Hz stereo a block is 8192 frames, about 186 ms, so two queued blocks leave the 16 ms
// passes plenty of slack.
constexpr int32_t kBlockBytes = 32768;
constexpr int32_t kPassMilliseconds = 16;

// The open music: its decoder, source and two buffers, refilled by its worker.
struct MusicPlayer {
    CMusicDecoder decoder;
    bool loop = false;
    uint32_t source = 0;
    uint32_t buffers[2] = {0, 0};
    // One scratch block serves both buffers, since alBufferData copies the samples.
    char* block = nullptr;
    int32_t format = 0;
    bool draining = false;  // worker side
    CMutex lock{"MusicMutex"};
    bool quit = false;               // under the lock
    std::atomic<bool> ended{false};  // a file that played to its end
    std::atomic<int32_t> restarts{0};
    CThread thread;

    // Decodes one block into `buffer`; false at the end.
    bool Fill(ALuint buffer) {
        const int32_t got = decoder.Read(block, kBlockBytes, loop);
        if (got <= 0) return false;
        alBufferData(buffer, format, block, got, decoder.Rate());
        return true;
    }

    // Refills come before the state check, so a source that ran dry has new blocks queued when it
    // is played again. While draining, played buffers stay off the queue, and the music counts as
    // ended only once the source has stopped.
    void Pass() {
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(source, 1, &buffer);
            if (!draining && Fill(buffer)) {
                alSourceQueueBuffers(source, 1, &buffer);
            } else {
                draining = true;
            }
        }
        ALint state = AL_STOPPED;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state != AL_STOPPED) return;
        if (draining) {
            ended.store(true);
        } else {
            alSourcePlay(source);  // it ran dry before this pass refilled it
            restarts.fetch_add(1, std::memory_order_relaxed);
        }
    }

    static int Proc(CThread* thread) {
        auto* self = static_cast<MusicPlayer*>(thread->UserData());
        TimeSource& clock = Clock_Monotonic();  // real time: the worker keeps pace with the mixer
        for (;;) {
            const int64_t t0 = clock.NowMicroseconds();
            {
                CMutexLock hold(self->lock);
                if (self->quit) break;
            }
            // After the end the worker only idles here; it leaves the loop when ClosePlayer sets
            // quit.
            if (!self->ended.load()) self->Pass();
            const int64_t elapsed = (clock.NowMicroseconds() - t0) / 1000;
            // Sleeps only for the rest of the period: a 3 ms pass sleeps 13 ms, one of 16 ms or
            // more goes straight on.
            if (kPassMilliseconds - elapsed > 0) Thread_Sleep(static_cast<uint32_t>(kPassMilliseconds - elapsed));
        }
        return 0;
    }
};

int g_number = 0;  // "MediaFile" + this; 0 when none is open
int g_thousandths = 1000;
char g_lastPath[kMusicPathLimit] = {};
MusicPlayer* g_player = nullptr;

// Ends the worker and releases everything the music holds.
void ClosePlayer() {
    MusicPlayer* player = g_player;
    if (player == nullptr) return;
    g_player = nullptr;
    {
        CMutexLock hold(player->lock);
        player->quit = true;
    }
    // The worker uses the decoder, block and source without the lock, so nothing below may run
    // before it has exited.
    player->thread.WaitForExit();
    if (alcGetCurrentContext() != nullptr) {
        if (player->source != 0) {
            alSourceStop(player->source);
            // Detaches the queued buffers; OpenAL refuses to delete a buffer that is still
            // attached to a source.
            alSourcei(player->source, AL_BUFFER, 0);
            alDeleteSources(1, &player->source);
        }
        alDeleteBuffers(2, player->buffers);
        alGetError();
    }
    MEM_FREE(player->block);
    delete player;
}

void OpenError(const char* path, const char* why) { LogConsole->Output("error opening mp3 file %s - %s\n", path, why); }

// Opens, queues the first two blocks and starts the worker; null (logged) when the
// file does not play.
MusicPlayer* OpenPlayer(const char* path, bool loop) {
    auto* player = new MusicPlayer();
    player->loop = loop;
    const char* why = "";
    if (!player->decoder.Open(path, &why)) {
        OpenError(path, why);
        // A plain delete is enough here and below: no block, source or thread exists yet, and the
        // decoder closes itself.
        delete player;
        return nullptr;
    }
    if (alcGetCurrentContext() == nullptr) {
        OpenError(path, "no sound device");
        delete player;
        return nullptr;
    }
    player->format = player->decoder.Channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    player->block = static_cast<char*>(MEM_ALLOC(kBlockBytes));
    alGetError();
    alGenSources(1, &player->source);
    alGenBuffers(2, player->buffers);
    // Placed relative to the listener, so listener movement does not pan or fade a mono file.
    alSourcei(player->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(player->source, AL_GAIN, static_cast<float>(g_thousandths) / 1000.0f);
    const bool first = player->Fill(player->buffers[0]);
    const bool second = first && player->Fill(player->buffers[1]);
    if (!first) {
        g_player = player;  // released the usual way
        ClosePlayer();
        OpenError(path, "no MP3 frames in the file");
        return nullptr;
    }
    // A file without looping that fits in one block, say 20000 bytes, queues a single buffer and
    // starts out draining.
    player->draining = !second;
    alSourceQueueBuffers(player->source, second ? 2 : 1, player->buffers);
    alSourcePlay(player->source);
    if (!player->thread.Start(&MusicPlayer::Proc, player)) {
        g_player = player;
        ClosePlayer();
        OpenError(path, "the music worker could not start");
        return nullptr;
    }
    return player;
}

}  // namespace

void MCI_PlayMusic(const char* name, bool loop) {
    g_lastPath[0] = '\0';
    // Runs before the name is checked, so a refused name also ends the current music.
    ClosePlayer();  // a music that ended by itself still holds its source
    if (name == nullptr || std::strlen(name) >= kMusicPathLimit) {
        LogConsole->Output("error opening mp3 file %s - %s\n", name != nullptr ? name : "", "the name is too long");
        return;
    }
    if (name[0] == '/' || name[0] == '\\') {
        std::memcpy(g_lastPath, name, std::strlen(name) + 1);
    } else {
        LoadSave_MapGamePath(g_lastPath, sizeof g_lastPath, name);
    }
    // Counts plays that fail to open too, but not names refused above.
    ++g_number;
    if (g_lastPath[0] == '\0') {
        LogConsole->Output("error opening mp3 file %s - %s\n", name, "the name lies outside the game folder");
        return;
    }
    g_player = OpenPlayer(g_lastPath, loop);
    MCI_SetMusicVolume(static_cast<float>(g_thousandths) / 1000.0f);
}

void MCI_StopMusic() {
    if (g_number == 0) return;
    if (!MCI_IsMusicActive()) {
        // For example, music 1 ends by itself and is stopped: the next play is 2. Stopped while
        // playing, the number returns to 0 and the next play is 1.
        ClosePlayer();  // ended by itself: not closed, so the next play takes the next number
        return;
    }
    ClosePlayer();
    g_number = 0;
}

bool MCI_IsMusicActive() { return g_player != nullptr && !g_player->ended.load(); }
bool MCI_IsMusicPlaying() { return MCI_IsMusicActive(); }

void MCI_SetMusicVolume(float volume) {
    if (g_number == 0) return;
    // The fraction is cut off, so 0.2999 is kept as 299. The value outlives the player and sets
    // the gain of the next music.
    g_thousandths = static_cast<int>(volume * 1000.0f);
    if (g_player != nullptr) alSourcef(g_player->source, AL_GAIN, static_cast<float>(g_thousandths) / 1000.0f);
}

int MCI_MusicNumber() { return g_number; }
const char* MCI_LastMusicPath() { return g_lastPath; }
uint32_t MCI_MusicSource() { return g_player != nullptr ? g_player->source : 0; }
int32_t MCI_MusicRestarts() { return g_player != nullptr ? g_player->restarts.load() : 0; }
