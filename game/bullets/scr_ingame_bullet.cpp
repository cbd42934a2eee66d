// Making a bullet and tuning it: the creation sets its motion at once, the six setters
// only what it steers toward (direction, speed, spin, trail, target object or point)
// and the rates it gets there by; its Step does the rest.
#include "qsl.h"

using namespace qsl;

// A bullet of `object` at (x, y) flying at `direction` and `speed` (its Create has run
// while both were still 0); its image turns to the direction when asked. Answers its id.
QSL_SCRIPT(scr_ingame_bullet_create) {
    const Value b = call(fn::instance_create, arg(0), arg(1), arg(2));
    set(b, bv::direction, arg(3));
    set(b, iv::dir_new, arg(3));
    set(b, bv::speed, arg(4));
    set(b, iv::spd_new, arg(4));
    set(b, iv::rotate_to_direction, arg(5));
    if (arg(5)) set(b, bv::image_angle, arg(3));
    return b;
}

// (bullet, direction, degrees a step)
QSL_SCRIPT(scr_ingame_bullet_set_direction) {
    set(arg(0), iv::dir_new, arg(1));
    set(arg(0), iv::dir_inc, arg(2));
    return {};
}

// (bullet, speed, change a step)
QSL_SCRIPT(scr_ingame_bullet_set_speed) {
    set(arg(0), iv::spd_new, arg(1));
    set(arg(0), iv::spd_inc, arg(2));
    return {};
}

// (bullet, degrees of spin a step)
QSL_SCRIPT(scr_ingame_bullet_set_rotation) {
    set(arg(0), iv::rot_inc, arg(1));
    return {};
}

// (bullet, trail object, seconds between its effects)
QSL_SCRIPT(scr_ingame_bullet_set_particle) {
    set(arg(0), iv::particle_afx, arg(1));
    set(arg(0), iv::particle_delay, arg(2));
    return {};
}

// (bullet, instance or object to home on, degrees a step)
QSL_SCRIPT(scr_ingame_bullet_set_target_object) {
    set(arg(0), iv::target, arg(1));
    set(arg(0), iv::dir_inc, arg(2));
    return {};
}

// (bullet, x, y to home on, degrees a step)
QSL_SCRIPT(scr_ingame_bullet_set_target_position) {
    set(arg(0), iv::target_x, arg(1));
    set(arg(0), iv::target_y, arg(2));
    set(arg(0), iv::dir_inc, arg(3));
    return {};
}
