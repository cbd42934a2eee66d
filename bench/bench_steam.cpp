// Steam's per-step pump and its builtins with Steam off, each beside its anchor:
//   tick: Steam_Tick with the test double dispatching 1,000 queued screenshot
//     callbacks to the runner's callback object, against a plain loop calling
//     Run of that same registered object over the same 1,000 records
//     (target <= 1.2);
//   off builtin: steam_is_user_logged_on with Steam off through
//     Builtin_CallByIndex, against an empty builtin through the same call
//     (target <= 1.1);
//   leaderboard delivery: the "leaderboard_download" map of a 100-entry
//     download (half the entries with 16 bytes of details), entries text
//     included, against json-c writing the same entries
//     (json_object_to_json_string_ext) plus CreateDsMap of the same keys
//     (target <= 1.3);
//   query results: a 1,000-item "ugc_query" answer delivered by Steam_Tick with
//     the test double (results_list of item maps), against CreateDsMap of the
//     same keys per item and a ds list of them in a plain loop (target <= 1.2).
// The tick and query cases time their call by hand (bench::Stopwatch): the
// queueing of the records, and the freeing of the last answer, lie outside the
// timed stretch on both sides, and no system call lies in the loop. The heap keeps
// its free top as the runner's does while a game runs (see main).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "bench_ratio.h"
#include "core/base64.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_map.h"
#include "services/async_requests.h"
#include "services/steam/steam.h"
#include "services/steam/steam_leaderboards.h"
#include "services/steam/steam_services.h"
#include "steam_double/steam_double_control.h"

namespace {

constexpr int kCallbacks = 1000;

// Steam started with the test double for the length of a case: app id 480, the
// statistics arrived, no call log written (a client library keeps none).
class SteamRunning {
public:
    SteamRunning() {
        saved_ = LogConsole;
        LogConsole = &quiet_;
        if (!control_.Open(VELMOR_STEAM_DOUBLE)) return;
        control_.Reset();
        control_.KeepCallLog(false);
        control_.SetAppId(480);
    }
    ~SteamRunning() {
        Steam_Shutdown();
        ::unsetenv(STEAM_LIBRARY_VARIABLE);
        control_.Close();
        LogConsole = saved_;
    }
    SteamRunning(const SteamRunning&) = delete;
    SteamRunning& operator=(const SteamRunning&) = delete;

    // Starts Steam (after the double has been given what it holds); false when
    // the double does not load.
    bool Start(benchmark::State& state) {
        if (control_.library == nullptr) {
            state.SkipWithError("the Steam test double does not load");
            return false;
        }
        ::setenv(STEAM_LIBRARY_VARIABLE, VELMOR_STEAM_DOUBLE, 1);
        Steam_Configure(-1, "/nonexistent/velmor");  // negative: no app id file
        Steam_Init();
        Steam_Tick();  // the statistics arrive
        return true;
    }
    SteamDoubleControl& control() { return control_; }

private:
    TErrStreamConsole quiet_;
    tagIConsole* saved_ = nullptr;
    SteamDoubleControl control_;
};

void BM_TickOurs(benchmark::State& state) {
    SteamRunning steam;
    if (!steam.Start(state)) return;
    SteamDoubleControl& control = steam.control();
    const ScreenshotRequested_t record{};
    for (auto _ : state) {
        {
            bench::Untimed untimed(state);
            for (int i = 0; i < kCallbacks; ++i) control.Post(record);
        }
        const bench::Stopwatch watch;
        Steam_Tick();
        watch.Stop(state);
    }
    state.SetItemsProcessed(state.iterations() * kCallbacks);
}

// The runner's own screenshot callback object, as Steam registered it, run on
// each record.
void BM_TickPlain(benchmark::State& state) {
    SteamRunning steam;
    if (!steam.Start(state)) return;
    CCallbackBase* callback = steam.control().Registered(ScreenshotRequested_t::k_iCallback);
    if (callback == nullptr) {
        state.SkipWithError("no screenshot callback registered");
        return;
    }
    std::vector<ScreenshotRequested_t> records;
    for (auto _ : state) {
        {
            bench::Untimed untimed(state);
            records.assign(kCallbacks, ScreenshotRequested_t{});
        }
        const bench::Stopwatch watch;
        for (ScreenshotRequested_t& record : records) callback->Run(&record);
        watch.Stop(state);
    }
    state.SetItemsProcessed(state.iterations() * kCallbacks);
}

void EmptyBuiltin(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {}

// The index of the steam builtin and of an empty one, registered once.
void Register(int32_t* steam, int32_t* empty) {
    static int32_t steamIndex = -1;
    static int32_t emptyIndex = -1;
    if (steamIndex < 0) {
        TErrStreamConsole quiet;
        tagIConsole* saved = LogConsole;
        LogConsole = &quiet;
        Steam_Configure(0, "");
        InitSteamFunctions();
        Function_Add("bench_empty", EmptyBuiltin, 0);
        Function_Find("steam_is_user_logged_on", &steamIndex);
        Function_Find("bench_empty", &emptyIndex);
        LogConsole = saved;
    }
    *steam = steamIndex;
    *empty = emptyIndex;
}

void CallLoop(benchmark::State& state, bool steam) {
    int32_t steamIndex = -1;
    int32_t emptyIndex = -1;
    Register(&steamIndex, &emptyIndex);
    const int32_t index = steam ? steamIndex : emptyIndex;
    ScriptValue result = ScriptValue::Undefined();
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            result = ScriptValue::Undefined();
            Builtin_CallByIndex(index, result, nullptr, nullptr, 0, nullptr);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
void BM_OffOurs(benchmark::State& state) { CallLoop(state, true); }
void BM_OffEmpty(benchmark::State& state) { CallLoop(state, false); }

// Players' names as a friends interface gives them.
class Names final : public ISteamFriends {
public:
    Names() {
        for (int i = 0; i < LEADERBOARD_MAX_ENTRIES; ++i) names_.push_back("Player " + std::to_string(1000 + i));
    }
    const char* GetPersonaName() override { return "me"; }
    const char* GetFriendPersonaName(SteamId_t user) override { return names_[user % names_.size()].c_str(); }
    bool RequestUserInformation(SteamId_t, bool) override { return false; }
    void ActivateGameOverlay(const char*) override {}
    void ActivateGameOverlayToUser(const char*, SteamId_t) override {}
    void ActivateGameOverlayToWebPage(const char*) override {}
    void ActivateGameOverlayToStore(AppId_t, int32_t) override {}

private:
    std::vector<std::string> names_;
};

const LeaderboardDownload& Download() {
    static LeaderboardDownload download = [] {
        LeaderboardDownload d{};
        std::snprintf(d.name, sizeof d.name, "%s", "high scores");
        d.entryCount = LEADERBOARD_MAX_ENTRIES;
        for (int i = 0; i < LEADERBOARD_MAX_ENTRIES; ++i) {
            d.entries[i] = LeaderboardEntry_t{static_cast<SteamId_t>(i), i + 1, 100000 - 37 * i, 0, 0};
            d.details[i].count = i % 2 == 0 ? 4 : 0;
            for (int w = 0; w < 4; ++w) d.details[i].words[w] = i * 7919 + w;
        }
        return d;
    }();
    return download;
}

void BM_DeliveryOurs(benchmark::State& state) {
    Names names;
    const LeaderboardDownload& download = Download();
    for (auto _ : state) {
        const int32_t map = Leaderboard_DownloadMap(7, 1, download, &names);
        DS_MapDestroy(map);
    }
    state.SetItemsProcessed(state.iterations() * LEADERBOARD_MAX_ENTRIES);
}

void BM_DeliveryJsonC(benchmark::State& state) {
    Names names;
    const LeaderboardDownload& download = Download();
    char data[LEADERBOARD_MAX_DETAIL_BYTES / 3 * 4 + 8];
    uint8_t bytes[LEADERBOARD_MAX_DETAIL_BYTES];
    for (auto _ : state) {
        json_object* root = json_object_new_object();
        json_object* entries = json_object_new_array();
        for (int32_t i = 0; i < download.entryCount; ++i) {
            const LeaderboardEntry_t& e = download.entries[i];
            json_object* entry = json_object_new_object();
            json_object_object_add(entry, "name", json_object_new_string(names.GetFriendPersonaName(e.m_steamIDUser)));
            json_object_object_add(entry, "score", json_object_new_int(e.m_nScore));
            json_object_object_add(entry, "rank", json_object_new_int(e.m_nGlobalRank));
            if (const int32_t words = download.details[i].count; words > 0) {
                for (int32_t w = 0; w < words; ++w) std::memcpy(bytes + 4 * w, &download.details[i].words[w], 4);
                Base64_Encode(bytes, words * 4, data);
                json_object_object_add(entry, "data", json_object_new_string(data));
            }
            json_object_array_add(entries, entry);
        }
        json_object_object_add(root, "entries", entries);
        const char* text = json_object_to_json_string_ext(root, JSON_C_TO_STRING_PLAIN);
        const int32_t map = CreateDsMap({{"event_type", 0, "leaderboard_download"},
                                         {"id", 7, nullptr},
                                         {"status", 0, nullptr},
                                         {"lb_name", 0, download.name},
                                         {"num_entries", static_cast<double>(download.entryCount), nullptr},
                                         {"entries", 0, text}});
        json_object_put(root);
        DS_MapDestroy(map);
    }
    state.SetItemsProcessed(state.iterations() * LEADERBOARD_MAX_ENTRIES);
}

constexpr int kItems = 1000;

void BM_QueryOurs(benchmark::State& state) {
    SteamRunning steam;
    SteamDoubleControl& control = steam.control();
    if (control.library != nullptr)
        for (int i = 0; i < kItems; ++i)
            control.AddItem(static_cast<uint64_t>(5000 + i), ("Item " + std::to_string(i)).c_str(), "", false, false);
    if (!steam.Start(state)) return;
    ISteamUGC* ugc = Steam_UGC();
    int32_t asyncLoad = -1;
    for (auto _ : state) {
        {
            bench::Untimed untimed(state);
            // The last answer is delivered (its map, list and item maps destroyed).
            Async_DispatchRequests([](int32_t) {}, &asyncLoad);
            Steam_UgcSendQuery(ugc->CreateQueryAllUGCRequest(0, 0, 0, 480, 1));
        }
        const bench::Stopwatch watch;
        Steam_Tick();
        watch.Stop(state);
    }
    Async_DispatchRequests([](int32_t) {}, &asyncLoad);
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_QueryPlain(benchmark::State& state) {
    std::vector<SteamUGCDetails_t> items(kItems);
    for (int i = 0; i < kItems; ++i) {
        SteamUGCDetails_t& d = items[static_cast<size_t>(i)];
        d = SteamUGCDetails_t{};
        d.m_nPublishedFileId = static_cast<uint64_t>(5000 + i);
        d.m_eResult = 1;
        std::snprintf(d.m_rgchTitle, sizeof d.m_rgchTitle, "Item %d", i);
        std::snprintf(d.m_rgchDescription, sizeof d.m_rgchDescription, "about Item %d", i);
        std::snprintf(d.m_rgchTags, sizeof d.m_rgchTags, "%s", "Levels,Hard");
        std::snprintf(d.m_pchFileName, sizeof d.m_pchFileName, "Item %d.dat", i);
    }
    for (auto _ : state) {
        const bench::Stopwatch watch;
        const int32_t list = DS_ListCreate();
        for (const SteamUGCDetails_t& d : items) {
            const int32_t map = CreateDsMap(
                {{"published_file_id", static_cast<double>(d.m_nPublishedFileId), nullptr},
                 {"result", static_cast<double>(d.m_eResult), nullptr},
                 {"file_type", static_cast<double>(d.m_eFileType), nullptr},
                 {"creator_app_id", static_cast<double>(d.m_nCreatorAppID), nullptr},
                 {"consumer_app_id", static_cast<double>(d.m_nConsumerAppID), nullptr},
                 {"title", 0, d.m_rgchTitle},
                 {"description", 0, d.m_rgchDescription},
                 {"steam_id_owner", static_cast<double>(d.m_ulSteamIDOwner), nullptr},
                 {"time_created", static_cast<double>(d.m_rtimeCreated), nullptr},
                 {"time_updated", static_cast<double>(d.m_rtimeUpdated), nullptr},
                 {"time_added_to_user_list", static_cast<double>(d.m_rtimeAddedToUserList), nullptr},
                 {"visibility", static_cast<double>(d.m_eVisibility), nullptr},
                 {"banned", d.m_bBanned ? 1.0 : 0.0, nullptr},
                 {"accepted_for_use", d.m_bAcceptedForUse ? 1.0 : 0.0, nullptr},
                 {"tags_truncated", d.m_bTagsTruncated ? 1.0 : 0.0, nullptr},
                 {"tags", 0, d.m_rgchTags},
                 {"handle_file", static_cast<double>(d.m_hFile), nullptr},
                 {"handle_preview_file", static_cast<double>(d.m_hPreviewFile), nullptr},
                 {"filename", 0, d.m_pchFileName},
                 {"file_size", static_cast<double>(d.m_nFileSize), nullptr},
                 {"preview_file_size", static_cast<double>(d.m_nPreviewFileSize), nullptr},
                 {"url", 0, d.m_rgchURL},
                 {"votes_up", static_cast<double>(d.m_unVotesUp), nullptr},
                 {"votes_down", static_cast<double>(d.m_unVotesDown), nullptr},
                 {"score", d.m_flScore, nullptr},
                 {"num_children", static_cast<double>(d.m_unNumChildren), nullptr},
                 {"account_id_owner", static_cast<double>(static_cast<uint32_t>(d.m_ulSteamIDOwner)), nullptr}});
            DS_ListAddMap(list, map);
        }
        watch.Stop(state);
        bench::Untimed untimed(state);
        const int32_t holder = DS_MapCreate();
        DS_MapAddList(holder, "results_list", list);
        DS_MapDestroy(holder);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

BENCHMARK(BM_TickOurs)->Name("tick/ours")->UseManualTime()->Apply(bench::Repeated);
BENCHMARK(BM_TickPlain)->Name("tick/plain")->UseManualTime()->Apply(bench::Repeated);
BENCHMARK(BM_OffOurs)->Name("off-builtin/ours")->Apply(bench::Repeated);
BENCHMARK(BM_OffEmpty)->Name("off-builtin/empty")->Apply(bench::Repeated);
BENCHMARK(BM_DeliveryOurs)->Name("leaderboard-delivery/ours")->Apply(bench::Repeated);
BENCHMARK(BM_DeliveryJsonC)->Name("leaderboard-delivery/json-c")->Apply(bench::Repeated);
BENCHMARK(BM_QueryOurs)->Name("query-results/ours")->UseManualTime()->Apply(bench::Repeated);
BENCHMARK(BM_QueryPlain)->Name("query-results/plain")->UseManualTime()->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    // A running game's heap keeps its free top (the OpenGL system sets this at
    // start-up), so the maps of one answer reuse the memory the last one freed.
    // With the C library's default the free top went back to the system whenever
    // a case freed its answer, and how much of the next answer faulted in again
    // hung on where earlier cases' blocks lay, so the query cases swung widely.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    return bench::RunWithRatios(argc, argv,
                                {{"tick/ours", "tick/plain", "(target <= 1.2)"},
                                 {"off-builtin/ours", "off-builtin/empty", "(target <= 1.1)"},
                                 {"leaderboard-delivery/ours", "leaderboard-delivery/json-c", "(target <= 1.3)"},
                                 {"query-results/ours", "query-results/plain", "(target <= 1.2)"}});
}
