// The save files on the real program: quasivex_test runs scr_data_load (and other
// save-data scripts) over a save folder the test seeds, and the test reads back the
// log and the files, "qra.sci" through the harness's decoder.
#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "save_runs.h"
#include "sci_codec.h"

namespace save_files_tests {

using namespace save_runs;
namespace fs = std::filesystem;

const std::vector<std::string> kIniLoad = {"[QRA] Loading encrypted INI...", "[QRA] SAVING DATA..."};
const std::vector<std::string> kDatLoad = {"[QRA] Loading encrypted DAT ...",
                                           "[QRA] Encrypted DAT ok. Loading ds_maps...", "[QRA] SAVING DATA..."};
const std::vector<std::string> kFresh = {"[QRA] Initializing data...", "INITIALIZE DATA...", "[QRA] SAVING DATA..."};
// A damaged map file alone: fresh data in play, a copy of the file kept, and the
// fresh data not written over it.
const std::vector<std::string> kFailedDat = {
    "[QRA] Loading encrypted DAT ...",
    "[QRA] Failed loading encrypted DAT. Initializing data...",
    "[QRA] The save files could not be read; playing on fresh data, the files are left as they are until progress "
    "changes. Damaged files kept as: qra.dat.damaged",
    "INITIALIZE DATA...",
    "[QRA] SAVING DATA...",
    "[QRA] No progress since the save files failed to load: they are left as they are."};

// A pair written by the game with the music volume at `volume` (fresh data otherwise).
void SeedPair(const SaveFolder& folder, int volume, const std::string& tag) {
    const Printed run = RunCalls(folder,
                                 R"({"script": "scr_data_load"},
                                    {"script": "scr_data_misc_set_value", "args": ["volume_music", )" +
                                     std::to_string(volume) + R"(]}, {"script": "scr_data_save"})",
                                 tag);
    ASSERT_EQ(run.status, 0) << run.All();
    ASSERT_TRUE(folder.Has("qra.dat") && folder.Has("qra.sci"));
}

// An INI text in the game's layout for fresh data with a few values changed, the
// section `skip` left out.
std::string IniText(const std::string& skip = "") {
    std::string text;
    for (int i = 1; i <= 6; ++i) {
        text += "[STAGE" + std::to_string(i) + "]\r\nindex=\"9\"\r\nunlocked=\"1.000000\"\r\ncleared=\"" +
                std::string(i <= 2 ? "1.000000" : "0.000000") + "\"\r\nboss_time=\"" +
                std::string(i == 1 ? "42.125000" : "0.000000") + "\"\r\n";
    }
    for (int i = 1; i <= 10; ++i) {
        if ("SHIP" + std::to_string(i) == skip) continue;
        text += "[SHIP" + std::to_string(i) + "]\r\nname=\"S-" + std::to_string(i) + "\"\r\nprice=\"" +
                std::to_string(i * 10) + ".000000\"\r\nunlocked=\"1.000000\"\r\npurchased=\"1.000000\"\r\n" +
                "defense=\"2.000000\"\r\nattack=\"2.000000\"\r\nmobility=\"2.000000\"\r\nmax_stats=\"5.000000\"\r\n";
    }
    text += "[STATS]\r\nships=\"4.000000\"\r\ngems_collected=\"1234.000000\"\r\n";
    text += "[MISC]\r\nvolume_music=\"3.000000\"\r\ntotal_gems=\"abc\"\r\nfirst_play=\"0.000000\"\r\n";
    return text;
}

// The table of starts: the log after "[QRA] LOADING DATA..." and the files after a load.
TEST(SaveFiles, EmptyFolderStartsFreshAndWritesBothFiles) {
    SaveFolder folder;
    const Printed run = RunLoad(folder, "empty");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_EQ(run.LoadLog(), kFresh) << run.All();
    // Steam is off in the shipped image: the fetch and the save's upload each say so.
    const std::vector<std::string> load = run.FirstLoad();
    EXPECT_EQ(std::count(load.begin(), load.end(), "[ QRA ] Steam Cloud is not enabled."), 2) << run.All();
    ASSERT_TRUE(folder.Has("qra.dat"));
    const Ini ini = ParseIni(folder.SciText());
    EXPECT_EQ(ini.size(), 19u);  // the 18 of the game and the save's number
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(ini.at("STAGE" + std::to_string(i)).size(), 10u) << i;
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(ini.at("SHIP" + std::to_string(i)).size(), 13u) << i;
    EXPECT_EQ(ini.at("STATS").size(), 12u);
    EXPECT_EQ(ini.at("MISC").size(), 13u);
    EXPECT_EQ(ini.at("MISC").at("volume_music"), "8.000000");
    EXPECT_EQ(ini.at("SHIP4").at("price"), "200.000000");
    EXPECT_EQ(ini.at("SHIP4").at("name"), "DAB-7");
    EXPECT_EQ(ini.at("STAGE6").at("unlocked"), "0.000000");
    // Lines end with CR LF; the file on disk is "3:", hex digits and ":" only.
    EXPECT_NE(folder.SciText().find("volume_music=\"8.000000\"\r\n"), std::string::npos);
    const std::string disk = folder.Read("qra.sci");
    ASSERT_EQ(disk.compare(0, 2, "3:"), 0);
    EXPECT_EQ(disk.find_first_not_of("0123456789ABCDEF:", 2), std::string::npos);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"qra.dat", "qra.sci"}));
}

TEST(SaveFiles, SciOnlyLoadsTheIniAndWritesTheDat) {
    SaveFolder folder;
    folder.WriteSci(IniText());
    const Printed run = RunLoad(folder, "sci_only");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_EQ(run.LoadLog(), kIniLoad) << run.All();
    EXPECT_TRUE(folder.Has("qra.dat"));
    const Ini ini = ParseIni(folder.SciText());
    EXPECT_EQ(ini.at("MISC").at("volume_music"), "3.000000");
    EXPECT_EQ(ini.at("STAGE1").at("boss_time"), "42.125000");
    EXPECT_EQ(ini.at("SHIP3").at("name"), "S-3");
    // index is the section's number whatever the file says; a non-numeric value reads as 0.
    EXPECT_EQ(ini.at("STAGE2").at("index"), "2.000000");
    EXPECT_EQ(ini.at("MISC").at("total_gems"), "0.000000");
    // Keys the file lacks take their defaults.
    EXPECT_EQ(ini.at("MISC").at("volume_sfx"), "8.000000");
    EXPECT_EQ(ini.at("STAGE6").at("unlocked"), "1.000000");
}

TEST(SaveFiles, ValidDatOnlyLoadsTheMapAndWritesTheSci) {
    SaveFolder folder;
    SeedPair(folder, 5, "dat_seed");
    folder.Remove("qra.sci");
    const Printed run = RunLoad(folder, "dat_only");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_EQ(run.LoadLog(), kDatLoad) << run.All();
    EXPECT_EQ(ParseIni(folder.SciText()).at("MISC").at("volume_music"), "5.000000");
}

TEST(SaveFiles, BothFilesReadOnlyTheIniAndRewriteTheDatFromIt) {
    SaveFolder folder;
    SeedPair(folder, 5, "both_seed");
    // Of one save with the dat (the same save number): the INI is read first.
    const double count = DatNumber(folder.Read("qra.dat"), "save_count");
    ASSERT_GT(count, 0);
    folder.WriteSci(IniText() + "[SAVE]\r\ncount=\"" + std::to_string(count) + "\"\r\n");
    const Printed run = RunLoad(folder, "both");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_EQ(run.LoadLog(), kIniLoad) << run.All();
    // The dat now holds the INI's values: loaded alone it gives them.
    folder.Remove("qra.sci");
    const Printed again = RunLoad(folder, "both_dat");
    EXPECT_EQ(again.LoadLog(), kDatLoad) << again.All();
    EXPECT_EQ(ParseIni(folder.SciText()).at("MISC").at("volume_music"), "3.000000");
}

TEST(SaveFiles, DamagedDatOnlyStartsFreshWithoutWritingOverIt) {
    const std::string damaged[] = {"not a map", std::string(64, '\xA5'), ""};
    for (const std::string& bytes : damaged) {
        SaveFolder folder;
        folder.Write("qra.dat", bytes);
        const Printed run = RunLoad(folder, "damaged_dat");
        ASSERT_EQ(run.status, 0) << run.All();
        EXPECT_EQ(run.LoadLog(), kFailedDat) << run.All();
        EXPECT_EQ(folder.Read("qra.dat"), bytes);
        EXPECT_EQ(folder.Read("qra.dat.damaged"), bytes);
        EXPECT_FALSE(folder.Has("qra.sci"));
    }
}

TEST(SaveFiles, DamagedOrPlainSciBesideAValidDatKeepsTheDatsProgress) {
    const std::string scis[] = {
        "garbage",                                                            // no map line
        "[MISC]\r\nvolume_music=\"2.000000\"\r\n",                            // left plain
        harness::Sci_Encode("AAAAAAAAAAAAAAAAAAAAAAAAA", IniText()),          // another key
        harness::Sci_Encode(VELMOR_GAME_SAVE_KEY, "no section here\r\n"),     // no section line
        harness::Sci_Encode(VELMOR_GAME_SAVE_KEY, IniText()).substr(0, 100),  // cut in a byte
        harness::Sci_Encode(VELMOR_GAME_SAVE_KEY, IniText()).substr(0, 30),   // cut in the key
    };
    for (const std::string& sci : scis) {
        SaveFolder folder;
        SeedPair(folder, 5, "plain_seed");
        folder.Write("qra.sci", sci);
        const Printed run = RunLoad(folder, "plain_sci");
        ASSERT_EQ(run.status, 0) << run.All();
        // One line says why qra.sci is not read; the map file's progress is loaded.
        std::vector<std::string> log = run.LoadLog();
        ASSERT_FALSE(log.empty()) << run.All();
        EXPECT_EQ(log.front().rfind("[QRA] qra.sci in ", 0), 0u) << run.All();
        log.erase(log.begin());
        EXPECT_EQ(log, kDatLoad) << sci << "\n" << run.All();
        EXPECT_EQ(ParseIni(folder.SciText()).at("MISC").at("volume_music"), "5.000000") << sci;
    }
}

TEST(SaveFiles, AMissingShipSectionTakesTheDefaults) {
    SaveFolder folder;
    folder.WriteSci(IniText("SHIP7"));
    const Printed run = RunLoad(folder, "no_ship7");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_EQ(run.LoadLog(), kIniLoad) << run.All();
    const Ini ini = ParseIni(folder.SciText());
    const std::map<std::string, std::string> ship7 = {
        {"index", "7.000000"},       {"name", "NAME"},           {"price", "0.000000"},        {"unlocked", "0.000000"},
        {"purchased", "0.000000"},   {"defense", "1.000000"},    {"attack", "1.000000"},       {"mobility", "1.000000"},
        {"defense_inc", "0.000000"}, {"attack_inc", "0.000000"}, {"mobility_inc", "0.000000"}, {"feature", "0.000000"},
        {"max_stats", "3.000000"},
    };
    EXPECT_EQ(ini.at("SHIP7"), ship7);
    EXPECT_EQ(ini.at("SHIP6").at("name"), "S-6");
}

// A whole INI of a few sections (a scenario's save) is read when no map file can
// stand in for it: alone, or beside a map file that does not load.
TEST(SaveFiles, AWholeIniOfFewSectionsIsReadWhenNoMapFileLoads) {
    const std::string few = "[STAGE3]\r\ncleared=\"1.000000\"\r\n[MISC]\r\nvolume_music=\"4.000000\"\r\n";
    for (const bool damagedDat : {false, true}) {
        SaveFolder folder;
        folder.WriteSci(few);
        if (damagedDat) folder.Write("qra.dat", "not a map");
        const Printed run = RunLoad(folder, "few_sections");
        ASSERT_EQ(run.status, 0) << run.All();
        EXPECT_EQ(run.LoadLog().back(), "[QRA] SAVING DATA...") << run.All();
        const Ini ini = ParseIni(folder.SciText());
        EXPECT_EQ(ini.at("STAGE3").at("cleared"), "1.000000") << damagedDat;
        EXPECT_EQ(ini.at("MISC").at("volume_music"), "4.000000") << damagedDat;
    }
}

// A qra.sci that unwraps to no text at all holds no progress: the start is a first
// start (fresh data, both files written), with nothing kept or held.
TEST(SaveFiles, AnEmptyIniCountsAsNoSave) {
    SaveFolder folder;
    folder.WriteSci("");
    const Printed run = RunLoad(folder, "empty_ini");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_EQ(run.LoadLog(), kFresh) << run.All();
    EXPECT_EQ(ParseIni(folder.SciText()).at("MISC").at("volume_music"), "8.000000");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"qra.dat", "qra.sci"}));
}

// Save then load keeps every number to six decimals and every name.
TEST(SaveFiles, SaveThenLoadKeepsNumbersAndNames) {
    SaveFolder folder;
    Printed run = RunCalls(folder, R"({"script": "scr_data_load"},
        {"script": "scr_data_stage_set_value", "args": [3, "boss_time", 71.123456]},
        {"script": "scr_data_ship_set_value", "args": [5, "name", "Zed 9 = x"]},
        {"script": "scr_data_ship_set_value", "args": [2, "price", 0.000001]},
        {"script": "scr_data_stats_set_value", "args": ["gems_collected", 987654321]},
        {"script": "scr_data_misc_set_value", "args": ["volume_sfx", 2.5]},
        {"script": "scr_data_save"})",
                           "roundtrip_save");
    ASSERT_EQ(run.status, 0) << run.All();
    const std::string saved = folder.SciText();
    const Ini ini = ParseIni(saved);
    EXPECT_EQ(ini.at("STAGE3").at("boss_time"), "71.123456");
    EXPECT_EQ(ini.at("SHIP2").at("price"), "0.000001");
    EXPECT_EQ(ini.at("STATS").at("gems_collected"), "987654321.000000");
    EXPECT_EQ(ini.at("MISC").at("volume_sfx"), "2.500000");
    run = RunLoad(folder, "roundtrip_load");
    EXPECT_EQ(run.LoadLog(), kIniLoad) << run.All();
    // Every value comes back as it was written (the order of sections and keys is the
    // INI writer's); only the save's number has grown, by the loads' own saves.
    Ini reloaded = ParseIni(folder.SciText());
    EXPECT_GT(std::stod(reloaded.at("SAVE").at("count")), std::stod(ini.at("SAVE").at("count")));
    reloaded.erase("SAVE");
    Ini written = ini;
    written.erase("SAVE");
    EXPECT_EQ(reloaded, written);
    EXPECT_EQ(ini.at("SHIP5").at("name"), "Zed 9 = x");
}

// Opened and closed without writes: the same INI text wrapped again, nothing left
// beside it. (A file of its own, which the game's start-up load leaves alone.)
TEST(SaveFiles, OpenAndCloseWithoutWritesRewrapsTheSameText) {
    SaveFolder folder;
    const std::string text = IniText();
    folder.Write("other.sci", harness::Sci_Encode(VELMOR_GAME_SAVE_KEY, text) + "\r\n");
    const Printed run = RunCalls(
        folder, R"({"script": "ini_open_protect", "args": ["other.sci"]}, {"script": "ini_close_protect"})", "reopen");
    ASSERT_EQ(run.status, 0) << run.All();
    const std::string disk = folder.Read("other.sci");
    EXPECT_EQ(disk, harness::Sci_Encode(VELMOR_GAME_SAVE_KEY, text));  // one line, no line end
    EXPECT_FALSE(folder.Has("other.sci.open"));
    EXPECT_FALSE(folder.Has("other.sci.tmp"));
}

TEST(SaveFiles, TemporaryFilesOfAnInterruptedSaveChangeNothing) {
    SaveFolder folder;
    SeedPair(folder, 6, "temp_seed");
    folder.Write("qra.sci.tmp", "3:00:00");
    folder.Write("qra.sci.open", "[MISC]\r\nvolume_music=\"1.000000\"\r\n");
    folder.Write("qra.dat.tmp", "half a map");
    const Printed run = RunLoad(folder, "temps");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_EQ(run.LoadLog(), kIniLoad) << run.All();
    EXPECT_EQ(ParseIni(folder.SciText()).at("MISC").at("volume_music"), "6.000000");
    // The dat written by that load is good too.
    folder.Remove("qra.sci");
    const Printed again = RunLoad(folder, "temps_dat");
    EXPECT_EQ(again.LoadLog(), kDatLoad) << again.All();
    EXPECT_EQ(ParseIni(folder.SciText()).at("MISC").at("volume_music"), "6.000000");
}

TEST(SaveFiles, DeleteWithSteamOffRemovesTheTwoLocalFilesOnly) {
    SaveFolder folder;
    folder.Write("keep.txt", "other");
    const Printed run = RunCalls(folder, R"({"script": "scr_data_load"}, {"script": "scr_data_delete"})", "delete");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"keep.txt"}));
}

}  // namespace save_files_tests

#endif  // VELMOR_QUASIVEX_TEST
