/*
 * Wraps vsnprintf in two forms, one cutting the text at a caller's buffer and one sizing a string
 * to fit it; the variadic functions just pass their arguments to the va_list ones.
 */
#include "core/format.h"

#include <cstdio>

size_t Format_BoundedV(char* buf, size_t capacity, const char* format, va_list args) {
    if (buf == nullptr || capacity == 0) return 0;
    if (format == nullptr) {
        buf[0] = '\0';
        return 0;
    }
    int n = std::vsnprintf(buf, capacity, format, args);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    // vsnprintf answers the length the full text needs, so a cut text reports what was stored: 12
    // characters into 8 bytes give 7.
    return static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : capacity - 1;
}

size_t Format_Bounded(char* buf, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = Format_BoundedV(buf, capacity, format, args);
    va_end(args);
    return n;
}

std::string Format_StringV(const char* format, va_list args) {
    if (format == nullptr) return {};
    va_list copy;
    // The first vsnprintf uses up the copy, which leaves args fresh for the second pass when the
    // text has 512 characters or more.
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

std::string Format_String(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = Format_StringV(format, args);
    va_end(args);
    return s;
}
