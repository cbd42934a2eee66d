// The newer whole save wins, and save names that hold no file never cost progress:
// quasivex_test starts over a folder holding the gold save (4,321 gems) and a run
// raises the gems to 7,777 and saves, while a write fails or the run is killed
// between the two files, or the save names are links, FIFOs or folders. The test
// reads back what the next start puts in play, what is on disk and what was said.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "save_runs.h"
#include "support/temp_path.h"

namespace save_order_tests {

using namespace save_runs;
namespace fs = std::filesystem;

// The progress a run makes and saves: 7,777 gems.
const char* const kRaise = R"({"script": "scr_data_misc_set_value", "args": ["total_gems", 7777]},
    {"script": "scr_data_save", "args": []})";

// The gems the start put in play (the first read-back answer).
double GemsInPlay(const Printed& run) {
    const std::vector<std::string> a = Answers(run);
    return a.size() >= 4 ? std::stod(a[a.size() - 4]) : -1;
}

// The gems each file holds (-1: the file does not read).
double SciGems(const SaveFolder& folder) {
    const Ini ini = ParseIni(folder.SciText());
    const auto misc = ini.find("MISC");
    if (misc == ini.end() || misc->second.count("total_gems") == 0) return -1;
    return std::stod(misc->second.at("total_gems"));
}
double DatGems(const SaveFolder& folder) { return DatNumber(folder.Read("qra.dat"), "total_gems"); }

// Puts the gold pair back in the folder.
void Restore(const GoldFolder& gold) {
    for (const std::string& name : gold.Names()) fs::remove_all(gold.File(name));
    gold.Write("qra.sci", gold.Sci());
    gold.Write("qra.dat", gold.Dat());
}

// A run that reads back the progress and then plays on until it is sent SIGTERM:
// what it printed, and how long it took to end after the signal.
struct Signalled {
    Printed printed;
    bool ended = false;
    double seconds = 0;
};

Signalled RunThenTerminate(const SaveFolder& folder, const std::string& calls, const std::string& tag) {
    const std::string scenario = ProcessTempPath("saveorder_" + tag + ".json");
    const std::string log = ProcessTempPath("saveorder_" + tag + ".log");
    std::ofstream(scenario) << R"({"seed": 1, "steps": [{"step": 1, "calls": [)" << calls
                            << R"(]}], "end": {"steps": 100000000}})";
    RunOptions options;
    options.before = "exec";
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", RunCommand(folder, scenario, log, options).c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto lines = [&] {
        std::vector<std::string> out;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    // Once the step's last call has answered, the signal (a run that hangs never gets there).
    auto answered = [&] {
        Printed p;
        p.lines = lines();
        return Answers(p).size() >= 4;
    };
    Signalled result;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!answered() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(child, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - signalled < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    result.ended = ended == child;
    if (!result.ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    result.printed.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.printed.lines = lines();
    fs::remove(scenario);
    fs::remove(log);
    return result;
}

// Qra.dat replaced with 7,777 and qra.sci not (a write that fails between the two
// replacements, injected or on a full file system): the next start plays 7,777,
// says which file it read and why, and its save writes 7,777 into both.
TEST(SaveOrder, AFailureBetweenTheTwoReplacementsKeepsTheNewerSave) {
    GoldFolder gold;
    // The step's save holds a ship name of 30,000 letters: its qra.dat (40 KB) fits
    // in what a 100 KiB file system leaves beside the gold pair, its qra.sci (70 KB,
    // the text as hexadecimal digits) does not.
    const std::string name(30000, 'W');
    const std::string steps =
        R"({"script": "scr_data_ship_set_value", "args": [1, "name", ")" + name + R"("]}, )" + std::string(kRaise);
    for (const bool onTmpfs : {false, true}) {
        SCOPED_TRACE(onTmpfs ? "a full tmpfs" : "an injected failure");
        Restore(gold);
        RunOptions options;
        Printed run;
        std::string sci, dat;
        if (onTmpfs) {
            Mount tmpfs(gold.Area(), false, "size=100k");
            if (!tmpfs.Mounted()) {
                GTEST_LOG_(INFO) << "no tmpfs can be mounted here: the full file system is not tried";
                continue;
            }
            gold.Write("qra.sci", gold.Sci());
            gold.Write("qra.dat", gold.Dat());
            run = RunCalls(gold, steps, "between_tmpfs", options);
            sci = gold.Read("qra.sci");
            dat = gold.Read("qra.dat");
        } else {
            // The step's first replacement (qra.dat) lands, the second (qra.sci) fails.
            options.switches = "-writefault +2:nospace";
            run = RunCalls(gold, steps, "between_injected", options);
            sci = gold.Read("qra.sci");
            dat = gold.Read("qra.dat");
        }
        ASSERT_EQ(run.status, 0) << run.All();
        EXPECT_TRUE(SaidLine(run, {"Could not write qra.sci", gold.Area(), "no space left"})) << run.All();
        // Space comes back (the tmpfs goes, its files with the folder again).
        Restore(gold);
        gold.Write("qra.sci", sci);
        gold.Write("qra.dat", dat);
        EXPECT_EQ(SciGems(gold), 4321);
        EXPECT_EQ(DatGems(gold), 7777);
        const Printed next = RunCalls(gold, kReadBack, "between_next");
        ASSERT_EQ(next.status, 0) << next.All();
        EXPECT_EQ(GemsInPlay(next), 7777) << next.All();
        EXPECT_TRUE(SaidLine(next, {"qra.sci and qra.dat in " + gold.Area(), "the newer, qra.dat, is read"}))
            << next.All();
        EXPECT_EQ(SciGems(gold), 7777);
        EXPECT_EQ(DatGems(gold), 7777);
    }
}

// The run killed at each point of its save: whatever reached the disk whole is what
// the next start plays, and both files hold it after that start's save.
TEST(SaveOrder, AKillAtEachPointOfASaveLosesNothingThatWasWholeOnDisk) {
    GoldFolder gold;
    const struct {
        int point;
        const char* when;
        double played;
    } cases[] = {
        {1, "before qra.dat is renamed into place", 4321},
        {2, "right after qra.dat's rename", 7777},
        {3, "before qra.sci is renamed into place", 7777},
        {4, "right after qra.sci's rename", 7777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        Restore(gold);
        RunOptions options;
        options.switches = "-killat " + std::to_string(c.point);
        const Printed killed = RunCalls(gold, kRaise, "kill", options);
        EXPECT_NE(killed.status, 0) << killed.All();
        const Printed next = RunCalls(gold, kReadBack, "kill_next");
        ASSERT_EQ(next.status, 0) << next.All();
        EXPECT_EQ(GemsInPlay(next), c.played) << next.All();
        EXPECT_EQ(SciGems(gold), c.played);
        EXPECT_EQ(DatGems(gold), c.played);
        // What the killed run left half-done is gone.
        EXPECT_EQ(gold.Names(), (std::vector<std::string>{"qra.dat", "qra.sci"}));
    }
}

// Save names holding something that is no file: never opened, never a hang (SIGTERM
// ends the run within a second), one line naming the file, the save folder and
// what is wrong, the progress on the other file in play, and nothing written over
// the name until progress changes; then the name itself is replaced.
TEST(SaveOrder, SaveNamesThatAreNoFilesNeverHangAndNeverCostTheSave) {
    GoldFolder gold;
    // The 7,777 pair, whole on disk.
    {
        const Printed raised = RunCalls(gold, kRaise, "raise");
        ASSERT_EQ(raised.status, 0) << raised.All();
    }
    const std::string sci = gold.Read("qra.sci");
    const std::string dat = gold.Read("qra.dat");
    ASSERT_EQ(DatGems(gold), 7777);
    const fs::path elsewhere = gold.Run() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "qra.sci", std::ios::binary) << sci;
    std::ofstream(elsewhere / "qra.dat", std::ios::binary) << dat;

    enum class Made { SciFifo, SciFolder, BothLinksOut };
    const struct {
        Made made;
        const char* what;
        const char* said;
        double played;
    } cases[] = {
        {Made::SciFifo, "a FIFO named qra.sci", "named pipe", 7777},
        {Made::SciFolder, "a folder named qra.sci", "is a folder", 7777},
        {Made::BothLinksOut, "both files links out of the save folder", "link to a file outside", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& left : gold.Names()) fs::remove_all(gold.File(left));
        gold.Write("qra.dat", dat);
        switch (c.made) {
            case Made::SciFifo:
                ASSERT_EQ(::mkfifo(gold.File("qra.sci").c_str(), 0600), 0);
                break;
            case Made::SciFolder:
                fs::create_directory(gold.File("qra.sci"));
                break;
            case Made::BothLinksOut:
                gold.Remove("qra.dat");
                fs::create_symlink(elsewhere / "qra.sci", gold.File("qra.sci"));
                fs::create_symlink(elsewhere / "qra.dat", gold.File("qra.dat"));
                break;
        }
        const Signalled run = RunThenTerminate(gold, kReadBack, "noname");
        ASSERT_TRUE(run.ended) << "still running 30 s after SIGTERM\n" << run.printed.All();
        EXPECT_LT(run.seconds, 1.0) << run.printed.All();
        EXPECT_EQ(GemsInPlay(run.printed), c.played) << run.printed.All();
        EXPECT_TRUE(SaidLine(run.printed, {"qra.sci in the save folder " + gold.Area(), c.said})) << run.printed.All();
        // Nothing was written over the name, nor over what a link leads to.
        EXPECT_EQ(fs::symlink_status(gold.File("qra.sci")).type(), c.made == Made::SciFifo ? fs::file_type::fifo
                                                                   : c.made == Made::SciFolder
                                                                       ? fs::file_type::directory
                                                                       : fs::file_type::symlink);
        EXPECT_EQ(fs::symlink_status(gold.File("qra.dat")).type(),
                  c.made == Made::BothLinksOut ? fs::file_type::symlink : fs::file_type::regular);
        EXPECT_EQ(DatNumber(gold.Read("qra.dat"), "total_gems"), 7777);

        // Progress changes: the names are written, a link replaced by the file itself
        // (what it led to left as it was); a folder cannot be replaced and is said.
        const Printed played = RunCalls(gold, R"({"script": "scr_data_misc_set_value", "args": ["total_gems", 8888]},
                                                 {"script": "scr_data_save", "args": []})",
                                        "noname_played");
        ASSERT_EQ(played.status, 0) << played.All();
        EXPECT_EQ(DatGems(gold), 8888);
        if (c.made == Made::SciFolder) {
            EXPECT_TRUE(SaidLine(played, {"Could not write qra.sci", gold.Area(), "not a file"})) << played.All();
        } else {
            EXPECT_EQ(fs::symlink_status(gold.File("qra.sci")).type(), fs::file_type::regular);
            EXPECT_EQ(SciGems(gold), 8888);
        }
        if (c.made == Made::BothLinksOut) {
            std::ifstream in(elsewhere / "qra.dat", std::ios::binary);
            const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(kept, dat);
        }
    }
}

// A dangling link at each temporary name a save uses (the game's own and the
// runtime's of a run that is gone) is removed by name: the save goes through.
TEST(SaveOrder, DanglingLinksAtTheTemporaryNamesAreRemovedAndTheSaveGoesThrough) {
    GoldFolder gold;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string pid = std::to_string(gone);
    const std::string names[] = {"qra.sci.tmp", "qra.dat.tmp", "qra.sci.open", "qra.sci.tmp" + pid + ".1",
                                 "qra.dat.tmp" + pid + ".2"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Restore(gold);
        fs::create_symlink(gold.Run() / "nowhere" / name, gold.File(name));
        const Printed run = RunCalls(gold, std::string(kRaise) + ", " + kReadBack, "dangling");
        ASSERT_EQ(run.status, 0) << run.All();
        EXPECT_EQ(GemsInPlay(run), 7777) << run.All();
        EXPECT_EQ(SciGems(gold), 7777);
        EXPECT_EQ(DatGems(gold), 7777);
        EXPECT_EQ(gold.Names(), (std::vector<std::string>{"qra.dat", "qra.sci"}));
        EXPECT_FALSE(fs::exists(gold.Run() / "nowhere"));
    }
}

}  // namespace save_order_tests

#endif  // VELMOR_QUASIVEX_TEST
