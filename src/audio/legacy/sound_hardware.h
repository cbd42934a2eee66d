// The sound hardware layer under both sound systems: it opens the default OpenAL
// device and makes its context current through freealut, runs the legacy fades
// every frame, and at the end shuts the audio engine and the device down.
//
// The legacy sound table and its slots are audio/legacy/legacy_sound.h; the music layer and
// the legacy fades are not built yet.
#pragma once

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
    bool Initialised() const { return initialised_; }

    float masterVolume = 1.0f;

private:
    bool initialised_ = false;
};

// The object `Sound_Start` made, or null.
SoundHardware* Sound_Hardware();
// Makes the object afresh (master volume 1.0) and answers it.
SoundHardware* Sound_MakeHardware();
