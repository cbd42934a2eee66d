// The rock's damage, the mine's arming and explosion and the laser's charge, run as the
// obstacle.
#include "qsl.h"

using namespace qsl;

// damage: lowers the rock's life; at 0 or less it breaks, leaving a big gem that
// drifts at the rock's speed and counting one more rock destroyed; otherwise it plays
// its impact. A breaking rock answers 0 and takes nothing.
QSL_SCRIPT(scr_ingame_obstacle_rock_damage) {
    if (self[iv::o_state] == 3) return {};
    self[iv::o_life] -= arg(0);
    if (self[iv::o_life] <= 0) {
        const Value gem = call(fn::instance_create, self[bv::x], self[bv::y], obj::item_gem_big);
        set(gem, iv::item_speed, self[iv::o_speed]);
        call(scr::audio_sfx_play, snd::sfx_obstacle_rock_explosion);
        global[gv::stat_rocks_destroyed] += 1;
        self[iv::o_state] = 3;
        self[bv::sprite_index] = spr::obstacle_rock_destroy;
    } else {
        self[iv::o_state] = 2;
        self[bv::sprite_index] = spr::obstacle_rock_impact;
    }
    self[bv::image_index] = 0;
    self[bv::image_speed] = 0.4;
    return {};
}

// Arms the mine: the alarm sound (kept to stop it later), the armed animation and a
// one-second fuse; the pilot remarks on it. An armed mine answers 0.
QSL_SCRIPT(scr_ingame_obstacle_mine_activate) {
    if (self[iv::o_state] == 5) return {};
    self[iv::mine_sound] = call(scr::audio_sfx_play, snd::sfx_obstacle_mine_alarm);
    self[bv::sprite_index] = spr::obstacle_mine_activated;
    self[bv::image_speed] = 0.2;
    self[iv::o_state] = 5;
    self[bv::alarm[0]] = self[bv::room_speed];
    call(scr::ingame_radio_start, 11, 1, false, noone);
    return {};
}

// Starts the mine's explosion and silences its alarm. An exploding mine answers 0, so
// a fuse that runs out after it exploded does nothing.
QSL_SCRIPT(scr_ingame_obstacle_mine_explode) {
    if (self[iv::o_state] == 4) return {};
    self[bv::sprite_index] = spr::obstacle_mine_explosion_1;
    self[bv::image_speed] = 0.2;
    self[iv::o_state] = 4;
    if (call(fn::audio_exists, self[iv::mine_sound])) call(scr::audio_sfx_stop, self[iv::mine_sound]);
    return {};
}

// Starts a watching laser's half-second charge; a laser charging or firing answers 0.
QSL_SCRIPT(scr_ingame_obstacle_laser_activate) {
    if (self[iv::o_state] != 1) return {};
    self[bv::sprite_index] = spr::obstacle_laser_charge;
    self[bv::image_index] = 0;
    self[bv::image_speed] = 0.2;
    self[bv::alarm[0]] = self[bv::room_speed] * 0.5;
    self[iv::o_state] = 6;
    return {};
}
