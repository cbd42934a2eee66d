// Quasivex when its screen shader's probe gives its verdict only once the game runs
// (the probe's child held at the start, let go once a frame has been drawn): the
// picture is drawn plain in the same place and size, and once the verdict comes the
// shader is compiled and the frames are those of a run whose probe finished in
// time, the shader's uniforms set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef VELMOR_QUASIVEX_TEST

#include "render/image/image_decode.h"
#include "scenario_run.h"
#include "support/temp_path.h"

namespace late_shader_tests {

namespace fs = std::filesystem;
using scenario_run::ShellQuote;

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool SameAt(const Picture& other, int32_t x, int32_t y) const {
        const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
        return std::equal(rgba.begin() + at, rgba.begin() + at + 3, other.rgba.begin() + at);
    }
};

Picture ReadPicture(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Picture p;
    const uint8_t* pixels = PNG_DecodeImage(png.data(), png.size(), &p.width, &p.height, false);
    if (pixels != nullptr)
        p.rgba.assign(pixels, pixels + static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4);
    PNG_FreeImage();
    return p;
}

struct Played {
    int status = -1;
    std::string out;
    fs::path frames;
};

// Plays the scenario in a folder of its own with a fresh shader cache, "late" or
// "plain" (tests/game/late_shader_run.sh).
Played Play(const fs::path& root, const std::string& name, const fs::path& scenario, const std::string& mode) {
    const fs::path folder = root / name;
    fs::create_directories(folder / "cache");
    fs::create_directories(folder / "frames");
    ::chmod((folder / "cache").c_str(), 0700);
    const std::string command = "cd " + ShellQuote(folder.string()) +
                                " && XDG_CACHE_HOME=" + ShellQuote((folder / "cache").string()) + " timeout 900 sh " +
                                ShellQuote(VELMOR_GAME_TEST_SOURCES "/late_shader_run.sh") + " " +
                                ShellQuote(VELMOR_QUASIVEX_TEST) + " " + ShellQuote(scenario.string()) + " " +
                                ShellQuote((folder / "frames").string()) + " " + mode;
    Played run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream out(folder / "out.txt", std::ios::binary);
    run.out.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
    std::ifstream session(folder / "session.log", std::ios::binary);
    run.out += std::string(std::istreambuf_iterator<char>(session), std::istreambuf_iterator<char>());
    run.frames = folder / "frames";
    return run;
}

TEST(LateShader, ThePictureIsDrawnPlainUntilTheShaderIsCompiledThenWithIt) {
    const fs::path root = ProcessTempPath("late_shader");
    fs::remove_all(root);
    fs::create_directories(root);
    // A 1280 x 720 display: the 400 x 240 picture three times over at (40, 0).
    const fs::path scenario = root / "title.json";
    std::ofstream(scenario) << "{\"display\": {\"width\": 1280, \"height\": 720, \"fullscreen\": true},"
                               " \"start\": {\"room\": \"rm_title\"},"
                               " \"steps\": [{\"step\": 30, \"save_frame\": \"plain\"},"
                               "  {\"step\": 150, \"save_frame\": \"last\"}],"
                               " \"end\": {\"steps\": 150}, \"bound\": 300}";
    const Played inTime = Play(root, "in_time", scenario, "plain");
    const Played late = Play(root, "late", scenario, "late plain.png");
    ASSERT_EQ(inTime.status, 0) << inTime.out;
    ASSERT_EQ(late.status, 0) << late.out;
    EXPECT_EQ(inTime.out.find("Shader probe:"), std::string::npos) << inTime.out;
    EXPECT_NE(late.out.find("Shader \"shd_qra\" is not ready (its probe has not finished)"), std::string::npos)
        << late.out;
    EXPECT_NE(late.out.find("Shader probe: 1 more shaders judged while the game runs, 1 of them compiled"),
              std::string::npos)
        << late.out;
    for (const Played* run : {&inTime, &late}) EXPECT_EQ(run->out.find("FATAL"), std::string::npos) << run->out;

    // Drawn plain while it waits: the same picture in the same place and size (only
    // the picture differs, the bars and the overlay around it do not).
    const Picture plainInTime = ReadPicture(inTime.frames / "plain.png");
    const Picture plainLate = ReadPicture(late.frames / "plain.png");
    ASSERT_EQ(plainInTime.width, 1280);
    ASSERT_EQ(plainLate.width, 1280);
    ASSERT_EQ(plainLate.height, plainInTime.height);
    int64_t differOutside = 0, differInside = 0;
    for (int32_t y = 0; y < plainLate.height; ++y)
        for (int32_t x = 0; x < plainLate.width; ++x)
            (x < 40 || x >= 1240 ? differOutside : differInside) += !plainLate.SameAt(plainInTime, x, y);
    EXPECT_EQ(differOutside, 0);
    EXPECT_GT(differInside, 10000);

    // Once compiled, the frames are those of the run whose probe finished in time.
    const Picture lastInTime = ReadPicture(inTime.frames / "last.png");
    const Picture lastLate = ReadPicture(late.frames / "last.png");
    ASSERT_EQ(lastLate.width, lastInTime.width);
    ASSERT_EQ(lastLate.height, lastInTime.height);
    ASSERT_FALSE(lastLate.rgba.empty());
    EXPECT_TRUE(lastLate.rgba == lastInTime.rgba);
    fs::remove_all(root);
}

}  // namespace late_shader_tests

#endif  // VELMOR_QUASIVEX_TEST
