// Tests that need a process of their own: OpenAL Soft reads its back end and its
// configuration once per process, and the voice numbers start once per process.
// The test program starts itself again with VELMOR_AUDIO_CHILD naming a scenario;
// the scenario runs before GoogleTest starts and its exit status is the answer.
//
// The wave-file back end writes what the engine played into a WAV file as it mixes,
// so the tests can hear when each sound began and that a soft stop silences it at
// once. Positions in the file are matched with the device's own clock.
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

extern char** environ;

namespace audio_process_test {

using namespace audiotest;

using Clock = std::chrono::steady_clock;

bool LoadForChild(const SoundImage& image) {
    char why[256];
    if (!Audio_Load(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), image.sondOffset, image.sondSize,
                    why, sizeof why)) {
        std::fprintf(stderr, "child: %s\n", why);
        return false;
    }
    return Audio_WAVs(image.bytes.data() + image.audoOffset, image.audoSize, image.bytes.data(), 0);
}

void StartEngine() {
    Audio_SetNoAudio(false);
    Audio_SetNewSystem(true);
    Sound_Start();
}

// The first voice of the process is 400001; neither the end of a game nor a whole
// new start of the engine resets the numbers.
int VoiceIdScenario() {
    StartEngine();
    const SoundImage image = BuildSoundImage({Sound("snd_a", 101, 0)}, {MakeWav(441)});
    if (!LoadForChild(image)) return 10;
    Audio_PrepareAll();
    for (int32_t i = 0; i < 10; ++i) {
        const int32_t id = Audio_PlaySimpleSound(0, 1, 0);
        if (id != 400001 + i) {
            std::fprintf(stderr, "child: play %d answered %d\n", i, id);
            return 11;
        }
    }
    Audio_StopAll(true);  // the end of a game
    if (Audio_PlaySimpleSound(0, 1, 0) != 400011) return 12;
    Sound_Quit();
    StartEngine();
    if (!LoadForChild(image)) return 13;
    Audio_PrepareAll();
    if (Audio_PlaySimpleSound(0, 1, 0) != 400012) return 14;
    Sound_Quit();
    return 0;
}

// Runs frames (a tick every 16 ms) until the device has mixed `frames`; false when
// that takes more than half a minute (the mixer is stuck).
bool RunUntilMixed(int64_t frames) {
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
    while (DeviceFrames() < frames) {
        if (Clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        Sound_Tick();
    }
    return true;
}

// Plays a 300 ms 440 Hz WAV, then an Ogg tone (decoded whole), and soft-stops the
// Ogg while it still sounds. Every event is placed by the device's clock read just
// before and just after it, so the file positions do not depend on how busy the
// machine is; waits are for the mixer to get far enough, with a generous bound.
// Writes the seven clock readings to the file VELMOR_AUDIO_CHILD_OUT names.
int WaveScenario() {
    const char* out = std::getenv("VELMOR_AUDIO_CHILD_OUT");
    if (out == nullptr) return 20;
    StartEngine();
    if (DeviceFrames() < 0) return 21;
    const std::vector<uint8_t> ogg = ReadFixture("tone_mono.ogg");
    const SoundImage image = BuildSoundImage(
        {Sound("snd_wav", kSoundKindWav, 0), Sound("snd_ogg", kSoundKindDecoded, 1)}, {MakeWav(44100 * 3 / 10), ogg});
    if (!LoadForChild(image)) return 22;
    Audio_PrepareAll();
    constexpr int64_t kMs = 44100 / 1000;
    if (!RunUntilMixed(200 * kMs)) return 23;
    const int64_t wavBefore = DeviceFrames();
    if (Audio_PlaySimpleSound(0, 1, 0) <= 0) return 24;
    const int64_t wavAfter = DeviceFrames();
    if (!RunUntilMixed(wavAfter + 600 * kMs)) return 25;
    const int64_t oggBefore = DeviceFrames();
    const int32_t oggVoice = Audio_PlaySimpleSound(1, 1, 0);
    if (oggVoice <= 0) return 26;
    const int64_t oggAfter = DeviceFrames();
    if (!RunUntilMixed(oggAfter + 400 * kMs)) return 27;  // 600 ms of the tone are left
    const int64_t stopBefore = DeviceFrames();
    Audio_Stop(oggVoice);
    const int64_t stopAfter = DeviceFrames();
    if (!RunUntilMixed(stopAfter + 300 * kMs)) return 28;
    const int64_t end = DeviceFrames();
    Sound_Quit();
    std::FILE* f = std::fopen(out, "w");
    if (f == nullptr) return 29;
    std::fprintf(f, "%lld %lld %lld %lld %lld %lld %lld\n", static_cast<long long>(wavBefore),
                 static_cast<long long>(wavAfter), static_cast<long long>(oggBefore), static_cast<long long>(oggAfter),
                 static_cast<long long>(stopBefore), static_cast<long long>(stopAfter), static_cast<long long>(end));
    std::fclose(f);
    return 0;
}

// No back end opens a device: one line says sound is off and the run goes on as
// under "-noaudio": plays answer nothing, ticks, fades and the shut-down stay quiet.
int NoDeviceScenario() {
    LogCapture log;
    StartEngine();
    if (alcGetCurrentContext() != nullptr) return 30;
    if (!Audio_NoAudio() || Audio_IsNewSystem()) return 31;
    const SoundImage image = BuildSoundImage({Sound("snd_a", kSoundKindWav, 0)}, {MakeWav(441)});
    LoadForChild(image);
    Audio_PrepareAll();
    const int32_t voice = Audio_PlaySimpleSound(0, 1, 0);
    if (Audio_IsPlaying(voice) || Audio_IsPlaying(0)) return 32;
    for (int step = 0; step < 3; ++step) Sound_Tick();
    Audio_SetGain(0, 0.5f, 100);
    Audio_StopAll(true);
    Sound_Quit();
    const std::string text = log.Text();
    const size_t off = text.find("Sound is off: ");
    if (off == std::string::npos || text.find("Sound is off: ", off + 1) != std::string::npos) return 33;
    if (text.find("OpenAL error") != std::string::npos || text.find("AL Error") != std::string::npos ||
        text.find("ALUT Error") != std::string::npos) {
        std::fprintf(stderr, "child: %s", text.c_str());
        return 34;
    }
    return 0;
}

struct ChildDispatch {
    ChildDispatch() {
        const char* scenario = std::getenv("VELMOR_AUDIO_CHILD");
        if (scenario == nullptr) return;
        int status = 99;
        if (std::strcmp(scenario, "ids") == 0) status = VoiceIdScenario();
        if (std::strcmp(scenario, "wave") == 0) status = WaveScenario();
        if (std::strcmp(scenario, "nodevice") == 0) status = NoDeviceScenario();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }
} g_childDispatch;

// Runs this program again as `scenario` with the extra environment; its exit status.
int RunChild(const char* scenario, const std::vector<std::string>& extra) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extra)
            replaced |= entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1);
        if (!replaced) entries.push_back(entry);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    entries.push_back(std::string("VELMOR_AUDIO_CHILD=") + scenario);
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

// A temporary folder removed with the test.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/velmor_audio_XXXXXX";
        path_ = mkdtemp(pattern) != nullptr ? pattern : "";
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The samples of a WAV file written by the back end, channels mixed to their
// largest magnitude per frame, scaled to -1 .. 1.
struct WaveFile {
    uint32_t rate = 0;
    std::vector<float> peak;
    std::vector<float> first;  // the first channel, signed
};

bool ReadWave(const std::string& path, WaveFile* wave) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return false;
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    uint32_t channels = 0, bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
            channels = u16(at + 10);
            wave->rate = u32(at + 12);
            bits = u16(at + 22);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            if (channels == 0 || (bits != 16 && bits != 32)) return false;
            const size_t frameBytes = channels * bits / 8;
            const size_t available = std::min<size_t>(size, bytes.size() - at - 8);
            for (size_t f = 0; f + frameBytes <= available; f += frameBytes) {
                float peak = 0.0f;
                for (uint32_t c = 0; c < channels; ++c) {
                    const size_t p = at + 8 + f + c * bits / 8;
                    float value;
                    if (bits == 16) {
                        value = static_cast<float>(static_cast<int16_t>(u16(p))) / 32768.0f;
                    } else {
                        const uint32_t raw = u32(p);
                        std::memcpy(&value, &raw, 4);
                    }
                    peak = std::max(peak, std::fabs(value));
                    if (c == 0) wave->first.push_back(value);
                }
                wave->peak.push_back(peak);
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

// The first frame at or after `from` whose peak is above `level`, or -1.
int64_t FirstLoud(const WaveFile& wave, int64_t from, float level) {
    for (int64_t i = std::max<int64_t>(from, 0); i < static_cast<int64_t>(wave.peak.size()); ++i) {
        if (wave.peak[static_cast<size_t>(i)] > level) return i;
    }
    return -1;
}

// Upward zero crossings of the first channel in [from, to): a tone's cycles.
int64_t CyclesBetween(const WaveFile& wave, int64_t from, int64_t to) {
    int64_t cycles = 0;
    for (int64_t i = std::max<int64_t>(from, 1); i < std::min<int64_t>(to, wave.first.size()); ++i) {
        if (wave.first[static_cast<size_t>(i) - 1] < 0.0f && wave.first[static_cast<size_t>(i)] >= 0.0f) ++cycles;
    }
    return cycles;
}

float PeakBetween(const WaveFile& wave, int64_t from, int64_t to) {
    float peak = 0.0f;
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min<int64_t>(to, wave.peak.size()); ++i) {
        peak = std::max(peak, wave.peak[static_cast<size_t>(i)]);
    }
    return peak;
}

TEST(AudioProcessTest, VoiceIdsStartAt400001AndAreNeverReset) {
    EXPECT_EQ(RunChild("ids", {"ALSOFT_DRIVERS=null"}), 0);
}

TEST(AudioProcessTest, WithoutADeviceTheGameRunsSilently) {
    EXPECT_EQ(RunChild("nodevice", {"ALSOFT_DRIVERS=velmor-no-such-driver"}), 0);
}

TEST(AudioProcessTest, TheWaveBackEndHearsBothSoundsAtTheirTimesAndTheSoftStop) {
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string conf = folder.Path() + "/alsoft.conf";
    const std::string wavePath = folder.Path() + "/out.wav";
    const std::string clocks = folder.Path() + "/clocks.txt";
    {
        std::ofstream out(conf);
        out << "[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
               "period_size = 441\ndither = false\noutput-limiter = false\n[wave]\nfile = "
            << wavePath << "\n";
    }
    ASSERT_EQ(RunChild("wave", {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf, "VELMOR_AUDIO_CHILD_OUT=" + clocks}), 0);
    int64_t wavBefore = 0, wavAfter = 0, oggBefore = 0, oggAfter = 0, stopBefore = 0, stopAfter = 0, end = 0;
    {
        std::ifstream in(clocks);
        in >> wavBefore >> wavAfter >> oggBefore >> oggAfter >> stopBefore >> stopAfter >> end;
        ASSERT_FALSE(in.fail()) << "no clock readings";
    }
    WaveFile wave;
    ASSERT_TRUE(ReadWave(wavePath, &wave)) << wavePath;
    ASSERT_EQ(wave.rate, 44100u);
    const int64_t ms = wave.rate / 1000;
    // Everything the mixer rendered before the end reading is in the file.
    ASSERT_GE(static_cast<int64_t>(wave.peak.size()), end);
    // A play or a change of gain reaches the mixer in its next period after the call
    // (10 ms here); the gain is ramped over that period. The engine's next tick
    // would come 16 ms later, so silence within the slack is silence at once.
    const int64_t slack = 15 * ms;
    constexpr float kLoud = 0.05f, kSilent = 0.002f;

    EXPECT_LT(PeakBetween(wave, 0, wavBefore), kSilent) << "sound before the first play";
    const int64_t wavOnset = FirstLoud(wave, 0, kLoud);
    ASSERT_GE(wavOnset, 0) << "the WAV was not heard";
    EXPECT_GE(wavOnset, wavBefore);
    EXPECT_LE(wavOnset, wavAfter + slack);
    // The WAV's 300 ms of 440 Hz take 300 ms of the file, then silence until the Ogg.
    EXPECT_GT(PeakBetween(wave, wavOnset + 20 * ms, wavOnset + 280 * ms), 0.2f);
    EXPECT_NEAR(CyclesBetween(wave, wavOnset + 20 * ms, wavOnset + 270 * ms), 110, 2);
    EXPECT_LT(PeakBetween(wave, wavOnset + 320 * ms, oggBefore), kSilent);
    const int64_t oggOnset = FirstLoud(wave, wavOnset + 320 * ms, kLoud);
    ASSERT_GE(oggOnset, 0) << "the Ogg was not heard";
    EXPECT_GE(oggOnset, oggBefore);
    EXPECT_LE(oggOnset, oggAfter + slack);
    EXPECT_GT(PeakBetween(wave, oggOnset + 20 * ms, oggOnset + 350 * ms), 0.2f);
    EXPECT_NEAR(CyclesBetween(wave, oggOnset + 20 * ms, oggOnset + 270 * ms), 110, 2);
    // The tone sounds until the soft stop, 600 ms before its end, and not after it.
    EXPECT_GT(PeakBetween(wave, stopBefore - 30 * ms, stopBefore), 0.2f);
    EXPECT_LT(PeakBetween(wave, stopAfter + slack, static_cast<int64_t>(wave.peak.size())), kSilent);
}

}  // namespace audio_process_test
