// The sound targets' start: the audio engine on OpenAL Soft's null device, quiet,
// with the scratch folder as the game's folder. A target calls it once, before its
// first input.
#pragma once

#include <AL/alc.h>
#include <stdlib.h>

#include <cstdlib>

#include "audio/engine/audio_engine.h"
#include "audio/sound.h"
#include "core/console.h"
#include "core/save_area.h"
#include "fuzz_support.h"

namespace fuzz {

inline void StartAudioOnNullDevice() {
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    LogConsole = &g_quiet;
    LoadSave_SetGameFolder(ScratchFolder());
    Audio_SetNoAudio(false);
    Audio_SetNewSystem(true);
    Sound_Start();
    if (alcGetCurrentContext() == nullptr) std::abort();  // no null device: nothing would be reached
}

}  // namespace fuzz
