// The limit String_RefuseLength holds every growing text to.
#pragma once

#include <cstdint>

// STRING_MAX_LENGTH; tests lower it to show the refusals without building texts of
// a gigabyte.
extern int64_t String_LengthLimit;
