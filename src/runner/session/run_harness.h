// The points where the test build of a game program (quasivex_test, built with
// VELMOR_GAME_HARNESS) follows and steers a run: the room a game starts in, the room
// a change goes to, and the moments before a frame's step, before it is shown and
// after its pending room is carried out. The shipped programs install nothing and
// link no harness; an entry left null is skipped. Installed once, by the test
// program's main, before Velmor_Main.
#pragma once

#include <cstdint>

struct RunHarnessHooks {
    // StartGame: the room to start in instead of `first`, or -1 to start no room
    // (the harness ends the run). Runs after the game is loaded, before any event.
    int32_t (*startRoom)(int32_t first) = nullptr;
    // RunFrame: before the step of frame `frame` (counted from 1).
    void (*beforeStep)(int64_t frame) = nullptr;
    // RunFrame: after frame `frame`'s pending room is carried out; false ends the run.
    bool (*afterFrame)(int64_t frame) = nullptr;
    // RunFrame and StartGame: the room a pending room change goes to instead of `room`.
    int32_t (*roomChange)(int32_t room) = nullptr;
    // RunFrame: frame `frame` is drawn (Post-Draw and GUI included) and not yet shown.
    void (*beforePresent)(int64_t frame) = nullptr;
};

void RunHarness_Install(const RunHarnessHooks& hooks);
const RunHarnessHooks& RunHarness_Hooks();

// The room a pending change to `room` goes to: `room` unless a hook redirects it.
inline int32_t RunHarness_RoomChange(int32_t room) {
    return RunHarness_Hooks().roomChange != nullptr ? RunHarness_Hooks().roomChange(room) : room;
}
