// Small pieces of assembly the test games share. Each assumes that function 1
// (call.i 1) is show_debug_message.
#pragma once

#include <string>

namespace qasm {

// Shows a variable: "push.v SEL.bK" then the call.
inline std::string Show(const std::string& reference) { return "push.v " + reference + "\ncall.i 1(1)\npopz.v\n"; }
// Shows a text.
inline std::string ShowText(const std::string& text) {
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i 1(1)\npopz.v\n";
}
// variable[index] = value (an integer).
inline std::string SetElement(const std::string& reference, int index, int value) {
    return "push.i " + std::to_string(index) + "\npush.i " + std::to_string(value) + "\nconv.i.v\npop.i.v " +
           reference + "[]\n";
}
// Pushes an integer argument.
inline std::string PushArgument(int value) { return "push.i " + std::to_string(value) + "\nconv.i.v\n"; }

}  // namespace qasm
