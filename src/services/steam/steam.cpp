/*
 * Loads the Steam library at run time, looks up its exports and runs its life cycle from
 * Steam_Init through Steam_Tick to Steam_Shutdown. Steam_Configure must come first, since
 * Steam_Init does nothing while the application id is 0. The state sits in g_steam, including the
 * table of function pointers through which the rest of the code reaches the library. Answers that
 * arrive later are held by SteamCallResultBase objects, which link themselves into a list there
 * and delete themselves when done.
 */
#include "services/steam/steam.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/format.h"
#include "services/steam/steam_services.h"

namespace {

constexpr size_t kPathCapacity = 4096;

// Pointers into the loaded library, null whenever it is not loaded. The getters and the register
// functions below test theirs; init, runCallbacks and shutdown are called untested, which holds
// because Steam_Init goes on only when every export was found.
struct SteamExports {
    SteamAPI_Init_t init;
    SteamAPI_RunCallbacks_t runCallbacks;
    SteamAPI_Shutdown_t shutdown;
    SteamApps_t apps;
    SteamClient_t client;
    SteamFriends_t friends;
    SteamRemoteStorage_t remoteStorage;
    SteamScreenshots_t screenshots;
    SteamUser_t user;
    SteamUserStats_t userStats;
    SteamUtils_t utils;
    SteamUGC_t ugc;
    SteamAPI_RegisterCallback_t registerCallback;
    SteamAPI_UnregisterCallback_t unregisterCallback;
    SteamAPI_RegisterCallResult_t registerCallResult;
    SteamAPI_UnregisterCallResult_t unregisterCallResult;
};

// Steam's state: what the start-up configured, the library and its exports, whether
// it runs, and the call results waiting for their answers.
struct SteamState {
    // 0 leaves Steam off. A negative id starts it without writing the id file.
    int32_t appId = 0;
    std::string programPath;  // not a memory-manager block: kept for the process
    bool failed = false;
    // Points at a string literal, so it is never freed. Null when the load itself did not fail.
    const char* failureText = nullptr;
    void* library = nullptr;
    SteamExports exports{};
    bool missingExport = false;
    bool initialised = false;                       // Steam_IsInitialised
    SteamCallResultBase* waitingResults = nullptr;  // the records waiting now, newest first
    int32_t waitingCount = 0;
};
SteamState g_steam;

// The folder of the program file, with its closing '/'; empty when it has none.
void ProgramFolder(char* folder, size_t capacity) {
    folder[0] = '\0';
    const char* path = g_steam.programPath.c_str();
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return;
    // Copies up to and including the last '/': "/opt/game/run" gives the 10 characters
    // "/opt/game/".
    Format_Bounded(folder, capacity, "%.*s", static_cast<int>(slash - path + 1), path);
}

void WriteAppIdFile() {
    char folder[kPathCapacity];
    ProgramFolder(folder, sizeof folder);
    // The folder keeps its '/': "%s/steam_appid.txt" on the folder without it.
    const size_t length = std::strlen(folder);
    if (length > 0) folder[length - 1] = '\0';
    char path[kPathCapacity];
    Format_Bounded(path, sizeof path, "%s/steam_appid.txt", folder);
    LogConsole->Output("steamfile:%s\n", path);
    std::FILE* file = std::fopen(path, "wb");
    // A file that cannot be written is only logged, and the start-up goes on without it.
    if (file == nullptr) {
        LogConsole->Output("Failed to open %s\n", path);
        return;
    }
    std::fprintf(file, "%d", g_steam.appId);
    std::fclose(file);
}

// The library's absolute path, or false (errno set) when none can be given.
bool LibraryPath(char* path, size_t capacity) {
    const char* named = std::getenv(STEAM_LIBRARY_VARIABLE);
    size_t length = 0;
    if (named != nullptr && named[0] != '\0') {
        // Only absolute paths are taken, because dlopen would look for a bare name in the system's
        // library folders and resolve a relative one against the working directory.
        if (named[0] != '/') {
            errno = EINVAL;
            return false;
        }
        length = Format_Bounded(path, capacity, "%s", named);
    } else {
        char folder[kPathCapacity];
        ProgramFolder(folder, sizeof folder);
        if (folder[0] != '/') {
            errno = ENOENT;
            return false;
        }
        length = Format_Bounded(path, capacity, "%s%s", folder, STEAM_LIBRARY_FILE);
    }
    // With 4096 bytes, a length of 4095 or more is refused: a path that fills the buffer cannot be
    // told from one cut to fit it.
    if (length + 1 >= capacity) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

template <class T>
void Resolve(T* slot, const char* name) {
    // Clears any older message, so that the text fetched after a failure belongs to this lookup.
    dlerror();
    void* address = dlsym(g_steam.library, name);
    if (address == nullptr) {
        // Saved before logging, which may itself change errno.
        const int error = errno;
        LogConsole->Output("ERROR: Failed to find function %s error %d\n", name, error);
        if (const char* text = dlerror(); text != nullptr) LogConsole->Output("%s\n", text);
        // The search goes on after a miss, so one start-up logs the names of all missing exports.
        // The slot is then set to null.
        g_steam.missingExport = true;
    }
    *slot = reinterpret_cast<T>(address);
}

void Fail() {
    g_steam.failed = true;
    // The text is null when the library loaded but its init call refused; that case has logged its
    // own line already.
    if (g_steam.failureText != nullptr) LogConsole->Output("SteamInit failed: %s\n", g_steam.failureText);
    Steam_UnloadAPI();
}

}  // namespace

void Steam_Configure(int32_t appId, const char* programPath) {
    // Only stores the values. The path is copied into a string, so the caller's text need not
    // outlive the call.
    g_steam.appId = appId;
    g_steam.programPath = programPath != nullptr ? programPath : "";
}

void InitSteamFunctions() {
    Steam_Init();
    // The builtins are added whether or not Steam started, so they must cope with a Steam that is
    // not running.
    Steam_AddBuiltins();
}

bool LoadSteamAPI() {
    dlerror();  // forget an earlier error: the text below is this load's
    char path[kPathCapacity];
    // RTLD_NOW binds all symbols during the load, so a missing dependency shows up here and not at
    // some later call. RTLD_LOCAL keeps the library's names out of the symbol lookup of others.
    if (LibraryPath(path, sizeof path)) g_steam.library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (g_steam.library == nullptr) {
        const int error = errno;
        LogConsole->Output("ERROR: Failed to load steam_api.dll error %d\n", error);
        if (const char* text = dlerror(); text != nullptr) {
            // When no path could be given, dlopen was not called and dlerror has no text; EINVAL
            // then tells that the variable held a relative path.
            LogConsole->Output("%s\n", text);
        } else if (error == EINVAL) {
            LogConsole->Output("%s must name an absolute path\n", STEAM_LIBRARY_VARIABLE);
        }
        g_steam.failureText = "Error loading steam_api.dll";
        return false;
    }
    if (!Steam_ResolveExports()) {
        // The library is still loaded at this point; Steam_Init unloads it through Fail.
        g_steam.failureText = "Failed to find steam api functions";
        return false;
    }
    return true;
}

bool Steam_ResolveExports() {
    g_steam.missingExport = false;
    // The numbers must follow the order of STEAM_EXPORT_NAMES. Resolve casts to whatever type the
    // slot has, so a wrong index compiles and calls the wrong function at run time.
    SteamExports& e = g_steam.exports;
    Resolve(&e.init, STEAM_EXPORT_NAMES[0]);
    Resolve(&e.runCallbacks, STEAM_EXPORT_NAMES[1]);
    Resolve(&e.shutdown, STEAM_EXPORT_NAMES[2]);
    Resolve(&e.apps, STEAM_EXPORT_NAMES[3]);
    Resolve(&e.client, STEAM_EXPORT_NAMES[4]);
    Resolve(&e.friends, STEAM_EXPORT_NAMES[5]);
    Resolve(&e.remoteStorage, STEAM_EXPORT_NAMES[6]);
    Resolve(&e.screenshots, STEAM_EXPORT_NAMES[7]);
    Resolve(&e.user, STEAM_EXPORT_NAMES[8]);
    Resolve(&e.userStats, STEAM_EXPORT_NAMES[9]);
    Resolve(&e.utils, STEAM_EXPORT_NAMES[10]);
    Resolve(&e.ugc, STEAM_EXPORT_NAMES[11]);
    Resolve(&e.registerCallback, STEAM_EXPORT_NAMES[12]);
    Resolve(&e.unregisterCallback, STEAM_EXPORT_NAMES[13]);
    Resolve(&e.registerCallResult, STEAM_EXPORT_NAMES[14]);
    Resolve(&e.unregisterCallResult, STEAM_EXPORT_NAMES[15]);
    return !g_steam.missingExport;
}

void Steam_UnloadAPI() {
    if (g_steam.library != nullptr) dlclose(g_steam.library);
    g_steam.library = nullptr;
    // Clearing the table along with the library makes later calls of the getters answer null
    // instead of jumping into unloaded code. A second unload does nothing.
    g_steam.exports = SteamExports{};
}

void Steam_WarningHook(int32_t /*severity*/, const char* text) {
    // Passed through "%s" so that a percent sign in Steam's text is not read as a format.
    LogConsole->Output("%s", text != nullptr ? text : "");
}

void Steam_Init() {
    // A failed start counts as done, with the same message, so the load is not tried again until
    // Steam_ForgetFailure clears the mark.
    if (g_steam.initialised || g_steam.failed) {
        LogConsole->Output("Steam already initialised\n");
        return;
    }
    if (g_steam.appId == 0) return;
    // Written before the init call, which looks for the application id in a file of this name.
    if (g_steam.appId > 0) WriteAppIdFile();
    LogConsole->Output("Steam_Init\n");
    g_steam.failureText = nullptr;
    if (!LoadSteamAPI()) {
        Fail();
        return;
    }
    if (!g_steam.exports.init()) {
        LogConsole->Output("SteamAPI_Init() failed\n");
        Fail();
        return;
    }
    if (ISteamClient* client = Steam_Client(); client != nullptr) client->SetWarningMessageHook(Steam_WarningHook);
    Steam_InitUserStats();
    Steam_InitRemoteStorage();
    Steam_InitScreenshots();
    Steam_InitOverlay();
    Steam_InitUGC();
    // Set last, so the five service start-ups above still see false from Steam_IsInitialised.
    g_steam.initialised = true;
}

bool Steam_IsInitialised() { return g_steam.initialised; }

void Steam_Tick() {
    if (!g_steam.initialised) return;
    // Callbacks run before the store, so stats they leave pending can go out in the same tick.
    g_steam.exports.runCallbacks();
    Steam_StoreStatsIfPending();
}

void Steam_Shutdown() {
    if (!g_steam.initialised) return;
    LogConsole->Output("Steam_Shutdown\n");
    // The services and the waiting results unregister through the library's exports, so they must
    // be gone before shutdown is called and the library unloaded. Since failed stays false,
    // Steam_Init may start again afterwards.
    Steam_ShutdownUserStats();
    Steam_ShutdownRemoteStorage();
    Steam_ShutdownScreenshots();
    Steam_ShutdownOverlay();
    Steam_ShutdownUGC();
    SteamCallResultBase::FreeAll();
    g_steam.exports.shutdown();
    g_steam.initialised = false;
    Steam_UnloadAPI();
}

void Steam_ForgetFailure() { g_steam.failed = false; }

SteamCallResultBase::SteamCallResultBase(int32_t callbackId) {
    m_iCallback = callbackId;
    // Goes in at the head of the list. Creating the object only lists it; Steam knows of it once
    // Arm has run.
    next_ = g_steam.waitingResults;
    if (next_ != nullptr) next_->previous_ = this;
    g_steam.waitingResults = this;
    ++g_steam.waitingCount;
}

SteamCallResultBase::~SteamCallResultBase() {
    // Tells Steam to drop the pointer before the memory goes, or a late answer would reach a
    // deleted object.
    if (registered_) Steam_UnregisterCallResult(this, call_);
    if (previous_ != nullptr) {
        previous_->next_ = next_;
    } else {
        // Without a predecessor this is the head, so the list must now start at the next one.
        g_steam.waitingResults = next_;
    }
    if (next_ != nullptr) next_->previous_ = previous_;
    --g_steam.waitingCount;
}

bool SteamCallResultBase::Arm(SteamAPICall_t call) {
    // Without a call no answer will ever come, so the object deletes itself. It must therefore
    // come from new, and the caller may not touch it after a false.
    if (call == STEAM_CALL_NONE) {
        delete this;
        return false;
    }
    call_ = call;
    registered_ = true;
    Steam_RegisterCallResult(this, call);
    return true;
}

void SteamCallResultBase::Run(void* param, bool ioFailure, SteamAPICall_t /*call*/) {
    Steam_UnregisterCallResult(this, call_);
    // Cleared before Handle, so that a delete from here on does not unregister the same call
    // twice.
    registered_ = false;
    const SteamAPICall_t again = Handle(param, ioFailure);
    // Handle may start a follow-up call and return it. The same object then waits again and keeps
    // its place in the list; with STEAM_CALL_NONE it is finished and deletes itself.
    if (again != STEAM_CALL_NONE) {
        call_ = again;
        registered_ = true;
        Steam_RegisterCallResult(this, again);
        return;
    }
    delete this;
}

// Each delete moves the head on through the destructor, which is what ends the loop.
void SteamCallResultBase::FreeAll() {
    while (g_steam.waitingResults != nullptr) delete g_steam.waitingResults;
}

int32_t SteamCallResultBase::Waiting() { return g_steam.waitingCount; }

// This getter and those after it answer null while the library is not loaded, so callers must test
// the result.
ISteamApps* Steam_Apps() { return g_steam.exports.apps != nullptr ? g_steam.exports.apps() : nullptr; }
ISteamClient* Steam_Client() { return g_steam.exports.client != nullptr ? g_steam.exports.client() : nullptr; }
ISteamFriends* Steam_Friends() { return g_steam.exports.friends != nullptr ? g_steam.exports.friends() : nullptr; }
ISteamRemoteStorage* Steam_RemoteStorage() {
    return g_steam.exports.remoteStorage != nullptr ? g_steam.exports.remoteStorage() : nullptr;
}
ISteamScreenshots* Steam_Screenshots() {
    return g_steam.exports.screenshots != nullptr ? g_steam.exports.screenshots() : nullptr;
}
ISteamUser* Steam_User() { return g_steam.exports.user != nullptr ? g_steam.exports.user() : nullptr; }
ISteamUserStats* Steam_UserStats() {
    return g_steam.exports.userStats != nullptr ? g_steam.exports.userStats() : nullptr;
}
ISteamUtils* Steam_Utils() { return g_steam.exports.utils != nullptr ? g_steam.exports.utils() : nullptr; }
ISteamUGC* Steam_UGC() { return g_steam.exports.ugc != nullptr ? g_steam.exports.ugc() : nullptr; }

void Steam_RegisterCallback(CCallbackBase* callback, int32_t callbackId) {
    if (g_steam.exports.registerCallback != nullptr) g_steam.exports.registerCallback(callback, callbackId);
}
void Steam_UnregisterCallback(CCallbackBase* callback) {
    if (g_steam.exports.unregisterCallback != nullptr) g_steam.exports.unregisterCallback(callback);
}
void Steam_RegisterCallResult(CCallbackBase* result, SteamAPICall_t call) {
    if (g_steam.exports.registerCallResult != nullptr) g_steam.exports.registerCallResult(result, call);
}
// Does nothing once the exports are cleared, so a call result destroyed after the unload does not
// call into the library.
void Steam_UnregisterCallResult(CCallbackBase* result, SteamAPICall_t call) {
    if (g_steam.exports.unregisterCallResult != nullptr) g_steam.exports.unregisterCallResult(result, call);
}
