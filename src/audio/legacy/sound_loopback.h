// The sound device of a run paced by a virtual clock ("-virtualclock", the scenario
// harness): OpenAL Soft's loopback device, which plays nothing out loud and mixes
// only when asked. Each tick mixes exactly the samples of the time the runner's clock
// moved since the device opened, so every voice's position, a clip's end and a
// stream's refills fall on the same frame in every run, however fast the machine
// runs the frames. A run on the real clock keeps the system's default device.
#pragma once

#include <cstdint>

// The rate the loopback device mixes at (stereo, 16-bit).
constexpr int32_t kSoundLoopbackRate = 44100;

// Whether the runner's clock is a virtual one and the system has a default device
// (which the loopback device stands in for: without one the run stays silent), so the
// loopback device is the one to open.
bool SoundLoopback_Wanted();
// Opens the loopback device and makes a context on it current; false (nothing left
// open) when OpenAL offers no loopback device or refuses the format.
bool SoundLoopback_Open();
bool SoundLoopback_IsOpen();
// Mixes the samples from the last mix up to the clock's present time (at most ten
// seconds at once: a longer jump of the clock drops the rest). A clock that went
// back restarts the count without mixing.
void SoundLoopback_Render();
// Samples mixed since the device opened.
int64_t SoundLoopback_SamplesRendered();
// Releases the context and closes the device.
void SoundLoopback_Close();
