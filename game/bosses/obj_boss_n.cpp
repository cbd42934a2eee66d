// The six bosses: the boss's events with their own sprites and minion.
#include "qsl.h"

using namespace qsl;

// Each Create runs the shared boss setup, then puts in its own sprites and names the minion this
// boss releases. The inherited call has to come first: the shared Create fills in boss 1's
// sprites, no minion and zero delays, and would overwrite whatever was set before it. The
// behaviour scripts read the sprites later, and the boss's Step reads the minion and its delays to
// set alarm 3.
QSL_EVENT(obj_boss_1, Create) {
    call(fn::event_inherited);
    self[iv::spr_idle] = spr::boss_1_idle;
    self[iv::spr_idle_hit] = spr::boss_1_idle_hit;
    self[iv::spr_attack] = spr::boss_1_attack;
    self[iv::spr_die_part_1] = spr::boss_1_die_part_1;
    self[iv::spr_die_part_2] = spr::boss_1_die_part_2;
    call(scr::ai_boss_minion_schedule, obj::minion_shell, 0.5, 1.5);
}

QSL_EVENT(obj_boss_2, Create) {
    call(fn::event_inherited);
    self[iv::spr_idle] = spr::boss_2_idle;
    self[iv::spr_idle_hit] = spr::boss_2_idle_hit;
    self[iv::spr_attack] = spr::boss_2_attack;
    self[iv::spr_die_part_1] = spr::boss_2_die_part_1;
    self[iv::spr_die_part_2] = spr::boss_2_die_part_2;
    call(scr::ai_boss_minion_schedule, obj::minion_larvae, 0.5, 1.5);
}

QSL_EVENT(obj_boss_3, Create) {
    call(fn::event_inherited);
    self[iv::spr_idle] = spr::boss_3_idle;
    self[iv::spr_idle_hit] = spr::boss_3_idle_hit;
    self[iv::spr_attack] = spr::boss_3_attack;
    self[iv::spr_die_part_1] = spr::boss_3_die_part_1;
    self[iv::spr_die_part_2] = spr::boss_3_die_part_2;
    call(scr::ai_boss_minion_schedule, obj::minion_plant, 1, 1.5);
}

QSL_EVENT(obj_boss_4, Create) {
    call(fn::event_inherited);
    self[iv::spr_idle] = spr::boss_4_idle;
    self[iv::spr_idle_hit] = spr::boss_4_idle_hit;
    self[iv::spr_attack] = spr::boss_4_attack;
    self[iv::spr_die_part_1] = spr::boss_4_die_part_1;
    self[iv::spr_die_part_2] = spr::boss_4_die_part_2;
    // This only stores the object and the delays: the first bat is due 1 to 2 seconds after the
    // boss's first Step, which draws a fresh delay after each release.
    call(scr::ai_boss_minion_schedule, obj::minion_bat, 1, 2);
}

QSL_EVENT(obj_boss_5, Create) {
    call(fn::event_inherited);
    self[iv::spr_idle] = spr::boss_5_idle;
    self[iv::spr_idle_hit] = spr::boss_5_idle_hit;
    self[iv::spr_attack] = spr::boss_5_attack;
    self[iv::spr_die_part_1] = spr::boss_5_die_part_1;
    self[iv::spr_die_part_2] = spr::boss_5_die_part_2;
    call(scr::ai_boss_minion_schedule, obj::minion_crab, 1, 1.5);
}

QSL_EVENT(obj_boss_6, Create) {
    call(fn::event_inherited);
    self[iv::spr_idle] = spr::boss_6_idle;
    self[iv::spr_idle_hit] = spr::boss_6_idle_hit;
    self[iv::spr_attack] = spr::boss_6_attack;
    self[iv::spr_die_part_1] = spr::boss_6_die_part_1;
    self[iv::spr_die_part_2] = spr::boss_6_die_part_2;
    // Either rock will do as the starting value, since alarm 3 picks small or big again before
    // each release, the first included.
    call(scr::ai_boss_minion_schedule, obj::minion_rock_small, 0.3, 1);
}
