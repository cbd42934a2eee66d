// The platform's screenshot key: the picture saved in the save folder under the
// date and time, then handed to the platform.
#include "qsl.h"

using namespace qsl;

// "screenshot_Y-M-D_h-m-s.png" (plain whole numbers). In full screen only the game
// picture is saved, without the screen area around it; in a window the whole window.
QSL_SCRIPT(scr_steam_screenshot_share) {
    Value name = self[bv::working_directory] + "screenshot_" + call(fn::string, self[bv::current_year]) + "-" +
                 call(fn::string, self[bv::current_month]) + "-" + call(fn::string, self[bv::current_day]) + "_" +
                 call(fn::string, self[bv::current_hour]) + "-" + call(fn::string, self[bv::current_minute]) + "-" +
                 call(fn::string, self[bv::current_second]) + ".png";
    if (call(fn::window_get_fullscreen))
        call(fn::screen_save_part, name, global[gv::surface_x], global[gv::surface_y], self[bv::view_wport[0]],
             self[bv::view_hport[0]]);
    else
        call(fn::screen_save, name);
    call(fn::steam_send_screenshot, name, self[bv::view_wport[0]], self[bv::view_hport[0]]);
    return {};
}
