// The Steam test double: the 16 entries of the runner's Steam contract over an
// in-process stand-in for the client. Callbacks and call results are queued and
// dispatched by SteamAPI_RunCallbacks on the caller's thread, in the order they
// became ready. Statistics, achievements and cloud files are kept in memory; every
// method call is written to a call log unless the log is switched off. Control
// entries ("SteamDouble_*") set what it answers.
#include "steam_double_state.h"

// C linkage keeps the names unmangled, so the entries can be found by their plain names; default
// visibility exports them even when the library is built with hidden symbols.
#define STEAM_DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace steamdouble;

namespace {

class Client final : public ISteamClient {
public:
    // The hook is kept for SteamDouble_Warn, which calls it directly.
    void SetWarningMessageHook(SteamAPIWarningMessageHook_t hook) override {
        Log("SetWarningMessageHook()");
        g.hook = hook;
    }
};

// Both answers come from the shared state, so SteamDouble_SetLoggedOn and SteamDouble_SetUserId
// change them while the interface pointer stays the same.
class User final : public ISteamUser {
public:
    bool BLoggedOn() override {
        Log("BLoggedOn()");
        return g.loggedOn;
    }
    SteamId_t GetSteamID() override {
        Log("GetSteamID()");
        return g.userId;
    }
};

class Utils final : public ISteamUtils {
public:
    // Leaves no entry in the call log, so a test cannot look for this call there.
    AppId_t GetAppID() override { return g.appId; }
    bool IsOverlayEnabled() override {
        Log("IsOverlayEnabled()");
        // On by default; a test switches the overlay off by refusing the method's name.
        return !Refused("IsOverlayEnabled");
    }
};

class Apps final : public ISteamApps {
public:
    const char* GetCurrentGameLanguage() override {
        Log("GetCurrentGameLanguage()");
        return "english";
    }
    const char* GetAvailableGameLanguages() override {
        Log("GetAvailableGameLanguages()");
        // Several languages go into one string, separated by commas without spaces.
        return "english,german";
    }
};

class Friends final : public ISteamFriends {
public:
    const char* GetPersonaName() override {
        Log("GetPersonaName()");
        return "Double Player";
    }
    // Players without a name set through SteamDouble_SetFriendName share one default. The pointer
    // for a named one leads into the stored text, so it must not be kept across a change of that
    // name or a reset.
    const char* GetFriendPersonaName(SteamId_t user) override {
        Log("GetFriendPersonaName(%llu)", static_cast<unsigned long long>(user));
        auto named = g.friendNames.find(user);
        return named != g.friendNames.end() ? named->second.c_str() : "Double Friend";
    }
    bool RequestUserInformation(SteamId_t user, bool nameOnly) override {
        Log("RequestUserInformation(%llu, %d)", static_cast<unsigned long long>(user), nameOnly ? 1 : 0);
        // The reverse of the other methods: false is the normal answer and refusing gives true. In
        // Steam, false means that the player's details are already at hand, true that they are
        // being fetched. No callback is posted here for the true case.
        return Refused("RequestUserInformation");
    }
    void ActivateGameOverlay(const char* dialog) override { Log("ActivateGameOverlay(%s)", Text(dialog)); }
    void ActivateGameOverlayToUser(const char* dialog, SteamId_t user) override {
        Log("ActivateGameOverlayToUser(%s, %llu)", Text(dialog), static_cast<unsigned long long>(user));
    }
    void ActivateGameOverlayToWebPage(const char* url) override { Log("ActivateGameOverlayToWebPage(%s)", Text(url)); }
    void ActivateGameOverlayToStore(AppId_t app, int32_t flag) override {
        Log("ActivateGameOverlayToStore(%u, %d)", app, flag);
    }
};

class Screenshots final : public ISteamScreenshots {
public:
    void HookScreenshots(bool hook) override { Log("HookScreenshots(%d)", hook ? 1 : 0); }
    ScreenshotHandle AddScreenshotToLibrary(const char* file, const char* thumbnail, int32_t width,
                                            int32_t height) override {
        Log("AddScreenshotToLibrary(%s, %s, %d, %d)", Text(file), Text(thumbnail), width, height);
        // Zero is the invalid handle, so it stands for failure. Otherwise the shared handle
        // counter is used and moved on, which keeps handles distinct.
        return Refused("AddScreenshotToLibrary") ? 0 : static_cast<ScreenshotHandle>(g.nextHandle++);
    }
};

class UserStats final : public ISteamUserStats {
public:
    // The return value just says that the request was taken. The outcome is a callback queued for
    // a later SteamAPI_RunCallbacks, and a refused request queues none.
    bool RequestCurrentStats() override {
        Log("RequestCurrentStats()");
        if (Refused("RequestCurrentStats")) return false;
        UserStatsReceived_t record{};
        record.m_nGameID = g.appId;
        record.m_eResult = STEAM_RESULT_OK;
        record.m_steamIDUser = g.userId;
        Post(record);
        return true;
    }
    // Statistics already live in memory, so storing changes nothing but announces success through
    // a queued callback.
    bool StoreStats() override {
        Log("StoreStats()");
        if (Refused("StoreStats")) return false;
        UserStatsStored_t record{};
        record.m_nGameID = g.appId;
        record.m_eResult = STEAM_RESULT_OK;
        Post(record);
        return true;
    }
    bool SetAchievement(const char* name) override {
        Log("SetAchievement(%s)", Text(name));
        if (Refused("SetAchievement")) return false;
        // Creates the entry if the name is new; there is no fixed list of achievements to check
        // against.
        g.achievements[Text(name)] = true;
        return true;
    }
    bool ClearAchievement(const char* name) override {
        Log("ClearAchievement(%s)", Text(name));
        if (Refused("ClearAchievement")) return false;
        // Stores false instead of erasing, so that GetAchievement still finds the name and
        // succeeds with "not achieved". A name never set makes it fail.
        g.achievements[Text(name)] = false;
        return true;
    }
    bool GetAchievement(const char* name, bool* achieved) override {
        Log("GetAchievement(%s)", Text(name));
        auto found = g.achievements.find(Text(name));
        // On failure the caller's variable is left untouched, so its value means something only
        // after a true answer.
        if (Refused("GetAchievement") || found == g.achievements.end()) return false;
        *achieved = found->second;
        return true;
    }
    bool SetStat(const char* name, int32_t value) override {
        Log("SetStat(%s, int %d)", Text(name), value);
        if (Refused("SetStat")) return false;
        // Whole-number and float statistics are kept apart. One name may exist in both, and
        // GetStat sees just the one that matches the pointer type it is given.
        g.intStats[Text(name)] = value;
        return true;
    }
    bool SetStat(const char* name, float value) override {
        // Nine significant digits are enough to tell any two floats apart, so a test can compare
        // the logged value exactly.
        Log("SetStat(%s, float %.9g)", Text(name), static_cast<double>(value));
        if (Refused("SetStat")) return false;
        g.floatStats[Text(name)] = value;
        return true;
    }
    // Stores the plain rate of this one call and keeps no running average: 30 over a period of 60
    // gives 0.5, whatever was there before. A period of zero or less is turned down, which also
    // rules out a division by zero.
    bool UpdateAvgRateStat(const char* name, float count, double periodLength) override {
        Log("UpdateAvgRateStat(%s, %.9g, %.17g)", Text(name), static_cast<double>(count), periodLength);
        if (Refused("UpdateAvgRateStat") || periodLength <= 0) return false;
        g.floatStats[Text(name)] = static_cast<float>(count / periodLength);
        return true;
    }
    bool GetStat(const char* name, int32_t* value) override {
        Log("GetStat(%s, int)", Text(name));
        auto found = g.intStats.find(Text(name));
        if (Refused("GetStat") || found == g.intStats.end()) return false;
        *value = found->second;
        return true;
    }
    bool GetStat(const char* name, float* value) override {
        Log("GetStat(%s, float)", Text(name));
        auto found = g.floatStats.find(Text(name));
        if (Refused("GetStat") || found == g.floatStats.end()) return false;
        *value = found->second;
        return true;
    }
    bool ResetAllStats(bool achievementsToo) override {
        Log("ResetAllStats(%d)", achievementsToo ? 1 : 0);
        if (Refused("ResetAllStats")) return false;
        g.intStats.clear();
        g.floatStats.clear();
        // Erases the names altogether, so GetAchievement fails for them afterwards;
        // ClearAchievement would have left them readable as false.
        if (achievementsToo) g.achievements.clear();
        return true;
    }
    // Looks for an existing board without adding one. The answer is not returned but queued under
    // the call handle, which the caller uses to register for it.
    SteamAPICall_t FindLeaderboard(const char* name) override {
        Log("FindLeaderboard(%s)", Text(name));
        const SteamAPICall_t call = NewCall("FindLeaderboard");
        AnswerFind(call, name);
        return call;
    }
    SteamAPICall_t FindOrCreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) override {
        Log("FindOrCreateLeaderboard(%s, %d, %d)", Text(name), sortMethod, displayType);
        const SteamAPICall_t call = NewCall("FindOrCreateLeaderboard");
        // A call that was not accepted must leave no board behind, and a name already present must
        // not get a second one.
        if (call != STEAM_CALL_NONE && BoardNamed(name) == nullptr) AddBoard(name);
        AnswerFind(call, name);
        return call;
    }
    const char* GetLeaderboardName(SteamLeaderboard_t board) override {
        Log("GetLeaderboardName(%llu)", static_cast<unsigned long long>(board));
        const Board* found = BoardOf(board);
        // An unknown handle gives an empty string rather than null, so callers can use the result
        // as text directly.
        return found != nullptr ? found->name.c_str() : "";
    }
    // Keeps the best score of each player; the details' words are logged in hex.
    SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t board, int32_t method, int32_t score,
                                          const int32_t* details, int32_t detailCount) override {
        std::string words;
        // A null pointer skips the loop whatever the count says. The details {1, -1} are logged as
        // "2: 00000001 ffffffff", with the count in front of the colon.
        for (int32_t i = 0; details != nullptr && i < detailCount; ++i) {
            char word[16];
            std::snprintf(word, sizeof word, " %08x", static_cast<uint32_t>(details[i]));
            words += word;
        }
        Log("UploadLeaderboardScore(%llu, %d, %d, %d:%s)", static_cast<unsigned long long>(board), method, score,
            detailCount, words.c_str());
        const SteamAPICall_t call = NewCall("UploadLeaderboardScore");
        LeaderboardScoreUploaded_t record{};
        record.m_hSteamLeaderboard = board;
        record.m_nScore = score;
        // For an unknown board, or with "UploadSuccess" refused, the success field stays zero from
        // the initialisation. The result is posted all the same, so the caller still gets an
        // answer.
        if (Board* found = BoardOf(board); found != nullptr && !Refused("UploadSuccess")) {
            record.m_bSuccess = 1;
            auto mine = std::find_if(found->entries.begin(), found->entries.end(),
                                     [](const Board::Entry& e) { return e.user == g.userId; });
            // The new score must be strictly higher: repeating 90 over 90 leaves the board as it
            // is and reports no change. The method argument is logged but plays no part in this
            // choice.
            if (mine == found->entries.end() || mine->score < score) {
                // The old entry goes before the new place is searched, so a player appears once
                // and the position is found among the remaining entries.
                if (mine != found->entries.end()) found->entries.erase(mine);
                // A negative count is treated as zero, so the copied range cannot run backwards.
                Board::Entry entry{g.userId, score, std::vector<int32_t>(details, details + std::max(detailCount, 0))};
                // Inserting before the first lower score keeps the highest first and puts a tie
                // behind those already there: 90 added to 100, 90, 80 lands just before 80.
                auto at = std::find_if(found->entries.begin(), found->entries.end(),
                                       [&](const Board::Entry& e) { return e.score < score; });
                found->entries.insert(at, entry);
                record.m_bScoreChanged = 1;
            }
        }
        // The I/O failure is a flag beside the record and is applied last, so the score has been
        // stored even when the caller is told that the call failed.
        PostResult(call, record, Refused("UploadIOFailure"));
        return call;
    }
    // Answers every entry of the board (the range is not applied).
    SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t board, int32_t requestType, int32_t start,
                                              int32_t end) override {
        Log("DownloadLeaderboardEntries(%llu, %d, %d, %d)", static_cast<unsigned long long>(board), requestType, start,
            end);
        const SteamAPICall_t call = NewCall("DownloadLeaderboardEntries");
        LeaderboardScoresDownloaded_t record{};
        record.m_hSteamLeaderboard = board;
        // The entries handle is the board's own handle. Entries are therefore read from the live
        // board, and an upload between the download and the reading shows up in what is read.
        record.m_hSteamLeaderboardEntries = board;
        if (const Board* found = BoardOf(board); found != nullptr)
            record.m_cEntryCount = static_cast<int32_t>(found->entries.size());
        PostResult(call, record, Refused("DownloadIOFailure"));
        return call;
    }
    // Looks the entries handle up as a board. The output is zeroed first, so a false answer for an
    // unknown handle or an index outside the board leaves a cleared entry and not old data.
    bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int32_t index, LeaderboardEntry_t* entry,
                                       int32_t* details, int32_t detailsMax) override {
        const Board* board = BoardOf(entries);
        *entry = LeaderboardEntry_t{};
        if (board == nullptr || index < 0 || index >= static_cast<int32_t>(board->entries.size())) return false;
        const Board::Entry& from = board->entries[static_cast<size_t>(index)];
        entry->m_steamIDUser = from.user;
        // The index counts from 0 and the rank from 1; since the entries are taken in board order,
        // index 0 is rank 1.
        entry->m_nGlobalRank = index + 1;
        entry->m_nScore = from.score;
        // Reports how many details are stored, not how many are copied: with 4 stored and room for
        // 2, two are written and the count still says 4.
        entry->m_cDetails = static_cast<int32_t>(from.details.size());
        for (int32_t i = 0; i < std::min(entry->m_cDetails, detailsMax); ++i)
            details[i] = from.details[static_cast<size_t>(i)];
        return true;
    }
};

// The interface objects hold no data of their own; what they answer from is in g. Resetting the
// state therefore leaves the pointers handed out by the entries valid.
Client g_client;
User g_user;
Utils g_utils;
Apps g_apps;
Friends g_friends;
Screenshots g_screenshots;
UserStats g_userStats;

// Compares addresses without touching the object, because the one asked about may have been
// destroyed after it was removed.
bool IsRegistered(CCallbackBase* object) {
    for (const auto& entry : g.callbacks)
        if (entry.first == object) return true;
    for (const auto& entry : g.results)
        if (entry.first == object) return true;
    return false;
}

// Runs the objects registered for a callback id on its record. With one object
// registered, the run's walk calls it directly from then on, until a
// registration changes.
__attribute__((noinline)) void RunCallback(int32_t callbackId, void* record) {
    // The targets are collected before any is run, since a handler may register or remove objects
    // and so change g.callbacks. An object registered meanwhile is not called for this record. The
    // list is kept in the state to reuse its storage.
    std::vector<CCallbackBase*>& targets = g.targets;
    targets.clear();
    for (const auto& entry : g.callbacks)
        if (entry.second == callbackId) targets.push_back(entry.first);
    // Must come before the object runs. If its handler changes a registration, ForgetSole clears
    // this again; set afterwards, it would bring back a pointer that may be out of date.
    if (targets.size() == 1) {
        g.soleId = callbackId;
        g.sole = targets.front();
    }
    // Remembering the count spares the search through the registrations as long as no handler has
    // removed anything.
    const uint64_t removals = g.removals;
    for (CCallbackBase* target : targets) {
        // A handler may remove callback objects; one removed is not called.
        if (g.removals != removals && !IsRegistered(target)) continue;
        target->Run(record);
    }
}

// Runs the record registered for a call's answer, if any.
__attribute__((noinline)) void RunResult(const ResultInfo& info, int32_t callbackId, void* record) {
    // Both the call and the callback id must match. The object is run after the loop because its
    // handler may change g.results, which must not happen while that list is being walked. Without
    // a match the answer is dropped.
    CCallbackBase* target = nullptr;
    for (const auto& entry : g.results)
        if (entry.second == info.call && entry.first->m_iCallback == callbackId) target = entry.first;
    if (target != nullptr) target->Run(record, info.ioFailure, info.call);
}

// Every change of the callback registrations forgets the one object known.
void ForgetSole() {
    g.soleId = kNoSole;
    g.sole = &g_noSole;
}

}  // namespace

// Keeps the direct path valid when nothing is cached. A record whose id happens to equal kNoSole
// would match in the walk, reach this placeholder and be passed on to the normal search.
void steamdouble::NoSole::Run(void* record) { RunCallback(kNoSole, record); }

// ---- The contract's entries

// Without an app id set through the control entries, the one a launcher gives in
// "SteamAppId" is taken.
STEAM_DOUBLE_EXPORT bool SteamAPI_Init() {
    Log("SteamAPI_Init()");
    // An id already set wins over the environment. Text that is not a number converts to 0, which
    // is the same as having no id.
    if (const char* app = std::getenv("SteamAppId"); g.appId == 0 && app != nullptr)
        g.appId = static_cast<AppId_t>(std::strtoul(app, nullptr, 10));
    // Workshop items a launcher names: "SteamDoubleItems" holds their titles,
    // separated by commas (ids 501 up).
    if (const char* titles = std::getenv("SteamDoubleItems"); g.items.empty() && titles != nullptr) {
        std::string list = titles;
        // The end of the text counts as a last comma, so "A,B" gives "A", then "B", and start
        // becomes 4, past the length of 3, which ends the loop. A trailing comma adds an item with
        // an empty title.
        for (size_t start = 0; start <= list.size();) {
            const size_t comma = std::min(list.find(',', start), list.size());
            Item item;
            // Taken before the item is added. The list was empty when the loop began, so the first
            // gets 501 and the second 502; a repeated init finds items present and adds none.
            item.id = 501 + g.items.size();
            item.title = list.substr(start, comma - start);
            g.items.push_back(item);
            start = comma + 1;
        }
    }
    // The steps above are done even when the answer is set to false.
    return g.initAnswer;
}

STEAM_DOUBLE_EXPORT void SteamAPI_RunCallbacks() {
    Log("SteamAPI_RunCallbacks()");
    // The run counter serves as the clock: readiness is given as the number of the run in which an
    // item may go out.
    ++g.runs;
    // Take the ready items out (what handlers post now waits for the next run).
    // Every item ready now became ready in this run (earlier ones were dispatched
    // by earlier runs), so posting order is the order they became ready in.
    Queue& ready = g.dispatching;
    ready.Clear();
    // When even the latest item is due, the whole queue is taken by a swap and nothing is moved
    // one by one. The cleared queue takes its place and receives what handlers post.
    if (g.queue.latestReady <= g.runs) {
        std::swap(ready, g.queue);
    } else {
        Queue& waiting = g.waiting;
        waiting.Clear();
        // Slots hold callbacks and results in posting order, while the extra data of results sits
        // in its own list in the same order. One pointer moving along that list is enough to pair
        // them up.
        const ResultInfo* result = g.queue.results.data();
        const ResultInfo* const resultsEnd = result + g.queue.results.size();
        for (size_t i = 0; i < g.queue.slots.size(); ++i) {
            Pending pending;
            pending.callbackId = g.queue.slots[i].callbackId;
            // A slot carries no time of its own. Plain callbacks are posted for the very next run,
            // so by now they are due; the value is replaced below for results.
            pending.readyAt = g.runs;
            if (result != resultsEnd && result->slot == i) {
                pending.isResult = true;
                pending.ioFailure = result->ioFailure;
                pending.call = result->call;
                pending.readyAt = result->readyAt;
                ++result;
            }
            (pending.readyAt <= g.runs ? ready : waiting).Add(pending, g.queue.Record(i), g.queue.Size(i));
        }
        // Done before any handler runs, so that new posts line up behind the items still waiting.
        std::swap(g.queue, waiting);
    }

    // Handlers post into g.queue only, so the run's items stay where they are.
    // The callbacks between two call results go to their objects in one walk.
    uint64_t* const arena = ready.arena.data();
    const Slot* const slots = ready.slots.data();
    const size_t count = ready.slots.size();
    const ResultInfo* result = ready.results.data();
    const ResultInfo* const resultsEnd = result + ready.results.size();
    // Each round handles the callbacks up to the next result, then that result; the loop's own
    // increment steps over it. With five slots and a result in slot 2, slots 0 and 1 run, then the
    // result, then 3 and 4, and i reaches 5 and stops.
    for (size_t i = 0;; ++i) {
        const size_t end = result != resultsEnd ? result->slot : count;
        for (; i < end; ++i) {
            const Slot slot = slots[i];
            // Offsets count 64-bit words, not bytes: 3 means 24 bytes into the arena. This keeps
            // every record's start aligned to a word.
            void* record = arena + slot.offset;
            // Read from the state again for each item, because the handler just run may have
            // changed the registrations and with them the cached object.
            if (slot.callbackId == g.soleId) [[likely]] {
                g.sole->Run(record);
            } else {
                RunCallback(slot.callbackId, record);
            }
        }
        if (i == count) break;
        RunResult(*result, slots[i].callbackId, arena + slots[i].offset);
        ++result;
    }
    ready.Clear();
}

// Leaves registrations, statistics and queued items as they are; clearing them takes
// SteamDouble_Reset.
STEAM_DOUBLE_EXPORT void SteamAPI_Shutdown() { Log("SteamAPI_Shutdown()"); }

// These getters write nothing to the log and do not depend on SteamAPI_Init, so an interface is
// handed out even before it or after it answered false.
STEAM_DOUBLE_EXPORT ISteamApps* SteamApps() { return &g_apps; }
STEAM_DOUBLE_EXPORT ISteamClient* SteamClient() { return &g_client; }
STEAM_DOUBLE_EXPORT ISteamFriends* SteamFriends() { return &g_friends; }
STEAM_DOUBLE_EXPORT ISteamRemoteStorage* SteamRemoteStorage() { return RemoteStorageInterface(); }
STEAM_DOUBLE_EXPORT ISteamScreenshots* SteamScreenshots() { return &g_screenshots; }
STEAM_DOUBLE_EXPORT ISteamUser* SteamUser() { return &g_user; }
STEAM_DOUBLE_EXPORT ISteamUserStats* SteamUserStats() { return &g_userStats; }
STEAM_DOUBLE_EXPORT ISteamUtils* SteamUtils() { return &g_utils; }
#ifndef STEAM_DOUBLE_WITHOUT_UGC
// With STEAM_DOUBLE_WITHOUT_UGC defined the symbol is absent altogether, which is different from
// an entry that answers null.
STEAM_DOUBLE_EXPORT ISteamUGC* SteamUGC() { return UgcInterface(); }
#endif

// Several objects may share an id and are then called in the order they registered. The id is also
// stored in the object, where the unregister entry reads it for its log line.
STEAM_DOUBLE_EXPORT void SteamAPI_RegisterCallback(CCallbackBase* callback, int32_t callbackId) {
    Log("SteamAPI_RegisterCallback(%d)", callbackId);
    callback->m_nCallbackFlags |= CCallbackBase::kRegistered;
    callback->m_iCallback = callbackId;
    g.callbacks.emplace_back(callback, callbackId);
    ForgetSole();
}

STEAM_DOUBLE_EXPORT void SteamAPI_UnregisterCallback(CCallbackBase* callback) {
    Log("SteamAPI_UnregisterCallback(%d)", callback->m_iCallback);
    callback->m_nCallbackFlags &= static_cast<uint8_t>(~CCallbackBase::kRegistered);
    // Removes every registration of the object, whatever its id. The counter below tells a
    // dispatch in progress to check its remaining targets before calling them.
    std::erase_if(g.callbacks, [&](const auto& entry) { return entry.first == callback; });
    ++g.removals;
    ForgetSole();
}

// Does not set m_iCallback, unlike the callback entry, so the object must already carry the right
// id for RunResult to match it. The cached object concerns g.callbacks and can stay.
STEAM_DOUBLE_EXPORT void SteamAPI_RegisterCallResult(CCallbackBase* result, SteamAPICall_t call) {
    Log("SteamAPI_RegisterCallResult(%llu)", static_cast<unsigned long long>(call));
    result->m_nCallbackFlags |= CCallbackBase::kRegistered;
    g.results.emplace_back(result, call);
}

STEAM_DOUBLE_EXPORT void SteamAPI_UnregisterCallResult(CCallbackBase* result, SteamAPICall_t call) {
    Log("SteamAPI_UnregisterCallResult(%llu)", static_cast<unsigned long long>(call));
    result->m_nCallbackFlags &= static_cast<uint8_t>(~CCallbackBase::kRegistered);
    // Only the given pair goes; the same object may still be registered for another call.
    std::erase_if(g.results, [&](const auto& entry) { return entry.first == result && entry.second == call; });
    ++g.removals;
}

// ---- Control

STEAM_DOUBLE_EXPORT void SteamDouble_Reset() { g = State{}; }
STEAM_DOUBLE_EXPORT void SteamDouble_SetAppId(uint32_t app) { g.appId = app; }
STEAM_DOUBLE_EXPORT void SteamDouble_SetLoggedOn(bool loggedOn) { g.loggedOn = loggedOn; }
STEAM_DOUBLE_EXPORT void SteamDouble_SetInitAnswer(bool answer) { g.initAnswer = answer; }
// The name is a free key and is not checked, so a misspelt one has no effect. Some keys name an
// outcome rather than a method, such as "UploadIOFailure". A refusal lasts until it is lifted or
// the state is reset.
STEAM_DOUBLE_EXPORT void SteamDouble_Refuse(const char* method, bool refuse) {
    if (refuse) {
        g.refused.insert(method);
    } else {
        g.refused.erase(method);
    }
}
// Negative values count as 0. Results posted from now on are affected; those already queued keep
// the run worked out when they were posted.
STEAM_DOUBLE_EXPORT void SteamDouble_SetLatency(int32_t runs) { g.latency = std::max(0, runs); }
STEAM_DOUBLE_EXPORT void SteamDouble_KeepCallLog(bool keep) { g.keepLog = keep; }
// Points into the live log, so the text must be copied before a further logged call, a clear or a
// reset changes it.
STEAM_DOUBLE_EXPORT const char* SteamDouble_CallLog() { return g.log.c_str(); }
STEAM_DOUBLE_EXPORT void SteamDouble_ClearCallLog() { g.log.clear(); }
STEAM_DOUBLE_EXPORT void SteamDouble_PostCallback(int32_t callbackId, const void* record, int32_t size) {
    Pending pending;
    pending.callbackId = callbackId;
    // Latency is left out on purpose of the two kinds: a callback is due in the next run, whatever
    // delay is set for results.
    pending.readyAt = g.runs + 1;
    g.queue.Add(pending, record, size);
}
STEAM_DOUBLE_EXPORT void SteamDouble_PostCallResult(SteamAPICall_t call, int32_t callbackId, const void* record,
                                                    int32_t size, bool ioFailure) {
    Pending pending;
    pending.isResult = true;
    pending.call = call;
    pending.callbackId = callbackId;
    pending.ioFailure = ioFailure;
    // Posted after run 5 with a latency of 2, the answer is due in run 8: runs 6 and 7 put it back
    // among the waiting items.
    pending.readyAt = g.runs + 1 + g.latency;
    g.queue.Add(pending, record, size);
}
STEAM_DOUBLE_EXPORT SteamAPICall_t SteamDouble_LastCall() { return g.lastCall; }
// Gives the earliest registration for the id, or null if there is none; call results are not
// searched.
STEAM_DOUBLE_EXPORT CCallbackBase* SteamDouble_Registered(int32_t callbackId) {
    for (const auto& entry : g.callbacks)
        if (entry.second == callbackId) return entry.first;
    return nullptr;
}
// Counts registrations, not objects, so one registered twice adds two. Comparing it before and
// after shows whether everything was given back.
STEAM_DOUBLE_EXPORT int32_t SteamDouble_Registrations() {
    return static_cast<int32_t>(g.callbacks.size() + g.results.size());
}
STEAM_DOUBLE_EXPORT void SteamDouble_SetUserId(uint64_t user) { g.userId = user; }
STEAM_DOUBLE_EXPORT void SteamDouble_SetFriendName(uint64_t user, const char* name) { g.friendNames[user] = name; }
STEAM_DOUBLE_EXPORT void SteamDouble_AddBoard(const char* name, int32_t entries) {
    // A board of that name is reused and gets the entries added at its end; otherwise a new one is
    // made.
    Board& board = BoardNamed(name) != nullptr ? *BoardNamed(name) : AddBoard(name);
    // Scores fall by 10 from 100000, so three entries get 100000, 99990 and 99980. On a new board
    // this gives the highest-first order that uploads rely on.
    for (int32_t i = 0; i < entries; ++i)
        board.entries.push_back({kFirstPlayer + static_cast<SteamId_t>(i), 100000 - 10 * i, {}});
}
STEAM_DOUBLE_EXPORT void SteamDouble_FailFinds(const char* name, int32_t times) {
    // The count is kept on the board itself, so the board has to exist first; an unknown name is
    // ignored.
    if (Board* board = BoardNamed(name); board != nullptr) board->findFailures = times;
}
// Ids are not checked for duplicates. Items added before SteamAPI_Init also make it ignore the
// titles in the environment.
STEAM_DOUBLE_EXPORT void SteamDouble_AddItem(uint64_t id, const char* title, const char* installPath, bool legacy,
                                             bool subscribed) {
    Item item;
    item.id = id;
    item.title = Text(title);
    item.installPath = Text(installPath);
    item.legacy = legacy;
    item.subscribed = subscribed;
    g.items.push_back(item);
}
STEAM_DOUBLE_EXPORT void SteamDouble_SetQueryResult(int32_t result) { g.queryResult = result; }
STEAM_DOUBLE_EXPORT void SteamDouble_Warn(int32_t severity, const char* text) {
    // Runs the hook straight away on the caller's thread, without the queue, and does nothing
    // until one has been set.
    if (g.hook != nullptr) g.hook(severity, text);
}
