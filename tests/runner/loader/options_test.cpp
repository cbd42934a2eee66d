// The game options: defaults, the OPTN chunk in both layouts, "options.ini".
#include <gtest/gtest.h>

#include <vector>

#include "data/file/ini_file.h"
#include "data_image_writer.h"
#include "render/debug/debug_overlay.h"
#include "runner/loader/game_data.h"
#include "runner/loader/options.h"

namespace options_test {
namespace {

using namespace dataimage;

// Options is global, so a test sees what earlier ones left there unless a load or the test itself
// sets it. Each test goes through Load or calls Option_Load on a chunk of its own.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hooks stay at their defaults, since the images built here describe no code,
        // variables or functions that would need names resolved.
        GameDataRegistries none;
        GameData_SetRegistries(none);
    }
    void TearDown() override {
        GameData_Free();
        GameData_SetRegistries(GameData_DefaultRegistries());
    }

    // Loads an image whose only content is the header (of `version`) and `options`.
    bool Load(const std::optional<OptionsDesc>& options, int version = 15) {
        // The version goes into the header only; which layout the chunk has is set by newLayout in
        // the options, so the two can be combined freely.
        GameImageDesc d;
        d.header.version = static_cast<uint8_t>(version);
        d.options = options;
        image_ = BuildGameImage(d);
        if (!Code_Load(image_.data(), static_cast<uint32_t>(image_.size()))) return false;
        return GameData_ProcessChunks(image_.data(), static_cast<uint32_t>(image_.size()));
    }

    // A member rather than a local of Load, so the bytes are still there when a test looks at
    // Options and when TearDown frees the game data.
    std::vector<uint8_t> image_;
};

TEST_F(OptionsTest, WithoutOptionsChunkTheDefaultsStand) {
    // These three start as the opposite of their defaults, so the checks fail if the load merely
    // leaves the fields alone.
    Options.ShowCursor = false;
    Options.WindowColour = 0;
    Options.ShowErrors = false;  // "-noerrors"
    ASSERT_TRUE(Load(std::nullopt));
    EXPECT_TRUE(Options.ShowCursor);
    EXPECT_TRUE(Options.AltEnterFullScreen);
    EXPECT_EQ(Options.WindowColour, 0xFFFFFF);
    EXPECT_FALSE(Options.ChangeDisplayMode);
    EXPECT_FALSE(Options.PauseWithoutFocus);
    EXPECT_TRUE(Options.ShowErrors);
    EXPECT_EQ(Options.ValueD, 255);
    EXPECT_EQ(Options.ConstantCount, 0);
}

TEST_F(OptionsTest, NewLayoutWithAnotherLayoutNumberIsRefused) {
    OptionsDesc o;
    // The number is the only thing wrong here: the flags and the constant are filled in, so any of
    // them showing up in Options means that the chunk was read after all.
    o.layoutNumber = 3;
    o.flags = 0x1 | 0x8000;
    o.constants = {{"a", "b"}};
    EXPECT_TRUE(Load(o));  // the game loads with the defaults
    EXPECT_FALSE(Options.FullScreen);
    EXPECT_FALSE(Options.PauseWithoutFocus);
    EXPECT_EQ(Options.ConstantCount, 0);
}

TEST_F(OptionsTest, NewLayoutReadsFlagsValuesAndConstants) {
    OptionsDesc o;
    o.flags = 0x1 | 0x80 | 0x200000 | 0x800000 | 0x1000000;
    o.colourDepth = 2;
    o.resolution = 4;
    o.frequency = 5;
    o.valueD = 17;
    o.constants = {{"VersionMajor", "2b"}, {"VersionMinor", ""}};
    ASSERT_TRUE(Load(o));
    EXPECT_TRUE(Options.FullScreen);
    // The cursor and Alt+Enter are on by default, so finding them off shows that the load writes
    // both from the flags instead of only switching things on.
    EXPECT_FALSE(Options.ShowCursor);
    EXPECT_TRUE(Options.ChangeDisplayMode);
    EXPECT_TRUE(Options.AbortOnError);
    EXPECT_TRUE(Options.Flag800000);
    EXPECT_TRUE(Options.Flag1000000);
    EXPECT_FALSE(Options.AltEnterFullScreen);
    EXPECT_EQ(Options.ColourDepth, 2);
    EXPECT_EQ(Options.Resolution, 4);
    EXPECT_EQ(Options.Frequency, 5);
    // 17 is stored as 1, as 9 is in the old layout: the field keeps only whether the value was
    // zero. The 255 of the defaults therefore marks a value that no chunk has set.
    EXPECT_EQ(Options.ValueD, 1);
    // The number is read from the leading digits, so "2b" gives 2, and an empty text gives 0.
    EXPECT_EQ(Options.VersionMajor, 2);
    EXPECT_EQ(Options.VersionMinor, 0);

    // Flag 0x800000 is read only from format version 5 on.
    Options.Flag800000 = false;
    // The flags word still has the bit set and the field was just cleared by hand, so a true here
    // could come only from this load.
    ASSERT_TRUE(Load(o, 4));
    EXPECT_FALSE(Options.Flag800000);
}

// The defaults a load starts from keep the audio system, two flags and the version;
// the end of a game's reset puts those back too, so a chained game without the
// constants (or without options at all) reads none of the last game's.
TEST_F(OptionsTest, TheResetPutsBackWhatTheDefaultsKeep) {
    OptionsDesc o;
    // 0x4 switches the new audio on; the other two bits set the flags named after them.
    o.flags = 0x4 | 0x1000000 | 0x2000000;
    o.constants = {{"VersionMajor", "3"}, {"VersionMinor", "7"}};
    ASSERT_TRUE(Load(o));
    ASSERT_TRUE(Options.NewAudio);
    ASSERT_EQ(Options.VersionMajor, 3);
    GameData_Free();
    // Called on its own first to show that the defaults are not enough to clear these fields.
    Option_SetDefaults();
    EXPECT_TRUE(Options.NewAudio);  // what the defaults keep
    // The load after this has no options chunk and so applies just the defaults, which keep these
    // fields. That they read false and 0 afterwards is the work of this call alone.
    Option_Reset();
    ASSERT_TRUE(Load(std::nullopt));
    EXPECT_FALSE(Options.NewAudio);
    EXPECT_FALSE(Options.Flag1000000);
    EXPECT_FALSE(Options.Flag2000000);
    EXPECT_EQ(Options.VersionMajor, 0);
    EXPECT_EQ(Options.VersionMinor, 0);
    EXPECT_EQ(Options.ConstantCount, 0);
}

TEST_F(OptionsTest, OldLayoutReadsItsIntegerFields) {
    OptionsDesc o;
    o.newLayout = false;
    // The fields are indexed by word but known by their byte offset in the chunk, hence the
    // division: 0x20 / 4 is word 8 and 0x84 / 4 is word 33.
    o.oldFields[0] = 1;         // full screen
    o.oldFields[0x10 / 4] = 0;  // cursor hidden
    o.oldFields[0x20 / 4] = 0x00FF00;
    o.oldFields[0x3C / 4] = 1;  // Alt+Enter
    o.oldFields[0x58 / 4] = 7;  // pause without focus (any non-zero)
    o.oldFields[0x70 / 4] = 9;  // value D
    o.oldFields[0x84 / 4] = 1;  // unset variables are errors
    o.constants = {{"Lives", "3"}};
    ASSERT_TRUE(Load(o, 14));
    EXPECT_TRUE(Options.FullScreen);
    EXPECT_FALSE(Options.ShowCursor);
    EXPECT_EQ(Options.WindowColour, 0x00FF00);
    EXPECT_TRUE(Options.AltEnterFullScreen);
    EXPECT_TRUE(Options.PauseWithoutFocus);
    EXPECT_EQ(Options.ValueD, 1);
    EXPECT_TRUE(Options.UnsetVariableIsError);
    EXPECT_FALSE(Options.Flag1000000);
    ASSERT_EQ(Options.ConstantCount, 1);
    EXPECT_STREQ(Options.ConstantNames[0], "Lives");
    EXPECT_STREQ(Options.ConstantValues[0], "3");
}

TEST_F(OptionsTest, InWindowForcesFullScreenOff) {
    GameImageDesc d;
    OptionsDesc o;
    o.newLayout = false;
    o.oldFields[0] = 1;
    d.options = o;
    image_ = BuildGameImage(d);
    // Only the first pass runs; the options are then read directly, because the window argument
    // has to be given by hand.
    ASSERT_TRUE(Code_Load(image_.data(), static_cast<uint32_t>(image_.size())));
    int64_t at = FindChunk(image_, "OPTN");
    GameDataChunk chunk;
    chunk.tag = ChunkTag("OPTN");
    // A chunk starts with a four-byte tag and a four-byte size, so its content begins 8 bytes in
    // and its size stands at 4.
    chunk.offset = static_cast<uint32_t>(at + 8);
    chunk.size = ReadU32(image_, static_cast<size_t>(at + 4));
    chunk.data = image_.data() + chunk.offset;
    // The same bytes are read twice with only the last argument changed. The second read gives
    // full screen, which proves that the field is set in the chunk and that the argument alone
    // turned it off.
    ASSERT_TRUE(Option_Load(chunk, 15, true));
    EXPECT_FALSE(Options.FullScreen);
    ASSERT_TRUE(Option_Load(chunk, 15, false));
    EXPECT_TRUE(Options.FullScreen);
}

TEST(OptionDisplayMode, OptionsMapToModes) {
    struct Case {
        int32_t depth, resolution, frequency;
        OptionDisplayMode mode;
    };
    // An option of 0, -1 or one past the last known value (3, 7 and 6) picks no mode: 255 for the
    // depth and the frequency, -1 for the width and height. In between, {2, 4, 3} gives 32 bits,
    // 1024 by 768 and 85.
    const Case cases[] = {
        {0, 0, 0, {255, -1, -1, 255}}, {1, 1, 1, {16, 320, 240, 60}},  {2, 6, 5, {32, 1600, 1200, 120}},
        {3, 7, 6, {255, -1, -1, 255}}, {2, 4, 3, {32, 1024, 768, 85}}, {-1, -1, -1, {255, -1, -1, 255}},
    };
    for (const Case& c : cases) {
        Options.ColourDepth = c.depth;
        Options.Resolution = c.resolution;
        Options.Frequency = c.frequency;
        OptionDisplayMode m = Option_GetDisplayMode();
        EXPECT_EQ(m.colourDepth, c.mode.colourDepth);
        EXPECT_EQ(m.width, c.mode.width);
        EXPECT_EQ(m.height, c.mode.height);
        EXPECT_EQ(m.frequency, c.mode.frequency);
    }
    // This test has no fixture to tidy up after it, so the three fields it wrote are put back
    // here.
    Option_SetDefaults();
}

TEST(OptionsIni, WindowsSectionAndDefaults) {
    struct Case {
        const char* text;
        RunnerIniSettings given;
        RunnerIniSettings expect;
    };
    RunnerIniSettings base;
    RunnerIniSettings debugGiven = base;
    debugGiven.debugMode = true;

    // Each expectation is a copy of the given settings with one field changed, so the checks also
    // catch a key that disturbs another setting.
    std::vector<Case> cases;
    cases.push_back({"[DEFAULT]\nDebug=0\n", debugGiven, [&] {
                         RunnerIniSettings s = debugGiven;
                         s.debugMode = false;
                         return s;
                     }()});
    cases.push_back({"[DEFAULT]\nDebug=3\nTrace=0\n", base, [&] {
                         RunnerIniSettings s = base;
                         s.debugMode = true;
                         return s;
                     }()});
    // Method 1 switches the single buffer off, while the unknown method 7 in the next case leaves
    // both buffer settings as given.
    cases.push_back({"[Windows]\nVertexBufferMethod=1\n", base, [&] {
                         RunnerIniSettings s = base;
                         s.singleVertexBuffer = false;
                         return s;
                     }()});
    cases.push_back({"[Windows]\nVertexBufferMethod=7\nSleepMargin=12\n", base, [&] {
                         RunnerIniSettings s = base;
                         s.sleepMargin = 12;
                         return s;
                     }()});
    cases.push_back({"[DEFAULT]\nOrientPortrait=0\n", base, [&] {
                         RunnerIniSettings s = base;
                         s.orientPortrait = false;
                         return s;
                     }()});
    // The overlay's flags are global to the process, so they are saved here and put back after the
    // loop.
    const uint32_t flagsAtStart = Debug_OverlayFlags();
    for (const Case& c : cases) {
        CIniFile ini(nullptr, false);
        ini.ParseText(c.text);
        // The settings are changed in place, so the reader gets a copy and the case keeps its own.
        RunnerIniSettings s = c.given;
        // The overlay's flags as the command line left them: "-debug" sets the graph.
        const uint32_t flagsBefore = c.given.debugMode ? DEBUG_OVERLAY_FPS : 0u;
        Debug_SetOverlayFlags(flagsBefore);
        ReadOptionsIni(ini, s);
        EXPECT_EQ(s.debugMode, c.expect.debugMode) << c.text;
        // A debug key other than 0 shows the graph; 0 leaves the flags as they were.
        EXPECT_EQ(Debug_OverlayFlags(), c.expect.debugMode ? DEBUG_OVERLAY_FPS : flagsBefore) << c.text;
        EXPECT_EQ(s.trace, c.expect.trace) << c.text;
        EXPECT_EQ(s.singleVertexBuffer, c.expect.singleVertexBuffer) << c.text;
        EXPECT_EQ(s.noVertexBuffer, c.expect.noVertexBuffer) << c.text;
        EXPECT_EQ(s.sleepMargin, c.expect.sleepMargin) << c.text;
        EXPECT_EQ(s.orientPortrait, c.expect.orientPortrait) << c.text;
    }
    Debug_SetOverlayFlags(flagsAtStart);
}

}  // namespace
}  // namespace options_test
