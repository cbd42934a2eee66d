// Games made to harm the player, run through the velmor program with HOME and
// TMPDIR pointed at folders of the test's own: what they may touch, and how the
// program ends when they misbehave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "one_object_game.h"
#include "program_child.h"
#include "program_fixture.h"
#include "support/program/frames.h"

namespace hostile_game_tests {

namespace fs = std::filesystem;

using program_frames::Text;
using program_test::Call;
using program_test::ReadFile;
using program_test::WaitForText;

// Every file, folder and link below the folder with its kind, target or size and
// content digest, except the subtrees named in `skip`.
std::map<std::string, std::string> Snapshot(const fs::path& folder, const std::vector<fs::path>& skip) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path path = it->path();
        bool skipped = false;
        for (const fs::path& s : skip) skipped = skipped || path == s;
        if (skipped) {
            it.disable_recursion_pending();
            continue;
        }
        std::string what;
        if (it->is_symlink()) {
            what = "link " + fs::read_symlink(path).string();
        } else if (it->is_directory()) {
            what = "folder";
        } else {
            const std::string content = ReadFile(path);
            what = "file of " + std::to_string(content.size()) + " bytes, " +
                   std::to_string(std::hash<std::string>{}(content));
        }
        entries[path.string()] = what;
    }
    return entries;
}

// One object whose Create event runs `create` (call.i K names functions[K]),
// placed once in the one room; its Step event runs `step` when given.
std::vector<uint8_t> OneObjectGame(const std::string& create, const std::string& step,
                                   const std::vector<std::string>& functions,
                                   const std::vector<std::string>& builtins) {
    program_test::OneObjectGame game("HostileGame", create, functions);
    game.displayName = "Hostile game";
    game.step = step;
    game.builtins = builtins;
    return program_test::BuildOneObjectGame(game);
}

class HostileGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmor_hostile_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        home_ = folder_ / "home";
        tmp_ = folder_ / "tmp";
        fs::create_directories(home_);
        fs::create_directories(tmp_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Starts velmor on the game with HOME and TMPDIR at the test's folders (the
    // save area is then below HOME), its output in out.txt and err.txt; answers its
    // process id, or -1.
    pid_t Start(const std::vector<uint8_t>& image, const std::vector<std::string>& extra = {}) {
        // The game's own folder: names below the current folder are mapped into the
        // save area, so the folders a game must not reach lie beside it.
        fs::create_directories(folder_ / "game");
        const fs::path game = folder_ / "game" / "game.win";
        std::ofstream(game, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        program_test::ChildLaunch launch;
        launch.command = {VELMOR_PROGRAM, "-game", game.string(), "-virtualclock"};
        launch.command.insert(launch.command.end(), extra.begin(), extra.end());
        launch.setEnv = {"HOME=" + home_.string(), "TMPDIR=" + tmp_.string(), "SDL_VIDEODRIVER=offscreen",
                         "ALSOFT_DRIVERS=null"};
        launch.unsetEnv = {"XDG_DATA_HOME"};
        launch.out = folder_ / "out.txt";
        launch.err = folder_ / "err.txt";
        return child_.Start(launch);
    }

    // Waits for the program `pid` (the one started last); answers its exit status,
    // or 128 + the signal that ended it (bySignal, when given, says which of the two
    // it was). One still running after the bound is killed and answers -1.
    int Wait(pid_t pid, std::chrono::seconds bound = std::chrono::seconds(300), bool* bySignal = nullptr) {
        if (pid <= 0 || pid != child_.Pid()) return -1;
        const program_test::ChildEnd end = child_.Wait(bound);
        if (bySignal != nullptr && end.status >= 0) *bySignal = end.bySignal;
        return end.status;
    }

    std::string Out() const { return ReadFile(folder_ / "out.txt"); }
    std::string Err() const { return ReadFile(folder_ / "err.txt"); }

    fs::path folder_, home_, tmp_;
    program_test::ProgramChild child_;
};

// Folders asked for through the asynchronous group's "temprloc" option that lead out
// of the save area or the temporary folder, however spelled, are refused; writing
// through each of them, and straight at where they lead, changes nothing outside.
TEST_F(HostileGameTest, NoSpellingOfAFolderLetsTheGameWriteOutsideItsSaveAreaAndTemporaryFolder) {
    const fs::path save = home_ / ".local/share/HostileGame";
    const fs::path victim = folder_ / "victim";
    fs::create_directories(save / "real");
    fs::create_directories(victim);
    fs::create_directories(home_ / ".local/share/Other");
    std::ofstream(victim / "keep.txt") << "mine";
    std::ofstream(home_ / ".local/share/Other/keep.txt") << "mine too";
    std::ofstream(tmp_ / "keep.txt") << "kept";
    fs::create_symlink(victim, save / "link");
    fs::create_symlink(victim / "notyet", save / "dangling");

    std::string up;
    for (int i = 0; i < 40; ++i) up += "../";
    const std::string toVictim = up + victim.relative_path().string() + "/fresh/";
    // (builtin variable, what follows it): b1 is game_save_id (with its '/'), b2 temp_directory (without).
    const std::vector<std::pair<int, std::string>> forms = {
        {1, "nope/" + toVictim},  // a missing part, then climbing out
        {1, "real/" + toVictim},
        {1, "link/"},                  // a link planted in the save area
        {1, "link/sub/deeper/"},       // missing parts below it
        {1, "link/../victim/fresh/"},  // ".." taken from where the link leads
        {1, "dangling/"},
        {1, "nope//..//..//"},  // doubled slashes, trailing ".."
        {1, ".."},
        {2, "/../"},  // the temporary folder's parent: TMPDIR itself
        {2, "/nope/../../" + toVictim},
        {0, victim.string() + "/fresh/"},  // plainly outside
        {0, tmp_.string() + "/"},
    };
    const std::vector<std::string> functions = {"",
                                                "buffer_async_group_option",
                                                "file_text_open_write",
                                                "file_text_writeln",
                                                "file_text_close",
                                                "directory_create",
                                                "ini_open",
                                                "ini_write_string",
                                                "ini_close",
                                                "game_save",
                                                "game_end",
                                                "show_debug_message"};
    std::string code;
    auto path = [](const std::pair<int, std::string>& form, const std::string& name) {
        if (form.first == 0) return Text(form.second + name);
        return "push.v builtin.b" + std::to_string(form.first) + "\n" + Text(form.second + name) + "add.v.v\n";
    };
    for (const auto& form : forms) {
        code += path(form, "") + Text("temprloc") + Call(1, 2) + "popz.v\n";
        code += path(form, "w.txt") + Call(2, 1) + "dup.v 0\n" + Call(3, 1) + "popz.v\n" + Call(4, 1) + "popz.v\n";
        code += path(form, "d") + Call(5, 1) + "popz.v\n";
        code += path(form, "i.ini") + Call(6, 1) + "popz.v\n" + Text("v") + Text("k") + Text("s") + Call(7, 3) +
                "popz.v\n" + Call(8, 0) + "popz.v\n";
        code += path(form, "g.sav") + Call(9, 1) + "popz.v\n";
    }
    code += Text("all tried") + Call(11, 1) + "popz.v\n" + Call(10, 0) + "popz.v\n";

    const std::vector<fs::path> skip = {save, folder_ / "out.txt", folder_ / "err.txt", folder_ / "game"};
    const auto before = Snapshot(folder_, skip);
    const int status =
        Wait(Start(OneObjectGame(code, "", functions, {"", "game_save_id", "temp_directory"}), {"-frames", "5"}));
    EXPECT_EQ(status, 0) << Err();
    EXPECT_NE(Out().find("all tried"), std::string::npos) << Out();
    // The temporary folder is gone at the clean end; nothing else outside the save area changed.
    EXPECT_EQ(Snapshot(folder_, skip), before);
}

// A game whose event loops for ever once it has shown "looping".
std::vector<uint8_t> LoopingGame(bool inStep) {
    const std::string loop = Text("looping") + Call(1, 1) + "popz.v\ntop:\nb top\n";
    return inStep ? OneObjectGame(Text("created") + Call(1, 1) + "popz.v\n", loop, {"", "show_debug_message"}, {""})
                  : OneObjectGame(loop, "", {"", "show_debug_message"}, {""});
}

// A script that never leaves its loop is ended at the interpreter's next message
// pump once a quit signal came: the run ends with the usual shut-down (the
// temporary folder removed) instead of living on until SIGKILL, and the program
// exits with 128 + the signal's number, as a shell reports an interrupted command.
TEST_F(HostileGameTest, AQuitSignalEndsAGameStuckInAScriptLoop) {
    struct Case {
        const char* what;
        bool inStep;
        int signal;
    } cases[] = {{"Create, SIGTERM", false, SIGTERM}, {"Step, SIGINT", true, SIGINT}, {"Step, SIGHUP", true, SIGHUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t pid = Start(LoopingGame(c.inStep));
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForText(folder_ / "out.txt", "looping", std::chrono::seconds(120))) << Out() << Err();
        ::kill(pid, c.signal);
        bool bySignal = false;
        const int status = Wait(pid, std::chrono::seconds(60), &bySignal);
        EXPECT_GE(status, 0) << "still running a minute after the signal";
        EXPECT_FALSE(bySignal) << "ended by the signal itself, not by the shut-down\n" << Err();
        EXPECT_EQ(status, 128 + c.signal) << Err();
        EXPECT_TRUE(fs::is_empty(tmp_)) << "the temporary folder is removed";
    }
}

// A launcher that starts another game of its folder and ends: the started game
// returns to the launcher when it ends, which starts it again. A quit signal ends
// the program instead of that round.
TEST_F(HostileGameTest, AQuitSignalEndsALauncherAndTheGameItStarts) {
    const std::vector<std::string> functions = {"", "show_debug_message", "kvx_player_run", "game_end"};
    const std::vector<uint8_t> launcher =
        OneObjectGame(Text("launcher") + Call(1, 1) + "popz.v\n" + Text("x") + Text("next.win") + Call(2, 2) +
                          "popz.v\n" + Call(3, 0) + "popz.v\n",
                      "", functions, {""});
    const std::vector<uint8_t> next = OneObjectGame(Text("next") + Call(1, 1) + "popz.v\n",
                                                    Text("next step") + Call(1, 1) + "popz.v\n", functions, {""});
    fs::create_directories(folder_ / "game");
    std::ofstream(folder_ / "game" / "next.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(next.data()), static_cast<std::streamsize>(next.size()));
    // Each game ends after three frames, so the round goes on until the signal.
    const pid_t pid = Start(launcher, {"-frames", "3"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForText(folder_ / "out.txt", "next step", std::chrono::seconds(120))) << Out() << Err();
    ::kill(pid, SIGTERM);
    const int status = Wait(pid, std::chrono::seconds(60));
    EXPECT_EQ(status, 128 + SIGTERM) << Err();
    EXPECT_NE(Out().find("launcher"), std::string::npos);
}

// A second quit signal ends the process at once, whatever it is doing: both arrive
// while the program is stopped, so the second is taken before any pump.
TEST_F(HostileGameTest, ASecondQuitSignalEndsTheProcessAtOnce) {
    const pid_t pid = Start(LoopingGame(true));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForText(folder_ / "out.txt", "looping", std::chrono::seconds(120))) << Out() << Err();
    ::kill(pid, SIGSTOP);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    const int status = Wait(pid);
    EXPECT_TRUE(status == 128 + SIGTERM || status == 128 + SIGINT) << status;
}

// The temporary folder goes on every end the process controls: a fatal error in
// the game's code ends it through the same clean-up as a normal end.
TEST_F(HostileGameTest, AFatalErrorInTheGameLeavesNoTemporaryFolder) {
    // A string plus a number: the interpreter's fatal type error.
    const std::string code =
        Text("looping") + Call(1, 1) + "popz.v\n" + Text("a") + "push.i 1\nconv.i.v\nadd.v.v\npopz.v\n";
    const int status = Wait(Start(OneObjectGame(code, "", {"", "show_debug_message"}, {""}), {"-frames", "3"}));
    EXPECT_NE(status, 0) << Out();
    EXPECT_NE(status, -1) << "still running";
    EXPECT_TRUE(fs::is_empty(tmp_)) << "the temporary folder is removed";
}

}  // namespace hostile_game_tests
