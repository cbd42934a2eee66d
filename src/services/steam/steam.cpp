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

int32_t g_appId = 0;
std::string g_programPath;  // not a memory-manager block: kept for the process
bool g_failed = false;
const char* g_failureText = nullptr;
void* g_library = nullptr;
SteamExports g_exports{};
bool g_missingExport = false;
bool g_initialised = false;  // Steam_IsInitialised

// The folder of the program file, with its closing '/'; empty when it has none.
void ProgramFolder(char* folder, size_t capacity) {
    folder[0] = '\0';
    const char* path = g_programPath.c_str();
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return;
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
    if (file == nullptr) {
        LogConsole->Output("Failed to open %s\n", path);
        return;
    }
    std::fprintf(file, "%d", g_appId);
    std::fclose(file);
}

// The library's absolute path, or false (errno set) when none can be given.
bool LibraryPath(char* path, size_t capacity) {
    const char* named = std::getenv(STEAM_LIBRARY_VARIABLE);
    size_t length = 0;
    if (named != nullptr && named[0] != '\0') {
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
    if (length + 1 >= capacity) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

template <class T>
void Resolve(T* slot, const char* name) {
    dlerror();
    void* address = dlsym(g_library, name);
    if (address == nullptr) {
        const int error = errno;
        LogConsole->Output("ERROR: Failed to find function %s error %d\n", name, error);
        if (const char* text = dlerror(); text != nullptr) LogConsole->Output("%s\n", text);
        g_missingExport = true;
    }
    *slot = reinterpret_cast<T>(address);
}

void Fail() {
    g_failed = true;
    if (g_failureText != nullptr) LogConsole->Output("SteamInit failed: %s\n", g_failureText);
    Steam_UnloadAPI();
}

}  // namespace

void Steam_Configure(int32_t appId, const char* programPath) {
    g_appId = appId;
    g_programPath = programPath != nullptr ? programPath : "";
}

void InitSteamFunctions() {
    Steam_Init();
    Steam_AddBuiltins();
}

bool LoadSteamAPI() {
    dlerror();  // forget an earlier error: the text below is this load's
    char path[kPathCapacity];
    if (LibraryPath(path, sizeof path)) g_library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (g_library == nullptr) {
        const int error = errno;
        LogConsole->Output("ERROR: Failed to load steam_api.dll error %d\n", error);
        if (const char* text = dlerror(); text != nullptr) {
            LogConsole->Output("%s\n", text);
        } else if (error == EINVAL) {
            LogConsole->Output("%s must name an absolute path\n", STEAM_LIBRARY_VARIABLE);
        }
        g_failureText = "Error loading steam_api.dll";
        return false;
    }
    if (!Steam_ResolveExports()) {
        g_failureText = "Failed to find steam api functions";
        return false;
    }
    return true;
}

bool Steam_ResolveExports() {
    g_missingExport = false;
    SteamExports& e = g_exports;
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
    return !g_missingExport;
}

void Steam_UnloadAPI() {
    if (g_library != nullptr) dlclose(g_library);
    g_library = nullptr;
    g_exports = SteamExports{};
}

void Steam_WarningHook(int32_t /*severity*/, const char* text) {
    LogConsole->Output("%s", text != nullptr ? text : "");
}

void Steam_Init() {
    if (g_initialised || g_failed) {
        LogConsole->Output("Steam already initialised\n");
        return;
    }
    if (g_appId == 0) return;
    if (g_appId > 0) WriteAppIdFile();
    LogConsole->Output("Steam_Init\n");
    g_failureText = nullptr;
    if (!LoadSteamAPI()) {
        Fail();
        return;
    }
    if (!g_exports.init()) {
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
    g_initialised = true;
}

bool Steam_IsInitialised() { return g_initialised; }

void Steam_Tick() {
    if (!g_initialised) return;
    g_exports.runCallbacks();
    Steam_StoreStatsIfPending();
}

void Steam_Shutdown() {
    if (!g_initialised) return;
    LogConsole->Output("Steam_Shutdown\n");
    Steam_ShutdownUserStats();
    Steam_ShutdownRemoteStorage();
    Steam_ShutdownScreenshots();
    Steam_ShutdownOverlay();
    Steam_ShutdownUGC();
    SteamCallResultBase::FreeAll();
    g_exports.shutdown();
    g_initialised = false;
    Steam_UnloadAPI();
}

void Steam_ForgetFailure() { g_failed = false; }

namespace {
SteamCallResultBase* g_waitingResults = nullptr;  // the records waiting now, newest first
int32_t g_waitingCount = 0;
}  // namespace

SteamCallResultBase::SteamCallResultBase(int32_t callbackId) {
    m_iCallback = callbackId;
    next_ = g_waitingResults;
    if (next_ != nullptr) next_->previous_ = this;
    g_waitingResults = this;
    ++g_waitingCount;
}

SteamCallResultBase::~SteamCallResultBase() {
    if (registered_) Steam_UnregisterCallResult(this, call_);
    if (previous_ != nullptr) {
        previous_->next_ = next_;
    } else {
        g_waitingResults = next_;
    }
    if (next_ != nullptr) next_->previous_ = previous_;
    --g_waitingCount;
}

bool SteamCallResultBase::Arm(SteamAPICall_t call) {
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
    registered_ = false;
    const SteamAPICall_t again = Handle(param, ioFailure);
    if (again != STEAM_CALL_NONE) {
        call_ = again;
        registered_ = true;
        Steam_RegisterCallResult(this, again);
        return;
    }
    delete this;
}

void SteamCallResultBase::FreeAll() {
    while (g_waitingResults != nullptr) delete g_waitingResults;
}

int32_t SteamCallResultBase::Waiting() { return g_waitingCount; }

ISteamApps* Steam_Apps() { return g_exports.apps != nullptr ? g_exports.apps() : nullptr; }
ISteamClient* Steam_Client() { return g_exports.client != nullptr ? g_exports.client() : nullptr; }
ISteamFriends* Steam_Friends() { return g_exports.friends != nullptr ? g_exports.friends() : nullptr; }
ISteamRemoteStorage* Steam_RemoteStorage() {
    return g_exports.remoteStorage != nullptr ? g_exports.remoteStorage() : nullptr;
}
ISteamScreenshots* Steam_Screenshots() { return g_exports.screenshots != nullptr ? g_exports.screenshots() : nullptr; }
ISteamUser* Steam_User() { return g_exports.user != nullptr ? g_exports.user() : nullptr; }
ISteamUserStats* Steam_UserStats() { return g_exports.userStats != nullptr ? g_exports.userStats() : nullptr; }
ISteamUtils* Steam_Utils() { return g_exports.utils != nullptr ? g_exports.utils() : nullptr; }
ISteamUGC* Steam_UGC() { return g_exports.ugc != nullptr ? g_exports.ugc() : nullptr; }

void Steam_RegisterCallback(CCallbackBase* callback, int32_t callbackId) {
    if (g_exports.registerCallback != nullptr) g_exports.registerCallback(callback, callbackId);
}
void Steam_UnregisterCallback(CCallbackBase* callback) {
    if (g_exports.unregisterCallback != nullptr) g_exports.unregisterCallback(callback);
}
void Steam_RegisterCallResult(CCallbackBase* result, SteamAPICall_t call) {
    if (g_exports.registerCallResult != nullptr) g_exports.registerCallResult(result, call);
}
void Steam_UnregisterCallResult(CCallbackBase* result, SteamAPICall_t call) {
    if (g_exports.unregisterCallResult != nullptr) g_exports.unregisterCallResult(result, call);
}
