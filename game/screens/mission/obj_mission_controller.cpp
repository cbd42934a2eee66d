// The mission map: the player picks a planet (a stage), then a ship of the grid,
// then starts the stage with it, buys it or spends upgrade points on it. `section`
// is the input level: 1 planets, 2 ships, 3 the button row, 4 the upgrade rows, 5
// the upgrade question open, 0 leaving (input ignored while the fade runs).
//
// Every position is relative to the controller's place, the panel's top-left corner.
#include <iterator>

#include "qsl.h"

using namespace qsl;

namespace {

// The pause between two moves of a held stick: a fifth of a second.
constexpr double kStickDelay = 0.2;
// How long a refused purchase or upgrade shows its counter red: a fifth of a second.
constexpr double kRefusalFlash = 0.2;

struct Offset {
    int32_t dx, dy;
};
// By stage 1 to 6: the skull over an open planet and the planet cursor's place.
constexpr Offset kSkull[6] = {{76, 38}, {101, 72}, {33, 52}, {117, 127}, {58, 100}, {27, 133}};
constexpr Offset kPlanetCursor[6] = {{76, 24}, {101, 55}, {33, 38}, {117, 111}, {58, 87}, {27, 125}};

// The devices, read once a step: action, cancel, and each direction from the keys,
// the d-pad and the left stick.
struct Input {
    Value action, cancel;
    Value hStick, vStick;
    bool right, left, down, up;
};

Input ReadInput(Frame& f) {
    const Value action = f.call(fn::keyboard_check_pressed, f.global[gv::key_action]) ||
                         f.call(fn::keyboard_check_pressed, vk_enter) ||
                         f.call(fn::gamepad_button_check_pressed, f.global[gv::pad_index], f.global[gv::gpad_action]);
    const Value cancel = f.call(fn::keyboard_check_pressed, f.global[gv::key_cancel]) ||
                         f.call(fn::keyboard_check_pressed, vk_escape) ||
                         f.call(fn::gamepad_button_check_pressed, f.global[gv::pad_index], f.global[gv::gpad_cancel]);
    const Value hKey = f.call(fn::keyboard_check_pressed, f.global[gv::key_right]) -
                       f.call(fn::keyboard_check_pressed, f.global[gv::key_left]);
    const Value hPad = f.call(fn::gamepad_button_check_pressed, f.global[gv::pad_index], gp_padr) -
                       f.call(fn::gamepad_button_check_pressed, f.global[gv::pad_index], gp_padl);
    const Value hStick = f.call(fn::sign, f.call(fn::gamepad_axis_value, f.global[gv::pad_index], gp_axislh));
    const Value vKey = f.call(fn::keyboard_check_pressed, f.global[gv::key_down]) -
                       f.call(fn::keyboard_check_pressed, f.global[gv::key_up]);
    const Value vPad = f.call(fn::gamepad_button_check_pressed, f.global[gv::pad_index], gp_padd) -
                       f.call(fn::gamepad_button_check_pressed, f.global[gv::pad_index], gp_padu);
    const Value vStick = f.call(fn::sign, f.call(fn::gamepad_axis_value, f.global[gv::pad_index], gp_axislv));
    return Input{action,
                 cancel,
                 hStick,
                 vStick,
                 hKey > 0 || hPad > 0 || hStick > 0,
                 hKey < 0 || hPad < 0 || hStick<0, vKey> 0 || vPad > 0 || vStick > 0,
                 vKey < 0 || vPad < 0 || vStick < 0};
}

// A move taken with the stick pushed its way pauses the next move.
void StickLock(Frame& f, const Value& stick, int32_t way) {
    if (way > 0 ? stick > 0 : stick < 0) {
        f.self[bv::alarm[0]] = f.self[bv::room_speed] * kStickDelay;
        f.self[iv::check_direction] = 0;
    }
}

// A section's input. False when the step ends there (the planet cursor is not placed).
using Section = bool (*)(Frame& f, const Input& in);

// 1: the planets.
bool Planets(Frame& f, const Input& in) {
    if (in.action) {
        if (f.self[iv::mission_unlocked][f.self[iv::mission] - 1] > 0.5) {
            f.call(scr::audio_sfx_play, snd::sfx_hud_accept);
            f.global[gv::stage_id] = f.self[iv::mission];
            f.self[iv::section] = 2;
            f.call(scr::mission_ships_update);
            f.call(scr::mission_planet_cursor_stop);
            return false;
        }
        f.call(scr::audio_sfx_play, snd::sfx_hud_error);
    }
    if (in.cancel) {
        f.call(scr::audio_sfx_play, snd::sfx_hud_cancel);
        f.call(scr::utils_transition_fade, rm::title);
    } else if (f.self[iv::check_direction] >= 1) {
        if (in.right) {
            f.call(scr::audio_sfx_play, snd::sfx_hud_cursor);
            f.self[iv::mission] += 1;
            if (f.self[iv::mission] > 6) f.self[iv::mission] = 1;
            f.call(scr::mission_items_update);
            StickLock(f, in.hStick, 1);
        } else if (in.left) {
            f.call(scr::audio_sfx_play, snd::sfx_hud_cursor);
            f.self[iv::mission] -= 1;
            if (f.self[iv::mission] < 1) f.self[iv::mission] = 6;
            f.call(scr::mission_items_update);
            StickLock(f, in.hStick, -1);
        }
    }
    return true;
}

// 2: the ships: a column move, then a row move (the stick's lock holds the second back).
bool Ships(Frame& f, const Input& in) {
    if (in.action) {
        if (f.call(scr::data_ship_get_value, f.self[iv::ship_index], "unlocked") > 0.5) {
            if (f.call(scr::data_ship_get_value, f.self[iv::ship_index], "purchased") > 0.5) {
                f.self[iv::button_spr] = spr::mission_button_start;
            } else {
                f.self[iv::button_spr] = spr::mission_button_buy;
            }
            f.call(scr::audio_sfx_play, snd::sfx_hud_accept);
            f.self[iv::section] = 3;
            return false;
        }
        f.call(scr::audio_sfx_play, snd::sfx_hud_error);
    } else if (in.cancel) {
        f.call(scr::audio_sfx_play, snd::sfx_hud_cancel);
        f.self[iv::section] = 1;
        f.call(scr::mission_planet_cursor_start);
    } else {
        if (f.self[iv::check_direction] >= 1) {
            if (in.right) {
                f.call(scr::audio_sfx_play, snd::sfx_hud_cursor);
                f.self[iv::ship_col] += 1;
                if (f.self[iv::ship_col] > 2) f.self[iv::ship_col] = 1;
                f.call(scr::mission_ships_update);
                StickLock(f, in.hStick, 1);
            } else if (in.left) {
                f.call(scr::audio_sfx_play, snd::sfx_hud_cursor);
                f.self[iv::ship_col] -= 1;
                if (f.self[iv::ship_col] < 1) f.self[iv::ship_col] = 2;
                f.call(scr::mission_ships_update);
                StickLock(f, in.hStick, -1);
            }
        }
        if (f.self[iv::check_direction] >= 1) {
            if (in.down) {
                f.call(scr::audio_sfx_play, snd::sfx_hud_cursor);
                f.self[iv::ship_row] += 1;
                if (f.self[iv::ship_row] > 5) f.self[iv::ship_row] = 1;
                f.call(scr::mission_ships_update);
                StickLock(f, in.vStick, 1);
            } else if (in.up) {
                f.call(scr::audio_sfx_play, snd::sfx_hud_cursor);
                f.self[iv::ship_row] -= 1;
                if (f.self[iv::ship_row] < 1) f.self[iv::ship_row] = 5;
                f.call(scr::mission_ships_update);
                StickLock(f, in.vStick, -1);
            }
        }
    }
    return true;
}

// The purchase: refused with a red gem total while the gems do not pay; else saved at
// once, and the button turns into start.
void Buy(Frame& f) {
    Value price = f.call(scr::data_ship_get_value, f.self[iv::ship_index], "price");
    if (f.global[gv::total_gems] < price) {
        f.call(scr::audio_sfx_play, snd::sfx_hud_error);
        f.self[iv::label_color_gems] = c_red;
        f.self[bv::alarm[1]] = f.self[bv::room_speed] * kRefusalFlash;
    } else {
        f.call(scr::audio_sfx_play, snd::sfx_hud_buy_ship);
        set(f.self[iv::ship_matrix][f.self[iv::ship_row]][f.self[iv::ship_col]], iv::is_purchased, 1);
        f.global[gv::total_gems] -= price;
        f.call(scr::data_ship_set_value, f.self[iv::ship_index], "purchased", 1);
        f.call(scr::data_misc_update);
        f.call(scr::data_save);
        f.call(scr::mission_ships_update);
        f.call(scr::data_stats_check_100);
    }
}

// 3: the button row: start (or buy) and upgrade.
bool Buttons(Frame& f, const Input& in) {
    if (in.action) {
        if (f.self[iv::button_option] == 1) {
            if (f.self[iv::button_spr] == spr::mission_button_start) {
                f.call(scr::audio_sfx_play, snd::sfx_hud_accept);
                f.global[gv::ship_id] = f.self[iv::ship_index];
                f.global[gv::ship_id_last] = f.global[gv::ship_id];
                f.global[gv::stage_id_last] = f.global[gv::stage_id];
                f.self[iv::section] = 0;
                if (f.global[gv::show_tutorial] > 0.5) {
                    f.call(scr::utils_transition_fade, rm::tutorial);
                } else {
                    f.call(scr::utils_transition_fade, rm::game);
                }
                return false;
            }
            if (f.self[iv::button_spr] == spr::mission_button_buy) Buy(f);
        } else if (f.self[iv::button_option] == 2) {
            if (get(f.self[iv::ship_matrix][f.self[iv::ship_row]][f.self[iv::ship_col]], iv::is_purchased) > 0.5) {
                f.call(scr::audio_sfx_play, snd::sfx_hud_accept);
                f.self[iv::section] = 4;
                return false;
            }
            f.call(scr::audio_sfx_play, snd::sfx_hud_error);
        }
    } else if (in.cancel) {
        f.call(scr::audio_sfx_play, snd::sfx_hud_cancel);
        f.self[iv::section] = 2;
        f.call(scr::mission_ships_update);
        return false;
    } else if (f.self[iv::check_direction] >= 1) {
        if (in.right) {
            f.call(scr::audio_sfx_play, snd::sfx_hud_cursor);
            f.self[iv::button_option] += 1;
            if (f.self[iv::button_option] > 2) f.self[iv::button_option] = 1;
            StickLock(f, in.hStick, 1);
        } else if (in.left) {
            f.call(scr::audio_sfx_play, snd::sfx_hud_cursor);
            f.self[iv::button_option] -= 1;
            if (f.self[iv::button_option] < 1) f.self[iv::button_option] = 2;
            StickLock(f, in.hStick, -1);
        }
    }
    return true;
}

// The upgrade request: the question opens while the row's points last and the stat is
// below the ship's limit.
void RequestUpgrade(Frame& f, const Value& points, const Value& stat, const GameVar& label) {
    if (points > 0) {
        if (stat < f.self[iv::ship_max_stats]) {
            f.call(fn::instance_create, 0, 0, obj::mission_upgrade_confirmation);
        } else {
            f.call(scr::audio_sfx_play, snd::sfx_hud_error);
        }
    } else {
        f.call(scr::audio_sfx_play, snd::sfx_hud_error);
        f.self[label] = c_red;
        f.self[bv::alarm[1]] = f.self[bv::room_speed] * kRefusalFlash;
    }
}

// 4: the upgrade rows: defense, attack, mobility.
bool Upgrades(Frame& f, const Input& in) {
    if (in.action) {
        if (f.self[iv::upgrade_option] == 1) {
            RequestUpgrade(f, f.global[gv::upgrades_defense], f.self[iv::ship_defense] + f.self[iv::ship_defense_inc],
                           iv::label_color_upgrade_defense);
        } else if (f.self[iv::upgrade_option] == 2) {
            RequestUpgrade(f, f.global[gv::upgrades_attack], f.self[iv::ship_attack] + f.self[iv::ship_attack_inc],
                           iv::label_color_upgrade_attack);
        } else if (f.self[iv::upgrade_option] == 3) {
            RequestUpgrade(f, f.global[gv::upgrades_speed], f.self[iv::ship_mobility] + f.self[iv::ship_mobility_inc],
                           iv::label_color_upgrade_speed);
        }
    } else if (in.cancel) {
        f.call(scr::audio_sfx_play, snd::sfx_hud_cancel);
        f.self[iv::section] = 3;
        f.call(scr::mission_ships_update);
    } else if (f.self[iv::check_direction] >= 1) {
        if (in.down) {
            f.call(scr::audio_sfx_play, snd::sfx_hud_cursor);
            f.self[iv::upgrade_option] += 1;
            if (f.self[iv::upgrade_option] > 3) f.self[iv::upgrade_option] = 1;
            StickLock(f, in.vStick, 1);
        } else if (in.up) {
            f.call(scr::audio_sfx_play, snd::sfx_hud_cursor);
            f.self[iv::upgrade_option] -= 1;
            if (f.self[iv::upgrade_option] < 1) f.self[iv::upgrade_option] = 3;
            StickLock(f, in.vStick, -1);
        }
    }
    return true;
}

// A function per section: kSections[section] takes the step's input. 0 (leaving) and
// 5 (the upgrade question open) take none. No section moves `section` on to a later
// one without ending the step, so one section at most runs a step.
constexpr Section kSections[] = {
    [](Frame&, const Input&) { return true; }, Planets, Ships, Buttons, Upgrades,
};

}  // namespace

QSL_EVENT(obj_mission_controller, Create) {
    call(fn::draw_texture_flush);
    call(scr::utils_gamepad_update_deadzone);

    self[bv::background_hspeed[0]] = -0.1;
    self[bv::background_hspeed[1]] = -0.2;
    self[iv::section] = 1;
    self[iv::check_direction] = 1;
    self[iv::mission] = global[gv::stage_id_last];
    self[iv::ship_row] = 1;
    self[iv::ship_col] = 1;
    self[iv::ship_index] = global[gv::ship_id_last];
    self[iv::ship_name] = " ";
    self[iv::ship_price] = 1;
    self[iv::ship_attack] = 1;
    self[iv::ship_defense] = 1;
    self[iv::ship_mobility] = 1;
    self[iv::ship_attack_inc] = 0;
    self[iv::ship_defense_inc] = 0;
    self[iv::ship_mobility_inc] = 0;
    self[iv::ship_feature] = " ";
    self[iv::ship_max_stats] = 3;
    self[iv::button_spr] = spr::mission_button_start;
    self[iv::button_option] = 1;
    self[iv::upgrade_option] = 1;
    self[iv::label_color_gems] = c_white;
    self[iv::label_color_upgrade_defense] = c_white;
    self[iv::label_color_upgrade_attack] = c_white;
    self[iv::label_color_upgrade_speed] = c_white;
    self[iv::emeralds] = call(scr::mission_emeralds_get_total);
    for (int32_t k = 0; k < 3; ++k) {
        self[iv::a_emeralds][k] = 0;
        self[iv::a_upgrades][k] = 0;
    }
    call(scr::mission_items_update);

    // The planets: a skull over each one open and not yet cleared.
    for (int32_t i = 0; i < 6; ++i) {
        self[iv::mission_unlocked][i] = call(scr::data_stage_get_value, i + 1, "unlocked");
        self[iv::mission_cleared][i] = call(scr::data_stage_get_value, i + 1, "cleared");
        if (self[iv::mission_unlocked][i] > 0.5 && !(self[iv::mission_cleared][i] > 0.5)) {
            call(fn::instance_create, self[bv::x] + kSkull[i].dx, self[bv::y] + kSkull[i].dy, obj::mission_skull);
        }
    }

    // The ship grid: five rows of two, ship n = (row - 1) x 2 + col.
    int32_t n = 1;
    for (int32_t row = 1; row <= 5; ++row) {
        for (int32_t col = 1; col <= 2; ++col) {
            Value selector = call(fn::instance_create, self[bv::x] + 168 + 32 * (col - 1),
                                  self[bv::y] + 16 + 32 * (row - 1), obj::mission_ship_selector);
            self[iv::ship_matrix][row][col] = selector;
            set(selector, iv::ship_index, n);
            set(selector, iv::is_selected, Value(n) == self[iv::ship_index]);
            set(selector, iv::is_unlocked, call(scr::data_ship_get_value, n, "unlocked"));
            set(selector, iv::is_purchased, call(scr::data_ship_get_value, n, "purchased"));
            call(scr::mission_ship_update_state, selector);
            n += 1;
        }
    }

    call(scr::mission_ships_update);
    call(scr::audio_bgm_play, snd::bgm_menu, 0, 1);
}

// The end of a stick move's pause.
QSL_EVENT(obj_mission_controller, Alarm(0)) { self[iv::check_direction] = 1; }

// The end of a refusal's red flash.
QSL_EVENT(obj_mission_controller, Alarm(1)) {
    self[iv::label_color_gems] = c_white;
    self[iv::label_color_upgrade_defense] = c_white;
    self[iv::label_color_upgrade_attack] = c_white;
    self[iv::label_color_upgrade_speed] = c_white;
}

QSL_EVENT(obj_mission_controller, Step) {
    const Input in = ReadInput(*this);
    const int32_t section = whole(self[iv::section]);
    if (section >= 0 && section < static_cast<int32_t>(std::size(kSections)) && !kSections[section](*this, in)) {
        return;
    }

    // On every level the planet cursor stands on the planet of `mission`.
    const int32_t stage = whole(self[iv::mission]);
    if (stage >= 1 && stage <= 6) {
        set(obj::mission_planets_cursor, bv::x, self[bv::x] + kPlanetCursor[stage - 1].dx);
        set(obj::mission_planets_cursor, bv::y, self[bv::y] + kPlanetCursor[stage - 1].dy);
    }
}

// The panel, the open planets, the planet's collectibles, the totals, the buttons
// and the ship card with its stat bars.
QSL_EVENT(obj_mission_controller, Draw) {
    const Value x = self[bv::x];
    const Value y = self[bv::y];
    call(fn::draw_self);

    // Planet 1 is part of the panel's picture.
    const struct {
        int32_t sprite;
        int32_t dx, dy;
    } planets[] = {{spr::mission_planet_2, 101, 72},
                   {spr::mission_planet_3, 33, 52},
                   {spr::mission_planet_4, 117, 127},
                   {spr::mission_planet_5, 58, 100},
                   {spr::mission_planet_6, 26, 132}};
    for (int32_t stage = 2; stage <= 6; ++stage) {
        if (self[iv::mission_unlocked][stage - 1] > 0.5) {
            const auto& planet = planets[stage - 2];
            call(fn::draw_sprite, planet.sprite, 0, x + planet.dx, y + planet.dy);
        }
    }

    for (int32_t k = 0; k < 3; ++k) {
        if (self[iv::a_emeralds][k] == 1) call(fn::draw_sprite, spr::mission_emerald, 0, x + 17 + 11 * k, y + 5);
    }

    // The emeralds of every stage, nine to a row.
    Value ox = 62;
    Value oy = 149;
    for (Value n = 1; n <= self[iv::emeralds]; n += 1) {
        call(fn::draw_sprite, spr::mission_emerald_small, 0, x + ox, y + oy);
        ox += 3;
        if (mod(n, 9) == 0) {
            ox = 62;
            oy += 4;
        }
    }

    for (int32_t k = 0; k < 3; ++k) {
        if (self[iv::a_upgrades][k] == 1) {
            call(fn::draw_sprite, spr::mission_upgrades_indicator, k, x + 98 + 10 * k, y + 5);
        }
    }

    const bool buttons = self[iv::section] == 3;
    call(fn::draw_sprite, self[iv::button_spr], buttons && self[iv::button_option] == 1 ? 1 : 0, x + 144, y + 184);
    call(fn::draw_sprite, spr::mission_button_upgrade, buttons && self[iv::button_option] == 2 ? 1 : 0, x + 224,
         y + 184);

    call(fn::draw_set_colour, self[iv::label_color_gems]);
    call(fn::draw_set_font, global[gv::bmf_results_score]);
    call(fn::draw_set_halign, fa_right);
    call(fn::draw_set_valign, fa_bottom);
    call(fn::draw_text, x + 92, y + 188, call(fn::string, global[gv::total_gems]));
    call(fn::draw_set_colour, c_white);

    // The ship card.
    call(fn::draw_text, x + 346, y + 31, self[iv::ship_name]);
    call(fn::draw_text, x + 346, y + 48, call(fn::string, self[iv::ship_price]));
    call(fn::draw_set_font, global[gv::bmf_ship_feature]);
    call(fn::draw_set_halign, fa_left);
    call(fn::draw_set_valign, fa_top);
    call(fn::draw_text_ext, x + 244, y + 118, self[iv::ship_feature], 9, 104);

    // The upgrade points left of each kind; the last colour stays set.
    call(fn::draw_set_valign, fa_bottom);
    call(fn::draw_set_font, global[gv::bmf_upgrade_digits]);
    call(fn::draw_set_colour, self[iv::label_color_upgrade_defense]);
    call(fn::draw_text, x + 294, y + 189, call(fn::string, global[gv::upgrades_defense]));
    call(fn::draw_set_colour, self[iv::label_color_upgrade_attack]);
    call(fn::draw_text, x + 324, y + 189, call(fn::string, global[gv::upgrades_attack]));
    call(fn::draw_set_colour, self[iv::label_color_upgrade_speed]);
    call(fn::draw_text, x + 352, y + 189, call(fn::string, global[gv::upgrades_speed]));

    if (self[iv::section] == 4) {
        if (self[iv::upgrade_option] == 1) {
            call(fn::draw_sprite, spr::mission_upgrade_selector, 0, x + 268, y + 60);
        } else if (self[iv::upgrade_option] == 2) {
            call(fn::draw_sprite, spr::mission_upgrade_selector, 0, x + 268, y + 76);
        } else if (self[iv::upgrade_option] == 3) {
            call(fn::draw_sprite, spr::mission_upgrade_selector, 0, x + 268, y + 92);
        }
    }

    // Five slots a row: those the ship may reach empty, the rest locked.
    ox = 270;
    for (int32_t i = 0; i < whole(self[iv::ship_max_stats]); ++i) {
        call(fn::draw_sprite, spr::mission_stats_container_empty, 0, x + ox, y + 62);
        call(fn::draw_sprite, spr::mission_stats_container_empty, 0, x + ox, y + 78);
        call(fn::draw_sprite, spr::mission_stats_container_empty, 0, x + ox, y + 94);
        ox += 16;
    }
    for (int32_t i = 0; i < whole(Value(5) - self[iv::ship_max_stats]); ++i) {
        call(fn::draw_sprite, spr::mission_stats_container_locked, 0, x + ox, y + 62);
        call(fn::draw_sprite, spr::mission_stats_container_locked, 0, x + ox, y + 78);
        call(fn::draw_sprite, spr::mission_stats_container_locked, 0, x + ox, y + 94);
        ox += 16;
    }

    // The marks: the base value, then the points spent, rows defense, attack, mobility.
    const auto bar = [&](const Value& base, const Value& spent, int32_t dy) {
        Value mx = 271;
        for (int32_t i = 0; i < whole(base); ++i) {
            call(fn::draw_sprite, spr::mission_stats_indicator, 0, x + mx, y + dy);
            mx += 16;
        }
        for (int32_t i = 0; i < whole(spent); ++i) {
            call(fn::draw_sprite, spr::mission_stats_indicator, 1, x + mx, y + dy);
            mx += 16;
        }
    };
    bar(self[iv::ship_defense], self[iv::ship_defense_inc], 63);
    bar(self[iv::ship_attack], self[iv::ship_attack_inc], 79);
    bar(self[iv::ship_mobility], self[iv::ship_mobility_inc], 95);
}
