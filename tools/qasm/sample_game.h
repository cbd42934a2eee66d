// A small game in bytecode that shows through show_debug_message what its code
// computes: string concatenation, numbers in their text form, a recursive script,
// arguments and return values, script_execute, globals, locals, instance variables
// set in Create and read in Step, and a with-block over several instances. Tests
// run it through the runner and the program; the loader's fuzzer starts from it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data_image_writer.h"
#include "qasm.h"

namespace qasm {

// A name the code uses and every place that uses it: a function (the call's
// instruction) or a variable (the push or pop that names it), as the FUNC and VARI
// chunks link them. For variables: the instance type (-5 global, -7 local, -1 an
// instance's) and the slot, or -6 for a builtin variable named by its name.
struct SampleLink {
    std::string name;
    bool function = false;
    int32_t instanceType = -1;
    int32_t variableId = 0;
    std::vector<std::pair<int32_t, int32_t>> refs;  // {code index, word of the instruction}
};

// The game's code: the assembled programs in code-index order (0 scr_fact, 1
// scr_add, 2 and 3 the controller's Create and Step, 4 and 5 the item's Create and
// Step) with their string literals, and the links. The scripts are scr_fact (code
// 0) and scr_add (code 1); the controller is object 0, the item object 1; the one
// room holds the controller (id 100001) and three items (100002 .. 100004) in that
// order; 2 global, 2 instance and 1 local slot (code 2 has one local).
struct SampleGameCode {
    std::vector<std::pair<std::string, Program>> programs;
    std::vector<SampleLink> links;
};
SampleGameCode SampleGameCodeParts();

// Assembles (code name, text) programs in code-index order. The programs name
// functions as call.i K(n), K an index of `functionNames` (from 1), and builtin
// variables as selector.bK, K an index of `builtinNames` (from 1); the links tie
// each name to every place that uses it.
SampleGameCode AssembleGameCode(const std::vector<std::pair<std::string, std::string>>& code,
                                const std::vector<std::string>& functionNames,
                                const std::vector<std::string>& builtinNames);
// The programs wrapped as an image description (WrapImage) with every link in its
// FUNC or VARI chunk.
dataimage::GameImageDesc LinkedImage(const SampleGameCode& parts);

// The game as an image description: two scripts, a controller object and an item
// object with Create and Step events, one room with the controller and three
// items. Every function and variable the code names is linked by name through the
// FUNC and VARI chunks. The image has the new code format (version 15).
dataimage::GameImageDesc SampleGame();

// The lines show_debug_message prints when the game runs `frames` frames.
std::vector<std::string> SampleGameOutput(int frames);

}  // namespace qasm
