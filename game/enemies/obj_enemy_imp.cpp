// The imp: sinks at its own speed while swaying from side to side, ignoring the
// column's sides and the grid objects; its touch hurts in every state.
#include "enemy_common.h"
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_enemy_imp, Create) {
    call(fn::event_inherited);
    self[iv::move_speed_x] = 0;
    self[iv::move_speed_y] = call(fn::random_range, 0.2, 0.5);
    self[iv::move_speed_x_inc] = call(fn::choose, 0.1, -0.1);
}

// The sway: the horizontal speed runs between -2 and 2 by the increment, turning at
// each end. A dying imp neither moves nor is removed.
QSL_EVENT(obj_enemy_imp, Step) {
    call(fn::event_inherited);
    if (!enemy::RunsThisStep(*this)) return;
    if (self[iv::state] == 2) return;
    self[bv::x] += self[iv::move_speed_x];
    self[bv::y] += self[iv::move_speed_y];
    self[iv::move_speed_x] += self[iv::move_speed_x_inc];
    if (self[iv::move_speed_x] >= 2) {
        self[iv::move_speed_x] = 2;
        self[iv::move_speed_x_inc] = -self[iv::move_speed_x_inc];
    } else if (self[iv::move_speed_x] <= -2) {
        self[iv::move_speed_x] = -2;
        self[iv::move_speed_x_inc] = -self[iv::move_speed_x_inc];
    }
    enemy::RemoveOffView(*this);
}

QSL_EVENT(obj_enemy_imp, Collision(obj_projectile_ship)) { enemy::Hit(*this, spr::enemy_imp_hit, true); }

QSL_EVENT(obj_enemy_imp, Collision(obj_player)) {
    for (auto _ : with(other)) call(scr::ingame_player_damage);
}

QSL_EVENT(obj_enemy_imp, AnimationEnd) { enemy::HitOver(*this, spr::enemy_imp_idle); }
