// The step's input state: the window procedure's handlers write the pending copy,
// each step's latch publishes it. Cases run as scripts of handler calls and steps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "input/io.h"

namespace io_state_test {

// A fresh input state past its first latch (which drops anything before it).
class InputState : public ::testing::Test {
protected:
    void SetUp() override {
        IO_Start();
        IO_Update();
    }
    void TearDown() override { IO_End(); }
};

std::string Typed() { return IO_GetKeyboardString(); }

struct HandlerCase {
    const char* name;
    std::function<void()> run;  // handler calls, steps and expectations
};

const std::vector<HandlerCase>& HandlerCases() {
    static const std::vector<HandlerCase> cases = {
        {"a held key: pressed in the first step only, down throughout, released after the key-up",
         [] {
             // The second argument tells a repeat from a first press. False sets the pressed edge
             // as well as the down flag; true, in the second step, leaves only the down flag.
             IO_OnKeyDown('A', false);
             IO_Update();
             EXPECT_TRUE(IO_KeyPressed('A'));
             EXPECT_TRUE(IO_KeyDown('A'));
             IO_OnKeyDown('A', true);
             IO_Update();
             EXPECT_FALSE(IO_KeyPressed('A'));
             EXPECT_TRUE(IO_KeyDown('A'));
             IO_Update();
             EXPECT_TRUE(IO_KeyDown('A'));
             IO_OnKeyUp('A');
             IO_Update();
             EXPECT_FALSE(IO_KeyDown('A'));
             EXPECT_TRUE(IO_KeyReleased('A'));
             IO_Update();
             EXPECT_FALSE(IO_KeyReleased('A'));
         }},
        {"auto-repeat keeps the key down and current but never presses again",
         [] {
             IO_OnKeyDown('A', false);
             IO_OnKeyDown('B', false);
             IO_OnKeyUp('B');
             IO_Update();
             IO_OnKeyDown('A', true);
             IO_Update();
             EXPECT_FALSE(IO_KeyPressed('A'));
             EXPECT_TRUE(IO_KeyDown('A'));
             EXPECT_EQ(IO_GetLastKey(), 'A');
             EXPECT_EQ(IO_GetCurrentKey(), 'A');
         }},
        {"a repeat of a key not held yet is down but not pressed",
         [] {
             IO_OnKeyDown('C', true);
             IO_Update();
             EXPECT_TRUE(IO_KeyDown('C'));
             EXPECT_FALSE(IO_KeyPressed('C'));
         }},
        {"left Shift presses both the generic and the sided code; the last key is the sided one",
         [] {
             IO_OnKeyDown(16, false);
             IO_OnKeyDown(160, false);
             IO_Update();
             EXPECT_TRUE(IO_KeyPressed(16));
             EXPECT_TRUE(IO_KeyPressed(160));
             EXPECT_EQ(IO_GetLastKey(), 160);
         }},
        {"holding A and tapping B gives the current key back to A, releasing A then gives 0",
         [] {
             // Pressing a key remembers the one that was current. With A then B, releasing B
             // returns to A; releasing A, with nothing left to return to, gives 0.
             IO_OnKeyDown('A', false);
             IO_OnKeyDown('B', false);
             IO_Update();
             EXPECT_EQ(IO_GetCurrentKey(), 'B');
             IO_OnKeyUp('B');
             IO_Update();
             EXPECT_EQ(IO_GetCurrentKey(), 'A');
             IO_OnKeyUp('A');
             IO_Update();
             EXPECT_EQ(IO_GetCurrentKey(), 0);
         }},
        {"once B has repeated, B is its own previous key and releasing it gives 0",
         [] {
             // The current key and the one before it are kept apart from the down flags. The
             // repeat makes the pair B and B, so the release of B cannot return to A, although A
             // is still held.
             IO_OnKeyDown('A', false);
             IO_OnKeyDown('B', false);
             IO_OnKeyDown('B', true);
             IO_OnKeyUp('B');
             IO_Update();
             EXPECT_EQ(IO_GetCurrentKey(), 0);
             EXPECT_TRUE(IO_KeyDown('A'));
         }},
        {"releasing A first while B is current leaves B current",
         [] {
             IO_OnKeyDown('A', false);
             IO_OnKeyDown('B', false);
             IO_OnKeyUp('A');
             IO_Update();
             EXPECT_EQ(IO_GetCurrentKey(), 'B');
         }},
        {"a key pressed and released within one step is pressed and released, not down",
         [] {
             // Edges gather in the pending copy until the latch, so a tap shorter than a step is
             // not lost. The key-up clears the down flag but keeps the pressed edge.
             IO_OnKeyDown('K', false);
             IO_OnKeyUp('K');
             IO_Update();
             EXPECT_TRUE(IO_KeyPressed('K'));
             EXPECT_TRUE(IO_KeyReleased('K'));
             EXPECT_FALSE(IO_KeyDown('K'));
         }},
        {"a click within one step is released but not pressed",
         [] {
             // Buttons differ from keys here: the button-up takes away the press that was not yet
             // latched. Code that must see short clicks has to ask for the release. The last
             // button stays 1 after the current one falls to 0.
             IO_OnMouseDown(1, 3, 4);
             IO_OnMouseUp(1, 3, 4);
             IO_Update();
             EXPECT_FALSE(IO_ButtonPressed(1, 0));
             EXPECT_TRUE(IO_ButtonReleased(1, 0));
             EXPECT_FALSE(IO_ButtonDown(1, 0));
             EXPECT_EQ(IO_GetLastButton(0), 1);
             EXPECT_EQ(IO_GetCurrentButton(0), 0);
         }},
        {"1023 typed characters fill the text; the next restarts it from the last one",
         [] {
             // 1022 times a plus one b makes 1023 characters. The next character finds the text
             // full, so the text becomes its last character and the new one, b then c.
             for (int32_t i = 0; i < 1022; ++i) IO_OnChar('a');
             IO_OnChar('b');
             IO_Update();
             EXPECT_EQ(Typed(), std::string(1022, 'a') + "b");
             IO_OnChar('c');
             IO_Update();
             EXPECT_EQ(Typed(), "bc");
         }},
        {"backspace on an empty text leaves it empty and is still the last character",
         [] {
             IO_OnChar(8);
             IO_Update();
             EXPECT_EQ(Typed(), "");
             EXPECT_EQ(IO_GetLastChar(), 8);
             IO_OnChar('x');
             IO_OnChar('y');
             IO_OnChar(8);
             IO_Update();
             EXPECT_EQ(Typed(), "x");
         }},
        {"control characters other than backspace leave the text alone; a Cyrillic one is appended",
         [] {
             IO_OnChar('o');
             IO_OnChar(13);
             IO_OnChar(27);
             IO_OnChar(3);
             IO_OnChar(0x410);
             IO_Update();
             EXPECT_EQ(Typed(), "o\xD0\x90");
             EXPECT_EQ(IO_GetLastChar(), 0x410);
         }},
        {"a text of 2000 characters keeps its first 1024; the next character restarts it",
         [] {
             // Setting the text needs no latch: the size is right at once. The 1024 kept is one
             // more than typing can reach, so the next character counts the text as full and
             // leaves the last z plus q.
             IO_SetKeyboardString(std::string(2000, 'z').c_str());
             EXPECT_EQ(Typed().size(), 1024u);
             IO_OnChar('q');
             IO_Update();
             EXPECT_EQ(Typed(), "zq");
         }},
        {"keyboard_key set to 65 lasts until the next latch",
         [] {
             // The setter writes the published copy alone, so the latch puts the pending value, 0,
             // over it. 300 is ignored and the 0 stays.
             IO_SetCurrentKey(65);
             EXPECT_EQ(IO_GetCurrentKey(), 65);
             IO_Update();
             EXPECT_EQ(IO_GetCurrentKey(), 0);
             IO_SetCurrentKey(300);  // only 0..255
             EXPECT_EQ(IO_GetCurrentKey(), 0);
         }},
        {"keyboard_lastkey set to 0 also clears the pending current key",
         [] {
             IO_OnKeyDown('D', false);
             IO_Update();
             EXPECT_EQ(IO_GetCurrentKey(), 'D');
             // Without the change to the pending copy the next latch would bring D back as the
             // current key. The down flag is separate, so D still counts as held.
             IO_SetLastKey(0);
             IO_Update();
             EXPECT_EQ(IO_GetCurrentKey(), 0);
             EXPECT_EQ(IO_GetLastKey(), 0);
             EXPECT_TRUE(IO_KeyDown('D'));
         }},
        {"mouse_button set to 0 changes nothing; 1..3 are taken",
         [] {
             IO_OnMouseDown(2, 0, 0);
             IO_Update();
             IO_SetCurrentButton(0, 0);
             EXPECT_EQ(IO_GetCurrentButton(0), 2);
             IO_SetCurrentButton(3, 0);
             EXPECT_EQ(IO_GetCurrentButton(0), 3);
             IO_SetLastButton(4, 0);
             EXPECT_EQ(IO_GetLastButton(0), 2);
         }},
        {"a key map entry of 300 gives no key input but its characters still arrive",
         [] {
             // The map is applied to key codes, not to characters. 300 is beyond the 0..255 key
             // codes, which drops M's key event, while the character m goes its own way into the
             // text.
             IO_SetKeyMap('M', 300);
             IO_OnKeyDown('M', false);
             IO_OnChar('m');
             IO_Update();
             EXPECT_FALSE(IO_KeyDown('M'));
             EXPECT_FALSE(IO_KeyPressed('M'));
             EXPECT_EQ(IO_GetLastKey(), 0);
             EXPECT_EQ(Typed(), "m");
             EXPECT_EQ(IO_GetKeyMap('M'), 300);
             // After mapping N to O the event is stored under O alone, so asking for N gives
             // false. Resetting makes M map to itself again; -5, which lies outside the key codes,
             // is answered with itself as well.
             IO_SetKeyMap('N', 'O');
             IO_OnKeyDown('N', false);
             IO_Update();
             EXPECT_TRUE(IO_KeyDown('O'));
             EXPECT_FALSE(IO_KeyDown('N'));
             IO_ResetKeyMap();
             EXPECT_EQ(IO_GetKeyMap('M'), 'M');
             EXPECT_EQ(IO_GetKeyMap(-5), -5);
         }},
        {"the wheel and the mouse position reach the step",
         [] {
             bool handled = false;
             IO_OnWheelUp(&handled);
             EXPECT_TRUE(handled);
             IO_OnMouseMove(-7, 12);
             IO_Update();
             EXPECT_TRUE(IO_WheelUp(0));
             EXPECT_FALSE(IO_WheelDown(0));
             EXPECT_FALSE(IO_WheelUp(1));
             EXPECT_EQ(IO_MouseX(), -7);
             EXPECT_EQ(IO_MouseY(), 12);
             EXPECT_EQ(IO_DeviceRawX(0), -7);
             IO_Update();
             EXPECT_FALSE(IO_WheelUp(0));
         }},
        {"IO_Clear leaves the mouse position and devices 1 to 9",
         [] {
             IO_OnMouseMove(40, 50);
             IO_OnMouseDown(1, 40, 50);
             IO_OnKeyDown('E', false);
             IO_OnChar('e');
             IO_Update();
             // Device 3 is set by hand in the published copy, as the handlers used here write
             // device 0. down[0] is button 1, since buttons count from 1 and the array from 0.
             IO.Frame.mouse[3].down[0] = 1;
             IO_Clear();
             EXPECT_FALSE(IO_ButtonDown(1, 0));
             EXPECT_FALSE(IO_KeyDown('E'));
             EXPECT_EQ(Typed(), "");
             EXPECT_EQ(IO_MouseX(), 40);
             EXPECT_TRUE(IO_ButtonDown(1, 3));
             IO_Update();  // nothing comes back from the pending copy
             EXPECT_FALSE(IO_ButtonDown(1, 0));
             EXPECT_FALSE(IO_KeyDown('E'));
             IO.Frame.mouse[3].down[0] = 0;
         }},
        {"codes and buttons outside their ranges answer false",
         [] {
             // Such calls must be refused before they index anything. Keys run 0..255, buttons
             // 1..3 and devices 0..9, so device 10 is the first one past the end. Asking device -1
             // for its current button gives 0.
             IO_OnKeyDown(300, false);
             IO_OnKeyDown(-1, false);
             IO_OnMouseDown(4, 0, 0);
             IO_Update();
             EXPECT_FALSE(IO_KeyDown(300));
             EXPECT_FALSE(IO_KeyDown(-1));
             EXPECT_FALSE(IO_ButtonDown(4, 0));
             EXPECT_FALSE(IO_ButtonDown(1, 10));
             EXPECT_EQ(IO_GetCurrentButton(-1), 0);
         }},
    };
    return cases;
}

// SetUp runs once for the whole table, so each case needs its own restart and dropping latch;
// otherwise keys held at the end of one case could show in the next.
TEST_F(InputState, HandlerCases) {
    for (const HandlerCase& c : HandlerCases()) {
        SCOPED_TRACE(c.name);
        IO_Start();
        IO_Update();
        c.run();
    }
}

TEST_F(InputState, TheFirstLatchDropsInputThatCameBeforeIt) {
    IO_Start();
    IO_OnKeyDown('F', false);
    IO_OnChar('f');
    IO_OnMouseDown(1, 5, 5);
    IO_Update();
    EXPECT_FALSE(IO_KeyDown('F'));
    EXPECT_FALSE(IO_KeyPressed('F'));
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_EQ(Typed(), "");
    EXPECT_FALSE(IO_ButtonDown(1, 0));
    // From the second latch on, input goes through.
    IO_OnKeyDown('F', false);
    IO_Update();
    EXPECT_TRUE(IO_KeyPressed('F'));
}

// The queries before the second latch look at the published copy. Those after it would turn true
// again if the pending copy still held G or button 3.
TEST_F(InputState, ClearingOneKeyOrButtonClearsBothCopies) {
    IO_OnKeyDown('G', false);
    IO_OnMouseDown(3, 0, 0);
    IO_Update();
    IO_ClearKey('G');
    IO_ClearButton(3, 0);
    EXPECT_FALSE(IO_KeyDown('G'));
    EXPECT_FALSE(IO_ButtonDown(3, 0));
    IO_Update();
    EXPECT_FALSE(IO_KeyDown('G'));
    EXPECT_FALSE(IO_ButtonDown(3, 0));
}

// 0 asks whether no button is down and -1 whether any is, so the two answers swap once button 2
// goes down. Button 5 does not exist and gives 0.0.
TEST_F(InputState, DeviceMouseQueriesOfAnyAndNone) {
    EXPECT_EQ(IO_DeviceMouseCheck(0, 0), 1.0);
    EXPECT_EQ(IO_DeviceMouseCheck(-1, 0), 0.0);
    IO_OnMouseDown(2, 0, 0);
    IO_Update();
    EXPECT_EQ(IO_DeviceMouseCheck(-1, 0), 1.0);
    EXPECT_EQ(IO_DeviceMouseCheck(0, 0), 0.0);
    EXPECT_EQ(IO_DeviceMousePressed(2, 0), 1.0);
    EXPECT_EQ(IO_DeviceMouseCheck(5, 0), 0.0);
    EXPECT_EQ(IO_DeviceMouseReleased(-1, 0), 0.0);
}

// The handler writes LiveTouch directly, so the state and position can be read before a latch. A
// mouse move waits for the latch. The button-up sets state to 0 and records its own position, 31,
// which the press of button 2 at 0 then leaves alone.
TEST_F(InputState, TheLeftButtonIsTouchPointZero) {
    IO_OnMouseDown(1, 11, 22);
    EXPECT_EQ(IO.LiveTouch[0].state, IO_TOUCH_DOWN);
    EXPECT_EQ(IO.LiveTouch[0].x, 11);
    EXPECT_EQ(IO.LiveTouch[0].y, 22);
    IO_OnMouseMove(30, 40);
    IO_Update();  // the latch moves the touch point with the mouse
    EXPECT_EQ(IO.LiveTouch[0].x, 30);
    EXPECT_EQ(IO.LiveTouch[0].y, 40);
    IO_OnMouseUp(1, 31, 41);
    EXPECT_EQ(IO.LiveTouch[0].state, 0u);
    IO_OnMouseDown(2, 0, 0);  // other buttons leave it
    EXPECT_EQ(IO.LiveTouch[0].x, 31);
}

// 0 and 1 are questions here, not key codes: no key down, and any key down. Holding 200 flips both
// answers.
TEST_F(InputState, KeyboardCheckOfNoKeyAnyKeyAndOutOfRangeCodes) {
    EXPECT_TRUE(Keyboard_Check(0));
    EXPECT_FALSE(Keyboard_Check(1));
    IO_OnKeyDown(200, false);
    IO_Update();
    EXPECT_FALSE(Keyboard_Check(0));
    EXPECT_TRUE(Keyboard_Check(1));
    EXPECT_TRUE(Keyboard_Check(200));
    EXPECT_FALSE(Keyboard_Check(300));
    EXPECT_FALSE(Keyboard_Check(-1));
}

}  // namespace io_state_test
