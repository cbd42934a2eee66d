#include "script/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// An exact double has at most 767 significant decimal digits: asking for more only
// adds zeros, which are dropped.
constexpr int32_t kMaxSignificantDigits = 800;

char* WriteWord(char* buffer, const char* word, bool negative) {
    if (negative) *buffer++ = '-';
    const size_t length = std::strlen(word);
    std::memcpy(buffer, word, length + 1);
    return buffer + length;
}

int32_t DecimalLength(uint32_t x) {
    int32_t length = 1;
    while (x >= 10) {
        x /= 10;
        ++length;
    }
    return length;
}

// A buffer of this size holds every shortest text: a sign, 17 digits and 20 zeros,
// and the terminator.
constexpr int32_t kInPlaceSize = 40;

// The shortest text of a finite, non-zero magnitude that is not an integer below
// 2^53, in a buffer of at least kInPlaceSize bytes: the standard library writes the
// digits in exponent form, d[.ddd]e(+|-)xx[x], which is moved into place.
char* ShortestInPlace(char* buffer, double magnitude, bool negative) {
    char* s = buffer;
    if (negative) *s++ = '-';
    char* end = std::to_chars(s, buffer + kInPlaceSize, magnitude, std::chars_format::scientific).ptr;
    // The exponent has two or three digits after its sign.
    char* sign = end[-3] == '+' || end[-3] == '-' ? end - 3 : end - 4;
    int32_t power = 0;
    for (const char* p = sign + 1; p < end; ++p) power = power * 10 + (*p - '0');
    if (*sign == '-') power = -power;
    const int32_t n = s[1] == '.' ? static_cast<int32_t>(sign - 1 - s) - 1 : 1;
    const int32_t decpt = power + 1;
    if (decpt < -5 || decpt > n + 20) {
        // Already laid out, but for a leading zero of a two-digit exponent.
        if (end - sign == 3 && sign[1] == '0') {
            sign[1] = sign[2];
            --end;
        }
    } else if (decpt > 0) {
        // d.ddd: the digits before the point move left over it.
        if (decpt < n) {
            std::memmove(s + 1, s + 2, static_cast<size_t>(decpt - 1));
            s[decpt] = '.';
            end = s + n + 1;
        } else {
            if (n > 1) std::memmove(s + 1, s + 2, static_cast<size_t>(n - 1));
            std::memset(s + n, '0', static_cast<size_t>(decpt - n));
            end = s + decpt;
        }
    } else {
        // "0.", the zeros, then the digits.
        const int32_t zeros = -decpt;
        const char first = s[0];
        if (n > 1) std::memmove(s + 3 + zeros, s + 2, static_cast<size_t>(n - 1));
        s[2 + zeros] = first;
        std::memset(s + 2, '0', static_cast<size_t>(zeros));
        s[0] = '0';
        s[1] = '.';
        end = s + 2 + zeros + n;
    }
    *end = '\0';
    return end;
}

}  // namespace

char* JS_NumberToText(char* buffer, double value, int32_t digitCount, int32_t bufferSize) {
    if (digitCount < 0) digitCount = 0;
    if (static_cast<int64_t>(bufferSize) < static_cast<int64_t>(digitCount) + 10) return nullptr;
    const bool negative = std::signbit(value);
    if (std::isnan(value)) return WriteWord(buffer, "NaN", false);
    if (std::isinf(value)) return WriteWord(buffer, "Infinity", negative);
    if (value == 0.0) return WriteWord(buffer, "0", negative);

    const double magnitude = std::fabs(value);
    // An integer below 2^53 is its own shortest digits (its neighbours are at most
    // 1 away), laid out plainly: written straight away.
    if (digitCount == 0 && magnitude < 9007199254740992.0 && magnitude == std::floor(magnitude)) {
        char digits[20];
        char* start = digits + sizeof digits;
        uint64_t x = static_cast<uint64_t>(magnitude);
        do {
            *--start = static_cast<char>('0' + x % 10);
            x /= 10;
        } while (x != 0);
        const int64_t n = digits + sizeof digits - start;
        const int64_t length = n + (negative ? 1 : 0);
        // The same floors as laid-out digits: the significant ones + 6, and the text.
        int64_t significant = n;
        while (significant > 1 && start[significant - 1] == '0') --significant;
        if (bufferSize < significant + 6 || length + 1 > bufferSize) return nullptr;
        char* p = buffer;
        if (negative) *p++ = '-';
        std::memcpy(p, start, static_cast<size_t>(n));
        buffer[length] = '\0';
        return buffer + length;
    }

    if (digitCount == 0 && bufferSize >= kInPlaceSize) return ShortestInPlace(buffer, magnitude, negative);

    // The digits in exponent form, d[.ddd]e(+|-)xx, from the standard library's
    // correctly rounded conversion.
    char scratch[kMaxSignificantDigits + 16];
    const std::to_chars_result written =
        digitCount == 0 ? std::to_chars(scratch, scratch + sizeof scratch, magnitude, std::chars_format::scientific)
                        : std::to_chars(scratch, scratch + sizeof scratch, magnitude, std::chars_format::scientific,
                                        std::min(digitCount, kMaxSignificantDigits) - 1);
    if (written.ec != std::errc()) return nullptr;
    // The exponent has two or three digits after its sign.
    const char* sign = written.ptr[-3] == '+' || written.ptr[-3] == '-' ? written.ptr - 3 : written.ptr - 4;
    int32_t power = 0;
    for (const char* p = sign + 1; p < written.ptr; ++p) power = power * 10 + (*p - '0');
    if (*sign == '-') power = -power;
    // Drop the point: the first digit moves next to the others.
    const char* digits = scratch;
    if (scratch[1] == '.') {
        scratch[1] = scratch[0];
        digits = scratch + 1;
    }
    // The shortest digits end without zeros; a digit count may leave some.
    const char* digitsEnd = sign - 1;
    if (digitCount > 0)
        while (digitsEnd - digits > 1 && digitsEnd[-1] == '0') --digitsEnd;
    return NumberText_FromDigits(buffer, digits, digitsEnd, power + 1, negative, bufferSize);
}

char* NumberText_FromDigits(char* buffer, const char* digits, const char* digitsEnd, int32_t decpt, bool negative,
                            int32_t bufferSize) {
    const int64_t n = digitsEnd - digits;
    if (n < 1 || bufferSize < n + 6) return nullptr;
    const int64_t sign = negative ? 1 : 0;
    const bool exponentForm = decpt < -5 || static_cast<int64_t>(decpt) > n + 20;
    const int64_t x = static_cast<int64_t>(decpt) - 1;
    const uint32_t exponentMagnitude = static_cast<uint32_t>(x < 0 ? -x : x);
    int64_t length;
    if (exponentForm)
        length = sign + (n > 1 ? n + 1 : 1) + 2 + DecimalLength(exponentMagnitude);
    else if (decpt > 0)
        length = sign + (decpt < n ? n + 1 : static_cast<int64_t>(decpt));
    else
        length = sign + 2 - static_cast<int64_t>(decpt) + n;
    if (length + 1 > bufferSize) return nullptr;

    char* p = buffer;
    if (negative) *p++ = '-';
    if (exponentForm) {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, digits + 1, static_cast<size_t>(n - 1));
            p += n - 1;
        }
        *p++ = 'e';
        *p++ = x < 0 ? '-' : '+';
        char* end = p + DecimalLength(exponentMagnitude);
        p = end;
        uint32_t e = exponentMagnitude;
        do {
            *--p = static_cast<char>('0' + e % 10);
            e /= 10;
        } while (e != 0);
        p = end;
    } else if (decpt > 0) {
        if (decpt < n) {
            std::memcpy(p, digits, static_cast<size_t>(decpt));
            p += decpt;
            *p++ = '.';
            std::memcpy(p, digits + decpt, static_cast<size_t>(n - decpt));
            p += n - decpt;
        } else {
            std::memcpy(p, digits, static_cast<size_t>(n));
            p += n;
            std::memset(p, '0', static_cast<size_t>(decpt - n));
            p += decpt - n;
        }
    } else {
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', static_cast<size_t>(-decpt));
        p += -decpt;
        std::memcpy(p, digits, static_cast<size_t>(n));
        p += n;
    }
    *p = '\0';
    return p;
}

void Number_IntegerDigits(double x, int32_t radix, char* out) {
    *out = '\0';
    if (radix < 2 || radix > 36 || !(x >= 0.0) || std::isinf(x)) return;
    const double r = radix;
    char* p = out;
    do {
        *p++ = NUMBER_DIGIT_ALPHABET[static_cast<int>(std::fmod(x, r))];
        x = std::floor(x / r);
    } while (x > 0.0 && p - out < NUMBER_INTEGER_DIGITS_MAX);
    *p = '\0';
    // Written least significant first.
    for (char *a = out, *b = p - 1; a < b; ++a, --b) {
        const char t = *a;
        *a = *b;
        *b = t;
    }
}

void Number_FractionDigits(double x, int32_t radix, char* out) {
    *out = '\0';
    if (radix < 2 || radix > 36 || !(x > 0.0) || std::isinf(x)) return;
    x -= std::floor(x);
    const double r = radix;
    char* p = out;
    while (x > 0.0 && p - out < NUMBER_FRACTION_DIGITS_MAX) {
        x *= r;
        const double digit = std::floor(x);
        *p++ = NUMBER_DIGIT_ALPHABET[static_cast<int>(digit)];
        x -= digit;
    }
    *p = '\0';
}
