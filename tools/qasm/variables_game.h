// A bytecode game that reads and writes builtin variables from its own code and
// prints what it finds with show_debug_message: the score, position and motion,
// lives (running out raises No More Lives), health, a view and a background
// element past the end of their arrays, the room, its speed and caption, the
// instance count and ids, alarms (alarm[12] is alarm 0), depth, the project name,
// and an alarm chain over several frames whose lines show the instance moving.
#pragma once

#include <string>
#include <vector>

#include "data_image_writer.h"

namespace qasm {

// One controller object (obj_ctrl: Create, Alarm 0, Alarm 1, Other 6) placed at
// (32, 100) in one room "rm_vars" (caption "Variables", speed 30); the project is
// "VariablesGame". New code format.
dataimage::GameImageDesc VariablesGame();

// The lines show_debug_message prints when the game runs `frames` frames.
std::vector<std::string> VariablesGameOutput(int frames);

}  // namespace qasm
