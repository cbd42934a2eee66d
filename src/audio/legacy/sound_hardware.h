// The sound hardware layer under both sound systems: it opens the default OpenAL
// device and makes its context current through freealut (on a virtual clock, the
// loopback device of sound_loopback.h, mixed at each tick), runs the legacy fades
// every frame, and at the end shuts the audio engine and the device down.
//
// The legacy sound table and its slots are audio/legacy/legacy_sound.h; the music
// player under the music operations is audio/legacy/music_player.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct LegacySample;

class SoundHardware {
public:
    // Opens the default device and makes a context current (nothing under "-noaudio").
    void Init();
    // Shuts the engine down, then closes the context and the device (when Init ran).
    void Quit();
    // Once per frame: pending errors and the legacy fades.
    void Tick();
    // A sample of a WAV file image: one buffer bound to four sources; null (logged)
    // when freealut or OpenAL refuse it, or under "-noaudio".
    LegacySample* Load(const uint8_t* image, uint32_t size);
    // Logs pending OpenAL and freealut errors.
    void CheckErrors();

    // Plays the sample on its next source (after the fourth comes the first again),
    // at the sample's volume times the master volume.
    void Play(LegacySample* sample, bool loop);
    // Playing sources keep their gain until their next play or fade step.
    void SetMasterVolume(float volume) { masterVolume = volume; }
    // Fades the sample (or the music) to `volume` (clamped to 0..1) over `milliseconds`
    // as frames of the current room, at least one.
    void SetVolume(LegacySample* sample, float volume, int32_t milliseconds);
    void SetMusicVolume(float volume, int32_t milliseconds);
    void Stop(LegacySample* sample);
    bool Playing(LegacySample* sample);
    // The music: one file at a time; .mid and .midi names play the .mp3 of that name.
    void PlayMP3(const char* name, bool loop);
    void PlayMIDI(const char* name, bool loop);
    void StopMusic();
    bool PlayingMP3();

    float musicVolume = 1.0f;
    float musicFadeStep = 0.0f;
    int32_t musicFadeFrames = 0;
    bool Initialised() const { return initialised_; }

    float masterVolume = 1.0f;

private:
    bool initialised_ = false;
};

// The start and end of the platform's sound library: OpenAL Soft starts itself, so
// the start only quiets the libraries' own logs; the end stops the music.
void SoundHardware_PlatformInit();
// Keeps the sound libraries' own log lines off the standard error: OpenAL Soft's
// log level (ALSOFT_LOGLEVEL, unless the user set it) and ALSA's error handler.
// Called before the first OpenAL call; the runner's "Sound is off" line stays.
void SoundHardware_QuietLibraryLogs();
void SoundHardware_PlatformQuit();

// Called by the game loader with the opened "options.ini"; no sound options are read.
void SoundHardware_ReadIniOptions(const void* optionsFile);

// The object `Sound_Start` made, or null.
SoundHardware* Sound_Hardware();
// Makes the object afresh (master volume 1.0) and answers it.
SoundHardware* Sound_MakeHardware();
