// The sound system's entries into the runner's start-up, frame and shut-down.
#include "audio/sound.h"

#include "audio/engine/audio_engine.h"
#include "audio/legacy/legacy_sound.h"
#include "audio/legacy/sound_hardware.h"

void Sound_EarlyInit() { SoundHardware_QuietLibraryLogs(); }

void Sound_Start() {
    SoundHardware* hardware = Sound_MakeHardware();
    hardware->Init();
    Sound_FreeSlots();
    // Reached even when Init found no device; Init has then already switched the run to no audio.
    Audio_Init(hardware);
}

void Sound_Tick() {
    if (Audio_NoAudio()) return;
    Audio_NoteErrorTick();
    if (SoundHardware* hardware = Sound_Hardware()) hardware->Tick();
    Audio_Tick();
}

bool Sound_Quit() {
    // This stops the engine too: the hardware's Quit calls Audio_Quit before it closes the device.
    if (SoundHardware* hardware = Sound_Hardware()) hardware->Quit();
    return true;
}
