// Steam leaderboards addressed by name: the boards known so far, the requests that
// wait for their board's look-up, score uploads with up to 256 bytes of detail
// data, and downloads, which travel as request-list contexts carrying the
// download record below until their answer has arrived. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "services/steam/steam_api.h"

struct HTTP_REQ_CONTEXT;

constexpr int32_t LEADERBOARD_NAME_BYTES = 128;
constexpr int32_t LEADERBOARD_MAX_ENTRIES = 100;
constexpr int32_t LEADERBOARD_MAX_DETAIL_WORDS = 64;
constexpr int32_t LEADERBOARD_MAX_DETAIL_BYTES = 256;

// The record in a download context's receive buffer.
struct LeaderboardDownload {
    SteamLeaderboard_t board;
    char name[LEADERBOARD_NAME_BYTES];  // terminated
    int32_t entryCount;                 // at most 100
    LeaderboardEntry_t entries[LEADERBOARD_MAX_ENTRIES];
    struct Details {
        int32_t count;  // at most 64
        int32_t words[LEADERBOARD_MAX_DETAIL_WORDS];
    } details[LEADERBOARD_MAX_ENTRIES];
};
static_assert(sizeof(LeaderboardDownload) == 29344);

// The table and the queue, made by Steam_InitUserStats and freed by
// Steam_ShutdownUserStats (downloads still waiting then never complete).
void Leaderboard_Init();
void Leaderboard_Shutdown();

// Back ends of the leaderboard builtins (Steam running).
double Steam_CreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType);
// A negative buffer index uploads no detail data.
double Steam_UploadScore(const char* name, int32_t score, int32_t bufferIndex);
double Steam_DownloadScores(const char* name, int32_t start, int32_t end);
double Steam_DownloadScoresAroundUser(const char* name, int32_t start, int32_t end);
double Steam_DownloadFriendsScores(const char* name);

// The download context's process step: the "leaderboard_download" map, answered
// as the Steam event.
int32_t Steam_PostScoresEvent(HTTP_REQ_CONTEXT* context, void* payload, int32_t* mapIndex);
// The map of a download with its id and status (below 0: failed), the players'
// names taken from `friends` (none: empty names).
int32_t Leaderboard_DownloadMap(int32_t id, int32_t status, const LeaderboardDownload& download,
                                ISteamFriends* friends);

// Appends `text` to `out` as the inside of a JSON string: quote and backslash
// escaped, \n and \t as such, every other control character as \u00XX.
void Leaderboard_AppendJsonText(std::string& out, const char* text, size_t length);
