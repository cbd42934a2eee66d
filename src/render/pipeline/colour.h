// Colour conversions of every drawing path. Script colours are BGR (red in the low
// byte); vertex colours are ARGB words (alpha on top, then red, green, blue).
// Rounding is to nearest with halves to even; "truncated" is toward zero.
#pragma once

#include <cstdint>

// 255 above 1, 0 below 0, else alpha x 255 truncated.
inline int32_t Graphics_AlphaToByte(float alpha) {
    if (alpha > 1.0f) return 255;
    if (alpha < 0.0f) return 0;
    return static_cast<int32_t>(alpha * 255.0f);
}
inline uint32_t Graphics_ColourToARGB(uint32_t colour, uint32_t alpha) {
    return (alpha << 24) | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}
uint32_t Graphics_ReplaceAlpha(uint32_t argb, uint32_t alpha);
// Per low byte: round(byte2 x t + byte1 x (1 - t)) in double precision; top byte 0.
uint32_t Graphics_MergeColour(uint32_t colour1, uint32_t colour2, float t);
// Per low byte: round(byte1 x w + byte2 x t) with w = 1 - t in single precision.
uint32_t Colour_Merge(uint32_t colour1, uint32_t colour2, float t);

void Colour_ToBytesRGB(uint8_t out[3], uint8_t a, uint8_t b, uint8_t c);
void Colour_ToBytesBGR(uint8_t out[3], uint8_t a, uint8_t b, uint8_t c);
// p0 << 16 | p1 << 8 | p2.
uint32_t Colour_FromBytes(const uint8_t bytes[3]);
// rgb: red in bits 16-23, blue in 0-7; out = {hue, saturation, value}, each 0..255.
void Colour_RGBToHSV(uint8_t out[3], uint32_t rgb);
// in = {hue, saturation, value}; out = {blue, green, red}.
void Colour_HSVToRGB(uint8_t out[3], const uint8_t in[3]);
// The hue, saturation and value of a script colour.
void Colour_GetHSV(uint8_t out[3], uint32_t colour);
// The script colour of {hue, saturation, value}.
uint32_t Colour_MakeHSV(const uint8_t hsv[3]);
