// What the Steam tests share: the 80 builtins with their Off values, the fixture
// that loads the test double (tests/services/steam_double) and calls builtins, the
// events the request list delivers, and the cloud fixture's save area.
#pragma once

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

namespace steamtest {

namespace fs = std::filesystem;

// What a builtin answers while Steam is off.
enum class Off { MinusOne, Zero, EmptyText, Int64MinusOne, Undefined };

// One row of the expected builtin table. The position in kSteamRows matters as much as the fields,
// because the registration test compares the rows with the registered functions index by index; a
// new builtin therefore needs its row at the same place.
struct SteamRow {
    const char* name;
    int32_t argc;
    // The kind counts as well as the number: a real -1 and a 64-bit -1 are different answers.
    Off off;
};

// The builtins in their registration order, with their argument counts and Off values.
inline const SteamRow kSteamRows[] = {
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

// Restarts one character after each hit, so overlapping matches count: "aa" is found twice in
// "aaa". Parts that include the line end avoid counting longer lines that merely begin the same
// way.
inline size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Whether the lines appear in the text in this order (others may lie between).
inline bool InOrder(const std::string& text, const std::vector<std::string>& lines) {
    std::istringstream in(text);
    std::string line;
    size_t next = 0;
    // Compares whole lines and moves on by one expected line per match, so a line listed twice
    // must also appear twice. For the text A, x, B the lists {A, B} and {} pass, while {B, A}
    // fails because A is not found after B.
    while (next < lines.size() && std::getline(in, line))
        if (line == lines[next]) ++next;
    return next == lines.size();
}

// One delivered Steam event: its map's values as texts (reals and 64-bit
// integers in decimal).
using Event = std::map<std::string, std::string>;

// The id of the map that belongs to the event being delivered. Drain hands out its address, and
// RecordEvent reads the id back while the event is running.
inline int32_t g_asyncLoad = -1;
// Shared by every test in the program, which is why TearDown empties it and Drain clears it before
// each delivery.
inline std::vector<Event> g_events;

// Copies the event's map into plain text while the event is being delivered, so that a test can
// look at it afterwards without touching the map. A missing map still gives an event that holds
// its subtype.
inline void RecordEvent(int32_t subtype) {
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
            // 17 significant digits are enough to tell any two doubles apart. Whole numbers come
            // out without a point, so 2 becomes "2", while 0.1 becomes "0.10000000000000001".
            std::snprintf(number, sizeof number, "%.17g", pair->value.real);
            value = number;
        }
        // A map key named "subtype" would replace the entry set at the top.
        event[key != nullptr ? key : "?"] = value;
    }
    // The whole map as JSON, for checks on nested values. The text belongs to this function, so it
    // is copied into the event before it is freed.
    if (char* json = JSON_EncodeMap(g_asyncLoad); json != nullptr) {
        event["json"] = json;
        MEM_FREE(json);
    }
    g_events.push_back(event);
}

class SteamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Opens the library for the control functions. Nothing else in the fixture works without
        // it, so a failure ends the set-up here with the loader's message.
        ASSERT_TRUE(double_.Open(VELMOR_STEAM_DOUBLE)) << dlerror();
        double_.Reset();
        // The same id most tests pass to Start, so records the double makes for its game match the
        // program's.
        double_.SetAppId(12345);
        // Named after the process and the test, so tests running side by side do not share files.
        folder_ =
            ProcessTempPath("steam_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removes what an interrupted earlier run may have left, such as an old app id file.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ::setenv(STEAM_LIBRARY_VARIABLE, VELMOR_STEAM_DOUBLE, 1);
        // Starts from an empty table, so the Steam builtins take the first indexes as kSteamRows
        // expects.
        Builtin_FreeTable();
    }
    void TearDown() override {
        // Comes first, while the double's library is still open, because shutting down calls into
        // it. Close follows near the end for the same reason.
        Steam_Shutdown();
        HTTP_FreeRequests();
        g_events.clear();
        // A failed start is remembered for the whole process and would stop the next test from
        // starting Steam.
        Steam_ForgetFailure();
        Steam_Configure(0, "");
        ::unsetenv(STEAM_LIBRARY_VARIABLE);
        Builtin_FreeTable();
        double_.Close();
        fs::remove_all(folder_);
    }

    // Registers the builtins (starting Steam) as the program in the test's folder.
    void Start(int32_t appId) {
        // The path names a program file that need not exist; its folder is where the app id file
        // is written and where the library is looked for.
        Steam_Configure(appId, (folder_ / "velmor").c_str());
        InitSteamFunctions();
    }

    // Looks the builtin up by name and calls it by index. The arguments are used up: they are
    // freed here after the call, so a caller must not use them again. The result passes to the
    // caller, who frees it if it holds a string.
    ScriptValue Call(const char* name, std::vector<ScriptValue> args = {}) {
        int32_t index = -1;
        // Adds a failure with the name but does not stop, so the call below still runs for an
        // unknown name.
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
    // Returns a copy, since the script string is freed before the method ends. A null string
    // becomes empty text.
    std::string Text(const char* name, std::vector<ScriptValue> args = {}) {
        ScriptValue result = Call(name, std::move(args));
        EXPECT_EQ(result.Kind(), KIND_STRING) << name;
        const char* text = ScriptValue_GetString(&result);
        std::string copy = text != nullptr ? text : "";
        ScriptValue_Free(&result);
        return copy;
    }
    // Makes a script string for use as an argument; Call frees it.
    static ScriptValue S(const char* text) {
        ScriptValue value = ScriptValue::Undefined();
        ScriptValue_SetString(&value, text);
        return value;
    }
    static ScriptValue R(double value) { return ScriptValue::Real(value); }
    std::string AppIdFile() const { return (folder_ / "steam_appid.txt").string(); }
    // The events the request list delivers now.
    std::vector<Event> Drain() {
        // Events from an earlier call are dropped first, so the returned list holds this delivery
        // alone, and it is a copy that later calls do not change.
        g_events.clear();
        Async_DispatchRequests(RecordEvent, &g_asyncLoad);
        return g_events;
    }

    SteamDoubleControl double_;
    fs::path folder_;
};

// Calls every row with reals and checks its Off value.
inline void ExpectOffValues(SteamTest* test,
                            const std::function<ScriptValue(const char*, std::vector<ScriptValue>)>& call) {
    for (const SteamRow& row : kSteamRows) {
        // Passes as many reals of value 1 as the row's count says, so a row with 3 arguments is
        // called with 1, 1, 1. While Steam is off the answer must not depend on them.
        ScriptValue result =
            call(row.name, std::vector<ScriptValue>(static_cast<size_t>(row.argc), ScriptValue::Real(1)));
        // Names the builtin in every failure below, which would otherwise show just the kinds and
        // numbers.
        SCOPED_TRACE(row.name);
        switch (row.off) {
            case Off::MinusOne:
                // Kind is checked before the value because a 64-bit or undefined result would not
                // keep its number in the real field.
                EXPECT_EQ(result.Kind(), KIND_REAL);
                EXPECT_EQ(result.real, -1.0);
                break;
            case Off::Zero:
                EXPECT_EQ(result.Kind(), KIND_REAL);
                EXPECT_EQ(result.real, 0.0);
                break;
            case Off::EmptyText:
                // Must be a hard check: the next line reads the result as a string. A wrong kind
                // ends the helper at once, and the remaining rows are not checked.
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
        // Call leaves the result to its caller, so it is freed once per row.
        ScriptValue_Free(&result);
    }
}

class SteamCloudTest : public SteamTest {
protected:
    void SetUp() override {
        // Runs first because it chooses and empties folder_, on which the paths below are built.
        SteamTest::SetUp();
        ::setenv("XDG_DATA_HOME", (folder_ / "xdg").c_str(), 1);
        LoadSave_SetGameFolder((folder_ / "game").c_str());
        // Has to match the last part of SaveArea, which is the data folder followed by the game's
        // name.
        LoadSave_SetGameName("CloudGame");
        fs::create_directories(folder_ / "game");
        // Created up front so that tests can put files there before any builtin has written one.
        fs::create_directories(SaveArea());
    }
    // Undoes the settings in the process that outlive the fixture, then lets the base class remove
    // the folder.
    void TearDown() override {
        LoadSave_ClearAllowedPaths();
        LoadSave_SetGameFolder("");
        ::unsetenv("XDG_DATA_HOME");
        SteamTest::TearDown();
    }
    // Must agree with the XDG_DATA_HOME value and the game name given in SetUp; change them
    // together.
    fs::path SaveArea() const { return folder_ / "xdg" / "CloudGame"; }
};

}  // namespace steamtest
