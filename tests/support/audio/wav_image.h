// Test support: RIFF WAV images of 16-bit PCM made in the test.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace wavimage {

inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A RIFF WAV image of 16-bit PCM: `frames` sample frames of a sine tone (amplitude
// 0.5) at `frequency` Hz, the same on every channel; frequency 0 gives silence.
inline std::vector<uint8_t> MakeWav(uint32_t frames, uint16_t channels = 1, uint32_t rate = 44100,
                                    double frequency = 440.0) {
    const uint32_t dataBytes = frames * channels * 2;
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutU32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutU32(out, 16);
    PutU16(out, 1);
    PutU16(out, channels);
    PutU32(out, rate);
    PutU32(out, rate * channels * 2);
    PutU16(out, static_cast<uint16_t>(channels * 2));
    PutU16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutU32(out, dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto sample =
            static_cast<int16_t>(std::lround(16383.0 * std::sin(2.0 * std::numbers::pi * frequency * t)));
        for (uint16_t c = 0; c < channels; ++c) PutU16(out, static_cast<uint16_t>(sample));
    }
    return out;
}

}  // namespace wavimage
