// The string family of builtins: chr, ansi_char, ord, string_format and the
// string_* builtins over the runtime's UTF-8 (16-bit code points in 1 to 3 bytes,
// the length of a sequence given by its lead byte alone). Positions count
// characters from 1; every builtin answers a new string and never changes its
// arguments.
//
// Searches (string_pos, string_count, string_replace, string_replace_all) compare
// characters by code point. Texts and patterns whose every sequence is in the one
// form the encoder writes compare equal exactly when their bytes do, so those are
// searched bytewise; any other sequence is compared character by character.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// {name, function, argument count} of the string builtins, in registration order
// (added by the "Math.." group after the maths table, stdlib/math_builtins.h).
extern const BuiltinFunctionDef kStringFunctions[];
extern const int32_t kStringFunctionCount;
