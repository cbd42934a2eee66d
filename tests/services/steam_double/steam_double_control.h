// The Steam test double's control entries, as a test reaches them: the library is
// opened by its absolute path (the same path the runner opens shares one copy)
// and each control export is looked up by name. Their prefix "SteamDouble_" is
// one the runner never resolves.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "services/steam/steam_api.h"

struct SteamDoubleControl {
    void* library = nullptr;
    // Forgets everything: app id 0, logged on, Init answers true, nothing refused,
    // no latency, empty call log, queues, stats, files and registrations.
    void (*Reset)() = nullptr;
    void (*SetAppId)(uint32_t app) = nullptr;
    void (*SetLoggedOn)(bool loggedOn) = nullptr;
    void (*SetInitAnswer)(bool answer) = nullptr;
    // The named method answers false, 0 or no handle while refused.
    void (*Refuse)(const char* method, bool refuse) = nullptr;
    // Call results become ready that many RunCallbacks runs after the one that
    // follows their call (0: the next run).
    void (*SetLatency)(int32_t runs) = nullptr;
    // One line per method called on the double, "Name(arguments)", while the log
    // is kept (from Reset on; false stops writing it).
    void (*KeepCallLog)(bool keep) = nullptr;
    const char* (*CallLog)() = nullptr;
    void (*ClearCallLog)() = nullptr;
    // Queues a callback record for the next RunCallbacks.
    void (*PostCallback)(int32_t callbackId, const void* record, int32_t size) = nullptr;
    // Sets the answer of an asynchronous call (ready after the latency).
    void (*PostCallResult)(SteamAPICall_t call, int32_t callbackId, const void* record, int32_t size,
                           bool ioFailure) = nullptr;
    // The handle the last asynchronous call gave.
    SteamAPICall_t (*LastCall)() = nullptr;
    // Callback objects and call-result records registered now.
    int32_t (*Registrations)() = nullptr;
    // The first callback object registered now for a callback id, or null.
    CCallbackBase* (*Registered)(int32_t callbackId) = nullptr;
    // Sends a warning through the installed hook.
    void (*Warn)(int32_t severity, const char* text) = nullptr;
    // The user's Steam id (its low 32 bits are the account id).
    void (*SetUserId)(uint64_t user) = nullptr;
    // The name GetFriendPersonaName gives for a user (others: "Double Friend").
    void (*SetFriendName)(uint64_t user, const char* name) = nullptr;
    // A leaderboard that exists, with that many entries of other players (ids
    // from 76561197960266728 up, scores 100000, 99990 ...). Look-ups of other
    // names answer not found; FindOrCreate makes the board. Uploads keep each
    // player's best; a download answers every entry. Refusing "UploadSuccess",
    // "UploadIOFailure" or "DownloadIOFailure" makes those answers fail.
    void (*AddBoard)(const char* name, int32_t entries) = nullptr;
    // The next `times` look-ups of the board answer with an I/O failure.
    void (*FailFinds)(const char* name, int32_t times) = nullptr;
    // A workshop item: its title, its install path ("" when not installed; a
    // legacy item's names its file) and whether the user subscribed to it. Every
    // item answers a query (ids in the order added); a details request of an
    // unknown id answers result 9. Refusing "FileShareResult" makes shares answer
    // result 2, "FileShareIOFailure" an I/O failure.
    void (*AddItem)(uint64_t id, const char* title, const char* installPath, bool legacy, bool subscribed) = nullptr;
    // The result code query answers carry (1 until set).
    void (*SetQueryResult)(int32_t result) = nullptr;

    bool Open(const char* path) {
        library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return false;
        return Find(Reset, "Reset") && Find(SetAppId, "SetAppId") && Find(SetLoggedOn, "SetLoggedOn") &&
               Find(SetInitAnswer, "SetInitAnswer") && Find(Refuse, "Refuse") && Find(SetLatency, "SetLatency") &&
               Find(KeepCallLog, "KeepCallLog") && Find(CallLog, "CallLog") && Find(ClearCallLog, "ClearCallLog") &&
               Find(PostCallback, "PostCallback") && Find(PostCallResult, "PostCallResult") &&
               Find(LastCall, "LastCall") && Find(Registrations, "Registrations") && Find(Registered, "Registered") &&
               Find(Warn, "Warn") && Find(SetUserId, "SetUserId") && Find(SetFriendName, "SetFriendName") &&
               Find(AddBoard, "AddBoard") && Find(FailFinds, "FailFinds") && Find(AddItem, "AddItem") &&
               Find(SetQueryResult, "SetQueryResult");
    }
    void Close() {
        if (library != nullptr) dlclose(library);
        library = nullptr;
    }
    template <class T>
    void Post(const T& record) {
        PostCallback(T::k_iCallback, &record, static_cast<int32_t>(sizeof record));
    }
    std::string Log() const { return CallLog(); }

private:
    template <class F>
    bool Find(F& slot, const char* name) {
        slot = reinterpret_cast<F>(dlsym(library, (std::string("SteamDouble_") + name).c_str()));
        return slot != nullptr;
    }
};
