/*
 * Ties the platform services to the main loop. Start, tick and shut-down drive the achievement
 * cache, a pair of flags turns a deactivation into a pause lasting one step, and a single record
 * holds the pending change of game. Callbacks travel through a locked queue of flat values:
 * posters append a script index, a count and the arguments, and the processing pass takes the
 * whole queue, rebuilds the runs and hands them to the host.
 */
#include "services/kavo.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "platform/thread/thread.h"
#include "services/online/achievement_cache.h"

namespace {

ChainLoadRequest g_request;
bool g_pending = false;

bool g_pauseArrived = false;
bool g_paused = false;

// One queued value; the text, when there is one, is owned here.
struct QueuedValue {
    double real = 0.0;
    char* text = nullptr;
};
CMutex g_callbackLock("comsqslcallbacks");
// Copying a QueuedValue copies only its text pointer, so a value taken off the queue needs exactly
// one FreeValue.
std::deque<QueuedValue> g_callbacks;

void FreeValue(QueuedValue& value) {
    MEM_FREE(value.text);
    value.text = nullptr;
}

void Enqueue(const KavoCallbackValue& value) {
    QueuedValue queued;
    queued.real = value.real;
    if (value.text != nullptr) queued.text = String_Dup(value.text);
    g_callbacks.push_back(queued);
}

// A real that is a whole number in int32's range of 0 and up.
bool WholeNonNegative(const QueuedValue& value, int32_t* out) {
    if (value.text != nullptr) return false;
    const double r = value.real;
    // The negated comparison makes NaN fail too, and the upper bound keeps the cast to int32_t
    // defined. 3.0 passes; 2.5 and -1.0 do not.
    if (!(r >= 0.0) || r > 2147483647.0 || std::floor(r) != r) return false;
    *out = static_cast<int32_t>(r);
    return true;
}

}  // namespace

void Kavo_Start() {
    AchievementCache_Load();
    Achievement_SetLoggedIn(false);
    g_pauseArrived = false;
    g_paused = false;
}

void Kavo_Tick() {
    AchievementCache_Tick();
    Kavo_UpdatePauseEvent();
}

void Kavo_Shutdown() {
    // Saved before the list is freed, because saving an empty list writes nothing.
    AchievementCache_Save();
    AchievementCache_Free();
    Kavo_ClearScriptCallbacks();
}

void Kavo_RegisterPauseEvent() { g_pauseArrived = true; }

void Kavo_UpdatePauseEvent() {
    // The arrival is tested first, so deactivations in two consecutive steps keep the flag set
    // without clearing it in between.
    if (g_pauseArrived) {
        LogConsole->Output("Pause event has been registered for this frame\n");
        g_paused = true;
        g_pauseArrived = false;
    } else if (g_paused) {
        LogConsole->Output("Pause event has been unregistered\n");
        g_paused = false;
    }
}

bool Kavo_IsPaused() { return g_paused; }

void Kavo_PostScriptCallback(int32_t script, int32_t argc, const KavoCallbackValue* args) {
    if (argc < 0) argc = 0;
    // Held for the whole run, so that values posted by another thread cannot land inside it.
    // Script 7 with two arguments is queued as 7, 2, first, second.
    CMutexLock hold(g_callbackLock);
    Enqueue(KavoCallbackValue{static_cast<double>(script), nullptr});
    Enqueue(KavoCallbackValue{static_cast<double>(argc), nullptr});
    for (int32_t i = 0; i < argc; ++i) Enqueue(args[i]);
}

void Kavo_PostCallbackValue(const KavoCallbackValue& value) {
    CMutexLock hold(g_callbackLock);
    Enqueue(value);
}

int32_t Kavo_PendingCallbackValues() {
    CMutexLock hold(g_callbackLock);
    return static_cast<int32_t>(g_callbacks.size());
}

void Kavo_ProcessScriptCallbacks(const KavoScriptHost& host) {
    std::deque<QueuedValue> values;
    {
        CMutexLock hold(g_callbackLock);
        // The swap empties the shared queue in one go; whatever a script posts while it runs waits
        // for the next call.
        values.swap(g_callbacks);
    }
    while (!values.empty()) {
        QueuedValue head = values.front();
        values.pop_front();
        int32_t script = -1;
        const bool isIndex = WholeNonNegative(head, &script);
        FreeValue(head);
        if (!isIndex || values.empty()) continue;

        QueuedValue countValue = values.front();
        values.pop_front();
        int32_t argc = 0;
        // The count is checked against the values left after it. With 7, 3, 1.5 queued, 3 exceeds
        // the one value left, so 7 and 3 are dropped; 1.5 is then tried as a script index and
        // dropped as well.
        const bool counted = WholeNonNegative(countValue, &argc) && static_cast<size_t>(argc) <= values.size();
        FreeValue(countValue);
        if (!counted) continue;  // not a run the queue holds: the index and its count are dropped

        std::vector<ScriptValue> args(static_cast<size_t>(argc), ScriptValue::Undefined());
        for (int32_t i = 0; i < argc; ++i) {
            QueuedValue& v = values.front();
            if (v.text != nullptr)
                ScriptValue_NewString(&args[static_cast<size_t>(i)], v.text);
            else
                args[static_cast<size_t>(i)] = ScriptValue::Real(v.real);
            FreeValue(v);
            values.pop_front();
        }
        // The arguments are already off the queue, so the next run is read from its own start even
        // if this script is missing. host.run releases the arguments it gets; on this path they
        // are freed here.
        if (host.exists == nullptr || host.run == nullptr || !host.exists(script)) {
            char text[96];
            std::snprintf(text, sizeof text, "Script callback: no script with index %d", script);
            ReportRuntimeError(text, false);
            for (ScriptValue& a : args) ScriptValue_Free(&a);
            continue;
        }
        host.run(script, argc, args.data());
    }
}

void Kavo_ClearScriptCallbacks() {
    CMutexLock hold(g_callbackLock);
    for (QueuedValue& v : g_callbacks) FreeValue(v);
    g_callbacks.clear();
}

void Push_Tick() {}

void Kavo_RequestChainLoad(const char* game, const char* returnFile, const char* saveFolder) {
    // Done before the null check, so a null game cancels an earlier request. The old texts are
    // freed here, so the arguments must not point into the pending request.
    Kavo_ClearChainLoad();
    if (game == nullptr) return;
    g_request.game = String_Dup(game);
    g_request.returnFile = String_Dup(returnFile);
    g_request.saveFolder = String_Dup(saveFolder);
    g_pending = true;
}

const ChainLoadRequest* Kavo_PendingChainLoad() { return g_pending ? &g_request : nullptr; }

void Kavo_ClearChainLoad() {
    MEM_FREE(g_request.game);
    MEM_FREE(g_request.returnFile);
    MEM_FREE(g_request.saveFolder);
    g_request = ChainLoadRequest{};
    g_pending = false;
}
