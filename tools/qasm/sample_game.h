// A small game in bytecode that shows through show_debug_message what its code
// computes: string concatenation, numbers in their text form, a recursive script,
// arguments and return values, script_execute, globals, locals, instance variables
// set in Create and read in Step, and a with-block over several instances. Tests
// run it through the runner and the program; the loader's fuzzer starts from it.
#pragma once

#include <string>
#include <vector>

#include "data_image_writer.h"

namespace qasm {

// The game as an image description: two scripts, a controller object and an item
// object with Create and Step events, one room with the controller and three
// items. Every function and variable the code names is linked by name through the
// FUNC and VARI chunks. The image has the new code format (version 15).
dataimage::GameImageDesc SampleGame();

// The lines show_debug_message prints when the game runs `frames` frames.
std::vector<std::string> SampleGameOutput(int frames);

}  // namespace qasm
