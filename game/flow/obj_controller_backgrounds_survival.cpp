// The survival run's backdrop: the normal (not the boss battle's) images of the
// current boss's stage, laid out as the story stage's backdrop. The common speed
// eases from 1 toward its target of 3 at the start of the run (the end of the run
// sets a slower one).
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_controller_backgrounds_survival, Create) {
    self[iv::bg_state] = 1;
    self[iv::bg_speed_default] = 0.1;
    self[iv::bg_speed] = 1;
    self[iv::bg_speed_new] = 3;
    self[iv::bg_speed_inc] = 0.01;
    call(scr::survival_set_background, self[iv::bg_state]);
}

// The common speed moves by `bg_speed_inc` a step toward its target; the walls
// follow it, each depth a step faster. The stars keep their own speed.
QSL_EVENT(obj_controller_backgrounds_survival, Step) {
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
