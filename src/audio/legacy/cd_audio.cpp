/*
 * Turns each CD operation into command texts for the current device and reads numbers or states
 * out of its replies. Most operations open the device and check for a disc first, and give up with
 * 0, false or no further command when there is none. The time format is a setting of the device
 * that decides how positions are written and read, so functions working in milliseconds switch
 * back to tmsf before they return. All replies share one buffer that the next command overwrites.
 */
#include "audio/legacy/cd_audio.h"

#include <cstdio>
#include <cstring>

namespace {

// The device of a machine without a CD drive.
class NoDriveDevice final : public CdDevice {
public:
    const char* Send(const char* command) override {
        return std::strcmp(command, "status cdaudio media present") == 0 ? "false" : "";
    }
};

NoDriveDevice g_noDrive;
CdDevice* g_device = &g_noDrive;
// Each Send overwrites this text, so a reply must be compared or parsed before the next command
// goes out.
char g_reply[20] = {};

// Sends the command; the reply (at most 19 bytes) is in g_reply.
const char* Send(const char* command) {
    const char* reply = g_device->Send(command);
    // A null reply becomes an empty text, and a longer one is cut to 19 characters and its
    // terminator.
    std::snprintf(g_reply, sizeof g_reply, "%s", reply != nullptr ? reply : "");
    return g_reply;
}

// The leading decimal number of the text (0 when it has none).
int32_t LeadingNumber(const char* text, size_t limit = 19) {
    int64_t value = 0;
    for (size_t i = 0; i < limit && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stops before the next digit could overflow; larger numbers answer INT32_MAX.
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

// The number formed by the two characters at `at`, when the reply reaches that far.
int32_t TwoDigitsAt(const char* reply, size_t at) {
    return std::strlen(reply) >= at + 2 ? LeadingNumber(reply + at, 2) : 0;
}

bool MediaCheck() {
    Send("open cdaudio");
    return std::strcmp(Send("status cdaudio media present"), "true") == 0;
}

// Sends the "play ... from" or "seek ... to" form of the position by state.
void PlayOrSeek(const char* position) {
    char command[256];
    // The state check sends commands of its own and overwrites g_reply, so position must not point
    // there; callers pass a local buffer.
    if (CD_IsPlaying()) {
        std::snprintf(command, sizeof command, "play cdaudio from %s", position);
    } else {
        std::snprintf(command, sizeof command, "seek cdaudio to %s", position);
    }
    Send(command);
}

}  // namespace

void CD_SetDevice(CdDevice* device) { g_device = device != nullptr ? device : &g_noDrive; }

void CD_Reopen() {
    Send("close cdaudio");
    Send("open cdaudio");
}

bool CD_IsMediaPresent() { return MediaCheck(); }

int32_t CD_GetTrackCount() {
    Send("open cdaudio");
    if (!MediaCheck()) return 0;
    return LeadingNumber(Send("status cdaudio number of tracks"));
}

bool CD_IsPlaying() {
    Send("open cdaudio");
    if (!MediaCheck()) return false;
    return std::strcmp(Send("status cdaudio mode"), "playing") == 0;
}

bool CD_IsPaused() {
    Send("open cdaudio");
    if (!MediaCheck()) return false;
    const char* mode = Send("status cdaudio mode");
    return std::strcmp(mode, "paused") == 0 || std::strcmp(mode, "stopped") == 0;
}

int32_t CD_GetPosition() {
    Send("open cdaudio");
    Send("set cdaudio time format tmsf wait");
    if (!MediaCheck()) return 0;
    // In tmsf the reply starts with the track, so "03:01:20:00" gives 3.
    return LeadingNumber(Send("status cdaudio position"), 2);
}

int32_t CD_GetLength() {
    Send("open cdaudio");
    Send("set cdaudio time format ms wait");
    const int32_t length = MediaCheck() ? LeadingNumber(Send("status cdaudio length wait")) : 0;
    Send("set cdaudio time format tmsf wait");
    return length;
}

int32_t CD_GetTrackLength(int32_t track) {
    Send("open cdaudio");
    // Tracks count from 1. Without a disc the count is 0, so every track is refused here.
    if (track <= 0 || track > CD_GetTrackCount()) return 0;
    Send("set cdaudio time format milliseconds wait");
    int32_t length = 0;
    if (MediaCheck()) {
        char command[256];
        std::snprintf(command, sizeof command, "status cdaudio length track %d", track);
        length = LeadingNumber(Send(command));
    }
    Send("set cdaudio time format tmsf wait");
    return length;
}

int32_t CD_GetPositionMs() {
    Send("open cdaudio");
    Send("set cdaudio time format milliseconds wait");
    const int32_t position = MediaCheck() ? LeadingNumber(Send("status cdaudio position")) : 0;
    Send("set cdaudio time format tmsf wait");
    return position;
}

int32_t CD_GetTrackPosition() {
    Send("open cdaudio");
    Send("set cdaudio time format tmsf wait");
    if (!MediaCheck()) return 0;
    // "tt:mm:ss:ff": the minutes at 3, the seconds at 6.
    const char* reply = Send("status cdaudio position");
    const int32_t minutes = TwoDigitsAt(reply, 3);
    const int32_t seconds = TwoDigitsAt(reply, 6);
    // For "02:03:25:10" this is (3 * 60 + 25) * 1000 = 205000; the frames are dropped.
    return (minutes * 60 + seconds) * 1000;
}

void CD_Play(int32_t first, int32_t last) {
    if (!MediaCheck()) return;
    Send("set cdaudio time format tmsf wait");
    if (last < first) return;
    if (first < 1) first = 1;
    char command[256];
    // The "to" position is where playing stops, so the start of the following track is given:
    // tracks 2 to 4 of 10 become "from 2 to 5". The last track has none after it, so the end is
    // left out and the disc plays out.
    if (last < CD_GetTrackCount()) {
        std::snprintf(command, sizeof command, "play cdaudio from %d to %d", first, last + 1);
    } else {
        std::snprintf(command, sizeof command, "play cdaudio from %d", first);
    }
    Send(command);
}

void CD_Stop() {
    if (MediaCheck()) Send("stop cdaudio");
}

void CD_Pause() {
    if (MediaCheck()) Send("pause cdaudio");
}

void CD_Resume() {
    // A play without a start position goes on from the current one.
    if (MediaCheck()) Send("play cdaudio");
}

void CD_SetPosition(int32_t milliseconds) {
    if (!MediaCheck()) return;
    // The state check inside PlayOrSeek leaves the time format alone, so the number is still read
    // as milliseconds when the command goes out.
    Send("set cdaudio time format milliseconds wait");
    char position[32];
    std::snprintf(position, sizeof position, "%d", milliseconds);
    PlayOrSeek(position);
    Send("set cdaudio time format tmsf");
}

void CD_SetTrackPosition(int32_t milliseconds) {
    if (!MediaCheck()) return;
    if (CD_GetPosition() <= 0) return;
    char position[64];
    // Builds track:minutes:seconds: 205000 ms in track 2 gives "2:3:25". Parts of a second are
    // dropped.
    std::snprintf(position, sizeof position, "%d:%d:%d", CD_GetPosition(), milliseconds / 60000,
                  (milliseconds % 60000) / 1000);
    Send("set cdaudio time format tmsf wait");
    PlayOrSeek(position);
    Send("set cdaudio time format tmsf");
}

void CD_OpenDoor() {
    Send("open cdaudio");
    Send("set cdaudio door open");
}

void CD_CloseDoor() {
    Send("open cdaudio");
    Send("set cdaudio door closed");
}
