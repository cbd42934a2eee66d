/*
 * Follows input from SDL events to the effects they have on the window code. The key and button
 * translations are tested as plain functions. One fixture pushes made-up events into SDL's queue,
 * pumps them and compares what the recording handlers wrote down. The other calls the window
 * functions directly on a headless window and reads back the capture count, the pending size and
 * the run flags. Handlers, hooks and flags are global, so the fixtures reset them on the way out.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "core/run_flags.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"

namespace window_events_test {

// One row of the translation table. The SDL keycode and scancode go in; the general key code and
// the sided code come out. The sided code is 0 for a key without a left and right form, while left
// shift gives 16 and 160.
struct KeyCase {
    const char* name;
    SDL_Keycode key;
    SDL_Scancode scancode;
    int32_t code;
    int32_t sided;
};

TEST(PlatformKeys, SdlKeysBecomeVirtualKeyCodes) {
    const KeyCase cases[] = {
        {"a", SDLK_a, SDL_SCANCODE_A, 65, 0},
        {"z", SDLK_z, SDL_SCANCODE_Z, 90, 0},
        {"5", SDLK_5, SDL_SCANCODE_5, 53, 0},
        {"F1", SDLK_F1, SDL_SCANCODE_F1, 112, 0},
        {"F12", SDLK_F12, SDL_SCANCODE_F12, 123, 0},
        {"F13", SDLK_F13, SDL_SCANCODE_F13, 124, 0},
        {"left shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 16, 160},
        {"right shift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 16, 161},
        {"left control", SDLK_LCTRL, SDL_SCANCODE_LCTRL, 17, 162},
        {"right control", SDLK_RCTRL, SDL_SCANCODE_RCTRL, 17, 163},
        {"left alt", SDLK_LALT, SDL_SCANCODE_LALT, 18, 164},
        {"right alt", SDLK_RALT, SDL_SCANCODE_RALT, 18, 165},
        {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 13, 0},
        {"keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13, 0},
        {"keypad 0", SDLK_KP_0, SDL_SCANCODE_KP_0, 96, 0},
        {"left arrow", SDLK_LEFT, SDL_SCANCODE_LEFT, 37, 0},
        {"delete", SDLK_DELETE, SDL_SCANCODE_DELETE, 46, 0},
        {"semicolon", SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, 186, 0},
        // Keys of other layouts: the key's place decides.
        {"o umlaut", 0xF6, SDL_SCANCODE_SEMICOLON, 186, 0},
        {"cyrillic ef", 0x444, SDL_SCANCODE_A, 65, 0},
        {"unknown", 0x40000123, SDL_SCANCODE_UNKNOWN, 0, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at -1, so the rows that expect 0 also prove that the function writes the value.
        int32_t sided = -1;
        EXPECT_EQ(PlatformKey_Translate(c.key, c.scancode, &sided), c.code);
        EXPECT_EQ(sided, c.sided);
    }
    EXPECT_EQ(PlatformMouse_Button(SDL_BUTTON_LEFT), 1);
    // SDL numbers the middle button 2 and the right one 3, so the numbers are translated here and
    // not passed through. The extra button X1 has no code and gives 0.
    EXPECT_EQ(PlatformMouse_Button(SDL_BUTTON_RIGHT), 2);
    EXPECT_EQ(PlatformMouse_Button(SDL_BUTTON_MIDDLE), 3);
    EXPECT_EQ(PlatformMouse_Button(SDL_BUTTON_X1), 0);
}

// What the pump hands on, recorded.
std::vector<std::string> g_events;

// Builds handlers that turn each callback into one line of text in g_events. Comparing that single
// list then checks the values and the order across different kinds of event.
PlatformEventHandlers RecordingHandlers() {
    PlatformEventHandlers h;
    h.keyDown = [](int32_t key, int32_t sided, uint32_t mods, bool repeat) {
        g_events.push_back("down " + std::to_string(key) + " " + std::to_string(sided) + " " + std::to_string(mods) +
                           (repeat ? " repeat" : ""));
    };
    h.keyUp = [](int32_t key, int32_t sided, uint32_t) {
        g_events.push_back("up " + std::to_string(key) + " " + std::to_string(sided));
    };
    h.text = [](const char* text) { g_events.push_back(std::string("text ") + text); };
    h.mouseDown = [](int32_t b, int32_t x, int32_t y) {
        g_events.push_back("press " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    h.mouseUp = [](int32_t b, int32_t, int32_t) { g_events.push_back("release " + std::to_string(b)); };
    h.focus = [](bool gained) { g_events.push_back(gained ? "focus" : "blur"); };
    return h;
}

class SdlEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        PlatformWindowParams params;
        params.width = 32;
        params.height = 32;
        ASSERT_TRUE(PlatformWindow_Create(params, "events")) << PlatformWindow_LastError();
        // Runs before the recording handlers are set, so events queued by the window's creation do
        // not end up in the list a test compares.
        PlatformEvents_Pump();  // whatever the creation queued
        PlatformEvents_SetHandlers(RecordingHandlers());
        g_events.clear();
    }
    void TearDown() override {
        // Empty handlers go in before the window is destroyed, so that events caused by its end
        // are not recorded.
        PlatformEvents_SetHandlers(PlatformEventHandlers{});
        PlatformWindow_Destroy();
    }

    static void PushKey(Uint32 type, SDL_Keycode key, SDL_Scancode scancode, Uint16 mod, bool repeat) {
        SDL_Event e{};
        e.type = type;
        // SDL stores pressed or released beside the event type, so both are kept in agreement as
        // in a real key event.
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        // SDL copies the event into its queue, so this local may go out of scope, and the tests
        // below can reuse one struct for several pushes.
        SDL_PushEvent(&e);
    }
};

TEST_F(SdlEventTest, KeysTextButtonsAndFocusArriveInTheRunnersCodes) {
    PushKey(SDL_KEYDOWN, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, false);
    // Right shift alone is reported as modifier 1. With left control added the handler gets 5, so
    // control contributes 4.
    PushKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_RSHIFT | KMOD_LCTRL, true);
    PushKey(SDL_KEYUP, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_NONE, false);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // The letter takes more than one byte in UTF-8. The copy is bounded by the event's buffer and
    // ends with a zero.
    SDL_strlcpy(text.text.text, "é", sizeof text.text.text);
    SDL_PushEvent(&text);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.x = 5;
    button.button.y = 7;
    SDL_PushEvent(&button);
    button.type = SDL_MOUSEBUTTONUP;
    button.button.button = SDL_BUTTON_MIDDLE;
    SDL_PushEvent(&button);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&focus);

    EXPECT_TRUE(PlatformEvents_Pump());
    EXPECT_EQ(g_events, (std::vector<std::string>{"down 16 161 1", "down 65 0 5 repeat", "up 16 161", "text é",
                                                  "press 2 5,7", "release 3", "blur"}));
    // Losing the focus must change the state the window reports, besides calling the handler.
    EXPECT_FALSE(PlatformWindow_HasFocus());
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&focus);
    PlatformEvents_Pump();
    EXPECT_TRUE(PlatformWindow_HasFocus());
}

TEST_F(SdlEventTest, ClosingTheWindowIsAQuit) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // The pump answers false for the quit and uses it up, so the next one answers true.
    EXPECT_FALSE(PlatformEvents_Pump());
    EXPECT_TRUE(PlatformEvents_Pump());
}

// Drives the window functions without SDL events. The window and the device start at 320 by 240,
// the size from which the resize test measures a change.
class WindowProcedureTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Window_Create(320, 240, 0);
        // The input module takes every wheel turn it is handed.
        WindowInputHooks input;
        input.wheelUp = [](bool* handled) { *handled = true; };
        input.wheelDown = [](bool* handled) { *handled = true; };
        Window_SetInputHooks(input);
        ASSERT_TRUE(GR_D3D_Init(320, 240, 0));
        // Cleared after the device has started, so a countdown seen in a test was armed by that
        // test.
        RunFlags.DeviceResetCountdown = 0;
    }
    void TearDown() override {
        Graphics_Shutdown();
        Window_Destroy();
        // Takes the wheel hooks out again; left in place they would go on claiming wheel turns in
        // later tests.
        Window_SetInputHooks({});
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        RunFlags.DeviceResetCountdown = 0;
        RunFlags.Chained = false;
        Run_ClearPendingRoom();
    }
};

TEST_F(WindowProcedureTest, HeldButtonsCaptureTheMouseUntilTheLastRelease) {
    Window_MouseDown(1, 0, 0);
    Window_MouseDown(2, 0, 0);
    // Each held button counts once, so releasing one of two leaves a count of 1 and the capture
    // stays.
    EXPECT_EQ(Window_MouseCaptureCount(), 2);
    Window_MouseUp(1, 0, 0);
    EXPECT_EQ(Window_MouseCaptureCount(), 1);
    Window_MouseUp(2, 0, 0);
    EXPECT_EQ(Window_MouseCaptureCount(), 0);
    // A release whose press the window never saw (over the title bar) stays at 0.
    Window_MouseUp(3, 0, 0);
    EXPECT_EQ(Window_MouseCaptureCount(), 0);
}

TEST_F(WindowProcedureTest, WheelDeltaZeroIsNotTaken) {
    // An answer of 1 means not taken. Both hooks claim whatever they are given, yet a delta of
    // zero is still not taken, while 120 and -120 are and answer 0.
    EXPECT_EQ(Window_MouseWheel(0, 0, 1, 1), 1);
    EXPECT_EQ(Window_MouseWheel(0, 120, 1, 1), 0);
    EXPECT_EQ(Window_MouseWheel(1, -120, 1, 1), 0);
}

TEST_F(WindowProcedureTest, AResizeArmsADeviceResetTenFramesLater) {
    int32_t w = 0, h = 0;
    Window_Resized(320, 240);  // the size the window has: nothing to do
    EXPECT_EQ(RunFlags.DeviceResetCountdown, 0);
    Window_Resized(640, 480);
    EXPECT_EQ(RunFlags.DeviceResetCountdown, 10);
    Graphics_GetPendingWindowSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_TRUE(Graphics_UserResized());
    Window_Resized(0, 0);
    Graphics_GetPendingWindowSize(&w, &h);
    // A size of 0 by 0 is not kept as a pending size: both values read -1, neither zero nor the
    // earlier 640 and 480. The reset below must still succeed.
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_TRUE(Graphics_ResetDevice());
}

TEST_F(WindowProcedureTest, AltF4EndsOnlyAChainedGame) {
    // Key 115 is F4, as F1 is 112 in the table above, and modifier 2 is alt. Alt without a chained
    // game does nothing, and neither does a chained game without alt; only the two together ask
    // for the end of the game.
    Window_KeyDown(115, 2, false);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_NONE);
    RunFlags.Chained = true;
    Window_KeyDown(115, 0, false);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_NONE);
    Window_KeyDown(115, 2, false);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_END_GAME);
}

}  // namespace window_events_test
