// The legacy sound table (the new audio system off): SOND records and their AUDO
// entries, sounds added, replaced and deleted from files in the game folder, their
// hardware slots and samples on OpenAL Soft's back end.
#include <AL/al.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "audio/legacy/legacy_sound.h"
#include "audio/legacy/music_player.h"
#include "audio/legacy/sound_hardware.h"
#include "audio_test_support.h"
#include "core/memory_manager.h"

namespace legacy_sound_test {

using namespace audiotest;

namespace fs = std::filesystem;

dataimage::SoundDesc Legacy(const std::string& name, int32_t kind, const std::string& type, int32_t audoIndex,
                            bool preload) {
    dataimage::SoundDesc s;
    s.name = name;
    s.kind = kind;
    s.type = type;
    s.fileName = name + type;
    s.effects = 3;
    s.volume = 0.5f;
    s.pitch = -0.25f;           // the pan here
    s.group = preload ? 1 : 0;  // the preload word
    s.audoIndex = audoIndex;
    return s;
}

bool ReadLegacy(const SoundImage& image, std::string* why) {
    char error[256] = "";
    const bool ok =
        Sound_Init(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), image.sondOffset, image.sondSize,
                   error, sizeof error) &&
        Wave_Init(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), image.audoOffset, image.audoSize);
    *why = error;
    return ok;
}

// The engine on the back end, the legacy table emptied around each test, files in a
// folder of the game folder (the working folder).
class LegacySoundTest : public AudioEngineTest {
protected:
    void SetUp() override {
        Sound_Clear();
        blocks_ = MemoryManager::BlocksInUse();
        AudioEngineTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(kFolder);
    }
    void TearDown() override {
        AudioEngineTest::TearDown();
        Sound_Clear();
        fs::remove_all(kFolder);
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks_) << "blocks leaked";
    }
    static void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(kFolder + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Per process: parallel test runs share the working folder.
    static inline const std::string kFolder = "legacy_sound_files_" + std::to_string(::getpid());
    int64_t blocks_ = 0;
};

ALint BufferSize(int32_t slot) {
    const SoundSlot* s = Sound_Slot(slot);
    if (s == nullptr || s->sample == nullptr) return -1;
    ALint size = 0;
    alGetBufferi(s->sample->buffer, AL_SIZE, &size);
    return size;
}

TEST_F(LegacySoundTest, RecordsTakeTheirFieldsAndPreloadedSamplesTheirEntries) {
    const SoundImage image =
        BuildSoundImage({Legacy("snd_shot", 0, ".wav", 1, true), std::nullopt, Legacy("mus_theme", 1, ".mid", 0, true),
                         Legacy("snd_late", 2, ".wav", 7, false)},
                        {MakeWav(100), MakeWav(441, 2)});
    std::string why;
    ASSERT_TRUE(ReadLegacy(image, &why)) << why;
    ASSERT_EQ(Sound_Count(), 4);
    EXPECT_FALSE(Sound_Exists(1));
    EXPECT_STREQ(Sound_Name(1), "<undefined>");
    EXPECT_STREQ(Sound_Name(2), "mus_theme");
    EXPECT_EQ(Sound_Find("snd_late"), 3);
    EXPECT_EQ(Sound_Find("SND_LATE"), -1);

    const CSound* shot = Sound_Data(0);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->kind, 0);
    EXPECT_STREQ(shot->extension, ".wav");
    EXPECT_STREQ(shot->fileName, "snd_shot.wav");
    EXPECT_EQ(shot->effects, 3);
    EXPECT_EQ(shot->volume, 0.5);
    EXPECT_EQ(shot->pan, -0.25);
    EXPECT_TRUE(shot->preload);
    EXPECT_EQ(shot->waveSize, MakeWav(441, 2).size());
    EXPECT_EQ(Sound_Data(3)->waveData, nullptr);  // its entry index is outside the table

    ASSERT_TRUE(Sound_Prepare());
    EXPECT_EQ(BufferSize(shot->slot), 441 * 2 * 2);
    // Music of the game data gets a slot without a sample; a sound not preloaded none yet.
    const int32_t music = Sound_Data(2)->slot;
    ASSERT_GE(music, 0);
    EXPECT_EQ(Sound_Slot(music)->kind, 1);
    EXPECT_EQ(Sound_Slot(music)->sample, nullptr);
    EXPECT_EQ(Sound_Data(3)->slot, -1);

    // Discarding lets go of the slot; restoring takes a new one (the old stays in use).
    const int32_t before = shot->slot;
    Sound_Data(0)->Release();
    EXPECT_EQ(shot->slot, -1);
    EXPECT_NE(Sound_Data(0)->GetSoundId(), before);
    EXPECT_TRUE(Sound_Slot(before)->inUse);
}

TEST_F(LegacySoundTest, ADamagedRecordIsRefusedAndTheTableKept) {
    const SoundImage good = BuildSoundImage({Legacy("snd_keep", 0, ".wav", 0, false)}, {MakeWav(4)});
    std::string why;
    ASSERT_TRUE(ReadLegacy(good, &why)) << why;
    SoundImage bad = BuildSoundImage({Legacy("snd_bad", 0, ".wav", 0, false)}, {MakeWav(4)});
    const uint32_t record = dataimage::ReadU32(bad.bytes, bad.sondOffset + 4);
    const struct {
        uint32_t field;
        const char* reason;
    } kCases[] = {{0, "name"}, {8, "type"}, {12, "file name"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.field);
        SoundImage damaged = bad;
        dataimage::WriteU32(damaged.bytes, record + c.field, 0xFFFFFFF0u);
        char error[256] = "";
        EXPECT_FALSE(Sound_Init(damaged.bytes.data(), static_cast<uint32_t>(damaged.bytes.size()), damaged.sondOffset,
                                damaged.sondSize, error, sizeof error));
        EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << error;
        EXPECT_EQ(Sound_Find("snd_keep"), 0);
    }
}

TEST_F(LegacySoundTest, SoundsAddedReplacedAndDeletedFromFiles) {
    Write("blip.wav", MakeWav(2205));
    const std::string path = kFolder + "/blip.wav";
    const int32_t blip = Sound_Add(path.c_str(), 0, true);
    ASSERT_EQ(blip, 0);
    EXPECT_STREQ(Sound_Name(blip), path.c_str());  // the whole path, folders included
    const CSound* sound = Sound_Data(blip);
    EXPECT_STREQ(sound->fileName, "blip.wav");
    EXPECT_STREQ(sound->extension, ".wav");
    EXPECT_EQ(sound->fileSize, static_cast<int32_t>(MakeWav(2205).size()));
    EXPECT_EQ(BufferSize(sound->slot), 2205 * 2);  // preloaded
    Sound_PlaySlot(sound->slot, true);
    EXPECT_TRUE(Sound_SlotPlaying(sound->slot));
    Sound_StopAll();
    EXPECT_FALSE(Sound_SlotPlaying(sound->slot));

    // A music file's sound (kind 1) loaded from a file still gets its sample.
    Write("loop.wav", MakeWav(100));
    const int32_t loop = Sound_Add((kFolder + "/loop.wav").c_str(), 1, false);
    ASSERT_EQ(loop, 1);
    EXPECT_EQ(Sound_Data(loop)->slot, -1);
    EXPECT_EQ(BufferSize(Sound_Data(loop)->GetSoundId()), 200);

    // A missing file: -1, and the entry stays, named, with a cleared sound.
    EXPECT_EQ(Sound_Add((kFolder + "/none.wav").c_str(), 0, true), -1);
    EXPECT_TRUE(Sound_Exists(2));
    EXPECT_STREQ(Sound_Name(2), (kFolder + "/none.wav").c_str());
    EXPECT_EQ(Sound_Data(2)->kind, -1);
    // A file outside the game folder and the save area is not read.
    EXPECT_EQ(Sound_Add("/etc/passwd", 0, false), -1);

    // Replacing keeps the name; a missing file leaves a cleared sound.
    EXPECT_TRUE(Sound_Replace(2, path.c_str(), 2, false));
    EXPECT_EQ(Sound_Data(2)->kind, 2);
    EXPECT_STREQ(Sound_Name(2), (kFolder + "/none.wav").c_str());
    EXPECT_FALSE(Sound_Replace(2, (kFolder + "/gone.wav").c_str(), 0, false));
    EXPECT_EQ(Sound_Data(2)->kind, -1);
    EXPECT_FALSE(Sound_Replace(9, path.c_str(), 0, false));

    // Deleting keeps the count: the index is not used again.
    const int32_t count = Sound_Count();
    EXPECT_TRUE(Sound_Delete(blip));
    EXPECT_FALSE(Sound_Delete(blip));
    EXPECT_STREQ(Sound_Name(blip), "<undefined>");
    EXPECT_EQ(Sound_Count(), count);
    EXPECT_EQ(Sound_Add(path.c_str(), 0, false), count);
}

TEST_F(LegacySoundTest, ANonWavFileMakesASlotWithoutASample) {
    Write("noise.wav", {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
    LogCapture log;
    const int32_t index = Sound_Add((kFolder + "/noise.wav").c_str(), 0, true);
    ASSERT_EQ(index, 0);
    const SoundSlot* slot = Sound_Slot(Sound_Data(index)->slot);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->sample, nullptr);
    EXPECT_NE(log.Text().find("ALUT error on load"), std::string::npos) << log.Text();
}

int32_t g_legacyRoomSpeed = 0;

ALint SourceInt(ALuint source, ALenum what) {
    ALint value = 0;
    alGetSourcei(source, what, &value);
    return value;
}

// Five plays of one sample: the first four overlap on the four sources, the fifth
// restarts the first; the gain is the sample's volume times the master volume.
TEST_F(LegacySoundTest, FivePlaysOfOneSampleOverlapOnFourSourcesAndTheFifthRestartsTheFirst) {
    Write("long.wav", MakeWav(44100 * 5));
    const int32_t index = Sound_Add((kFolder + "/long.wav").c_str(), 0, true);
    ASSERT_EQ(index, 0);
    const int32_t slot = Sound_Data(index)->slot;
    LegacySample* sample = Sound_Slot(slot)->sample;
    ASSERT_NE(sample, nullptr);
    Sound_SetMasterVolume(0.5f);
    for (int play = 0; play < 4; ++play) Sound_Play("long.wav", slot, false);
    for (ALuint source : sample->sources) EXPECT_EQ(SourceInt(source, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_TRUE(Sound_IsPlaying("long.wav", slot));
    alSourcei(sample->sources[0], AL_SAMPLE_OFFSET, 44100 * 4);
    Sound_Play("long.wav", slot, true);
    EXPECT_LT(SourceInt(sample->sources[0], AL_SAMPLE_OFFSET), 44100 * 4);
    EXPECT_EQ(SourceInt(sample->sources[0], AL_LOOPING), AL_TRUE);
    EXPECT_EQ(SourceInt(sample->sources[1], AL_LOOPING), AL_FALSE);
    EXPECT_EQ(sample->nextSource, 1);
    ALfloat gain = 0.0f;
    alGetSourcef(sample->sources[0], AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.5f);
    Sound_Stop("long.wav", slot);
    EXPECT_FALSE(Sound_IsPlaying("long.wav", slot));
    // Slots out of range are nothing.
    Sound_Play("long.wav", 99, false);
    EXPECT_FALSE(Sound_IsPlaying("long.wav", 99));
}

// A fade runs over the time in frames of the current room (at least one; 33 ms
// frames without a room), the gain of the playing sources following each step,
// and ends at the target clamped to 0..1.
TEST_F(LegacySoundTest, AFadeRunsItsFramesAndEndsAtTheClampedTarget) {
    Write("long.wav", MakeWav(44100 * 5));
    const int32_t slot = Sound_Data(Sound_Add((kFolder + "/long.wav").c_str(), 0, true))->slot;
    LegacySample* sample = Sound_Slot(slot)->sample;
    ASSERT_NE(sample, nullptr);
    Sound_Play("long.wav", slot, true);
    const struct {
        int32_t speed;
        int32_t milliseconds;
        double target;
        int32_t frames;
        float end;
    } kCases[] = {
        {60, 1000, 0.0, 62, 0.0f}, {60, 0, 0.25, 1, 0.25f}, {0, 1000, 3.0, 30, 1.0f}, {0, 100, -1.0, 3, 0.0f}};
    Audio_SetHostHooks({[] { return g_legacyRoomSpeed; }});
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.frames);
        g_legacyRoomSpeed = c.speed;
        const float start = sample->volume;
        Sound_SetVolume(slot, c.target, c.milliseconds);
        EXPECT_EQ(sample->fadeFrames, c.frames);
        EXPECT_FLOAT_EQ(sample->fadeStep, (c.end - start) / static_cast<float>(c.frames));
        for (int32_t frame = 0; frame < c.frames; ++frame) {
            EXPECT_NE(sample->volume, c.end) << frame;
            Sound_Tick();
        }
        EXPECT_NEAR(sample->volume, c.end, 1e-5);
        ALfloat gain = -1.0f;
        alGetSourcef(sample->sources[0], AL_GAIN, &gain);
        EXPECT_FLOAT_EQ(gain, sample->volume);
        Sound_Tick();  // the fade is over
        EXPECT_NEAR(sample->volume, c.end, 1e-5);
    }
}

// Music: a kind-1 sound of the game data fades the music, not a sample; .mid names
// play the .mp3 of that name from the game folder, which becomes the current music
// for stop and is-playing; names too long or outside the game folder are refused.
TEST_F(LegacySoundTest, MusicNamesReachThePlayerAndMusicSlotsFadeTheMusic) {
    const SoundImage image = BuildSoundImage({Legacy("snd_music", 1, ".wav", 0, true)}, {MakeWav(4)});
    std::string why;
    ASSERT_TRUE(ReadLegacy(image, &why)) << why;
    ASSERT_TRUE(Sound_Prepare());
    const int32_t musicSlot = Sound_Data(0)->slot;
    ASSERT_GE(musicSlot, 0);
    ASSERT_EQ(Sound_Slot(musicSlot)->kind, 1);
    SoundHardware* hardware = Sound_Hardware();
    Sound_SetVolume(musicSlot, 0.2, 1000);
    EXPECT_EQ(hardware->musicFadeFrames, 30);
    for (int frame = 0; frame < 30; ++frame) Sound_Tick();
    EXPECT_NEAR(hardware->musicVolume, 0.2f, 1e-5);

    LogCapture log;
    const int before = MCI_MusicNumber();
    Sound_Play("theme.mid", -1, true);
    const std::string path = MCI_LastMusicPath();
    ASSERT_GE(path.size(), 10u);
    EXPECT_EQ(path.substr(path.size() - 10), "/theme.mp3");
    EXPECT_NE(log.Text().find("error opening mp3 file " + path + " - "), std::string::npos) << log.Text();
    EXPECT_EQ(MCI_MusicNumber(), before + 1);
    EXPECT_FALSE(Sound_IsPlaying("theme.mid", -1));
    Sound_Stop("theme.mid", -1);
    Sound_Play("theme.midi", -1, false);
    EXPECT_EQ(std::string(MCI_LastMusicPath()), path);
    Sound_StopAll();

    const std::string tooLong = std::string(2000, 'a') + ".mp3";
    const std::string outside = "../../../../../../etc/x.mp3";
    for (const std::string& name : {tooLong, outside}) {
        SCOPED_TRACE(name.substr(0, 20));
        Sound_Play(name.c_str(), -1, false);
        EXPECT_EQ(std::string(MCI_LastMusicPath()).find(name.substr(name.size() - 6)), std::string::npos);
        EXPECT_FALSE(Sound_IsPlaying(name.c_str(), -1));
    }
    EXPECT_NE(log.Text().find("the name is too long"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("error opening mp3 file " + outside + " - "), std::string::npos) << log.Text();
}

}  // namespace legacy_sound_test
