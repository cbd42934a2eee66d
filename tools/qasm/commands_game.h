// A bytecode game that uses the instance, room and game commands: a persistent
// controller creates two items, which destroy themselves in their first Step; an
// alarm then moves the controller to the second room, and a second alarm there
// ends the game. Every event prints a line with show_debug_message.
#pragma once

#include <string>
#include <vector>

#include "data_image_writer.h"

namespace qasm {

// obj_ctrl (persistent; Create, Alarm 0, Alarm 1, Room Start, Room End) placed as
// instance 100001 in "rm_one"; obj_item (Create, Step, Destroy); a second room
// "rm_two". The header's last instance id is 100001. New code format.
dataimage::GameImageDesc CommandsGame();

}  // namespace qasm
