// Shared by the audio tests that run the engine in a child process of their own:
// the device's clock read through ALC_SOFT_device_clock.
#pragma once

#include <AL/alc.h>
#include <AL/alext.h>

#include <cstdint>

namespace audiotest {

// The device's clock in frames: how much the mixer has rendered, which for the
// wave-file back end is the frame of the file it writes next. -1 without the clock.
inline int64_t DeviceFrames() {
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* device = context != nullptr ? alcGetContextsDevice(context) : nullptr;
    if (device == nullptr || !alcIsExtensionPresent(device, "ALC_SOFT_device_clock")) return -1;
    auto clock = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
    ALCint rate = 0;
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
    if (clock == nullptr || rate <= 0) return -1;
    ALCint64SOFT nanoseconds = 0;
    clock(device, ALC_DEVICE_CLOCK_SOFT, 1, &nanoseconds);
    return nanoseconds * rate / 1000000000;
}

}  // namespace audiotest
