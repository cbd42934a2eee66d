// The sound hardware layer under both sound systems: it opens the default OpenAL
// device and makes its context current through freealut, runs the legacy fades
// every frame, and at the end shuts the audio engine and the device down.
//
// The legacy sound table, its samples and the music layer are not built yet: the
// slot table stays empty, so the tick has no fades to run.
#pragma once

#include <cstdint>

class SoundHardware {
public:
    // Opens the default device and makes a context current (nothing under "-noaudio").
    void Init();
    // Shuts the engine down, then closes the context and the device (when Init ran).
    void Quit();
    // Once per frame: pending errors and the legacy fades.
    void Tick();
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

// ---- Legacy sound assets (the new-audio switch off) --------------------------------------

// Empties the legacy table (the reset step before the game data is read).
void Sound_Clear();
// The SOND and AUDO chunks when the new-audio switch is off.
bool Sound_Init(const uint8_t* chunk, uint32_t size);
bool Wave_Init(const uint8_t* chunk, uint32_t size);
// Prepares the legacy sounds marked preload; true.
bool Sound_Prepare();
// The lowest index of a legacy sound named exactly `name`, or -1.
int32_t Sound_Find(const char* name);
// Stops every legacy sample and the music (sound_stop_all).
void Sound_StopAll();
