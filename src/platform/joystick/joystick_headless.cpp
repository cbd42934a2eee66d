// No joysticks: nothing is ever attached.
#include "platform/joystick/joystick_backend.h"

namespace {

class HeadlessJoysticks final : public JoystickBackendUnit {
public:
    // The output is left untouched, so a caller must go by the false result and not by what the
    // structure holds.
    bool Read(int32_t, PlatformJoystickState*) override { return false; }
    bool Info(int32_t, PlatformJoystickInfo*) override { return false; }
    void CloseAll() override {}
};

}  // namespace

JoystickBackendUnit& JoystickBackend_Headless() {
    static HeadlessJoysticks backend;
    return backend;
}
