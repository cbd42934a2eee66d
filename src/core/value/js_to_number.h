// ECMAScript ToNumber (ECMA-262 5th edition 9.3) over runtime values, shared by the
// builtin argument accessors and the script object model.
#pragma once

#include <cstdint>

struct ScriptValue;

// The text-to-number grammar of ToNumber on a UTF-8 text: surrounding white space,
// "0x"/"0X" hexadecimal, "Infinity" with an optional sign, or a decimal number;
// empty or white-space-only text gives +0; anything else NaN (bits
// 0x7FFFFFFFFFFFFFFF). A null text is the empty text.
double JS_TextToNumber(const char* text);

// White space of ToNumber: 9-13, 32, 160, 8232, and above 160 the code points whose
// general category (core/value/unicode.h) is Mc, Zs, Zl, Zp, Cc, Cf, Cs or Co, in every
// plane.
bool JS_IsWhiteSpace(uint32_t codePoint);

// The object branch of ToNumber: ToPrimitive with the number hint. Installed by
// the script object model; answers 0 done, 1 conversion failed, 2 exception
// pending. With no hook installed, objects fail to convert (answer 1).
using JSToPrimitiveHook = int (*)(ScriptValue* out, const ScriptValue* object);
void JS_SetToPrimitiveHook(JSToPrimitiveHook hook);
JSToPrimitiveHook JS_ToPrimitiveHook();

// ToNumber: answer 0 with `out` (released first) a real: reals and bools their
// payload, int32 and int64 converted, null +0, undefined NaN, strings parsed by
// JS_TextToNumber, objects through the hook. Other kinds answer 0 and leave `out`
// untouched.
int JS_ToNumber(ScriptValue* out, const ScriptValue* value);
