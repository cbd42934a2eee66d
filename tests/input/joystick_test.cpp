// The legacy joystick builtins over SDL's virtual joysticks: direction, positions,
// buttons and the point of view in the classic units.
#include <gtest/gtest.h>

#include <SDL.h>

#include "input/joystick.h"
#include "platform/joystick/joystick.h"
#include "support/builtin_call.h"

namespace joystick_test {

class VirtualJoystick : public ::testing::Test {
protected:
    // The builtins' number 1 is the first device, so the tests make sense only when the virtual
    // joystick gets index 0; a real one plugged in stops them here. It has 6 axes, 12 buttons and
    // one hat, the counts that the capability test reads back.
    void SetUp() override {
        PlatformJoystick_SetBackend(JoystickBackend::Sdl);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 12, 1);
        ASSERT_GE(index_, 0) << SDL_GetError();
        ASSERT_EQ(index_, 0) << "another joystick is attached";
        joystick_ = SDL_JoystickOpen(index_);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
    }
    // Runs even when an assertion ended SetUp early, hence the null check. The platform's handles
    // and then the test's own are closed before the device is detached and the subsystem quits.
    void TearDown() override {
        PlatformJoystick_CloseAll();
        if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
        SDL_JoystickDetachVirtual(index_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    // SDL hands over virtual values at its next joystick update, and none is made here: that is
    // left to the code that reads.
    void Axes(Sint16 x, Sint16 y) {
        SDL_JoystickSetVirtualAxis(joystick_, 0, x);
        SDL_JoystickSetVirtualAxis(joystick_, 1, y);
    }
    void Hat(Uint8 value) { SDL_JoystickSetVirtualHat(joystick_, 0, value); }

    static double Real(const char* name, double id) { return Call(name, Values{R(id)}).Real(); }

    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

// The codes are those of the keypad keys 1 to 9, 97 to 105, laid out as on the keypad with 101 in
// the centre. Each axis has three zones: below 20000, up to 44000, and above. For x 19999 SDL's
// value is 20000 - 32768 - 1 = -12769, which is still left.
TEST_F(VirtualJoystick, DirectionLikeTheNumericKeypad) {
    struct {
        Sint16 x, y;  // SDL's -32768..32767: classic value - 32768
        int32_t direction;
    } cases[] = {
        {-1, -1, 101},                 // centred at (32767, 32767)
        {-32768, -32768, 103},         // (0, 0): up-left
        {-1, -32768, 104},             // up
        {32767, -32768, 105},          // up-right
        {-32768, -1, 100},             // left
        {32767, -1, 102},              // right
        {-32768, 32767, 97},           // down-left
        {-1, 32767, 98},               // down
        {32767, 32767, 99},            // down-right
        {20000 - 32768 - 1, -1, 100},  // x 19999: still left
        {20000 - 32768, -1, 101},      // x 20000: centre
        {44001 - 32768 - 1, -1, 101},  // x 44000: centre
        {44001 - 32768, -1, 102},      // x 44001: right
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Axes(c.x, c.y);
        EXPECT_EQ(Real("joystick_direction", 1), c.direction);
    }
    // Number 2 names the second joystick, which is not there.
    EXPECT_EQ(Real("joystick_direction", 2), 101);
    EXPECT_EQ(Real("joystick_exists", 2), 0.0);
    EXPECT_EQ(Real("joystick_exists", 1), 1.0);
    EXPECT_EQ(Real("joystick_exists", 7), 1.0);  // any other number is the first
}

// An axis gives its classic value / 32767 - 1. SDL's -32768 is classic 0 and gives -1.0; -1 is
// 32767 and gives 0.0; 32767 is 65535 and gives slightly more than 1.
TEST_F(VirtualJoystick, PositionsInTheClassicRange) {
    Axes(-32768, -1);
    EXPECT_EQ(Real("joystick_xpos", 1), -1.0);
    EXPECT_EQ(Real("joystick_ypos", 1), 0.0);
    Axes(32767, 0);
    EXPECT_EQ(Real("joystick_xpos", 1), static_cast<double>(65535.0f) / 32767.0 - 1.0);
    EXPECT_NEAR(Real("joystick_xpos", 1), 1.0000305, 1e-7);
    SDL_JoystickSetVirtualAxis(joystick_, 2, -32768);
    SDL_JoystickSetVirtualAxis(joystick_, 3, -1);
    SDL_JoystickSetVirtualAxis(joystick_, 4, -32768);
    SDL_JoystickSetVirtualAxis(joystick_, 5, -1);
    EXPECT_EQ(Real("joystick_zpos", 1), -1.0);
    EXPECT_EQ(Real("joystick_rpos", 1), 0.0);
    EXPECT_EQ(Real("joystick_upos", 1), -1.0);
    EXPECT_EQ(Real("joystick_vpos", 1), 0.0);
    EXPECT_EQ(Real("joystick_xpos", 2), 0.0);  // unreadable
}

// Degrees run clockwise from up in steps of 45, so 0 is a direction and the centred hat needs -1.
// A missing joystick gives the same -1.
TEST_F(VirtualJoystick, ThePointOfViewInDegrees) {
    struct {
        Uint8 hat;
        double degrees;
    } cases[] = {
        {SDL_HAT_CENTERED, -1.0},  {SDL_HAT_UP, 0.0},          {SDL_HAT_RIGHTUP, 45.0},
        {SDL_HAT_RIGHT, 90.0},     {SDL_HAT_RIGHTDOWN, 135.0}, {SDL_HAT_DOWN, 180.0},
        {SDL_HAT_LEFTDOWN, 225.0}, {SDL_HAT_LEFT, 270.0},      {SDL_HAT_LEFTUP, 315.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.hat));
        Hat(c.hat);
        EXPECT_EQ(Real("joystick_pov", 1), c.degrees);
    }
    EXPECT_EQ(Real("joystick_pov", 2), -1.0);
}

// The builtins count buttons from 1 and SDL from 0, so SDL's 0 and 11 answer as 1 and 12. 0 and 33
// name no button and give 0.0. The basic position packs the buttons into bits from 0 up: 1 + 2048
// = 2049.
TEST_F(VirtualJoystick, ButtonsAndCapabilities) {
    SDL_JoystickSetVirtualButton(joystick_, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(joystick_, 11, SDL_PRESSED);
    EXPECT_EQ(Call("joystick_check_button", Values{R(1), R(1)}).Real(), 1.0);
    EXPECT_EQ(Call("joystick_check_button", Values{R(1), R(2)}).Real(), 0.0);
    EXPECT_EQ(Call("joystick_check_button", Values{R(1), R(11.6)}).Real(), 1.0);  // rounded to 12
    EXPECT_EQ(Call("joystick_check_button", Values{R(1), R(0)}).Real(), 0.0);
    EXPECT_EQ(Call("joystick_check_button", Values{R(1), R(33)}).Real(), 0.0);
    EXPECT_EQ(Real("joystick_axes", 1), 6.0);
    EXPECT_EQ(Real("joystick_buttons", 1), 12.0);
    EXPECT_EQ(Real("joystick_has_pov", 1), 1.0);
    EXPECT_FALSE(Call("joystick_name", Values{R(1)}).Text().empty());
    EXPECT_EQ(Call("joystick_name", Values{R(2)}).Text(), "");
    EXPECT_EQ(Real("joystick_axes", 2), 0.0);

    // The step's joystick events read the first device's basic position.
    JoystickPosition position;
    ASSERT_TRUE(IO_JoystickRead(0, &position));
    EXPECT_EQ(position.buttons, (1u << 0) | (1u << 11));
}

// With no device the answers are the neutral ones: centre 101 and point of view -1. The last line
// puts the SDL backend back for tests that run afterwards.
TEST(Joysticks, NoneWhenHeadless) {
    PlatformJoystick_SetBackend(JoystickBackend::Headless);
    EXPECT_EQ(Call("joystick_exists", Values{R(1)}).Real(), 0.0);
    EXPECT_EQ(Call("joystick_direction", Values{R(1)}).Real(), 101.0);
    EXPECT_EQ(Call("joystick_pov", Values{R(1)}).Real(), -1.0);
    EXPECT_EQ(Call("joystick_has_pov", Values{R(1)}).Real(), 0.0);
    PlatformJoystick_SetBackend(JoystickBackend::Sdl);
}

// This device needs a different shape, 4 axes, 2 buttons and no hat, so the test attaches it
// itself instead of using the fixture, and repeats the same closing order.
TEST(Joysticks, AJoystickWithoutAHatHasNoPointOfView) {
    PlatformJoystick_SetBackend(JoystickBackend::Sdl);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 2, 0);
    ASSERT_EQ(index, 0);
    EXPECT_EQ(Call("joystick_has_pov", Values{R(1)}).Real(), 0.0);
    EXPECT_EQ(Call("joystick_axes", Values{R(1)}).Real(), 4.0);
    EXPECT_EQ(Call("joystick_pov", Values{R(1)}).Real(), -1.0);
    PlatformJoystick_CloseAll();
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace joystick_test
