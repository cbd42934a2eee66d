/*
 * Blends, packs and converts colours held as bytes of a 32-bit word, keeping no state between
 * calls. The two merges work byte by byte on the low 24 bits, whichever channel sits where. The
 * HSV pair works on three-byte arrays, and Colour_GetHSV and Colour_MakeHSV wrap it for script
 * colours.
 */
#include "render/pipeline/colour.h"

#include <algorithm>
#include <cmath>

namespace {

// Nearest, halves to even (the default rounding mode).
uint32_t RoundByte(double x) { return static_cast<uint32_t>(std::nearbyint(x)) & 0xFF; }

// truncate(x + 0.5) clamped to a byte.
uint8_t TruncateByte(float x) { return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(x + 0.5f), 0, 255)); }

}  // namespace

// Bits of alpha above the low eight are shifted out, so 0x1FF acts as 0xFF.
uint32_t Graphics_ReplaceAlpha(uint32_t argb, uint32_t alpha) { return (alpha << 24) | (argb & 0xFFFFFF); }

// RoundByte wraps instead of clamping, so t belongs in 0..1: bytes 0 and 200 at t = 2 would give
// 400 & 0xFF = 144.
uint32_t Graphics_MergeColour(uint32_t colour1, uint32_t colour2, float t) {
    double dt = t;
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        double b1 = (colour1 >> shift) & 0xFF, b2 = (colour2 >> shift) & 0xFF;
        result |= RoundByte(b2 * dt + b1 * (1.0 - dt)) << shift;
    }
    return result;
}

uint32_t Colour_Merge(uint32_t colour1, uint32_t colour2, float t) {
    // Rounding w to float before the products can tip a near-tie the other way than
    // Graphics_MergeColour does, so the two aren't interchangeable.
    float w = 1.0f - t;
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        double b1 = (colour1 >> shift) & 0xFF, b2 = (colour2 >> shift) & 0xFF;
        result |= RoundByte(b1 * static_cast<double>(w) + b2 * static_cast<double>(t)) << shift;
    }
    return result;
}

void Colour_ToBytesRGB(uint8_t out[3], uint8_t a, uint8_t b, uint8_t c) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
}

void Colour_ToBytesBGR(uint8_t out[3], uint8_t a, uint8_t b, uint8_t c) {
    out[0] = c;
    out[1] = b;
    out[2] = a;
}

uint32_t Colour_FromBytes(const uint8_t bytes[3]) {
    return (uint32_t{bytes[0]} << 16) | (uint32_t{bytes[1]} << 8) | bytes[2];
}

void Colour_RGBToHSV(uint8_t out[3], uint32_t rgb) {
    float r = static_cast<float>((rgb >> 16) & 0xFF) / 255.0f;
    float g = static_cast<float>((rgb >> 8) & 0xFF) / 255.0f;
    float b = static_cast<float>(rgb & 0xFF) / 255.0f;
    float max = std::max({r, g, b});
    float min = std::min({r, g, b});
    float value = max;
    float saturation = 0.0f;
    float hue = 0.0f;
    // Black skips the division by max and grey the one by d, both keeping hue 0.
    if (max != 0.0f) {
        saturation = (max - min) / max;
        if (saturation != 0.0f) {
            float d = max - min;
            // max is a copy of one channel, so the exact compare holds. Red wins ties: yellow
            // (255, 255, 0) gets (1 - 0) x 60 / 1 = 60 degrees.
            if (r == max) {
                hue = (g - b) * 60.0f / d;
            } else if (g != max) {
                hue = (r - g) * 60.0f / d + 240.0f;
            } else {
                hue = (b - r) * 60.0f / d + 120.0f;
            }
            // Red on top with more blue than green gives a negative angle: magenta has -60, which
            // becomes 300 and then byte 213.
            if (hue < 0.0f) hue += 360.0f;
        }
    }
    out[0] = TruncateByte(hue * 255.0f / 360.0f);
    out[1] = TruncateByte(saturation * 255.0f);
    out[2] = TruncateByte(value * 255.0f);
}

void Colour_HSVToRGB(uint8_t out[3], const uint8_t in[3]) {
    float s = static_cast<float>(in[1]) / 255.0f;
    float v = static_cast<float>(in[2]) / 255.0f;
    float red = v, green = v, blue = v;
    if (s != 0.0f) {
        float h = static_cast<float>(in[0]) * 360.0f / 255.0f;
        // Byte 255 means 360 degrees, the same red as 0; unwrapped it would reach the default
        // sector with f = 0 and turn magenta at full saturation.
        if (h == 360.0f) h = 0.0f;
        h /= 60.0f;
        int sector = static_cast<int>(h);
        float f = h - static_cast<float>(sector);
        float p = (1.0f - s) * v;
        float q = (1.0f - f * s) * v;
        float t = (1.0f - (1.0f - f) * s) * v;
        switch (sector) {
            case 0:
                red = v, green = t, blue = p;
                break;
            case 1:
                red = q, green = v, blue = p;
                break;
            case 2:
                red = p, green = v, blue = t;
                break;
            case 3:
                red = p, green = q, blue = v;
                break;
            case 4:
                red = t, green = p, blue = v;
                break;
            default:
                red = v, green = p, blue = q;
                break;
        }
    }
    out[0] = TruncateByte(blue * 255.0f);
    out[1] = TruncateByte(green * 255.0f);
    out[2] = TruncateByte(red * 255.0f);
}

void Colour_GetHSV(uint8_t out[3], uint32_t colour) {
    uint32_t rgb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    Colour_RGBToHSV(out, rgb);
}

uint32_t Colour_MakeHSV(const uint8_t hsv[3]) {
    uint8_t bgr[3];
    Colour_HSVToRGB(bgr, hsv);
    // Colour_HSVToRGB writes blue first, so packing high to low already leaves red in the low
    // byte.
    return (uint32_t{bgr[0]} << 16) | (uint32_t{bgr[1]} << 8) | bgr[2];
}
