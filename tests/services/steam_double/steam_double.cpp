// The Steam test double: the 16 entries of the runner's Steam contract over an
// in-process stand-in for the client. Callbacks and call results are queued and
// dispatched by SteamAPI_RunCallbacks on the caller's thread, in the order they
// became ready. Statistics, achievements and cloud files are kept in memory; every
// method call is written to a call log unless the log is switched off. Control
// entries ("SteamDouble_*") set what it answers.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "services/steam/steam_api.h"

#define STEAM_DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A callback or call result to queue; its record is copied into the queue's arena.
struct Pending {
    bool isResult = false;
    bool ioFailure = false;
    SteamAPICall_t call = 0;
    int32_t callbackId = 0;
    int64_t readyAt = 0;
};
// What a dispatch reads of every item.
struct Slot {
    uint32_t offset;  // of the record, in 8-byte words
    int32_t callbackId;
};
// What a call result carries besides its slot.
struct ResultInfo {
    uint32_t slot;
    bool ioFailure;
    SteamAPICall_t call;
    int64_t readyAt;
};

// The queue: records copied into one arena of 8-byte words, so posting and
// dispatching a callback allocate nothing once the arena has grown. A callback
// is ready at the run after its posting, so only call results keep the run they
// are ready at.
struct Queue {
    std::vector<Slot> slots;
    std::vector<ResultInfo> results;  // by ascending slot
    std::vector<uint64_t> arena;
    int64_t latestReady = 0;  // the latest readyAt of the items

    void Add(const Pending& pending, const void* record, int32_t size) {
        latestReady = std::max(latestReady, pending.readyAt);
        const auto offset = static_cast<uint32_t>(arena.size());
        const size_t words = (static_cast<size_t>(std::max(size, 0)) + 7) / 8;
        arena.resize(arena.size() + std::max<size_t>(words, 1));
        if (size > 0) std::memcpy(arena.data() + offset, record, static_cast<size_t>(size));
        if (pending.isResult)
            results.push_back(
                ResultInfo{static_cast<uint32_t>(slots.size()), pending.ioFailure, pending.call, pending.readyAt});
        slots.push_back(Slot{offset, pending.callbackId});
    }
    // The record of item i and its size in bytes (whole words).
    void* Record(size_t i) { return arena.data() + slots[i].offset; }
    int32_t Size(size_t i) const {
        const size_t end = i + 1 < slots.size() ? slots[i + 1].offset : arena.size();
        return static_cast<int32_t>((end - slots[i].offset) * 8);
    }
    void Clear() {
        slots.clear();
        results.clear();
        arena.clear();
        latestReady = 0;
    }
};

// A leaderboard: its entries kept best first (descending scores).
struct Board {
    SteamLeaderboard_t handle = 0;
    std::string name;
    int32_t findFailures = 0;  // look-ups that fail with an I/O failure first
    struct Entry {
        SteamId_t user;
        int32_t score;
        std::vector<int32_t> details;
    };
    std::vector<Entry> entries;
};

// A workshop item: its title, the folder (or, for a legacy item, the file) it is
// installed at ("" when not installed), and whether the user subscribed to it.
struct Item {
    PublishedFileId_t id = 0;
    std::string title;
    std::string installPath;
    bool legacy = false;
    bool subscribed = false;
};

// The dispatch walk calls the one object known for a callback id directly. While
// none is known, the id it compares with is kNoSole and the object this stand-in,
// which looks the objects of that id up as any other id's are: so the walk needs
// no second test, and a record posted with that very id still reaches its objects.
constexpr int32_t kNoSole = INT32_MIN;

class NoSole final : public CCallbackBase {
public:
    void Run(void* record) override;
    void Run(void* record, bool, SteamAPICall_t) override { Run(record); }
    int32_t GetCallbackSizeBytes() override { return 0; }
};
NoSole g_noSole;

struct State {
    AppId_t appId = 0;
    bool loggedOn = true;
    bool initAnswer = true;
    std::set<std::string> refused;
    int32_t latency = 0;
    std::string log;
    Queue queue;
    Queue dispatching;                    // the run's ready items, kept for their capacity
    Queue waiting;                        // a run's items not ready yet, kept for their capacity
    std::vector<CCallbackBase*> targets;  // a dispatch's targets of one callback id, kept for their capacity
    // A callback id with exactly one object registered, and that object, while no
    // registration has changed since (kNoSole and its stand-in: none known).
    int32_t soleId = kNoSole;
    CCallbackBase* sole = &g_noSole;
    bool keepLog = true;  // the call log is written
    int64_t runs = 0;
    SteamAPICall_t nextCall = 1;
    SteamAPICall_t lastCall = 0;
    uint64_t nextHandle = 1;
    std::vector<std::pair<CCallbackBase*, int32_t>> callbacks;
    std::vector<std::pair<CCallbackBase*, SteamAPICall_t>> results;
    uint64_t removals = 0;  // raised by every removal, so a dispatch knows its targets still hold
    SteamAPIWarningMessageHook_t hook = nullptr;
    std::map<std::string, int32_t> intStats;
    std::map<std::string, float> floatStats;
    std::map<std::string, bool> achievements;
    std::map<std::string, std::string> files;
    SteamId_t userId = 76561197960287930ull;
    std::map<SteamId_t, std::string> friendNames;
    std::vector<Board> boards;
    std::vector<Item> items;
    int32_t queryResult = STEAM_RESULT_OK;
};

State g;

// The players of generated entries: consecutive ids from here.
constexpr SteamId_t kFirstPlayer = 76561197960265728ull + 1000;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    if (!g.keepLog) return;
    if (std::strchr(format, '%') == nullptr) {  // a fixed line: no formatting
        g.log += format;
        g.log += '\n';
        return;
    }
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g.log += line;
    g.log += '\n';
}

bool Refused(const char* method) { return g.refused.count(method) != 0; }

template <class T>
void Post(const T& record) {
    Pending pending;
    pending.callbackId = T::k_iCallback;
    pending.readyAt = g.runs + 1;
    g.queue.Add(pending, &record, static_cast<int32_t>(sizeof record));
}

// A new call handle, or none when the method is refused.
SteamAPICall_t NewCall(const char* method) {
    if (Refused(method)) return STEAM_CALL_NONE;
    g.lastCall = g.nextCall++;
    return g.lastCall;
}

const char* Text(const char* text) { return text != nullptr ? text : "(null)"; }

// Answers a call after the latency (nothing for a refused call).
template <class T>
void PostResult(SteamAPICall_t call, const T& record, bool ioFailure = false) {
    if (call == STEAM_CALL_NONE) return;
    Pending pending;
    pending.isResult = true;
    pending.call = call;
    pending.callbackId = T::k_iCallback;
    pending.ioFailure = ioFailure;
    pending.readyAt = g.runs + 1 + g.latency;
    g.queue.Add(pending, &record, static_cast<int32_t>(sizeof record));
}

Item* ItemOf(PublishedFileId_t id) {
    for (Item& item : g.items)
        if (item.id == id) return &item;
    return nullptr;
}

// Writes the parts one after the other into a text field, cut to fit, ended by
// a zero byte (the bytes after it are left as they are).
template <size_t N>
void PutText(char (&field)[N], std::initializer_list<std::string_view> parts) {
    size_t at = 0;
    for (std::string_view part : parts) {
        const size_t length = std::min(part.size(), N - 1 - at);
        std::memcpy(field + at, part.data(), length);
        at += length;
    }
    field[at] = '\0';
}

// Fills every field of an item's details, as a client copies them from its cache.
void Details(const Item& item, SteamUGCDetails_t* details) {
    details->m_nPublishedFileId = item.id;
    details->m_eResult = STEAM_RESULT_OK;
    details->m_eFileType = 0;
    details->m_nCreatorAppID = g.appId;
    details->m_nConsumerAppID = g.appId;
    PutText(details->m_rgchTitle, {item.title});
    PutText(details->m_rgchDescription, {"about ", item.title});
    details->m_ulSteamIDOwner = g.userId;
    details->m_rtimeCreated = 1700000000;
    details->m_rtimeUpdated = 0;
    details->m_rtimeAddedToUserList = 0;
    details->m_eVisibility = 0;
    details->m_bBanned = false;
    details->m_bAcceptedForUse = false;
    details->m_bTagsTruncated = false;
    PutText(details->m_rgchTags, {"Levels,Hard"});
    details->m_hFile = item.id + 100;
    details->m_hPreviewFile = 0;
    PutText(details->m_pchFileName, {item.title, ".dat"});
    details->m_nFileSize = 0;
    details->m_nPreviewFileSize = 0;
    PutText(details->m_rgchURL, {});
    details->m_unVotesUp = 7;
    details->m_unVotesDown = 0;
    details->m_flScore = 0.75f;
    details->m_unNumChildren = 0;
}

Board* BoardNamed(const char* name) {
    for (Board& board : g.boards)
        if (board.name == Text(name)) return &board;
    return nullptr;
}
Board* BoardOf(SteamLeaderboard_t handle) {
    for (Board& board : g.boards)
        if (board.handle == handle) return &board;
    return nullptr;
}
Board& AddBoard(const char* name) {
    Board board;
    board.handle = 0x1000 + g.boards.size();
    board.name = Text(name);
    g.boards.push_back(board);
    return g.boards.back();
}

// A look-up's answer: an I/O failure while the board has some to give, else
// found or not.
void AnswerFind(SteamAPICall_t call, const char* name) {
    Board* board = BoardNamed(name);
    LeaderboardFindResult_t record{};
    bool ioFailure = false;
    if (board != nullptr && board->findFailures > 0) {
        --board->findFailures;
        ioFailure = true;
    } else if (board != nullptr) {
        record.m_hSteamLeaderboard = board->handle;
        record.m_bLeaderboardFound = 1;
    }
    PostResult(call, record, ioFailure);
}

class Client final : public ISteamClient {
public:
    void SetWarningMessageHook(SteamAPIWarningMessageHook_t hook) override {
        Log("SetWarningMessageHook()");
        g.hook = hook;
    }
};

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
    AppId_t GetAppID() override { return g.appId; }
    bool IsOverlayEnabled() override {
        Log("IsOverlayEnabled()");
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
        return "english,german";
    }
};

class Friends final : public ISteamFriends {
public:
    const char* GetPersonaName() override {
        Log("GetPersonaName()");
        return "Double Player";
    }
    const char* GetFriendPersonaName(SteamId_t user) override {
        Log("GetFriendPersonaName(%llu)", static_cast<unsigned long long>(user));
        auto named = g.friendNames.find(user);
        return named != g.friendNames.end() ? named->second.c_str() : "Double Friend";
    }
    bool RequestUserInformation(SteamId_t user, bool nameOnly) override {
        Log("RequestUserInformation(%llu, %d)", static_cast<unsigned long long>(user), nameOnly ? 1 : 0);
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
        return Refused("AddScreenshotToLibrary") ? 0 : static_cast<ScreenshotHandle>(g.nextHandle++);
    }
};

class UserStats final : public ISteamUserStats {
public:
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
        g.achievements[Text(name)] = true;
        return true;
    }
    bool ClearAchievement(const char* name) override {
        Log("ClearAchievement(%s)", Text(name));
        if (Refused("ClearAchievement")) return false;
        g.achievements[Text(name)] = false;
        return true;
    }
    bool GetAchievement(const char* name, bool* achieved) override {
        Log("GetAchievement(%s)", Text(name));
        auto found = g.achievements.find(Text(name));
        if (Refused("GetAchievement") || found == g.achievements.end()) return false;
        *achieved = found->second;
        return true;
    }
    bool SetStat(const char* name, int32_t value) override {
        Log("SetStat(%s, int %d)", Text(name), value);
        if (Refused("SetStat")) return false;
        g.intStats[Text(name)] = value;
        return true;
    }
    bool SetStat(const char* name, float value) override {
        Log("SetStat(%s, float %.9g)", Text(name), static_cast<double>(value));
        if (Refused("SetStat")) return false;
        g.floatStats[Text(name)] = value;
        return true;
    }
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
        if (achievementsToo) g.achievements.clear();
        return true;
    }
    SteamAPICall_t FindLeaderboard(const char* name) override {
        Log("FindLeaderboard(%s)", Text(name));
        const SteamAPICall_t call = NewCall("FindLeaderboard");
        AnswerFind(call, name);
        return call;
    }
    SteamAPICall_t FindOrCreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) override {
        Log("FindOrCreateLeaderboard(%s, %d, %d)", Text(name), sortMethod, displayType);
        const SteamAPICall_t call = NewCall("FindOrCreateLeaderboard");
        if (call != STEAM_CALL_NONE && BoardNamed(name) == nullptr) AddBoard(name);
        AnswerFind(call, name);
        return call;
    }
    const char* GetLeaderboardName(SteamLeaderboard_t board) override {
        Log("GetLeaderboardName(%llu)", static_cast<unsigned long long>(board));
        const Board* found = BoardOf(board);
        return found != nullptr ? found->name.c_str() : "";
    }
    // Keeps the best score of each player; the details' words are logged in hex.
    SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t board, int32_t method, int32_t score,
                                          const int32_t* details, int32_t detailCount) override {
        std::string words;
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
        if (Board* found = BoardOf(board); found != nullptr && !Refused("UploadSuccess")) {
            record.m_bSuccess = 1;
            auto mine = std::find_if(found->entries.begin(), found->entries.end(),
                                     [](const Board::Entry& e) { return e.user == g.userId; });
            if (mine == found->entries.end() || mine->score < score) {
                if (mine != found->entries.end()) found->entries.erase(mine);
                Board::Entry entry{g.userId, score, std::vector<int32_t>(details, details + std::max(detailCount, 0))};
                auto at = std::find_if(found->entries.begin(), found->entries.end(),
                                       [&](const Board::Entry& e) { return e.score < score; });
                found->entries.insert(at, entry);
                record.m_bScoreChanged = 1;
            }
        }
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
        record.m_hSteamLeaderboardEntries = board;
        if (const Board* found = BoardOf(board); found != nullptr)
            record.m_cEntryCount = static_cast<int32_t>(found->entries.size());
        PostResult(call, record, Refused("DownloadIOFailure"));
        return call;
    }
    bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int32_t index, LeaderboardEntry_t* entry,
                                       int32_t* details, int32_t detailsMax) override {
        const Board* board = BoardOf(entries);
        *entry = LeaderboardEntry_t{};
        if (board == nullptr || index < 0 || index >= static_cast<int32_t>(board->entries.size())) return false;
        const Board::Entry& from = board->entries[static_cast<size_t>(index)];
        entry->m_steamIDUser = from.user;
        entry->m_nGlobalRank = index + 1;
        entry->m_nScore = from.score;
        entry->m_cDetails = static_cast<int32_t>(from.details.size());
        for (int32_t i = 0; i < std::min(entry->m_cDetails, detailsMax); ++i)
            details[i] = from.details[static_cast<size_t>(i)];
        return true;
    }
};

class RemoteStorage final : public ISteamRemoteStorage {
public:
    static constexpr int32_t kQuota = 1 << 20;

    bool IsCloudEnabledForApp() override {
        Log("IsCloudEnabledForApp()");
        return !Refused("IsCloudEnabledForApp");
    }
    bool IsCloudEnabledForAccount() override {
        Log("IsCloudEnabledForAccount()");
        return !Refused("IsCloudEnabledForAccount");
    }
    bool FilePersisted(const char* name) override {
        Log("FilePersisted(%s)", Text(name));
        return g.files.count(Text(name)) != 0;
    }
    bool GetQuota(int32_t* totalBytes, int32_t* availableBytes) override {
        Log("GetQuota()");
        int64_t used = 0;
        for (const auto& file : g.files) used += static_cast<int64_t>(file.second.size());
        *totalBytes = kQuota;
        *availableBytes = static_cast<int32_t>(std::max<int64_t>(0, kQuota - used));
        return true;
    }
    bool FileForget(const char* name) override {
        Log("FileForget(%s)", Text(name));
        return true;
    }
    bool FileWrite(const char* name, const void* data, int32_t size) override {
        Log("FileWrite(%s, %d)", Text(name), size);
        if (Refused("FileWrite") || size < 0) return false;
        g.files[Text(name)].assign(static_cast<const char*>(data), static_cast<size_t>(size));
        return true;
    }
    bool SetSyncPlatforms(const char* name, int32_t platforms) override {
        Log("SetSyncPlatforms(%s, %d)", Text(name), platforms);
        return true;
    }
    int32_t FileRead(const char* name, void* data, int32_t size) override {
        Log("FileRead(%s, %d)", Text(name), size);
        auto found = g.files.find(Text(name));
        if (found == g.files.end() || size <= 0) return 0;
        const auto count = static_cast<int32_t>(std::min<size_t>(found->second.size(), static_cast<size_t>(size)));
        std::memcpy(data, found->second.data(), static_cast<size_t>(count));
        return count;
    }
    bool FileDelete(const char* name) override {
        Log("FileDelete(%s)", Text(name));
        return g.files.erase(Text(name)) != 0;
    }
    bool FileExists(const char* name) override {
        Log("FileExists(%s)", Text(name));
        return g.files.count(Text(name)) != 0;
    }
    int32_t GetFileSize(const char* name) override {
        Log("GetFileSize(%s)", Text(name));
        auto found = g.files.find(Text(name));
        return found != g.files.end() ? static_cast<int32_t>(found->second.size()) : 0;
    }
    SteamAPICall_t FileShare(const char* name) override {
        Log("FileShare(%s)", Text(name));
        const SteamAPICall_t call = NewCall("FileShare");
        RemoteStorageFileShareResult_t record{};
        record.m_eResult = Refused("FileShareResult") ? 2 : STEAM_RESULT_OK;
        std::snprintf(record.m_rgchFilename, sizeof record.m_rgchFilename, "%s", Text(name));
        PostResult(call, record, Refused("FileShareIOFailure"));
        return call;
    }
    SteamAPICall_t PublishWorkshopFile(const char* file, const char* previewFile, AppId_t consumerApp,
                                       const char* title, const char* description, int32_t visibility,
                                       const SteamParamStringArray_t* tags, int32_t fileType) override {
        Log("PublishWorkshopFile(%s, %s, %u, %s, %s, %d, %d)", Text(file), Text(previewFile), consumerApp, Text(title),
            Text(description), visibility, fileType);
        const SteamAPICall_t call = NewCall("PublishWorkshopFile");
        RemoteStoragePublishFileResult_t record{};
        record.m_eResult = STEAM_RESULT_OK;
        record.m_nPublishedFileId = 900;
        PostResult(call, record);
        return call;
    }
    SteamAPICall_t UGCDownloadToLocation(UGCHandle_t content, const char* location, uint32_t priority) override {
        Log("UGCDownloadToLocation(%llu, %s, %u)", static_cast<unsigned long long>(content), Text(location), priority);
        const SteamAPICall_t call = NewCall("UGCDownloadToLocation");
        RemoteStorageDownloadUGCResult_t record{};
        record.m_eResult = STEAM_RESULT_OK;
        record.m_hFile = content;
        record.m_nAppID = g.appId;
        std::snprintf(record.m_pchFileName, sizeof record.m_pchFileName, "content_%llu.bin",
                      static_cast<unsigned long long>(content));
        PostResult(call, record);
        return call;
    }
};

class UGC final : public ISteamUGC {
public:
    SteamAPICall_t CreateItem(AppId_t consumerApp, int32_t fileType) override {
        Log("CreateItem(%u, %d)", consumerApp, fileType);
        const SteamAPICall_t call = NewCall("CreateItem");
        CreateItemResult_t record{};
        record.m_eResult = STEAM_RESULT_OK;
        record.m_nPublishedFileId = 800 + call;
        record.m_bUserNeedsToAcceptWorkshopLegalAgreement = true;
        PostResult(call, record);
        return call;
    }
    UGCUpdateHandle_t StartItemUpdate(AppId_t consumerApp, PublishedFileId_t item) override {
        Log("StartItemUpdate(%u, %llu)", consumerApp, static_cast<unsigned long long>(item));
        return Refused("StartItemUpdate") ? 0 : g.nextHandle++;
    }
    bool SetItemTitle(UGCUpdateHandle_t update, const char* title) override {
        return Setter("SetItemTitle", update, title);
    }
    bool SetItemDescription(UGCUpdateHandle_t update, const char* description) override {
        return Setter("SetItemDescription", update, description);
    }
    bool SetItemVisibility(UGCUpdateHandle_t update, int32_t visibility) override {
        return Setter("SetItemVisibility", update, visibility);
    }
    bool SetItemTags(UGCUpdateHandle_t update, const SteamParamStringArray_t* tags) override {
        std::string joined;
        for (int32_t i = 0; i < tags->m_nNumStrings; ++i)
            joined += (i > 0 ? "," : "") + std::string(tags->m_ppStrings[i]);
        return Setter("SetItemTags", update, joined.c_str());
    }
    bool SetItemContent(UGCUpdateHandle_t update, const char* folder) override {
        return Setter("SetItemContent", update, folder);
    }
    bool SetItemPreview(UGCUpdateHandle_t update, const char* file) override {
        return Setter("SetItemPreview", update, file);
    }
    SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t update, const char* changeNote) override {
        Log("SubmitItemUpdate(%llu, %s)", static_cast<unsigned long long>(update), Text(changeNote));
        const SteamAPICall_t call = NewCall("SubmitItemUpdate");
        SubmitItemUpdateResult_t record{};
        record.m_eResult = STEAM_RESULT_OK;
        PostResult(call, record, Refused("SubmitIOFailure"));
        return call;
    }
    int32_t GetItemUpdateProgress(UGCUpdateHandle_t update, uint64_t* bytesProcessed, uint64_t* bytesTotal) override {
        Log("GetItemUpdateProgress(%llu)", static_cast<unsigned long long>(update));
        *bytesProcessed = 512;
        *bytesTotal = 2048;
        return 3;
    }
    SteamAPICall_t SubscribeItem(PublishedFileId_t item) override {
        Log("SubscribeItem(%llu)", static_cast<unsigned long long>(item));
        const SteamAPICall_t call = NewCall("SubscribeItem");
        RemoteStorageSubscribePublishedFileResult_t record{STEAM_RESULT_OK, item};
        PostResult(call, record);
        return call;
    }
    SteamAPICall_t UnsubscribeItem(PublishedFileId_t item) override {
        Log("UnsubscribeItem(%llu)", static_cast<unsigned long long>(item));
        const SteamAPICall_t call = NewCall("UnsubscribeItem");
        RemoteStorageUnsubscribePublishedFileResult_t record{STEAM_RESULT_OK, item};
        PostResult(call, record);
        return call;
    }
    uint32_t GetNumSubscribedItems() override {
        Log("GetNumSubscribedItems()");
        return static_cast<uint32_t>(
            std::count_if(g.items.begin(), g.items.end(), [](const Item& i) { return i.subscribed; }));
    }
    uint32_t GetSubscribedItems(PublishedFileId_t* items, uint32_t maxItems) override {
        Log("GetSubscribedItems(%u)", maxItems);
        uint32_t count = 0;
        for (const Item& item : g.items)
            if (item.subscribed && count < maxItems) items[count++] = item.id;
        return count;
    }
    uint32_t GetItemState(PublishedFileId_t item) override {
        Log("GetItemState(%llu)", static_cast<unsigned long long>(item));
        const Item* found = ItemOf(item);
        if (found == nullptr) return 0;
        constexpr uint32_t kSubscribed = 1;
        constexpr uint32_t kInstalled = 4;
        return (found->subscribed ? kSubscribed : 0) | (found->legacy ? STEAM_ITEM_STATE_LEGACY : 0) |
               (found->installPath.empty() ? 0 : kInstalled);
    }
    bool GetItemInstallInfo(PublishedFileId_t item, uint64_t* sizeOnDisk, char* folder, uint32_t folderSize,
                            uint32_t* timeStamp) override {
        Log("GetItemInstallInfo(%llu, %u)", static_cast<unsigned long long>(item), folderSize);
        const Item* found = ItemOf(item);
        if (found == nullptr || found->installPath.empty() || folderSize == 0) return false;
        std::snprintf(folder, folderSize, "%s", found->installPath.c_str());
        *sizeOnDisk = 4096;
        *timeStamp = 1700000000;
        return true;
    }
    bool GetItemDownloadInfo(PublishedFileId_t item, uint64_t* bytesDownloaded, uint64_t* bytesTotal) override {
        Log("GetItemDownloadInfo(%llu)", static_cast<unsigned long long>(item));
        return false;
    }
    SteamAPICall_t RequestUGCDetails(PublishedFileId_t item, uint32_t maxAgeSeconds) override {
        Log("RequestUGCDetails(%llu, %u)", static_cast<unsigned long long>(item), maxAgeSeconds);
        const SteamAPICall_t call = NewCall("RequestUGCDetails");
        SteamUGCRequestUGCDetailsResult_t record{};
        if (const Item* found = ItemOf(item); found != nullptr) {
            Details(*found, &record.m_details);
        } else {
            record.m_details.m_nPublishedFileId = item;
            record.m_details.m_eResult = 9;  // not found
        }
        record.m_bCachedData = true;
        PostResult(call, record);
        return call;
    }
    UGCQueryHandle_t CreateQueryUserUGCRequest(uint32_t account, int32_t listType, int32_t matchingType,
                                               int32_t sortOrder, AppId_t creatorApp, AppId_t consumerApp,
                                               uint32_t page) override {
        Log("CreateQueryUserUGCRequest(%u, %d, %d, %d, %u, %u, %u)", account, listType, matchingType, sortOrder,
            creatorApp, consumerApp, page);
        return Refused("CreateQueryUserUGCRequest") ? 0 : g.nextHandle++;
    }
    UGCQueryHandle_t CreateQueryAllUGCRequest(int32_t queryType, int32_t matchingType, AppId_t creatorApp,
                                              AppId_t consumerApp, uint32_t page) override {
        Log("CreateQueryAllUGCRequest(%d, %d, %u, %u, %u)", queryType, matchingType, creatorApp, consumerApp, page);
        return Refused("CreateQueryAllUGCRequest") ? 0 : g.nextHandle++;
    }
    SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t query) override {
        Log("SendQueryUGCRequest(%llu)", static_cast<unsigned long long>(query));
        const SteamAPICall_t call = NewCall("SendQueryUGCRequest");
        SteamUGCQueryCompleted_t record{};
        record.m_handle = query;
        record.m_eResult = g.queryResult;
        record.m_unNumResultsReturned = static_cast<uint32_t>(g.items.size());
        record.m_unTotalMatchingResults = static_cast<uint32_t>(g.items.size()) + 10;
        PostResult(call, record);
        return call;
    }
    bool GetQueryUGCResult(UGCQueryHandle_t query, uint32_t index, SteamUGCDetails_t* details) override {
        Log("GetQueryUGCResult(%llu, %u)", static_cast<unsigned long long>(query), index);
        if (index >= g.items.size() || Refused("GetQueryUGCResult")) return false;
        Details(g.items[index], details);
        return true;
    }
    bool ReleaseQueryUGCRequest(UGCQueryHandle_t query) override {
        Log("ReleaseQueryUGCRequest(%llu)", static_cast<unsigned long long>(query));
        return true;
    }
    bool AddRequiredTag(UGCQueryHandle_t query, const char* tag) override {
        return Setter("AddRequiredTag", query, tag);
    }
    bool AddExcludedTag(UGCQueryHandle_t query, const char* tag) override {
        return Setter("AddExcludedTag", query, tag);
    }
    bool SetReturnLongDescription(UGCQueryHandle_t query, bool value) override {
        return Setter("SetReturnLongDescription", query, value ? 1 : 0);
    }
    bool SetReturnTotalOnly(UGCQueryHandle_t query, bool value) override {
        return Setter("SetReturnTotalOnly", query, value ? 1 : 0);
    }
    bool SetAllowCachedResponse(UGCQueryHandle_t query, uint32_t maxAgeSeconds) override {
        return Setter("SetAllowCachedResponse", query, static_cast<int32_t>(maxAgeSeconds));
    }
    bool SetCloudFileNameFilter(UGCQueryHandle_t query, const char* fileName) override {
        return Setter("SetCloudFileNameFilter", query, fileName);
    }
    bool SetMatchAnyTag(UGCQueryHandle_t query, bool value) override {
        return Setter("SetMatchAnyTag", query, value ? 1 : 0);
    }
    bool SetSearchText(UGCQueryHandle_t query, const char* text) override {
        return Setter("SetSearchText", query, text);
    }
    bool SetRankedByTrendDays(UGCQueryHandle_t query, uint32_t days) override {
        return Setter("SetRankedByTrendDays", query, static_cast<int32_t>(days));
    }

private:
    static bool Setter(const char* method, uint64_t handle, const char* text) {
        Log("%s(%llu, %s)", method, static_cast<unsigned long long>(handle), Text(text));
        return !Refused(method);
    }
    static bool Setter(const char* method, uint64_t handle, int32_t number) {
        Log("%s(%llu, %d)", method, static_cast<unsigned long long>(handle), number);
        return !Refused(method);
    }
};

Client g_client;
User g_user;
Utils g_utils;
Apps g_apps;
Friends g_friends;
Screenshots g_screenshots;
UserStats g_userStats;
RemoteStorage g_remoteStorage;
UGC g_ugc;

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
    std::vector<CCallbackBase*>& targets = g.targets;
    targets.clear();
    for (const auto& entry : g.callbacks)
        if (entry.second == callbackId) targets.push_back(entry.first);
    if (targets.size() == 1) {
        g.soleId = callbackId;
        g.sole = targets.front();
    }
    const uint64_t removals = g.removals;
    for (CCallbackBase* target : targets) {
        // A handler may remove callback objects; one removed is not called.
        if (g.removals != removals && !IsRegistered(target)) continue;
        target->Run(record);
    }
}

// Runs the record registered for a call's answer, if any.
__attribute__((noinline)) void RunResult(const ResultInfo& info, int32_t callbackId, void* record) {
    CCallbackBase* target = nullptr;
    for (const auto& entry : g.results)
        if (entry.second == info.call && entry.first->m_iCallback == callbackId) target = entry.first;
    if (target != nullptr) target->Run(record, info.ioFailure, info.call);
}

void NoSole::Run(void* record) { RunCallback(kNoSole, record); }

// Every change of the callback registrations forgets the one object known.
void ForgetSole() {
    g.soleId = kNoSole;
    g.sole = &g_noSole;
}

}  // namespace

// ---- The contract's entries

// Without an app id set through the control entries, the one a launcher gives in
// "SteamAppId" is taken.
STEAM_DOUBLE_EXPORT bool SteamAPI_Init() {
    Log("SteamAPI_Init()");
    if (const char* app = std::getenv("SteamAppId"); g.appId == 0 && app != nullptr)
        g.appId = static_cast<AppId_t>(std::strtoul(app, nullptr, 10));
    // Workshop items a launcher names: "SteamDoubleItems" holds their titles,
    // separated by commas (ids 501 up).
    if (const char* titles = std::getenv("SteamDoubleItems"); g.items.empty() && titles != nullptr) {
        std::string list = titles;
        for (size_t start = 0; start <= list.size();) {
            const size_t comma = std::min(list.find(',', start), list.size());
            Item item;
            item.id = 501 + g.items.size();
            item.title = list.substr(start, comma - start);
            g.items.push_back(item);
            start = comma + 1;
        }
    }
    return g.initAnswer;
}

STEAM_DOUBLE_EXPORT void SteamAPI_RunCallbacks() {
    Log("SteamAPI_RunCallbacks()");
    ++g.runs;
    // Take the ready items out (what handlers post now waits for the next run).
    // Every item ready now became ready in this run (earlier ones were dispatched
    // by earlier runs), so posting order is the order they became ready in.
    Queue& ready = g.dispatching;
    ready.Clear();
    if (g.queue.latestReady <= g.runs) {
        std::swap(ready, g.queue);
    } else {
        Queue& waiting = g.waiting;
        waiting.Clear();
        const ResultInfo* result = g.queue.results.data();
        const ResultInfo* const resultsEnd = result + g.queue.results.size();
        for (size_t i = 0; i < g.queue.slots.size(); ++i) {
            Pending pending;
            pending.callbackId = g.queue.slots[i].callbackId;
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
        std::swap(g.queue, waiting);
    }

    // Handlers post into g.queue only, so the run's items stay where they are.
    // The callbacks between two call results go to their objects in one walk.
    uint64_t* const arena = ready.arena.data();
    const Slot* const slots = ready.slots.data();
    const size_t count = ready.slots.size();
    const ResultInfo* result = ready.results.data();
    const ResultInfo* const resultsEnd = result + ready.results.size();
    for (size_t i = 0;; ++i) {
        const size_t end = result != resultsEnd ? result->slot : count;
        for (; i < end; ++i) {
            const Slot slot = slots[i];
            void* record = arena + slot.offset;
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

STEAM_DOUBLE_EXPORT void SteamAPI_Shutdown() { Log("SteamAPI_Shutdown()"); }

STEAM_DOUBLE_EXPORT ISteamApps* SteamApps() { return &g_apps; }
STEAM_DOUBLE_EXPORT ISteamClient* SteamClient() { return &g_client; }
STEAM_DOUBLE_EXPORT ISteamFriends* SteamFriends() { return &g_friends; }
STEAM_DOUBLE_EXPORT ISteamRemoteStorage* SteamRemoteStorage() { return &g_remoteStorage; }
STEAM_DOUBLE_EXPORT ISteamScreenshots* SteamScreenshots() { return &g_screenshots; }
STEAM_DOUBLE_EXPORT ISteamUser* SteamUser() { return &g_user; }
STEAM_DOUBLE_EXPORT ISteamUserStats* SteamUserStats() { return &g_userStats; }
STEAM_DOUBLE_EXPORT ISteamUtils* SteamUtils() { return &g_utils; }
#ifndef STEAM_DOUBLE_WITHOUT_UGC
STEAM_DOUBLE_EXPORT ISteamUGC* SteamUGC() { return &g_ugc; }
#endif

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
    std::erase_if(g.callbacks, [&](const auto& entry) { return entry.first == callback; });
    ++g.removals;
    ForgetSole();
}

STEAM_DOUBLE_EXPORT void SteamAPI_RegisterCallResult(CCallbackBase* result, SteamAPICall_t call) {
    Log("SteamAPI_RegisterCallResult(%llu)", static_cast<unsigned long long>(call));
    result->m_nCallbackFlags |= CCallbackBase::kRegistered;
    g.results.emplace_back(result, call);
}

STEAM_DOUBLE_EXPORT void SteamAPI_UnregisterCallResult(CCallbackBase* result, SteamAPICall_t call) {
    Log("SteamAPI_UnregisterCallResult(%llu)", static_cast<unsigned long long>(call));
    result->m_nCallbackFlags &= static_cast<uint8_t>(~CCallbackBase::kRegistered);
    std::erase_if(g.results, [&](const auto& entry) { return entry.first == result && entry.second == call; });
    ++g.removals;
}

// ---- Control

STEAM_DOUBLE_EXPORT void SteamDouble_Reset() { g = State{}; }
STEAM_DOUBLE_EXPORT void SteamDouble_SetAppId(uint32_t app) { g.appId = app; }
STEAM_DOUBLE_EXPORT void SteamDouble_SetLoggedOn(bool loggedOn) { g.loggedOn = loggedOn; }
STEAM_DOUBLE_EXPORT void SteamDouble_SetInitAnswer(bool answer) { g.initAnswer = answer; }
STEAM_DOUBLE_EXPORT void SteamDouble_Refuse(const char* method, bool refuse) {
    if (refuse) {
        g.refused.insert(method);
    } else {
        g.refused.erase(method);
    }
}
STEAM_DOUBLE_EXPORT void SteamDouble_SetLatency(int32_t runs) { g.latency = std::max(0, runs); }
STEAM_DOUBLE_EXPORT void SteamDouble_KeepCallLog(bool keep) { g.keepLog = keep; }
STEAM_DOUBLE_EXPORT const char* SteamDouble_CallLog() { return g.log.c_str(); }
STEAM_DOUBLE_EXPORT void SteamDouble_ClearCallLog() { g.log.clear(); }
STEAM_DOUBLE_EXPORT void SteamDouble_PostCallback(int32_t callbackId, const void* record, int32_t size) {
    Pending pending;
    pending.callbackId = callbackId;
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
    pending.readyAt = g.runs + 1 + g.latency;
    g.queue.Add(pending, record, size);
}
STEAM_DOUBLE_EXPORT SteamAPICall_t SteamDouble_LastCall() { return g.lastCall; }
STEAM_DOUBLE_EXPORT CCallbackBase* SteamDouble_Registered(int32_t callbackId) {
    for (const auto& entry : g.callbacks)
        if (entry.second == callbackId) return entry.first;
    return nullptr;
}
STEAM_DOUBLE_EXPORT int32_t SteamDouble_Registrations() {
    return static_cast<int32_t>(g.callbacks.size() + g.results.size());
}
STEAM_DOUBLE_EXPORT void SteamDouble_SetUserId(uint64_t user) { g.userId = user; }
STEAM_DOUBLE_EXPORT void SteamDouble_SetFriendName(uint64_t user, const char* name) { g.friendNames[user] = name; }
STEAM_DOUBLE_EXPORT void SteamDouble_AddBoard(const char* name, int32_t entries) {
    Board& board = BoardNamed(name) != nullptr ? *BoardNamed(name) : AddBoard(name);
    for (int32_t i = 0; i < entries; ++i)
        board.entries.push_back({kFirstPlayer + static_cast<SteamId_t>(i), 100000 - 10 * i, {}});
}
STEAM_DOUBLE_EXPORT void SteamDouble_FailFinds(const char* name, int32_t times) {
    if (Board* board = BoardNamed(name); board != nullptr) board->findFailures = times;
}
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
    if (g.hook != nullptr) g.hook(severity, text);
}
