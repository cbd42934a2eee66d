// The Steam test double's state and the helpers its interfaces share: the queue of
// callbacks and call results, the call log, statistics, boards and workshop items
// (steam_double.cpp serves the client, user, stats and contract entries;
// steam_double_storage.cpp the remote storage and workshop interfaces).
#pragma once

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

namespace steamdouble {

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
inline NoSole g_noSole;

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

inline State g;

// The players of generated entries: consecutive ids from here.
constexpr SteamId_t kFirstPlayer = 76561197960265728ull + 1000;

inline void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void Log(const char* format, ...) {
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

inline bool Refused(const char* method) { return g.refused.count(method) != 0; }

template <class T>
inline void Post(const T& record) {
    Pending pending;
    pending.callbackId = T::k_iCallback;
    pending.readyAt = g.runs + 1;
    g.queue.Add(pending, &record, static_cast<int32_t>(sizeof record));
}

// A new call handle, or none when the method is refused.
inline SteamAPICall_t NewCall(const char* method) {
    if (Refused(method)) return STEAM_CALL_NONE;
    g.lastCall = g.nextCall++;
    return g.lastCall;
}

inline const char* Text(const char* text) { return text != nullptr ? text : "(null)"; }

// Answers a call after the latency (nothing for a refused call).
template <class T>
inline void PostResult(SteamAPICall_t call, const T& record, bool ioFailure = false) {
    if (call == STEAM_CALL_NONE) return;
    Pending pending;
    pending.isResult = true;
    pending.call = call;
    pending.callbackId = T::k_iCallback;
    pending.ioFailure = ioFailure;
    pending.readyAt = g.runs + 1 + g.latency;
    g.queue.Add(pending, &record, static_cast<int32_t>(sizeof record));
}

inline Item* ItemOf(PublishedFileId_t id) {
    for (Item& item : g.items)
        if (item.id == id) return &item;
    return nullptr;
}

// Writes the parts one after the other into a text field, cut to fit, ended by
// a zero byte (the bytes after it are left as they are).
template <size_t N>
inline void PutText(char (&field)[N], std::initializer_list<std::string_view> parts) {
    size_t at = 0;
    for (std::string_view part : parts) {
        const size_t length = std::min(part.size(), N - 1 - at);
        std::memcpy(field + at, part.data(), length);
        at += length;
    }
    field[at] = '\0';
}

// Fills every field of an item's details, as a client copies them from its cache.
inline void Details(const Item& item, SteamUGCDetails_t* details) {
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

inline Board* BoardNamed(const char* name) {
    for (Board& board : g.boards)
        if (board.name == Text(name)) return &board;
    return nullptr;
}
inline Board* BoardOf(SteamLeaderboard_t handle) {
    for (Board& board : g.boards)
        if (board.handle == handle) return &board;
    return nullptr;
}
inline Board& AddBoard(const char* name) {
    Board board;
    board.handle = 0x1000 + g.boards.size();
    board.name = Text(name);
    g.boards.push_back(board);
    return g.boards.back();
}

// A look-up's answer: an I/O failure while the board has some to give, else
// found or not.
inline void AnswerFind(SteamAPICall_t call, const char* name) {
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

// The remote storage and workshop interfaces (steam_double_storage.cpp).
ISteamRemoteStorage* RemoteStorageInterface();
ISteamUGC* UgcInterface();

}  // namespace steamdouble
