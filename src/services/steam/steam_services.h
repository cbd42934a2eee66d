// The Steam services behind the steam_* builtins, by concern: statistics and
// achievements (steam_user_stats), cloud files (steam_cloud), the overlay,
// screenshots and user and app queries (steam_overlay), the workshop
// (steam_workshop). Each has its start and shut-down step, called only by
// Steam_Init and Steam_Shutdown in this order. Main thread only.
#pragma once

#include <cstdint>
#include <string>

// Adds the 80 steam_* builtins (steam_builtins.cpp).
void Steam_AddBuiltins();

// ---- Statistics and achievements
void Steam_InitUserStats();
void Steam_ShutdownUserStats();
// After the step's callbacks: stores the statistics when a change waits for it.
void Steam_StoreStatsIfPending();
// Back ends of the statistics builtins: 0 until the statistics have arrived.
double Steam_StatsReady();
double Steam_SetAchievement(const char* name);
double Steam_ClearAchievement(const char* name);
double Steam_GetAchievement(const char* name);
double Steam_SetStatInt(const char* name, int32_t value);
double Steam_SetStatFloat(const char* name, double value);
double Steam_SetStatAvgRate(const char* name, double count, double periodLength);
double Steam_GetStatInt(const char* name);
double Steam_GetStatFloat(const char* name);
double Steam_GetStatAvgRate(const char* name);
double Steam_ResetAllStats();
double Steam_ResetAllStatsAchievements();

// ---- Cloud files
void Steam_InitRemoteStorage();
void Steam_ShutdownRemoteStorage();
// Writes `size` bytes of the data (`available` bytes long) to the cloud file; a
// size past the data is cut to it, a negative one writes nothing and answers 0.
double Steam_FileWrite(const char* name, const void* data, int64_t size, int64_t available);
// The local file's save-area copy when there is one, else its game-folder copy.
double Steam_FileWriteFile(const char* cloudName, const char* localName);
// The file's text; false (and "") when it is missing, empty or unreadable.
bool Steam_FileRead(const char* name, std::string* text);
double Steam_FileShare(const char* name);
double Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description);

// ---- Overlay, screenshots, user and app queries
void Steam_InitScreenshots();
void Steam_ShutdownScreenshots();
void Steam_InitOverlay();
void Steam_ShutdownOverlay();
double Steam_IsOverlayActivated();
// Reports a screenshot request once.
double Steam_IsScreenshotRequested();
// A request id; when Steam knows the user's name already, its "user_persona_name"
// event follows in this step's asynchronous stage.
double Steam_GetUserPersonaName(uint64_t user);

// ---- Workshop
struct SteamUGCDetails_t;
void Steam_InitUGC();
void Steam_ShutdownUGC();
// Request starters: the request id, whose event follows the answer (none when
// Steam makes no call).
double Steam_UgcCreateItem(uint32_t consumerApp, int32_t fileType);
double Steam_UgcSubmitItemUpdate(uint64_t update, const char* changeNote);
double Steam_UgcSubscribeItem(uint64_t item);
double Steam_UgcUnsubscribeItem(uint64_t item);
double Steam_UgcRequestItemDetails(uint64_t item, uint32_t maxAgeSeconds);
double Steam_UgcSendQuery(uint64_t query);
// -1, with no call, for a destination the save-area mapping refuses.
double Steam_UgcDownload(uint64_t content, const char* destination);
// Adds an installed item's folder (a legacy item's path names its file: its
// folder) to the write allow-list unless a prefix entry covers it.
void Steam_WhitelistItem(const char* path, uint32_t state);
void Steam_WhitelistInstalledItem(uint64_t item);
// Adds the 27 keys of an item's details to the map.
void Steam_UGCDetailsToMap(const SteamUGCDetails_t& details, int32_t mapIndex);
