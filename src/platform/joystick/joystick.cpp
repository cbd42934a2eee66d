/*
 * Hands each joystick call to one shared backend, the SDL one unless another was chosen; device
 * numbers pass through as given.
 */
#include "platform/joystick/joystick.h"

#include "platform/joystick/joystick_backend.h"

namespace {

JoystickBackendUnit* g_backend = nullptr;  // null until first used: the SDL backend

JoystickBackendUnit& Backend() {
    if (g_backend == nullptr) g_backend = &JoystickBackend_Sdl();
    return *g_backend;
}

}  // namespace

void PlatformJoystick_SetBackend(JoystickBackend backend) {
    // Must come before the switch: afterwards CloseAll reaches only the newly chosen backend.
    if (g_backend != nullptr) g_backend->CloseAll();
    g_backend = backend == JoystickBackend::Headless ? &JoystickBackend_Headless() : &JoystickBackend_Sdl();
}

bool PlatformJoystick_Read(int32_t device, PlatformJoystickState* out) { return Backend().Read(device, out); }
bool PlatformJoystick_Info(int32_t device, PlatformJoystickInfo* out) { return Backend().Info(device, out); }
void PlatformJoystick_CloseAll() { Backend().CloseAll(); }
