// A launcher game that chains a second game of its folder with a save folder of
// its choosing, run by the velmor program: the second game's files land in that
// folder and the launcher's own files stay as the launcher wrote them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "one_object_game.h"
#include "program_fixture.h"
#include "support/program/frames.h"

namespace chain_load_program_tests {

namespace fs = std::filesystem;
using program_frames::Text;
using program_test::Call;
using program_test::ProgramRun;
using program_test::ProgramTest;
using program_test::ReadFile;

const std::vector<std::string> kFunctions = {"",
                                             "show_debug_message",
                                             "file_text_open_write",
                                             "file_text_write_string",
                                             "file_text_close",
                                             "kvx_player_run",
                                             "kvx_player_restarted",
                                             "game_end"};
const std::vector<std::string> kBuiltins = {"", "game_save_id"};

std::string Show(const std::string& pushes) { return pushes + Call(1, 1) + "popz.v\n"; }
// Writes `text` into the file `name` through a text file of the save area.
std::string WriteFile(const std::string& name, const std::string& text) {
    return Text(name) + Call(2, 1) + "pop.v.v global.v0\n" + Text(text) + "push.v global.v0\n" + Call(3, 2) +
           "popz.v\npush.v global.v0\n" + Call(4, 1) + "popz.v\n";
}

// A game of one object whose Create runs `create`; its save area is named after `project`.
std::vector<uint8_t> OneObjectGame(const std::string& project, const std::string& create) {
    program_test::OneObjectGame game(project, create, kFunctions);
    game.displayName = project;
    game.builtins = kBuiltins;
    game.globals = 1;
    return program_test::BuildOneObjectGame(game);
}

TEST_F(ProgramTest, AChainedGameWritesIntoTheSaveFolderItsLauncherNamed) {
    // The launcher writes its own note, then chains next.win with the save folder
    // "chained"; started again when that game ends, it only says so and ends.
    const std::string launcher = Call(6, 0) + "push.i 0\nset.i.v gt\nbt back\n" + WriteFile("note.txt", "launcher") +
                                 "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\n" + Text("chained") + Text("next.win") +
                                 Call(5, 4) + "popz.v\n" + Show(Text("launched")) + "b end\nback:\n" +
                                 Show(Text("back")) + "end:\n" + Call(7, 0) + "popz.v\n";
    // The chained game writes a note of the same name and shows its save area.
    const std::string chained =
        WriteFile("note.txt", "chained") + Show("push.v builtin.b1\n") + Call(7, 0) + "popz.v\n";
    const fs::path game = Write("launcher.win", OneObjectGame("Launcher", launcher));
    Write("next.win", OneObjectGame("Chained", chained));

    const ProgramRun run = Velmor({"-game", game.string(), "-virtualclock"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const fs::path xdg = folder_ / "xdg";
    const fs::path chosen = xdg / "Launcher" / "chained";
    EXPECT_NE(run.out.find("launched\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("back\n"), std::string::npos) << run.out;
    // game_save_id of the chained game names the chosen folder.
    EXPECT_NE(run.out.find("\n" + chosen.string() + "/\n"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(chosen / "note.txt"), "chained");
    EXPECT_EQ(ReadFile(xdg / "Launcher" / "note.txt"), "launcher");
    EXPECT_FALSE(fs::exists(xdg / "Chained")) << "the chained game's own default save area stays unused";
}

}  // namespace chain_load_program_tests
