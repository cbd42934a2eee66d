// SDL's game controllers under the platform pad layer while the program has a window
// without the keyboard focus (an offscreen window, a window in the background): the
// pad's presses and stick moves still reach the readings.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/joystick/gamepad.h"
#include "platform/joystick/joystick.h"

namespace gamepad_sdl_test {

class UnfocusedWindowPads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("pads", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        PlatformGamepad_SetBackend(JoystickBackend::Sdl);
        ASSERT_TRUE(PlatformGamepad_Start());
        ASSERT_EQ(SDL_NumJoysticks(), 0) << "another joystick is attached";
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        pad_ = SDL_JoystickOpen(index);
        ASSERT_NE(pad_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (pad_ != nullptr) {
            const SDL_JoystickID id = SDL_JoystickInstanceID(pad_);
            SDL_JoystickClose(pad_);
            for (int i = 0; i < SDL_NumJoysticks(); ++i) {
                if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
            }
        }
        PlatformJoystick_CloseAll();
        PlatformGamepad_Stop();
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    SDL_Window* window_ = nullptr;
    SDL_Joystick* pad_ = nullptr;
};

TEST_F(UnfocusedWindowPads, PressesAndStickMovesReachTheReadings) {
    // The situation the test is about: a window, none with the keyboard focus.
    ASSERT_EQ(SDL_GetKeyboardFocus(), nullptr);
    EXPECT_TRUE(PlatformGamepad_Update());
    PlatformGamepadState state;
    ASSERT_TRUE(PlatformGamepad_Read(0, &state));
    EXPECT_EQ(state.buttons, 0);

    SDL_JoystickSetVirtualButton(pad_, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    SDL_JoystickSetVirtualAxis(pad_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    PlatformGamepad_Update();
    ASSERT_TRUE(PlatformGamepad_Read(0, &state));
    EXPECT_EQ(state.buttons, PLATFORM_PAD_A | PLATFORM_PAD_DOWN);
    EXPECT_EQ(state.thumbLY, -32767);  // down, read upwards
    EXPECT_EQ(state.rightTrigger, 255);
    // The same device read as a joystick (button k at bit k, SDL's axis order).
    PlatformJoystick_SetBackend(JoystickBackend::Sdl);
    PlatformJoystickState joystick;
    ASSERT_TRUE(PlatformJoystick_Read(0, &joystick));
    EXPECT_EQ(joystick.buttons, 1u << SDL_CONTROLLER_BUTTON_A | 1u << SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(joystick.axes[SDL_CONTROLLER_AXIS_LEFTY], 32767);

    // Releases came through before the mend too; they still do.
    SDL_JoystickSetVirtualButton(pad_, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED);
    SDL_JoystickSetVirtualAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY, 0);
    PlatformGamepad_Update();
    ASSERT_TRUE(PlatformGamepad_Read(0, &state));
    EXPECT_EQ(state.buttons, PLATFORM_PAD_DOWN);
    EXPECT_EQ(state.thumbLY, 0);
}

}  // namespace gamepad_sdl_test
