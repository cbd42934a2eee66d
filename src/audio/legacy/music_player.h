// The music player under the legacy music operations: one file at a time, played
// under a numbered name ("MediaFile" and a number that grows with every play), with
// a loop flag and a volume in thousandths.
//
// MP3 decoding is not built yet: every play logs "error opening mp3 file %s - %s"
// and nothing sounds; the names, the numbering and the queries work as they will.
//
// Main thread only.
#pragma once

#include <cstddef>

// The longest path the player takes (terminator included); longer ones are refused.
constexpr size_t kMusicPathLimit = 1024;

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
