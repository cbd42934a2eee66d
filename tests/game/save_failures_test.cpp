// A player's progress through failed writes and damaged files: quasivex_test starts
// over a save folder holding the gold save (4,321 gems, ships named ORCA .. HALO,
// stages 1-3 cleared), written by the game's own scripts, while the folder is
// read-only, full, blocked or holds damaged files, and the test reads back what is in
// play, what is on disk and what the run said.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "save_runs.h"
#include "sci_codec.h"
#include "support/temp_path.h"

namespace save_failures_tests {

using namespace save_runs;
namespace fs = std::filesystem;

// Fills the file system of `folder` to the last byte with a file named "filler".
void Fill(const fs::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    filler.close();
    std::ofstream rest(folder / "filler2", std::ios::binary);
    while (rest.put('x')) {
    }
}

TEST(SaveFailures, AReadOnlySaveFolderKeepsTheGoldInPlayAndOnDisk) {
    GoldFolder gold;
    RunOptions options;
    Mount readOnly(gold.Area(), true);
    if (!readOnly.Mounted()) options.switches = "-writefault 1:readonly";
    const Printed run = RunCalls(gold, kReadBack, "read_only", options);
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_TRUE(GoldInPlay(run)) << run.All();
    EXPECT_TRUE(SaidLine(run, {"Could not write", gold.Area(), "read-only"})) << run.All();
    EXPECT_EQ(gold.Read("qra.sci"), gold.Sci());
    EXPECT_EQ(gold.Read("qra.dat"), gold.Dat());
}

TEST(SaveFailures, AFolderNamedLikeTheWorkFileKeepsTheGold) {
    GoldFolder gold;
    fs::create_directory(gold.File("qra.sci.open"));
    const Printed run = RunCalls(gold, kReadBack, "work_folder");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_TRUE(GoldInPlay(run)) << run.All();
    EXPECT_TRUE(SaidLine(run, {"Could not write qra.sci.open", gold.Area(), "not a file"})) << run.All();
    // The save needs no work file: both files hold the gold.
    EXPECT_EQ(ParseIni(gold.SciText()).at("MISC").at("total_gems"), "4321.000000");
    EXPECT_EQ(DatNumber(gold.Read("qra.dat"), "total_gems"), 4321);
    // Once the folder is gone the next start reads and writes as ever.
    fs::remove(gold.File("qra.sci.open"));
    const Printed next = RunCalls(gold, kReadBack, "work_folder_gone");
    EXPECT_TRUE(GoldInPlay(next)) << next.All();
}

TEST(SaveFailures, AFullDiskAtStartLeavesTheGoldAndTheNextStartHasIt) {
    GoldFolder gold;
    RunOptions options;
    const std::string sci = gold.Sci();
    const std::string dat = gold.Dat();
    {
        Mount tmpfs(gold.Area(), false, "size=64k");
        if (tmpfs.Mounted()) {
            gold.Write("qra.sci", sci);
            gold.Write("qra.dat", dat);
            Fill(gold.File(""));
        } else {
            options.switches = "-writefault 1:nospace";
        }
        const Printed run = RunCalls(gold, kReadBack, "full_start", options);
        ASSERT_EQ(run.status, 0) << run.All();
        EXPECT_TRUE(GoldInPlay(run)) << run.All();
        EXPECT_TRUE(SaidLine(run, {"Could not write", gold.Area(), "no space left"})) << run.All();
        EXPECT_EQ(gold.Read("qra.sci"), sci);
        EXPECT_EQ(gold.Read("qra.dat"), dat);
        // Space comes back: the first save writes the gold, not defaults.
        fs::remove(gold.File("filler"));
        fs::remove(gold.File("filler2"));
        const Printed next = RunCalls(gold, kReadBack, "full_start_freed");
        EXPECT_TRUE(GoldInPlay(next)) << next.All();
        EXPECT_EQ(ParseIni(gold.SciText()).at("MISC").at("total_gems"), "4321.000000");
    }
}

TEST(SaveFailures, AFullDiskAtALaterSaveLeavesTheGoldOnDisk) {
    GoldFolder gold;
    // The later save holds a ship name of 200 KB: more than the 64 KiB tmpfs holds
    // beside the gold pair (or, where no tmpfs can be mounted, more than the
    // file-size limit lets a file have).
    const std::string sci = gold.Sci();
    const std::string dat = gold.Dat();
    Mount tmpfs(gold.Area(), false, "size=64k");
    RunOptions options;
    if (tmpfs.Mounted()) {
        gold.Write("qra.sci", sci);
        gold.Write("qra.dat", dat);
    } else {
        options.before = "ulimit -f 64 &&";
    }
    const std::string name(200000, 'W');
    const Printed run =
        RunCalls(gold,
                 std::string(kReadBack) + R"(, {"script": "scr_data_ship_set_value", "args": [1, "name", ")" + name +
                     R"("]}, {"script": "scr_data_save", "args": []})",
                 "full_later", options);
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_TRUE(SaidLine(run, {"Could not write", gold.Area()})) << run.All();
    EXPECT_EQ(ParseIni(gold.SciText()).at("MISC").at("total_gems"), "4321.000000");
    EXPECT_EQ(ParseIni(gold.SciText()).at("SHIP1").at("name"), "ORCA");
    for (const std::string& left : gold.Names()) EXPECT_EQ(left.find(".tmp"), std::string::npos) << left;
}

// qra.sci damaged beside the gold qra.dat: the gold comes from qra.dat, and a line
// names the folder and what is wrong with the file.
TEST(SaveFailures, ADamagedSciFallsBackToTheGoldDat) {
    GoldFolder gold;
    const std::string text = gold.GoldText();
    const size_t misc = text.find("[MISC]");
    ASSERT_NE(misc, std::string::npos);
    std::string withoutEquals = text;
    for (const char* key : {"cleared=", "name=", "total_gems="}) {
        const size_t at = withoutEquals.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        withoutEquals[at + std::string(key).size() - 1] = '<';
    }
    // Cut after an even count of the text's digits: it unwraps, to half a text.
    const size_t digitsFrom = gold.Sci().find(':', 2) + 1;
    const size_t half = gold.Sci().size() / 2;
    const std::string cutInText = gold.Sci().substr(0, half - (half - digitsFrom) % 2);
    const struct {
        const char* what;
        std::string sci;
        const char* reason;
    } cases[] = {
        {"cut in a byte of its text", cutInText, "cut short or has damaged lines"},
        {"cut inside a byte", gold.Sci().substr(0, half + 1 - (half + 1 - digitsFrom + 1) % 2), "does not unwrap"},
        {"cut at a line end", harness::Sci_Encode(VELMOR_GAME_SAVE_KEY, text.substr(0, misc)), "lacks sections"},
        {"lines without =", harness::Sci_Encode(VELMOR_GAME_SAVE_KEY, withoutEquals), "damaged lines"},
    };
    for (const auto& c : cases) {
        gold.Write("qra.sci", c.sci);
        gold.Write("qra.dat", gold.Dat());
        const Printed run = RunCalls(gold, kReadBack, "damaged_sci");
        ASSERT_EQ(run.status, 0) << c.what << "\n" << run.All();
        EXPECT_TRUE(GoldInPlay(run)) << c.what << "\n" << run.All();
        EXPECT_TRUE(SaidLine(run, {"qra.sci in " + gold.Area(), c.reason})) << c.what << "\n" << run.All();
        EXPECT_EQ(ParseIni(gold.SciText()).at("MISC").at("total_gems"), "4321.000000") << c.what;
    }
}

TEST(SaveFailures, BothFilesDamagedAreKeptAndFreshDataIsNotWrittenOverThem) {
    GoldFolder gold;
    // qra.sci cut inside a byte (an odd count of digits), qra.dat cut in half.
    const size_t digitsFrom = gold.Sci().find(':', 2) + 1;
    const std::string sci = gold.Sci().substr(0, 4096 - (4096 - digitsFrom + 1) % 2);
    const std::string dat = gold.Dat().substr(0, gold.Dat().size() / 2);
    gold.Write("qra.sci", sci);
    gold.Write("qra.dat", dat);
    const Printed run = RunCalls(gold, kReadBack, "both_damaged");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_TRUE(FreshInPlay(run)) << run.All();
    EXPECT_EQ(gold.Read("qra.sci.damaged"), sci);
    EXPECT_EQ(gold.Read("qra.dat.damaged"), dat);
    EXPECT_TRUE(SaidLine(run, {"fresh data", "qra.sci.damaged", "qra.dat.damaged"})) << run.All();
    // The fresh data went nowhere: both damaged files are as they were.
    EXPECT_EQ(gold.Read("qra.sci"), sci);
    EXPECT_EQ(gold.Read("qra.dat"), dat);
    // Progress made on the fresh data is saved, whole.
    const Printed played = RunCalls(gold, R"({"script": "scr_data_misc_set_value", "args": ["total_gems", 12]},
                                           {"script": "scr_data_save", "args": []})",
                                    "both_damaged_played");
    ASSERT_EQ(played.status, 0) << played.All();
    EXPECT_EQ(ParseIni(gold.SciText()).at("MISC").at("total_gems"), "12.000000");
    EXPECT_EQ(gold.Read("qra.sci.damaged"), sci);
}

TEST(SaveFailures, AFileSizeLimitDuringASaveLeavesTheOldSaveAndNoStaleFiles) {
    GoldFolder gold;
    // 9 KiB: the work file and qra.dat fit, the wrapped qra.sci does not.
    RunOptions options;
    options.before = "ulimit -f 9 &&";
    const Printed run = RunCalls(gold, kReadBack, "size_limit", options);
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_TRUE(GoldInPlay(run)) << run.All();
    EXPECT_TRUE(SaidLine(run, {"Could not write", gold.Area(), "file-size limit"})) << run.All();
    EXPECT_EQ(gold.Read("qra.sci"), gold.Sci());
    const Printed next = RunCalls(gold, kReadBack, "size_limit_next");
    EXPECT_TRUE(GoldInPlay(next)) << next.All();
    EXPECT_EQ(gold.Names(), (std::vector<std::string>{"qra.dat", "qra.sci"}));
}

// Files a killed run left (the runtime's temporaries of a process that is gone, the
// game's work and temporary files) go at the next start.
TEST(SaveFailures, StaleFilesOfAKilledRunGoAtTheNextStart) {
    GoldFolder gold;
    // A process that has ended: its number names no process now.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string pid = std::to_string(gone);
    for (const std::string& name :
         {"qra.sci.tmp.tmp" + pid + ".2", "qra.dat.tmp" + pid + ".1", std::string("qra.sci.open"),
          std::string("qra.sci.tmp"), std::string("qra.dat.tmp")})
        gold.Write(name, "half");
    gold.Write("notes.tmp", "the game's own");
    const Printed run = RunCalls(gold, kReadBack, "stale");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_TRUE(GoldInPlay(run)) << run.All();
    EXPECT_EQ(gold.Names(), (std::vector<std::string>{"notes.tmp", "qra.dat", "qra.sci"}));
}

// SIGTERM while a 7 MB save loads: the program ends soon after (the bound here only
// tells "soon" from the minutes a quadratic join took) and its temporary folder goes.
TEST(SaveFailures, SigtermDuringALongLoadEndsTheRunAndRemovesItsTemporaryFolder) {
    GoldFolder gold;
    std::string text = gold.GoldText();
    for (int i = 0; i < 200000; ++i) {
        char section[40];
        std::snprintf(section, sizeof section, "[S%06d]\r\na=\"1\"\r\n", i);
        text += section;
    }
    gold.Write("qra.sci", harness::Sci_Encode(VELMOR_GAME_SAVE_KEY, text));
    const fs::path temp = gold.Run() / "tmp";
    fs::create_directory(temp);
    const std::string scenario = ProcessTempPath("savefiles_sigterm.json");
    const std::string log = ProcessTempPath("savefiles_sigterm.log");
    std::ofstream(scenario) << R"({"seed": 1, "steps": [], "end": {"steps": 100000000}})";
    RunOptions options;
    options.before = "TMPDIR=" + scenario_run::ShellQuote(temp.string()) + " exec";
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", RunCommand(gold, scenario, log, options).c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Once the load has begun (its first line is out), the signal.
    auto said = [&](const std::string& text) {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!said("[QRA] LOADING DATA...") && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(said("[QRA] LOADING DATA...")) << "the load did not start";
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(child, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - signalled < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "still running 20 s after SIGTERM";
    }
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_TRUE(fs::is_empty(temp)) << "the temporary folder was left";
    // The save is whole whichever way the run ended.
    EXPECT_EQ(ParseIni(gold.SciText()).at("MISC").at("total_gems"), "4321.000000");
    fs::remove(scenario);
    fs::remove(log);
}

}  // namespace save_failures_tests

#endif  // VELMOR_QUASIVEX_TEST
