// The game data loader finding its image: the file, "options.ini" beside it, the
// command-line switches that win over both, and the debug file.
#include "loader/game_data_test_support.h"

namespace game_data_files_test {
namespace {

using namespace dataimage;
using namespace gamedatatest;

// ---- Finding the image, "options.ini" and the debug file -------------------------

class RunnerLoadGameTest : public GameDataTest {
protected:
    // Each test works in a folder named after itself, so an "options.ini" or debug file written by
    // one test is not found by another.
    void SetUp() override {
        GameDataTest::SetUp();
        dir_ = ProcessTempPath(std::string("game_data_") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    // The base class lets go of the game first, and only then is the folder with its files
    // removed.
    void TearDown() override {
        GameDataTest::TearDown();
        std::filesystem::remove_all(dir_);
    }
    // Returns the full path, which tests pass on as the data file. Binary mode keeps the image
    // bytes exactly as built.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = (dir_ / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    // Writes the characters without a terminating zero and leaves line endings as given. The tests
    // use both "\r\n" and "\n" in their settings files.
    std::string WriteText(const std::string& name, const std::string& text) {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::filesystem::path dir_;
};

// Nothing but the debug mode is given beforehand, so each setting in the file takes effect. A
// SleepMargin of -4 ends up as 0, and VertexBufferMethod=2 turns the single buffer off and the "no
// vertex buffer" setting on.
TEST_F(RunnerLoadGameTest, LoadsTheFileAndOptionsIniOverridesTheSettings) {
    std::string game = Write("data.win", BuildGameImage(RichImage()));
    WriteText("options.ini",
              "[Windows]\r\nSleepMargin=-4\r\nVertexBufferMethod=2\r\nAlternateSyncMethod=1\r\n"
              "CreateTexturesOnDemand=1\r\n[DEFAULT]\r\nDebug=0\r\nTrace=1\r\n");
    RunnerIniSettings settings;
    settings.debugMode = true;  // "-debug" was given
    GameLoadParams params;
    params.dataFile = game.c_str();
    ASSERT_TRUE(RunnerLoadGame(params, &settings)) << GameData_LastError();
    EXPECT_FALSE(settings.debugMode);  // the file's Debug=0 wins over the switch
    EXPECT_TRUE(settings.trace);
    EXPECT_EQ(settings.sleepMargin, 0);
    EXPECT_FALSE(settings.singleVertexBuffer);
    EXPECT_TRUE(settings.noVertexBuffer);
    EXPECT_TRUE(settings.alternateSync);
    EXPECT_TRUE(settings.createTexturesOnDemand);
    ASSERT_NE(GameData_OptionsIni(), nullptr);
    EXPECT_STREQ(GameData_SourceName(), game.c_str());
    // RunnerLoadGame only brings the image into memory. The code and then the remaining data are
    // read from it by these two separate calls, in this order.
    ASSERT_TRUE(Code_Load(GameData_Image(), GameData_ImageSize())) << GameData_LastError();
    EXPECT_TRUE(LoadGameData()) << GameData_LastError();
    EXPECT_STREQ(GameData_Header().projectName, "Quasivex");
}

TEST_F(RunnerLoadGameTest, SwitchesGivenOnTheCommandLineWin) {
    std::string game = Write("game.win", BuildGameImage(RichImage()));
    WriteText("options.ini", "[Windows]\nSleepMargin=25\nVertexBufferMethod=2\nAlternateSyncMethod=1\n");
    RunnerIniSettings settings;
    settings.sleepMargin = 3;
    // The "given" flags are what protect a setting from the file: with this one set, the margin
    // stays 3 although the file says 25. The debug switch in the test before has no such
    // protection, and there the file wins.
    settings.sleepMarginGiven = true;
    settings.vertexBufferGiven = true;
    settings.manualVsyncGiven = true;
    GameLoadParams params;
    params.dataFile = game.c_str();
    ASSERT_TRUE(RunnerLoadGame(params, &settings));
    EXPECT_EQ(settings.sleepMargin, 3);
    // Neither buffer setting was assigned here, so these are the defaults. VertexBufferMethod=2
    // would have reversed both of them.
    EXPECT_TRUE(settings.singleVertexBuffer);
    EXPECT_FALSE(settings.noVertexBuffer);
    EXPECT_FALSE(settings.alternateSync);
}

TEST_F(RunnerLoadGameTest, InWindowSwitchOverridesTheFullScreenOption) {
    GameImageDesc d = RichImage();
    // Turns on the full-screen option in the image, so that the switch has something to override.
    // Without the switch the option stands.
    d.options->flags |= 0x1;
    std::string game = Write("data.win", BuildGameImage(d));
    for (bool inWindow : {false, true}) {
        GameLoadParams params;
        params.dataFile = game.c_str();
        params.inWindow = inWindow;
        // The settings pointer may be null when the caller has no settings to fill.
        ASSERT_TRUE(RunnerLoadGame(params, nullptr));
        ASSERT_TRUE(Code_Load(GameData_Image(), GameData_ImageSize()));
        ASSERT_TRUE(LoadGameData());
        EXPECT_EQ(Options.FullScreen, !inWindow);
        // The second round loads the same file again, so the first game is released before it.
        GameData_Free();
    }
}

TEST_F(RunnerLoadGameTest, NameWithoutFolderLooksForNoIniFile) {
    std::filesystem::path old = std::filesystem::current_path();
    // The working folder is changed so that a bare file name can find the game. An "options.ini"
    // lies in the same folder, yet it must not be read, because the name has no folder part to
    // look in.
    std::filesystem::current_path(dir_);
    Write("data.win", BuildGameImage(RichImage()));
    WriteText("options.ini", "[DEFAULT]\nTrace=1\n");
    RunnerIniSettings settings;
    GameLoadParams params;
    params.dataFile = "data.win";
    bool loaded = RunnerLoadGame(params, &settings);
    // Put back before any check that could end the test, so a failed load does not leave the
    // process in a folder that TearDown removes.
    std::filesystem::current_path(old);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(GameData_OptionsIni(), nullptr);
    EXPECT_FALSE(settings.trace);
}

TEST_F(RunnerLoadGameTest, MissingGameIsReported) {
    std::string shown;
    // Takes the place of the message box, keeps its text for the comparison below and answers 0 so
    // that nothing waits for a user.
    MessageBox_SetResponder([&](const std::string&, const std::string& text, const std::vector<std::string>&) {
        shown = text;
        return 0;
    });
    std::string path = (dir_ / "nothing.win").string();
    GameLoadParams params;
    params.dataFile = path.c_str();
    EXPECT_FALSE(RunnerLoadGame(params, nullptr));
    // The responder refers to the local variable `shown`, so it has to be removed before this test
    // returns.
    MessageBox_SetResponder(nullptr);
    // The line every runner gives, then the system's reason.
    EXPECT_EQ(shown, "Unable to find game!!: " + path + "\n" + path + ": No such file or directory");

    // With no data file named at all, the load fails as well.
    GameLoadParams none;
    EXPECT_FALSE(RunnerLoadGame(none, nullptr));
}

TEST_F(RunnerLoadGameTest, ReadsTheDebugFileBesideTheImage) {
    std::string game = Write("data.win", BuildGameImage(RichImage()));
    ImageBuilder debug;
    debug.AddChunk("DBGI").U32(2).U32(0xAABBCCDD);
    debug.AddChunk("INST").U32(5).U32(0x11);
    debug.AddChunk("SCPT").U32(1).U32(0x22).U32(0x33);
    Write("data.zqdebug", debug.Build());
    GameLoadParams params;
    params.dataFile = game.c_str();
    ASSERT_TRUE(RunnerLoadGame(params, nullptr));
    const GameDebugInfo& info = GameData_DebugInfo();
    ASSERT_NE(info.codeDebugInfo, nullptr);
    // The first word of the chunk is left out of the size: two words make 8 bytes, less 4 gives 4.
    // The SCPT chunk below has three words, 12 bytes, which leaves 8.
    EXPECT_EQ(info.codeDebugInfoSize, 4u);
    // The count is the first word of the INST chunk; the word after it is not part of it.
    EXPECT_EQ(info.instanceCount, 5);
    EXPECT_EQ(info.codeSourcesSize, 8u);
}

TEST_F(RunnerLoadGameTest, CodeObjectsTakeTheirBytecodeAndDebugInformation) {
    std::string game = Write("data.win", BuildGameImage(RichImage()));
    // Debug file: code 1 has a line table of two words and a source text.
    ImageBuilder debug;
    ChunkBuilder& dbgi = debug.AddChunk("DBGI");
    // The header reserves one offset for each code entry. Only the second is bound to a table, so
    // code 0 has no line table, as checked further down.
    std::vector<Label> lines = dbgi.ListHeader(2);
    dbgi.Bind(lines[1]);
    dbgi.U32(2).U32(0).U32(7);
    ChunkBuilder& sources = debug.AddChunk("SCPT");
    std::vector<Label> texts = sources.ListHeader(2);
    // The text of code 1 is written before that of code 0. This leaves the entry with the
    // oversized length at the very end of the file, where it cannot disturb the good one.
    sources.Bind(texts[1]);
    sources.U32(3).Raw("x=1", 3).U8(0);
    sources.Bind(texts[0]);
    sources.U32(0x7FFFFFFF);  // a length past the file's end: no source for code 0
    Write("data.zqdebug", debug.Build());

    GameLoadParams params;
    params.dataFile = game.c_str();
    ASSERT_TRUE(RunnerLoadGame(params, nullptr));
    ASSERT_TRUE(Code_Load(GameData_Image(), GameData_ImageSize()));
    EXPECT_FALSE(Code_CompiledMode);  // no compiled game: bytecode
    {
        // The code objects live in a block of their own, so they are gone before TearDown releases
        // the game data.
        CCode code(1, false);
        EXPECT_STREQ(code.name, "gml_Script_scr_move");
        ASSERT_NE(code.bytecode, nullptr);
        EXPECT_EQ(code.bytecode->length, 20);
        EXPECT_EQ(code.argumentsCount, 2);
        EXPECT_STREQ(code.sourceText, "x=1");
        ASSERT_NE(code.lineTable, nullptr);
        // The length is in bytes and covers the two words after the count, 2 * 4 = 8.
        EXPECT_EQ(code.lineTable->length, 8);
        CCode first(0, false);
        EXPECT_EQ(first.lineTable, nullptr);
        EXPECT_STREQ(first.name, "gml_Object_obj_ship_Step_0");
        // An index past the code entries still gives an object, but one without bytecode.
        CCode outside(3, false);
        EXPECT_EQ(outside.bytecode, nullptr);
    }
}

}  // namespace
}  // namespace game_data_files_test
