#include "variables_game.h"

#include <utility>

#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "qasm_snippets.h"
#include "sample_game.h"

namespace qasm {

namespace {

// call.i 1(n) is show_debug_message; selector.bK is the builtin variable kBuiltins[K].
const std::vector<std::string> kFunctions = {"", "show_debug_message"};
const std::vector<std::string> kBuiltins = {
    "",                   // 0
    "score",              // 1
    "x",                  // 2
    "direction",          // 3
    "speed",              // 4
    "vspeed",             // 5
    "lives",              // 6
    "health",             // 7
    "view_xview",         // 8
    "background_x",       // 9
    "room_speed",         // 10
    "room",               // 11
    "instance_count",     // 12
    "id",                 // 13
    "alarm",              // 14
    "depth",              // 15
    "room_caption",       // 16
    "game_project_name",  // 17
    "instance_id",        // 18
    "timeline_running",   // 19
    "image_single",       // 20
    "image_speed",        // 21
    "y",                  // 22
};

// Shows element `index` of an array variable.
std::string ShowElement(const std::string& reference, int index) {
    return "push.i " + std::to_string(index) + "\npush.v " + reference + "[]\ncall.i 1(1)\npopz.v\n";
}

std::string CreateCode() {
    std::string c;
    // score = 10; score += 5
    c += "push.i 10\npop.v.i builtin.b1\npush.v builtin.b1\npush.i 5\nadd.i.v\npop.v.v builtin.b1\n";
    c += Show("builtin.b1");  // 15
    // x = 3.5; then x += 10
    c += "push.d 3.5\npop.v.d self.b2\n" + Show("self.b2");                          // 3.50
    c += "push.v self.b2\npush.i 10\nadd.i.v\npop.v.v self.b2\n" + Show("self.b2");  // 13.50
    // direction = 90; speed = 2: vspeed follows
    c += "push.i 90\npop.v.i self.b3\npush.i 2\npop.v.i self.b4\n" + Show("self.b5");  // -2
    // lives = 3, then 0: No More Lives runs once
    c += "push.i 3\npop.v.i builtin.b6\n" + Show("builtin.b6");  // 3
    c += "push.i 0\npop.v.i builtin.b6\n";                       // "no more lives"
    c += "push.i -1\npop.v.i builtin.b6\n";                      // nothing more
    // health = 0.5
    c += "push.d 0.5\npop.v.d builtin.b7\n" + Show("builtin.b7");  // 0.50
    // view_xview[9] = 12 writes view 0; background_x[2] = 4
    c += SetElement("builtin.b8", 9, 12) + ShowElement("builtin.b8", 0);  // 12
    c += SetElement("builtin.b9", 2, 4) + ShowElement("builtin.b9", 2);   // 4
    c += Show("builtin.b10");                                             // 30
    c += Show("builtin.b11");                                             // 0
    c += Show("builtin.b12");                                             // 1
    c += Show("self.b13");                                                // 100001
    // alarm[12] = 7 is alarm 0
    c += SetElement("self.b14", 12, 7) + ShowElement("self.b14", 0);  // 7
    c += "push.i -5\npop.v.i self.b15\n" + Show("self.b15");          // -5
    c += Show("builtin.b16");                                         // Variables
    c += Show("builtin.b17");                                         // VariablesGame
    c += ShowElement("builtin.b18", 1);                               // -4: one instance
    c += "push.d 0.5\npop.v.d self.b19\n" + Show("self.b19");         // 0
    c += "push.i -1\npop.v.i self.b20\n" + Show("self.b21");          // 1
    // The alarm chain starts in two steps.
    c += SetElement("self.b14", 0, 2);
    return c;
}

// Alarm 0: the line, y, then alarm 1 in two steps. Alarm 1: the line, y, then
// alarm 0 in one step.
std::string AlarmCode(int alarm, int next, int steps) {
    return ShowText("alarm " + std::to_string(alarm)) + Show("self.b22") + SetElement("self.b14", next, steps);
}

}  // namespace

dataimage::GameImageDesc VariablesGame() {
    const SampleGameCode parts = AssembleGameCode({{"gml_Object_obj_ctrl_Create_0", CreateCode()},
                                                   {"gml_Object_obj_ctrl_Alarm_0", AlarmCode(0, 1, 2)},
                                                   {"gml_Object_obj_ctrl_Alarm_1", AlarmCode(1, 0, 1)},
                                                   {"gml_Object_obj_ctrl_Other_6", ShowText("no more lives")}},
                                                  kFunctions, kBuiltins);
    dataimage::GameImageDesc d = LinkedImage(parts);
    d.header.version = 15;
    d.header.projectName = "VariablesGame";
    d.header.displayName = "Variables game";
    d.header.roomOrder = {0};
    d.options = dataimage::OptionsDesc{};
    d.instanceCount = 0;

    dataimage::ObjectDesc ctrl;
    ctrl.name = "obj_ctrl";
    ctrl.events[0] = {{0, 0}};
    ctrl.events[2] = {{0, 1}, {1, 2}};
    ctrl.events[7] = {{6, 3}};
    d.customChunks.push_back(dataimage::ObjectChunk({ctrl}, d.header.version));

    dataimage::RoomDesc room;
    room.name = "rm_vars";
    room.caption = "Variables";
    room.speed = 30;
    room.instances = {{32, 100, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return d;
}

std::vector<std::string> VariablesGameOutput(int frames) {
    std::vector<std::string> lines = {
        "15", "3.50", "13.50",  "-2", "3",  "no more lives", "0.50",          "12", "4", "30",
        "0",  "1",    "100001", "7",  "-5", "Variables",     "VariablesGame", "-4", "0", "1"};
    // Each step the alarms count down before the instance moves 2 up (vspeed -2):
    // alarm 0 fires in steps 2, 4, 6 ..., alarm 1 in steps 3, 5 ...; y is 100 less
    // 2 for every step before.
    for (int step = 2; step <= frames; ++step) {
        lines.emplace_back(step % 2 == 0 ? "alarm 0" : "alarm 1");
        lines.emplace_back(std::to_string(100 - 2 * (step - 1)));
    }
    return lines;
}

}  // namespace qasm
