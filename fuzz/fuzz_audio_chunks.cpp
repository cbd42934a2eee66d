// libFuzzer target: the SOND and AUDO readers over any bytes. The input is an image
// whose first 16 bytes place the two chunks (offset and size of each, taken modulo
// the image size); the readers must refuse what does not fit without reading
// outside the image, bind only entries that lie inside the audio chunk, and the
// Ogg probe must read bound entries through the memory source without passing their
// end. No device is opened.
#include <cstdint>
#include <cstring>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_ogg.h"
#include "audio/engine/audio_engine.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16 || size > (1u << 24)) return 0;
    LogConsole = &fuzz::g_quiet;
    Audio_SetNoAudio(false);
    Audio_SetNewSystem(true);
    const auto imageSize = static_cast<uint32_t>(size);
    // A copy of exactly the input's size, so reads past the end show under ASan.
    auto* image = new uint8_t[size];
    std::memcpy(image, data, size);
    const uint32_t sondOffset = fuzz::Field(image, 0) % imageSize;
    const uint32_t sondSize = fuzz::Field(image, 4) % (imageSize + 1);
    const uint32_t audoOffset = fuzz::Field(image, 8) % imageSize;
    const uint32_t audoSize = fuzz::Field(image, 12) % (imageSize - audoOffset + 1);
    char why[256];
    if (Audio_Load(image, imageSize, sondOffset, sondSize, why, sizeof why)) {
        Audio_WAVs(image + audoOffset, audoSize, image, 0);
        for (int32_t i = 0; i < Audio_GetAssetCount(); ++i) {
            CAudioAsset* asset = Audio_GetAsset(i);
            if (asset == nullptr || asset->audoData == nullptr || asset->streamed) continue;
            asset->compressedData = asset->audoData;
            asset->compressedSize = static_cast<int32_t>(asset->audoSize);
            Ogg_ProbeFile(asset);
        }
        (void)Audio_FindAsset("snd");
    }
    Audio_FreeAssets();
    delete[] image;
    return 0;
}
