// Steam through the test double: start-up decided by the app id alone, the library
// loaded only by an absolute path, the start and shut-down steps in order, the
// per-step pump, failures that leave the run going, and the 80 steam_* builtins
// with Steam off and on.
#include "services/steam/steam.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "steam_double/steam_double_control.h"
#include "support/log_capture.h"
#include "support/temp_path.h"

namespace fs = std::filesystem;

namespace {

// What a builtin answers while Steam is off.
enum class Off { MinusOne, Zero, EmptyText, Int64MinusOne, Undefined };

struct SteamRow {
    const char* name;
    int32_t argc;
    Off off;
};

// The builtins in their registration order, with their argument counts and Off values.
const SteamRow kSteamRows[] = {
    {"steam_activate_overlay", 1, Off::MinusOne},
    {"steam_is_overlay_enabled", 0, Off::MinusOne},
    {"steam_is_overlay_activated", 0, Off::MinusOne},
    {"steam_get_persona_name", 0, Off::EmptyText},
    {"steam_initialised", 0, Off::Zero},
    {"steam_is_cloud_enabled_for_app", 0, Off::MinusOne},
    {"steam_is_cloud_enabled_for_account", 0, Off::MinusOne},
    {"steam_file_persisted", 1, Off::MinusOne},
    {"steam_get_quota_total", 0, Off::MinusOne},
    {"steam_get_quota_free", 0, Off::MinusOne},
    {"steam_file_write", 3, Off::MinusOne},
    {"steam_file_write_file", 2, Off::MinusOne},
    {"steam_file_read", 1, Off::EmptyText},
    {"steam_file_delete", 1, Off::MinusOne},
    {"steam_file_exists", 1, Off::MinusOne},
    {"steam_file_size", 1, Off::MinusOne},
    {"steam_file_share", 1, Off::MinusOne},
    {"steam_publish_workshop_file", 4, Off::MinusOne},
    {"steam_is_screenshot_requested", 0, Off::MinusOne},
    {"steam_send_screenshot", 3, Off::MinusOne},
    {"steam_is_user_logged_on", 0, Off::MinusOne},
    {"steam_get_user_steam_id", 0, Off::Int64MinusOne},
    {"steam_current_game_language", 1, Off::EmptyText},
    {"steam_available_languages", 1, Off::EmptyText},
    {"steam_activate_overlay_browser", 1, Off::Zero},
    {"steam_activate_overlay_user", 2, Off::Zero},
    {"steam_activate_overlay_store", 1, Off::Zero},
    {"steam_get_user_persona_name", 1, Off::Zero},
    {"steam_set_achievement", 1, Off::MinusOne},
    {"steam_get_achievement", 1, Off::MinusOne},
    {"steam_clear_achievement", 1, Off::MinusOne},
    {"steam_set_stat_int", 2, Off::MinusOne},
    {"steam_set_stat_float", 2, Off::MinusOne},
    {"steam_set_stat_avg_rate", 3, Off::MinusOne},
    {"steam_get_stat_int", 1, Off::MinusOne},
    {"steam_get_stat_float", 1, Off::MinusOne},
    {"steam_get_stat_avg_rate", 1, Off::MinusOne},
    {"steam_reset_all_stats", 0, Off::Undefined},
    {"steam_reset_all_stats_achievements", 0, Off::Undefined},
    {"steam_stats_ready", 0, Off::MinusOne},
    {"steam_create_leaderboard", 3, Off::MinusOne},
    {"steam_upload_score", 2, Off::MinusOne},
    {"steam_download_scores_around_user", 3, Off::MinusOne},
    {"steam_download_scores", 3, Off::MinusOne},
    {"steam_download_friends_scores", 1, Off::MinusOne},
    {"steam_upload_score_buffer", 3, Off::MinusOne},
    {"steam_get_app_id", 0, Off::MinusOne},
    {"steam_get_user_account_id", 0, Off::MinusOne},
    {"steam_ugc_download", 2, Off::MinusOne},
    {"steam_ugc_create_item", 2, Off::MinusOne},
    {"steam_ugc_start_item_update", 2, Off::Undefined},
    {"steam_ugc_set_item_title", 2, Off::MinusOne},
    {"steam_ugc_set_item_description", 2, Off::MinusOne},
    {"steam_ugc_set_item_visibility", 2, Off::MinusOne},
    {"steam_ugc_set_item_tags", 2, Off::MinusOne},
    {"steam_ugc_set_item_content", 2, Off::MinusOne},
    {"steam_ugc_set_item_preview", 2, Off::MinusOne},
    {"steam_ugc_submit_item_update", 2, Off::MinusOne},
    {"steam_ugc_get_item_update_progress", 2, Off::MinusOne},
    {"steam_ugc_subscribe_item", 1, Off::MinusOne},
    {"steam_ugc_unsubscribe_item", 1, Off::MinusOne},
    {"steam_ugc_num_subscribed_items", 0, Off::MinusOne},
    {"steam_ugc_get_subscribed_items", 1, Off::MinusOne},
    {"steam_ugc_get_item_install_info", 2, Off::MinusOne},
    {"steam_ugc_get_item_update_info", 2, Off::MinusOne},
    {"steam_ugc_request_item_details", 2, Off::MinusOne},
    {"steam_ugc_create_query_user", 4, Off::Int64MinusOne},
    {"steam_ugc_create_query_user_ex", 7, Off::Int64MinusOne},
    {"steam_ugc_create_query_all", 3, Off::Int64MinusOne},
    {"steam_ugc_create_query_all_ex", 5, Off::Int64MinusOne},
    {"steam_ugc_query_set_cloud_filename_filter", 2, Off::MinusOne},
    {"steam_ugc_query_set_match_any_tag", 2, Off::MinusOne},
    {"steam_ugc_query_set_search_text", 2, Off::MinusOne},
    {"steam_ugc_query_set_ranked_by_trend_days", 2, Off::MinusOne},
    {"steam_ugc_query_add_required_tag", 2, Off::MinusOne},
    {"steam_ugc_query_add_excluded_tag", 2, Off::MinusOne},
    {"steam_ugc_query_set_return_long_description", 2, Off::MinusOne},
    {"steam_ugc_query_set_return_total_only", 2, Off::MinusOne},
    {"steam_ugc_query_set_allow_cached_response", 2, Off::MinusOne},
    {"steam_ugc_send_query", 1, Off::MinusOne},
};

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Whether the lines appear in the text in this order (others may lie between).
bool InOrder(const std::string& text, const std::vector<std::string>& lines) {
    std::istringstream in(text);
    std::string line;
    size_t next = 0;
    while (next < lines.size() && std::getline(in, line))
        if (line == lines[next]) ++next;
    return next == lines.size();
}

class SteamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(double_.Open(VELMOR_STEAM_DOUBLE)) << dlerror();
        double_.Reset();
        double_.SetAppId(12345);
        folder_ = ProcessTempPath("steam_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ::setenv(STEAM_LIBRARY_VARIABLE, VELMOR_STEAM_DOUBLE, 1);
        Builtin_FreeTable();
    }
    void TearDown() override {
        Steam_Shutdown();
        Steam_ForgetFailure();
        Steam_Configure(0, "");
        ::unsetenv(STEAM_LIBRARY_VARIABLE);
        Builtin_FreeTable();
        double_.Close();
        fs::remove_all(folder_);
    }

    // Registers the builtins (starting Steam) as the program in the test's folder.
    void Start(int32_t appId) {
        Steam_Configure(appId, (folder_ / "velmor").c_str());
        InitSteamFunctions();
    }

    ScriptValue Call(const char* name, std::vector<ScriptValue> args = {}) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        ScriptValue result = ScriptValue::Undefined();
        Builtin_CallByIndex(index, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        for (ScriptValue& arg : args) ScriptValue_Free(&arg);
        return result;
    }
    double Real(const char* name, std::vector<ScriptValue> args = {}) {
        ScriptValue result = Call(name, std::move(args));
        EXPECT_EQ(result.Kind(), KIND_REAL) << name;
        return result.real;
    }
    std::string Text(const char* name, std::vector<ScriptValue> args = {}) {
        ScriptValue result = Call(name, std::move(args));
        EXPECT_EQ(result.Kind(), KIND_STRING) << name;
        const char* text = ScriptValue_GetString(&result);
        std::string copy = text != nullptr ? text : "";
        ScriptValue_Free(&result);
        return copy;
    }
    static ScriptValue S(const char* text) {
        ScriptValue value = ScriptValue::Undefined();
        ScriptValue_SetString(&value, text);
        return value;
    }
    static ScriptValue R(double value) { return ScriptValue::Real(value); }
    std::string AppIdFile() const { return (folder_ / "steam_appid.txt").string(); }

    SteamDoubleControl double_;
    fs::path folder_;
};

// Calls every row with reals and checks its Off value.
void ExpectOffValues(SteamTest* test, const std::function<ScriptValue(const char*, std::vector<ScriptValue>)>& call) {
    for (const SteamRow& row : kSteamRows) {
        ScriptValue result = call(row.name, std::vector<ScriptValue>(static_cast<size_t>(row.argc), ScriptValue::Real(1)));
        SCOPED_TRACE(row.name);
        switch (row.off) {
            case Off::MinusOne:
                EXPECT_EQ(result.Kind(), KIND_REAL);
                EXPECT_EQ(result.real, -1.0);
                break;
            case Off::Zero:
                EXPECT_EQ(result.Kind(), KIND_REAL);
                EXPECT_EQ(result.real, 0.0);
                break;
            case Off::EmptyText:
                ASSERT_EQ(result.Kind(), KIND_STRING);
                EXPECT_STREQ(ScriptValue_GetString(&result) != nullptr ? ScriptValue_GetString(&result) : "", "");
                break;
            case Off::Int64MinusOne:
                EXPECT_EQ(result.Kind(), KIND_INT64);
                EXPECT_EQ(result.v64, -1);
                break;
            case Off::Undefined:
                EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
                break;
        }
        ScriptValue_Free(&result);
    }
}

TEST_F(SteamTest, AppIdZeroRegistersThe80BuiltinsInOrderAndStartsNothing) {
    LogCapture log;
    Start(0);
    EXPECT_EQ(log.Text(), "");
    EXPECT_FALSE(fs::exists(AppIdFile()));
    EXPECT_FALSE(Steam_IsInitialised());

    ASSERT_EQ(Builtin_Count, static_cast<int32_t>(std::size(kSteamRows)));
    for (int32_t i = 0; i < Builtin_Count; ++i) {
        EXPECT_STREQ(Builtin_Functions[i].name, kSteamRows[i].name) << i;
        EXPECT_EQ(Builtin_Functions[i].argumentCount, kSteamRows[i].argc) << kSteamRows[i].name;
    }
    ExpectOffValues(this, [this](const char* name, std::vector<ScriptValue> args) { return Call(name, std::move(args)); });

    Steam_Tick();
    Steam_Shutdown();
    EXPECT_EQ(log.Text(), "");  // not even "Steam_Shutdown"
    EXPECT_EQ(double_.Log(), "");  // the library was never called
}

TEST_F(SteamTest, StartWritesTheAppIdFileAndRunsTheStartStepsInOrder) {
    LogCapture log;
    Start(12345);
    ASSERT_TRUE(Steam_IsInitialised());
    std::ifstream file(AppIdFile(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "12345");
    EXPECT_TRUE(InOrder(log.Text(), {"steamfile:" + AppIdFile(), "Steam_Init", "Found 0 subscribed items"}));

    const std::string calls = double_.Log();
    EXPECT_TRUE(InOrder(calls, {
                                   "SteamAPI_Init()",
                                   "SetWarningMessageHook()",
                                   "SteamAPI_RegisterCallback(1102)",  // statistics stored
                                   "SteamAPI_RegisterCallback(1103)",  // achievement stored
                                   "SteamAPI_RegisterCallback(1101)",  // statistics received
                                   "RequestCurrentStats()",
                                   "SteamAPI_RegisterCallback(2302)",  // screenshot requested
                                   "HookScreenshots(1)",
                                   "SteamAPI_RegisterCallback(331)",  // overlay activated
                                   "GetNumSubscribedItems()",
                               }))
        << calls;
    EXPECT_EQ(Count(calls, "RequestCurrentStats()"), 1u);
    EXPECT_EQ(Real("steam_initialised"), 1.0);
    EXPECT_EQ(Real("steam_get_app_id"), 12345.0);
}

TEST_F(SteamTest, EachTickRunsTheCallbacksThenStoresPendingStatistics) {
    Start(12345);
    EXPECT_EQ(Real("steam_stats_ready"), 0.0);
    EXPECT_EQ(Real("steam_set_achievement", {S("ACH_WIN")}), 0.0);  // lost before the statistics arrive

    LogCapture log;
    Steam_Tick();
    EXPECT_EQ(Real("steam_stats_ready"), 1.0);
    EXPECT_NE(log.Text().find("Received stats and achievements from Steam\n"), std::string::npos);
    EXPECT_EQ(log.Text().find("StoreStats called"), std::string::npos);  // nothing was pending

    EXPECT_EQ(Real("steam_set_achievement", {S("ACH_WIN")}), 1.0);
    EXPECT_EQ(Real("steam_set_stat_int", {S("kills"), R(42)}), 1.0);
    EXPECT_EQ(Real("steam_set_stat_float", {S("ratio"), R(2.75)}), 1.0);
    EXPECT_NE(double_.Log().find("SetStat(ratio, float 2.75)"), std::string::npos);
    double_.Refuse("StoreStats", true);
    double_.ClearCallLog();
    Steam_Tick();
    Steam_Tick();  // refused: tried again
    EXPECT_EQ(double_.Log(),
              "SteamAPI_RunCallbacks()\nStoreStats()\nSteamAPI_RunCallbacks()\nStoreStats()\n");
    double_.Refuse("StoreStats", false);
    Steam_Tick();
    Steam_Tick();  // accepted: no further store
    EXPECT_EQ(Count(double_.Log(), "StoreStats()"), 3u);
    EXPECT_EQ(Count(log.Text(), "StoreStats called\n"), 3u);
    EXPECT_NE(log.Text().find("StoreStats - success\n"), std::string::npos);

    EXPECT_EQ(Real("steam_get_achievement", {S("ACH_WIN")}), 1.0);
    EXPECT_EQ(Real("steam_get_stat_int", {S("kills")}), 42.0);
    EXPECT_EQ(Real("steam_get_stat_float", {S("ratio")}), 2.75);  // single precision holds 2.75
    EXPECT_EQ(Real("steam_get_stat_int", {S("unknown")}), 0.0);
    EXPECT_EQ(Call("steam_reset_all_stats").Kind(), KIND_UNDEFINED);
}

TEST_F(SteamTest, CallbacksOfOtherGamesAndTheOverlayAndScreenshotKey) {
    double_.Refuse("RequestCurrentStats", true);  // the statistics come only as posted here
    Start(12345);
    LogCapture log;
    UserStatsReceived_t other{};
    other.m_nGameID = 12345ull | (1ull << 32);  // high bits set: another game
    other.m_eResult = STEAM_RESULT_OK;
    double_.Post(other);
    GameOverlayActivated_t shown{};
    shown.m_bActive = 1;
    double_.Post(shown);
    double_.Post(ScreenshotRequested_t{});
    double_.Post(ScreenshotRequested_t{});
    Steam_Tick();
    EXPECT_EQ(log.Text().find("Received stats"), std::string::npos);
    EXPECT_EQ(Real("steam_stats_ready"), 0.0);
    EXPECT_NE(log.Text().find("Steam overlay now active\n"), std::string::npos);
    EXPECT_EQ(Real("steam_is_overlay_activated"), 1.0);
    EXPECT_EQ(Real("steam_is_screenshot_requested"), 1.0);  // two presses reported once
    EXPECT_EQ(Real("steam_is_screenshot_requested"), 0.0);
}

TEST_F(SteamTest, ShutDownRemovesEveryRegistrationAndAChainLoadStartsAfresh) {
    Start(12345);
    EXPECT_GT(double_.Registrations(), 0);
    LogCapture log;
    Steam_Shutdown();
    EXPECT_EQ(log.Text(), "Steam_Shutdown\n");
    EXPECT_EQ(double_.Registrations(), 0);
    EXPECT_NE(double_.Log().find("SteamAPI_Shutdown()"), std::string::npos);
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_EQ(Real("steam_initialised"), 0.0);

    Builtin_FreeTable();
    double_.ClearCallLog();
    Start(777);
    EXPECT_TRUE(Steam_IsInitialised());
    EXPECT_NE(log.Text().find("Steam_Init\n"), std::string::npos);
    EXPECT_EQ(Count(double_.Log(), "RequestCurrentStats()"), 1u);
    std::ifstream file(AppIdFile(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "777");
}

TEST_F(SteamTest, FailedStartsLogWhyAndAreNotRetried) {
    struct Case {
        const char* what;
        const char* library;  // the variable's value; null: unset
        bool initAnswer;
        std::vector<std::string> lines;  // whole lines, in order
        std::vector<std::string> parts;  // texts the log holds
    };
    const std::string missing = "/nonexistent/velmor/libsteam_api.so";
    const Case cases[] = {
        {"no library", missing.c_str(), true, {"Steam_Init", "SteamInit failed: Error loading steam_api.dll"},
         {"ERROR: Failed to load steam_api.dll error ", missing}},
        {"relative path refused", "libsteam_api.so", true,
         {"Steam_Init", "ERROR: Failed to load steam_api.dll error 22",
          "VELMOR_STEAM_API must name an absolute path", "SteamInit failed: Error loading steam_api.dll"},
         {}},
        {"not in the program's folder", nullptr, true,
         {"Steam_Init", "SteamInit failed: Error loading steam_api.dll"}, {"ERROR: Failed to load steam_api.dll"}},
        {"an export missing", VELMOR_STEAM_DOUBLE_NO_UGC, true,
         {"Steam_Init", "SteamInit failed: Failed to find steam api functions"},
         {"ERROR: Failed to find function SteamUGC error "}},
        {"Init answers false", VELMOR_STEAM_DOUBLE, false, {"Steam_Init", "SteamAPI_Init() failed"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.library != nullptr) {
            ::setenv(STEAM_LIBRARY_VARIABLE, c.library, 1);
        } else {
            ::unsetenv(STEAM_LIBRARY_VARIABLE);
        }
        double_.SetInitAnswer(c.initAnswer);
        Builtin_FreeTable();
        LogCapture log;
        Start(12345);
        EXPECT_FALSE(Steam_IsInitialised());
        EXPECT_TRUE(InOrder(log.Text(), c.lines)) << log.Text();
        for (const std::string& part : c.parts) EXPECT_NE(log.Text().find(part), std::string::npos) << log.Text();
        EXPECT_EQ(Count(log.Text(), "SteamInit failed"), c.initAnswer ? 1u : 0u);
        EXPECT_EQ(Real("steam_get_app_id"), -1.0);  // the builtins answer Off

        Steam_Init();  // not tried again in this process
        EXPECT_TRUE(log.Text().ends_with("Steam already initialised\n")) << log.Text();
        EXPECT_EQ(Count(log.Text(), "Steam_Init\n"), 1u);
        Steam_Shutdown();
        EXPECT_EQ(log.Text().find("Steam_Shutdown"), std::string::npos);
        Steam_ForgetFailure();
        double_.SetInitAnswer(true);
    }
}

TEST_F(SteamTest, TheLibraryBesideTheProgramIsFoundWithoutTheVariable) {
    ::unsetenv(STEAM_LIBRARY_VARIABLE);
    fs::copy_file(VELMOR_STEAM_DOUBLE, folder_ / STEAM_LIBRARY_FILE);
    Start(12345);
    EXPECT_TRUE(Steam_IsInitialised());
}

TEST_F(SteamTest, NegativeAppIdStartsWithoutTheFileAndWarningsAreLoggedAsTheyAre) {
    LogCapture log;
    Start(-5);
    EXPECT_TRUE(Steam_IsInitialised());
    EXPECT_FALSE(fs::exists(AppIdFile()));
    EXPECT_EQ(log.Text().find("steamfile:"), std::string::npos);
    double_.Warn(1, "odd %s%n text\n");
    EXPECT_TRUE(log.Text().ends_with("odd %s%n text\n")) << log.Text();
    Steam_Init();
    EXPECT_TRUE(log.Text().ends_with("Steam already initialised\n"));
}

TEST_F(SteamTest, BuiltinsCallTheInterfacesWhileSteamRuns) {
    Start(12345);
    Steam_Tick();
    EXPECT_EQ(Text("steam_get_persona_name"), "Double Player");
    EXPECT_EQ(Text("steam_current_game_language", {R(0)}), "english");
    ScriptValue id = Call("steam_get_user_steam_id");
    EXPECT_EQ(id.Kind(), KIND_INT64);
    EXPECT_EQ(id.v64, 76561197960287930ll);
    EXPECT_EQ(Real("steam_get_user_account_id"), 22202.0);
    EXPECT_EQ(Real("steam_is_user_logged_on"), 1.0);

    // Overlay dialogs by index; outside 0..5 nothing is called.
    double_.ClearCallLog();
    EXPECT_EQ(Real("steam_activate_overlay", {R(5)}), 1.0);
    EXPECT_EQ(Real("steam_activate_overlay", {R(6)}), 0.0);
    EXPECT_EQ(Real("steam_activate_overlay", {R(-1)}), 0.0);
    EXPECT_EQ(double_.Log(), "ActivateGameOverlay(Achievements)\n");

    // Cloud files: a size past the data is cut to the data.
    EXPECT_EQ(Real("steam_file_write", {S("save.txt"), S("abc"), R(3)}), 1.0);
    EXPECT_EQ(Text("steam_file_read", {S("save.txt")}), "abc");
    EXPECT_EQ(Real("steam_file_size", {S("save.txt")}), 3.0);
    EXPECT_EQ(Real("steam_file_write", {S("long.txt"), S("xy"), R(1000)}), 1.0);
    EXPECT_EQ(Real("steam_file_size", {S("long.txt")}), 2.0);
    LogCapture log;
    EXPECT_EQ(Text("steam_file_read", {S("none.txt")}), "");
    EXPECT_EQ(log.Text(), "File read failed: file does not exist\n");
    EXPECT_EQ(Real("steam_file_share", {S("none.txt")}), 0.0);
    EXPECT_NE(log.Text().find("File share failed: \"none.txt\" does not exist, must write first\n"), std::string::npos);

    // Handles are 64-bit; request ids are consecutive.
    EXPECT_EQ(Call("steam_ugc_start_item_update", {R(12345), R(99)}).Kind(), KIND_INT64);
    EXPECT_EQ(Call("steam_ugc_create_query_all", {R(0), R(0), R(1)}).Kind(), KIND_INT64);
    const double first = Real("steam_ugc_subscribe_item", {R(10)});
    EXPECT_EQ(Real("steam_ugc_unsubscribe_item", {R(10)}), first + 1);
    EXPECT_EQ(Real("steam_ugc_get_item_update_progress", {R(1), R(-1)}), 1.0);

    // Not logged on: the leaderboard requests answer their refusals.
    double_.SetLoggedOn(false);
    EXPECT_EQ(Real("steam_upload_score", {S("board"), R(10)}), -1.0);
    EXPECT_EQ(Real("steam_download_friends_scores", {S("board")}), -1.0);
    EXPECT_EQ(Real("steam_create_leaderboard", {S("board"), R(1), R(1)}), 0.0);
    EXPECT_NE(log.Text().find("Upload score failed: must be logged on\n"), std::string::npos);
}

}  // namespace
