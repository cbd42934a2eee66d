// The stage backdrop shared by the story stage and the survival run: each stage's 18
// wall images, and the seven layers (the star field in the middle, three depths of
// walls on each side) laid out around the play column.
#pragma once

#include "qsl.h"

namespace stage_backdrop {

using namespace qsl;

// The stage's images are 18 in a row per stage, in this order for every stage.
constexpr int32_t kStageStride = game::bck::bck_2_bottom_l - game::bck::bck_1_bottom_l;
static_assert(game::bck::bck_6_top_b == game::bck::bck_1_top_b + 5 * kStageStride, "18 background images per stage");

struct StageImage {
    const GameVar* variable;
    int32_t first;  // the image of stage 1
};
inline const StageImage kStageImages[] = {
    {&iv::bg_top, game::bck::bck_1_top},
    {&iv::bg_top_b, game::bck::bck_1_top_b},
    {&iv::bg_middle_l, game::bck::bck_1_middle_l},
    {&iv::bg_middle_l_b_1, game::bck::bck_1_middle_l_b_1},
    {&iv::bg_middle_l_b_2, game::bck::bck_1_middle_l_b_2},
    {&iv::bg_middle_l_b_3, game::bck::bck_1_middle_l_b_3},
    {&iv::bg_middle_r, game::bck::bck_1_middle_r},
    {&iv::bg_middle_r_b_1, game::bck::bck_1_middle_r_b_1},
    {&iv::bg_middle_r_b_2, game::bck::bck_1_middle_r_b_2},
    {&iv::bg_middle_r_b_3, game::bck::bck_1_middle_r_b_3},
    {&iv::bg_bottom_l, game::bck::bck_1_bottom_l},
    {&iv::bg_bottom_l_b_1, game::bck::bck_1_bottom_l_b_1},
    {&iv::bg_bottom_l_b_2, game::bck::bck_1_bottom_l_b_2},
    {&iv::bg_bottom_l_b_3, game::bck::bck_1_bottom_l_b_3},
    {&iv::bg_bottom_r, game::bck::bck_1_bottom_r},
    {&iv::bg_bottom_r_b_1, game::bck::bck_1_bottom_r_b_1},
    {&iv::bg_bottom_r_b_2, game::bck::bck_1_bottom_r_b_2},
    {&iv::bg_bottom_r_b_3, game::bck::bck_1_bottom_r_b_3},
};

// The instance's wall-image variables set to stage `stage`'s images (1 to 6).
inline void SetStageImages(Frame& f, int32_t stage) {
    for (const StageImage& image : kStageImages) {
        f.self[*image.variable] = image.first + (stage - 1) * kStageStride;
    }
}

// The seven layers from the instance's image and speed variables, centred on `c`;
// each layer's x is worked out from its width once its image is set.
inline void LayOutLayers(Frame& f, const Value& c) {
    f.self[bv::background_index[0]] = f.self[iv::bg_stars];
    f.self[bv::background_vtiled[0]] = 1;
    f.self[bv::background_htiled[0]] = 0;
    f.self[bv::background_x[0]] = c - f.self[bv::background_width[0]] * 0.5;
    f.self[bv::background_vspeed[0]] = 0;
    f.self[bv::background_visible[0]] = 1;

    f.self[bv::background_index[1]] = f.self[iv::bg_bottom_l];
    f.self[bv::background_vtiled[1]] = 1;
    f.self[bv::background_htiled[1]] = 0;
    f.self[bv::background_x[1]] = c - 56;
    f.self[bv::background_vspeed[1]] = f.self[iv::bg_speed_default] + f.self[iv::bg_speed];
    f.self[bv::background_visible[1]] = 1;

    f.self[bv::background_index[2]] = f.self[iv::bg_bottom_r];
    f.self[bv::background_vtiled[2]] = 1;
    f.self[bv::background_htiled[2]] = 0;
    f.self[bv::background_x[2]] = c + 56 - f.self[bv::background_width[2]];
    f.self[bv::background_vspeed[2]] = f.self[iv::bg_speed_default] + f.self[iv::bg_speed];
    f.self[bv::background_visible[2]] = 1;

    f.self[bv::background_index[3]] = f.self[iv::bg_middle_l];
    f.self[bv::background_vtiled[3]] = 1;
    f.self[bv::background_htiled[3]] = 0;
    f.self[bv::background_x[3]] = c - 80 - 20;
    f.self[bv::background_vspeed[3]] = f.self[iv::bg_speed_default] * 2 + f.self[iv::bg_speed];
    f.self[bv::background_visible[3]] = 1;

    f.self[bv::background_index[4]] = f.self[iv::bg_middle_r];
    f.self[bv::background_vtiled[4]] = 1;
    f.self[bv::background_htiled[4]] = 0;
    f.self[bv::background_x[4]] = c + 80 + 20 - f.self[bv::background_width[4]];
    f.self[bv::background_vspeed[4]] = f.self[iv::bg_speed_default] * 2 + f.self[iv::bg_speed];
    f.self[bv::background_visible[4]] = 1;

    f.self[bv::background_index[5]] = f.self[iv::bg_top];
    f.self[bv::background_vtiled[5]] = 1;
    f.self[bv::background_htiled[5]] = 0;
    f.self[bv::background_x[5]] = c - 80 - f.self[bv::background_width[5]];
    f.self[bv::background_vspeed[5]] = f.self[iv::bg_speed_default] * 3 + f.self[iv::bg_speed];
    f.self[bv::background_visible[5]] = 1;

    f.self[bv::background_index[6]] = f.self[iv::bg_top];
    f.self[bv::background_vtiled[6]] = 1;
    f.self[bv::background_htiled[6]] = 0;
    f.self[bv::background_x[6]] = c + 80;
    f.self[bv::background_vspeed[6]] = f.self[iv::bg_speed_default] * 3 + f.self[iv::bg_speed];
    f.self[bv::background_visible[6]] = 1;
}

}  // namespace stage_backdrop
