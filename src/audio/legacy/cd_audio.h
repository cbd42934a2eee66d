// Audio-CD playback: every operation is a short sequence of command texts sent to
// the "cdaudio" device, whose reply texts are read back. The device in use on Linux
// has no drive: the media check answers "false" and every other reply is empty, so
// queries answer 0 or false and plays, stops and seeks send nothing past that check.
//
// Main thread only.
#pragma once

#include <cstdint>

// Where the command texts go. `Send` answers the reply text (empty for none); the
// operations keep at most 19 bytes of it.
class CdDevice {
public:
    virtual ~CdDevice() = default;
    virtual const char* Send(const char* command) = 0;
};

// The device the operations use; null restores the one without a drive.
void CD_SetDevice(CdDevice* device);

void CD_Reopen();
bool CD_IsMediaPresent();
int32_t CD_GetTrackCount();
bool CD_IsPlaying();
// Paused or stopped.
bool CD_IsPaused();
// The current track.
int32_t CD_GetPosition();
// The disc's length, a track's length, the position on the disc and in the current
// track, all in milliseconds.
int32_t CD_GetLength();
int32_t CD_GetTrackLength(int32_t track);
int32_t CD_GetPositionMs();
int32_t CD_GetTrackPosition();
// Plays tracks first to last (to the end of the disc when last is the last track).
void CD_Play(int32_t first, int32_t last);
void CD_Stop();
void CD_Pause();
void CD_Resume();
// Plays from (while playing) or seeks to the position on the disc, or in the
// current track.
void CD_SetPosition(int32_t milliseconds);
void CD_SetTrackPosition(int32_t milliseconds);
void CD_OpenDoor();
void CD_CloseDoor();
