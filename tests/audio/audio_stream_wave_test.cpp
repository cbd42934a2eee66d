// A looping stream heard through OpenAL Soft's wave-file back end: the test program
// starts itself again with VELMOR_STREAM_CHILD set (the back end is chosen once per
// process), loops a one-second Ogg file for three seconds and writes the device
// clock around the play; the parent reads the written file and checks that the
// blocks join without a gap.
#include <AL/alc.h>
#include <AL/alext.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "audio/engine/audio_gain.h"
#include "audio_device_clock.h"
#include "audio_test_support.h"
#include "core/save_area.h"

extern char** environ;

namespace audio_stream_wave_test {

using namespace audiotest;
namespace fs = std::filesystem;

// The child: loops "Tone.ogg" of the folder VELMOR_STREAM_CHILD_DIR names for three
// seconds of mixing; writes the clock before and after the play and whether the
// track position wrapped to "clocks.txt" there.
int LoopScenario() {
    const char* dir = std::getenv("VELMOR_STREAM_CHILD_DIR");
    if (dir == nullptr) return 40;
    LoadSave_SetGameFolder(dir);
    Audio_SetNoAudio(false);
    Audio_SetNewSystem(true);
    Sound_Start();
    if (DeviceFrames() < 0) return 41;
    dataimage::SoundDesc music = Sound("mus_loop", kSoundKindStreamed, -1);
    music.fileName = "Tone.ogg";
    const SoundImage image = BuildSoundImage({music}, {});
    char why[256];
    if (!Audio_Load(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), image.sondOffset, image.sondSize,
                    why, sizeof why)) {
        return 42;
    }
    Audio_PrepareAll();
    const int64_t before = DeviceFrames();
    const int32_t voice = Audio_PlaySimpleSound(0, 1, 1);
    const int64_t after = DeviceFrames();
    if (voice <= 400000) return 43;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    float last = 0.0f;
    bool wrapped = false;
    while (DeviceFrames() < after + 44100 * 33 / 10) {
        if (std::chrono::steady_clock::now() > giveUp) return 44;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        Sound_Tick();
        const float now = Audio_GetTrackPos(voice);
        wrapped |= now + 0.5f < last;
        last = now;
    }
    if (!Audio_IsPlaying(voice)) return 45;
    Sound_Quit();
    std::FILE* f = std::fopen((std::string(dir) + "/clocks.txt").c_str(), "w");
    if (f == nullptr) return 46;
    std::fprintf(f, "%lld %lld %d\n", static_cast<long long>(before), static_cast<long long>(after), wrapped ? 1 : 0);
    std::fclose(f);
    return 0;
}

struct ChildDispatch {
    ChildDispatch() {
        const char* scenario = std::getenv("VELMOR_STREAM_CHILD");
        if (scenario == nullptr) return;
        const int status = std::strcmp(scenario, "loop") == 0 ? LoopScenario() : 99;
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }
} g_childDispatch;

int RunChild(const std::vector<std::string>& extra) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ALSOFT_DRIVERS=", 0) != 0) entries.push_back(entry);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status);
}

// The first channel of a 16-bit WAV file written by the back end.
std::vector<int16_t> ReadFirstChannel(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int16_t> samples;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return samples;
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    uint32_t channels = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) channels = u16(at + 10);
        if (std::memcmp(&bytes[at], "data", 4) == 0 && channels > 0) {
            const size_t end = std::min<size_t>(at + 8 + size, bytes.size());
            for (size_t p = at + 8; p + 2 * channels <= end; p += 2 * channels) {
                samples.push_back(static_cast<int16_t>(u16(p)));
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

TEST(StreamWaveTest, ALoopingFileJoinsItsEndToItsStartWithoutAGap) {
    char pattern[] = "/tmp/velmor_stream_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    {
        const std::vector<uint8_t> tone = ReadFixture("tone_mono.ogg");
        std::ofstream(dir / "Tone.ogg", std::ios::binary)
            .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size()));
        std::ofstream conf(dir / "alsoft.conf");
        conf << "[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                "period_size = 441\ndither = false\noutput-limiter = false\n[wave]\nfile = "
             << (dir / "out.wav").string() << "\n";
    }
    ASSERT_EQ(RunChild({"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + (dir / "alsoft.conf").string(),
                        "VELMOR_STREAM_CHILD=loop", "VELMOR_STREAM_CHILD_DIR=" + dir.string()}),
              0);
    long long before = 0, after = 0;
    int wrapped = 0;
    {
        std::ifstream in(dir / "clocks.txt");
        in >> before >> after >> wrapped;
        ASSERT_FALSE(in.fail());
    }
    EXPECT_EQ(wrapped, 1) << "the track position never wrapped";
    const std::vector<int16_t> wave = ReadFirstChannel((dir / "out.wav").string());
    ASSERT_GE(static_cast<long long>(wave.size()), after + 44100 * 3);
    // The onset: the first sound after the play, once a worker's pass started it.
    long long onset = before;
    while (onset < static_cast<long long>(wave.size()) && std::abs(wave[onset]) < 500) ++onset;
    ASSERT_LE(onset, after + 44100 / 4);
    // Three seconds of the loop: a gap would be a run of silent samples.
    int longest = 0, run = 0;
    for (long long i = onset; i < onset + 44100 * 3; ++i) {
        run = wave[i] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 64);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace audio_stream_wave_test
