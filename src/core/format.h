// Bounded text formatting. Every fixed-size formatting of the runtime goes through
// these: the text is cut at the buffer's end, always terminated, and never used as
// a format of its own (pass message texts as "%s" arguments).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

// Formats into buf (capacity bytes, terminator included); answers the length written.
size_t Format_Bounded(char* buf, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
size_t Format_BoundedV(char* buf, size_t capacity, const char* format, va_list args);

// Formats into a growing string, with no length limit.
std::string Format_String(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format_StringV(const char* format, va_list args);
