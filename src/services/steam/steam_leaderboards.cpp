// Steam leaderboards. A board is looked up (or created) on its first use; requests
// on a board whose look-up has not answered yet wait in a queue, newest first, and
// are sent when it answers. Upload answers become "leaderboard_upload" events;
// a download is a request-list context that its answer completes, and the drain
// builds its "leaderboard_download" map (with the entries text) at delivery.
#include "services/steam/steam_leaderboards.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "core/base64.h"
#include "core/console.h"
#include "core/value/ibuffer.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_map.h"
#include "services/async_requests.h"
#include "services/steam/steam.h"

namespace {

constexpr int32_t kSteamEvent = 69;
// These three values go to DownloadLeaderboardEntries unchanged, so they must keep matching
// Steam's own numbering of the request types.
constexpr int32_t kRequestGlobal = 0;
constexpr int32_t kRequestAroundUser = 1;
constexpr int32_t kRequestFriends = 2;
constexpr size_t kInitialBoardRoom = 64;

using BoardName = char[LEADERBOARD_NAME_BYTES + 1];

// Copies at most 128 bytes of a name (null gives "") and terminates it.
void CopyName(char* out, size_t capacity, const char* name) {
    // The limit is the smaller of capacity - 1 and 128. A BoardName has 129 bytes and keeps 128
    // characters, while the name in a LeaderboardDownload has 128 bytes and keeps 127.
    const size_t length = name != nullptr ? strnlen(name, std::min<size_t>(capacity - 1, LEADERBOARD_NAME_BYTES)) : 0;
    if (length > 0) std::memcpy(out, name, length);
    out[length] = '\0';
}

// Comparing at most 128 bytes matches the cut CopyName makes, so a caller's 200-character name
// still equals its stored 128-character copy. Names that differ only after byte 128 count as the
// same board.
bool SameName(const char* a, const char* b) { return std::strncmp(a, b, LEADERBOARD_NAME_BYTES) == 0; }

// A board has an entry from the moment its look-up is about to be sent. No entry means it was not
// asked for yet or was forgotten after a failure, and the next request then starts a new look-up.
struct Board {
    SteamLeaderboard_t handle;
    BoardName name;
    // The handle means nothing until this is true; before that, requests for the board go into the
    // queue.
    bool found;
    // Set by GetOrCreate but not by a plain look-up, so a create can still be sent while a plain
    // look-up is under way.
    bool createRequested;
};

enum class RequestKind { Post, Get };

// A request waiting for its board.
struct QueuedRequest {
    QueuedRequest* next;
    BoardName name;
    RequestKind kind;
    // A post.
    int32_t score;
    int32_t postId;
    int32_t wordCount;
    // A copy, because the array Steam_UploadScore fills is local and gone by the time a queued
    // post is sent.
    int32_t words[LEADERBOARD_MAX_DETAIL_WORDS];
    // A get: its download context is found again by its id.
    int32_t requestType;
    int32_t start;
    int32_t end;
    int32_t requestId;
};
// The boards found or asked for, the requests waiting for theirs and the next post's id.
struct Leaderboards {
    std::vector<Board> boards;
    QueuedRequest* queue = nullptr;
    // Restarts at 1 whenever Leaderboard_Shutdown resets the state, so post ids are unique only
    // between two resets.
    int32_t nextPostId = 1;
};
Leaderboards g_leaderboards;

// What the answer records carry.
struct FindData {
    BoardName name;
    bool create;
    int32_t sortMethod;
    int32_t displayType;
};
struct UploadData {
    int32_t postId;
};
struct DownloadData {
    int32_t requestId;
};

bool LoggedOn() {
    ISteamUser* user = Steam_User();
    return user != nullptr && user->BLoggedOn();
}

// The result points into the vector. AddBoard may move the elements and RemoveBoard moves the last
// one, so don't keep it across either call; look the board up by name again.
Board* FindBoard(const char* name) {
    for (Board& board : g_leaderboards.boards)
        if (SameName(board.name, name)) return &board;
    return nullptr;
}

Board* AddBoard(const char* name) {
    // Room grows in steps of 64: with 64 boards in 64 places, the next one reserves 128. This can
    // move the boards, which ends the validity of earlier Board pointers.
    if (g_leaderboards.boards.size() == g_leaderboards.boards.capacity())
        g_leaderboards.boards.reserve(g_leaderboards.boards.size() + kInitialBoardRoom);
    Board board{};
    CopyName(board.name, sizeof board.name, name);
    g_leaderboards.boards.push_back(board);
    return &g_leaderboards.boards.back();
}

// The last entry takes the removed one's place.
void RemoveBoard(const char* name) {
    // The order of the boards carries no meaning, as they are found by name, so filling the gap
    // with the last entry is enough. If the match is itself the last entry, it is assigned to
    // itself and then popped.
    for (size_t i = 0; i < g_leaderboards.boards.size(); ++i) {
        if (!SameName(g_leaderboards.boards[i].name, name)) continue;
        g_leaderboards.boards[i] = g_leaderboards.boards.back();
        g_leaderboards.boards.pop_back();
        return;
    }
}

// The name Steam gives a board, bounded and terminated.
void NameOf(SteamLeaderboard_t board, char* out, size_t capacity) {
    ISteamUserStats* stats = Steam_UserStats();
    CopyName(out, capacity, stats != nullptr ? stats->GetLeaderboardName(board) : nullptr);
}

// The process check matters as much as the id: it tells a leaderboard download from other kinds of
// request in the shared list, whose buffers hold no LeaderboardDownload. Null means the context is
// no longer listed.
HTTP_REQ_CONTEXT* FindContext(int32_t id) {
    for (HTTP_REQ_CONTEXT* context = HTTP.RequestList; context != nullptr; context = context->next)
        if (context->id == id && context->process == Steam_PostScoresEvent) return context;
    return nullptr;
}

LeaderboardDownload* RecordOf(HTTP_REQ_CONTEXT* context) {
    return reinterpret_cast<LeaderboardDownload*>(context->buffer);
}

// Completes a download context with a status (1 good, -1 failed).
void CompleteDownload(HTTP_REQ_CONTEXT* context, int32_t status) {
    // The status goes in before the state changes, so that whoever sees the context complete also
    // finds its final status.
    context->httpStatus = status;
    Async_SetState(context, HTTP_REQ_CONTEXT::kComplete);
}
void FailDownload(int32_t requestId) {
    if (HTTP_REQ_CONTEXT* context = FindContext(requestId); context != nullptr) CompleteDownload(context, -1);
}

SteamAPICall_t OnLeaderboardFound(FindData& data, const LeaderboardFindResult_t& result, bool ioFailure);
SteamAPICall_t OnScoreUploaded(UploadData& data, const LeaderboardScoreUploaded_t& result, bool ioFailure);
SteamAPICall_t OnScoresDownloaded(DownloadData& data, const LeaderboardScoresDownloaded_t& result, bool ioFailure);

// Missing user stats and a call Steam refuses both come back as STEAM_CALL_NONE, so callers have a
// single failure to handle.
SteamAPICall_t SendFind(const FindData& data) {
    ISteamUserStats* stats = Steam_UserStats();
    if (stats == nullptr) return STEAM_CALL_NONE;
    return data.create ? stats->FindOrCreateLeaderboard(data.name, data.sortMethod, data.displayType)
                       : stats->FindLeaderboard(data.name);
}

// Drops every queued request of a board and the board itself: queued gets end
// with status -1, queued posts disappear without an event.
void ForgetBoard(const char* name) {
    // Walking by the address of the link lets the head be removed like any other request. After a
    // removal that link already holds the successor, so it must not advance. The name must not
    // point into a queued request, since it is still compared after requests have been deleted.
    for (QueuedRequest** at = &g_leaderboards.queue; *at != nullptr;) {
        QueuedRequest* request = *at;
        if (!SameName(request->name, name)) {
            at = &request->next;
            continue;
        }
        *at = request->next;
        if (request->kind == RequestKind::Get) FailDownload(request->requestId);
        delete request;
    }
    RemoveBoard(name);
}

// Sends a look-up and waits for its answer. A look-up Steam does not take (no
// call handle, so no answer would ever come) forgets the board at once, so its
// requests end now and a later request tries again.
void StartFind(const FindData& data) {
    // Because this can remove the board, callers must finish with their Board pointer before
    // calling and check the table afterwards.
    if (!Steam_AwaitCall<LeaderboardFindResult_t, FindData>(SendFind(data), OnLeaderboardFound, data))
        ForgetBoard(data.name);
}

// Found means the handle can be used now, Waiting that the caller has to queue its request, and
// Failed that the look-up was refused and the board forgotten, so queueing would wait for nothing.
enum class Lookup { Found, Waiting, Failed };

// Writes the handle only when it returns Found. The first request for an unknown name adds the
// board and sends a look-up that does not create it on Steam.
Lookup GetOrFind(const char* name, SteamLeaderboard_t* handle) {
    if (Board* board = FindBoard(name); board != nullptr) {
        if (!board->found) return Lookup::Waiting;
        *handle = board->handle;
        return Lookup::Found;
    }
    FindData data{};
    CopyName(data.name, sizeof data.name, AddBoard(name)->name);
    StartFind(data);
    // StartFind returns nothing, so the table tells the outcome: a refused look-up has already
    // removed the board through ForgetBoard.
    return FindBoard(name) != nullptr ? Lookup::Waiting : Lookup::Failed;
}

void GetOrCreate(const char* name, int32_t sortMethod, int32_t displayType) {
    Board* board = FindBoard(name);
    // Nothing is sent for a board already found or already being created, so the sort method and
    // display type of a repeated call have no effect. A board with just a plain look-up pending
    // passes this test and gets a second, creating one.
    if (board != nullptr && (board->found || board->createRequested)) return;
    if (board == nullptr) board = AddBoard(name);
    // Must be set before StartFind, which may remove the board and leave this pointer dangling.
    board->createRequested = true;
    FindData data{};
    CopyName(data.name, sizeof data.name, board->name);
    data.create = true;
    data.sortMethod = sortMethod;
    data.displayType = displayType;
    StartFind(data);
}

// Keep-best means a score worse than the player's stored one is accepted but does not replace it.
// Without user stats the post ends here and no event follows.
void SendUpload(SteamLeaderboard_t board, int32_t score, const int32_t* words, int32_t wordCount, int32_t postId) {
    ISteamUserStats* stats = Steam_UserStats();
    if (stats == nullptr) return;
    const SteamAPICall_t call = stats->UploadLeaderboardScore(board, STEAM_UPLOAD_SCORE_KEEP_BEST, score,
                                                              wordCount > 0 ? words : nullptr, wordCount);
    // The post id travels with the call so that the event can be matched to the value
    // Steam_UploadScore returned.
    Steam_AwaitCall<LeaderboardScoreUploaded_t, UploadData>(call, OnScoreUploaded, UploadData{postId});
}

// A download Steam does not take ends at once with status -1.
void SendDownload(SteamLeaderboard_t board, int32_t type, int32_t start, int32_t end, int32_t requestId) {
    ISteamUserStats* stats = Steam_UserStats();
    const SteamAPICall_t call =
        stats != nullptr ? stats->DownloadLeaderboardEntries(board, type, start, end) : STEAM_CALL_NONE;
    if (!Steam_AwaitCall<LeaderboardScoresDownloaded_t, DownloadData>(call, OnScoresDownloaded,
                                                                      DownloadData{requestId}))
        FailDownload(requestId);
}

// Runs over the whole queue after a board was found, sends what can be sent and leaves requests
// for other boards in place. As new requests are put at the head, those of one board go out newest
// first.
void SendQueuedRequests() {
    for (QueuedRequest** at = &g_leaderboards.queue; *at != nullptr;) {
        QueuedRequest* request = *at;
        const Board* board = FindBoard(request->name);
        if (board == nullptr || !board->found) {
            at = &request->next;
            continue;
        }
        BoardName name;
        NameOf(board->handle, name, sizeof name);
        const SteamLeaderboard_t handle = board->handle;
        *at = request->next;
        if (request->kind == RequestKind::Post) {
            LogConsole->Output("Sending queued LB post: %s, %d \n", name, request->score);
            SendUpload(handle, request->score, request->words, request->wordCount, request->postId);
        } else {
            LogConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", name, request->requestId,
                               request->requestType, request->start, request->end);
            SendDownload(handle, request->requestType, request->start, request->end, request->requestId);
        }
        // The request was unlinked above, and the link now holds its successor, so the walk goes
        // on from there without advancing.
        delete request;
    }
}

// Returns the handle of the repeated look-up after an I/O error, and otherwise STEAM_CALL_NONE, as
// nothing more is awaited.
SteamAPICall_t OnLeaderboardFound(FindData& data, const LeaderboardFindResult_t& result, bool ioFailure) {
    Board* board = FindBoard(data.name);
    if (board == nullptr) {
        LogConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", data.name);
        return STEAM_CALL_NONE;
    }
    // Checked before the result is read, since a failed call brings no usable answer. During the
    // retry the board stays in the table as not found, so its queue is kept and new requests still
    // join it.
    if (ioFailure) {
        LogConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", data.name);
        const SteamAPICall_t again = SendFind(data);
        if (again == STEAM_CALL_NONE) ForgetBoard(data.name);
        return again;
    }
    if (result.m_bLeaderboardFound == 0) {
        LogConsole->Output("Failed to find leaderboard \"%s\"\n", data.name);
        // Forgetting the board ends its waiting gets with status -1 and lets a later request look
        // again, for instance once the board has been created.
        ForgetBoard(data.name);
        return STEAM_CALL_NONE;
    }
    LogConsole->Output("found leaderboard: %s\n", data.name);
    // Both fields must be set before the queue is sent: SendQueuedRequests skips boards not marked
    // as found and passes on the stored handle.
    board->found = true;
    board->handle = result.m_hSteamLeaderboard;
    SendQueuedRequests();
    return STEAM_CALL_NONE;
}

// Posts one event per answer, whether the upload worked or not; success and updated tell the cases
// apart.
SteamAPICall_t OnScoreUploaded(UploadData& data, const LeaderboardScoreUploaded_t& result, bool ioFailure) {
    BoardName name;
    NameOf(result.m_hSteamLeaderboard, name, sizeof name);
    bool success = false;
    bool updated = false;
    if (ioFailure) {
        LogConsole->Output("IO Error uploading score %d to \"%s\"\n", result.m_nScore, name);
    } else if (result.m_bSuccess == 0) {
        LogConsole->Output("Failed to upload score %d to \"%s\"\n", result.m_nScore, name);
    } else {
        success = true;
        // An upload can succeed without changing anything: where higher is better, sending 300
        // over a stored 500 gives success 1 and updated 0.
        updated = result.m_bScoreChanged != 0;
        LogConsole->Output(updated ? "uploaded score %d to lb %s - score was updated\n"
                                   : "uploaded score %d to lb %s - score was not updated\n",
                           result.m_nScore, name);
    }
    // An entry carries either a text or a number with a null text.
    const int32_t map = CreateDsMap({{"event_type", 0, "leaderboard_upload"},
                                     {"lb_name", 0, name},
                                     {"success", success ? 1.0 : 0.0, nullptr},
                                     {"updated", updated ? 1.0 : 0.0, nullptr},
                                     {"post_id", static_cast<double>(data.postId), nullptr},
                                     {"score", static_cast<double>(result.m_nScore), nullptr}});
    Async_PostMapEvent(map, kSteamEvent);
    return STEAM_CALL_NONE;
}

// Copies the answer into the context's record and completes it; the map itself is built later by
// Steam_PostScoresEvent.
SteamAPICall_t OnScoresDownloaded(DownloadData& data, const LeaderboardScoresDownloaded_t& result, bool ioFailure) {
    HTTP_REQ_CONTEXT* context = FindContext(data.requestId);
    if (context == nullptr) {
        LogConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
        return STEAM_CALL_NONE;
    }
    if (ioFailure) {
        LogConsole->Output("Download leaderboard scores: IO Failure\n");
        CompleteDownload(context, -1);
        return STEAM_CALL_NONE;
    }
    LeaderboardDownload* download = RecordOf(context);
    download->board = result.m_hSteamLeaderboard;
    NameOf(result.m_hSteamLeaderboard, download->name, sizeof download->name);
    // The record has 100 places, so an answer with 250 entries is cut to the first 100 and a
    // negative count becomes 0.
    download->entryCount = std::clamp(result.m_cEntryCount, 0, LEADERBOARD_MAX_ENTRIES);
    LogConsole->Output("got scores for lb:%s %d entries\n", download->name, download->entryCount);
    ISteamUserStats* stats = Steam_UserStats();
    for (int32_t i = 0; i < download->entryCount; ++i) {
        LeaderboardEntry_t& entry = download->entries[i];
        LeaderboardDownload::Details& details = download->details[i];
        // An entry that can't be read is zeroed but keeps its place, so the count and the
        // positions of the others hold. Its detail count then becomes 0 as well.
        if (stats == nullptr || !stats->GetDownloadedLeaderboardEntry(result.m_hSteamLeaderboardEntries, i, &entry,
                                                                      details.words, LEADERBOARD_MAX_DETAIL_WORDS))
            entry = LeaderboardEntry_t{};
        details.count = std::clamp(entry.m_cDetails, 0, LEADERBOARD_MAX_DETAIL_WORDS);
    }
    // Completing comes last, because from then on the record may be read for delivery.
    CompleteDownload(context, 1);
    return STEAM_CALL_NONE;
}

// Returns the request id that the event will carry, or -1 without any event when not logged on. A
// look-up or download that fails later still returns an id, and its event has status -1.
double Download(const char* name, int32_t type, int32_t start, int32_t end) {
    if (!LoggedOn()) {
        LogConsole->Output("Download scores failed: must be logged on\n");
        return -1;
    }
    // Made before the look-up because its id is what the queue and the answer use to refer to it.
    // The buffer size must be that of LeaderboardDownload, as RecordOf reinterprets the buffer as
    // one.
    auto* context = new HTTP_REQ_CONTEXT(nullptr, static_cast<int32_t>(sizeof(LeaderboardDownload)),
                                         Steam_PostScoresEvent, nullptr, nullptr, false);
    std::memset(context->buffer, 0, sizeof(LeaderboardDownload));
    const int32_t requestId = context->id;
    SteamLeaderboard_t handle = 0;
    switch (GetOrFind(name, &handle)) {
        case Lookup::Found:
            SendDownload(handle, type, start, end, requestId);
            break;
        case Lookup::Waiting: {
            auto* request = new QueuedRequest{};
            CopyName(request->name, sizeof request->name, name);
            request->kind = RequestKind::Get;
            request->requestType = type;
            request->start = start;
            request->end = end;
            request->requestId = requestId;
            // Put at the head, which makes the queue newest first.
            request->next = g_leaderboards.queue;
            g_leaderboards.queue = request;
            break;
        }
        case Lookup::Failed:
            CompleteDownload(context, -1);
            break;
    }
    return requestId;
}

void AppendInt(std::string& out, int64_t value) {
    // The longest value, the smallest int64_t, takes 20 characters, so to_chars can't run out of
    // room here.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

// The length of a persona name: at most 128 bytes, not cutting a UTF-8 sequence.
size_t PersonaLength(const char* name) {
    // Looking one byte past the limit tells a name of exactly 128 bytes, which is kept whole, from
    // a longer one that must be cut.
    size_t length = strnlen(name, LEADERBOARD_NAME_BYTES + 1);
    if (length <= LEADERBOARD_NAME_BYTES) return length;
    // The cut moves back while the first dropped byte is a continuation byte. If a three-byte
    // character fills bytes 127 to 129, byte 128 is a continuation and byte 127 is not, so the
    // length becomes 127 and the whole character is left out.
    length = LEADERBOARD_NAME_BYTES;
    while (length > 0 && (static_cast<uint8_t>(name[length]) & 0xC0) == 0x80) --length;
    return length;
}

}  // namespace

// Copies unescaped stretches in one go and breaks them only at a character that needs escaping.
// For a"b, the quote at index 1 first appends a, then the escaped quote, and sets plain to 2; the
// final append adds b.
void Leaderboard_AppendJsonText(std::string& out, const char* text, size_t length) {
    static const char kHex[] = "0123456789abcdef";
    size_t plain = 0;  // start of the run copied as it is
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        // The cast to uint8_t keeps bytes from 0x80 up out of the control range, so UTF-8
        // sequences pass through unchanged.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text + plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.append(escaped, sizeof escaped);
            }
        }
    }
    out.append(text + plain, length - plain);
}

int32_t Leaderboard_DownloadMap(int32_t id, int32_t status, const LeaderboardDownload& download,
                                ISteamFriends* friends) {
    // A failed download keeps the same keys as a good one, so a reader of the map finds each of
    // them in both cases.
    if (status < 0) {
        return CreateDsMap({{"event_type", 0, "leaderboard_download"},
                            {"id", static_cast<double>(id), nullptr},
                            {"status", -1, nullptr},
                            {"lb_name", 0, nullptr},
                            {"num_entries", 0, nullptr},
                            {"entries", 0, nullptr}});
    }
    const int32_t count = std::clamp(download.entryCount, 0, LEADERBOARD_MAX_ENTRIES);
    std::string text;
    // Only a first estimate, at most 32 + 100 * 96 = 9632 bytes; the string grows by itself when
    // names or detail data need more.
    text.reserve(static_cast<size_t>(32 + count * 96));
    text += "{\n\"entries\": [\n";
    // For 256 bytes this gives 85 * 4 + 8 = 348. Their Base64 text takes 86 groups of 4, so 344
    // characters and a terminator fit.
    char data[LEADERBOARD_MAX_DETAIL_BYTES / 3 * 4 + 8];
    uint8_t bytes[LEADERBOARD_MAX_DETAIL_BYTES];
    for (int32_t i = 0; i < count; ++i) {
        const LeaderboardEntry_t& entry = download.entries[i];
        // Names are asked for at delivery rather than when the scores arrive, so they are whatever
        // Steam knows at that moment.
        const char* name = friends != nullptr ? friends->GetFriendPersonaName(entry.m_steamIDUser) : nullptr;
        if (name == nullptr) name = "";
        text += "{ \"name\":\"";
        Leaderboard_AppendJsonText(text, name, PersonaLength(name));
        text += "\" , \"score\":";
        AppendInt(text, entry.m_nScore);
        text += " , \"rank\":";
        AppendInt(text, entry.m_nGlobalRank);
        const int32_t words = std::clamp(download.details[i].count, 0, LEADERBOARD_MAX_DETAIL_WORDS);
        if (words > 0) {
            for (int32_t w = 0; w < words; ++w) {
                const auto word = static_cast<uint32_t>(download.details[i].words[w]);
                // Writes the low byte first whatever the machine's byte order: 0x04030201 becomes
                // 01 02 03 04.
                for (int32_t b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<uint8_t>(word >> (8 * b));
            }
            // Details come back in whole words, so 5 uploaded bytes return as 8, the last three
            // being zero.
            Base64_Encode(bytes, words * 4, data);
            text += ", \"data\":\"";
            text += data;
            text += '"';
        }
        // JSON allows no comma after the last element, so that entry ends without one.
        text += i + 1 < count ? " },\n" : " }\n";
    }
    text += "]}";
    // Success is reported as status 0 here, although the context itself holds 1.
    return CreateDsMap({{"event_type", 0, "leaderboard_download"},
                        {"id", static_cast<double>(id), nullptr},
                        {"status", 0, nullptr},
                        {"lb_name", 0, download.name},
                        {"num_entries", static_cast<double>(count), nullptr},
                        {"entries", 0, text.c_str()}});
}

int32_t Steam_PostScoresEvent(HTTP_REQ_CONTEXT* context, void*, int32_t* mapIndex) {
    // A missing buffer counts as a failure too, so that the empty record is used below instead of
    // reading through a null pointer.
    const int32_t status = context->httpStatus < 0 || context->buffer == nullptr ? -1 : context->httpStatus;
    static const LeaderboardDownload kEmpty{};
    *mapIndex = Leaderboard_DownloadMap(context->id, status, status < 0 ? kEmpty : *RecordOf(context), Steam_Friends());
    return kSteamEvent;
}

void Leaderboard_Init() {
    // Clears first, so calling this again starts with no boards and no queue. The room is reserved
    // afterwards because the reset replaces the vector.
    Leaderboard_Shutdown();
    g_leaderboards.boards.reserve(kInitialBoardRoom);
}

void Leaderboard_Shutdown() {
    // The queue holds raw pointers, so its requests must be deleted before the assignment below
    // overwrites the head.
    while (QueuedRequest* request = g_leaderboards.queue) {
        g_leaderboards.queue = request->next;
        delete request;
    }
    g_leaderboards = Leaderboards{};
}

// A result of 1 means the player was logged on and the request was handled, not that the board
// exists; no event reports the outcome.
double Steam_CreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) {
    if (!LoggedOn()) {
        LogConsole->Output("Create leaderboard failed: must be logged on\n");
        return 0;
    }
    GetOrCreate(name, sortMethod, displayType);
    return 1;
}

// Returns the post id, or -1 when not logged on. An unknown buffer index is logged and the score
// still goes up, without detail data.
double Steam_UploadScore(const char* name, int32_t score, int32_t bufferIndex) {
    if (!LoggedOn()) {
        LogConsole->Output("Upload score failed: must be logged on\n");
        return -1;
    }
    // Zeroed so that the unused bytes of a partly filled last word are 0.
    uint8_t bytes[LEADERBOARD_MAX_DETAIL_BYTES] = {};
    int32_t byteCount = 0;
    if (bufferIndex >= 0) {
        IBuffer* buffer = Buffer_Data(bufferIndex);
        if (buffer == nullptr) {
            LogConsole->Output("buffer index %d does not exist - no data will be uploaded\n", bufferIndex);
        } else {
            // The buffer's position sets how much is sent, counted from the start of its data: at
            // position 12, the first 12 bytes go up.
            byteCount = buffer->position;
            if (byteCount > LEADERBOARD_MAX_DETAIL_BYTES) {
                LogConsole->Output(
                    "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n",
                    byteCount);
                byteCount = LEADERBOARD_MAX_DETAIL_BYTES;
            }
            // Never past what the buffer holds.
            byteCount = std::min({byteCount, buffer->usedSize, buffer->size});
            if (byteCount > 0 && buffer->data != nullptr) {
                std::memcpy(bytes, buffer->data, static_cast<size_t>(byteCount));
            } else {
                byteCount = 0;
            }
        }
    }
    int32_t words[LEADERBOARD_MAX_DETAIL_WORDS];
    std::memcpy(words, bytes, sizeof words);
    // Rounds up to whole words: 0 bytes give 0, 5 give 2 and 256 give 64, the size of the array.
    const int32_t wordCount = (byteCount + 3) / 4;
    // Taken before the look-up, so a post whose look-up fails uses up an id as well.
    const int32_t postId = g_leaderboards.nextPostId++;

    SteamLeaderboard_t handle = 0;
    switch (GetOrFind(name, &handle)) {
        case Lookup::Found:
            SendUpload(handle, score, words, wordCount, postId);
            break;
        case Lookup::Waiting: {
            auto* request = new QueuedRequest{};
            CopyName(request->name, sizeof request->name, name);
            request->kind = RequestKind::Post;
            request->score = score;
            request->postId = postId;
            request->wordCount = wordCount;
            std::memcpy(request->words, words, sizeof words);
            request->next = g_leaderboards.queue;
            g_leaderboards.queue = request;
            break;
        }
        case Lookup::Failed:
            break;  // as for a board that does not exist: no event
    }
    return postId;
}

double Steam_DownloadScores(const char* name, int32_t start, int32_t end) {
    return Download(name, kRequestGlobal, start, end);
}

double Steam_DownloadScoresAroundUser(const char* name, int32_t start, int32_t end) {
    return Download(name, kRequestAroundUser, start, end);
}

// Steam ignores the range for a friends request, so zeros are passed.
double Steam_DownloadFriendsScores(const char* name) { return Download(name, kRequestFriends, 0, 0); }
