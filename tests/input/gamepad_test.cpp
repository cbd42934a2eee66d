// Gamepads over SDL's virtual game controllers: slots, the system events of pads
// that come and go, the button and axis readings with their thresholds, dead zones
// and index flags, vibration, and the builtin rows.
#include <gtest/gtest.h>

#include <SDL.h>

#include <map>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "data/ds/ds_map.h"
#include "input/gamepad.h"
#include "input/gamepad_builtins.h"
#include "input/io.h"
#include "platform/joystick/gamepad.h"
#include "services/async_requests.h"
#include "services/http_request.h"
#include "support/builtin_call.h"
#include "support/log_capture.h"

namespace gamepad_test {

// What the tests keep of one system event. A field whose key the event's map lacks stays at its
// default, so an event without a pad reads as pad -1, which matches no slot. Equality and the
// stream operator let EXPECT_EQ compare whole event lists and print them when they differ.
struct PadEvent {
    int32_t subtype = 0;
    std::string type;
    double pad = -1;
    bool operator==(const PadEvent& o) const { return subtype == o.subtype && type == o.type && pad == o.pad; }
};
std::ostream& operator<<(std::ostream& out, const PadEvent& e) {
    return out << "{" << e.subtype << " " << e.type << " " << e.pad << "}";
}

// Handle of the ds_map that describes the event being delivered. TakeEvents passes its address to
// the dispatcher, and RecordPadEvent finds the map through it, so it means something only while
// the callback runs.
int32_t g_padAsyncLoad = -1;
std::vector<PadEvent> g_events;

void RecordPadEvent(int32_t subtype) {
    PadEvent seen;
    seen.subtype = subtype;
    CDS_Map* map = DS_GetMap(g_padAsyncLoad);
    // Walks the map pair by pair, since FindNext goes on from the current key. With no map the
    // loop does not run, and the event is still recorded with its subtype alone, so it shows up in
    // a comparison instead of vanishing.
    for (MapPair* pair = map != nullptr ? map->FindFirst() : nullptr; pair != nullptr;
         pair = map->FindNext(&pair->key)) {
        const std::string key = ScriptValue_GetString(&pair->key);
        if (key == "event_type") seen.type = ScriptValue_GetString(&pair->value);
        if (key == "pad_index") seen.pad = pair->value.real;
    }
    g_events.push_back(seen);
}

// The events posted since the last call.
std::vector<PadEvent> TakeEvents() {
    // Cleared first, because the dispatch appends through RecordPadEvent; without this, events of
    // an earlier call would be counted again. The caller gets a copy, so the next call does not
    // disturb it.
    g_events.clear();
    Async_DispatchRequests(RecordPadEvent, &g_padAsyncLoad);
    return g_events;
}

PadEvent Discovered(int32_t pad) { return {GAMEPAD_SYSTEM_EVENT, "gamepad discovered", static_cast<double>(pad)}; }
PadEvent Lost(int32_t pad) { return {GAMEPAD_SYSTEM_EVENT, "gamepad lost", static_cast<double>(pad)}; }

// One virtual controller with every button and axis of SDL's layout, recording the
// motor speeds it is given.
class VirtualPad {
public:
    // Attaches the controller to SDL and keeps it open so that its state can be set. SDL must
    // already be initialised, which the fixture's SetUp sees to. If attaching fails, joystick_
    // stays null and Unplug has nothing to undo.
    VirtualPad() {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // One bit for each axis: six axes give 0x3F. The button mask below is built the same way.
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.name = "Velmor test pad";
        // SDL hands this pointer back to the rumble callback, so the object has to stay at one
        // address while attached. That is why copying is deleted, which rules out moving too.
        desc.userdata = this;
        // A lambda without captures, as SDL wants a plain C function pointer; the pad comes in
        // through userdata. Returning 0 reports success to SDL.
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<VirtualPad*>(self)->rumble_.push_back({low, high});
            return 0;
        };
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        if (index >= 0) {
            // The device index shifts when other joysticks come and go, while the instance id
            // stays with this one, so the id is what Unplug searches by.
            id_ = SDL_JoystickGetDeviceInstanceID(index);
            joystick_ = SDL_JoystickOpen(index);
        }
    }
    ~VirtualPad() { Unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    // Closes the joystick, then looks up its present device index by instance id and detaches it.
    // A second call returns at once because joystick_ is null, so a test may unplug a pad itself
    // and let the destructor run later.
    void Unplug() {
        if (joystick_ == nullptr) return;
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
        }
    }
    // The controller axis number serves directly as the virtual joystick's axis number. The value
    // reaches the gamepad readings at the next poll, so the tests call IO_Update before they look.
    void Axis(SDL_GameControllerAxis axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }
    void Button(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED);
    }
    // The last motor speeds given; (-1, -1) when none.
    std::pair<int, int> LastRumble() const {
        // Recorded speeds come from unsigned 16-bit values, 0 to 65535, so -1 cannot be mistaken
        // for a real one, and (0, 0) still means that a stop was sent.
        return rumble_.empty() ? std::pair<int, int>{-1, -1} : std::pair<int, int>{rumble_.back()};
    }

private:
    SDL_JoystickID id_ = -1;
    SDL_Joystick* joystick_ = nullptr;
    std::vector<std::pair<int, int>> rumble_;
};

// Gives each test the SDL backend, polling switched on, no joystick attached and an empty request
// queue. Pads declared in a test body are destroyed before TearDown runs, so they detach while
// SDL's subsystem is still up.
class Gamepads : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformGamepad_SetBackend(JoystickBackend::Sdl);
        Gamepad_SetPollingEnabled(true);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // The tests expect their first pad in slot 0, which a real controller on the machine could
        // take. A fatal failure here skips the test body.
        ASSERT_EQ(SDL_NumJoysticks(), 0) << "another joystick is attached";
        HTTP_FreeRequests();
    }
    void TearDown() override {
        // Shut down before the SDL subsystem is quit, so that whatever the gamepad code still
        // holds is released while SDL can serve it. Polling is switched back on for the test that
        // turned it off.
        Gamepad_Shutdown();
        HTTP_FreeRequests();
        Gamepad_SetPollingEnabled(true);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    static double Real(const char* name, Values&& args) { return Call(name, std::move(args)).Real(); }
    // This helper and the two after it ask about pad 0, so a test using them needs its pad in the
    // first slot.
    static double Value(int32_t button) { return Real("gamepad_button_value", Values{R(0), R(button)}); }
    static double Check(int32_t button) { return Real("gamepad_button_check", Values{R(0), R(button)}); }
    static double Axis(int32_t axis) { return Real("gamepad_axis_value", Values{R(0), R(axis)}); }
};

constexpr int32_t kFace1 = 32769, kShoulderLB = 32775, kPadU = 32781, kAxisLH = 32785, kAxisLV = 32786;

TEST_F(Gamepads, APadPluggedInIsDiscoveredAndUnpluggedIsLost) {
    Gamepad_Init();
    EXPECT_EQ(Real("gamepad_is_supported", Values{}), 1.0);
    EXPECT_EQ(Real("gamepad_get_device_count", Values{}), 4.0);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(Real("gamepad_is_connected", Values{R(0)}), 0.0);

    auto pad = std::make_unique<VirtualPad>();
    Gamepad_Poll();
    EXPECT_EQ(TakeEvents(), std::vector<PadEvent>{Discovered(0)});
    EXPECT_EQ(Real("gamepad_is_connected", Values{R(0)}), 1.0);
    EXPECT_EQ(Call("gamepad_get_description", Values{R(0)}).Text(), GAMEPAD_STANDARD_DESCRIPTION);
    // SDL's layout has six axes, but the two triggers are counted among the buttons here, which
    // leaves four stick axes.
    EXPECT_EQ(Real("gamepad_button_count", Values{R(0)}), 16.0);
    EXPECT_EQ(Real("gamepad_axis_count", Values{R(0)}), 4.0);

    // A second pad takes the next slot; the first keeps slot 0 while it stays.
    VirtualPad second;
    Gamepad_Poll();
    EXPECT_EQ(TakeEvents(), std::vector<PadEvent>{Discovered(1)});

    // A restart announces every connected pad again.
    Gamepad_PostConnectedEvents();
    EXPECT_EQ(TakeEvents(), (std::vector<PadEvent>{Discovered(0), Discovered(1)}));

    pad->Unplug();
    Gamepad_Poll();
    // The loss is noticed by the poll, not by the unplugging itself. SDL now numbers the second
    // pad as device 0, yet it must keep slot 1, as the last check of this group shows.
    EXPECT_EQ(TakeEvents(), std::vector<PadEvent>{Lost(0)});
    EXPECT_EQ(Real("gamepad_is_connected", Values{R(0)}), 0.0);
    EXPECT_EQ(Call("gamepad_get_description", Values{R(0)}).Text(), "");
    EXPECT_EQ(Real("gamepad_button_count", Values{R(0)}), 0.0);
    EXPECT_EQ(Real("gamepad_is_connected", Values{R(1)}), 1.0);

    // The freed slot goes to the next pad that arrives.
    VirtualPad third;
    Gamepad_Poll();
    EXPECT_EQ(TakeEvents(), std::vector<PadEvent>{Discovered(0)});
}

// With polling off, neither the init, a direct poll nor the input update may take up the attached
// pad. Support is reported all the same, as it depends on the backend and not on polling.
TEST_F(Gamepads, NothingConnectsWhileTheGameDoesNotAskForPads) {
    Gamepad_SetPollingEnabled(false);
    VirtualPad pad;
    Gamepad_Init();
    Gamepad_Poll();
    IO_Update();
    EXPECT_EQ(Real("gamepad_is_supported", Values{}), 1.0);
    EXPECT_EQ(Real("gamepad_is_connected", Values{R(0)}), 0.0);
    Gamepad_PostConnectedEvents();
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(Gamepads, ReadingsThroughTheStepsPoll) {
    VirtualPad pad;
    Gamepad_Init();
    // A pad attached before Gamepad_Init is announced by the init itself, without a poll.
    EXPECT_EQ(TakeEvents(), std::vector<PadEvent>{Discovered(0)});

    // The left trigger is down from 128/256 at the default threshold 0.5. The virtual
    // pad's trigger is a full-range axis that SDL maps onto 0..32767.
    struct {
        Sint16 raw;  // -32768..32767 as 0..32767
        double value;
        double down;
    } triggers[] = {{-32768, 0.0, 0}, {127, 127 / 256.0, 0}, {129, 128 / 256.0, 1}, {32767, 255 / 256.0, 1}};
    // Raw 127 becomes (127 + 32768) / 2 = 16447 after SDL's mapping, which is trigger byte 127 and
    // reads 127/256, just under 0.5. Raw 129 becomes 16448, byte 128, exactly 0.5, which already
    // counts as down. Fractions over 256 are exact in floating point, so plain equality is right.
    for (const auto& t : triggers) {
        SCOPED_TRACE(t.raw);
        pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, t.raw);
        IO_Update();
        EXPECT_EQ(Value(kShoulderLB), t.value);
        EXPECT_EQ(Check(kShoulderLB), t.down);
        EXPECT_EQ(Value(10), t.value);  // the raw index
    }

    // Sticks / 32768 with y up: the stick pushed up reads negative through gp_axislv.
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
    IO_Update();
    // Flipping -32768 would give 32768, which does not fit 16 bits, so it stops at 32767. Raw axis
    // 1 shows this upward value, and the axis code negates it once more.
    EXPECT_EQ(Axis(1), 32767 / 32768.0);
    EXPECT_EQ(Axis(kAxisLV), static_cast<double>(-32767 / 32768.0f));
    EXPECT_EQ(Axis(kAxisLH), 0.5);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
    IO_Update();
    EXPECT_EQ(Axis(1), -32767 / 32768.0);
    EXPECT_GT(Axis(kAxisLV), 0.0);

    // Buttons by their codes; an axis code read as a button is button 0 (pad up).
    struct {
        SDL_GameControllerButton button;
        int32_t code;
        int32_t index;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_A, kFace1, 12},          {SDL_CONTROLLER_BUTTON_Y, 32772, 15},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 32773, 8}, {SDL_CONTROLLER_BUTTON_BACK, 32777, 5},
        {SDL_CONTROLLER_BUTTON_START, 32778, 4},        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 32780, 7},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadU, 0},      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 32784, 3},
    };
    // Each button is pressed alone and let go before the next, so a reading can only come from the
    // button under test. The code and the raw index must agree.
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.code);
        pad.Button(b.button, true);
        IO_Update();
        EXPECT_EQ(Check(b.code), 1.0);
        EXPECT_EQ(Check(b.index), 1.0);
        EXPECT_EQ(Check(kAxisLH), b.index == 0 ? 1.0 : 0.0);
        pad.Button(b.button, false);
        IO_Update();
        EXPECT_EQ(Check(b.code), 0.0);
    }
    EXPECT_EQ(Check(32768), Check(0));  // other codes of 32768 and above are index 0
    // -1 and 16 lie just outside the sixteen buttons and read as up.
    EXPECT_EQ(Check(-1), 0.0);
    EXPECT_EQ(Check(16), 0.0);
}

TEST_F(Gamepads, PressedAndReleasedHoldForExactlyOneStep) {
    VirtualPad pad;
    Gamepad_Init();
    // Sets the button, polls exactly once and returns (pressed, released). A further poll in here
    // would use up the one step in which a change is visible.
    auto step = [&](bool down) {
        pad.Button(SDL_CONTROLLER_BUTTON_A, down);
        IO_Update();
        return std::pair<double, double>{Real("gamepad_button_check_pressed", Values{R(0), R(kFace1)}),
                                         Real("gamepad_button_check_released", Values{R(0), R(kFace1)})};
    };
    using P = std::pair<double, double>;
    EXPECT_EQ(step(true), P(1, 0));
    EXPECT_EQ(step(true), P(0, 0));
    EXPECT_EQ(step(false), P(0, 1));
    EXPECT_EQ(step(false), P(0, 0));
}

TEST_F(Gamepads, DeadZonesAndSticksReadAsButtons) {
    VirtualPad pad;
    Gamepad_Init();
    Call("gamepad_set_axis_deadzone", Values{R(0), R(0.2)});
    // The setting is kept in single precision, so 0.2 comes back as the float nearest to it and
    // not as the double.
    EXPECT_EQ(Real("gamepad_get_axis_deadzone", Values{R(0)}), static_cast<double>(0.2f));
    struct {
        Sint16 raw;
        double want;
    } zone[] = {{3277, 0.0}, {19661, 0.5}, {-32768, -1.0}, {-6554, 0.0}, {-19661, -0.5}};
    // Beyond the dead zone the rest of the travel is stretched to the full range: 19661/32768 is
    // about 0.6, and (0.6 - 0.2) / (1 - 0.2) = 0.5. 3277 is about 0.1, inside the zone, and reads
    // 0. The tolerance covers raw values that only come near these fractions, such as -6554, which
    // lies a hair outside the zone.
    for (const auto& z : zone) {
        SCOPED_TRACE(z.raw);
        pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, z.raw);
        IO_Update();
        EXPECT_NEAR(Axis(kAxisLH), z.want, 1e-4);
    }

    // A dead zone of 1 leaves only full deflection, read as its sign.
    Call("gamepad_set_axis_deadzone", Values{R(0), R(1)});
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    IO_Update();
    // 32767/32768 falls just short of 1 and so lies inside the zone, while -32768 is exactly -1;
    // only the negative end can reach full deflection.
    EXPECT_EQ(Axis(kAxisLH), 0.0);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    IO_Update();
    EXPECT_EQ(Axis(kAxisLH), -1.0);

    // 0x1000 reads the left stick's x as a button, 0x3000 its left direction.
    Call("gamepad_set_axis_deadzone", Values{R(0), R(0.25)});
    struct {
        Sint16 raw;
        double right, left;
    } asButton[] = {{16384, 0.5, 0.0}, {-16384, 0.0, 0.5}, {4096, 0.0, 0.0}, {-4096, 0.0, 0.0}};
    // Read as a button, the stick is cut by the dead zone but not stretched: 16384/32768 stays
    // 0.5, where the axis reading would give (0.5 - 0.25) / 0.75, a third. 4096/32768 = 0.125 is
    // inside the zone and gives 0. Each direction reports only its own side, so the other reads 0
    // and not a negative value.
    for (const auto& a : asButton) {
        SCOPED_TRACE(a.raw);
        pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, a.raw);
        IO_Update();
        EXPECT_EQ(Value(0x1000), a.right);
        EXPECT_EQ(Value(0x3000), a.left);
        EXPECT_EQ(Value(0x5000), a.right);  // 0x4000 is ignored
        EXPECT_EQ(Check(0x3000), a.left >= 0.5 ? 1.0 : 0.0);
    }
    // 0x1000 in an axis query reads a button.
    pad.Button(SDL_CONTROLLER_BUTTON_B, true);
    IO_Update();
    // Index 13 is the B button. Index 16 is past the last button and reads 0, as in a button
    // query.
    EXPECT_EQ(Axis(0x1000 + 13), 1.0);
    EXPECT_EQ(Axis(0x1000 + 16), 0.0);
}

// No pad is attached here: the slots keep their settings without one. A refused value leaves the
// old setting in place, and the upper bound 1 is itself accepted.
TEST_F(Gamepads, SettingsOutOfRangeAreRefusedAndUnknownPadsAnswerNothing) {
    Gamepad_Init();
    EXPECT_EQ(Call("gamepad_set_button_threshold", Values{R(0), R(1.5)}).error,
              "ERROR!!! :: Button threshold is outside the accepted range\n");
    EXPECT_EQ(Real("gamepad_get_button_threshold", Values{R(0)}), 0.5);
    EXPECT_EQ(Call("gamepad_set_axis_deadzone", Values{R(0), R(-0.1)}).error,
              "ERROR!!! :: Axis dead zone is outside the accepted range\n");
    EXPECT_EQ(Real("gamepad_get_axis_deadzone", Values{R(0)}), 0.0);
    EXPECT_EQ(Call("gamepad_set_button_threshold", Values{R(0), R(1)}).error, "");
    EXPECT_EQ(Real("gamepad_get_button_threshold", Values{R(0)}), 1.0);

    for (double pad : {-1.0, 4.0, 7.0}) {
        SCOPED_TRACE(pad);
        EXPECT_EQ(Call("gamepad_get_description", Values{R(pad)}).Text(), "");
        EXPECT_EQ(Real("gamepad_is_connected", Values{R(pad)}), 0.0);
        EXPECT_EQ(Real("gamepad_get_button_threshold", Values{R(pad)}), 0.0);
        // The threshold 2 is out of range too, yet no error comes back: for a pad number outside 0
        // to 3 the call does nothing, whatever the value.
        EXPECT_EQ(Call("gamepad_set_button_threshold", Values{R(pad), R(2)}).error, "");
    }
}

TEST_F(Gamepads, VibrationReachesThePadAtTheNextPoll) {
    VirtualPad pad;
    Gamepad_Init();
    Call("gamepad_set_vibration", Values{R(0), R(0.5), R(1)});
    EXPECT_EQ(pad.LastRumble(), std::make_pair(-1, -1));
    IO_Update();
    // Setting the vibration only stores it; the poll sends it. 0.5 * 65535 = 32767.5 is cut to
    // 32767, and 1 gives the full 65535.
    EXPECT_EQ(pad.LastRumble(), std::make_pair(32767, 65535));
    Call("gamepad_set_vibration", Values{R(0), R(-3), R(2)});  // clamped to 0..1
    IO_Update();
    EXPECT_EQ(pad.LastRumble(), std::make_pair(0, 65535));
    // Stopping reaches the motors.
    Call("gamepad_set_vibration", Values{R(0), R(0), R(0)});
    IO_Update();
    EXPECT_EQ(pad.LastRumble(), std::make_pair(0, 0));
}

TEST_F(Gamepads, TheColourIsLoggedAsTheLightWord) {
    Gamepad_Init();
    LogCapture log;
    Call("gamepad_set_colour", Values{R(0x332211), R(0x332211)});  // a pad number of 0x332211: none
    Call("gamepad_set_colour", Values{R(0), R(0x332211)});
    Call("gamepad_set_color", Values{R(1), R(0xFF)});
    // The bytes are reversed, 0x332211 to 0x112233, below a leading 1 that is the same for pads 0
    // and 1. Both spellings log the same way, and the call with the impossible pad number leaves
    // no line.
    EXPECT_EQ(log.Text(), "setting pad color to 0x1112233\nsetting pad color to 0x1ff0000\n");
}

// Does not use the fixture, whose SetUp selects the SDL backend. The backend is put back at the
// end because the choice outlasts the test.
TEST(GamepadsHeadless, UnsupportedWarnsOnceAndReadsNothing) {
    PlatformGamepad_SetBackend(JoystickBackend::Headless);
    LogCapture log;
    Gamepad_Init();
    EXPECT_EQ(Call("gamepad_is_supported", Values{}).Real(), 0.0);
    EXPECT_EQ(Call("gamepad_get_device_count", Values{}).Real(), 4.0);
    EXPECT_EQ(Call("gamepad_button_check", Values{R(0), R(kFace1)}).Real(), 0.0);
    EXPECT_EQ(Call("gamepad_axis_value", Values{R(0), R(kAxisLH)}).Real(), 0.0);
    Gamepad_Poll();
    EXPECT_EQ(Call("gamepad_is_connected", Values{R(0)}).Real(), 0.0);
    const std::string text = log.Text();
    const std::string warning = "!!!!! xinput1_3.dll not found. Gamepad support disabled\n";
    ASSERT_NE(text.find(warning), std::string::npos) << text;
    // The first and the last occurrence are at the same place, so the warning was logged once
    // although the init, the queries and a poll all ran.
    EXPECT_EQ(text.find(warning), text.rfind(warning));
    Gamepad_Shutdown();
    PlatformGamepad_SetBackend(JoystickBackend::Sdl);
}

TEST(GamepadConversions, TriggersAndUpwardAxes) {
    struct {
        int32_t in;
        int out;
    } triggers[] = {{-5, 0}, {0, 0}, {128, 0}, {129, 1}, {16447, 127}, {16448, 128}, {32767, 255}, {40000, 255}};
    // The rows fit v * 255 / 32767 cut to a whole number: 128 gives 0.996 and so 0, 129 gives
    // 1.004 and so 1. Inputs outside 0 to 32767 stop at the ends.
    for (const auto& t : triggers) EXPECT_EQ(PlatformGamepad_TriggerByte(t.in), t.out) << t.in;
    struct {
        int32_t in;
        int out;
    } ys[] = {{-32768, 32767}, {-32767, 32767}, {-1, 1}, {0, 0}, {32767, -32767}};
    // Both -32768 and -32767 give 32767, so the negated value stays within 16 bits.
    for (const auto& y : ys) EXPECT_EQ(PlatformGamepad_FlipY(y.in), y.out) << y.in;
}

// Compares names, argument counts and order in one go, so adding, removing or moving a row means
// changing this list as well.
TEST(GamepadRows, TheFamilyInItsOrder) {
    const std::vector<std::pair<std::string, int>> want = {
        {"gamepad_is_supported", 0},      {"gamepad_get_device_count", 0},     {"gamepad_is_connected", 1},
        {"gamepad_get_description", 1},   {"gamepad_get_button_threshold", 1}, {"gamepad_set_button_threshold", 2},
        {"gamepad_get_axis_deadzone", 1}, {"gamepad_set_axis_deadzone", 2},    {"gamepad_button_count", 1},
        {"gamepad_button_check", 2},      {"gamepad_button_check_pressed", 2}, {"gamepad_button_check_released", 2},
        {"gamepad_button_value", 2},      {"gamepad_axis_count", 1},           {"gamepad_axis_value", 2},
        {"gamepad_set_vibration", 3},     {"gamepad_set_colour", 2},           {"gamepad_set_color", 2},
    };
    std::vector<std::pair<std::string, int>> rows;
    for (int32_t i = 0; i < kGamepadFunctionCount; ++i) {
        rows.emplace_back(kGamepadFunctions[i].name, kGamepadFunctions[i].argumentCount);
    }
    EXPECT_EQ(rows, want);
    // The last two rows are the two spellings of one builtin and must share its function.
    EXPECT_EQ(kGamepadFunctions[16].function, kGamepadFunctions[17].function);
}

}  // namespace gamepad_test
