// The built-in game's audio as the build writes it: every group and streamed file
// its data names is in its folder under exactly that name (names are never
// case-folded), and its effects group loads through the group loader.
#include <AL/al.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "audio/assets/audio_group.h"
#include "audio/assets/audio_stream.h"
#include "audio/engine/audio_engine.h"
#include "audio_test_support.h"
#include "core/save_area.h"

namespace audio_game_data_test {

using namespace audiotest;
namespace fs = std::filesystem;

// The game's own data file is loaded through the engine's loaders and checked against the files
// that lie beside it. The fixture reads data.win, finds its sound, group and wave chunks, hands
// them to the engine, and lists the names in the folder. One test then compares those names with
// the ones the data asks for; the other loads the effects group and plays the title music, calling
// Sound_Tick until each is ready or a deadline passes.
const fs::path kGameFolder = VELMOR_GAME_DATA_DIR;

// A file that can't be opened gives an empty vector and no error, so callers check for emptiness
// or look the name up first.
std::vector<uint8_t> ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GameAudioTest : public AudioEngineTest {
protected:
    void SetUp() override {
        AudioEngineTest::SetUp();
        if (HasFatalFailure()) return;
        image_ = ReadWhole(kGameFolder / "data.win");
        ASSERT_FALSE(image_.empty()) << kGameFolder;
        const auto size = static_cast<uint32_t>(image_.size());
        char why[256] = "";
        // The results go out through pointers because ASSERT macros need a function that returns
        // void. A chunk is a four-byte tag, a four-byte length and then the data: with the tag at
        // 100, the length is read at 104 and the data starts at 108.
        auto chunk = [&](const char* tag, uint32_t* offset, uint32_t* length) {
            const int64_t at = dataimage::FindChunk(image_, tag);
            ASSERT_GE(at, 0) << tag;
            *offset = static_cast<uint32_t>(at + 8);
            *length = dataimage::ReadU32(image_, static_cast<size_t>(at + 4));
        };
        uint32_t sond = 0, sondSize = 0, agrp = 0, agrpSize = 0, audo = 0, audoSize = 0;
        chunk("SOND", &sond, &sondSize);
        chunk("AGRP", &agrp, &agrpSize);
        chunk("AUDO", &audo, &audoSize);
        ASSERT_TRUE(Audio_Load(image_.data(), size, sond, sondSize, why, sizeof why)) << why;
        ASSERT_TRUE(AudioGroup_Load(image_.data(), size, agrp, agrpSize, why, sizeof why)) << why;
        // This loader takes a pointer to the chunk itself, where the two above take the image with
        // an offset.
        ASSERT_TRUE(Audio_WAVs(image_.data() + audo, audoSize, image_.data(), 0));
        Audio_PrepareAll();
        LoadSave_SetGameFolder(kGameFolder.c_str());
        for (const fs::directory_entry& entry : fs::directory_iterator(kGameFolder)) {
            files_.insert(entry.path().filename().string());
        }
    }
    void TearDown() override {
        AudioEngineTest::TearDown();
        // Cleared after the base tear-down, so the folder stays set while that runs.
        LoadSave_SetGameFolder(nullptr);
    }
    std::vector<uint8_t> image_;
    std::set<std::string> files_;  // the folder's names, byte for byte
};

TEST_F(GameAudioTest, EveryGroupAndStreamedFileIsThereUnderItsExactName) {
    std::set<int32_t> groups;
    int32_t streamed = 0;
    for (int32_t i = 0; i < Audio.Assets.Length(); ++i) {
        const CAudioAsset* asset = Audio.Assets[i];
        if (asset == nullptr) continue;
        // Group 0 is left out, as only the higher groups are looked up as separate files.
        if (asset->group > 0) groups.insert(asset->group);
        if (!asset->streamed) continue;
        ++streamed;
        ASSERT_NE(asset->fileName, nullptr) << Audio_GetAssetNameAt(i);
        // The set compares names byte for byte, so a difference in case fails even on a file
        // system that ignores case.
        EXPECT_EQ(files_.count(asset->fileName), 1u) << Audio_GetAssetNameAt(i) << ": " << asset->fileName;
    }
    // Without a streamed asset the loop would have checked no file name and still passed.
    EXPECT_GT(streamed, 0);
    ASSERT_EQ(groups, std::set<int32_t>{1});
    EXPECT_STREQ(Audio.Groups.GetName(1), "audiogroup_sound");
    for (int32_t group : groups) {
        // The file is named after the group's number, not its name: group 1 is audiogroup1.dat.
        const std::string name = "audiogroup" + std::to_string(group) + ".dat";
        ASSERT_EQ(files_.count(name), 1u) << name;
        const std::vector<uint8_t> file = ReadWhole(kGameFolder / name);
        EXPECT_TRUE(AudioGroup_CheckFile(file.data(), file.size())) << name;
    }
}

TEST_F(GameAudioTest, TheEffectsGroupLoadsAndItsMusicStreams) {
    ASSERT_TRUE(Audio.Groups.Load(1));
    // Load only starts the work, and the ticks carry it on. The deadline turns a load that never
    // finishes into a failure instead of a hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Audio.Groups.IsLoaded(1) && std::chrono::steady_clock::now() < end) {
        Sound_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(Audio.Groups.IsLoaded(1));
    int32_t prepared = 0;
    for (int32_t i = 0; i < Audio.Assets.Length(); ++i) {
        const CAudioAsset* asset = Audio.Assets[i];
        if (asset == nullptr || asset->group != 1) continue;
        // Both 0 and kAudioNoBuffer mean that the asset has no buffer.
        EXPECT_TRUE(asset->alBuffer != 0 && asset->alBuffer != kAudioNoBuffer) << Audio_GetAssetNameAt(i);
        ++prepared;
    }
    EXPECT_EQ(prepared, Audio.Groups.Get(1)->assetCount);
    // The title music streams from its file.
    const int32_t title = Audio_FindAsset("snd_bgm_title");
    ASSERT_GE(title, 0);
    const int32_t voice = Audio_PlaySimpleSound(title, 1, 1);
    // Voice ids lie above 400000, so this also rules out the -1 of a refused play.
    ASSERT_GT(voice, 400000);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const CAudioVoice* record = Audio_FindVoice(voice);
    ASSERT_NE(record, nullptr);
    ALint state = 0;
    // A streamed voice may not be playing straight after the call, so its source is polled between
    // ticks for up to five seconds.
    while (state != AL_PLAYING && std::chrono::steady_clock::now() < until) {
        Sound_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        alGetSourcei(record->Source(), AL_SOURCE_STATE, &state);
    }
    EXPECT_EQ(state, AL_PLAYING);
}

}  // namespace audio_game_data_test
