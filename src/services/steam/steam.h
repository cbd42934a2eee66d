// Steam: start-up, the library loaded at run time, the per-step callback pump and
// shut-down. Steam starts only when the game data carries an app id; without it,
// without the library, or when the library does not start, the run goes on with
// Steam off and every steam_* builtin answers its Off value. Main thread only.
#pragma once

#include <cstdint>

#include "services/steam/steam_api.h"

// The environment variable that may name the library by an absolute path (a
// relative one is refused); without it the library is "libsteam_api.so" in the
// program's own folder. The library is never looked up on the loader's search path.
constexpr const char* STEAM_LIBRARY_VARIABLE = "VELMOR_STEAM_API";
constexpr const char* STEAM_LIBRARY_FILE = "libsteam_api.so";

// What the next Steam_Init starts with: the game data's app id (0: no Steam; a
// negative one starts Steam without the app id file) and the program file's path,
// whose folder holds "steam_appid.txt" and the library. The runner sets both
// before the builtins are registered.
void Steam_Configure(int32_t appId, const char* programPath);

// Starts Steam when configured for it, then adds the 80 steam_* builtins.
void InitSteamFunctions();

// Starts Steam when the app id asks for it; a second call after a start or a failed
// start logs "Steam already initialised".
void Steam_Init();
// The initialised flag: set from a successful start until Steam_Shutdown.
extern bool Steam_Initialised;
inline bool Steam_IsInitialised() { return Steam_Initialised; }
// Once per step: runs the callbacks the library has ready, then stores pending
// statistics. Nothing unless Steam runs.
void Steam_Tick();
// Ends Steam (logs "Steam_Shutdown"); nothing unless Steam runs. A later
// Steam_Init starts afresh.
void Steam_Shutdown();
// Forgets a failed start, so the next Steam_Init tries again (test fixtures; the
// runner never calls it).
void Steam_ForgetFailure();

// Loading: the library and its exports; false with the failure text recorded.
bool LoadSteamAPI();
bool Steam_ResolveExports();
void Steam_UnloadAPI();
// Handed to ISteamClient::SetWarningMessageHook: logs the text as it is.
void Steam_WarningHook(int32_t severity, const char* text);

// The interfaces, asked of the library at every call (null while it is not loaded).
ISteamApps* Steam_Apps();
ISteamClient* Steam_Client();
ISteamFriends* Steam_Friends();
ISteamRemoteStorage* Steam_RemoteStorage();
ISteamScreenshots* Steam_Screenshots();
ISteamUser* Steam_User();
ISteamUserStats* Steam_UserStats();
ISteamUtils* Steam_Utils();
ISteamUGC* Steam_UGC();

// Registrations with the library (nothing while it is not loaded).
void Steam_RegisterCallback(CCallbackBase* callback, int32_t callbackId);
void Steam_UnregisterCallback(CCallbackBase* callback);
void Steam_RegisterCallResult(CCallbackBase* result, SteamAPICall_t call);
void Steam_UnregisterCallResult(CCallbackBase* result, SteamAPICall_t call);

// A long-lived callback object for one record type, calling a handler of the
// module that owns it. Registered by Add, removed by Remove (or its destructor).
template <class Record>
class SteamCallback final : public CCallbackBase {
public:
    using Handler = void (*)(const Record& record);
    explicit SteamCallback(Handler handler) : handler_(handler) { m_iCallback = Record::k_iCallback; }
    ~SteamCallback() { Remove(); }
    void Add() { Steam_RegisterCallback(this, Record::k_iCallback); }
    void Remove() {
        if ((m_nCallbackFlags & kRegistered) != 0) Steam_UnregisterCallback(this);
    }
    void Run(void* param) override { handler_(*static_cast<const Record*>(param)); }
    void Run(void* param, bool, SteamAPICall_t) override { Run(param); }
    int32_t GetCallbackSizeBytes() override { return static_cast<int32_t>(sizeof(Record)); }

private:
    Handler handler_;
};
