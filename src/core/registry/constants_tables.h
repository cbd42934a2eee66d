// The tables Constant_RegisterBuiltins adds, in order: the built-in constants
// (414 names) and then the platform constants (92 names). All values are reals;
// `pi` is pi rounded to single precision and widened back (3.1415927410125732).
#pragma once

#include <cstdint>

struct ConstantDef {
    const char* name;
    double value;
};

extern const ConstantDef kBuiltinConstants[];
extern const int32_t kBuiltinConstantsCount;
extern const ConstantDef kPlatformConstants[];
extern const int32_t kPlatformConstantsCount;
