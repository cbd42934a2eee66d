// Whole runs of the program in this process: start-up, frames, shut-down and the
// restart of a chain-load, on images made by the data-image writer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/variable_access.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/timing.h"
#include "core/vm/vm.h"
#include "data_image_assets.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "runner/session/command_line.h"
#include "runner/session/frame_loop.h"
#include "runner/session/startup.h"
#include "runner/world/instance/instance.h"
#include "sample_game.h"
#include "services/kavo.h"
#include "support/temp_save_area.h"

namespace fs = std::filesystem;

namespace {

// Each test works in an empty folder of its own, made the working folder, so that relative names
// and files the program looks for beside the game resolve there. The runs happen in this process
// through Velmor_Main, so their global state outlives them; a test that checks it does so before
// TearDown resets it.
class StartupRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        // The process id keeps test programs running at the same time out of each other's folder.
        // An id can come round again, so whatever an earlier process left under this name is
        // removed before the folder is made.
        root_ = fs::path(testing::TempDir()) / ("velmor_run_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        fs::current_path(root_);
        log_ = (root_ / "log.txt").string();
    }
    void TearDown() override {
        // The settings, the chained flag, the pending room, the chain-load and the debug output
        // are process-wide, so each is reset here; otherwise the next test's run would begin with
        // this one's values.
        Console_SetDebugOutputFile("");
        RunVars.Settings = RunSettings{};
        RunFlags.Chained = false;
        Run_ClearPendingRoom();
        Kavo_ClearChainLoad();
        // The process must step out of root_ before it is deleted. With its working folder gone,
        // the current_path() call in the next SetUp would throw.
        fs::current_path(old_);
        fs::remove_all(root_);
    }

    // Builds a small image in memory, writes it under root_ and returns its full path. The room
    // chunk goes in first and the caller's chunks follow in the order given.
    std::string WriteImage(const std::string& name, const std::string& project,
                           std::vector<dataimage::CustomChunkDesc> chunks = {}) {
        dataimage::GameImageDesc desc;
        desc.header.projectName = project;
        desc.header.windowWidth = 320;
        desc.header.windowHeight = 240;
        // One empty room: a game with no room does not start.
        desc.header.roomOrder = {0};
        dataimage::RoomDesc room;
        room.name = "rm_empty";
        desc.customChunks.push_back(dataimage::RoomChunk({room}));
        // The list was taken by value, so moving from its elements leaves the caller's own chunks
        // alone.
        for (dataimage::CustomChunkDesc& chunk : chunks) desc.customChunks.push_back(std::move(chunk));
        std::vector<uint8_t> image = dataimage::BuildGameImage(desc);
        std::string path = (root_ / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete by the time a run opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return path;
    }

    // Calls the program's entry point with the given switches and returns its exit status. The
    // program name goes in front and the virtual clock and log file go at the end: {"-game", g}
    // becomes velmor -game g -virtualclock -debugoutput log, six arguments in all.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "velmor");
        args.insert(args.end(), {"-virtualclock", "-debugoutput", log_});
        std::vector<const char*> argv;
        // These pointers refer into the strings of args, so args must not change from here until
        // Velmor_Main has returned.
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        return Velmor_Main(static_cast<int>(argv.size()), argv.data());
    }

    // Reads the file afresh at each call, so it shows the log as it is at that moment. A log that
    // does not exist reads as an empty text, not as an error.
    std::string Log() const {
        std::ifstream in(log_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
        return n;
    }

    // Whether the lines appear in the log in this order.
    static ::testing::AssertionResult InOrder(const std::string& log, const std::vector<std::string>& lines) {
        // The search resumes just past the last match, so a repeated line needs a second
        // occurrence. In "A B A" the lines {"A", "A"} match at 0 and 4, while {"B", "B"} fail.
        // Other text may stand between the matches.
        size_t at = 0;
        for (const std::string& line : lines) {
            size_t found = log.find(line, at);
            if (found == std::string::npos)
                return ::testing::AssertionFailure() << "\"" << line << "\" missing after offset " << at;
            at = found + line.size();
        }
        return ::testing::AssertionSuccess();
    }

    // The working folder from before the test, which TearDown goes back to.
    fs::path old_;
    fs::path root_;
    std::string log_;
};

TEST_F(StartupRunTest, AnEmptyGameStartsRunsItsFramesAndEndsCleanly) {
    std::string game = WriteImage("empty.win", "Empty");
    EXPECT_EQ(Run({"-game", game, "-frames", "5"}), 0);
    // The entries ending in a newline match only where the log line ends as well: "StartGame()\n"
    // is not satisfied by a line that goes on with " - DONE".
    EXPECT_TRUE(InOrder(Log(), {"*     Kavo Runner v1.0(999)[r32908]    *",
                                "RunnerLoadGame: " + game,
                                "Get Resolution\n",
                                "Create Window\n",
                                "Init Graphics\n",
                                "GR_D3D_Init()\n",
                                "IO Init\n",
                                "Process Messages\n",
                                "Splash!\n",
                                "Start Frame\n",
                                "Part Create Textures\n",
                                "Debug Init Remote Interface\n",
                                "VM Init\n",
                                "Create Score Form\n",
                                "Create Load Form\n",
                                "Create Error Form\n",
                                "Do The Work\n",
                                "LoadGameData()\n",
                                "PrepareGame()\n",
                                "Run_Start\n",
                                "StartGame()\n",
                                "Entering main loop.\n"}));
    EXPECT_EQ(Log().find("Steam_Shutdown"), std::string::npos);  // no app id: Steam never started
    EXPECT_EQ(RunVars.FrameCount, 5);  // the step counter is back at 0 once the rooms are freed
    EXPECT_FALSE(RunFlags.Running);
    EXPECT_EQ(RunVars.DataFile, nullptr);  // the run's texts are freed
}

// The package names a library file that the test never creates, so its initialisation function
// cannot be found. The run's exit status is deliberately not looked at; the message and the log
// decide.
TEST_F(StartupRunTest, AnExtensionInitialisationFunctionFoundNowhereStopsTheGameBeforeItsFirstRoom) {
    dataimage::ExtensionFileDesc file;
    file.fileName = "libnowhere.so";
    file.initName = "nowhere_init";
    dataimage::ExtensionPackageDesc package;
    package.name = "pkg";
    package.files = {file};
    std::string game = WriteImage("ext.win", "Ext", {dataimage::ExtensionChunk({package})});
    // The message may arrive on either stream, so both are captured and joined before the search.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Run({"-game", game, "-frames", "3"});
    // Fetching the text also ends the capture. That has to happen before the first expectation, or
    // a failure report would be swallowed along with the program's output.
    const std::string shown = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("ERROR!!! :: Could not locate initialization function nowhere_init"), std::string::npos)
        << shown;
    const std::string log = Log();
    EXPECT_TRUE(InOrder(log, {"StartGame()\n"})) << log;
    // The start of the game was logged, but the line that would report its completion must be
    // absent.
    EXPECT_EQ(log.find("StartGame() - DONE"), std::string::npos) << log;
}

TEST_F(StartupRunTest, ARelativeGamePathIsMadeAbsolute) {
    // The full path that WriteImage returns is dropped on purpose: the run gets the bare name,
    // which resolves because root_ is the working folder.
    WriteImage("rel.win", "Rel");
    EXPECT_EQ(Run({"-game", "rel.win", "-frames", "1"}), 0);
    // The expected path starts from current_path() and not from root_, since the two are spelled
    // differently when the temporary folder is reached through a symbolic link.
    EXPECT_TRUE(InOrder(Log(), {"RunnerLoadGame: " + (fs::current_path() / "rel.win").string()}));
}

TEST_F(StartupRunTest, OptionsBesideTheGameOverrideWhereNoSwitchWasGiven) {
    std::string game = WriteImage("opts.win", "Opts");
    // The file lies in root_, next to the image. It is written once and serves both runs below, so
    // the second run also meets its SleepMargin=3.
    std::ofstream(root_ / "options.ini") << "[Windows]\nSleepMargin=3\n[DEFAULT]\nDebug=0\nTrace=1\n";
    // "-debug" before the data file is known switches debug on; the file's "Debug=0" wins.
    EXPECT_EQ(Run({"-debug", "-game", game, "-frames", "1"}), 0);
    EXPECT_FALSE(RunVars.Settings.debugMode);
    EXPECT_TRUE(RunVars.Settings.trace);
    EXPECT_EQ(SleepMargin, 3);

    // A margin given on the command line wins over the file.
    RunVars.Settings = RunSettings{};
    EXPECT_EQ(Run({"-game", game, "-sleepmargin", "7", "-frames", "1"}), 0);
    EXPECT_EQ(SleepMargin, 7);
    // SleepMargin is a global that TearDown does not reset, so the 7 from the command line is
    // replaced here before other tests see it.
    SleepMargin = 10;
}

TEST_F(StartupRunTest, AGameThatCannotBeLoadedEndsWithStatusOne) {
    std::string damaged = WriteImage("damaged.win", "Damaged");
    // A single missing byte at the end is enough for the image to be refused, with the same log
    // line as a file that never was an image.
    fs::resize_file(damaged, fs::file_size(damaged) - 1);
    std::ofstream(root_ / "notform.win") << "this is not a game";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Null means the case expects no particular log line; its status and the absence of the
        // main loop are still checked.
        const char* logged;
    } const cases[] = {
        {"missing", {"-game", (root_ / "missing.win").string()}, "Unable to find game!!: "},
        {"damaged", {"-game", damaged}, "Failed to load the game\n"},
        {"not a game", {"-game", (root_ / "notform.win").string()}, "Failed to load the game\n"},
        // The program test checks what a run with no game says (on standard error).
        {"none given", {}, nullptr},
        {"folder", {"-game", root_.string()}, "FAILED to load File "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a line logged by the previous case could satisfy the search for this one.
        fs::remove(log_);
        std::vector<std::string> args = c.args;
        // If a case did load by mistake, the frame limit would end the run, and the test would
        // fail instead of going on.
        args.insert(args.end(), {"-frames", "3"});
        EXPECT_EQ(Run(args), 1);
        if (c.logged != nullptr) {
            EXPECT_TRUE(InOrder(Log(), {c.logged}));
        }
        // This also holds when the run ended before it wrote a log, because Log() is then empty.
        EXPECT_EQ(Log().find("Entering main loop."), std::string::npos);
    }
}

TEST_F(StartupRunTest, AProfileDumpRunWritesItsReportIntoTheSaveArea) {
    TempSaveArea save("Profiled");
    std::string game = WriteImage("profiled.win", "Profiled");
    EXPECT_EQ(Run({"-game", game, "-profiledump", "prof.txt", "1", "-frames", "180"}), 0);
    std::string report;
    // The report is searched for by file name through the whole save area, so the test does not
    // depend on which subfolder the program picks.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(save.Root())) {
        if (entry.path().filename() == "prof.txt") {
            std::ifstream in(entry.path());
            report.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // An empty text means that no prof.txt was found or that it had no content. The later checks
    // would only repeat that failure, so the test stops here.
    ASSERT_FALSE(report.empty()) << Log();
    // rfind with start 0 can match at offset 0 alone, which makes this a "begins with" test that
    // does not scan the rest of the report.
    EXPECT_EQ(report.rfind(game + " (Win32)\n\n", 0), 0u) << report;
    EXPECT_NE(report.find("Frame Count:                   180\n"), std::string::npos) << report;
    EXPECT_NE(
        report.find("\nCALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n"),
        std::string::npos);
    for (const char* stage : {"[DoAStep]", "[DrawRoom]", "[RoomSpeedSync]", "[SoundTick]"}) {
        // A stage's name begins a line and is padded to 51 characters: "[DoAStep]" has 9, so 50 -
        // 9 + 1 = 42 spaces must follow it. The leading newline keeps a name in the middle of a
        // line from matching.
        EXPECT_NE(report.find("\n" + std::string(stage) + std::string(50 - std::strlen(stage) + 1, ' ')),
                  std::string::npos)
            << stage << "\n"
            << report;
    }
    // Three seconds of virtual frames with an interval of one: reports on the way, and the last at the end.
    // Those within a second of the one before are counted, not printed.
    int dumps = 0;
    std::istringstream lines(Log());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Dumping profile data to ") == std::string::npos) continue;
        const size_t more = line.find(" more of this line not printed)");
        const size_t open = line.rfind(" (", more);
        // A plain line counts as one dump. A line ending in " (2 more of this line not printed)"
        // counts as two: the search goes back from " more" to the nearest " (" and atoi reads the
        // digits after it, stopping at the space. One of each therefore gives three.
        dumps += more == std::string::npos || open == std::string::npos ? 1 : std::atoi(line.c_str() + open + 2);
    }
    EXPECT_GE(dumps, 3) << Log();
}

TEST_F(StartupRunTest, AGameStartedWithExitReturnsToTheOtherGame) {
    std::string first = WriteImage("first.win", "First");
    // The space in the name is deliberate: the path has to come through the restart as one
    // argument.
    std::string back = WriteImage("back game.win", "Back");
    // One call covers both games, since the restart takes place inside Velmor_Main. The log below
    // therefore holds two loads, each followed by its own main loop.
    EXPECT_EQ(Run({"-game", first, "-exit", back, "-frames", "2"}), 0);
    EXPECT_TRUE(InOrder(
        Log(), {"RunnerLoadGame: " + first, "Entering main loop.", "RunnerLoadGame: " + back, "Entering main loop."}));
    EXPECT_FALSE(RunVars.FirstRun);
    EXPECT_FALSE(RunFlags.Chained);
}

// "-help", "-h" and "--help" anywhere print the usage line and one line per switch,
// each saying what it does, and run nothing.
TEST(StartupUsage, HelpPrintsTheSwitchesAndRunsNothing) {
    for (const char* help : {"-help", "-h", "--help"}) {
        SCOPED_TRACE(help);
        // The help switch stands last, after a game that does not exist here, so it must take
        // effect before anything tries to load that game.
        const char* argv[] = {"/opt/bin/velmor", "-game", "x.win", help};
        testing::internal::CaptureStdout();
        int status = Velmor_Main(4, argv);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        std::istringstream lines(out);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, "usage: velmor [-game FILE] [switch ...]");
        int32_t listed = 0;
        // The usage line has already been read, so the first line seen here belongs to
        // kRunSwitches[0] and the output must keep the table's order.
        for (; std::getline(lines, line); ++listed) {
            // This has to stay ahead of the table access: a surplus output line would otherwise
            // index past the last switch.
            ASSERT_LT(listed, kRunSwitchCount) << line;
            const RunSwitch& entry = kRunSwitches[listed];
            // "  NAME ARGUMENT   what it does": the name first, then a sentence.
            EXPECT_EQ(line.rfind(std::string("  ") + entry.name, 0), 0u) << line;
            if (entry.argument != nullptr) {
                EXPECT_NE(line.find(std::string(entry.name) + " " + entry.argument), std::string::npos) << line;
            }
            EXPECT_GT(std::strlen(entry.what), 10u) << entry.name;  // a sentence, not a bare name
            EXPECT_NE(line.find(entry.what), std::string::npos) << line;
        }
        // Together with the check inside the loop this makes the match exact: no surplus line and
        // no switch left out.
        EXPECT_EQ(listed, kRunSwitchCount);
        // The loop above compares the output with the table itself, so a switch missing from both
        // would go unnoticed. These names are written out to catch that.
        for (const char* sw : {"-game FILE", "-headless", "-frames N", "-virtualclock", "-seed N", "-eventtrace FILE",
                               "-noaudio", "-inawindow", "-record FILE", "-playback FILE", "-debug"})
            EXPECT_NE(out.find(sw), std::string::npos) << sw;
        EXPECT_EQ(out.find("Kavo Runner"), std::string::npos);
    }
}

// Calls ChainLoadGame three times without running a game. Each stage starts from the command line
// that the one before left behind, so their order matters.
TEST(ChainLoad, RebuildsTheArgumentsAsAList) {
    const char* argv[] = {"velmor", "-game", "/g/a.win"};
    CommandLine_Set(RunVars.CommandLine, 3, argv);

    // A chained game with a game to return to; quotes in a path cannot add switches.
    Kavo_RequestChainLoad("/g/next \" -debug \".win", "/g/a.win", "/saves/next/");
    ChainLoadGame();
    // An assertion, not an expectation, because the next lines index the list. The five entries
    // are the program name, -game with its file and -exit with its file.
    ASSERT_EQ(RunVars.CommandLine.count, 5);
    EXPECT_STREQ(RunVars.CommandLine.args[1], "-game");
    EXPECT_STREQ(RunVars.CommandLine.args[2], "/g/next \" -debug \".win");
    EXPECT_STREQ(RunVars.CommandLine.args[3], "-exit");
    EXPECT_STREQ(RunVars.CommandLine.args[4], "/g/a.win");
    EXPECT_TRUE(RunFlags.Chained);
    EXPECT_TRUE(RunFlags.Restart);
    EXPECT_STREQ(GetSavePrePend(), "/saves/next/");
    EXPECT_EQ(Kavo_PendingChainLoad(), nullptr);

    // The chained game's own "-exit" brings the first game back, no longer chained.
    ParseCommandLine(RunVars.CommandLine);
    // The list has now been parsed for real, so this shows that the "-debug" inside the file name
    // was not taken for a switch.
    EXPECT_FALSE(RunVars.Settings.debugMode);
    // The first call left the flag true. Clearing it means that the true expected below can only
    // come from the second call.
    RunFlags.Restart = false;
    ChainLoadGame();
    // Back to three entries: the program name, -game and the first game, with no -exit pair left
    // over.
    ASSERT_EQ(RunVars.CommandLine.count, 3);
    EXPECT_STREQ(RunVars.CommandLine.args[2], "/g/a.win");
    EXPECT_FALSE(RunFlags.Chained);
    EXPECT_TRUE(RunFlags.Restart);
    EXPECT_EQ(RunVars.ExitFile, nullptr);
    EXPECT_STREQ(GetSavePrePend(), "");

    // Nothing pending and no game to return to: the process ends.
    RunFlags.Restart = false;
    // Parses the three-entry list, which has no -exit, so the last call has no game to return to.
    ParseCommandLine(RunVars.CommandLine);
    ChainLoadGame();
    EXPECT_FALSE(RunFlags.Restart);
    RunFlags.Restart = false;
    // This test has no fixture to clean up after it, so it releases the command line and the paths
    // itself.
    CommandLine_FreeAll();
    Startup_FreePaths(false);
}

// A bytecode game run twice in one process: the second run starts from nothing
// (the interpreter's tables, the global object and the slot counts of the first
// are gone), prints the same, and leaves no more blocks behind than the first.
TEST_F(StartupRunTest, ASecondBytecodeGameInTheSameProcessStartsClean) {
    StaticTables_Build();  // the instance world the with-block walks, as the program's start builds it
    const std::vector<uint8_t> image = dataimage::BuildGameImage(qasm::SampleGame());
    const std::string game = (root_ / "sample.win").string();
    std::ofstream(game, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const std::string output = (root_ / "output.txt").string();
    std::string expected;
    // The 2 matches "-frames 2" below; the two numbers have to change together.
    for (const std::string& line : qasm::SampleGameOutput(2)) expected += line + "\n";

    int64_t blocksAfter[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // If the second pass wrote nothing, the first pass's file would otherwise still be there
        // and compare equal.
        std::filesystem::remove(output);
        EXPECT_EQ(Run({"-game", game, "-frames", "2", "-output", output}), 0);
        std::ifstream in(output);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), expected);
        EXPECT_EQ(VM_GameTables().stringCount, 0);
        EXPECT_FALSE(VM_GameTables().slotCountsKnown);
        EXPECT_EQ(Variable.GlobalObject, nullptr);
        EXPECT_EQ(Instances.SlotCount, 0);
        // Taken at the same point of both passes, before the output file is changed, so that
        // anything the test itself still holds weighs the same in both numbers.
        blocksAfter[pass] = MemoryManager::BlocksInUse();
        Console_SetOutputFile("");
    }
    // The two counts are compared with each other and not with zero, so blocks that stay after the
    // first run are accepted and only a difference between the passes fails.
    EXPECT_EQ(blocksAfter[1], blocksAfter[0]);
}

// "-trace" makes the interpreter log every script it enters; without it, none, and
// the game's end puts the flag back.
TEST_F(StartupRunTest, TraceLogsTheScriptsTheGameRunsOnlyWhenAsked) {
    StaticTables_Build();
    const std::vector<uint8_t> image = dataimage::BuildGameImage(qasm::SampleGame());
    const std::string game = (root_ / "sample.win").string();
    std::ofstream(game, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // The traced run comes first, so a trace flag that survived it would show up as script lines
    // in the second run.
    for (const bool trace : {true, false}) {
        SCOPED_TRACE(trace);
        // Script lines logged by the traced pass must not be found by the untraced one.
        std::filesystem::remove(log_);
        std::vector<std::string> args = {"-game", game, "-frames", "2"};
        if (trace) args.push_back("-trace");
        RunVars.Settings = RunSettings{};
        EXPECT_EQ(Run(args), 0);
        // One check serves both passes: script lines must be present when trace is true and absent
        // when it is false.
        EXPECT_EQ(Log().find("script = ") != std::string::npos, trace) << Log();
        EXPECT_FALSE(VMRun.TraceFlag);
    }
}

}  // namespace
