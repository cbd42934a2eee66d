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
    // One line per method called on the double, "Name(arguments)".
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
    // Sends a warning through the installed hook.
    void (*Warn)(int32_t severity, const char* text) = nullptr;

    bool Open(const char* path) {
        library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return false;
        return Find(Reset, "Reset") && Find(SetAppId, "SetAppId") && Find(SetLoggedOn, "SetLoggedOn") &&
               Find(SetInitAnswer, "SetInitAnswer") && Find(Refuse, "Refuse") && Find(SetLatency, "SetLatency") &&
               Find(CallLog, "CallLog") && Find(ClearCallLog, "ClearCallLog") && Find(PostCallback, "PostCallback") &&
               Find(PostCallResult, "PostCallResult") && Find(LastCall, "LastCall") &&
               Find(Registrations, "Registrations") && Find(Warn, "Warn");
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
