// The texture and text builtins: texture handles and texture coordinates of
// sprites, backgrounds and fonts, the texture sampling switches, and the text
// measuring and drawing front ends over draw/font/text.h. One table of the graphics
// family, in its fixed order.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

extern const BuiltinFunctionDef kTextureTextFunctions[];
extern const int32_t kTextureTextFunctionCount;
