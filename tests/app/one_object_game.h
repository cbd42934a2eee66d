// The smallest whole game the program tests build on: one object, obj_main, placed
// once (instance 100001) in the one room, rm_main, its events written in assembly.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data_image_writer.h"

namespace program_test {

struct OneObjectGame {
    // call.i K in the code names functions[K] (from 1).
    OneObjectGame(std::string project, std::string create, std::vector<std::string> functions)
        : project(std::move(project)), create(std::move(create)), functions(std::move(functions)) {}

    std::string project;  // names the save area too
    std::string displayName = "Game";
    std::string create;  // obj_main's Create event
    std::string step;    // its Step event, when not empty
    // Its Other events (number, code), in the order given.
    std::vector<std::pair<int32_t, std::string>> other;
    std::vector<std::string> functions;
    std::vector<std::string> builtins = {""};  // selector.bK names builtins[K] (from 1)
    uint32_t globals = 0;                      // global variable slots
    int32_t roomSpeed = 30;                    // steps a second
};

// The game's description, for a test that adds chunks of its own before building it.
dataimage::GameImageDesc OneObjectGameDesc(const OneObjectGame& game);
std::vector<uint8_t> BuildOneObjectGame(const OneObjectGame& game);

}  // namespace program_test
