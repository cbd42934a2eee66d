// The velmor program run as a child process in a folder of the test's own: its
// standard output and error, "-output" file and exit status.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_child.h"

namespace program_test {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;         // the exit status, or 128 + the signal that ended it; -1: not run, or hung
    bool signalled = false;  // ended by a signal
    std::string out;         // standard output
    std::string err;         // standard error
    std::string output;      // the "-output" file
};

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The lines, each ending in a line break.
inline std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Waits, at most `bound`, until `text` is in `file`; false when it never came.
inline bool WaitForText(const fs::path& file, const std::string& text, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (ReadFile(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// How many times `what` stands in `text`.
inline size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// How many times a line holding `what` was written: each printed line is one, and
// a count line ("... (N more of this line not printed)") is N more. `lines` gets
// how many lines hold it.
inline long Written(const std::string& text, const std::string& what, long* lines = nullptr) {
    long total = 0, seen = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(what) == std::string::npos) continue;
        ++seen;
        const size_t more = line.find(" more of this line not printed)");
        const size_t open = more == std::string::npos ? std::string::npos : line.rfind(" (", more);
        total += open == std::string::npos ? 1 : std::atol(line.c_str() + open + 2);
    }
    if (lines != nullptr) *lines = seen;
    return total;
}

// Assembly that calls function number `function` with `arguments` pushed arguments.
inline std::string Call(int function, int arguments) {
    return "call.i " + std::to_string(function) + "(" + std::to_string(arguments) + ")\n";
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::temp_directory_path() / ("velmor_app_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = folder_ / name;
        WriteFile(path, bytes);
        return path;
    }

    // Velmor with the arguments (and "-output" to a file of its own) in the test's
    // folder, without a display, its save folder inside the test's folder, its
    // standard output and error in out.txt and err.txt there.
    ChildLaunch VelmorLaunch(const std::vector<std::string>& args, bool withOutputFile = true,
                             const std::string& videoDriver = "offscreen", const std::string& audioDriver = "null") {
        ChildLaunch launch;
        launch.command = {VELMOR_PROGRAM};
        launch.command.insert(launch.command.end(), args.begin(), args.end());
        if (withOutputFile) launch.command.insert(launch.command.end(), {"-output", (folder_ / "output.txt").string()});
        launch.setEnv = {"XDG_DATA_HOME=" + (folder_ / "xdg").string(), "SDL_VIDEODRIVER=" + videoDriver,
                         "ALSOFT_DRIVERS=" + audioDriver};
        // No driver named: a machine without a display.
        if (videoDriver.empty()) launch.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
        launch.folder = folder_;
        launch.out = folder_ / "out.txt";
        launch.err = folder_ / "err.txt";
        return launch;
    }

    // Runs velmor as VelmorLaunch says, to its end. A run still going after a quarter
    // of an hour is taken for a hang and killed.
    ProgramRun Velmor(const std::vector<std::string>& args, bool withOutputFile = true,
                      const std::string& videoDriver = "offscreen", const std::string& audioDriver = "null") {
        ProgramChild child;
        child.Start(VelmorLaunch(args, withOutputFile, videoDriver, audioDriver));
        const ChildEnd end = child.Wait(std::chrono::minutes(15));
        ProgramRun run;
        run.status = end.status;
        run.signalled = end.bySignal;
        run.out = ReadFile(folder_ / "out.txt");
        run.err = ReadFile(folder_ / "err.txt");
        run.output = ReadFile(folder_ / "output.txt");
        return run;
    }

    fs::path folder_;
};

}  // namespace program_test
