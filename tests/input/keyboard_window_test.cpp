// SDL events through the real window procedure into the step's input state, on
// SDL's offscreen driver: keys (with their sided codes and auto-repeat), typed text
// with the control characters the keyboard gives as characters, buttons with the
// mouse capture, the wheel; keys injected by the builtins come back through SDL's
// queue. Also the scancode table against the key codes games are written for.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "core/run_flags.h"
#include "input/io.h"
#include "input/keyboard_builtins.h"
#include "platform/window/window.h"
#include "render/window/graphics_window.h"
#include "support/builtin_call.h"

namespace keyboard_window_test {

// The virtual-key codes the games name (their key constants), the letters and the
// digits, and the SDL scancode of the key on a US keyboard that gives each.
struct ScancodeCase {
    const char* name;
    SDL_Scancode scancode;
    int32_t code;   // the generic code
    int32_t sided;  // 160..165 for the sided Shift, Control and Alt keys
};

// Several keys share a generic code: both Enter keys give 13 and both Shift keys 16, and of these
// only the Shift pair can be told apart, by 160 and 161.
const ScancodeCase kScancodeTable[] = {
    {"vk_enter", SDL_SCANCODE_RETURN, 13, 0},
    {"keypad enter", SDL_SCANCODE_KP_ENTER, 13, 0},
    {"vk_escape", SDL_SCANCODE_ESCAPE, 27, 0},
    {"vk_space", SDL_SCANCODE_SPACE, 32, 0},
    {"vk_backspace", SDL_SCANCODE_BACKSPACE, 8, 0},
    {"vk_tab", SDL_SCANCODE_TAB, 9, 0},
    {"vk_pause", SDL_SCANCODE_PAUSE, 19, 0},
    {"vk_printscreen", SDL_SCANCODE_PRINTSCREEN, 44, 0},
    {"vk_left", SDL_SCANCODE_LEFT, 37, 0},
    {"vk_right", SDL_SCANCODE_RIGHT, 39, 0},
    {"vk_up", SDL_SCANCODE_UP, 38, 0},
    {"vk_down", SDL_SCANCODE_DOWN, 40, 0},
    {"vk_home", SDL_SCANCODE_HOME, 36, 0},
    {"vk_end", SDL_SCANCODE_END, 35, 0},
    {"vk_delete", SDL_SCANCODE_DELETE, 46, 0},
    {"vk_insert", SDL_SCANCODE_INSERT, 45, 0},
    {"vk_pageup", SDL_SCANCODE_PAGEUP, 33, 0},
    {"vk_pagedown", SDL_SCANCODE_PAGEDOWN, 34, 0},
    {"vk_f1", SDL_SCANCODE_F1, 112, 0},
    {"vk_f2", SDL_SCANCODE_F2, 113, 0},
    {"vk_f3", SDL_SCANCODE_F3, 114, 0},
    {"vk_f4", SDL_SCANCODE_F4, 115, 0},
    {"vk_f5", SDL_SCANCODE_F5, 116, 0},
    {"vk_f6", SDL_SCANCODE_F6, 117, 0},
    {"vk_f7", SDL_SCANCODE_F7, 118, 0},
    {"vk_f8", SDL_SCANCODE_F8, 119, 0},
    {"vk_f9", SDL_SCANCODE_F9, 120, 0},
    {"vk_f10", SDL_SCANCODE_F10, 121, 0},
    {"vk_f11", SDL_SCANCODE_F11, 122, 0},
    {"vk_f12", SDL_SCANCODE_F12, 123, 0},
    {"vk_numpad0", SDL_SCANCODE_KP_0, 96, 0},
    {"vk_numpad1", SDL_SCANCODE_KP_1, 97, 0},
    {"vk_numpad2", SDL_SCANCODE_KP_2, 98, 0},
    {"vk_numpad3", SDL_SCANCODE_KP_3, 99, 0},
    {"vk_numpad4", SDL_SCANCODE_KP_4, 100, 0},
    {"vk_numpad5", SDL_SCANCODE_KP_5, 101, 0},
    {"vk_numpad6", SDL_SCANCODE_KP_6, 102, 0},
    {"vk_numpad7", SDL_SCANCODE_KP_7, 103, 0},
    {"vk_numpad8", SDL_SCANCODE_KP_8, 104, 0},
    {"vk_numpad9", SDL_SCANCODE_KP_9, 105, 0},
    {"vk_divide", SDL_SCANCODE_KP_DIVIDE, 111, 0},
    {"vk_multiply", SDL_SCANCODE_KP_MULTIPLY, 106, 0},
    {"vk_subtract", SDL_SCANCODE_KP_MINUS, 109, 0},
    {"vk_add", SDL_SCANCODE_KP_PLUS, 107, 0},
    {"vk_decimal", SDL_SCANCODE_KP_PERIOD, 110, 0},
    {"vk_lshift", SDL_SCANCODE_LSHIFT, 16, 160},
    {"vk_rshift", SDL_SCANCODE_RSHIFT, 16, 161},
    {"vk_lcontrol", SDL_SCANCODE_LCTRL, 17, 162},
    {"vk_rcontrol", SDL_SCANCODE_RCTRL, 17, 163},
    {"vk_lalt", SDL_SCANCODE_LALT, 18, 164},
    {"vk_ralt", SDL_SCANCODE_RALT, 18, 165},
    {"A", SDL_SCANCODE_A, 65, 0},
    {"M", SDL_SCANCODE_M, 77, 0},
    {"Z", SDL_SCANCODE_Z, 90, 0},
    {"0", SDL_SCANCODE_0, 48, 0},
    {"1", SDL_SCANCODE_1, 49, 0},
    {"9", SDL_SCANCODE_9, 57, 0},
};

class WindowInput : public ::testing::Test {
protected:
    // The order matters. The window has to exist before the handlers are connected to it, and the
    // pump hands over the events of its creation before IO_Start, so that none of them shows up as
    // input in a test.
    void SetUp() override {
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Window_Create(64, 48, 0);
        ASSERT_TRUE(Window_Exists()) << PlatformWindow_LastError();
        IO_ConnectWindow();
        PlatformEvents_Pump();  // whatever the creation queued
        IO_Start();
        IO_Update();
    }
    void TearDown() override {
        IO_End();
        Window_Destroy();
    }

    // sym is looked up from the scancode, so it follows the active layout as in a real key event.
    // SDL_PushEvent gives 1 when the event was queued and 0 when a filter dropped it. A failed
    // assertion here ends the helper alone; the test goes on, marked as failed.
    static void Key(Uint32 type, SDL_Scancode scancode, Uint16 mod = KMOD_NONE, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    static void Text(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    static void Button(Uint32 type, Uint8 button, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    static void Wheel(int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // The events reach the handlers; the step latches them.
    static void Step() {
        // The pump must come first: latching before it would publish a step without the events
        // just pushed, and they would show up one step late.
        PlatformEvents_Pump();
        IO_Update();
    }
};

TEST_F(WindowInput, ScancodesGiveTheKeyCodesGamesUse) {
    for (const ScancodeCase& c : kScancodeTable) {
        SCOPED_TRACE(c.name);
        // Starts as -1 so that a sided code of 0 shows that the translation wrote it, not that it
        // was left alone.
        int32_t sided = -1;
        EXPECT_EQ(PlatformKey_Translate(SDL_GetKeyFromScancode(c.scancode), c.scancode, &sided), c.code);
        EXPECT_EQ(sided, c.sided);
    }
}

TEST_F(WindowInput, EveryTableKeyPressedThroughTheWindowReachesTheStep) {
    for (const ScancodeCase& c : kScancodeTable) {
        SCOPED_TRACE(c.name);
        Key(SDL_KEYDOWN, c.scancode);
        Step();
        EXPECT_TRUE(IO_KeyPressed(c.code));
        if (c.sided != 0) {
            EXPECT_TRUE(IO_KeyPressed(c.sided));
        }
        // A sided key is reported twice, the generic code first: left Shift gives 16 and then 160,
        // so the last key is 160.
        EXPECT_EQ(IO_GetLastKey(), c.sided != 0 ? c.sided : c.code);
        Key(SDL_KEYUP, c.scancode);
        Step();
        EXPECT_TRUE(IO_KeyReleased(c.code));
        EXPECT_FALSE(IO_KeyDown(c.code));
        // Clears both copies so that each entry starts from no input. Two neighbours may share a
        // code, as both Enter keys do 13, and a value left from one would pass for the other.
        IO_Clear();
    }
}

TEST_F(WindowInput, AutoRepeatFromTheEventsRepeatFlag) {
    Key(SDL_KEYDOWN, SDL_SCANCODE_D);
    Step();
    EXPECT_TRUE(IO_KeyPressed('D'));
    // The two repeats between steps carry the event's repeat field, which reaches the handler as
    // its repeat flag; without it D would be pressed again here.
    Key(SDL_KEYDOWN, SDL_SCANCODE_D, KMOD_NONE, true);
    Key(SDL_KEYDOWN, SDL_SCANCODE_D, KMOD_NONE, true);
    Step();
    EXPECT_FALSE(IO_KeyPressed('D'));
    EXPECT_TRUE(IO_KeyDown('D'));
    EXPECT_EQ(IO_GetCurrentKey(), 'D');
}

TEST_F(WindowInput, TypedTextWithTheControlCharactersOfTheKeyboard) {
    Key(SDL_KEYDOWN, SDL_SCANCODE_H);
    Text("h");
    Text("\xC3\xA9\xD0\x96");  // é and Ж in one event
    // U+1F600 is split into the 16-bit halves 0xD83D and 0xDE00. Each half is one character to the
    // handlers and is stored as three bytes, ED A0 BD and ED B8 80, so the last character is
    // 0xDE00.
    Text("\xF0\x9F\x98\x80");  // beyond 16 bits: a surrogate pair
    Step();
    EXPECT_EQ(std::string(IO_GetKeyboardString()), "h\xC3\xA9\xD0\x96\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(IO_GetLastChar(), 0xDE00);

    // Backspace needs no text event: the key-down itself yields character 8. The text abc loses
    // one letter to the press and one to the repeat, leaving a.
    IO_SetKeyboardString("abc");
    Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE);
    Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, KMOD_NONE, true);  // each repeat deletes again
    Step();
    EXPECT_EQ(std::string(IO_GetKeyboardString()), "a");
    EXPECT_EQ(IO_GetLastChar(), 8);

    const struct {
        SDL_Scancode scancode;
        Uint16 mod;
        uint16_t character;
    } controls[] = {
        {SDL_SCANCODE_TAB, KMOD_NONE, 9}, {SDL_SCANCODE_RETURN, KMOD_NONE, 13}, {SDL_SCANCODE_ESCAPE, KMOD_NONE, 27},
        {SDL_SCANCODE_C, KMOD_LCTRL, 3},  {SDL_SCANCODE_A, KMOD_RCTRL, 1},      {SDL_SCANCODE_Z, KMOD_LCTRL, 26},
    };
    // Ctrl with a letter gives the letter's place in the alphabet: A is 1, C is 3 and Z is 26. The
    // left and the right Ctrl both work.
    for (const auto& c : controls) {
        SCOPED_TRACE(c.character);
        Key(SDL_KEYDOWN, c.scancode, c.mod);
        Step();
        EXPECT_EQ(IO_GetLastChar(), c.character);
        EXPECT_EQ(std::string(IO_GetKeyboardString()), "a");  // control characters type nothing
    }
    // Alt with a letter, and a plain letter key without its text event, give no character.
    IO_SetLastChar(0);
    // Alt wins over Ctrl: with both held X does not give its 24.
    Key(SDL_KEYDOWN, SDL_SCANCODE_X, KMOD_LCTRL | KMOD_LALT);
    Key(SDL_KEYDOWN, SDL_SCANCODE_Y);
    Step();
    EXPECT_EQ(IO_GetLastChar(), 0);
}

// Each button held adds one capture, 2 after two presses, and each release takes one off, so the
// mouse stays captured until the last button is up. SDL numbers middle 2 and right 3, while the
// step uses 3 for middle and 2 for right.
TEST_F(WindowInput, ButtonsCaptureTheMouseAndTheWheelIsTaken) {
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 11, 21);
    Wheel(2);
    Step();
    EXPECT_EQ(Window_MouseCaptureCount(), 2);
    EXPECT_TRUE(IO_ButtonPressed(1, 0));
    EXPECT_TRUE(IO_ButtonDown(3, 0));
    EXPECT_EQ(IO_GetCurrentButton(0), 3);
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_EQ(IO_MouseX(), 11);
    EXPECT_EQ(IO_MouseY(), 21);

    Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 12, 22);
    Wheel(-1);
    Step();
    EXPECT_EQ(Window_MouseCaptureCount(), 1);
    EXPECT_TRUE(IO_ButtonReleased(1, 0));
    EXPECT_TRUE(IO_ButtonDown(3, 0));
    EXPECT_TRUE(IO_WheelDown(0));
    EXPECT_FALSE(IO_WheelUp(0));
    Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 12, 22);
    Step();
    EXPECT_EQ(Window_MouseCaptureCount(), 0);
    EXPECT_EQ(IO_GetCurrentButton(0), 0);
    EXPECT_EQ(IO_GetLastButton(0), 3);
}

TEST_F(WindowInput, InjectedKeysComeBackThroughTheQueueInOrder) {
    Call("keyboard_key_press", Values{R(161)});  // right Shift
    Key(SDL_KEYDOWN, SDL_SCANCODE_Q);
    Call("keyboard_key_press", Values{R(200.4)});  // a code no key of this keyboard gives
    Step();
    EXPECT_TRUE(IO_KeyPressed(16));
    EXPECT_TRUE(IO_KeyPressed(161));
    EXPECT_TRUE(IO_KeyPressed('Q'));
    EXPECT_TRUE(IO_KeyDown(200));
    EXPECT_EQ(IO_GetLastKey(), 200);
    Call("keyboard_key_release", Values{R(161)});
    Step();
    EXPECT_TRUE(IO_KeyReleased(161));
    EXPECT_FALSE(IO_KeyDown(16));
}

TEST_F(WindowInput, KeyboardWaitReturnsAfterTheNextKeyWhichTheNextStepSeesPressed) {
    IO_OnKeyDown('W', false);
    IO_Update();
    // V is queued before the wait, which pumps the queue itself; with no key queued nothing would
    // end it. Running is set true for the wait alone and then put back, so other tests see the old
    // value.
    Call("keyboard_key_press", Values{R('V')});
    const bool running = RunFlags.Running;
    RunFlags.Running = true;
    Call("keyboard_wait", Values{});
    RunFlags.Running = running;
    EXPECT_EQ(IO.Pending.lastKey, 'V');
    EXPECT_EQ(IO_GetLastKey(), 0);  // cleared by the wait, the key not yet published
    IO_Update();
    EXPECT_TRUE(IO_KeyPressed('V'));
    EXPECT_EQ(IO_GetLastKey(), 'V');
}

// The button is queued first, so the wait has something to return on. It is taken into the pending
// copy, and the latch after the wait is what publishes it as pressed.
TEST_F(WindowInput, MouseWaitReturnsAfterTheNextButton) {
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1);
    const bool running = RunFlags.Running;
    RunFlags.Running = true;
    Call("mouse_wait", Values{});
    RunFlags.Running = running;
    IO_Update();
    EXPECT_TRUE(IO_ButtonPressed(2, 0));
}

// Asking for the present state must change nothing; asking for the other one sends a press and
// release of 144. 0.2 counts as off and 0.7 as on. The old state is put back at the end so that
// the next test finds it as before.
TEST_F(WindowInput, NumLockTurnsOverOnlyWhenAskedForTheOtherState) {
    const bool was = Call("keyboard_get_numlock", Values{}).Real() != 0.0;
    Call("keyboard_set_numlock", Values{R(was ? 1.0 : 0.0)});
    EXPECT_EQ(Call("keyboard_get_numlock", Values{}).Real() != 0.0, was);
    Call("keyboard_set_numlock", Values{R(was ? 0.2 : 0.7)});
    EXPECT_EQ(Call("keyboard_get_numlock", Values{}).Real() != 0.0, !was);
    Step();
    EXPECT_TRUE(IO_KeyPressed(144));  // its press and release went through the queue
    EXPECT_TRUE(IO_KeyReleased(144));
    Call("keyboard_set_numlock", Values{R(was ? 1.0 : 0.0)});
}

// The step's state knows A as held because the event reached the handlers, while the direct check
// asks the system and does not see it.
TEST_F(WindowInput, DirectKeyStateIsTheSystemsKeyboardState) {
    // Nothing is held on the offscreen keyboard; pushed events do not change the
    // system's state.
    Key(SDL_KEYDOWN, SDL_SCANCODE_A);
    Step();
    EXPECT_TRUE(IO_KeyDown('A'));
    EXPECT_EQ(Call("keyboard_check_direct", Values{R(65)}).Real(), 0.0);
}

// 0 asks for none and is true before any input. For keys the code for any is 1, for mouse buttons
// it is -1.
TEST_F(WindowInput, KeyboardAndMouseBuiltins) {
    EXPECT_EQ(Call("keyboard_check", Values{R(0)}).Real(), 1.0);
    EXPECT_EQ(Call("keyboard_check_pressed", Values{R(0)}).Real(), 1.0);
    EXPECT_EQ(Call("mouse_check_button", Values{R(0)}).Real(), 1.0);
    Key(SDL_KEYDOWN, SDL_SCANCODE_B);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0, 0);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 0, 0);
    Step();
    EXPECT_EQ(Call("keyboard_check", Values{R(0)}).Real(), 0.0);
    EXPECT_EQ(Call("keyboard_check", Values{R(1)}).Real(), 1.0);
    EXPECT_EQ(Call("keyboard_check", Values{R('B')}).Real(), 1.0);
    EXPECT_EQ(Call("keyboard_check", Values{R(300)}).Real(), 0.0);
    EXPECT_EQ(Call("keyboard_check", Values{R(-1)}).Real(), 0.0);
    EXPECT_EQ(Call("keyboard_check_pressed", Values{R(1)}).Real(), 1.0);
    EXPECT_EQ(Call("keyboard_check_pressed", Values{R('B')}).Real(), 1.0);
    EXPECT_EQ(Call("keyboard_check_pressed", Values{R(300)}).Real(), 0.0);
    EXPECT_EQ(Call("keyboard_check_released", Values{R(0)}).Real(), 1.0);
    EXPECT_EQ(Call("mouse_check_button", Values{R(0)}).Real(), 0.0);
    EXPECT_EQ(Call("mouse_check_button", Values{R(-1)}).Real(), 1.0);
    EXPECT_EQ(Call("mouse_check_button", Values{R(5)}).Real(), 0.0);
    EXPECT_EQ(Call("mouse_check_button_pressed", Values{R(2)}).Real(), 1.0);
    // 0.6 is rounded to button 1, which is down but was not released.
    EXPECT_EQ(Call("mouse_check_button_released", Values{R(0.6)}).Real(), 0.0);

    // mouse_clear of any button clears all three in both copies: the next latch
    // does not bring them back.
    Call("mouse_clear", Values{R(-1)});
    EXPECT_EQ(Call("mouse_check_button", Values{R(-1)}).Real(), 0.0);
    Step();
    EXPECT_EQ(Call("mouse_check_button", Values{R(1)}).Real(), 0.0);
    EXPECT_EQ(Call("mouse_check_button", Values{R(2)}).Real(), 0.0);
    Call("keyboard_clear", Values{R('B')});
    Step();
    EXPECT_EQ(Call("keyboard_check", Values{R('B')}).Real(), 0.0);

    // The map applies as the event arrives: pressing J is stored as K. Removing it makes J map to
    // itself again.
    Call("keyboard_set_map", Values{R('J'), R('K')});
    EXPECT_EQ(Call("keyboard_get_map", Values{R('J')}).Real(), 'K');
    Key(SDL_KEYDOWN, SDL_SCANCODE_J);
    Step();
    EXPECT_EQ(Call("keyboard_check", Values{R('K')}).Real(), 1.0);
    Call("keyboard_unset_map", Values{});
    EXPECT_EQ(Call("keyboard_get_map", Values{R('J')}).Real(), 'J');

    Wheel(1);
    Step();
    EXPECT_EQ(Call("mouse_wheel_up", Values{}).Real(), 1.0);
    EXPECT_EQ(Call("mouse_wheel_down", Values{}).Real(), 0.0);
}

// The call is kept as an object because the check is on its error text, not on a result. Arguments
// are counted from 1 in the message.
TEST_F(WindowInput, AWrongArgumentKindIsTheFatalTypeError) {
    Call call("keyboard_check", Values{ScriptValue::Undefined()});
    EXPECT_NE(call.error.find("keyboard_check argument 1 incorrect type"), std::string::npos) << call.error;
}

// Asserting the count first keeps the indexes below within the table; entry 34 is the last of 35.
// Position matters here, so a builtin added in the middle makes this test fail.
TEST(InteractionFunctions, TheTableHoldsTheKeyboardMouseAndJoystickBuiltinsInOrder) {
    ASSERT_EQ(kKeyboardMouseFunctionCount, 35);
    EXPECT_STREQ(kKeyboardMouseFunctions[0].name, "keyboard_check");
    EXPECT_STREQ(kKeyboardMouseFunctions[20].name, "device_mouse_dbclick_enable");
    EXPECT_EQ(kKeyboardMouseFunctions[20].argumentCount, 0);
    EXPECT_STREQ(kKeyboardMouseFunctions[34].name, "joystick_pov");
}

}  // namespace keyboard_window_test
