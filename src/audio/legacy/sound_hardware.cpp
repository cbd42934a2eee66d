#include "audio/legacy/sound_hardware.h"

#include <AL/al.h>
#include <AL/alut.h>

#include "audio/engine/audio_engine.h"
#include "audio/legacy/legacy_sound.h"
#include "core/console.h"

namespace {

SoundHardware g_hardwareObject;
SoundHardware* g_hardware = nullptr;  // &g_hardwareObject once made

}  // namespace

SoundHardware* Sound_Hardware() { return g_hardware; }

SoundHardware* Sound_MakeHardware() {
    g_hardwareObject.masterVolume = 1.0f;
    g_hardware = &g_hardwareObject;
    return g_hardware;
}

void SoundHardware::Init() {
    if (Audio_NoAudio() || initialised_) return;
    initialised_ = true;
    // freealut opens the default device and makes its context current.
    int argc = 0;
    char empty[1] = {'\0'};
    char* argv[] = {empty, nullptr};
    alutInit(&argc, argv);
    CheckErrors();
}

void SoundHardware::Quit() {
    if (Audio_NoAudio() || !initialised_) return;
    Audio_Quit();
    Sound_FreeSlots();
    alutExit();
    initialised_ = false;
}

void SoundHardware::Tick() {
    if (Audio_NoAudio()) return;
    Audio_CheckALError("SoundHardware::Tick");
}

void SoundHardware::CheckErrors() {
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        LogConsole->Output("AL Error : %08x(%d)\n", static_cast<unsigned>(error), error);
    }
    if (const ALenum error = alutGetError(); error != ALUT_ERROR_NO_ERROR) {
        LogConsole->Output("ALUT Error : %s\n", alutGetErrorString(error));
    }
}
