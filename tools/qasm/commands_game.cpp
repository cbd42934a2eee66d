/*
 * Builds a small game image from assembler text. The helpers put together the code of each event,
 * AssembleGameCode and LinkedImage turn the pieces into an image description, and the object and
 * room chunks are added to it. The parts are tied together by position only: calls by place in
 * kFunctions, events by place in the code list, instances and rooms by place in their chunks.
 * Reordering one of these lists means changing the numbers that point into it.
 */
#include "commands_game.h"

#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "qasm_snippets.h"
#include "sample_game.h"

namespace qasm {

namespace {

// call.i K(n): functions by index; selector.bK: builtin variables by index.
const std::vector<std::string> kFunctions = {
    "", "show_debug_message", "instance_create", "instance_number", "instance_destroy", "room_goto", "game_end"};
// In the code below, b1 is alarm and b2 is room.
const std::vector<std::string> kBuiltins = {"", "alarm", "room"};

// The position of obj_item in the object chunk, where obj_ctrl is 0.
constexpr int kItem = 1;

// Call(2, 3) gives "call.i 2(3)", which is instance_create with three arguments.
std::string Call(int function, int arguments) {
    return "call.i " + std::to_string(function) + "(" + std::to_string(arguments) + ")\n";
}

// instance_create(x, y, obj_item): arguments pushed last first.
std::string CreateItem(int x, int y) {
    return PushArgument(kItem) + PushArgument(y) + PushArgument(x) + Call(2, 3) + "popz.v\n";
}

// The result of instance_number stays on the stack and becomes the argument of show_debug_message;
// popz then drops what that call returns.
std::string ShowItemCount() { return PushArgument(kItem) + Call(3, 1) + Call(1, 1) + "popz.v\n"; }

}  // namespace

dataimage::GameImageDesc CommandsGame() {
    const std::string ctrlCreate =
        CreateItem(64, 32) + CreateItem(96, 32) + ShowItemCount() + SetElement("self.b1", 0, 2);
    // The argument 1 for room_goto is rm_two's position in the room chunk. The alarm set here goes
    // off in that room because obj_ctrl is persistent.
    const std::string ctrlAlarm0 =
        ShowItemCount() + SetElement("self.b1", 1, 2) + PushArgument(1) + Call(5, 1) + "popz.v\n";
    const std::string ctrlAlarm1 = ShowText("game over") + Call(6, 0) + "popz.v\n";
    const std::string ctrlRoomStart = ShowText("room start") + Show("builtin.b2");
    const std::string ctrlRoomEnd = ShowText("room end");
    const std::string itemCreate = ShowText("item created");
    const std::string itemStep = Call(4, 0) + "popz.v\n";
    const std::string itemDestroy = ShowText("item destroyed");
    const SampleGameCode parts = AssembleGameCode({{"gml_Object_obj_ctrl_Create_0", ctrlCreate},
                                                   {"gml_Object_obj_ctrl_Alarm_0", ctrlAlarm0},
                                                   {"gml_Object_obj_ctrl_Alarm_1", ctrlAlarm1},
                                                   {"gml_Object_obj_ctrl_Other_4", ctrlRoomStart},
                                                   {"gml_Object_obj_ctrl_Other_5", ctrlRoomEnd},
                                                   {"gml_Object_obj_item_Create_0", itemCreate},
                                                   {"gml_Object_obj_item_Step_0", itemStep},
                                                   {"gml_Object_obj_item_Destroy_0", itemDestroy}},
                                                  kFunctions, kBuiltins);
    dataimage::GameImageDesc d = LinkedImage(parts);
    d.header.version = 15;
    d.header.projectName = "CommandsGame";
    d.header.displayName = "Commands game";
    d.header.roomOrder = {0, 1};
    d.header.lastInstanceId = 100001;
    d.options = dataimage::OptionsDesc{};
    d.instanceCount = 0;

    dataimage::ObjectDesc ctrl;
    ctrl.name = "obj_ctrl";
    ctrl.persistent = true;
    // The index is the event type, and each pair is the subtype and the position in the code list
    // above: {1, 2} under type 2 makes Alarm 1 run entry 2.
    ctrl.events[0] = {{0, 0}};
    ctrl.events[2] = {{0, 1}, {1, 2}};
    ctrl.events[7] = {{4, 3}, {5, 4}};
    dataimage::ObjectDesc item;
    item.name = "obj_item";
    item.events[0] = {{0, 5}};
    item.events[3] = {{0, 6}};
    item.events[1] = {{0, 7}};
    d.customChunks.push_back(dataimage::ObjectChunk({ctrl, item}, d.header.version));

    dataimage::RoomDesc one;
    one.name = "rm_one";
    one.speed = 30;
    // Places object 0, obj_ctrl, with the id that the header gives as the last one in use.
    one.instances = {{32, 100, 0, 100001}};
    dataimage::RoomDesc two;
    two.name = "rm_two";
    two.speed = 30;
    d.customChunks.push_back(dataimage::RoomChunk({one, two}));
    return d;
}

}  // namespace qasm
