#include "audio/legacy/music_player.h"

#include <cstring>

#include "core/console.h"
#include "core/save_area.h"

namespace {

int g_number = 0;           // "MediaFile" + this; 0 when none is open
bool g_active = false;      // playing or paused
bool g_playing = false;
int g_thousandths = 1000;
char g_lastPath[kMusicPathLimit] = {};

}  // namespace

void MCI_PlayMusic(const char* name, bool /*loop*/) {
    g_lastPath[0] = '\0';
    if (name == nullptr || std::strlen(name) >= kMusicPathLimit) {
        LogConsole->Output("error opening mp3 file %s - %s\n", name != nullptr ? name : "", "the name is too long");
        return;
    }
    if (name[0] == '/' || name[0] == '\\') {
        std::memcpy(g_lastPath, name, std::strlen(name) + 1);
    } else {
        LoadSave_MapGamePath(g_lastPath, sizeof g_lastPath, name);
    }
    ++g_number;
    if (g_lastPath[0] == '\0') {
        LogConsole->Output("error opening mp3 file %s - %s\n", name, "the name lies outside the game folder");
        return;
    }
    LogConsole->Output("error opening mp3 file %s - %s\n", g_lastPath, "MP3 decoding is not built");
    g_active = g_playing = false;
    MCI_SetMusicVolume(static_cast<float>(g_thousandths) / 1000.0f);
}

void MCI_StopMusic() {
    if (g_number == 0 || !MCI_IsMusicActive()) return;
    g_active = g_playing = false;
    g_number = 0;
}

bool MCI_IsMusicActive() { return g_active; }
bool MCI_IsMusicPlaying() { return g_playing; }

void MCI_SetMusicVolume(float volume) {
    if (g_number == 0) return;
    g_thousandths = static_cast<int>(volume * 1000.0f);
}

int MCI_MusicNumber() { return g_number; }
const char* MCI_LastMusicPath() { return g_lastPath; }
