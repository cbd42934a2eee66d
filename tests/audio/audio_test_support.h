// Shared by the audio tests: sample files made in the test (16-bit PCM WAV images,
// the Ogg fixtures encoded at build time), SOND and AUDO chunks built with the image
// writer, the engine started on OpenAL Soft's back end, and the log collected.
#pragma once

#include <AL/alc.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "audio/assets/audio_asset.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_voice.h"
#include "audio/sound.h"
#include "core/console.h"
#include "data_image_audio.h"
#include "data_image_writer.h"
#include "support/audio/wav_image.h"
#include "support/log_capture.h"

namespace audiotest {

using wavimage::MakeWav;

// An Ogg fixture made at build time ("tone_mono.ogg" ...).
inline std::vector<uint8_t> ReadFixture(const char* name) {
    const std::string path = std::string(VELMOR_AUDIO_FIXTURES) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An image with one SOND and one AUDO chunk (and the string table), and where they lie.
struct SoundImage {
    std::vector<uint8_t> bytes;
    uint32_t sondOffset = 0;  // chunk bodies
    uint32_t sondSize = 0;
    uint32_t audoOffset = 0;
    uint32_t audoSize = 0;
};

inline SoundImage BuildSoundImage(std::vector<std::optional<dataimage::SoundDesc>> sounds,
                                  std::vector<std::optional<std::vector<uint8_t>>> entries) {
    dataimage::ImageBuilder image;
    dataimage::CustomChunkDesc sond = dataimage::SoundChunk(std::move(sounds));
    dataimage::CustomChunkDesc audo = dataimage::AudioChunk(std::move(entries));
    sond.write(image, image.AddChunk("SOND"));
    audo.write(image, image.AddChunk("AUDO"));
    SoundImage out;
    out.bytes = image.Build();
    const int64_t sond_at = dataimage::FindChunk(out.bytes, "SOND");
    const int64_t audo_at = dataimage::FindChunk(out.bytes, "AUDO");
    out.sondOffset = static_cast<uint32_t>(sond_at + 8);
    out.sondSize = dataimage::ReadU32(out.bytes, static_cast<size_t>(sond_at + 4));
    out.audoOffset = static_cast<uint32_t>(audo_at + 8);
    out.audoSize = dataimage::ReadU32(out.bytes, static_cast<size_t>(audo_at + 4));
    return out;
}

// Reads both chunks into the engine (group 0); the image must outlive the assets.
inline void LoadSoundImage(const SoundImage& image) {
    char why[256] = "";
    ASSERT_TRUE(Audio_Load(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), image.sondOffset,
                           image.sondSize, why, sizeof why))
        << why;
    ASSERT_TRUE(Audio_WAVs(image.bytes.data() + image.audoOffset, image.audoSize, image.bytes.data(), 0));
}

inline dataimage::SoundDesc Sound(const std::string& name, int32_t kind, int32_t audoIndex, float volume = 1.0f) {
    dataimage::SoundDesc s;
    s.name = name;
    s.kind = kind;
    s.fileName = name + (kind == kSoundKindWav ? ".wav" : ".ogg");
    s.audoIndex = audoIndex;
    s.volume = volume;
    return s;
}

// The engine running on the back end the environment selects (null in CTest), with
// the new audio system on; shut down after the test.
class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Audio_SetNoAudio(false);
        Audio_SetNewSystem(true);
        Audio_SetHostHooks({});
        Sound_Start();
        // Without a device every engine call answers "nothing": stop here with the
        // reason rather than let a test follow a null voice or asset.
        ASSERT_NE(alcGetCurrentContext(), nullptr)
            << "no OpenAL device could be opened; the tests expect OpenAL Soft's null back end "
               "(ALSOFT_DRIVERS=null, which CTest sets for them)";
    }
    void TearDown() override {
        Sound_Quit();
        Audio_FreeAssets();
        Audio_SetHostHooks({});
    }
};

}  // namespace audiotest
