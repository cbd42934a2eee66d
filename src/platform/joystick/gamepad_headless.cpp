// No game controllers: the service never starts and no slot ever holds a pad.
#include "platform/joystick/gamepad_backend.h"

namespace {

class HeadlessGamepads final : public GamepadBackendUnit {
public:
    bool Start() override { return false; }
    bool Started() override { return false; }
    bool Update() override { return false; }
    bool Read(int32_t, PlatformGamepadState*) override { return false; }
    bool Rumble(int32_t, uint16_t, uint16_t) override { return false; }
    void Stop() override {}
};

}  // namespace

GamepadBackendUnit& GamepadBackend_Headless() {
    static HeadlessGamepads backend;
    return backend;
}
