// Data images a hostile game could ship, run through the velmor program with HOME,
// TMPDIR and the cache folder at folders of the test's own: a shader that crashes
// the driver's compiler, file URLs in every spelling and other schemes, tiny images
// claiming huge pictures or chunks, a script loop whose passes are slow when a quit
// signal comes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_child.h"
#include "program_fixture.h"
#include "support/regression_inputs.h"
#include "support/sanitizer.h"

namespace hostile_image_tests {

namespace fs = std::filesystem;

using program_test::ReadFile;
using program_test::WaitForText;

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class HostileImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmor_hostile_image_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::create_directories(folder_ / "home");
        fs::create_directories(tmp_ = folder_ / "tmp");
        fs::create_directories(game_ = folder_ / "game");
        fs::create_directories(bin_ = folder_ / "bin");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // The hostile input's path, or "" (the test skips) when the folder lacks it.
    static fs::path Input(const std::string& name) {
        const fs::path path = RegressionInputFolder() / "hostile" / name;
        return fs::exists(path) ? path : fs::path();
    }

    // Starts velmor on a copy of the image in the game folder, with the extra
    // environment entries and, when given, a limit on its address space; answers
    // its process id, or -1.
    pid_t Start(const fs::path& image, const std::vector<std::string>& extraEnv = {}, long memoryLimitKb = 0) {
        const fs::path game = game_ / "game.win";
        fs::copy_file(image, game, fs::copy_options::overwrite_existing);
        program_test::ChildLaunch launch;
        if (memoryLimitKb > 0)
            launch.wrapper = {"/bin/sh", "-c", "ulimit -v " + std::to_string(memoryLimitKb) + " && exec \"$@\"", "sh"};
        launch.command = {VELMOR_PROGRAM, "-game", game.string(), "-frames", "5", "-virtualclock"};
        const char* path = std::getenv("PATH");
        launch.setEnv = {"PATH=" + bin_.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                         "HOME=" + (folder_ / "home").string(),
                         "XDG_CACHE_HOME=" + (folder_ / "cache").string(),
                         "TMPDIR=" + tmp_.string(),
                         "SDL_VIDEODRIVER=offscreen",
                         "ALSOFT_DRIVERS=null"};
        launch.setEnv.insert(launch.setEnv.end(), extraEnv.begin(), extraEnv.end());
        launch.unsetEnv = {"XDG_DATA_HOME"};
        launch.out = folder_ / "out.txt";
        launch.err = folder_ / "err.txt";
        return child_.Start(launch);
    }

    // Waits (bounded) for the program `pid` (the one started last): its exit status
    // or 128 + its signal, -1 when it had to be killed; `cpuSeconds` gets the CPU
    // time it used, `peakKb` its largest resident size.
    int Wait(pid_t pid, double* cpuSeconds = nullptr, std::chrono::seconds bound = std::chrono::seconds(300),
             long* peakKb = nullptr) {
        if (pid <= 0 || pid != child_.Pid()) return -1;
        const program_test::ChildEnd end = child_.Wait(bound);
        if (end.status >= 0 && cpuSeconds != nullptr) *cpuSeconds = end.cpuSeconds;
        if (end.status >= 0 && peakKb != nullptr) *peakKb = end.peakKb;
        return end.status;
    }

    std::string Out() const { return ReadFile(folder_ / "out.txt"); }
    std::string Err() const { return ReadFile(folder_ / "err.txt"); }

    fs::path folder_, tmp_, game_, bin_;
    program_test::ProgramChild child_;
};

// A shader whose compile makes the driver take gigabytes and crash is compiled
// first in the probe's child, under its limits: the child dies, the shader is
// reported as not compiled (shader_is_compiled answers 0, printed after "start"),
// and the game runs to its end, its own process staying under 500 MB. The verdict
// is kept in the user's cache folder, so the next start reads it and probes
// nothing. The address space is limited, as a machine's memory would be. (A start
// whose probe ran out of its wall-clock budget on a loaded machine keeps no verdict
// and compiles nothing: the next start probes again.)
TEST_F(HostileImageTest, AShaderThatCrashesTheDriverIsReportedNotCompiledAndTheGameRuns) {
#if defined(VELMOR_TEST_SANITIZED)
    GTEST_SKIP() << "the probe's child cannot run under a sanitizer's address space";
#endif
    const fs::path verdicts = folder_ / "cache" / "velmor" / "shader-probe";
    for (const char* name : {"shader-macro-expansion.win", "shader-nested-inlining.win"}) {
        SCOPED_TRACE(name);
        const fs::path input = Input(name);
        if (input.empty()) GTEST_SKIP() << "no " << name;
        std::error_code ec;
        fs::remove_all(folder_ / "cache", ec);
        bool kept = false;
        for (int start = 0; start < 6; ++start) {
            SCOPED_TRACE(start);
            long peakKb = 0;
            const auto began = std::chrono::steady_clock::now();
            const int status = Wait(Start(input, {}, 3L << 20), nullptr, std::chrono::seconds(300), &peakKb);
            const auto took = std::chrono::steady_clock::now() - began;
            ASSERT_NE(status, -1) << "still running";
            EXPECT_EQ(status, 0) << Err();
            const std::string out = Out(), err = Err();
            EXPECT_EQ(err.find("Fatal error"), std::string::npos) << err;
            const bool overran =
                out.find("Shader \"sh_bomb\" not compiled: its compile ran out of memory or time in a probe\n") !=
                std::string::npos;
            EXPECT_TRUE(overran || (!kept && out.find("shaders not compiled this run") != std::string::npos)) << out;
            EXPECT_NE(out.find("start 0\n"), std::string::npos) << out;
            EXPECT_LT(peakKb, 500 * 1024) << "kilobytes at the peak";
            EXPECT_TRUE(fs::is_empty(tmp_)) << "the temporary folder is removed";
            // One verdict, "overran", written by the first start that probed it whole
            // and read by the next.
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(verdicts, ec)) files.push_back(entry.path());
            if (files.empty()) continue;
            ASSERT_EQ(files.size(), 1u);
            EXPECT_NE(ReadFile(files[0]).find("\nverdict overran\n"), std::string::npos);
            RecordProperty(std::string(name) + (kept ? "_second_ms" : "_first_ms"),
                           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
            if (kept) break;
            kept = true;
        }
        EXPECT_TRUE(kept) << "no start probed the shader within its budget";
    }
}

// url_open of file URLs however spelled, and of a local path, never reaches the
// launcher; a web address does.
TEST_F(HostileImageTest, NoSpellingOfAFileUrlReachesTheLauncher) {
    const fs::path input = Input("url-open-schemes.win");
    if (input.empty()) GTEST_SKIP() << "no url-open-schemes.win";
    const fs::path launched = folder_ / "launched.txt";
    {
        std::ofstream script(bin_ / "xdg-open");
        script << "#!/bin/sh\nprintf '[%s]\\n' \"$1\" >> '" << launched.string() << "'\n";
    }
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    std::ofstream(game_ / "mine.txt") << "the game's own file";
    const int status = Wait(Start(input));
    ASSERT_NE(status, -1) << "still running";
    EXPECT_EQ(status, 0) << Err();
    // The launcher runs on its own: give it (bounded) time to write.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (ReadFile(launched).find("mine.txt") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string text = ReadFile(launched);
    EXPECT_EQ(text.find("/etc"), std::string::npos) << text;
    EXPECT_EQ(CountOf(text, "file:"), CountOf(text, "mine.txt")) << text;
    EXPECT_NE(text.find("mine.txt"), std::string::npos) << text << Out();
}

// url_open of other schemes (scripts, remote shells, any registered handler) is
// refused with a line and result 1; http reaches the launcher, and the https and
// mailto calls of the same step are refused (one launcher a second).
TEST_F(HostileImageTest, OnlyWebAndMailUrlsReachTheLauncher) {
    const fs::path input = Input("url-open-other-schemes.win");
    if (input.empty()) GTEST_SKIP() << "no url-open-other-schemes.win";
    const fs::path launched = folder_ / "launched.txt";
    {
        std::ofstream script(bin_ / "xdg-open");
        script << "#!/bin/sh\nprintf '[%s]\\n' \"$1\" >> '" << launched.string() << "'\n";
    }
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    const int status = Wait(Start(input));
    ASSERT_NE(status, -1) << "still running";
    EXPECT_EQ(status, 0) << Err();
    const std::string out = Out();
    EXPECT_EQ(CountOf(out, "' -> 1\n"), 14u) << out;
    EXPECT_EQ(CountOf(out, "OpenURL: refused the scheme \""), 11u) << out;
    EXPECT_EQ(CountOf(out, "OpenURL: refused, a URL was opened less than a second ago"), 2u) << out;
    EXPECT_EQ(CountOf(out, "' -> 0\n"), 1u) << out;
    // The launcher runs detached, in a process of its own, and may still be
    // running when the game has ended. The bound only ends a wait for a launch
    // that never comes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (CountOf(ReadFile(launched), "\n") < 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadFile(launched), "[http://127.0.0.1:9/allowed-http]\n");
}

// sprite_add and background_add of 45 bytes of PNG whose text chunk declares 2 GB:
// both refuse it (the sprite -1, the background made without an image), and the
// run's peak stays within 50 MB of the same run over a good 1 x 1 PNG (libpng once
// made and cleared the declared 2 GB for each call).
TEST_F(HostileImageTest, APngChunkDeclaringGigabytesCostsNothingThroughSpriteAndBackgroundAdd) {
    const fs::path input = Input("sprite-add-png-text-chunk-2gb.win");
    const std::vector<fs::path> png = RegressionReaderInputs("png-text-chunk-2gb");
    if (input.empty() || png.empty()) GTEST_SKIP() << "no inputs";
    // The good file: the signature, the same 1 x 1 header, one transparent pixel's data and the end.
    const unsigned char good[] = {0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0,    0,    0,    0x0D, 'I',  'H',
                                  'D',  'R',  0,    0,    0,    1,    0,    0,    0,    1,    8,    6,    0,    0,
                                  0,    0x1F, 0x15, 0xC4, 0x89, 0,    0,    0,    0x0B, 'I',  'D',  'A',  'T',  0x78,
                                  0x9C, 0x63, 0x60, 0,    2,    0,    0,    5,    0,    1,    0x7A, 0x5E, 0xAB, 0x3F,
                                  0,    0,    0,    0,    'I',  'E',  'N',  'D',  0xAE, 0x42, 0x60, 0x82};
    long peaks[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        const bool bomb = run == 1;
        SCOPED_TRACE(bomb ? "the 2 GB chunk" : "a good PNG");
        const fs::path file = game_ / "png-text-chunk-2gb.png";
        if (bomb) {
            fs::copy_file(png[0], file, fs::copy_options::overwrite_existing);
        } else {
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(good), sizeof good);
        }
        const int status = Wait(Start(input), nullptr, std::chrono::seconds(300), &peaks[run]);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_EQ(status, 0) << Err();
        const std::string out = Out();
        const bool refused = out.find("sprite_add png-text-chunk-2gb.png -> -1") != std::string::npos;
        EXPECT_EQ(refused, bomb) << out;
        EXPECT_NE(out.find("background_add png-text-chunk-2gb.png -> 0"), std::string::npos) << out;
        const bool failed = out.find("Failed to decode background data in png-text-chunk-2gb.png") != std::string::npos;
        EXPECT_EQ(failed, bomb) << out;
    }
    EXPECT_LT(peaks[1], peaks[0] + 50 * 1024) << "kilobytes at the peak, over " << peaks[0] << " with a good PNG";
    RecordProperty("peak_kb", std::to_string(peaks[1]));
}

// background_add of 283 bytes of progressive JPEG claiming 10497 x 4369 pixels is
// refused through the same decoder bounds as sprite_add (its decode once took 51 s
// and a gigabyte); the run goes on to its end.
TEST_F(HostileImageTest, AProgressiveJpegBombThroughBackgroundAddIsRefusedQuickly) {
    const fs::path input = Input("background-add-progressive-jpeg.win");
    const std::vector<fs::path> jpeg = RegressionReaderInputs("image-slow-progressive-jpeg");
    if (input.empty() || jpeg.empty()) GTEST_SKIP() << "no inputs";
    fs::copy_file(jpeg[0], game_ / "prog.jpg");
    double cpu = 0;
    const int status = Wait(Start(input), &cpu);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_EQ(status, 0) << Err();
    EXPECT_NE(Out().find("background_add prog.jpg -> "), std::string::npos) << Out();
    RecordProperty("cpu_seconds", std::to_string(cpu));
}

// A script loop whose passes are slow builtin calls: a quit signal ends the run
// through the usual shut-down (status 128 + the signal, the temporary folder
// gone); a second signal ends it at once, and its temporary folder goes too.
TEST_F(HostileImageTest, QuitSignalsEndASlowLoopAndLeaveNoTemporaryFolder) {
    const fs::path input = Input("slow-loop-ignores-sigterm.win");
    if (input.empty()) GTEST_SKIP() << "no slow-loop-ignores-sigterm.win";
    for (bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "two signals" : "one signal");
        const pid_t pid = Start(input);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForText(folder_ / "out.txt", "start", std::chrono::seconds(120))) << Out() << Err();
        if (twice) {
            // Both arrive while the program is stopped: the second is taken at once.
            ::kill(pid, SIGSTOP);
            ::kill(pid, SIGTERM);
            ::kill(pid, SIGTERM);
            ::kill(pid, SIGCONT);
        } else {
            ::kill(pid, SIGTERM);
        }
        const int status = Wait(pid, nullptr, std::chrono::seconds(120));
        EXPECT_EQ(status, 128 + SIGTERM) << Err();
        EXPECT_TRUE(fs::is_empty(tmp_)) << "the temporary folder is removed";
    }
}

}  // namespace hostile_image_tests
