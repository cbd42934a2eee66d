// The platform services as the runner's loop sees them: their start, the per-step
// tick, the shut-down, the pause notice, the queue of script callbacks that a
// platform service posts, and the chain-load request that kvx_player_run records.
#pragma once

#include <cstdint>

struct ScriptValue;

// Start of the services (before their builtins are registered): the achievement
// cache loaded from the save area, the achievement service logged out.
void Kavo_Start();
// Per step, right after the input update: the achievement cache's sender, then
// the pause notice.
void Kavo_Tick();
// First step of the shut-down: saves the achievement cache (then frees it).
void Kavo_Shutdown();

// The window lost activation to another application in this frame.
void Kavo_RegisterPauseEvent();
// Once per step: a registered deactivation sets the paused flag for one step
// ("Pause event has been registered for this frame"), which the next step clears
// ("Pause event has been unregistered").
void Kavo_UpdatePauseEvent();
// The paused flag (os_is_paused).
bool Kavo_IsPaused();

// Script callbacks. A platform service posts a callback as one run of values: the
// script index, the argument count n, then n arguments (reals, or texts when the
// text is given). Any thread; the queue's lock is "comsqslcallbacks".
struct KavoCallbackValue {
    double real = 0.0;
    const char* text = nullptr;
};
void Kavo_PostScriptCallback(int32_t script, int32_t argc, const KavoCallbackValue* args);
// The same for one raw value of the queue (services that build a run themselves).
void Kavo_PostCallbackValue(const KavoCallbackValue& value);
// The number of values waiting.
int32_t Kavo_PendingCallbackValues();

// Where the callbacks run: whether a script index names a script, and a run of
// it with the arguments, which it releases.
struct KavoScriptHost {
    bool (*exists)(int32_t script) = nullptr;
    void (*run)(int32_t script, int32_t argc, ScriptValue* args) = nullptr;
};
// The asynchronous stage, before HTTP reaping: takes every waiting value and runs
// the callbacks they form, in posting order. A value that is not a script index
// (a real of 0 or more) is dropped; an index is followed by its argument count,
// which must be a whole number no larger than the values that follow; an index
// that names no script is reported (non-fatal) and its arguments dropped. The
// scripts run after the lock is released, so a script may post again.
void Kavo_ProcessScriptCallbacks(const KavoScriptHost& host);
// Drops every waiting value (shut-down, tests).
void Kavo_ClearScriptCallbacks();

// The push notifications' per-step work, called by the drain: none on this platform.
void Push_Tick();

// A pending change of game: the game to run, the file to return to when it ends
// (null for none) and the save folder chosen for it. Texts are owned here.
struct ChainLoadRequest {
    char* game = nullptr;
    char* returnFile = nullptr;
    char* saveFolder = nullptr;
};

// Records a chain-load (the back end of kvx_player_run); replaces an earlier one.
void Kavo_RequestChainLoad(const char* game, const char* returnFile, const char* saveFolder);
// The pending request, or null.
const ChainLoadRequest* Kavo_PendingChainLoad();
// Frees and forgets the pending request.
void Kavo_ClearChainLoad();
