/*
 * Turns a test's few assembly strings and settings into a whole game image. The code entries are
 * listed first: Create, then Step if there is one, then the Other events. The object's event table
 * refers to them by their position in that list. The object and room chunks are added to the
 * linked image, and the byte form is the same description written out.
 */
#include "one_object_game.h"

#include <utility>

#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "sample_game.h"

namespace program_test {

dataimage::GameImageDesc OneObjectGameDesc(const OneObjectGame& game) {
    std::vector<std::pair<std::string, std::string>> code = {{"gml_Object_obj_main_Create_0", game.create}};
    if (!game.step.empty()) code.emplace_back("gml_Object_obj_main_Step_0", game.step);
    for (const auto& [number, text] : game.other)
        code.emplace_back("gml_Object_obj_main_Other_" + std::to_string(number), text);
    dataimage::GameImageDesc d = qasm::LinkedImage(qasm::AssembleGameCode(code, game.functions, game.builtins));
    d.header.version = 15;
    d.header.projectName = game.project;
    d.header.displayName = game.displayName;
    d.header.roomOrder = {0};
    // The same id as the instance placed in the room below.
    d.header.lastInstanceId = 100001;
    d.options = dataimage::OptionsDesc{};
    d.globalCount = game.globals;
    d.instanceCount = 0;
    dataimage::ObjectDesc main;
    main.name = "obj_main";
    main.events[0] = {{0, 0}};                          // Create: code 0
    if (!game.step.empty()) main.events[3] = {{0, 1}};  // Step: code 1
    // Must follow the order in which the code list was filled: two Other events get codes 2 and 3
    // after a Step, 1 and 2 without one.
    int32_t next = game.step.empty() ? 1 : 2;
    for (const auto& entry : game.other) main.events[7].push_back({entry.first, next++});  // Other
    d.customChunks.push_back(dataimage::ObjectChunk({main}, d.header.version));
    dataimage::RoomDesc room;
    room.name = "rm_main";
    room.speed = game.roomSpeed;
    room.instances = {{0, 0, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return d;
}

std::vector<uint8_t> BuildOneObjectGame(const OneObjectGame& game) {
    return dataimage::BuildGameImage(OneObjectGameDesc(game));
}

}  // namespace program_test
