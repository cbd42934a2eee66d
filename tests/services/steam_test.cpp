// Steam through the test double: start-up decided by the app id alone, the library
// loaded only by an absolute path, the start and shut-down steps in order, the
// per-step pump, failures that leave the run going, and the 80 steam_* builtins
// with Steam off and on.
#include "services/steam/steam.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <json-c/json.h>

#include <map>

#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/save_area.h"
#include "core/value/ibuffer.h"
#include "core/value/value.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/json/json_convert.h"
#include "services/async_requests.h"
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

// One delivered Steam event: its map's values as texts (reals and 64-bit
// integers in decimal).
using Event = std::map<std::string, std::string>;

int32_t g_asyncLoad = -1;
std::vector<Event> g_events;

void RecordEvent(int32_t subtype) {
    Event event;
    event["subtype"] = std::to_string(subtype);
    CDS_Map* map = DS_GetMap(g_asyncLoad);
    for (MapPair* pair = map != nullptr ? map->FindFirst() : nullptr; pair != nullptr;
         pair = map->FindNext(&pair->key)) {
        const char* key = ScriptValue_GetString(&pair->key);
        std::string value;
        if (pair->value.Kind() == KIND_STRING) {
            value = ScriptValue_GetString(&pair->value);
        } else if (pair->value.Kind() == KIND_INT64) {
            value = std::to_string(pair->value.v64);
        } else {
            char number[32];
            std::snprintf(number, sizeof number, "%.17g", pair->value.real);
            value = number;
        }
        event[key != nullptr ? key : "?"] = value;
    }
    if (char* json = JSON_EncodeMap(g_asyncLoad); json != nullptr) {
        event["json"] = json;
        MEM_FREE(json);
    }
    g_events.push_back(event);
}

class SteamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(double_.Open(VELMOR_STEAM_DOUBLE)) << dlerror();
        double_.Reset();
        double_.SetAppId(12345);
        folder_ =
            ProcessTempPath("steam_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ::setenv(STEAM_LIBRARY_VARIABLE, VELMOR_STEAM_DOUBLE, 1);
        Builtin_FreeTable();
    }
    void TearDown() override {
        Steam_Shutdown();
        HTTP_FreeRequests();
        g_events.clear();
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
    // The events the request list delivers now.
    std::vector<Event> Drain() {
        g_events.clear();
        Async_DispatchRequests(RecordEvent, &g_asyncLoad);
        return g_events;
    }

    SteamDoubleControl double_;
    fs::path folder_;
};

// Calls every row with reals and checks its Off value.
void ExpectOffValues(SteamTest* test, const std::function<ScriptValue(const char*, std::vector<ScriptValue>)>& call) {
    for (const SteamRow& row : kSteamRows) {
        ScriptValue result =
            call(row.name, std::vector<ScriptValue>(static_cast<size_t>(row.argc), ScriptValue::Real(1)));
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
    ExpectOffValues(this,
                    [this](const char* name, std::vector<ScriptValue> args) { return Call(name, std::move(args)); });

    Steam_Tick();
    Steam_Shutdown();
    EXPECT_EQ(log.Text(), "");     // not even "Steam_Shutdown"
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
    EXPECT_TRUE(InOrder(calls,
                        {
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
    EXPECT_EQ(double_.Log(), "SteamAPI_RunCallbacks()\nStoreStats()\nSteamAPI_RunCallbacks()\nStoreStats()\n");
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

// A callback object that notes each record it runs ("name:value", a result's
// I/O failure as "!") and may then act.
class Noting final : public CCallbackBase {
public:
    Noting(const char* name, std::vector<std::string>* notes) : name_(name), notes_(notes) {}
    ~Noting() {
        if ((m_nCallbackFlags & kRegistered) != 0) Steam_UnregisterCallback(this);
    }
    void Run(void* param) override {
        int32_t value = 0;
        std::memcpy(&value, param, sizeof value);
        notes_->push_back(name_ + ":" + std::to_string(value));
        if (then) then(value);
    }
    void Run(void* param, bool ioFailure, SteamAPICall_t) override {
        Run(param);
        if (ioFailure) notes_->back() += "!";
    }
    int32_t GetCallbackSizeBytes() override { return 4; }
    std::function<void(int32_t value)> then;

private:
    std::string name_;
    std::vector<std::string>* notes_;
};

TEST_F(SteamTest, TheDoubleRunsReadyItemsInOrderToTheObjectsRegisteredAtTheirTurn) {
    Start(12345);
    Steam_Tick();  // the statistics arrive
    constexpr int32_t kA = 9001, kB = 9002, kAnswer = 9003;
    std::vector<std::string> notes;
    Noting a1("a1", &notes), a2("a2", &notes), a3("a3", &notes), b("b", &notes), answer("answer", &notes);
    Steam_RegisterCallback(&a1, kA);
    Steam_RegisterCallback(&a2, kA);
    Steam_RegisterCallback(&b, kB);
    answer.m_iCallback = kAnswer;
    Steam_RegisterCallResult(&answer, 77);
    // a1's first record removes a2 before its turn and adds a3 for the next
    // records; b's second removes b itself and posts a record for the next run.
    a1.then = [&](int32_t value) {
        if (value != 1) return;
        Steam_UnregisterCallback(&a2);
        Steam_RegisterCallback(&a3, kA);
    };
    b.then = [&](int32_t value) {
        if (value != 4) return;
        Steam_UnregisterCallback(&b);
        const int32_t later = 8;
        double_.PostCallback(kA, &later, sizeof later);
    };
    const auto post = [&](int32_t id, int32_t value) { double_.PostCallback(id, &value, sizeof value); };
    post(kA, 1);
    const int32_t answered = 2;
    double_.PostCallResult(77, kAnswer, &answered, sizeof answered, true);
    double_.PostCallResult(78, kAnswer, &answered, sizeof answered, false);  // nobody waits for call 78
    post(kB, 3);
    post(kB, 4);
    post(kB, 5);
    post(kA, 6);
    Steam_Tick();
    EXPECT_EQ(notes, (std::vector<std::string>{"a1:1", "answer:2!", "b:3", "b:4", "a1:6", "a3:6"}));
    notes.clear();
    Steam_Tick();
    EXPECT_EQ(notes, (std::vector<std::string>{"a1:8", "a3:8"}));
    // The lowest id is an id like any other, also once its one object is known
    // and after that object removes itself.
    notes.clear();
    Noting lowest("lowest", &notes);
    Steam_RegisterCallback(&lowest, INT32_MIN);
    lowest.then = [&](int32_t value) {
        if (value == 10) Steam_UnregisterCallback(&lowest);
    };
    post(INT32_MIN, 9);
    post(INT32_MIN, 10);
    post(INT32_MIN, 11);
    post(kA, 12);
    Steam_Tick();
    EXPECT_EQ(notes, (std::vector<std::string>{"lowest:9", "lowest:10", "a1:12", "a3:12"}));
    Steam_UnregisterCallResult(&answer, 77);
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
        {"no library",
         missing.c_str(),
         true,
         {"Steam_Init", "SteamInit failed: Error loading steam_api.dll"},
         {"ERROR: Failed to load steam_api.dll error ", missing}},
        {"relative path refused",
         "libsteam_api.so",
         true,
         {"Steam_Init", "ERROR: Failed to load steam_api.dll error 22", "VELMOR_STEAM_API must name an absolute path",
          "SteamInit failed: Error loading steam_api.dll"},
         {}},
        {"not in the program's folder",
         nullptr,
         true,
         {"Steam_Init", "SteamInit failed: Error loading steam_api.dll"},
         {"ERROR: Failed to load steam_api.dll"}},
        {"an export missing",
         VELMOR_STEAM_DOUBLE_NO_UGC,
         true,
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

// Leaderboards. The double's boards: "hs" with no entries of others.
TEST_F(SteamTest, RequestsWaitForOneLookUpAndAreSentNewestFirst) {
    double_.AddBoard("hs", 0);
    Start(12345);
    Steam_Tick();
    double_.ClearCallLog();
    EXPECT_EQ(Real("steam_upload_score", {S("hs"), R(10)}), 1.0);
    EXPECT_EQ(Real("steam_upload_score", {S("hs"), R(20)}), 2.0);
    const double id = Real("steam_download_scores", {S("hs"), R(1), R(10)});
    EXPECT_EQ(Count(double_.Log(), "FindLeaderboard(hs)"), 1u);
    EXPECT_EQ(Count(double_.Log(), "UploadLeaderboardScore"), 0u);

    LogCapture log;
    double_.ClearCallLog();
    Steam_Tick();  // found: the queue is sent
    EXPECT_TRUE(InOrder(
        log.Text(),
        {"found leaderboard: hs", "Sending queued LB get: hs, " + std::to_string(static_cast<int>(id)) + ", 0, 1, 10 ",
         "Sending queued LB post: hs, 20 ", "Sending queued LB post: hs, 10 "}))
        << log.Text();
    EXPECT_TRUE(
        InOrder(double_.Log(), {"DownloadLeaderboardEntries(4096, 0, 1, 10)", "UploadLeaderboardScore(4096, 1, 20, 0:)",
                                "UploadLeaderboardScore(4096, 1, 10, 0:)"}))
        << double_.Log();
    EXPECT_TRUE(Drain().empty());
    Steam_Tick();  // the answers
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 3u);
    // The download context was listed first; the upload answers follow in answer order.
    EXPECT_EQ(events[0].at("event_type"), "leaderboard_download");
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(id)));
    EXPECT_EQ(events[0].at("status"), "0");
    EXPECT_EQ(events[0].at("lb_name"), "hs");
    EXPECT_EQ(events[0].at("num_entries"), "0");  // sent before the uploads
    EXPECT_EQ(events[0].at("subtype"), "69");
    EXPECT_EQ(events[1].at("event_type"), "leaderboard_upload");
    EXPECT_EQ(events[1].at("post_id"), "2");
    EXPECT_EQ(events[1].at("score"), "20");
    EXPECT_EQ(events[1].at("success"), "1");
    EXPECT_EQ(events[1].at("updated"), "1");
    EXPECT_EQ(events[2].at("post_id"), "1");
    EXPECT_EQ(events[2].at("updated"), "0");  // 10 does not beat 20
    EXPECT_EQ(events[2].at("success"), "1");
    EXPECT_EQ(events[2].at("lb_name"), "hs");
    EXPECT_EQ(SteamCallResultBase::Waiting(), 0);

    // A found board is not looked up again.
    double_.ClearCallLog();
    EXPECT_EQ(Real("steam_upload_score", {S("hs"), R(30)}), 3.0);
    EXPECT_TRUE(double_.Log().starts_with("BLoggedOn()\nUploadLeaderboardScore(4096, 1, 30, 0:)\n")) << double_.Log();
}

TEST_F(SteamTest, CreatesOnceUploadsBufferBytesAndLoggedOffLeavesThePostIds) {
    Start(12345);
    double_.ClearCallLog();
    EXPECT_EQ(Real("steam_create_leaderboard", {S("new"), R(2), R(1)}), 1.0);
    EXPECT_EQ(Real("steam_create_leaderboard", {S("new"), R(2), R(1)}), 1.0);
    EXPECT_EQ(Count(double_.Log(), "FindOrCreateLeaderboard(new, 2, 1)"), 1u);
    Steam_Tick();
    EXPECT_TRUE(Drain().empty());  // a creation raises no event

    // Five bytes before the position: two words, the last filled with zeros.
    const int32_t buffer = Buffer_Create(16, BUFFER_GROW, 1);
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    Buffer_Data(buffer)->WriteBytes(bytes, 1, 5);
    double_.ClearCallLog();
    EXPECT_EQ(Real("steam_upload_score_buffer", {S("new"), R(7), R(buffer)}), 1.0);
    EXPECT_NE(double_.Log().find("UploadLeaderboardScore(4096, 1, 7, 2: 04030201 00000005)"), std::string::npos)
        << double_.Log();
    // More than 256 bytes are cut to 256; a missing buffer uploads no data.
    LogCapture log;
    std::vector<uint8_t> many(300, 0xAB);
    Buffer_Data(buffer)->WriteBytes(many.data(), 1, 300);
    EXPECT_EQ(Real("steam_upload_score_buffer", {S("new"), R(3), R(buffer)}), 2.0);
    EXPECT_NE(log.Text().find("requested upload of 305 bytes was truncated to max of 256 bytes"), std::string::npos);
    EXPECT_NE(double_.Log().find("UploadLeaderboardScore(4096, 1, 3, 64: 04030201"), std::string::npos);
    EXPECT_EQ(Real("steam_upload_score_buffer", {S("new"), R(2), R(999)}), 3.0);
    EXPECT_NE(log.Text().find("buffer index 999 does not exist - no data will be uploaded\n"), std::string::npos);
    Buffer_Free(buffer);

    // The details come back in base64, four bytes a word, little-endian.
    Steam_Tick();
    Drain();
    Real("steam_download_scores", {S("new"), R(1), R(10)});
    Steam_Tick();
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(
        events[0].at("entries"),
        "{\n\"entries\": [\n{ \"name\":\"Double Friend\" , \"score\":7 , \"rank\":1, \"data\":\"AQIDBAUAAAA=\" }\n]}");

    // Logged off: -1, and the next upload takes the id that was not used.
    double_.SetLoggedOn(false);
    EXPECT_EQ(Real("steam_upload_score", {S("new"), R(1)}), -1.0);
    EXPECT_EQ(Real("steam_download_scores", {S("new"), R(1), R(2)}), -1.0);
    EXPECT_NE(log.Text().find("Download scores failed: must be logged on\n"), std::string::npos);
    double_.SetLoggedOn(true);
    EXPECT_EQ(Real("steam_upload_score", {S("new"), R(1)}), 4.0);
}

TEST_F(SteamTest, UnknownBoardsFailedLookUpsAndRefusedDownloadsEndWithStatusMinusOne) {
    double_.AddBoard("flaky", 3);
    double_.FailFinds("flaky", 1);
    Start(12345);
    Steam_Tick();
    Drain();
    const double unknown = Real("steam_download_scores", {S("nope"), R(1), R(10)});
    EXPECT_EQ(Real("steam_upload_score", {S("nope"), R(5)}), 1.0);
    const double flaky = Real("steam_download_friends_scores", {S("flaky")});
    LogCapture log;
    double_.ClearCallLog();
    Steam_Tick();
    EXPECT_NE(log.Text().find("Failed to find leaderboard \"nope\"\n"), std::string::npos);
    EXPECT_NE(log.Text().find("IO Error finding leaderboard \"flaky\" - retrying\n"), std::string::npos);
    EXPECT_EQ(Count(double_.Log(), "FindLeaderboard(flaky)"), 1u);  // sent again
    std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);  // the queued upload vanished without an event
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(unknown)));
    EXPECT_EQ(events[0].at("status"), "-1");
    EXPECT_EQ(events[0].at("lb_name"), "0");
    EXPECT_EQ(events[0].at("num_entries"), "0");
    EXPECT_EQ(events[0].at("entries"), "0");

    Steam_Tick();  // found on the second look-up
    Steam_Tick();
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(flaky)));
    EXPECT_EQ(events[0].at("num_entries"), "3");

    // A download Steam does not take ends at once, without waiting for a tick.
    double_.Refuse("DownloadLeaderboardEntries", true);
    const double refused = Real("steam_download_scores", {S("flaky"), R(1), R(10)});
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(refused)));
    EXPECT_EQ(events[0].at("status"), "-1");
    // So does one whose answer is an I/O failure.
    double_.Refuse("DownloadLeaderboardEntries", false);
    double_.Refuse("DownloadIOFailure", true);
    Real("steam_download_scores", {S("flaky"), R(1), R(10)});
    Steam_Tick();
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("status"), "-1");
    EXPECT_NE(log.Text().find("Download leaderboard scores: IO Failure\n"), std::string::npos);
    // A board whose look-up is not taken is forgotten, so a later request asks again.
    double_.Refuse("FindLeaderboard", true);
    const double other = Real("steam_download_scores", {S("other"), R(1), R(2)});
    EXPECT_EQ(other, Async_NextRequestId() - 1.0);
    EXPECT_EQ(Drain().at(0).at("status"), "-1");
    double_.Refuse("FindLeaderboard", false);
    double_.ClearCallLog();
    Real("steam_upload_score", {S("other"), R(1)});
    EXPECT_EQ(Count(double_.Log(), "FindLeaderboard(other)"), 1u);
}

TEST_F(SteamTest, EntriesTextHoldsAtMostAHundredEntriesWithNamesJsonReadsBack) {
    double_.AddBoard("big", 250);
    const uint64_t first = 76561197960266728ull;
    const std::string awkward = "q\"b\\n\nt\tc\x01\x1f\xc3\xa9";
    double_.SetFriendName(first, awkward.c_str());
    Start(12345);
    Steam_Tick();
    const double id = Real("steam_download_scores_around_user", {S("big"), R(-5), R(5)});
    Steam_Tick();
    Steam_Tick();
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(id)));
    EXPECT_EQ(events[0].at("num_entries"), "100");
    const std::string& text = events[0].at("entries");
    json_object* root = JSON_Parse(text.c_str(), true);
    ASSERT_NE(root, nullptr) << text.substr(0, 300);
    json_object* entries = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(root, "entries", &entries));
    ASSERT_EQ(json_object_array_length(entries), 100u);
    json_object* firstEntry = json_object_array_get_idx(entries, 0);
    json_object* field = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(firstEntry, "name", &field));
    EXPECT_EQ(std::string(json_object_get_string(field)), awkward);
    ASSERT_TRUE(json_object_object_get_ex(firstEntry, "score", &field));
    EXPECT_EQ(json_object_get_int(field), 100000);
    json_object* last = json_object_array_get_idx(entries, 99);
    ASSERT_TRUE(json_object_object_get_ex(last, "rank", &field));
    EXPECT_EQ(json_object_get_int(field), 100);
    ASSERT_TRUE(json_object_object_get_ex(last, "name", &field));
    EXPECT_STREQ(json_object_get_string(field), "Double Friend");
    json_object_put(root);
}

TEST_F(SteamTest, WaitingRequestsAndRecordsAreFreedAtShutDown) {
    double_.SetLatency(5);
    double_.AddBoard("hs", 0);
    Start(12345);
    Real("steam_upload_score", {S("hs"), R(1)});
    Real("steam_download_scores", {S("hs"), R(1), R(2)});
    EXPECT_EQ(SteamCallResultBase::Waiting(), 1);
    Steam_Shutdown();
    EXPECT_EQ(SteamCallResultBase::Waiting(), 0);
    EXPECT_EQ(double_.Registrations(), 0);
}

// Persona names, the account id and screenshots.
TEST_F(SteamTest, PersonaRequestsAccountIdsAndScreenshots) {
    double_.SetFriendName(5, "five");
    double_.SetUserId((1ull << 56) | 0x80000001ull);
    Start(12345);
    const double a = Real("steam_get_user_persona_name", {R(5)});
    const double b = Real("steam_get_user_persona_name", {R(6)});
    EXPECT_NE(a, b);
    std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(a)));
    EXPECT_EQ(events[0].at("event_type"), "user_persona_name");
    EXPECT_EQ(events[0].at("persona_name"), "five");
    EXPECT_EQ(events[0].at("steamid"), "5");
    EXPECT_EQ(events[1].at("id"), std::to_string(static_cast<int>(b)));
    EXPECT_EQ(events[1].at("persona_name"), "Double Friend");
    // A user Steam must fetch first: an id, no event.
    double_.Refuse("RequestUserInformation", true);
    EXPECT_GT(Real("steam_get_user_persona_name", {R(7)}), b);
    EXPECT_TRUE(Drain().empty());

    EXPECT_EQ(Real("steam_get_user_account_id"), 2147483649.0);
    EXPECT_EQ(Text("steam_available_languages", {S("ignored")}), "english,german");

    // The save-area copy of a screenshot goes first; a missing file answers -1.
    ::setenv("XDG_DATA_HOME", (folder_ / "xdg").c_str(), 1);
    LoadSave_SetGameFolder((folder_ / "game").c_str());
    LoadSave_SetGameName("ShotGame");
    fs::create_directories(folder_ / "game");
    fs::create_directories(folder_ / "xdg" / "ShotGame");
    std::ofstream(folder_ / "game" / "shot.png") << "g";
    std::ofstream(folder_ / "xdg" / "ShotGame" / "shot.png") << "s";
    std::ofstream(folder_ / "game" / "only.png") << "g";
    double_.ClearCallLog();
    EXPECT_GT(Real("steam_send_screenshot", {S("shot.png"), R(4), R(3)}), 0.0);
    EXPECT_GT(Real("steam_send_screenshot", {S("only.png"), R(4), R(3)}), 0.0);
    const std::string save = (folder_ / "xdg" / "ShotGame" / "shot.png").string();
    const std::string game = (folder_ / "game" / "only.png").string();
    EXPECT_EQ(double_.Log(), "AddScreenshotToLibrary(" + save + ", (null), 4, 3)\nAddScreenshotToLibrary(" + game +
                                 ", (null), 4, 3)\n");
    LogCapture log;
    EXPECT_EQ(Real("steam_send_screenshot", {S("none.png"), R(4), R(3)}), -1.0);
    EXPECT_EQ(log.Text(), "steam_send_screenshot: failed to find file none.png\n");
    ::unsetenv("XDG_DATA_HOME");
    LoadSave_SetGameFolder("");
}

TEST_F(SteamTest, StoreResultsAreLoggedByCode) {
    Start(12345);
    Steam_Tick();
    LogCapture log;
    for (int32_t code : {8, 2}) {
        UserStatsStored_t stored{};
        stored.m_nGameID = 12345;
        stored.m_eResult = code;
        double_.Post(stored);
    }
    Steam_Tick();
    EXPECT_EQ(log.Text(), "StoreStats - some failed to validate\nError storing stats\n");
    EXPECT_EQ(Call("steam_reset_all_stats_achievements").Kind(), KIND_UNDEFINED);
}

// Cloud files, sharing and publishing.
class SteamCloudTest : public SteamTest {
protected:
    void SetUp() override {
        SteamTest::SetUp();
        ::setenv("XDG_DATA_HOME", (folder_ / "xdg").c_str(), 1);
        LoadSave_SetGameFolder((folder_ / "game").c_str());
        LoadSave_SetGameName("CloudGame");
        fs::create_directories(folder_ / "game");
        fs::create_directories(SaveArea());
    }
    void TearDown() override {
        LoadSave_ClearAllowedPaths();
        LoadSave_SetGameFolder("");
        ::unsetenv("XDG_DATA_HOME");
        SteamTest::TearDown();
    }
    fs::path SaveArea() const { return folder_ / "xdg" / "CloudGame"; }
};

TEST_F(SteamCloudTest, WritesReadsAndWritesLocalFilesFromTheSaveAreaFirst) {
    Start(12345);
    LogCapture log;
    EXPECT_EQ(Real("steam_file_write", {S("empty.txt"), S("abc"), R(0)}), 1.0);
    EXPECT_EQ(Text("steam_file_read", {S("empty.txt")}), "");
    EXPECT_EQ(log.Text(), "");  // an empty file is no failure
    double_.ClearCallLog();
    EXPECT_EQ(Real("steam_file_write", {S("neg.txt"), S("abc"), R(-1)}), 0.0);
    EXPECT_EQ(double_.Log().find("FileWrite"), std::string::npos);
    EXPECT_EQ(Real("steam_file_exists", {S("neg.txt")}), 0.0);

    std::ofstream(folder_ / "game" / "qra.sci") << "from the game folder";
    std::ofstream(SaveArea() / "qra.sci") << "from the save area";
    std::ofstream(folder_ / "game" / "only.sci") << "game only";
    EXPECT_EQ(Real("steam_file_write_file", {S("cloud.sci"), S("qra.sci")}), 1.0);
    EXPECT_EQ(Text("steam_file_read", {S("cloud.sci")}), "from the save area");
    EXPECT_EQ(Real("steam_file_write_file", {S("other.sci"), S("only.sci")}), 1.0);
    EXPECT_EQ(Text("steam_file_read", {S("other.sci")}), "game only");
    EXPECT_EQ(Real("steam_file_write_file", {S("x.sci"), S("missing.sci")}), 0.0);
    EXPECT_NE(log.Text().find("Failed to find local file missing.sci\n"), std::string::npos);
    EXPECT_EQ(Real("steam_file_delete", {S("cloud.sci")}), 1.0);
    EXPECT_EQ(Real("steam_file_exists", {S("cloud.sci")}), 0.0);
}

TEST_F(SteamCloudTest, SharesAndOnePublishAtATime) {
    Start(12345);
    Steam_Tick();
    Real("steam_file_write", {S("level.dat"), S("data"), R(4)});
    Real("steam_file_write", {S("shot.png"), S("png"), R(3)});
    LogCapture log;
    EXPECT_EQ(Real("steam_file_share", {S("level.dat")}), 1.0);
    Steam_Tick();
    EXPECT_EQ(log.Text(), "Uploading level.dat to cloud...\nFile share success\n");

    // An empty preview shares one file; a second publish waits its turn.
    double_.ClearCallLog();
    EXPECT_EQ(Real("steam_publish_workshop_file", {S("level.dat"), S(""), S("Title"), S("Text")}), 1.0);
    EXPECT_EQ(Count(double_.Log(), "FileShare("), 1u);
    EXPECT_EQ(Real("steam_publish_workshop_file", {S("level.dat"), S(""), S("Title"), S("Text")}), 0.0);
    EXPECT_NE(log.Text().find("Workshop publish already in progress...\n"), std::string::npos);
    Steam_Tick();  // the share: then the publish
    EXPECT_NE(double_.Log().find("PublishWorkshopFile(level.dat, , 12345, Title, Text, 0, 0)"), std::string::npos)
        << double_.Log();
    Steam_Tick();
    EXPECT_TRUE(log.Text().ends_with("workshop publish success\n")) << log.Text();
    EXPECT_TRUE(Drain().empty());  // no events

    // A failed share abandons the publish; the next one may start.
    double_.Refuse("FileShareResult", true);
    double_.ClearCallLog();
    EXPECT_EQ(Real("steam_publish_workshop_file", {S("level.dat"), S("shot.png"), S("T"), S("D")}), 1.0);
    EXPECT_EQ(Count(double_.Log(), "FileShare("), 2u);
    Steam_Tick();
    EXPECT_EQ(Count(log.Text(), "File share failed with error: 2\n"), 2u);
    EXPECT_EQ(double_.Log().find("PublishWorkshopFile"), std::string::npos);
    double_.Refuse("FileShareResult", false);
    EXPECT_EQ(Real("steam_publish_workshop_file", {S("level.dat"), S("nope.png"), S("T"), S("D")}), 0.0);
    EXPECT_TRUE(log.Text().ends_with("Write file \"nope.png\" to remote storage first\n"));
    // A share Steam does not take ends the publish rather than blocking the next.
    double_.Refuse("FileShare", true);
    EXPECT_EQ(Real("steam_publish_workshop_file", {S("level.dat"), S(""), S("T"), S("D")}), 1.0);
    double_.Refuse("FileShare", false);
    EXPECT_EQ(Real("steam_publish_workshop_file", {S("level.dat"), S(""), S("T"), S("D")}), 1.0);
}

// The workshop.
TEST_F(SteamCloudTest, QueriesCarryTheirResultsAndReleaseTheirHandle) {
    double_.AddItem(501, "Alpha", "", false, false);
    double_.AddItem(502, "Beta", "", false, false);
    double_.AddItem(503, "Gamma", "", false, false);
    Start(12345);
    ScriptValue handle = Call("steam_ugc_create_query_all", {R(0), R(0), R(1)});
    ASSERT_EQ(handle.Kind(), KIND_INT64);
    ScriptValue argument = ScriptValue::Int64(handle.v64);
    const double id = Real("steam_ugc_send_query", {argument});
    Steam_Tick();
    std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("event_type"), "ugc_query");
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(id)));
    EXPECT_EQ(events[0].at("result"), "1");
    EXPECT_EQ(events[0].at("num_results"), "3");
    EXPECT_EQ(events[0].at("total_matching"), "13");
    EXPECT_EQ(events[0].at("ugc_query_handle"), std::to_string(handle.v64));
    EXPECT_NE(double_.Log().find("ReleaseQueryUGCRequest(" + std::to_string(handle.v64) + ")"), std::string::npos);
    json_object* root = JSON_Parse(events[0].at("json").c_str(), true);
    ASSERT_NE(root, nullptr);
    json_object* list = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(root, "results_list", &list));
    ASSERT_EQ(json_object_array_length(list), 3u);
    const char* titles[] = {"Alpha", "Beta", "Gamma"};
    for (size_t i = 0; i < 3; ++i) {
        json_object* title = nullptr;
        ASSERT_TRUE(json_object_object_get_ex(json_object_array_get_idx(list, i), "title", &title));
        EXPECT_STREQ(json_object_get_string(title), titles[i]);
    }
    json_object_put(root);

    // Another result code: no list, and the handle is still released.
    double_.SetQueryResult(2);
    handle = Call("steam_ugc_create_query_user", {R(0), R(0), R(0), R(1)});
    argument = ScriptValue::Int64(handle.v64);
    Real("steam_ugc_send_query", {argument});
    double_.ClearCallLog();
    Steam_Tick();
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("result"), "2");
    EXPECT_EQ(events[0].count("results_list"), 0u);
    EXPECT_NE(double_.Log().find("ReleaseQueryUGCRequest(" + std::to_string(handle.v64) + ")"), std::string::npos);

    // Details: every key in the one map.
    const double details = Real("steam_ugc_request_item_details", {ScriptValue::Int64(502), R(60)});
    Steam_Tick();
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(details)));
    EXPECT_EQ(events[0].at("event_type"), "ugc_item_details");
    EXPECT_EQ(events[0].at("result"), "1");
    EXPECT_EQ(events[0].at("cached_data"), "1");
    EXPECT_EQ(events[0].at("title"), "Beta");
    EXPECT_EQ(events[0].at("published_file_id"), "502");
    EXPECT_EQ(events[0].at("tags"), "Levels,Hard");
    EXPECT_EQ(events[0].at("score"), "0.75");
    EXPECT_EQ(events[0].at("account_id_owner"), "22202");
    // id, event type, result, cached; the details (their "result" is the same key); subtype and json
    EXPECT_EQ(events[0].size(), 4u + 26u + 2u);
    Real("steam_ugc_request_item_details", {ScriptValue::Int64(999), R(60)});
    Steam_Tick();
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("result"), "9");
    EXPECT_EQ(events[0].count("title"), 0u);
}

TEST_F(SteamCloudTest, InstalledItemsJoinTheWriteAllowListOnce) {
    const fs::path subscribed = folder_ / "workshop" / "701";
    const fs::path legacy = folder_ / "workshop" / "legacy";
    fs::create_directories(subscribed);
    fs::create_directories(legacy);
    std::ofstream(legacy / "item.bin") << "x";
    double_.AddItem(701, "Sub", subscribed.c_str(), false, true);
    double_.AddItem(702, "Old", (legacy / "item.bin").c_str(), true, false);
    LogCapture log;
    Start(12345);
    EXPECT_TRUE(
        InOrder(log.Text(), {"Found 1 subscribed items", "Adding Workshop Item to whitelist: " + subscribed.string()}))
        << log.Text();
    EXPECT_TRUE(LoadSave_IsAllowedPrefix(LoadSave_WriteList, (subscribed / "a.txt").c_str()));
    Steam_Tick();

    const int32_t map = DS_MapCreate();
    EXPECT_EQ(Real("steam_ugc_get_item_install_info", {ScriptValue::Int64(702), R(map)}), 1.0);
    EXPECT_TRUE(log.Text().ends_with("Adding Workshop Item to whitelist: " + legacy.string() + "\n")) << log.Text();
    EXPECT_TRUE(LoadSave_IsAllowedPrefix(LoadSave_WriteList, (legacy / "new.txt").c_str()));
    const std::string before = log.Text();
    EXPECT_EQ(Real("steam_ugc_get_item_install_info", {ScriptValue::Int64(702), R(map)}), 1.0);
    EXPECT_EQ(log.Text(), before);  // covered already: nothing added, nothing logged
    DS_MapDestroy(map);

    // The installed callback of this app whitelists and tells the game; another app's is ignored.
    ItemInstalled_t other{999, 701};
    double_.Post(other);
    Steam_Tick();
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(log.Text(), before);
    ItemInstalled_t mine{12345, 701};
    double_.Post(mine);
    RemoteStoragePublishedFileSubscribed_t subscribedRecord{701, 12345};
    double_.Post(subscribedRecord);
    Steam_Tick();
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].at("event_type"), "ugc_item_installed");
    EXPECT_EQ(events[0].at("published_file_id"), "701");
    EXPECT_EQ(events[1].at("event_type"), "ugc_item_subscribed");
    EXPECT_NE(log.Text().find("SteamUGC - an item was installed (2bd)\n"), std::string::npos);
    EXPECT_NE(log.Text().find("Steam UGC - an item was subscribed (701)\n"), std::string::npos);

    // Subscribed items into a list, cleared first; -1 answers 0.
    const int32_t list = DS_ListCreate();
    DS_ListAddInt64(list, 5);
    DS_ListAddInt64(list, 6);
    EXPECT_EQ(Real("steam_ugc_get_subscribed_items", {R(list)}), 1.0);
    ASSERT_EQ(g_DSLists.Get(list)->Size(), 1);
    EXPECT_EQ(g_DSLists.Get(list)->GetItem(0)->v64, 701);
    EXPECT_EQ(Real("steam_ugc_get_subscribed_items", {R(-1)}), 0.0);
}

TEST_F(SteamCloudTest, RequestsAnswerTheirIdsAndDownloadsStayInTheSaveArea) {
    Start(12345);
    double_.ClearCallLog();
    LogCapture log;
    EXPECT_EQ(Real("steam_ugc_download", {ScriptValue::Int64(5), S("../x")}), -1.0);
    EXPECT_EQ(Real("steam_ugc_download", {ScriptValue::Int64(5), S("/etc/x")}), -1.0);
    EXPECT_EQ(double_.Log().find("UGCDownloadToLocation"), std::string::npos);
    const double download = Real("steam_ugc_download", {ScriptValue::Int64(5), S("dl.bin")});
    EXPECT_NE(double_.Log().find("UGCDownloadToLocation(5, " + (SaveArea() / "dl.bin").string() + ", 0)"),
              std::string::npos)
        << double_.Log();
    const double create = Real("steam_ugc_create_item", {R(12345), R(0)});
    ScriptValue update = Call("steam_ugc_start_item_update", {R(12345), ScriptValue::Int64(801)});
    ASSERT_EQ(update.Kind(), KIND_INT64);
    double_.Refuse("SubmitIOFailure", true);
    const double submit = Real("steam_ugc_submit_item_update", {ScriptValue::Int64(update.v64), S("note")});
    const double unsubscribe = Real("steam_ugc_unsubscribe_item", {ScriptValue::Int64(42)});
    Steam_Tick();
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].at("event_type"), "ugc_download");
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(download)));
    EXPECT_EQ(events[0].at("dest_filename"), "dl.bin");
    EXPECT_EQ(events[0].at("original_filename"), "content_5.bin");
    EXPECT_EQ(events[0].at("ugc_handle"), "5");
    EXPECT_EQ(events[1].at("event_type"), "ugc_create_item");
    EXPECT_EQ(events[1].at("id"), std::to_string(static_cast<int>(create)));
    EXPECT_EQ(events[1].at("legal_agreement_required"), "1");
    EXPECT_EQ(events[2].at("event_type"), "ugc_update_item");
    EXPECT_EQ(events[2].at("id"), std::to_string(static_cast<int>(submit)));
    EXPECT_EQ(events[2].at("result"), "0");  // an I/O failure
    EXPECT_EQ(events[3].at("event_type"), "ugc_unsubscribe_item");
    EXPECT_EQ(events[3].at("id"), std::to_string(static_cast<int>(unsubscribe)));
    EXPECT_EQ(events[3].at("published_file_id"), "42");

    // A call Steam does not take still answers an id, and no event follows.
    double_.Refuse("SubscribeItem", true);
    EXPECT_GE(Real("steam_ugc_subscribe_item", {ScriptValue::Int64(42)}), 0.0);
    Steam_Tick();
    EXPECT_TRUE(Drain().empty());
    // Progress with no map answers 1.
    EXPECT_EQ(Real("steam_ugc_get_item_update_progress", {ScriptValue::Int64(update.v64), R(-1)}), 1.0);
}

}  // namespace
