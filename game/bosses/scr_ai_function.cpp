// The behaviour-script machine: an instance is driven by the script in `ai_script`,
// which its Step runs once a step; `ai_state` is how far that script has got and
// `ai_wait` pauses its later states until the owner's Alarm 1 clears it.
#include "qsl.h"

using namespace qsl;

// (script): the script starts again from its entry state in the owner's next Step. A
// pending pause stays: it holds the new script's later states, not its entry.
QSL_SCRIPT(scr_ai_function_set_script) {
    self[iv::ai_script] = arg(0);
    self[iv::ai_state] = 0;
    return {};
}

QSL_SCRIPT(scr_ai_function_next_state) {
    self[iv::ai_state] += 1;
    return {};
}

// (seconds): pause until alarm 1 fires, that many seconds on.
QSL_SCRIPT(scr_ai_function_wait_time) {
    self[bv::alarm[1]] = self[bv::room_speed] * arg(0);
    self[iv::ai_wait] = 1;
    return {};
}

// (shortest, longest seconds): a pause of a random length between the two.
QSL_SCRIPT(scr_ai_function_wait_time_range) {
    const Value t = call(fn::random_range, arg(0), arg(1));
    self[bv::alarm[1]] = self[bv::room_speed] * t;
    self[iv::ai_wait] = 1;
    return {};
}
