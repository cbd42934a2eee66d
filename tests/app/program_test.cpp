// The velmor program run as a child process: games written by the project's image
// writer and by an independent one print what their code computes; bad input gets
// a message and the documented exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands_game.h"
#include "data_image_writer.h"
#include "independent_image.h"
#include "input_game.h"
#include "program_fixture.h"
#include "sample_game.h"
#include "support/regression_inputs.h"
#include "variables_game.h"

namespace program_tests {

namespace fs = std::filesystem;
using program_test::Lines;
using program_test::ProgramRun;
using program_test::ProgramTest;
using program_test::Quote;
using program_test::ReadFile;

// Whether `lines` appear in `text` as whole lines, in order (other lines may lie
// between them).
bool HasLinesInOrder(const std::string& text, const std::vector<std::string>& lines) {
    std::istringstream in(text);
    std::string line;
    size_t next = 0;
    while (next < lines.size() && std::getline(in, line)) {
        if (line == lines[next]) ++next;
    }
    return next == lines.size();
}

// The sample game's lines: the "-output" file holds exactly them; the standard
// output holds them in order, with the log console's lines of start-up and of the
// main loop's start between them.
void ExpectSampleOutput(const ProgramRun& run, int frames) {
    const std::vector<std::string> lines = qasm::SampleGameOutput(frames);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.output, Lines(lines));
    EXPECT_TRUE(HasLinesInOrder(run.out, lines)) << run.out;
    std::vector<std::string> more = lines;
    more.push_back(lines.back());  // and no more of them than that
    EXPECT_FALSE(HasLinesInOrder(run.out, more)) << run.out;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
}

TEST_F(ProgramTest, AGameFromTheImageWriterPrintsWhatItsCodeComputes) {
    const fs::path game = Write("sample.win", dataimage::BuildGameImage(qasm::SampleGame()));
    for (int frames : {1, 3}) {
        SCOPED_TRACE(frames);
        ExpectSampleOutput(Velmor({"-game", game.string(), "-frames", std::to_string(frames), "-virtualclock"}),
                           frames);
        fs::remove(folder_ / "output.txt");
    }
}

TEST_F(ProgramTest, AGameFromAnIndependentWriterPrintsTheSame) {
    const fs::path game = Write("independent.win", IndependentSampleImage());
    ExpectSampleOutput(Velmor({"-game", game.string(), "-frames", "2", "-virtualclock"}), 2);
}

// Where SDL can open no window, the game runs on the headless window and the log
// says why.
TEST_F(ProgramTest, WithoutADisplayTheGameRunsHeadlessAndTheLogSaysWhy) {
    const fs::path game = Write("sample.win", dataimage::BuildGameImage(qasm::SampleGame()));
    const ProgramRun run =
        Velmor({"-game", game.string(), "-frames", "2", "-virtualclock"}, true, "no_such_video_driver");
    ExpectSampleOutput(run, 2);
    EXPECT_NE(run.out.find("No display ("), std::string::npos) << run.out;
    EXPECT_EQ(Velmor({"-game", game.string(), "-frames", "1", "-virtualclock"}).out.find("No display"),
              std::string::npos);
    fs::remove(folder_ / "output.txt");
    // No display at all: SDL would fall back to a driver that shows nothing, silently.
    const ProgramRun bare = Velmor({"-game", game.string(), "-frames", "2", "-virtualclock"}, true, "");
    ExpectSampleOutput(bare, 2);
    EXPECT_NE(bare.out.find("No display (no display to show a window on"), std::string::npos) << bare.out;
    EXPECT_EQ(bare.out.find("only the game or a signal ends this run"), std::string::npos) << bare.out;
    // A run that nothing but the game or a signal can end says so (this game ends itself).
    dataimage::GameImageDesc ending = qasm::CommandsGame();
    const fs::path endingGame = Write("commands.win", dataimage::BuildGameImage(ending));
    const ProgramRun endless = Velmor({"-game", endingGame.string(), "-virtualclock"}, true, "");
    EXPECT_EQ(endless.status, 0) << endless.err;
    EXPECT_NE(endless.out.find("only the game or a signal ends this run"), std::string::npos) << endless.out;
}

// Where no sound device opens, one line says sound is off and the game runs on
// silent; no OpenAL error is logged, and neither OpenAL Soft nor ALSA prints lines
// of its own. With a device, none of these lines.
TEST_F(ProgramTest, WithoutASoundDeviceOneLineSaysSoundIsOffAndNoErrorsFollow) {
    const fs::path game = Write("sample.win", dataimage::BuildGameImage(qasm::SampleGame()));
    // ALSA itself: on a machine without a sound card it fails loudly (and sound is
    // off); with one it plays, so whether sound is off is not asked of it.
    for (const char* driver : {"velmor-no-such-driver", "null", "alsa"}) {
        SCOPED_TRACE(driver);
        const ProgramRun run =
            Velmor({"-game", game.string(), "-frames", "600", "-virtualclock"}, false, "offscreen", driver);
        const std::string log = run.out + run.err;
        EXPECT_EQ(run.status, 0) << run.err;
        const size_t off = log.find("Sound is off: ");
        if (std::string(driver) != "alsa") {
            EXPECT_EQ(off != std::string::npos, std::string(driver) != "null") << log;
        }
        if (off != std::string::npos) {
            EXPECT_EQ(log.find("Sound is off: ", off + 1), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("OpenAL error"), std::string::npos) << log;
        // The sound libraries' own lines stay quiet: the runner's line says it all.
        EXPECT_EQ(log.find("ALSA lib"), std::string::npos) << log;
        EXPECT_EQ(log.find("AL lib"), std::string::npos) << log;
    }
}

// At shut-down the log holds the frame-rate statistics of the debug overlay: "n/a"
// when the run ended within the first 100 frames (which never count), measured
// values after that (one frame rate throughout on the virtual clock, so the
// minimum, the maximum and the average are one value).
TEST_F(ProgramTest, ShutDownLogsTheFrameRateStatistics) {
    const fs::path game = Write("sample.win", dataimage::BuildGameImage(qasm::SampleGame()));
    const std::string dashes(63, '-');
    for (int frames : {100, 150}) {
        SCOPED_TRACE(frames);
        const ProgramRun run = Velmor({"-game", game.string(), "-frames", std::to_string(frames), "-virtualclock"});
        EXPECT_EQ(run.status, 0) << run.err;
        const size_t header = run.out.find(dashes + "\nminFPS, maxFPS, avgFPS\n");
        ASSERT_NE(header, std::string::npos) << run.out;
        const std::string values = run.out.substr(header + dashes.size() + 24);
        if (frames == 100) {
            const std::string want = "n/a, n/a, n/a\n" + dashes + "\n";
            EXPECT_EQ(values.substr(0, want.size()), want);
        } else {
            long long minFps = 0, maxFps = 0, avgFps = 0;
            char tail[80] = "";
            ASSERT_EQ(std::sscanf(values.c_str(), "%lld, %lld, %lld\n%79s", &minFps, &maxFps, &avgFps, tail), 4)
                << values;
            EXPECT_EQ(tail, dashes);
            EXPECT_EQ(minFps, maxFps);
            EXPECT_EQ(avgFps, maxFps);
            EXPECT_GT(minFps, 0);
        }
        fs::remove(folder_ / "output.txt");
    }
}

// Code that reads and writes builtin variables loads (names of builtin variables
// resolve) and prints what it finds: side effects and an alarm chain included.
TEST_F(ProgramTest, AGameReadingAndWritingBuiltinVariablesPrintsWhatItFinds) {
    const fs::path game = Write("variables.win", dataimage::BuildGameImage(qasm::VariablesGame()));
    for (int frames : {1, 6}) {
        SCOPED_TRACE(frames);
        const ProgramRun run = Velmor({"-game", game.string(), "-frames", std::to_string(frames), "-virtualclock"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.output, Lines(qasm::VariablesGameOutput(frames))) << run.out;
        EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
        fs::remove(folder_ / "output.txt");
    }
}

// Code that creates and destroys instances, moves between two rooms and ends the
// game: what it prints and the events it runs, in order. The trace's lines are
// "step object type number self other"; a step that ends in a room change does
// not count, so the room's end and the next room's start carry the same step.
TEST_F(ProgramTest, AGameUsingTheInstanceAndRoomCommandsRunsItsEventsInOrder) {
    const fs::path game = Write("commands.win", dataimage::BuildGameImage(qasm::CommandsGame()));
    const ProgramRun run = Velmor(
        {"-game", game.string(), "-frames", "30", "-virtualclock", "-eventtrace", (folder_ / "trace.txt").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.output, Lines({"item created", "item created", "2", "room start", "0", "item destroyed",
                                 "item destroyed", "0", "room end", "room start", "1", "game over", "room end"}))
        << run.out;
    const std::vector<std::string> trace = {
        "0 0 0 0 100001 100001",  // the controller's Create in the first room
        "0 1 0 0 100002 100002",  // the two items it creates
        "0 1 0 0 100003 100003",
        "0 0 7 4 100001 100001",  // Room Start
        "0 1 3 0 100002 100002",  // each item's Step destroys it: its Destroy at once
        "0 1 1 0 100002 100002",  // its Destroy
        "0 1 3 0 100003 100003",  // the second item's Step
        "0 1 1 0 100003 100003",  // and Destroy
        "1 0 2 0 100001 100001",  // Alarm 0: room_goto(1)
        "1 0 7 5 100001 100001",  // Room End; the persistent controller is carried over
        "1 0 7 4 100001 100001",  // Room Start in the second room
        "1 0 2 1 100001 100001",  // Alarm 1: game_end
        "1 0 7 5 100001 100001",  // the end of the run ends the room (the controller has no Game End)
    };
    EXPECT_EQ(ReadFile(folder_ / "trace.txt"), Lines(trace));
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
}

// Bytecode that names something the game does not hold is refused before any code
// runs: the message names the code and the offset, and the status is 1.
TEST_F(ProgramTest, BytecodeNamingWhatIsNotThereIsRefusedAtLoad) {
    struct Case {
        const char* what;
        uint32_t word;     // replaces the first word of the controller's Create
        uint32_t operand;  // and its operand
        const char* message;
    };
    const Case cases[] = {
        {"string", 0xC0060000u, 9999u, "string id 9999 at offset 0"},
        {"global slot", 0xC005FFFBu, 0xA0000000u | 100007u, "global slot 7"},
        {"instance slot", 0xC005FFFFu, 0xA0000000u | 100050u, "instance slot 50"},
        {"script", 0xD9020000u, 100009u, "function id 100009 at offset 0"},
        {"builtin variable", 0xC005FFFAu, 0xA0000000u | 9000u, "variable id 9000 at offset 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dataimage::GameImageDesc desc = qasm::SampleGame();
        // The first instruction pushes a string (two words): keep the words' count.
        desc.code[2].words[0] = c.word;
        desc.code[2].words[1] = c.operand;
        for (dataimage::VariableDesc& v : desc.variables)
            std::erase_if(v.refs, [](auto& r) { return r.code == 2 && r.word == 0; });
        const fs::path game = Write("bad.win", dataimage::BuildGameImage(desc));
        for (bool headless : {false, true}) {
            std::vector<std::string> args = {"-game", game.string(), "-frames", "2", "-virtualclock"};
            if (headless) args.push_back("-headless");
            const ProgramRun run = Velmor(args);
            EXPECT_EQ(run.status, 1) << run.out << run.err;
            EXPECT_NE(run.err.find("gml_Object_obj_controller_Create_0"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_EQ(run.output, "");  // no code ran
        }
    }
}

// Every load failure reaches the standard error, also under "-headless".
TEST_F(ProgramTest, LoadFailuresReachTheStandardErrorAlsoHeadless) {
    std::vector<uint8_t> damaged = dataimage::BuildGameImage(qasm::SampleGame());
    damaged.resize(damaged.size() - 3);  // the FORM size no longer matches
    std::vector<uint8_t> unknownChunk = dataimage::BuildGameImage(qasm::SampleGame());
    const int64_t room = dataimage::FindChunk(unknownChunk, "ROOM");
    ASSERT_GE(room, 0);
    std::memcpy(unknownChunk.data() + room, "ZZZZ", 4);  // fails in the second pass
    const fs::path files[] = {Write("damaged.win", damaged), Write("unknown.win", unknownChunk),
                              folder_ / "missing.win"};
    for (const fs::path& file : files) {
        for (bool headless : {false, true}) {
            SCOPED_TRACE(file.filename().string() + (headless ? " headless" : ""));
            std::vector<std::string> args = {"-game", file.string(), "-frames", "2", "-virtualclock"};
            if (headless) args.push_back("-headless");
            const ProgramRun run = Velmor(args);
            EXPECT_EQ(run.status, 1);
            EXPECT_FALSE(run.err.empty());
        }
    }
}

// What a new user meets first: no game, a path that is no game file, an image with
// nothing to start. Each ends at once with status 1 and a message that says why,
// and nothing runs (no shut-down statistics, no frames).
TEST_F(ProgramTest, AGameThatCannotStartIsRefusedWithTheReason) {
    dataimage::GameImageDesc roomless = qasm::SampleGame();
    roomless.header.roomOrder.clear();
    Write("roomless.win", dataimage::BuildGameImage(roomless));
    Write("empty_form.win", {'F', 'O', 'R', 'M', 0, 0, 0, 0});
    fs::create_directory(folder_ / "folder.win");
    ASSERT_EQ(::mkfifo((folder_ / "fifo.win").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::vector<const char*> messages;  // in the standard error
    };
    const Case cases[] = {
        {{}, {"-game FILE", "data.win beside the program"}},
        {{"-game", "folder.win"}, {"Unable to find game!!: ", "folder.win: Is a directory"}},
        {{"-game", "fifo.win"}, {"Unable to find game!!: ", "fifo.win: not a regular file"}},
        {{"-game", "/dev/zero"}, {"Unable to find game!!: /dev/zero", "not a regular file"}},
        {{"-game", "empty_form.win"}, {"a game with no room cannot start"}},
        {{"-game", "roomless.win"}, {"a game with no room cannot start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no game" : c.args[1]);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-frames", "2", "-virtualclock"});
        const ProgramRun run = Velmor(args);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        for (const char* message : c.messages) EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("minFPS"), std::string::npos) << run.out;
    }
    // A file the user may not read gives the system's reason (root reads everything).
    const fs::path locked = Write("locked.win", dataimage::BuildGameImage(qasm::SampleGame()));
    fs::permissions(locked, fs::perms::none);
    if (::geteuid() != 0) {
        const ProgramRun run = Velmor({"-game", "locked.win", "-frames", "2"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("locked.win: Permission denied"), std::string::npos) << run.err;
    }
}

// A copy of the messages that cannot be written is said at start-up; the game runs.
TEST_F(ProgramTest, AnOutputFileThatCannotBeWrittenIsSaidAndTheGameRuns) {
    const fs::path game = Write("sample.win", dataimage::BuildGameImage(qasm::SampleGame()));
    const std::string lost = (folder_ / "no_such_folder" / "out.txt").string();
    const ProgramRun run = Velmor({"-game", game.string(), "-frames", "1", "-virtualclock", "-output", lost}, false);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("cannot write " + lost + ": No such file or directory"), std::string::npos) << run.err;
    EXPECT_TRUE(HasLinesInOrder(run.out, qasm::SampleGameOutput(1))) << run.out;
}

// The README's run command, from the user's own folder: a relative game path names
// the user's file, and once the program is built and the packages are in, the run
// starts the program at once (no package check, no build said).
TEST_F(ProgramTest, TheRunCommandTakesPathsFromTheCallersFolderAndStartsAtOnceWhenBuilt) {
    Write("sample.win", dataimage::BuildGameImage(qasm::SampleGame()));
    const fs::path build = fs::path(VELMOR_PROGRAM).parent_path().parent_path().parent_path();
    const std::string command = "cd " + Quote(folder_.string()) + " && VELMOR_BUILD_DIR=" + Quote(build.string()) +
                                " XDG_DATA_HOME=" + Quote((folder_ / "xdg").string()) +
                                " SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null bash " +
                                Quote(VELMOR_TEST_SOURCES "/../../tools/run.sh") +
                                " -game sample.win -frames 1 -virtualclock > out.txt 2> err.txt";
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const int raw = std::system(command.c_str());
        const std::string err = ReadFile(folder_ / "err.txt");
        ASSERT_TRUE(raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << err;
        EXPECT_TRUE(HasLinesInOrder(ReadFile(folder_ / "out.txt"), qasm::SampleGameOutput(1)));
        // The first attempt may have had to check or build; the second never does.
        if (attempt == 1) {
            EXPECT_EQ(err.find("building velmor"), std::string::npos) << err;
        }
    }
}

// A diagnostic switch with a value it cannot use ends the program at once.
TEST_F(ProgramTest, DiagnosticSwitchesWithBadValuesEndWithStatusTwo) {
    const fs::path game = Write("sample.win", dataimage::BuildGameImage(qasm::SampleGame()));
    const std::vector<std::vector<std::string>> cases = {
        {"-frames", "-5"}, {"-frames", "abc"}, {"-frames", "0"}, {"-frames", "12x"}, {"-frames", "99999999999"},
        {"-frames"},       {"-seed", "x1"},    {"-seed"},        {"-eventtrace"},
    };
    for (const std::vector<std::string>& tail : cases) {
        std::vector<std::string> args = {"-game", game.string(), "-virtualclock"};
        args.insert(args.end(), tail.begin(), tail.end());
        SCOPED_TRACE(tail[0] + (tail.size() > 1 ? " " + tail[1] : ""));
        const ProgramRun run = Velmor(args, false);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(tail[0]), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Hello, world"), std::string::npos);  // nothing ran
    }
}

// Every input that once broke the runner loads or is refused with a message, and
// never crashes the program.
TEST_F(ProgramTest, EveryRegressionInputLoadsOrIsRefused) {
    int replayed = 0;
    for (const fs::path& file : RegressionInputFiles()) {
        SCOPED_TRACE(file.filename().string());
        const ProgramRun run = Velmor({"-game", file.string(), "-frames", "3", "-virtualclock"});
        EXPECT_FALSE(run.signalled) << run.err;
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << run.err;
        if (run.status == 1) {
            EXPECT_FALSE(run.err.empty());
        }
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

// Games that end with a fatal runtime error (an event recursing without end, a
// string in arithmetic) report it and end the process with the error's status, with
// their fonts and textures freed as at a normal end (the sanitizer build reports any
// block left).
TEST_F(ProgramTest, AFatalErrorEndsTheProcessWithTheGameFreed) {
    const std::vector<fs::path> games = RegressionReaderInputs("data-image-fatal-error-");
    for (const fs::path& game : games) {
        SCOPED_TRACE(game.filename().string());
        const ProgramRun run = Velmor({"-game", game.string(), "-frames", "3", "-virtualclock"});
        // 1 from a fatal error, 255 from the interpreter's own (its exit status -1).
        EXPECT_TRUE(run.status == 1 || run.status == 255) << run.status << run.err;
        EXPECT_NE(run.err.find("FATAL ERROR in"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
    }
}

// Keys typed and a click made into the real window under Xvfb (xdotool) reach the
// game's keyboard_string, pressed flags and mouse position after the next step; a
// run recorded with "-record" and replayed with "-playback" prints the same line
// every step, and the recording holds one 3034-byte record per step. The session
// (type_into_window.sh) types only once the window is focused and the game has run
// its first step, and the recorded run lasts until the game has printed the typed
// text at the clicked position; a termination signal then ends it as closing the
// window does. Its waits are bounded generously, so a loaded machine only makes the
// run longer.
TEST_F(ProgramTest, KeysTypedIntoTheWindowReachTheGameAndAReplayRepeatsEveryStep) {
    if (std::system("command -v Xvfb > /dev/null && command -v xdotool > /dev/null") != 0) {
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    }
    Write("input.win", dataimage::BuildGameImage(qasm::InputGame()));
    const std::string command =
        "cd " + Quote(folder_.string()) + " && XDG_DATA_HOME=" + Quote((folder_ / "xdg").string()) +
        " SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null timeout 900 sh " + Quote(VELMOR_TEST_SOURCES "/type_into_window.sh") +
        " " + Quote(VELMOR_PROGRAM) + " input.win 'Input game' rec.bin record.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(folder_ / "session.log") << ReadFile(folder_ / "err.txt");
    const std::string recorded = ReadFile(folder_ / "record.txt");

    // Each line: lastkey|key|any pressed|H down|mouse_x|mouse_y|mouse_button|keyboard_string.
    std::vector<std::vector<std::string>> steps;
    std::istringstream in(recorded);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
        if (line.back() == '|') fields.emplace_back();
        ASSERT_EQ(fields.size(), 8u) << line;
        steps.push_back(fields);
    }
    ASSERT_GT(steps.size(), 0u) << recorded;
    bool pressedH = false, typed = false, moved = false;
    for (const std::vector<std::string>& f : steps) {
        pressedH = pressedH || (f[0] == "72" && f[2] == "1");
        typed = typed || f[7] == "hello";
        moved = moved || (f[4] == "10" && f[5] == "20");
    }
    EXPECT_TRUE(pressedH) << recorded;
    EXPECT_TRUE(typed) << recorded;
    EXPECT_TRUE(moved) << recorded;
    EXPECT_EQ(fs::file_size(folder_ / "rec.bin"), steps.size() * 3034u);

    const std::string frames = std::to_string(steps.size());
    const ProgramRun replay =
        Velmor({"-game", "input.win", "-playback", "rec.bin", "-frames", frames, "-virtualclock"});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.output, recorded);
}

}  // namespace program_tests
