// libFuzzer target: an audio group file past its check, on OpenAL Soft's null
// device. The input's first byte gives the number of sounds of group 1 (1 to 8),
// one byte each follows (its kind: a WAV image, Ogg decoded while playing or Ogg
// decoded whole; and its entry index, 0 to 63), and the rest is the group's file
// "audiogroup1.dat". The group loads as a game's does (the file read and checked,
// its entries mapped onto the sounds, the sounds prepared by the group's loader,
// the tick marking it loaded and posting its event), each sound's length is asked,
// and the group unloads again. Nothing may read outside the file, and every sound,
// buffer and record made goes.
#include <AL/al.h>
#include <AL/alc.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_group.h"
#include "audio/engine/audio_engine.h"
#include "audio/sound.h"
#include "audio_null_device.h"
#include "core/save_area.h"
#include "fuzz_support.h"
#include "platform/time/clock.h"
#include "services/async_requests.h"

namespace {

// On a virtual clock the tick waits for a group's loader, so a load ends in one tick.
VirtualClock g_clock;

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    Clock_SetSource(&g_clock);
    fuzz::StartAudioOnNullDevice();
}

constexpr int32_t kKinds[] = {kSoundKindWav, kSoundKindCompressed, kSoundKindDecoded, kSoundKindWav};

void NoEvent(int32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (4u << 20)) return 0;
    const int32_t sounds = 1 + (data[0] & 7);
    if (size < 1 + static_cast<size_t>(sounds)) return 0;
    StartOnce();
    Audio.Assets.SetLength(sounds);
    for (int32_t i = 0; i < sounds; ++i) {
        const uint8_t choice = data[1 + i];
        auto* asset = new CAudioAsset();
        asset->LoadFromChunk("sound", kKinds[choice & 3], 1.0f, 1, choice >> 2);
        Audio.Assets[i] = asset;
    }
    const size_t at = 1 + static_cast<size_t>(sounds);
    fuzz::WriteScratchFile("audiogroup1.dat", data + at, size - at);
    Audio.Groups.Create(2);
    Audio.Groups.AssignAssets();
    if (Audio.Groups.Load(1)) {
        Audio.Groups.Tick();
        int32_t asyncLoad = -1;
        Async_DispatchRequests(NoEvent, &asyncLoad);
        if (!Audio.Groups.IsLoaded(1)) std::abort();  // the tick waits for the loader
        volatile float total = 0.0f;
        for (int32_t i = 0; i < sounds; ++i) total = total + Audio_GetLength(i);
        Audio.Groups.Unload(1);
        Audio.Groups.Tick();
    }
    Audio.Groups.Free();
    Audio_FreeAssets();
    alGetError();
    return 0;
}
