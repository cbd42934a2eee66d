// The platform scripts with Steam on, in this process: a variant of the game's image
// that carries a Steam app id, loaded with the program's link while the runner
// opens the Steam test double (VELMOR_STEAM_API), so the double's call log shows
// what the scripts ask of the platform.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../services/steam_double/steam_double_control.h"
#include "core/code/code.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "core/static_tables.h"
#include "game_assets.h"
#include "game_image.h"
#include "game_inventory.h"
#include "platform/dialog/message_box.h"
#include "platform/time/clock.h"
#include "qsl.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"
#include "runner/builtin_families.h"
#include "runner/loader/game_data.h"
#include "runner/run_state.h"
#include "runner/session/runner_reset.h"
#include "runner/variables/builtin_variables.h"
#include "runner/world/instance/instance.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"
#include "runner_setup.h"
#include "services/steam/steam.h"
#include "stdlib/date_builtins.h"
#include "support/log_capture.h"
#include "support/render/real_device.h"
#include "support/temp_path.h"

namespace platform_scripts_tests {

namespace fs = std::filesystem;
using qsl::Value;
namespace gv = qsl::gv;
namespace scr = qsl::scr;

std::vector<std::string> LinesWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

class PlatformScripts : public ::testing::Test {
protected:
    void SetUp() override {
        startFolder_ = fs::current_path();  // loading a game moves into its folder
        ASSERT_TRUE(double_.Open(VELMOR_STEAM_DOUBLE)) << dlerror();
        double_.Reset();
        double_.SetAppId(12345);
        std::string pattern = ProcessTempPath("platform_scripts_XXXXXX");
        folder_ = mkdtemp(pattern.data());
        ::setenv(STEAM_LIBRARY_VARIABLE, VELMOR_STEAM_DOUBLE, 1);
        ::setenv("XDG_DATA_HOME", (folder_ / "xdg").c_str(), 1);

        // The game's image with an app id.
        gameinv::Inventory inv;
        std::string error;
        ASSERT_TRUE(gameinv::Inventory_Load(VELMOR_GAME_INVENTORY, inv, error)) << error;
        inv.game.steamAppId = 12345;
        const std::vector<uint8_t> image = gameimage::GameImage_Build(inv);
        const std::string path = (folder_ / "data.win").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

        ASSERT_TRUE(PrepareRunnerForGame());
        LogCapture log;
        ASSERT_TRUE(ReadGameImage(path) && Script_Prepare()) << GameData_LastError() << "\n" << log.Text();
        room_ = std::make_unique<CRoom>();
        RunVars.Room = room_.get();
        // The scripts run with an instance as self, as the game runs them.
        self_ = new CInstance(0.0f, 0.0f, 100001, game::obj::manager_game, true);
        Instance_AddToIdHash(self_);
        room_->activeInstances.InsertByDepth(self_);
        frame_ = std::make_unique<qsl::ScriptFrame>(self_, self_, 0, nullptr, scratch_);
        ASSERT_TRUE(Steam_IsInitialised()) << log.Text();
        Steam_Tick();  // the statistics arrive
        ASSERT_EQ(Builtin("steam_stats_ready").Number(), 1.0);
        double_.KeepCallLog(true);
        Call(scr::data_initialize);
        double_.ClearCallLog();
    }
    void TearDown() override {
        frame_.reset();
        RunVars.Room = nullptr;
        room_.reset();
        Steam_Shutdown();
        Steam_ForgetFailure();
        Steam_Configure(0, "");
        GameData_Free();
        Runner_FreeModules();
        Graphics_Shutdown();
        Window_Destroy();
        Clock_ReleaseWallClock();
        Date_SetLocalTime(true);
        GameData_SetRegistries(GameData_DefaultRegistries());
        ::unsetenv(STEAM_LIBRARY_VARIABLE);
        ::unsetenv("XDG_DATA_HOME");
        double_.Close();
        fs::current_path(startFolder_);
        fs::remove_all(folder_);
    }

    template <class F, class... A>
    Value Call(const F& what, const A&... args) {
        return frame_->call(what, args...);
    }
    // A builtin by name (the platform's own queries the game does not call).
    Value Builtin(const char* name, std::vector<Value> args = {}) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        std::vector<ScriptValue> raw;
        for (Value& v : args) raw.push_back(*v.raw());
        Value result = Value::Undefined();
        Builtin_CallByIndex(index, *result.raw(), nullptr, nullptr, static_cast<int32_t>(raw.size()), raw.data());
        return result;
    }
    qsl::VarRef Global(const qsl::GameVar& v) { return frame_->global[v]; }
    fs::path SaveFile(const std::string& name) const { return folder_ / "xdg" / "Quasivex" / name; }
    std::string Read(const std::string& name) const {
        std::ifstream in(SaveFile(name), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::string Calls() const { return double_.CallLog(); }

    SteamDoubleControl double_;
    fs::path startFolder_;
    fs::path folder_;
    std::unique_ptr<CRoom> room_;
    Value scratch_;
    CInstance* self_ = nullptr;
    std::unique_ptr<qsl::ScriptFrame> frame_;
};

TEST_F(PlatformScripts, StatisticsAreSentInOrderFromTheSaveData) {
    Call(scr::data_stats_set_value, "gems_collected", 31);
    Call(scr::steam_stats_update);
    const std::vector<std::string> sets = LinesWith(Calls(), "SetStat(");
    const char* names[] = {
        "stat_gems_collected",    "stat_rocks_destroyed", "stat_mines_exploded", "stat_enemies_destroyed",
        "stat_minions_destroyed", "stat_hits_taken",      "stat_total_deaths",   "stat_emeralds",
        "stat_upgrade_points",    "stat_ships",           "stat_bosses_defeated"};
    ASSERT_EQ(sets.size(), std::size(names)) << Calls();
    for (size_t i = 0; i < sets.size(); ++i) EXPECT_NE(sets[i].find(names[i]), std::string::npos) << sets[i];
    EXPECT_NE(sets[0].find("int 31"), std::string::npos) << sets[0];
}

TEST_F(PlatformScripts, CountAchievementsAreSetOnlyOnTheExactCountAndOnlyOnce) {
    Global(gv::stat_emeralds) = 17;
    Call(scr::steam_ach_update);
    EXPECT_EQ(Calls().find("SetAchievement(ach_emeralds)"), std::string::npos) << Calls();
    Global(gv::stat_emeralds) = 19;
    Call(scr::steam_ach_update);
    EXPECT_EQ(Calls().find("SetAchievement(ach_emeralds)"), std::string::npos) << Calls();
    Global(gv::stat_emeralds) = 18;
    Call(scr::steam_ach_update);
    EXPECT_EQ(LinesWith(Calls(), "SetAchievement(ach_emeralds)").size(), 1u) << Calls();
    Call(scr::steam_ach_update);  // achieved now: not set again
    Call(scr::steam_ach_set_achieved, "ach_emeralds");
    EXPECT_EQ(LinesWith(Calls(), "SetAchievement(ach_emeralds)").size(), 1u) << Calls();
    // The other three at their counts.
    Global(gv::stat_upgrade_points) = 18;
    Global(gv::stat_ships) = 10;
    Global(gv::stat_bosses_defeated) = 6;
    Call(scr::steam_ach_update);
    for (const char* ach : {"ach_upgrade_points", "ach_ships", "ach_bosses_defeated"})
        EXPECT_EQ(LinesWith(Calls(), std::string("SetAchievement(") + ach + ")").size(), 1u) << ach << Calls();
}

TEST_F(PlatformScripts, ResetLeavesOneShip) {
    Call(scr::steam_stats_reset);
    EXPECT_NE(Calls().find("ResetAllStats(1)"), std::string::npos) << Calls();
    EXPECT_EQ(Builtin("steam_get_stat_int", {"stat_ships"}).Number(), 1.0);
}

TEST_F(PlatformScripts, CloudCopyRoundTripsAndAnEmptyCloudReadKeepsTheLocalFile) {
    const std::string saved = Read("qra.sci");
    ASSERT_FALSE(saved.empty());
    { std::ofstream(SaveFile("qra.sci"), std::ios::binary) << "damaged"; }
    Call(scr::steam_cloud_get_file, "qra.sci");
    EXPECT_EQ(Read("qra.sci"), saved);

    // An empty cloud copy does not replace the local save.
    Builtin("steam_file_write", {"qra.sci", "", 0});
    Call(scr::steam_cloud_get_file, "qra.sci");
    EXPECT_EQ(Read("qra.sci"), saved);
    EXPECT_FALSE(fs::exists(SaveFile("qra.sci.tmp")));
}

TEST_F(PlatformScripts, DeleteRemovesTheCloudCopies) {
    EXPECT_EQ(Builtin("steam_file_exists", {"qra.sci"}).Number(), 1.0);
    Call(scr::data_delete);
    EXPECT_EQ(Builtin("steam_file_exists", {"qra.sci"}).Number(), 0.0);
    EXPECT_FALSE(fs::exists(SaveFile("qra.sci")));
    EXPECT_FALSE(fs::exists(SaveFile("qra.dat")));
}

// A "qra.dat" that decodes but lacks one of its four groups is not loaded: the load
// says it failed and starts fresh data.
TEST_F(PlatformScripts, AMapFileLackingAGroupCountsAsFailed) {
    Call(scr::data_delete);  // no local or cloud save left
    Value root = Call(qsl::fn::ds_map_create);
    for (const char* group : {"stages", "ships", "stats"})
        Call(qsl::fn::ds_map_add_map, root, group, Call(qsl::fn::ds_map_create));
    Value misc = Call(qsl::fn::ds_map_create);
    Call(qsl::fn::ds_map_add, misc, "volume_music", 3);
    Call(qsl::fn::ds_map_add, root, "misc", misc);  // a number, not a nested map
    Call(qsl::fn::ds_map_secure_save, root, Value(frame_->self[qsl::bv::working_directory]) + "qra.dat");
    ASSERT_TRUE(fs::exists(SaveFile("qra.dat")));

    MessageCapture messages;
    Call(scr::data_load);
    // Fresh data, the failed map file kept beside it as a copy.
    EXPECT_NE(messages.Text().find("[QRA] Loading encrypted DAT ...\n[QRA] Failed loading encrypted DAT. "
                                   "Initializing data...\n"),
              std::string::npos)
        << messages.Text();
    EXPECT_NE(messages.Text().find("Damaged files kept as: qra.dat.damaged\nINITIALIZE DATA...\n"), std::string::npos)
        << messages.Text();
    EXPECT_EQ(messages.Text().find("Encrypted DAT ok"), std::string::npos) << messages.Text();
    EXPECT_EQ(Value(Global(gv::volume_music)).Number(), 8.0);
}

// The width and height a PNG file's header gives; 0 x 0 when it is no PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto word = [&](size_t at) {
        return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3]));
    };
    return {word(16), word(20)};
}

// The picture is named by the date (2015-07-04 09:05:07 UTC here) with plain
// numbers; in a window it is the whole window, in full screen only the game
// picture at (surface_x, surface_y) of view 0's port size; the platform gets it
// with the port size.
TEST_F(PlatformScripts, ScreenshotIsNamedByTheDateAndHoldsTheWindowOrTheGamePicture) {
    Date_SetLocalTime(false);
    Clock_FixWallSeconds(1436000707);
    frame_->self[qsl::bv::view_wport[0]] = 200;
    frame_->self[qsl::bv::view_hport[0]] = 120;
    Global(gv::surface_x) = 10;
    Global(gv::surface_y) = 20;
    const std::string name = "screenshot_2015-7-4_9-5-7.png";

    Call(scr::steam_screenshot_share);
    ASSERT_TRUE(fs::exists(SaveFile(name))) << Calls();
    EXPECT_EQ(PngSize(Read(name)), (std::pair<uint32_t, uint32_t>{400, 240}));
    EXPECT_NE(Calls().find("AddScreenshotToLibrary("), std::string::npos) << Calls();
    EXPECT_NE(Calls().find(name), std::string::npos) << Calls();
    EXPECT_NE(Calls().find(", 200, 120)"), std::string::npos) << Calls();

    fs::remove(SaveFile(name));
    Builtin("window_set_fullscreen", {1});
    if (Builtin("window_get_fullscreen").Number() != 1.0) GTEST_SKIP() << "no full screen on this display";
    Call(scr::steam_screenshot_share);
    EXPECT_EQ(PngSize(Read(name)), (std::pair<uint32_t, uint32_t>{200, 120}));
}

}  // namespace platform_scripts_tests
