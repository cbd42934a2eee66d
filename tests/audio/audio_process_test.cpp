// Tests that need a process of their own: OpenAL Soft reads its back end and its
// configuration once per process, and the voice numbers start once per process.
// The test program starts itself again with VELMOR_AUDIO_CHILD naming a scenario;
// the scenario runs before GoogleTest starts and its exit status is the answer.
//
// The wave-file back end writes what the engine played into a WAV file in real
// time, so the tests can hear when each sound began and that a soft stop silences
// it at once.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "audio_test_support.h"

extern char** environ;

using namespace audiotest;

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void SleepUntil(Clock::time_point start, int milliseconds) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(milliseconds));
}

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

// Plays a 440 Hz WAV at 300 ms, an Ogg tone (decoded whole) at 900 ms and soft-stops
// the Ogg at 1300 ms; writes the length of the engine's start and the three times,
// all measured from just before the start, to the file VELMOR_AUDIO_CHILD_OUT names.
int WaveScenario() {
    const char* out = std::getenv("VELMOR_AUDIO_CHILD_OUT");
    if (out == nullptr) return 20;
    // The device starts somewhere inside Sound_Start: times count from before it,
    // and the start's length bounds where the file's first frame lies.
    const Clock::time_point start = Clock::now();
    StartEngine();
    const double started = MillisecondsSince(start);
    const std::vector<uint8_t> ogg = ReadFixture("tone_mono.ogg");
    const SoundImage image =
        BuildSoundImage({Sound("snd_wav", kSoundKindWav, 0), Sound("snd_ogg", kSoundKindDecoded, 1)},
                        {MakeWav(44100 * 3 / 10), ogg});
    if (!LoadForChild(image)) return 21;
    Audio_PrepareAll();
    SleepUntil(start, 300);
    const double wavAt = MillisecondsSince(start);
    if (Audio_PlaySimpleSound(0, 1, 0) <= 0) return 22;
    SleepUntil(start, 900);
    const double oggAt = MillisecondsSince(start);
    const int32_t ogg_voice = Audio_PlaySimpleSound(1, 1, 0);
    if (ogg_voice <= 0) return 23;
    for (int step = 0; step < 20; ++step) {  // frames at 60 a second while it plays
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        Sound_Tick();
    }
    SleepUntil(start, 1300);
    const double stopAt = MillisecondsSince(start);
    Audio_Stop(ogg_voice);
    for (int step = 0; step < 3; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        Sound_Tick();
    }
    SleepUntil(start, 1700);
    Sound_Quit();
    std::FILE* f = std::fopen(out, "w");
    if (f == nullptr) return 24;
    std::fprintf(f, "%f %f %f %f\n", started, wavAt, oggAt, stopAt);
    std::fclose(f);
    return 0;
}

struct ChildDispatch {
    ChildDispatch() {
        const char* scenario = std::getenv("VELMOR_AUDIO_CHILD");
        if (scenario == nullptr) return;
        int status = 99;
        if (std::strcmp(scenario, "ids") == 0) status = VoiceIdScenario();
        if (std::strcmp(scenario, "wave") == 0) status = WaveScenario();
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
        for (const std::string& x : extra) replaced |= entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1);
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

float PeakBetween(const WaveFile& wave, int64_t from, int64_t to) {
    float peak = 0.0f;
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min<int64_t>(to, wave.peak.size()); ++i) {
        peak = std::max(peak, wave.peak[static_cast<size_t>(i)]);
    }
    return peak;
}

}  // namespace

TEST(AudioProcessTest, VoiceIdsStartAt400001AndAreNeverReset) {
    EXPECT_EQ(RunChild("ids", {"ALSOFT_DRIVERS=null"}), 0);
}

TEST(AudioProcessTest, TheWaveBackEndHearsBothSoundsAtTheirTimesAndTheSoftStop) {
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string conf = folder.Path() + "/alsoft.conf";
    const std::string wavePath = folder.Path() + "/out.wav";
    const std::string times = folder.Path() + "/times.txt";
    {
        std::ofstream out(conf);
        out << "[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
               "period_size = 441\ndither = false\noutput-limiter = false\n[wave]\nfile = "
            << wavePath << "\n";
    }
    ASSERT_EQ(RunChild("wave", {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf, "VELMOR_AUDIO_CHILD_OUT=" + times}), 0);
    double started = 0, wavAt = 0, oggAt = 0, stopAt = 0;
    {
        std::ifstream in(times);
        in >> started >> wavAt >> oggAt >> stopAt;
        ASSERT_TRUE(in.good() || in.eof());
    }
    WaveFile wave;
    ASSERT_TRUE(ReadWave(wavePath, &wave)) << wavePath;
    ASSERT_EQ(wave.rate, 44100u);
    const double rate = wave.rate;
    auto frameAt = [&](double milliseconds) { return static_cast<int64_t>(milliseconds * rate / 1000.0); };
    // The file's first frame was written when the device started, at most `started`
    // ms after the times' origin, so a play at t lies at t - started .. t in the
    // file. The mixer writes whole periods as time passes; a busy machine may let it
    // fall behind and catch up, which moves sounds earlier in the file, never much
    // later.
    const int64_t early = frameAt(250 + started), late = frameAt(60);
    constexpr float kLoud = 0.05f, kSilent = 0.002f;

    EXPECT_LT(PeakBetween(wave, 0, frameAt(wavAt) - early), kSilent) << "sound before the first play";
    const int64_t wavOnset = FirstLoud(wave, 0, kLoud);
    ASSERT_GE(wavOnset, 0) << "the WAV was not heard";
    EXPECT_GE(wavOnset, frameAt(wavAt) - early);
    EXPECT_LE(wavOnset, frameAt(wavAt) + late);
    // The WAV's 300 ms take 300 ms of the file, then silence until the Ogg.
    EXPECT_GT(PeakBetween(wave, wavOnset + frameAt(20), wavOnset + frameAt(280)), 0.2f);
    const int64_t oggOnset = FirstLoud(wave, wavOnset + frameAt(320), kLoud);
    ASSERT_GE(oggOnset, 0) << "the Ogg was not heard";
    EXPECT_LT(PeakBetween(wave, wavOnset + frameAt(320), oggOnset - frameAt(15)), kSilent);  // less its ramp
    EXPECT_GE(oggOnset, frameAt(oggAt) - early);
    EXPECT_LE(oggOnset, frameAt(oggAt) + late);
    EXPECT_GT(PeakBetween(wave, oggOnset + frameAt(20), oggOnset + frameAt(150)), 0.2f);
    // The soft stop silences the Ogg at once, 600 ms before its end.
    EXPECT_LT(PeakBetween(wave, frameAt(stopAt) + late, static_cast<int64_t>(wave.peak.size())), kSilent);
    EXPECT_GT(static_cast<int64_t>(wave.peak.size()), frameAt(stopAt) + frameAt(200));
}
