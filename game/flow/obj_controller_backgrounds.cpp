// The story stage's backdrop: the star field in the middle and six columns of wall
// images framing the play column, in three depths that scroll down at three speeds.
// The common speed eases toward a target (fast at the start, faster again in the
// boss battle); in the boss battle the inner and middle walls animate.
#include "game_assets.h"
#include "qsl.h"

using namespace qsl;
namespace bck = game::bck;

namespace {

// The stage's images are 18 in a row per stage, in this order for every stage.
constexpr int32_t kStageStride = bck::bck_2_bottom_l - bck::bck_1_bottom_l;
static_assert(bck::bck_6_top_b == bck::bck_1_top_b + 5 * kStageStride, "18 background images per stage");

struct StageImage {
    const GameVar* variable;
    int32_t first;  // the image of stage 1
};
const StageImage kStageImages[] = {
    {&iv::bg_top, bck::bck_1_top},
    {&iv::bg_top_b, bck::bck_1_top_b},
    {&iv::bg_middle_l, bck::bck_1_middle_l},
    {&iv::bg_middle_l_b_1, bck::bck_1_middle_l_b_1},
    {&iv::bg_middle_l_b_2, bck::bck_1_middle_l_b_2},
    {&iv::bg_middle_l_b_3, bck::bck_1_middle_l_b_3},
    {&iv::bg_middle_r, bck::bck_1_middle_r},
    {&iv::bg_middle_r_b_1, bck::bck_1_middle_r_b_1},
    {&iv::bg_middle_r_b_2, bck::bck_1_middle_r_b_2},
    {&iv::bg_middle_r_b_3, bck::bck_1_middle_r_b_3},
    {&iv::bg_bottom_l, bck::bck_1_bottom_l},
    {&iv::bg_bottom_l_b_1, bck::bck_1_bottom_l_b_1},
    {&iv::bg_bottom_l_b_2, bck::bck_1_bottom_l_b_2},
    {&iv::bg_bottom_l_b_3, bck::bck_1_bottom_l_b_3},
    {&iv::bg_bottom_r, bck::bck_1_bottom_r},
    {&iv::bg_bottom_r_b_1, bck::bck_1_bottom_r_b_1},
    {&iv::bg_bottom_r_b_2, bck::bck_1_bottom_r_b_2},
    {&iv::bg_bottom_r_b_3, bck::bck_1_bottom_r_b_3},
};

}  // namespace

QSL_EVENT(obj_controller_backgrounds, Create, 0) {
    self[iv::bg_index] = 1;
    // Another stage number leaves the images unset.
    for (int32_t stage = 1; stage <= 6; ++stage) {
        if (global[gv::stage_id] != stage) continue;
        for (const StageImage& image : kStageImages) {
            self[*image.variable] = image.first + (stage - 1) * kStageStride;
        }
    }
    self[iv::bg_stars] = bck::ingame_stars;

    const Value c = self[bv::view_wview[0]] * 0.5;
    self[iv::bg_speed_default] = 0.1;
    self[iv::bg_speed] = 3;
    self[iv::bg_speed_new] = 0;
    self[iv::bg_speed_inc] = 0.01;

    // Each layer's x is worked out from its width once its image is set.
    self[bv::background_index[0]] = self[iv::bg_stars];
    self[bv::background_vtiled[0]] = 1;
    self[bv::background_htiled[0]] = 0;
    self[bv::background_x[0]] = c - self[bv::background_width[0]] * 0.5;
    self[bv::background_vspeed[0]] = 0;
    self[bv::background_visible[0]] = 1;

    self[bv::background_index[1]] = self[iv::bg_bottom_l];
    self[bv::background_vtiled[1]] = 1;
    self[bv::background_htiled[1]] = 0;
    self[bv::background_x[1]] = c - 56;
    self[bv::background_vspeed[1]] = self[iv::bg_speed_default] + self[iv::bg_speed];
    self[bv::background_visible[1]] = 1;

    self[bv::background_index[2]] = self[iv::bg_bottom_r];
    self[bv::background_vtiled[2]] = 1;
    self[bv::background_htiled[2]] = 0;
    self[bv::background_x[2]] = c + 56 - self[bv::background_width[2]];
    self[bv::background_vspeed[2]] = self[iv::bg_speed_default] + self[iv::bg_speed];
    self[bv::background_visible[2]] = 1;

    self[bv::background_index[3]] = self[iv::bg_middle_l];
    self[bv::background_vtiled[3]] = 1;
    self[bv::background_htiled[3]] = 0;
    self[bv::background_x[3]] = c - 80 - 20;
    self[bv::background_vspeed[3]] = self[iv::bg_speed_default] * 2 + self[iv::bg_speed];
    self[bv::background_visible[3]] = 1;

    self[bv::background_index[4]] = self[iv::bg_middle_r];
    self[bv::background_vtiled[4]] = 1;
    self[bv::background_htiled[4]] = 0;
    self[bv::background_x[4]] = c + 80 + 20 - self[bv::background_width[4]];
    self[bv::background_vspeed[4]] = self[iv::bg_speed_default] * 2 + self[iv::bg_speed];
    self[bv::background_visible[4]] = 1;

    self[bv::background_index[5]] = self[iv::bg_top];
    self[bv::background_vtiled[5]] = 1;
    self[bv::background_htiled[5]] = 0;
    self[bv::background_x[5]] = c - 80 - self[bv::background_width[5]];
    self[bv::background_vspeed[5]] = self[iv::bg_speed_default] * 3 + self[iv::bg_speed];
    self[bv::background_visible[5]] = 1;

    self[bv::background_index[6]] = self[iv::bg_top];
    self[bv::background_vtiled[6]] = 1;
    self[bv::background_htiled[6]] = 0;
    self[bv::background_x[6]] = c + 80;
    self[bv::background_vspeed[6]] = self[iv::bg_speed_default] * 3 + self[iv::bg_speed];
    self[bv::background_visible[6]] = 1;
}

// The common speed moves by `bg_speed_inc` a step toward its target; the walls
// follow it, each depth a step faster. The stars keep their own speed.
QSL_EVENT(obj_controller_backgrounds, Step, 0) {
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
QSL_EVENT(obj_controller_backgrounds, Alarm, 0) {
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
