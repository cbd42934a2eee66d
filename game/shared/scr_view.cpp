// Display scaling: the game is drawn at 400 x 240 and shown enlarged. The resize
// decides the enlargement from the window mode and the monitor, sizes the window,
// the application surface and the shader's surface, sets view 0 of every room and
// publishes where the picture lies on the screen (the manager's Post-Draw draws it
// there).
#include "qsl.h"

using namespace qsl;

// In a window: twice the base size. In full screen: the application surface is the
// base size times the largest whole factor that fits the monitor (at most 3), the
// port that factor when scaling pixel-perfect, else the largest fractional factor
// that fits; the picture is centred.
QSL_SCRIPT(scr_view_resize) {
    Value w = 400;
    Value h = 240;
    Value factor = 2;
    Value shown = 2;
    Value offsetX = 0;
    Value offsetY = 0;
    if (global[gv::fullscreen_enabled]) {
        Value displayWidth = call(fn::display_get_width);
        Value displayHeight = call(fn::display_get_height);
        Value sx = displayWidth / 400;
        Value sy = displayHeight / 240;
        factor = call(fn::min, call(fn::floor, sx), call(fn::floor, sy), 3);
        // A monitor smaller than the base size still gets the picture at its base
        // size rather than an empty application surface.
        factor = call(fn::max, factor, 1);
        if (global[gv::pixel_perfect]) {
            shown = factor;
        } else {
            shown = call(fn::min, sx, sy);
        }
        offsetX = displayWidth * 0.5 - w * shown * 0.5;
        offsetY = displayHeight * 0.5 - h * shown * 0.5;
    }
    call(fn::window_set_size, w * 2, h * 2);
    call(fn::surface_resize, self[bv::application_surface], w * factor, h * factor);
    // The shader's surface takes the application surface's size. Before the first
    // frame the application surface is not made yet (its resize above waits for
    // that frame): asking its size would be a runtime error, each of which opens the
    // error dialog and leaves full screen. The shader's surface is then made by the
    // Post-Draw, or here by the resize 30 steps on.
    if (call(fn::surface_exists, self[bv::application_surface])) {
        if (!call(fn::surface_exists, global[gv::surf_shader])) {
            global[gv::surf_shader] =
                call(fn::surface_create, call(fn::surface_get_width, self[bv::application_surface]),
                     call(fn::surface_get_height, self[bv::application_surface]));
        }
        call(fn::surface_resize, global[gv::surf_shader], call(fn::surface_get_width, self[bv::application_surface]),
             call(fn::surface_get_height, self[bv::application_surface]));
    }
    self[bv::view_wview[0]] = w;
    self[bv::view_hview[0]] = h;
    self[bv::view_wport[0]] = w * shown;
    self[bv::view_hport[0]] = h * shown;
    global[gv::surface_x] = offsetX;
    global[gv::surface_y] = offsetY;
    global[gv::surface_w] = w * factor;
    global[gv::surface_h] = h * factor;
    call(scr::view_set_all);
    call(fn::show_debug_message, Value("[ QRA ] New resolution: ") + call(fn::string, self[bv::view_wport[0]]) + " x " +
                                     call(fn::string, self[bv::view_hport[0]]));
    return {};
}

// View 0 of the current room, copied into every room from the first to the last,
// so the next room starts with the same scaling.
QSL_SCRIPT(scr_view_set_all) {
    Value room = 0;
    while (true) {
        Value wview = self[bv::view_wview[0]];
        Value hview = self[bv::view_hview[0]];
        Value wport = self[bv::view_wport[0]];
        Value hport = self[bv::view_hport[0]];
        call(fn::room_set_view, room, 0, true, 0, 0, wview, hview, 0, 0, wport, hport, 0, 0, -1, -1, -1);
        call(fn::room_set_view_enabled, room, true);
        if (room == self[bv::room_last]) break;
        room = call(fn::room_next, room);
    }
    return {};
}

// The same copy for the rooms after the current one (the game never calls it). In
// the last room there is none: room_next answers -1 and the copy ends there.
QSL_SCRIPT(scr_utils_init_views) {
    Value room = call(fn::room_next, self[bv::room]);
    while (room >= 0) {
        Value wview = self[bv::view_wview[0]];
        Value hview = self[bv::view_hview[0]];
        Value wport = self[bv::view_wport[0]];
        Value hport = self[bv::view_hport[0]];
        call(fn::room_set_view, room, 0, true, 0, 0, wview, hview, 0, 0, wport, hport, 0, 0, -1, -1, -1);
        call(fn::room_set_view_enabled, room, true);
        if (room == self[bv::room_last]) break;
        room = call(fn::room_next, room);
    }
    return {};
}
