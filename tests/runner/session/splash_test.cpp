// The start-up splash drawn for real (OpenGL, offscreen on Mesa): "splash.png" of
// the game folder placed in the window at its own ratio over the cleared frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/texture_list.h"
#include "runner/session/command_line.h"
#include "runner/session/startup.h"
#include "support/render/image_fixtures.h"
#include "support/render/real_device.h"
#include "support/temp_path.h"

namespace {

namespace fs = std::filesystem;

// Draws the start-up splash on a real device and compares the pixels read back. SetUp writes a
// generated splash.png into a temporary folder and points RunVars.DataFile at a data.win path
// beside it, a file that is never created, since only its folder matters here. The console, data
// path and run flag are process-wide, so TearDown puts them back for later tests.
class SplashTest : public ::testing::Test {
protected:
    static constexpr int32_t kSide = 400;
    // Three different channel values, so an image drawn with red and blue swapped fails the
    // comparison.
    static constexpr uint8_t kRed = 30, kGreen = 160, kBlue = 90;

    void SetUp() override {
        saved_ = LogConsole;
        // LogConsole points into this fixture until TearDown restores the saved pointer, which
        // must happen before log_ is destroyed.
        LogConsole = &log_;
        folder_ = ProcessTempPath("splash");
        fs::create_directories(folder_);
        // One colour, 200 x 100: twice as wide as high, so in a square window it
        // spans the width and the middle half of the height.
        image_fixtures::PngDesc desc{200, 100, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, PNG_INTERLACE_NONE};
        for (int i = 0; i < 200 * 100; ++i) desc.rows.insert(desc.rows.end(), {kRed, kGreen, kBlue});
        const std::vector<uint8_t> png = image_fixtures::EncodePng(desc);
        std::ofstream(folder_ + "/splash.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        const std::string data = folder_ + "/data.win";
        // Allocated with MEM_ALLOC because TearDown releases it with MEM_FREE; the extra byte
        // holds the terminator.
        RunVars.DataFile = static_cast<char*>(MEM_ALLOC(data.size() + 1));
        std::memcpy(RunVars.DataFile, data.c_str(), data.size() + 1);
        Startup_FreePaths(true);
        ASSERT_TRUE(OpenRealDevice(kSide, kSide));
    }
    void TearDown() override {
        // Gives the splash texture back while the device still exists, so it has to come before
        // Graphics_Shutdown.
        Splash_Draw(-1);
        Graphics_Shutdown();
        Window_Destroy();
        MEM_FREE(RunVars.DataFile);
        RunVars.DataFile = nullptr;
        Startup_FreePaths(true);
        fs::remove_all(folder_);
        RunFlags.HeadlessNoSplash = false;
        LogConsole = saved_;
    }
    // Returns the window's pixels row by row. After a failed read the vector stays all zero, which
    // matches neither opaque colour the caller expects, and its size still allows indexing.
    std::vector<uint32_t> ReadFrame() {
        int32_t w = kSide, h = kSide;
        uint32_t* pixels = Graphics_ReadBackBuffer(kSide, kSide, 0, 0, &w, &h);
        std::vector<uint32_t> out(static_cast<size_t>(kSide) * kSide);
        EXPECT_TRUE(pixels != nullptr && w == kSide && h == kSide);
        if (pixels != nullptr) std::copy(pixels, pixels + out.size(), out.begin());
        MEM_FREE(pixels);
        return out;
    }

    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
    std::string folder_;
};

TEST_F(SplashTest, TheImageFillsTheWidthAndTheMiddleRowsOverBlack) {
    ASSERT_TRUE(Splash_Exists());
    ASSERT_TRUE(Graphics_BeginFrame());
    Graphics_SetInterpolation(true);
    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 1);
    Splash_Draw(0);
    const std::vector<uint32_t> frame = ReadFrame();
    Graphics_EndFrame(false);
    // Packed as alpha, red, green, blue from the top byte: 30, 160, 90 gives 0xFF1EA05A.
    const uint32_t colour = 0xFF000000u | uint32_t{kRed} << 16 | uint32_t{kGreen} << 8 | kBlue;
    int bad = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // The image is scaled by 400 / 200 = 2 to 400 x 200, leaving (400 - 200) / 2 = 100
            // black rows above and below, so it covers rows 100 to 299.
            const uint32_t want = y >= 100 && y < 300 ? colour : 0xFF000000u;
            const uint32_t got = frame[static_cast<size_t>(y * kSide + x)];
            // Every mismatch is counted, but only the first five are printed.
            if (got != want && ++bad <= 5) ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << got;
        }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(Graphics_DepthRange().orthographic);
    EXPECT_EQ(Graphics_DepthRange().nearZ, 1.0f);
    EXPECT_EQ(Graphics_DepthRange().farZ, 32000.0f);
    // The texture is made once, and given back with the file.
    const int32_t textures = GR_Texture_Count();
    Splash_Draw(1);
    EXPECT_EQ(GR_Texture_Count(), textures);
    Splash_Draw(-1);
    int32_t inUse = 0;
    // Counts the ids that exist, because the table's size alone does not tell whether an entry is
    // still in use.
    for (int32_t id = 0; id < GR_Texture_Count(); ++id) inUse += GR_Texture_Exists(id) ? 1 : 0;
    EXPECT_EQ(inUse, 1);  // the white texture alone
}

TEST_F(SplashTest, ShowingItPutsTheInterpolationBack) {
    // Both starting values are tried, as a single one could match a setting that was merely left
    // behind.
    for (bool before : {false, true}) {
        Graphics_SetInterpolation(before);
        Splash_Show();
        EXPECT_EQ(Graphics_GetInterpolation(), before);
    }
    // Asked for none: nothing is drawn and nothing is made.
    RunFlags.HeadlessNoSplash = true;
    const int32_t textures = GR_Texture_Count();
    Splash_Show();
    EXPECT_EQ(GR_Texture_Count(), textures);
}

}  // namespace
