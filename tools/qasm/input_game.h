// A bytecode game that prints, every step, what its code reads of the input:
// keyboard_lastkey, keyboard_key, keyboard_check_pressed(vk_anykey),
// keyboard_check(ord("H")), mouse_x, mouse_y, mouse_button and keyboard_string,
// joined by "|" on one line. Tests type into its window and compare a recorded run
// with its playback.
#pragma once

#include "data_image_writer.h"

namespace qasm {

// One controller object (obj_input: Step) in one room "rm_input" (speed 30) of the
// project "InputGame", shown as "Input game". New code format.
dataimage::GameImageDesc InputGame();

}  // namespace qasm
