// The game-controller backends behind gamepad.h: SDL's game controllers and none.
#pragma once

#include "platform/joystick/gamepad.h"

class GamepadBackendUnit {
public:
    virtual ~GamepadBackendUnit() = default;
    virtual bool Start() = 0;
    virtual bool Started() = 0;
    virtual bool Update() = 0;
    // gamepad.cpp passes only slots 0..3 and a non-null out, so an implementation may index by
    // slot directly.
    virtual bool Read(int32_t slot, PlatformGamepadState* out) = 0;
    virtual bool Rumble(int32_t slot, uint16_t left, uint16_t right) = 0;
    // May come without an earlier Start, as when the backend is switched.
    virtual void Stop() = 0;
};

GamepadBackendUnit& GamepadBackend_Sdl();
GamepadBackendUnit& GamepadBackend_Headless();
