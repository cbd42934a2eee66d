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
bool Steam_IsInitialised();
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

// A call-result record: one per asynchronous call, carrying what its answer needs.
// Made with new and handed to Steam_AwaitCall; when its answer has been handled
// it is removed and freed, unless the handler gives the handle of a new call to
// wait on (a retry). Records still waiting at shut-down are removed and freed
// there. Main thread only.
class SteamCallResultBase : public CCallbackBase {
public:
    SteamCallResultBase(const SteamCallResultBase&) = delete;
    SteamCallResultBase& operator=(const SteamCallResultBase&) = delete;

    // Registers the record for the call's handle; a handle of 0 (the library made
    // no call, so no answer follows) frees it at once and answers false.
    bool Arm(SteamAPICall_t call);
    void Run(void* param) override { Run(param, false, call_); }
    void Run(void* param, bool ioFailure, SteamAPICall_t call) override;
    // Removes and frees every record still waiting (Steam_Shutdown).
    static void FreeAll();
    // Records waiting now.
    static int32_t Waiting();

protected:
    explicit SteamCallResultBase(int32_t callbackId);
    virtual ~SteamCallResultBase();
    // Handles the answer; a handle other than 0 re-arms the record for it.
    virtual SteamAPICall_t Handle(const void* record, bool ioFailure) = 0;

private:
    SteamAPICall_t call_ = STEAM_CALL_NONE;
    bool registered_ = false;
    SteamCallResultBase* previous_ = nullptr;
    SteamCallResultBase* next_ = nullptr;
};

template <class Record, class Data>
class SteamCallResult final : public SteamCallResultBase {
public:
    using Handler = SteamAPICall_t (*)(Data& data, const Record& record, bool ioFailure);
    SteamCallResult(Handler handler, const Data& data)
        : SteamCallResultBase(Record::k_iCallback), handler_(handler), data_(data) {}
    int32_t GetCallbackSizeBytes() override { return static_cast<int32_t>(sizeof(Record)); }

private:
    SteamAPICall_t Handle(const void* record, bool ioFailure) override {
        return handler_(data_, *static_cast<const Record*>(record), ioFailure);
    }
    Handler handler_;
    Data data_;
};

// Waits for the answer of a call with a record holding `data`; false (nothing
// waits) when the handle is 0.
template <class Record, class Data>
bool Steam_AwaitCall(SteamAPICall_t call, typename SteamCallResult<Record, Data>::Handler handler, const Data& data) {
    return (new SteamCallResult<Record, Data>(handler, data))->Arm(call);
}
