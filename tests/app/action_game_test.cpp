// A game built only from drag-and-drop actions, run by the program: moves, instance
// creation, alarms, the score, a caption, drawing and a sound. What it prints and
// the events it runs, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_image_audio.h"
#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "program_fixture.h"
#include "qasm_snippets.h"
#include "sample_game.h"
#include "support/program/frames.h"

namespace action_game_tests {

using program_frames::Int;
using program_test::Lines;
using program_test::ProgramRun;
using program_test::ProgramTest;
using program_test::ReadFile;

const std::vector<std::string> kFunctions = {"",
                                             "show_debug_message",
                                             "action_set_caption",
                                             "action_set_score",
                                             "action_set_relative",
                                             "action_create_object",
                                             "action_sound",
                                             "action_set_alarm",
                                             "action_end_game",
                                             "action_color",
                                             "action_draw_rectangle",
                                             "action_draw_text",
                                             "action_move",
                                             "action_kill_object"};
const std::vector<std::string> kBuiltins = {"", "score", "x"};

std::string Call(const std::string& name, int arguments) {
    for (size_t k = 1; k < kFunctions.size(); ++k) {
        if (kFunctions[k] == name) {
            return "call.i " + std::to_string(k) + "(" + std::to_string(arguments) + ")\npopz.v\n";
        }
    }
    ADD_FAILURE() << name;
    return "";
}
std::string Str(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }

// An action call: the arguments are pushed last first.
std::string Action(const std::string& name, const std::vector<std::string>& arguments) {
    std::string code;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) code += *it;
    return code + Call(name, static_cast<int>(arguments.size()));
}

constexpr int kItem = 1;

std::vector<uint8_t> ActionGame() {
    // The controller: a caption and a score; relative on, an item 64, 32 from
    // itself; the score raised by 5 after the item's Create (the flag is its own
    // again); a sound; an alarm.
    const std::string ctrlCreate =
        Action("action_set_caption", {Int(1), Str("Points: "), Int(0), Str(""), Int(0), Str("")}) +
        Action("action_set_score", {Int(10)}) + Action("action_set_relative", {Int(1)}) +
        Action("action_create_object", {Int(kItem), Int(64), Int(32)}) + Action("action_set_score", {Int(5)}) +
        qasm::Show("builtin.b1") + Action("action_sound", {Int(0), Int(0)}) +
        Action("action_set_alarm", {Int(3), Int(0)});
    // Alarm 0: the flag is off again; the score set, then the end of the game.
    const std::string ctrlAlarm0 = qasm::ShowText("alarm") + Action("action_set_score", {Int(1)}) +
                                   qasm::Show("builtin.b1") + Action("action_set_alarm", {Int(1), Int(1)});
    const std::string ctrlAlarm1 = qasm::ShowText("game over") + Action("action_end_game", {});
    const std::string ctrlDraw = Action("action_color", {Int(255)}) +
                                 Action("action_draw_rectangle", {Int(0), Int(0), Int(10), Int(10), Int(0)}) +
                                 Action("action_draw_text", {Str("Score:#"), Int(10), Int(10)});
    // The item moves right at 4 pixels a step and destroys itself at its alarm.
    const std::string itemCreate = qasm::Show("self.b2") + Action("action_move", {Str("000001000"), Int(4)}) +
                                   Action("action_set_alarm", {Int(2), Int(0)});
    const std::string itemStep = qasm::Show("self.b2");
    const std::string itemAlarm0 = Action("action_kill_object", {});
    const std::string itemDestroy = qasm::ShowText("item destroyed");
    const qasm::SampleGameCode parts = qasm::AssembleGameCode({{"gml_Object_obj_ctrl_Create_0", ctrlCreate},
                                                               {"gml_Object_obj_ctrl_Alarm_0", ctrlAlarm0},
                                                               {"gml_Object_obj_ctrl_Alarm_1", ctrlAlarm1},
                                                               {"gml_Object_obj_ctrl_Draw_0", ctrlDraw},
                                                               {"gml_Object_obj_item_Create_0", itemCreate},
                                                               {"gml_Object_obj_item_Step_0", itemStep},
                                                               {"gml_Object_obj_item_Alarm_0", itemAlarm0},
                                                               {"gml_Object_obj_item_Destroy_0", itemDestroy}},
                                                              kFunctions, kBuiltins);
    dataimage::GameImageDesc d = qasm::LinkedImage(parts);
    d.header.version = 15;
    d.header.projectName = "ActionGame";
    d.header.displayName = "Action game";
    d.header.roomOrder = {0};
    d.header.lastInstanceId = 100001;
    d.options = dataimage::OptionsDesc{};
    d.instanceCount = 0;

    dataimage::SoundDesc beep;
    beep.name = "snd_beep";
    beep.fileName = "snd_beep.wav";
    beep.group = 1;  // preloaded
    beep.audoIndex = 0;
    d.customChunks.push_back(dataimage::SoundChunk({beep}));
    d.customChunks.push_back(dataimage::AudioChunk({dataimage::ToneWav(4410)}));

    dataimage::ObjectDesc ctrl;
    ctrl.name = "obj_ctrl";
    ctrl.events[0] = {{0, 0}};          // Create
    ctrl.events[2] = {{0, 1}, {1, 2}};  // Alarm 0, Alarm 1
    ctrl.events[8] = {{0, 3}};          // Draw
    dataimage::ObjectDesc item;
    item.name = "obj_item";
    item.events[0] = {{0, 4}};
    item.events[3] = {{0, 5}};
    item.events[2] = {{0, 6}};
    item.events[1] = {{0, 7}};
    d.customChunks.push_back(dataimage::ObjectChunk({ctrl, item}, d.header.version));

    dataimage::RoomDesc room;
    room.name = "rm_actions";
    room.width = 320;
    room.height = 240;
    room.speed = 30;
    room.instances = {{32, 100, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return dataimage::BuildGameImage(d);
}

TEST_F(ProgramTest, AGameOfActionsPrintsAndRunsItsEventsInOrder) {
    const auto game = Write("actions.win", ActionGame());
    const ProgramRun run = Velmor(
        {"-game", game.string(), "-frames", "60", "-virtualclock", "-eventtrace", (folder_ / "trace.txt").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // The item starts 64, 32 from the controller (at 32, 100) and shows its x in
    // its one Step (its alarm of 2 destroys it before the next); the score is
    // 10 + 5, then 1.
    EXPECT_EQ(run.output, Lines({"96", "15", "96", "item destroyed", "alarm", "1", "game over"})) << run.out;
    const std::vector<std::string> trace = {
        "0 0 0 0 100001 100001",  // the controller's Create
        "0 1 0 0 100002 100002",  // the item it creates, inside it
        "0 1 3 0 100002 100002",  // step 0: the item's Step
        "0 0 8 0 100001 100001",  // the controller's Draw
        "1 1 2 0 100002 100002",  // step 1: the item's alarm
        "1 1 1 0 100002 100002",  // its Destroy
        "1 0 8 0 100001 100001",
        "2 0 2 0 100001 100001",  // step 2: the controller's Alarm 0 sets Alarm 1 to 1,
        "2 0 2 1 100001 100001",  // which the same pass counts down: it ends the game
    };
    EXPECT_EQ(ReadFile(folder_ / "trace.txt"), Lines(trace));
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
}

}  // namespace action_game_tests
