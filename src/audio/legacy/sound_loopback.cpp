/*
 * Mixes OpenAL sound in step with the runner's clock, so the amount of audio produced follows
 * clock time and not machine speed. Open must succeed first: it makes the device, the context and
 * the starting time that Render works from and Close releases. Render compares the samples due
 * since that start with those already counted, mixes the difference and leaves the output unused
 * in a scratch buffer. A null device means closed, and Render and Close then do nothing.
 */
#include "audio/legacy/sound_loopback.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <vector>

#include "platform/time/clock.h"

namespace {

ALCdevice* g_device = nullptr;
ALCcontext* g_context = nullptr;
LPALCRENDERSAMPLESSOFT g_render = nullptr;
int64_t g_start = 0;     // the clock's microseconds the count starts at
int64_t g_rendered = 0;  // samples mixed since g_start
int64_t g_total = 0;     // samples mixed since the device opened
std::vector<int16_t> g_scratch;

constexpr int64_t kMaxSamplesAtOnce = int64_t{kSoundLoopbackRate} * 10;
constexpr int32_t kChunkSamples = 4096;

// Rounds down to whole samples: 16667 microseconds give 735. Render applies it to the whole time
// since g_start, not to each tick, so the lost fractions don't add up.
int64_t SamplesAt(int64_t microseconds) { return microseconds * kSoundLoopbackRate / 1000000; }

}  // namespace

bool SoundLoopback_Wanted() {
    if (dynamic_cast<const VirtualClock*>(&Clock_Source()) == nullptr) return false;
    // It stands in for the system's device: a machine with none stays silent.
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) return false;
    alcCloseDevice(device);
    return true;
}

bool SoundLoopback_Open() {
    if (g_device != nullptr) return true;
    if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) return false;
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    g_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (open == nullptr || supported == nullptr || g_render == nullptr) return false;
    ALCdevice* device = open(nullptr);
    if (device == nullptr) return false;
    if (supported(device, kSoundLoopbackRate, ALC_STEREO_SOFT, ALC_SHORT_SOFT) != ALC_TRUE) {
        alcCloseDevice(device);
        return false;
    }
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_SHORT_SOFT,
                                 ALC_FREQUENCY,
                                 kSoundLoopbackRate,
                                 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (context == nullptr || alcMakeContextCurrent(context) != ALC_TRUE) {
        if (context != nullptr) alcDestroyContext(context);
        alcCloseDevice(device);
        return false;
    }
    g_device = device;
    g_context = context;
    g_start = Clock_Source().NowMicroseconds();
    g_rendered = 0;
    g_total = 0;
    // A stereo sample takes two 16-bit values, so this holds the largest chunk Render asks for.
    g_scratch.assign(static_cast<size_t>(kChunkSamples) * 2, 0);
    return true;
}

bool SoundLoopback_IsOpen() { return g_device != nullptr; }

void SoundLoopback_Render() {
    if (g_device == nullptr) return;
    const int64_t now = Clock_Source().NowMicroseconds();
    if (now < g_start) {
        g_start = now;
        g_rendered = 0;
        return;
    }
    int64_t due = SamplesAt(now - g_start) - g_rendered;
    if (due > kMaxSamplesAtOnce) {
        // The dropped samples count as rendered, or the next call would find them due again: after
        // a jump of 12 seconds 529200 are due, 88200 are skipped and 441000 are mixed.
        g_rendered += due - kMaxSamplesAtOnce;
        due = kMaxSamplesAtOnce;
    }
    while (due > 0) {
        const auto chunk = static_cast<ALCsizei>(due < kChunkSamples ? due : kChunkSamples);
        g_render(g_device, g_scratch.data(), chunk);
        due -= chunk;
        g_rendered += chunk;
        g_total += chunk;
    }
}

int64_t SoundLoopback_SamplesRendered() { return g_total; }

void SoundLoopback_Close() {
    if (g_device == nullptr) return;
    // The context has to stop being current before it can be destroyed; another current context is
    // left alone.
    if (alcGetCurrentContext() == g_context) alcMakeContextCurrent(nullptr);
    alcDestroyContext(g_context);
    alcCloseDevice(g_device);
    g_device = nullptr;
    g_context = nullptr;
    g_render = nullptr;
    g_scratch.clear();
    g_scratch.shrink_to_fit();
}
