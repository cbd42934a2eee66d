// Numbers as text: the shortest decimal text that reads back as the same double (the
// object model's number-to-string), and the digits of a number in a radix 2 to 36.
#pragma once

#include <cstdint>

// Writes the decimal text of a number into the buffer and answers the end of the
// text (its terminator), or null when the buffer is too small (nothing is cut).
// digitCount 0 (or negative) gives the shortest digits that read back as the value,
// the nearest to it among several of that length; a positive count gives that
// many significant digits, correctly rounded, trailing zeros dropped. NaN writes
// "NaN", the infinities "Infinity" and "-Infinity", the zeros "0" and "-0". A
// buffer size below digitCount + 10 gives null whatever the value.
char* JS_NumberToText(char* buffer, double value, int32_t digitCount, int32_t bufferSize);

// Lays out the decimal digits d1..dn (no leading or trailing zeros, n >= 1) of the
// value 0.d1..dn x 10^decpt: the exponent form d1[.d2..dn]e(+|-)x with x = decpt - 1
// when decpt < -5 or decpt > n + 20, else the plain form (digits with a point after
// digit decpt and zeros up to it, or "0." and -decpt zeros before them). Answers the
// end of the text, or null when it does not fit with its terminator into bufferSize
// bytes or bufferSize < n + 6.
char* NumberText_FromDigits(char* buffer, const char* digits, const char* digitsEnd, int32_t decpt, bool negative,
                            int32_t bufferSize);

// Digit alphabet of the radix texts.
constexpr char NUMBER_DIGIT_ALPHABET[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// Most digits of Number_IntegerDigits (radix 2, the largest double) and of
// Number_FractionDigits; their texts need one byte more for the terminator.
constexpr int32_t NUMBER_INTEGER_DIGITS_MAX = 1024;
constexpr int32_t NUMBER_FRACTION_DIGITS_MAX = 1100;

// The digits of the integer part of a finite x >= 0 in the radix, most significant
// first ("0" for 0). Anything else (a negative, infinite or NaN x, a radix outside
// 2 to 36) gives the empty text. `out` holds NUMBER_INTEGER_DIGITS_MAX + 1 bytes.
void Number_IntegerDigits(double x, int32_t radix, char* out);
// The digits after the point of the fraction of x in the radix: the fraction is
// multiplied by the radix and the integer part becomes the next digit until the
// fraction is 0, at most NUMBER_FRACTION_DIGITS_MAX digits. x <= 0, NaN, an
// infinity or a radix outside 2 to 36 give the empty text. `out` holds
// NUMBER_FRACTION_DIGITS_MAX + 1 bytes.
void Number_FractionDigits(double x, int32_t radix, char* out);
