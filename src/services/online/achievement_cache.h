// The achievement cache: posts to the platform's achievement service that could
// not be delivered, kept in order in "achievementcache.dat" (after the user name)
// in the save area, and the sender that re-posts them one at a time while the
// player is logged in, with a back-off after a refusal.
//
// The file is a run of entries up to its end, nothing before, between or after
// them: kind (uint32 little-endian), the name's UTF-8 bytes and a zero byte, the
// value (32 bits little-endian: a float for kinds 2 and 3). An entry of an n-byte
// name takes 9 + n bytes.
//
// This platform has no achievement service: its back ends do nothing and no login
// is ever reported, so the cache is loaded at start, kept as it is and saved at
// shut-down. A service (or a test) installs its cache posts with
// Achievement_SetService and reports a login with Achievement_SetLoggedIn.
//
// The list and the sender's state are guarded by the "comsachievementcache" lock;
// the sender runs on the main thread, a service may report the answer to the
// current post (AchievementCache_Answer) from any thread.
#pragma once

#include <cstdint>

// One cached post; the name lives in the same block, after the header.
struct AchievementCacheEntry {
    AchievementCacheEntry* next = nullptr;
    AchievementCacheEntry* previous = nullptr;
    uint32_t kind = 0;
    char* name = nullptr;
    uint32_t value = 0;  // the raw 32 bits (a float's bits for kinds 2 and 3)
};

// The sender's states.
enum class AchievementSendState : int32_t {
    Idle = 0,       // the next step takes the head entry
    Waiting = 1,    // the service has the current entry
    Accepted = 2,   // the service took it: it leaves the cache
    Refused = 3,    // the service refused it: it goes to the tail, then the back-off
    BackingOff = 4  // counting steps down before the next attempt
};

// Steps the sender waits after a refusal or a dropped entry.
constexpr int32_t ACHIEVEMENT_CACHE_BACKOFF_STEPS = 600;
// Adds are ignored while the list holds more entries than this.
constexpr int32_t ACHIEVEMENT_CACHE_LIMIT = 2048;

// The two posts of a cached entry: kind 1 with its raw value, kinds 2 and 3 with
// the value as a float. Their answer is not read: the service reports the outcome
// through AchievementCache_Answer.
struct AchievementService {
    bool (*postCached)(uint32_t kind, const char* name, uint32_t value) = nullptr;
    bool (*postCachedFloat)(uint32_t kind, const char* name, float value) = nullptr;
};
// Installs a service's posts; an empty table is this platform's none (both answer false).
void Achievement_SetService(const AchievementService& service);

// The logged-in flag (false at start; nothing sets it on this platform).
void Achievement_SetLoggedIn(bool loggedIn);
bool Achievement_LoggedIn();
// The name the cache file begins with: "player".
const char* Achievement_GetUserName();
// The cache file's name in the save area: the user name then "achievementcache.dat".
const char* AchievementCache_FileName();

// Start-up: the list emptied, the sender idle, then the file read (a missing or
// unreadable file gives an empty cache). A last entry cut short ends the walk; a
// file whose entries the list does not hold exactly is written once afterwards in
// the list's form.
void AchievementCache_Load();
// Appends a copy of the post at the tail and saves the file; ignored beyond the limit.
void AchievementCache_Add(uint32_t kind, const char* name, uint32_t value);
// Writes every entry in list order (nothing while the list is empty).
void AchievementCache_Save();
// Takes the entry out of the list, frees it and saves the file; the file of a
// cache that empties is written empty.
void AchievementCache_Remove(AchievementCacheEntry* entry);
// The sender, once per step (see the header comment).
void AchievementCache_Tick();
// A service's answer to the current post: accepted or refused.
void AchievementCache_Answer(bool accepted);
// Frees every entry without saving (shut-down after the save, tests).
void AchievementCache_Free();
// Frees every entry without saving and puts the sender, the login and the service
// back to where a process starts (the end of a game, after the service's save).
void AchievementCache_Reset();

// What the list holds and where the sender is (tests, the debugger).
int32_t AchievementCache_Count();
const AchievementCacheEntry* AchievementCache_Head();
AchievementSendState AchievementCache_State();
int32_t AchievementCache_Backoff();

// The file image of the list (a new MemoryManager block the caller frees; null for
// an empty list) and its size.
uint8_t* AchievementCache_BuildImage(int32_t* sizeOut);
// Adds the entries of a file image in order without saving; answers how many.
int32_t AchievementCache_AddImage(const uint8_t* bytes, int32_t size);
