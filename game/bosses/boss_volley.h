// The end of one volley of a boss's attack: one volley fewer to fire; after the last
// the boss goes on with `next` at once, otherwise it waits the attack's delay.
#pragma once

#include "qsl.h"

namespace boss_volley {

using namespace qsl;

inline void End(Frame& f, int32_t next) {
    f.self[iv::attack_count] -= 1;
    if (f.self[iv::attack_count] == 0) {
        f.call(scr::ai_function_set_script, next);
    } else {
        f.call(scr::ai_function_wait_time, f.self[iv::attack_delay]);
    }
}

}  // namespace boss_volley
