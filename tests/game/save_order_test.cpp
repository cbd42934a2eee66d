// The newer whole save wins, and save names that hold no file never cost progress:
// quasivex_test starts over a folder holding the gold save (4,321 gems) and a run
// raises the gems to 7,777 and saves, while a write fails or the run is killed
// between the two files, a file's save number is forged, or the save names are
// links, FIFOs or folders; on a slow disk, saves in a row never hold the frame, a
// kill at any moment leaves a whole save, and a quit signal during the start's load
// says it cut the load. The test reads back what the next start puts in play, what
// is on disk and what was said.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "save_runs.h"
#include "support/sanitizer.h"
#include "support/temp_path.h"

namespace save_order_tests {

using namespace save_runs;
namespace fs = std::filesystem;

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
    Signalled result;
    // No child: nothing to signal (a kill of pid -1 would reach every process).
    if (child < 0) return result;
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

// A save number that is not a whole number from 1 to 2^52 (forged or damaged) in
// either file counts as none, and one line names the file: a save of 7,777 gems cut
// between the two files (qra.dat replaced, qra.sci not) is what the next start
// plays, and both files then hold it under the same valid number.
TEST(SaveOrder, AForgedSaveNumberNeverOutranksTheNewerSave) {
    GoldFolder gold;
    const struct {
        const char* what;
        const char* sci;  // the text between count's quotes
        const char* dat;  // the JSON value of save_count
    } forged[] = {
        {"2^53", "9007199254740992", "9007199254740992"},
        {"2^60", "1152921504606846976", "1152921504606846976"},
        {"infinity", "inf", "Infinity"},
        {"minus infinity", "-inf", "-Infinity"},
        {"not a number", "nan", "NaN"},
        {"-1", "-1", "-1"},
        {"zero", "0", "0"},
        {"a fraction", "1.5", "1.5"},
        {"1e300", "1e300", "1e300"},
        {"text", "12abc", "\"12abc\""},
        {"an empty value", "", "\"\""},
    };
    for (const auto& f : forged) {
        for (const bool inSci : {true, false}) {
            const char* file = inSci ? "qra.sci" : "qra.dat";
            SCOPED_TRACE(std::string(f.what) + " in " + file);
            Restore(gold);
            if (inSci)
                gold.WriteSci(IniWithCount(gold.GoldText(), f.sci));
            else
                gold.Write("qra.dat", DatWithValue(gold.Dat(), "save_count", f.dat));
            RunOptions options;
            options.switches = "-writefault +2:nospace";
            const Printed cut = RunCalls(gold, kRaise, "forged", options);
            ASSERT_EQ(cut.status, 0) << cut.All();
            EXPECT_TRUE(SaidLine(cut, {std::string("[QRA] ") + file + " in " + gold.Area(), "no valid save number"}))
                << cut.All();
            EXPECT_TRUE(SaidLine(cut, {"Could not write qra.sci", "no space left"})) << cut.All();
            EXPECT_EQ(SciGems(gold), 4321);
            EXPECT_EQ(DatGems(gold), 7777);
            const Printed next = RunCalls(gold, kReadBack, "forged_next");
            ASSERT_EQ(next.status, 0) << next.All();
            EXPECT_EQ(GemsInPlay(next), 7777) << next.All();
            EXPECT_EQ(SciGems(gold), 7777);
            EXPECT_EQ(DatGems(gold), 7777);
            const std::string sci = SciCountText(gold);
            const std::string dat = DatCountText(gold);
            EXPECT_TRUE(IntegerCountText(sci)) << sci;
            EXPECT_EQ(dat, "\"" + sci + "\"");
        }
    }
}

// The next save's number is one more than the largest valid one read, an earlier
// save's six-decimal number included; after 2^52 it starts again from 1 in both
// files, with one line, and the saves after it still tell the newer file.
TEST(SaveOrder, SaveNumbersGoOnFromTheLargestAndStartAgainFromOneAfterTwoToThe52) {
    GoldFolder gold;
    const struct {
        const char* what;
        const char* sci;
        const char* dat;
        const char* next;
    } cases[] = {
        {"an earlier save's six decimals in qra.sci", "41.000000", "\"7\"", "42"},
        {"an earlier save's real in qra.dat", "7", "41.000000", "42"},
        {"2^52 in both", "4503599627370496", "\"4503599627370496\"", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Restore(gold);
        gold.WriteSci(IniWithCount(gold.GoldText(), c.sci));
        gold.Write("qra.dat", DatWithValue(gold.Dat(), "save_count", c.dat));
        const Printed loaded = RunCalls(gold, kReadBack, "numbers");
        ASSERT_EQ(loaded.status, 0) << loaded.All();
        EXPECT_TRUE(GoldInPlay(loaded)) << loaded.All();
        EXPECT_FALSE(SaidLine(loaded, {"no valid save number"})) << loaded.All();
        EXPECT_EQ(SciCountText(gold), c.next);
        EXPECT_EQ(DatCountText(gold), std::string("\"") + c.next + "\"");
        EXPECT_EQ(
            SaidLine(loaded, {"[QRA] The save number passed 4503599627370496: it starts again from 1 in both files."}),
            std::string(c.next) == "1")
            << loaded.All();
    }
    // After the new start from 1, a save cut between the files still loses nothing:
    // the start's save is 2, the cut one 3 in qra.dat alone.
    RunOptions options;
    options.switches = "-writefault +2:nospace";
    ASSERT_EQ(RunCalls(gold, kRaise, "numbers_cut", options).status, 0);
    EXPECT_EQ(SciCountText(gold), "2");
    EXPECT_EQ(DatCountText(gold), "\"3\"");
    const Printed next = RunCalls(gold, kReadBack, "numbers_next");
    EXPECT_EQ(GemsInPlay(next), 7777) << next.All();
    EXPECT_EQ(SciCountText(gold), "4");
    EXPECT_EQ(SciGems(gold), 7777);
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

// ---- On a slow disk --------------------------------------------------------------
//
// quasivex_test's -flushdelay makes every flush of a replaced file or of its folder
// wait (200 ms here, a slow USB stick or a network home).

const char* const kSlowDisk = "-flushdelay 200";

// A scenario whose step 1 (its frame timed) makes `saves` saves, the i-th of
// 1,000 + i gems, then plays two more steps.
std::string SavesInOneStep(int saves) {
    std::string calls;
    for (int i = 1; i <= saves; ++i) {
        if (!calls.empty()) calls += ", ";
        calls += R"({"script": "scr_data_misc_set_value", "args": ["total_gems", )" + std::to_string(1000 + i) +
                 R"(]}, {"script": "scr_data_save", "args": []})";
    }
    return R"({"step": 1, "timed": true, "calls": [)" + calls + "]}";
}

// What step 1's frame took ("step 1 frame took X ms"); -1 when not said.
double FrameMs(const Printed& run) {
    const std::string head = "[ harness ] step 1 frame took ";
    for (const std::string& line : run.lines)
        if (line.rfind(head, 0) == 0) return std::strtod(line.c_str() + head.size(), nullptr);
    return -1;
}

struct Timed {
    double frameMs = 0;
    double runSeconds = 0;
};

// The quicker of two runs of `saves` saves in one step over the gold pair on the
// slow disk (a busy machine slows any one run): its step's frame and its whole run.
Timed BestOfTwo(const GoldFolder& gold, int saves) {
    Timed best{1e9, 1e9};
    for (int round = 0; round < 2; ++round) {
        Restore(gold);
        RunOptions options;
        options.switches = kSlowDisk;
        const auto began = std::chrono::steady_clock::now();
        const Printed run = RunSteps(gold, SavesInOneStep(saves), "slow_" + std::to_string(saves), options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_EQ(run.status, 0) << run.All();
        EXPECT_GE(FrameMs(run), 0) << run.All();
        best.frameMs = std::min(best.frameMs, FrameMs(run));
        best.runSeconds = std::min(best.runSeconds, seconds);
    }
    return best;
}

// Twenty saves in one step cost the frame what making their bytes costs (the frame
// waits for no flush), a save made while another waits takes its place (the run
// ends within 1.5 s of a run with a single save, not twenty flushed saves later),
// and the files hold the twentieth save.
TEST(SaveSlowDisk, TwentySavesInOneStepNeverHoldTheFrameAndOnlyTheNewestWaits) {
    GoldFolder gold;
    const Timed none = BestOfTwo(gold, 0);
    const Timed one = BestOfTwo(gold, 1);
    const Timed twenty = BestOfTwo(gold, 20);
    EXPECT_EQ(SciGems(gold), 1020);
    EXPECT_EQ(DatGems(gold), 1020);
    // Making a save's bytes takes about half a millisecond on a quiet machine (ten for
    // the twenty), several on a busy one, more under a sanitizer; one save waiting for
    // the one before it to reach the disk would cost the frame 800 ms (four flushes).
#if defined(VELMOR_TEST_SANITIZED)
    const double bound = 500;
#else
    const double bound = 150;
#endif
    GTEST_LOG_(INFO) << "step 1's frame: " << none.frameMs << " ms without saves, " << one.frameMs << " ms with one, "
                     << twenty.frameMs << " ms with twenty; the runs: " << none.runSeconds << " s, " << one.runSeconds
                     << " s, " << twenty.runSeconds << " s";
    EXPECT_LT(twenty.frameMs - none.frameMs, bound);
    EXPECT_LT(twenty.runSeconds - one.runSeconds, 1.5);
}

// SIGKILL at random moments of such a run (its start's load and save included):
// each file is whole, the next start plays the newer of the two by its number
// without a word of damage, and both files hold that afterwards.
TEST(SaveSlowDisk, AKillAtAnyMomentOfSuchARunLeavesAWholeSaveTheNextStartReads) {
    GoldFolder gold;
    Restore(gold);
    std::mt19937 random(178);
    // The run lasts about 4 s on this disk: the start's load flushes for 1.2 s.
    std::uniform_real_distribution<double> moment(0.0, 4.0);
    const std::string scenario =
        R"({"seed": 1, "steps": [)" + SavesInOneStep(20) + R"(], "end": {"steps": 100000000}})";
    for (int kill = 1; kill <= 20; ++kill) {
        const double at = moment(random);
        SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(at) + " s");
        {
            RunOptions options;
            options.switches = kSlowDisk;
            ChildRun run(gold, scenario, "kill", options);
            std::this_thread::sleep_for(std::chrono::duration<double>(at));
            run.Signal(SIGKILL);
            ASSERT_TRUE(run.Wait(30)) << "still running 30 s after SIGKILL";
        }
        // Each file whole; the newer by its number is the save to play.
        const double sciGems = SciGems(gold);
        const double datGems = DatGems(gold);
        ASSERT_GE(sciGems, 0) << "qra.sci does not read";
        ASSERT_GE(datGems, 0) << "qra.dat does not read";
        const std::string sciCount = SciCountText(gold);
        const std::string datCount = DatCountText(gold);
        ASSERT_TRUE(IntegerCountText(sciCount)) << sciCount;
        ASSERT_TRUE(datCount.size() > 2 && IntegerCountText(datCount.substr(1, datCount.size() - 2))) << datCount;
        const double newer =
            std::stoll(datCount.substr(1, datCount.size() - 2)) > std::stoll(sciCount) ? datGems : sciGems;
        const Printed next = RunCalls(gold, kReadBack, "kill_next");
        ASSERT_EQ(next.status, 0) << next.All();
        EXPECT_EQ(GemsInPlay(next), newer) << next.All();
        EXPECT_FALSE(SaidLine(next, {"is not read"})) << next.All();
        EXPECT_FALSE(SaidLine(next, {"could not be read"})) << next.All();
        EXPECT_EQ(SciGems(gold), newer);
        EXPECT_EQ(DatGems(gold), newer);
        EXPECT_EQ(gold.Names(), (std::vector<std::string>{"qra.dat", "qra.sci"}));
    }
}

// SIGTERM while the start's load waits on the disk (every flush 1 s): the run ends
// with one line saying the load was cut and the files were left as they were, and
// they were: the next start plays the gold.
TEST(SaveSlowDisk, ASigtermDuringTheStartsLoadSaysItCutTheLoadAndLeavesTheFiles) {
    GoldFolder gold;
    Restore(gold);
    RunOptions options;
    options.switches = "-flushdelay 1000";
    ChildRun run(gold, R"({"seed": 1, "steps": [], "end": {"steps": 100000000}})", "cut_load", options);
    ASSERT_TRUE(run.WaitForLine("[QRA] Loading encrypted INI...", 60)) << run.Lines().All();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.Wait(30)) << "still running 30 s after SIGTERM\n" << run.Lines().All();
    const Printed printed = run.Lines();
    EXPECT_EQ(printed.status, 0) << printed.All();
    const std::string cut = "[QRA] The load of the save data was cut short by a quit signal: the save files in " +
                            gold.Area() + " are left as they were.";
    EXPECT_EQ(std::count(printed.lines.begin(), printed.lines.end(), cut), 1) << printed.All();
    EXPECT_FALSE(SaidLine(printed, {"[QRA] SAVING DATA..."})) << printed.All();
    EXPECT_EQ(gold.Read("qra.sci"), gold.Sci());
    EXPECT_EQ(gold.Read("qra.dat"), gold.Dat());
    const Printed next = RunCalls(gold, kReadBack, "cut_load_next");
    ASSERT_EQ(next.status, 0) << next.All();
    EXPECT_TRUE(GoldInPlay(next)) << next.All();
}

}  // namespace save_order_tests

#endif  // VELMOR_QUASIVEX_TEST
