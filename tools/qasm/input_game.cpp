/*
 * Builds a one-room game image whose single object prints the keyboard and mouse state as one line
 * in every Step. StepCode writes the assembler text, keeping one growing string on the stack and
 * appending a field at a time. InputGame assembles and links that text, then adds the object and
 * the room that holds it. Functions and builtin variables are numbered by their place in the two
 * lists, so those orders must match the numbers in StepCode.
 */
#include "input_game.h"

#include <string>
#include <utility>

#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "sample_game.h"

namespace qasm {

namespace {

// call.i K(n): 1 show_debug_message, 2 string, 3 keyboard_check_pressed,
// 4 keyboard_check; selector.bK: the builtin variable kBuiltins[K].
const std::vector<std::string> kFunctions = {"", "show_debug_message", "string", "keyboard_check_pressed",
                                             "keyboard_check"};
const std::vector<std::string> kBuiltins = {"",        "keyboard_lastkey", "keyboard_key", "keyboard_string",
                                            "mouse_x", "mouse_y",          "mouse_button"};

// Appends "|" and then the text of what `push` leaves on the stack.
std::string Field(const std::string& push) {
    // Expects the text so far on top of the stack. The code in `push` must leave exactly one
    // value, which string() converts before it is added.
    return "push.s \"|\"\nconv.s.v\nadd.v.v\n" + push + "call.i 2(1)\nadd.v.v\n";
}
std::string Variable(int k) { return "push.v builtin.b" + std::to_string(k) + "\n"; }
// Check(4, 'H') pushes 72, the key code, and converts it to a variable, the form in which calls
// take their arguments.
std::string Check(int function, int key) {
    return "push.i " + std::to_string(key) + "\nconv.i.v\ncall.i " + std::to_string(function) + "(1)\n";
}

std::string StepCode() {
    // The first field has no "|" in front and starts the string that each Field adds to.
    std::string c = Variable(1) + "call.i 2(1)\n";                         // string(keyboard_lastkey)
    c += Field(Variable(2));                                               // keyboard_key
    c += Field(Check(3, 1));                                               // keyboard_check_pressed(vk_anykey)
    c += Field(Check(4, 'H'));                                             // keyboard_check(ord("H"))
    c += Field(Variable(4));                                               // mouse_x
    c += Field(Variable(5));                                               // mouse_y
    c += Field(Variable(6));                                               // mouse_button
    // keyboard_string is text already, so it is added without string(). It comes last, so a "|"
    // typed by the player cannot shift the other fields.
    c += "push.s \"|\"\nconv.s.v\nadd.v.v\n" + Variable(3) + "add.v.v\n";  // keyboard_string
    c += "call.i 1(1)\npopz.v\n";
    return c;
}

}  // namespace

dataimage::GameImageDesc InputGame() {
    const SampleGameCode parts = AssembleGameCode({{"gml_Object_obj_input_Step_0", StepCode()}}, kFunctions, kBuiltins);
    dataimage::GameImageDesc d = LinkedImage(parts);
    d.header.version = 15;
    d.header.projectName = "InputGame";
    d.header.displayName = "Input game";
    d.header.windowWidth = 320;
    d.header.windowHeight = 240;
    d.header.roomOrder = {0};
    d.options = dataimage::OptionsDesc{};
    d.instanceCount = 0;

    dataimage::ObjectDesc input;
    input.name = "obj_input";
    // Type 3 is Step; the pair is subtype 0 and code entry 0, the only one assembled.
    input.events[3] = {{0, 0}};
    d.customChunks.push_back(dataimage::ObjectChunk({input}, d.header.version));

    dataimage::RoomDesc room;
    room.name = "rm_input";
    room.caption = "Input";
    room.width = 320;
    room.height = 240;
    room.speed = 30;
    room.instances = {{0, 0, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return d;
}

}  // namespace qasm
