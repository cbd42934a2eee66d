// The joystick backends behind joystick.h: SDL's joystick interface and none.
#pragma once

#include "platform/joystick/joystick.h"

class JoystickBackendUnit {
public:
    virtual ~JoystickBackendUnit() = default;
    virtual bool Read(int32_t device, PlatformJoystickState* out) = 0;
    virtual bool Info(int32_t device, PlatformJoystickInfo* out) = 0;
    virtual void CloseAll() = 0;
};

JoystickBackendUnit& JoystickBackend_Sdl();
JoystickBackendUnit& JoystickBackend_Headless();
