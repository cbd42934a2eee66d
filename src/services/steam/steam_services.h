// The Steam services behind the steam_* builtins, by concern: statistics and
// achievements (steam_user_stats), cloud files (steam_cloud), the overlay,
// screenshots and user and app queries (steam_overlay), the workshop
// (steam_workshop). Each has its start and shut-down step, called only by
// Steam_Init and Steam_Shutdown in this order. Main thread only.
#pragma once

#include <cstdint>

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
void Steam_InitUGC();
void Steam_ShutdownUGC();
