// The music player under the legacy music operations: one file at a time, played
// under a numbered name ("MediaFile" and a number that grows with every play), with
// a loop flag and a volume in thousandths.
//
// MP3 files are decoded with libmpg123 on a small worker of the player's own, which
// keeps two blocks queued on an OpenAL source of its own (outside the audio
// engine's pool) and refills them every 16 ms; a looping file goes on from its
// start. A file that does not open or decode logs "error opening mp3 file %s - %s"
// with the decoder's message and is not playing.
//
// The operations are called from the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest path the player takes (terminator included); longer ones are refused.
constexpr size_t kMusicPathLimit = 1024;

// An MP3 decoder giving 16-bit samples (the worker's, and the benchmark's).
class CMusicDecoder {
public:
    CMusicDecoder();
    ~CMusicDecoder();
    CMusicDecoder(const CMusicDecoder&) = delete;
    CMusicDecoder& operator=(const CMusicDecoder&) = delete;

    // Opens the file and reads its format; false with the decoder's message in `why`.
    bool Open(const char* path, const char** why);
    // Decodes up to `bytes` bytes into `out`, going on from the start at the end when
    // `loop` is on (a file that gives nothing right after the rewind ends there); the
    // bytes written, 0 at the end or on an error.
    int32_t Read(char* out, int32_t bytes, bool loop);
    void Close();

    int32_t Rate() const { return rate_; }
    int32_t Channels() const { return channels_; }

private:
    void* handle_ = nullptr;  // mpg123_handle
    int32_t rate_ = 0;
    int32_t channels_ = 0;
};

// Plays the file: names starting with a slash or backslash as they are, others
// mapped into the game folder (a name the mapping refuses, or one too long, is
// logged and not played).
void MCI_PlayMusic(const char* name, bool loop);
// Stops and closes the music while it plays or is paused.
void MCI_StopMusic();
bool MCI_IsMusicActive();
bool MCI_IsMusicPlaying();
// Volume 0..1 (kept as thousandths), for the open music.
void MCI_SetMusicVolume(float volume);
// The number of the music name in use (0: none open), and the path last handed to a play.
int MCI_MusicNumber();
const char* MCI_LastMusicPath();
// The player's OpenAL source (0: none), and the sources it played again after they
// ran dry.
uint32_t MCI_MusicSource();
int32_t MCI_MusicRestarts();
