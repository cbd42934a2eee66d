#include "audio/legacy/sound_hardware.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alut.h>
#include <dlfcn.h>

#include "audio/engine/audio_engine.h"
#include "audio/legacy/legacy_sound.h"
#include "audio/legacy/music_player.h"
#include "audio/legacy/sound_loopback.h"
#include "core/console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

SoundHardware g_hardwareObject;
SoundHardware* g_hardware = nullptr;     // &g_hardwareObject once made
char g_lastMusic[kMusicPathLimit] = {};  // the name last handed to the player

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// ALSA's error handler: (file, line, function, error number, format, ...).
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
// libasound, held open for the rest of the process once its handler is set: OpenAL
// Soft opens the same library later, and the handler must stay valid.
void* g_alsaLibrary = nullptr;

}  // namespace

SoundHardware* Sound_Hardware() { return g_hardware; }

SoundHardware* Sound_MakeHardware() {
    g_hardwareObject.masterVolume = 1.0f;
    g_hardwareObject.musicVolume = 1.0f;
    g_hardwareObject.musicFadeStep = 0.0f;
    g_hardwareObject.musicFadeFrames = 0;
    g_hardware = &g_hardwareObject;
    return g_hardware;
}

void SoundHardware::Init() {
    if (Audio_NoAudio() || initialised_) return;
    SoundHardware_PlatformInit();
    initialised_ = true;
    g_lastMusic[0] = '\0';
    int argc = 0;
    char empty[1] = {'\0'};
    char* argv[] = {empty, nullptr};
    // A run on a virtual clock mixes on that clock (sound_loopback.h): freealut only
    // loads sounds on the context made there. Otherwise freealut opens the default
    // device and makes its context current.
    const bool opened = SoundLoopback_Wanted() && SoundLoopback_Open() ? alutInitWithoutContext(&argc, argv) == AL_TRUE
                                                                       : alutInit(&argc, argv) == AL_TRUE;
    Audio_SetMixedOnRunClock(opened && SoundLoopback_IsOpen());
    if (!opened || alcGetCurrentContext() == nullptr) {
        SoundLoopback_Close();
        // No device or no context: the run goes on silent, as under "-noaudio", and
        // nothing calls OpenAL again (every call would fail for want of a context).
        const ALenum error = alutGetError();
        LogConsole->Output("Sound is off: no audio device could be opened (%s)\n",
                           error != ALUT_ERROR_NO_ERROR ? alutGetErrorString(error) : "no context");
        initialised_ = false;
        Audio_SetNoAudio(true);
        return;
    }
    CheckErrors();
}

void SoundHardware::Quit() {
    if (Audio_NoAudio() || !initialised_) return;
    Audio_Quit();
    Sound_FreeSlots();
    Audio_FlushALErrorRepeats();
    // The music plays on a source and worker of its own: they end while the device
    // is still open.
    MCI_StopMusic();
    alutExit();
    SoundLoopback_Close();
    Audio_SetMixedOnRunClock(false);
    SoundHardware_PlatformQuit();
    initialised_ = false;
}

void SoundHardware::Tick() {
    if (Audio_NoAudio()) return;
    // The time the clock moved since the last tick is heard first, so the engine's
    // tick sees the clips that ended in it.
    SoundLoopback_Render();
    Audio_CheckALError("SoundHardware::Tick");
    for (int32_t i = 0; i < Sound_SlotCount(); ++i) {
        const SoundSlot* slot = Sound_Slot(i);
        LegacySample* sample = slot->inUse ? slot->sample : nullptr;
        if (sample == nullptr || sample->fadeFrames <= 0) continue;
        sample->volume = Clamp01(sample->volume + sample->fadeStep);
        --sample->fadeFrames;
        for (ALuint source : sample->sources) {
            ALint state = 0;
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            if (state == AL_PLAYING) alSourcef(source, AL_GAIN, sample->volume * masterVolume);
        }
    }
    if (musicFadeFrames > 0) {
        --musicFadeFrames;
        musicVolume = Clamp01(musicVolume + musicFadeStep);
        MCI_SetMusicVolume(musicVolume);
    }
}

void SoundHardware::Play(LegacySample* sample, bool loop) {
    if (Audio_NoAudio() || sample == nullptr) return;
    const ALuint source = sample->sources[sample->nextSource];
    sample->nextSource = (sample->nextSource + 1) & 3;
    alSourcef(source, AL_GAIN, sample->volume * masterVolume);
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcePlay(source);
    // Only OpenAL was called: its error alone is checked.
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        LogConsole->Output("AL Error : %08x(%d)\n", static_cast<unsigned>(error), error);
    }
}

void SoundHardware::SetVolume(LegacySample* sample, float volume, int32_t milliseconds) {
    if (Audio_NoAudio() || sample == nullptr) return;
    const int32_t frames = Audio_FramesFromMilliseconds(milliseconds);
    sample->fadeStep = (Clamp01(volume) - sample->volume) / static_cast<float>(frames);
    sample->fadeFrames = frames;
}

void SoundHardware::SetMusicVolume(float volume, int32_t milliseconds) {
    if (Audio_NoAudio()) return;
    const int32_t frames = Audio_FramesFromMilliseconds(milliseconds);
    musicFadeStep = (Clamp01(volume) - musicVolume) / static_cast<float>(frames);
    musicFadeFrames = frames;
}

void SoundHardware::Stop(LegacySample* sample) {
    if (Audio_NoAudio() || sample == nullptr) return;
    alSourceStopv(4, sample->sources);
    CheckErrors();
}

bool SoundHardware::Playing(LegacySample* sample) {
    if (Audio_NoAudio() || sample == nullptr) return false;
    for (ALuint source : sample->sources) {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) return true;
    }
    return false;
}

void SoundHardware::PlayMP3(const char* name, bool loop) {
    if (Audio_NoAudio() || name == nullptr) return;
    if (g_lastMusic[0] != '\0') StopMusic();
    const size_t length = std::strlen(name);
    if (length >= sizeof g_lastMusic) {
        LogConsole->Output("error opening mp3 file %s - %s\n", name, "the name is too long");
        return;
    }
    std::memcpy(g_lastMusic, name, length + 1);
    MCI_PlayMusic(name, loop);
}

void SoundHardware::PlayMIDI(const char* name, bool loop) {
    if (Audio_NoAudio() || name == nullptr) return;
    // The .mp3 of the same name: the extension after the last dot becomes "mp3".
    char mp3[kMusicPathLimit];
    const char* dot = std::strrchr(name, '.');
    const size_t stem = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (stem + 5 > sizeof mp3) {
        LogConsole->Output("error opening mp3 file %s - %s\n", name, "the name is too long");
        return;
    }
    std::memcpy(mp3, name, stem);
    std::memcpy(mp3 + stem, ".mp3", 5);
    PlayMP3(mp3, loop);
}

void SoundHardware::StopMusic() {
    if (Audio_NoAudio()) return;
    g_lastMusic[0] = '\0';
    MCI_StopMusic();
}

bool SoundHardware::PlayingMP3() { return !Audio_NoAudio() && MCI_IsMusicPlaying(); }

void SoundHardware_QuietLibraryLogs() {
    // OpenAL Soft reads its log level once, at its first call: its own error lines
    // ("AL lib: (EE) ...") stay out unless the user chose a level.
    ::setenv("ALSOFT_LOGLEVEL", "0", 0);
    // ALSA writes its errors (no card, no default device) through a handler that a
    // program may replace; without a device the runner says so in one line itself.
    if (g_alsaLibrary != nullptr) return;
    g_alsaLibrary = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (g_alsaLibrary == nullptr) return;
    using SetHandler = int (*)(AlsaErrorHandler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(g_alsaLibrary, "snd_lib_error_set_handler")); set != nullptr)
        set(IgnoreAlsaError);
}

void SoundHardware_PlatformInit() { SoundHardware_QuietLibraryLogs(); }

void SoundHardware_PlatformQuit() { MCI_StopMusic(); }

void SoundHardware_ReadIniOptions(const void* /*optionsFile*/) {}

void SoundHardware::CheckErrors() {
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        LogConsole->Output("AL Error : %08x(%d)\n", static_cast<unsigned>(error), error);
    }
    if (const ALenum error = alutGetError(); error != ALUT_ERROR_NO_ERROR) {
        LogConsole->Output("ALUT Error : %s\n", alutGetErrorString(error));
    }
}
