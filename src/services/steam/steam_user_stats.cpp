// Statistics and achievements. Nothing is read or changed before the current
// user's statistics have arrived once; a change only marks a store as pending,
// and the step's pump stores it after that step's callbacks.
#include <memory>

#include "core/console.h"
#include "services/steam/steam.h"
#include "services/steam/steam_leaderboards.h"
#include "services/steam/steam_services.h"

namespace {

// Whether the statistics have arrived, and whether a change waits to be stored.
struct StatsProgress {
    // Set by a successful answer for the running game and cleared only by start and shut-down; a
    // later failed answer leaves it set.
    bool received = false;
    bool storePending = false;
};
StatsProgress g_progress;

// Acts only on records of the running game: the low 32 bits of its game id are
// the app id and the high 32 bits are 0.
bool IsThisGame(uint64_t gameId) {
    // Without the utils interface no record matches. The app id widens with zero high bits, so for
    // app 1000 only the game id 1000 passes; an id with any high bit set is dropped.
    ISteamUtils* utils = Steam_Utils();
    return utils != nullptr && gameId == static_cast<uint64_t>(utils->GetAppID());
}

void OnStatsReceived(const UserStatsReceived_t& record) {
    if (!IsThisGame(record.m_nGameID)) return;
    if (record.m_eResult == STEAM_RESULT_OK) {
        LogConsole->Output("Received stats and achievements from Steam\n");
        g_progress.received = true;
    } else {
        LogConsole->Output("RequestStats - failed: %d\n", record.m_eResult);
    }
}

// Only logs. Whether a store is still pending is settled by the return value of StoreStats in
// Steam_StoreStatsIfPending, not by this record.
void OnStatsStored(const UserStatsStored_t& record) {
    if (!IsThisGame(record.m_nGameID)) return;
    if (record.m_eResult == STEAM_RESULT_OK) {
        LogConsole->Output("StoreStats - success\n");
    } else if (record.m_eResult == STEAM_RESULT_INVALID_PARAM) {
        LogConsole->Output("StoreStats - some failed to validate\n");
    } else {
        LogConsole->Output("Error storing stats\n");
    }
}

void OnAchievementStored(const UserAchievementStored_t& record) {
    if (!IsThisGame(record.m_nGameID)) return;
    LogConsole->Output("achievement store SUCCESS\n");
}

struct UserStatCallbacks {
    SteamCallback<UserStatsStored_t> stored{OnStatsStored};
    SteamCallback<UserAchievementStored_t> achievementStored{OnAchievementStored};
    SteamCallback<UserStatsReceived_t> received{OnStatsReceived};
};
std::unique_ptr<UserStatCallbacks> g_callbacks;

// The interface when the statistics have arrived, else null.
ISteamUserStats* ReadyStats() { return g_progress.received ? Steam_UserStats() : nullptr; }

// Turns Steam's yes or no into the builtin's 1 or 0. Only an accepted change marks a store, and
// several changes in one step share the one flag, so they lead to a single StoreStats call.
double Change(bool accepted) {
    if (!accepted) return 0.0;
    g_progress.storePending = true;
    return 1.0;
}

}  // namespace

void Steam_InitUserStats() {
    g_callbacks = std::make_unique<UserStatCallbacks>();
    g_callbacks->stored.Add();
    g_callbacks->achievementStored.Add();
    g_callbacks->received.Add();
    Leaderboard_Init();
    // Both flags are cleared before the request goes out, so statistics from an earlier start do
    // not count as arrived and no old change is stored.
    g_progress.received = false;
    g_progress.storePending = false;
    if (ISteamUserStats* stats = Steam_UserStats(); stats != nullptr) stats->RequestCurrentStats();
}

void Steam_ShutdownUserStats() {
    g_callbacks.reset();
    Leaderboard_Shutdown();
    g_progress = StatsProgress{};
}

void Steam_StoreStatsIfPending() {
    if (!g_progress.received || !g_progress.storePending) return;
    LogConsole->Output("StoreStats called\n");
    ISteamUserStats* stats = Steam_UserStats();
    // The flag stays set when the interface is missing or StoreStats refuses, so the next step
    // tries again; only an accepted store clears it.
    g_progress.storePending = stats == nullptr || !stats->StoreStats();
}

double Steam_StatsReady() { return g_progress.received ? 1.0 : 0.0; }

double Steam_SetAchievement(const char* name) {
    ISteamUserStats* stats = ReadyStats();
    return stats != nullptr ? Change(stats->SetAchievement(name)) : 0.0;
}

double Steam_ClearAchievement(const char* name) {
    ISteamUserStats* stats = ReadyStats();
    return stats != nullptr ? Change(stats->ClearAchievement(name)) : 0.0;
}

double Steam_GetAchievement(const char* name) {
    ISteamUserStats* stats = ReadyStats();
    bool achieved = false;
    // The answer is 0 in three cases that scripts cannot tell apart: statistics not ready, name
    // refused by Steam, achievement not earned.
    return stats != nullptr && stats->GetAchievement(name, &achieved) && achieved ? 1.0 : 0.0;
}

double Steam_SetStatInt(const char* name, int32_t value) {
    ISteamUserStats* stats = ReadyStats();
    return stats != nullptr ? Change(stats->SetStat(name, value)) : 0.0;
}

double Steam_SetStatFloat(const char* name, double value) {
    ISteamUserStats* stats = ReadyStats();
    // The cast picks the float overload of SetStat and rounds the script's double: 0.1 goes out as
    // about 0.10000000149.
    return stats != nullptr ? Change(stats->SetStat(name, static_cast<float>(value))) : 0.0;
}

double Steam_SetStatAvgRate(const char* name, double count, double periodLength) {
    ISteamUserStats* stats = ReadyStats();
    return stats != nullptr ? Change(stats->UpdateAvgRateStat(name, static_cast<float>(count), periodLength)) : 0.0;
}

double Steam_GetStatInt(const char* name) {
    ISteamUserStats* stats = ReadyStats();
    int32_t value = 0;
    // The int32 becomes a double, which holds it exactly. A failed read answers 0, the same as a
    // statistic whose value is 0.
    return stats != nullptr && stats->GetStat(name, &value) ? value : 0.0;
}

double Steam_GetStatFloat(const char* name) {
    ISteamUserStats* stats = ReadyStats();
    float value = 0.0f;
    return stats != nullptr && stats->GetStat(name, &value) ? value : 0.0;
}

double Steam_GetStatAvgRate(const char* name) { return Steam_GetStatFloat(name); }

double Steam_ResetAllStats() {
    ISteamUserStats* stats = ReadyStats();
    if (stats == nullptr) return 0.0;
    // The argument says whether achievements are reset too: false here keeps them, true in the
    // next function clears them. Either way the reset waits for the pump like other changes.
    stats->ResetAllStats(false);
    return Change(true);
}

double Steam_ResetAllStatsAchievements() {
    ISteamUserStats* stats = ReadyStats();
    if (stats == nullptr) return 0.0;
    stats->ResetAllStats(true);
    return Change(true);
}
