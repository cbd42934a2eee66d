// The story stage's backdrop: the star field in the middle and six columns of wall
// images framing the play column, in three depths that scroll down at three speeds.
// The common speed eases toward a target (fast at the start, faster again in the
// boss battle); in the boss battle the inner and middle walls animate.
#include "qsl.h"
#include "stage_backdrop.h"

using namespace qsl;

QSL_EVENT(obj_controller_backgrounds, Create) {
    self[iv::bg_index] = 1;
    // Another stage number leaves the images unset.
    for (int32_t stage = 1; stage <= 6; ++stage) {
        if (global[gv::stage_id] != stage) continue;
        stage_backdrop::SetStageImages(*this, stage);
    }
    self[iv::bg_stars] = bck::ingame_stars;

    const Value c = self[bv::view_wview[0]] * 0.5;
    self[iv::bg_speed_default] = 0.1;
    self[iv::bg_speed] = 3;
    self[iv::bg_speed_new] = 0;
    self[iv::bg_speed_inc] = 0.01;

    stage_backdrop::LayOutLayers(*this, c);
}

// The common speed moves by `bg_speed_inc` a step toward its target; the walls
// follow it, each depth a step faster. The stars keep their own speed.
QSL_EVENT(obj_controller_backgrounds, Step) {
    if (self[iv::bg_speed] != self[iv::bg_speed_new]) {
        if (self[iv::bg_speed_new] > self[iv::bg_speed]) {
            self[iv::bg_speed] = call(fn::min, self[iv::bg_speed] + self[iv::bg_speed_inc], self[iv::bg_speed_new]);
        } else {
            self[iv::bg_speed] = call(fn::max, self[iv::bg_speed] - self[iv::bg_speed_inc], self[iv::bg_speed_new]);
        }
        self[bv::background_vspeed[1]] = self[iv::bg_speed_default] + self[iv::bg_speed];
        self[bv::background_vspeed[2]] = self[iv::bg_speed_default] + self[iv::bg_speed];
        self[bv::background_vspeed[3]] = self[iv::bg_speed_default] * 2 + self[iv::bg_speed];
        self[bv::background_vspeed[4]] = self[iv::bg_speed_default] * 2 + self[iv::bg_speed];
        self[bv::background_vspeed[5]] = self[iv::bg_speed_default] * 3 + self[iv::bg_speed];
        self[bv::background_vspeed[6]] = self[iv::bg_speed_default] * 3 + self[iv::bg_speed];
    }
}

// The boss battle's wall animation: frames 1, 2, 3, 2 of the inner and middle walls,
// one every 6 steps.
QSL_EVENT(obj_controller_backgrounds, Alarm(0)) {
    self[iv::bg_index] += 1;
    if (self[iv::bg_index] > 4) self[iv::bg_index] = 1;
    if (self[iv::bg_index] == 1) {
        self[bv::background_index[1]] = self[iv::bg_bottom_l_b_1];
        self[bv::background_index[2]] = self[iv::bg_bottom_r_b_1];
        self[bv::background_index[3]] = self[iv::bg_middle_l_b_1];
        self[bv::background_index[4]] = self[iv::bg_middle_r_b_1];
    } else if (self[iv::bg_index] == 2 || self[iv::bg_index] == 4) {
        self[bv::background_index[1]] = self[iv::bg_bottom_l_b_2];
        self[bv::background_index[2]] = self[iv::bg_bottom_r_b_2];
        self[bv::background_index[3]] = self[iv::bg_middle_l_b_2];
        self[bv::background_index[4]] = self[iv::bg_middle_r_b_2];
    } else if (self[iv::bg_index] == 3) {
        self[bv::background_index[1]] = self[iv::bg_bottom_l_b_3];
        self[bv::background_index[2]] = self[iv::bg_bottom_r_b_3];
        self[bv::background_index[3]] = self[iv::bg_middle_l_b_3];
        self[bv::background_index[4]] = self[iv::bg_middle_r_b_3];
    }
    self[bv::alarm[0]] = self[bv::room_speed] * 0.1;
}
