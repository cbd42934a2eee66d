// The statistics page: the lifetime counters and collection totals on the left, the
// best boss time of each stage and of the boss rush on the right with the completion
// under them. It only reads; action or cancel goes back to the title.
//
// The completion counts 53 things: 18 emeralds, 18 upgrade points, 10 ships, 6
// bosses and a boss rush time.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_stats_controller, Create) {
    call(fn::draw_texture_flush);
    call(scr::utils_gamepad_update_deadzone);
    call(scr::data_stats_load_global_vars);
    self[bv::background_hspeed[0]] = -0.1;
    self[bv::background_hspeed[1]] = -0.2;
    self[bv::x] = 0;
    self[bv::y] = 0;
    self[iv::pc] = global[gv::stat_emeralds] + global[gv::stat_upgrade_points] + global[gv::stat_ships] +
                   global[gv::stat_bosses_defeated];

    const GameVar* stageTimes[] = {&iv::stage_1_time, &iv::stage_2_time, &iv::stage_3_time,
                                   &iv::stage_4_time, &iv::stage_5_time, &iv::stage_6_time};
    for (int32_t n = 1; n <= 6; ++n) {
        const GameVar& time = *stageTimes[n - 1];
        self[time] = "NONE";
        const Value t = call(scr::data_stage_get_value, n, "boss_time");
        if (t > 0) self[time] = call(scr::utils_strings_seconds_to_time, t);
    }

    self[iv::boss_rush_time] = "NONE";
    const Value t = call(scr::data_stats_get_value, "survival_best_time");
    if (t > 0) {
        self[iv::boss_rush_time] = call(scr::utils_strings_seconds_to_time, t);
        self[iv::pc] += 1;
    }
    self[iv::pc] = call(fn::floor, self[iv::pc] * 100 / 53);
}

// Every press leaves, with the cancel sound; a second press before the room has
// changed starts a second fade.
QSL_EVENT(obj_stats_controller, Step) {
    const bool a = call(fn::keyboard_check_pressed, global[gv::key_action]) ||
                   call(fn::keyboard_check_pressed, vk_enter) ||
                   call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_action]);
    const bool c = call(fn::keyboard_check_pressed, global[gv::key_cancel]) ||
                   call(fn::keyboard_check_pressed, vk_escape) ||
                   call(fn::gamepad_button_check_pressed, global[gv::pad_index], global[gv::gpad_cancel]);
    if (a || c) {
        call(scr::audio_sfx_play, snd::sfx_hud_cancel);
        call(scr::utils_transition_fade, rm::title);
    }
}

// Two columns of rows 16 pixels apart from y = 20 over a dark panel: labels in light
// blue on the left of each column, values in white on its right.
QSL_EVENT(obj_stats_controller, Draw) {
    call(fn::draw_set_colour, c_black);
    call(fn::draw_set_alpha, 0.9);
    call(fn::draw_rectangle, 16, 16, 384, 224, false);
    call(fn::draw_set_alpha, 1);

    const Value label = call(fn::make_colour_rgb, 160, 204, 246);
    call(fn::draw_set_font, global[gv::bmf_radio_message]);
    call(fn::draw_set_valign, fa_top);

    const auto row = [&](const Value& labelX, const Value& valueX, const Value& y, const char* text,
                         const Value& value) {
        call(fn::draw_set_halign, fa_left);
        call(fn::draw_set_colour, label);
        call(fn::draw_text, labelX, y, text);
        call(fn::draw_set_halign, fa_right);
        call(fn::draw_set_colour, c_white);
        call(fn::draw_text, valueX, y, value);
    };

    // The counters and the totals.
    const Value leftLabel = 20;
    const Value leftValue = self[bv::view_wview[0]] * 0.5 - 8;
    Value y = 20;
    row(leftLabel, leftValue, y, "GEMS COLLECTED", call(fn::string, global[gv::stat_gems_collected]));
    y += 16;
    row(leftLabel, leftValue, y, "ROCKS DESTROYED", call(fn::string, global[gv::stat_rocks_destroyed]));
    y += 16;
    row(leftLabel, leftValue, y, "MINES EXPLODED", call(fn::string, global[gv::stat_mines_exploded]));
    y += 16;
    row(leftLabel, leftValue, y, "ENEMIES DESTROYED", call(fn::string, global[gv::stat_enemies_destroyed]));
    y += 16;
    row(leftLabel, leftValue, y, "MINIONS DESTROYED", call(fn::string, global[gv::stat_minions_destroyed]));
    y += 16;
    row(leftLabel, leftValue, y, "HITS TAKEN", call(fn::string, global[gv::stat_hits_taken]));
    y += 16;
    row(leftLabel, leftValue, y, "PLAYER DEATHS", call(fn::string, global[gv::stat_total_deaths]));
    y += 16;
    row(leftLabel, leftValue, y, "GREEN EMERALDS", call(fn::string, global[gv::stat_emeralds]) + " / 18");
    y += 16;
    row(leftLabel, leftValue, y, "UPGRADE POINTS", call(fn::string, global[gv::stat_upgrade_points]) + " / 18");
    y += 16;
    row(leftLabel, leftValue, y, "BOSSES DEFEATED", call(fn::string, global[gv::stat_bosses_defeated]) + " / 6");
    y += 16;
    row(leftLabel, leftValue, y, "SHIPS PURCHASED", call(fn::string, global[gv::stat_ships]) + " / 10");

    // The best times and the completion.
    const Value rightLabel = self[bv::view_wview[0]] * 0.5 + 8 + 4;
    const Value rightValue = self[bv::view_wview[0]] - 16 - 4;
    y = 20;
    row(rightLabel, rightValue, y, "STAGE 1", self[iv::stage_1_time]);
    y += 16;
    row(rightLabel, rightValue, y, "STAGE 2", self[iv::stage_2_time]);
    y += 16;
    row(rightLabel, rightValue, y, "STAGE 3", self[iv::stage_3_time]);
    y += 16;
    row(rightLabel, rightValue, y, "STAGE 4", self[iv::stage_4_time]);
    y += 16;
    row(rightLabel, rightValue, y, "STAGE 5", self[iv::stage_5_time]);
    y += 16;
    row(rightLabel, rightValue, y, "STAGE 6", self[iv::stage_6_time]);
    y += 16;
    row(rightLabel, rightValue, y, "BOSS RUSH", self[iv::boss_rush_time]);
    y += 32;
    call(fn::draw_set_halign, fa_left);
    call(fn::draw_set_colour, label);
    call(fn::draw_text, rightLabel, y, "COMPLETED");
    call(fn::draw_set_halign, fa_right);
    call(fn::draw_set_colour, c_white);
    call(fn::draw_set_font, global[gv::bmf_results_score]);
    call(fn::draw_text, rightValue, y, call(fn::string, self[iv::pc]));
}
