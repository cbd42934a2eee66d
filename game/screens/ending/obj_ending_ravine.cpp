// A ravine wall of the ending's first scene: it opens through its eight frames in
// 350 steps and stays on the last. The controller places and moves it.
#include "qsl.h"

using namespace qsl;

QSL_EVENT(obj_ending_ravine, Create) { self[bv::image_speed] = 0.02; }

QSL_EVENT(obj_ending_ravine, Step) {
    if (self[bv::image_index] >= 7) {
        self[bv::image_speed] = 0;
        self[bv::image_index] = 7;
    }
}
