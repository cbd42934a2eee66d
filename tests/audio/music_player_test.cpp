// The legacy music layer over libmpg123 on OpenAL Soft's null back end: an MP3
// fixture (made at build time by tools/mp3tone) plays to its end, loops, takes its
// volume and stops; files that do not decode log their line and do not play.
#include <AL/al.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "audio/legacy/music_player.h"
#include "audio_test_support.h"

namespace music_player_test {

using namespace audiotest;

const std::string kShortTone = std::string(VELMOR_AUDIO_FIXTURES) + "/tone_short.mp3";  // 0.3 s, stereo

// Waits (at most 5 s) until the music is no longer active.
bool WaitForTheEnd() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (MCI_IsMusicActive()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

ALint SourceState(ALuint source) {
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

TEST_F(AudioEngineTest, AnMp3PlaysToItsEndThenLoopsTakesItsVolumeAndStops) {
    LogCapture log;
    MCI_PlayMusic(kShortTone.c_str(), false);
    const int number = MCI_MusicNumber();
    EXPECT_GE(number, 1);
    EXPECT_TRUE(MCI_IsMusicActive());
    EXPECT_TRUE(MCI_IsMusicPlaying());
    ASSERT_NE(MCI_MusicSource(), 0u);
    EXPECT_EQ(SourceState(MCI_MusicSource()), AL_PLAYING);
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_FALSE(MCI_IsMusicPlaying());
    // Ended by itself: a stop does not close it, so the next play takes the next number.
    MCI_StopMusic();
    EXPECT_EQ(MCI_MusicNumber(), number);

    MCI_PlayMusic(kShortTone.c_str(), true);
    EXPECT_EQ(MCI_MusicNumber(), number + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // more than three rounds
    EXPECT_TRUE(MCI_IsMusicPlaying());
    EXPECT_EQ(SourceState(MCI_MusicSource()), AL_PLAYING);
    EXPECT_EQ(MCI_MusicRestarts(), 0);
    for (const float volume : {0.5f, 0.0f, 1.0f}) {
        MCI_SetMusicVolume(volume);
        ALfloat gain = -1.0f;
        alGetSourcef(MCI_MusicSource(), AL_GAIN, &gain);
        EXPECT_FLOAT_EQ(gain, volume);
    }
    MCI_StopMusic();
    EXPECT_FALSE(MCI_IsMusicActive());
    EXPECT_EQ(MCI_MusicNumber(), 0);
    EXPECT_EQ(MCI_MusicSource(), 0u);
    EXPECT_EQ(log.Text().find("error"), std::string::npos) << log.Text();
}

TEST_F(AudioEngineTest, Mp3FilesThatDoNotDecodeLogTheirLineAndDoNotPlay) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velmor_music_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string broken = (folder / "broken.mp3").string();
    const std::string empty = (folder / "empty.mp3").string();
    const std::string missing = (folder / "missing.mp3").string();
    std::ofstream(broken, std::ios::binary) << std::string(4096, '\x5a');
    std::ofstream(empty, std::ios::binary).flush();
    for (const std::string& path : {broken, empty, missing}) {
        SCOPED_TRACE(path);
        LogCapture log;
        MCI_PlayMusic(path.c_str(), true);
        const std::string line = "error opening mp3 file " + path + " - ";
        const size_t at = log.Text().find(line);
        ASSERT_NE(at, std::string::npos) << log.Text();
        EXPECT_GT(log.Text().size(), at + line.size() + 1) << "the decoder's message is missing";
        EXPECT_FALSE(MCI_IsMusicActive());
        EXPECT_FALSE(MCI_IsMusicPlaying());
        EXPECT_EQ(MCI_MusicSource(), 0u);
        MCI_StopMusic();
    }
    std::filesystem::remove_all(folder);
}

}  // namespace music_player_test
