// libFuzzer target: sound files from outside the game data, on OpenAL Soft's null
// device. The first byte chooses the reader, the rest is the file:
//   0  a WAV (or other freealut) image made into a buffer, as an AUDO entry is
//   1  an Ogg file decoded whole, after its probe (the decode-at-load path)
//   2  an MP3 file through the music decoder, read to its end or 8 MiB
//   3  a file of sound_add ("s.wav", kind and preload from the byte's high bits),
//      or an ".mp3" one, added, prepared and deleted
//   4  an audio group file's check
// Nothing may read outside the file, and every buffer, sound and slot made goes.
#include <AL/al.h>
#include <AL/alc.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_group.h"
#include "audio/assets/audio_ogg.h"
#include "audio/engine/audio_engine.h"
#include "audio/legacy/legacy_sound.h"
#include "audio/legacy/music_player.h"
#include "audio/sound.h"
#include "audio_null_device.h"
#include "core/save_area.h"
#include "fuzz_support.h"

namespace {

constexpr int32_t kMostDecodedBytes = 8 << 20;

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    fuzz::StartAudioOnNullDevice();
}

void WavImage(const uint8_t* file, size_t size) {
    auto* asset = new CAudioAsset();
    asset->LoadFromChunk("fuzz", kSoundKindWav, 1.0f, 0, 0);
    asset->audoData = file;
    asset->audoSize = static_cast<uint32_t>(size);
    Audio_PrepareAsset(asset, 0);
    delete asset;
}

void OggWhole(const uint8_t* file, size_t size) {
    auto* asset = new CAudioAsset();
    asset->LoadFromChunk("fuzz", kSoundKindDecoded, 1.0f, 0, 0);
    asset->audoData = file;
    asset->audoSize = static_cast<uint32_t>(size);
    asset->compressedData = file;
    asset->compressedSize = static_cast<int32_t>(size);
    Ogg_ProbeFile(asset);
    Audio_PrepareAsset(asset, 0);
    delete asset;
}

void Mp3(const uint8_t* file, size_t size) {
    const std::string path = fuzz::WriteScratchFile("music.mp3", file, size);
    CMusicDecoder decoder;
    const char* why = nullptr;
    if (!decoder.Open(path.c_str(), &why)) return;
    std::vector<char> block(16384);
    int32_t total = 0;
    while (total < kMostDecodedBytes) {
        const int32_t got = decoder.Read(block.data(), static_cast<int32_t>(block.size()), false);
        if (got <= 0) break;
        if (got > static_cast<int32_t>(block.size())) std::abort();
        total += got;
    }
    decoder.Close();
}

void LegacyFile(uint8_t choice, const uint8_t* file, size_t size) {
    const char* name = (choice & 0x80) != 0 ? "s.mp3" : "s.wav";
    fuzz::WriteScratchFile(name, file, size);
    const int32_t kind = (choice >> 5) & 3;
    const int32_t index = Sound_Add(name, kind, (choice & 0x10) != 0);
    if (index >= 0) {
        if (CSound* sound = Sound_Data(index)) (void)sound->GetSoundId();
        Sound_Delete(index);
    }
    Sound_Clear();
    Sound_FreeSlots();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (4u << 20)) return 0;
    StartOnce();
    const uint8_t choice = data[0];
    // An exact-size copy, so a read past the file shows under ASan.
    std::vector<uint8_t> file(data + 1, data + size);
    const uint8_t* bytes = file.empty() ? nullptr : file.data();
    switch (choice & 7) {
        case 0:
            if (bytes != nullptr) WavImage(bytes, file.size());
            break;
        case 1:
            if (bytes != nullptr) OggWhole(bytes, file.size());
            break;
        case 2:
            Mp3(bytes, file.size());
            break;
        case 3:
            LegacyFile(choice, bytes, file.size());
            break;
        case 4:
            (void)AudioGroup_CheckFile(bytes, file.size());
            break;
        default:
            break;
    }
    alGetError();
    return 0;
}
