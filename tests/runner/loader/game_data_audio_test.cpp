// The loader hands the SOND and AUDO chunks to the audio engine when the options
// select the new audio system, and refuses a sound chunk the engine refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/assets/audio_asset.h"
#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "data_image_audio.h"
#include "data_image_writer.h"
#include "platform/dialog/message_box.h"
#include "runner/loader/game_data.h"
#include "runner/loader/options.h"
#include "runner/session/runner_reset.h"

namespace game_data_audio_test {
namespace {

using namespace dataimage;

// Twelve bytes are enough to recognise the data: 'W' at index 8 is what the binding test looks
// for, and the length is compared too.
std::vector<uint8_t> WavBytes() { return {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}; }

// Builds a game with three sound slots and two data entries. The laser sound points at data entry
// 1 while entry 0 is empty, so a wrong index would show. The middle sound slot is empty, which
// puts the music at index 2.
GameImageDesc SoundGame(bool newAudio) {
    GameImageDesc d;
    OptionsDesc o;
    // This flag is the only difference between the two games. The SOND and AUDO chunks are present
    // in both.
    if (newAudio) o.flags |= 0x4;
    d.options = o;
    SoundDesc laser;
    laser.name = "snd_laser";
    laser.fileName = "laser.wav";
    laser.audoIndex = 1;
    laser.volume = 0.5f;
    SoundDesc music;
    music.name = "mus_title";
    // The test expects a sound of this kind to be marked as streamed and to have no data bound
    // from AUDO.
    music.kind = 100;
    music.fileName = "title.ogg";
    d.customChunks.push_back(SoundChunk({laser, std::nullopt, music}));
    d.customChunks.push_back(AudioChunk({std::nullopt, WavBytes()}));
    return d;
}

class GameDataAudioTest : public ::testing::Test {
protected:
    void SetUp() override { MessageBox_SetHeadless(true); }
    void TearDown() override {
        GameData_Free();
        Runner_FreeModules();
        Audio_FreeAssets();
        // The load registers the builtins when an earlier test installed their families.
        Builtin_FreeTable();
        Error_ResetRun();
    }
    bool Load(std::vector<uint8_t>& image) {
        return Code_Load(image.data(), static_cast<uint32_t>(image.size())) &&
               GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size()));
    }
};

TEST_F(GameDataAudioTest, TheNewAudioSystemReadsTheSoundsAndBindsTheirData) {
    std::vector<uint8_t> image = BuildGameImage(SoundGame(true));
    ASSERT_TRUE(Load(image)) << GameData_LastError();
    EXPECT_TRUE(Options.NewAudio);
    // The empty slot counts as an asset position, so later sounds keep the index they have in the
    // chunk.
    ASSERT_EQ(Audio_GetAssetCount(), 3);
    EXPECT_STREQ(Audio_GetAssetNameAt(0), "snd_laser");
    EXPECT_EQ(Audio_GetAssetNameAt(1), nullptr);
    EXPECT_EQ(Audio_FindAsset("mus_title"), 2);
    const CAudioAsset* laser = Audio_GetAsset(0);
    ASSERT_NE(laser, nullptr);
    EXPECT_FLOAT_EQ(laser->gain, 0.5f);
    ASSERT_NE(laser->audoData, nullptr);
    EXPECT_EQ(laser->audoSize, WavBytes().size());
    EXPECT_EQ(laser->audoData[8], 'W');
    EXPECT_TRUE(Audio_GetAsset(2)->streamed);
    EXPECT_EQ(Audio_GetAsset(2)->audoData, nullptr);
}

// Loading still succeeds with both sound chunks in the image; they simply do not reach the engine.
TEST_F(GameDataAudioTest, TheLegacySystemLeavesTheEngineEmpty) {
    std::vector<uint8_t> image = BuildGameImage(SoundGame(false));
    ASSERT_TRUE(Load(image)) << GameData_LastError();
    EXPECT_FALSE(Options.NewAudio);
    EXPECT_EQ(Audio_GetAssetCount(), 0);
}

TEST_F(GameDataAudioTest, ASoundWhoseFileNameLiesOutsideTheImageFailsTheLoad) {
    std::vector<uint8_t> image = BuildGameImage(SoundGame(true));
    const int64_t sond = FindChunk(image, "SOND");
    ASSERT_GE(sond, 0);
    // Skips the 8-byte chunk header and the 4-byte count to read the offset of the first sound
    // record.
    const uint32_t record = ReadU32(image, static_cast<size_t>(sond + 8 + 4));
    // The word 12 bytes into the record is the offset of the file name. Setting it to the image
    // size plus 64 places the name beyond the last byte.
    WriteU32(image, record + 12, static_cast<uint32_t>(image.size()) + 64);
    EXPECT_FALSE(Load(image));
    EXPECT_NE(std::string(GameData_LastError()).find("SOND"), std::string::npos) << GameData_LastError();
    EXPECT_NE(std::string(GameData_LastError()).find("sound 0"), std::string::npos) << GameData_LastError();
    // A refused chunk leaves no assets behind, not even those of the valid sounds after it.
    EXPECT_EQ(Audio_GetAssetCount(), 0);
}

}  // namespace
}  // namespace game_data_audio_test
