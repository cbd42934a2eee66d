// The legacy sound table (the new-audio switch off) as the sound builtins query and
// change it. The legacy system is not built yet: its readers keep no sound
// (audio/sound_hardware.h), so the table is empty, every index names no sound and
// a sound file does not load.
#pragma once

#include <cstdint>

class CSound {
public:
    // Frees the sound's playback slot; Prepare makes it again.
    void Release() {}
    void Prepare() {}

    int32_t kind = 0;
    bool preload = false;
};

// The sound of the index, or null.
CSound* Sound_Data(int32_t index);
bool Sound_Exists(int32_t index);
// The name, or "<undefined>".
const char* Sound_Name(int32_t index);
// The new index, or -1 when the file cannot be loaded.
int32_t Sound_Add(const char* fileName, int32_t kind, bool preload);
// True when the sound at the index was reloaded.
bool Sound_Replace(int32_t index, const char* fileName, int32_t kind, bool preload);
// True when the sound was deleted.
bool Sound_Delete(int32_t index);
