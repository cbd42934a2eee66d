// The obstacles' scripts.
#include "qsl.h"

using namespace qsl;

// saw, facing: one knife of the saw, drawn behind it, facing the angle given; its
// retracted place beside the saw's centre and the way it moves out follow the
// facing (0 right, 90 up, 180 left, 270 down; any other facing leaves them 0).
QSL_SCRIPT(scr_ingame_obstacle_saw_create_knife) {
    Value k = call(fn::instance_create, 0, 0, obj::misc_saw_knife);
    set(k, iv::parent, arg(0));
    set(k, bv::depth, get(arg(0), bv::depth) + 1);
    set(k, bv::direction, arg(1));
    set(k, bv::image_angle, arg(1));
    if (arg(1) == 0) {
        set(k, iv::x_origin, -7);
        set(k, iv::y_origin, 0);
        set(k, iv::x_dir, 1);
    } else if (arg(1) == 90) {
        set(k, iv::x_origin, 0);
        set(k, iv::y_origin, 7);
        set(k, iv::y_dir, -1);
    } else if (arg(1) == 180) {
        set(k, iv::x_origin, 7);
        set(k, iv::y_origin, 0);
        set(k, iv::x_dir, -1);
    } else if (arg(1) == 270) {
        set(k, iv::x_origin, 0);
        set(k, iv::y_origin, -7);
        set(k, iv::y_dir, 1);
    }
    return k;
}
